// The rendering engine behind the Direct3D device: pixel storage, the state a
// draw is made with, and the engine that turns draws into pixels.
//
// The device translates its calls into these plain values; the engine knows
// nothing of COM objects. Enumerations are the platform's own values
// (D3DBLEND, D3DCMPFUNC, ...) so that no table stands between the two.
//
// Execution model: `draw` fetches and transforms the vertices at once (the
// vertex data need not outlive the call), clips and sets up the triangles and
// bins them into screen tiles; the pixel work is queued. `flush` runs the
// queued work: threads take whole tiles, each tile runs its draws in order.
// A draw or clear that reads an image queued work writes, or writes one it
// reads (a render target then sampled as a texture), flushes first.
// Images and textures are held by shared pointers, so a resource released by
// the device while draws that read it are queued stays alive until they ran.
#pragma once

#include "d3d9types.h"
#include "platform/shader/shader_executor.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <vector>

namespace platform::raster {

// Pixel storage starts on a cache line, so that tiles whose rows end on one
// (every tile of a 32-bit target) share no line with their neighbours when
// threads write them side by side.
template <class T>
struct CacheLineAllocator {
    using value_type = T;
    static constexpr std::align_val_t alignment{64};
    CacheLineAllocator() = default;
    template <class U>
    CacheLineAllocator(const CacheLineAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), alignment)); }
    void deallocate(T* p, std::size_t) noexcept { ::operator delete(p, alignment); }
    template <class U>
    bool operator==(const CacheLineAllocator<U>&) const noexcept {
        return true;
    }
};
using PixelBytes = std::vector<std::byte, CacheLineAllocator<std::byte>>;

// Storage of one surface: `height` rows of `pitch` bytes in `format`; a
// volume's level holds `depth` such slices one after the other.
struct Image {
    D3DFORMAT format = D3DFMT_UNKNOWN;
    int width = 0;
    int height = 0;
    int pitch = 0;
    int depth = 1;
    PixelBytes bytes;
};
using ImagePtr = std::shared_ptr<Image>;

// Bytes per pixel of a format the engine stores, 0 for one it does not.
int bytesPerPixel(D3DFORMAT format);
bool isDepthFormat(D3DFORMAT format);
// A zero-filled image; width and height at least 1.
ImagePtr makeImage(D3DFORMAT format, int width, int height);

enum class TextureKind : std::uint8_t { Flat, Cube, Volume };

// A texture's mip chain, level 0 first, each level half the size of the last.
// A cube texture lists its faces' chains one after the other (+X, -X, +Y, -Y,
// +Z, -Z), levelsPerFace each; every image a texture reads is in `levels`.
struct Texture {
    std::vector<ImagePtr> levels;
    TextureKind kind = TextureKind::Flat;
    int levelsPerFace = 0;  // cube textures only
};
using TexturePtr = std::shared_ptr<const Texture>;

struct SamplerState {
    D3DTEXTUREADDRESS addressU = D3DTADDRESS_WRAP;
    D3DTEXTUREADDRESS addressV = D3DTADDRESS_WRAP;
    D3DTEXTUREADDRESS addressW = D3DTADDRESS_WRAP;  // volume textures
    D3DTEXTUREFILTERTYPE magFilter = D3DTEXF_POINT;
    D3DTEXTUREFILTERTYPE minFilter = D3DTEXF_POINT;
    D3DTEXTUREFILTERTYPE mipFilter = D3DTEXF_NONE;
    std::uint32_t borderColor = 0;  // D3DCOLOR, for D3DTADDRESS_BORDER
    int maxMipLevel = 0;
    float mipLodBias = 0.0f;
};

struct SamplerBinding {
    TexturePtr texture;  // null: samples read (0, 0, 0, 1)
    SamplerState state;
};

// One fixed-function texture stage.
struct TextureStage {
    D3DTEXTUREOP colorOp = D3DTOP_DISABLE;
    DWORD colorArg1 = D3DTA_TEXTURE;
    DWORD colorArg2 = D3DTA_CURRENT;
    D3DTEXTUREOP alphaOp = D3DTOP_DISABLE;
    DWORD alphaArg1 = D3DTA_TEXTURE;
    DWORD alphaArg2 = D3DTA_CURRENT;
    int texCoordIndex = 0;
};

inline constexpr int maxTextureStages = 8;
inline constexpr int maxSamplers = 16;
inline constexpr int maxStreams = 4;

// The largest point the engine draws, in pixels (the caps' MaxPointSize).
inline constexpr float maxPointSize = 256.0f;

// How points are sized and textured: the point render states.
struct PointState {
    float size = 1.0f;                      // D3DRS_POINTSIZE, for vertices without a size of their own
    float minSize = 1.0f, maxSize = 64.0f;  // D3DRS_POINTSIZE_MIN / _MAX, within 0 to maxPointSize
    bool sprite = false;                    // D3DRS_POINTSPRITEENABLE: texture coordinates run across the point
    // D3DRS_POINTSCALEENABLE: fixed-function sizes are in view-space units,
    // scaled by the viewport height and the distance to the eye through A, B and C.
    bool scale = false;
    float scaleA = 1.0f, scaleB = 0.0f, scaleC = 0.0f;
};

struct Viewport {
    int x = 0, y = 0, width = 0, height = 0;
    float minZ = 0.0f, maxZ = 1.0f;
};

// Fog as the pixels apply it. Per pixel ("table" fog, tableMode not NONE)
// the factor comes from the pixel's depth, or its w when `useW`; otherwise
// from the vertices' interpolated fog factor (the FOG varying).
struct PixelFog {
    bool enable = false;
    D3DFOGMODE tableMode = D3DFOG_NONE;
    bool useW = false;
    float start = 0.0f, end = 1.0f, density = 1.0f;
    std::uint32_t color = 0;  // D3DCOLOR, alpha unused
};

// The stencil test and operations of one face of a triangle.
struct StencilFace {
    D3DCMPFUNC func = D3DCMP_ALWAYS;
    D3DSTENCILOP fail = D3DSTENCILOP_KEEP;   // the stencil test failed
    D3DSTENCILOP zFail = D3DSTENCILOP_KEEP;  // it passed and the depth test failed
    D3DSTENCILOP pass = D3DSTENCILOP_KEEP;   // both passed
};

// What the pixels of a draw are made with: the output merger, the pixel stage
// and its targets. Copied into every queued draw.
struct PixelState {
    ImagePtr colorTarget;  // required
    ImagePtr depthTarget;  // may be null
    Viewport viewport;

    D3DCULL cullMode = D3DCULL_CCW;
    D3DSHADEMODE shadeMode = D3DSHADE_GOURAUD;
    bool zEnable = true;
    bool zWriteEnable = true;
    D3DCMPFUNC zFunc = D3DCMP_LESSEQUAL;
    // The stencil test runs on the depth target's stencil bits (a format
    // without them has no test): (stencilRef & stencilMask) func (stored &
    // stencilMask), then the face's operation, written through the write mask.
    // Clockwise triangles on the screen (the winding D3DCULL_CCW keeps), and
    // lines and points, use `stencil`; counter-clockwise ones use `stencilCcw`
    // when twoSidedStencil is on (also as their edges or corners, under the
    // wireframe and point fill modes).
    bool stencilEnable = false;
    bool twoSidedStencil = false;
    StencilFace stencil;
    StencilFace stencilCcw;
    std::uint32_t stencilRef = 0;
    std::uint32_t stencilMask = 0xffffffffu;
    std::uint32_t stencilWriteMask = 0xffffffffu;
    // Added to a primitive's depth before the depth test and write (points
    // and lines too, their slope along the line or 0):
    // depthBias + slopeScaleDepthBias * max(|dz/dx|, |dz/dy|) on the screen.
    // Both must be finite.
    float depthBias = 0.0f;
    float slopeScaleDepthBias = 0.0f;
    // When on, only pixels within the rectangle (x2, y2 exclusive) are drawn.
    bool scissorEnable = false;
    D3DRECT scissorRect{0, 0, 0, 0};
    bool alphaTestEnable = false;
    D3DCMPFUNC alphaFunc = D3DCMP_ALWAYS;
    std::uint32_t alphaRef = 0;
    bool alphaBlendEnable = false;
    D3DBLEND srcBlend = D3DBLEND_ONE;
    D3DBLEND destBlend = D3DBLEND_ZERO;
    D3DBLENDOP blendOp = D3DBLENDOP_ADD;
    std::uint32_t blendFactor = 0xffffffffu;  // D3DCOLOR for D3DBLEND_BLENDFACTOR
    std::uint32_t colorWriteEnable = 0xf;     // D3DCOLORWRITEENABLE_* bits
    std::uint32_t textureFactor = 0xffffffffu;

    // Pixel program, or null for the fixed-function stages below. Its
    // uniforms are copied here when the draw is recorded.
    std::shared_ptr<const shader::Executable> pixelProgram;
    std::vector<float> pixelUniforms;

    std::array<TextureStage, maxTextureStages> stages{};
    std::array<SamplerBinding, maxSamplers> samplers{};

    // After the fixed-function stages the specular colour is added; after
    // them or the pixel program, fog blends towards its colour.
    bool specularEnable = false;
    PixelFog fog;

    // What triangles become (filled, their edges as lines, their corners as
    // points), whether a line list's lines and a strip's end light their
    // final pixel (D3DRS_LASTPIXEL), and how points are drawn.
    D3DFILLMODE fillMode = D3DFILL_SOLID;
    bool lastPixel = true;
    PointState points;
};

// One element of the vertex layout (a vertex declaration, or the one an FVF
// code implies).
struct VertexElement {
    int stream = 0;
    int offset = 0;
    D3DDECLTYPE type = D3DDECLTYPE_FLOAT3;
    D3DDECLUSAGE usage = D3DDECLUSAGE_POSITION;
    int usageIndex = 0;
};

// The layout an FVF code describes, or empty when the code is not one the
// engine reads. `stride` is set to the vertex size the code implies.
std::vector<VertexElement> elementsFromFvf(DWORD fvf, int* stride = nullptr);

struct StreamSource {
    const std::byte* data = nullptr;  // valid for the duration of draw()
    std::size_t size = 0;             // bytes readable from data
    int stride = 0;
};

// Fixed-function lighting, computed per vertex in camera space. Off, the
// vertices keep their colours (white diffuse, black specular without them).
struct VertexLighting {
    bool enable = false;
    std::vector<D3DLIGHT9> lights;  // the enabled lights, in world space
    D3DMATERIAL9 material{};
    std::uint32_t ambient = 0;  // D3DRS_AMBIENT
    bool colorVertex = true;
    D3DMATERIALCOLORSOURCE diffuseSource = D3DMCS_COLOR1;
    D3DMATERIALCOLORSOURCE specularSource = D3DMCS_COLOR2;
    D3DMATERIALCOLORSOURCE ambientSource = D3DMCS_MATERIAL;
    D3DMATERIALCOLORSOURCE emissiveSource = D3DMCS_MATERIAL;
    bool specular = false;  // D3DRS_SPECULARENABLE
    bool localViewer = true;
    bool normalizeNormals = false;
};

// The per-vertex fog factor, written to the FOG varying when the pixels ask
// for one: from the camera-space depth (or distance, `range`) by `mode`, or,
// with mode NONE, the specular colour's alpha.
struct VertexFog {
    D3DFOGMODE mode = D3DFOG_NONE;
    bool range = false;
    float start = 0.0f, end = 1.0f, density = 1.0f;
};

// What stage s's texture coordinates are made of: a generated vector
// (D3DTSS_TCI_* of the stage's TEXCOORDINDEX) or the stage's coordinate set,
// then the stage's texture transform by D3DTSS_TEXTURETRANSFORMFLAGS.
struct TexCoordProcessing {
    DWORD generation = D3DTSS_TCI_PASSTHRU;
    DWORD transformFlags = D3DTTFF_DISABLE;
    D3DMATRIX transform{};
};

// What the vertices of a draw are made with.
struct VertexState {
    std::vector<VertexElement> elements;
    std::array<StreamSource, maxStreams> streams{};

    // Vertex program, or null for the fixed-function transform (positions
    // by world, view and projection; D3DDECLUSAGE_POSITIONT bypasses it).
    std::shared_ptr<const shader::Executable> vertexProgram;
    std::span<const float> vertexUniforms;
    D3DMATRIX world{}, view{}, projection{};

    // The fixed-function vertex stage beyond the transform; none of it
    // applies to vertex programs or pre-transformed vertices.
    VertexLighting lighting;
    VertexFog fog;
    std::array<TexCoordProcessing, maxTextureStages> texCoordProcessing{};
};

struct DrawCall {
    D3DPRIMITIVETYPE primitiveType = D3DPT_TRIANGLELIST;
    int primitiveCount = 0;
    int baseVertex = 0;             // added to every index (or the first vertex without indices)
    const void* indices = nullptr;  // null: non-indexed; valid for the duration of draw()
    std::size_t indexCount = 0;     // entries readable at indices
    bool indices32 = false;
    int startIndex = 0;
};

enum class DrawStatus { Ok, InvalidCall };

struct ClearCall {
    std::vector<D3DRECT> rects;  // empty: the whole viewport
    bool target = false, zbuffer = false, stencil = false;
    std::uint32_t color = 0;  // D3DCOLOR
    float z = 1.0f;
    std::uint32_t stencilValue = 0;
    // When on, the clear stays within this rectangle too (x2, y2 exclusive).
    bool scissorEnable = false;
    D3DRECT scissorRect{0, 0, 0, 0};
};

// The CPUs the calling thread may run on (its affinity), at least 1. Under
// taskset or a container's CPU set this is fewer than the machine has, and a
// pool sized to the machine would only make its threads take turns.
int usableCpuCount();

struct EngineOptions {
    int threads = 0;             // 0: one per usable CPU (usableCpuCount)
    bool referenceMode = false;  // one thread, every fast path off
    // Pixel routines built at run time for each draw state (never in
    // reference mode); the environment variable COVERMAP_JIT=0 turns them off too.
    bool jit = true;
    // Queued work, in pixels of its triangles' bounds per thread, that goes
    // to the workers while recording goes on; 0: the engine's own choice.
    std::size_t batchPixelsPerThread = 0;
};

// What the engine's pixel work has cost since it was made: pixels the
// triangles covered, and batches the pixel stage ran (every batch runs all
// its lanes, so 16 * shadedBatches / coveredPixels is the lanes spent a pixel).
struct EngineCounters {
    std::uint64_t coveredPixels = 0;
    std::uint64_t shadedBatches = 0;
    std::uint64_t routineDraws = 0;   // draws recorded with a pixel routine
    std::uint64_t routinePixels = 0;  // covered pixels a pixel routine drew
};

class Engine {
public:
    explicit Engine(EngineOptions options = {});
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Records a draw; bad data (a stream too short for an index, an index
    // out of range, a layout without a position) rejects the whole draw.
    // Every primitive type is drawn: points as squares of their size,
    // lines by the diamond-exit rule, triangles as the fill mode says.
    DrawStatus draw(const VertexState& vertices, const PixelState& pixels, const DrawCall& call);
    // Why the last rejected draw was rejected, for the caller's debug output.
    const std::string& lastError() const;
    // Clears within the viewport and the rectangles given, clipped to the targets.
    void clear(const ClearCall& call, const ImagePtr& colorTarget, const ImagePtr& depthTarget,
               const Viewport& viewport);
    // Runs everything queued; afterwards every image holds its final pixels.
    void flush();

    int threadCount() const;
    // Of the work run so far (queued work is not counted until it runs).
    EngineCounters counters() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Pixel format conversion for Present, lock helpers and tests: the colour of
// one pixel as 8-bit ARGB (D3DCOLOR), and back (rounded to nearest).
std::uint32_t readColor(const Image& image, int x, int y);
void writeColor(Image& image, int x, int y, std::uint32_t argb);
// A whole image copied into another of the same size, converting formats.
bool convertImage(const Image& source, Image& destination);
// A colour image as the display's 32-bit XRGB words, width x height of them
// (outPitch words a row), point-sampled when the sizes differ, in one pass:
// the 32-bit ARGB formats word for word, others converted with a top byte of
// ones. False, with nothing written, for a depth format or unusable storage.
bool copyToDisplayPixels(const Image& source, std::uint32_t* out, int width, int height, int outPitch);

}  // namespace platform::raster

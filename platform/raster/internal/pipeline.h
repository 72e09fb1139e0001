// The hand-offs between the engine's stages: processed vertices, clipped
// polygons, set-up triangles, and the draws and clears queued for the tiles.
// Everything here is internal to platform/raster.
#pragma once

#include "platform/raster/raster.h"
#include "platform/raster/texel_formats.h"
#include "platform/raster/texture_stages.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace platform::raster::jit {
struct DrawRoutine;
}

namespace platform::raster::detail {

// Screen tiles are squares of this many pixels; threads take whole tiles.
inline constexpr int tileSize = 32;
// Vertex positions are snapped to 1/256 pixel.
inline constexpr int subPixelBits = 8;
inline constexpr int subPixelScale = 1 << subPixelBits;
// Screen coordinates must stay within +-guardBand pixels so that the 64-bit
// edge functions cannot overflow; triangles beyond it are clipped to it.
inline constexpr double guardBand = 262144.0;

// One value the pixel stage reads, interpolated over each triangle.
struct Varying {
    shader::Semantic semantic;
    int components = 4;
    bool flat = false;  // taken from the triangle's first vertex (flat-shaded colours)
};

// The varyings of a draw in the order the processed vertices store them.
struct VaryingLayout {
    std::vector<Varying> varyings;
    std::vector<int> offsets;  // first float of each varying
    int floats = 0;

    // The fixed-function pixel stage's inputs, as varying indices (-1: none).
    int diffuse = -1;
    int specular = -1;
    std::array<int, maxTextureStages> texCoords{-1, -1, -1, -1, -1, -1, -1, -1};
    // Stages whose coordinates the vertex stage generates or transforms have
    // a varying of their own (TEXCOORD 8 + s), read instead of their set's;
    // stageProjection is the component they are divided by per pixel, or -1.
    std::array<int, maxTextureStages> stageCoords{-1, -1, -1, -1, -1, -1, -1, -1};
    std::array<int, maxTextureStages> stageProjection{-1, -1, -1, -1, -1, -1, -1, -1};
    std::array<int, maxTextureStages> stageSet{};  // the set a processed stage reads
    // The per-vertex fog factor, when the pixels fog by it.
    int fog = -1;

    int add(const shader::Semantic& semantic, int components, bool flat);
};

// Corners of each primitive the type assembles: 1 for points, 2 for lines
// (a strip's segments each get their pair), 3 for triangles; 0 for no type.
int cornersPerPrimitive(D3DPRIMITIVETYPE type);
// The vertex numbers (stream positions) of the draw's primitives, in the
// order the type gives them; false with a reason when the primitive type
// does not exist or an index lies outside the index data or the vertex
// number range.
bool assemblePrimitives(const DrawCall& call, std::vector<int>& corners, std::string* error);

// Numbers the vertices the corners use: `numbers` gets them ascending, once
// each, and every corner becomes its vertex's position there. `slots` is scratch.
void numberVertices(std::vector<int>& corners, std::vector<int>& numbers, std::vector<int>& slots);

// The pixel stage's varyings for this state: the pixel program's inputs, or
// what the enabled texture stages and colours need, and the fog factor.
// `vertices` says which stages' coordinates the vertex stage processes.
VaryingLayout varyingLayoutFor(const PixelState& state, const VertexState* vertices = nullptr);

// The vertex stage's result: for every vertex, its position (x, y, z, w) then
// layout.floats varyings. Clip space, or already on screen (`screenSpace`:
// x/w and y/w are pixels, z/w depth) for pre-transformed vertices.
struct ProcessedVertices {
    int stride = 4;
    bool screenSpace = false;
    std::vector<float> data;
    const float* vertex(int i) const { return data.data() + static_cast<std::size_t>(i) * stride; }
};

class ThreadPool;

// Fetches and transforms the vertices numbered in `numbers` (ascending, no
// repeats), processed vertex i being vertex numbers[i] of the streams; false
// (with a reason) when a vertex lies outside a stream or the layout is unusable.
// With a pool, a large draw's vertices are processed in parts on its threads.
bool processVertices(const VertexState& state, const VaryingLayout& layout, std::span<const int> numbers,
                     ProcessedVertices& out, std::string* error, ThreadPool* pool = nullptr);

// One element of one vertex as four floats (missing components from (0, 0, 0, 1)).
void fetchElement(D3DDECLTYPE type, const std::byte* data, float out[4]);
// Bytes an element of this type occupies, 0 for a type the engine does not read.
int elementSize(D3DDECLTYPE type);

// The screen mapping of a draw: X = scaleX * x/w + offsetX, and so on.
struct ScreenMapping {
    double scaleX = 1, offsetX = 0, scaleY = 1, offsetY = 0, scaleZ = 1, offsetZ = 0;
};
ScreenMapping screenMappingFor(const Viewport& viewport, bool screenSpace);

// A polygon in homogeneous coordinates with its varyings: `stride` floats per
// vertex, position first.
struct ClipPolygon {
    int stride = 4;
    int count = 0;
    std::vector<float> data;
    float* vertex(int i) { return data.data() + static_cast<std::size_t>(i) * stride; }
    const float* vertex(int i) const { return data.data() + static_cast<std::size_t>(i) * stride; }
};

// Clips triangle (a, b, c) against w > 0, near (z >= 0), far (z <= w) and the
// guard band. Inside: nothing needs clipping (out untouched); Outside: nothing
// is left; Clipped: `out` holds the polygon left. Scratch is reused.
enum class ClipResult { Inside, Outside, Clipped };
// Room in `polygon` for the most vertices clipTriangle can leave at this
// stride, so that clipping on a worker never allocates.
void reserveClipPolygon(ClipPolygon& polygon, int stride);
ClipResult clipTriangle(const float* a, const float* b, const float* c, int stride, const ScreenMapping& mapping,
                        ClipPolygon& out, ClipPolygon& scratch);

// A point or line vertex inside the clip volume (the same planes as clipTriangle's).
bool insideClipVolume(const float* v, const ScreenMapping& mapping);
// Clips segment (a, b) against the planes clipTriangle uses. Clipped: `out`
// holds the two ends left (stride floats each, resized as needed).
ClipResult clipLine(const float* a, const float* b, int stride, const ScreenMapping& mapping, std::vector<float>& out);

// A triangle ready to rasterise. Edge e is inside where
// edgeA[e] * i + edgeB[e] * j + edgeC[e] >= 0 at pixel (i, j) (the top-left
// rule is folded into edgeC). Planes are value = c + dx * i + dy * j.
struct Plane {
    float c = 0, dx = 0, dy = 0;
};
struct Triangle {
    std::int64_t edgeA[3], edgeB[3], edgeC[3];
    int minX, minY, maxX, maxY;  // inclusive pixel bounds, within the scissor
    Plane z;                     // depth, linear on screen
    Plane q;                     // 1/w, linear on screen
    // layout.floats varying planes from here, of value/w (divided by q per
    // pixel), or of the first vertex's value for flat varyings.
    std::uint32_t planeOffset = 0;
    // Counter-clockwise on the screen: the face two-sided stencil tells apart.
    bool counterClockwise = false;
};

struct Scissor {
    int minX = 0, minY = 0, maxX = -1, maxY = -1;  // inclusive
};

// Screen-space vertex: position snapped later by setup.
struct ScreenVertex {
    double x, y, z, q;  // q = 1/w
    const float* varyings;
};

// The screen position of a clip-space vertex (`mapping` of its draw).
inline ScreenVertex toScreen(const ScreenMapping& mapping, const float* v) {
    const double q = 1.0 / v[3];
    return ScreenVertex{mapping.scaleX * (v[0] * q) + mapping.offsetX, mapping.scaleY * (v[1] * q) + mapping.offsetY,
                        mapping.scaleZ * (v[2] * q) + mapping.offsetZ, q, v + 4};
}

// Sets up the triangle; false when it is culled, degenerate or outside the scissor.
bool setupTriangle(const ScreenVertex& v0, const ScreenVertex& v1, const ScreenVertex& v2, D3DCULL cull,
                   const VaryingLayout& layout, const Scissor& scissor, Triangle& out, std::vector<Plane>& planes);
// Adds the state's depth bias to a set-up triangle's depth plane (the depth
// test and write clamp the result to 0 to 1).
void addDepthBias(const PixelState& state, Plane& z);

// Twice the signed area of the triangle once snapped to the sub-pixel grid,
// in grid units (positive: clockwise on the screen), as setupTriangle culls
// by; 0 for a position that cannot be snapped.
std::int64_t snappedArea(const ScreenVertex& v0, const ScreenVertex& v1, const ScreenVertex& v2);

// A line ready to rasterise by the diamond-exit rule: a pixel is lit when
// the segment leaves its diamond (|x - i| + |y - j| < 1/2, with its lower
// edges and left corner), so the pixel holding the end is not, unless
// `lastPixel`. Each column of an x-major line (each row of a y-major one)
// has one pixel. `shading` holds the planes its pixels interpolate (along
// the major axis, from the snapped ends) and the pixels it may light, within
// the scissor; its edge functions are unused.
struct Line {
    Triangle shading;
    bool xMajor = true;
    bool lastPixel = false;
    // The start, and the step to the end with dMajor > 0, on the 1/256 grid.
    std::int64_t majorStart = 0, minorStart = 0, dMajor = 1, dMinor = 0;
    int firstMajor = 0, lastMajor = -1;  // the columns (rows) the segment crosses
    // The pixels whose diamonds hold the ends, when one does.
    bool startIn = false, endIn = false;
    int startX = 0, startY = 0, endX = 0, endY = 0;
};
// The minor coordinate of the pixel the line lights in column (row) `major`.
int lineMinorAt(const Line& line, int major);
// True when the line lights no pixel of the rectangle (inclusive bounds);
// false does not promise it does.
bool lineMissesRectangle(const Line& line, int x0, int y0, int x1, int y1);
// Sets up segment v0 -> v1; `flat` holds the varyings flat ones take. False
// when it is degenerate, cannot be snapped or lights nothing within the scissor.
bool setupLine(const ScreenVertex& v0, const ScreenVertex& v1, const float* flat, const VaryingLayout& layout,
               const Scissor& scissor, bool lastPixel, Line& out, std::vector<Plane>& planes);

// The pixels a point of `size` pixels covers: the square of that side
// centred on it, by the top-left rule, as a triangle whose edges cover
// everything and whose bounds are the square within the scissor. Depth is
// the point's, flat varyings are `flat`'s values and the others (sprite
// coordinates) run from 0 to 1 across the square in their first two
// components. False when it covers no pixel of the scissor.
bool setupPoint(const ScreenVertex& v, double size, const float* flat, const VaryingLayout& layout,
                const Scissor& scissor, Triangle& out, std::vector<Plane>& planes);
// The point size in pixels: `given` (the vertex's, or the render state's)
// scaled by the distance when the state says so (eyeDistance < 0: it does
// not apply), clamped to the state's range; 0 or less draws nothing.
double pointSize(const PointState& state, double given, double eyeDistance, int viewportHeight);

// What a draw of points or lines, or of triangles drawn as their edges or
// corners, is set up from: the processed vertices its primitives number,
// `cornersPer` a primitive in the order assembly gave them.
struct PrimitiveSource {
    const PixelState* state = nullptr;
    const VaryingLayout* layout = nullptr;  // the pixel stage's; flat varyings come from a primitive's first corner
    const ProcessedVertices* vertices = nullptr;
    std::span<const int> corners;
    int cornersPer = 3;
    bool strip = false;  // a line strip: only its last segment lights its end pixel
    ScreenMapping mapping;
    Scissor scissor;
};
// Triangle (a, b, c) is drawn when filled: not clipped away, not culled, not
// degenerate; `counterClockwise` says which way it faces on the screen.
bool triangleDrawn(const float* a, const float* b, const float* c, const PrimitiveSource& source, ClipPolygon& polygon,
                   ClipPolygon& scratch, bool& counterClockwise);
// The lines of a line list or strip, or the edges of every triangle drawn
// (each triangle's own, from its first corner round).
void setupLines(const PrimitiveSource& source, std::vector<Line>& out, std::vector<Plane>& planes);
// The points of a point list, or the corners of every triangle drawn; `sizes`
// in pixels for each processed vertex, `pointLayout` the record's layout
// (every varying flat but the sprite coordinates).
void setupPoints(const PrimitiveSource& source, const VaryingLayout& pointLayout, std::span<const double> sizes,
                 std::vector<Triangle>& out, std::vector<Plane>& planes);
// The layout a draw of points shades with: constant varyings, but for
// sprites the texture coordinates, which run across the point.
VaryingLayout pointLayoutFor(const VaryingLayout& layout, bool sprite);

// The size in pixels of every processed vertex drawn as a point (vertex i
// being vertex numbers[i] of the streams): its own size, at `sizeOffset`
// among its varyings (-1: it has none, the state's is taken), scaled by its
// distance from the eye for fixed-function vertices when the state says so.
void pointSizes(const VertexState& vs, const PixelState& ps, const ProcessedVertices& vertices,
                std::span<const int> numbers, int sizeOffset, std::vector<double>& out);

// A queued draw: its state, its triangles and what the tiles need to run it.
struct DrawRecord {
    // Shared by consecutive draws that differ only in their pixel uniforms,
    // so its pixelUniforms are not this draw's: `uniforms` are.
    std::shared_ptr<const PixelState> state;
    VaryingLayout layout;
    std::vector<Triangle> triangles;
    std::vector<Line> lines;  // a draw of lines has no triangles, and its tile items number lines
    std::vector<Plane> planes;
    std::vector<float> uniforms;  // padded to the program's uniform registers
    bool reference = false;
    // Pixel program: which varying feeds each input register, and where COLOR0 is.
    struct ProgramInput {
        int varying;
        int reg;
    };
    std::vector<ProgramInput> programInputs;
    int colorRow = -1;
    int colorComponents = 0;
    // The stencil and depth tests run before shading: nothing between them
    // (alpha test, discarded pixels) could change which pixels pass, nor so
    // which pixels take the stencil operations.
    bool earlyDepth = false;
    bool depthTest = false;    // a depth target in a depth format, with the depth or the stencil test on
    bool stencilTest = false;  // the stencil test on, and the depth target has stencil bits
    // The pixel routine that shades and merges this draw's pixels, if any.
    std::shared_ptr<const jit::DrawRoutine> routine;
};

// A queued clear, already reduced to rectangles within the targets.
struct ClearRecord {
    ImagePtr colorTarget;
    ImagePtr depthTarget;
    std::vector<D3DRECT> colorRects;  // x2/y2 exclusive
    std::vector<D3DRECT> depthRects;
    bool target = false, zbuffer = false, stencil = false;
    std::uint32_t color = 0;
    // `color` in the target's format, converted as the clear is recorded so
    // that no tile allocates for it.
    std::array<std::byte, 16> colorPixel{};
    float z = 1.0f;
    std::uint32_t stencilValue = 0;
};

// A batch between the rasteriser, the pixel stage and the merger: four 2 x 2
// quads, each at its own place on the screen and interpolating its own
// triangle of one draw, so that quads of small triangles fill a batch. Two
// quads of a batch never cover the same pixels. Lane l is pixel
// (pixelX(batch, l), pixelY(batch, l)); lanes a program discarded are dropped
// from `covered`.
struct PixelBatch {
    int quadX[4] = {}, quadY[4] = {};  // top-left pixel of each quad (even coordinates)
    const Triangle* triangle[4] = {};  // whose planes each quad's lanes interpolate
    bool row = false;                  // the quads are the 8 x 2 pixels from (quadX[0], quadY[0])
    shader::LaneMask covered = 0;
    float depth[shader::batchLanes];
    const float* color = nullptr;  // four rows: the program's outputs or `storage`
    float storage[4 * shader::batchLanes];
};
inline int pixelX(const PixelBatch& batch, int lane) { return batch.quadX[lane >> 2] + (lane & 1); }
inline int pixelY(const PixelBatch& batch, int lane) { return batch.quadY[lane >> 2] + ((lane >> 1) & 1); }

// Quads waiting for a batch within one tile and one draw: a few batches stay
// open so that a quad a later triangle covers again goes to a later batch,
// keeping every pixel's triangles in order.
struct QuadQueue {
    static constexpr int open = 4;
    PixelBatch batches[open];
    int filled[open] = {};  // quads in each batch, from `first` on in order
    int first = 0, count = 0;
    // How many queued quads fall on each quad place of a tile (places of
    // other tiles alias, which only costs a search): a quad with none queued
    // needs no search of the batches.
    std::uint8_t held[(tileSize / 2) * (tileSize / 2)] = {};
    static int place(int x, int y) { return ((y >> 1) % (tileSize / 2)) * (tileSize / 2) + (x >> 1) % (tileSize / 2); }
};

// Per-thread scratch for the pixel stage; grows, never shrinks.
// Each thread writes its own scratch (counters, queued quads) on every batch:
// cache lines of their own keep one thread's writes from evicting another's reads.
struct alignas(64) TileScratch {
    std::vector<float> inputs;
    std::vector<float> outputs;
    float* scratch = nullptr;
    std::vector<float> scratchStorage;
    std::vector<float> varyings;                         // interpolated varyings, rows of batchLanes
    DrawSampler sampler;                                 // bound to the draw reserveFor was last called for
    QuadQueue quads;                                     // of the draw reserveFor was last called for
    std::uint64_t coveredPixels = 0, shadedBatches = 0;  // the engine's counters, this thread's part
    std::uint64_t routinePixels = 0;
    void reserveFor(const DrawRecord& draw);
};

// True when no pixel centre of the rectangle (inclusive bounds) can be inside
// the triangle; false does not promise one is.
bool missesRectangle(const Triangle& triangle, int x0, int y0, int x1, int y1);

// Rasterises one triangle of a draw within a tile. Its covered quads are
// shaded and merged, or queued in scratch.quads with those of the draw's next
// triangles in the tile: finishQuads runs what is queued, and must be called
// before the tile's next draw or clear and at the tile's end.
void rasterizeTriangle(const DrawRecord& draw, const Triangle& triangle, int tileX0, int tileY0, int tileX1, int tileY1,
                       TileScratch& scratch);
void finishQuads(const DrawRecord& draw, TileScratch& scratch);
// The lanes `mask` of the 8 x 2 cell at (bx, by) interpolating `triangle`:
// run as a batch, or, when `packs`, their quads queued unless all four are covered.
void runCell(const DrawRecord& draw, const Triangle& triangle, int bx, int by, shader::LaneMask mask, bool packs,
             TileScratch& scratch);
// Rasterises one line of a draw within a tile, as rasterizeTriangle does a triangle.
void rasterizeLine(const DrawRecord& draw, const Line& line, int tileX0, int tileY0, int tileX1, int tileY1,
                   TileScratch& scratch);

// Depth at the batch's pixels, linear on the screen.
void interpolateDepth(PixelBatch& batch);
void shadeBatch(const DrawRecord& draw, PixelBatch& batch, TileScratch& scratch);
// Stencil test, depth test, and their writes of the lanes in `mask`, in the
// platform's order; returns the lanes that pass both.
shader::LaneMask testDepth(const DrawRecord& draw, const PixelBatch& batch, shader::LaneMask mask);
void mergeBatch(const DrawRecord& draw, PixelBatch& batch);
void runClear(const ClearRecord& clear, int tileX0, int tileY0, int tileX1, int tileY1);

// Lane l of a batch is pixel (laneX[l], laneY[l]) from the batch's corner.
inline constexpr int laneX[shader::batchLanes] = {0, 1, 0, 1, 2, 3, 2, 3, 4, 5, 4, 5, 6, 7, 6, 7};
inline constexpr int laneY[shader::batchLanes] = {0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1};
inline constexpr int batchWidth = 8;
inline constexpr int batchHeight = 2;

// Depth storage: the bits of unorm depth and where they sit in the pixel.
struct DepthLayout {
    int bytes = 0;
    int depthBits = 0;
    int depthShift = 0;
    int stencilBits = 0;   // stencil in the low bits below the depth
    bool isFloat = false;  // D32F: the float's bits (depth is never negative, so they order as integers)
};
DepthLayout depthLayoutOf(D3DFORMAT format);
std::uint32_t quantizeDepth(const DepthLayout& layout, float z);

}  // namespace platform::raster::detail

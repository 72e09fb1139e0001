// HAL against REF over random draws: seeded random pixel programs (generated
// as effect source and compiled by our compiler) or fixed-function stages,
// random textures and sampler states, depth, stencil (both faces, over
// random stored values), scissor rectangles for draws and clears, depth bias,
// alpha test, blending, write masks and target formats, random triangles (on
// the screen, or projected and clipped), texel-aligned rectangles and meshes
// of triangles of a few pixels; and the
// same states drawn as points, lines and unfilled triangles (makePrimitiveCase).
// Every case must give REF's bytes on one, two and all threads. The normal
// run covers a few thousand seeds; `make difftest` runs a longer range
// (COVERMAP_DIFF_SEED and COVERMAP_DIFF_CASES pick it; COVERMAP_DIFF_SHOW=seed
// prints that case).
#include "platform/raster/jit/pixel_routines.h"
#include "raster_test_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <sstream>
#include <thread>

// GCC 12 at -O3 reports overlapping copies inside std::string's operator+
// (a known false positive of its restrict analysis) in the program writer below.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

namespace raster_test {
namespace {

namespace sh = platform::shader;
namespace jit = platform::raster::jit;

// D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2
struct DiffVertex {
    // Four position floats, two packed colours and two coordinate pairs, in the order the fixed
    // vertex format prescribes: 40 bytes with no padding. The draw reads the array by that layout,
    // so members cannot be reordered or inserted without changing the format code below with them.
    float x, y, z, rhw;
    std::uint32_t diffuse, specular;
    float u0, v0, u1, v1;
};
// Has to describe DiffVertex exactly. D3DFVF_TEX2 with no size bits means two sets of two floats
// each, which are the last four members.
constexpr DWORD diffFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2;

// D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2, through a
// perspective projection: triangles crossing the near plane are clipped.
struct DiffModelVertex {
    // There is no rhw here, so the stride is 36 bytes and the vertex goes through the projection
    // that makeCase builds instead of being taken as screen coordinates.
    float x, y, z;
    std::uint32_t diffuse, specular;
    float u0, v0, u1, v1;
};
constexpr DWORD diffModelFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2;

// D3DFVF_XYZRHW | D3DFVF_PSIZE | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2: points with sizes of their own.
struct DiffSizedVertex {
    // The size sits between rhw and the diffuse colour because that is where D3DFVF_PSIZE puts it
    // in a vertex; placed anywhere else, it would shift every member after it as the draw reads
    // them.
    float x, y, z, rhw, size;
    std::uint32_t diffuse, specular;
    float u0, v0, u1, v1;
};
constexpr DWORD diffSizedFvf = D3DFVF_XYZRHW | D3DFVF_PSIZE | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2;

using Random = std::mt19937;

// Takes one value from the generator and reduces it to 0 up to count - 1: a raw 4294967295 with a
// count of 100 gives 95. The count must be positive, since zero would divide by zero.
int pick(Random& r, int count) { return static_cast<int>(r() % static_cast<unsigned>(count)); }
// The array's length is deduced, so braced lists work as well as named arrays. An entry listed
// twice is picked twice as often, which is how the tables below weight the common states. Adding,
// removing or moving an entry changes what existing seeds produce.
template <typename T, std::size_t N>
T pickOf(Random& r, const T (&values)[N]) {
    return values[pick(r, static_cast<int>(N))];
}
// std::mt19937 gives the same numbers everywhere, but the standard does not fix how this
// distribution turns them into floats. A seed reported by one standard library may therefore stand
// for another case under a different one.
float uniform(Random& r, float low, float high) { return std::uniform_real_distribution<float>(low, high)(r); }
// True for the picks 0 to percent - 1. One number is consumed whatever the percentage and the
// outcome, so altering a percentage does not itself move the draws that follow, though the branch
// it selects may.
bool chance(Random& r, int percent) { return pick(r, 100) < percent; }

// Float values that stay finite and far from overflow whatever the program
// does with them: literals and uniforms are small, and every operation below
// keeps magnitudes bounded (no division by a value that can reach zero, no
// logarithms of values that can be negative).
class ProgramWriter {
public:
    // Holds a reference to the caller's generator, so writing a program advances the same sequence
    // that makeCase goes on drawing from; the generator must outlive the writer. `samplers` is the
    // number of samplers to declare, and makeCase passes 0 to 2.
    ProgramWriter(Random& random, int samplers) : r_(random), samplers_(samplers) {}

    // Writes the body first and puts the declarations in front of it afterwards. Use one writer
    // for one program: temps_ is not reset, so a second call could name registers that its new
    // body has not declared yet.
    std::string write() {
        std::ostringstream body;
        // One to four temporaries, each assigned once and readable by the expressions that come
        // after it.
        const int temps = 1 + pick(r_, 4);
        for (int t = 0; t < temps; ++t) {
            body << "    float4 r" << t << " = " << expression(3) << ";\n";
            // Counted only after the initialiser is written, so no register can appear in its own
            // definition. While r2 is being written temps_ is 2, and leaf() can name only r0 and
            // r1.
            ++temps_;
            // Follows about one temporary in twelve. The two sides are separate shallow
            // expressions, so whether a pixel is dropped usually varies across the triangle.
            if (chance(r_, 8)) body << "    if (" << expression(1) << ".x < " << expression(1) << ".y) discard;\n";
        }
        body << "    return " << expression(3) << ";\n";
        std::ostringstream source;
        // Samplers are named S0, S1 and so on, with a single digit after the letter. makeCase
        // reads that digit back to bind the right texture, so the naming and the lookup have to
        // change together.
        for (int s = 0; s < samplers_; ++s) source << "sampler S" << s << ";\n";
        for (int k = 0; k < uniforms; ++k) source << "float4 k" << k << ";\n";
        // The inputs are the two colours and two coordinate sets that all three vertex structs
        // carry. The profile is drawn after the body, so both profiles receive the same mix of
        // expressions.
        source << "float4 PS(float4 c0 : COLOR0, float4 c1 : COLOR1, float2 t0 : TEXCOORD0, float2 t1 : TEXCOORD1)"
                  " : COLOR0\n{\n"
               << body.str() << "}\n"
               << "technique T { pass P { PixelShader = compile " << (chance(r_, 50) ? "ps_2_0" : "ps_3_0")
               << " PS(); } }\n";
        return source.str();
    }

    // The number of float4 constants k0 to k2 that a program declares. leaf() and coordinates()
    // pick their names from this range, so they cannot refer to an undeclared one.
    static constexpr int uniforms = 3;

private:
    // Ends a branch of the expression tree with a float4. The last choice, a temporary, is offered
    // only once one exists; otherwise the pick among temps_ would divide by zero. A sample can
    // lead back to expression(1) through coordinates(), so the depth argument alone does not bound
    // the nesting. It ends because at most one leaf in 25 takes that way.
    std::string leaf() {
        switch (pick(r_, temps_ > 0 ? 6 : 5)) {
        case 0: return "c0";
        case 1: return "c1";
        case 2: return "k" + std::to_string(pick(r_, uniforms));
        case 3: {
            // Three significant digits keep the source short. The rounded text is what gets
            // compiled, so -1.23456 becomes the literal -1.23 for every engine that draws the
            // case.
            std::ostringstream s;
            s.precision(3);
            s << "float4(" << uniform(r_, -1.5f, 1.5f) << ", " << uniform(r_, -1.5f, 1.5f) << ", "
              << uniform(r_, -1.5f, 1.5f) << ", " << uniform(r_, -1.5f, 1.5f) << ")";
            return s.str();
        }
        case 4: return sample();
        default: return "r" + std::to_string(pick(r_, temps_));
        }
    }

    // Yields a float2 expression: a set as it is, its axes swapped, scaled and shifted, moved by a
    // uniform, or the first half of a whole expression. The forms that are not a plain set make
    // the texture level depend on computed values.
    std::string coordinates() {
        const char* set = chance(r_, 70) ? "t0" : "t1";
        switch (pick(r_, 5)) {
        case 0: return set;
        case 1: return std::string(set) + ".yx";
        case 2: {
            std::ostringstream s;
            s.precision(3);
            // Scales above 1 make the coordinates move faster across a triangle and scales below 1
            // slower, which shifts the level a mip-mapped read picks. A negative offset prints as
            // `+ -0.25`, which is still valid source.
            s << set << " * " << pickOf(r_, {0.25f, 0.5f, 1.0f, 2.0f, 3.5f}) << " + " << uniform(r_, -0.5f, 0.5f);
            return s.str();
        }
        case 3: return std::string(set) + " + k" + std::to_string(pick(r_, uniforms)) + ".xy";
        // A dependent read: the expression may itself contain a sample, so one texture's colour
        // can become another's coordinates.
        default: return "(" + expression(1) + ").xy";
        }
    }

    std::string sample() {
        // Without samplers no S name is declared, and the pick below would divide by zero, so an
        // input colour stands in for the read.
        if (samplers_ == 0) return "c0";
        const std::string s = "S" + std::to_string(pick(r_, samplers_));
        // One read in five names its level itself, in the fourth component. The range from -1 to 5
        // runs below the first level and, for short chains, past the last one, so the limits at
        // both ends are exercised too.
        if (chance(r_, 20)) {
            std::ostringstream lod;
            lod.precision(3);
            lod << "tex2Dlod(" << s << ", float4(" << coordinates() << ", 0, " << uniform(r_, -1.0f, 5.0f) << "))";
            return lod.str();
        }
        return "tex2D(" + s + ", " + coordinates() + ")";
    }

    // Builds a float4 expression at most `depth` operators deep, apart from what sampling
    // coordinates add, and stops early a quarter of the time. Each form is a name, a call, a
    // swizzle or is wrapped in parentheses, so callers can append `.x` or `.xy` without changing
    // how the text parses.
    std::string expression(int depth) {
        if (depth == 0 || chance(r_, 25)) return leaf();
        const std::string a = expression(depth - 1);
        switch (pick(r_, 16)) {
        case 0: return "(" + a + " + " + expression(depth - 1) + ")";
        case 1: return "(" + a + " - " + expression(depth - 1) + ")";
        case 2: return "(" + a + " * " + expression(depth - 1) + ")";
        case 3: return "saturate(" + a + ")";
        case 4: return "abs(" + a + ")";
        case 5: return "frac(" + a + ")";
        case 6: return "(-" + a + ")";
        case 7: return "(" + a + ")." + pickOf(r_, {"wzyx", "xxxx", "yzxw", "zzyy", "xyzw"});
        case 8: return "min(" + a + ", " + expression(depth - 1) + ")";
        case 9: return "max(" + a + ", " + expression(depth - 1) + ")";
        // The weight is saturated to 0..1, so the result stays between the two operands and cannot
        // grow past them.
        case 10: return "lerp(" + a + ", " + expression(depth - 1) + ", saturate(" + expression(depth - 1) + "))";
        // A dot product is a single number; the .xxxx spreads it so that this form is a float4
        // like the others and can be nested anywhere.
        case 11: return "dot(" + a + ", " + expression(depth - 1) + ").xxxx";
        case 12: return "step(" + a + ", " + expression(depth - 1) + ")";
        // The divisor is at least 0.5, so a quotient is at most twice its numerator in size: 1.5
        // divided by (0 + 0.5) gives 3. This is what keeps division clear of infinities.
        case 13: return "(" + a + " / (abs(" + expression(depth - 1) + ") + 0.5))";
        // The absolute value keeps a negative operand, which the literals and subtractions produce
        // often, from becoming a NaN.
        case 14: return "sqrt(abs(" + a + "))";
        default: return "float4(" + a + ".xy, " + expression(depth - 1) + ".zw)";
        }
    }

    Random& r_;
    int samplers_;
    // How many registers r0, r1 and so on the body has declared so far; it is also the bound for
    // leaf()'s choice among them.
    int temps_ = 0;
};

// A8R8G8B8 fills three of fifteen entries and so makes a fifth of the textures. The rest cover
// 16-bit colour, luminance, alpha-only, 16-bit channels, ten-bit channels and three-byte pixels,
// whose channel widths and missing channels all need their own conversion.
const D3DFORMAT textureFormats[] = {D3DFMT_A8R8G8B8,    D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8,
                                    D3DFMT_R5G6B5,      D3DFMT_A4R4G4B4, D3DFMT_A1R5G5B5, D3DFMT_L8,
                                    D3DFMT_A8L8,        D3DFMT_A8,       D3DFMT_L16,      D3DFMT_G16R16,
                                    D3DFMT_A2R10G10B10, D3DFMT_A8B8G8R8, D3DFMT_R8G8B8};
// The destination is read back for blending and partial write masks, so each format here tests
// both decoding and encoding. Besides the 32-bit layouts there are 16-bit targets, a three-byte
// one and one that holds alpha alone.
const D3DFORMAT targetFormats[] = {D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8,    D3DFMT_R5G6B5,
                                   D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4, D3DFMT_A2R10G10B10, D3DFMT_A8B8G8R8,
                                   D3DFMT_X8B8G8R8, D3DFMT_R8G8B8,   D3DFMT_A8};
// Only D24S8 has stencil bits among these, which is why addStencilScissorAndBias swaps many of the
// others for it.
const D3DFORMAT depthFormats[] = {D3DFMT_D16, D3DFMT_D24S8, D3DFMT_D24X8, D3DFMT_D32, D3DFMT_D32F_LOCKABLE};
const D3DTEXTUREADDRESS addressModes[] = {D3DTADDRESS_WRAP,      D3DTADDRESS_WRAP,   D3DTADDRESS_CLAMP,
                                          D3DTADDRESS_CLAMP,     D3DTADDRESS_MIRROR, D3DTADDRESS_BORDER,
                                          D3DTADDRESS_MIRRORONCE};
const D3DTEXTUREFILTERTYPE filters[] = {D3DTEXF_POINT, D3DTEXF_LINEAR, D3DTEXF_LINEAR};
const D3DTEXTUREFILTERTYPE mipFilters[] = {D3DTEXF_NONE, D3DTEXF_POINT, D3DTEXF_LINEAR, D3DTEXF_LINEAR};
// Every comparison, those that pass some pixels more often than the others.
const D3DCMPFUNC comparisons[] = {D3DCMP_LESS,    D3DCMP_LESS,         D3DCMP_LESSEQUAL, D3DCMP_LESSEQUAL,
                                  D3DCMP_GREATER, D3DCMP_GREATEREQUAL, D3DCMP_ALWAYS,    D3DCMP_NOTEQUAL,
                                  D3DCMP_EQUAL,   D3DCMP_NEVER};
// For the plain fixed-function cases. It leaves out D3DTOP_DISABLE, so none of the stages set up
// there ends the chain early, and the operations that only everyStageOp has.
const D3DTEXTUREOP stageOps[] = {D3DTOP_SELECTARG1,
                                 D3DTOP_SELECTARG2,
                                 D3DTOP_MODULATE,
                                 D3DTOP_MODULATE,
                                 D3DTOP_MODULATE2X,
                                 D3DTOP_MODULATE4X,
                                 D3DTOP_ADD,
                                 D3DTOP_ADDSIGNED,
                                 D3DTOP_ADDSIGNED2X,
                                 D3DTOP_SUBTRACT,
                                 D3DTOP_ADDSMOOTH,
                                 D3DTOP_BLENDDIFFUSEALPHA,
                                 D3DTOP_BLENDTEXTUREALPHA,
                                 D3DTOP_BLENDFACTORALPHA,
                                 D3DTOP_BLENDCURRENTALPHA,
                                 D3DTOP_BLENDTEXTUREALPHAPM};
const DWORD stageArgs[] = {D3DTA_TEXTURE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTA_CURRENT, D3DTA_TFACTOR, D3DTA_SPECULAR};
// Stage cases (makeCase's stagesOnly): every operation the stages compute,
// some they read argument 1 for, and disabled alpha operations.
const D3DTEXTUREOP everyStageOp[] = {D3DTOP_SELECTARG1,
                                     D3DTOP_SELECTARG2,
                                     D3DTOP_MODULATE,
                                     D3DTOP_MODULATE,
                                     D3DTOP_MODULATE,
                                     D3DTOP_MODULATE2X,
                                     D3DTOP_MODULATE4X,
                                     D3DTOP_ADD,
                                     D3DTOP_ADDSIGNED,
                                     D3DTOP_ADDSIGNED2X,
                                     D3DTOP_SUBTRACT,
                                     D3DTOP_ADDSMOOTH,
                                     D3DTOP_BLENDDIFFUSEALPHA,
                                     D3DTOP_BLENDTEXTUREALPHA,
                                     D3DTOP_BLENDFACTORALPHA,
                                     D3DTOP_BLENDCURRENTALPHA,
                                     D3DTOP_BLENDTEXTUREALPHAPM,
                                     D3DTOP_DOTPRODUCT3,
                                     D3DTOP_MULTIPLYADD,
                                     D3DTOP_LERP,
                                     D3DTOP_DISABLE};
// Adds the temporary register and the stage's own constant to the sources in stageArgs.
const DWORD everyStageArg[] = {D3DTA_TEXTURE, D3DTA_TEXTURE,  D3DTA_DIFFUSE, D3DTA_CURRENT,
                               D3DTA_TFACTOR, D3DTA_SPECULAR, D3DTA_TEMP,    D3DTA_CONSTANT};

// The source is in the low bits and the modifiers are separate flags above them, so they can be
// combined with OR. They are drawn independently: 64 percent of the arguments have neither, and 4
// percent have both.
DWORD randomStageArg(Random& r) {
    DWORD arg = pickOf(r, everyStageArg);
    if (chance(r, 20)) arg |= D3DTA_COMPLEMENT;
    if (chance(r, 20)) arg |= D3DTA_ALPHAREPLICATE;
    return arg;
}

// Makes an image and sets each pixel through writeColor from a 32-bit colour, so the same
// generator serves every format. It supplies texture levels and also the first contents of the
// target.
ImagePtr noise(D3DFORMAT format, int width, int height, Random& r) {
    ImagePtr image = makeImage(format, width, height);
    // Smooth ramps for some images (bilinear weights then matter), raw noise for others.
    const bool smooth = chance(r, 40);
    // For the ramp the three low bytes step by 3, 5 and 7 a column and by 11, 13 and 17 a row;
    // from a base of zero, pixel (1, 1) is 0x0e1218. Unsigned sums wrap and carry into the next
    // byte, so a ramp also has sudden jumps. The base is drawn for noise images too.
    const std::uint32_t base = r();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            writeColor(*image, x, y,
                       smooth ? base + static_cast<std::uint32_t>(x * 0x030507 + y * 0x0b0d11)
                              : static_cast<std::uint32_t>(r()));
    return image;
}

// Builds a texture with a random format, size and chain length. Format and sizes are drawn before
// any pixel, and every level shares the format.
TexturePtr randomTexture(Random& r) {
    const D3DFORMAT format = pickOf(r, textureFormats);
    // Six edges in ten are a power of two from 1 to 64, the others anything from 1 to 70. Width
    // and height are drawn apart, so long thin textures and odd sizes both turn up.
    auto edge = [&] { return chance(r, 60) ? 1 << pick(r, 7) : 1 + pick(r, 70); };
    int width = edge(), height = edge();
    auto texture = std::make_shared<Texture>();
    const int levels = chance(r, 50) ? 1 : 1 + pick(r, 8);
    for (int l = 0; l < levels; ++l) {
        // Each level gets contents of its own and is not reduced from the level above, so a read
        // from the wrong level tends to give a clearly different colour instead of a nearly equal
        // one.
        texture->levels.push_back(noise(format, width, height, r));
        if (width == 1 && height == 1) break;
        // Halves each edge, rounding down but not below 1, as a Direct3D chain does. A 5x2 texture
        // goes on as 2x1 and 1x1, where the loop stops even if more levels were asked for.
        width = std::max(1, width / 2);
        height = std::max(1, height / 2);
    }
    return texture;
}

// A texture with its sampling state. The two axes usually share an address mode, and the two
// filters usually agree, but some cases mix them so that code treating U and V or near and far
// alike would show.
SamplerBinding randomSampler(Random& r) {
    SamplerBinding binding;
    // One binding in 25 has no texture, so that reading an unbound sampler is compared as well.
    binding.texture = chance(r, 4) ? nullptr : randomTexture(r);
    SamplerState& s = binding.state;
    s.addressU = pickOf(r, addressModes);
    s.addressV = chance(r, 70) ? s.addressU : pickOf(r, addressModes);
    s.magFilter = pickOf(r, filters);
    s.minFilter = chance(r, 70) ? s.magFilter : pickOf(r, filters);
    s.mipFilter = pickOf(r, mipFilters);
    s.borderColor = r();
    // The first usable level can be as high as 3, which may lie beyond the end of a short chain.
    s.maxMipLevel = chance(r, 80) ? 0 : pick(r, 4);
    s.mipLodBias = chance(r, 80) ? 0.0f : uniform(r, -2.0f, 2.0f);
    return binding;
}

// Everything one case needs, held as plain data so that several engines can draw the same thing.
// render() works on copies of the images and leaves the case as it was; makeCase() and the add
// functions fill it in.
struct DiffCase {
    std::string source;  // empty: fixed function
    // Null for fixed function, and also after a program failed to compile or build.
    std::shared_ptr<const sh::Executable> program;
    PixelState state;
    // The number of entries is the number of draws. A fixed-function case holds one empty set,
    // because render() loops over this vector and would otherwise draw nothing.
    std::vector<std::vector<float>> uniformSets;  // one draw each
    std::vector<DiffVertex> vertices;
    std::vector<DiffModelVertex> modelVertices;  // drawn instead when not empty
    // Used only together with modelVertices; the other two vertex kinds are already in screen
    // space.
    D3DMATRIX projection{};
    // The target's bytes are the starting contents of each render. The depth image supplies only
    // its format and size, since render() clears a new one; null means no depth target.
    ImagePtr target, depth;
    float clearZ = 1.0f;
    // Stencil values written over the cleared depth target (one a pixel, when
    // not empty), then a clear within a scissor rectangle, if any.
    std::vector<std::uint8_t> stencilNoise;
    // Carried out after the stencil noise and before the first draw, so they alter what the depth
    // and stencil tests meet.
    std::vector<ClearCall> scissoredClears;
    std::string description;
    // Points and lines (makePrimitiveCase): the type the vertices are drawn
    // as, and sized vertices drawn instead of the others when there are any.
    D3DPRIMITIVETYPE primitiveType = D3DPT_TRIANGLELIST;
    std::vector<DiffSizedVertex> sizedVertices;
};

// The draw of `vertices` vertices as the case's primitive type.
DrawCall callFor(const DiffCase& c, std::size_t vertices) {
    DrawCall call;
    call.primitiveType = c.primitiveType;
    const int n = static_cast<int>(vertices);
    // Vertices that do not complete a primitive are left over. Seven vertices make 7 points, 3
    // separate lines, a strip of 6 lines, or 2 triangles. The strip needs at least one vertex to
    // avoid a count of -1; the generators give two or more. Two vertices as a triangle list make
    // zero triangles.
    switch (c.primitiveType) {
    case D3DPT_POINTLIST: call.primitiveCount = n; break;
    case D3DPT_LINELIST: call.primitiveCount = n / 2; break;
    case D3DPT_LINESTRIP: call.primitiveCount = n - 1; break;
    default: call.primitiveCount = n / 3; break;
    }
    return call;
}

// One to six unrelated triangles in screen space, of either winding.
std::vector<DiffVertex> randomTriangles(Random& r, int width, int height) {
    std::vector<DiffVertex> v;
    // With rhw equal to 1 at all corners, interpolation is linear across the screen. The other
    // cases need the perspective division, so both ways of interpolating are compared.
    const bool flatW = chance(r, 40);
    const int count = 1 + pick(r, 6);
    for (int i = 0; i < 3 * count; ++i) {
        DiffVertex p{};
        // Corners reach 30 percent of the target's size beyond each edge, so triangles are often
        // cut by its borders instead of lying wholly inside.
        p.x = uniform(r, -0.3f, 1.3f) * static_cast<float>(width);
        p.y = uniform(r, -0.3f, 1.3f) * static_cast<float>(height);
        p.z = uniform(r, 0.0f, 1.0f);
        p.rhw = flatW ? 1.0f : uniform(r, 0.2f, 3.0f);
        p.diffuse = r();
        p.specular = r();
        p.u0 = uniform(r, -1.5f, 2.5f);
        p.v0 = uniform(r, -1.5f, 2.5f);
        p.u1 = uniform(r, -0.2f, 1.2f);
        p.v1 = uniform(r, -0.2f, 1.2f);
        v.push_back(p);
    }
    return v;
}

// A rectangle whose coordinates step by a whole fraction of a texel per pixel:
// one texel a pixel, magnified or minified, offset by whole or half texels.
std::vector<DiffVertex> alignedRectangle(Random& r, int width, int height) {
    // Direct3D 9 puts pixel centres on whole coordinates. A start at a whole number therefore runs
    // an edge exactly through centres, where the fill rule decides, while one moved back by half
    // falls between them.
    const float x0 = static_cast<float>(pick(r, std::max(1, width / 2))) - (chance(r, 50) ? 0.0f : 0.5f);
    const float y0 = static_cast<float>(pick(r, std::max(1, height / 2))) - (chance(r, 50) ? 0.0f : 0.5f);
    const float x1 = static_cast<float>(width) + (chance(r, 50) ? 0.0f : 3.0f);
    const float y1 = static_cast<float>(height);
    // A power of two from 1 to 64, the same range randomTexture uses for such edges. It is drawn
    // independently of the textures bound, so the steps are exact texels only where the sizes
    // agree.
    const float texels = static_cast<float>(1 << pick(r, 7));
    // The coordinate step for one pixel. With 64 texels and a factor of 0.5 it is 1/128, half a
    // texel a pixel; a factor of 2 skips every other texel.
    const float scale = pickOf(r, {0.25f, 0.5f, 1.0f, 1.0f, 2.0f}) / texels;
    const float u0 = static_cast<float>(pick(r, 4)) / texels * (chance(r, 50) ? 0.5f : 1.0f);
    const float v0 = static_cast<float>(pick(r, 4)) / texels;
    const float z = uniform(r, 0.0f, 1.0f);
    const std::uint32_t color = r(), specular = r();
    auto corner = [&](float x, float y) {
        // Coordinates are worked out from the distance to the first corner, so moving the
        // rectangle does not alter the step. The second set has the two axes exchanged, which
        // samples its texture transposed.
        const float u = u0 + (x - x0) * scale, v = v0 + (y - y0) * scale;
        return DiffVertex{x, y, z, 1.0f, color, specular, u, v, v, u};
    };
    // Two triangles sharing the diagonal, where each pixel must be drawn once. The first corner
    // comes back as the fourth vertex, and CoverEveryMajorStateClass recognises these rectangles
    // by exactly that and by the six vertices.
    return {corner(x0, y0), corner(x1, y0), corner(x1, y1), corner(x0, y0), corner(x1, y1), corner(x0, y1)};
}

// A mesh of triangles of one to sixteen pixels, as a terrain far away is:
// a jittered grid of random cell size, both windings, depth and 1/w smooth
// across it, texture coordinates stepping enough texels a pixel to pick
// every level; sometimes a second, shifted layer over the first, so that
// pixels see several triangles in turn.
std::vector<DiffVertex> smallTriangleMesh(Random& r, int width, int height) {
    std::vector<DiffVertex> v;
    const int layers = chance(r, 40) ? 2 : 1;
    for (int layer = 0; layer < layers; ++layer) {
        // Each cell is cut into two triangles, so before jitter their areas run from about 1.1
        // pixels (1.5 squared, halved) to about 15.1 (5.5 squared, halved).
        const float cell = uniform(r, 1.5f, 5.5f);
        // A vertex moves at most 0.3 of a cell along each axis. Two neighbours therefore stay at
        // least 0.4 of a cell apart, and the grid cannot fold over itself; winding changes come
        // only from the deliberate flips below.
        const float jitter = cell * uniform(r, 0.0f, 0.3f);
        // Enough cells to span the target plus two, up to a cap that holds the cost down. A width
        // of 70 with cells of 2 would ask for 37 columns and gets 24. A full layer has 24 * 16 * 2
        // = 768 triangles.
        const int columns = std::min(2 + static_cast<int>(static_cast<float>(width) / cell), 24);
        const int rows = std::min(2 + static_cast<int>(static_cast<float>(height) / cell), 16);
        const float x0 = uniform(r, -cell, static_cast<float>(width) * 0.25f);
        const float y0 = uniform(r, -cell, static_cast<float>(height) * 0.25f);
        const float z0 = uniform(r, 0.0f, 1.0f), zx = uniform(r, -0.02f, 0.02f), zy = uniform(r, -0.02f, 0.02f);
        const bool flatW = chance(r, 30);
        const float wx = uniform(r, -0.02f, 0.02f), wy = uniform(r, -0.02f, 0.02f);
        // Texture coordinates a pixel: from a fraction of a texel to many texels.
        const float step = pickOf(r, {0.002f, 0.01f, 0.03f, 0.08f, 0.25f});
        const float u0 = uniform(r, -1.0f, 1.0f), v0 = uniform(r, -1.0f, 1.0f);
        const bool flipSome = chance(r, 50);
        std::vector<DiffVertex> grid;
        for (int j = 0; j <= rows; ++j)
            for (int i = 0; i <= columns; ++i) {
                DiffVertex p{};
                p.x = x0 + static_cast<float>(i) * cell + uniform(r, -jitter, jitter);
                p.y = y0 + static_cast<float>(j) * cell + uniform(r, -jitter, jitter);
                // A sloping plane plus a little noise, so neighbouring triangles have nearly equal
                // depths. The clamp is needed because the slopes and the noise can carry the value
                // out of 0..1.
                p.z = std::clamp(z0 + zx * p.x + zy * p.y + uniform(r, -0.01f, 0.01f), 0.0f, 1.0f);
                // The floor keeps 1/w positive: at x = 70 and y = 50 with both slopes at -0.02,
                // the sum would be 1 - 2.4, a vertex behind the eye.
                p.rhw = flatW ? 1.0f : std::max(0.2f, 1.0f + wx * p.x + wy * p.y);
                p.diffuse = r();
                p.specular = r();
                // The first set follows x and y at `step` a pixel, the second follows them
                // exchanged at half that rate, so the two sets usually pick different levels. On a
                // 64-texel edge a step of 0.25 is 16 texels a pixel, around level 4, and the
                // second set's 8 texels are around level 3.
                p.u0 = u0 + step * p.x + uniform(r, -0.2f, 0.2f) * step;
                p.v0 = v0 + step * p.y;
                p.u1 = 0.5f * step * p.y;
                p.v1 = 0.5f * step * p.x + uniform(r, -0.2f, 0.2f) * step;
                grid.push_back(p);
            }
        // Looks a vertex up in the row-by-row order of the loops above. A row holds columns + 1
        // vertices, one more than its cells, and the stride must say so.
        auto at = [&](int i, int j) { return grid[static_cast<std::size_t>(j * (columns + 1) + i)]; };
        for (int j = 0; j < rows; ++j)
            for (int i = 0; i < columns; ++i) {
                const DiffVertex a = at(i, j), b = at(i + 1, j), c = at(i, j + 1), d = at(i + 1, j + 1);
                // A flip exchanges b and c in the cell's first triangle only, so it faces the
                // other way from its partner. That brings culling and the two stencil faces into
                // play within one mesh.
                const bool flip = flipSome && chance(r, 30);
                v.push_back(a);
                v.push_back(flip ? c : b);
                v.push_back(flip ? b : c);
                v.push_back(b);
                v.push_back(d);
                v.push_back(c);
            }
    }
    return v;
}

// Some cases made above draw a mesh of small triangles instead of their own,
// decided by a generator of its own so that the others stay what they were.
void addSmallTriangleMesh(unsigned seed, DiffCase& c, std::ostringstream& d) {
    // The multiplier and offset give a sequence unrelated to makeCase's own, which is seeded with
    // the bare seed. The arithmetic is unsigned, so overflow simply wraps.
    Random r(seed * 40503u + 0x9e3779b9u);
    // A projected case keeps its vertices: render() prefers model vertices only when there are
    // some, and would ignore a mesh in `vertices`... so such a case is left alone.
    if (!c.modelVertices.empty() || !chance(r, 35)) return;
    c.vertices = smallTriangleMesh(r, c.target->width, c.target->height);
    // CoverEveryMajorStateClass searches the description for the words "mesh of small triangles"
    // to know these cases. Rewording the text would leave its mesh classes at zero and fail that
    // test.
    d << "\n  mesh of small triangles (" << c.vertices.size() / 3 << ")";
}

// Stencil, scissor and depth bias over a case made above. They come from a
// generator of their own, so that the rest of every case stays what it was.
const D3DSTENCILOP stencilOps[] = {D3DSTENCILOP_KEEP,    D3DSTENCILOP_KEEP,    D3DSTENCILOP_ZERO,
                                   D3DSTENCILOP_REPLACE, D3DSTENCILOP_INCRSAT, D3DSTENCILOP_DECRSAT,
                                   D3DSTENCILOP_INVERT,  D3DSTENCILOP_INCR,    D3DSTENCILOP_DECR};

// ALWAYS often, so that the operations of passing pixels show too.
StencilFace randomFace(Random& r) {
    // ALWAYS comes up even more often than 60 percent, because the comparison table contains it as
    // well.
    const D3DCMPFUNC func = chance(r, 60) ? D3DCMP_ALWAYS : pickOf(r, comparisons);
    return StencilFace{func, pickOf(r, stencilOps), pickOf(r, stencilOps), pickOf(r, stencilOps)};
}

// A rectangle around the target: inside, across an edge, beyond it, or empty.
D3DRECT randomRectangle(Random& r, int width, int height) {
    // The first corner lies from 2 pixels before the target to 1 pixel past its size, and the
    // extent runs from 0 to size + 3.
    const LONG x1 = pick(r, width + 4) - 2, y1 = pick(r, height + 4) - 2;
    const LONG x2 = x1 + pick(r, width + 4), y2 = y1 + pick(r, height + 4);
    // Only the first corner is raised to zero. A start of -2 with an extent of 1 becomes the span
    // 0 to -1, which ends before it begins and serves as one of the empty rectangles.
    return D3DRECT{std::max<LONG>(0, x1), std::max<LONG>(0, y1), x2, y2};
}

// Works on a case whose target, depth and main state are already set, and may replace the depth
// target, its tests and the cull mode. The generator is private, so draws can be added here
// without disturbing makeCase's sequence, though they do change the later choices in this
// function.
void addStencilScissorAndBias(unsigned seed, DiffCase& c, std::ostringstream& d) {
    Random r(seed * 2654435761u + 0x5bd1e995u);
    PixelState& s = c.state;
    const int width = c.target->width, height = c.target->height;
    // Most depth targets get stencil bits; some cases get a depth target only here.
    if (c.depth && c.depth->format != D3DFMT_D24S8 && chance(r, 60)) {
        // Only the format changes: the clear value, comparison and write flag chosen in makeCase
        // stay in force.
        c.depth = makeImage(D3DFMT_D24S8, width, height);
        d << ", the depth target in " << D3DFMT_D24S8 << " instead";
    }
    // makeCase sets the depth state only when it made a depth target, so a target added here needs
    // its own. The test is off more often than not, which lets stencil operations be seen without
    // a depth test beside them.
    if (!c.depth && chance(r, 30)) {
        c.depth = makeImage(D3DFMT_D24S8, width, height);
        c.clearZ = chance(r, 70) ? 1.0f : uniform(r, 0.0f, 1.0f);
        s.zEnable = chance(r, 40);
        s.zWriteEnable = chance(r, 60);
        s.zFunc = pickOf(r, comparisons);
        d << ", depth " << D3DFMT_D24S8 << " cleared to " << c.clearZ << ", z " << s.zEnable << " write "
          << s.zWriteEnable << " func " << s.zFunc;
    }
    // Keeps the state in step with c.depth after either replacement above. render() later swaps in
    // an image of its own.
    s.depthTarget = c.depth;
    // The stencil test is also switched on for depth formats without stencil bits, where the
    // engines have to agree on what enabling it does. Tests that count stencil cases therefore
    // check the format as well as the flag.
    if (c.depth && chance(r, 80)) {
        s.stencilEnable = true;
        s.twoSidedStencil = chance(r, 50);
        s.stencil = randomFace(r);
        s.stencilCcw = randomFace(r);
        // The stencil buffer holds eight bits, but the state takes 32. Some references and masks
        // use the whole width, so bits above the low byte are present and both engines must treat
        // them alike.
        s.stencilRef = chance(r, 70) ? r() & 0xffu : r();
        s.stencilMask = chance(r, 60) ? 0xffffffffu : r();
        s.stencilWriteMask = chance(r, 60) ? 0xffffffffu : r();
        // Half the cases cull nothing, since two-sided stencil shows its second face only if
        // triangles of both windings survive.
        s.cullMode = pickOf(r, {D3DCULL_NONE, D3DCULL_NONE, D3DCULL_CW, D3DCULL_CCW});
        d << "\n  stencil ref " << s.stencilRef << " masks " << s.stencilMask << "/" << s.stencilWriteMask << " cull "
          << s.cullMode << " cw " << s.stencil.func << " (" << s.stencil.fail << ", " << s.stencil.zFail << ", "
          << s.stencil.pass << ")";
        if (s.twoSidedStencil)
            d << " ccw " << s.stencilCcw.func << " (" << s.stencilCcw.fail << ", " << s.stencilCcw.zFail << ", "
              << s.stencilCcw.pass << ")";
        if (c.depth->format == D3DFMT_D24S8 && chance(r, 70)) {
            // Values the comparisons and the wrapping operations turn on.
            const std::uint32_t ref = s.stencilRef & 0xffu;
            // Values around the reference decide between less, equal and greater, and 0 and 255
            // are where saturating and wrapping operations part. The arithmetic wraps before the
            // cast to a byte: for a reference of 0, ref - 1 is stored as 255, and for 255, ref + 1
            // is stored as 0.
            const std::uint32_t near[] = {ref, ref + 1, ref - 1, 0, 0xff, ref ^ 0x0f};
            // One value a pixel, row by row without padding; render() uses the same index.
            for (int i = 0; i < width * height; ++i)
                c.stencilNoise.push_back(static_cast<std::uint8_t>(chance(r, 40) ? r() : pickOf(r, near)));
            d << ", stencil noise";
        }
    }
    if (chance(r, 30)) {
        s.scissorEnable = true;
        // Mostly a rectangle over half the target or more; else anywhere, even empty.
        const LONG x1 = pick(r, width / 2 + 1), y1 = pick(r, height / 2 + 1);
        // The usual rectangle is at least half the target, rounded up, and may reach past its far
        // edge. For a width of 9 it starts at 0 to 4 and is 5 to 13 wide.
        s.scissorRect = chance(r, 70) ? D3DRECT{x1, y1, x1 + (width + 1) / 2 + pick(r, width),
                                                y1 + (height + 1) / 2 + pick(r, height)}
                                      : randomRectangle(r, width, height);
        d << "\n  scissor (" << s.scissorRect.x1 << ", " << s.scissorRect.y1 << ") - (" << s.scissorRect.x2 << ", "
          << s.scissorRect.y2 << ")";
    }
    if (chance(r, 25)) {
        ClearCall clear;
        clear.target = chance(r, 60);
        // Depth and stencil are cleared only where there is a depth target. The `&&` also skips
        // the random draw when there is none.
        clear.zbuffer = c.depth && chance(r, 60);
        clear.stencil = c.depth && chance(r, 60);
        clear.color = r();
        clear.z = uniform(r, 0.0f, 1.0f);
        clear.stencilValue = r();
        // Some clears carry a rectangle list besides the scissor, so that the two limits are
        // tested together.
        if (chance(r, 40)) clear.rects.push_back(randomRectangle(r, width, height));
        clear.scissorEnable = true;
        clear.scissorRect = randomRectangle(r, width, height);
        // A clear that names no surface is dropped, but its values have already been drawn, so the
        // choices below do not depend on that.
        if (clear.target || clear.zbuffer || clear.stencil) {
            c.scissoredClears.push_back(clear);
            d << "\n  scissored clear (" << clear.scissorRect.x1 << ", " << clear.scissorRect.y1 << ") - ("
              << clear.scissorRect.x2 << ", " << clear.scissorRect.y2 << ")";
        }
    }
    if (c.depth && chance(r, 30)) {
        // Either part may be zero so that each is also tested alone; both are zero in 12 percent
        // of these cases (0.3 * 0.4).
        s.depthBias = chance(r, 70) ? uniform(r, -0.2f, 0.2f) : 0.0f;
        s.slopeScaleDepthBias = chance(r, 60) ? uniform(r, -4.0f, 4.0f) : 0.0f;
        d << "\n  depth bias " << s.depthBias << " slope scale " << s.slopeScaleDepthBias;
    }
}

// `stagesOnly`: the fixed-function stages whatever the seed would pick, of
// every operation, argument and modifier, one to four of them.
DiffCase makeCase(unsigned seed, bool stagesOnly = false) {
    // The order of the draws from this generator is what a seed means. A draw inserted anywhere
    // below changes the rest of the case for every seed, which is why the later additions have
    // generators of their own.
    Random r(seed);
    DiffCase c;
    std::ostringstream d;
    // Sizes from a single pixel to 70x50, mostly not multiples of any block or vector width, so
    // partial rows and columns at the edges are common.
    const int width = 1 + pick(r, 70), height = 1 + pick(r, 50);
    const D3DFORMAT targetFormat = pickOf(r, targetFormats);
    // The target starts as noise or a ramp, not as one colour, so blending and masked channels
    // give results that depend on each pixel's old value.
    c.target = noise(targetFormat, width, height, r);
    d << "target " << targetFormat << " " << width << "x" << height;
    if (chance(r, 50)) {
        const D3DFORMAT depthFormat = pickOf(r, depthFormats);
        c.depth = makeImage(depthFormat, width, height);
        c.clearZ = chance(r, 30) ? 1.0f : uniform(r, 0.0f, 1.0f);
        d << ", depth " << depthFormat << " cleared to " << c.clearZ;
    }
    PixelState& s = c.state;
    s = pixelState(c.target, c.depth);
    if (chance(r, 30))
        s.viewport = Viewport{pick(r, width / 2 + 1),
                              pick(r, height / 2 + 1),
                              (width + 1) / 2 + pick(r, width),
                              (height + 1) / 2 + pick(r, height),
                              0.0f,
                              1.0f};
    // Cuts the viewport to the target. With a width of 10, a start at 5 and a drawn width of 14, 5
    // columns remain. The start is at most half the size, so at least one row and one column are
    // always left.
    s.viewport.width = std::min(s.viewport.width, width - s.viewport.x);
    s.viewport.height = std::min(s.viewport.height, height - s.viewport.y);
    if (c.depth) {
        s.zEnable = chance(r, 85);
        s.zWriteEnable = chance(r, 70);
        s.zFunc = pickOf(r, comparisons);
        d << ", z " << s.zEnable << " write " << s.zWriteEnable << " func " << s.zFunc;
    }
    if (chance(r, 25)) {
        s.alphaTestEnable = true;
        s.alphaFunc = pickOf(r, comparisons);
        s.alphaRef = r() & 0xffu;
        d << ", alpha test " << s.alphaFunc << " ref " << s.alphaRef;
    }
    if (chance(r, 60)) {
        s.alphaBlendEnable = true;
        // Numbers 1 to 15 are the Direct3D 9 blend factors from ZERO to INVBLENDFACTOR, and 1 to 5
        // below are the operations from ADD to MAX, so the casts give valid enumerators.
        s.srcBlend = static_cast<D3DBLEND>(1 + pick(r, 15));
        s.destBlend = static_cast<D3DBLEND>(1 + pick(r, 15));
        s.blendOp = static_cast<D3DBLENDOP>(1 + pick(r, 5));
        s.blendFactor = r();
        d << ", blend " << s.srcBlend << " " << s.destBlend << " op " << s.blendOp;
    }
    // Half the cases write all four channels. Nearly all the others take a mask from 1 to 15, and
    // about one in forty writes no colour at all, which leaves only depth and stencil to change.
    s.colorWriteEnable = chance(r, 50) ? 0xfu : (chance(r, 95) ? 1u + r() % 15u : 0u);
    s.textureFactor = r();
    s.shadeMode = chance(r, 15) ? D3DSHADE_FLAT : D3DSHADE_GOURAUD;
    d << ", write mask " << s.colorWriteEnable << ", shade " << s.shadeMode;

    // None, one or two. The same number goes to ProgramWriter, so a program cannot name a sampler
    // that was not drawn here.
    const int samplers = pick(r, 3);
    for (int k = 0; k < samplers; ++k) {
        s.samplers[static_cast<std::size_t>(k)] = randomSampler(r);
        const SamplerBinding& b = s.samplers[static_cast<std::size_t>(k)];
        d << "\n  sampler " << k << ": ";
        if (b.texture)
            d << b.texture->levels[0]->format << " " << b.texture->levels[0]->width << "x"
              << b.texture->levels[0]->height << " levels " << b.texture->levels.size();
        else
            d << "no texture";
        d << " address " << b.state.addressU << "/" << b.state.addressV << " filters " << b.state.magFilter << "/"
          << b.state.minFilter << "/" << b.state.mipFilter << " max level " << b.state.maxMipLevel << " bias "
          << b.state.mipLodBias;
    }

    // The draw comes before the test of stagesOnly on purpose: both modes consume it, so for one
    // seed the target, states and samplers above are followed from the same point in the sequence.
    // Exchanging the operands would change every stage case.
    if (chance(r, 80) && !stagesOnly) {
        c.source = ProgramWriter(r, samplers).write();
        const sh::CompileResult compiled = sh::compileEffect(c.source);
        if (compiled.success && !compiled.effect.techniques.empty() &&
            compiled.effect.techniques[0].passes[0].pixelShader) {
            std::string error;
            // A program that compiles but cannot be built is reported with its source, and the
            // pointer stays null. These failures do not end the function; the case goes on as
            // fixed function, and the caller decides whether to stop.
            c.program = sh::Executable::build(*compiled.effect.techniques[0].passes[0].pixelShader, &error);
            EXPECT_TRUE(c.program) << error << "\n" << c.source;
        } else {
            ADD_FAILURE() << "seed " << seed << ": the generated program did not compile:\n"
                          << compiled.messages << "\n"
                          << c.source;
        }
        s.pixelProgram = c.program;
    }
    if (c.program) {
        // Sampler slots are numbered in order of first use: bind them by name.
        std::array<SamplerBinding, maxSamplers> bound{};
        // The character after the S is the number the program writer gave the sampler. If a
        // program reads S1 before S0, slot 0 receives the second binding and slot 1 the first.
        // Slots the program does not use are left at their defaults.
        for (const sh::SamplerBinding& b : c.program->program().samplers)
            bound[static_cast<std::size_t>(b.slot)] = s.samplers[static_cast<std::size_t>(b.name[1] - '0')];
        s.samplers = bound;
        const int draws = 1 + pick(r, 3);
        for (int k = 0; k < draws; ++k) {
            // Four floats for each register the compiled program reports, so the vector is empty
            // for a program without uniforms.
            std::vector<float> values(static_cast<std::size_t>(c.program->program().uniformRegisterCount) * 4, 0.0f);
            for (float& v : values) v = uniform(r, -1.5f, 1.5f);
            c.uniformSets.push_back(values);
        }
    } else if (stagesOnly) {
        const int stages = 1 + pick(r, 4);
        for (int k = 0; k < stages; ++k) {
            TextureStage& t = s.stages[static_cast<std::size_t>(k)];
            // A disabled colour operation ends the chain at its stage, so it is drawn again until
            // another comes up. The alpha operation below may be disabled, because that does not
            // stop the stages after it.
            do t.colorOp = pickOf(r, everyStageOp);
            while (t.colorOp == D3DTOP_DISABLE);
            t.colorArg1 = randomStageArg(r);
            t.colorArg2 = randomStageArg(r);
            t.alphaOp = pickOf(r, everyStageOp);
            t.alphaArg1 = randomStageArg(r);
            t.alphaArg2 = randomStageArg(r);
            // The vertices carry sets 0 and 1 only; index 2 asks for a set that is not there, and
            // both engines must give the same answer.
            t.texCoordIndex = pick(r, 3);
            // The first stages keep the samplers drawn above. Most later ones get one here, and
            // the rest read a stage without a texture.
            if (k >= samplers && chance(r, 70)) s.samplers[static_cast<std::size_t>(k)] = randomSampler(r);
            d << "\n  stage " << k << ": colour " << t.colorOp << " (" << t.colorArg1 << ", " << t.colorArg2
              << ") alpha " << t.alphaOp << " (" << t.alphaArg1 << ", " << t.alphaArg2 << ") set " << t.texCoordIndex
              << (s.samplers[static_cast<std::size_t>(k)].texture ? "" : " untextured");
        }
        s.specularEnable = chance(r, 40);
        d << "\n  factor " << std::hex << s.textureFactor << std::dec << " specular " << s.specularEnable;
        // Per-vertex fog, by the factor in the vertices' specular alpha.
        if (chance(r, 25)) {
            s.fog.enable = true;
            s.fog.color = r();
            d << " fog " << std::hex << s.fog.color << std::dec;
        }
        // One empty set, so that render() makes its single draw.
        c.uniformSets.emplace_back();
    } else {
        // Stages past the one or two samplers drawn above stay without a texture, even when an
        // argument names it.
        const int stages = 1 + pick(r, 3);
        for (int k = 0; k < stages; ++k) {
            TextureStage& t = s.stages[static_cast<std::size_t>(k)];
            t.colorOp = pickOf(r, stageOps);
            t.colorArg1 = pickOf(r, stageArgs);
            t.colorArg2 = pickOf(r, stageArgs);
            t.alphaOp = pickOf(r, stageOps);
            t.alphaArg1 = pickOf(r, stageArgs);
            t.alphaArg2 = pickOf(r, stageArgs);
            t.texCoordIndex = pick(r, 2);
            d << "\n  stage " << k << ": colour " << t.colorOp << " (" << t.colorArg1 << ", " << t.colorArg2
              << ") alpha " << t.alphaOp << " (" << t.alphaArg1 << ", " << t.alphaArg2 << ") set " << t.texCoordIndex;
        }
        c.uniformSets.emplace_back();
    }
    if (chance(r, 20)) {
        // Row vectors: w is the view depth z, and z / w runs from 0 at the
        // near plane to 1 at the far one.
        const float nearZ = uniform(r, 0.2f, 1.0f), farZ = nearZ + uniform(r, 1.0f, 20.0f);
        c.projection._11 = uniform(r, 0.5f, 2.0f);
        c.projection._22 = uniform(r, 0.5f, 2.0f);
        // With a near plane at 1 and a far plane at 5, _33 is 1.25 and _43 is -1.25. A view depth
        // of 1 then gives 0, a depth of 2 gives 1.25 / 2 = 0.625, and a depth of 5 gives 5 / 5 =
        // 1.
        c.projection._33 = farZ / (farZ - nearZ);
        c.projection._34 = 1.0f;
        c.projection._43 = -nearZ * farZ / (farZ - nearZ);
        const int count = 1 + pick(r, 5);
        for (int i = 0; i < 3 * count; ++i) {
            // Depths run from behind the eye to a fifth past the far plane, so triangles cross
            // either plane.
            const float z = uniform(r, -0.5f, farZ * 1.2f);
            // The sideways position grows with depth, so distant vertices do not all gather at the
            // centre of the screen. The floor of 0.5 keeps some spread for those close to the eye
            // or behind it.
            c.modelVertices.push_back({uniform(r, -1.5f, 1.5f) * std::max(z, 0.5f),
                                       uniform(r, -1.5f, 1.5f) * std::max(z, 0.5f), z, static_cast<std::uint32_t>(r()),
                                       static_cast<std::uint32_t>(r()), uniform(r, -1.5f, 2.5f),
                                       uniform(r, -1.5f, 2.5f), uniform(r, -0.2f, 1.2f), uniform(r, -0.2f, 1.2f)});
        }
        d << ", projected near " << nearZ << " far " << farZ;
    } else {
        c.vertices = chance(r, 35) ? alignedRectangle(r, width, height) : randomTriangles(r, width, height);
    }
    // Both additions need the finished target, depth and vertices, so they come last, and the mesh
    // may replace the vertices chosen just above. The description is read out only after they have
    // added their text.
    addStencilScissorAndBias(seed, c, d);
    addSmallTriangleMesh(seed, c, d);
    c.description = d.str();
    return c;
}

// Draws a case with one engine and returns the colour image, followed by the depth image if there
// is one; callers rely on that order. It starts from copies of the target and a newly cleared
// depth image, so repeated calls with one case begin from the same state.
std::vector<ImagePtr> render(Engine& engine, const DiffCase& c) {
    ImagePtr target = makeImage(c.target->format, c.target->width, c.target->height);
    target->bytes = c.target->bytes;
    ImagePtr depth = c.depth ? makeImage(c.depth->format, c.depth->width, c.depth->height) : nullptr;
    PixelState state = c.state;
    // The case's state still points at its own images. Without these two lines, a render would
    // draw over the starting contents that the next engine needs.
    state.colorTarget = target;
    state.depthTarget = depth;
    if (depth) {
        ClearCall clear;
        clear.zbuffer = true;
        clear.stencil = true;
        clear.z = c.clearZ;
        clear.stencilValue = 0x5a;
        engine.clear(clear, target, depth, Viewport{0, 0, target->width, target->height, 0.0f, 1.0f});
        if (!c.stencilNoise.empty()) {
            // The noise is written straight into memory, so the clear has to be finished first;
            // carried out later, it would wipe the values out.
            engine.flush();
            // In D24S8 the stencil is the low byte of each 32-bit pixel, the first in
            // little-endian memory, so the depth bits stay as cleared. Rows in the image are a
            // pitch apart, while the noise is packed by width. This holds for four-byte pixels
            // only, and noise is made for D24S8 alone.
            for (int y = 0; y < depth->height; ++y)
                for (int x = 0; x < depth->width; ++x)
                    depth->bytes[static_cast<std::size_t>(y) * static_cast<std::size_t>(depth->pitch) +
                                 static_cast<std::size_t>(x) * 4] =
                        std::byte{c.stencilNoise[static_cast<std::size_t>(y * depth->width + x)]};
        }
    }
    for (const ClearCall& clear : c.scissoredClears)
        engine.clear(clear, target, depth, Viewport{0, 0, target->width, target->height, 0.0f, 1.0f});
    // All draws go to the same images without a clear between them, so later ones are tested
    // against, and blended with, what earlier ones left.
    for (const std::vector<float>& uniforms : c.uniformSets) {
        state.pixelUniforms = uniforms;
        // Sized points win over the other two kinds, then model vertices over screen ones.
        // `vertices` may still be filled when another kind is drawn instead.
        if (!c.sizedVertices.empty()) {
            EXPECT_EQ(
                engine.draw(vertexState(c.sizedVertices, diffSizedFvf), state, callFor(c, c.sizedVertices.size())),
                DrawStatus::Ok);
            continue;
        }
        if (c.modelVertices.empty()) {
            EXPECT_EQ(engine.draw(vertexState(c.vertices, diffFvf), state, callFor(c, c.vertices.size())),
                      DrawStatus::Ok);
            continue;
        }
        VertexState vertices = vertexState(c.modelVertices, diffModelFvf);
        vertices.projection = c.projection;
        EXPECT_EQ(engine.draw(vertices, state, callFor(c, c.modelVertices.size())), DrawStatus::Ok);
    }
    // Queued work has to be complete before the bytes are compared.
    engine.flush();
    return depth ? std::vector<ImagePtr>{target, depth} : std::vector<ImagePtr>{target};
}

// The first pixel where two images differ, for the failure message.
std::string firstDifference(const Image& a, const Image& b) {
    // Compares pixel by pixel and passes over any padding at the end of a row.
    const int bytes = bytesPerPixel(a.format);
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(a.pitch) +
                                   static_cast<std::size_t>(x) * static_cast<std::size_t>(bytes);
            if (std::memcmp(a.bytes.data() + at, b.bytes.data() + at, static_cast<std::size_t>(bytes)) != 0) {
                // Starts from zero because two- and three-byte formats fill only the low part. At
                // most four bytes are copied, so a wider pixel would show just its beginning.
                std::uint32_t va = 0, vb = 0;
                std::memcpy(&va, a.bytes.data() + at, static_cast<std::size_t>(std::min(bytes, 4)));
                std::memcpy(&vb, b.bytes.data() + at, static_cast<std::size_t>(std::min(bytes, 4)));
                std::ostringstream s;
                s << "pixel (" << x << ", " << y << "): REF " << std::hex << va << ", HAL " << vb;
                return s.str();
            }
        }
    // Reached if the images differ only outside their pixels, since the callers compare the whole
    // byte arrays.
    return "no pixel differs";
}

// Reads a decimal number and uses the fallback if the variable is unset, empty or has anything
// after the digits: both "12x" and "0x10" give the fallback.
unsigned environmentValue(const char* name, unsigned fallback) {
    const char* text = std::getenv(name);
    if (!text || !*text) return fallback;
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    return end && *end == '\0' ? static_cast<unsigned>(value) : fallback;
}

// Points and lines: a random state as makeCase makes it, its vertices drawn
// as points (sized by the state or each vertex, as sprites or not), line
// lists or strips, or its triangles in the wireframe or point fill mode.
// The choices come from a generator of their own, so makeCase's cases stay
// what they were.
DiffCase makePrimitiveCase(unsigned seed) {
    // Takes the whole of makeCase's case, additions included, and then overrides the primitive
    // type, fill, culling, point state and usually the vertices.
    DiffCase c = makeCase(seed);
    Random r(seed * 2654435761u + 977u);
    std::ostringstream d;
    PixelState& s = c.state;
    // The triangle list stands twice because it is split into two fill modes, so points, line
    // lists, strips, wireframe and point fill each get about a fifth of the cases.
    const D3DPRIMITIVETYPE types[] = {D3DPT_POINTLIST, D3DPT_LINELIST, D3DPT_LINESTRIP, D3DPT_TRIANGLELIST,
                                      D3DPT_TRIANGLELIST};
    c.primitiveType = pickOf(r, types);
    if (c.primitiveType == D3DPT_TRIANGLELIST) s.fillMode = chance(r, 50) ? D3DFILL_WIREFRAME : D3DFILL_POINT;
    s.cullMode = pickOf(r, {D3DCULL_NONE, D3DCULL_CW, D3DCULL_CCW});
    s.lastPixel = chance(r, 50);
    s.points.size = chance(r, 30) ? 1.0f : uniform(r, 0.0f, 14.0f);
    s.points.minSize = chance(r, 70) ? 1.0f : uniform(r, 0.0f, 4.0f);
    s.points.maxSize = chance(r, 70) ? 64.0f : uniform(r, 2.0f, 300.0f);
    s.points.sprite = chance(r, 50);
    d << "\n  primitives " << c.primitiveType << " fill " << s.fillMode << " cull " << s.cullMode << " last pixel "
      << s.lastPixel << " point size " << s.points.size << " in " << s.points.minSize << " to " << s.points.maxSize
      << " sprite " << s.points.sprite;
    const int width = c.target->width, height = c.target->height;
    // Projected cases keep their vertices, so clipping is tested on points and lines too. The
    // others lose theirs, including a mesh, although the description still mentions it.
    if (c.modelVertices.empty()) {
        // More vertices than triangles need, some on half pixels where the rules' ties are.
        const int count = 2 + pick(r, 24);
        const bool halves = chance(r, 40);
        c.vertices.clear();
        for (int i = 0; i < count; ++i) {
            DiffVertex p{};
            p.x = uniform(r, -0.3f, 1.3f) * static_cast<float>(width);
            p.y = uniform(r, -0.3f, 1.3f) * static_cast<float>(height);
            if (halves) {
                // Rounds to the nearest half pixel: 10.3 doubles to 20.6, rounds to 21 and becomes
                // 10.5.
                p.x = std::round(p.x * 2.0f) * 0.5f;
                p.y = std::round(p.y * 2.0f) * 0.5f;
            }
            p.z = uniform(r, 0.0f, 1.0f);
            p.rhw = chance(r, 40) ? 1.0f : uniform(r, 0.2f, 3.0f);
            p.diffuse = r();
            p.specular = r();
            p.u0 = uniform(r, -1.5f, 2.5f);
            p.v0 = uniform(r, -1.5f, 2.5f);
            p.u1 = uniform(r, -0.2f, 1.2f);
            p.v1 = uniform(r, -0.2f, 1.2f);
            c.vertices.push_back(p);
        }
        // Only point lists use a size for each vertex. The sizes include negative ones and ones
        // above the range drawn for the state, so the limits of the point state have something to
        // act on.
        if (c.primitiveType == D3DPT_POINTLIST && chance(r, 50)) {
            for (const DiffVertex& v : c.vertices)
                c.sizedVertices.push_back(
                    {v.x, v.y, v.z, v.rhw, uniform(r, -1.0f, 20.0f), v.diffuse, v.specular, v.u0, v.v0, v.u1, v.v1});
            d << ", sizes per vertex";
        }
    }
    // Added to the end, so the text starts with makeCase's description for the same seed.
    c.description += d.str();
    return c;
}

// Seeds are cut into shards so that ctest runs them side by side.
constexpr unsigned shards = 8;
// With 8 shards this makes 2400 cases in a normal run. A shard takes every eighth seed: starting
// from seed 1, shard 3 draws seeds 4, 12, 20 and so on.
constexpr unsigned defaultCasesPerShard = 300;

// The parameter is the shard number.
class RandomDraws : public ::testing::TestWithParam<unsigned> {};

TEST_P(RandomDraws, GiveReferenceBytesOnAnyThreadCount) {
    const unsigned firstSeed = environmentValue("COVERMAP_DIFF_SEED", 1);
    const unsigned total = environmentValue("COVERMAP_DIFF_CASES", shards * defaultCasesPerShard);
    const unsigned shard = GetParam();
    Engine reference(EngineOptions{0, true});
    // At least three, so that this engine differs from the ones with one and two threads even on a
    // small machine; hardware_concurrency() may also return 0 when it does not know.
    const int all = static_cast<int>(std::max(3u, std::thread::hardware_concurrency()));
    Engine one(EngineOptions{1, false}), two(EngineOptions{2, false}), every(EngineOptions{all, false});
    Engine* hal[] = {&every, &two, &one};
    int failures = 0;
    unsigned ran = 0, routineCases = 0;
    for (unsigned k = shard; k < total && failures < 5; k += shards, ++ran) {
        const unsigned seed = firstSeed + k;
        const DiffCase c = makeCase(seed);
        // Without the variable the value is 0, which matches no seed in the default range because
        // that starts at 1.
        if (seed == environmentValue("COVERMAP_DIFF_SHOW", 0))
            std::printf("seed %u:\n  %s\n%s\n", seed, c.description.c_str(), c.source.c_str());
        // Stops before rendering a case that makeCase could not compile or build. A failure
        // recorded earlier in this test ends the loop here as well.
        if (::testing::Test::HasFailure()) break;
        const std::vector<ImagePtr> expected = render(reference, c);
        // Every case on all threads; one and two threads take turns.
        for (Engine* engine : {hal[0], hal[1 + k % 2]}) {
            const std::uint64_t routinesBefore = engine->counters().routineDraws;
            const std::vector<ImagePtr> got = render(*engine, c);
            // Counted for the all-thread engine alone, so that a case counts once although it is
            // drawn twice.
            if (engine == hal[0] && engine->counters().routineDraws > routinesBefore) ++routineCases;
            for (std::size_t i = 0; i < got.size(); ++i) {
                if (got[i]->bytes == expected[i]->bytes) continue;
                ++failures;
                ADD_FAILURE() << "seed " << seed << " (" << engine->threadCount()
                              << " threads): " << (i == 0 ? "colour" : "depth") << " differs at "
                              << firstDifference(*expected[i], *got[i]) << "\n  " << c.description << "\n"
                              << (c.source.empty() ? "fixed function" : c.source);
                // One report for each engine is enough: after a colour difference the depth image
                // is not compared.
                break;
            }
        }
    }
    // A shard that ran nothing proves nothing: the range must reach it.
    if (total > shard) {
        EXPECT_GT(ran, 0u);
    }
    std::printf("shard %u: %u of %u cases drawn by pixel routines\n", shard, routineCases, ran);
    // Also puts the number into the test report, where the share drawn by routines can be followed
    // without reading the output.
    RecordProperty("routine_cases", static_cast<int>(routineCases));
}

// The pixel routines take a share of every major kind of state: a class no
// case of which reached a routine would be compared above only on the
// general path.
TEST(RandomDrawRoutines, CoverEveryMajorStateClass) {
    const int all = static_cast<int>(std::max(3u, std::thread::hardware_concurrency()));
    Engine hal(EngineOptions{all, false});
    std::map<std::string, int> covered;
    // Listed in advance so that a class no case reaches still has an entry of zero, and fails at
    // the end instead of being absent.
    const char* classes[] = {"opaque",
                             "blend",
                             "alpha test",
                             "discard",
                             "partial write mask",
                             "A8R8G8B8 target",
                             "X8R8G8B8 target",
                             "A8B8G8R8 target",
                             "bilinear read",
                             "point read",
                             "clamped read",
                             "wrapped read",
                             "mirrored read",
                             "point mip-mapped read",
                             "linear mip-mapped read",
                             "explicit level read",
                             "biased level read",
                             "unbound sampler",
                             "projected",
                             "aligned rectangle",
                             "small-triangle mesh",
                             "small-triangle mesh, mip-mapped read",
                             "small-triangle mesh, depth test",
                             "small-triangle mesh, stencil test",
                             "small-triangle mesh, blend",
                             "depth test",
                             "depth bias",
                             "scissor rectangle",
                             "stencil test",
                             "two-sided stencil"};
    for (const char* name : classes) covered[name] = 0;
    int routineCases = 0;
    // A fixed range that ignores the environment variables, so the result depends on the
    // generators and the routines alone. Changing the order of draws in makeCase can change which
    // classes are reached.
    for (unsigned seed = 1; seed <= 1200; ++seed) {
        const DiffCase c = makeCase(seed);
        // Pixels a routine drew, in cells of its own or in quads packed from small triangles.
        const std::uint64_t before = hal.counters().routinePixels;
        render(hal, c);
        // A case counts only if a routine really produced pixels, not merely because one was
        // available. render() has flushed by now, so the counter includes all of the case's work.
        if (hal.counters().routinePixels == before) continue;
        ++routineCases;
        const PixelState& s = c.state;
        // Names absent from the list above, such as the 16-bit target, are inserted here even when
        // the condition is false, so the final check covers them too.
        auto count = [&](const char* name, bool holds) { covered[name] += holds ? 1 : 0; };
        count("opaque", !s.alphaBlendEnable);
        count("blend", s.alphaBlendEnable);
        count("alpha test", s.alphaTestEnable);
        bool kills = false, linear = false, point = false, clamped = false, wrapped = false, mirrored = false,
             unbound = false, pointMip = false, linearMip = false, explicitLod = false, biased = false;
        // The stages' reads are the samplers of the stages that read a texture.
        std::vector<sh::Instruction> reads;
        if (c.program) {
            reads = c.program->program().code;
        } else {
            // Fixed function has no instruction list, so one sample is made up for each stage
            // before the first disabled one, with the stage number as its sampler. The loop below
            // can then treat both kinds of case alike.
            for (int k = 0; k < maxTextureStages && s.stages[static_cast<std::size_t>(k)].colorOp != D3DTOP_DISABLE;
                 ++k) {
                sh::Instruction read;
                read.op = sh::Op::Sample;
                read.index = static_cast<std::uint32_t>(k);
                reads.push_back(read);
            }
        }
        for (const sh::Instruction& ins : reads) {
            kills = kills || ins.op == sh::Op::Kill;
            if (ins.op != sh::Op::Sample && ins.op != sh::Op::SampleLod) continue;
            // For programs this index is the slot, and makeCase has already arranged the samplers
            // by slot.
            const SamplerBinding& b = s.samplers[ins.index];
            if (!b.texture) {
                unbound = true;
                continue;
            }
            (b.state.magFilter == D3DTEXF_POINT ? point : linear) = true;
            // Mip-mapped: the level follows the level of detail.
            const int levels = static_cast<int>(b.texture->levels.size());
            // There must be more than one level left to choose from. A chain of 4 levels with a
            // maximum level of 3 has only its last, so such a read does not count as mip-mapped.
            if (b.state.mipFilter != D3DTEXF_NONE && b.state.maxMipLevel < levels - 1) {
                (b.state.mipFilter == D3DTEXF_POINT ? pointMip : linearMip) = true;
                explicitLod = explicitLod || ins.op == sh::Op::SampleLod;
                // Only ordinary reads count here; a read that names its own level is counted as an
                // explicit one, whatever the sampler's bias.
                biased = biased || (ins.op == sh::Op::Sample && b.state.mipLodBias != 0.0f);
            }
            for (D3DTEXTUREADDRESS a : {b.state.addressU, b.state.addressV}) {
                clamped = clamped || a == D3DTADDRESS_CLAMP;
                wrapped = wrapped || a == D3DTADDRESS_WRAP;
                mirrored = mirrored || a == D3DTADDRESS_MIRROR || a == D3DTADDRESS_MIRRORONCE;
            }
        }
        count("discard", kills);
        count("partial write mask", (s.colorWriteEnable & 0xfu) != 0xfu);
        count("A8R8G8B8 target", c.target->format == D3DFMT_A8R8G8B8);
        count("X8R8G8B8 target", c.target->format == D3DFMT_X8R8G8B8);
        count("A8B8G8R8 target", c.target->format == D3DFMT_A8B8G8R8);
        count("16-bit target", bytesPerPixel(c.target->format) == 2);
        count("R8G8B8 target", c.target->format == D3DFMT_R8G8B8);
        count("bilinear read", linear);
        count("point read", point);
        count("clamped read", clamped);
        count("wrapped read", wrapped);
        count("mirrored read", mirrored);
        count("point mip-mapped read", pointMip);
        count("linear mip-mapped read", linearMip);
        count("explicit level read", explicitLod);
        count("biased level read", biased);
        count("unbound sampler", unbound);
        count("projected", !c.modelVertices.empty());
        count("depth test", c.depth && s.zEnable);
        // Needs the depth test to be on, since otherwise the bias has no comparison to influence.
        count("depth bias", c.depth && s.zEnable && (s.depthBias != 0.0f || s.slopeScaleDepthBias != 0.0f));
        count("scissor rectangle", s.scissorEnable);
        // The stencil test runs where the depth target has stencil bits.
        const bool stencilled = c.depth && s.stencilEnable &&
                                (c.depth->format == D3DFMT_D24S8 || c.depth->format == D3DFMT_D15S1 ||
                                 c.depth->format == D3DFMT_D24X4S4 || c.depth->format == D3DFMT_D24FS8);
        count("stencil test", stencilled);
        count("two-sided stencil", stencilled && s.twoSidedStencil);
        // Tells an aligned rectangle by its shape, because the case does not record which
        // generator made its vertices.
        count("aligned rectangle",
              c.modelVertices.empty() && c.vertices.size() == 6 && c.vertices[0].x == c.vertices[3].x);
        // Its triangles are all small: the routine drew their packed quads.
        const bool mesh = c.description.find("mesh of small triangles") != std::string::npos;
        count("small-triangle mesh", mesh);
        count("small-triangle mesh, mip-mapped read", mesh && (pointMip || linearMip));
        count("small-triangle mesh, depth test", mesh && c.depth && s.zEnable);
        count("small-triangle mesh, stencil test", mesh && stencilled);
        count("small-triangle mesh, blend", mesh && s.alphaBlendEnable);
    }
    std::printf("%d of 1200 cases drawn by pixel routines\n", routineCases);
    for (const auto& [name, cases] : covered) {
        std::printf("  %s: %d\n", name.c_str(), cases);
        EXPECT_GT(cases, 0) << "no case of class '" << name << "' was drawn by a pixel routine";
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, RandomDraws, ::testing::Range(0u, shards));

// Random fixed-function stages, each state drawn through a pixel routine
// where the builder covers it: HAL must give REF's bytes, and most cases
// must have been drawn by routines, or the comparison checks only the
// general path. Seeds of their own, after the program cases'.
constexpr unsigned stageSeeds = 1000000;

class RandomStageDraws : public ::testing::TestWithParam<unsigned> {};

TEST_P(RandomStageDraws, GiveReferenceBytesThroughRoutines) {
    // Shifted by a million so that the normal range does not repeat the seeds of the program
    // cases. The seed shown in a failure, and expected by COVERMAP_DIFF_SHOW, includes the shift.
    const unsigned firstSeed = stageSeeds + environmentValue("COVERMAP_DIFF_SEED", 1);
    const unsigned total = environmentValue("COVERMAP_DIFF_CASES", shards * defaultCasesPerShard);
    const unsigned shard = GetParam();
    Engine reference(EngineOptions{0, true});
    const int all = static_cast<int>(std::max(3u, std::thread::hardware_concurrency()));
    Engine one(EngineOptions{1, false}), two(EngineOptions{2, false}), every(EngineOptions{all, false});
    Engine* hal[] = {&every, &two, &one};
    int failures = 0;
    unsigned ran = 0, routineCases = 0;
    std::uint64_t routinePixels = 0;
    // Ends early once five differences are recorded, so that a broken routine does not flood the
    // output.
    for (unsigned k = shard; k < total && failures < 5; k += shards, ++ran) {
        const unsigned seed = firstSeed + k;
        const DiffCase c = makeCase(seed, true);
        if (seed == environmentValue("COVERMAP_DIFF_SHOW", 0))
            std::printf("seed %u:\n  %s\n", seed, c.description.c_str());
        const std::vector<ImagePtr> expected = render(reference, c);
        // k moves in steps of eight, so within a shard it stays even or odd. Even shards compare
        // all threads and two, odd shards all threads and one; both counts are covered only by the
        // shards together.
        for (Engine* engine : {hal[0], hal[1 + k % 2]}) {
            // A copy, because the engine's counters go on rising during the render and two of them
            // are compared afterwards.
            const EngineCounters before = engine->counters();
            const std::vector<ImagePtr> got = render(*engine, c);
            if (engine == hal[0] && engine->counters().routineDraws > before.routineDraws) ++routineCases;
            if (engine == hal[0]) routinePixels += engine->counters().routinePixels - before.routinePixels;
            for (std::size_t i = 0; i < got.size(); ++i) {
                if (got[i]->bytes == expected[i]->bytes) continue;
                ++failures;
                ADD_FAILURE() << "stage seed " << seed << " (" << engine->threadCount()
                              << " threads): " << (i == 0 ? "colour" : "depth") << " differs at "
                              << firstDifference(*expected[i], *got[i]) << "\n  " << c.description;
                break;
            }
        }
    }
    std::printf("shard %u: %u of %u stage cases drawn by pixel routines, %llu pixels\n", shard, routineCases, ran,
                static_cast<unsigned long long>(routinePixels));
    if (total > shard) {
        EXPECT_GT(ran, 0u);
        // More than half of the cases that ran, so 300 cases need at least 151. If the routine
        // builder begins to decline common stage states, this fails even while the bytes still
        // agree.
        EXPECT_GT(routineCases, ran / 2);
        EXPECT_GT(routinePixels, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, RandomStageDraws, ::testing::Range(0u, shards));

// The comparison above catches a wrong translation: with the stages'
// MODULATE built as ADD, routines draw other bytes than REF, and with the
// right translation back the same cases match again.
TEST(RandomStageDrawsCheck, WrongOperationTranslationIsCaught) {
    Engine reference(EngineOptions{0, true}), hal(EngineOptions{1, false});
    std::vector<unsigned> differing;
    // Routines built earlier with the right translation would be reused from the cache, and the
    // switch would then change nothing.
    jit::clearCache();
    jit::mistranslateStagesForTesting(true);
    // Ten differing seeds are enough, and the limit of 1000 seeds ends the search if too few are
    // found.
    for (unsigned seed = stageSeeds + 1; seed <= stageSeeds + 1000 && differing.size() < 10; ++seed) {
        const DiffCase c = makeCase(seed, true);
        const std::uint64_t before = hal.counters().routinePixels;
        // HAL goes first so that REF draws only the cases a routine took part in; the others
        // cannot show the wrong translation.
        const std::vector<ImagePtr> got = render(hal, c);
        if (hal.counters().routinePixels == before) continue;
        if (got[0]->bytes != render(reference, c)[0]->bytes) differing.push_back(seed);
    }
    // Turned off before the cache is emptied, so that none of the wrongly built routines are left
    // for the check below or for tests that run later in the process.
    jit::mistranslateStagesForTesting(false);
    jit::clearCache();
    EXPECT_GE(differing.size(), 5u) << "a wrong translation of MODULATE went unnoticed";
    // Draws the same seeds again with the right translation. Their agreement shows that the
    // differences came from the switch and not from the cases themselves.
    for (unsigned seed : differing) {
        const DiffCase c = makeCase(seed, true);
        EXPECT_EQ(render(hal, c)[0]->bytes, render(reference, c)[0]->bytes) << "stage seed " << seed;
    }
}

// The same random draws with routines built for narrower instruction sets
// than the host's (no AVX-512; nothing past SSE2), one thread against REF.
class RandomDrawsOnInstructionSet : public ::testing::TestWithParam<platform::raster::jit::Isa> {};

TEST_P(RandomDrawsOnInstructionSet, GiveReferenceBytes) {
    namespace jit = platform::raster::jit;
    // The limit applies to the whole process, so it is tied to a scope: the destructor restores
    // the host's instruction set however the test ends. It is declared before the engines and so
    // outlives them.
    struct Limit {
        explicit Limit(jit::Isa isa) { jit::limitIsaForTesting(isa); }
        ~Limit() { jit::limitIsaForTesting(jit::Isa::Host); }
        // A copy would lift the limit when it was destroyed, while the original was still meant to
        // hold it.
        Limit(const Limit&) = delete;
        Limit& operator=(const Limit&) = delete;
    } limit(GetParam());
    const unsigned firstSeed = environmentValue("COVERMAP_DIFF_SEED", 1);
    // A count of its own, so that a long run set by COVERMAP_DIFF_CASES does not lengthen this
    // test, which is not split into shards.
    const unsigned total = environmentValue("COVERMAP_DIFF_ISA_CASES", 400);
    Engine reference(EngineOptions{0, true}), hal(EngineOptions{1, false});
    int failures = 0;
    unsigned routineCases = 0, stageRoutineCases = 0;
    // Each seed's case, then a fixed-function stage case of its own seed.
    auto check = [&](const DiffCase& c, unsigned seed, unsigned& routines) {
        const std::vector<ImagePtr> expected = render(reference, c);
        const std::uint64_t routinesBefore = hal.counters().routineDraws;
        const std::vector<ImagePtr> got = render(hal, c);
        if (hal.counters().routineDraws > routinesBefore) ++routines;
        for (std::size_t i = 0; i < got.size(); ++i) {
            if (got[i]->bytes == expected[i]->bytes) continue;
            ++failures;
            ADD_FAILURE() << "seed " << seed << ": " << (i == 0 ? "colour" : "depth") << " differs at "
                          << firstDifference(*expected[i], *got[i]) << "\n  " << c.description << "\n"
                          << (c.source.empty() ? "fixed function" : c.source);
            break;
        }
    };
    for (unsigned k = 0; k < total && failures < 5; ++k) {
        const unsigned seed = firstSeed + k;
        const DiffCase c = makeCase(seed);
        if (::testing::Test::HasFailure()) break;
        check(c, seed, routineCases);
        // The stage seeds use the same offset as RandomStageDraws, so a seed reported here gives
        // the same case there.
        check(makeCase(stageSeeds + seed, true), stageSeeds + seed, stageRoutineCases);
    }
    // Cases the routines declined would compare only the general path.
    EXPECT_GT(routineCases, 0u);
    // Measured against the number of cases asked for, not the number run, so a loop that stops
    // early can fail here too.
    EXPECT_GT(stageRoutineCases, total / 2);
    std::printf("%u of %u cases and %u of %u stage cases drawn by pixel routines\n", routineCases, total,
                stageRoutineCases, total);
}

INSTANTIATE_TEST_SUITE_P(NarrowerThanHost, RandomDrawsOnInstructionSet,
                         ::testing::Values(platform::raster::jit::Isa::Avx2, platform::raster::jit::Isa::Sse2),
                         [](const ::testing::TestParamInfo<platform::raster::jit::Isa>& info) {
                             // Covers exactly the two values above. A third would also be named
                             // Sse2, and test names within a suite must be unique.
                             return info.param == platform::raster::jit::Isa::Avx2 ? "Avx2" : "Sse2";
                         });

class RandomPrimitives : public ::testing::TestWithParam<unsigned> {};

// The same comparison as for RandomDraws, over points, lines and unfilled triangles. It does not
// count pixel routines, so it makes no demand on which path drew them.
TEST_P(RandomPrimitives, GiveReferenceBytesOnAnyThreadCount) {
    const unsigned firstSeed = environmentValue("COVERMAP_DIFF_SEED", 1);
    const unsigned total = environmentValue("COVERMAP_DIFF_CASES", shards * defaultCasesPerShard);
    const unsigned shard = GetParam();
    Engine reference(EngineOptions{0, true});
    const int all = static_cast<int>(std::max(3u, std::thread::hardware_concurrency()));
    Engine one(EngineOptions{1, false}), two(EngineOptions{2, false}), every(EngineOptions{all, false});
    Engine* hal[] = {&every, &two, &one};
    int failures = 0;
    unsigned ran = 0;
    for (unsigned k = shard; k < total && failures < 5; k += shards, ++ran) {
        const unsigned seed = firstSeed + k;
        const DiffCase c = makePrimitiveCase(seed);
        if (seed == environmentValue("COVERMAP_DIFF_SHOW", 0))
            std::printf("seed %u:\n  %s\n%s\n", seed, c.description.c_str(), c.source.c_str());
        if (::testing::Test::HasFailure()) break;
        const std::vector<ImagePtr> expected = render(reference, c);
        for (Engine* engine : {hal[0], hal[1 + k % 2]}) {
            const std::vector<ImagePtr> got = render(*engine, c);
            for (std::size_t i = 0; i < got.size(); ++i) {
                if (got[i]->bytes == expected[i]->bytes) continue;
                ++failures;
                ADD_FAILURE() << "seed " << seed << " (" << engine->threadCount()
                              << " threads): " << (i == 0 ? "colour" : "depth") << " differs at "
                              << firstDifference(*expected[i], *got[i]) << "\n  " << c.description << "\n"
                              << (c.source.empty() ? "fixed function" : c.source);
                break;
            }
        }
    }
    if (total > shard) {
        EXPECT_GT(ran, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, RandomPrimitives, ::testing::Range(0u, shards));

// The primitive generator: every kind shows up, and most kinds draw.
TEST(RandomPrimitiveGenerator, CoversEveryKindAndDraws) {
    // Built twice from one seed: the description must come out the same, or a reported seed could
    // not be used to repeat a failure.
    EXPECT_EQ(makePrimitiveCase(42).description, makePrimitiveCase(42).description);
    int points = 0, lines = 0, strips = 0, wireframes = 0, pointFills = 0, sized = 0, drawn = 0;
    Engine reference(EngineOptions{0, true});
    for (unsigned seed = 100; seed < 300; ++seed) {
        const DiffCase c = makePrimitiveCase(seed);
        points += c.primitiveType == D3DPT_POINTLIST;
        lines += c.primitiveType == D3DPT_LINELIST;
        strips += c.primitiveType == D3DPT_LINESTRIP;
        wireframes += c.primitiveType == D3DPT_TRIANGLELIST && c.state.fillMode == D3DFILL_WIREFRAME;
        pointFills += c.primitiveType == D3DPT_TRIANGLELIST && c.state.fillMode == D3DFILL_POINT;
        sized += !c.sizedVertices.empty();
        // Compares the colour image with its starting contents. A case that changes only depth or
        // stencil is therefore not counted as drawn.
        drawn += render(reference, c)[0]->bytes != c.target->bytes;
    }
    // About 40 of the 200 seeds are expected for each kind, so a limit of 20 leaves room for
    // chance but notices a kind that has nearly vanished.
    for (int kind : {points, lines, strips, wireframes, pointFills}) EXPECT_GT(kind, 20);
    // About 16 are expected: a fifth are point lists, half of those get sizes, and the fifth of
    // cases that are projected never do.
    EXPECT_GT(sized, 10);
    EXPECT_GT(drawn, 80);
}

// The generator itself: the same seed gives the same case, and cases vary.
TEST(RandomDrawGenerator, IsDeterministicAndVaried) {
    const DiffCase a = makeCase(42), b = makeCase(42), other = makeCase(43);
    EXPECT_EQ(a.source, b.source);
    EXPECT_EQ(a.description, b.description);
    // Either text may differ, since the source is empty for every fixed-function case and could be
    // equal there.
    EXPECT_TRUE(a.source != other.source || a.description != other.description);
    int programs = 0, blends = 0, depths = 0, projected = 0, drawn = 0, projectedDrawn = 0;
    int stencils = 0, twoSided = 0, scissors = 0, biases = 0;
    Engine reference(EngineOptions{0, true});
    for (unsigned seed = 100; seed < 300; ++seed) {
        const DiffCase c = makeCase(seed);
        programs += c.program != nullptr;
        blends += c.state.alphaBlendEnable;
        depths += c.depth != nullptr;
        projected += !c.modelVertices.empty();
        // The flag is set only for cases with a depth target, so the pointer is not null when it
        // is read here.
        stencils += c.state.stencilEnable && c.depth->format == D3DFMT_D24S8;
        twoSided += c.state.stencilEnable && c.state.twoSidedStencil;
        scissors += c.state.scissorEnable;
        biases += c.state.depthBias != 0.0f || c.state.slopeScaleDepthBias != 0.0f;
        // A case that changes no pixel compares nothing.
        const bool changed = render(reference, c)[0]->bytes != c.target->bytes;
        drawn += changed;
        projectedDrawn += changed && !c.modelVertices.empty();
    }
    // Each kind of state shows up often in two hundred seeds, and about half
    // the cases change pixels (depth, alpha tests, masks and discards stop
    // the others, which still check that nothing is drawn).
    EXPECT_GT(programs, 100);
    EXPECT_GT(blends, 60);
    EXPECT_GT(depths, 50);
    EXPECT_GT(projected, 20);
    EXPECT_GT(drawn, 100);
    // Relative to the projected cases found, since clipping and vertices outside the view leave a
    // good part of them without a changed pixel.
    EXPECT_GT(projectedDrawn, projected / 3);
    // About 78 are expected: 49 percent of the cases end up with a D24S8 target, and 80 percent of
    // those enable the stencil test.
    EXPECT_GT(stencils, 40);
    EXPECT_GT(twoSided, 20);
    EXPECT_GT(scissors, 40);
    EXPECT_GT(biases, 20);
}

}  // namespace
}  // namespace raster_test

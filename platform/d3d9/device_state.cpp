// The state tables: every render, texture stage and sampler state the
// platform defines, with its documented default, the values it takes and the
// state blocks (pixel, vertex) that capture it. Defaults, checks and the
// block masks all walk these tables.
#include "platform/d3d9/device_state.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace platform::d3d9 {
namespace {

// States with float values travel through DWORD parameters as raw bits, so the tables store their
// defaults the same way. 1.0f becomes 0x3F800000, not the integer 1; a plain cast would convert
// the number instead of keeping its bits.
constexpr DWORD floatBits(float value) { return std::bit_cast<DWORD>(value); }

// The set of values a state takes. acceptsValue holds the test for each kind, so a new enumerator
// needs a case there, or its states would refuse all values. Any lets every DWORD through,
// including the bits of float states such as FOGSTART, whose contents are then not examined.
enum class Kind {
    Any,
    FiniteFloat,  // a float's bits, not infinite nor NaN
    Bool,
    ZBuffer,
    Fill,
    Shade,
    Blend,
    BlendOp,
    Cull,
    Compare,
    StencilOp,
    FogMode,
    MaterialSource,
    ColorMask,
    TextureOp,
    TextureArg,
    TexCoordIndex,
    Address,
    Filter,
    MipFilter,
};

// Which typed state blocks take a state; ALL takes every state.
enum Group : unsigned { kNone = 0, kPixel = 1, kVertex = 2, kBoth = 3 };

// One row of a table. `state` is also the index into the DeviceState arrays and the StateMask
// bitsets, so it must stay below the slot count of its table: 256 for render states, 33 for stage
// states, 14 for sampler states. `groups` combines Group bits, so a row with kBoth belongs to the
// pixel and the vertex block alike.
struct StateInfo {
    DWORD state;
    const char* name;
    DWORD defaultValue;
    Kind kind;
    unsigned groups;
};

constexpr DWORD kOne = floatBits(1.0f);

// The states without a name in our header are listed by number: they exist on
// the platform, so programs may set them (and state blocks record them).
constexpr StateInfo kRenderStates[] = {
    {D3DRS_ZENABLE, "D3DRS_ZENABLE", D3DZB_TRUE, Kind::ZBuffer, kPixel},
    {D3DRS_FILLMODE, "D3DRS_FILLMODE", D3DFILL_SOLID, Kind::Fill, kPixel},
    {D3DRS_SHADEMODE, "D3DRS_SHADEMODE", D3DSHADE_GOURAUD, Kind::Shade, kBoth},
    {D3DRS_ZWRITEENABLE, "D3DRS_ZWRITEENABLE", TRUE, Kind::Bool, kPixel},
    {D3DRS_ALPHATESTENABLE, "D3DRS_ALPHATESTENABLE", FALSE, Kind::Bool, kPixel},
    {D3DRS_LASTPIXEL, "D3DRS_LASTPIXEL", TRUE, Kind::Bool, kPixel},
    {D3DRS_SRCBLEND, "D3DRS_SRCBLEND", D3DBLEND_ONE, Kind::Blend, kPixel},
    {D3DRS_DESTBLEND, "D3DRS_DESTBLEND", D3DBLEND_ZERO, Kind::Blend, kPixel},
    {D3DRS_CULLMODE, "D3DRS_CULLMODE", D3DCULL_CCW, Kind::Cull, kVertex},
    {D3DRS_ZFUNC, "D3DRS_ZFUNC", D3DCMP_LESSEQUAL, Kind::Compare, kPixel},
    {D3DRS_ALPHAREF, "D3DRS_ALPHAREF", 0, Kind::Any, kPixel},
    {D3DRS_ALPHAFUNC, "D3DRS_ALPHAFUNC", D3DCMP_ALWAYS, Kind::Compare, kPixel},
    {D3DRS_DITHERENABLE, "D3DRS_DITHERENABLE", FALSE, Kind::Bool, kPixel},
    {D3DRS_ALPHABLENDENABLE, "D3DRS_ALPHABLENDENABLE", FALSE, Kind::Bool, kPixel},
    {D3DRS_FOGENABLE, "D3DRS_FOGENABLE", FALSE, Kind::Bool, kVertex},
    {D3DRS_SPECULARENABLE, "D3DRS_SPECULARENABLE", FALSE, Kind::Bool, kVertex},
    {D3DRS_FOGCOLOR, "D3DRS_FOGCOLOR", 0, Kind::Any, kVertex},
    {D3DRS_FOGTABLEMODE, "D3DRS_FOGTABLEMODE", D3DFOG_NONE, Kind::FogMode, kVertex},
    {D3DRS_FOGSTART, "D3DRS_FOGSTART", floatBits(0.0f), Kind::Any, kBoth},
    {D3DRS_FOGEND, "D3DRS_FOGEND", kOne, Kind::Any, kBoth},
    {D3DRS_FOGDENSITY, "D3DRS_FOGDENSITY", kOne, Kind::Any, kBoth},
    {D3DRS_RANGEFOGENABLE, "D3DRS_RANGEFOGENABLE", FALSE, Kind::Bool, kVertex},
    {D3DRS_STENCILENABLE, "D3DRS_STENCILENABLE", FALSE, Kind::Bool, kPixel},
    {D3DRS_STENCILFAIL, "D3DRS_STENCILFAIL", D3DSTENCILOP_KEEP, Kind::StencilOp, kPixel},
    {D3DRS_STENCILZFAIL, "D3DRS_STENCILZFAIL", D3DSTENCILOP_KEEP, Kind::StencilOp, kPixel},
    {D3DRS_STENCILPASS, "D3DRS_STENCILPASS", D3DSTENCILOP_KEEP, Kind::StencilOp, kPixel},
    {D3DRS_STENCILFUNC, "D3DRS_STENCILFUNC", D3DCMP_ALWAYS, Kind::Compare, kPixel},
    {D3DRS_STENCILREF, "D3DRS_STENCILREF", 0, Kind::Any, kPixel},
    {D3DRS_STENCILMASK, "D3DRS_STENCILMASK", 0xFFFFFFFF, Kind::Any, kPixel},
    {D3DRS_STENCILWRITEMASK, "D3DRS_STENCILWRITEMASK", 0xFFFFFFFF, Kind::Any, kPixel},
    {D3DRS_TEXTUREFACTOR, "D3DRS_TEXTUREFACTOR", 0xFFFFFFFF, Kind::Any, kPixel},
    {D3DRS_WRAP0, "D3DRS_WRAP0", 0, Kind::Any, kPixel},
    {129, "D3DRS_WRAP1", 0, Kind::Any, kPixel},
    {130, "D3DRS_WRAP2", 0, Kind::Any, kPixel},
    {131, "D3DRS_WRAP3", 0, Kind::Any, kPixel},
    {132, "D3DRS_WRAP4", 0, Kind::Any, kPixel},
    {133, "D3DRS_WRAP5", 0, Kind::Any, kPixel},
    {134, "D3DRS_WRAP6", 0, Kind::Any, kPixel},
    {135, "D3DRS_WRAP7", 0, Kind::Any, kPixel},
    {D3DRS_CLIPPING, "D3DRS_CLIPPING", TRUE, Kind::Bool, kVertex},
    {D3DRS_LIGHTING, "D3DRS_LIGHTING", TRUE, Kind::Bool, kVertex},
    {D3DRS_AMBIENT, "D3DRS_AMBIENT", 0, Kind::Any, kVertex},
    {D3DRS_FOGVERTEXMODE, "D3DRS_FOGVERTEXMODE", D3DFOG_NONE, Kind::FogMode, kVertex},
    {D3DRS_COLORVERTEX, "D3DRS_COLORVERTEX", TRUE, Kind::Bool, kVertex},
    {D3DRS_LOCALVIEWER, "D3DRS_LOCALVIEWER", TRUE, Kind::Bool, kVertex},
    {D3DRS_NORMALIZENORMALS, "D3DRS_NORMALIZENORMALS", FALSE, Kind::Bool, kVertex},
    {D3DRS_DIFFUSEMATERIALSOURCE, "D3DRS_DIFFUSEMATERIALSOURCE", D3DMCS_COLOR1, Kind::MaterialSource, kVertex},
    {D3DRS_SPECULARMATERIALSOURCE, "D3DRS_SPECULARMATERIALSOURCE", D3DMCS_COLOR2, Kind::MaterialSource, kVertex},
    {D3DRS_AMBIENTMATERIALSOURCE, "D3DRS_AMBIENTMATERIALSOURCE", D3DMCS_MATERIAL, Kind::MaterialSource, kVertex},
    {D3DRS_EMISSIVEMATERIALSOURCE, "D3DRS_EMISSIVEMATERIALSOURCE", D3DMCS_MATERIAL, Kind::MaterialSource, kVertex},
    {D3DRS_VERTEXBLEND, "D3DRS_VERTEXBLEND", 0, Kind::Any, kVertex},
    {D3DRS_CLIPPLANEENABLE, "D3DRS_CLIPPLANEENABLE", 0, Kind::Any, kVertex},
    {D3DRS_POINTSIZE, "D3DRS_POINTSIZE", kOne, Kind::Any, kVertex},
    {155, "D3DRS_POINTSIZE_MIN", kOne, Kind::Any, kVertex},
    {156, "D3DRS_POINTSPRITEENABLE", FALSE, Kind::Bool, kVertex},
    {157, "D3DRS_POINTSCALEENABLE", FALSE, Kind::Bool, kVertex},
    {158, "D3DRS_POINTSCALE_A", kOne, Kind::Any, kVertex},
    {159, "D3DRS_POINTSCALE_B", floatBits(0.0f), Kind::Any, kVertex},
    {160, "D3DRS_POINTSCALE_C", floatBits(0.0f), Kind::Any, kVertex},
    {D3DRS_MULTISAMPLEANTIALIAS, "D3DRS_MULTISAMPLEANTIALIAS", TRUE, Kind::Bool, kVertex},
    {D3DRS_MULTISAMPLEMASK, "D3DRS_MULTISAMPLEMASK", 0xFFFFFFFF, Kind::Any, kVertex},
    {163, "D3DRS_PATCHEDGESTYLE", 0, Kind::Any, kVertex},
    {165, "D3DRS_DEBUGMONITORTOKEN", 0, Kind::Any, kNone},
    {166, "D3DRS_POINTSIZE_MAX", floatBits(64.0f), Kind::Any, kVertex},
    {167, "D3DRS_INDEXEDVERTEXBLENDENABLE", FALSE, Kind::Bool, kVertex},
    {D3DRS_COLORWRITEENABLE, "D3DRS_COLORWRITEENABLE", 0xF, Kind::ColorMask, kPixel},
    {170, "D3DRS_TWEENFACTOR", floatBits(0.0f), Kind::Any, kVertex},
    {D3DRS_BLENDOP, "D3DRS_BLENDOP", D3DBLENDOP_ADD, Kind::BlendOp, kPixel},
    {172, "D3DRS_POSITIONDEGREE", 3, Kind::Any, kVertex},
    {173, "D3DRS_NORMALDEGREE", 1, Kind::Any, kVertex},
    {D3DRS_SCISSORTESTENABLE, "D3DRS_SCISSORTESTENABLE", FALSE, Kind::Bool, kPixel},
    {D3DRS_SLOPESCALEDEPTHBIAS, "D3DRS_SLOPESCALEDEPTHBIAS", 0, Kind::FiniteFloat, kPixel},
    {176, "D3DRS_ANTIALIASEDLINEENABLE", FALSE, Kind::Bool, kPixel},
    {178, "D3DRS_MINTESSELLATIONLEVEL", kOne, Kind::Any, kVertex},
    {179, "D3DRS_MAXTESSELLATIONLEVEL", kOne, Kind::Any, kVertex},
    {180, "D3DRS_ADAPTIVETESS_X", floatBits(0.0f), Kind::Any, kVertex},
    {181, "D3DRS_ADAPTIVETESS_Y", floatBits(0.0f), Kind::Any, kVertex},
    {182, "D3DRS_ADAPTIVETESS_Z", kOne, Kind::Any, kVertex},
    {183, "D3DRS_ADAPTIVETESS_W", floatBits(0.0f), Kind::Any, kVertex},
    {184, "D3DRS_ENABLEADAPTIVETESSELLATION", FALSE, Kind::Bool, kVertex},
    {D3DRS_TWOSIDEDSTENCILMODE, "D3DRS_TWOSIDEDSTENCILMODE", FALSE, Kind::Bool, kPixel},
    {D3DRS_CCW_STENCILFAIL, "D3DRS_CCW_STENCILFAIL", D3DSTENCILOP_KEEP, Kind::StencilOp, kPixel},
    {D3DRS_CCW_STENCILZFAIL, "D3DRS_CCW_STENCILZFAIL", D3DSTENCILOP_KEEP, Kind::StencilOp, kPixel},
    {D3DRS_CCW_STENCILPASS, "D3DRS_CCW_STENCILPASS", D3DSTENCILOP_KEEP, Kind::StencilOp, kPixel},
    {D3DRS_CCW_STENCILFUNC, "D3DRS_CCW_STENCILFUNC", D3DCMP_ALWAYS, Kind::Compare, kPixel},
    {D3DRS_COLORWRITEENABLE1, "D3DRS_COLORWRITEENABLE1", 0xF, Kind::ColorMask, kPixel},
    {D3DRS_COLORWRITEENABLE2, "D3DRS_COLORWRITEENABLE2", 0xF, Kind::ColorMask, kPixel},
    {D3DRS_COLORWRITEENABLE3, "D3DRS_COLORWRITEENABLE3", 0xF, Kind::ColorMask, kPixel},
    {D3DRS_BLENDFACTOR, "D3DRS_BLENDFACTOR", 0xFFFFFFFF, Kind::Any, kPixel},
    {D3DRS_SRGBWRITEENABLE, "D3DRS_SRGBWRITEENABLE", 0, Kind::Bool, kPixel},
    {D3DRS_DEPTHBIAS, "D3DRS_DEPTHBIAS", 0, Kind::FiniteFloat, kPixel},
    {198, "D3DRS_WRAP8", 0, Kind::Any, kPixel},
    {199, "D3DRS_WRAP9", 0, Kind::Any, kPixel},
    {200, "D3DRS_WRAP10", 0, Kind::Any, kPixel},
    {201, "D3DRS_WRAP11", 0, Kind::Any, kPixel},
    {202, "D3DRS_WRAP12", 0, Kind::Any, kPixel},
    {203, "D3DRS_WRAP13", 0, Kind::Any, kPixel},
    {204, "D3DRS_WRAP14", 0, Kind::Any, kPixel},
    {205, "D3DRS_WRAP15", 0, Kind::Any, kPixel},
    {D3DRS_SEPARATEALPHABLENDENABLE, "D3DRS_SEPARATEALPHABLENDENABLE", FALSE, Kind::Bool, kPixel},
    {D3DRS_SRCBLENDALPHA, "D3DRS_SRCBLENDALPHA", D3DBLEND_ONE, Kind::Blend, kPixel},
    {D3DRS_DESTBLENDALPHA, "D3DRS_DESTBLENDALPHA", D3DBLEND_ZERO, Kind::Blend, kPixel},
    {D3DRS_BLENDOPALPHA, "D3DRS_BLENDOPALPHA", D3DBLENDOP_ADD, Kind::BlendOp, kPixel},
};

// Stage 0's defaults; later stages differ only in COLOROP, ALPHAOP (both
// DISABLE) and TEXCOORDINDEX (the stage's own number), see setDefaultState.
constexpr StateInfo kStageStates[] = {
    {D3DTSS_COLOROP, "D3DTSS_COLOROP", D3DTOP_MODULATE, Kind::TextureOp, kPixel},
    {D3DTSS_COLORARG1, "D3DTSS_COLORARG1", D3DTA_TEXTURE, Kind::TextureArg, kPixel},
    {D3DTSS_COLORARG2, "D3DTSS_COLORARG2", D3DTA_CURRENT, Kind::TextureArg, kPixel},
    {D3DTSS_ALPHAOP, "D3DTSS_ALPHAOP", D3DTOP_SELECTARG1, Kind::TextureOp, kPixel},
    {D3DTSS_ALPHAARG1, "D3DTSS_ALPHAARG1", D3DTA_TEXTURE, Kind::TextureArg, kPixel},
    {D3DTSS_ALPHAARG2, "D3DTSS_ALPHAARG2", D3DTA_CURRENT, Kind::TextureArg, kPixel},
    {D3DTSS_BUMPENVMAT00, "D3DTSS_BUMPENVMAT00", 0, Kind::Any, kPixel},
    {D3DTSS_BUMPENVMAT01, "D3DTSS_BUMPENVMAT01", 0, Kind::Any, kPixel},
    {D3DTSS_BUMPENVMAT10, "D3DTSS_BUMPENVMAT10", 0, Kind::Any, kPixel},
    {D3DTSS_BUMPENVMAT11, "D3DTSS_BUMPENVMAT11", 0, Kind::Any, kPixel},
    {D3DTSS_TEXCOORDINDEX, "D3DTSS_TEXCOORDINDEX", 0, Kind::TexCoordIndex, kVertex},
    {D3DTSS_BUMPENVLSCALE, "D3DTSS_BUMPENVLSCALE", 0, Kind::Any, kPixel},
    {D3DTSS_BUMPENVLOFFSET, "D3DTSS_BUMPENVLOFFSET", 0, Kind::Any, kPixel},
    {D3DTSS_TEXTURETRANSFORMFLAGS, "D3DTSS_TEXTURETRANSFORMFLAGS", D3DTTFF_DISABLE, Kind::Any, kVertex},
    {D3DTSS_COLORARG0, "D3DTSS_COLORARG0", D3DTA_CURRENT, Kind::TextureArg, kPixel},
    {D3DTSS_ALPHAARG0, "D3DTSS_ALPHAARG0", D3DTA_CURRENT, Kind::TextureArg, kPixel},
    {D3DTSS_RESULTARG, "D3DTSS_RESULTARG", D3DTA_CURRENT, Kind::TextureArg, kPixel},
    {D3DTSS_CONSTANT, "D3DTSS_CONSTANT", 0, Kind::Any, kPixel},
};

// The same defaults serve all 16 samplers. DMAPOFFSET is the one row in the vertex group, so a
// vertex block captures just that slot of each sampler and a pixel block captures the rest.
constexpr StateInfo kSamplerStates[] = {
    {D3DSAMP_ADDRESSU, "D3DSAMP_ADDRESSU", D3DTADDRESS_WRAP, Kind::Address, kPixel},
    {D3DSAMP_ADDRESSV, "D3DSAMP_ADDRESSV", D3DTADDRESS_WRAP, Kind::Address, kPixel},
    {D3DSAMP_ADDRESSW, "D3DSAMP_ADDRESSW", D3DTADDRESS_WRAP, Kind::Address, kPixel},
    {D3DSAMP_BORDERCOLOR, "D3DSAMP_BORDERCOLOR", 0, Kind::Any, kPixel},
    {D3DSAMP_MAGFILTER, "D3DSAMP_MAGFILTER", D3DTEXF_POINT, Kind::Filter, kPixel},
    {D3DSAMP_MINFILTER, "D3DSAMP_MINFILTER", D3DTEXF_POINT, Kind::Filter, kPixel},
    {D3DSAMP_MIPFILTER, "D3DSAMP_MIPFILTER", D3DTEXF_NONE, Kind::MipFilter, kPixel},
    {D3DSAMP_MIPMAPLODBIAS, "D3DSAMP_MIPMAPLODBIAS", 0, Kind::Any, kPixel},
    {D3DSAMP_MAXMIPLEVEL, "D3DSAMP_MAXMIPLEVEL", 0, Kind::Any, kPixel},
    {D3DSAMP_MAXANISOTROPY, "D3DSAMP_MAXANISOTROPY", 1, Kind::Any, kPixel},
    {D3DSAMP_SRGBTEXTURE, "D3DSAMP_SRGBTEXTURE", 0, Kind::Bool, kPixel},
    {D3DSAMP_ELEMENTINDEX, "D3DSAMP_ELEMENTINDEX", 0, Kind::Any, kPixel},
    {D3DSAMP_DMAPOFFSET, "D3DSAMP_DMAPOFFSET", 0, Kind::Any, kVertex},
};

// States the tables accept (programs set them, state blocks record them)
// that no stage of the pipeline acts on: a value other than the default is
// reported, as the draws will not show it.
constexpr DWORD kUnhonouredRenderStates[] = {
    D3DRS_DITHERENABLE,
    D3DRS_WRAP0,
    129,
    130,
    131,
    132,
    133,
    134,
    135,
    D3DRS_VERTEXBLEND,
    D3DRS_CLIPPLANEENABLE,
    163,
    167,
    170,
    172,
    173,
    176,
    178,
    179,
    180,
    181,
    182,
    183,
    184,
    D3DRS_SRGBWRITEENABLE,
    198,
    199,
    200,
    201,
    202,
    203,
    204,
    205,
    D3DRS_SEPARATEALPHABLENDENABLE,
};
// Stage states reported for any value but their default. The operations, TEXCOORDINDEX and
// arguments 1 and 2 are missing here because only some of their values go unhonoured;
// unhonouredStageState tests those values itself before it walks this list.
constexpr DWORD kUnhonouredStageStates[] = {
    D3DTSS_BUMPENVMAT00,   D3DTSS_BUMPENVMAT01, D3DTSS_BUMPENVMAT10, D3DTSS_BUMPENVMAT11, D3DTSS_BUMPENVLSCALE,
    D3DTSS_BUMPENVLOFFSET, D3DTSS_COLORARG0,    D3DTSS_ALPHAARG0,    D3DTSS_RESULTARG,    D3DTSS_CONSTANT,
};

// A linear search, as the state numbers have gaps: render state 10 fits the 256 slots but has no
// row, so the answer is null. The pointer leads into a table that lives as long as the program, so
// callers may keep it and the row's name.
template <std::size_t N>
const StateInfo* findState(const StateInfo (&table)[N], DWORD state) {
    for (const StateInfo& info : table) {
        if (info.state == state) return &info;
    }
    return nullptr;
}

// Both ends are included. It serves the enumerations that start at 1, where 0 has to be refused as
// well as values past the end.
bool inRange(DWORD value, DWORD low, DWORD high) { return value >= low && value <= high; }

// Decides from the kind alone, without knowing the state. DWORD is unsigned, so enumerations that
// start at 0 need just an upper bound, while those that start at 1 go through inRange. States that
// depend on each other are not compared here.
bool acceptsValue(Kind kind, DWORD value) {
    switch (kind) {
    case Kind::Any: return true;
    // The bits are read back as a float, not converted: 0x7F800000 is infinity and is refused,
    // while 0 and 0x80000000 are the two zeros and pass.
    case Kind::FiniteFloat: return std::isfinite(std::bit_cast<float>(value));
    case Kind::Bool: return value <= 1;
    case Kind::ZBuffer: return value <= D3DZB_USEW;
    case Kind::Fill: return inRange(value, D3DFILL_POINT, D3DFILL_SOLID);
    case Kind::Shade: return inRange(value, D3DSHADE_FLAT, D3DSHADE_PHONG);
    case Kind::Blend: return inRange(value, D3DBLEND_ZERO, D3DBLEND_INVBLENDFACTOR);
    case Kind::BlendOp: return inRange(value, D3DBLENDOP_ADD, D3DBLENDOP_MAX);
    case Kind::Cull: return inRange(value, D3DCULL_NONE, D3DCULL_CCW);
    case Kind::Compare: return inRange(value, D3DCMP_NEVER, D3DCMP_ALWAYS);
    case Kind::StencilOp: return inRange(value, D3DSTENCILOP_KEEP, D3DSTENCILOP_DECR);
    case Kind::FogMode: return value <= D3DFOG_LINEAR;
    case Kind::MaterialSource: return value <= D3DMCS_COLOR2;
    // One bit for each of the four colour channels. 0 is accepted too and turns colour writes off.
    case Kind::ColorMask: return value <= 0xF;
    case Kind::TextureOp: return inRange(value, D3DTOP_DISABLE, D3DTOP_LERP);
    // The low four bits select the source, 0 to 6, and two flags may be added: COMPLEMENT (0x10)
    // and ALPHAREPLICATE (0x20). So 0x12, the complement of the texture, passes; 0x07 fails the
    // first test as no such source exists, and 0x42 fails the second because of a stray bit.
    case Kind::TextureArg:
        return (value & D3DTA_SELECTMASK) <= D3DTA_CONSTANT &&
               (value & ~(D3DTA_SELECTMASK | D3DTA_COMPLEMENT | D3DTA_ALPHAREPLICATE)) == 0;
    // With eight stages, 0x20003 passes (set 3, generation mode 2), 8 fails on the low word and
    // 0x50000 on the high word. The shift keeps all the upper bits, so a stray one there makes the
    // result exceed 4.
    case Kind::TexCoordIndex:
        // The low word picks the coordinate set; the high word may ask for
        // generated coordinates (0x10000 to 0x40000).
        return (value & 0xFFFF) < static_cast<DWORD>(kStageCount) && (value >> 16) <= 4;
    case Kind::Address: return inRange(value, D3DTADDRESS_WRAP, D3DTADDRESS_MIRRORONCE);
    // The filter values are not contiguous: 0 to 3 run up to ANISOTROPIC, then the two quad
    // filters are 6 and 7. A single range up to 7 would let 4 and 5 through.
    case Kind::Filter:
        return value <= D3DTEXF_ANISOTROPIC || value == D3DTEXF_PYRAMIDALQUAD || value == D3DTEXF_GAUSSIANQUAD;
    // Between mip levels there is none, point or linear; ANISOTROPIC (3), which Filter takes, is
    // refused here.
    case Kind::MipFilter: return value <= D3DTEXF_LINEAR;
    }
    // Reached when `kind` matches no case. The switch has no default, so a compiler that warns
    // about unhandled enumerators can point out a kind added without a test.
    return false;
}

// Shared by the three public checks. Existence comes first because the value test needs the row's
// kind. An unknown state can be reported by number only, so `what` says which table was searched;
// a known one is reported by name. An empty string means both are acceptable.
template <std::size_t N>
std::string checkState(const StateInfo (&table)[N], DWORD state, DWORD value, const char* what) {
    const StateInfo* info = findState(table, state);
    if (info == nullptr) return std::string(what) + " " + std::to_string(state) + " does not exist";
    if (!acceptsValue(info->kind, value)) {
        // The general message prints the value as a decimal integer, which tells nothing about a
        // float: infinity would show as 2139095040. Hence the separate wording.
        if (info->kind == Kind::FiniteFloat) {
            return std::string(info->name) + " takes a finite float, not one that is infinite or not a number";
        }
        return std::string(info->name) + " does not take the value " + std::to_string(value);
    }
    return {};
}

// Marks the states of `groups`; the complete block (kBoth) takes every state,
// also those of no group.
template <std::size_t N, std::size_t Bits>
void markGroup(const StateInfo (&table)[N], std::bitset<Bits>& bits, unsigned groups) {
    for (const StateInfo& info : table) {
        // A row matches when it shares a bit with `groups`: SHADEMODE (kBoth) enters the pixel and
        // the vertex block, ZENABLE (kPixel) just the pixel one. DEBUGMONITORTOKEN has no bits and
        // gets in through the second test alone. Bits are set and never cleared, so `bits` should
        // start empty.
        if ((info.groups & groups) != 0 || groups == kBoth) bits.set(info.state);
    }
}

// Zeroing the bytes gives sixteen floats of 0.0f, after which the diagonal is set. Without the
// memset the other twelve elements would be indeterminate.
D3DMATRIX identity() {
    D3DMATRIX m;
    std::memset(&m, 0, sizeof m);
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    return m;
}

}  // namespace

// Rebuilds the whole state in layers: an empty DeviceState, then the table defaults, then the
// values that depend on the device or the stage. The later layers overwrite the earlier ones, so
// their order matters.
void setDefaultState(DeviceState& state, bool autoDepthStencil, UINT targetWidth, UINT targetHeight) {
    // Drops what was set before: bindings, lights and shader constants return to their initial
    // values. Slots whose number has no table row stay 0, as the loops below write to listed
    // states only.
    state = DeviceState{};
    for (const StateInfo& info : kRenderStates) state.renderStates[info.state] = info.defaultValue;
    // Must follow the loop, which has just stored the table's D3DZB_TRUE. A device without an
    // automatic depth buffer starts with depth testing off.
    state.renderStates[D3DRS_ZENABLE] = autoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
    for (int stage = 0; stage < kStageCount; ++stage) {
        auto& values = state.stageStates[stage];
        for (const StateInfo& info : kStageStates) values[info.state] = info.defaultValue;
        // Stage 0 keeps the table's MODULATE for colour and SELECTARG1 for alpha. The later stages
        // start disabled, so by default the texture cascade ends after the first.
        if (stage > 0) {
            values[D3DTSS_COLOROP] = D3DTOP_DISABLE;
            values[D3DTSS_ALPHAOP] = D3DTOP_DISABLE;
        }
        // Each stage reads its own coordinate set: stage 3 gets 3. For stage 0 this repeats the
        // table's 0.
        values[D3DTSS_TEXCOORDINDEX] = static_cast<DWORD>(stage);
    }
    for (auto& values : state.samplerStates) {
        for (const StateInfo& info : kSamplerStates) values[info.state] = info.defaultValue;
    }
    // All 266 slots become identity. The value-initialised matrices are all zeros and would
    // collapse every vertex to a single point if a program drew without setting a transform.
    state.transforms.fill(identity());
    state.viewport = D3DVIEWPORT9{0, 0, targetWidth, targetHeight, 0.0f, 1.0f};
    // RECT holds signed LONGs, and brace initialisation refuses the narrowing from UINT without
    // the casts. Right and bottom are edges, not sizes; they equal the width and height because
    // the rectangle starts at 0, 0.
    state.scissorRect = RECT{0, 0, static_cast<LONG>(targetWidth), static_cast<LONG>(targetHeight)};
}

// Turns the block type into group bits and marks the tables with them, then adds the parts that
// have no table. An unknown type leaves before anything is marked, and copyMasked with that empty
// mask changes nothing.
StateMask maskOfBlockType(D3DSTATEBLOCKTYPE type) {
    StateMask mask;
    unsigned groups = kNone;
    switch (type) {
    // kBoth stands for the complete block. It passes the pixel test and the vertex test below, and
    // the final comparison adds what neither typed block takes.
    case D3DSBT_ALL: groups = kBoth; break;
    case D3DSBT_PIXELSTATE: groups = kPixel; break;
    case D3DSBT_VERTEXSTATE: groups = kVertex; break;
    default: return mask;
    }
    markGroup(kRenderStates, mask.renderStates, groups);
    for (auto& bits : mask.stageStates) markGroup(kStageStates, bits, groups);
    for (auto& bits : mask.samplerStates) markGroup(kSamplerStates, bits, groups);
    // A bit test and not an equality, so that the complete block comes through here as well as
    // through the vertex branch.
    if ((groups & kPixel) != 0) {
        mask.pixelShader = true;
        mask.pixelFloats.set();
        mask.pixelIntegers.set();
        mask.pixelBooleans.set();
    }
    if ((groups & kVertex) != 0) {
        // Lights sit in a map keyed by whatever indices the program chose, so no fixed set of bits
        // can name them. This flag takes the whole map as it is at the time of the copy.
        mask.allLights = true;
        mask.vertexFormat = true;
        mask.vertexShader = true;
        mask.vertexFloats.set();
        mask.vertexIntegers.set();
        mask.vertexBooleans.set();
    }
    // Bindings and fixed-function values only the complete block takes.
    if (groups == kBoth) {
        mask.textures.set();
        mask.transforms.set();
        mask.viewport = true;
        mask.scissorRect = true;
        mask.material = true;
        mask.streams.set();
        mask.indices = true;
    }
    return mask;
}

// Both sides have the same type, so one function serves for saving state and for putting it back.
// Scalar parts outside the mask keep their value in `to`. Bindings are assigned as whole objects,
// so a binding that is empty in `from` also empties the one in `to`.
void copyMasked(const DeviceState& from, DeviceState& to, const StateMask& mask) {
    for (int i = 0; i < kRenderStateSlots; ++i) {
        if (mask.renderStates[i]) to.renderStates[i] = from.renderStates[i];
    }
    for (int stage = 0; stage < kStageCount; ++stage) {
        // A recorded block often touches few stages; skipping an empty one saves testing its 33
        // slots. The samplers below do the same.
        if (mask.stageStates[stage].none()) continue;
        for (int i = 0; i < kStageStateSlots; ++i) {
            if (mask.stageStates[stage][i]) to.stageStates[stage][i] = from.stageStates[stage][i];
        }
    }
    for (int sampler = 0; sampler < kSamplerCount; ++sampler) {
        if (mask.samplerStates[sampler].none()) continue;
        for (int i = 0; i < kSamplerStateSlots; ++i) {
            if (mask.samplerStates[sampler][i]) to.samplerStates[sampler][i] = from.samplerStates[sampler][i];
        }
    }
    for (int i = 0; i < kSamplerCount; ++i) {
        if (mask.textures[i]) to.textures[i] = from.textures[i];
    }
    // One test for the whole set avoids a walk over 266 slots when no transform is masked.
    if (mask.transforms.any()) {
        for (int i = 0; i < kTransformSlots; ++i) {
            if (mask.transforms[i]) to.transforms[i] = from.transforms[i];
        }
    }
    if (mask.viewport) to.viewport = from.viewport;
    if (mask.scissorRect) to.scissorRect = from.scissorRect;
    if (mask.material) to.material = from.material;
    if (mask.allLights) {
        // Replaces the map, so lights that `to` has and `from` lacks disappear. The branch below
        // merges instead.
        to.lights = from.lights;
    } else {
        // Copies light by light, along with the enabled flag. An index missing from `from` is
        // passed over and not erased: with lights 0 and 5 in the mask and just 0 in `from`, light
        // 0 is copied and light 5 in `to` stays as it was.
        for (DWORD index : mask.lights) {
            auto found = from.lights.find(index);
            if (found != from.lights.end()) to.lights[index] = found->second;
        }
    }
    for (int i = 0; i < kStreamCount; ++i) {
        if (mask.streams[i]) to.streams[i] = from.streams[i];
    }
    if (mask.indices) to.indices = from.indices;
    // The two fields describe one format, either an FVF code or a declaration, so they move
    // together. Copying one alone could pair a new code with an old declaration.
    if (mask.vertexFormat) {
        to.fvf = from.fvf;
        to.declaration = from.declaration;
    }
    // The binding is copied whole, which keeps the interface pointer, the reference that holds the
    // object and the executable in step with each other.
    if (mask.vertexShader) to.vertexShader = from.vertexShader;
    if (mask.pixelShader) to.pixelShader = from.pixelShader;

    // The mask has one bit per register while the arrays count components, so register r covers r
    // * width up to r * width + width - 1: with width 4, register 5 is elements 20 to 23. The
    // width must match the layout in ShaderConstants, or the copy would take the wrong elements or
    // run past the array.
    const auto copyRegisters = [](const auto& bits, const auto& source, auto& target, int width) {
        if (bits.none()) return;
        for (std::size_t r = 0; r < bits.size(); ++r) {
            if (!bits[r]) continue;
            for (int c = 0; c < width; ++c) target[r * width + c] = source[r * width + c];
        }
    };
    copyRegisters(mask.vertexFloats, from.vertexConstants.floats, to.vertexConstants.floats, 4);
    copyRegisters(mask.vertexIntegers, from.vertexConstants.integers, to.vertexConstants.integers, 4);
    // Boolean registers hold a single BOOL each, hence width 1, where float and integer registers
    // have four components.
    copyRegisters(mask.vertexBooleans, from.vertexConstants.booleans, to.vertexConstants.booleans, 1);
    copyRegisters(mask.pixelFloats, from.pixelConstants.floats, to.pixelConstants.floats, 4);
    copyRegisters(mask.pixelIntegers, from.pixelConstants.integers, to.pixelConstants.integers, 4);
    copyRegisters(mask.pixelBooleans, from.pixelConstants.booleans, to.pixelConstants.booleans, 1);
}

// The cast lets a number without an enumerator reach the table, where a row such as 129 accepts it
// by number. Nothing is stored here; the answer is text for the caller to act on.
std::string checkRenderState(D3DRENDERSTATETYPE state, DWORD value) {
    return checkState(kRenderStates, static_cast<DWORD>(state), value, "render state");
}

// Checks the state and its value. The stage number is not a parameter, so its range has to be
// checked elsewhere before stageStates is indexed.
std::string checkStageState(D3DTEXTURESTAGESTATETYPE type, DWORD value) {
    return checkState(kStageStates, static_cast<DWORD>(type), value, "texture stage state");
}

std::string checkSamplerState(D3DSAMPLERSTATETYPE type, DWORD value) {
    return checkState(kSamplerStates, static_cast<DWORD>(type), value, "sampler state");
}

// A true answer also means the number is a valid index into renderStates, as each row lies below
// 256. A false one covers gaps in the numbering as well as numbers past the end.
bool isRenderState(D3DRENDERSTATETYPE state) { return findState(kRenderStates, static_cast<DWORD>(state)) != nullptr; }
bool isStageState(D3DTEXTURESTAGESTATETYPE type) {
    return findState(kStageStates, static_cast<DWORD>(type)) != nullptr;
}
bool isSamplerState(D3DSAMPLERSTATETYPE type) { return findState(kSamplerStates, static_cast<DWORD>(type)) != nullptr; }

// Meant for a state that has already passed checkRenderState: an unknown state gives null, just
// like a supported one. DITHERENABLE set to TRUE returns its name, set to FALSE null, since the
// default is what the draws show anyway. The name is a literal in the table and needs no freeing.
const char* unhonouredRenderState(D3DRENDERSTATETYPE state, DWORD value) {
    for (DWORD listed : kUnhonouredRenderStates) {
        if (listed != static_cast<DWORD>(state)) continue;
        const StateInfo* info = findState(kRenderStates, listed);
        // The first match settles the answer, whether or not the value is the default. The null
        // test covers a listed state that has no row in the table.
        return info != nullptr && value != info->defaultValue ? info->name : nullptr;
    }
    return nullptr;
}

// Goes from particular values to whole states. The first tests catch single values of states that
// otherwise work and return a text that names the value; what remains is looked up in the list,
// where any departure from the default counts.
const char* unhonouredStageState(D3DTEXTURESTAGESTATETYPE type, DWORD value) {
    // Sphere-map coordinates are the one generation the vertex stage lacks.
    if (type == D3DTSS_TEXCOORDINDEX && (value & 0xFFFF0000u) == D3DTSS_TCI_SPHEREMAP) {
        return "D3DTSS_TEXCOORDINDEX (D3DTSS_TCI_SPHEREMAP)";
    }
    // The stages combine two arguments: the operations of a third, the bump
    // maps and the dot product are not there (such a stage selects argument 1).
    if (type == D3DTSS_COLOROP && value >= D3DTOP_PREMODULATE) return "D3DTSS_COLOROP (this operation)";
    // The comparison relies on the numeric order of the operations: the blends up to
    // BLENDCURRENTALPHA (16) are combined, PREMODULATE (17) to LERP (26) are reported.
    if (type == D3DTSS_ALPHAOP && value >= D3DTOP_PREMODULATE) return "D3DTSS_ALPHAOP (this operation)";
    // No stage writes the temporary register and no stage keeps a constant: both read zero.
    const DWORD selector = value & D3DTA_SELECTMASK;
    // The mask removes the modifier flags first, so a complemented constant (0x16) is recognised
    // as CONSTANT (6) just like the plain one.
    if (selector == D3DTA_TEMP || selector == D3DTA_CONSTANT) {
        switch (type) {
        case D3DTSS_COLORARG1: return "D3DTSS_COLORARG1 (D3DTA_TEMP or D3DTA_CONSTANT)";
        case D3DTSS_COLORARG2: return "D3DTSS_COLORARG2 (D3DTA_TEMP or D3DTA_CONSTANT)";
        case D3DTSS_ALPHAARG1: return "D3DTSS_ALPHAARG1 (D3DTA_TEMP or D3DTA_CONSTANT)";
        case D3DTSS_ALPHAARG2: return "D3DTSS_ALPHAARG2 (D3DTA_TEMP or D3DTA_CONSTANT)";
        // The selector was taken from the value whatever the state, so a bump matrix element may
        // match by chance. It leaves the switch here and is judged by the list, as is RESULTARG,
        // where TEMP differs from the default CURRENT.
        default: break;
        }
    }
    for (DWORD listed : kUnhonouredStageStates) {
        if (listed != static_cast<DWORD>(type)) continue;
        const StateInfo* info = findState(kStageStates, listed);
        return info != nullptr && value != info->defaultValue ? info->name : nullptr;
    }
    return nullptr;
}

// Range, attenuations, angles and the other colours stay zero. The result still passes checkLight,
// as a directional light needs none of them, but changing its type alone to point or spot would
// fail on the attenuations.
D3DLIGHT9 defaultLight() {
    D3DLIGHT9 light;
    std::memset(&light, 0, sizeof light);
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = D3DCOLORVALUE{1.0f, 1.0f, 1.0f, 0.0f};
    light.Direction = D3DVECTOR{0.0f, 0.0f, 1.0f};
    return light;
}

// Returns the first problem found, or an empty string. The finite test has to come first:
// comparisons with NaN are false, so a NaN range would slip past the bounds below.
std::string checkLight(const D3DLIGHT9& light) {
    // All 25 floats are tested whatever the light's type, so a point light with an infinite Theta
    // is refused although it has no cone.
    const float values[] = {
        light.Diffuse.r,    light.Diffuse.g,    light.Diffuse.b,    light.Diffuse.a,  light.Specular.r,
        light.Specular.g,   light.Specular.b,   light.Specular.a,   light.Ambient.r,  light.Ambient.g,
        light.Ambient.b,    light.Ambient.a,    light.Position.x,   light.Position.y, light.Position.z,
        light.Direction.x,  light.Direction.y,  light.Direction.z,  light.Range,      light.Falloff,
        light.Attenuation0, light.Attenuation1, light.Attenuation2, light.Theta,      light.Phi};
    for (float value : values) {
        if (!std::isfinite(value)) return "the light has a value that is not a finite number";
    }
    if (light.Type != D3DLIGHT_POINT && light.Type != D3DLIGHT_SPOT && light.Type != D3DLIGHT_DIRECTIONAL) {
        return "light type " + std::to_string(static_cast<DWORD>(light.Type)) + " does not exist";
    }
    // A point light shines in all directions, so its direction may be zero. For the others any
    // nonzero vector will do; its length is not required to be 1.
    const bool directed = light.Type != D3DLIGHT_POINT;
    const D3DVECTOR& d = light.Direction;
    if (directed && d.x == 0.0f && d.y == 0.0f && d.z == 0.0f) return "the light's direction is the zero vector";
    // A directional light has no position, so distance and cone do not apply and its zero
    // attenuations are accepted. This return must stay ahead of the attenuation tests, or
    // defaultLight would be refused.
    if (light.Type == D3DLIGHT_DIRECTIONAL) return {};
    // The platform's limit on a range: its square must stay a float.
    if (light.Range < 0.0f || light.Range > std::sqrt(std::numeric_limits<float>::max())) {
        return "the light's range " + std::to_string(light.Range) + " is out of range";
    }
    if (light.Attenuation0 < 0.0f || light.Attenuation1 < 0.0f || light.Attenuation2 < 0.0f) {
        return "the light has a negative attenuation";
    }
    // Attenuation divides by a0 + a1 * d + a2 * d * d. With no negative factor and at least one
    // positive, the sum is above zero at any distance above zero; all zeros would divide by zero.
    if (light.Attenuation0 == 0.0f && light.Attenuation1 == 0.0f && light.Attenuation2 == 0.0f) {
        return "the light's attenuations are all zero";
    }
    // The two angles are checked as a chain in radians: Theta 0.5 with Phi 1.0 passes, Theta 1.0
    // with Phi 0.5 does not. Equal angles and a falloff of 0 are allowed.
    if (light.Type == D3DLIGHT_SPOT &&
        (light.Theta < 0.0f || light.Phi < light.Theta || light.Phi > 3.14159265f || light.Falloff < 0.0f)) {
        return "the spot light's angles need 0 <= Theta <= Phi <= pi and a falloff of at least 0";
    }
    return {};
}

// Packs the platform's sparse transform numbers into the 266 slots. Numbers in the gaps, such as 4
// to 15, give -1, which must be tested before the result is used as an index.
int transformSlot(D3DTRANSFORMSTATETYPE type) {
    const DWORD value = static_cast<DWORD>(type);
    if (value == D3DTS_VIEW) return 0;
    if (value == D3DTS_PROJECTION) return 1;
    // The eight texture transforms fill slots 2 to 9: TEXTURE3 is number 19 and lands in slot 5.
    if (value >= D3DTS_TEXTURE0 && value <= D3DTS_TEXTURE7) return 2 + static_cast<int>(value - D3DTS_TEXTURE0);
    // World matrices are numbered from 256, so 256 goes to slot 10 and 511 to slot 265, the last
    // one. The offset 10 here and in kTransformSlots must change together.
    if (value >= 256 && value < 256 + kWorldMatrices) return 10 + static_cast<int>(value - 256);
    return -1;
}

}  // namespace platform::d3d9

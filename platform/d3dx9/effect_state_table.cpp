// Effect state names and the device states they set, as two tables.
#include "platform/d3dx9/effect_state_table.h"

#include <cctype>

namespace platform::d3dx9 {
namespace {

// Translates state names from effects into Direct3D 9 state numbers. Each of the three lookups
// walks its own constant table from the top, compares names through this shared case-blind test
// and returns the first match, or an empty optional when the table has none. Nothing here changes
// at run time, so the lookups need no setup and no particular order.
bool sameName(std::string_view a, std::string_view b) {
    // Equal length is required before the loop, which indexes both strings with one counter. It
    // also keeps a prefix from matching: "PointSize" has 9 characters and "PointSize_Min" has 13.
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k) {
        // tolower is undefined for negative values other than EOF, and a plain char above 127 may
        // be negative, hence the casts.
        if (std::tolower(static_cast<unsigned char>(a[k])) != std::tolower(static_cast<unsigned char>(b[k]))) {
            return false;
        }
    }
    return true;
}

// The three row types differ only in their enum. The numeric values overlap between the enums
// (D3DSAMP_ADDRESSU and D3DTSS_COLOROP are both 1), so separate types let the compiler catch a
// state passed to the wrong device call.
struct RenderStateName {
    const char* name;
    D3DRENDERSTATETYPE state;
};

// Underscores are part of the spelling, so "CCW_StencilFail" matches in any letter case but
// "CCWStencilFail" does not. Row order matters only if two names are equal apart from case, when
// the earlier row would win.
constexpr RenderStateName renderStates[] = {
    {"ZEnable", D3DRS_ZENABLE},
    {"FillMode", D3DRS_FILLMODE},
    {"ShadeMode", D3DRS_SHADEMODE},
    {"ZWriteEnable", D3DRS_ZWRITEENABLE},
    {"AlphaTestEnable", D3DRS_ALPHATESTENABLE},
    {"LastPixel", D3DRS_LASTPIXEL},
    {"SrcBlend", D3DRS_SRCBLEND},
    {"DestBlend", D3DRS_DESTBLEND},
    {"CullMode", D3DRS_CULLMODE},
    {"ZFunc", D3DRS_ZFUNC},
    {"AlphaRef", D3DRS_ALPHAREF},
    {"AlphaFunc", D3DRS_ALPHAFUNC},
    {"DitherEnable", D3DRS_DITHERENABLE},
    {"AlphaBlendEnable", D3DRS_ALPHABLENDENABLE},
    {"FogEnable", D3DRS_FOGENABLE},
    {"SpecularEnable", D3DRS_SPECULARENABLE},
    {"StencilEnable", D3DRS_STENCILENABLE},
    {"StencilFail", D3DRS_STENCILFAIL},
    {"StencilZFail", D3DRS_STENCILZFAIL},
    {"StencilPass", D3DRS_STENCILPASS},
    {"StencilFunc", D3DRS_STENCILFUNC},
    {"StencilRef", D3DRS_STENCILREF},
    {"StencilMask", D3DRS_STENCILMASK},
    {"StencilWriteMask", D3DRS_STENCILWRITEMASK},
    {"TwoSidedStencilMode", D3DRS_TWOSIDEDSTENCILMODE},
    {"CCW_StencilFail", D3DRS_CCW_STENCILFAIL},
    {"CCW_StencilZFail", D3DRS_CCW_STENCILZFAIL},
    {"CCW_StencilPass", D3DRS_CCW_STENCILPASS},
    {"CCW_StencilFunc", D3DRS_CCW_STENCILFUNC},
    {"TextureFactor", D3DRS_TEXTUREFACTOR},
    {"Lighting", D3DRS_LIGHTING},
    {"Ambient", D3DRS_AMBIENT},
    {"MultiSampleAntialias", D3DRS_MULTISAMPLEANTIALIAS},
    {"ColorWriteEnable", D3DRS_COLORWRITEENABLE},
    {"BlendOp", D3DRS_BLENDOP},
    {"ScissorTestEnable", D3DRS_SCISSORTESTENABLE},
    {"SlopeScaleDepthBias", D3DRS_SLOPESCALEDEPTHBIAS},
    {"ColorWriteEnable1", D3DRS_COLORWRITEENABLE1},
    {"ColorWriteEnable2", D3DRS_COLORWRITEENABLE2},
    {"ColorWriteEnable3", D3DRS_COLORWRITEENABLE3},
    {"BlendFactor", D3DRS_BLENDFACTOR},
    {"SRGBWriteEnable", D3DRS_SRGBWRITEENABLE},
    {"DepthBias", D3DRS_DEPTHBIAS},
    {"SeparateAlphaBlendEnable", D3DRS_SEPARATEALPHABLENDENABLE},
    {"SrcBlendAlpha", D3DRS_SRCBLENDALPHA},
    {"DestBlendAlpha", D3DRS_DESTBLENDALPHA},
    {"BlendOpAlpha", D3DRS_BLENDOPALPHA},
    {"NormalizeNormals", D3DRS_NORMALIZENORMALS},
    {"ClipPlaneEnable", D3DRS_CLIPPLANEENABLE},
    {"PointSize", D3DRS_POINTSIZE},
    // The point states by their documented numbers.
    {"PointSize_Min", static_cast<D3DRENDERSTATETYPE>(155)},
    {"PointSpriteEnable", static_cast<D3DRENDERSTATETYPE>(156)},
    {"PointScaleEnable", static_cast<D3DRENDERSTATETYPE>(157)},
    {"PointScale_A", static_cast<D3DRENDERSTATETYPE>(158)},
    {"PointScale_B", static_cast<D3DRENDERSTATETYPE>(159)},
    {"PointScale_C", static_cast<D3DRENDERSTATETYPE>(160)},
    {"PointSize_Max", static_cast<D3DRENDERSTATETYPE>(166)},
};

struct SamplerStateName {
    const char* name;
    D3DSAMPLERSTATETYPE state;
};

constexpr SamplerStateName samplerStates[] = {
    {"AddressU", D3DSAMP_ADDRESSU},       {"AddressV", D3DSAMP_ADDRESSV},
    {"AddressW", D3DSAMP_ADDRESSW},       {"BorderColor", D3DSAMP_BORDERCOLOR},
    {"MagFilter", D3DSAMP_MAGFILTER},     {"MinFilter", D3DSAMP_MINFILTER},
    {"MipFilter", D3DSAMP_MIPFILTER},     {"MipMapLodBias", D3DSAMP_MIPMAPLODBIAS},
    {"MaxMipLevel", D3DSAMP_MAXMIPLEVEL}, {"MaxAnisotropy", D3DSAMP_MAXANISOTROPY},
    {"SRGBTexture", D3DSAMP_SRGBTEXTURE},
};

struct StageStateName {
    const char* name;
    D3DTEXTURESTAGESTATETYPE state;
};

// Names carry no stage number. Text such as "ColorOp[1]" matches nothing, being 10 characters
// against 7, so the stage has to be split off before the lookup.
constexpr StageStateName stageStates[] = {
    {"ColorOp", D3DTSS_COLOROP},
    {"ColorArg0", D3DTSS_COLORARG0},
    {"ColorArg1", D3DTSS_COLORARG1},
    {"ColorArg2", D3DTSS_COLORARG2},
    {"AlphaOp", D3DTSS_ALPHAOP},
    {"AlphaArg0", D3DTSS_ALPHAARG0},
    {"AlphaArg1", D3DTSS_ALPHAARG1},
    {"AlphaArg2", D3DTSS_ALPHAARG2},
    {"ResultArg", D3DTSS_RESULTARG},
    {"TexCoordIndex", D3DTSS_TEXCOORDINDEX},
    {"TextureTransformFlags", D3DTSS_TEXTURETRANSFORMFLAGS},
    {"BumpEnvMat00", D3DTSS_BUMPENVMAT00},
    {"BumpEnvMat01", D3DTSS_BUMPENVMAT01},
    {"BumpEnvMat10", D3DTSS_BUMPENVMAT10},
    {"BumpEnvMat11", D3DTSS_BUMPENVMAT11},
    {"BumpEnvLScale", D3DTSS_BUMPENVLSCALE},
    {"BumpEnvLOffset", D3DTSS_BUMPENVLOFFSET},
};

}  // namespace

std::optional<D3DTEXTURESTAGESTATETYPE> stageStateNamed(std::string_view name) {
    for (const StageStateName& entry : stageStates) {
        // For "alphaarg1" the first six rows fail, some on length and some on a letter, and the
        // seventh returns D3DTSS_ALPHAARG1.
        if (sameName(entry.name, name)) return entry.state;
    }
    return std::nullopt;
}

std::optional<D3DRENDERSTATETYPE> renderStateNamed(std::string_view name) {
    for (const RenderStateName& entry : renderStates) {
        if (sameName(entry.name, name)) return entry.state;
    }
    // An empty optional keeps an unknown name apart from every real state number, so callers must
    // test it before using the value. An empty name also ends here, as no row has an empty name.
    return std::nullopt;
}

std::optional<D3DSAMPLERSTATETYPE> samplerStateNamed(std::string_view name) {
    for (const SamplerStateName& entry : samplerStates) {
        // The table name becomes a string_view here, its length measured up to the terminating
        // null, so each row needs a null-terminated literal.
        if (sameName(entry.name, name)) return entry.state;
    }
    return std::nullopt;
}

}  // namespace platform::d3dx9

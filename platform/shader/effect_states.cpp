// Pass and sampler states and their named values. Numbers are the platform's
// documented ones (CullMode None = 1, Linear = 2, Clamp = 3, Red = 1, ...).
#include "platform/shader/internal/effect_states.h"

#include <cctype>

namespace platform::shader::internal {
namespace {

// Answers two kinds of lookup from constant tables: what a state name means, and which number a
// named value stands for. findPassState and findSamplerState hand their own table to findIn and
// return the matching entry; the kind in that entry is the key for namedStateValue, which scans
// the value table. So "cullmode" leads to Cull, and Cull with "ccw" leads to 3. Names are compared
// here, character by character without regard to case. The tables are constexpr, so nothing
// changes between calls and the returned pointers stay valid for the whole run.
bool sameName(std::string_view a, std::string_view b) {
    // Besides ending early on names such as "ZFunc" and "ZFunction", this keeps the loop in
    // bounds, since it indexes b by the length of a.
    if (a.size() != b.size()) return false;
    // std::tolower is defined only for values an unsigned char can hold (and EOF), so each
    // character is cast first; a byte above 127 could otherwise arrive as a negative number.
    for (std::size_t k = 0; k < a.size(); ++k)
        if (std::tolower(static_cast<unsigned char>(a[k])) != std::tolower(static_cast<unsigned char>(b[k])))
            return false;
    // Two empty names would match, but no table holds an empty name, so looking one up finds
    // nothing.
    return true;
}

// Entries that stop after the kind take StateInfo's defaults, so their target is Render. The order
// of entries carries no meaning because no name occurs twice. The constant register names come
// with and without a final F, and both spellings have the same kind and target.
constexpr StateInfo passStates[] = {
    {"VertexShader", StateKind::Shader},
    {"PixelShader", StateKind::Shader},
    {"ZEnable", StateKind::ZBuffer},
    {"ZWriteEnable", StateKind::Bool},
    {"ZFunc", StateKind::Compare},
    {"CullMode", StateKind::Cull},
    {"FillMode", StateKind::Fill},
    {"ShadeMode", StateKind::Shade},
    {"AlphaBlendEnable", StateKind::Bool},
    {"SrcBlend", StateKind::Blend},
    {"DestBlend", StateKind::Blend},
    {"BlendOp", StateKind::BlendOp},
    {"SeparateAlphaBlendEnable", StateKind::Bool},
    {"SrcBlendAlpha", StateKind::Blend},
    {"DestBlendAlpha", StateKind::Blend},
    {"BlendOpAlpha", StateKind::BlendOp},
    {"BlendFactor", StateKind::Color},
    {"ColorWriteEnable", StateKind::ColorMask},
    {"ColorWriteEnable1", StateKind::ColorMask},
    {"ColorWriteEnable2", StateKind::ColorMask},
    {"ColorWriteEnable3", StateKind::ColorMask},
    {"AlphaTestEnable", StateKind::Bool},
    {"AlphaRef", StateKind::Int},
    {"AlphaFunc", StateKind::Compare},
    {"StencilEnable", StateKind::Bool},
    {"StencilFunc", StateKind::Compare},
    {"StencilRef", StateKind::Int},
    {"StencilMask", StateKind::Int},
    {"StencilWriteMask", StateKind::Int},
    {"StencilFail", StateKind::StencilOp},
    {"StencilZFail", StateKind::StencilOp},
    {"StencilPass", StateKind::StencilOp},
    {"TwoSidedStencilMode", StateKind::Bool},
    {"CCW_StencilFunc", StateKind::Compare},
    {"CCW_StencilFail", StateKind::StencilOp},
    {"CCW_StencilZFail", StateKind::StencilOp},
    {"CCW_StencilPass", StateKind::StencilOp},
    {"ScissorTestEnable", StateKind::Bool},
    {"DepthBias", StateKind::Float},
    {"SlopeScaleDepthBias", StateKind::Float},
    {"DitherEnable", StateKind::Bool},
    {"Lighting", StateKind::Bool},
    {"FogEnable", StateKind::Bool},
    {"SpecularEnable", StateKind::Bool},
    {"MultiSampleAntialias", StateKind::Bool},
    {"TextureFactor", StateKind::Color},
    {"SRGBWriteEnable", StateKind::Bool},
    {"NormalizeNormals", StateKind::Bool},
    {"ClipPlaneEnable", StateKind::Int},
    {"Ambient", StateKind::Color},
    // Indexed by texture stage (ColorOp[1]); without an index, stage 0.
    {"ColorOp", StateKind::StageOp, StateTarget::Stage},
    {"AlphaOp", StateKind::StageOp, StateTarget::Stage},
    {"ColorArg0", StateKind::StageArg, StateTarget::Stage},
    {"ColorArg1", StateKind::StageArg, StateTarget::Stage},
    {"ColorArg2", StateKind::StageArg, StateTarget::Stage},
    {"AlphaArg0", StateKind::StageArg, StateTarget::Stage},
    {"AlphaArg1", StateKind::StageArg, StateTarget::Stage},
    {"AlphaArg2", StateKind::StageArg, StateTarget::Stage},
    {"ResultArg", StateKind::StageArg, StateTarget::Stage},
    {"TexCoordIndex", StateKind::Int, StateTarget::Stage},
    {"TextureTransformFlags", StateKind::Int, StateTarget::Stage},
    {"BumpEnvMat00", StateKind::Float, StateTarget::Stage},
    {"BumpEnvMat01", StateKind::Float, StateTarget::Stage},
    {"BumpEnvMat10", StateKind::Float, StateTarget::Stage},
    {"BumpEnvMat11", StateKind::Float, StateTarget::Stage},
    {"BumpEnvLScale", StateKind::Float, StateTarget::Stage},
    {"BumpEnvLOffset", StateKind::Float, StateTarget::Stage},
    // Indexed by sampler: Texture[0] = <t>, Sampler[0] = <s>.
    {"Texture", StateKind::Texture, StateTarget::Sampler},
    {"Sampler", StateKind::SamplerRef, StateTarget::Sampler},
    {"PointSpriteEnable", StateKind::Bool},
    {"PointScaleEnable", StateKind::Bool},
    {"PointSize", StateKind::Float},
    {"PointSize_Min", StateKind::Float},
    {"PointSize_Max", StateKind::Float},
    {"PointScale_A", StateKind::Float},
    {"PointScale_B", StateKind::Float},
    {"PointScale_C", StateKind::Float},
    // WorldTransform[n] is world matrix n; the others take no index.
    {"WorldTransform", StateKind::Matrix, StateTarget::Transform},
    {"ViewTransform", StateKind::Matrix, StateTarget::Transform},
    {"ProjectionTransform", StateKind::Matrix, StateTarget::Transform},
    {"TextureTransform", StateKind::Matrix, StateTarget::Transform},
    {"VertexShaderConstant", StateKind::Registers, StateTarget::VertexConstant},
    {"VertexShaderConstantF", StateKind::Registers, StateTarget::VertexConstant},
    {"PixelShaderConstant", StateKind::Registers, StateTarget::PixelConstant},
    {"PixelShaderConstantF", StateKind::Registers, StateTarget::PixelConstant},
};

// Kept apart from the pass table because a name can occur in both: "Texture" has the target
// Sampler there, while here every entry keeps the default Render, so the target of a sampler state
// tells a caller nothing. "Filter" has a kind of its own, FilterSet, for which namedValues has no
// entries.
constexpr StateInfo samplerStates[] = {
    {"Texture", StateKind::Texture},  {"MinFilter", StateKind::Filter},    {"MagFilter", StateKind::Filter},
    {"MipFilter", StateKind::Filter}, {"AddressU", StateKind::Address},    {"AddressV", StateKind::Address},
    {"AddressW", StateKind::Address}, {"BorderColor", StateKind::Color},   {"MaxAnisotropy", StateKind::Int},
    {"MaxMipLevel", StateKind::Int},  {"MipMapLodBias", StateKind::Float}, {"SRGBTexture", StateKind::Bool},
    {"Filter", StateKind::FilterSet},
};

// One row of the value table. Kind and name together form the key, and neither is enough alone.
struct NamedValue {
    // Separates equal names with different numbers: "Zero" is 1 for Blend but 2 for StencilOp, and
    // "Add" is 1 for BlendOp but 7 for StageOp.
    StateKind kind;
    // Must be a terminated string and not null, because each comparison turns it into a
    // string_view.
    const char* name;
    // Zero is a real value here, as for "false", the Filter "None" and "Diffuse", so it can't
    // serve as a sign for not found.
    std::uint32_t value;
};

// Numbers are written out because they don't follow the position in the table: Blend jumps from 11
// to 14. Bool and ZBuffer each list "false" and "true", since a lookup matches the kind exactly
// and never falls back to another. The ColorMask values are separate bits, so Red | Alpha is 9 and
// all four give 15. Complement and AlphaReplicate are bits above the other StageArg numbers, so
// Texture | Complement is 0x12.
constexpr NamedValue namedValues[] = {
    {StateKind::Bool, "false", 0},
    {StateKind::Bool, "true", 1},
    {StateKind::ZBuffer, "false", 0},
    {StateKind::ZBuffer, "true", 1},
    {StateKind::ZBuffer, "UseW", 2},
    {StateKind::Cull, "None", 1},
    {StateKind::Cull, "CW", 2},
    {StateKind::Cull, "CCW", 3},
    {StateKind::Blend, "Zero", 1},
    {StateKind::Blend, "One", 2},
    {StateKind::Blend, "SrcColor", 3},
    {StateKind::Blend, "InvSrcColor", 4},
    {StateKind::Blend, "SrcAlpha", 5},
    {StateKind::Blend, "InvSrcAlpha", 6},
    {StateKind::Blend, "DestAlpha", 7},
    {StateKind::Blend, "InvDestAlpha", 8},
    {StateKind::Blend, "DestColor", 9},
    {StateKind::Blend, "InvDestColor", 10},
    {StateKind::Blend, "SrcAlphaSat", 11},
    {StateKind::Blend, "BlendFactor", 14},
    {StateKind::Blend, "InvBlendFactor", 15},
    {StateKind::BlendOp, "Add", 1},
    {StateKind::BlendOp, "Subtract", 2},
    {StateKind::BlendOp, "RevSubtract", 3},
    {StateKind::BlendOp, "Min", 4},
    {StateKind::BlendOp, "Max", 5},
    {StateKind::Compare, "Never", 1},
    {StateKind::Compare, "Less", 2},
    {StateKind::Compare, "Equal", 3},
    {StateKind::Compare, "LessEqual", 4},
    {StateKind::Compare, "Greater", 5},
    {StateKind::Compare, "NotEqual", 6},
    {StateKind::Compare, "GreaterEqual", 7},
    {StateKind::Compare, "Always", 8},
    {StateKind::Fill, "Point", 1},
    {StateKind::Fill, "Wireframe", 2},
    {StateKind::Fill, "Solid", 3},
    {StateKind::Shade, "Flat", 1},
    {StateKind::Shade, "Gouraud", 2},
    {StateKind::StencilOp, "Keep", 1},
    {StateKind::StencilOp, "Zero", 2},
    {StateKind::StencilOp, "Replace", 3},
    {StateKind::StencilOp, "IncrSat", 4},
    {StateKind::StencilOp, "DecrSat", 5},
    {StateKind::StencilOp, "Invert", 6},
    {StateKind::StencilOp, "Incr", 7},
    {StateKind::StencilOp, "Decr", 8},
    {StateKind::ColorMask, "Red", 1},
    {StateKind::ColorMask, "Green", 2},
    {StateKind::ColorMask, "Blue", 4},
    {StateKind::ColorMask, "Alpha", 8},
    {StateKind::Filter, "None", 0},
    {StateKind::Filter, "Point", 1},
    {StateKind::Filter, "Linear", 2},
    {StateKind::Filter, "Anisotropic", 3},
    {StateKind::Filter, "PyramidalQuad", 6},
    {StateKind::Filter, "GaussianQuad", 7},
    {StateKind::StageOp, "Disable", 1},
    {StateKind::StageOp, "SelectArg1", 2},
    {StateKind::StageOp, "SelectArg2", 3},
    {StateKind::StageOp, "Modulate", 4},
    {StateKind::StageOp, "Modulate2x", 5},
    {StateKind::StageOp, "Modulate4x", 6},
    {StateKind::StageOp, "Add", 7},
    {StateKind::StageOp, "AddSigned", 8},
    {StateKind::StageOp, "AddSigned2x", 9},
    {StateKind::StageOp, "Subtract", 10},
    {StateKind::StageOp, "AddSmooth", 11},
    {StateKind::StageOp, "BlendDiffuseAlpha", 12},
    {StateKind::StageOp, "BlendTextureAlpha", 13},
    {StateKind::StageOp, "BlendFactorAlpha", 14},
    {StateKind::StageOp, "BlendTextureAlphaPM", 15},
    {StateKind::StageOp, "BlendCurrentAlpha", 16},
    {StateKind::StageOp, "PreModulate", 17},
    {StateKind::StageOp, "ModulateAlpha_AddColor", 18},
    {StateKind::StageOp, "ModulateColor_AddAlpha", 19},
    {StateKind::StageOp, "ModulateInvAlpha_AddColor", 20},
    {StateKind::StageOp, "ModulateInvColor_AddAlpha", 21},
    {StateKind::StageOp, "BumpEnvMap", 22},
    {StateKind::StageOp, "BumpEnvMapLuminance", 23},
    {StateKind::StageOp, "DotProduct3", 24},
    {StateKind::StageOp, "MultiplyAdd", 25},
    {StateKind::StageOp, "Lerp", 26},
    {StateKind::StageArg, "Diffuse", 0},
    {StateKind::StageArg, "Current", 1},
    {StateKind::StageArg, "Texture", 2},
    {StateKind::StageArg, "TFactor", 3},
    {StateKind::StageArg, "Specular", 4},
    {StateKind::StageArg, "Temp", 5},
    {StateKind::StageArg, "Constant", 6},
    {StateKind::StageArg, "Complement", 0x10},
    {StateKind::StageArg, "AlphaReplicate", 0x20},
    {StateKind::Address, "Wrap", 1},
    {StateKind::Address, "Mirror", 2},
    {StateKind::Address, "Clamp", 3},
    {StateKind::Address, "Border", 4},
    {StateKind::Address, "MirrorOnce", 5},
};

// Taking the table by reference to an array lets the compiler deduce N, so a table can grow
// without a count to update. The result points into the table, which must therefore outlive every
// use of it.
template <std::size_t N>
const StateInfo* findIn(const StateInfo (&table)[N], std::string_view name) {
    // The loop variable has to stay a reference: its address is returned, and the address of a
    // copy would dangle.
    for (const StateInfo& s : table)
        if (sameName(s.name, name)) return &s;
    // Null means the name is unknown, so callers must test the result before reading it.
    return nullptr;
}

}  // namespace

// Knows pass states only: "MinFilter" gives null here although findSamplerState finds it.
const StateInfo* findPassState(std::string_view name) { return findIn(passStates, name); }
// For "Texture" this returns another entry than findPassState does, with the same kind but a
// different target.
const StateInfo* findSamplerState(std::string_view name) { return findIn(samplerStates, name); }

// Looks up one name within one kind: Compare with "lessequal" gives 4, while Blend with "Keep"
// gives nothing because that name belongs to StencilOp. Kinds without named values, such as Int,
// Float or Color, give nothing for any name.
std::optional<std::uint32_t> namedStateValue(StateKind kind, std::string_view name) {
    // The kind is compared first, so names are compared only among the entries of that kind.
    for (const NamedValue& v : namedValues)
        if (v.kind == kind && sameName(v.name, name)) return v.value;
    // An empty optional keeps an unknown name apart from a name whose value is 0.
    return std::nullopt;
}

}  // namespace platform::shader::internal

// Pass and sampler states and their named values. Numbers are the platform's
// documented ones (CullMode None = 1, Linear = 2, Clamp = 3, Red = 1, ...).
#include "platform/shader/internal/effect_states.h"

#include <cctype>

namespace platform::shader::internal {
namespace {

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k)
        if (std::tolower(static_cast<unsigned char>(a[k])) != std::tolower(static_cast<unsigned char>(b[k]))) return false;
    return true;
}

constexpr StateInfo passStates[] = {
    {"VertexShader", StateKind::Shader},        {"PixelShader", StateKind::Shader},
    {"ZEnable", StateKind::ZBuffer},            {"ZWriteEnable", StateKind::Bool},
    {"ZFunc", StateKind::Compare},              {"CullMode", StateKind::Cull},
    {"FillMode", StateKind::Fill},              {"ShadeMode", StateKind::Shade},
    {"AlphaBlendEnable", StateKind::Bool},      {"SrcBlend", StateKind::Blend},
    {"DestBlend", StateKind::Blend},            {"BlendOp", StateKind::BlendOp},
    {"SeparateAlphaBlendEnable", StateKind::Bool}, {"SrcBlendAlpha", StateKind::Blend},
    {"DestBlendAlpha", StateKind::Blend},       {"BlendOpAlpha", StateKind::BlendOp},
    {"BlendFactor", StateKind::Int},            {"ColorWriteEnable", StateKind::ColorMask},
    {"ColorWriteEnable1", StateKind::ColorMask}, {"ColorWriteEnable2", StateKind::ColorMask},
    {"ColorWriteEnable3", StateKind::ColorMask}, {"AlphaTestEnable", StateKind::Bool},
    {"AlphaRef", StateKind::Int},               {"AlphaFunc", StateKind::Compare},
    {"StencilEnable", StateKind::Bool},         {"StencilFunc", StateKind::Compare},
    {"StencilRef", StateKind::Int},             {"StencilMask", StateKind::Int},
    {"StencilWriteMask", StateKind::Int},       {"StencilFail", StateKind::StencilOp},
    {"StencilZFail", StateKind::StencilOp},     {"StencilPass", StateKind::StencilOp},
    {"ScissorTestEnable", StateKind::Bool},     {"DepthBias", StateKind::Float},
    {"SlopeScaleDepthBias", StateKind::Float},  {"DitherEnable", StateKind::Bool},
    {"Lighting", StateKind::Bool},              {"FogEnable", StateKind::Bool},
    {"SpecularEnable", StateKind::Bool},        {"MultiSampleAntialias", StateKind::Bool},
    {"TextureFactor", StateKind::Int},          {"SRGBWriteEnable", StateKind::Bool},
};

constexpr StateInfo samplerStates[] = {
    {"Texture", StateKind::Texture},    {"MinFilter", StateKind::Filter},    {"MagFilter", StateKind::Filter},
    {"MipFilter", StateKind::Filter},   {"AddressU", StateKind::Address},    {"AddressV", StateKind::Address},
    {"AddressW", StateKind::Address},   {"BorderColor", StateKind::Int},     {"MaxAnisotropy", StateKind::Int},
    {"MaxMipLevel", StateKind::Int},    {"MipMapLodBias", StateKind::Float}, {"SRGBTexture", StateKind::Bool},
};

struct NamedValue {
    StateKind kind;
    const char* name;
    std::uint32_t value;
};

constexpr NamedValue namedValues[] = {
    {StateKind::Bool, "false", 0}, {StateKind::Bool, "true", 1},
    {StateKind::ZBuffer, "false", 0}, {StateKind::ZBuffer, "true", 1}, {StateKind::ZBuffer, "UseW", 2},
    {StateKind::Cull, "None", 1}, {StateKind::Cull, "CW", 2}, {StateKind::Cull, "CCW", 3},
    {StateKind::Blend, "Zero", 1}, {StateKind::Blend, "One", 2}, {StateKind::Blend, "SrcColor", 3},
    {StateKind::Blend, "InvSrcColor", 4}, {StateKind::Blend, "SrcAlpha", 5}, {StateKind::Blend, "InvSrcAlpha", 6},
    {StateKind::Blend, "DestAlpha", 7}, {StateKind::Blend, "InvDestAlpha", 8}, {StateKind::Blend, "DestColor", 9},
    {StateKind::Blend, "InvDestColor", 10}, {StateKind::Blend, "SrcAlphaSat", 11}, {StateKind::Blend, "BlendFactor", 14},
    {StateKind::Blend, "InvBlendFactor", 15},
    {StateKind::BlendOp, "Add", 1}, {StateKind::BlendOp, "Subtract", 2}, {StateKind::BlendOp, "RevSubtract", 3},
    {StateKind::BlendOp, "Min", 4}, {StateKind::BlendOp, "Max", 5},
    {StateKind::Compare, "Never", 1}, {StateKind::Compare, "Less", 2}, {StateKind::Compare, "Equal", 3},
    {StateKind::Compare, "LessEqual", 4}, {StateKind::Compare, "Greater", 5}, {StateKind::Compare, "NotEqual", 6},
    {StateKind::Compare, "GreaterEqual", 7}, {StateKind::Compare, "Always", 8},
    {StateKind::Fill, "Point", 1}, {StateKind::Fill, "Wireframe", 2}, {StateKind::Fill, "Solid", 3},
    {StateKind::Shade, "Flat", 1}, {StateKind::Shade, "Gouraud", 2},
    {StateKind::StencilOp, "Keep", 1}, {StateKind::StencilOp, "Zero", 2}, {StateKind::StencilOp, "Replace", 3},
    {StateKind::StencilOp, "IncrSat", 4}, {StateKind::StencilOp, "DecrSat", 5}, {StateKind::StencilOp, "Invert", 6},
    {StateKind::StencilOp, "Incr", 7}, {StateKind::StencilOp, "Decr", 8},
    {StateKind::ColorMask, "Red", 1}, {StateKind::ColorMask, "Green", 2}, {StateKind::ColorMask, "Blue", 4},
    {StateKind::ColorMask, "Alpha", 8},
    {StateKind::Filter, "None", 0}, {StateKind::Filter, "Point", 1}, {StateKind::Filter, "Linear", 2},
    {StateKind::Filter, "Anisotropic", 3},
    {StateKind::Address, "Wrap", 1}, {StateKind::Address, "Mirror", 2}, {StateKind::Address, "Clamp", 3},
    {StateKind::Address, "Border", 4}, {StateKind::Address, "MirrorOnce", 5},
};

template <std::size_t N>
const StateInfo* findIn(const StateInfo (&table)[N], std::string_view name) {
    for (const StateInfo& s : table)
        if (sameName(s.name, name)) return &s;
    return nullptr;
}

}  // namespace

const StateInfo* findPassState(std::string_view name) { return findIn(passStates, name); }
const StateInfo* findSamplerState(std::string_view name) { return findIn(samplerStates, name); }

std::optional<std::uint32_t> namedStateValue(StateKind kind, std::string_view name) {
    for (const NamedValue& v : namedValues)
        if (v.kind == kind && sameName(v.name, name)) return v.value;
    return std::nullopt;
}

}  // namespace platform::shader::internal

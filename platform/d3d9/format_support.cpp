// The format table and the usage rules walked over it. A format is listed
// once with every use the pipeline implements for it; a usage flag names the
// resource types that take it and what it asks of the format.
#include "platform/d3d9/format_support.h"

#include <algorithm>

namespace platform::d3d9 {
namespace {

struct FormatEntry {
    D3DFORMAT format;
    FormatUse uses;
};

constexpr FormatUse kColourTarget = FormatUse::Sampled | FormatUse::RenderTarget;

constexpr FormatEntry kFormats[] = {
    {D3DFMT_A8R8G8B8, kColourTarget},        {D3DFMT_X8R8G8B8, kColourTarget},
    {D3DFMT_R5G6B5, kColourTarget},          {D3DFMT_A1R5G5B5, FormatUse::Sampled},
    {D3DFMT_X1R5G5B5, FormatUse::Sampled},   {D3DFMT_A4R4G4B4, FormatUse::Sampled},
    {D3DFMT_A8, FormatUse::Sampled},         {D3DFMT_L8, FormatUse::Sampled},
    {D3DFMT_A8L8, FormatUse::Sampled},       {D3DFMT_D16, FormatUse::DepthStencil},
    {D3DFMT_D24X8, FormatUse::DepthStencil}, {D3DFMT_D24S8, FormatUse::DepthStencil},
    {D3DFMT_D32, FormatUse::DepthStencil},   {D3DFMT_VERTEXDATA, FormatUse::VertexData},
    {D3DFMT_INDEX16, FormatUse::IndexData},  {D3DFMT_INDEX32, FormatUse::IndexData},
};

// Presentation converts nothing: a back buffer is shown as it is, so it must
// already have the adapter's colour layout (alpha, when present, is ignored).
struct SwapChainFormat {
    D3DFORMAT adapter;
    D3DFORMAT backBuffer;
};

constexpr SwapChainFormat kSwapChainFormats[] = {
    {D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8},
    {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8},
    {D3DFMT_R5G6B5, D3DFMT_R5G6B5},
};

// Resource kinds as bits, so that a rule names the set of kinds it applies to.
constexpr unsigned kNoKind = 0;
constexpr unsigned kSurface = 1u << 0;
constexpr unsigned kTexture = 1u << 1;
constexpr unsigned kVertexBuffer = 1u << 2;
constexpr unsigned kIndexBuffer = 1u << 3;
constexpr unsigned kCubeTexture = 1u << 4;
constexpr unsigned kVolumeTexture = 1u << 5;
constexpr unsigned kImage = kSurface | kTexture;
constexpr unsigned kAnyTexture = kTexture | kCubeTexture | kVolumeTexture;
constexpr unsigned kBuffer = kVertexBuffer | kIndexBuffer;

unsigned kindOf(D3DRESOURCETYPE type) {
    switch (type) {
    case D3DRTYPE_SURFACE: return kSurface;
    case D3DRTYPE_TEXTURE: return kTexture;
    case D3DRTYPE_CUBETEXTURE: return kCubeTexture;
    case D3DRTYPE_VOLUMETEXTURE: return kVolumeTexture;
    case D3DRTYPE_VERTEXBUFFER: return kVertexBuffer;
    case D3DRTYPE_INDEXBUFFER: return kIndexBuffer;
    default: return kNoKind;
    }
}

struct UsageRule {
    DWORD flag;
    unsigned kinds;   // resource kinds that take the flag; none: never supported
    FormatUse needs;  // what the format must also be good for
    std::string_view problem;
};

constexpr UsageRule kUsageRules[] = {
    {D3DUSAGE_RENDERTARGET, kImage, FormatUse::RenderTarget, "the format cannot be a render target"},
    {D3DUSAGE_DEPTHSTENCIL, kSurface, FormatUse::DepthStencil,
     "depth/stencil buffers are surfaces in D16, D24X8, D24S8 or D32"},
    {D3DUSAGE_DYNAMIC, kAnyTexture | kBuffer, FormatUse::None, "only textures and buffers can be dynamic"},
    {D3DUSAGE_AUTOGENMIPMAP, kAnyTexture, FormatUse::Sampled, "only textures have mip levels"},
    {D3DUSAGE_WRITEONLY, kBuffer, FormatUse::None, "write-only usage applies to buffers"},
    {D3DUSAGE_SOFTWAREPROCESSING, kBuffer, FormatUse::None, "software processing usage applies to buffers"},
    {D3DUSAGE_DONOTCLIP, kBuffer, FormatUse::None, "do-not-clip usage applies to buffers"},
    {D3DUSAGE_POINTS, kBuffer, FormatUse::None, "points usage applies to buffers"},
    {D3DUSAGE_QUERY_FILTER, kImage | kCubeTexture | kVolumeTexture, FormatUse::Sampled, "the format is not filtered"},
    {D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING, kImage, FormatUse::RenderTarget,
     "the format is not a blendable render target"},
    {D3DUSAGE_QUERY_WRAPANDMIP, kAnyTexture, FormatUse::Sampled, "the format is not a texture"},
    {D3DUSAGE_QUERY_SRGBREAD, kNoKind, FormatUse::None, "sRGB reads are not implemented"},
    {D3DUSAGE_QUERY_SRGBWRITE, kNoKind, FormatUse::None, "sRGB writes are not implemented"},
    {D3DUSAGE_QUERY_VERTEXTEXTURE, kNoKind, FormatUse::None, "vertex shaders cannot read textures"},
    {D3DUSAGE_QUERY_LEGACYBUMPMAP, kNoKind, FormatUse::None, "bump mapping is not implemented"},
};

constexpr DWORD knownUsageFlags() {
    DWORD flags = 0;
    for (const UsageRule& rule : kUsageRules) flags |= rule.flag;
    return flags;
}

FormatCheck notAvailable(std::string_view problem) { return {D3DERR_NOTAVAILABLE, problem}; }

// What the resource itself needs of its format before any usage flag.
FormatCheck checkBaseUse(DWORD usage, unsigned kind, FormatUse uses) {
    if (kind == kVertexBuffer) {
        return hasUse(uses, FormatUse::VertexData) ? FormatCheck{}
                                                   : notAvailable("vertex buffers hold D3DFMT_VERTEXDATA");
    }
    if (kind == kIndexBuffer) {
        return hasUse(uses, FormatUse::IndexData) ? FormatCheck{}
                                                  : notAvailable("index buffers hold D3DFMT_INDEX16 or D3DFMT_INDEX32");
    }
    // A render target or depth buffer is judged by its own rule; anything
    // else is an image the device reads.
    if ((usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) != 0) return {};
    return hasUse(uses, FormatUse::Sampled) ? FormatCheck{} : notAvailable("the format cannot be sampled");
}

}  // namespace

FormatUse formatUses(D3DFORMAT format) {
    for (const FormatEntry& entry : kFormats) {
        if (entry.format == format) return entry.uses;
    }
    return FormatUse::None;
}

bool isDisplayFormat(D3DFORMAT format) {
    return std::any_of(std::begin(kSwapChainFormats), std::end(kSwapChainFormats),
                       [&](const SwapChainFormat& entry) { return entry.adapter == format; });
}

bool isBackBufferFormatFor(D3DFORMAT adapterFormat, D3DFORMAT backBufferFormat) {
    return std::any_of(std::begin(kSwapChainFormats), std::end(kSwapChainFormats), [&](const SwapChainFormat& entry) {
        return entry.adapter == adapterFormat && entry.backBuffer == backBufferFormat;
    });
}

FormatCheck checkResourceFormat(DWORD usage, D3DRESOURCETYPE type, D3DFORMAT format) {
    if ((usage & ~knownUsageFlags()) != 0) return {D3DERR_INVALIDCALL, "unknown usage flags"};
    const unsigned kind = kindOf(type);
    if (kind == kNoKind) return notAvailable("volumes on their own are not implemented");
    if ((kind & (kCubeTexture | kVolumeTexture)) != 0 && (usage & D3DUSAGE_RENDERTARGET) != 0)
        return notAvailable("cube and volume textures are not render targets on this device");
    if ((usage & D3DUSAGE_RENDERTARGET) != 0 && (usage & D3DUSAGE_DEPTHSTENCIL) != 0) {
        return notAvailable("a resource cannot be both a render target and a depth/stencil buffer");
    }
    if ((usage & D3DUSAGE_DYNAMIC) != 0 && (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) != 0) {
        return notAvailable("render targets and depth/stencil buffers cannot be dynamic");
    }

    const FormatUse uses = formatUses(format);
    if (FormatCheck base = checkBaseUse(usage, kind, uses); base.result != D3D_OK) return base;
    for (const UsageRule& rule : kUsageRules) {
        if ((usage & rule.flag) == 0) continue;
        if ((rule.kinds & kind) == 0 || !hasUse(uses, rule.needs)) return notAvailable(rule.problem);
    }
    // The platform's answer for a usable texture whose mip levels the device
    // will not fill in by itself.
    if ((usage & D3DUSAGE_AUTOGENMIPMAP) != 0) return {D3DOK_NOAUTOGEN, "mip levels are not generated automatically"};
    return {};
}

bool isDepthStencilMatch(D3DFORMAT renderTargetFormat, D3DFORMAT depthFormat) {
    return hasUse(formatUses(renderTargetFormat), FormatUse::RenderTarget) &&
           hasUse(formatUses(depthFormat), FormatUse::DepthStencil);
}

DWORD multisampleQualityLevels(D3DFORMAT format, D3DMULTISAMPLE_TYPE type) {
    const FormatUse uses = formatUses(format);
    const bool isTarget = hasUse(uses, FormatUse::RenderTarget) || hasUse(uses, FormatUse::DepthStencil);
    return isTarget && type == D3DMULTISAMPLE_NONE ? 1 : 0;
}

}  // namespace platform::d3d9

// Which formats the software device handles, and for what: the adapter
// formats and their back buffers, textures it samples, render targets and
// depth/stencil buffers it writes, buffers it reads. IDirect3D9's Check*
// calls answer from this table, and the device's Create* calls obey it.
#pragma once

#include <d3d9.h>

#include <string_view>

namespace platform::d3d9 {

enum class FormatUse : unsigned {
    None = 0,
    Sampled = 1u << 0,       // textures and plain surfaces that stages and shaders read
    RenderTarget = 1u << 1,  // colour buffers the pipeline writes and blends into
    DepthStencil = 1u << 2,  // depth/stencil surfaces
    VertexData = 1u << 3,    // vertex buffers
    IndexData = 1u << 4,     // index buffers
};

constexpr FormatUse operator|(FormatUse a, FormatUse b) {
    return static_cast<FormatUse>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr bool hasUse(FormatUse set, FormatUse use) {
    return (static_cast<unsigned>(set) & static_cast<unsigned>(use)) == static_cast<unsigned>(use);
}

// Everything a format can be used for; None for a format the device lacks.
FormatUse formatUses(D3DFORMAT format);

// An adapter format: one the display can show (X8R8G8B8, R5G6B5).
bool isDisplayFormat(D3DFORMAT format);

// Whether a swap chain on an adapter in `adapterFormat` may have back buffers
// in `backBufferFormat` (the same in windowed and fullscreen operation).
bool isBackBufferFormatFor(D3DFORMAT adapterFormat, D3DFORMAT backBufferFormat);

// The verdict on a resource: D3D_OK, D3DOK_NOAUTOGEN (usable, but mip levels
// are not generated automatically), D3DERR_NOTAVAILABLE for a combination the
// device lacks, D3DERR_INVALIDCALL for usage flags the platform does not
// define. `problem` says why whenever the result is not D3D_OK.
struct FormatCheck {
    HRESULT result = D3D_OK;
    std::string_view problem;
};
FormatCheck checkResourceFormat(DWORD usage, D3DRESOURCETYPE type, D3DFORMAT format);

// Whether a depth/stencil buffer in `depthFormat` can be used together with
// a render target in `renderTargetFormat`.
bool isDepthStencilMatch(D3DFORMAT renderTargetFormat, D3DFORMAT depthFormat);

// The number of quality levels of `type` for a surface in `format`; 0 when
// the device cannot multisample that surface that way. Only
// D3DMULTISAMPLE_NONE is implemented, with its single level.
DWORD multisampleQualityLevels(D3DFORMAT format, D3DMULTISAMPLE_TYPE type);

}  // namespace platform::d3d9

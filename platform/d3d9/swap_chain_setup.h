// The presentation parameters of CreateDevice and Reset, checked and
// completed as the platform does: a windowed back buffer of size 0 takes the
// window's client size, D3DFMT_UNKNOWN the desktop's format, a count of 0
// means one back buffer; a fullscreen one must match a display mode.
#pragma once

#include <d3d9.h>

namespace platform::d3d9 {

struct SwapChainSetup {
    D3DPRESENT_PARAMETERS params{};   // as completed; written back to the caller
    HWND window = nullptr;            // where frames are shown
    D3DDISPLAYMODE fullscreenMode{};  // the display mode when not windowed
};

// D3D_OK with `setup` filled and `params` completed, or the failure after its
// line for `function`. `focusWindow` stands in for a missing device window.
HRESULT resolveSwapChain(const char* function, HWND focusWindow, D3DPRESENT_PARAMETERS& params, SwapChainSetup& setup);

}  // namespace platform::d3d9

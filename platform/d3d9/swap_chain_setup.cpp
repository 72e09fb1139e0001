// Checks of the presentation parameters, in the order a reader of the failing
// line would want them: the window, the swap chain's shape, its formats, then
// the display mode of a fullscreen chain.
#include "platform/d3d9/swap_chain_setup.h"

#include <string>
#include <vector>

#include "platform/d3d9/call_report.h"
#include "platform/d3d9/display_modes.h"
#include "platform/d3d9/format_support.h"
#include "platform/display/display.h"

namespace platform::d3d9 {
namespace {

// Large enough for any display, small enough that a wrong number fails
// cleanly instead of asking for gigabytes.
constexpr UINT kMaxBackBufferSize = 16384;

// Flags outside this set are refused by resolveSwapChain, so a new one must be added here as well
// as handled.
constexpr DWORD kKnownFlags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER | D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL;

std::string number(UINT value) { return std::to_string(value); }

// The adapter format whose display can show back buffers in `format`.
D3DFORMAT adapterFormatFor(D3DFORMAT format) {
    // The order decides which adapter format wins if a back buffer format fits both.
    for (D3DFORMAT adapter : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5}) {
        if (isBackBufferFormatFor(adapter, format)) return adapter;
    }
    // Tells the caller that no fullscreen mode can show this format.
    return D3DFMT_UNKNOWN;
}

}  // namespace

// Checks the program's parameters, fills in those left at zero or unknown, and finds the
// fullscreen mode. `params` and `setup` are written only at the very end, so after a failure both
// are as the caller left them.
HRESULT resolveSwapChain(const char* function, HWND focusWindow, D3DPRESENT_PARAMETERS& params, SwapChainSetup& setup) {
    // All defaults go into this copy, which keeps the caller's structure untouched until success.
    D3DPRESENT_PARAMETERS p = params;
    // The device window comes first; the focus window only stands in when none is given.
    HWND window = p.hDeviceWindow != nullptr ? p.hDeviceWindow : focusWindow;
    if (window == nullptr) return failCall(D3DERR_INVALIDCALL, function, "no device window and no focus window");
    if (!IsWindow(window)) return failCall(D3DERR_INVALIDCALL, function, "the device window is not a window");

    if (p.BackBufferCount > 1) {
        return failCall(D3DERR_INVALIDCALL, function,
                        number(p.BackBufferCount) + " back buffers asked for; the device has one");
    }
    // Zero stands for the default of one, and the caller sees the 1 in its parameters afterwards.
    if (p.BackBufferCount == 0) p.BackBufferCount = 1;
    // There is no default here: a structure filled with zeros fails, because 0 is not one of the
    // swap effects.
    if (p.SwapEffect != D3DSWAPEFFECT_DISCARD && p.SwapEffect != D3DSWAPEFFECT_FLIP &&
        p.SwapEffect != D3DSWAPEFFECT_COPY) {
        return failCall(D3DERR_INVALIDCALL, function,
                        "swap effect " + number(static_cast<UINT>(p.SwapEffect)) + " does not exist");
    }
    if (p.MultiSampleType != D3DMULTISAMPLE_NONE) {
        return failCall(D3DERR_INVALIDCALL, function, "multisampled back buffers are not implemented");
    }
    if ((p.Flags & ~kKnownFlags) != 0) {
        return failCall(D3DERR_INVALIDCALL, function, "unknown presentation flags " + number(p.Flags));
    }
    const UINT interval = p.PresentationInterval;
    if (interval != D3DPRESENT_INTERVAL_DEFAULT && interval != D3DPRESENT_INTERVAL_ONE &&
        interval != static_cast<UINT>(D3DPRESENT_INTERVAL_IMMEDIATE)) {
        return failCall(D3DERR_INVALIDCALL, function,
                        "presentation interval " + number(interval) + " is not offered (DEFAULT, ONE or IMMEDIATE)");
    }

    const D3DDISPLAYMODE desktop = desktopDisplayMode(display::backend().desktopMode());
    // Stays all zero for a windowed chain, which does not change the display mode.
    D3DDISPLAYMODE mode{};
    if (p.Windowed) {
        if (p.FullScreen_RefreshRateInHz != 0) {
            return failCall(D3DERR_INVALIDCALL, function, "a windowed swap chain has no refresh rate");
        }
        // Must come before the format check, which needs the real format. A windowed chain takes
        // the desktop's format when none is named.
        if (p.BackBufferFormat == D3DFMT_UNKNOWN) p.BackBufferFormat = desktop.Format;
        if (!isBackBufferFormatFor(desktop.Format, p.BackBufferFormat)) {
            return failCall(D3DERR_INVALIDCALL, function,
                            "back buffer format " + number(p.BackBufferFormat) +
                                " cannot be shown on a desktop in format " + number(desktop.Format));
        }
        // Width and height default separately: 640 by 0 keeps the 640 and takes only the height
        // from the window.
        if (p.BackBufferWidth == 0 || p.BackBufferHeight == 0) {
            RECT client{};
            // A client rectangle starts at (0, 0), so right and bottom are its size. If the call
            // fails, the zeros set above remain and each missing side becomes 1.
            GetClientRect(window, &client);
            // A minimised window has no client area; the chain still needs a pixel.
            if (p.BackBufferWidth == 0) p.BackBufferWidth = client.right > 0 ? static_cast<UINT>(client.right) : 1;
            if (p.BackBufferHeight == 0) p.BackBufferHeight = client.bottom > 0 ? static_cast<UINT>(client.bottom) : 1;
        }
    } else {
        // Display modes are listed by adapter format, which may differ from the back buffer's, so
        // the search below needs the translated one.
        const D3DFORMAT adapterFormat = adapterFormatFor(p.BackBufferFormat);
        if (adapterFormat == D3DFMT_UNKNOWN) {
            return failCall(D3DERR_INVALIDCALL, function,
                            "back buffer format " + number(p.BackBufferFormat) + " has no fullscreen display format");
        }
        const std::vector<display::DisplayMode> backendModes = display::backend().modes();
        bool found = false;
        // The size must match exactly, with no nearest mode chosen. A refresh rate of 0 accepts
        // any rate, so the first listed mode of that size and format wins; asking for 75 skips a
        // 60 Hz entry.
        for (const D3DDISPLAYMODE& candidate : displayModesOf(backendModes)) {
            if (candidate.Width == p.BackBufferWidth && candidate.Height == p.BackBufferHeight &&
                candidate.Format == adapterFormat &&
                (p.FullScreen_RefreshRateInHz == 0 || candidate.RefreshRate == p.FullScreen_RefreshRateInHz)) {
                mode = candidate;
                found = true;
                break;
            }
        }
        if (!found) {
            return failCall(D3DERR_INVALIDCALL, function,
                            "no display mode " + number(p.BackBufferWidth) + "x" + number(p.BackBufferHeight) +
                                " in format " + number(adapterFormat) + " at " + number(p.FullScreen_RefreshRateInHz) +
                                " Hz");
        }
    }
    // Placed after both branches so that it also covers sizes taken from the window. 16384 a side
    // still passes, 16385 does not.
    if (p.BackBufferWidth > kMaxBackBufferSize || p.BackBufferHeight > kMaxBackBufferSize) {
        return failCall(D3DERR_INVALIDCALL, function,
                        "back buffer " + number(p.BackBufferWidth) + "x" + number(p.BackBufferHeight) +
                            " is larger than " + number(kMaxBackBufferSize) + " pixels a side");
    }
    // Compares against the resolved back buffer format, so it cannot move above the defaults. The
    // depth format is ignored when no automatic buffer is asked for.
    if (p.EnableAutoDepthStencil && !isDepthStencilMatch(p.BackBufferFormat, p.AutoDepthStencilFormat)) {
        return failCall(D3DERR_INVALIDCALL, function,
                        "depth/stencil format " + number(p.AutoDepthStencilFormat) +
                            " cannot go with back buffer format " + number(p.BackBufferFormat));
    }
    if (!p.EnableAutoDepthStencil && (p.Flags & D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL) != 0) {
        return failCall(D3DERR_INVALIDCALL, function,
                        "D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL without an automatic depth/stencil buffer");
    }

    // Everything has passed. The caller gets the filled-in values back, and `setup` holds the same
    // ones with the window and mode chosen for them.
    params = p;
    setup.params = p;
    setup.window = window;
    setup.fullscreenMode = mode;
    return D3D_OK;
}

}  // namespace platform::d3d9

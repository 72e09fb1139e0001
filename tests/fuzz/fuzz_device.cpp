/*
 * Sets up the debug sink, display backend, window, Direct3D object and device, in that order, on
 * the first fuzzDevice() call. Later calls return the same pointer, so device state left by one
 * input is still there for the next. A step that fails prints its message and aborts, so callers
 * never get null.
 */
#include "tests/fuzz/fuzz_device.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/display/display.h"
#include "platform/display/virtual_backend.h"
#include "platform/kernel/debug_output.h"

namespace covermap_fuzz {
namespace {

[[noreturn]] void setUpFailed(const char* what) {
    std::fprintf(stderr, "covermap fuzz: %s\n", what);
    std::abort();
}

IDirect3DDevice9* makeDevice() {
    platform::kernel::setDebugOutputSink([](std::string_view) {});
    const std::vector<platform::display::DisplayMode> modes = {{640, 480, 32, 60}, {800, 600, 32, 60}};
    platform::display::installBackend(
        std::make_unique<platform::display::VirtualBackend>(modes, platform::display::DisplayMode{800, 600, 32, 60}));

    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.lpszClassName = "FuzzWindow";
    if (RegisterClassA(&windowClass) == 0) setUpFailed("RegisterClassA failed");
    // WS_POPUP gives no border or caption, so the client area is the full 64 by 48 and matches the
    // back buffer below.
    HWND window = CreateWindowExA(0, "FuzzWindow", "Fuzz", WS_POPUP | WS_VISIBLE, 0, 0, 64, 48, nullptr, nullptr,
                                  nullptr, nullptr);
    if (window == nullptr) setUpFailed("CreateWindowExA failed");
    // The Direct3D object and the device live as long as the process.
    static IDirect3D9* const d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (d3d == nullptr) setUpFailed("Direct3DCreate9 failed");

    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = 64;
    p.BackBufferHeight = 48;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.BackBufferCount = 1;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.Windowed = TRUE;
    p.EnableAutoDepthStencil = TRUE;
    p.AutoDepthStencilFormat = D3DFMT_D24S8;
    p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    // Without this flag the back buffer cannot be locked, and effect_device_fuzz.cpp locks the
    // render target to wait for its draws.
    p.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    IDirect3DDevice9* device = nullptr;
    if (FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device)) ||
        device == nullptr)
        setUpFailed("CreateDevice failed");
    return device;
}

}  // namespace

IDirect3DDevice9* fuzzDevice() {
    // Must run once only: a second makeDevice() would abort at RegisterClassA, the class name
    // being taken.
    static IDirect3DDevice9* const device = makeDevice();
    return device;
}

}  // namespace covermap_fuzz

// The pixels of a window's client area as the platform keeps them, for GDI
// to draw into. Internal to the platform.
#pragma once

#include <cstdint>
#include <vector>

#include <windows.h>

namespace platform::user {

struct ClientSurface {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;  // 0x00RRGGBB, top-down, pitch == width
};

// The client surface of a window, or null when hWnd is not a window.
ClientSurface* clientSurface(HWND hWnd);

// Shows the window's client surface on the display (after GDI drawing).
void presentClientSurface(HWND hWnd);

}  // namespace platform::user

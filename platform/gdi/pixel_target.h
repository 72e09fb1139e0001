// The pixels a device context draws into: 32-bit 0x00RRGGBB, top-down, owned by
// someone else (a window's client surface, later a DIB section's bits).
#pragma once

#include <cstdint>

#include <windef.h>

namespace platform::gdi {

struct PixelTarget {
    std::uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int pitch = 0;  // pixels from the start of one row to the next

    bool valid() const { return pixels != nullptr && width > 0 && height > 0 && pitch >= width; }
};

// COLORREF is 0x00BBGGRR; pixels are 0x00RRGGBB.
constexpr std::uint32_t pixelFromColor(COLORREF color) {
    return ((color & 0xFFu) << 16) | (color & 0xFF00u) | ((color >> 16) & 0xFFu);
}
constexpr COLORREF colorFromPixel(std::uint32_t pixel) {
    return ((pixel & 0xFFu) << 16) | (pixel & 0xFF00u) | ((pixel >> 16) & 0xFFu);
}

}  // namespace platform::gdi

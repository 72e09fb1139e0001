// The pixels a device context draws into: 32-bit 0x00RRGGBB, owned by someone
// else (a window's client surface, a DIB section's bits). Row y starts at
// pixels + y * pitch, so a bottom-up DIB is addressed top-down by pointing at
// its last stored row with a negative pitch.
#pragma once

#include <cstdint>

#include <windef.h>

namespace platform::gdi {

struct PixelTarget {
    std::uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int pitch = 0;  // pixels from the start of one row to the one below it; negative for bottom-up storage

    bool valid() const { return pixels != nullptr && width > 0 && height > 0 && (pitch >= width || -pitch >= width); }
};

// COLORREF is 0x00BBGGRR; pixels are 0x00RRGGBB.
constexpr std::uint32_t pixelFromColor(COLORREF color) {
    return ((color & 0xFFu) << 16) | (color & 0xFF00u) | ((color >> 16) & 0xFFu);
}
constexpr COLORREF colorFromPixel(std::uint32_t pixel) {
    return ((pixel & 0xFFu) << 16) | (pixel & 0xFF00u) | ((pixel >> 16) & 0xFFu);
}

}  // namespace platform::gdi

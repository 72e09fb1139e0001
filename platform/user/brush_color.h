// The colour of a class background brush. Brushes belong to GDI, which sits
// above this module, so GDI installs the hook that answers; until it does,
// every non-null brush paints white.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include <windows.h>

namespace platform::user {

// Answers a brush's colour as a 0x00RRGGBB pixel, or false for a brush that
// paints nothing (NULL_BRUSH) or is not a brush. platform::gdi::brushColor fits.
using BrushColorHook = std::function<bool(HBRUSH brush, std::uint32_t& rgb)>;

// Installs the hook (null restores the default). Kept by resetForTests.
void setBrushColorHook(BrushColorHook hook);

// The pixel a brush paints, or nothing for a null or hollow brush.
std::optional<std::uint32_t> brushPixel(HBRUSH brush);

// The pixel the window's class background paints, or nothing.
std::optional<std::uint32_t> windowBackgroundPixel(HWND hWnd);

}  // namespace platform::user

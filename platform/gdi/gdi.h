// GDI's surface for the rest of the platform, beside the public functions:
// device contexts over caller-owned pixels (tests, controls) and the colour
// of a brush (the user module erases window backgrounds with class brushes).
#pragma once

#include <cstdint>

#include <windows.h>

#include "platform/gdi/pixel_target.h"

namespace platform::gdi {

// The colour a brush paints, as a 0x00RRGGBB pixel. False for the hollow
// brush (NULL_BRUSH paints nothing) and for anything that is not a brush.
bool brushColor(HBRUSH brush, std::uint32_t& rgb);

// A device context drawing into pixels the caller owns and keeps alive until
// deleteTargetDc. It starts with the same defaults as a window's DC.
HDC createTargetDc(const PixelTarget& target);
// False when hdc is not a DC made by createTargetDc.
bool deleteTargetDc(HDC hdc);

}  // namespace platform::gdi

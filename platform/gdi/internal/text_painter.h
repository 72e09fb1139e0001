// Putting text pixels into a pixel target: solid fills for opaque text cells
// and underlines, and glyph coverage blended with the text colour. Every
// write is clipped to a rectangle and to the target.
#pragma once

#include "platform/gdi/font_engine.h"
#include "platform/gdi/pixel_target.h"

namespace platform::gdi {

// Rectangles are [left, right) x [top, bottom).
void fillRect(const PixelTarget& target, const RECT& area, const RECT& clip, std::uint32_t pixel);

// The glyph's origin is the pen position on the baseline.
void drawGlyph(const PixelTarget& target, const Glyph& glyph, int penX, int baseline, std::uint32_t pixel,
               const RECT& clip);

}  // namespace platform::gdi

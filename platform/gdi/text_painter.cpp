// Clipped fills and anti-aliased glyph blending over 0x00RRGGBB pixels.
#include "platform/gdi/internal/text_painter.h"

#include <algorithm>

namespace platform::gdi {
namespace {

// Paints solid rectangles and glyph coverage masks into a caller's pixel buffer. fillRect and
// drawGlyph both cut their rectangle to the target and the clip here, then walk rows by a pitch
// counted in pixels, not bytes. With no overlap the result can have right below left or bottom
// below top, so callers must accept inverted edges.
RECT clipToTarget(const PixelTarget& target, const RECT& area, const RECT& clip) {
    RECT r;
    r.left = std::max({area.left, clip.left, LONG{0}});
    r.top = std::max({area.top, clip.top, LONG{0}});
    r.right = std::min({area.right, clip.right, static_cast<LONG>(target.width)});
    r.bottom = std::min({area.bottom, clip.bottom, static_cast<LONG>(target.height)});
    return r;
}

std::uint32_t blend(std::uint32_t dst, std::uint32_t src, std::uint32_t alpha) {
    if (alpha == 255) return src;
    std::uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        std::uint32_t s = (src >> shift) & 0xFF;
        std::uint32_t d = (dst >> shift) & 0xFF;
        // Adding 127 rounds to nearest: s = 3, d = 0, alpha = 230 gives 817 / 255 = 3, where plain
        // division would give 2.
        out |= ((s * alpha + d * (255 - alpha) + 127) / 255) << shift;
    }
    return out;
}

}  // namespace

void fillRect(const PixelTarget& target, const RECT& area, const RECT& clip, std::uint32_t pixel) {
    if (!target.valid()) return;
    RECT r = clipToTarget(target, area, clip);
    for (LONG y = r.top; y < r.bottom; ++y) {
        std::uint32_t* row = target.pixels + static_cast<std::ptrdiff_t>(y) * target.pitch;
        // The max turns an inverted span into an empty one, which std::fill requires.
        std::fill(row + r.left, row + std::max(r.left, r.right), pixel);
    }
}

void drawGlyph(const PixelTarget& target, const Glyph& glyph, int penX, int baseline, std::uint32_t pixel,
               const RECT& clip) {
    if (!target.valid() || glyph.width == 0 || glyph.height == 0) return;
    RECT box{penX + glyph.left, baseline - glyph.top, penX + glyph.left + glyph.width,
             baseline - glyph.top + glyph.height};
    RECT r = clipToTarget(target, box, clip);
    for (LONG y = r.top; y < r.bottom; ++y) {
        std::uint32_t* row = target.pixels + static_cast<std::ptrdiff_t>(y) * target.pitch;
        // Coverage is indexed from the unclipped box: with box.left = -3, column 0 reads
        // coverage[3].
        const std::uint8_t* coverage = glyph.coverage.data() + static_cast<std::ptrdiff_t>(y - box.top) * glyph.width;
        for (LONG x = r.left; x < r.right; ++x) {
            std::uint32_t alpha = coverage[x - box.left];
            if (alpha != 0) row[x] = blend(row[x], pixel, alpha);
        }
    }
}

}  // namespace platform::gdi

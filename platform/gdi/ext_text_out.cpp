// ExtTextOutA: one line of text at a point, placed by the DC's alignment, with
// the option to fill a rectangle in the background colour first (ETO_OPAQUE)
// and to clip the text to it (ETO_CLIPPED). No tabs, prefixes or line breaks:
// every character is drawn as its glyph.
#include <algorithm>
#include <climits>
#include <string_view>
#include <vector>

#include <windows.h>

#include "platform/gdi/codepage_1252.h"
#include "platform/gdi/internal/debug_report.h"
#include "platform/gdi/internal/gdi_registry.h"
#include "platform/gdi/internal/text_painter.h"

using namespace platform::gdi;

namespace {

// Far beyond any target, near enough to zero that positions plus glyph sizes
// cannot overflow.
constexpr long long kCoordinateLimit = 1 << 28;
constexpr RECT kUnclipped{-kCoordinateLimit, -kCoordinateLimit, kCoordinateLimit, kCoordinateLimit};

LONG bounded(long long v) { return static_cast<LONG>(std::clamp(v, -kCoordinateLimit, kCoordinateLimit)); }

RECT boundedRect(const RECT& rect) {
    return RECT{bounded(rect.left), bounded(rect.top), bounded(rect.right), bounded(rect.bottom)};
}

// The cell's left edge for a line `width` pixels wide drawn at x.
long long alignedLeft(int x, long long width, UINT align) {
    switch (align & TA_CENTER) {
    case TA_RIGHT: return x - width;
    case TA_CENTER: return x - width / 2;
    default: return x;
    }
}

// The cell's top for text drawn at y: y names the cell's top, its bottom, or the baseline.
long long alignedTop(int y, const FontMetrics& metrics, UINT align) {
    switch (align & TA_BASELINE) {
    case TA_BOTTOM: return static_cast<long long>(y) - metrics.height;
    case TA_BASELINE: return static_cast<long long>(y) - metrics.ascent;
    default: return y;
    }
}

}  // namespace

BOOL WINAPI ExtTextOutA(HDC hdc, int x, int y, UINT options, const RECT* lprect, LPCSTR lpString, UINT c,
                        const INT* lpDx) {
    if (c > 0 && !lpString) {
        reportBadCall("ExtTextOutA", "null string with a non-zero length");
        return FALSE;
    }
    if (c > static_cast<UINT>(INT_MAX)) {
        reportBadCall("ExtTextOutA", "the length is negative");
        return FALSE;
    }
    if (options & ~static_cast<UINT>(ETO_OPAQUE | ETO_CLIPPED)) {
        reportBadCall("ExtTextOutA", "only ETO_OPAQUE and ETO_CLIPPED are supported");
        return FALSE;
    }
    auto dc = snapshotDc(hdc, "ExtTextOutA");
    if (!dc) return FALSE;
    if (!dc->font) {
        reportBadCall("ExtTextOutA", "no font could be opened");
        return FALSE;
    }
    const Font& font = *dc->font;
    const FontMetrics& metrics = font.metrics();
    std::u32string text = decodeWindows1252(std::string_view(lpString ? lpString : "", c));

    // With a spacing array the caller says how far the pen moves after each character.
    std::vector<long long> advances(text.size());
    long long width = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        advances[i] = lpDx ? lpDx[i] : font.advance(text[i]);
        width = std::clamp(width + advances[i], -kCoordinateLimit, kCoordinateLimit);
    }
    long long left = alignedLeft(x, width, dc->textAlign);
    long long top = alignedTop(y, metrics, dc->textAlign);

    // The rectangle means something only with an option that names it.
    RECT rect = lprect ? boundedRect(*lprect) : kUnclipped;
    RECT clip = (lprect && (options & ETO_CLIPPED)) ? rect : kUnclipped;
    std::uint32_t background = pixelFromColor(dc->bkColor);
    if (lprect && (options & ETO_OPAQUE)) fillRect(dc->target, rect, kUnclipped, background);
    if (dc->bkMode == OPAQUE && !text.empty()) {
        RECT cell{bounded(left), bounded(top), bounded(left + width), bounded(top + metrics.height)};
        fillRect(dc->target, cell, clip, background);
    }
    std::uint32_t ink = pixelFromColor(dc->textColor);
    int baseline = bounded(top + metrics.ascent);
    long long pen = left;
    for (std::size_t i = 0; i < text.size(); ++i) {
        drawGlyph(dc->target, font.glyph(text[i]), bounded(pen), baseline, ink, clip);
        pen = std::clamp(pen + advances[i], -kCoordinateLimit, kCoordinateLimit);
    }
    markDrawn(hdc);
    return TRUE;
}

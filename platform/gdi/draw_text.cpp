// DrawTextA: lays the text out in lines inside a rectangle, aligns them,
// and paints them (cells first in OPAQUE mode, then glyphs and prefix
// underlines), or with DT_CALCRECT only measures.
#include <algorithm>
#include <cstring>
#include <limits>

#include <windows.h>

#include "platform/gdi/internal/debug_report.h"
#include "platform/gdi/internal/gdi_registry.h"
#include "platform/gdi/internal/text_layout.h"
#include "platform/gdi/internal/text_painter.h"

using namespace platform::gdi;

namespace {

// The platform's tab stops are eight average characters apart.
constexpr int kTabStopChars = 8;

// Far beyond any target, near enough to zero that positions plus text widths
// cannot overflow.
constexpr LONG kCoordinateLimit = 1 << 28;

// Each edge is limited on its own, so an inverted rectangle stays inverted. With every edge within
// 2^28 of zero, right minus left is at most 2^29 and fits an int.
RECT boundedRect(const RECT& rect) {
    auto bound = [](LONG v) { return std::clamp(v, -kCoordinateLimit, kCoordinateLimit); };
    return RECT{bound(rect.left), bound(rect.top), bound(rect.right), bound(rect.bottom)};
}

// Adds in 64 bits and saturates. DT_CALCRECT starts from the caller's unbounded left and top, so a
// left of 2147483600 plus a width of 100 gives 2147483647 instead of wrapping negative.
LONG offsetBy(LONG origin, long long distance) {
    long long sum = origin + distance;
    return static_cast<LONG>(
        std::clamp<long long>(sum, std::numeric_limits<LONG>::min(), std::numeric_limits<LONG>::max()));
}

// Top-left corner of one line's cell. The baseline, the pen and the underline rows are all derived
// from it.
struct LineBox {
    int x = 0;
    int top = 0;
};

// DT_CENTER wins when both flags are set. A line wider than the rectangle overhangs it: 140 pixels
// centred in 0..100 start at -20, and right-aligned at -40.
int alignedX(const RECT& rect, int width, UINT format) {
    if (format & DT_CENTER) return rect.left + (rect.right - rect.left - width) / 2;
    if (format & DT_RIGHT) return rect.right - width;
    return rect.left;
}

// Vertical placement applies to single lines only.
int firstLineTop(const RECT& rect, int lineHeight, UINT format) {
    if (!(format & DT_SINGLELINE)) return rect.top;
    // A 16-pixel line in rows 10..50 starts at 10 + 24 / 2 = 22. A line taller than the rectangle
    // starts above it.
    if (format & DT_VCENTER) return rect.top + (rect.bottom - rect.top - lineHeight) / 2;
    if (format & DT_BOTTOM) return rect.bottom - lineHeight;
    return rect.top;
}

// The background of the whole line goes down before any glyph; filling it cell by cell would erase
// the parts of a glyph that reach into its neighbour's cell.
void paintLine(const PixelTarget& target, const Font& font, std::span<const TextCell> cells, const TextLine& line,
               const LayoutRules& rules, LineBox box, const DcSnapshot& dc, const RECT& clip) {
    const FontMetrics& metrics = font.metrics();
    if (dc.bkMode == OPAQUE) {
        RECT cell{box.x, box.top, box.x + line.width, box.top + metrics.height};
        fillRect(target, cell, clip, pixelFromColor(dc.bkColor));
    }
    std::uint32_t ink = pixelFromColor(dc.textColor);
    int baseline = box.top + metrics.ascent;
    AdvanceFunction advance = [&font](char32_t ch) { return font.advance(ch); };
    // The pen counts from the line's start, not from the target's edge, so tab stops do not shift
    // with the alignment. The rules are the ones the layout was given.
    int pen = 0;
    for (std::size_t i = line.begin; i < line.end; ++i) {
        const TextCell& cell = cells[i];
        int width = cellAdvance(cell.ch, pen, rules, advance);
        // Control characters draw no glyph, but their width still moves the pen below.
        if (cell.ch >= 0x20) drawGlyph(target, font.glyph(cell.ch), box.x + pen, baseline, ink, clip);
        if (cell.underlined) {
            // The underline spans the character's full advance rather than its ink, so
            // neighbouring underlined cells join without gaps.
            int top = baseline + metrics.underlinePosition;
            RECT underline{box.x + pen, top, box.x + pen + width, top + metrics.underlineThickness};
            fillRect(target, underline, clip, ink);
        }
        pen += width;
    }
}

}  // namespace

int WINAPI DrawTextA(HDC hdc, LPCSTR lpchText, int cchText, LPRECT lprc, UINT format) {
    if (!lpchText || !lprc) {
        reportBadCall("DrawTextA", "null text or rectangle");
        return 0;
    }
    auto dc = snapshotDc(hdc, "DrawTextA");
    if (!dc) return 0;
    if (!dc->font) {
        reportBadCall("DrawTextA", "no font could be opened");
        return 0;
    }
    const Font& font = *dc->font;
    const FontMetrics& metrics = font.metrics();

    // Any negative count means the text ends at its terminating zero; otherwise exactly that many
    // bytes are taken.
    std::size_t length = cchText < 0 ? std::strlen(lpchText) : static_cast<std::size_t>(cchText);
    std::vector<TextCell> cells = textCells(std::string_view(lpchText, length), !(format & DT_NOPREFIX));
    // A bounded copy for layout and painting. The caller's own rectangle stays as it was, because
    // DT_CALCRECT measures from its exact corner.
    const RECT rect = boundedRect(*lprc);
    LayoutRules rules;
    rules.singleLine = (format & DT_SINGLELINE) != 0;
    rules.wordBreak = (format & DT_WORDBREAK) != 0;
    rules.maxWidth = rect.right - rect.left;
    // Zero stands for tabs that are not expanded. With an average width of 7, stops fall every 56
    // pixels.
    rules.tabStop = (format & DT_EXPANDTABS) ? kTabStopChars * metrics.aveCharWidth : 0;
    AdvanceFunction advance = [&font](char32_t ch) { return font.advance(ch); };
    std::vector<TextLine> lines = layoutLines(cells, rules, advance);

    int lineHeight = metrics.height;
    int textHeight = static_cast<int>(lines.size()) * lineHeight;
    // Measuring ends here, before anything is painted or the DC is marked as drawn. Only right and
    // bottom change; the incoming width has already served as the limit for word breaks.
    if (format & DT_CALCRECT) {
        int textWidth = 0;
        for (const TextLine& line : lines) textWidth = std::max(textWidth, line.width);
        lprc->right = offsetBy(lprc->left, textWidth);
        lprc->bottom = offsetBy(lprc->top, textHeight);
        return textHeight;
    }
    if (lines.empty()) return 0;

    int top = firstLineTop(rect, lineHeight, format);
    // DT_NOCLIP still passes a rectangle, one as large as the coordinate limit, so the painting
    // code needs no separate unclipped path.
    RECT clip =
        (format & DT_NOCLIP) ? RECT{-kCoordinateLimit, -kCoordinateLimit, kCoordinateLimit, kCoordinateLimit} : rect;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        int lineTop = top + static_cast<int>(i) * lineHeight;
        // Line tops only grow, so no later line could be visible either, and stopping here keeps
        // them from growing towards overflow.
        if (lineTop > kCoordinateLimit) break;  // far below any target
        paintLine(dc->target, font, cells, lines[i], rules, {alignedX(rect, lines[i].width, format), lineTop}, *dc,
                  clip);
    }
    markDrawn(hdc);
    // For text moved down inside the rectangle, the height counts from the rectangle's top.
    return top - rect.top + textHeight;
}

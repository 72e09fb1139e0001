// DrawTextA into a small pixel target: placement and alignment, colours and
// background modes, clipping, measuring with DT_CALCRECT, prefixes, lines.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "canvas.h"

using gdi_test::Canvas;
using gdi_test::extentOf;
using gdi_test::kWhite;

namespace {

// Checks DrawTextA by drawing on a Canvas and comparing its return value and the box of changed
// pixels with figures measured from the same DC. Expected positions come from metricsOf and
// extentOf, so they follow whatever font the DC holds. Tests that look for glyph ink set
// TRANSPARENT first, which keeps the background fill out of the ink box. A failed metrics call is
// reported but does not stop the test, which then goes on with zeroed metrics.
TEXTMETRICA metricsOf(HDC dc) {
    TEXTMETRICA tm{};
    EXPECT_TRUE(GetTextMetricsA(dc, &tm));
    return tm;
}

}  // namespace

TEST(DrawTextPlacement, HorizontalAlignment) {
    struct Case {
        UINT format;
        const char* name;
    };
    const Case cases[] = {{DT_LEFT, "left"}, {DT_CENTER, "centre"}, {DT_RIGHT, "right"}};
    for (const Case& c : cases) {
        // A new canvas for each case keeps ink from the previous alignment out of the box.
        Canvas canvas(200, 40);
        SetBkMode(canvas.dc(), TRANSPARENT);
        SIZE extent = extentOf(canvas.dc(), "Hello");
        RECT rect{0, 0, 200, 40};
        ASSERT_EQ(DrawTextA(canvas.dc(), "Hello", -1, &rect, c.format | DT_SINGLELINE), extent.cy) << c.name;
        // Expected left edge of the text cell: with an extent of 30 in the 200 wide rectangle,
        // DT_CENTER gives 85, DT_RIGHT 170 and DT_LEFT 0.
        int left = c.format == DT_CENTER ? (200 - extent.cx) / 2 : c.format == DT_RIGHT ? 200 - extent.cx : 0;
        auto ink = canvas.inkBox();
        ASSERT_TRUE(ink.has_value()) << c.name;
        double inkCentre = (ink->left + ink->right) / 2.0;
        // Ink rarely fills its cell evenly, because glyphs carry blank space at their sides, so
        // the centre may be off by two pixels.
        EXPECT_NEAR(inkCentre, left + extent.cx / 2.0, 2.0) << c.name;
        EXPECT_GE(ink->left, left) << c.name;
        EXPECT_LE(ink->right, left + extent.cx + 1) << c.name;
    }
}

TEST(DrawTextPlacement, VerticalAlignmentOfASingleLine) {
    struct Case {
        UINT format;
        const char* name;
    };
    const Case cases[] = {{DT_TOP, "top"}, {DT_VCENTER, "vcentre"}, {DT_BOTTOM, "bottom"}};
    for (const Case& c : cases) {
        Canvas canvas(120, 60);
        SetBkMode(canvas.dc(), TRANSPARENT);
        TEXTMETRICA tm = metricsOf(canvas.dc());
        // Expected top of the line: with a height of 16 in 60 rows, DT_VCENTER gives 22, DT_BOTTOM
        // 44 and DT_TOP 0. The return value adds the height again, so these cases return 38, 60
        // and 16.
        int top = c.format == DT_VCENTER ? (60 - tm.tmHeight) / 2 : c.format == DT_BOTTOM ? 60 - tm.tmHeight : 0;
        RECT rect{0, 0, 120, 60};
        // The result counts from the rectangle's top to the text's bottom.
        EXPECT_EQ(DrawTextA(canvas.dc(), "Hello", -1, &rect, c.format | DT_SINGLELINE | DT_CENTER), top + tm.tmHeight)
            << c.name;
        auto ink = canvas.inkBox();
        ASSERT_TRUE(ink.has_value()) << c.name;
        EXPECT_GE(ink->top, top) << c.name;
        // No descenders in "Hello": the ink ends on the baseline.
        EXPECT_NEAR(ink->bottom, top + tm.tmAscent, 1) << c.name;
        EXPECT_NEAR((ink->left + ink->right) / 2.0, 60.0, 2.0) << c.name;
    }
}

TEST(DrawTextPlacement, VerticalFlagsNeedASingleLine) {
    Canvas canvas(120, 60);
    SetBkMode(canvas.dc(), TRANSPARENT);
    TEXTMETRICA tm = metricsOf(canvas.dc());
    RECT rect{0, 0, 120, 60};
    // Without DT_SINGLELINE the DT_BOTTOM flag has no effect: the result is one line height, not
    // 60, and the ink stays in the first line at the top.
    EXPECT_EQ(DrawTextA(canvas.dc(), "Hello", -1, &rect, DT_BOTTOM), tm.tmHeight);
    auto ink = canvas.inkBox();
    ASSERT_TRUE(ink.has_value());
    EXPECT_LE(ink->bottom, tm.tmHeight);
}

TEST(DrawTextColours, InkIsTheTextColourBlendedOverTheBackground) {
    Canvas canvas(120, 30);
    SetBkMode(canvas.dc(), TRANSPARENT);
    // Three different channel values, so a swap of red and blue would show in the pixels.
    SetTextColor(canvas.dc(), RGB(200, 30, 40));
    RECT rect{0, 0, 120, 30};
    ASSERT_GT(DrawTextA(canvas.dc(), "Mill", -1, &rect, DT_SINGLELINE | DT_CENTER | DT_VCENTER), 0);
    const double text[3] = {200, 30, 40};
    bool solid = false;
    bool blended = false;
    int inked = 0;
    for (std::uint32_t p : canvas.pixels()) {
        if (p == kWhite) continue;
        ++inked;
        // Pixels hold red in the high byte, so RGB(200, 30, 40) reads back as 0xC81E28, the
        // reverse of the COLORREF byte order.
        solid = solid || p == 0xC81E28;
        // Green runs from 30 at full ink to 255 on bare white. The limits 60 and 225 leave out
        // pixels close to either end, so one that passes is a real mixture.
        blended = blended || (p != 0xC81E28 && (p >> 8 & 0xFF) > 60 && (p >> 8 & 0xFF) < 225);
        // Every channel sits the same fraction of the way from white to the text colour.
        const double channel[3] = {double(p >> 16 & 0xFF), double(p >> 8 & 0xFF), double(p & 0xFF)};
        // Green spans 225 steps, the widest range of the three, so it gives the coverage with the
        // least rounding error. A green of 142 means alpha 0.502, which predicts red near 227 and
        // blue near 147; the tolerance of 1.5 absorbs rounding.
        double alpha = (255 - channel[1]) / (255 - text[1]);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(channel[i], 255 - alpha * (255 - text[i]), 1.5) << std::hex << p;
    }
    EXPECT_GT(inked, 20);
    EXPECT_TRUE(solid) << "the stems of a bold font are fully covered";
    EXPECT_TRUE(blended) << "edges are anti-aliased";
}

TEST(DrawTextColours, OpaqueModeFillsTheTextCells) {
    for (int mode : {OPAQUE, TRANSPARENT}) {
        Canvas canvas(120, 40);
        HDC dc = canvas.dc();
        SetBkMode(dc, mode);
        SetBkColor(dc, RGB(0, 0, 255));
        SIZE extent = extentOf(dc, "Hi");
        // Starting at (10, 10) leaves a white margin on all sides of the cell, where a fill that
        // is too large would show.
        RECT rect{10, 10, 110, 40};
        ASSERT_EQ(DrawTextA(dc, "Hi", -1, &rect, DT_SINGLELINE), extent.cy);
        bool opaque = mode == OPAQUE;
        // The cell's top and bottom rows hold no ink: only the fill shows there.
        for (int x = 10; x < 10 + extent.cx; ++x) {
            EXPECT_EQ(canvas.at(x, 10), opaque ? 0x0000FFu : kWhite) << "mode " << mode << " x " << x;
            EXPECT_EQ(canvas.at(x, 10 + extent.cy - 1), opaque ? 0x0000FFu : kWhite) << "mode " << mode;
        }
        // Nothing outside the cell.
        EXPECT_EQ(canvas.at(9, 10), kWhite);
        // The extent is a size, so 10 + extent.cx is the first column past the cell and must stay
        // white in both modes.
        EXPECT_EQ(canvas.at(10 + extent.cx, 10), kWhite);
        EXPECT_EQ(canvas.at(10, 10 + extent.cy), kWhite);
        EXPECT_EQ(canvas.at(10, 9), kWhite);
    }
}

TEST(DrawTextClipping, InkStaysInTheRectangleUnlessNoClip) {
    struct Case {
        RECT rect;
        UINT format;
        bool inside;
    };
    // Ten W's are far wider than any of these rectangles, so each case has ink to cut, and
    // DT_NOCLIP must let it spill.
    const Case cases[] = {
        {{20, 20, 60, 40}, DT_SINGLELINE, true},
        {{20, 20, 60, 27}, DT_SINGLELINE, true},  // shorter than a line
        {{30, 20, 50, 40}, DT_SINGLELINE | DT_CENTER, true},
        {{20, 20, 60, 40}, DT_SINGLELINE | DT_NOCLIP, false},
        {{20, 20, 60, 27}, DT_NOCLIP, false},
    };
    for (const Case& c : cases) {
        Canvas canvas(160, 60);
        SetBkMode(canvas.dc(), TRANSPARENT);
        RECT rect = c.rect;
        DrawTextA(canvas.dc(), "WWWWWWWWWW", -1, &rect, c.format);
        auto ink = canvas.inkBox();
        // Clipping must shorten the text, not drop it: even the rectangle of 7 rows has to show
        // some ink.
        ASSERT_TRUE(ink.has_value());
        // One side out of bounds is enough to make this false, so the DT_NOCLIP cases pass without
        // spilling on every side.
        bool inside = ink->left >= c.rect.left && ink->top >= c.rect.top && ink->right <= c.rect.right &&
                      ink->bottom <= c.rect.bottom;
        EXPECT_EQ(inside, c.inside) << "format " << c.format << " rect " << c.rect.left << "," << c.rect.top << ","
                                    << c.rect.right << "," << c.rect.bottom;
    }
}

TEST(DrawTextClipping, TextPastTheTargetsEdgesIsCut) {
    // The first two rectangles cross the top left and bottom right corners of the 160 by 60
    // target. The third starts so far left that eight W's end before column 0.
    const RECT rects[] = {{-30, -6, 10, 10}, {130, 50, 400, 100}, {-1000, 20, -900, 40}};
    for (RECT rect : rects) {
        Canvas canvas(160, 60);
        // With a green background the whole cell counts as ink, so visibility does not hang on
        // where the glyph strokes fall.
        SetBkMode(canvas.dc(), OPAQUE);
        SetBkColor(canvas.dc(), RGB(0, 255, 0));
        EXPECT_GT(DrawTextA(canvas.dc(), "WWWWWWWW", -1, &rect, DT_SINGLELINE | DT_NOCLIP), 0);
        // Gives true for left edges of -30 and 130 and false for -1000. The return value must be
        // positive in all three cases, since text off the target is no failure.
        bool visible = rect.left < 160 && rect.left > -900;
        EXPECT_EQ(canvas.inkBox().has_value(), visible) << rect.left;
    }
}

TEST(DrawTextClipping, ExtremeRectanglesAreHandled) {
    constexpr LONG kMin = std::numeric_limits<LONG>::min();
    constexpr LONG kMax = std::numeric_limits<LONG>::max();
    Canvas canvas(40, 20);
    HDC dc = canvas.dc();
    int line = extentOf(dc, "x").cy;
    // The width of this rectangle is 4294967295, more than a 32-bit LONG can hold, so centring or
    // wrapping that subtracts in LONG would overflow.
    RECT everything{kMin, kMin, kMax, kMax};
    EXPECT_GT(DrawTextA(dc, "x\ny", -1, &everything, DT_CENTER | DT_WORDBREAK), 0);
    EXPECT_GT(DrawTextA(dc, "x", -1, &everything, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOCLIP), 0);
    // Measuring at the edge of the coordinate range saturates instead of wrapping.
    RECT edge{kMax - 2, kMax - 2, kMax - 2, kMax - 2};
    // The result is still the full line height although the rectangle can grow by only 2 before it
    // reaches kMax, so it can't be taken from bottom minus top after saturation.
    EXPECT_EQ(DrawTextA(dc, "xyz", -1, &edge, DT_CALCRECT), line);
    EXPECT_EQ(edge.right, kMax);
    EXPECT_EQ(edge.bottom, kMax);
}

TEST(DrawTextMeasure, CalcRectReportsTheExtentAndDrawsNothing) {
    Canvas canvas(100, 40);
    HDC dc = canvas.dc();
    int line = metricsOf(dc).tmHeight;
    struct Case {
        const char* text;
        int count;
        UINT format;
        const char* widest;  // the line whose extent sets the width
        int lines;
    };
    // A trailing newline adds no line, so "abcd\r\nef\n" counts two, and an empty string counts
    // none. Under DT_SINGLELINE the newline neither breaks the line nor adds width, hence
    // "abcdef".
    const Case cases[] = {
        {"Hello world", -1, DT_SINGLELINE, "Hello world", 1},
        {"Hello world", 5, DT_SINGLELINE, "Hello", 1},
        {"ab\ncdef", -1, 0, "cdef", 2},
        {"abcd\r\nef\n", -1, 0, "abcd", 2},
        {"ab\ncdef", -1, DT_SINGLELINE, "abcdef", 1},
        {"", -1, 0, "", 0},
        // Prefix handling changes what is measured.
        {"&File", -1, 0, "File", 1},
        {"&File", -1, DT_NOPREFIX, "&File", 1},
        {"a&&b", -1, 0, "a&b", 1},
        {"a&&b", -1, DT_NOPREFIX, "a&&b", 1},
    };
    for (const Case& c : cases) {
        // An empty rectangle away from the origin shows that measuring keeps left and top and sets
        // right and bottom from them: two lines give a bottom of 7 + 2 * line.
        RECT rect{5, 7, 5, 7};
        int height = DrawTextA(dc, c.text, c.count, &rect, c.format | DT_CALCRECT);
        EXPECT_EQ(height, c.lines * line) << c.text;
        EXPECT_EQ(rect.left, 5);
        EXPECT_EQ(rect.top, 7);
        EXPECT_EQ(rect.right - rect.left, extentOf(dc, c.widest).cx) << c.text << " format " << c.format;
        EXPECT_EQ(rect.bottom - rect.top, c.lines * line) << c.text;
    }
    // All cases share one canvas, so this single check covers every measuring call above.
    EXPECT_FALSE(canvas.inkBox().has_value());
}

TEST(DrawTextMeasure, WordBreakWrapsWithinTheRectangleWidth) {
    Canvas canvas(200, 80);
    HDC dc = canvas.dc();
    int line = metricsOf(dc).tmHeight;
    // Just wide enough for "three four". "one two three" does not fit, so the break falls after
    // "two" and gives two lines.
    int width = extentOf(dc, "three four").cx;
    RECT rect{0, 0, width, 0};
    EXPECT_EQ(DrawTextA(dc, "one two three four", -1, &rect, DT_WORDBREAK | DT_CALCRECT), 2 * line);
    EXPECT_EQ(rect.right, width);
    EXPECT_EQ(rect.bottom, 2 * line);

    // Drawn, the second line lands one line below the first.
    SetBkMode(dc, TRANSPARENT);
    RECT drawn{0, 0, width, 80};
    EXPECT_EQ(DrawTextA(dc, "one two three four", -1, &drawn, DT_WORDBREAK), 2 * line);
    auto ink = canvas.inkBox();
    ASSERT_TRUE(ink.has_value());
    // Ink below the first line's height proves that the second line was drawn and not only
    // counted.
    EXPECT_GT(ink->bottom, line);
    EXPECT_LE(ink->bottom, 2 * line);
    EXPECT_LE(ink->right, width);
}

TEST(DrawTextLines, MultiLineTextStacksLines) {
    struct Case {
        UINT format;
        int lines;
    };
    for (Case c : {Case{0, 2}, Case{DT_SINGLELINE, 1}}) {
        Canvas canvas(100, 60);
        SetBkMode(canvas.dc(), TRANSPARENT);
        int line = metricsOf(canvas.dc()).tmHeight;
        RECT rect{0, 0, 100, 60};
        EXPECT_EQ(DrawTextA(canvas.dc(), "Hi\nHi", -1, &rect, c.format), c.lines * line);
        auto ink = canvas.inkBox();
        ASSERT_TRUE(ink.has_value());
        // The ink must end within the last expected line: below the first line for two lines, and
        // within it when DT_SINGLELINE joins them.
        EXPECT_GT(ink->bottom, (c.lines - 1) * line) << c.format;
        EXPECT_LE(ink->bottom, c.lines * line) << c.format;
    }
}

TEST(DrawTextPrefix, ThePrefixedCharacterIsUnderlined) {
    struct Case {
        const char* text;
        UINT format;
        bool underlined;
    };
    // Only a single & with prefixes enabled underlines. "&&" stands for a literal ampersand, and
    // DT_NOPREFIX draws the & as it is.
    const Case cases[] = {{"&l", 0, true}, {"l", 0, false}, {"&&l", 0, false}, {"&l", DT_NOPREFIX, false}};
    for (const Case& c : cases) {
        Canvas canvas(60, 30);
        SetBkMode(canvas.dc(), TRANSPARENT);
        TEXTMETRICA tm = metricsOf(canvas.dc());
        RECT rect{0, 0, 60, 30};
        DrawTextA(canvas.dc(), c.text, -1, &rect, c.format);
        // "l" and "&" stand on the baseline: only an underline reaches below it.
        bool below = false;
        // Row tmAscent is the first one under the baseline. It is skipped so that a blended edge
        // there does not pass for an underline.
        for (int y = tm.tmAscent + 1; y < tm.tmHeight; ++y)
            for (int x = 0; x < 60; ++x) below = below || canvas.at(x, y) != kWhite;
        EXPECT_EQ(below, c.underlined) << c.text << " format " << c.format;
    }
}

TEST(DrawTextFailures, WrongCallsFailWithOneDebugLine) {
    Canvas canvas(40, 20);
    HDC dc = canvas.dc();
    HDC stale = nullptr;
    {
        // The canvas deletes its DC at the end of this block, which leaves stale holding a handle
        // that used to be valid.
        Canvas gone(4, 4);
        stale = gone.dc();
    }
    // Four ways to be wrong: null, a deleted DC, a live GDI object of another kind, and a number
    // that was not obtained from GDI.
    const HDC badDcs[] = {nullptr, stale, reinterpret_cast<HDC>(GetStockObject(SYSTEM_FONT)),
                          reinterpret_cast<HDC>(std::uintptr_t{0x1234})};
    for (HDC bad : badDcs) {
        // A capture for each call makes the count of one line apply to that call alone.
        gdi_test::DebugCapture capture;
        RECT rect{0, 0, 40, 20};
        EXPECT_EQ(DrawTextA(bad, "x", -1, &rect, 0), 0);
        ASSERT_EQ(capture.lines.size(), 1u);
        EXPECT_NE(capture.lines[0].find("DrawTextA"), std::string::npos);
    }
    struct Case {
        const char* text;
        bool withRect;
    };
    // With both arguments null there is still a single line, so the call must stop at the first
    // problem it reports.
    for (Case c : {Case{nullptr, true}, Case{"x", false}, Case{nullptr, false}}) {
        gdi_test::DebugCapture capture;
        RECT rect{0, 0, 40, 20};
        EXPECT_EQ(DrawTextA(dc, c.text, -1, c.withRect ? &rect : nullptr, 0), 0);
        EXPECT_EQ(capture.lines.size(), 1u);
    }
    // Has to come before the last call, which succeeds and leaves ink.
    EXPECT_FALSE(canvas.inkBox().has_value());
    // The DC is still good after the failures.
    RECT rect{0, 0, 40, 20};
    EXPECT_GT(DrawTextA(dc, "x", -1, &rect, 0), 0);
}

// GDI objects and DC attributes: stock objects, fonts from CreateFontA,
// selection and deletion, brush colours, device capabilities, the DC's
// defaults, and the failure values of wrong calls.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <set>

#include "canvas.h"

using gdi_test::Canvas;
using gdi_test::extentOf;

namespace {

// Exercises GDI objects through the DC of a small Canvas. A font's path is the usual one: arial
// creates the handle, SelectObject puts it into the DC, and the metrics and extents are read back
// from the DC, not from the handle. The test that creates a font also deletes it, normally after
// selecting something else. Stock objects are shared by all users, so nothing a test does may
// change them. DebugCapture collects the debug lines that wrong calls write, and the tests expect
// one line for each.
HFONT arial(int height, int weight = FW_NORMAL, bool italic = false) {
    return CreateFontA(height, 0, 0, 0, weight, italic, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, VARIABLE_PITCH | FF_SWISS, "Arial");
}

TEXTMETRICA metricsOf(HDC dc) {
    // Zeroed first, so that if the call fails without writing, the caller's checks see zeros and
    // not stray memory. The failure itself is recorded and the test goes on.
    TEXTMETRICA tm{};
    EXPECT_TRUE(GetTextMetricsA(dc, &tm));
    return tm;
}

}  // namespace

TEST(StockObjects, EachIndexHasItsOwnObject) {
    const int indices[] = {WHITE_BRUSH, LTGRAY_BRUSH, GRAY_BRUSH, DKGRAY_BRUSH, BLACK_BRUSH,
                           NULL_BRUSH,  WHITE_PEN,    BLACK_PEN,  SYSTEM_FONT,  DEFAULT_GUI_FONT};
    // A set keeps equal handles once, so two indices sharing an object would leave it smaller than
    // the list.
    std::set<HGDIOBJ> seen;
    for (int index : indices) {
        HGDIOBJ object = GetStockObject(index);
        ASSERT_NE(object, nullptr) << index;
        EXPECT_EQ(GetStockObject(index), object) << "stock objects are shared";
        seen.insert(object);
    }
    EXPECT_EQ(seen.size(), std::size(indices));
    // Created after the valid lookups, so that the two lines counted belong to the two wrong
    // indices.
    gdi_test::DebugCapture capture;
    EXPECT_EQ(GetStockObject(-1), nullptr);
    EXPECT_EQ(GetStockObject(99), nullptr);
    EXPECT_EQ(capture.lines.size(), 2u);
}

TEST(StockObjects, BrushColours) {
    struct Case {
        int index;
        // False for the null brush, which paints nothing, and for the pen and the font, which are
        // valid handles of another kind.
        bool paints;
        std::uint32_t rgb;
    };
    const Case cases[] = {
        {WHITE_BRUSH, true, 0xFFFFFF},  {LTGRAY_BRUSH, true, 0xC0C0C0}, {GRAY_BRUSH, true, 0x808080},
        {DKGRAY_BRUSH, true, 0x404040}, {BLACK_BRUSH, true, 0x000000},  {NULL_BRUSH, false, 0},
        {WHITE_PEN, false, 0},          {SYSTEM_FONT, false, 0},
    };
    for (const Case& c : cases) {
        // A value no row expects. It must still be there when brushColor returns false, so a
        // caller's colour survives a failed lookup.
        std::uint32_t rgb = 0x12345678;
        EXPECT_EQ(platform::gdi::brushColor(static_cast<HBRUSH>(GetStockObject(c.index)), rgb), c.paints) << c.index;
        EXPECT_EQ(rgb, c.paints ? c.rgb : 0x12345678u) << c.index;
    }
    std::uint32_t rgb = 0;
    EXPECT_FALSE(platform::gdi::brushColor(nullptr, rgb));
    // A made-up handle has to be rejected by looking it up. Reading through it as a pointer would
    // crash.
    EXPECT_FALSE(platform::gdi::brushColor(reinterpret_cast<HBRUSH>(std::uintptr_t{0x1234}), rgb));
}

TEST(StockObjects, DeletingOneDoesNothing) {
    for (int index : {WHITE_BRUSH, BLACK_PEN, SYSTEM_FONT, DEFAULT_GUI_FONT}) {
        HGDIOBJ object = GetStockObject(index);
        // The call reports success although the object stays, so code that deletes whatever handle
        // it holds needs no special case for stock objects.
        EXPECT_TRUE(DeleteObject(object)) << index;
        EXPECT_EQ(GetStockObject(index), object);
        Canvas canvas(8, 8);
        EXPECT_NE(SelectObject(canvas.dc(), object), nullptr) << "still selectable: " << index;
    }
}

TEST(DeviceContextDefaults, SystemFontBlackOnWhiteOpaque) {
    Canvas canvas(8, 8);
    HDC dc = canvas.dc();
    // The setters return the previous value, so the first call on a new DC reveals its default.
    // Any earlier call to the same setter would hide it.
    EXPECT_EQ(SetTextColor(dc, RGB(1, 2, 3)), RGB(0, 0, 0));
    EXPECT_EQ(SetBkColor(dc, RGB(4, 5, 6)), RGB(255, 255, 255));
    EXPECT_EQ(SetBkMode(dc, TRANSPARENT), OPAQUE);
    // Each attribute returns what was set before.
    EXPECT_EQ(SetTextColor(dc, 0), RGB(1, 2, 3));
    EXPECT_EQ(SetBkColor(dc, 0), RGB(4, 5, 6));
    EXPECT_EQ(SetBkMode(dc, OPAQUE), TRANSPARENT);

    HFONT font = arial(-12);
    // SelectObject works the same way, with a separate slot for each kind of object: selecting a
    // brush returns the old brush and leaves the font alone.
    EXPECT_EQ(SelectObject(dc, font), GetStockObject(SYSTEM_FONT));
    EXPECT_EQ(SelectObject(dc, GetStockObject(BLACK_BRUSH)), GetStockObject(WHITE_BRUSH));
    EXPECT_EQ(SelectObject(dc, GetStockObject(WHITE_PEN)), GetStockObject(BLACK_PEN));
    // Returns the font made above, which shows that the brush and the pen didn't displace it, and
    // takes it out of the DC before it is deleted.
    EXPECT_EQ(SelectObject(dc, GetStockObject(SYSTEM_FONT)), font);
    EXPECT_TRUE(DeleteObject(font));
}

TEST(DeviceContextDefaults, TheSystemFontIsABoldSixteenPixelCell) {
    Canvas canvas(8, 8);
    TEXTMETRICA tm = metricsOf(canvas.dc());
    // A pixel of tolerance, because the font is drawn at a whole em size and not every cell height
    // can be met exactly.
    EXPECT_NEAR(tm.tmHeight, 16, 1);
    EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
    EXPECT_EQ(tm.tmWeight, FW_BOLD);
    EXPECT_EQ(tm.tmItalic, 0);
}

TEST(DeviceCaps, ValuesOfATarget) {
    // Two different, uneven sizes, so that a swap of width and height or a fixed value would show.
    Canvas canvas(37, 21);
    struct Case {
        int index;
        int value;
    };
    const Case cases[] = {{LOGPIXELSX, 96}, {LOGPIXELSY, 96}, {HORZRES, 37},
                          {VERTRES, 21},    {BITSPIXEL, 32},  {PLANES, 1}};
    for (const Case& c : cases) EXPECT_EQ(GetDeviceCaps(canvas.dc(), c.index), c.value) << c.index;
}

TEST(Fonts, SelectedFontsGiveTheirMetrics) {
    struct Case {
        int height;
        int weight;
        bool italic;
    };
    const Case cases[] = {
        {-20, FW_NORMAL, false}, {-20, FW_BOLD, false}, {24, FW_NORMAL, true}, {0, FW_DONTCARE, false}};
    Canvas canvas(8, 8);
    HDC dc = canvas.dc();
    for (const Case& c : cases) {
        HFONT font = arial(c.height, c.weight, c.italic);
        ASSERT_NE(font, nullptr);
        HGDIOBJ previous = SelectObject(dc, font);
        TEXTMETRICA tm = metricsOf(dc);
        // A negative height is met exactly, since it names the em size: -20 must give a cell that
        // is 20 pixels high once the internal leading is taken off. A positive one names the cell
        // and may be a pixel out.
        if (c.height < 0) {
            EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, -c.height);
        } else {
            EXPECT_NEAR(tm.tmHeight, c.height > 0 ? c.height : 16, 1);  // 0 asks for the default cell
        }
        // A weight of FW_DONTCARE is reported as FW_NORMAL, the weight of the font chosen, not as
        // the 0 that was asked for.
        EXPECT_EQ(tm.tmWeight, c.weight == FW_BOLD ? FW_BOLD : FW_NORMAL);
        EXPECT_EQ(tm.tmItalic != 0, c.italic);
        EXPECT_GT(tm.tmAveCharWidth, 0);
        // The height of an extent is that of the cell, whichever characters the text has.
        EXPECT_EQ(extentOf(dc, "Ag").cy, tm.tmHeight);
        // The old font goes back first, so the one deleted next is no longer in use and the
        // following round starts from the same state.
        SelectObject(dc, previous);
        EXPECT_TRUE(DeleteObject(font));
    }
}

TEST(Fonts, ExtremeHeightsStillGiveAFont) {
    Canvas canvas(64, 64);
    // The smallest int can't be negated in an int, and 1 and -1 are the sizes where rounding could
    // end at nothing.
    for (int height : {std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), -1, 1}) {
        HFONT font = arial(height);
        SelectObject(canvas.dc(), font);
        TEXTMETRICA tm = metricsOf(canvas.dc());
        EXPECT_GT(tm.tmHeight, 0) << height;
        RECT rect{0, 0, 64, 64};
        // With no format flags the text is one line, and DrawTextA returns its full height even
        // where that is far more than the 64 pixels of the rectangle.
        EXPECT_EQ(DrawTextA(canvas.dc(), "Wg", -1, &rect, 0), tm.tmHeight) << height;
        SelectObject(canvas.dc(), GetStockObject(SYSTEM_FONT));
        DeleteObject(font);
    }
}

TEST(Fonts, ExtentsAddUpAndGrowWithTheFont) {
    Canvas canvas(8, 8);
    HDC dc = canvas.dc();
    HFONT small = arial(-12);
    HFONT large = arial(-24);
    SelectObject(dc, small);
    SIZE ab = extentOf(dc, "ab");
    // Advances are whole pixels without kerning, so the parts add up exactly and need no
    // tolerance.
    EXPECT_EQ(ab.cx, extentOf(dc, "a").cx + extentOf(dc, "b").cx);
    EXPECT_EQ(extentOf(dc, "").cx, 0);
    SelectObject(dc, large);
    EXPECT_GT(extentOf(dc, "ab").cx, ab.cx);
    EXPECT_GT(extentOf(dc, "ab").cy, ab.cy);
    // Neither font may still be selected when it is deleted, so the stock font takes its place
    // first.
    SelectObject(dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(small);
    DeleteObject(large);
}

TEST(Fonts, ADeletedFontIsGone) {
    Canvas canvas(8, 8);
    HFONT font = arial(-14);
    EXPECT_TRUE(DeleteObject(font));
    gdi_test::DebugCapture capture;
    // No object is created after the deletion, so the old handle can't have passed to a new one.
    // Both calls must recognise it as gone and write a line each.
    EXPECT_EQ(SelectObject(canvas.dc(), font), nullptr);
    EXPECT_FALSE(DeleteObject(font));
    EXPECT_EQ(capture.lines.size(), 2u);
}

TEST(Fonts, DeletingTheSelectedFontLeavesTheDcUsable) {
    Canvas canvas(8, 8);
    HFONT font = arial(-30);
    SelectObject(canvas.dc(), font);
    // Deleting a selected font succeeds, unlike deleting a selected bitmap. The DC must therefore
    // still be able to measure text once the handle is gone.
    EXPECT_TRUE(DeleteObject(font));
    TEXTMETRICA tm = metricsOf(canvas.dc());
    EXPECT_GT(tm.tmHeight, 0);
}

TEST(Failures, WrongCallsGetThePlatformsFailureValue) {
    Canvas canvas(8, 8);
    HDC dc = canvas.dc();
    HDC bad = reinterpret_cast<HDC>(std::uintptr_t{0x5678});
    SIZE size{};
    TEXTMETRICA tm{};
    struct Case {
        const char* name;
        // Each function makes one wrong call and tells whether it returned the failure value for
        // that function, which differs: false, null, 0 or CLR_INVALID.
        std::function<bool()> failed;
    };
    const Case cases[] = {
        {"GetTextExtentPoint32A", [&] { return !GetTextExtentPoint32A(bad, "x", 1, &size); }},
        {"GetTextExtentPoint32A", [&] { return !GetTextExtentPoint32A(dc, nullptr, 1, &size); }},
        {"GetTextExtentPoint32A", [&] { return !GetTextExtentPoint32A(dc, "x", 1, nullptr); }},
        {"GetTextExtentPoint32A", [&] { return !GetTextExtentPoint32A(dc, "x", -1, &size); }},
        {"GetTextMetricsA", [&] { return !GetTextMetricsA(bad, &tm); }},
        {"GetTextMetricsA", [&] { return !GetTextMetricsA(dc, nullptr); }},
        {"SetTextColor", [&] { return SetTextColor(bad, 0) == CLR_INVALID; }},
        {"SetBkColor", [&] { return SetBkColor(bad, 0) == CLR_INVALID; }},
        {"SetBkMode", [&] { return SetBkMode(bad, OPAQUE) == 0; }},
        {"SetBkMode", [&] { return SetBkMode(dc, 7) == 0; }},
        {"GetDeviceCaps", [&] { return GetDeviceCaps(bad, LOGPIXELSY) == 0; }},
        {"SelectObject", [&] { return SelectObject(bad, GetStockObject(WHITE_BRUSH)) == nullptr; }},
        {"SelectObject", [&] { return SelectObject(dc, nullptr) == nullptr; }},
        {"SelectObject", [&] { return SelectObject(dc, reinterpret_cast<HGDIOBJ>(dc)) == nullptr; }},
        {"DeleteObject", [&] { return !DeleteObject(nullptr); }},
        {"DeleteObject", [&] { return !DeleteObject(reinterpret_cast<HGDIOBJ>(dc)); }},
    };
    for (const Case& c : cases) {
        // A new capture for each case, so that the count of 1 covers just this call.
        gdi_test::DebugCapture capture;
        EXPECT_TRUE(c.failed()) << c.name;
        // Fatal, because the next line reads the first entry and there must be one.
        ASSERT_EQ(capture.lines.size(), 1u) << c.name;
        // Searching backwards from position 0 can match only at the start, so the line has to
        // begin with the name of the function.
        EXPECT_EQ(capture.lines[0].rfind(c.name, 0), 0u) << capture.lines[0];
    }
    // A null string of length 0 is an empty string, not a mistake.
    EXPECT_TRUE(GetTextExtentPoint32A(dc, nullptr, 0, &size));
    EXPECT_EQ(size.cx, 0);
    // None of it disturbed the DC.
    EXPECT_EQ(SetBkMode(dc, OPAQUE), OPAQUE);
    // 8 is the width of the canvas, so the DC still knows its target after the refused calls.
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 8);
}

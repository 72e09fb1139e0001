// ExtTextOutA into DIB sections: glyph pixels inside the measured cell and
// none outside, white-on-black coverage in equal channels, the opaque
// rectangle, clipping, alignment, spacing arrays, and wrong calls.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>

#include "canvas.h"
#include "dib_canvas.h"

using gdi_test::arialFont;
using gdi_test::DibCanvas;
using gdi_test::extentOf;
using gdi_test::RowOrder;

namespace {

// Checks ExtTextOutA by drawing into DIB sections through memory DCs and reading the pixels back
// with DibCanvas, whose rows run from the top in either storage order. A new section is all zero,
// so black is the background and any other pixel counts as ink. WhiteOnBlack sets font and colours
// for its scope and uses the canvas's DC again on destruction, so it must be declared after the
// canvas. Expected cells are measured on the DC with the font already selected.
constexpr std::uint32_t kRed = 0xFF0000;
constexpr std::uint32_t kBlue = 0x0000FF;

int length(const char* text) { return static_cast<int>(std::strlen(text)); }

// White text on black, as a glyph sheet is drawn.
class WhiteOnBlack {
public:
    // Callers pass negative heights, which CreateFontA takes as the character height in pixels; a
    // positive value would mean the whole cell height.
    WhiteOnBlack(DibCanvas& canvas, int fontHeight) : canvas_(canvas), font_(arialFont(fontHeight)) {
        old_ = SelectObject(canvas.dc(), font_);
        SetTextColor(canvas.dc(), RGB(255, 255, 255));
        SetBkColor(canvas.dc(), RGB(0, 0, 0));
    }
    ~WhiteOnBlack() {
        // The old font goes back first, because a font must not be deleted while it is selected
        // into a DC.
        SelectObject(canvas_.dc(), old_);
        DeleteObject(font_);
    }
    WhiteOnBlack(const WhiteOnBlack&) = delete;
    WhiteOnBlack& operator=(const WhiteOnBlack&) = delete;

private:
    DibCanvas& canvas_;
    HFONT font_;
    HGDIOBJ old_;
};

}  // namespace

TEST(ExtTextOutInk, GlyphsFallInsideTheMeasuredCell) {
    struct Case {
        const char* text;
        int x;
        int y;
        RowOrder order;
    };
    // Both row orders must meet the same expectations, since at() undoes the storage order. In the
    // 48 row bottom-up canvas, y = 3 is stored in row 44, so drawing that ignored the order would
    // land in the wrong half.
    const Case cases[] = {
        {"A", 5, 3, RowOrder::TopDown},
        {"H", 20, 10, RowOrder::TopDown},
        {"Mo", 0, 0, RowOrder::BottomUp},
        {"A", 5, 3, RowOrder::BottomUp},
    };
    for (const Case& c : cases) {
        DibCanvas canvas(80, 48, c.order);
        ASSERT_TRUE(canvas.ready());
        WhiteOnBlack colours(canvas, -16);
        SIZE extent = extentOf(canvas.dc(), c.text);
        ASSERT_GT(extent.cx, 0);
        // There is no rectangle to fill here, and the cell background is black on black, so the
        // ink box holds glyph pixels only.
        ASSERT_TRUE(ExtTextOutA(canvas.dc(), c.x, c.y, ETO_OPAQUE, nullptr, c.text, length(c.text), nullptr));
        auto ink = canvas.inkBox();
        ASSERT_TRUE(ink.has_value()) << c.text;
        EXPECT_GE(ink->left, c.x) << c.text;
        EXPECT_GE(ink->top, c.y) << c.text;
        EXPECT_LE(ink->right, c.x + extent.cx) << c.text;
        EXPECT_LE(ink->bottom, c.y + extent.cy) << c.text;
        // Real glyphs, not a speck: they cover a good part of the cell.
        EXPECT_GE(ink->right - ink->left, extent.cx / 2) << c.text;
        // The height limit is looser than the width limit because the cell also has room for
        // accents and descenders, which these letters leave empty.
        EXPECT_GE(ink->bottom - ink->top, extent.cy / 3) << c.text;
    }
}

TEST(ExtTextOutInk, WhiteOnBlackIsAntiAliasedGreyInEqualChannels) {
    DibCanvas canvas(64, 32);
    ASSERT_TRUE(canvas.ready());
    WhiteOnBlack colours(canvas, -20);
    ASSERT_TRUE(ExtTextOutA(canvas.dc(), 2, 2, ETO_OPAQUE, nullptr, "AWo", 3, nullptr));
    int full = 0;
    int partial = 0;
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x) {
            std::uint32_t p = canvas.at(x, y);
            std::uint32_t blue = p & 0xFF;
            // Compares the whole pixel, so the top byte must be zero too: a blue of 0x80 requires
            // exactly 0x00808080.
            EXPECT_EQ(p, blue | blue << 8 | blue << 16) << x << "," << y;
            if (blue == 0xFF)
                ++full;
            else if (blue != 0)
                ++partial;
        }
    EXPECT_GT(full, 10);
    // Edges of the diagonal strokes are blended, so coverage has grey levels.
    EXPECT_GT(partial, 10);
}

TEST(ExtTextOutRectangle, OpaqueFillsExactlyTheRectangle) {
    struct Case {
        UINT options;
        int bkMode;
        bool filled;
    };
    // ETO_OPAQUE alone decides the fill. It paints even in TRANSPARENT mode, and without it OPAQUE
    // mode leaves the rectangle untouched, because that mode only fills behind text.
    const Case cases[] = {
        {ETO_OPAQUE, OPAQUE, true}, {ETO_OPAQUE, TRANSPARENT, true},   {ETO_OPAQUE | ETO_CLIPPED, OPAQUE, true},
        {0, OPAQUE, false},         {ETO_CLIPPED, TRANSPARENT, false},
    };
    for (const Case& c : cases) {
        DibCanvas canvas(20, 12);
        ASSERT_TRUE(canvas.ready());
        SetBkColor(canvas.dc(), RGB(255, 0, 0));
        SetBkMode(canvas.dc(), c.bkMode);
        RECT rect{3, 2, 11, 9};
        // No text: only the rectangle can change.
        ASSERT_TRUE(ExtTextOutA(canvas.dc(), 0, 0, c.options, &rect, "", 0, nullptr));
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 20; ++x) {
                // Right and bottom are exclusive, so {3, 2, 11, 9} covers columns 3 to 10 and rows
                // 2 to 8, 56 pixels in all.
                bool inside = x >= 3 && x < 11 && y >= 2 && y < 9;
                EXPECT_EQ(canvas.at(x, y), inside && c.filled ? kRed : 0u)
                    << "options " << c.options << " at " << x << "," << y;
            }
    }
}

TEST(ExtTextOutRectangle, ClippedTextStaysInsideTheRectangle) {
    DibCanvas canvas(80, 40);
    ASSERT_TRUE(canvas.ready());
    WhiteOnBlack colours(canvas, -24);
    SetBkMode(canvas.dc(), TRANSPARENT);
    // A window through the middle of "MMMM".
    RECT rect{10, 8, 30, 16};
    // The text starts at (2, 2), left of and above the window, and runs past its right side, so
    // clipping has something to cut there.
    ASSERT_TRUE(ExtTextOutA(canvas.dc(), 2, 2, ETO_CLIPPED, &rect, "MMMM", 4, nullptr));
    auto ink = canvas.inkBox();
    ASSERT_TRUE(ink.has_value());
    EXPECT_GE(ink->left, rect.left);
    EXPECT_GE(ink->top, rect.top);
    EXPECT_LE(ink->right, rect.right);
    EXPECT_LE(ink->bottom, rect.bottom);
    // Without ETO_CLIPPED the same call draws outside it.
    DibCanvas open(80, 40);
    // A second canvas keeps the clipped ink out of this box. The same rectangle is passed, but
    // with no option set it must have no effect.
    WhiteOnBlack openColours(open, -24);
    SetBkMode(open.dc(), TRANSPARENT);
    ASSERT_TRUE(ExtTextOutA(open.dc(), 2, 2, 0, &rect, "MMMM", 4, nullptr));
    auto wide = open.inkBox();
    ASSERT_TRUE(wide.has_value());
    EXPECT_LT(wide->left, rect.left);
    EXPECT_GT(wide->right, rect.right);
}

TEST(ExtTextOutPlacement, AlignmentPlacesTheCell) {
    struct Case {
        UINT align;
        const char* name;
    };
    const Case cases[] = {
        {TA_TOP | TA_LEFT, "top left"},      {TA_TOP | TA_RIGHT, "top right"},
        {TA_TOP | TA_CENTER, "top centre"},  {TA_BOTTOM | TA_LEFT, "bottom left"},
        {TA_BASELINE | TA_LEFT, "baseline"}, {TA_BASELINE | TA_RIGHT, "baseline right"},
    };
    for (const Case& c : cases) {
        DibCanvas canvas(120, 80);
        ASSERT_TRUE(canvas.ready());
        HFONT font = arialFont(-18);
        HGDIOBJ old = SelectObject(canvas.dc(), font);
        // Text and background in one colour: the opaque cell is exactly what is drawn.
        SetTextColor(canvas.dc(), RGB(0, 0, 255));
        SetBkColor(canvas.dc(), RGB(0, 0, 255));
        SetTextAlign(canvas.dc(), c.align);
        TEXTMETRICA tm{};
        ASSERT_TRUE(GetTextMetricsA(canvas.dc(), &tm));
        SIZE extent = extentOf(canvas.dc(), "Text");
        const int x = 60;
        const int y = 40;
        // No option is needed for the fill: a new DC starts in OPAQUE mode, so the text paints its
        // own cell.
        ASSERT_TRUE(ExtTextOutA(canvas.dc(), x, y, 0, nullptr, "Text", 4, nullptr));
        // TA_CENTER includes the TA_RIGHT bit, so it is compared as a full value and tested first;
        // otherwise centred text would be taken for right aligned. With an extent of 31 the left
        // edge is 45 for centre and 29 for right.
        int left = (c.align & TA_CENTER) == TA_CENTER ? x - extent.cx / 2 : (c.align & TA_RIGHT) ? x - extent.cx : x;
        // TA_BASELINE includes the TA_BOTTOM bit in the same way, so it too is tested first. With
        // an ascent of 15 and a height of 18, the top is 25 for baseline and 22 for bottom.
        int top = (c.align & TA_BASELINE) == TA_BASELINE ? y - tm.tmAscent
                  : (c.align & TA_BOTTOM)                ? y - tm.tmHeight
                                                         : y;
        auto ink = canvas.inkBox();
        ASSERT_TRUE(ink.has_value()) << c.name;
        // The edges must match exactly, unlike in the glyph tests, because the filled cell has no
        // blank margins.
        EXPECT_EQ(ink->left, left) << c.name;
        EXPECT_EQ(ink->top, top) << c.name;
        EXPECT_EQ(ink->right, left + extent.cx) << c.name;
        EXPECT_EQ(ink->bottom, top + extent.cy) << c.name;
        EXPECT_EQ(canvas.at(left, top), kBlue) << c.name;
        SelectObject(canvas.dc(), old);
        DeleteObject(font);
    }
}

TEST(ExtTextOutPlacement, SpacingArraySetsEachAdvance) {
    DibCanvas together(100, 30);
    DibCanvas apart(100, 30);
    ASSERT_TRUE(together.ready() && apart.ready());
    WhiteOnBlack a(together, -16);
    WhiteOnBlack b(apart, -16);
    // The first entry puts "B" at 4 + 37 = 41, where the second call below draws it by itself. The
    // last entry moves only the end of the text, so no glyph depends on it.
    const INT dx[] = {37, 5};
    ASSERT_TRUE(ExtTextOutA(together.dc(), 4, 2, 0, nullptr, "AB", 2, dx));
    SetBkMode(apart.dc(), TRANSPARENT);
    ASSERT_TRUE(ExtTextOutA(apart.dc(), 4, 2, 0, nullptr, "A", 1, nullptr));
    ASSERT_TRUE(ExtTextOutA(apart.dc(), 4 + 37, 2, 0, nullptr, "B", 1, nullptr));
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 100; ++x) ASSERT_EQ(together.at(x, y), apart.at(x, y)) << x << "," << y;
    // Two blank canvases would also compare equal, so this makes sure that something was drawn.
    EXPECT_TRUE(together.inkBox().has_value());
}

TEST(ExtTextOutPlacement, FarCoordinatesDrawNothingAndDoNotFail) {
    DibCanvas canvas(16, 16);
    ASSERT_TRUE(canvas.ready());
    WhiteOnBlack colours(canvas, -12);
    // Adding a text width to the largest int, or subtracting from the smallest, would overflow, so
    // the call must limit its arithmetic and still return success.
    const int far = std::numeric_limits<int>::max();
    const int near = std::numeric_limits<int>::min();
    EXPECT_TRUE(ExtTextOutA(canvas.dc(), far, far, 0, nullptr, "Far", 3, nullptr));
    EXPECT_TRUE(ExtTextOutA(canvas.dc(), near, near, 0, nullptr, "Far", 3, nullptr));
    RECT huge{near, near, far, far};
    SetBkColor(canvas.dc(), RGB(255, 0, 0));
    // The fill does not depend on the text position, which is far off to the left here. The huge
    // rectangle has to be cut to the 16 by 16 bitmap, and two opposite corners show that it was
    // still painted.
    EXPECT_TRUE(ExtTextOutA(canvas.dc(), near, 0, ETO_OPAQUE | ETO_CLIPPED, &huge, "", 0, nullptr));
    EXPECT_EQ(canvas.at(0, 0), kRed);
    EXPECT_EQ(canvas.at(15, 15), kRed);
}

TEST(ExtTextOutFailures, WrongCallsGetThePlatformsFailureValue) {
    DibCanvas canvas(16, 16);
    ASSERT_TRUE(canvas.ready());
    HDC dc = canvas.dc();
    HDC bad = reinterpret_cast<HDC>(std::uintptr_t{0x5678});
    HDC deleted = CreateCompatibleDC(nullptr);
    // From here on the handle has the value of a DC that once existed, unlike bad, which is just a
    // number.
    DeleteDC(deleted);
    struct Case {
        const char* problem;
        std::function<BOOL()> call;
    };
    // Each problem string must occur in the debug line, so rewording a message means changing it
    // here as well. The count 0x80000000 becomes negative as a 32-bit int, and 0x10 is neither
    // ETO_OPAQUE nor ETO_CLIPPED.
    const Case cases[] = {
        {"invalid HDC", [&] { return ExtTextOutA(bad, 0, 0, 0, nullptr, "x", 1, nullptr); }},
        {"invalid HDC", [&] { return ExtTextOutA(deleted, 0, 0, 0, nullptr, "x", 1, nullptr); }},
        {"null string", [&] { return ExtTextOutA(dc, 0, 0, 0, nullptr, nullptr, 1, nullptr); }},
        {"negative", [&] { return ExtTextOutA(dc, 0, 0, 0, nullptr, "x", 0x80000000u, nullptr); }},
        {"ETO_OPAQUE", [&] { return ExtTextOutA(dc, 0, 0, 0x10, nullptr, "x", 1, nullptr); }},
    };
    for (const Case& c : cases) {
        gdi_test::DebugCapture capture;
        EXPECT_FALSE(c.call()) << c.problem;
        ASSERT_EQ(capture.lines.size(), 1u) << c.problem;
        // A match at position 0 means that the line starts with the function's name.
        EXPECT_EQ(capture.lines[0].rfind("ExtTextOutA", 0), 0u) << capture.lines[0];
        EXPECT_NE(capture.lines[0].find(c.problem), std::string::npos) << capture.lines[0];
    }
    // Nothing was drawn by the failed calls; an empty string is fine.
    EXPECT_FALSE(canvas.inkBox().has_value());
    // A null string fails above with a count of 1 but is accepted with 0, as there is nothing to
    // read.
    EXPECT_TRUE(ExtTextOutA(dc, 0, 0, 0, nullptr, nullptr, 0, nullptr));
}

TEST(ExtTextOutTargets, WindowAndTargetDcsDrawTheSameText) {
    // The same call into a plain target DC and a top-down DIB gives the same pixels.
    gdi_test::Canvas target(60, 24, 0);
    DibCanvas dib(60, 24);
    ASSERT_TRUE(dib.ready());
    // Both DCs keep their default font and get the same colours, so the pixels can match only if
    // the defaults and the drawing agree. The Canvas was filled with 0 to match the new DIB.
    for (HDC dc : {target.dc(), dib.dc()}) {
        SetTextColor(dc, RGB(255, 255, 255));
        SetBkColor(dc, RGB(0, 0, 0));
        ASSERT_TRUE(ExtTextOutA(dc, 3, 1, 0, nullptr, "Sys", 3, nullptr));
    }
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 60; ++x) ASSERT_EQ(target.at(x, y), dib.at(x, y)) << x << "," << y;
    // Guards against the comparison passing because neither DC drew anything.
    EXPECT_TRUE(dib.inkBox().has_value());
}

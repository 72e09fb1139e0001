// The font engine: resolution through fontconfig, LOGFONT height semantics,
// metrics, whole-pixel advances, Windows-1252 decoding and rendered glyphs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string>

#include <windows.h>

#include "platform/gdi/codepage_1252.h"
#include "platform/gdi/font_engine.h"
#include "platform/gdi/internal/font_sizing.h"

using platform::gdi::DesignMetrics;
using platform::gdi::FontEngine;
using platform::gdi::FontRequest;

namespace {

// Checks the font engine at two levels. The sizing tests feed fixed design values to emPixelsFor
// and pixelMetrics, so their results don't depend on the installed fonts. The other font tests go
// through the shared FontEngine: resolve turns a request into a font file, open turns it into a
// font, and the font answers for metrics, widths and glyphs. openFont records a null result
// without ending the test, so tests that go on to use the font assert on it first. Byte decoding
// is tested alone, then used to pick a glyph.
std::shared_ptr<const platform::gdi::Font> openFont(const FontRequest& request) {
    auto font = FontEngine::instance().open(request);
    EXPECT_NE(font, nullptr) << request.faceName << " " << request.height;
    return font;
}

// Arial's design values, which its metric twin shares.
DesignMetrics arialLike() {
    DesignMetrics d;
    d.unitsPerEm = 2048;
    // Ascent and descent add up to 2288 units against an em of 2048, so a cell is about 1.12 times
    // as tall as its em size. The expected sizes below follow from that ratio.
    d.cellAscent = 1854;
    d.cellDescent = 434;
    d.lineAscent = 1854;
    d.lineDescent = 434;
    d.lineGap = 67;
    d.maxAdvance = 4096;
    d.aveCharWidth = 904;
    // Design units count upward from the baseline, so a line below it is negative. pixelMetrics
    // must turn this into a positive distance downward, which MetricsAtAnEmSize checks.
    d.underlinePosition = -217;
    d.underlineThickness = 150;
    return d;
}

}  // namespace

TEST(FontResolution, MetricNamesFindTheirLiberationTwins) {
    struct Case {
        const char* face;
        int weight;
        bool italic;
        const char* file;
    };
    // FW_DONTCARE has to end at the same file as FW_NORMAL. The rows need the Liberation fonts
    // installed where the test runs.
    const Case cases[] = {
        {"Arial", FW_NORMAL, false, "LiberationSans-Regular"},
        {"Arial", FW_BOLD, false, "LiberationSans-Bold"},
        {"Arial", FW_NORMAL, true, "LiberationSans-Italic"},
        {"Arial", FW_BOLD, true, "LiberationSans-BoldItalic"},
        {"Arial", FW_DONTCARE, false, "LiberationSans-Regular"},
        {"Times New Roman", FW_NORMAL, false, "LiberationSerif-Regular"},
        {"Courier New", FW_NORMAL, false, "LiberationMono-Regular"},
    };
    for (const Case& c : cases) {
        auto file = FontEngine::instance().resolve({c.face, -12, c.weight, c.italic});
        ASSERT_TRUE(file.has_value()) << c.face;
        // Only a part of the path is compared, because the directory and the extension differ
        // between installations.
        EXPECT_NE(file->path.find(c.file), std::string::npos) << c.face << " " << c.weight << " -> " << file->path;
    }
}

TEST(FontResolution, UnknownNamesFallBackToAnOpenableFont) {
    // The last name is not valid UTF-8: 0x80 can't start a sequence and 0xFF never occurs in one.
    // Such a name must lead to a fallback font, not to a failure.
    for (const char* face : {"No Such Face At All", "", "\x80\xFF"}) {
        auto file = FontEngine::instance().resolve({face, -12, FW_NORMAL, false});
        ASSERT_TRUE(file.has_value()) << face;
        EXPECT_FALSE(file->path.empty());
        auto font = openFont({face, -12, FW_NORMAL, false});
        ASSERT_NE(font, nullptr);
        // A height of -12 asks for 12 pixels of em, and the cell around it must be taller than
        // that.
        EXPECT_GT(font->metrics().height, 12);
        EXPECT_GT(font->advance(U'x'), 0);
    }
}

TEST(FontSizing, LogfontHeightsGiveTheseEmSizes) {
    struct Case {
        // Negative values give the em size directly, positive ones the height of the whole cell.
        // The smallest int has no positive counterpart in an int, and the largest can't be
        // multiplied by 2048 in one, so both rows fail if the arithmetic is done in int before the
        // limit is applied.
        int request;
        int em;
    };
    // A cell of h pixels is h * 2048 / 2288 em pixels, rounded; 0 asks for a 16-pixel cell.
    const Case cases[] = {{-16, 16},
                          {-1, 1},
                          {16, 14},
                          {12, 11},
                          {20, 18},
                          {0, 14},
                          {1, 1},
                          {-1024, 1024},
                          // Beyond the largest size drawn, the largest size.
                          {-1025, 1024},
                          {1200, 1024},
                          {std::numeric_limits<int>::min(), 1024},
                          {std::numeric_limits<int>::max(), 1024}};
    // A request of 12 gives 12 * 2048 / 2288 = 10.74, so 11; 16 gives 14.32, so 14. 1 gives 0.90,
    // which must round up to 1, since truncating would leave an em of 0. 1200 gives 1074 and is
    // cut to 1024.
    for (const Case& c : cases) EXPECT_EQ(platform::gdi::emPixelsFor(arialLike(), c.request), c.em) << c.request;
}

TEST(FontSizing, MetricsAtAnEmSize) {
    struct Case {
        int em;
        int ascent;
        int descent;
        int aveCharWidth;
        int externalLeading;
    };
    // ascent = round(1854 * em / 2048), descent = round(434 * em / 2048), average = round(904 * em / 2048),
    // external leading = round(67 * em / 2048).
    const Case cases[] = {{14, 13, 3, 6, 0}, {16, 14, 3, 7, 1}, {11, 10, 2, 5, 0}, {32, 29, 7, 14, 1}};
    // At 16 pixels per em the ascent is 14.48, so 14, the descent 3.39, so 3, the average width
    // 7.06, so 7, and the external leading 0.52, so 1.
    for (const Case& c : cases) {
        auto m = platform::gdi::pixelMetrics(arialLike(), c.em, false, false);
        EXPECT_EQ(m.ascent, c.ascent) << c.em;
        EXPECT_EQ(m.descent, c.descent) << c.em;
        // The height is the sum of the two rounded parts, not a rounding of the whole. At 16 it is
        // 14 + 3 = 17, while 2288 * 16 / 2048 = 17.9 would round to 18.
        EXPECT_EQ(m.height, c.ascent + c.descent) << c.em;
        // What the cell has beyond the em: 17 - 16 = 1 at 16 pixels per em, 36 - 32 = 4 at 32.
        EXPECT_EQ(m.internalLeading, c.ascent + c.descent - c.em) << c.em;
        EXPECT_EQ(m.aveCharWidth, c.aveCharWidth) << c.em;
        EXPECT_EQ(m.externalLeading, c.externalLeading) << c.em;
        EXPECT_EQ(m.weight, 400);
        EXPECT_GE(m.underlinePosition, 1);
        // The underline must end inside the cell, at the smallest size too: at 11 pixels per em
        // the descent is 2, which leaves room for a line of one pixel, one pixel down.
        EXPECT_LE(m.underlinePosition + m.underlineThickness, m.descent);
    }
}

TEST(FontSizing, SimulatedStylesAreReported) {
    auto plain = platform::gdi::pixelMetrics(arialLike(), 16, false, false);
    auto bold = platform::gdi::pixelMetrics(arialLike(), 16, true, false);
    auto italic = platform::gdi::pixelMetrics(arialLike(), 16, false, true);
    EXPECT_EQ(bold.weight, 700);
    // Simulated bold makes characters one pixel wider, so the average goes from 7 to 8 here.
    EXPECT_EQ(bold.aveCharWidth, plain.aveCharWidth + 1);
    EXPECT_FALSE(plain.italic);
    EXPECT_TRUE(italic.italic);
    // Simulated italic must leave the height of the cell alone, so that line spacing doesn't
    // change with the style.
    EXPECT_EQ(italic.height, plain.height);
}

TEST(FontEngineMetrics, CellHeightRequestsAreMetWithinAPixel) {
    for (int height : {8, 11, 13, 16, 20, 24, 33, 48}) {
        auto font = openFont({"Arial", height, FW_NORMAL, false});
        ASSERT_NE(font, nullptr);
        const auto& m = font->metrics();
        // Em sizes are whole pixels, so some cell heights can't be met exactly. By the formulas of
        // the FontSizing tests, 8 becomes an em of 7, whose ascent of 6 and descent of 1 make a
        // cell of 7.
        EXPECT_LE(std::abs(m.height - height), 1) << height;
        EXPECT_EQ(m.height, m.ascent + m.descent) << height;
        EXPECT_EQ(m.internalLeading, m.height - m.emHeight) << height;
    }
}

TEST(FontEngineMetrics, EmHeightRequestsGiveALargerCell) {
    for (int height : {8, 12, 16, 24, 40}) {
        auto em = openFont({"Arial", -height, FW_NORMAL, false});
        auto cell = openFont({"Arial", height, FW_NORMAL, false});
        ASSERT_NE(em, nullptr);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(em->metrics().emHeight, height);
        // The same number means two sizes: -16 is an em of 16 with a cell of about 17, while 16 is
        // a cell of about 16 around an em of 14.
        EXPECT_GT(em->metrics().height, cell->metrics().height) << height;
        EXPECT_GT(em->metrics().internalLeading, 0) << height;
    }
}

TEST(FontEngineMetrics, AverageWidthIsArials) {
    // Arial's average width is 904/2048 em: 7 pixels at 16 pixels per em, 14 at 32.
    for (auto [height, average] : {std::pair{-16, 7}, std::pair{-32, 14}}) {
        auto font = openFont({"Arial", height, FW_NORMAL, false});
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(font->metrics().aveCharWidth, average) << height;
        EXPECT_GT(font->metrics().maxCharWidth, font->metrics().aveCharWidth);
    }
}

TEST(FontEngineMetrics, BoldIsHeavierAndWider) {
    auto normal = openFont({"Arial", -16, FW_NORMAL, false});
    auto bold = openFont({"Arial", -16, FW_BOLD, false});
    ASSERT_NE(normal, nullptr);
    ASSERT_NE(bold, nullptr);
    EXPECT_EQ(normal->metrics().weight, FW_NORMAL);
    EXPECT_EQ(bold->metrics().weight, FW_BOLD);
    // Both fonts have the same em size, so the difference in width comes from the glyphs and not
    // from scaling.
    EXPECT_GT(bold->textWidth(U"Hello, World"), normal->textWidth(U"Hello, World"));
}

TEST(FontEngineMetrics, ItalicIsReported) {
    auto italic = openFont({"Arial", -16, FW_NORMAL, true});
    auto upright = openFont({"Arial", -16, FW_NORMAL, false});
    ASSERT_NE(italic, nullptr);
    ASSERT_NE(upright, nullptr);
    EXPECT_TRUE(italic->metrics().italic);
    EXPECT_FALSE(upright->metrics().italic);
}

TEST(FontEngineAdvances, AStringIsAsWideAsItsCharacters) {
    auto font = openFont({"Arial", -13, FW_NORMAL, false});
    ASSERT_NE(font, nullptr);
    // Pairs a kerning engine would tighten are measured as their parts.
    for (std::u32string text : {U"ab", U"AV", U"To", U"WAVY Lyft", U"1.0"}) {
        int sum = 0;
        for (char32_t ch : text) sum += font->textWidth(std::u32string(1, ch));
        // Widths must add up exactly, so a caller can place text character by character and end
        // where the whole string would. Kerning, or rounding only the total, would break this for
        // pairs such as AV.
        EXPECT_EQ(font->textWidth(text), sum);
        // Without this an engine that measures everything as 0 would pass the comparison above.
        EXPECT_GT(sum, 0);
    }
}

TEST(FontEngineCache, TheSameRequestGivesTheSameFace) {
    auto first = openFont({"Arial", -14, FW_NORMAL, false});
    auto again = openFont({"Arial", -14, FW_NORMAL, false});
    // Height 16 resolves to 14 pixels per em as well: same file, index and size.
    auto sameSize = openFont({"Arial", 16, FW_NORMAL, false});
    auto other = openFont({"Arial", -15, FW_NORMAL, false});
    // Addresses are compared, not contents. first is still held here, so an equal address means
    // the same live object and not a new one in reused memory.
    EXPECT_EQ(first.get(), again.get());
    EXPECT_EQ(first.get(), sameSize.get());
    // One pixel of em more is another size and needs a font of its own.
    EXPECT_NE(first.get(), other.get());
}

TEST(Windows1252, BytesDecodeToTheseCodePoints) {
    struct Case {
        unsigned char byte;
        char32_t code;
    };
    // Bytes below 0x80 and from 0xA0 up keep their number as code point. Those between go through
    // the code page, as 0x80 does to U+20AC, and the bytes it leaves undefined, such as 0x81 and
    // 0x8D, keep their number too.
    const Case cases[] = {
        {0x00, 0x0000}, {0x41, 0x0041}, {0x7F, 0x007F}, {0x80, 0x20AC}, {0x81, 0x0081}, {0x82, 0x201A},
        {0x8A, 0x0160}, {0x8D, 0x008D}, {0x91, 0x2018}, {0x96, 0x2013}, {0x99, 0x2122}, {0x9F, 0x0178},
        {0xA0, 0x00A0}, {0xC4, 0x00C4}, {0xE9, 0x00E9}, {0xFF, 0x00FF},
    };
    // The cast makes a failure print the byte as a number instead of a raw character.
    for (const Case& c : cases) EXPECT_EQ(platform::gdi::decodeWindows1252(c.byte), c.code) << int(c.byte);
    // The z also ends the escape: \x takes as many hex digits as follow, so a letter from a to f
    // there would become part of the byte.
    EXPECT_EQ(platform::gdi::decodeWindows1252("a\x80z"), std::u32string(U"a\u20ACz"));
}

TEST(FontEngineGlyphs, TheEuroByteRendersTheEuroSign) {
    auto font = openFont({"Arial", -24, FW_NORMAL, false});
    ASSERT_NE(font, nullptr);
    const auto& euro = font->glyph(platform::gdi::decodeWindows1252(0x80));
    const auto& missing = font->glyph(U'\uFFFF');  // no glyph: the face's placeholder
    EXPECT_GT(euro.width, 0);
    EXPECT_GT(euro.height, 0);
    // At least one pixel must be more than half covered, so a bitmap of the right size with
    // nothing drawn in it fails.
    EXPECT_TRUE(std::any_of(euro.coverage.begin(), euro.coverage.end(), [](auto c) { return c > 128; }));
    // A font without the euro would also give a visible shape, its placeholder, so the two bitmaps
    // have to differ.
    EXPECT_NE(euro.coverage, missing.coverage);
}

TEST(FontEngineGlyphs, GlyphsAreAntiAliasedAndSitOnTheBaseline) {
    auto font = openFont({"Arial", -24, FW_NORMAL, false});
    ASSERT_NE(font, nullptr);
    const auto& o = font->glyph(U'O');
    // One coverage value for each pixel, with no padding at the end of a row. Code that walks the
    // rows can step by width.
    ASSERT_EQ(o.coverage.size(), static_cast<std::size_t>(o.width) * o.height);
    // Values between the extremes come only from smoothed edges, and the curve of an O has plenty.
    // A black and white rendering would hold just 0 and 255.
    bool partial = std::any_of(o.coverage.begin(), o.coverage.end(), [](auto c) { return c > 0 && c < 255; });
    EXPECT_TRUE(partial);
    // A capital stands on the baseline and stays within the ascent.
    EXPECT_LE(o.top, font->metrics().ascent);
    // top counts rows up from the baseline, so top - height is where the bitmap ends. Round
    // letters may dip slightly below the line, hence the one pixel of tolerance.
    EXPECT_LE(std::abs(o.top - o.height), 1);
    const auto& space = font->glyph(U' ');
    EXPECT_GT(space.advance, 0);
    // all_of is true for an empty range, so a space may have no bitmap at all. Its advance alone
    // must move the text on.
    EXPECT_TRUE(std::all_of(space.coverage.begin(), space.coverage.end(), [](auto c) { return c == 0; }));
}

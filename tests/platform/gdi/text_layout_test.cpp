// DrawTextA's line rules on their own, with every character 10 pixels wide:
// prefix characters, line breaks, single lines, word wrapping and tab stops.
#include <gtest/gtest.h>

#include <string>

#include "platform/gdi/internal/text_layout.h"

using platform::gdi::LayoutRules;
using platform::gdi::TextCell;
using platform::gdi::TextLine;

namespace {

// Checks text layout in the two steps that drawing text goes through here. textCells turns bytes
// into cells, each a character with an underline flag, and layoutLines groups those cells into
// lines given as first cell, end cell (exclusive) and width. The advance function makes each
// character 10 wide, so an expected width is the number of cells that take room times ten. Most
// tests are tables of cases run through both steps, with the text or limit added to the failure
// message.
const platform::gdi::AdvanceFunction kTenPixels = [](char32_t) { return 10; };

// The cast to char keeps ASCII only, which is enough for the prefix cases; the Windows-1252 test
// compares ch directly because U+20AC would not fit.
std::string cellText(const std::vector<TextCell>& cells) {
    std::string text;
    for (const TextCell& c : cells) text += static_cast<char>(c.ch);
    return text;
}

// One mark per cell, so the mask lines up with cellText: "Save As" with its A underlined gives
// five spaces, an underscore and a space.
std::string underlineMask(const std::vector<TextCell>& cells) {
    std::string mask;
    for (const TextCell& c : cells) mask += c.underlined ? '_' : ' ';
    return mask;
}

}  // namespace

TEST(TextCells, PrefixCharacters) {
    struct Case {
        const char* text;
        bool prefixes;
        const char* shown;
        const char* underlined;
    };
    // A doubled prefix is one literal character with no underline, so "&&&x" is read as a literal
    // & followed by a marked x. A prefix at the end of the text vanishes.
    const Case cases[] = {
        {"&File", true, "File", "_   "},
        {"Save &As", true, "Save As", "     _ "},
        {"a&&b", true, "a&b", "   "},
        {"&&&x", true, "&x", " _"},
        {"x&", true, "x", " "},
        {"&a&b", true, "ab", "__"},
        {"&File", false, "&File", "     "},
        {"a&&b", false, "a&&b", "    "},
    };
    for (const Case& c : cases) {
        auto cells = platform::gdi::textCells(c.text, c.prefixes);
        EXPECT_EQ(cellText(cells), c.shown) << c.text;
        EXPECT_EQ(underlineMask(cells), c.underlined) << c.text;
    }
}

TEST(TextCells, BytesAreWindows1252) {
    auto cells = platform::gdi::textCells("\x80\xE9", true);
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(cells[0].ch, U'\u20AC');
    EXPECT_EQ(cells[1].ch, U'\u00E9');
}

TEST(TextLayout, LinesOfThisText) {
    LayoutRules lines;
    LayoutRules single;
    single.singleLine = true;
    struct Case {
        const char* text;
        LayoutRules rules;
        std::vector<TextLine> expected;
    };
    // Break characters belong to no line: in "ab\r\ncd" cells 2 and 3 are one break and the next
    // line starts at 4. A final break opens no extra line, but a break with nothing before it
    // yields an empty one. On a single line the break stays among the five cells yet adds no
    // width, hence 40.
    const Case cases[] = {
        {"", lines, {}},
        {"abc", lines, {{0, 3, 30}}},
        {"ab\ncd", lines, {{0, 2, 20}, {3, 5, 20}}},
        {"ab\r\ncd", lines, {{0, 2, 20}, {4, 6, 20}}},
        {"ab\rcd", lines, {{0, 2, 20}, {3, 5, 20}}},
        {"ab\n", lines, {{0, 2, 20}}},
        {"a\n\nb", lines, {{0, 1, 10}, {2, 2, 0}, {3, 4, 10}}},
        {"\n", lines, {{0, 0, 0}}},
        {"ab\ncd", single, {{0, 5, 40}}},
        {"", single, {}},
    };
    for (const Case& c : cases) {
        auto cells = platform::gdi::textCells(c.text, false);
        EXPECT_EQ(platform::gdi::layoutLines(cells, c.rules, kTenPixels), c.expected) << c.text;
    }
}

TEST(TextLayout, WordWrapping) {
    struct Case {
        const char* text;
        int maxWidth;
        std::vector<TextLine> expected;
    };
    // At width 70 "aaa bbb" fits exactly, so a line may be as wide as the limit. Spaces at the
    // start or end of the text stay in their line even past the limit, as in "  aaa" at 20.
    const Case cases[] = {
        {"aaa bbb ccc", 50, {{0, 3, 30}, {4, 7, 30}, {8, 11, 30}}},
        {"aaa bbb ccc", 70, {{0, 7, 70}, {8, 11, 30}}},
        {"aaa bbb ccc", 110, {{0, 11, 110}}},
        // A word wider than the line is not cut; it takes a line of its own.
        {"abcdefgh ij", 30, {{0, 8, 80}, {9, 11, 20}}},
        {"ij abcdefgh", 30, {{0, 2, 20}, {3, 11, 80}}},
        // The spaces at a wrap belong to neither line.
        {"aaa   bbb", 40, {{0, 3, 30}, {6, 9, 30}}},
        {"aaa bbb   ", 40, {{0, 3, 30}, {4, 10, 60}}},
        // Hard breaks still break, and each hard line wraps on its own.
        {"aaa bbb\nc", 50, {{0, 3, 30}, {4, 7, 30}, {8, 9, 10}}},
        {"  aaa", 20, {{0, 5, 50}}},
    };
    for (const Case& c : cases) {
        LayoutRules rules;
        rules.wordBreak = true;
        rules.maxWidth = c.maxWidth;
        auto cells = platform::gdi::textCells(c.text, false);
        EXPECT_EQ(platform::gdi::layoutLines(cells, rules, kTenPixels), c.expected)
            << '"' << c.text << "\" in " << c.maxWidth;
    }
}

TEST(TextLayout, SingleLineIgnoresWordBreak) {
    LayoutRules rules;
    rules.singleLine = true;
    rules.wordBreak = true;
    rules.maxWidth = 20;
    auto cells = platform::gdi::textCells("aaa bbb", false);
    EXPECT_EQ(platform::gdi::layoutLines(cells, rules, kTenPixels), (std::vector<TextLine>{{0, 7, 70}}));
}

TEST(TextLayout, TabStops) {
    struct Case {
        const char* text;
        int tabStop;
        int width;
    };
    // Widths follow the pen: for "a\t\tb" it goes from 10 to 40, to 80, and b ends at 90.
    const Case cases[] = {
        {"a\tb", 40, 50},                      // the tab reaches 40
        {"\tb", 40, 50},                       // from the line's start, a full stop
        {"abcd\tb", 40, 90},                   // at a stop already: to the next one
        {"a\t\tb", 40, 90},  {"a\tb", 0, 20},  // unexpanded tabs take no room
    };
    for (const Case& c : cases) {
        LayoutRules rules;
        rules.tabStop = c.tabStop;
        auto cells = platform::gdi::textCells(c.text, false);
        auto lines = platform::gdi::layoutLines(cells, rules, kTenPixels);
        ASSERT_EQ(lines.size(), 1u) << c.text;
        EXPECT_EQ(lines[0].width, c.width) << c.text << " with stops " << c.tabStop;
    }
}

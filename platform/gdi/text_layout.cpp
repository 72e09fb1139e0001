// DrawTextA's line rules: CR, LF and CR LF end a line unless the text is a
// single line; wrapping happens at spaces, and the spaces at a wrap belong to
// neither line.
#include "platform/gdi/internal/text_layout.h"

#include "platform/gdi/codepage_1252.h"

namespace platform::gdi {
namespace {

bool isLineBreak(char32_t ch) { return ch == U'\r' || ch == U'\n'; }
bool isSpace(char32_t ch) { return ch == U' ' || ch == U'\t'; }

// Passes the running width as the pen position, so a tab is measured from the start of this range,
// not of the whole text.
int rangeWidth(std::span<const TextCell> cells, std::size_t begin, std::size_t end, const LayoutRules& rules,
               const AdvanceFunction& advance) {
    int width = 0;
    for (std::size_t i = begin; i < end; ++i) width += cellAdvance(cells[i].ch, width, rules, advance);
    return width;
}

// One hard line [begin, end), wrapped if the rules say so.
void addLine(std::span<const TextCell> cells, std::size_t begin, std::size_t end, const LayoutRules& rules,
             const AdvanceFunction& advance, std::vector<TextLine>& lines) {
    // Without wrapping the hard line stays whole, however wide it is.
    if (!rules.wordBreak) {
        lines.push_back({begin, end, rangeWidth(cells, begin, end, rules, advance)});
        return;
    }
    std::size_t pos = begin;
    // The body runs at least once, so an empty hard line still yields one line of width 0. With
    // 10-pixel characters and maxWidth 50, "one two three" overflows at the 'w' (50 + 10 > 50),
    // goes back to the gap at 3 and gives [0, 3), then [4, 7) and [8, 13).
    do {
        std::size_t lineEnd = end;
        std::size_t next = end;
        // The value end means that no gap has been found yet.
        std::size_t lastGap = end;  // start of the last run of spaces after a word
        int x = 0;
        for (std::size_t i = pos; i < end; ++i) {
            char32_t ch = cells[i].ch;
            int w = cellAdvance(ch, x, rules, advance);
            if (isSpace(ch)) {
                // Spaces at the start of the line are no gap: breaking there would give a line
                // without a word.
                if (i > pos && !isSpace(cells[i - 1].ch)) lastGap = i;
            } else if (x + w > rules.maxWidth && i > pos) {
                if (lastGap != end) {
                    lineEnd = lastGap;
                } else {
                    // No gap on this line yet: the word runs on to its end.
                    while (i < end && !isSpace(cells[i].ch)) ++i;
                    lineEnd = i;
                }
                next = lineEnd;
                while (next < end && isSpace(cells[next].ch)) ++next;
                break;
            }
            x += w;
        }
        // Measured again because x may already include part of the word that moved to the next
        // line.
        lines.push_back({pos, lineEnd, rangeWidth(cells, pos, lineEnd, rules, advance)});
        pos = next;
    } while (pos < end);
}

}  // namespace

std::vector<TextCell> textCells(std::string_view text, bool prefixes) {
    std::vector<TextCell> cells;
    cells.reserve(text.size());
    bool underlineNext = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Where char is signed, a byte such as 0xE9 would be negative without the cast.
        char32_t ch = decodeWindows1252(static_cast<unsigned char>(text[i]));
        if (prefixes && ch == U'&') {
            if (i + 1 < text.size() && text[i + 1] == '&') {
                ++i;
            } else {
                // The mark waits for the next cell: "Save &As" gives seven cells with the 'A'
                // underlined. A lone '&' at the end of the text just disappears.
                underlineNext = true;
                continue;
            }
        }
        cells.push_back({ch, underlineNext});
        underlineNext = false;
    }
    return cells;
}

int cellAdvance(char32_t ch, int penX, const LayoutRules& rules, const AdvanceFunction& advance) {
    // With stops every 32 pixels, a tab at 40 takes 32 - 8 = 24 and ends at 64; one already on a
    // stop takes the full 32, so a tab always has width.
    if (ch == U'\t' && rules.tabStop > 0) return rules.tabStop - penX % rules.tabStop;
    if (ch < 0x20) return 0;
    return advance(ch);
}

std::vector<TextLine> layoutLines(std::span<const TextCell> cells, const LayoutRules& rules,
                                  const AdvanceFunction& advance) {
    std::vector<TextLine> lines;
    if (cells.empty()) return lines;
    if (rules.singleLine) {
        // Line break characters stay in the range as cells of no width.
        lines.push_back({0, cells.size(), rangeWidth(cells, 0, cells.size(), rules, advance)});
        return lines;
    }
    std::size_t start = 0;
    for (;;) {
        std::size_t end = start;
        while (end < cells.size() && !isLineBreak(cells[end].ch)) ++end;
        addLine(cells, start, end, rules, advance, lines);
        if (end == cells.size()) break;
        std::size_t next = end + 1;
        // CR LF counts as one break, so "a\r\nb" gives [0, 1) and [3, 4). LF CR counts as two,
        // with an empty line between them.
        if (cells[end].ch == U'\r' && next < cells.size() && cells[next].ch == U'\n') ++next;
        // Stops here after a final break, so "a\n" is one line, while "a\n\nb" keeps its empty
        // middle line.
        if (next == cells.size()) break;
        start = next;
    }
    return lines;
}

}  // namespace platform::gdi

// How DrawTextA turns its text and format into lines: prefix characters,
// line breaks, word wrapping and tab stops. Knows nothing of pixels; widths
// come from an advance function so the rules can be checked on their own.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

namespace platform::gdi {

struct TextCell {
    char32_t ch = 0;
    bool underlined = false;
};

// Decodes Windows-1252. With prefixes, "&&" is one '&', and a lone '&' is
// dropped and underlines the character after it.
std::vector<TextCell> textCells(std::string_view text, bool prefixes);

struct LayoutRules {
    bool singleLine = false;  // line breaks do not break
    bool wordBreak = false;   // wrap between words at maxWidth
    int maxWidth = 0;
    int tabStop = 0;  // pixels between tab stops; 0 leaves tabs unexpanded (no width)
};

using AdvanceFunction = std::function<int(char32_t)>;

// The width a cell takes at penX pixels from its line's start. Control
// characters take none; expanded tabs reach the next stop.
int cellAdvance(char32_t ch, int penX, const LayoutRules& rules, const AdvanceFunction& advance);

// Line breaks and wrapping points; a cell range of the text.
struct TextLine {
    std::size_t begin = 0;
    std::size_t end = 0;
    int width = 0;

    bool operator==(const TextLine&) const = default;
};

// Empty text has no lines, and a final line break starts none. A word wider
// than maxWidth is not broken; it stands alone on its line.
std::vector<TextLine> layoutLines(std::span<const TextCell> cells, const LayoutRules& rules,
                                  const AdvanceFunction& advance);

}  // namespace platform::gdi

// LOGFONT height semantics and TEXTMETRIC arithmetic over design metrics.
#include "platform/gdi/internal/font_sizing.h"

#include <algorithm>
#include <cmath>

namespace platform::gdi {
namespace {

// Rounds to the nearest pixel: 1854 units at 14 pixels per em of 2048 units are 12.67, so 13.
int scaled(const DesignMetrics& design, double fontUnits, int emPixels) {
    return static_cast<int>(std::lround(fontUnits * emPixels / design.unitsPerEm));
}

}  // namespace

// A negative height is the em size itself. A positive one is a cell height: 16 pixels over a cell
// of 2288 units at 2048 per em give 14.3, so 14.
int emPixelsFor(const DesignMetrics& design, int requestHeight) {
    int cellUnits = design.cellAscent + design.cellDescent;
    // Without a usable cell the em square takes its place, which also avoids a division by zero.
    if (cellUnits <= 0 || design.unitsPerEm <= 0) cellUnits = std::max(design.unitsPerEm, 1);
    double em = 0;
    if (requestHeight < 0) {
        // Converting before negating keeps the most negative int from overflowing.
        em = -static_cast<double>(requestHeight);
    } else {
        int cellPixels = requestHeight > 0 ? requestHeight : kDefaultCellHeight;
        em = static_cast<double>(cellPixels) * design.unitsPerEm / cellUnits;
    }
    return static_cast<int>(std::clamp<long>(std::lround(em), 1, kMaxEmPixels));
}

FontMetrics pixelMetrics(const DesignMetrics& design, int emPixels, bool syntheticBold, bool syntheticItalic) {
    FontMetrics m;
    m.emHeight = emPixels;
    m.ascent = scaled(design, design.cellAscent, emPixels);
    m.descent = scaled(design, design.cellDescent, emPixels);
    // Summed from the rounded parts so that height always equals ascent plus descent: 13 + 3 = 16
    // at 14 pixels per em, leaving an internal leading of 2.
    m.height = m.ascent + m.descent;
    m.internalLeading = std::max(0, m.height - emPixels);
    // External leading is the line gap the face asks for beyond its cell.
    int cellUnits = design.cellAscent + design.cellDescent;
    int lineUnits = design.lineAscent + design.lineDescent + design.lineGap;
    m.externalLeading = std::max(0, scaled(design, lineUnits - cellUnits, emPixels));
    // A simulated bold face is one pixel wider per character.
    int emboldening = syntheticBold ? 1 : 0;
    m.aveCharWidth = std::max(1, scaled(design, design.aveCharWidth, emPixels)) + emboldening;
    m.maxCharWidth = std::max(1, scaled(design, design.maxAdvance, emPixels)) + emboldening;
    // Simulated bold reports at least 700, whatever the file's own weight.
    m.weight = syntheticBold ? std::max(design.weight, 700) : design.weight;
    m.italic = design.italic || syntheticItalic;
    m.fixedPitch = design.fixedPitch;
    m.underlineThickness = std::max(1, scaled(design, design.underlineThickness, emPixels));
    // The font gives the middle of the underline as a negative offset, so the sign is flipped here
    // and half the thickness is taken off below to reach the top row.
    int centre = scaled(design, -design.underlinePosition, emPixels);
    // Keep the underline inside the cell, below the baseline.
    int top = std::max(1, centre - m.underlineThickness / 2);
    // The descent has the last word: with a descent of 1 and a thickness of 1 the underline moves
    // up to row 0.
    m.underlinePosition = std::max(0, std::min(top, m.descent - m.underlineThickness));
    return m;
}

}  // namespace platform::gdi

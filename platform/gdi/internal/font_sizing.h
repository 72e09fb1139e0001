// From a face's design metrics (font units) to the pixel size a LOGFONT height
// asks for and the TEXTMETRIC values at that size. Pure arithmetic, shared by
// the font engine and its tests.
#pragma once

#include "platform/gdi/font_engine.h"

namespace platform::gdi {

// Font-unit values read from a face. Ascent and descent are the ones that
// bound GDI's cell (the OS/2 "Win" values for TrueType faces).
struct DesignMetrics {
    int unitsPerEm = 2048;
    int cellAscent = 0;
    int cellDescent = 0;  // positive below the baseline
    int lineAscent = 0;   // the typographic line the face asks for, for external leading
    int lineDescent = 0;  // positive below the baseline
    int lineGap = 0;
    int maxAdvance = 0;
    int aveCharWidth = 0;
    int weight = 400;
    bool italic = false;
    bool fixedPitch = false;
    int underlinePosition = 0;  // centre of the underline, negative below the baseline
    int underlineThickness = 0;
};

// Larger requests are drawn at this size: every glyph is a bitmap of about
// its square, and nothing on a screen needs more.
inline constexpr int kMaxEmPixels = 1024;

// Pixels per em for a LOGFONT height. GDI hints TrueType at whole pixel sizes,
// so a cell-height request is rounded to the nearest whole em size.
int emPixelsFor(const DesignMetrics& design, int requestHeight);

// TEXTMETRIC values at emPixels. Synthesized bold and italic are reported as
// the platform reports them for a simulated face.
FontMetrics pixelMetrics(const DesignMetrics& design, int emPixels, bool syntheticBold, bool syntheticItalic);

}  // namespace platform::gdi

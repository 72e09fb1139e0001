// Finds the font file for a request through fontconfig: family aliases (so
// "Arial" finds its metric-compatible twin), weight and slant. Used by the
// font engine only.
#pragma once

#include <optional>

#include "platform/gdi/font_engine.h"

namespace platform::gdi {

// Empty only when fontconfig knows no scalable font at all.
std::optional<FontFile> resolveFontFile(const FontRequest& request);

// FW_DONTCARE means normal; everything else is kept within the FW_* range.
int effectiveWeight(int requestedWeight);

}  // namespace platform::gdi

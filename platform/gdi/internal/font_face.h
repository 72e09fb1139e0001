// What a Font holds: one FreeType face set to one pixel size, the metrics
// computed for it, and the glyphs rendered so far. Made by the font engine.
#pragma once

#include <mutex>
#include <unordered_map>

#include "platform/gdi/font_engine.h"
#include "platform/gdi/internal/font_handles.h"

namespace platform::gdi {

struct Font::Impl {
    FreeTypeFace face;
    FontFile file;
    FontMetrics metrics;
    bool syntheticBold = false;
    bool syntheticItalic = false;
    // A FreeType face is not safe for concurrent use; the glyph map holds
    // stable references (unordered_map never moves its elements).
    mutable std::mutex mutex;
    mutable std::unordered_map<char32_t, Glyph> glyphs;
};

}  // namespace platform::gdi

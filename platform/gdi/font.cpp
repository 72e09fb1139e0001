// A face at one size: glyphs rendered by FreeType with anti-aliasing and kept,
// advances in whole pixels, string widths as GDI measures them (no kerning).
#include <algorithm>

#include "platform/gdi/internal/font_face.h"

#include FT_SYNTHESIS_H

namespace platform::gdi {
namespace {

void copyBitmap(const FT_Bitmap& bitmap, Glyph& glyph) {
    glyph.width = static_cast<int>(bitmap.width);
    glyph.height = static_cast<int>(bitmap.rows);
    glyph.coverage.assign(static_cast<std::size_t>(glyph.width) * glyph.height, 0);
    if (glyph.width == 0 || glyph.height == 0 || !bitmap.buffer) return;
    // With a negative pitch the rows are stored bottom-up from the buffer's start.
    const unsigned char* top = bitmap.buffer;
    if (bitmap.pitch < 0) top += static_cast<std::ptrdiff_t>(-bitmap.pitch) * (glyph.height - 1);
    for (int y = 0; y < glyph.height; ++y) {
        const unsigned char* row = top + static_cast<std::ptrdiff_t>(bitmap.pitch) * y;
        std::uint8_t* out = glyph.coverage.data() + static_cast<std::size_t>(y) * glyph.width;
        for (int x = 0; x < glyph.width; ++x) {
            if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO)
                out[x] = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
            else
                out[x] = row[x];
        }
    }
}

// The platform simulates bold by drawing each glyph twice, one pixel apart,
// so the glyph and its advance grow by one pixel.
void embolden(Glyph& glyph) {
    ++glyph.advance;
    if (glyph.width == 0 || glyph.height == 0) return;
    int width = glyph.width + 1;
    std::vector<std::uint8_t> wider(static_cast<std::size_t>(width) * glyph.height, 0);
    for (int y = 0; y < glyph.height; ++y) {
        const std::uint8_t* in = glyph.coverage.data() + static_cast<std::size_t>(y) * glyph.width;
        std::uint8_t* out = wider.data() + static_cast<std::size_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            std::uint8_t here = x < glyph.width ? in[x] : 0;
            std::uint8_t left = x > 0 ? in[x - 1] : 0;
            out[x] = std::max(here, left);
        }
    }
    glyph.width = width;
    glyph.coverage = std::move(wider);
}

Glyph renderGlyph(const Font::Impl& impl, char32_t ch) {
    Glyph glyph;
    FT_Face face = impl.face.get();
    FT_UInt index = FT_Get_Char_Index(face, ch);
    if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0) return glyph;
    FT_GlyphSlot slot = face->glyph;
    if (impl.syntheticItalic && slot->format == FT_GLYPH_FORMAT_OUTLINE) FT_GlyphSlot_Oblique(slot);
    glyph.advance = static_cast<int>((slot->advance.x + 32) >> 6);
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) == 0) {
        glyph.left = slot->bitmap_left;
        glyph.top = slot->bitmap_top;
        copyBitmap(slot->bitmap, glyph);
    }
    if (impl.syntheticBold) embolden(glyph);
    return glyph;
}

}  // namespace

Font::Font(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Font::~Font() = default;

const FontMetrics& Font::metrics() const { return impl_->metrics; }
const FontFile& Font::file() const { return impl_->file; }

const Glyph& Font::glyph(char32_t ch) const {
    std::lock_guard lock(impl_->mutex);
    auto found = impl_->glyphs.find(ch);
    if (found != impl_->glyphs.end()) return found->second;
    return impl_->glyphs.emplace(ch, renderGlyph(*impl_, ch)).first->second;
}

int Font::textWidth(std::u32string_view text) const {
    int width = 0;
    for (char32_t ch : text) width += advance(ch);
    return width;
}

}  // namespace platform::gdi

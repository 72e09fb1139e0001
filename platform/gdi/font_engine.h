// The font engine: a font request is resolved through fontconfig, opened with
// FreeType, and answered with GDI's meanings (cell height, TEXTMETRIC values,
// whole-pixel advances, anti-aliased glyphs). GDI fonts, DrawTextA, dialogs
// and texture-font glyph sheets all measure and draw through it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::gdi {

// What a caller asks for, with LOGFONT's meanings.
struct FontRequest {
    std::string faceName;  // empty = the default sans-serif face
    int height = 0;        // < 0: em height in pixels; > 0: cell height (ascent + descent); 0: default size
    int weight = 0;        // FW_* value; 0 (FW_DONTCARE) means normal
    bool italic = false;

    bool operator==(const FontRequest&) const = default;
};

// The cell height a request of height 0 gets: that of the system font.
inline constexpr int kDefaultCellHeight = 16;

// The font file a request resolved to, and what that file itself provides;
// bold and italic that the file lacks are synthesized.
struct FontFile {
    std::string path;
    int index = 0;
    std::string family;
    int weight = 400;  // FW_* scale
    bool italic = false;
};

// Metrics in whole pixels, as TEXTMETRIC reports them.
struct FontMetrics {
    int height = 0;  // ascent + descent: the cell height
    int ascent = 0;
    int descent = 0;
    int internalLeading = 0;  // height minus the em height
    int externalLeading = 0;
    int aveCharWidth = 0;
    int maxCharWidth = 0;
    int weight = 400;
    bool italic = false;
    bool fixedPitch = false;
    int emHeight = 0;            // pixels per em the glyphs are drawn at
    int underlinePosition = 0;   // rows below the baseline to the underline's top row
    int underlineThickness = 1;  // rows
};

// One rendered character. Coverage is row-major, width * height bytes, 0..255.
struct Glyph {
    int advance = 0;  // whole pixels the pen moves
    int left = 0;     // from the pen position to the bitmap's first column
    int top = 0;      // from the baseline up to the bitmap's first row
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> coverage;
};

// A face opened at one size. Shared, immutable from the outside, safe to use
// from several threads; its glyphs are rendered on first use and kept.
class Font {
public:
    struct Impl;
    explicit Font(std::unique_ptr<Impl> impl);
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    const FontMetrics& metrics() const;
    const FontFile& file() const;
    // The reference stays valid as long as the font does.
    const Glyph& glyph(char32_t ch) const;
    int advance(char32_t ch) const { return glyph(ch).advance; }
    // GDI does not kern: a string's width is the sum of its characters' advances.
    int textWidth(std::u32string_view text) const;

private:
    std::unique_ptr<Impl> impl_;
};

// The process's font engine. Faces are cached by (file, index, size), so opening
// the same request again is cheap.
class FontEngine {
public:
    static FontEngine& instance();

    // Never fails while fontconfig knows any scalable font: unknown names get
    // fontconfig's best match.
    std::optional<FontFile> resolve(const FontRequest& request);
    // Null only when no font can be opened at all.
    std::shared_ptr<const Font> open(const FontRequest& request);

    ~FontEngine();
    FontEngine(const FontEngine&) = delete;
    FontEngine& operator=(const FontEngine&) = delete;

private:
    FontEngine();
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace platform::gdi

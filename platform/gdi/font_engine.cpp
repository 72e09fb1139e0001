// The font engine's caches: requests to resolved files (fontconfig is slow),
// files to design metrics, and (file, index, size) to opened faces.
#include "platform/gdi/font_engine.h"

#include <array>
#include <map>
#include <mutex>
#include <tuple>
#include <utility>

#include "platform/gdi/internal/font_face.h"
#include "platform/gdi/internal/font_resolver.h"
#include "platform/gdi/internal/font_sizing.h"

#include FT_ADVANCES_H
#include FT_TRUETYPE_TABLES_H

namespace platform::gdi {
namespace {

// Arial's OS/2 average width is the frequency-weighted mean of the lowercase
// letters and the space (per thousand); newer fonts, its metric twins among
// them, store the mean of all glyphs instead. Recomputing the weighted mean
// gives the average width the platform reports for Arial.
constexpr std::array<std::pair<char, int>, 27> kAverageWidthWeights{{
    {'a', 64}, {'b', 14}, {'c', 27}, {'d', 35}, {'e', 100}, {'f', 20}, {'g', 14}, {'h', 42}, {'i', 63},
    {'j', 3},  {'k', 6},  {'l', 35}, {'m', 20}, {'n', 56},  {'o', 56}, {'p', 17}, {'q', 4},  {'r', 49},
    {'s', 56}, {'t', 71}, {'u', 31}, {'v', 10}, {'w', 18},  {'x', 3},  {'y', 18}, {'z', 2},  {' ', 166},
}};

// Works in font units. The weights add up to 1000, so dividing by 1000 gives the mean, and adding
// 500 first rounds it: a sum of 904600 becomes 905. One missing character voids the result, since
// a partial sum would come out too narrow.
std::optional<int> weightedAverageWidth(FT_Face face) {
    long sum = 0;
    for (auto [ch, weight] : kAverageWidthWeights) {
        FT_UInt index = FT_Get_Char_Index(face, static_cast<FT_ULong>(ch));
        FT_Fixed advance = 0;
        // Index 0 is the missing-glyph box, whose advance says nothing about the letter.
        // FT_LOAD_NO_SCALE allows the call on a face that has no pixel size set.
        if (index == 0 || FT_Get_Advance(face, index, FT_LOAD_NO_SCALE, &advance) != 0) return std::nullopt;
        sum += static_cast<long>(advance) * weight;
    }
    return static_cast<int>((sum + 500) / 1000);
}

// Collects the values that hold for every size, all in font units, with descents stored as
// positive distances below the baseline. The Unicode map must be selected first, because the
// average width looks characters up.
DesignMetrics readDesignMetrics(FT_Face face, const FontFile& file) {
    DesignMetrics d;
    // pixelMetrics divides by this value, so it must not be zero.
    d.unitsPerEm = face->units_per_EM > 0 ? face->units_per_EM : 2048;
    d.weight = file.weight;
    d.italic = file.italic || (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    d.fixedPitch = FT_IS_FIXED_WIDTH(face);
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
    // FreeType marks a missing OS/2 table with version 0xFFFF. A table whose two Windows extents
    // are both zero would give an empty cell, so it is passed over as well.
    if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
        d.cellAscent = os2->usWinAscent;
        d.cellDescent = os2->usWinDescent;
        // Some fonts store the weight on a scale of 1 to 9, so 4 is read as 400. A weight class of
        // 0 keeps the weight from the resolved file.
        if (os2->usWeightClass >= 1 && os2->usWeightClass <= 9)
            d.weight = os2->usWeightClass * 100;
        else if (os2->usWeightClass > 0)
            d.weight = os2->usWeightClass;
    } else {
        // FreeType's descender is negative below the baseline, so -434 becomes a descent of 434.
        d.cellAscent = face->ascender;
        d.cellDescent = -face->descender;
    }
    if (hhea) {
        d.lineAscent = hhea->Ascender;
        d.lineDescent = -hhea->Descender;
        d.lineGap = hhea->Line_Gap;
        d.maxAdvance = hhea->advance_Width_Max;
    } else {
        d.lineAscent = face->ascender;
        d.lineDescent = -face->descender;
        // The face's height spans ascent, descent and gap: 2355 - (1854 + 434) leaves a gap of 67.
        d.lineGap = std::max(0, face->height - (face->ascender - face->descender));
        d.maxAdvance = face->max_advance_width;
    }
    // The fallbacks run from the weighted mean to the font's own stored average, then to half of
    // the widest advance.
    if (auto average = weightedAverageWidth(face))
        d.aveCharWidth = *average;
    else if (os2 && os2->version != 0xFFFF && os2->xAvgCharWidth > 0)
        d.aveCharWidth = os2->xAvgCharWidth;
    else
        d.aveCharWidth = d.maxAdvance / 2;
    // Kept with FreeType's sign, negative below the baseline; pixelMetrics turns it round.
    d.underlinePosition = face->underline_position;
    d.underlineThickness = face->underline_thickness;
    return d;
}

// Both places that open a face call this before they look up any character in it.
void selectUnicode(FT_Face face) {
    // Symbol fonts have no Unicode map; their own map is then kept.
    FT_Select_Charmap(face, FT_ENCODING_UNICODE);
}

}  // namespace

// The caches feed each other: a request gives a file, the file gives design metrics, and these
// give the em size that completes the face key. Nothing here locks, so callers must hold the
// mutex. Entries are never removed, which keeps the references returned by resolve and design
// valid.
struct FontEngine::State {
    using RequestKey = std::tuple<std::string, int, bool>;
    using FileKey = std::pair<std::string, int>;
    using FaceKey = std::tuple<std::string, int, int, bool, bool>;  // file, index, em pixels, synthetic bold, italic

    FontconfigSession fontconfig;
    std::mutex mutex;
    // Members are destroyed in reverse order, so the faces cache is released before the library
    // its faces were opened with.
    FreeTypeLibrary library = makeFreeTypeLibrary();
    // An empty value records a failed lookup, so it is not repeated. The same holds for designs.
    std::map<RequestKey, std::optional<FontFile>> resolved;
    std::map<FileKey, std::optional<DesignMetrics>> designs;
    std::map<FaceKey, std::shared_ptr<const Font>> faces;

    // The key uses the effective weight, so requests for 0 and 400 share one entry. Height is left
    // out because it plays no part in choosing the file.
    const std::optional<FontFile>& resolve(const FontRequest& request) {
        RequestKey key{request.faceName, effectiveWeight(request.weight), request.italic};
        auto found = resolved.find(key);
        if (found == resolved.end()) found = resolved.emplace(key, resolveFontFile(request)).first;
        return found->second;
    }

    // The face opened here serves only to read the metrics and is closed on return. A file that
    // cannot be opened or scaled is remembered as empty.
    const std::optional<DesignMetrics>& design(const FontFile& file) {
        FileKey key{file.path, file.index};
        auto found = designs.find(key);
        if (found != designs.end()) return found->second;
        std::optional<DesignMetrics> metrics;
        FreeTypeFace face = FreeTypeFace::open(library, file.path.c_str(), file.index);
        if (face && FT_IS_SCALABLE(face.get())) {
            selectUnicode(face.get());
            metrics = readDesignMetrics(face.get(), file);
        }
        return designs.emplace(key, metrics).first->second;
    }

    std::shared_ptr<const Font> open(const FontRequest& request) {
        const std::optional<FontFile>& file = resolve(request);
        if (!file) return nullptr;
        const std::optional<DesignMetrics>& designMetrics = design(*file);
        if (!designMetrics) return nullptr;
        int emPixels = emPixelsFor(*designMetrics, request.height);
        // Bold is simulated only across the 600 line: a request for 700 answered by a 400 file is
        // emboldened, one answered by a 600 file is not.
        bool syntheticBold = effectiveWeight(request.weight) >= 600 && designMetrics->weight < 600;
        bool syntheticItalic = request.italic && !designMetrics->italic;
        // The key holds the em size, not the requested height, so heights that round to the same
        // em share one font.
        FaceKey key{file->path, file->index, emPixels, syntheticBold, syntheticItalic};
        auto found = faces.find(key);
        if (found != faces.end()) return found->second;

        auto impl = std::make_unique<Font::Impl>();
        // Each font gets a face of its own, because the pixel size set below is state of the face.
        // Failures from here on are not cached, so the next request tries again.
        impl->face = FreeTypeFace::open(library, file->path.c_str(), file->index);
        if (!impl->face) return nullptr;
        selectUnicode(impl->face.get());
        // A width of 0 tells FreeType to use the height for both directions.
        if (FT_Set_Pixel_Sizes(impl->face.get(), 0, static_cast<FT_UInt>(emPixels)) != 0) return nullptr;
        impl->file = *file;
        impl->metrics = pixelMetrics(*designMetrics, emPixels, syntheticBold, syntheticItalic);
        impl->syntheticBold = syntheticBold;
        impl->syntheticItalic = syntheticItalic;
        auto font = std::make_shared<const Font>(std::move(impl));
        // The cache holds its own reference, so a font outlives the last caller that lets go of
        // it.
        faces.emplace(key, font);
        return font;
    }
};

// Defined here, like the destructor, because unique_ptr needs the complete State to destroy it.
FontEngine::FontEngine() : state_(std::make_unique<State>()) {}
FontEngine::~FontEngine() = default;

FontEngine& FontEngine::instance() {
    static FontEngine engine;
    return engine;
}

// The result is copied while the lock is still held, so the caller never sees the cache entry
// itself.
std::optional<FontFile> FontEngine::resolve(const FontRequest& request) {
    std::lock_guard lock(state_->mutex);
    return state_->resolve(request);
}

// State::open calls State::resolve, not the public method, which would try to take this
// non-recursive mutex a second time.
std::shared_ptr<const Font> FontEngine::open(const FontRequest& request) {
    std::lock_guard lock(state_->mutex);
    return state_->open(request);
}

}  // namespace platform::gdi

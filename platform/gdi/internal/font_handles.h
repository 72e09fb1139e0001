// Owning wrappers for the FreeType and fontconfig objects the font engine holds.
// A face keeps its library alive, so faces can be released in any order.
#pragma once

#include <memory>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

namespace platform::gdi {

using FreeTypeLibrary = std::shared_ptr<FT_LibraryRec_>;

// Null when FreeType cannot start.
inline FreeTypeLibrary makeFreeTypeLibrary() {
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return nullptr;
    return FreeTypeLibrary(library, [](FT_Library l) { FT_Done_FreeType(l); });
}

class FreeTypeFace {
public:
    FreeTypeFace() = default;
    // Empty when the file cannot be opened as a face.
    static FreeTypeFace open(FreeTypeLibrary library, const char* path, int index) {
        FreeTypeFace result;
        FT_Face face = nullptr;
        if (!library || FT_New_Face(library.get(), path, index, &face) != 0) return result;
        result.library_ = std::move(library);
        result.face_.reset(face);
        return result;
    }
    FT_Face get() const { return face_.get(); }
    explicit operator bool() const { return face_ != nullptr; }

private:
    struct Deleter {
        void operator()(FT_Face face) const { FT_Done_Face(face); }
    };
    // Declared first so it is released after the face.
    FreeTypeLibrary library_;
    std::unique_ptr<FT_FaceRec_, Deleter> face_;
};

// fontconfig's configuration, loaded with the engine and released with it,
// so that nothing fontconfig allocated outlives the last font.
class FontconfigSession {
public:
    FontconfigSession() { FcInit(); }
    ~FontconfigSession() { FcFini(); }
    FontconfigSession(const FontconfigSession&) = delete;
    FontconfigSession& operator=(const FontconfigSession&) = delete;
};

struct FcPatternDeleter {
    void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
using FcPatternPtr = std::unique_ptr<FcPattern, FcPatternDeleter>;

}  // namespace platform::gdi

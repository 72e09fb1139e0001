// Font resolution through fontconfig: the request's family, weight and slant
// become a pattern, fontconfig's substitutions (aliases such as Arial ->
// Liberation Sans) are applied, and its best scalable match is taken.
#include "platform/gdi/internal/font_resolver.h"

#include <algorithm>
#include <cmath>

#include "platform/gdi/codepage_1252.h"
#include "platform/gdi/internal/font_handles.h"

namespace platform::gdi {
namespace {

constexpr const char* kDefaultFamily = "sans-serif";

// Face names arrive in the ANSI code page; fontconfig speaks UTF-8.
std::string utf8FromWindows1252(std::string_view text) {
    std::string out;
    for (char32_t ch : decodeWindows1252(text)) {
        if (ch < 0x80) {
            out += static_cast<char>(ch);
        } else if (ch < 0x800) {
            out += static_cast<char>(0xC0 | (ch >> 6));
            out += static_cast<char>(0x80 | (ch & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (ch >> 12));
            out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (ch & 0x3F));
        }
    }
    return out;
}

// A matched font's weight is an integer, a double, or a range for variable fonts.
std::optional<double> patternWeight(FcPattern* pattern) {
    FcValue value;
    if (FcPatternGet(pattern, FC_WEIGHT, 0, &value) != FcResultMatch) return std::nullopt;
    switch (value.type) {
    case FcTypeInteger: return value.u.i;
    case FcTypeDouble: return value.u.d;
    case FcTypeRange: {
        double begin = 0;
        double end = 0;
        if (FcRangeGetDouble(value.u.r, &begin, &end)) return begin;
        return std::nullopt;
    }
    default: return std::nullopt;
    }
}

}  // namespace

int effectiveWeight(int requestedWeight) {
    if (requestedWeight <= 0) return 400;
    return std::clamp(requestedWeight, 1, 1000);
}

std::optional<FontFile> resolveFontFile(const FontRequest& request) {
    FcPatternPtr pattern(FcPatternCreate());
    if (!pattern) return std::nullopt;
    std::string family = request.faceName.empty() ? std::string(kDefaultFamily) : utf8FromWindows1252(request.faceName);
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern.get(), FC_WEIGHT, FcWeightFromOpenType(effectiveWeight(request.weight)));
    FcPatternAddInteger(pattern.get(), FC_SLANT, request.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    // Any size is asked for later, so only outline fonts will do.
    FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
    if (!FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern)) return std::nullopt;
    FcDefaultSubstitute(pattern.get());

    FcResult result = FcResultNoMatch;
    FcPatternPtr match(FcFontMatch(nullptr, pattern.get(), &result));
    if (!match) return std::nullopt;

    FcChar8* file = nullptr;
    if (FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch || !file) return std::nullopt;
    FontFile found;
    found.path = reinterpret_cast<const char*>(file);
    int index = 0;
    if (FcPatternGetInteger(match.get(), FC_INDEX, 0, &index) == FcResultMatch) found.index = index;
    FcChar8* matchedFamily = nullptr;
    if (FcPatternGetString(match.get(), FC_FAMILY, 0, &matchedFamily) == FcResultMatch && matchedFamily)
        found.family = reinterpret_cast<const char*>(matchedFamily);
    if (auto weight = patternWeight(match.get()))
        found.weight = static_cast<int>(std::lround(FcWeightToOpenTypeDouble(*weight)));
    int slant = FC_SLANT_ROMAN;
    if (FcPatternGetInteger(match.get(), FC_SLANT, 0, &slant) == FcResultMatch) found.italic = slant != FC_SLANT_ROMAN;
    return found;
}

}  // namespace platform::gdi

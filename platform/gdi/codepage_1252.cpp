// The Windows-1252 table for the one range where it differs from Latin-1.
#include "platform/gdi/codepage_1252.h"

#include <array>

namespace platform::gdi {
namespace {

// 0x80..0x9F; a zero marks a byte the code page leaves undefined.
constexpr std::array<char32_t, 32> kHighControls{
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

}  // namespace

char32_t decodeWindows1252(unsigned char byte) {
    if (byte >= 0x80 && byte <= 0x9F) {
        char32_t mapped = kHighControls[byte - 0x80];
        if (mapped != 0) return mapped;
    }
    return byte;
}

std::u32string decodeWindows1252(std::string_view text) {
    std::u32string decoded;
    decoded.reserve(text.size());
    for (char ch : text) decoded.push_back(decodeWindows1252(static_cast<unsigned char>(ch)));
    return decoded;
}

}  // namespace platform::gdi

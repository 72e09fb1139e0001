// Single-byte text as the platform's ANSI functions read it: Windows-1252.
// Used by every GDI text call and by anything that measures ANSI strings.
#pragma once

#include <string>
#include <string_view>

namespace platform::gdi {

// 0x80-0x9F become the typographic characters of Windows-1252 (0x80 is the
// euro sign); the five bytes it leaves undefined, and every other byte, map
// to the Unicode code point of the same value, as in Latin-1.
char32_t decodeWindows1252(unsigned char byte);
std::u32string decodeWindows1252(std::string_view text);

}  // namespace platform::gdi

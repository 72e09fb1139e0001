// Little-endian output (see byte_writer.h).
#include "tools/resource_compiler/byte_writer.h"

namespace resource_compiler {
namespace {

// 0x80 to 0x9F, where Windows-1252 differs from Latin-1; 0 marks its five unassigned bytes.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

}  // namespace

char16_t wideFromAnsi(unsigned char c) {
    if (c < 0x80 || c > 0x9F) return c;
    // The platform maps the unassigned bytes to the same control code points.
    const char16_t mapped = kHighControls[c - 0x80];
    return mapped ? mapped : c;
}

void ByteWriter::word(std::uint16_t value) {
    bytes_.push_back(static_cast<std::uint8_t>(value & 0xFF));
    bytes_.push_back(static_cast<std::uint8_t>(value >> 8));
}

void ByteWriter::dword(std::uint32_t value) {
    word(static_cast<std::uint16_t>(value & 0xFFFF));
    word(static_cast<std::uint16_t>(value >> 16));
}

void ByteWriter::bytes(std::string_view data) {
    for (char c : data) bytes_.push_back(static_cast<std::uint8_t>(c));
}

void ByteWriter::wideString(std::string_view ansiText) {
    for (char c : ansiText) word(wideFromAnsi(static_cast<unsigned char>(c)));
    word(0);
}

void ByteWriter::nameOrId(const NameOrId& value) {
    if (value.id) {
        word(0xFFFF);
        word(*value.id);
    } else {
        wideString(value.name);
    }
}

void ByteWriter::alignToDword() {
    while (bytes_.size() % 4 != 0) bytes_.push_back(0);
}

}  // namespace resource_compiler

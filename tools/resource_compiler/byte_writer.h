// Little-endian output for the compiled layouts: words, double words,
// wide strings (from the script's code page) and the name-or-ordinal fields
// of menu and dialog templates.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "tools/resource_compiler/resource_model.h"

namespace resource_compiler {

class ByteWriter {
public:
    void byte(std::uint8_t value) { bytes_.push_back(value); }
    void word(std::uint16_t value);
    void dword(std::uint32_t value);
    void bytes(std::string_view data);
    // The text as UTF-16 with a terminating 0.
    void wideString(std::string_view ansiText);
    // 0xFFFF and the ordinal, or the name as a wide string.
    void nameOrId(const NameOrId& value);
    // Pads with zeros to the next multiple of four from the start.
    void alignToDword();
    std::size_t size() const { return bytes_.size(); }

    std::vector<std::uint8_t> take() { return std::move(bytes_); }

private:
    std::vector<std::uint8_t> bytes_;
};

// A character of the platform's ANSI code page (Windows-1252) as UTF-16.
char16_t wideFromAnsi(unsigned char c);

}  // namespace resource_compiler

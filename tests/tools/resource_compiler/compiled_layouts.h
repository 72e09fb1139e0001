// The tests' own reading of the platform's compiled resource layouts
// (accelerator entries, menu templates, dialog templates, icon directories),
// written from the layouts' descriptions and independent of the encoders.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace resource_compiler::testing {

struct Accel {
    std::uint16_t flags, key, command;
    bool operator==(const Accel&) const = default;
};
std::vector<Accel> readAccelerators(const std::vector<std::uint8_t>& data);

// A wide string as its code units; ASCII ones compare as text.
using WideText = std::u16string;
std::u16string wide(std::string_view ascii);

struct MenuEntry {
    std::uint16_t flags = 0;  // as stored, MF_POPUP and MF_END included
    std::uint16_t id = 0;     // commands only
    WideText text;
    std::vector<MenuEntry> items;
};
std::vector<MenuEntry> readMenu(const std::vector<std::uint8_t>& data);

// 0xFFFF-prefixed ordinal, or a string (none: an empty string).
using NameField = std::variant<std::uint16_t, WideText>;

struct DialogItem {
    std::uint32_t helpId = 0, exStyle = 0, style = 0;
    std::int16_t x = 0, y = 0, cx = 0, cy = 0;
    std::uint32_t id = 0;
    NameField windowClass, text;
    std::size_t offset = 0;  // from the template's start
};

struct DialogTemplate {
    bool extended = false;
    std::uint32_t helpId = 0, exStyle = 0, style = 0;
    std::int16_t x = 0, y = 0, cx = 0, cy = 0;
    NameField menu, windowClass;
    WideText caption;
    std::uint16_t pointSize = 0, weight = 0;
    std::uint8_t italic = 0, charset = 0;
    WideText face;
    std::vector<DialogItem> items;
};
DialogTemplate readDialog(const std::vector<std::uint8_t>& data);

struct IconDirectoryEntry {
    std::uint8_t width, height, colorCount;
    std::uint16_t planes, bitCount;
    std::uint32_t bytes;
    std::uint16_t id;
};
std::vector<IconDirectoryEntry> readIconDirectory(const std::vector<std::uint8_t>& data);

}  // namespace resource_compiler::testing

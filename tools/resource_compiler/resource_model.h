// What a script's statements say, before encoding: the parser fills these,
// the encoders turn each into the platform's compiled layout for its type.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tools/resource_compiler/diagnostic.h"

namespace resource_compiler {

// A resource, menu or class name: a 16-bit ordinal or a string.
struct NameOrId {
    std::optional<std::uint16_t> id;
    std::string name;  // when there is no id

    static NameOrId ordinal(std::uint16_t value) { return NameOrId{value, {}}; }
    static NameOrId named(std::string value) { return NameOrId{std::nullopt, std::move(value)}; }
    bool operator==(const NameOrId&) const = default;
};

struct AcceleratorEntry {
    std::uint16_t flags;  // FVIRTKEY, FNOINVERT, FSHIFT, FCONTROL, FALT
    std::uint16_t key;
    std::uint16_t command;
};

struct MenuItem {
    enum class Kind { Command, Separator, Popup };
    Kind kind = Kind::Command;
    std::string text;
    std::uint16_t id = 0;
    std::uint16_t options = 0;    // MF_GRAYED, MF_DISABLED, MF_CHECKED, ...
    std::vector<MenuItem> items;  // a popup's
};

struct DialogControl {
    NameOrId windowClass;  // ordinal: the platform's predefined class atoms
    NameOrId text;         // ordinal: a resource the control shows (an icon)
    std::uint32_t id = 0;  // 16 bits in a DIALOG
    std::int16_t x = 0, y = 0, cx = 0, cy = 0;
    std::uint32_t style = 0;
    std::uint32_t exStyle = 0;
    std::uint32_t helpId = 0;
};

struct DialogFont {
    std::uint16_t pointSize = 8;
    std::uint16_t weight = 0;
    std::uint8_t italic = 0;
    std::uint8_t charset = 1;  // DEFAULT_CHARSET
    std::string face;
};

struct Dialog {
    bool extended = false;  // DIALOGEX
    std::int16_t x = 0, y = 0, cx = 0, cy = 0;
    std::uint32_t helpId = 0;
    std::uint32_t style = 0;
    std::uint32_t exStyle = 0;
    std::string caption;
    std::optional<NameOrId> menu;
    std::optional<NameOrId> windowClass;
    std::optional<DialogFont> font;
    std::vector<DialogControl> controls;
};

struct IconImage {
    std::uint8_t width, height, colorCount;
    std::uint16_t planes, bitCount;
    std::string data;  // BITMAPINFOHEADER with XOR and AND bitmaps, or a PNG stream
};

struct IconGroup {
    std::vector<IconImage> images;
};

struct ResourceStatement {
    NameOrId name;
    SourcePosition where;  // of the name, for duplicate reports
    std::variant<IconGroup, std::vector<AcceleratorEntry>, std::vector<MenuItem>, Dialog> content;
};

}  // namespace resource_compiler

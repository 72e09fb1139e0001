// The platform's compiled layouts, one encoder per resource type. Every
// multi-byte field is little-endian, every string UTF-16 with a terminating 0.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/resource_compiler/resource_model.h"

namespace resource_compiler {

// 8-byte entries: WORD flags, WORD key, WORD command, WORD 0; 0x80 in the
// last entry's flags ends the table.
std::vector<std::uint8_t> encodeAccelerators(const std::vector<AcceleratorEntry>& entries);

// MENUITEMTEMPLATEHEADER (WORD version 0, WORD offset 0), then the items in
// order: a popup is WORD options|MF_POPUP and its text, followed by its own
// items; a command is WORD options, WORD id and its text; a separator is a
// command with options 0, id 0 and an empty text. MF_END (0x80) marks the
// last item of each level.
std::vector<std::uint8_t> encodeMenu(const std::vector<MenuItem>& items);

// DLGTEMPLATE or DLGTEMPLATEEX with its items, each item DWORD-aligned from
// the start of the template.
std::vector<std::uint8_t> encodeDialog(const Dialog& dialog);

// The GROUP_ICON directory: GRPICONDIR (reserved 0, type 1, count) and one
// 14-byte GRPICONDIRENTRY per image (width, height, colour count, reserved,
// planes, bit count, DWORD bytes, WORD id of the ICON resource holding the
// image). The images get ids firstId, firstId + 1, ...
std::vector<std::uint8_t> encodeIconDirectory(const IconGroup& group, std::uint16_t firstId);

}  // namespace resource_compiler

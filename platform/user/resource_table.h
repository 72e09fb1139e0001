// The resource tables of the program's module: typed entries, found by an
// integer id or a name (letter case ignored, "#101" is id 101). The resource
// compiler's output is registered here; LoadIconA, LoadCursorA, LoadMenuA
// and LoadAcceleratorsA read from it. Data keeps the platform's compiled
// layout for its type, little-endian, strings UTF-16 with a terminating 0:
// - an accelerator table is a run of 8-byte entries: WORD flags, WORD key,
//   WORD command, WORD padding; 0x80 in the flags ends it;
// - a menu is MENUITEMTEMPLATEHEADER (WORD version 0, WORD offset 0) and its
//   items: WORD options, WORD id unless MF_POPUP, the text; a popup's items
//   follow it; MF_END (0x80) marks each level's last item; a separator is
//   options 0, id 0 and an empty text;
// - a dialog is a DLGTEMPLATE, or a DLGTEMPLATEEX (starting WORD 1, WORD
//   0xFFFF), with its items DWORD-aligned from the template's start; menu,
//   class and control class/text fields are 0, 0xFFFF and an ordinal (class
//   atoms 0x80 button to 0x85 combo box), or a string; the font follows the
//   caption exactly when the style has DS_SETFONT; a DLGTEMPLATEEX control id
//   is 32 bits (-1, the static id, is 0xFFFFFFFF);
// - an icon is a GroupIcon entry, GRPICONDIR (WORD 0, WORD 1, WORD count) and
//   14-byte entries (BYTE width, height, colours, 0; WORD planes, bit count;
//   DWORD bytes; WORD id), each id naming the Icon entry that holds the image
//   (a BITMAPINFOHEADER with its XOR and AND bitmaps, or a PNG stream).
#pragma once

#include <cstddef>
#include <vector>

#include <windows.h>

namespace platform::user {

// The platform's numeric resource types.
enum class ResourceType : WORD {
    Cursor = 1,
    Icon = 3,
    Menu = 4,
    Dialog = 5,
    String = 6,
    Accelerator = 9,
    GroupCursor = 12,
    GroupIcon = 14,
};

// Adds or replaces an entry.
void registerResource(ResourceType type, LPCSTR name, std::vector<std::byte> data);
// The entry's data, or null when the table has no such entry.
const std::vector<std::byte>* findResource(ResourceType type, LPCSTR name);
void clearResources();

}  // namespace platform::user

// Dialog templates in their compiled layout (see encoders.h).
//   DLGTEMPLATE:   DWORD style, DWORD exStyle, WORD items, short x, y, cx, cy,
//                  menu, class, caption[, WORD point size, face]
//   item:          DWORD style, DWORD exStyle, short x, y, cx, cy, WORD id,
//                  class, text, WORD creation-data size
//   DLGTEMPLATEEX: WORD 1, WORD 0xFFFF, DWORD help id, DWORD exStyle,
//                  DWORD style, WORD items, short x, y, cx, cy, menu, class,
//                  caption[, WORD point size, WORD weight, BYTE italic,
//                  BYTE charset, face]
//   item:          DWORD help id, DWORD exStyle, DWORD style, short x, y,
//                  cx, cy, DWORD id, class, text, WORD creation-data size
// Menu and class are 0 (none), 0xFFFF and an ordinal, or a wide string; the
// font is present exactly when the style has DS_SETFONT.
#include "tools/resource_compiler/byte_writer.h"
#include "tools/resource_compiler/encoders.h"

namespace resource_compiler {
namespace {

constexpr std::uint32_t kSetFont = 0x40;  // DS_SETFONT

void optionalName(ByteWriter& out, const std::optional<NameOrId>& value) {
    if (value)
        out.nameOrId(*value);
    else
        out.word(0);
}

void rectangle(ByteWriter& out, std::int16_t x, std::int16_t y, std::int16_t cx, std::int16_t cy) {
    for (std::int16_t v : {x, y, cx, cy}) out.word(static_cast<std::uint16_t>(v));
}

}  // namespace

std::vector<std::uint8_t> encodeDialog(const Dialog& dialog) {
    ByteWriter out;
    const auto count = static_cast<std::uint16_t>(dialog.controls.size());
    if (dialog.extended) {
        out.word(1);
        out.word(0xFFFF);
        out.dword(dialog.helpId);
        out.dword(dialog.exStyle);
        out.dword(dialog.style);
    } else {
        out.dword(dialog.style);
        out.dword(dialog.exStyle);
    }
    out.word(count);
    rectangle(out, dialog.x, dialog.y, dialog.cx, dialog.cy);
    optionalName(out, dialog.menu);
    optionalName(out, dialog.windowClass);
    out.wideString(dialog.caption);
    if (dialog.style & kSetFont) {
        const DialogFont font = dialog.font.value_or(DialogFont{});
        out.word(font.pointSize);
        if (dialog.extended) {
            out.word(font.weight);
            out.byte(font.italic);
            out.byte(font.charset);
        }
        out.wideString(font.face);
    }
    for (const DialogControl& control : dialog.controls) {
        out.alignToDword();
        if (dialog.extended) {
            out.dword(control.helpId);
            out.dword(control.exStyle);
            out.dword(control.style);
        } else {
            out.dword(control.style);
            out.dword(control.exStyle);
        }
        rectangle(out, control.x, control.y, control.cx, control.cy);
        if (dialog.extended)
            out.dword(control.id);
        else
            out.word(static_cast<std::uint16_t>(control.id));
        out.nameOrId(control.windowClass);
        out.nameOrId(control.text);
        out.word(0);  // no creation data
    }
    return out.take();
}

}  // namespace resource_compiler

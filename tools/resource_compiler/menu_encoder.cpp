// Menu templates in their compiled layout (see encoders.h).
#include "tools/resource_compiler/byte_writer.h"
#include "tools/resource_compiler/encoders.h"

namespace resource_compiler {
namespace {

// An item is written as an option word, then a command id unless it is a popup, then its text, and
// a popup's children follow its text directly, depth first. No counts or offsets are written, so
// kEnd on the last item of each level is what marks where that level stops.
constexpr std::uint16_t kPopup = 0x0010;  // MF_POPUP
constexpr std::uint16_t kEnd = 0x0080;    // MF_END

void writeItems(ByteWriter& out, const std::vector<MenuItem>& items) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        const MenuItem& item = items[i];
        const std::uint16_t last = i + 1 == items.size() ? kEnd : 0;
        switch (item.kind) {
        case MenuItem::Kind::Popup:
            // No id word follows here. The last popup of a level with no options gets 0x0010 |
            // 0x0080 = 0x0090.
            out.word(static_cast<std::uint16_t>(item.options | kPopup | last));
            out.wideString(item.text);
            writeItems(out, item.items);
            break;
        case MenuItem::Kind::Separator:
            out.word(last);
            out.word(0);
            out.wideString("");
            break;
        case MenuItem::Kind::Command:
            out.word(static_cast<std::uint16_t>(item.options | last));
            out.word(item.id);
            out.wideString(item.text);
            break;
        }
    }
}

}  // namespace

std::vector<std::uint8_t> encodeMenu(const std::vector<MenuItem>& items) {
    ByteWriter out;
    out.word(0);  // version
    out.word(0);  // the items follow the header at once
    writeItems(out, items);
    return out.take();
}

}  // namespace resource_compiler

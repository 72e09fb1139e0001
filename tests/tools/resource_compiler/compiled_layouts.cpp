// Reading the compiled layouts (see compiled_layouts.h). Reads past the end
// throw, so that a short template fails its test instead of reading garbage.
#include "compiled_layouts.h"

#include <stdexcept>

namespace resource_compiler::testing {
namespace {

// Decodes compiled resource data into plain structs that tests can compare. Each read function for
// a resource puts a Reader over the bytes and walks it from front to back, so the order of its
// calls decides which field gets which bytes. Reads all come down to byte(), which checks the
// bounds: short data ends in std::out_of_range, while fixed fields with a wrong value throw
// std::runtime_error. The Reader only refers to the vector, which must outlive it.
class Reader {
public:
    explicit Reader(const std::vector<std::uint8_t>& data) : data_(data) {}

    std::uint8_t byte() {
        if (pos_ >= data_.size()) throw std::out_of_range("read past the end of the resource");
        return data_[pos_++];
    }
    std::uint16_t word() { return static_cast<std::uint16_t>(byte() | (byte() << 8)); }
    std::uint32_t dword() {
        const std::uint32_t low = word();
        return low | (static_cast<std::uint32_t>(word()) << 16);
    }
    std::int16_t shortValue() { return static_cast<std::int16_t>(word()); }
    WideText text() {
        WideText value;
        for (std::uint16_t c = word(); c != 0; c = word()) value += static_cast<char16_t>(c);
        return value;
    }
    // The first word decides: 0xFFFF means an ordinal in the next word, 0 an empty string, and
    // anything else is already the string's first character, so it must be kept.
    NameField nameField() {
        const std::uint16_t first = word();
        if (first == 0xFFFF) return word();
        WideText value;
        for (std::uint16_t c = first; c != 0; c = word()) value += static_cast<char16_t>(c);
        return value;
    }
    // Rounds up to the next multiple of 4 from the start of the data: 29 becomes 32, 32 stays. It
    // may step past the end; the next read then throws.
    void align() { pos_ = (pos_ + 3) & ~std::size_t{3}; }
    std::size_t position() const { return pos_; }
    bool done() const { return pos_ >= data_.size(); }

private:
    const std::vector<std::uint8_t>& data_;
    std::size_t pos_ = 0;
};

constexpr std::uint16_t kPopup = 0x10;
constexpr std::uint16_t kEnd = 0x80;

// Reads entries until one carries kEnd. A popup stores no id and has its own level straight after
// its text, read by recursion; that level's kEnd ends only itself, and the popup's own flags
// decide whether this level goes on.
std::vector<MenuEntry> readLevel(Reader& in) {
    std::vector<MenuEntry> level;
    while (true) {
        MenuEntry entry;
        entry.flags = in.word();
        if (!(entry.flags & kPopup)) entry.id = in.word();
        entry.text = in.text();
        if (entry.flags & kPopup) entry.items = readLevel(in);
        const bool last = entry.flags & kEnd;
        level.push_back(std::move(entry));
        if (last) return level;
    }
}

}  // namespace

std::u16string wide(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

std::vector<Accel> readAccelerators(const std::vector<std::uint8_t>& data) {
    Reader in(data);
    std::vector<Accel> entries;
    // Entries are 8 bytes: three words and a padding word. Empty data gives no entries; 12 bytes
    // throw in the second one.
    while (!in.done()) {
        const std::uint16_t flags = in.word();
        const std::uint16_t key = in.word();
        const std::uint16_t command = in.word();
        if (in.word() != 0) throw std::runtime_error("accelerator padding is not 0");
        entries.push_back(Accel{flags, key, command});
    }
    return entries;
}

std::vector<MenuEntry> readMenu(const std::vector<std::uint8_t>& data) {
    Reader in(data);
    if (in.word() != 0 || in.word() != 0) throw std::runtime_error("menu header is not version 0, offset 0");
    std::vector<MenuEntry> items = readLevel(in);
    if (!in.done()) throw std::runtime_error("bytes after the menu's last item");
    return items;
}

DialogTemplate readDialog(const std::vector<std::uint8_t>& data) {
    Reader in(data);
    DialogTemplate dialog;
    std::uint16_t count = 0;
    const std::uint32_t first = in.dword();
    dialog.extended = first == 0xFFFF0001u;  // dlgVer 1, signature 0xFFFF
    if (dialog.extended) {
        dialog.helpId = in.dword();
        dialog.exStyle = in.dword();
        dialog.style = in.dword();
    } else {
        // The plain layout has no version or help id: the dword already read is the style, and the
        // extended style follows it, the reverse of the extended order.
        dialog.style = first;
        dialog.exStyle = in.dword();
    }
    count = in.word();
    dialog.x = in.shortValue();
    dialog.y = in.shortValue();
    dialog.cx = in.shortValue();
    dialog.cy = in.shortValue();
    dialog.menu = in.nameField();
    dialog.windowClass = in.nameField();
    dialog.caption = in.text();
    if (dialog.style & 0x40) {  // DS_SETFONT
        dialog.pointSize = in.word();
        if (dialog.extended) {
            dialog.weight = in.word();
            dialog.italic = in.byte();
            dialog.charset = in.byte();
        }
        dialog.face = in.text();
    }
    for (std::uint16_t i = 0; i < count; ++i) {
        // Items start on 4-byte boundaries. Aligning before each one, not after, means that
        // padding behind the last item counts as leftover bytes.
        in.align();
        DialogItem item;
        item.offset = in.position();
        if (dialog.extended) {
            item.helpId = in.dword();
            item.exStyle = in.dword();
            item.style = in.dword();
        } else {
            item.style = in.dword();
            item.exStyle = in.dword();
        }
        item.x = in.shortValue();
        item.y = in.shortValue();
        item.cx = in.shortValue();
        item.cy = in.shortValue();
        item.id = dialog.extended ? in.dword() : in.word();
        item.windowClass = in.nameField();
        item.text = in.nameField();
        const std::uint16_t extra = in.word();
        // Steps over the item's extra data byte by byte, so that a length beyond the end throws.
        for (std::uint16_t k = 0; k < extra; ++k) in.byte();
        dialog.items.push_back(std::move(item));
    }
    if (!in.done()) throw std::runtime_error("bytes after the dialog's last item");
    return dialog;
}

std::vector<IconDirectoryEntry> readIconDirectory(const std::vector<std::uint8_t>& data) {
    Reader in(data);
    if (in.word() != 0 || in.word() != 1) throw std::runtime_error("not an icon group directory");
    const std::uint16_t count = in.word();
    std::vector<IconDirectoryEntry> entries;
    for (std::uint16_t i = 0; i < count; ++i) {
        IconDirectoryEntry e{};
        e.width = in.byte();
        e.height = in.byte();
        e.colorCount = in.byte();
        in.byte();
        e.planes = in.word();
        e.bitCount = in.word();
        e.bytes = in.dword();
        // A 2-byte resource id ends the 14-byte entry, where an .ico file has a 4-byte offset; two
        // entries after the 6-byte header make 34 bytes.
        e.id = in.word();
        entries.push_back(e);
    }
    if (!in.done()) throw std::runtime_error("bytes after the icon directory");
    return entries;
}

}  // namespace resource_compiler::testing

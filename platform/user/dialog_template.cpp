// Reading compiled dialog templates (the layout is described in
// resource_table.h) into DialogTemplate, and dialog units to pixels.
#include <array>

#include "platform/user/internal/dialog.h"

namespace platform::user {
namespace {

// Has two uses: before an ordinal in a name field, and as the second word of an extended template.
constexpr WORD kOrdinalMark = 0xFFFF;

struct ClassOrdinal {
    WORD atom;
    const char* name;
};
constexpr std::array<ClassOrdinal, 6> kClassOrdinals{{
    {0x80, "Button"},
    {0x81, "Edit"},
    {0x82, "Static"},
    {0x83, "ListBox"},
    {0x84, "ScrollBar"},
    {0x85, "ComboBox"},
}};

// Reads little-endian fields; any read past the end marks the reader failed.
class Reader {
public:
    // Keeps only a view, so the bytes must outlive the reader.
    explicit Reader(std::span<const std::byte> data) : data_(data) {}

    bool failed() const { return failed_; }

    WORD word() {
        // Also holds when alignToDword has moved the offset past the end.
        if (offset_ + 2 > data_.size()) return fail();
        const WORD value = static_cast<WORD>(std::to_integer<unsigned>(data_[offset_]) |
                                             (std::to_integer<unsigned>(data_[offset_ + 1]) << 8));
        offset_ += 2;
        return value;
    }
    DWORD dword() {
        // The low half is read in its own statement because the operands of | have no fixed order
        // of evaluation.
        const DWORD low = word();
        return low | (static_cast<DWORD>(word()) << 16);
    }
    std::uint8_t byte() {
        if (offset_ + 1 > data_.size()) return static_cast<std::uint8_t>(fail());
        return std::to_integer<std::uint8_t>(data_[offset_++]);
    }
    short shortValue() { return static_cast<short>(word()); }

    // A UTF-16 string up to its 0, kept in the ANSI code page (unmappable characters become '?').
    std::string wideString() {
        std::string text;
        for (;;) {
            const WORD ch = word();
            // After a failed read the text so far is returned; the caller learns of it from
            // failed().
            if (failed_ || ch == 0) return text;
            text += ch < 0x100 ? static_cast<char>(ch) : '?';
        }
    }
    // 0 (none), 0xFFFF and an ordinal, or a string.
    std::string nameOrOrdinal(WORD* ordinal) {
        const std::size_t start = offset_;
        const WORD first = word();
        if (ordinal) *ordinal = 0;
        if (first == 0) return {};
        if (first == kOrdinalMark) {
            const WORD value = word();
            if (ordinal) *ordinal = value;
            return {};
        }
        // The word just read was the string's first character, so the reader goes back to read it
        // again.
        offset_ = start;
        return wideString();
    }
    // Rounds up to a multiple of 4 counted from the start of the data: 26 becomes 28, and 28
    // stays.
    void alignToDword() { offset_ = (offset_ + 3) & ~std::size_t{3}; }

private:
    WORD fail() {
        // Failure is permanent: with the offset at the end later reads give 0, so the parser can
        // check once after reading everything.
        failed_ = true;
        offset_ = data_.size();
        return 0;
    }

    std::span<const std::byte> data_;
    std::size_t offset_ = 0;
    bool failed_ = false;
};

std::string className(const std::string& name, WORD ordinal) {
    // A name wins over an ordinal. An ordinal outside the table, such as 0x86, becomes "#134".
    if (!name.empty() || ordinal == 0) return name;
    for (const ClassOrdinal& entry : kClassOrdinals)
        if (entry.atom == ordinal) return entry.name;
    return "#" + std::to_string(ordinal);
}

}  // namespace

std::optional<DialogTemplate> parseDialogTemplate(std::span<const std::byte> data) {
    Reader in(data);
    DialogTemplate tmpl;
    const WORD first = in.word();
    const WORD second = in.word();
    // The words 1 and 0xFFFF mark the extended layout. In the older one the same four bytes are
    // the style, low half first.
    const bool extended = first == 1 && second == kOrdinalMark;
    if (extended) {
        in.dword();  // help id
        tmpl.exStyle = in.dword();
        tmpl.style = in.dword();
    } else {
        tmpl.style = static_cast<DWORD>(first) | (static_cast<DWORD>(second) << 16);
        tmpl.exStyle = in.dword();
    }
    const WORD count = in.word();
    tmpl.x = in.shortValue();
    tmpl.y = in.shortValue();
    tmpl.cx = in.shortValue();
    tmpl.cy = in.shortValue();
    // The field varies in length, so it must be read even though its value is dropped, or what
    // follows would be misplaced.
    in.nameOrOrdinal(nullptr);  // menu: dialogs here have none
    in.nameOrOrdinal(nullptr);  // class: always the dialog class
    tmpl.caption = in.wideString();
    if (tmpl.style & DS_SETFONT) {
        tmpl.hasFont = true;
        tmpl.pointSize = in.word();
        // The older layout stores only size and face, so weight and italic keep their defaults of
        // 400 and false.
        if (extended) {
            tmpl.weight = in.word();
            tmpl.italic = in.byte() != 0;
            in.byte();  // character set
        }
        tmpl.face = in.wideString();
    }
    for (WORD i = 0; i < count && !in.failed(); ++i) {
        // Each item starts on a 4-byte boundary, while the strings and extra data before it can
        // end anywhere.
        in.alignToDword();
        DialogItemTemplate item;
        if (extended) {
            in.dword();  // help id
            item.exStyle = in.dword();
            item.style = in.dword();
        } else {
            // The older layout puts style before extended style, the reverse of the extended one.
            item.style = in.dword();
            item.exStyle = in.dword();
        }
        item.x = in.shortValue();
        item.y = in.shortValue();
        item.cx = in.shortValue();
        item.cy = in.shortValue();
        // The 16-bit id of the older layout is sign-extended, so 0xFFFF is the static id -1.
        item.id = extended ? static_cast<int>(in.dword()) : static_cast<short>(in.word());
        WORD ordinal = 0;
        const std::string name = in.nameOrOrdinal(&ordinal);
        item.className = className(name, ordinal);
        item.text = in.nameOrOrdinal(nullptr);
        const WORD extra = in.word();
        for (WORD skip = 0; skip < extra; ++skip) in.byte();
        tmpl.items.push_back(std::move(item));
    }
    // Data that ends inside an item may already have added that item half read, so a failure
    // discards the whole template.
    if (in.failed() || tmpl.items.size() != count) return std::nullopt;
    return tmpl;
}

RECT DialogUnits::toPixels(int x, int y, int cx, int cy) const {
    // Horizontal units are quarters of the average character width and vertical ones eighths of
    // its height, rounded to the nearest pixel.
    const int left = MulDiv(x, baseX, 4);
    const int top = MulDiv(y, baseY, 8);
    // Position and size are rounded separately, so equal sizes stay equal wherever they are
    // placed: with baseX 6, x 7 and cx 7 each give 11, and right is 22.
    return RECT{left, top, left + MulDiv(cx, baseX, 4), top + MulDiv(cy, baseY, 8)};
}

}  // namespace platform::user

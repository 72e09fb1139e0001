// The dialog tests' helpers (see dialog_fixture.h).
#include "dialog_fixture.h"

#include "platform/user/resource_table.h"

namespace platform::user::testing {
namespace {

// Turns a described dialog into the binary template that Windows resources use, opens dialogs from
// it, and records what their procedure receives. TemplateBuilder collects the settings and writes
// them through this little-endian byte buffer. The fixture then either parses the bytes and
// creates a modeless dialog, or registers them for a modal run by id. Both kinds share one static
// dialog procedure, which finds the running test through a static pointer that is set only between
// SetUp and TearDown.
class Bytes {
public:
    // Writes the low byte first: 0x1234 becomes 34 12. Bits above the lowest 16 are dropped.
    void word(unsigned value) {
        data_.push_back(static_cast<std::byte>(value & 0xFF));
        data_.push_back(static_cast<std::byte>((value >> 8) & 0xFF));
    }
    void dword(std::uint32_t value) {
        word(value & 0xFFFF);
        word(value >> 16);
    }
    void byte(unsigned value) { data_.push_back(static_cast<std::byte>(value)); }
    // Widens each char to one 16-bit unit. The cast to unsigned char keeps a byte such as 0xE9 as
    // 0x00E9; a signed char would extend to 0xFFE9. An empty string is just the zero terminator.
    void wide(const std::string& text) {
        for (char c : text) word(static_cast<unsigned char>(c));
        word(0);
    }
    // Pads with zeros to a multiple of 4, counted from the start of the template: 30 bytes become
    // 32, and 32 stay as they are.
    void align() {
        while (data_.size() % 4) data_.push_back(std::byte{0});
    }
    std::vector<std::byte> take() { return std::move(data_); }

private:
    std::vector<std::byte> data_;
};

}  // namespace

// A dialog procedure is a plain function with no pointer to its test, so this is how it finds the
// fixture. It allows one active test at a time.
DialogTest* DialogTest::active_ = nullptr;

TemplateBuilder::TemplateBuilder(DWORD style, short cx, short cy, std::string caption, int pointSize, std::string face)
    : style_(style), cx_(cx), cy_(cy), caption_(std::move(caption)), pointSize_(pointSize), face_(std::move(face)) {}

TemplateBuilder& TemplateBuilder::control(WORD windowClass, std::string text, int id, DWORD style, short x, short y,
                                          short cx, short cy, std::string className) {
    // The order of these calls is the order in the template, and so the order that Tab and the
    // arrow keys follow.
    controls_.push_back(Control{windowClass, std::move(className), std::move(text), id, style, x, y, cx, cy});
    return *this;
}

TemplateBuilder& TemplateBuilder::at(short x, short y) {
    x_ = x;
    y_ = y;
    return *this;
}

// Writes either the extended layout or the older one. They differ in their headers, in the order
// of style and extended style, in the font fields and in the width of control ids, so a change to
// one branch seldom suits the other.
std::vector<std::byte> TemplateBuilder::build(bool extended) const {
    Bytes out;
    if (extended) {
        out.word(1);
        out.word(0xFFFF);
        out.dword(0);
        out.dword(0);
        out.dword(style_);
    } else {
        out.dword(style_);
        out.dword(0);
    }
    out.word(static_cast<unsigned>(controls_.size()));
    for (short v : {x_, y_, cx_, cy_}) out.word(static_cast<unsigned short>(v));
    out.word(0);  // menu
    out.word(0);  // class
    out.wide(caption_);
    // A reader decides from this same style bit whether font fields follow. Writing them without
    // the bit would shift everything after them.
    if (style_ & DS_SETFONT) {
        out.word(static_cast<unsigned>(pointSize_));
        if (extended) {
            out.word(FW_NORMAL);
            out.byte(0);
            out.byte(DEFAULT_CHARSET);
        }
        out.wide(face_);
    }
    for (const Control& c : controls_) {
        // Each control entry must start on a 4-byte boundary, and the strings before it can end
        // anywhere.
        out.align();
        if (extended) {
            out.dword(0);
            out.dword(0);
            out.dword(c.style);
        } else {
            out.dword(c.style);
            out.dword(0);
        }
        for (short v : {c.x, c.y, c.cx, c.cy}) out.word(static_cast<unsigned short>(v));
        // Ids take 32 bits in the extended layout and 16 in the older one, where -1 is stored as
        // 0xFFFF.
        if (extended)
            out.dword(static_cast<std::uint32_t>(c.id));
        else
            out.word(static_cast<unsigned>(c.id) & 0xFFFF);
        // A leading 0xFFFF marks the next word as an ordinal class; otherwise the class is a
        // zero-terminated name.
        if (c.windowClass) {
            out.word(0xFFFF);
            out.word(c.windowClass);
        } else {
            out.wide(c.className);
        }
        out.wide(c.text);
        // No creation data follows the control.
        out.word(0);
    }
    return out.take();
}

void DialogTest::SetUp() {
    UserTest::SetUp();
    active_ = this;
}

void DialogTest::TearDown() {
    // Cleared before the base class tears down, so a dialog message sent during that step gets
    // FALSE and reaches neither the call list nor the handler.
    active_ = nullptr;
    UserTest::TearDown();
}

void DialogTest::registerTemplate(int id, const std::vector<std::byte>& bytes) {
    registerResource(ResourceType::Dialog, MAKEINTRESOURCEA(id), bytes);
}

HWND DialogTest::createFrom(const TemplateBuilder& builder, HWND owner, LPARAM init) {
    const std::vector<std::byte> bytes = builder.build();
    const std::optional<DialogTemplate> parsed = parseDialogTemplate(bytes);
    // Bytes that don't parse give a null handle, so callers check the result before using it.
    if (!parsed) return nullptr;
    return createDialog(*parsed, owner, &DialogTest::dialogProc, init);
}

INT_PTR DialogTest::runModal(int id, HWND owner, LPARAM init) {
    return DialogBoxParamA(nullptr, MAKEINTRESOURCEA(id), owner, &DialogTest::dialogProc, init);
}

void DialogTest::pressKey(HWND hDlg, UINT vk, bool alt) {
    MSG msg{};
    // Keys go to the focused control, or to the dialog itself when nothing has the focus. The
    // result of IsDialogMessageA is dropped, and this helper does nothing further with a key it
    // declines.
    msg.hwnd = GetFocus() ? GetFocus() : hDlg;
    msg.message = alt ? WM_SYSKEYDOWN : WM_KEYDOWN;
    msg.wParam = vk;
    msg.lParam = 1 | (alt ? (LPARAM{1} << 29) : 0);
    IsDialogMessageA(hDlg, &msg);
}

std::vector<std::pair<int, int>> DialogTest::commands() const {
    std::vector<std::pair<int, int>> out;
    for (const DialogCall& call : calls)
        if (call.message == WM_COMMAND) out.emplace_back(LOWORD(call.wParam), HIWORD(call.wParam));
    return out;
}

INT_PTR CALLBACK DialogTest::dialogProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam) {
    DialogTest* test = active_;
    if (!test) return FALSE;
    // Recorded before the handler runs, so a message is listed even when the handler answers it or
    // ends the dialog. An empty answer falls through to the default, where TRUE for WM_INITDIALOG
    // lets the system set the first focus.
    test->calls.push_back(DialogCall{hDlg, message, wParam, lParam});
    if (test->dialogHandler)
        if (std::optional<INT_PTR> answer = test->dialogHandler(hDlg, message, wParam, lParam)) return *answer;
    return message == WM_INITDIALOG ? TRUE : FALSE;
}

}  // namespace platform::user::testing

// MessageBoxA's window on a real display: a dialog template built in memory
// (an icon mark of our own drawing, the text wrapped to fit, the type's
// buttons) and run by the dialog manager's modal loop.
#include <algorithm>
#include <memory>
#include <type_traits>
#include <vector>

#include "platform/display/display.h"
#include "platform/user/internal/control_drawing.h"
#include "platform/user/internal/dialog.h"
#include "platform/user/internal/message_box_window.h"
#include "platform/user/internal/window.h"
#include "platform/user/internal/window_class.h"

namespace platform::user {
namespace {

constexpr const char* kIconClass = "MessageBoxIcon";

struct ButtonLabel {
    int id;
    const char* text;
};
constexpr ButtonLabel kButtonLabels[] = {
    {IDOK, "OK"},          {IDCANCEL, "Cancel"}, {IDABORT, "&Abort"}, {IDRETRY, "&Retry"},
    {IDIGNORE, "&Ignore"}, {IDYES, "&Yes"},      {IDNO, "&No"},
};

enum class MarkShape { Disc, Triangle };
struct IconMark {
    UINT icon;
    const char* name;  // the mark control's text, which its painter reads back
    MarkShape shape;
    std::uint32_t colour;
    std::uint32_t ink;
    const char* glyph;
};
constexpr IconMark kIconMarks[] = {
    {MB_ICONERROR, "error", MarkShape::Disc, 0xC42B1C, 0xFFFFFF, "X"},
    {MB_ICONWARNING, "warning", MarkShape::Triangle, 0xFFB900, 0x000000, "!"},
    {MB_ICONINFORMATION, "information", MarkShape::Disc, 0x0067C0, 0xFFFFFF, "i"},
    {MB_ICONQUESTION, "question", MarkShape::Disc, 0x0067C0, 0xFFFFFF, "?"},
};

// Sizes in pixels at the display's 96 dots per inch; the template itself is
// in dialog units, converted from these once the font is measured.
constexpr int kIconPixels = 32;
constexpr int kMaxTextPixels = 480;
constexpr short kMargin = 7;
constexpr short kGap = 7;
constexpr short kButtonWidth = 50;
constexpr short kButtonHeight = 14;
constexpr short kButtonSpacing = 4;
constexpr UINT kTextFormat = DT_WORDBREAK | DT_NOPREFIX;

struct FontDeleter {
    void operator()(std::remove_pointer_t<HFONT>* font) const { DeleteObject(font); }
};
using FontHandle = std::unique_ptr<std::remove_pointer_t<HFONT>, FontDeleter>;

const char* labelOf(int id) {
    for (const ButtonLabel& label : kButtonLabels)
        if (label.id == id) return label.text;
    return "";
}

const IconMark* markFor(UINT type) {
    for (const IconMark& mark : kIconMarks)
        if (mark.icon == (type & MB_ICONMASK)) return &mark;
    return nullptr;
}

const IconMark* markNamed(const std::string& name) {
    for (const IconMark& mark : kIconMarks)
        if (name == mark.name) return &mark;
    return nullptr;
}

void paintMark(HWND hWnd) {
    ClientSurface* surface = clientSurface(hWnd);
    if (!surface || surface->width <= 0 || surface->height <= 0) return;
    look::fill(*surface, RECT{0, 0, surface->width, surface->height}, look::kFace);
    char name[32] = {};
    GetWindowTextA(hWnd, name, static_cast<int>(sizeof name));
    const IconMark* mark = markNamed(name);
    if (!mark) return;
    const int size = std::min(surface->width, surface->height);
    const int centreX = surface->width / 2;
    const int centreY = surface->height / 2;
    if (mark->shape == MarkShape::Disc) {
        look::disc(*surface, centreX, centreY, size / 2.0 - 1.0, mark->colour);
    } else {
        // Rows widen from the apex down to the base, one pixel each side per two rows.
        const int top = centreY - size / 2 + 1;
        const int bottom = centreY + size / 2 - 1;
        for (int row = top; row <= bottom; ++row) {
            const int half = (row - top) * (size / 2 - 1) / std::max(1, bottom - top);
            look::fill(*surface, RECT{centreX - half, row, centreX + half + 1, row + 1}, mark->colour);
        }
    }
    FontHandle font(CreateFontA(-(size * 5 / 8), 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                                "Arial"));
    // The triangle's glyph sits lower, where the shape is wide enough for it.
    const int drop = mark->shape == MarkShape::Triangle ? size / 8 : 0;
    look::text(*surface, font.get(), mark->glyph, RECT{0, drop, surface->width, surface->height + drop},
               DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX, mark->ink);
}

LRESULT CALLBACK iconMarkProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        // The dialog lays each control's surface over its own, so the mark
        // is drawn here and the dialog asked to compose it again.
        paintMark(hWnd);
        ValidateRect(hWnd, nullptr);
        requestRedraw(hWnd);
        return 0;
    case WM_ERASEBKGND: return 1;
    case WM_GETDLGCODE: return DLGC_STATIC;
    default: return DefWindowProcA(hWnd, message, wParam, lParam);
    }
}

void ensureIconClass() {
    if (findClass(kIconClass)) return;
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = &iconMarkProc;
    windowClass.lpszClassName = kIconClass;
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    RegisterClassA(&windowClass);
}

// Pixels to dialog units, rounded up so that what was measured still fits.
short unitsX(int pixels, const DialogUnits& units) {
    return static_cast<short>((pixels * 4 + units.baseX - 1) / units.baseX);
}
short unitsY(int pixels, const DialogUnits& units) {
    return static_cast<short>((pixels * 8 + units.baseY - 1) / units.baseY);
}

DialogTemplate buildTemplate(const MessageBoxContent& content) {
    DialogTemplate tmpl;
    tmpl.style = DS_SETFONT | DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU;
    tmpl.caption = content.caption;
    tmpl.hasFont = true;
    tmpl.pointSize = 8;
    tmpl.face = "MS Shell Dlg";

    FontHandle font(createTemplateFont(tmpl));
    const DialogUnits units = measureDialogUnits(font.get());
    const display::DisplayMode desktop = display::backend().desktopMode();
    // A long text wraps rather than making a box wider than the desktop can show.
    const int maxText = std::clamp(desktop.width - 160, 120, kMaxTextPixels);
    const SIZE text = look::textBlockSize(font.get(), content.text, maxText, kTextFormat);

    const IconMark* mark = markFor(content.type);
    const short iconCx = mark ? unitsX(kIconPixels, units) : 0;
    const short iconCy = mark ? unitsY(kIconPixels, units) : 0;
    const short textCx = unitsX(static_cast<int>(text.cx), units);
    const short textCy = unitsY(static_cast<int>(text.cy), units);
    const short contentCy = std::max(iconCy, textCy);
    const short textX = static_cast<short>(kMargin + (mark ? iconCx + kGap : 0));

    const short count = static_cast<short>(content.buttons.size());
    const short buttonsCx = static_cast<short>(count * kButtonWidth + (count - 1) * kButtonSpacing);
    tmpl.cx =
        std::max<short>(static_cast<short>(textX + textCx + kMargin), static_cast<short>(buttonsCx + 2 * kMargin));
    const short buttonY = static_cast<short>(kMargin + contentCy + kGap);
    tmpl.cy = static_cast<short>(buttonY + kButtonHeight + kMargin);

    if (mark) {
        DialogItemTemplate icon;
        icon.style = WS_CHILD | WS_VISIBLE;
        icon.x = kMargin;
        icon.y = kMargin;
        icon.cx = iconCx;
        icon.cy = iconCy;
        icon.id = kMessageBoxIconId;
        icon.className = kIconClass;
        icon.text = mark->name;
        tmpl.items.push_back(icon);
    }
    DialogItemTemplate label;
    label.style = WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT | SS_NOPREFIX;
    label.x = textX;
    // A short text stands level with the middle of the mark.
    label.y = static_cast<short>(kMargin + (contentCy - textCy) / 2);
    label.cx = textCx;
    label.cy = textCy;
    label.id = kMessageBoxTextId;
    label.className = "Static";
    label.text = content.text;
    tmpl.items.push_back(label);

    // Buttons sit in a row at the bottom right, in the type's order.
    short x = static_cast<short>(tmpl.cx - kMargin - buttonsCx);
    for (std::size_t i = 0; i < content.buttons.size(); ++i) {
        const int id = content.buttons[i];
        DialogItemTemplate button;
        button.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP |
                       static_cast<DWORD>(id == content.defaultButton ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
        if (i == 0) button.style |= WS_GROUP;
        button.x = x;
        button.y = buttonY;
        button.cx = kButtonWidth;
        button.cy = kButtonHeight;
        button.id = id;
        button.className = "Button";
        button.text = labelOf(id);
        tmpl.items.push_back(button);
        x = static_cast<short>(x + kButtonWidth + kButtonSpacing);
    }
    return tmpl;
}

bool offers(const MessageBoxContent& content, int id) {
    return std::find(content.buttons.begin(), content.buttons.end(), id) != content.buttons.end();
}

INT_PTR CALLBACK messageBoxProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrA(hDlg, GWLP_USERDATA, lParam);
        const auto* content = reinterpret_cast<const MessageBoxContent*>(lParam);
        if (HWND button = findDialogItem(hDlg, content->defaultButton)) {
            SetFocus(button);
            return FALSE;  // the focus is placed
        }
        return TRUE;
    }
    if (message != WM_COMMAND || HIWORD(wParam) != BN_CLICKED) return FALSE;
    const auto* content = reinterpret_cast<const MessageBoxContent*>(GetWindowLongPtrA(hDlg, GWLP_USERDATA));
    if (!content) return FALSE;
    const int id = LOWORD(wParam);
    // Esc and the close box ask for IDCANCEL; a box without Cancel stays open.
    if (offers(*content, id)) EndDialog(hDlg, id);
    return TRUE;
}

}  // namespace

int runMessageBoxWindow(HWND owner, const MessageBoxContent& content) {
    if (content.buttons.empty()) return 0;
    ensureIconClass();
    const DialogTemplate tmpl = buildTemplate(content);
    const INT_PTR result =
        runModalDialog(tmpl, owner ? topLevelOf(owner) : nullptr, &messageBoxProc, reinterpret_cast<LPARAM>(&content));
    return result > 0 ? static_cast<int>(result) : 0;
}

}  // namespace platform::user

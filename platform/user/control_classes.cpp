// The dialog class and the control classes, registered when a dialog is
// first made (and again after a reset), and what the controls share: their
// kind, how they ask their dialog to redraw and how they notify it.
#include <cctype>
#include <mutex>
#include <string>

#include "platform/user/internal/dialog.h"
#include "platform/user/internal/window.h"
#include "platform/user/internal/window_class.h"

namespace platform::user {
namespace {

struct ClassEntry {
    const char* name;
    WNDPROC procedure;
};

std::string folded(const std::string& name) {
    std::string out = name;
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

void ensureDialogClasses() {
    // Two threads' first dialogs must not both register a class.
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    const ClassEntry entries[] = {
        {kDialogClass, &dialogWindowProc},
        {"Button", &buttonProc},
        {"Static", &staticProc},
        {"ComboBox", &comboBoxProc},
    };
    for (const ClassEntry& entry : entries) {
        if (findClass(entry.name)) continue;
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = entry.procedure;
        windowClass.lpszClassName = entry.name;
        windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
        // No background brush: the dialog paints itself and its controls in one pass.
        RegisterClassA(&windowClass);
    }
}

ControlKind controlKind(HWND hWnd) {
    const Window* window = findWindow(hWnd);
    if (!window || !window->windowClass) return ControlKind::Other;
    const std::string name = folded(window->windowClass->name);
    if (name == "static") return ControlKind::Static;
    if (name == "combobox") return ControlKind::ComboBox;
    if (name != "button") return ControlKind::Other;
    switch (window->style & BS_TYPEMASK) {
    case BS_PUSHBUTTON:
    case BS_DEFPUSHBUTTON: return ControlKind::PushButton;
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:
    case BS_3STATE:
    case BS_AUTO3STATE: return ControlKind::CheckBox;
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON: return ControlKind::RadioButton;
    case BS_GROUPBOX: return ControlKind::GroupBox;
    default: return ControlKind::PushButton;
    }
}

bool isAutoRadio(HWND hWnd) {
    const Window* window = findWindow(hWnd);
    return controlKind(hWnd) == ControlKind::RadioButton && (window->style & BS_TYPEMASK) == BS_AUTORADIOBUTTON;
}

std::vector<HWND> groupMembers(HWND control) {
    const Window* window = findWindow(control);
    const Window* parent = window ? findWindow(window->parent) : nullptr;
    if (!parent) return {control};
    const std::vector<HWND>& siblings = parent->children;
    std::size_t index = 0;
    while (index < siblings.size() && siblings[index] != control) ++index;
    if (index == siblings.size()) return {control};
    std::size_t first = index;
    while (first > 0) {
        const Window* sibling = findWindow(siblings[first]);
        if (sibling && (sibling->style & WS_GROUP)) break;
        --first;
    }
    std::vector<HWND> members{siblings[first]};
    for (std::size_t i = first + 1; i < siblings.size(); ++i) {
        const Window* sibling = findWindow(siblings[i]);
        if (sibling && (sibling->style & WS_GROUP)) break;
        members.push_back(siblings[i]);
    }
    return members;
}

void requestRedraw(HWND control) {
    // The dialog draws its controls in one pass, so a control's change
    // invalidates its top-level window.
    if (HWND top = topLevelOf(control)) InvalidateRect(top, nullptr, FALSE);
}

void notifyParent(HWND control, WORD code) {
    const Window* window = findWindow(control);
    if (!window || !window->parent) return;
    SendMessageA(window->parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(window->id), code),
                 reinterpret_cast<LPARAM>(control));
}

}  // namespace platform::user

// Calls on a dialog's controls by id (GetDlgItem, SendDlgItemMessageA, the
// item text and check calls) and the window calls dialogs lean on:
// EnableWindow, IsWindowEnabled, GetParent and GetDlgCtrlID.
#include "platform/user/internal/activation.h"
#include "platform/user/internal/dialog.h"
#include "platform/user/internal/report.h"
#include "platform/user/internal/thread_state.h"
#include "platform/user/internal/window.h"

namespace platform::user {
namespace {

// Searches the direct children in order, so the first control wins when an id occurs twice. The
// call's name is passed in so that a failure is reported under the function the program called.
HWND itemOf(HWND hDlg, int id, const char* call) {
    const Window* dialog = requireWindow(hDlg, call);
    if (!dialog) return nullptr;
    for (HWND child : dialog->children) {
        const Window* window = findWindow(child);
        if (window && static_cast<int>(window->id) == id) return child;
    }
    reportFailure(call, ERROR_CONTROL_ID_NOT_FOUND, "the dialog has no control with that id");
    return nullptr;
}

}  // namespace
}  // namespace platform::user

using platform::user::findWindow;
using platform::user::itemOf;
using platform::user::reportFailure;
using platform::user::requireWindow;

HWND WINAPI GetDlgItem(HWND hDlg, int nIDDlgItem) { return itemOf(hDlg, nIDDlgItem, "GetDlgItem"); }

int WINAPI GetDlgCtrlID(HWND hWnd) {
    const platform::user::Window* window = requireWindow(hWnd, "GetDlgCtrlID");
    if (!window) return 0;
    // A top-level window has no control id.
    return window->isChild() ? static_cast<int>(window->id) : 0;
}

LRESULT WINAPI SendDlgItemMessageA(HWND hDlg, int nIDDlgItem, UINT Msg, WPARAM wParam, LPARAM lParam) {
    HWND item = itemOf(hDlg, nIDDlgItem, "SendDlgItemMessageA");
    // 0 for a missing control cannot be told from a message that itself answers 0; the reported
    // failure is the difference.
    return item ? SendMessageA(item, Msg, wParam, lParam) : 0;
}

BOOL WINAPI SetDlgItemTextA(HWND hDlg, int nIDDlgItem, LPCSTR lpString) {
    HWND item = itemOf(hDlg, nIDDlgItem, "SetDlgItemTextA");
    return item ? SetWindowTextA(item, lpString) : FALSE;
}

UINT WINAPI GetDlgItemTextA(HWND hDlg, int nIDDlgItem, LPSTR lpString, int cchMax) {
    HWND item = itemOf(hDlg, nIDDlgItem, "GetDlgItemTextA");
    if (!item) {
        // A caller that ignores the result then reads an empty string instead of whatever the
        // buffer held. With no room for the terminator nothing is written.
        if (lpString && cchMax > 0) lpString[0] = '\0';
        return 0;
    }
    return static_cast<UINT>(GetWindowTextA(item, lpString, cchMax));
}

BOOL WINAPI CheckRadioButton(HWND hDlg, int nIDFirstButton, int nIDLastButton, int nIDCheckButton) {
    const platform::user::Window* dialog = requireWindow(hDlg, "CheckRadioButton");
    if (!dialog) return FALSE;
    // Tested before a message is sent, so a bad call changes no button: with the range 10 to 12,
    // asking for 13 fails here.
    if (nIDFirstButton > nIDLastButton || nIDCheckButton < nIDFirstButton || nIDCheckButton > nIDLastButton) {
        reportFailure("CheckRadioButton", ERROR_INVALID_PARAMETER, "the button to check lies outside the range");
        return FALSE;
    }
    // Copied: a button's procedure may change the dialog's children.
    const std::vector<HWND> children = dialog->children;
    bool found = false;
    // Buttons are picked by id alone, not by WS_GROUP or kind, so other controls numbered within
    // the range get BM_SETCHECK too.
    for (HWND child : children) {
        const platform::user::Window* window = findWindow(child);
        // An earlier button's procedure may have destroyed this one, so each handle is looked up
        // just before use.
        if (!window) continue;
        const int id = static_cast<int>(window->id);
        if (id < nIDFirstButton || id > nIDLastButton) continue;
        found = found || id == nIDCheckButton;
        SendMessageA(child, BM_SETCHECK, id == nIDCheckButton ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    // By now the other buttons in the range have been unchecked, so this failure does not leave
    // the group as it was.
    if (!found) reportFailure("CheckRadioButton", ERROR_CONTROL_ID_NOT_FOUND, "no control has the id to check");
    return found ? TRUE : FALSE;
}

BOOL WINAPI CheckDlgButton(HWND hDlg, int nIDButton, UINT uCheck) {
    HWND item = itemOf(hDlg, nIDButton, "CheckDlgButton");
    if (!item) return FALSE;
    SendMessageA(item, BM_SETCHECK, uCheck, 0);
    // TRUE means the control was found, not that it acted on the check state.
    return TRUE;
}

UINT WINAPI IsDlgButtonChecked(HWND hDlg, int nIDButton) {
    HWND item = itemOf(hDlg, nIDButton, "IsDlgButtonChecked");
    // 0 is also BST_UNCHECKED, so a missing control reads as an unchecked one.
    return item ? static_cast<UINT>(SendMessageA(item, BM_GETCHECK, 0, 0)) : 0;
}

// The result is the state before the call, TRUE if the window was disabled, and not a sign of
// success.
BOOL WINAPI EnableWindow(HWND hWnd, BOOL bEnable) {
    platform::user::Window* window = requireWindow(hWnd, "EnableWindow");
    if (!window) return FALSE;
    const BOOL wasDisabled = (window->style & WS_DISABLED) ? TRUE : FALSE;
    // Nothing to do when the window is already as asked: enabling an enabled window compares true
    // with true and returns FALSE without sending WM_ENABLE.
    if ((bEnable != FALSE) == (wasDisabled == FALSE)) return wasDisabled;
    if (bEnable) {
        window->style &= ~static_cast<DWORD>(WS_DISABLED);
    } else {
        // Set before the focus moves, so that code run by the focus change already sees the window
        // as disabled.
        window->style |= WS_DISABLED;
        // A disabled window cannot keep the keyboard focus.
        HWND focus = platform::user::threadState().focus;
        // The focus may be on a control inside the window, so its descendants count too.
        if (focus && platform::user::isSelfOrDescendant(focus, hWnd)) platform::user::moveFocus(nullptr);
    }
    // Moving the focus can run the program's procedures, which may destroy the window. The handle
    // is looked up again, and the earlier pointer must not be used from here on.
    if (findWindow(hWnd)) SendMessageA(hWnd, WM_ENABLE, bEnable ? TRUE : FALSE, 0);
    return wasDisabled;
}

BOOL WINAPI IsWindowEnabled(HWND hWnd) {
    const platform::user::Window* window = requireWindow(hWnd, "IsWindowEnabled");
    // Looks at the window's own style: a control in a disabled dialog still counts as enabled. An
    // invalid handle gives FALSE.
    return window && !(window->style & WS_DISABLED) ? TRUE : FALSE;
}

HWND WINAPI GetParent(HWND hWnd) {
    const platform::user::Window* window = requireWindow(hWnd, "GetParent");
    if (!window) return nullptr;
    // A child's parent comes first; the owner is considered for top-level windows alone.
    if (window->isChild()) return window->parent;
    // A pop-up's "parent" is its owner; an overlapped window has none.
    return (window->style & WS_POPUP) ? window->owner : nullptr;
}

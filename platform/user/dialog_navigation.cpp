// The dialog's keyboard: IsDialogMessageA (Tab and Shift+Tab between tab
// stops, arrows within a group, Enter for the default button, Esc for
// IDCANCEL, Alt+letter for mnemonics, mouse input captured by an open combo
// list), GetNextDlgTabItem and GetNextDlgGroupItem. Hidden and disabled
// controls are never stepped onto.
#include <cctype>

#include "platform/user/internal/dialog.h"
#include "platform/user/internal/report.h"
#include "platform/user/internal/window.h"

namespace platform::user {
namespace {

// Bit 29 of a key message's lParam is set while Alt is held. WM_SYSKEYDOWN also arrives without it
// when no window has the focus, so handleSysKeyDown tests the bit.
constexpr LPARAM kAltDown = LPARAM{1} << 29;

bool usable(HWND hWnd) {
    const Window* window = findWindow(hWnd);
    // Only the control's own style bits count, not those of its ancestors. A handle with no window
    // behind it is unusable.
    return window && (window->style & WS_VISIBLE) && !(window->style & WS_DISABLED);
}

bool tabStop(HWND hWnd) {
    const Window* window = findWindow(hWnd);
    // usable() must come first: it is false for an unknown handle, which keeps a null window from
    // being dereferenced.
    return usable(hWnd) && (window->style & WS_TABSTOP);
}

// The next control from `from` in `list` (cyclic) that passes `accept`; the
// start itself when no other does, null when not even it does.
template <typename Accept>
HWND stepThrough(const std::vector<HWND>& list, HWND from, bool backwards, Accept accept) {
    const int n = static_cast<int>(list.size());
    if (n == 0) return nullptr;
    int index = -1;
    for (int i = 0; i < n; ++i)
        if (list[static_cast<std::size_t>(i)] == from) index = i;
    // A start that is null or not in the list has no position, so the scan begins at the front
    // going forwards and at the back going backwards.
    if (index < 0) {
        for (int step = 0; step < n; ++step) {
            HWND candidate = list[static_cast<std::size_t>(backwards ? n - 1 - step : step)];
            if (accept(candidate)) return candidate;
        }
        return nullptr;
    }
    // Counting up to n rather than n - 1 brings the walk back to the start itself as the last
    // candidate.
    for (int step = 1; step <= n; ++step) {
        // Adding n before the second % corrects a negative remainder: in a list of 5, one step
        // back from index 0 gives (-1 + 5) % 5 = 4.
        const int at = ((index + (backwards ? -step : step)) % n + n) % n;
        HWND candidate = list[static_cast<std::size_t>(at)];
        if (accept(candidate)) return candidate;
    }
    return nullptr;
}

bool isMouseMessage(UINT message) { return message >= WM_MOUSEFIRST && message <= WM_MOUSELAST; }

// An open combo list takes every mouse message in its dialog, as a captured window does.
bool routeToOpenList(HWND hDlg, const MSG& msg) {
    HWND combo = droppedComboOf(hDlg);
    if (!combo || !isMouseMessage(msg.message) || msg.message == WM_MOUSEWHEEL) {
        // Wheel messages carry screen coordinates, unlike the other mouse messages, so this one
        // goes to the combo box unconverted.
        if (combo && msg.message == WM_MOUSEWHEEL) SendMessageA(combo, msg.message, msg.wParam, msg.lParam);
        return combo && msg.message == WM_MOUSEWHEEL;
    }
    const POINT from = clientOriginOnScreen(msg.hwnd);
    const POINT to = clientOriginOnScreen(combo);
    // Converts from the client area of msg.hwnd through the screen to that of the combo box: with
    // x at 80 and origins at 30 and 100, the combo box sees 10.
    const int x = GET_X_LPARAM(msg.lParam) + from.x - to.x;
    const int y = GET_Y_LPARAM(msg.lParam) + from.y - to.y;
    SendMessageA(combo, msg.message, msg.wParam, MAKELPARAM(x, y));
    return true;
}

void pressDefault(HWND hDlg, HWND focus) {
    int id = defaultButtonId(hDlg);
    HWND button = findDialogItem(hDlg, id);
    // Enter on a push button presses that button.
    if (focus && controlKind(focus) == ControlKind::PushButton && isSelfOrDescendant(focus, hDlg)) {
        button = focus;
        id = GetDlgCtrlID(focus);
    }
    // A hidden or disabled button stops the command, but a null one does not: the dialog then
    // still gets WM_COMMAND with the default id and no control handle.
    if (button && !usable(button)) return;
    SendMessageA(hDlg, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

bool hasMnemonic(const std::string& text, char key) {
    // Stopping one short of the end keeps text[i + 1] in range, so a trailing '&' marks nothing.
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&') continue;
        if (text[i + 1] == '&') {
            ++i;  // "&&" is a plain ampersand
            continue;
        }
        // The first '&' that is not doubled decides, and later ones are not looked at: in "A&&B&C"
        // the pair is skipped and the mnemonic is C.
        return std::toupper(static_cast<unsigned char>(text[i + 1])) == std::toupper(static_cast<unsigned char>(key));
    }
    return false;
}

// A label's mnemonic moves the focus to the control after it; a button's clicks it.
bool pressMnemonic(HWND hDlg, char key) {
    const Window* dialog = findWindow(hDlg);
    if (!dialog) return false;
    // Works on a copy because SetFocus can run window procedures that change the dialog's
    // children, and children[i] is still needed after it.
    const std::vector<HWND> children = dialog->children;
    for (std::size_t i = 0; i < children.size(); ++i) {
        const Window* window = findWindow(children[i]);
        // Only visibility is checked here, so a disabled label still passes its mnemonic on; a
        // disabled button is turned away further down.
        if (!window || !(window->style & WS_VISIBLE) || !hasMnemonic(window->text, key)) continue;
        const ControlKind kind = controlKind(children[i]);
        if (kind == ControlKind::Static && (window->style & SS_NOPREFIX)) continue;
        if (kind == ControlKind::Static || kind == ControlKind::GroupBox) {
            // The search runs past further labels and unusable controls and does not ask for
            // WS_TABSTOP. If nothing suitable follows, the outer loop goes on to later controls
            // with the same letter.
            for (std::size_t j = i + 1; j < children.size(); ++j) {
                const ControlKind next = controlKind(children[j]);
                if (next == ControlKind::Static || next == ControlKind::GroupBox || !usable(children[j])) continue;
                SetFocus(children[j]);
                return true;
            }
            continue;
        }
        if (!usable(children[i])) continue;
        // A push button is clicked without taking the focus; other kinds are focused first and
        // then clicked.
        if (kind != ControlKind::PushButton) SetFocus(children[i]);
        SendMessageA(children[i], BM_CLICK, 0, 0);
        return true;
    }
    return false;
}

bool handleKeyDown(HWND hDlg, const MSG& msg) {
    // Returning false makes IsDialogMessageA dispatch the key as usual, so an open list gets its
    // own arrows, Enter and Esc.
    if (droppedComboOf(hDlg)) return false;
    // The focused control says which keys it wants for itself. A message for the dialog window
    // asks nobody and counts as wanting none.
    const LRESULT code =
        msg.hwnd != hDlg ? SendMessageA(msg.hwnd, WM_GETDLGCODE, msg.wParam, reinterpret_cast<LPARAM>(&msg)) : 0;
    if (code & DLGC_WANTALLKEYS) return false;
    HWND focus = GetFocus();
    switch (msg.wParam) {
    case VK_TAB: {
        if (code & DLGC_WANTTAB) return false;
        const bool backwards = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
        // Tab counts as handled even when there is no tab stop to move to, so it is never
        // dispatched as an ordinary key.
        if (HWND next = GetNextDlgTabItem(hDlg, focus, backwards ? TRUE : FALSE)) SetFocus(next);
        return true;
    }
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN: {
        if (code & DLGC_WANTARROWS) return false;
        if (!focus || focus == hDlg) return true;
        const bool backwards = msg.wParam == VK_LEFT || msg.wParam == VK_UP;
        HWND next = GetNextDlgGroupItem(hDlg, focus, backwards ? TRUE : FALSE);
        // In a group with one usable control the step returns the start itself, and the test
        // avoids clicking a radio button again.
        if (next && next != focus) {
            SetFocus(next);
            // Stepping onto an auto radio button chooses it.
            if (isAutoRadio(next)) SendMessageA(next, BM_CLICK, 0, 0);
        }
        return true;
    }
    case VK_RETURN: pressDefault(hDlg, focus); return true;
    case VK_ESCAPE:
        SendMessageA(hDlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                     reinterpret_cast<LPARAM>(findDialogItem(hDlg, IDCANCEL)));
        return true;
    default: return false;
    }
}

bool handleSysKeyDown(HWND hDlg, const MSG& msg) {
    if (droppedComboOf(hDlg)) return false;
    if (msg.wParam == VK_F4 && (msg.lParam & kAltDown)) {
        SendMessageA(hDlg, WM_SYSCOMMAND, SC_CLOSE, 0);
        return true;
    }
    const char key = static_cast<char>(msg.wParam);
    if ((msg.lParam & kAltDown) && std::isalnum(static_cast<unsigned char>(key))) {
        pressMnemonic(hDlg, key);
        return true;  // an unknown mnemonic is swallowed, as the platform only beeps
    }
    return false;
}

bool handleChar(HWND hDlg, const MSG& msg) {
    const LRESULT code =
        msg.hwnd != hDlg ? SendMessageA(msg.hwnd, WM_GETDLGCODE, msg.wParam, reinterpret_cast<LPARAM>(&msg)) : 0;
    // A control that does not take characters lets a plain letter act as a mnemonic.
    if (code & (DLGC_WANTCHARS | DLGC_WANTALLKEYS)) return false;
    const char key = static_cast<char>(msg.wParam);
    // Unlike an Alt combination, a letter that matches no mnemonic is not swallowed: false lets
    // the character be dispatched.
    return std::isalnum(static_cast<unsigned char>(key)) && pressMnemonic(hDlg, key);
}

}  // namespace
}  // namespace platform::user

using platform::user::findWindow;

BOOL WINAPI IsDialogMessageA(HWND hDlg, LPMSG lpMsg) {
    if (!lpMsg) {
        platform::user::reportFailure("IsDialogMessageA", ERROR_INVALID_PARAMETER, "null MSG");
        return FALSE;
    }
    // FALSE tells the caller that the message is not the dialog's and that it must translate and
    // dispatch it itself.
    if (!findWindow(hDlg) || !lpMsg->hwnd || !platform::user::isSelfOrDescendant(lpMsg->hwnd, hDlg)) return FALSE;
    if (platform::user::routeToOpenList(hDlg, *lpMsg)) return TRUE;
    // The target may be changed below, so a copy is used and the caller's MSG stays as it was.
    MSG msg = *lpMsg;
    // Keys belong to the control that has the focus now, whoever was focused when they were queued.
    const bool key = msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST;
    HWND focus = GetFocus();
    if (key && focus && platform::user::isSelfOrDescendant(focus, hDlg)) msg.hwnd = focus;
    bool handled = false;
    if (msg.message == WM_KEYDOWN)
        handled = platform::user::handleKeyDown(hDlg, msg);
    else if (msg.message == WM_SYSKEYDOWN)
        handled = platform::user::handleSysKeyDown(hDlg, msg);
    else if (msg.message == WM_CHAR)
        handled = platform::user::handleChar(hDlg, msg);
    if (handled) return TRUE;
    // An unhandled message is still delivered here and reported as TRUE, so the caller must not
    // dispatch it again. For a key, TranslateMessage may post the WM_CHAR that handleChar sees on
    // a later call.
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
    return TRUE;
}

HWND WINAPI GetNextDlgTabItem(HWND hDlg, HWND hCtl, BOOL bPrevious) {
    const platform::user::Window* dialog = platform::user::requireWindow(hDlg, "GetNextDlgTabItem");
    if (!dialog) return nullptr;
    const std::vector<HWND> children = dialog->children;
    // Only direct children are in the list, so a null or more deeply nested hCtl starts from an
    // end of it.
    return platform::user::stepThrough(children, hCtl, bPrevious != FALSE, platform::user::tabStop);
}

HWND WINAPI GetNextDlgGroupItem(HWND hDlg, HWND hCtl, BOOL bPrevious) {
    const platform::user::Window* dialog = platform::user::requireWindow(hDlg, "GetNextDlgGroupItem");
    if (!dialog) return nullptr;
    if (hCtl && !platform::user::isSelfOrDescendant(hCtl, hDlg)) {
        platform::user::reportFailure("GetNextDlgGroupItem", ERROR_INVALID_PARAMETER,
                                      "the control is not in the dialog");
        return nullptr;
    }
    if (!hCtl) hCtl = dialog->children.empty() ? nullptr : dialog->children.front();
    if (!hCtl) return nullptr;
    // The walk wraps inside the group: from the last of three usable radio buttons, a step
    // forwards returns the first.
    const std::vector<HWND> group = platform::user::groupMembers(hCtl);
    return platform::user::stepThrough(group, hCtl, bPrevious != FALSE, platform::user::usable);
}

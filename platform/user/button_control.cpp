// The "Button" class: push buttons (the default one framed thicker), check
// boxes, radio buttons (auto ones uncheck the rest of their group and keep
// the tab stop on the checked one) and group boxes, with BM_* messages and
// BN_CLICKED to the parent.
#include <map>

#include "platform/user/internal/control_drawing.h"
#include "platform/user/internal/dialog.h"
#include "platform/user/internal/window.h"

namespace platform::user {
namespace {

// Keeps each button's check mark, pressed look and font in a per-thread table beside the window,
// while its type and enabled state come from the window style. buttonProc changes that state and
// asks for a redraw; paintButton later draws from it. A mouse release, the space bar and BM_CLICK
// all end in click, which updates the mark and then notifies the parent. An entry appears on first
// use and goes at WM_NCDESTROY.
constexpr LRESULT kHitTransparent = -1;
constexpr UINT kStatePushed = 0x0004;
constexpr UINT kStateFocus = 0x0008;
constexpr int kBoxSize = 13;

struct ButtonState {
    UINT check = BST_UNCHECKED;
    bool pushed = false;
    HFONT font = nullptr;
};

std::map<HWND, ButtonState>& buttons() {
    // Each thread's own: a control belongs to the thread of its window.
    static thread_local std::map<HWND, ButtonState> table;
    return table;
}

// Inserts a default entry for a window not yet in the table. Map references survive other
// insertions, but not the erase of their own entry.
ButtonState& stateOf(HWND hWnd) { return buttons()[hWnd]; }

// A missing window yields 0, the same value as BS_PUSHBUTTON.
DWORD typeOf(HWND hWnd) {
    const Window* window = findWindow(hWnd);
    return window ? (window->style & BS_TYPEMASK) : 0;
}

bool focused(HWND hWnd) { return GetFocus() == hWnd; }

// Push buttons and group boxes have no mark, so the call does nothing for them.
void setCheck(HWND hWnd, UINT check) {
    Window* window = findWindow(hWnd);
    const ControlKind kind = controlKind(hWnd);
    if (!window || (kind != ControlKind::CheckBox && kind != ControlKind::RadioButton)) return;
    stateOf(hWnd).check = check;
    // The checked radio button of a group is the one Tab stops at.
    if (kind == ControlKind::RadioButton) {
        // Checking makes either sort of radio button a tab stop; unchecking takes the stop away
        // from automatic ones only.
        if (check == BST_CHECKED)
            window->style |= WS_TABSTOP;
        else if (isAutoRadio(hWnd))
            window->style &= ~static_cast<DWORD>(WS_TABSTOP);
    }
    requestRedraw(hWnd);
}

void click(HWND hWnd) {
    switch (typeOf(hWnd)) {
    case BS_AUTOCHECKBOX: setCheck(hWnd, stateOf(hWnd).check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED); break;
    // Cycles unchecked, checked, indeterminate: 0 to 1, 1 to 2, and 2 back to 0 through the
    // remainder.
    case BS_AUTO3STATE: setCheck(hWnd, (stateOf(hWnd).check + 1) % 3); break;
    case BS_AUTORADIOBUTTON:
        // The others are cleared by message, so each runs its own window procedure and gives up
        // its tab stop before this one is checked.
        for (HWND member : groupMembers(hWnd))
            if (member != hWnd && isAutoRadio(member)) SendMessageA(member, BM_SETCHECK, BST_UNCHECKED, 0);
        setCheck(hWnd, BST_CHECKED);
        break;
    case BS_GROUPBOX: return;
    // The remaining types keep their mark as it is; the parent gets BN_CLICKED and decides.
    default: break;
    }
    // Sent after the mark has changed, so a parent that asks with BM_GETCHECK reads the new value.
    notifyParent(hWnd, BN_CLICKED);
}

LRESULT dialogCode(HWND hWnd) {
    switch (controlKind(hWnd)) {
    case ControlKind::PushButton:
        return DLGC_BUTTON | (typeOf(hWnd) == BS_DEFPUSHBUTTON ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
    case ControlKind::RadioButton: return DLGC_BUTTON | DLGC_RADIOBUTTON;
    case ControlKind::GroupBox: return DLGC_STATIC;
    default: return DLGC_BUTTON;
    }
}

void paintGroupBox(const Window& window, const ButtonState& state, ClientSurface& surface, std::uint32_t ink) {
    const int textHeight = look::lineHeight(state.font);
    // The frame's top edge runs through the middle of the caption: a line height of 16 puts it at
    // y = 8.
    const int line = textHeight / 2;
    look::frame(surface, RECT{0, line, surface.width, surface.height}, look::kGroupLine);
    if (window.text.empty()) return;
    const SIZE extent = look::textSize(state.font, window.text);
    // Blanks the frame line behind the caption before the text is drawn. A caption 40 pixels wide
    // clears x from 6 up to 50 and starts at 8.
    look::fill(surface, RECT{6, 0, 6 + extent.cx + 4, textHeight}, look::kFace);
    look::text(surface, state.font, window.text, RECT{8, 0, surface.width - 4, textHeight}, DT_SINGLELINE, ink);
}

void paintPushButton(HWND hWnd, const Window& window, const ButtonState& state, ClientSurface& surface,
                     std::uint32_t ink) {
    const bool enabled = !(window.style & WS_DISABLED);
    const RECT all{0, 0, surface.width, surface.height};
    // The pressed colour takes precedence over the disabled one.
    look::fill(surface, all, state.pushed ? 0xCCE4F7 : (enabled ? look::kButtonFace : 0xCCCCCC));
    if (typeOf(hWnd) == BS_DEFPUSHBUTTON && enabled)
        look::frame(surface, all, look::kHighlight, 2);
    else
        look::frame(surface, all, enabled ? look::kBorder : 0xBFBFBF);
    look::text(surface, state.font, window.text, all, DT_CENTER | DT_VCENTER | DT_SINGLELINE, ink);
    if (focused(hWnd)) look::dottedFrame(surface, RECT{3, 3, surface.width - 3, surface.height - 3}, look::kText);
}

void paintMark(HWND hWnd, const Window& window, const ButtonState& state, ClientSurface& surface, std::uint32_t ink) {
    const bool enabled = !(window.style & WS_DISABLED);
    const bool radio = controlKind(hWnd) == ControlKind::RadioButton;
    const bool leftText = (window.style & BS_LEFTTEXT) != 0;
    const int top = (surface.height - kBoxSize) / 2;
    // With BS_LEFTTEXT the box moves to the right edge: in a width of 100 it starts at 87 and the
    // text area ends at 82. Otherwise the text starts at 18, 5 pixels after the box.
    const int boxLeft = leftText ? surface.width - kBoxSize : 0;
    const RECT box{boxLeft, top, boxLeft + kBoxSize, top + kBoxSize};
    const std::uint32_t border = enabled ? look::kDarkBorder : look::kBorder;
    if (radio) {
        const int cx = boxLeft + kBoxSize / 2;
        const int cy = top + kBoxSize / 2;
        look::disc(surface, cx, cy, kBoxSize / 2.0, look::kWindow);
        look::ring(surface, cx, cy, kBoxSize / 2.0, border);
        if (state.check == BST_CHECKED) look::disc(surface, cx, cy, 3.0, ink);
    } else {
        look::fill(surface, box, look::kWindow);
        look::frame(surface, box, border);
        if (state.check == BST_CHECKED) look::checkMark(surface, box, ink);
        if (state.check == BST_INDETERMINATE)
            look::fill(surface, RECT{box.left + 3, box.top + 3, box.right - 3, box.bottom - 3}, look::kGrayText);
    }
    const RECT textArea = leftText ? RECT{0, 0, surface.width - kBoxSize - 5, surface.height}
                                   : RECT{kBoxSize + 5, 0, surface.width, surface.height};
    look::text(surface, state.font, window.text, textArea, DT_SINGLELINE | DT_VCENTER, ink);
    if (focused(hWnd)) {
        const SIZE extent = look::textSize(state.font, window.text);
        const int textTop = (surface.height - extent.cy) / 2;
        // The focus frame hugs the measured caption rather than the whole control.
        look::dottedFrame(surface,
                          RECT{textArea.left - 1, textTop - 1, textArea.left + extent.cx + 2, textTop + extent.cy + 1},
                          look::kText);
    }
}

}  // namespace

void paintButton(HWND hWnd, ClientSurface& surface) {
    const Window* window = findWindow(hWnd);
    if (!window) return;
    const ButtonState& state = stateOf(hWnd);
    const std::uint32_t ink = (window->style & WS_DISABLED) ? look::kGrayText : look::kText;
    // Covers the whole surface first, because WM_ERASEBKGND claims the background as done without
    // painting it.
    look::fill(surface, RECT{0, 0, surface.width, surface.height}, look::kFace);
    switch (controlKind(hWnd)) {
    case ControlKind::GroupBox: paintGroupBox(*window, state, surface, ink); break;
    case ControlKind::PushButton: paintPushButton(hWnd, *window, state, surface, ink); break;
    default: paintMark(hWnd, *window, state, surface, ink); break;
    }
}

// A case that returns has fully handled its message; one that breaks goes on to DefWindowProcA.
LRESULT CALLBACK buttonProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_NCDESTROY: buttons().erase(hWnd); break;
    case WM_GETDLGCODE: return dialogCode(hWnd);
    case WM_SETFONT:
        stateOf(hWnd).font = reinterpret_cast<HFONT>(wParam);
        if (lParam) requestRedraw(hWnd);
        return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(stateOf(hWnd).font);
    case WM_NCHITTEST:
        // Lets the mouse reach the parent: the code that routes mouse input moves on to the parent
        // window on this answer.
        if (typeOf(hWnd) == BS_GROUPBOX) return kHitTransparent;
        break;
    case BM_GETCHECK: {
        const ControlKind kind = controlKind(hWnd);
        return (kind == ControlKind::CheckBox || kind == ControlKind::RadioButton) ? stateOf(hWnd).check : 0;
    }
    case BM_SETCHECK: setCheck(hWnd, static_cast<UINT>(wParam)); return 0;
    case BM_GETSTATE: {
        const ButtonState& state = stateOf(hWnd);
        // The mark takes the low two bits and the flags sit above it: checked, pushed and focused
        // gives 1 + 4 + 8 = 13.
        return state.check | (state.pushed ? kStatePushed : 0) | (focused(hWnd) ? kStateFocus : 0);
    }
    case BM_SETSTATE:
        // Changes the look only; no click follows and the parent is not told.
        stateOf(hWnd).pushed = wParam != 0;
        requestRedraw(hWnd);
        return 0;
    case BM_SETSTYLE:
        // Replaces the low 16 bits, where the button styles are, and keeps the window styles
        // above: 0x50010000 with wParam 1 becomes 0x50010001.
        if (Window* window = findWindow(hWnd)) window->style = (window->style & ~0xFFFFu) | LOWORD(wParam);
        if (lParam) requestRedraw(hWnd);
        return 0;
    case BM_CLICK: click(hWnd); return 0;
    case WM_LBUTTONDOWN:
        if (typeOf(hWnd) == BS_GROUPBOX) return 0;
        // The press only takes the focus and shows the button pushed; the click waits for the
        // release.
        SetFocus(hWnd);
        stateOf(hWnd).pushed = true;
        requestRedraw(hWnd);
        return 0;
    case WM_LBUTTONUP: {
        ButtonState& state = stateOf(hWnd);
        // A release counts only after a press on this button that is still pending.
        if (!state.pushed) return 0;
        // Cleared before click runs, since the parent's handler may destroy this window and the
        // reference with it.
        state.pushed = false;
        requestRedraw(hWnd);
        RECT client{};
        GetClientRect(hWnd, &client);
        const POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        // The right and bottom edges are outside: at a width of 75, x = 74 clicks and x = 75 does
        // not.
        if (at.x >= client.left && at.x < client.right && at.y >= client.top && at.y < client.bottom) click(hWnd);
        return 0;
    }
    case WM_KEYDOWN:
        if (wParam == VK_SPACE) {
            click(hWnd);
            return 0;
        }
        break;
    case WM_SETFOCUS:
        rememberFocus(hWnd);
        requestRedraw(hWnd);
        return 0;
    case WM_KILLFOCUS:
        // Losing the focus cancels a press, so the release that follows does not click.
        stateOf(hWnd).pushed = false;
        requestRedraw(hWnd);
        return 0;
    case WM_ENABLE: requestRedraw(hWnd); return 0;
    case WM_SETTEXT: {
        // The default procedure stores the text first, so the redraw shows the new caption.
        const LRESULT result = DefWindowProcA(hWnd, message, wParam, lParam);
        requestRedraw(hWnd);
        return result;
    }
    case WM_PAINT:
        // Empties the update region, otherwise WM_PAINT would keep coming; the drawing itself is
        // left to the requested redraw.
        ValidateRect(hWnd, nullptr);
        requestRedraw(hWnd);
        return 0;
    case WM_ERASEBKGND: return 1;
    default: break;
    }
    return DefWindowProcA(hWnd, message, wParam, lParam);
}

// Empties the calling thread's table only, as each thread has its own.
void clearButtonState() { buttons().clear(); }

}  // namespace platform::user

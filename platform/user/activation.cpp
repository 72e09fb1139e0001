// Activation and keyboard focus per thread: activateWindow and friends for
// the other window files, and GetFocus, SetFocus, GetActiveWindow and
// GetForegroundWindow. The program is the foreground application exactly
// while one of its windows is active.
#include "platform/user/internal/activation.h"

#include "platform/display/display.h"
#include "platform/user/internal/report.h"
#include "platform/user/internal/thread_state.h"
#include "platform/user/internal/window.h"

namespace platform::user {
namespace {

// Keeps one active window and one focus window in the calling thread's state and sends the
// messages that go with each change. Activation passes from the old window to the new one first,
// and the focus follows; SetFocus takes the same path through activateWindow. Window procedures
// run in the middle of these steps and may destroy windows or change the state again, so handles
// and state are looked up again after messages are sent.
void tellTopLevelWindows(BOOL active) {
    for (HWND hWnd : windowsInOrder()) {
        const Window* window = findWindow(hWnd);
        if (window && !window->isChild() && window->thread == std::this_thread::get_id())
            SendMessageA(hWnd, WM_ACTIVATEAPP, static_cast<WPARAM>(active), 0);
    }
}

}  // namespace

// The state changes before either message goes out, so a handler that calls GetFocus already sees
// the new window. Setting the same focus again sends nothing.
HWND moveFocus(HWND to) {
    ThreadState& state = threadState();
    HWND previous = state.focus;
    if (previous == to) return previous;
    state.focus = to;
    if (previous && findWindow(previous)) SendMessageA(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(to), 0);
    // The procedure that lost the focus may have moved it elsewhere already.
    if (to && state.focus == to && findWindow(to)) SendMessageA(to, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
    return previous;
}

void activateWindow(HWND topLevel, HWND focusTarget, ActivationOrigin origin) {
    ThreadState& state = threadState();
    HWND previous = state.active;
    if (previous != topLevel) {
        // The old window hears of its loss while it is still recorded as the active one.
        if (previous && findWindow(previous))
            SendMessageA(previous, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(topLevel));
        state.active = topLevel;
        // With no previous active window the whole program is coming to the front, so
        // WM_ACTIVATEAPP goes out before the window's own WM_ACTIVATE.
        if (!previous) tellTopLevelWindows(TRUE);
        const Window* window = findWindow(topLevel);
        if (!window) return;
        // The keys the user types next must reach this window: without a
        // window manager nobody else would hand the display's focus over.
        if (origin == ActivationOrigin::Program && window->backendId && (window->style & WS_VISIBLE))
            display::backend().activate(window->backendId);
        SendMessageA(topLevel, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(previous));
    }
    // A handler may have activated another window meanwhile; moving the focus now would pull it
    // away from that one.
    if (state.active != topLevel) return;
    // Without a target, a focus already inside this window stays where it is; otherwise the window
    // itself takes it.
    if (focusTarget)
        moveFocus(focusTarget);
    else if (!state.focus || !isSelfOrDescendant(state.focus, topLevel))
        moveFocus(topLevel);
}

// Clears the active window before sending messages, so the next activateWindow finds no previous
// window and announces the program as active again.
void deactivateProgram() {
    ThreadState& state = threadState();
    HWND previous = state.active;
    if (!previous) return;
    state.active = nullptr;
    if (findWindow(previous)) SendMessageA(previous, WM_ACTIVATE, WA_INACTIVE, 0);
    tellTopLevelWindows(FALSE);
    moveFocus(nullptr);
}

// Hands activation to the first other visible top-level window of this thread that is not being
// destroyed, or deactivates the program when there is none.
void releaseActivation(HWND leaving) {
    ThreadState& state = threadState();
    if (state.active == leaving) {
        for (HWND hWnd : windowsInOrder()) {
            const Window* window = findWindow(hWnd);
            if (hWnd != leaving && window && !window->isChild() && !window->destroying &&
                window->thread == std::this_thread::get_id() && (window->style & WS_VISIBLE)) {
                activateWindow(hWnd);
                return;
            }
        }
        deactivateProgram();
        return;
    }
    // The leaving window was not the active one, but the focus may be on it or on one of its
    // children.
    if (state.focus && isSelfOrDescendant(state.focus, leaving)) moveFocus(nullptr);
}

}  // namespace platform::user

using platform::user::threadState;

HWND WINAPI GetFocus(void) {
    HWND focus = threadState().focus;
    return platform::user::findWindow(focus) ? focus : nullptr;
}

// Null drops the focus and leaves the active window alone. A null result can mean failure or that
// nothing had the focus before.
HWND WINAPI SetFocus(HWND hWnd) {
    if (!hWnd) return platform::user::moveFocus(nullptr);
    platform::user::Window* window = platform::user::requireWindow(hWnd, "SetFocus");
    if (!window) return nullptr;
    if (window->thread != std::this_thread::get_id()) {
        platform::user::reportFailure("SetFocus", ERROR_ACCESS_DENIED, "the window belongs to another thread");
        return nullptr;
    }
    HWND previous = threadState().focus;
    platform::user::activateWindow(platform::user::topLevelOf(hWnd), hWnd);
    return previous;
}

HWND WINAPI GetActiveWindow(void) {
    HWND active = threadState().active;
    return platform::user::findWindow(active) ? active : nullptr;
}

HWND WINAPI GetForegroundWindow(void) { return GetActiveWindow(); }

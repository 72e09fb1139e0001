// Calling window procedures: SendMessageA (synchronous, so a procedure may
// send again from inside another send), DispatchMessageA and CallWindowProcA.
#include "platform/user/internal/report.h"
#include "platform/user/internal/window.h"

using platform::user::reportFailure;

LRESULT WINAPI SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    platform::user::Window* window = platform::user::requireWindow(hWnd, "SendMessageA");
    // Null for another thread's window too: there is no cross-thread delivery.
    if (!window) return 0;
    // Copied out: the call may destroy the window and its object with it.
    WNDPROC procedure = window->procedure;
    return procedure ? procedure(hWnd, Msg, wParam, lParam) : 0;
}

LRESULT WINAPI DispatchMessageA(const MSG* lpMsg) {
    if (!lpMsg) {
        reportFailure("DispatchMessageA", ERROR_INVALID_PARAMETER, "null MSG");
        return 0;
    }
    // Thread messages have no procedure to go to.
    if (!lpMsg->hwnd) return 0;
    platform::user::Window* window = platform::user::requireWindow(lpMsg->hwnd, "DispatchMessageA");
    if (!window) return 0;
    WNDPROC procedure = window->procedure;
    return procedure ? procedure(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam) : 0;
}

LRESULT WINAPI CallWindowProcA(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    if (!lpPrevWndFunc) {
        reportFailure("CallWindowProcA", ERROR_INVALID_PARAMETER, "null window procedure");
        return 0;
    }
    return lpPrevWndFunc(hWnd, Msg, wParam, lParam);
}

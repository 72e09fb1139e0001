// DefWindowProcA: the platform's default handling of the messages a program
// passes on. Anything not listed here returns 0.
#include <algorithm>
#include <cstring>

#include "platform/display/display.h"
#include "platform/user/internal/client_pixels.h"
#include "platform/user/internal/menu_bar.h"
#include "platform/user/internal/paint.h"
#include "platform/user/internal/report.h"
#include "platform/user/internal/thread_state.h"
#include "platform/user/internal/window.h"
#include "platform/user/window_surface.h"

namespace platform::user {
namespace {

void setText(Window& window, LPCSTR text) {
    // A small integer in the pointer's place is a resource id and must not be read as a string;
    // like null, it gives an empty text.
    window.text = (text && !IS_INTRESOURCE(text)) ? text : "";
    if (window.backendId) display::backend().setTitle(window.backendId, window.text);
}

// The capacity counts the terminator and the result does not: "Options" into a buffer of 4 stores
// "Opt" and returns 3. Refusing capacity 0 also keeps capacity - 1 from wrapping round.
LRESULT copyText(const Window& window, WPARAM capacity, LPSTR buffer) {
    if (!buffer || capacity == 0) return 0;
    const std::size_t count = std::min<std::size_t>(window.text.size(), capacity - 1);
    std::memcpy(buffer, window.text.data(), count);
    buffer[count] = '\0';
    return static_cast<LRESULT>(count);
}

void openMenuAt(HWND hWnd, LPARAM screenPoint) {
    POINT point{GET_X_LPARAM(screenPoint), GET_Y_LPARAM(screenPoint)};
    // The message carries screen coordinates, while the menu bar is searched in client
    // coordinates. A point on no item opens nothing.
    ScreenToClient(hWnd, &point);
    const int item = menuBarItemAt(hWnd, point.x, point.y);
    if (item >= 0) runMenuLoop(hWnd, item, false, 0);
}

LRESULT systemCommand(HWND hWnd, WPARAM command, LPARAM lParam) {
    // The low four bits are the platform's own and take no part in the command.
    switch (command & 0xFFF0) {
    // The low byte is the letter typed with Alt, or 0 when F10 or Alt alone opened the menu; -1
    // stands for no particular item.
    case SC_KEYMENU: runMenuLoop(topLevelOf(hWnd), -1, true, static_cast<char>(lParam & 0xFF)); break;
    case SC_MOUSEMENU: openMenuAt(topLevelOf(hWnd), lParam); break;
    // Sent as a message rather than destroying the window, so that its procedure can ask the user
    // or refuse.
    case SC_CLOSE: SendMessageA(hWnd, WM_CLOSE, 0, 0); break;
    case SC_MINIMIZE: ShowWindow(hWnd, SW_MINIMIZE); break;
    case SC_MAXIMIZE: ShowWindow(hWnd, SW_MAXIMIZE); break;
    case SC_RESTORE: ShowWindow(hWnd, SW_RESTORE); break;
    default: break;
    }
    return 0;
}

// Works in screen coordinates with exclusive right and bottom edges. The menu bar is the top strip
// of the window: with its top at 100 and a bar 20 high, y 119 is HTMENU and y 120 is HTCLIENT.
LRESULT hitTest(HWND hWnd, LPARAM lParam) {
    RECT bounds{};
    GetWindowRect(hWnd, &bounds);
    const int x = GET_X_LPARAM(lParam);
    const int y = GET_Y_LPARAM(lParam);
    const bool inside = x >= bounds.left && x < bounds.right && y >= bounds.top && y < bounds.bottom;
    if (!inside) return HTNOWHERE;
    const Window* window = findWindow(hWnd);
    return (window && y < bounds.top + menuBarHeight(*window)) ? HTMENU : HTCLIENT;
}

LRESULT setCursor(const Window& window, WPARAM wParam, LPARAM lParam) {
    // A parent has the first say over its children's cursor.
    if (window.isChild() && SendMessageA(window.parent, WM_SETCURSOR, wParam, lParam)) return TRUE;
    // FALSE reports that no cursor was set here. Within the client area the answer is TRUE even
    // for a class without a cursor, which leaves the current one in place.
    if (LOWORD(lParam) != HTCLIENT) return FALSE;
    if (window.windowClass && window.windowClass->cursor) SetCursor(window.windowClass->cursor);
    return TRUE;
}

}  // namespace
}  // namespace platform::user

// System keys and menu bar clicks are not acted on directly: they are sent as WM_SYSCOMMAND to the
// window's own procedure, which may handle them or pass them back here to systemCommand.
LRESULT WINAPI DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    platform::user::Window* window = platform::user::requireWindow(hWnd, "DefWindowProcA");
    if (!window) return 0;
    switch (Msg) {
    case WM_NCCREATE: {
        const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        if (create) platform::user::setText(*window, create->lpszName);
        // FALSE would make the creation of the window fail.
        return TRUE;
    }
    case WM_CLOSE: DestroyWindow(hWnd); return 0;
    case WM_SYSCOMMAND: return platform::user::systemCommand(hWnd, wParam, lParam);
    case WM_SYSKEYDOWN:
        // Alt+F4 asks the top-level window to close, wherever the focus is.
        if (wParam == VK_F4 && (lParam & (1L << 29)))
            SendMessageA(platform::user::topLevelOf(hWnd), WM_SYSCOMMAND, SC_CLOSE, 0);
        // F10 arrives as a system key without Alt, so bit 29, which tells whether Alt is down, is
        // not tested here.
        if (wParam == VK_F10) SendMessageA(platform::user::topLevelOf(hWnd), WM_SYSCOMMAND, SC_KEYMENU, 0);
        return 0;
    case WM_SYSKEYUP:
        if (wParam == VK_MENU && platform::user::threadState().altAlone) {
            // Cleared before the send, because the menu loop runs inside it and may handle more
            // messages before returning.
            platform::user::threadState().altAlone = false;
            SendMessageA(platform::user::topLevelOf(hWnd), WM_SYSCOMMAND, SC_KEYMENU, 0);
        }
        return 0;
    case WM_SYSCHAR:
        // Alt with a letter opens the menu whose mnemonic it is.
        if ((lParam & (1L << 29)) && wParam != VK_SPACE)
            SendMessageA(platform::user::topLevelOf(hWnd), WM_SYSCOMMAND, SC_KEYMENU, static_cast<LPARAM>(wParam));
        return 0;
    case WM_NCLBUTTONDOWN:
        // wParam is a hit-test code such as hitTest gives; lParam is the screen point, passed on
        // unchanged for openMenuAt.
        if (wParam == HTMENU) SendMessageA(hWnd, WM_SYSCOMMAND, SC_MOUSEMENU, lParam);
        return 0;
    // A window left invalid would be sent WM_PAINT again and again.
    case WM_PAINT: platform::user::validateClient(*window); return 0;
    case WM_ERASEBKGND:
        // 0 tells the sender that the background is still to be erased.
        if (!platform::user::eraseSurface(*window)) return 0;
        platform::user::presentClientSurface(hWnd);
        return 1;
    case WM_NCHITTEST: return platform::user::hitTest(hWnd, lParam);
    case WM_NCACTIVATE: return TRUE;
    case WM_SETTEXT: platform::user::setText(*window, reinterpret_cast<LPCSTR>(lParam)); return TRUE;
    case WM_GETTEXT: return platform::user::copyText(*window, wParam, reinterpret_cast<LPSTR>(lParam));
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(window->text.size());
    case WM_SETCURSOR: return platform::user::setCursor(*window, wParam, lParam);
    default: return 0;
    }
}

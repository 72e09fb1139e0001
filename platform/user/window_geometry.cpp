// Where windows are: GetWindowRect, GetClientRect, AdjustWindowRect(Ex),
// SetWindowPos, MoveWindow, ClientToScreen and ScreenToClient. The window
// manager draws caption and borders outside our window, so a window's outer
// rectangle is its client rectangle with the menu bar above it.
#include <algorithm>

#include "platform/display/display.h"
#include "platform/user/internal/client_pixels.h"
#include "platform/user/internal/menu_bar.h"
#include "platform/user/internal/paint.h"
#include "platform/user/internal/report.h"
#include "platform/user/internal/window_geometry.h"
#include "platform/user/internal/window_state.h"

namespace platform::user {

// Keeps a window's client rectangle in x, y, width and height and converts it to and from the
// outer rectangle, which adds the menu bar on top. placeClient is the one place here that writes
// those four fields; its result tells callers whether to inform the display, repaint and send
// messages. SetWindowPos does these in that order, and MoveWindow goes through it. The message
// helpers take a handle and look the window up again, because an earlier handler may have
// destroyed it.
GeometryChange placeClient(Window& window, int x, int y, int width, int height) {
    // Every window keeps its pixels: a size no display could show would only exhaust memory.
    width = std::clamp(width, 0, kMaxWindowExtent);
    height = std::clamp(height, 0, kMaxWindowExtent);
    GeometryChange change;
    change.moved = window.x != x || window.y != y;
    // Compared after clamping, so asking twice for the same oversized extent counts as a change
    // only the first time.
    change.sized = window.width != width || window.height != height;
    window.x = x;
    window.y = y;
    window.width = width;
    window.height = height;
    if (change.sized) {
        resizeSurface(window, width, height);
        // A height of 0 means there is no bar to update. A mere move skips this block, so the
        // pixels and the bar stay as they are.
        if (menuBarHeight(window)) updateMenuBar(window.handle);
    }
    return change;
}

void sendSizeMessage(HWND hWnd) {
    const Window* window = findWindow(hWnd);
    if (!window) return;
    // An iconic window reports an empty client area.
    if (window->minimized()) {
        SendMessageA(hWnd, WM_SIZE, SIZE_MINIMIZED, 0);
        return;
    }
    const WPARAM kind = window->maximized() ? SIZE_MAXIMIZED : SIZE_RESTORED;
    // Width goes in the low word and height in the high one: 640 by 480 becomes 0x01E00280.
    SendMessageA(hWnd, WM_SIZE, kind, MAKELPARAM(window->width, window->height));
}

void sendMoveMessage(HWND hWnd) {
    const Window* window = findWindow(hWnd);
    if (!window) return;
    // These are client coordinates, relative to the parent for a child. Each is cut to 16 bits, so
    // -1 travels as 0xFFFF and the receiver must read it as signed.
    SendMessageA(hWnd, WM_MOVE, 0, MAKELPARAM(window->x, window->y));
}

// Fills in defaults, lets the window's procedure change them and returns what it left. An unknown
// window gives an all-zero result. The handler may destroy the window, so callers must look their
// pointer up again afterwards.
MINMAXINFO queryMinMaxInfo(HWND hWnd) {
    MINMAXINFO info{};
    const Window* window = findWindow(hWnd);
    if (!window) return info;
    POINT area{0, 0};
    // A child is measured against its parent's client area; if the parent is not found, the
    // desktop's size is used as for a top-level window.
    if (const Window* parent = window->isChild() ? findWindow(window->parent) : nullptr) {
        area = POINT{parent->width, parent->height};
    } else {
        const display::DisplayMode desktop = display::backend().desktopMode();
        area = POINT{desktop.width, desktop.height};
    }
    info.ptMaxSize = area;
    info.ptMaxPosition = POINT{0, 0};
    info.ptMinTrackSize = POINT{0, 0};
    info.ptMaxTrackSize = area;
    SendMessageA(hWnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    return info;
}

}  // namespace platform::user

using platform::user::reportFailure;
using platform::user::requireWindow;
using platform::user::Window;

BOOL WINAPI GetWindowRect(HWND hWnd, LPRECT lpRect) {
    const Window* window = requireWindow(hWnd, "GetWindowRect");
    if (!window) return FALSE;
    if (!lpRect) {
        reportFailure("GetWindowRect", ERROR_INVALID_PARAMETER, "null RECT");
        return FALSE;
    }
    // The origin sums the positions of the window and its parents. For a client origin of (100,
    // 120), a bar of 20 and a client size of 300 by 200, the result is {100, 100, 400, 320}.
    const POINT origin = platform::user::clientOriginOnScreen(hWnd);
    const int bar = platform::user::menuBarHeight(*window);
    *lpRect = RECT{origin.x, origin.y - bar, origin.x + window->width, origin.y + window->height};
    return TRUE;
}

BOOL WINAPI GetClientRect(HWND hWnd, LPRECT lpRect) {
    const Window* window = requireWindow(hWnd, "GetClientRect");
    if (!window) return FALSE;
    if (!lpRect) {
        reportFailure("GetClientRect", ERROR_INVALID_PARAMETER, "null RECT");
        return FALSE;
    }
    // Minimising leaves width and height as they were, so the empty rectangle has to be made here.
    if (window->minimized())
        *lpRect = RECT{0, 0, 0, 0};
    else
        *lpRect = RECT{0, 0, window->width, window->height};
    return TRUE;
}

// Works from the arguments alone, without a window. Only top moves: {0, 0, 640, 480} with a menu
// keeps its bottom at 480 and gets a negative top.
BOOL WINAPI AdjustWindowRectEx(LPRECT lpRect, DWORD dwStyle, BOOL bMenu, DWORD /*dwExStyle*/) {
    if (!lpRect) {
        reportFailure("AdjustWindowRectEx", ERROR_INVALID_PARAMETER, "null RECT");
        return FALSE;
    }
    // Caption and borders are the window manager's, outside our window: only
    // the menu bar lies between the outer and the client rectangle.
    if (bMenu && !(dwStyle & WS_CHILD)) lpRect->top -= platform::user::kMenuBarHeight;
    return TRUE;
}

BOOL WINAPI AdjustWindowRect(LPRECT lpRect, DWORD dwStyle, BOOL bMenu) {
    // Tested here as well so that the report carries this call's name and not
    // AdjustWindowRectEx's.
    if (!lpRect) {
        reportFailure("AdjustWindowRect", ERROR_INVALID_PARAMETER, "null RECT");
        return FALSE;
    }
    return AdjustWindowRectEx(lpRect, dwStyle, bMenu, 0);
}

BOOL WINAPI SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags) {
    Window* window = requireWindow(hWnd, "SetWindowPos");
    if (!window) return FALSE;
    // Only the WS_EX_TOPMOST bit is touched, and only for the two special handles; a child keeps
    // its bits whatever is passed.
    if (!(uFlags & SWP_NOZORDER) && !window->isChild()) {
        if (hWndInsertAfter == HWND_TOPMOST) window->exStyle |= WS_EX_TOPMOST;
        if (hWndInsertAfter == HWND_NOTOPMOST) window->exStyle &= ~static_cast<DWORD>(WS_EX_TOPMOST);
    }
    // Position and size are the outer rectangle's; the client area lies below the menu bar.
    const int bar = platform::user::menuBarHeight(*window);
    const int x = (uFlags & SWP_NOMOVE) ? window->x : X;
    // The stored y already lies below the bar, so the bar is added only to a new Y.
    const int y = (uFlags & SWP_NOMOVE) ? window->y : Y + bar;
    const int width = (uFlags & SWP_NOSIZE) ? window->width : cx;
    // With a bar of 20, a cy of 100 leaves 80 for the client, and a cy of 10 leaves 0 instead of a
    // negative height.
    const int height = (uFlags & SWP_NOSIZE) ? window->height : std::max(cy - bar, 0);
    const platform::user::GeometryChange change = platform::user::placeClient(*window, x, y, width, height);
    // A backend id of 0 means the window has no display window of its own. The display's window
    // includes the bar, so the bar comes off y and is added to the height.
    if (window->backendId) {
        platform::display::Backend& backend = platform::display::backend();
        if (change.moved) backend.setPosition(window->backendId, window->x, window->y - bar);
        if (change.sized) backend.setClientSize(window->backendId, window->width, window->height + bar);
    }
    if (change.sized && !(uFlags & SWP_NOREDRAW)) platform::user::invalidateClient(*window, nullptr, true);

    // Showing through SetWindowPos sends no WM_SHOWWINDOW, as on the platform.
    if (uFlags & SWP_SHOWWINDOW) platform::user::makeVisible(hWnd, !(uFlags & SWP_NOACTIVATE), false);
    if (uFlags & SWP_HIDEWINDOW) platform::user::makeHidden(hWnd, false);
    // From the show step on only the handle is used: activation can run program code that destroys
    // the window, and then these calls find nothing and send nothing.
    if (change.sized) platform::user::sendSizeMessage(hWnd);
    if (change.moved) platform::user::sendMoveMessage(hWnd);
    return TRUE;
}

BOOL WINAPI MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint) {
    if (!requireWindow(hWnd, "MoveWindow")) return FALSE;
    // SWP_NOZORDER makes SetWindowPos ignore the null insert-after handle passed below.
    UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
    if (!bRepaint) flags |= SWP_NOREDRAW;
    return SetWindowPos(hWnd, nullptr, X, Y, nWidth, nHeight, flags);
}

BOOL WINAPI ClientToScreen(HWND hWnd, LPPOINT lpPoint) {
    if (!requireWindow(hWnd, "ClientToScreen")) return FALSE;
    if (!lpPoint) {
        reportFailure("ClientToScreen", ERROR_INVALID_PARAMETER, "null POINT");
        return FALSE;
    }
    // For a child at (10, 20) in a top-level client at (100, 120) the origin is (110, 140), so
    // client point (5, 5) becomes (115, 145).
    const POINT origin = platform::user::clientOriginOnScreen(hWnd);
    lpPoint->x += origin.x;
    lpPoint->y += origin.y;
    return TRUE;
}

BOOL WINAPI ScreenToClient(HWND hWnd, LPPOINT lpPoint) {
    if (!requireWindow(hWnd, "ScreenToClient")) return FALSE;
    if (!lpPoint) {
        reportFailure("ScreenToClient", ERROR_INVALID_PARAMETER, "null POINT");
        return FALSE;
    }
    // The exact inverse of ClientToScreen; a point left of or above the client area comes out
    // negative.
    const POINT origin = platform::user::clientOriginOnScreen(hWnd);
    lpPoint->x -= origin.x;
    lpPoint->y -= origin.y;
    return TRUE;
}

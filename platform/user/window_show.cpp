// Visibility and the minimised / maximised / normal states: ShowWindow,
// IsWindowVisible, IsIconic, IsZoomed and UpdateWindow, over the changes in
// internal/window_state.h that the display's reports share.
#include <algorithm>

#include "platform/display/display.h"
#include "platform/user/internal/activation.h"
#include "platform/user/internal/client_pixels.h"
#include "platform/user/internal/menu_bar.h"
#include "platform/user/internal/paint.h"
#include "platform/user/internal/report.h"
#include "platform/user/internal/thread_state.h"
#include "platform/user/internal/window_geometry.h"
#include "platform/user/internal/window_state.h"
#include "platform/user/window_surface.h"

namespace platform::user {
namespace {

// Changes a window's visible bit and its minimised or maximised state, keeping the style, the
// stored rectangle, the display and the window's own messages in step. ShowWindow first makes the
// window visible and then changes its state. A change with StateOrigin::Display has already
// happened on the display, so that side is asked for the geometry instead of being told. The state
// functions here leave at most one of these two bits set; maximizedBeforeMinimize remembers the
// other while the window is an icon. Messages can run code that destroys the window, so pointers
// are looked up again after them.
constexpr DWORD kStateBits = WS_MINIMIZE | WS_MAXIMIZE;

// Takes the display's word for where the window is, after a state change it reported.
GeometryChange placeFromDisplay(Window& window) {
    const display::WindowGeometry geometry = display::backend().geometry(window.backendId);
    const int bar = menuBarHeight(window);
    // The display counts the menu bar as part of its client area: y 100 and height 500 with a bar
    // of 20 become a client at y 120 with height 480.
    return placeClient(window, geometry.x, geometry.y + bar, geometry.clientWidth,
                       std::max(geometry.clientHeight - bar, 0));
}

void finishStateChange(HWND hWnd, const GeometryChange& change) {
    if (Window* window = findWindow(hWnd); window && change.sized) invalidateClient(*window, nullptr, true);
    // Sent even when the size is the same, because the message also carries the new state. WM_MOVE
    // follows only after a real move.
    sendSizeMessage(hWnd);
    if (change.moved) sendMoveMessage(hWnd);
}

}  // namespace

// A hidden window gets the full sequence: message, style bit, display, activation, background. One
// that is already visible is at most activated, with no message and no repaint.
void makeVisible(HWND hWnd, bool activate, bool sendShowMessage) {
    Window* window = findWindow(hWnd);
    if (!window) return;
    if (!(window->style & WS_VISIBLE)) {
        if (sendShowMessage) {
            // Sent while WS_VISIBLE is still clear, so the handler sees the window in its old
            // state.
            SendMessageA(hWnd, WM_SHOWWINDOW, TRUE, 0);
            if (!(window = findWindow(hWnd))) return;
        }
        // Set before the activation below, so code that runs during it already finds the window
        // visible.
        window->style |= WS_VISIBLE;
        if (window->backendId) display::backend().setVisible(window->backendId, true);
        if (activate && !window->isChild()) {
            // Made active while still hidden (a dialog's first focus is set
            // before it shows): brought forward now that it can be.
            if (threadState().active == hWnd && window->backendId) display::backend().activate(window->backendId);
            activateWindow(hWnd);
            // Activation may have destroyed the window, and the lines below dereference the
            // pointer.
            if (!(window = findWindow(hWnd))) return;
        }
        // A window appears with its background; the program paints the rest.
        if (eraseSurface(*window)) presentClientSurface(hWnd);
        invalidateClient(*window, nullptr, false);
        return;
    }
    if (activate && !window->isChild()) activateWindow(hWnd);
}

void makeHidden(HWND hWnd, bool sendShowMessage) {
    Window* window = findWindow(hWnd);
    // A window that is already hidden returns here, so it gets no second WM_SHOWWINDOW.
    if (!window || !(window->style & WS_VISIBLE)) return;
    if (sendShowMessage) {
        SendMessageA(hWnd, WM_SHOWWINDOW, FALSE, 0);
        if (!(window = findWindow(hWnd))) return;
    }
    window->style &= ~static_cast<DWORD>(WS_VISIBLE);
    if (window->backendId) display::backend().setVisible(window->backendId, false);
    // Comes after the bit is cleared, so the window already counts as hidden while it gives up its
    // activation.
    releaseActivation(hWnd);
}

void enterMinimized(HWND hWnd, StateOrigin origin) {
    Window* window = findWindow(hWnd);
    if (!window || window->minimized()) return;
    // Must be read before the next line clears WS_MAXIMIZE; enterRestored needs it to find the way
    // back. The stored position and size are left alone for the same reason.
    window->maximizedBeforeMinimize = window->maximized();
    window->style = (window->style & ~kStateBits) | WS_MINIMIZE;
    if (origin == StateOrigin::Program && window->backendId) display::backend().minimize(window->backendId);
    sendSizeMessage(hWnd);
}

void enterMaximized(HWND hWnd, StateOrigin origin) {
    Window* window = findWindow(hWnd);
    if (!window || (window->maximized() && !window->minimized())) return;
    // The normal bounds are saved only when the stored rectangle is the normal one. A window that
    // was maximised and then minimised still stores its maximised rectangle, and saving that would
    // lose the size to restore to.
    const bool normalNow = !window->maximized() && !(window->minimized() && window->maximizedBeforeMinimize);
    if (normalNow)
        window->restoreBounds = RECT{window->x, window->y, window->x + window->width, window->y + window->height};
    window->style = (window->style & ~kStateBits) | WS_MAXIMIZE;
    window->maximizedBeforeMinimize = false;
    GeometryChange change;
    if (origin == StateOrigin::Display && window->backendId) {
        change = placeFromDisplay(*window);
    } else {
        // The style already says maximised when the WM_GETMINMAXINFO handler runs.
        const MINMAXINFO info = queryMinMaxInfo(hWnd);
        if (!(window = findWindow(hWnd))) return;
        const int bar = menuBarHeight(*window);
        // The answer describes the outer rectangle: 1280 by 1024 at (0, 0) with a bar of 20 gives
        // a client of 1280 by 1004 at y 20.
        change = placeClient(*window, info.ptMaxPosition.x, info.ptMaxPosition.y + bar, info.ptMaxSize.x,
                             std::max<int>(info.ptMaxSize.y - bar, 0));
        if (window->backendId) display::backend().maximize(window->backendId);
    }
    finishStateChange(hWnd, change);
}

// backToMaximized matters only for an icon that was maximised before: SW_RESTORE brings it back
// maximised, while SW_SHOWNORMAL takes it to restoreBounds. A window in neither state is left
// alone, without messages.
void enterRestored(HWND hWnd, StateOrigin origin, bool backToMaximized) {
    Window* window = findWindow(hWnd);
    if (!window || !(window->style & kStateBits)) return;
    // These three are worked out before the style bits and the remembered flag are cleared below.
    const bool wasMaximized = window->maximized() || (window->minimized() && window->maximizedBeforeMinimize);
    const bool wasMinimized = window->minimized();
    const bool toMaximized = backToMaximized && wasMinimized && window->maximizedBeforeMinimize;
    window->style &= ~kStateBits;
    if (toMaximized) window->style |= WS_MAXIMIZE;
    window->maximizedBeforeMinimize = false;
    GeometryChange change;
    if (origin == StateOrigin::Display && window->backendId) {
        change = placeFromDisplay(*window);
    } else {
        // Otherwise the stored rectangle is already right, because minimising did not change it.
        // restoreBounds holds a client rectangle, so no bar is added or taken off.
        if (wasMaximized && !toMaximized) {
            const RECT& r = window->restoreBounds;
            change = placeClient(*window, r.left, r.top, r.right - r.left, r.bottom - r.top);
        }
        if (window->backendId) {
            display::Backend& backend = display::backend();
            // The display leaves the icon state first and is then maximised again if that is where
            // the window goes.
            backend.restore(window->backendId);
            if (toMaximized) backend.maximize(window->backendId);
        }
    }
    // Coming back from an icon, the whole client area is shown again.
    if (wasMinimized) invalidateClient(*window, nullptr, false);
    finishStateChange(hWnd, change);
}

}  // namespace platform::user

using platform::user::StateOrigin;

BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow) {
    platform::user::Window* window = platform::user::requireWindow(hWnd, "ShowWindow");
    if (!window) return FALSE;
    // Read before the switch, as the result is the earlier visibility and the handlers run below
    // may destroy the window.
    const BOOL wasVisible = (window->style & WS_VISIBLE) ? TRUE : FALSE;
    switch (nCmdShow) {
    case SW_HIDE: platform::user::makeHidden(hWnd, true); break;
    case SW_SHOW: platform::user::makeVisible(hWnd, true, true); break;
    case SW_SHOWNOACTIVATE: platform::user::makeVisible(hWnd, false, true); break;
    case SW_SHOWNORMAL:
    case SW_SHOWDEFAULT:
        platform::user::makeVisible(hWnd, true, true);
        platform::user::enterRestored(hWnd, StateOrigin::Program, false);
        break;
    case SW_RESTORE:
        platform::user::makeVisible(hWnd, true, true);
        platform::user::enterRestored(hWnd, StateOrigin::Program, true);
        break;
    case SW_SHOWMINIMIZED:
        platform::user::makeVisible(hWnd, true, true);
        platform::user::enterMinimized(hWnd, StateOrigin::Program);
        break;
    case SW_MINIMIZE:
        // Unlike SW_SHOWMINIMIZED, this does not activate the window.
        platform::user::makeVisible(hWnd, false, true);
        platform::user::enterMinimized(hWnd, StateOrigin::Program);
        break;
    case SW_MAXIMIZE:
        platform::user::makeVisible(hWnd, true, true);
        platform::user::enterMaximized(hWnd, StateOrigin::Program);
        break;
    default: platform::user::reportFailure("ShowWindow", ERROR_INVALID_PARAMETER, "unknown show command"); return FALSE;
    }
    return wasVisible;
}

// Any thread may ask about any window.
BOOL WINAPI IsWindow(HWND hWnd) { return platform::user::windowExists(hWnd) ? TRUE : FALSE; }

// Each parent must be visible too, so a visible child of a hidden parent gives FALSE.
BOOL WINAPI IsWindowVisible(HWND hWnd) { return platform::user::shownOnScreen(hWnd) ? TRUE : FALSE; }

BOOL WINAPI IsIconic(HWND hWnd) {
    // findWindow does not report, so a bad handle simply gives FALSE.
    const platform::user::Window* window = platform::user::findWindow(hWnd);
    return window && window->minimized() ? TRUE : FALSE;
}

BOOL WINAPI IsZoomed(HWND hWnd) {
    const platform::user::Window* window = platform::user::findWindow(hWnd);
    // FALSE for a maximised window that has been minimised, since enterMinimized clears
    // WS_MAXIMIZE.
    return window && window->maximized() ? TRUE : FALSE;
}

BOOL WINAPI UpdateWindow(HWND hWnd) {
    const platform::user::Window* window = platform::user::requireWindow(hWnd, "UpdateWindow");
    if (!window) return FALSE;
    // WM_PAINT is sent directly, so painting is finished when the call returns. With nothing
    // pending, or with the window hidden or minimised, nothing is sent and the result is still
    // TRUE.
    if (window->updatePending && platform::user::shownOnScreen(hWnd) && !window->minimized())
        SendMessageA(hWnd, WM_PAINT, 0, 0);
    return TRUE;
}

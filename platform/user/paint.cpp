// Update areas: InvalidateRect and ValidateRect, and the WM_PAINT the queue
// reports for a window until its update area is validated. The area is one
// bounding rectangle; validating part of it only shrinks it where the result
// is still a rectangle.
#include <algorithm>

#include "platform/user/internal/client_pixels.h"
#include "platform/user/internal/paint.h"
#include "platform/user/internal/report.h"
#include "platform/user/window_surface.h"

namespace platform::user {
namespace {

// Tracks per window what still needs painting, in three fields: a pending flag, an erase flag and
// a rectangle that has meaning only while the pending flag is set. Invalidation grows the
// rectangle, validation shrinks or drops it, and nextWindowToPaint looks at the flag alone, so a
// window is offered again and again until something validates it. validateClient also carries out
// an owed erase, whereas ValidateRect just forgets it.
bool isEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

RECT clipped(const RECT& r, const Window& window) {
    return RECT{std::max(r.left, LONG{0}), std::max(r.top, LONG{0}), std::min(r.right, LONG{window.width}),
                std::min(r.bottom, LONG{window.height})};
}

void clearUpdate(Window& window) {
    window.updatePending = false;
    window.erasePending = false;
    window.update = RECT{};
}

// Cuts area out of the update rectangle when it spans the full width or height and reaches an
// edge. With an update of {0,0,100,100}, area {0,0,100,30} leaves {0,30,100,100}, while
// {0,40,100,60} would leave two pieces, so nothing changes.
void subtract(Window& window, const RECT& area) {
    RECT& u = window.update;
    const bool coversColumns = area.left <= u.left && area.right >= u.right;
    const bool coversRows = area.top <= u.top && area.bottom >= u.bottom;
    if (coversColumns && coversRows) {
        clearUpdate(window);
        return;
    }
    if (coversColumns) {
        if (area.top <= u.top && area.bottom > u.top)
            u.top = area.bottom;
        else if (area.bottom >= u.bottom && area.top < u.bottom)
            u.bottom = area.top;
    } else if (coversRows) {
        if (area.left <= u.left && area.right > u.left)
            u.left = area.right;
        else if (area.right >= u.right && area.left < u.right)
            u.right = area.left;
    }
    if (isEmpty(u)) clearUpdate(window);
}

void invalidateAllTopLevel(bool erase) {
    for (HWND hWnd : windowsInOrder())
        if (Window* window = findWindow(hWnd); window && !window->isChild()) invalidateClient(*window, nullptr, erase);
}

}  // namespace

void invalidateClient(Window& window, const RECT* area, bool erase) {
    // Clipping keeps the stored rectangle inside the client area, whatever the caller passes.
    const RECT r = clipped(area ? *area : RECT{0, 0, window.width, window.height}, window);
    if (isEmpty(r)) return;
    if (!window.updatePending) {
        // Taken as it is, not merged: a cleared rectangle is all zeros, and a union with it would
        // stretch {50,50,60,60} to {0,0,60,60}.
        window.update = r;
    } else {
        RECT& u = window.update;
        u = RECT{std::min(u.left, r.left), std::min(u.top, r.top), std::max(u.right, r.right),
                 std::max(u.bottom, r.bottom)};
    }
    window.updatePending = true;
    // Once asked for, an erase stays owed even if later calls pass false.
    window.erasePending = window.erasePending || erase;
}

void validateClient(Window& window) {
    // Must come before clearUpdate, which resets erasePending.
    if (window.erasePending && eraseSurface(window)) presentClientSurface(window.handle);
    clearUpdate(window);
}

HWND nextWindowToPaint(HWND filter) {
    for (HWND hWnd : windowsInOrder()) {
        const Window* window = findWindow(hWnd);
        if (!window || !window->updatePending || window->minimized()) continue;
        // A window is painted only by the thread that made it, so other threads' windows are
        // passed over with their areas intact.
        if (window->thread != std::this_thread::get_id()) continue;
        if (filter && !isSelfOrDescendant(hWnd, filter)) continue;
        if (shownOnScreen(hWnd)) return hWnd;
    }
    return nullptr;
}

}  // namespace platform::user

BOOL WINAPI InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL bErase) {
    // A null window means every window.
    if (!hWnd) {
        platform::user::invalidateAllTopLevel(bErase != FALSE);
        return TRUE;
    }
    platform::user::Window* window = platform::user::requireWindow(hWnd, "InvalidateRect");
    if (!window) return FALSE;
    platform::user::invalidateClient(*window, lpRect, bErase != FALSE);
    return TRUE;
}

BOOL WINAPI ValidateRect(HWND hWnd, const RECT* lpRect) {
    // As on the platform, a null window has every window redrawn.
    if (!hWnd) {
        platform::user::invalidateAllTopLevel(true);
        return TRUE;
    }
    platform::user::Window* window = platform::user::requireWindow(hWnd, "ValidateRect");
    if (!window) return FALSE;
    // Without a pending update the rectangle holds nothing to subtract from, and the call still
    // succeeds.
    if (!window->updatePending) return TRUE;
    if (lpRect)
        platform::user::subtract(*window, *lpRect);
    else
        platform::user::clearUpdate(*window);
    return TRUE;
}

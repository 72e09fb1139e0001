// The mouse cursor: SetCursor, ShowCursor and GetCursorPos. The cursor shows
// over our windows while the display counter is at least zero and a cursor
// is set; the display is told only when that changes.
#include "platform/display/display.h"
#include "platform/user/internal/report.h"
#include "platform/user/internal/user_objects.h"

namespace platform::user {
namespace {

struct CursorState {
    bool initialized = false;
    HCURSOR current = nullptr;
    int displayCount = 0;
    bool shown = true;  // what the display was last told; it starts with a cursor
};

CursorState& cursorState() {
    static CursorState state;
    if (!state.initialized) {
        state.initialized = true;
        state.current = LoadCursorA(nullptr, IDC_ARROW);
    }
    return state;
}

void updateDisplayCursor() {
    CursorState& state = cursorState();
    const bool shown = state.displayCount >= 0 && state.current != nullptr;
    if (shown == state.shown) return;
    state.shown = shown;
    display::backend().showCursor(shown);
}

}  // namespace

void resetCursorState() { cursorState() = CursorState{}; }

}  // namespace platform::user

HCURSOR WINAPI SetCursor(HCURSOR hCursor) {
    if (hCursor && !platform::user::isImage(hCursor)) {
        platform::user::reportFailure("SetCursor", ERROR_INVALID_CURSOR_HANDLE, "invalid cursor handle");
        return nullptr;
    }
    platform::user::CursorState& state = platform::user::cursorState();
    HCURSOR previous = state.current;
    state.current = hCursor;
    platform::user::updateDisplayCursor();
    return previous;
}

int WINAPI ShowCursor(BOOL bShow) {
    platform::user::CursorState& state = platform::user::cursorState();
    state.displayCount += bShow ? 1 : -1;
    platform::user::updateDisplayCursor();
    return state.displayCount;
}

BOOL WINAPI GetCursorPos(LPPOINT lpPoint) {
    if (!lpPoint) {
        platform::user::reportFailure("GetCursorPos", ERROR_INVALID_PARAMETER, "null POINT");
        return FALSE;
    }
    int x = 0;
    int y = 0;
    platform::display::backend().cursorPosition(x, y);
    *lpPoint = POINT{x, y};
    return TRUE;
}

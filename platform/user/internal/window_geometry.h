// Moving and sizing a window's client area, and the WM_SIZE, WM_MOVE and
// WM_GETMINMAXINFO messages that go with it.
#pragma once

#include "platform/user/internal/window.h"

namespace platform::user {

// The largest width or height a window's client area takes.
inline constexpr int kMaxWindowExtent = 8192;

struct GeometryChange {
    bool moved = false;
    bool sized = false;
};

// Sets the client area (and its surface); sends nothing, tells the display nothing.
GeometryChange placeClient(Window& window, int x, int y, int width, int height);
// WM_SIZE with the kind the window's state implies.
void sendSizeMessage(HWND hWnd);
void sendMoveMessage(HWND hWnd);
// Fills the defaults (the desktop for a top-level window, the parent's
// client area for a child) and lets the procedure change them.
MINMAXINFO queryMinMaxInfo(HWND hWnd);

}  // namespace platform::user

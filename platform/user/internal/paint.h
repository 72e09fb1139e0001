// The update area of windows: what InvalidateRect adds, what validation
// removes, and which window the queue reports WM_PAINT for.
#pragma once

#include "platform/user/internal/window.h"

namespace platform::user {

void invalidateClient(Window& window, const RECT* area, bool erase);
// Validates the whole client area, erasing it first when an erase is pending.
void validateClient(Window& window);
// The first window of the thread that needs painting and passes the filter
// (null: any; a window: it or its children).
HWND nextWindowToPaint(HWND filter);

}  // namespace platform::user

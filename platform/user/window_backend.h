// Which display window shows a top-level HWND, for the parts of the platform
// that present to it directly (the Direct3D device).
#pragma once

#include <windows.h>

#include "platform/display/display_backend.h"

namespace platform::user {

// The display window of hWnd's top-level window; 0 when hWnd is not a window.
display::WindowId backendWindow(HWND hWnd);
// The top-level window a display window shows, or null.
HWND windowFromBackend(display::WindowId id);

}  // namespace platform::user

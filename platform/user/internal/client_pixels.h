// Operations on a window's client surface used by the other window files:
// resizing it and erasing it with the class background.
#pragma once

#include "platform/user/internal/window.h"

namespace platform::user {

// Keeps the pixels the old and new sizes share; new area gets the class
// background (black when the brush paints nothing).
void resizeSurface(Window& window, int width, int height);
// Fills the surface with the class background; false when the brush paints nothing.
bool eraseSurface(Window& window);

}  // namespace platform::user

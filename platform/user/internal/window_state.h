// Showing, hiding, minimising, maximising and restoring a window. The same
// changes serve the program's calls and the display's reports; only the
// program's calls are passed on to the display.
#pragma once

#include <windows.h>

namespace platform::user {

enum class StateOrigin {
    Program,  // ShowWindow and friends: tell the display too
    Display,  // the display reported it: take its geometry
};

void makeVisible(HWND hWnd, bool activate, bool sendShowMessage);
void makeHidden(HWND hWnd, bool sendShowMessage);
void enterMinimized(HWND hWnd, StateOrigin origin);
void enterMaximized(HWND hWnd, StateOrigin origin);
// From minimised, SW_RESTORE returns a window that was maximised to maximised;
// everything else returns it to its normal size.
void enterRestored(HWND hWnd, StateOrigin origin, bool backToMaximized);

}  // namespace platform::user

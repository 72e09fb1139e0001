// Which window is active and which has the keyboard focus, with the
// messages the platform sends as they change.
#pragma once

#include <windows.h>

namespace platform::user {

// Who made a window active: the program (ShowWindow, SetFocus, the end of a
// modal window), which also brings it forward on the display, or the user
// through the display, which has done so already.
enum class ActivationOrigin { Program, Display };

// Activates a top-level window (WM_ACTIVATEAPP when the program had no active
// window, WM_ACTIVATE to both sides) and moves the focus into it: to
// focusTarget when given, else to the window unless the focus is already inside.
void activateWindow(HWND topLevel, HWND focusTarget = nullptr, ActivationOrigin origin = ActivationOrigin::Program);
// The program loses activation: WM_ACTIVATE, WM_ACTIVATEAPP(FALSE), WM_KILLFOCUS.
void deactivateProgram();
// Before a window is hidden or destroyed: the focus leaves it, and if it was
// active another visible top-level window of the thread is activated.
void releaseActivation(HWND leaving);
// Returns the previous focus window.
HWND moveFocus(HWND to);

}  // namespace platform::user

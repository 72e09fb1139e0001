// The message box as a modal window of the dialog manager: what MessageBoxA
// hands over, and the ids its text and icon mark carry inside the window.
#pragma once

#include <span>
#include <string>

#include <windows.h>

namespace platform::user {

struct MessageBoxContent {
    std::string caption;
    std::string text;
    UINT type = MB_OK;
    std::span<const int> buttons;  // left to right
    int defaultButton = IDOK;
};

inline constexpr int kMessageBoxTextId = 0xFFFF;
inline constexpr int kMessageBoxIconId = 0x14;

// Runs the box over `owner` (null, or a window whose top-level window is
// disabled meanwhile) and returns the button pressed, or 0 when the window
// cannot be made.
int runMessageBoxWindow(HWND owner, const MessageBoxContent& content);

}  // namespace platform::user

// Message boxes as the platform module sees them: an observer that tests
// use to see every message box the program raises, and a switch for tests.
#pragma once

#include <functional>
#include <string_view>

#include <windows.h>

namespace platform::user {

using MessageBoxObserver = std::function<void(std::string_view caption, std::string_view text, UINT type)>;

// Called for every MessageBoxA before it is shown; null removes it.
void setMessageBoxObserver(MessageBoxObserver observer);

// Tests only: true shows every box as its modal window, whatever the display
// and the launcher's limits, so that a fake or virtual display can drive it.
// A module reset turns it off again.
void setMessageBoxWindowsForTests(bool windows);

}  // namespace platform::user

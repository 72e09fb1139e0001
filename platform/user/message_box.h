// Message boxes as the platform module sees them: an observer that tests
// use to see every message box the program raises.
#pragma once

#include <functional>
#include <string_view>

#include <windows.h>

namespace platform::user {

using MessageBoxObserver = std::function<void(std::string_view caption, std::string_view text, UINT type)>;

// Called for every MessageBoxA before it is shown; null removes it.
void setMessageBoxObserver(MessageBoxObserver observer);

}  // namespace platform::user

// How a wrong call is answered: the platform's error code for GetLastError
// and one line on the debug output naming the call and what was wrong.
#pragma once

#include <string_view>

#include <windows.h>

namespace platform::user {

void reportFailure(std::string_view call, DWORD error, std::string_view what);

}  // namespace platform::user

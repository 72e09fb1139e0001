// Failure reports of the window calls (see internal/report.h).
#include "platform/user/internal/report.h"

#include <string>

namespace platform::user {

void reportFailure(std::string_view call, DWORD error, std::string_view what) {
    std::string line;
    line.reserve(call.size() + what.size() + 2);
    line.append(call).append(": ").append(what);
    OutputDebugStringA(line.c_str());
    // Last, so that nothing the debug output does can overwrite the code.
    SetLastError(error);
}

}  // namespace platform::user

// Wrong calls are reported, never fatal: a line on the debug output, and the
// caller gets the platform's failure value.
#include "platform/gdi/internal/debug_report.h"

#include <string>

#include <winbase.h>

namespace platform::gdi {

void reportBadCall(const char* function, const char* problem) {
    std::string line = std::string(function) + ": " + problem + "\n";
    OutputDebugStringA(line.c_str());
}

}  // namespace platform::gdi

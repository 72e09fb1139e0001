// Failed calls are reported, never fatal: the caller gets the platform's
// HRESULT and the debug output gets one line saying what was wrong.
#include "platform/d3d9/call_report.h"

#include <string>

namespace platform::d3d9 {

HRESULT failCall(HRESULT result, std::string_view function, std::string_view problem) {
    std::string line;
    line.reserve(function.size() + problem.size() + 2);
    line.append(function).append(": ").append(problem);
    OutputDebugStringA(line.c_str());
    return result;
}

}  // namespace platform::d3d9

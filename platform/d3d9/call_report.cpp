// Failed calls are reported, never fatal: the caller gets the platform's
// HRESULT and the debug output gets one line saying what was wrong.
#include "platform/d3d9/call_report.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

namespace platform::d3d9 {

HRESULT failCall(HRESULT result, std::string_view function, std::string_view problem) {
    try {
        std::string line;
        line.reserve(function.size() + problem.size() + 2);
        line.append(function).append(": ").append(problem);
        OutputDebugStringA(line.c_str());
    } catch (const std::bad_alloc&) {
        // The status matters more than its explanation: the call still fails as it should.
        char line[160];
        const std::size_t kept = std::min(function.size(), sizeof line - 1);
        std::memcpy(line, function.data(), kept);
        line[kept] = '\0';
        OutputDebugStringA(line);
    }
    return result;
}

}  // namespace platform::d3d9

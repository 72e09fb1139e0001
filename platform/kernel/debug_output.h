// Where OutputDebugStringA's text goes. Standard error by default; tests of
// any platform module install a sink to capture what the platform reports.
#pragma once

#include <functional>
#include <string_view>

namespace platform::kernel {

// Each OutputDebugStringA call hands its text, exactly as given, to `sink`
// instead of standard error. An empty function restores standard error.
// The sink may be called from any thread and may itself write debug output.
void setDebugOutputSink(std::function<void(std::string_view)> sink);

}  // namespace platform::kernel

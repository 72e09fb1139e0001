// OutputDebugStringA: the platform's diagnostic channel. There is no debugger
// to listen here, so each text becomes a line on standard error, or goes to
// the sink a test installed.
#include "platform/kernel/debug_output.h"

#include <winbase.h>

#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>

namespace platform::kernel {
namespace {

struct DebugOutput {
    std::mutex lock;
    std::function<void(std::string_view)> sink;
};

DebugOutput& debugOutput() {
    static DebugOutput instance;
    return instance;
}

// One write call per line keeps lines from different threads whole.
void writeLineToStandardError(std::string_view text) {
    std::string line(text);
    if (line.empty() || line.back() != '\n') line += '\n';
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t put = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return;
        done += static_cast<std::size_t>(put);
    }
}

}  // namespace

void setDebugOutputSink(std::function<void(std::string_view)> sink) {
    DebugOutput& output = debugOutput();
    std::lock_guard guard(output.lock);
    output.sink = std::move(sink);
}

}  // namespace platform::kernel

void WINAPI OutputDebugStringA(LPCSTR lpOutputString) {
    if (lpOutputString == nullptr) return;
    platform::kernel::DebugOutput& output = platform::kernel::debugOutput();
    std::function<void(std::string_view)> sink;
    {
        // Called outside the lock, so a sink that writes debug output does not deadlock.
        std::lock_guard guard(output.lock);
        sink = output.sink;
    }
    if (sink)
        sink(lpOutputString);
    else
        platform::kernel::writeLineToStandardError(lpOutputString);
}

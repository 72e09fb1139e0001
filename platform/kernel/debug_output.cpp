// OutputDebugStringA: the platform's diagnostic channel. There is no debugger
// to listen here, so each text becomes a line on standard error, or goes to
// the sink a test installed.
#include "platform/kernel/debug_output.h"
#include "platform/kernel/call_boundary.h"

#include <winbase.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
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

void writeAll(const char* data, std::size_t size) noexcept {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t put = ::write(STDERR_FILENO, data + done, size - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return;
        done += static_cast<std::size_t>(put);
    }
}

// One write call per line keeps lines from different threads whole.
void writeLineToStandardError(std::string_view text) {
    std::string line(text);
    if (line.empty() || line.back() != '\n') line += '\n';
    writeAll(line.data(), line.size());
}

}  // namespace

void setDebugOutputSink(std::function<void(std::string_view)> sink) {
    DebugOutput& output = debugOutput();
    std::lock_guard guard(output.lock);
    output.sink = std::move(sink);
}

void reportOutOfMemory(const char* function, const char* subject) noexcept {
    // A fixed buffer: the line must get out when nothing more can be allocated.
    static constexpr char kTail[] = ": out of memory";
    char line[512];
    std::size_t used = 0;
    auto put = [&](const char* text) {
        const std::size_t room = sizeof line - sizeof kTail - used;
        const std::size_t length = std::min(std::strlen(text), room);
        std::memcpy(line + used, text, length);
        used += length;
    };
    put(function);
    if (subject != nullptr) {
        put(": ");
        put(subject);
    }
    std::memcpy(line + used, kTail, sizeof kTail);
    OutputDebugStringA(line);
}

}  // namespace platform::kernel

void WINAPI OutputDebugStringA(LPCSTR lpOutputString) {
    if (lpOutputString == nullptr) return;
    platform::kernel::DebugOutput& output = platform::kernel::debugOutput();
    try {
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
    } catch (const std::bad_alloc&) {
        // Short of memory the text still reaches standard error, in two writes.
        platform::kernel::writeAll(lpOutputString, std::strlen(lpOutputString));
        platform::kernel::writeAll("\n", 1);
    }
}

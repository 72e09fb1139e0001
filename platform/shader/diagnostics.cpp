// Located compiler messages, one a line, as "file(line,col): error: text",
// collected into the one text a compile returns.
#include "platform/shader/internal/front_end.h"

namespace platform::shader::internal {

void Diagnostics::add(SourceLocation at, const char* kind, const std::string& message) {
    // Bounded so that no input grows the message text without limit.
    if (lines_ >= 2 * maxErrors) return;
    ++lines_;
    // A quoted token may be megabytes long: the message keeps its start.
    constexpr std::size_t maxMessage = 1000;
    std::string oneLine = message.size() > maxMessage ? message.substr(0, maxMessage) + "..." : message;
    // A quoted token may span a line continuation; the message stays on its one line.
    for (char& ch : oneLine)
        if (ch == '\n' || ch == '\r') ch = ' ';
    text_ += fileName(at.file) + "(" + std::to_string(at.line) + "," + std::to_string(at.column) + "): " + kind + ": " +
             oneLine + "\n";
}

void Diagnostics::error(SourceLocation at, const std::string& message) {
    ++errors_;
    add(at, "error", message);
}

void Diagnostics::warning(SourceLocation at, const std::string& message) { add(at, "warning", message); }

}  // namespace platform::shader::internal

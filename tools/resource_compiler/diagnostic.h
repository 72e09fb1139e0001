// Located errors of the resource compiler: the script position a problem was
// found at and its message. Parsing stops at the first error, which travels
// as a ScriptError to the compiler's surface and leaves it as a Diagnostic.
#pragma once

#include <stdexcept>
#include <string>

namespace resource_compiler {

struct SourcePosition {
    std::string file;
    int line = 0;    // from 1
    int column = 0;  // from 1, in bytes
};

struct Diagnostic {
    SourcePosition where;
    std::string message;

    // "file(line,col): error: message", the form build logs and editors point from.
    std::string text() const;
};

class ScriptError : public std::runtime_error {
public:
    ScriptError(SourcePosition where, std::string message);
    const Diagnostic& diagnostic() const { return diagnostic_; }

private:
    Diagnostic diagnostic_;
};

}  // namespace resource_compiler

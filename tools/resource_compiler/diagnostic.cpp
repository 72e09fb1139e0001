// Located errors (see diagnostic.h).
#include "tools/resource_compiler/diagnostic.h"

#include <utility>

namespace resource_compiler {

// Builds the printed form of a script error and the exception that carries its position.
std::string Diagnostic::text() const {
    return where.file + "(" + std::to_string(where.line) + "," + std::to_string(where.column) + "): error: " + message;
}

// The base is initialised first and copies message, so what() keeps its text when the member then
// moves from it.
ScriptError::ScriptError(SourcePosition where, std::string message)
    : std::runtime_error(message), diagnostic_{std::move(where), std::move(message)} {}

}  // namespace resource_compiler

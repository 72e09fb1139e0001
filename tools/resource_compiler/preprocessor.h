// The script's preprocessor: object-like #define and #undef, #include of
// "files" (relative to the including file) and of the platform's <headers>
// (whose constants are built in), #ifdef/#ifndef/#else/#endif, #pragma once.
// Its output is the script's tokens with every macro expanded where it is used.
#pragma once

#include <string>
#include <vector>

#include "tools/resource_compiler/file_reader.h"
#include "tools/resource_compiler/token.h"

namespace resource_compiler {

// The tokens of the script at `path`, ending with End. Throws ScriptError.
std::vector<Token> preprocess(const std::string& path, const FileReader& reader);

}  // namespace resource_compiler

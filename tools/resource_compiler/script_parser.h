// The statements of a resource script: ICON, ACCELERATORS, MENU, DIALOG and
// DIALOGEX, each "name TYPE ...", read from the preprocessed tokens into the
// resource model. Icon files are read here, so that their errors point at
// the statement that names them.
#pragma once

#include <vector>

#include "tools/resource_compiler/file_reader.h"
#include "tools/resource_compiler/resource_model.h"
#include "tools/resource_compiler/token.h"

namespace resource_compiler {

// Throws ScriptError at the first problem.
std::vector<ResourceStatement> parseScript(const std::vector<Token>& tokens, const FileReader& reader);

}  // namespace resource_compiler

// The resource compiler's surface: a script in, the module's resources out,
// each in the platform's compiled layout for its type, or the first error
// with its file, line and column. The build runs it through main.cpp; tests
// call it in process.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/resource_compiler/diagnostic.h"
#include "tools/resource_compiler/file_reader.h"
#include "tools/resource_compiler/resource_model.h"

namespace resource_compiler {

// The platform's numeric resource types that scripts produce.
enum class ResourceType : std::uint16_t { Icon = 3, Menu = 4, Dialog = 5, Accelerator = 9, GroupIcon = 14 };

struct CompiledResource {
    ResourceType type;
    NameOrId name;
    std::vector<std::uint8_t> data;
};

struct CompileResult {
    std::vector<CompiledResource> resources;  // in script order; an icon's images follow its group
    std::optional<Diagnostic> error;
};

CompileResult compileScript(const std::string& path, const FileReader& reader = readFromDisk);

// A C++ source file that registers the resources with the platform's module
// tables from a static initialiser (and defines compiled_resources::registerAll,
// see compiled_resources.h). `scriptName` is named in its header comment.
std::string registrationSource(const std::vector<CompiledResource>& resources, std::string_view scriptName);

}  // namespace resource_compiler

// The resource compiler's icon file reader on arbitrary bytes, through a
// script that names the file: a located error, or a group directory followed
// by one ICON resource per image.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tools/resource_compiler/resource_compiler.h"

using namespace resource_compiler;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string icon(reinterpret_cast<const char*>(data), size);
    const FileReader reader = [&](const std::string& path) -> std::optional<std::string> {
        if (path == "fuzz/icon.rc") return std::string("101 ICON \"input.ico\"\n");
        if (path == "fuzz/input.ico") return icon;
        return std::nullopt;
    };
    const CompileResult result = compileScript("fuzz/icon.rc", reader);
    if (result.error) {
        if (result.error->message.empty() || !result.resources.empty()) std::abort();
        return 0;
    }
    if (result.resources.empty() || result.resources[0].type != ResourceType::GroupIcon) std::abort();
    for (std::size_t i = 1; i < result.resources.size(); ++i)
        if (result.resources[i].type != ResourceType::Icon) std::abort();
    return 0;
}

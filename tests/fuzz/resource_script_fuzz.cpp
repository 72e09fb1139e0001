// The resource compiler on an arbitrary script, with the program's resource.h
// and app.ico beside it: preprocessing, parsing and every encoder. A failure
// must be located; a success gives resources with data.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tests/fuzz/resource_files.h"
#include "tools/resource_compiler/resource_compiler.h"

using namespace resource_compiler;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string header = covermap_fuzz::appFile("resource.h");
    static const std::string icon = covermap_fuzz::appFile("app.ico");
    const std::string script(reinterpret_cast<const char*>(data), size);
    const FileReader reader = [&](const std::string& path) -> std::optional<std::string> {
        if (path == "fuzz/resource.rc") return script;
        if (path == "fuzz/resource.h") return header;
        if (path == "fuzz/app.ico") return icon;
        return std::nullopt;
    };
    const CompileResult result = compileScript("fuzz/resource.rc", reader);
    if (result.error) {
        if (result.error->message.empty() || result.error->where.line < 1 || !result.resources.empty()) std::abort();
        return 0;
    }
    if (!result.resources.empty()) registrationSource(result.resources, "resource.rc");
    return 0;
}

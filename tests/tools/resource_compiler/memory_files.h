// Scripts, headers and icons for the compiler's tests, held in memory and
// handed to the compiler as its file reader.
#pragma once

#include <map>
#include <string>

#include "tools/resource_compiler/resource_compiler.h"

namespace resource_compiler::testing {

struct MemoryFiles {
    std::map<std::string, std::string> files;

    FileReader reader() const {
        return [this](const std::string& path) -> std::optional<std::string> {
            auto it = files.find(path);
            if (it == files.end()) return std::nullopt;
            return it->second;
        };
    }

    CompileResult compile(const std::string& path = "main.rc") const { return compileScript(path, reader()); }
};

// The one resource of `type` in a result, or a test failure.
const CompiledResource& only(const CompileResult& result, ResourceType type);

// An icon file of one square image: a BITMAPINFOHEADER (the directory's
// planes and depth left 0, as some writers leave them) and filler pixels.
std::string tinyIcon(int size, int bitCount);

}  // namespace resource_compiler::testing

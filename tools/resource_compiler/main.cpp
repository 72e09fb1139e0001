// The build's resource compiler: resource_compiler SCRIPT.rc OUTPUT.cpp.
// Writes the registration source for the script, or prints the script's
// first error as file(line,col): error: message and exits with 1.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "tools/resource_compiler/resource_compiler.h"

namespace {

// Written beside the target and renamed over it, so an interrupted build never leaves half a file.
bool writeFile(const std::string& path, const std::string& text) {
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out << text;
        if (!out.flush()) return false;
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    return !error;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: resource_compiler SCRIPT.rc OUTPUT.cpp\n";
        return 2;
    }
    const std::string script = argv[1];
    const std::string output = argv[2];
    const resource_compiler::CompileResult result = resource_compiler::compileScript(script);
    if (result.error) {
        std::cerr << result.error->text() << "\n";
        return 1;
    }
    const std::string scriptName = std::filesystem::path(script).filename().string();
    if (!writeFile(output, resource_compiler::registrationSource(result.resources, scriptName))) {
        std::cerr << "resource_compiler: error: cannot write '" << output << "'\n";
        return 1;
    }
    return 0;
}

// Reading input files (see file_reader.h).
#include "tools/resource_compiler/file_reader.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace resource_compiler {

// Binary mode hands over the bytes exactly as stored: icon data must not change, and the lexer
// copes with each form of line break itself.
std::optional<std::string> readFromDisk(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

std::string resolveRelative(const std::string& from, const std::string& name) {
    std::string path = name;
    std::replace(path.begin(), path.end(), '\\', '/');
    if (!path.empty() && path[0] == '/') return path;
    const std::size_t slash = from.find_last_of('/');
    if (slash == std::string::npos) return path;
    // The prefix keeps its slash: "res\a.ico" named in "app/main.rc" becomes "app/res/a.ico". Any
    // ".." in the name stays as written.
    return from.substr(0, slash + 1) + path;
}

}  // namespace resource_compiler

// Where the compiler's input comes from: the script, the headers it includes
// and the files its statements name (icons). The build reads the disk; tests
// hand in files from memory.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace resource_compiler {

// The bytes of the file at `path`, or nothing when it cannot be read.
using FileReader = std::function<std::optional<std::string>(const std::string& path)>;

std::optional<std::string> readFromDisk(const std::string& path);

// `name` taken relative to the folder of the file `from`; backslashes in
// `name` are path separators, as on the platform.
std::string resolveRelative(const std::string& from, const std::string& name);

}  // namespace resource_compiler

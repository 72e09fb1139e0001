// Translation of the program's path names into native ones (either separator,
// lexical "." and "..", components found despite letter case). Every platform
// module that opens a file by a name the program gave goes through here.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::kernel {

// How far an existing path could be followed.
enum class PathState {
    Exists,         // every component was found
    LeafMissing,    // the parent directory exists, the last component does not
    ParentMissing,  // a directory on the way is missing (or is not a directory)
};

struct ResolvedPath {
    std::string nativePath;  // absolute, '/'-separated; missing components kept as written
    PathState state = PathState::ParentMissing;
};

// The current directory in native form, or nothing when it cannot be read.
std::optional<std::string> currentDirectory();

// The absolute form of a path name, folded lexically and '/'-separated; the
// file system is not consulted beyond the current directory. A trailing
// separator in the name is kept. Empty when the current directory is unknown.
std::string fullPathName(std::string_view name);

// The full path name with each component matched against the file system,
// exactly first, then ignoring ASCII letter case (the byte-wise smallest of
// several such matches wins, so the choice does not depend on directory order).
ResolvedPath resolvePath(std::string_view name);

// Shorthand for loaders: the native path to hand to the C library.
inline std::string nativePath(std::string_view name) { return resolvePath(name).nativePath; }

}  // namespace platform::kernel

// Path translation for every file the platform opens by a program's name. The
// platform's file system ignores letter case and takes either separator; the
// native one does neither, so names are rebuilt component by component here.
#include "platform/kernel/path_resolver.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

namespace platform::kernel {
namespace {

// Rebuilds a program's path name as a native absolute path and reports how much of it exists.
// fullPathName does the lexical half: it puts the current directory before a relative name, folds
// "." and ".." and joins the parts with '/'. resolvePath then walks that result from the root,
// trying the exact spelling of each component first and scanning the directory with
// findIgnoringCase only when that fails. Nothing is cached between calls.
bool isSeparator(char c) { return c == '/' || c == '\\'; }

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

// Runs of separators yield no empty parts, so "a//b\c" gives a, b and c. The views point into the
// caller's characters, which must outlive them.
std::vector<std::string_view> splitComponents(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t begin = 0;
    while (begin < path.size()) {
        std::size_t end = begin;
        while (end < path.size() && !isSeparator(path[end])) ++end;
        if (end > begin) parts.push_back(path.substr(begin, end - begin));
        begin = end + 1;
    }
    return parts;
}

std::string joinPath(const std::string& directory, std::string_view name) {
    std::string result = directory;
    // The root already ends in '/', and a second one would give "//name".
    if (result.empty() || result.back() != '/') result += '/';
    result += name;
    return result;
}

bool existsNative(const std::string& path) {
    struct stat info;
    // stat follows symbolic links, so a link whose target is gone counts as missing.
    return ::stat(path.c_str(), &info) == 0;
}

bool isDirectoryNative(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// The entry of `directory` equal to `name` but for letter case.
std::optional<std::string> findIgnoringCase(const std::string& directory, std::string_view name) {
    std::unique_ptr<DIR, DirCloser> dir(::opendir(directory.c_str()));
    // A directory that cannot be listed looks the same to the caller as one without a match.
    if (!dir) return std::nullopt;
    std::optional<std::string> best;
    while (const dirent* entry = ::readdir(dir.get())) {
        std::string_view candidate = entry->d_name;
        if (!equalIgnoringCase(candidate, name)) continue;
        // The scan goes on to the end to find the smallest match: "README" beats "Readme" because
        // 'E' sorts before 'e'. The name is copied since a later readdir may overwrite the entry.
        if (!best || candidate < *best) best = std::string(candidate);
    }
    return best;
}

}  // namespace

std::optional<std::string> currentDirectory() {
    std::vector<char> buffer(256);
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()) != nullptr) return std::string(buffer.data());
        // ERANGE means only that the buffer is too small, so it doubles from 256 to 512 and on;
        // any other error ends the search.
        if (errno != ERANGE) return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
}

std::string fullPathName(std::string_view name) {
    std::string base;
    if (name.empty() || !isSeparator(name.front())) {
        std::optional<std::string> cwd = currentDirectory();
        if (!cwd) return {};
        base = *cwd;
    }
    // ".." above the root stays at the root, as the platform folds it.
    std::vector<std::string_view> kept;
    // These views point into base, which is why base is declared outside the block that fills it.
    std::vector<std::string_view> baseParts = splitComponents(base);
    std::vector<std::string_view> nameParts = splitComponents(name);
    for (const auto* parts : {&baseParts, &nameParts}) {
        for (std::string_view part : *parts) {
            if (part == ".") continue;
            if (part == "..") {
                // With "/home/u" as current directory, "..\Data\.\x" drops u and becomes
                // "/home/Data/x". Links are not followed here, so "link/.." is the directory
                // holding the link.
                if (!kept.empty()) kept.pop_back();
                continue;
            }
            kept.push_back(part);
        }
    }
    std::string result;
    for (std::string_view part : kept) {
        result += '/';
        result += part;
    }
    // An empty result means everything folded away, which is the root.
    if (result.empty() || (!name.empty() && isSeparator(name.back()))) result += '/';
    return result;
}

ResolvedPath resolvePath(std::string_view name) {
    const std::string full = fullPathName(name);
    // Only an unreadable current directory gets here; the name goes back untranslated.
    if (full.empty()) return {std::string(name), PathState::ParentMissing};
    const std::vector<std::string_view> parts = splitComponents(full);

    ResolvedPath resolved{"/", PathState::Exists};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        // After the first missing component, the rest is appended as written without further
        // lookups.
        if (resolved.state != PathState::Exists) {
            resolved.nativePath = joinPath(resolved.nativePath, parts[i]);
            continue;
        }
        // Only a directory can hold the next component.
        if (!isDirectoryNative(resolved.nativePath)) {
            // If "/a.txt" is a regular file, "/a.txt/b" ends here as ParentMissing, not
            // LeafMissing.
            resolved.state = PathState::ParentMissing;
            resolved.nativePath = joinPath(resolved.nativePath, parts[i]);
            continue;
        }
        std::string exact = joinPath(resolved.nativePath, parts[i]);
        if (existsNative(exact)) {
            resolved.nativePath = std::move(exact);
        } else if (auto match = findIgnoringCase(resolved.nativePath, parts[i])) {
            resolved.nativePath = joinPath(resolved.nativePath, *match);
        } else {
            resolved.nativePath = std::move(exact);
            // LeafMissing implies that the parent has just been found to be a directory.
            resolved.state = last ? PathState::LeafMissing : PathState::ParentMissing;
        }
    }
    // Splitting lost the trailing separator, so it is put back, except for the root, which already
    // has it.
    if (full.size() > 1 && full.back() == '/') resolved.nativePath += '/';
    return resolved;
}

}  // namespace platform::kernel

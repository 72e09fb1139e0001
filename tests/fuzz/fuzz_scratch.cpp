/*
 * Puts fuzz inputs on disk for loaders that take a path. The first write makes a uniquely named
 * temporary folder, which later writes share and a normal exit removes. Reusing a name overwrites
 * the earlier input, so a path holds its bytes only until then.
 */
#include "tests/fuzz/fuzz_scratch.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace covermap_fuzz {
namespace {

class ScratchFolder {
public:
    ScratchFolder() {
        std::error_code error;
        // mkdtemp replaces the X's in place, so afterwards this string holds the real folder name.
        std::string pattern = (std::filesystem::temp_directory_path(error) / "covermap-fuzz-XXXXXX").string();
        if (error || mkdtemp(pattern.data()) == nullptr) {
            std::perror("covermap fuzz: cannot make a scratch folder");
            std::abort();
        }
        path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

const ScratchFolder& folder() {
    static const ScratchFolder scratch;
    return scratch;
}

}  // namespace

std::string writeScratchFile(std::string_view name, const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path path = folder().path() / name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (size != 0) out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    // Closing flushes the buffer, so a late write error, such as a full disk, still reaches the
    // check below.
    out.close();
    if (!out) {
        std::fprintf(stderr, "covermap fuzz: cannot write %s\n", path.c_str());
        std::abort();
    }
    return path.string();
}

}  // namespace covermap_fuzz

// Every test runs as its own process, many at once, from its target's build
// folder. Files a test writes under a plain name ("sample.png") would collide
// with a neighbour's: each process works in a fresh folder of its own instead,
// removed when it ends.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

class ScratchDirectory {
public:
    ScratchDirectory() {
        std::string pattern = (std::filesystem::current_path() / "scratch-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) return;
        path_ = pattern;
        std::error_code error;
        std::filesystem::current_path(path_, error);
        if (error) path_.clear();
    }
    ~ScratchDirectory() {
        if (path_.empty()) return;
        std::error_code error;
        std::filesystem::current_path(path_.parent_path(), error);
        std::filesystem::remove_all(path_, error);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

private:
    std::filesystem::path path_;
};

const ScratchDirectory scratch;

}  // namespace

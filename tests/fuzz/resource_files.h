// The files the resource compiler's targets read besides their input: the
// program's own header and icon, read once from the source tree.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace covermap_fuzz {

inline std::string appFile(const char* name) {
    const std::string path = std::string(COVERMAP_APP_DIR) + "/" + name;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "covermap fuzz: cannot read %s\n", path.c_str());
        std::abort();
    }
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace covermap_fuzz

// Test inputs in memory (see memory_files.h).
#include "memory_files.h"

#include <stdexcept>

namespace resource_compiler::testing {

// Picks a single resource out of a compile result and builds a small icon file byte by byte. A
// failed compile, a missing type or a duplicate ends in an exception, so a caller can use the
// returned reference unchecked; it points into the result, which must outlive it.
const CompiledResource& only(const CompileResult& result, ResourceType type) {
    if (result.error) throw std::runtime_error("the script failed: " + result.error->text());
    const CompiledResource* found = nullptr;
    for (const CompiledResource& resource : result.resources) {
        if (resource.type != type) continue;
        if (found) throw std::runtime_error("more than one resource of the type");
        found = &resource;
    }
    if (!found) throw std::runtime_error("no resource of the type");
    return *found;
}

std::string tinyIcon(int size, int bitCount) {
    const auto le = [](std::string& out, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    const int maskStride = ((size + 31) / 32) * 4;
    // The mask has one bit per pixel in rows padded to 4 bytes: size 16 at 32 bits gives 40 + 1024
    // + 4 * 16 = 1128.
    const std::uint32_t imageBytes = 40 + static_cast<std::uint32_t>(size * size * bitCount / 8 + maskStride * size);
    std::string file;
    le(file, 0, 2);
    le(file, 1, 2);
    le(file, 1, 2);
    file += static_cast<char>(size);
    file += static_cast<char>(size);
    le(file, 0, 2);  // colour count, reserved
    le(file, 0, 2);  // planes left 0: the bitmap header has them
    le(file, 0, 2);  // bit count likewise
    le(file, imageBytes, 4);
    le(file, 22, 4);
    le(file, 40, 4);
    le(file, static_cast<std::uint32_t>(size), 4);
    // The header's height counts colour rows and mask rows together.
    le(file, static_cast<std::uint32_t>(2 * size), 4);
    le(file, 1, 2);
    le(file, static_cast<std::uint32_t>(bitCount), 2);
    file.append(24, '\0');
    file.append(imageBytes - 40, '\x5A');
    return file;
}

}  // namespace resource_compiler::testing

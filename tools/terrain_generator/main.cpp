// The terrain generator: terrain_generator MAP.x TEXTURE.png. Writes the mesh
// and its texture; the mesh names the texture by its file name alone, since
// the program looks for both in the same media folder.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "tools/terrain_generator/terrain_media.h"

namespace {

// Written beside the target and renamed over it, so an interrupted run never leaves half a file.
bool writeFile(const std::filesystem::path& path, const char* data, std::size_t size) {
    std::filesystem::path temporary = path;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write(data, static_cast<std::streamsize>(size));
        if (!out.flush()) return false;
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    return !error;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: terrain_generator MAP.x TEXTURE.png\n";
        return 2;
    }
    const std::filesystem::path mapPath = argv[1];
    const std::filesystem::path texturePath = argv[2];
    const terrain::TerrainMedia media = terrain::makeTerrainMedia(texturePath.filename().string());
    if (media.texturePng.empty()) {
        std::cerr << "terrain_generator: the texture could not be encoded\n";
        return 1;
    }
    if (!writeFile(mapPath, media.mapText.data(), media.mapText.size())) {
        std::cerr << mapPath.string() << ": cannot write\n";
        return 1;
    }
    if (!writeFile(texturePath, reinterpret_cast<const char*>(media.texturePng.data()), media.texturePng.size())) {
        std::cerr << texturePath.string() << ": cannot write\n";
        return 1;
    }
    return 0;
}

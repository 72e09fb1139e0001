// The two media files the program reads for its terrain, made in memory:
// the mesh text naming its texture, and the texture's PNG bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace terrain {

struct TerrainMedia {
    std::string mapText;
    std::vector<std::uint8_t> texturePng;
};

// textureName is written into the mesh's material as its texture file name.
TerrainMedia makeTerrainMedia(std::string_view textureName);

}  // namespace terrain

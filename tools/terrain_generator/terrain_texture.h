// The terrain's colour texture, painted from the same shape the mesh samples:
// grass low down, bare earth and rock higher and on steep slopes, snow on the
// tallest tops, dark ash on the crater floor. Lighting is left to the program.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/terrain_generator/terrain_shape.h"

namespace terrain {

inline constexpr int kTextureSize = 512;

// 8-bit RGB, row by row. Row 0 is v = 0 (the grid's first row, at z = -halfSpan)
// and column 0 is u = 0 (x = -halfSpan), as texture addressing reads it.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    const std::uint8_t* pixel(int column, int row) const {
        return &pixels[(static_cast<std::size_t>(row) * static_cast<std::size_t>(width) +
                        static_cast<std::size_t>(column)) *
                       3];
    }
};

// The texel centre of (column, row) on the ground: column + 0.5 of size across the span.
double texelGroundX(int column, int size);
double texelGroundZ(int row, int size);

RgbImage paintTerrain(const TerrainShape& shape, int size);

}  // namespace terrain

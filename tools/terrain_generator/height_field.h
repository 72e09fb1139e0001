// The terrain sampled on a square grid and turned into a triangle mesh:
// positions, per-vertex normals from the heights, texture coordinates across
// the grid, and faces wound clockwise seen from above (the front side).
#pragma once

#include <cstdint>
#include <vector>

#include "tools/terrain_generator/terrain_shape.h"

namespace terrain {

// Vertices per side of the demo's grid: 128 cells, fine enough to look smooth
// at the default view while the text file stays a few megabytes.
inline constexpr int kGridSize = 129;

struct Vector3 {
    double x = 0.0, y = 0.0, z = 0.0;
};

struct TexCoord {
    double u = 0.0, v = 0.0;
};

struct Face {
    std::uint32_t a = 0, b = 0, c = 0;
};

// Heights row by row: vertex (column i, row j) sits at x = -halfSpan + i * spacing,
// z = -halfSpan + j * spacing, and is index j * size + i.
struct HeightField {
    int size = 0;
    double halfSpan = 0.0;
    std::vector<double> heights;

    double spacing() const { return 2.0 * halfSpan / (size - 1); }
    double at(int column, int row) const {
        return heights[static_cast<std::size_t>(row) * static_cast<std::size_t>(size) +
                       static_cast<std::size_t>(column)];
    }
};

struct TerrainMesh {
    std::vector<Vector3> positions;
    std::vector<Vector3> normals;     // one per position, unit length
    std::vector<TexCoord> texCoords;  // u along x, v along z, 0 to 1
    std::vector<Face> faces;
};

// size must be at least 2.
HeightField sampleHeightField(const TerrainShape& shape, int size);
TerrainMesh buildMesh(const HeightField& field);

}  // namespace terrain

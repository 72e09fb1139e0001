// Sampling the terrain on the grid and building its mesh. Normals come from
// the sampled heights (central differences, one-sided at the border) so the
// shading matches the surface the triangles actually draw.
#include "tools/terrain_generator/height_field.h"

#include <algorithm>
#include <cmath>

namespace terrain {

HeightField sampleHeightField(const TerrainShape& shape, int size) {
    HeightField field;
    field.size = size;
    field.halfSpan = TerrainShape::kHalfSpan;
    field.heights.reserve(static_cast<std::size_t>(size) * static_cast<std::size_t>(size));
    const double spacing = field.spacing();
    for (int row = 0; row < size; ++row) {
        for (int column = 0; column < size; ++column)
            field.heights.push_back(shape.height(-field.halfSpan + column * spacing, -field.halfSpan + row * spacing));
    }
    return field;
}

TerrainMesh buildMesh(const HeightField& field) {
    TerrainMesh mesh;
    const int size = field.size;
    const double spacing = field.spacing();
    const auto count = static_cast<std::size_t>(size) * static_cast<std::size_t>(size);
    mesh.positions.reserve(count);
    mesh.normals.reserve(count);
    mesh.texCoords.reserve(count);
    const double last = static_cast<double>(size - 1);
    for (int row = 0; row < size; ++row) {
        for (int column = 0; column < size; ++column) {
            mesh.positions.push_back(
                {-field.halfSpan + column * spacing, field.at(column, row), -field.halfSpan + row * spacing});
            mesh.texCoords.push_back({column / last, row / last});

            const int left = std::max(column - 1, 0), right = std::min(column + 1, size - 1);
            const int near = std::max(row - 1, 0), far = std::min(row + 1, size - 1);
            const double slopeX = (field.at(right, row) - field.at(left, row)) / ((right - left) * spacing);
            const double slopeZ = (field.at(column, far) - field.at(column, near)) / ((far - near) * spacing);
            // The surface y = h(x, z) has the upward normal (-dh/dx, 1, -dh/dz).
            const double length = std::sqrt(slopeX * slopeX + 1.0 + slopeZ * slopeZ);
            mesh.normals.push_back({-slopeX / length, 1.0 / length, -slopeZ / length});
        }
    }

    mesh.faces.reserve(2 * static_cast<std::size_t>(size - 1) * static_cast<std::size_t>(size - 1));
    const auto index = [size](int column, int row) { return static_cast<std::uint32_t>(row * size + column); };
    for (int row = 0; row + 1 < size; ++row) {
        for (int column = 0; column + 1 < size; ++column) {
            // Seen from above, x to the right and z up the page: +z then +x turns clockwise.
            const std::uint32_t nearLeft = index(column, row), nearRight = index(column + 1, row);
            const std::uint32_t farLeft = index(column, row + 1), farRight = index(column + 1, row + 1);
            mesh.faces.push_back({nearLeft, farLeft, nearRight});
            mesh.faces.push_back({nearRight, farLeft, farRight});
        }
    }
    return mesh;
}

}  // namespace terrain

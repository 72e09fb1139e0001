// A small strict reader for the text X files the terrain generator writes,
// so the tests can check what a loader would see: the counts, the values and
// the separators between them. Throws MeshTextError at the first surprise.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace terrain_test {

struct MeshTextError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct ReadMaterial {
    std::array<double, 4> diffuse{};
    double power = 0.0;
    std::array<double, 3> specular{};
    std::array<double, 3> emissive{};
    std::string textureName;
};

struct ReadMesh {
    std::vector<std::array<double, 3>> positions;
    std::vector<std::vector<std::uint32_t>> faces;
    std::vector<std::array<double, 3>> normals;
    std::vector<std::vector<std::uint32_t>> normalFaces;
    std::vector<std::array<double, 2>> texCoords;
    std::vector<std::uint32_t> faceMaterials;
    std::vector<ReadMaterial> materials;
};

// The file must hold a Header and one Frame with one Mesh in it.
ReadMesh readMeshText(std::string_view text);

}  // namespace terrain_test

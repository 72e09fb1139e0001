// The X file text: read back by a strict reader, a tiny mesh made in code
// keeps its values, and the demo's terrain file holds consistent counts and
// indices in range.
#include <gtest/gtest.h>

#include <algorithm>

#include "mesh_text_reader.h"
#include "tools/terrain_generator/height_field.h"
#include "tools/terrain_generator/terrain_media.h"
#include "tools/terrain_generator/xfile_writer.h"

namespace terrain {
namespace {

using terrain_test::MeshTextError;
using terrain_test::ReadMesh;
using terrain_test::readMeshText;

// Two triangles over a unit square, with a value that prints as zero.
TerrainMesh twoTriangles() {
    TerrainMesh mesh;
    // The x runs fastest, then z. The -1e-9 in vertex 1 rounds to zero at six decimals while its
    // sign is negative, the case NeverPrintsNegativeZero depends on.
    mesh.positions = {{-1.0, 0.25, -1.0}, {1.0, -1e-9, -1.0}, {-1.0, 0.5, 1.0}, {1.0, 0.125, 1.0}};
    mesh.normals = {{0.0, 1.0, 0.0}, {0.6, 0.8, 0.0}, {0.0, 0.8, -0.6}, {-0.6, 0.8, 0.0}};
    mesh.texCoords = {{0.0, 0.0}, {1.0, 0.0}, {0.0, 1.0}, {1.0, 1.0}};
    // The two triangles share the edge between vertices 1 and 2.
    mesh.faces = {{0, 2, 1}, {1, 2, 3}};
    return mesh;
}

TEST(XFileText, StartsWithTheTextFormatsMagicLine) {
    const std::string text = writeXFile(twoTriangles(), "terrain.png");
    // The 16 characters of the magic and the newline; the reader compares only the 16, so the line
    // break is checked here alone.
    EXPECT_EQ(text.substr(0, 17), "xof 0303txt 0032\n");
}

TEST(XFileText, ReadsBackToTheSameMesh) {
    const TerrainMesh mesh = twoTriangles();
    const ReadMesh read = readMeshText(writeXFile(mesh, "ground.png"));
    // These stop the test on a wrong count, because the loop below indexes all three arrays up to
    // 4.
    ASSERT_EQ(read.positions.size(), 4u);
    ASSERT_EQ(read.normals.size(), 4u);
    ASSERT_EQ(read.texCoords.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        // Six decimals round by at most half of the last digit, 5e-7, and the -1e-9 height read
        // back as 0 is well within that.
        EXPECT_NEAR(read.positions[i][0], mesh.positions[i].x, 5e-7);
        EXPECT_NEAR(read.positions[i][1], mesh.positions[i].y, 5e-7);
        EXPECT_NEAR(read.positions[i][2], mesh.positions[i].z, 5e-7);
        EXPECT_NEAR(read.normals[i][0], mesh.normals[i].x, 5e-7);
        EXPECT_NEAR(read.normals[i][1], mesh.normals[i].y, 5e-7);
        EXPECT_NEAR(read.normals[i][2], mesh.normals[i].z, 5e-7);
        EXPECT_NEAR(read.texCoords[i][0], mesh.texCoords[i].u, 5e-7);
        EXPECT_NEAR(read.texCoords[i][1], mesh.texCoords[i].v, 5e-7);
    }
    const std::vector<std::vector<std::uint32_t>> faces = {{0, 2, 1}, {1, 2, 3}};
    EXPECT_EQ(read.faces, faces);
    // The normals are indexed exactly like the positions, one normal per vertex.
    EXPECT_EQ(read.normalFaces, faces);
    EXPECT_EQ(read.faceMaterials, (std::vector<std::uint32_t>{0, 0}));
    ASSERT_EQ(read.materials.size(), 1u);
    const terrain_test::ReadMaterial& material = read.materials[0];
    // Exact comparison works because 1 and 0 survive the decimal text unchanged.
    EXPECT_EQ(material.diffuse, (std::array<double, 4>{1.0, 1.0, 1.0, 1.0}));
    EXPECT_GT(material.power, 0.0);
    EXPECT_EQ(material.emissive, (std::array<double, 3>{0.0, 0.0, 0.0}));
    EXPECT_EQ(material.textureName, "ground.png");
}

TEST(XFileText, NeverPrintsNegativeZero) {
    const std::string text = writeXFile(twoTriangles(), "terrain.png");
    EXPECT_EQ(text.find("-0.000000"), std::string::npos);
    // Vertex 1 in full, with its tiny height as plain zero. Finding it shows that the search above
    // did not pass merely because numbers are printed in another form.
    EXPECT_NE(text.find("1.000000;0.000000;-1.000000;,"), std::string::npos);
}

// The reader is strict, so it is worth knowing it rejects what it should;
// otherwise the checks above could pass on a malformed file.
TEST(XFileText, ReaderRejectsBrokenSeparatorsAndCounts) {
    const std::string good = writeXFile(twoTriangles(), "terrain.png");
    struct Case {
        const char* name;
        std::string from, to;
    };
    // Each edit changes the first match only. For the vertex count that is the positions' count:
    // told to expect 5, the reader wants ',' after the fourth vertex and finds ';'. The brace in
    // "Material {" keeps the search from stopping at "MeshMaterialList {".
    const Case cases[] = {
        {"vertex separator", "-1.000000;0.250000;-1.000000;,", "-1.000000;0.250000;-1.000000;;"},
        {"last vertex closer", "1.000000;0.125000;1.000000;;", "1.000000;0.125000;1.000000;,"},
        {"face corner separator", "3;0,2,1;,", "3;0;2,1;,"},
        {"vertex count", "  4;\n", "  5;\n"},
        {"material block", "Material {", "Materiel {"},
    };
    // The unedited text has to pass, or the throws below would prove nothing about the edits.
    EXPECT_NO_THROW(readMeshText(good));
    for (const Case& c : cases) {
        std::string broken = good;
        const std::size_t at = broken.find(c.from);
        // If the writer's layout changes and a fragment is no longer found, the case fails by name
        // instead of testing an unbroken text.
        ASSERT_NE(at, std::string::npos) << c.name;
        broken.replace(at, c.from.size(), c.to);
        EXPECT_THROW(readMeshText(broken), MeshTextError) << c.name;
    }
    // Half the text leaves blocks open, so the reader runs out of tokens or meets a token cut
    // short.
    EXPECT_THROW(readMeshText(good.substr(0, good.size() / 2)), MeshTextError);
}

TEST(XFileText, TerrainFileHasConsistentCountsAndIndicesInRange) {
    const TerrainMedia media = makeTerrainMedia("terrain.png");
    const ReadMesh read = readMeshText(media.mapText);
    const std::size_t vertices = static_cast<std::size_t>(kGridSize) * kGridSize;
    // A grid of n by n vertices has (n - 1) squared cells of two triangles each: n = 3 gives 9
    // vertices and 8 faces.
    const std::size_t faces = 2 * static_cast<std::size_t>(kGridSize - 1) * (kGridSize - 1);
    ASSERT_EQ(read.positions.size(), vertices);
    ASSERT_EQ(read.normals.size(), vertices);
    ASSERT_EQ(read.texCoords.size(), vertices);
    ASSERT_EQ(read.faces.size(), faces);
    ASSERT_EQ(read.normalFaces, read.faces);
    ASSERT_EQ(read.faceMaterials.size(), faces);
    EXPECT_TRUE(std::all_of(read.faceMaterials.begin(), read.faceMaterials.end(),
                            [](std::uint32_t material) { return material == 0; }));
    // Assertions rather than expectations in these loops, so a broken file reports its first bad
    // face or position and not thousands.
    for (const std::vector<std::uint32_t>& face : read.faces) {
        ASSERT_EQ(face.size(), 3u);
        for (std::uint32_t index : face) ASSERT_LT(index, vertices);
    }
    for (const auto& position : read.positions) {
        // The larger of |x| and |z| bounds both at once, which keeps the ground within the square
        // from -4 to 4.
        ASSERT_LE(std::max(std::abs(position[0]), std::abs(position[2])), 4.0);
        ASSERT_GE(position[1], 0.0);
        ASSERT_LE(position[1], 1.5);
    }
    ASSERT_EQ(read.materials.size(), 1u);
    EXPECT_EQ(read.materials[0].textureName, "terrain.png");
    EXPECT_LT(media.mapText.size(), 4u * 1024 * 1024);
}

}  // namespace
}  // namespace terrain

// Face adjacency of merged meshes: neighbours across edges shared by
// position, even where vertices were split for their normals.
#include <gtest/gtest.h>

#include <set>

#include "xfile_fixtures.h"

namespace {

using namespace platform::d3dx9;
using namespace xfile_test;

// Checks the neighbour table that buildAdjacency makes from a mesh. The table has three entries
// for each triangle: entry t * 3 + e names the triangle across the edge from corner e to corner (e
// + 1) % 3, or N when there is none. Small meshes built by meshOf are compared with tables written
// out by hand. A cube read from X file text is checked by its properties instead: no open edges,
// and neighbours that name each other.
constexpr std::uint32_t N = kNoNeighbour;

// Only positions are filled in and the other vertex fields stay value-initialised, since these
// cases are about positions and triangles alone.
XMeshData meshOf(std::vector<XVector3> positions, std::vector<XTriangle> triangles) {
    XMeshData mesh;
    for (const XVector3& p : positions) mesh.vertices.push_back({p, {}, {}, {}});
    mesh.triangles = std::move(triangles);
    return mesh;
}

TEST(XFileAdjacencyTest, SmallMeshesGiveTheirNeighbourTable) {
    struct Case {
        const char* what;
        XMeshData mesh;
        std::vector<std::uint32_t> adjacency;
    };
    // In the quad, edge 2 of triangle 0 runs from vertex 2 to 0 and edge 0 of triangle 1 from 0 to
    // 2. So entry 2 is 1, entry 3 is 0, and the four outer edges are N.
    const Case cases[] = {
        {"one triangle", meshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{{0, 1, 2}, 0}}), {N, N, N}},
        {"a quad as two triangles",
         meshOf({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{{0, 1, 2}, 0}, {{0, 2, 3}, 0}}),
         {N, N, 1, 0, N, N}},
        {"shared edge through copies of the same positions",
         meshOf({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}, {1, 1, 0}}, {{{0, 1, 2}, 0}, {{4, 5, 3}, 1}}),
         {N, N, 1, 0, N, N}},
        {"negative zero is the same position",
         meshOf({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {-0.0f, 0, 0}}, {{{0, 1, 2}, 0}, {{4, 2, 3}, 0}}),
         {N, N, 1, 0, N, N}},
        {"three triangles on one edge: the first two pair",
         meshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}},
                {{{0, 1, 2}, 0}, {{1, 0, 3}, 0}, {{0, 1, 4}, 0}}),
         {1, N, N, 0, N, N, N, N, N}},
        // Its collapsed edge borders nothing; its other two edges lie on one
        // edge of the first triangle, which pairs with the first of them.
        {"a collapsed triangle",
         meshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}}, {{{0, 1, 2}, 0}, {{1, 3, 0}, 0}}),
         {1, N, N, N, 0, N}},
        {"no triangles", meshOf({{0, 0, 0}}, {}), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(buildAdjacency(c.mesh), c.adjacency);
    }
}

TEST(XFileAdjacencyTest, HardEdgedCubeIsClosedAndSymmetric) {
    const XMeshData mesh = loadOk(cubeText(kCubeHardNormals));
    // Six faces with four corners of their own. Without matching by position, no edge between two
    // faces would find a neighbour.
    ASSERT_EQ(mesh.vertices.size(), 24u);
    const std::vector<std::uint32_t> adjacency = buildAdjacency(mesh);
    ASSERT_EQ(adjacency.size(), 36u);
    auto key = [](const XVector3& p) { return std::tuple(p.x, p.y, p.z); };
    for (std::uint32_t t = 0; t < 12; ++t) {
        for (std::uint32_t e = 0; e < 3; ++e) {
            const std::uint32_t u = adjacency[t * 3 + e];
            // Asserted rather than expected, because u is used as an index below.
            ASSERT_LT(u, 12u) << t;
            EXPECT_NE(u, t);
            // The neighbour names us back, and holds both ends of the edge.
            EXPECT_TRUE(adjacency[u * 3] == t || adjacency[u * 3 + 1] == t || adjacency[u * 3 + 2] == t) << t;
            // Positions are collected instead of vertex numbers, as two faces of the cube meet in
            // different vertices at the same place.
            std::set<std::tuple<float, float, float>> theirs;
            for (std::uint32_t v : mesh.triangles[u].vertices) theirs.insert(key(mesh.vertices[v].position));
            EXPECT_TRUE(theirs.count(key(mesh.vertices[mesh.triangles[t].vertices[e]].position)));
            EXPECT_TRUE(theirs.count(key(mesh.vertices[mesh.triangles[t].vertices[(e + 1) % 3]].position)));
        }
    }
}

}  // namespace

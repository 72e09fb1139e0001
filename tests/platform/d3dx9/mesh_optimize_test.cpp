// OptimizeInplace and its plan: compaction, attribute sort with its table,
// vertex-cache order, the face and vertex remaps and adjacency carried
// through, and the calls it refuses. Whatever the flags, the mesh's triangles
// as positions stay the same.
#include <gtest/gtest.h>
#include <meshoptimizer.h>

#include <algorithm>
#include <numeric>

#include "memory_device.h"
#include "mesh_readback.h"
#include "platform/d3dx9/mesh_optimize.h"

namespace {

using namespace d3dx9_test;
using platform::d3dx9::MeshPlan;
using platform::d3dx9::planOptimization;

// Marks an edge with no neighbour in adjacency arrays. It is also the largest 32-bit value, so it
// can start a search for the lowest index.
constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// A mesh of XYZ | NORMAL vertices; each vertex's normal is (index, 0, 0) so
// that vertices stay told apart wherever they move.
Ref<ID3DXMesh> makeMesh(MemoryDevice& device, const std::vector<Position>& positions,
                        const std::vector<std::uint32_t>& indices, const std::vector<DWORD>& attributes,
                        DWORD options = D3DXMESH_SYSTEMMEM) {
    // A value-returning function cannot use ASSERT_*, so failures here are only recorded. A failed
    // creation gives back an empty reference, which the caller has to check before use.
    Ref<ID3DXMesh> mesh;
    EXPECT_EQ(D3DXCreateMeshFVF(static_cast<DWORD>(attributes.size()), static_cast<DWORD>(positions.size()), options,
                                D3DFVF_XYZ | D3DFVF_NORMAL, &device, mesh.put()),
              S_OK);
    if (!mesh) return mesh;
    void* data = nullptr;
    EXPECT_EQ(mesh->LockVertexBuffer(0, &data), S_OK);
    auto* v = static_cast<float*>(data);
    for (std::size_t i = 0; i < positions.size(); ++i) {
        // Six floats make the 24-byte vertex: position, then normal. The normal's x holds the
        // original index, which a float represents exactly for meshes of this size.
        const float vertex[6] = {positions[i][0], positions[i][1], positions[i][2], float(i), 0, 0};
        std::memcpy(v + i * 6, vertex, sizeof(vertex));
    }
    mesh->UnlockVertexBuffer();
    EXPECT_EQ(mesh->LockIndexBuffer(0, &data), S_OK);
    // The element width follows the mesh option. Without D3DXMESH_32BIT an index is cut to 16
    // bits, so the vertex count must stay within that range.
    for (std::size_t i = 0; i < indices.size(); ++i) {
        if (options & D3DXMESH_32BIT)
            static_cast<std::uint32_t*>(data)[i] = indices[i];
        else
            static_cast<std::uint16_t*>(data)[i] = static_cast<std::uint16_t>(indices[i]);
    }
    mesh->UnlockIndexBuffer();
    DWORD* a = nullptr;
    EXPECT_EQ(mesh->LockAttributeBuffer(0, &a), S_OK);
    // One attribute per face. The size of this vector also set the mesh's face count, so `indices`
    // must hold exactly three entries for each attribute.
    std::copy(attributes.begin(), attributes.end(), a);
    mesh->UnlockAttributeBuffer();
    return mesh;
}

// An n x n grid of quads (two triangles each) with `extra` unused vertices
// after the grid's, and attributes mixed over the faces.
struct Grid {
    std::vector<Position> positions;
    std::vector<std::uint32_t> indices;
    std::vector<DWORD> attributes;
};
// Gives (n+1)*(n+1) + extra vertices and 2*n*n faces: grid(6, 5, 3) has 49 + 5 = 54 vertices and
// 72 faces. The unused vertices lie at negative x, so no two positions coincide and matching by
// position is unambiguous.
Grid grid(int n, int extra, int subsets) {
    Grid g;
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x) g.positions.push_back({float(x), float(y), float((x * y) % 3)});
    for (int i = 0; i < extra; ++i) g.positions.push_back({-1.0f - i, -1.0f, 0.0f});
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // For n = 2, x = 1, y = 0 this gives a = 1, b = 2, c = 4, d = 5 and the triangles
            // 1-4-2 and 2-4-5. They run along the shared edge in opposite directions, so both wind
            // the same way.
            const std::uint32_t a = y * (n + 1) + x, b = a + 1, c = a + n + 1, d = c + 1;
            g.indices.insert(g.indices.end(), {a, c, b, b, c, d});
            // Taken before either push, so it is the even index of the quad's first face. With 3
            // subsets the attributes start 0, 0, 2, 2, 1, 1; with 2 they alternate 0, 1. Both are
            // out of order, so a sort has work to do.
            const DWORD face = static_cast<DWORD>(g.attributes.size());
            g.attributes.push_back((face * 7) % subsets);
            g.attributes.push_back((face * 7 + 3) % subsets);
        }
    return g;
}

std::vector<D3DXATTRIBUTERANGE> attributeTable(ID3DXMesh* mesh) {
    DWORD size = 0;
    // The first call, with no array, only asks for the number of ranges; the second fills the
    // array sized from it.
    EXPECT_EQ(mesh->GetAttributeTable(nullptr, &size), S_OK);
    std::vector<D3DXATTRIBUTERANGE> table(size);
    EXPECT_EQ(mesh->GetAttributeTable(table.data(), &size), S_OK);
    return table;
}

// The table covers the faces in order, one range per attribute, and each
// range's vertex range holds every vertex its faces use.
void expectTableDescribes(const std::vector<D3DXATTRIBUTERANGE>& table, const MeshContents& m) {
    DWORD face = 0;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const D3DXATTRIBUTERANGE& r = table[i];
        // Strictly less, so the attributes ascend and none has two ranges.
        if (i > 0) {
            EXPECT_LT(table[i - 1].AttribId, r.AttribId);
        }
        // `face` is the sum of the earlier counts, so a gap or an overlap between ranges shows up
        // here.
        EXPECT_EQ(r.FaceStart, face);
        // An empty range would leave `low` at kNone and make the vertex checks below meaningless.
        // The ASSERT leaves only this function; the calling test goes on.
        ASSERT_GT(r.FaceCount, 0u);
        std::uint32_t low = kNone, high = 0;
        for (DWORD f = r.FaceStart; f < r.FaceStart + r.FaceCount; ++f) {
            EXPECT_EQ(m.attributes.at(f), r.AttribId) << "face " << f;
            for (int k = 0; k < 3; ++k) {
                low = std::min(low, m.indices[f * 3 + k]);
                high = std::max(high, m.indices[f * 3 + k]);
            }
        }
        EXPECT_EQ(r.VertexStart, low);
        // The count spans lowest to highest index, gaps included: faces using 0, 1, 3, 4 and 5
        // give a start of 0 and a count of 6, although 2 is unused.
        EXPECT_EQ(r.VertexCount, high - low + 1);
        face += r.FaceCount;
    }
    // Catches faces left over after the last range, which the loop alone would not notice.
    EXPECT_EQ(face, m.attributes.size());
}

TEST(MeshPlanTest, SmallMeshPlansAsComputedByHand) {
    // Vertex 2 is unused; attributes alternate 1, 0, 1, 0.
    const std::vector<std::uint32_t> indices = {0, 1, 3, 3, 1, 4, 4, 1, 5, 0, 3, 5};
    const std::vector<DWORD> attributes = {1, 0, 1, 0};
    struct Case {
        const char* what;
        DWORD flags;
        // Both remaps are indexed by the new number and hold the old one. In the compact case
        // vertexRemap[2] is 3: old vertex 3 becomes 2, and the first face 0, 1, 3 becomes 0, 1, 2.
        std::vector<std::uint32_t> faceRemap, vertexRemap, indices;
        std::vector<DWORD> attributes;
        std::vector<std::vector<DWORD>> table;  // AttribId, FaceStart, FaceCount, VertexStart, VertexCount
    };
    // The sort takes faces 1 and 3 (attribute 0) before 0 and 2, keeping the order within each
    // pair. With compaction the sorted indices 3, 1, 4, 0, 3, 5 meet the old vertices in the order
    // 3, 1, 4, 0, 5, which is the vertex remap. D3DXMESHOPT_IGNOREVERTS overrides compaction, so
    // all six vertices stay.
    const Case cases[] = {
        {"nothing", 0, {0, 1, 2, 3}, {0, 1, 2, 3, 4, 5}, indices, attributes, {}},
        {"compact keeps the order of the vertices left",
         D3DXMESHOPT_COMPACT,
         {0, 1, 2, 3},
         {0, 1, 3, 4, 5},
         {0, 1, 2, 2, 1, 3, 3, 1, 4, 0, 2, 4},
         attributes,
         {}},
        {"attribute sort is stable",
         D3DXMESHOPT_ATTRSORT,
         {1, 3, 0, 2},
         {0, 1, 2, 3, 4, 5},
         {3, 1, 4, 0, 3, 5, 0, 1, 3, 4, 1, 5},
         {0, 0, 1, 1},
         {{0, 0, 2, 0, 6}, {1, 2, 2, 0, 6}}},
        {"sort and compact number vertices by first use",
         D3DXMESHOPT_ATTRSORT | D3DXMESHOPT_COMPACT,
         {1, 3, 0, 2},
         {3, 1, 4, 0, 5},
         {0, 1, 2, 3, 0, 4, 3, 1, 0, 2, 1, 4},
         {0, 0, 1, 1},
         {{0, 0, 2, 0, 5}, {1, 2, 2, 0, 5}}},
        {"ignoring vertices leaves them",
         D3DXMESHOPT_ATTRSORT | D3DXMESHOPT_COMPACT | D3DXMESHOPT_IGNOREVERTS,
         {1, 3, 0, 2},
         {0, 1, 2, 3, 4, 5},
         {3, 1, 4, 0, 3, 5, 0, 1, 3, 4, 1, 5},
         {0, 0, 1, 1},
         {{0, 0, 2, 0, 6}, {1, 2, 2, 0, 6}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The vertex count is passed separately because indices cannot reveal unused vertices. The
        // plan is worked out from plain arrays, with no mesh or device.
        const MeshPlan plan = planOptimization(indices, attributes, 6, c.flags);
        EXPECT_EQ(plan.faceRemap, c.faceRemap);
        EXPECT_EQ(plan.vertexRemap, c.vertexRemap);
        EXPECT_EQ(plan.indices, c.indices);
        EXPECT_EQ(plan.attributes, c.attributes);
        // Must hold before the loop indexes the plan's table by the expected size.
        ASSERT_EQ(plan.attributeTable.size(), c.table.size());
        for (std::size_t i = 0; i < c.table.size(); ++i) {
            const D3DXATTRIBUTERANGE& r = plan.attributeTable[i];
            EXPECT_EQ((std::vector<DWORD>{r.AttribId, r.FaceStart, r.FaceCount, r.VertexStart, r.VertexCount}),
                      c.table[i]);
        }
    }
}

// Both the rows and the face numbers inside them must change. Old face 1 had neighbours 0 and 2;
// it becomes face 2, and its neighbours are now called 1 and 0. Each entry keeps its edge slot
// within the row.
TEST(MeshPlanTest, AdjacencyFollowsTheFaces) {
    // Faces 0-1-2 in a row; the new order is 2, 0, 1.
    const std::vector<std::uint32_t> adjacency = {kNone, 1, kNone, 0, kNone, 2, kNone, kNone, 1};
    EXPECT_EQ(platform::d3dx9::remapAdjacency(adjacency, std::vector<std::uint32_t>{2, 0, 1}),
              (std::vector<std::uint32_t>{kNone, kNone, 2, kNone, 2, kNone, 1, kNone, 0}));
}

TEST(MeshOptimizeTest, EveryFlagSetKeepsTheTrianglesAndReportsItsRemaps) {
    const Grid g = grid(6, 5, 3);
    // The grid's own vertices; the five extra ones are what compaction should drop.
    const std::size_t used = 7 * 7;
    struct Case {
        const char* what;
        DWORD flags;
        // Also true for the vertex-cache and strip flags given without D3DXMESHOPT_ATTRSORT:
        // either face order brings the attribute sort and its table with it.
        bool sorted;
        bool compacted;
    };
    const Case cases[] = {
        {"no flags", 0, false, false},
        {"compact", D3DXMESHOPT_COMPACT, false, true},
        {"attribute sort", D3DXMESHOPT_ATTRSORT, true, false},
        {"vertex cache", D3DXMESHOPT_VERTEXCACHE, true, false},
        {"strip order", D3DXMESHOPT_STRIPREORDER | D3DXMESHOPT_COMPACT, true, true},
        {"what the program asks", D3DXMESHOPT_COMPACT | D3DXMESHOPT_ATTRSORT | D3DXMESHOPT_VERTEXCACHE, true, true},
        {"vertices ignored", D3DXMESHOPT_COMPACT | D3DXMESHOPT_VERTEXCACHE | D3DXMESHOPT_IGNOREVERTS, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryDevice device;
        Ref<ID3DXMesh> mesh = makeMesh(device, g.positions, g.indices, g.attributes);
        ASSERT_TRUE(mesh);
        const MeshContents before = readMesh(mesh.get());
        // 0xABCD is far above the 72 faces, so an entry the call failed to write breaks the
        // permutation check below.
        std::vector<DWORD> faceRemap(g.attributes.size(), 0xABCD);
        Ref<ID3DXBuffer> vertexRemap;
        ASSERT_EQ(mesh->OptimizeInplace(c.flags, nullptr, nullptr, faceRemap.data(), vertexRemap.put()), S_OK);
        const MeshContents after = readMesh(mesh.get());

        EXPECT_EQ(trianglesByPosition(after), trianglesByPosition(before));
        EXPECT_EQ(mesh->GetNumVertices(), c.compacted ? used : g.positions.size());
        EXPECT_EQ(mesh->GetNumFaces(), g.attributes.size());

        std::vector<DWORD> sortedRemap = faceRemap;
        std::sort(sortedRemap.begin(), sortedRemap.end());
        std::vector<DWORD> identity(g.attributes.size());
        std::iota(identity.begin(), identity.end(), 0u);
        EXPECT_EQ(sortedRemap, identity) << "the face remap is a permutation";
        // Fixes the direction of the remap: new face f came from old face faceRemap[f]. A remap
        // the other way round could still pass as a permutation.
        for (std::size_t f = 0; f < faceRemap.size(); ++f)
            ASSERT_EQ(faceByPosition(after, f), faceByPosition(before, faceRemap[f])) << "new face " << f;

        ASSERT_TRUE(vertexRemap);
        const std::vector<std::uint32_t> remap = bufferDwords(vertexRemap.get());
        ASSERT_EQ(remap.size(), mesh->GetNumVertices());
        // Compares the whole stride, so the normal carrying the old index must have travelled
        // along with the position.
        for (std::size_t v = 0; v < remap.size(); ++v)
            ASSERT_EQ(std::memcmp(after.vertexBytes.data() + v * after.stride,
                                  before.vertexBytes.data() + remap[v] * before.stride, after.stride),
                      0)
                << "new vertex " << v << " from " << remap[v];

        const std::vector<D3DXATTRIBUTERANGE> table = attributeTable(mesh.get());
        // All three attributes occur among the 72 faces, hence three ranges. Without a sort the
        // faces must keep their order and no table may appear.
        if (c.sorted) {
            EXPECT_TRUE(std::is_sorted(after.attributes.begin(), after.attributes.end()));
            ASSERT_EQ(table.size(), 3u);
            expectTableDescribes(table, after);
        } else {
            EXPECT_EQ(faceRemap, identity);
            EXPECT_TRUE(table.empty());
        }
        // Locks taken while optimizing or reading back must all have been undone by now.
        EXPECT_EQ(device.lockedResources(), 0);
    }
}

TEST(MeshOptimizeTest, CompactionMovesTheMeshIntoASmallerBuffer) {
    // Nine grid vertices and three unused ones: the vertex data should shrink from 12 * 24 = 288
    // bytes to 9 * 24 = 216.
    const Grid g = grid(2, 3, 1);
    MemoryDevice device;
    Ref<ID3DXMesh> mesh = makeMesh(device, g.positions, g.indices, g.attributes, D3DXMESH_MANAGED);
    ASSERT_EQ(mesh->OptimizeInplace(D3DXMESHOPT_COMPACT, nullptr, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(mesh->GetNumVertices(), 9u);
    // Fetched only after the call; a reference taken earlier would keep the old buffer alive and
    // upset the count of live resources.
    Ref<IDirect3DVertexBuffer9> vb;
    ASSERT_EQ(mesh->GetVertexBuffer(vb.put()), S_OK);
    D3DVERTEXBUFFER_DESC desc{};
    ASSERT_EQ(vb->GetDesc(&desc), S_OK);
    EXPECT_EQ(desc.Size, 9u * 24u);
    EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
    // One vertex buffer and one index buffer; `vb` is a further reference to the first, not
    // another resource.
    EXPECT_EQ(device.liveResources(), 2) << "the old vertex buffer is released";
}

TEST(MeshOptimizeTest, VertexCacheOrderImprovesTheTerrainAndCarriesItsAdjacency) {
    MemoryDevice device;
    Ref<ID3DXMesh> mesh;
    Ref<ID3DXBuffer> adjacency;
    ASSERT_EQ(D3DXLoadMeshFromXA(COVERMAP_MEDIA_DIR "/map.x", D3DXMESH_SYSTEMMEM, &device, adjacency.put(), nullptr,
                                 nullptr, nullptr, mesh.put()),
              S_OK);
    const MeshContents before = readMesh(mesh.get());
    const DWORD faces = mesh->GetNumFaces();
    std::vector<DWORD> adjacencyOut(faces * 3), faceRemap(faces);
    Ref<ID3DXBuffer> vertexRemap;
    ASSERT_EQ(mesh->OptimizeInplace(D3DXMESHOPT_COMPACT | D3DXMESHOPT_ATTRSORT | D3DXMESHOPT_VERTEXCACHE,
                                    static_cast<const DWORD*>(adjacency->GetBufferPointer()), adjacencyOut.data(),
                                    faceRemap.data(), vertexRemap.put()),
              S_OK);
    const MeshContents after = readMesh(mesh.get());
    EXPECT_EQ(trianglesByPosition(after), trianglesByPosition(before));
    EXPECT_EQ(mesh->GetNumVertices(), 129u * 129u);

    // Average cache misses per triangle for a simulated 16-entry cache, so lower is better. The
    // two zeros leave out the warp and primitive-group limits.
    auto acmr = [](const MeshContents& m) {
        return meshopt_analyzeVertexCache(m.indices.data(), m.indices.size(), m.positions.size(), 16, 0, 0).acmr;
    };
    // Asks for a drop of more than a tenth, so an order that is merely different does not pass.
    EXPECT_LT(acmr(after), 0.9f * acmr(before)) << "before " << acmr(before) << ", after " << acmr(after);

    const std::vector<D3DXATTRIBUTERANGE> table = attributeTable(mesh.get());
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ((std::vector<DWORD>{table[0].AttribId, table[0].FaceStart, table[0].FaceCount, table[0].VertexStart,
                                  table[0].VertexCount}),
              (std::vector<DWORD>{0, 0, faces, 0, 129 * 129}));

    // Each neighbour named for an edge holds both ends of that edge.
    std::size_t border = 0;
    for (DWORD f = 0; f < faces; ++f)
        for (int e = 0; e < 3; ++e) {
            const DWORD g = adjacencyOut[f * 3 + e];
            if (g == kNone) {
                ++border;
                continue;
            }
            // Has to come before `g` is used to index the faces.
            ASSERT_LT(g, faces);
            const Position& a = after.positions[after.indices[f * 3 + e]];
            // The modulo closes the triangle: edge 2 runs from corner 2 back to corner 0.
            const Position& b = after.positions[after.indices[f * 3 + (e + 1) % 3]];
            int shared = 0;
            for (int k = 0; k < 3; ++k) {
                const Position& p = after.positions[after.indices[g * 3 + k]];
                // Adds one for each neighbour corner lying on either end of the edge, so a true
                // neighbour scores exactly 2. A neighbour still named by its old number would
                // generally score less.
                shared += (p == a) + (p == b);
            }
            ASSERT_EQ(shared, 2) << "face " << f << " edge " << e << " neighbour " << g;
        }
    // A square of 129 x 129 vertices has 128 edges on each side, 512 in all. This also rules out
    // an adjacency filled with kNone, which the loop would accept.
    EXPECT_EQ(border, 4u * 128u);
}

TEST(MeshOptimizeTest, AdjacencyOutWithoutAdjacencyInComesFromPositions) {
    const Grid g = grid(3, 0, 2);
    MemoryDevice device;
    Ref<ID3DXMesh> mesh = makeMesh(device, g.positions, g.indices, g.attributes);
    // The same adjacency by both routes: given and carried, or worked out afresh.
    std::vector<DWORD> given(g.attributes.size() * 3);
    // With no flags the faces stay put, so this call only works out the adjacency of the mesh as
    // built.
    ASSERT_EQ(mesh->OptimizeInplace(0, nullptr, given.data(), nullptr, nullptr), S_OK);
    // Three outer edges on each of four sides. The two triangles of a quad have different
    // attributes here, so an attribute boundary must not count as a border.
    EXPECT_EQ(std::count(given.begin(), given.end(), kNone), 4 * 3);

    std::vector<DWORD> carried(given.size()), fresh(given.size());
    // A second mesh with the original face order is needed, because the next call reorders the
    // first one.
    Ref<ID3DXMesh> twin = makeMesh(device, g.positions, g.indices, g.attributes);
    ASSERT_EQ(mesh->OptimizeInplace(D3DXMESHOPT_ATTRSORT | D3DXMESHOPT_VERTEXCACHE, given.data(), carried.data(),
                                    nullptr, nullptr),
              S_OK);
    ASSERT_EQ(
        twin->OptimizeInplace(D3DXMESHOPT_ATTRSORT | D3DXMESHOPT_VERTEXCACHE, nullptr, fresh.data(), nullptr, nullptr),
        S_OK);
    // Equality entry by entry also means that both calls chose the same face order, whether or not
    // adjacency was given.
    EXPECT_EQ(carried, fresh);

    // Adjacency given and wanted in the same array.
    std::vector<DWORD> inPlace = given;
    Ref<ID3DXMesh> third = makeMesh(device, g.positions, g.indices, g.attributes);
    ASSERT_EQ(third->OptimizeInplace(D3DXMESHOPT_ATTRSORT | D3DXMESHOPT_VERTEXCACHE, inPlace.data(), inPlace.data(),
                                     nullptr, nullptr),
              S_OK);
    EXPECT_EQ(inPlace, fresh);
}

TEST(MeshOptimizeTest, RefusedCallsLeaveTheMeshAsItWas) {
    // The one unused vertex and the alternating attributes leave both compaction and sorting
    // something to change, so a refusal that came too late would be visible.
    const Grid g = grid(2, 1, 2);
    std::vector<DWORD> badAdjacency(g.attributes.size() * 3, kNone);
    // Entry 4 is edge 1 of face 1. The eight faces are numbered 0 to 7, so 8 is the first number
    // out of range, and every other entry is valid.
    badAdjacency[4] = static_cast<DWORD>(g.attributes.size());  // names a face past the end
    struct Case {
        const char* what;
        DWORD flags;
        const DWORD* adjacency;
        bool lockAttributes;
    };
    const Case cases[] = {
        {"unknown flag", D3DXMESHOPT_COMPACT | 0x40000000, nullptr, false},
        {"a mesh option instead of a flag", D3DXMESH_MANAGED, nullptr, false},
        {"two face orders at once", D3DXMESHOPT_VERTEXCACHE | D3DXMESHOPT_STRIPREORDER, nullptr, false},
        {"adjacency naming a face that is not there", D3DXMESHOPT_ATTRSORT, badAdjacency.data(), false},
        {"attribute buffer locked", D3DXMESHOPT_ATTRSORT, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryDevice device;
        Ref<ID3DXMesh> mesh = makeMesh(device, g.positions, g.indices, g.attributes);
        const MeshContents before = readMesh(mesh.get());
        DWORD* attributes = nullptr;
        if (c.lockAttributes) {
            ASSERT_EQ(mesh->LockAttributeBuffer(0, &attributes), S_OK);
        }
        // Created after the mesh is built and read, so the text searched below comes from the
        // refused call.
        DebugCapture debug;
        Ref<ID3DXBuffer> remap;
        EXPECT_EQ(mesh->OptimizeInplace(c.flags, c.adjacency, nullptr, nullptr, remap.put()), D3DERR_INVALIDCALL);
        EXPECT_FALSE(remap);
        EXPECT_NE(debug.text().find("OptimizeInplace"), std::string::npos);
        // The test's own lock is released before the attributes are read back for comparison.
        if (c.lockAttributes) mesh->UnlockAttributeBuffer();
        const MeshContents after = readMesh(mesh.get());
        EXPECT_EQ(after.vertexBytes, before.vertexBytes);
        EXPECT_EQ(after.indices, before.indices);
        EXPECT_EQ(after.attributes, before.attributes);
        // A refused sort must not leave a table behind either, even though the faces are
        // unchanged.
        EXPECT_TRUE(attributeTable(mesh.get()).empty());
    }
}

}  // namespace

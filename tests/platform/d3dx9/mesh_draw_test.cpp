// DrawSubset: the buffers and format bound, then one draw per run of the
// subset's faces, or per range of the attribute table once there is one;
// and the program's own path: load, optimise, clone to the default pool, draw.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "memory_device.h"
#include "mesh_readback.h"

namespace {

using namespace d3dx9_test;
using Kind = DeviceCall::Kind;

// Six faces over eight vertices: face f uses vertices f, f+1, f+2.
Ref<ID3DXMesh> stripMesh(MemoryDevice& device, const std::vector<DWORD>& attributes, DWORD options) {
    Ref<ID3DXMesh> mesh;
    EXPECT_EQ(D3DXCreateMeshFVF(6, 8, options, D3DFVF_XYZ | D3DFVF_DIFFUSE, &device, mesh.put()), S_OK);
    void* data = nullptr;
    EXPECT_EQ(mesh->LockVertexBuffer(0, &data), S_OK);
    for (int v = 0; v < 8; ++v) {
        // Two columns of points: vertex 5 lands at (1, 2, 0).
        const float p[3] = {float(v % 2), float(v / 2), 0};
        // The stride is 16 bytes, 12 of position and 4 of colour. The colour is left unwritten
        // because no test here reads it.
        std::memcpy(static_cast<std::byte*>(data) + v * 16, p, 12);
    }
    mesh->UnlockVertexBuffer();
    EXPECT_EQ(mesh->LockIndexBuffer(0, &data), S_OK);
    for (std::uint32_t f = 0; f < 6; ++f)
        for (std::uint32_t k = 0; k < 3; ++k) {
            // The element width must match the option the mesh was created with.
            if (options & D3DXMESH_32BIT)
                static_cast<std::uint32_t*>(data)[f * 3 + k] = f + k;
            else
                static_cast<std::uint16_t*>(data)[f * 3 + k] = static_cast<std::uint16_t>(f + k);
        }
    mesh->UnlockIndexBuffer();
    DWORD* a = nullptr;
    EXPECT_EQ(mesh->LockAttributeBuffer(0, &a), S_OK);
    // Copies as many entries as the caller gives, so the list must hold one for each of the six
    // faces and no more.
    std::copy(attributes.begin(), attributes.end(), a);
    mesh->UnlockAttributeBuffer();
    return mesh;
}

// The draws recorded, as (min vertex, vertex count, start index, primitives),
// after checking that the bindings came first and no buffer was locked.
std::vector<std::vector<long long>> drawsOf(MemoryDevice& device, ID3DXMesh* mesh) {
    std::vector<std::vector<long long>> draws;
    // A draw of a subset without faces records nothing, not even bindings, so there is nothing to
    // check.
    if (device.calls.empty()) return draws;
    Ref<IDirect3DVertexBuffer9> vb;
    Ref<IDirect3DIndexBuffer9> ib;
    mesh->GetVertexBuffer(vb.put());
    mesh->GetIndexBuffer(ib.put());
    // The smallest valid record is three bindings and one draw. The explicit return stands in for
    // ASSERT, which a function returning a value cannot use, and keeps the indexing below in
    // range.
    EXPECT_GE(device.calls.size(), 4u);
    if (device.calls.size() < 4) return draws;
    EXPECT_EQ(device.calls[0].kind, Kind::SetStreamSource);
    EXPECT_EQ(device.calls[0].object, vb.get());
    // Stream number, byte offset and stride.
    EXPECT_EQ(device.calls[0].values, (std::vector<long long>{0, 0, mesh->GetNumBytesPerVertex()}));
    EXPECT_EQ(device.calls[1].kind, Kind::SetIndices);
    EXPECT_EQ(device.calls[1].object, ib.get());
    EXPECT_EQ(device.calls[2].kind, Kind::SetFVF);
    EXPECT_EQ(device.calls[2].values, (std::vector<long long>{mesh->GetFVF()}));
    for (std::size_t i = 3; i < device.calls.size(); ++i) {
        const DeviceCall& call = device.calls[i];
        EXPECT_EQ(call.kind, Kind::DrawIndexedPrimitive);
        EXPECT_FALSE(call.anyLocked);
        // Other calls carry different values, so reading six of them here could run past the end.
        if (call.kind != Kind::DrawIndexedPrimitive) continue;
        EXPECT_EQ(call.values[0], D3DPT_TRIANGLELIST);
        EXPECT_EQ(call.values[1], 0) << "base vertex";
        // Drops the primitive type and base vertex, already checked, and keeps the four numbers
        // that vary between draws.
        draws.push_back({call.values[2], call.values[3], call.values[4], call.values[5]});
    }
    return draws;
}

TEST(MeshDrawTest, WithoutATableEachRunOfTheSubsetIsOneDraw) {
    // Subset 0 owns faces 0-1 and 3, subset 1 owns face 2 and faces 4-5, so each has two separate
    // runs.
    const std::vector<DWORD> attributes = {0, 0, 1, 0, 1, 1};
    struct Case {
        DWORD subset;
        std::vector<std::vector<long long>> draws;
    };
    // Start index is the run's first face times three: face 3 gives 9, face 4 gives 12. Without a
    // table the vertex range is simply the whole mesh, 0 to 8.
    const Case cases[] = {
        {0, {{0, 8, 0, 2}, {0, 8, 9, 1}}},
        {1, {{0, 8, 6, 1}, {0, 8, 12, 2}}},
        {5, {}},
    };
    // Start positions count indices and not bytes, so both index widths must give the same draws.
    for (DWORD options : {DWORD(D3DXMESH_MANAGED), DWORD(D3DXMESH_MANAGED | D3DXMESH_32BIT)}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "options " << options << " subset " << c.subset);
            MemoryDevice device;
            Ref<ID3DXMesh> mesh = stripMesh(device, attributes, options);
            EXPECT_EQ(mesh->DrawSubset(c.subset), S_OK);
            EXPECT_EQ(drawsOf(device, mesh.get()), c.draws);
            if (c.draws.empty()) {
                EXPECT_TRUE(device.calls.empty());
            }
        }
    }
}

TEST(MeshDrawTest, AfterTheSortEachSubsetIsOneDrawOverItsRange) {
    MemoryDevice device;
    // The two attributes alternate, so unsorted faces would need several draws per subset.
    Ref<ID3DXMesh> mesh = stripMesh(device, {2, 0, 2, 0, 0, 2}, D3DXMESH_MANAGED);
    ASSERT_EQ(mesh->OptimizeInplace(D3DXMESHOPT_ATTRSORT | D3DXMESHOPT_COMPACT, nullptr, nullptr, nullptr, nullptr),
              S_OK);
    DWORD size = 0;
    mesh->GetAttributeTable(nullptr, &size);
    // Must hold before the fixed two-entry array is filled.
    ASSERT_EQ(size, 2u);
    D3DXATTRIBUTERANGE table[2];
    mesh->GetAttributeTable(table, &size);
    for (const D3DXATTRIBUTERANGE& range : table) {
        SCOPED_TRACE(range.AttribId);
        // drawsOf expects the bindings at the very start of the record, so what the previous draw
        // left has to go.
        device.calls.clear();
        ASSERT_EQ(mesh->DrawSubset(range.AttribId), S_OK);
        // The table counts faces while the draw counts indices, hence the factor of three: a range
        // starting at face 3 starts at index 9.
        EXPECT_EQ(drawsOf(device, mesh.get()),
                  (std::vector<std::vector<long long>>{
                      {range.VertexStart, range.VertexCount, range.FaceStart * 3, range.FaceCount}}));
    }
    // Faces 1, 3, 4 (attribute 0) then 0, 2, 5; each range's vertices from
    // its faces' first use: subset 0 uses old vertices 1-6.
    EXPECT_EQ((std::vector<DWORD>{table[0].AttribId, table[0].FaceStart, table[0].FaceCount, table[0].VertexStart,
                                  table[0].VertexCount}),
              (std::vector<DWORD>{0, 0, 3, 0, 6}));
    EXPECT_EQ((std::vector<DWORD>{table[1].AttribId, table[1].FaceStart, table[1].FaceCount}),
              (std::vector<DWORD>{2, 3, 3}));
    device.calls.clear();
    // Attribute 1 has no range in the table. Drawing it succeeds and leaves the device alone.
    EXPECT_EQ(mesh->DrawSubset(1), S_OK);
    EXPECT_TRUE(device.calls.empty());
}

TEST(MeshDrawTest, TheProgramsPathDrawsTheTerrainInOneCall) {
    MemoryDevice device;
    Ref<ID3DXMesh> source;
    Ref<ID3DXBuffer> adjacency;
    ASSERT_EQ(D3DXLoadMeshFromXA(COVERMAP_MEDIA_DIR "/map.x", D3DXMESH_SYSTEMMEM, &device, adjacency.put(), nullptr,
                                 nullptr, nullptr, source.put()),
              S_OK);
    // The adjacency from the load is handed on here, as the vertex cache ordering works from which
    // faces are neighbours.
    ASSERT_EQ(
        source->OptimizeInplace(D3DXMESHOPT_COMPACT | D3DXMESHOPT_ATTRSORT | D3DXMESHOPT_VERTEXCACHE,
                                static_cast<const DWORD*>(adjacency->GetBufferPointer()), nullptr, nullptr, nullptr),
        S_OK);
    Ref<ID3DXMesh> deviceMesh;
    // Options of 0 name no pool, which selects the default one.
    ASSERT_EQ(source->CloneMeshFVF(0, source->GetFVF(), &device, deviceMesh.put()), S_OK);
    EXPECT_EQ(device.creations.back().pool, D3DPOOL_DEFAULT);
    // Leaves just the draw below in the record.
    device.calls.clear();
    ASSERT_EQ(deviceMesh->DrawSubset(0), S_OK);
    // One range covers the mesh: 129 * 129 = 16641 vertices and 2 * 128 * 128 = 32768 triangles,
    // starting at index 0.
    EXPECT_EQ(drawsOf(device, deviceMesh.get()),
              (std::vector<std::vector<long long>>{{0, 129 * 129, 0, 2 * 128 * 128}}));
}

}  // namespace

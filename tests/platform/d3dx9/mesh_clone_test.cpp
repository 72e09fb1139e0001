// CloneMeshFVF: vertex formats gaining and losing components, pools and index
// sizes, the attribute buffer and table carried over, and refused clones.
// Also the mesh's plain queries: device, buffers and locks.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "memory_device.h"
#include "mesh_readback.h"

namespace {

using namespace d3dx9_test;

// Fills a two-triangle mesh with known values on an in-memory device, clones it under different
// formats and options, and compares the bytes read back with expected ones built by hand.
// sourceMesh makes the input, Bytes lays out one expected vertex, and the case tables pair each
// request with its result. The device's own record of created buffers shows the pool, index format
// and leftovers of a call. The last tests leave cloning and check reference counts, lock pairing
// and what mesh creation refuses.
constexpr DWORD kSourceFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;
// Each coordinate set has a two-bit size code starting at bit 16. Code 0 means two floats, which
// is what kSourceFvf gets by leaving the bits clear.
constexpr DWORD kTexCoordSize3 = 1u << 16;  // first set holds three floats
constexpr DWORD kTexCoordSize1 = 3u << 16;  // first set holds one float

// Vertex v: position (v, 2v, 3v), normal (10 + v, 0, 1), coordinates (0.5v, 0.25v).
struct SourceVertex {
    // Eight floats, 32 bytes, in the order the vertex format lays them out. The struct is written
    // straight into the locked buffer, so its members must keep this order.
    float position[3], normal[3], uv[2];
};
// Vertex 2 becomes position (2, 4, 6), normal (12, 0, 1), coordinates (1, 0.5). These values are
// exact in binary, so the tests can compare raw bytes, and they differ per vertex, so a shifted
// copy shows up.
SourceVertex sourceVertex(int v) {
    const float f = float(v);
    return {{f, 2 * f, 3 * f}, {10 + f, 0, 1}, {0.5f * f, 0.25f * f}};
}

// Uses EXPECT checks because the function returns a value, and gtest's ASSERT macros need a void
// function.
Ref<ID3DXMesh> sourceMesh(MemoryDevice& device, DWORD options = D3DXMESH_SYSTEMMEM) {
    Ref<ID3DXMesh> mesh;
    EXPECT_EQ(D3DXCreateMeshFVF(2, 4, options, kSourceFvf, &device, mesh.put()), S_OK);
    void* data = nullptr;
    EXPECT_EQ(mesh->LockVertexBuffer(0, &data), S_OK);
    for (int v = 0; v < 4; ++v) static_cast<SourceVertex*>(data)[v] = sourceVertex(v);
    mesh->UnlockVertexBuffer();
    EXPECT_EQ(mesh->LockIndexBuffer(0, &data), S_OK);
    // Two triangles that share the edge between vertices 1 and 2.
    const std::uint32_t indices[6] = {0, 1, 2, 2, 1, 3};
    for (int i = 0; i < 6; ++i) {
        // The index buffer's element width follows this option, so the writes must use the same
        // width.
        if (options & D3DXMESH_32BIT)
            static_cast<std::uint32_t*>(data)[i] = indices[i];
        else
            static_cast<std::uint16_t*>(data)[i] = static_cast<std::uint16_t>(indices[i]);
    }
    mesh->UnlockIndexBuffer();
    DWORD* attributes = nullptr;
    EXPECT_EQ(mesh->LockAttributeBuffer(0, &attributes), S_OK);
    // Descending on purpose: an attribute sort has to swap the two faces, which the pool test
    // below relies on.
    attributes[0] = 1;
    attributes[1] = 0;
    mesh->UnlockAttributeBuffer();
    return mesh;
}

// Appends floats and DWORDs to one expected vertex.
struct Bytes {
    // Room for 64 bytes; the longest vertex in the table takes 36.
    std::array<std::byte, 64> data{};
    std::size_t size = 0;
    // Returns the object so that a vertex can be written as one chain, in the order of its
    // components.
    Bytes& f(std::initializer_list<float> values) {
        for (float v : values) put(&v, 4);
        return *this;
    }
    Bytes& d(DWORD v) {
        put(&v, 4);
        return *this;
    }
    // Refuses a write that would pass the end and leaves size as it was, so an overlong vertex is
    // reported instead of overrunning the array.
    void put(const void* p, std::size_t n) {
        if (size + n > data.size()) {
            ADD_FAILURE() << "vertex too long";
            return;
        }
        std::memcpy(data.data() + size, p, n);
        size += n;
    }
};

TEST(MeshCloneTest, SharedComponentsAreCopiedAndNewOnesZeroed) {
    struct Case {
        const char* what;
        DWORD fvf;
        DWORD stride;
        // A plain function pointer is enough, since the lambdas in the table capture nothing.
        Bytes (*vertex)(const SourceVertex&);
    };
    const Case cases[] = {
        {"same format", kSourceFvf, 32,
         [](const SourceVertex& s) {
             return Bytes()
                 .f({s.position[0], s.position[1], s.position[2]})
                 .f({s.normal[0], s.normal[1], s.normal[2]})
                 .f({s.uv[0], s.uv[1]});
         }},
        {"positions only", D3DFVF_XYZ, 12,
         [](const SourceVertex& s) {
             return Bytes().f({s.position[0], s.position[1], s.position[2]});
         }},
        {"colour and a second set added, normal dropped", D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX2, 32,
         [](const SourceVertex& s) {
             // The new colour sits between position and coordinates: 12 + 4 + 8 + 8 = 32 bytes.
             // That equals the source stride, so a clone that merely copied the vertices whole
             // would pass the stride check and fail on the bytes.
             return Bytes().f({s.position[0], s.position[1], s.position[2]}).d(0).f({s.uv[0], s.uv[1]}).f({0, 0});
         }},
        {"three-float coordinates", kSourceFvf | kTexCoordSize3, 36,
         [](const SourceVertex& s) {
             // The set grows from two floats to three, 12 + 12 + 12 = 36 bytes, and the added
             // third float is zero.
             return Bytes()
                 .f({s.position[0], s.position[1], s.position[2]})
                 .f({s.normal[0], s.normal[1], s.normal[2]})
                 .f({s.uv[0], s.uv[1], 0});
         }},
        {"one-float coordinates", D3DFVF_XYZ | D3DFVF_TEX1 | kTexCoordSize1, 16,
         [](const SourceVertex& s) {
             // A narrower set keeps its first float and drops the second, giving 12 + 4 = 16
             // bytes.
             return Bytes().f({s.position[0], s.position[1], s.position[2]}).f({s.uv[0]});
         }},
        {"transformed positions are another component", D3DFVF_XYZRHW | D3DFVF_TEX1, 24,
         [](const SourceVertex& s) {
             // The four-float transformed position takes nothing from the source's three-float one
             // and stays zero, while the coordinates still carry over: 16 + 8 = 24 bytes.
             return Bytes().f({0, 0, 0, 0}).f({s.uv[0], s.uv[1]});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared before the meshes, so it is destroyed after they have let go of it.
        MemoryDevice device;
        Ref<ID3DXMesh> source = sourceMesh(device);
        Ref<ID3DXMesh> clone;
        ASSERT_EQ(source->CloneMeshFVF(D3DXMESH_MANAGED, c.fvf, &device, clone.put()), S_OK);
        EXPECT_EQ(clone->GetFVF(), c.fvf);
        // Stops the test on a mismatch, because the expected buffer below is sized and compared by
        // this stride.
        ASSERT_EQ(clone->GetNumBytesPerVertex(), c.stride);
        const MeshContents m = readMesh(clone.get());
        std::vector<std::byte> expected(4 * c.stride);
        for (int v = 0; v < 4; ++v) {
            const Bytes one = c.vertex(sourceVertex(v));
            // Checks the table itself: the hand-built vertex must fill the stride exactly before
            // that many bytes are copied from it.
            ASSERT_EQ(one.size, c.stride);
            std::memcpy(expected.data() + v * c.stride, one.data.data(), c.stride);
        }
        EXPECT_EQ(m.vertexBytes, expected);
        EXPECT_EQ(m.indices, (std::vector<std::uint32_t>{0, 1, 2, 2, 1, 3}));
        EXPECT_EQ(m.attributes, (std::vector<DWORD>{1, 0}));
        // The source is untouched.
        EXPECT_EQ(readMesh(source.get()).fvf, kSourceFvf);
    }
}

TEST(MeshCloneTest, ClonesGoToThePoolAndIndexSizeAsked) {
    struct Case {
        DWORD sourceOptions, cloneOptions;
        D3DPOOL pool;
        D3DFORMAT indexFormat;
    };
    const Case cases[] = {
        {D3DXMESH_SYSTEMMEM, 0, D3DPOOL_DEFAULT, D3DFMT_INDEX16},
        {D3DXMESH_SYSTEMMEM, D3DXMESH_MANAGED | D3DXMESH_32BIT, D3DPOOL_MANAGED, D3DFMT_INDEX32},
        {D3DXMESH_MANAGED | D3DXMESH_32BIT, D3DXMESH_SYSTEMMEM, D3DPOOL_SYSTEMMEM, D3DFMT_INDEX16},
        {D3DXMESH_32BIT, D3DXMESH_32BIT, D3DPOOL_DEFAULT, D3DFMT_INDEX32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cloneOptions);
        // The clone goes to a second device, so the buffers recorded there are the clone's and not
        // the source's.
        MemoryDevice device, other;
        Ref<ID3DXMesh> source = sourceMesh(device, c.sourceOptions);
        // Sorted first, so there is a table to carry over.
        ASSERT_EQ(source->OptimizeInplace(D3DXMESHOPT_ATTRSORT, nullptr, nullptr, nullptr, nullptr), S_OK);
        Ref<ID3DXMesh> clone;
        // Keeps the source's own format, which lets the vertex bytes be compared directly further
        // down.
        ASSERT_EQ(source->CloneMeshFVF(c.cloneOptions, source->GetFVF(), &other, clone.put()), S_OK);
        EXPECT_EQ(clone->GetOptions(), c.cloneOptions);
        // Must hold before the two entries are indexed: the vertex buffer comes first, then the
        // index buffer.
        ASSERT_EQ(other.creations.size(), 2u);
        EXPECT_EQ(other.creations[0].pool, c.pool);
        EXPECT_EQ(other.creations[1].pool, c.pool);
        EXPECT_EQ(other.creations[1].format, c.indexFormat);
        Ref<IDirect3DDevice9> owner;
        ASSERT_EQ(clone->GetDevice(owner.put()), S_OK);
        EXPECT_EQ(owner.get(), &other);

        // Compared with the source as it now stands, not with the values first written, because
        // the sort may have moved faces and vertices.
        const MeshContents from = readMesh(source.get()), to = readMesh(clone.get());
        EXPECT_EQ(to.vertexBytes, from.vertexBytes);
        EXPECT_EQ(to.indices, from.indices);
        // The source was filled with {1, 0}; the sort put face 1 first and the clone keeps that
        // order.
        EXPECT_EQ(to.attributes, (std::vector<DWORD>{0, 1}));
        DWORD size = 0;
        // With a null table the call reports just the number of ranges, here one for each of the
        // two attributes.
        ASSERT_EQ(clone->GetAttributeTable(nullptr, &size), S_OK);
        EXPECT_EQ(size, 2u);
    }
}

TEST(MeshCloneTest, RefusedClonesHandOutNothing) {
    struct Case {
        const char* what;
        DWORD options, fvf;
        bool device, out;
        // Passed to the target device as the number of buffers it grants before refusing. The last
        // case grants one, so the vertex buffer succeeds and the index buffer does not.
        int creationsAllowed;
        HRESULT status;
    };
    const Case cases[] = {
        {"no position", 0, D3DFVF_NORMAL, true, true, -1, D3DERR_INVALIDCALL},
        {"reserved bit", 0, D3DFVF_XYZ | D3DFVF_RESERVED0, true, true, -1, D3DERR_INVALIDCALL},
        {"nine coordinate sets", 0, D3DFVF_XYZ | 0x900, true, true, -1, D3DERR_INVALIDCALL},
        {"unknown option", 0x00100000, kSourceFvf, true, true, -1, D3DERR_INVALIDCALL},
        {"null device", 0, kSourceFvf, false, true, -1, D3DERR_INVALIDCALL},
        {"null result", 0, kSourceFvf, true, false, -1, D3DERR_INVALIDCALL},
        {"device refuses the index buffer", 0, kSourceFvf, true, true, 1, D3DERR_OUTOFVIDEOMEMORY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryDevice device, target;
        // The limit is set on the target alone, so the source mesh can still be built on the other
        // device.
        target.creationsBeforeFailure = c.creationsAllowed;
        Ref<ID3DXMesh> source = sourceMesh(device);
        DebugCapture debug;
        Ref<ID3DXMesh> clone;
        EXPECT_EQ(source->CloneMeshFVF(c.options, c.fvf, c.device ? &target : nullptr, c.out ? clone.put() : nullptr),
                  c.status);
        EXPECT_FALSE(clone);
        // In the last case a vertex buffer already exists when the index buffer is refused, so
        // this shows that the failed clone released it.
        EXPECT_EQ(target.liveResources(), 0);
        EXPECT_NE(debug.text().find("CloneMeshFVF"), std::string::npos) << debug.text();
    }
}

TEST(MeshCloneTest, A32BitMeshTooLargeFor16BitIndicesStays32Bit) {
    MemoryDevice device;
    Ref<ID3DXMesh> big;
    // 70000 vertices are more than a 16-bit index can number.
    ASSERT_EQ(D3DXCreateMeshFVF(1, 70000, D3DXMESH_SYSTEMMEM | D3DXMESH_32BIT, D3DFVF_XYZ, &device, big.put()), S_OK);
    DebugCapture debug;
    Ref<ID3DXMesh> clone;
    // Leaving out D3DXMESH_32BIT asks for 16-bit indices, and the clone is refused even though no
    // index was ever written: the vertex count decides.
    EXPECT_EQ(big->CloneMeshFVF(D3DXMESH_SYSTEMMEM, D3DFVF_XYZ, &device, clone.put()), D3DERR_INVALIDCALL);
    EXPECT_FALSE(clone);
    ASSERT_EQ(big->CloneMeshFVF(D3DXMESH_SYSTEMMEM | D3DXMESH_32BIT, D3DFVF_XYZ, &device, clone.put()), S_OK);
    EXPECT_EQ(clone->GetNumVertices(), 70000u);
}

TEST(MeshQueryTest, BuffersAndDeviceComeWithAReference) {
    MemoryDevice device;
    Ref<ID3DXMesh> mesh = sourceMesh(device);
    // Taken after the mesh exists, so the mesh's own hold on the device is part of the baseline.
    const ULONG deviceRefs = device.references();
    {
        // The three references live in this inner block, and its end releases them before the
        // count is checked again.
        Ref<IDirect3DDevice9> owner;
        ASSERT_EQ(mesh->GetDevice(owner.put()), S_OK);
        EXPECT_EQ(device.references(), deviceRefs + 1);
        Ref<IDirect3DVertexBuffer9> vb;
        Ref<IDirect3DIndexBuffer9> ib;
        ASSERT_EQ(mesh->GetVertexBuffer(vb.put()), S_OK);
        ASSERT_EQ(mesh->GetIndexBuffer(ib.put()), S_OK);
        D3DVERTEXBUFFER_DESC vd{};
        D3DINDEXBUFFER_DESC id{};
        vb->GetDesc(&vd);
        ib->GetDesc(&id);
        // Four vertices of 32 bytes make 128, and six 16-bit indices make 12.
        EXPECT_EQ(vd.Size, 4u * 32u);
        EXPECT_EQ(vd.FVF, kSourceFvf);
        EXPECT_EQ(id.Size, 6u * 2u);
        EXPECT_EQ(id.Format, D3DFMT_INDEX16);
    }
    EXPECT_EQ(device.references(), deviceRefs);
    // A mesh holds its device until the mesh goes.
    mesh.reset();
    // What remains is the reference the device object started with.
    EXPECT_EQ(device.references(), 1u);
    EXPECT_EQ(device.liveResources(), 0);
}

TEST(MeshQueryTest, LocksPairWithUnlocks) {
    MemoryDevice device;
    Ref<ID3DXMesh> mesh = sourceMesh(device);
    DebugCapture debug;
    // Nothing is locked yet, so the unlock is refused.
    EXPECT_EQ(mesh->UnlockAttributeBuffer(), D3DERR_INVALIDCALL);
    DWORD* attributes = nullptr;
    ASSERT_EQ(mesh->LockAttributeBuffer(0, &attributes), S_OK);
    // A second lock is refused while the first is held. The refusal does not disturb the first,
    // whose unlock still succeeds on the next line.
    EXPECT_EQ(mesh->LockAttributeBuffer(0, &attributes), D3DERR_INVALIDCALL);
    EXPECT_EQ(mesh->UnlockAttributeBuffer(), S_OK);
    EXPECT_EQ(mesh->UnlockVertexBuffer(), D3DERR_INVALIDCALL);
    EXPECT_EQ(mesh->LockVertexBuffer(0, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(mesh->GetDeclaration(nullptr), D3DERR_INVALIDCALL);
    // Covers the locks taken while filling the mesh as well as the refused calls above.
    EXPECT_EQ(device.lockedResources(), 0);
}

TEST(MeshQueryTest, CreationRefusesWhatNoMeshCanBe) {
    struct Case {
        const char* what;
        DWORD faces, vertices, options, fvf;
    };
    // The last case needs 0x7FFFFFFF * 3 * 4 bytes for its indices, about 25.8 billion, far beyond
    // a 32-bit buffer length. A size computed in 32 bits would wrap.
    const Case cases[] = {
        {"no faces", 0, 3, D3DXMESH_SYSTEMMEM, D3DFVF_XYZ},
        {"no vertices", 1, 0, D3DXMESH_SYSTEMMEM, D3DFVF_XYZ},
        {"65536 vertices with 16-bit indices", 1, 65536, D3DXMESH_SYSTEMMEM, D3DFVF_XYZ},
        {"two pools for one buffer", 1, 3, D3DXMESH_VB_SYSTEMMEM | D3DXMESH_VB_MANAGED, D3DFVF_XYZ},
        {"buffer too large to address", 0x7FFFFFFF, 3, D3DXMESH_32BIT, D3DFVF_XYZ},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryDevice device;
        DebugCapture debug;
        Ref<ID3DXMesh> mesh;
        // Accepts any failure code, as the rule here is the refusal and not its exact status.
        EXPECT_TRUE(FAILED(D3DXCreateMeshFVF(c.faces, c.vertices, c.options, c.fvf, &device, mesh.put())));
        EXPECT_FALSE(mesh);
        // The arguments are turned down before the device is asked for a buffer.
        EXPECT_TRUE(device.creations.empty());
        EXPECT_NE(debug.text().find("D3DXCreateMeshFVF"), std::string::npos);
    }
}

}  // namespace

// QueryInterface on the D3DX objects: the effect, the mesh and the byte
// buffer each answer IUnknown and their interface chain with a reference
// taken and one identity, and refuse every other interface without one.
#include <gtest/gtest.h>

#include <d3dx9.h>

#include <set>
#include <string>
#include <vector>

#include "tests/platform/d3d9/device_fixture.h"

namespace {

using d3d9_device_test::countOf;
using d3d9_device_test::DeviceTest;
using d3d9_device_test::Ref;

// Asks several D3DX objects for each interface in one table and compares the answer, the reference
// count and the IUnknown identity with what is expected. The name in a table entry is the key that
// joins the parts: it is looked up in the set of interfaces a case lists and tells the case's
// callback which type to cast to. One test first proves the identifiers distinct, which the other
// relies on. That one creates an effect, two meshes and an adjacency buffer, then runs the whole
// table against each, undoing every reference before the next query.
struct KnownInterface {
    const char* name;
    // A reference, not a copy, so it must name an IID that lives as long as the table.
    const IID& iid;
};

// The D3DX interfaces, and Direct3D ones no D3DX object has.
const KnownInterface kKnown[] = {
    {"IUnknown", IID_IUnknown},
    {"ID3DXBuffer", IID_ID3DXBuffer},
    {"ID3DXBaseEffect", IID_ID3DXBaseEffect},
    {"ID3DXEffect", IID_ID3DXEffect},
    {"ID3DXBaseMesh", IID_ID3DXBaseMesh},
    {"ID3DXMesh", IID_ID3DXMesh},
    {"IDirect3DDevice9", IID_IDirect3DDevice9},
    {"IDirect3DResource9", IID_IDirect3DResource9},
    {"IDirect3DVertexBuffer9", IID_IDirect3DVertexBuffer9},
};

class D3dxInterfaceQueryTest : public DeviceTest {};

// If two identifiers were equal, the query test could expect one IID to be both answered and
// refused. Starting j at i + 1 visits each pair once: 9 entries give 36 comparisons.
TEST(D3dxInterfaceIdentifiers, AllDiffer) {
    for (std::size_t i = 0; i < std::size(kKnown); ++i)
        for (std::size_t j = i + 1; j < std::size(kKnown); ++j)
            EXPECT_FALSE(IsEqualIID(kKnown[i].iid, kKnown[j].iid)) << kKnown[i].name << " and " << kKnown[j].name;
}

TEST_F(D3dxInterfaceQueryTest, EffectMeshAndBufferAnswerTheirChains) {
    // Declared before the objects made from it, so it is destroyed after them.
    Ref<IDirect3DDevice9> device(createDevice());
    ASSERT_NE(device.get(), nullptr);
    Ref<ID3DXEffect> effect;
    ASSERT_EQ(D3DXCreateEffectFromFileA(device.get(), COVERMAP_MEDIA_DIR "/hlsl.fx", nullptr, nullptr, 0, nullptr,
                                        effect.out(), nullptr),
              S_OK)
        << joinedLines();
    Ref<ID3DXMesh> mesh;
    // The 2 faces requested here are what the \"created mesh\" callback counts.
    ASSERT_EQ(D3DXCreateMeshFVF(2, 4, D3DXMESH_SYSTEMMEM, D3DFVF_XYZ, device.get(), mesh.out()), S_OK) << joinedLines();
    Ref<ID3DXMesh> loaded;
    Ref<ID3DXBuffer> adjacency;
    // Of the optional outputs only the adjacency is requested; it supplies the ID3DXBuffer object
    // of the last case.
    ASSERT_EQ(D3DXLoadMeshFromXA(COVERMAP_MEDIA_DIR "/map.x", D3DXMESH_SYSTEMMEM, device.get(), adjacency.out(),
                                 nullptr, nullptr, nullptr, loaded.out()),
              S_OK)
        << joinedLines();

    struct Case {
        const char* what;
        // Borrowed from the Ref variables above, which keep the object alive during the loop.
        IUnknown* object;
        // IUnknown is left out, since the loop expects it of every object.
        std::set<std::string> interfaces;
        // A call through the interface handed out for `name`, to see it is that interface.
        bool (*usable)(const std::string& name, void* pointer);
    };
    const Case cases[] = {
        {"effect",
         effect.get(),
         {"ID3DXEffect", "ID3DXBaseEffect"},
         [](const std::string& name, void* p) {
             if (name == "ID3DXEffect") return static_cast<ID3DXEffect*>(p)->GetCurrentTechnique() != nullptr;
             if (name == "ID3DXBaseEffect")
                 return static_cast<ID3DXBaseEffect*>(p)->GetTechniqueByName("TShader") != nullptr;
             // Reached for IUnknown, which has no call of its own to try here.
             return true;
         }},
        {"created mesh",
         mesh.get(),
         {"ID3DXMesh", "ID3DXBaseMesh"},
         [](const std::string& name, void* p) {
             // GetNumFaces belongs to the base interface, so one call serves both names.
             if (name == "ID3DXMesh" || name == "ID3DXBaseMesh")
                 return static_cast<ID3DXBaseMesh*>(p)->GetNumFaces() == 2;
             return true;
         }},
        {"loaded mesh",
         loaded.get(),
         {"ID3DXMesh", "ID3DXBaseMesh"},
         [](const std::string& name, void* p) {
             // Locking the attribute buffer is a method ID3DXMesh adds to ID3DXBaseMesh, so this
             // call needs the derived interface.
             if (name == "ID3DXMesh") {
                 DWORD* attributes = nullptr;
                 auto* m = static_cast<ID3DXMesh*>(p);
                 if (m->LockAttributeBuffer(0, &attributes) != S_OK || attributes == nullptr) return false;
                 return m->UnlockAttributeBuffer() == S_OK;
             }
             if (name == "ID3DXBaseMesh") return static_cast<ID3DXBaseMesh*>(p)->GetNumVertices() > 4;
             return true;
         }},
        {"adjacency buffer",
         adjacency.get(),
         {"ID3DXBuffer"},
         [](const std::string& name, void* p) {
             if (name == "ID3DXBuffer") return static_cast<ID3DXBuffer*>(p)->GetBufferSize() > 0;
             return true;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        void* identity = nullptr;
        ASSERT_EQ(c.object->QueryInterface(IID_IUnknown, &identity), S_OK);
        ASSERT_NE(identity, nullptr);
        // Taken while `identity` holds its reference, so that one is part of the baseline.
        const ULONG before = countOf(c.object);
        for (const KnownInterface& known : kKnown) {
            const bool has = known.iid == IID_IUnknown || c.interfaces.count(known.name) != 0;
            // Starts as its own address, which is not null, so the null check below passes only if
            // a refused query really writes null.
            void* result = &result;
            const HRESULT hr = c.object->QueryInterface(known.iid, &result);
            if (!has) {
                EXPECT_EQ(hr, E_NOINTERFACE) << known.name;
                EXPECT_EQ(result, nullptr) << known.name;
                EXPECT_EQ(countOf(c.object), before) << known.name;
                continue;
            }
            ASSERT_EQ(hr, S_OK) << known.name;
            ASSERT_NE(result, nullptr) << known.name;
            EXPECT_EQ(countOf(c.object), before + 1) << known.name;
            EXPECT_TRUE(c.usable(known.name, result)) << known.name;
            void* again = nullptr;
            // COM requires the same IUnknown pointer whichever interface it is requested through.
            ASSERT_EQ(static_cast<IUnknown*>(result)->QueryInterface(IID_IUnknown, &again), S_OK);
            EXPECT_EQ(again, identity) << "IUnknown through " << known.name;
            // Both references go back here, or the next round's comparison with `before` would be
            // off.
            static_cast<IUnknown*>(again)->Release();
            static_cast<IUnknown*>(result)->Release();
        }
        EXPECT_EQ(countOf(c.object), before);
        // Drops the lines gathered so far, so that the check below concerns the null query alone.
        takeLines();
        // The same IID is used for all objects, even those without ID3DXMesh: a null result
        // pointer has to give E_POINTER, not E_NOINTERFACE.
        EXPECT_EQ(c.object->QueryInterface(IID_ID3DXMesh, nullptr), E_POINTER);
        EXPECT_EQ(countOf(c.object), before);
        // The line is expected under the most derived interface: both meshes give
        // \"ID3DXMesh::QueryInterface\", not the ID3DXBaseMesh name.
        expectOneLineFrom(std::string(c.interfaces.count("ID3DXEffect") ? "ID3DXEffect"
                                      : c.interfaces.count("ID3DXMesh") ? "ID3DXMesh"
                                                                        : "ID3DXBuffer") +
                          "::QueryInterface");
        // Released only after the last count check, because `before` includes this reference.
        static_cast<IUnknown*>(identity)->Release();
    }
}

}  // namespace

// QueryInterface on every object the Direct3D object and its device hand
// out: each answers IUnknown and every interface of its chain with a
// reference taken, the same IUnknown pointer whichever interface is asked,
// E_NOINTERFACE with a null result for any other interface and E_POINTER
// for a null out-pointer, neither taking a reference.
#include <d3d9.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "device_fixture.h"
#include "platform/d3d9/program_shaders.h"

namespace d3d9_device_test {
namespace {

using platform::shader::Instruction;
using platform::shader::Op;
using platform::shader::Program;
using platform::shader::ProgramKind;
using platform::shader::ValueType;

// An interface as a query hands it out, with a call only that interface has,
// so that a pointer of the wrong type would be caught.
struct KnownInterface {
    // Doubles as the key looked up in Object::interfaces, so the two spellings must agree exactly;
    // a mismatch makes the test expect E_NOINTERFACE for an interface the object does have.
    const char* name;
    const IID& iid;
    // Receives the pointer exactly as QueryInterface wrote it and casts it straight to the
    // interface, with no further query that could hide a wrong pointer.
    std::function<bool(void*)> usable;
};

// The sizes and counts checked in this table belong to the objects everyObject() makes: three
// texture levels, 96 bytes of vertices, 12 bytes of indices, two declaration elements. Change
// either side and the other has to follow.
const std::vector<KnownInterface>& knownInterfaces() {
    // Built on the first call and kept for the run, so the reference handed back stays valid. The
    // IUnknown check wants a count above one because the caller's own reference and the one the
    // query took must both be there.
    static const std::vector<KnownInterface> table = {
        {"IUnknown", IID_IUnknown, [](void* p) { return countOf(static_cast<IUnknown*>(p)) > 1; }},
        {"IDirect3D9", IID_IDirect3D9, [](void* p) { return static_cast<IDirect3D9*>(p)->GetAdapterCount() == 1; }},
        {"IDirect3DDevice9", IID_IDirect3DDevice9,
         [](void* p) { return static_cast<IDirect3DDevice9*>(p)->TestCooperativeLevel() == D3D_OK; }},
        {"IDirect3DResource9", IID_IDirect3DResource9,
         [](void* p) {
             // Surfaces, textures and both kinds of buffer all answer this interface, so four
             // types are accepted rather than one.
             const D3DRESOURCETYPE type = static_cast<IDirect3DResource9*>(p)->GetType();
             return type == D3DRTYPE_SURFACE || type == D3DRTYPE_TEXTURE || type == D3DRTYPE_VERTEXBUFFER ||
                    type == D3DRTYPE_INDEXBUFFER;
         }},
        {"IDirect3DBaseTexture9", IID_IDirect3DBaseTexture9,
         [](void* p) { return static_cast<IDirect3DBaseTexture9*>(p)->GetLevelCount() == 3; }},
        {"IDirect3DTexture9", IID_IDirect3DTexture9,
         [](void* p) {
             // Level 2 of the 8 x 8 texture is 2 wide: 8, 4, 2.
             D3DSURFACE_DESC desc{};
             return static_cast<IDirect3DTexture9*>(p)->GetLevelDesc(2, &desc) == D3D_OK && desc.Width == 2;
         }},
        {"IDirect3DSurface9", IID_IDirect3DSurface9,
         [](void* p) {
             // Five different surfaces are asked through this entry and their sizes differ, so
             // just a filled-in description is required.
             D3DSURFACE_DESC desc{};
             return static_cast<IDirect3DSurface9*>(p)->GetDesc(&desc) == D3D_OK && desc.Width > 0;
         }},
        {"IDirect3DVertexBuffer9", IID_IDirect3DVertexBuffer9,
         [](void* p) {
             D3DVERTEXBUFFER_DESC desc{};
             return static_cast<IDirect3DVertexBuffer9*>(p)->GetDesc(&desc) == D3D_OK && desc.Size == 96;
         }},
        {"IDirect3DIndexBuffer9", IID_IDirect3DIndexBuffer9,
         [](void* p) {
             D3DINDEXBUFFER_DESC desc{};
             return static_cast<IDirect3DIndexBuffer9*>(p)->GetDesc(&desc) == D3D_OK && desc.Size == 12;
         }},
        {"IDirect3DStateBlock9", IID_IDirect3DStateBlock9,
         [](void* p) { return static_cast<IDirect3DStateBlock9*>(p)->Capture() == D3D_OK; }},
        {"IDirect3DVertexDeclaration9", IID_IDirect3DVertexDeclaration9,
         [](void* p) {
             // A null array asks for the element count alone. The end marker is counted too, so
             // the single position element gives 2.
             UINT count = 0;
             return static_cast<IDirect3DVertexDeclaration9*>(p)->GetDeclaration(nullptr, &count) == D3D_OK &&
                    count == 2;
         }},
        {"IDirect3DVertexShader9", IID_IDirect3DVertexShader9,
         [](void* p) {
             // With a null buffer the call reports the size needed instead of copying code; the
             // test looks at the result code and not at the size.
             UINT size = 1;
             return static_cast<IDirect3DVertexShader9*>(p)->GetFunction(nullptr, &size) == D3D_OK;
         }},
        {"IDirect3DPixelShader9", IID_IDirect3DPixelShader9,
         [](void* p) {
             UINT size = 1;
             return static_cast<IDirect3DPixelShader9*>(p)->GetFunction(nullptr, &size) == D3D_OK;
         }},
    };
    return table;
}

// An identifier no object has.
constexpr IID kStranger = {0x12345678, 0x9abc, 0xdef0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef}};

// Only the fields a float constant needs are set; the others keep the defaults of Instruction.
Instruction constant(float value) {
    Instruction ins;
    ins.op = Op::Const;
    ins.type = ValueType::Float;
    ins.constFloat = value;
    return ins;
}

// A program whose one output, four constants, has the given semantic.
std::shared_ptr<const Program> constantProgram(ProgramKind kind, const char* semantic) {
    auto program = std::make_shared<Program>();
    program->kind = kind;
    program->entryPoint = "main";
    program->profile = kind == ProgramKind::Vertex ? "vs_2_0" : "ps_2_0";
    // The output below names these instructions by index, so values {0, 1, 2, 3} yields (0, 0, 0,
    // 1). Inserting an instruction in front means renumbering that list.
    program->code = {constant(0.0f), constant(0.0f), constant(0.0f), constant(1.0f)};
    platform::shader::OutputBinding output;
    output.semantic.name = semantic;
    output.values = {0, 1, 2, 3};
    program->outputs.push_back(output);
    return program;
}

class InterfaceQueryTest : public DeviceTest {
protected:
    struct Object {
        std::string what;
        IUnknown* object;  // the test holds one reference
        // Names from knownInterfaces() that the object must answer. IUnknown is left out because
        // the test adds it for every object.
        std::set<std::string> interfaces;
    };

    // Every kind of object, each through the interface it was made as.
    std::vector<Object> everyObject(IDirect3DDevice9* device) {
        // Each entry carries one reference that the calling test must release. The checks here are
        // EXPECT rather than ASSERT because a fatal assertion can only be used in a function
        // returning void.
        std::vector<Object> objects;
        objects.push_back({"Direct3D object", d3d(), {"IDirect3D9"}});
        // The Direct3D object and the device are borrowed from the fixture and the caller, so a
        // reference is added to each. Without it the Release that ends the test would drop a
        // reference somebody else owns.
        d3d()->AddRef();
        device->AddRef();
        objects.push_back({"device", device, {"IDirect3DDevice9"}});

        IDirect3DTexture9* texture = nullptr;
        // Three levels, 8, 4 and 2 wide, are what the base texture and texture entries of the
        // table look for.
        EXPECT_EQ(device->CreateTexture(8, 8, 3, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
        objects.push_back({"texture", texture, {"IDirect3DTexture9", "IDirect3DBaseTexture9", "IDirect3DResource9"}});
        IDirect3DSurface9* level = nullptr;
        EXPECT_EQ(texture->GetSurfaceLevel(1, &level), D3D_OK);
        objects.push_back({"texture level", level, {"IDirect3DSurface9", "IDirect3DResource9"}});
        IDirect3DSurface9* target = nullptr;
        EXPECT_EQ(device->CreateRenderTarget(16, 16, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE, &target, nullptr),
                  D3D_OK);
        objects.push_back({"render target", target, {"IDirect3DSurface9", "IDirect3DResource9"}});
        IDirect3DSurface9* backBuffer = nullptr;
        // This getter and the one for the depth buffer add a reference to a surface the device
        // already has, so these entries are released just like the created ones.
        EXPECT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer), D3D_OK);
        objects.push_back({"back buffer", backBuffer, {"IDirect3DSurface9", "IDirect3DResource9"}});
        IDirect3DSurface9* depth = nullptr;
        EXPECT_EQ(device->GetDepthStencilSurface(&depth), D3D_OK);
        objects.push_back({"depth buffer", depth, {"IDirect3DSurface9", "IDirect3DResource9"}});
        IDirect3DSurface9* plain = nullptr;
        EXPECT_EQ(device->CreateOffscreenPlainSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &plain, nullptr),
                  D3D_OK);
        objects.push_back({"offscreen surface", plain, {"IDirect3DSurface9", "IDirect3DResource9"}});

        IDirect3DVertexBuffer9* vertices = nullptr;
        // The 96 bytes are read back by the vertex buffer entry of the table, as the 12 bytes
        // below are by the index buffer entry.
        EXPECT_EQ(device->CreateVertexBuffer(96, 0, D3DFVF_XYZ, D3DPOOL_MANAGED, &vertices, nullptr), D3D_OK);
        objects.push_back({"vertex buffer", vertices, {"IDirect3DVertexBuffer9", "IDirect3DResource9"}});
        IDirect3DIndexBuffer9* indices = nullptr;
        EXPECT_EQ(device->CreateIndexBuffer(12, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indices, nullptr), D3D_OK);
        objects.push_back({"index buffer", indices, {"IDirect3DIndexBuffer9", "IDirect3DResource9"}});

        IDirect3DStateBlock9* block = nullptr;
        EXPECT_EQ(device->CreateStateBlock(D3DSBT_ALL, &block), D3D_OK);
        objects.push_back({"state block", block, {"IDirect3DStateBlock9"}});
        // One element and the end marker: the count of 2 that the declaration entry expects.
        const D3DVERTEXELEMENT9 elements[] = {
            {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
        IDirect3DVertexDeclaration9* declaration = nullptr;
        EXPECT_EQ(device->CreateVertexDeclaration(elements, &declaration), D3D_OK);
        objects.push_back({"vertex declaration", declaration, {"IDirect3DVertexDeclaration9"}});

        IDirect3DVertexShader9* vertexShader = nullptr;
        EXPECT_EQ(
            platform::d3d9::createVertexShader(device, constantProgram(ProgramKind::Vertex, "POSITION"), &vertexShader),
            D3D_OK);
        objects.push_back({"vertex shader", vertexShader, {"IDirect3DVertexShader9"}});
        IDirect3DPixelShader9* pixelShader = nullptr;
        EXPECT_EQ(platform::d3d9::createPixelShader(device, constantProgram(ProgramKind::Pixel, "COLOR"), &pixelShader),
                  D3D_OK);
        objects.push_back({"pixel shader", pixelShader, {"IDirect3DPixelShader9"}});
        // An object that could not be made has already failed an EXPECT above. Dropping its null
        // pointer lets the loops call through every entry without a check, and the shorter list is
        // caught where the size is compared with 14.
        std::erase_if(objects, [](const Object& o) { return o.object == nullptr; });
        return objects;
    }
};

TEST(InterfaceIdentifiers, AreThePublishedValuesAndAllDiffer) {
    // The values are written out here instead of taken from the header, so a mistake in the
    // header's constant cannot agree with itself.
    const IID unknown = {0x00000000, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
    EXPECT_TRUE(IsEqualIID(IID_IUnknown, unknown));
    const IID direct3d = {0x81bdcbca, 0x64d4, 0x426d, {0xae, 0x8d, 0xad, 0x01, 0x47, 0xf4, 0x27, 0x5c}};
    EXPECT_TRUE(IID_IDirect3D9 == direct3d);
    // The comparisons go through IsEqualIID, operator== and IsEqualGUID in turn, so all three
    // spellings are exercised.
    const std::vector<KnownInterface>& known = knownInterfaces();
    for (std::size_t i = 0; i < known.size(); ++i) {
        EXPECT_FALSE(IsEqualIID(known[i].iid, kStranger)) << known[i].name;
        // Starting at i + 1 compares each pair once and never an entry with itself.
        for (std::size_t j = i + 1; j < known.size(); ++j)
            EXPECT_FALSE(IsEqualIID(known[i].iid, known[j].iid)) << known[i].name << " and " << known[j].name;
    }
    // Every byte takes part in the comparison.
    for (int byte = 0; byte < 16; ++byte) {
        // A fresh copy on each pass, so exactly one byte differs from the real identifier.
        IID changed = direct3d;
        reinterpret_cast<unsigned char*>(&changed)[byte] ^= 1;
        EXPECT_FALSE(IsEqualGUID(changed, IID_IDirect3D9)) << "byte " << byte;
    }
}

TEST_F(InterfaceQueryTest, EveryObjectAnswersItsOwnInterfacesWithOneIdentity) {
    for (D3DDEVTYPE type : {D3DDEVTYPE_HAL, D3DDEVTYPE_REF}) {
        Ref<IDirect3DDevice9> device(createDevice(windowed(), type));
        ASSERT_NE(device.get(), nullptr);
        const std::vector<Object> objects = everyObject(device.get());
        // One entry per object pushed in everyObject(); adding a kind there means raising this
        // number. A shortfall prints the logged lines to show what failed.
        ASSERT_EQ(objects.size(), 14u) << joinedLines();
        for (const Object& o : objects) {
            SCOPED_TRACE(o.what + (type == D3DDEVTYPE_REF ? " (REF)" : " (HAL)"));
            void* identity = nullptr;
            // This pointer is the reference value for the identity checks and stays held through
            // the whole inner loop.
            ASSERT_EQ(o.object->QueryInterface(IID_IUnknown, &identity), S_OK);
            ASSERT_NE(identity, nullptr);
            // Taken after the identity query, so the reference held by identity is already part of
            // it and each comparison below sees only what its own query changed.
            const ULONG before = countOf(o.object);
            for (const KnownInterface& known : knownInterfaces()) {
                const bool has = known.iid == IID_IUnknown || o.interfaces.count(known.name) != 0;
                // Starts as its own address, which is not null, so a null afterwards proves that
                // the refused query wrote to it.
                void* result = &result;
                const HRESULT hr = o.object->QueryInterface(known.iid, &result);
                if (!has) {
                    EXPECT_EQ(hr, E_NOINTERFACE) << known.name;
                    EXPECT_EQ(result, nullptr) << known.name;
                    EXPECT_EQ(countOf(o.object), before) << "a refused " << known.name << " took a reference";
                    // A refused query left nothing to release, so the rest of the pass is for
                    // granted interfaces only.
                    continue;
                }
                ASSERT_EQ(hr, S_OK) << known.name;
                ASSERT_NE(result, nullptr) << known.name;
                // The reference must show on the object as it was made, even though it was handed
                // out through another interface.
                EXPECT_EQ(countOf(o.object), before + 1) << known.name << " took no reference";
                EXPECT_TRUE(known.usable(result)) << known.name << " is not that interface";
                // Through the interface just handed out, IUnknown is the same object.
                void* again = nullptr;
                // The cast needs no query because every COM interface begins with the methods of
                // IUnknown.
                ASSERT_EQ(static_cast<IUnknown*>(result)->QueryInterface(IID_IUnknown, &again), S_OK);
                EXPECT_EQ(again, identity) << "IUnknown through " << known.name;
                // Two references are out at this point, one from each query. Both go back before
                // the count is compared, so the next interface starts again from the same value.
                static_cast<IUnknown*>(again)->Release();
                static_cast<IUnknown*>(result)->Release();
                EXPECT_EQ(countOf(o.object), before) << known.name;
            }
            void* result = &result;
            EXPECT_EQ(o.object->QueryInterface(kStranger, &result), E_NOINTERFACE);
            EXPECT_EQ(result, nullptr);
            static_cast<IUnknown*>(identity)->Release();
        }
        // Released only after every object was examined and before the device's own Ref goes out
        // of scope, so the objects are let go while the device still exists.
        for (const Object& o : objects) o.object->Release();
    }
}

TEST_F(InterfaceQueryTest, ANullOutPointerIsTurnedAwayAndSaysSo) {
    Ref<IDirect3DDevice9> device(createDevice());
    ASSERT_NE(device.get(), nullptr);
    const std::vector<Object> objects = everyObject(device.get());
    // Throws away whatever creating the objects logged, so that the lines read in the loop come
    // from the null queries alone.
    takeLines();
    for (const Object& o : objects) {
        SCOPED_TRACE(o.what);
        const ULONG before = countOf(o.object);
        // One identifier every object supports and one that none does: both must give E_POINTER,
        // so the null pointer is noticed whether or not the interface exists.
        for (const IID* iid : {&IID_IUnknown, &kStranger})
            EXPECT_EQ(o.object->QueryInterface(*iid, nullptr), E_POINTER);
        EXPECT_EQ(countOf(o.object), before);
        const std::vector<std::string> lines = takeLines();
        // Two queries, one line each. The assertion is fatal because the next check indexes the
        // first line.
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_NE(lines[0].find("::QueryInterface: null interface pointer"), std::string::npos) << lines[0];
    }
    for (const Object& o : objects) o.object->Release();
}

}  // namespace
}  // namespace d3d9_device_test

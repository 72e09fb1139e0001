// Meshes loaded from X files: the reader's merged mesh turned into an
// ID3DXMesh whose vertex format holds what the file has, with the material,
// adjacency and effect-instance buffers the loader hands out.
#include <d3dx9.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/d3dx9/dx_buffer.h"
#include "platform/d3dx9/mesh_object.h"
#include "platform/d3dx9/xfile_reader.h"
#include "platform/kernel/call_boundary.h"

namespace {

using namespace platform::d3dx9;

// Loads a mesh file and delivers it as a Direct3D mesh plus the optional buffers the caller asked
// for. The exported function clears the outputs, checks the arguments and turns memory exceptions
// into a result code; loadMesh does the work between. It reads the file, creates and fills the
// mesh, builds the side buffers, and hands everything over only at the end. Until then Owned holds
// each COM object, so any early return or exception releases them and the caller's pointers stay
// null.
constexpr const char* kCaller = "D3DXLoadMeshFromXA";

void report(const std::string& what) { OutputDebugStringA((std::string(kCaller) + ": " + what).c_str()); }

// An object released at scope exit unless handed over.
template <typename T>
class Owned {
public:
    Owned() = default;
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned() {
        if (object_ != nullptr) object_->Release();
    }
    // For creation functions that return an object through a pointer. Use it only while nothing is
    // held, because an object already there would be overwritten without being released.
    T** put() { return &object_; }
    T* get() const { return object_; }
    // Passes the reference on to the caller. With a null `out` the object stays here and the
    // destructor releases it.
    void handTo(T** out) {
        if (out != nullptr) {
            *out = object_;
            // Without this the destructor would release the reference the caller now owns.
            object_ = nullptr;
        }
    }

private:
    T* object_ = nullptr;
};

D3DCOLOR packColor(const XColor& c) {
    // Clamping comes first, since a value outside 0 to 1 would spill into the neighbouring
    // channels once packed. 0.5 becomes 127.5 and rounds to 128.
    auto channel = [](float v) { return static_cast<DWORD>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    return D3DCOLOR_ARGB(channel(c.a), channel(c.r), channel(c.g), channel(c.b));
}

// Must agree with writeVertices: a flag set here without the matching bytes there, or the reverse,
// shifts every following vertex.
DWORD fvfFor(const XMeshData& mesh) {
    DWORD fvf = D3DFVF_XYZ;
    if (mesh.hasNormals) fvf |= D3DFVF_NORMAL;
    if (mesh.hasColors) fvf |= D3DFVF_DIFFUSE;
    if (mesh.hasTexCoords) fvf |= D3DFVF_TEX1;
    return fvf;
}

// The vertex layout fvfFor implies: position, normal, colour, coordinates.
void writeVertices(const XMeshData& mesh, std::byte* out) {
    for (const XVertex& v : mesh.vertices) {
        std::memcpy(out, &v.position, 12);
        out += 12;
        if (mesh.hasNormals) {
            std::memcpy(out, &v.normal, 12);
            out += 12;
        }
        if (mesh.hasColors) {
            const D3DCOLOR c = packColor(v.color);
            std::memcpy(out, &c, 4);
            out += 4;
        }
        if (mesh.hasTexCoords) {
            std::memcpy(out, &v.texCoord, 8);
            out += 8;
        }
    }
}

// Fills the vertex, index and attribute buffers in turn, each unlocked before the next is locked.
// A failed lock returns with the mesh partly filled, so the caller must discard it.
HRESULT fillMesh(const XMeshData& mesh, ID3DXMesh* target) {
    void* data = nullptr;
    HRESULT hr = target->LockVertexBuffer(0, &data);
    if (FAILED(hr)) return hr;
    writeVertices(mesh, static_cast<std::byte*>(data));
    target->UnlockVertexBuffer();

    hr = target->LockIndexBuffer(0, &data);
    if (FAILED(hr)) return hr;
    // The index width is taken from the mesh as created, because that decides how large its index
    // buffer is.
    const bool wide = (target->GetOptions() & D3DXMESH_32BIT) != 0;
    std::byte* out = static_cast<std::byte*>(data);
    for (const XTriangle& t : mesh.triangles)
        for (std::uint32_t v : t.vertices) {
            if (wide) {
                std::memcpy(out, &v, 4);
                out += 4;
            } else {
                // Keeps the low 16 bits, so a mesh with 16-bit indices depends on every vertex
                // index being at most 65535.
                const std::uint16_t v16 = static_cast<std::uint16_t>(v);
                std::memcpy(out, &v16, 2);
                out += 2;
            }
        }
    target->UnlockIndexBuffer();

    DWORD* attributes = nullptr;
    hr = target->LockAttributeBuffer(0, &attributes);
    if (FAILED(hr)) return hr;
    // Each face's material index becomes its attribute, so subset i is drawn with record i of the
    // material buffer.
    for (std::size_t f = 0; f < mesh.triangles.size(); ++f) attributes[f] = mesh.triangles[f].material;
    target->UnlockAttributeBuffer();
    return S_OK;
}

D3DMATERIAL9 materialFrom(const XMaterial& m) {
    D3DMATERIAL9 out{};
    out.Diffuse = {m.diffuse.r, m.diffuse.g, m.diffuse.b, m.diffuse.a};
    // X materials carry no ambient colour; it stays black for the program to choose.
    out.Specular = {m.specular.x, m.specular.y, m.specular.z, 1.0f};
    out.Emissive = {m.emissive.x, m.emissive.y, m.emissive.z, 1.0f};
    out.Power = m.power;
    return out;
}

// D3DXMATERIAL records followed by their texture names, each record's
// pTextureFilename pointing at its name inside the same buffer.
HRESULT makeMaterialBuffer(const std::vector<XMaterial>& materials, ID3DXBuffer** out) {
    std::size_t size = materials.size() * sizeof(D3DXMATERIAL);
    for (const XMaterial& m : materials)
        if (!m.textureFileName.empty()) size += m.textureFileName.size() + 1;
    // Buffer sizes are DWORDs, and a larger total would be cut short by the cast below.
    if (size > 0xFFFFFFFFu) return E_OUTOFMEMORY;
    HRESULT hr = createBuffer(static_cast<DWORD>(size), out);
    if (FAILED(hr)) return hr;
    auto* base = static_cast<std::byte*>((*out)->GetBufferPointer());
    auto* records = reinterpret_cast<D3DXMATERIAL*>(base);
    char* names = reinterpret_cast<char*>(base + materials.size() * sizeof(D3DXMATERIAL));
    for (std::size_t i = 0; i < materials.size(); ++i) {
        records[i].MatD3D = materialFrom(materials[i]);
        // A null pointer, not an empty string, marks a material without a texture.
        records[i].pTextureFilename = nullptr;
        const std::string& name = materials[i].textureFileName;
        if (!name.empty()) {
            std::memcpy(names, name.c_str(), name.size() + 1);
            records[i].pTextureFilename = names;
            names += name.size() + 1;
        }
    }
    return S_OK;
}

// Writes one instance per material, each with no effect file and no default parameters, so the
// array can be indexed like the material buffer.
HRESULT makeEffectInstanceBuffer(std::size_t count, ID3DXBuffer** out) {
    HRESULT hr = createBuffer(static_cast<DWORD>(count * sizeof(D3DXEFFECTINSTANCE)), out);
    if (FAILED(hr)) return hr;
    auto* instances = static_cast<D3DXEFFECTINSTANCE*>((*out)->GetBufferPointer());
    for (std::size_t i = 0; i < count; ++i) instances[i] = D3DXEFFECTINSTANCE{nullptr, 0, nullptr};
    return S_OK;
}

HRESULT loadMesh(LPCSTR pFilename, DWORD options, IDirect3DDevice9* device, ID3DXBuffer** ppAdjacency,
                 ID3DXBuffer** ppMaterials, ID3DXBuffer** ppEffectInstances, DWORD* pNumMaterials, ID3DXMesh** ppMesh) {
    XFileResult file = readXFileFromPath(pFilename);
    switch (file.status) {
    case XFileStatus::Ok: break;
    case XFileStatus::NotFound: report(file.message); return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    case XFileStatus::OutOfMemory: platform::kernel::reportOutOfMemory(kCaller, pFilename); return E_OUTOFMEMORY;
    case XFileStatus::InvalidData: report(file.message); return D3DXERR_INVALIDDATA;
    }
    XMeshData& mesh = file.mesh;
    if (mesh.triangles.empty() || mesh.vertices.empty()) {
        report(std::string(pFilename) + ": the file holds no mesh with faces");
        return D3DXERR_LOADEDMESHHASNODATA;
    }
    // Keeps the face and vertex counts within a DWORD, and three entries per face as well, before
    // the casts below.
    if (mesh.triangles.size() > 0xFFFFFFFFu / 3 || mesh.vertices.size() > 0xFFFFFFFFu) {
        report(std::string(pFilename) + ": the mesh is too large");
        return E_OUTOFMEMORY;
    }
    // A file without materials still draws: its faces form subset 0 of one
    // opaque white material without a texture.
    if (mesh.materials.empty()) mesh.materials.push_back(XMaterial{});

    Owned<ID3DXMesh> target;
    HRESULT hr = createMesh(static_cast<DWORD>(mesh.triangles.size()), static_cast<DWORD>(mesh.vertices.size()),
                            options, fvfFor(mesh), device, target.put(), kCaller);
    if (FAILED(hr)) return hr;
    hr = fillMesh(mesh, target.get());
    if (FAILED(hr)) {
        report(std::string(pFilename) + ": the mesh's buffers could not be locked");
        return hr;
    }

    Owned<ID3DXBuffer> adjacency, materials, instances;
    // hr is a success code here, and each following step runs only while it stays one. Buffers the
    // caller did not ask for are not built.
    if (ppAdjacency != nullptr) {
        // Uses the same triangle order that fillMesh wrote, so the entries line up with the faces
        // of the mesh.
        const std::vector<std::uint32_t> neighbours = buildAdjacency(mesh);
        hr = createBuffer(static_cast<DWORD>(neighbours.size() * sizeof(DWORD)), adjacency.put());
        if (SUCCEEDED(hr))
            std::memcpy(adjacency.get()->GetBufferPointer(), neighbours.data(), neighbours.size() * sizeof(DWORD));
    }
    if (SUCCEEDED(hr) && ppMaterials != nullptr) hr = makeMaterialBuffer(mesh.materials, materials.put());
    if (SUCCEEDED(hr) && ppEffectInstances != nullptr)
        hr = makeEffectInstanceBuffer(mesh.materials.size(), instances.put());
    if (FAILED(hr)) {
        report(std::string(pFilename) + ": out of memory for the mesh's buffers");
        return hr;
    }
    // Nothing below can fail, so the caller gets either all requested objects or none.
    adjacency.handTo(ppAdjacency);
    materials.handTo(ppMaterials);
    instances.handTo(ppEffectInstances);
    // Counts the default material too: a file without materials reports 1.
    if (pNumMaterials != nullptr) *pNumMaterials = static_cast<DWORD>(mesh.materials.size());
    target.handTo(ppMesh);
    return S_OK;
}

}  // namespace

HRESULT WINAPI D3DXLoadMeshFromXA(LPCSTR pFilename, DWORD Options, LPDIRECT3DDEVICE9 pD3DDevice,
                                  LPD3DXBUFFER* ppAdjacency, LPD3DXBUFFER* ppMaterials, LPD3DXBUFFER* ppEffectInstances,
                                  DWORD* pNumMaterials, LPD3DXMESH* ppMesh) {
    // Outputs are cleared before the arguments are checked, so they hold null or zero on every
    // failure, including an invalid call.
    if (ppAdjacency) *ppAdjacency = nullptr;
    if (ppMaterials) *ppMaterials = nullptr;
    if (ppEffectInstances) *ppEffectInstances = nullptr;
    if (pNumMaterials) *pNumMaterials = 0;
    if (ppMesh) *ppMesh = nullptr;
    if (!pFilename || !pD3DDevice || !ppMesh) {
        report("null file name, device or mesh pointer");
        return D3DERR_INVALIDCALL;
    }
    // A caller of this API expects an HRESULT, so running out of memory is converted here instead
    // of leaving as an exception.
    try {
        return loadMesh(pFilename, Options, pD3DDevice, ppAdjacency, ppMaterials, ppEffectInstances, pNumMaterials,
                        ppMesh);
    } catch (const std::bad_alloc&) {
        platform::kernel::reportOutOfMemory(kCaller, pFilename);
        return E_OUTOFMEMORY;
    }
}

// X files loaded as meshes on the platform's own device (D3DXLoadMeshFromXA
// reads a file, so each input is written to a scratch file), then optimised
// with the adjacency the loader gives and cloned into the managed pool, as the
// program does with its terrain. A mesh that loads holds the reader's
// triangles and materials, index for index.
#include <d3dx9.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/d3dx9/xfile_reader.h"
#include "tests/fuzz/fuzz_device.h"
#include "tests/fuzz/fuzz_scratch.h"

// Holds the loader to what the reader makes of the same bytes: each input is loaded once from the
// scratch file through D3DX and once from memory, and the two are compared. The comparison has to
// come before OptimizeInplace, which may reorder faces and indices. A refused file ends the run
// early with 0, while a broken expectation aborts, which the fuzzer records as a crash. The device
// is asked for here before the first input, and each run asks fuzzDevice for it again.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    covermap_fuzz::fuzzDevice();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    IDirect3DDevice9* device = covermap_fuzz::fuzzDevice();
    const std::string path = covermap_fuzz::writeScratchFile("mesh.x", data, size);
    ID3DXMesh* mesh = nullptr;
    ID3DXBuffer* adjacency = nullptr;
    ID3DXBuffer* materials = nullptr;
    DWORD materialCount = 0;
    const HRESULT hr = D3DXLoadMeshFromXA(path.c_str(), D3DXMESH_SYSTEMMEM, device, &adjacency, &materials, nullptr,
                                          &materialCount, &mesh);
    if (FAILED(hr)) {
        // A failed load must leave the three pointers null as they were set above, because this
        // path returns without releasing anything.
        if (mesh != nullptr || adjacency != nullptr || materials != nullptr) std::abort();
        return 0;
    }
    if (mesh == nullptr || adjacency == nullptr) std::abort();
    // One DWORD for each edge of each triangle: two faces give 2 * 3 * 4 = 24 bytes.
    if (adjacency->GetBufferSize() != mesh->GetNumFaces() * 3 * sizeof(DWORD)) std::abort();
    if (materialCount == 0 || materials == nullptr || materials->GetBufferSize() < materialCount * sizeof(D3DXMATERIAL))
        std::abort();

    const platform::d3dx9::XFileResult read =
        platform::d3dx9::readXFile(std::span(reinterpret_cast<const std::byte*>(data), size), "mesh.x");
    if (read.status != platform::d3dx9::XFileStatus::Ok) std::abort();
    const platform::d3dx9::XMeshData& expected = read.mesh;
    // A file without materials still loads with one, so zero in the reader's list is matched by a
    // count of 1.
    if (mesh->GetNumFaces() != expected.triangles.size() || mesh->GetNumVertices() != expected.vertices.size() ||
        materialCount != std::max<std::size_t>(1, expected.materials.size()))
        std::abort();
    void* indices = nullptr;
    DWORD* attributes = nullptr;
    if (FAILED(mesh->LockIndexBuffer(D3DLOCK_READONLY, &indices))) std::abort();
    if (FAILED(mesh->LockAttributeBuffer(D3DLOCK_READONLY, &attributes))) std::abort();
    // The lock hands out untyped memory and only the option bit tells the index width; 16-bit
    // indices read as 32-bit ones would come out joined in pairs.
    const bool wide = (mesh->GetOptions() & D3DXMESH_32BIT) != 0;
    for (std::size_t f = 0; f < expected.triangles.size(); ++f) {
        for (std::size_t k = 0; k < 3; ++k) {
            const std::size_t i = f * 3 + k;
            const std::uint32_t index =
                wide ? static_cast<const std::uint32_t*>(indices)[i] : static_cast<const std::uint16_t*>(indices)[i];
            if (index != expected.triangles[f].vertices[k]) std::abort();
        }
        if (attributes[f] != expected.triangles[f].material) std::abort();
    }
    mesh->UnlockAttributeBuffer();
    mesh->UnlockIndexBuffer();

    if (SUCCEEDED(mesh->OptimizeInplace(D3DXMESHOPT_COMPACT | D3DXMESHOPT_ATTRSORT | D3DXMESHOPT_VERTEXCACHE,
                                        static_cast<const DWORD*>(adjacency->GetBufferPointer()), nullptr, nullptr,
                                        nullptr))) {
        DWORD ranges = 0;
        mesh->GetAttributeTable(nullptr, &ranges);
        ID3DXMesh* clone = nullptr;
        if (SUCCEEDED(mesh->CloneMeshFVF(D3DXMESH_MANAGED, mesh->GetFVF(), device, &clone))) {
            if (clone->GetNumFaces() != mesh->GetNumFaces()) std::abort();
            clone->Release();
        }
    }
    mesh->Release();
    adjacency->Release();
    if (materials != nullptr) materials->Release();
    return 0;
}

// X files loaded as meshes on the platform's own device (D3DXLoadMeshFromXA
// reads a file, so each input is written to a scratch file), then optimised
// with the adjacency the loader gives and cloned into the managed pool, as the
// program does with its terrain.
#include <d3dx9.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "tests/fuzz/fuzz_device.h"
#include "tests/fuzz/fuzz_scratch.h"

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
        if (mesh != nullptr || adjacency != nullptr || materials != nullptr) std::abort();
        return 0;
    }
    if (mesh == nullptr || adjacency == nullptr) std::abort();
    if (adjacency->GetBufferSize() != mesh->GetNumFaces() * 3 * sizeof(DWORD)) std::abort();
    if (materialCount != 0 && (materials == nullptr || materials->GetBufferSize() < materialCount * sizeof(D3DXMATERIAL)))
        std::abort();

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

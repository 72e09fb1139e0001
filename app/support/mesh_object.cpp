// The mesh object: loading, optimising, cloning for the device and release.
#include "support/mesh_object.h"

#include <new>

#include "support/media_search.h"

// Keeps a mesh in two copies: a source in system memory with its materials and textures, and a
// clone made for the device. Create loads the source, RestoreDeviceResources makes the clone from
// it, InvalidateDeviceResources drops the clone before a device reset, and Destroy frees both.
// Create must come before the first restore, and a restore needs an invalidate before the next
// one, because the clone pointer is overwritten.
CMeshObject::CMeshObject()
    : pSourceMesh(NULL), pDeviceMesh(NULL), dwMaterialCount(0), pMaterialArray(NULL), ppTextureArray(NULL) {}

CMeshObject::~CMeshObject() { Destroy(); }

HRESULT CMeshObject::Create(LPDIRECT3DDEVICE9 pDevice, const char* strFilename) {
    char strPath[MAX_PATH];
    // A miss leaves the name in strPath, and the loader then reports it.
    FindMediaFile(strPath, MAX_PATH, strFilename);

    ID3DXBuffer* pAdjacencyBuffer = NULL;
    ID3DXBuffer* pMtrlBuffer = NULL;
    HRESULT hr = D3DXLoadMeshFromXA(strPath, D3DXMESH_SYSTEMMEM, pDevice, &pAdjacencyBuffer, &pMtrlBuffer, NULL,
                                    &dwMaterialCount, &pSourceMesh);
    if (FAILED(hr)) return hr;

    // The loader's adjacency is what the reordering works from; attribute sorting gathers the
    // faces of each material into one range, so a subset can be drawn in one call.
    hr = pSourceMesh->OptimizeInplace(
        D3DXMESHOPT_COMPACT | D3DXMESHOPT_ATTRSORT | D3DXMESHOPT_VERTEXCACHE,
        pAdjacencyBuffer != NULL ? (const DWORD*)pAdjacencyBuffer->GetBufferPointer() : NULL, NULL, NULL, NULL);
    if (FAILED(hr)) {
        if (pAdjacencyBuffer != NULL) pAdjacencyBuffer->Release();
        if (pMtrlBuffer != NULL) pMtrlBuffer->Release();
        return hr;
    }

    hr = S_OK;
    if (pMtrlBuffer != NULL && dwMaterialCount > 0) {
        pMaterialArray = new (std::nothrow) D3DMATERIAL9[dwMaterialCount];
        // The texture array is allocated only once the material array exists, so a non-NULL
        // ppTextureArray means the loop below fills every entry and Destroy never reads an unset
        // one.
        if (pMaterialArray != NULL) ppTextureArray = new (std::nothrow) IDirect3DTexture9*[dwMaterialCount];
        if (pMaterialArray == NULL || ppTextureArray == NULL) {
            hr = E_OUTOFMEMORY;
        } else {
            const D3DXMATERIAL* pMaterials = (const D3DXMATERIAL*)pMtrlBuffer->GetBufferPointer();
            for (DWORD i = 0; i < dwMaterialCount; i++) {
                pMaterialArray[i] = pMaterials[i].MatD3D;
                ppTextureArray[i] = NULL;
                if (pMaterials[i].pTextureFilename != NULL) {
                    char strTextureTemp[MAX_PATH];
                    char strTexture[MAX_PATH];
                    CopyString(strTextureTemp, pMaterials[i].pTextureFilename, MAX_PATH);
                    FindMediaFile(strTexture, MAX_PATH, strTextureTemp);
                    // A texture that cannot be loaded leaves its subset untextured.
                    if (FAILED(D3DXCreateTextureFromFileA(pDevice, strTexture, &ppTextureArray[i])))
                        ppTextureArray[i] = NULL;
                }
            }
        }
    }

    if (pAdjacencyBuffer != NULL) pAdjacencyBuffer->Release();
    if (pMtrlBuffer != NULL) pMtrlBuffer->Release();
    return hr;
}

HRESULT CMeshObject::RestoreDeviceResources(LPDIRECT3DDEVICE9 pDevice) {
    if (pSourceMesh == NULL) return E_FAIL;
    // Option 0 puts the clone in the default pool, which a device reset does not preserve; the
    // system-memory source lets it be rebuilt without reading the file again.
    if (FAILED(pSourceMesh->CloneMeshFVF(0, pSourceMesh->GetFVF(), pDevice, &pDeviceMesh))) return E_FAIL;
    return S_OK;
}

HRESULT CMeshObject::InvalidateDeviceResources() {
    if (pDeviceMesh != NULL) {
        pDeviceMesh->Release();
        pDeviceMesh = NULL;
    }
    return S_OK;
}

HRESULT CMeshObject::Destroy() {
    InvalidateDeviceResources();
    if (ppTextureArray != NULL) {
        // dwMaterialCount bounds this loop, so it is zeroed only at the end. Cleared pointers make
        // a second Destroy, such as the destructor's, do nothing.
        for (DWORD i = 0; i < dwMaterialCount; i++) {
            if (ppTextureArray[i] != NULL) {
                ppTextureArray[i]->Release();
                ppTextureArray[i] = NULL;
            }
        }
        delete[] ppTextureArray;
        ppTextureArray = NULL;
    }
    if (pMaterialArray != NULL) {
        delete[] pMaterialArray;
        pMaterialArray = NULL;
    }
    if (pSourceMesh != NULL) {
        pSourceMesh->Release();
        pSourceMesh = NULL;
    }
    dwMaterialCount = 0;
    return S_OK;
}

// CMeshObject: one mesh loaded from an X file with its materials and one
// texture per material, following the device lifecycle: a system-memory copy
// per device creation and a default-pool clone per restore.
#pragma once

#include <windows.h>
#include <d3dx9.h>

class CMeshObject {
public:
    CMeshObject();
    virtual ~CMeshObject();

    HRESULT Create(LPDIRECT3DDEVICE9 pDevice, const char* strFilename);
    HRESULT RestoreDeviceResources(LPDIRECT3DDEVICE9 pDevice);
    HRESULT InvalidateDeviceResources();
    HRESULT Destroy();

    ID3DXMesh* pSourceMesh;
    ID3DXMesh* pDeviceMesh;
    DWORD dwMaterialCount;
    D3DMATERIAL9* pMaterialArray;
    IDirect3DTexture9** ppTextureArray;
};

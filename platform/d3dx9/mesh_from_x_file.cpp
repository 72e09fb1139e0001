// Meshes loaded from X files. The X file reader is not part of the platform
// yet: every call fails with E_NOTIMPL and says so on the debug output.
#include <d3dx9.h>

#include <string>

HRESULT WINAPI D3DXLoadMeshFromXA(LPCSTR pFilename, DWORD, LPDIRECT3DDEVICE9 pD3DDevice, LPD3DXBUFFER* ppAdjacency,
                                  LPD3DXBUFFER* ppMaterials, LPD3DXBUFFER* ppEffectInstances, DWORD* pNumMaterials,
                                  LPD3DXMESH* ppMesh) {
    if (ppAdjacency) *ppAdjacency = nullptr;
    if (ppMaterials) *ppMaterials = nullptr;
    if (ppEffectInstances) *ppEffectInstances = nullptr;
    if (pNumMaterials) *pNumMaterials = 0;
    if (ppMesh) *ppMesh = nullptr;
    if (!pFilename || !pD3DDevice || !ppMesh) {
        OutputDebugStringA("D3DXLoadMeshFromXA: null file name, device or mesh pointer");
        return D3DERR_INVALIDCALL;
    }
    std::string line = std::string("D3DXLoadMeshFromXA(\"") + pFilename +
                       "\"): X files are not supported by this platform yet";
    OutputDebugStringA(line.c_str());
    return E_NOTIMPL;
}

// D3DX's creation of empty cube and volume textures: the device's own calls,
// with D3DX's "default" level count meaning the full chain.
#include <d3dx9.h>

#include <string>

namespace {

// Creates empty cube and volume textures by checking the pointers and passing the rest to the
// device, whose result is returned as it is. D3DX_DEFAULT becomes 0, which the device takes as the
// whole mip chain, and any other count goes through unchanged. The output pointer is nulled before
// the checks, so a refused call leaves null there.
UINT levelsFor(UINT mipLevels) { return mipLevels == D3DX_DEFAULT ? 0 : mipLevels; }

// Used only for null pointers; sizes, formats and pools are left for the device to judge.
HRESULT refuse(const char* function, const char* what) {
    OutputDebugStringA((std::string(function) + ": " + what).c_str());
    return D3DERR_INVALIDCALL;
}

}  // namespace

HRESULT WINAPI D3DXCreateCubeTexture(LPDIRECT3DDEVICE9 pDevice, UINT Size, UINT MipLevels, DWORD Usage,
                                     D3DFORMAT Format, D3DPOOL Pool, LPDIRECT3DCUBETEXTURE9* ppCubeTexture) {
    if (ppCubeTexture != nullptr) *ppCubeTexture = nullptr;
    if (pDevice == nullptr || ppCubeTexture == nullptr)
        return refuse("D3DXCreateCubeTexture", "null device or texture pointer");
    return pDevice->CreateCubeTexture(Size, levelsFor(MipLevels), Usage, Format, Pool, ppCubeTexture, nullptr);
}

HRESULT WINAPI D3DXCreateVolumeTexture(LPDIRECT3DDEVICE9 pDevice, UINT Width, UINT Height, UINT Depth, UINT MipLevels,
                                       DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                       LPDIRECT3DVOLUMETEXTURE9* ppVolumeTexture) {
    if (ppVolumeTexture != nullptr) *ppVolumeTexture = nullptr;
    if (pDevice == nullptr || ppVolumeTexture == nullptr)
        return refuse("D3DXCreateVolumeTexture", "null device or texture pointer");
    return pDevice->CreateVolumeTexture(Width, Height, Depth, levelsFor(MipLevels), Usage, Format, Pool,
                                        ppVolumeTexture, nullptr);
}

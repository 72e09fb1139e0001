// Textures made from image files. The image decoding path is not part of the
// platform yet: every call fails with E_NOTIMPL and says so on the debug output.
#include <d3dx9.h>

#include <string>

HRESULT WINAPI D3DXCreateTextureFromFileA(LPDIRECT3DDEVICE9 pDevice, LPCSTR pSrcFile,
                                          LPDIRECT3DTEXTURE9* ppTexture) {
    if (ppTexture) *ppTexture = nullptr;
    if (!pDevice || !pSrcFile || !ppTexture) {
        OutputDebugStringA("D3DXCreateTextureFromFileA: null device, file name or texture pointer");
        return D3DERR_INVALIDCALL;
    }
    std::string line = std::string("D3DXCreateTextureFromFileA(\"") + pSrcFile +
                       "\"): image files are not supported by this platform yet";
    OutputDebugStringA(line.c_str());
    return E_NOTIMPL;
}

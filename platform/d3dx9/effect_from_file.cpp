// Effects compiled from effect files. The shading-language compiler is not
// part of the platform yet: every call fails with E_NOTIMPL and says so on the
// debug output, so a program reports the failure instead of drawing garbage.
#include <d3dx9.h>

#include <string>

HRESULT WINAPI D3DXCreateEffectFromFileA(LPDIRECT3DDEVICE9 pDevice, LPCSTR pSrcFile, const D3DXMACRO*,
                                         LPD3DXINCLUDE, DWORD, LPD3DXEFFECTPOOL, LPD3DXEFFECT* ppEffect,
                                         LPD3DXBUFFER* ppCompilationErrors) {
    if (ppEffect) *ppEffect = nullptr;
    if (ppCompilationErrors) *ppCompilationErrors = nullptr;
    if (!pDevice || !pSrcFile || !ppEffect) {
        OutputDebugStringA("D3DXCreateEffectFromFileA: null device, file name or effect pointer");
        return D3DERR_INVALIDCALL;
    }
    std::string line = std::string("D3DXCreateEffectFromFileA(\"") + pSrcFile +
                       "\"): effects are not supported by this platform yet";
    OutputDebugStringA(line.c_str());
    return E_NOTIMPL;
}

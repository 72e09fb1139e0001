// The D3DX entry points for tests: they run what the test installed.
#include "fake_d3dx.h"

// One instance serves the whole test program, so installed hooks and counts carry over between
// tests until something assigns them anew.
FakeD3DX g_fakeD3DX;

HRESULT WINAPI D3DXLoadMeshFromXA(LPCSTR pFilename, DWORD Options, LPDIRECT3DDEVICE9, LPD3DXBUFFER* ppAdjacency,
                                  LPD3DXBUFFER* ppMaterials, LPD3DXBUFFER*, DWORD* pNumMaterials, LPD3DXMESH* ppMesh) {
    // Counted before the hook check, so a call that ends in E_NOTIMPL still counts.
    ++g_fakeD3DX.loadMeshCalls;
    if (!g_fakeD3DX.loadMesh) return E_NOTIMPL;
    return g_fakeD3DX.loadMesh(pFilename, Options, ppAdjacency, ppMaterials, pNumMaterials, ppMesh);
}

// The device, macros, include handler and pool are left unnamed and do not reach the hook.
HRESULT WINAPI D3DXCreateEffectFromFileA(LPDIRECT3DDEVICE9, LPCSTR pSrcFile, const D3DXMACRO*, LPD3DXINCLUDE,
                                         DWORD Flags, LPD3DXEFFECTPOOL, LPD3DXEFFECT* ppEffect,
                                         LPD3DXBUFFER* ppCompilationErrors) {
    ++g_fakeD3DX.createEffectCalls;
    if (!g_fakeD3DX.createEffect) return E_NOTIMPL;
    return g_fakeD3DX.createEffect(pSrcFile, Flags, ppEffect, ppCompilationErrors);
}

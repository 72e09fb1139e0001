// Effect files created on the platform's own device (D3DXCreateEffectFromFileA
// reads a file, so each input is written to a scratch file); an effect that
// compiles draws a triangle with every pass of every technique, so that its
// programs run on the device, and has its state restored.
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
    const std::string path = covermap_fuzz::writeScratchFile("effect.fx", data, size);
    ID3DXEffect* effect = nullptr;
    ID3DXBuffer* errors = nullptr;
    const HRESULT hr = D3DXCreateEffectFromFileA(device, path.c_str(), nullptr, nullptr, 0, nullptr, &effect, &errors);
    if (FAILED(hr)) {
        // A failure says why, and hands out no effect.
        if (effect != nullptr || errors == nullptr || errors->GetBufferSize() == 0) std::abort();
        errors->Release();
        return 0;
    }
    if (effect == nullptr) std::abort();
    if (errors != nullptr) errors->Release();
    struct Vertex {
        float x, y, z, nx, ny, nz, u, v;
    };
    const Vertex triangle[3] = {
        {-1, -1, 0.5f, 0, 0, -1, 0, 1}, {0, 1, 0.5f, 0, 0, -1, 0.5f, 0}, {1, -1, 0.5f, 0, 0, -1, 1, 1}};
    device->BeginScene();
    device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
    for (UINT t = 0; t < 8; ++t) {
        D3DXHANDLE technique = effect->GetTechnique(t);
        if (technique == nullptr) break;
        if (FAILED(effect->SetTechnique(technique))) continue;
        UINT passes = 0;
        if (FAILED(effect->Begin(&passes, 0))) continue;
        for (UINT p = 0; p < passes && p < 8; ++p)
            if (SUCCEEDED(effect->Pass(p))) device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof(Vertex));
        effect->End();
    }
    device->EndScene();
    // Waits for the draws, so that their work belongs to this input.
    IDirect3DSurface9* target = nullptr;
    if (SUCCEEDED(device->GetRenderTarget(0, &target))) {
        D3DLOCKED_RECT locked{};
        if (SUCCEEDED(target->LockRect(&locked, nullptr, D3DLOCK_READONLY))) target->UnlockRect();
        target->Release();
    }
    effect->Release();
    return 0;
}

// Effect files created on the platform's own device (D3DXCreateEffectFromFileA
// reads a file, so each input is written to a scratch file); an effect that
// compiles has every pass of every technique applied and its state restored.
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
    for (UINT t = 0; t < 8; ++t) {
        D3DXHANDLE technique = effect->GetTechnique(t);
        if (technique == nullptr) break;
        if (FAILED(effect->SetTechnique(technique))) continue;
        UINT passes = 0;
        if (FAILED(effect->Begin(&passes, 0))) continue;
        for (UINT p = 0; p < passes && p < 8; ++p) effect->Pass(p);
        effect->End();
    }
    effect->Release();
    return 0;
}

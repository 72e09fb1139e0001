// Image files loaded as textures on the platform's own device
// (D3DXCreateTextureFromFileA reads a file, so each input is written to a
// scratch file); a texture that loads has every level locked and read.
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
    const std::string path = covermap_fuzz::writeScratchFile("texture.img", data, size);
    IDirect3DTexture9* texture = nullptr;
    if (FAILED(D3DXCreateTextureFromFileA(device, path.c_str(), &texture))) {
        if (texture != nullptr) std::abort();
        return 0;
    }
    if (texture == nullptr || texture->GetLevelCount() == 0) std::abort();
    unsigned sum = 0;
    for (UINT level = 0; level < texture->GetLevelCount(); ++level) {
        D3DSURFACE_DESC desc{};
        D3DLOCKED_RECT locked{};
        if (FAILED(texture->GetLevelDesc(level, &desc)) || desc.Width == 0 || desc.Height == 0) std::abort();
        if (FAILED(texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY))) std::abort();
        // The first and last texel of the level, so a short level shows.
        const auto* bytes = static_cast<const std::uint8_t*>(locked.pBits);
        sum += bytes[0] + bytes[std::size_t(locked.Pitch) * (desc.Height - 1) + (desc.Width - 1) * 4 + 3];
        texture->UnlockRect(level);
    }
    texture->Release();
    return static_cast<int>(sum & 0);
}

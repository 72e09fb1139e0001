// Image files loaded as textures on the platform's own device
// (D3DXCreateTextureFromFileA reads a file, so each input is written to a
// scratch file). A texture that loads holds the decoder's image in its first
// level, texel for texel, and has every further level locked and read.
#include <d3dx9.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/d3dx9/image_decode.h"
#include "tests/fuzz/fuzz_device.h"
#include "tests/fuzz/fuzz_scratch.h"

namespace {
volatile std::uint8_t lastByte;
}  // namespace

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
    const platform::d3dx9::ImageResult decoded =
        platform::d3dx9::decodeImage(std::span(reinterpret_cast<const std::byte*>(data), size), "texture.img");
    if (decoded.status != platform::d3dx9::ImageStatus::Ok) std::abort();
    const platform::d3dx9::Image& image = decoded.image;
    for (UINT level = 0; level < texture->GetLevelCount(); ++level) {
        D3DSURFACE_DESC desc{};
        D3DLOCKED_RECT locked{};
        if (FAILED(texture->GetLevelDesc(level, &desc)) || desc.Width != std::max(1u, image.width >> level) ||
            desc.Height != std::max(1u, image.height >> level))
            std::abort();
        if (FAILED(texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY))) std::abort();
        if (level == 0) {
            if (desc.Format != D3DFMT_A8R8G8B8) std::abort();
            for (UINT y = 0; y < desc.Height; ++y) {
                const auto* row = static_cast<const std::uint8_t*>(locked.pBits) + std::size_t(locked.Pitch) * y;
                const std::uint8_t* rgba = image.rgba.data() + std::size_t(y) * image.width * 4;
                for (UINT x = 0; x < desc.Width; ++x)
                    if (row[x * 4] != rgba[x * 4 + 2] || row[x * 4 + 1] != rgba[x * 4 + 1] ||
                        row[x * 4 + 2] != rgba[x * 4] || row[x * 4 + 3] != rgba[x * 4 + 3])
                        std::abort();
            }
        }
        // The level's last byte, so that a short level shows.
        lastByte = static_cast<const std::uint8_t*>(
            locked.pBits)[std::size_t(locked.Pitch) * (desc.Height - 1) + std::size_t(desc.Width) * 4 - 1];
        texture->UnlockRect(level);
    }
    texture->Release();
    return 0;
}

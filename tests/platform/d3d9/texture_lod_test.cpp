// A texture's level of detail: SetLOD and GetLOD on managed and other
// textures, and the first level a draw samples, which is the larger of the
// texture's LOD and the sampler's D3DSAMP_MAXMIPLEVEL, the same on HAL and REF.
#include <array>
#include <cstring>
#include <vector>

#include "device_fixture.h"

namespace d3d9_device_test {
namespace {

constexpr UINT kTextureSize = 64;  // seven levels, 64 x 64 down to 1 x 1
constexpr UINT kLevels = 7;
constexpr int kDrawn = 32;  // the texture drawn over 32 x 32 pixels: two texels a pixel, level 1

// Each level one colour of its own, so a pixel names the level it came from.
constexpr std::array<std::uint32_t, kLevels> kLevelColour = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00,
                                                             0xFF00FFFF, 0xFFFF00FF, 0xFF808080};
// Differs from every level colour, so a pixel the quad missed cannot pass for a sampled one. Its
// alpha is opaque, as in the pixels draw() returns.
constexpr std::uint32_t kBackground = 0xFF000000;

// The member order is the layout that D3DFVF_XYZRHW | D3DFVF_TEX1 describes, and its size is
// passed as the stride, so the fields cannot be reordered alone.
struct TexturedVertex {
    float x, y, z, rhw;
    float u, v;
};

// Expects a format of four bytes a texel. A failed ASSERT leaves only this function and the
// calling test goes on, though it is marked as failed.
void fillLevels(IDirect3DTexture9* texture) {
    for (UINT level = 0; level < texture->GetLevelCount(); ++level) {
        D3DSURFACE_DESC desc{};
        ASSERT_EQ(texture->GetLevelDesc(level, &desc), D3D_OK);
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(texture->LockRect(level, &locked, nullptr, 0), D3D_OK);
        // Rows are stepped by Pitch, which may be larger than Width * 4, for instance in the
        // smallest levels.
        for (UINT y = 0; y < desc.Height; ++y)
            for (UINT x = 0; x < desc.Width; ++x)
                std::memcpy(static_cast<std::byte*>(locked.pBits) + y * locked.Pitch + x * 4, &kLevelColour[level], 4);
        ASSERT_EQ(texture->UnlockRect(level), D3D_OK);
    }
}

class TextureLodTest : public DeviceTest {
protected:
    // The back buffer after the texture bound to stage 0 is drawn over (0, 0) to (kDrawn, kDrawn).
    std::vector<std::uint32_t> draw(IDirect3DDevice9* device, DWORD maxMipLevel, D3DTEXTUREFILTERTYPE mipFilter) {
        // The stage passes the texture colour through unchanged, so the colour read back is the
        // colour of a level and nothing else.
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        // Point sampling inside a level; only the choice between levels is left to the mipFilter
        // argument.
        device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        device->SetSamplerState(0, D3DSAMP_MIPFILTER, mipFilter);
        device->SetSamplerState(0, D3DSAMP_MAXMIPLEVEL, maxMipLevel);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
        // Pixel centres lie on whole coordinates in Direct3D 9, so a quad from -0.5 to 31.5 covers
        // pixels 0 to 31 exactly. Its 64 texels over 32 pixels make two a pixel, and log2(2) is
        // level 1.
        constexpr float e = kDrawn - 0.5f;
        const TexturedVertex quad[4] = {
            {-0.5f, -0.5f, 0.5f, 1, 0, 0}, {e, -0.5f, 0.5f, 1, 1, 0}, {e, e, 0.5f, 1, 1, 1}, {-0.5f, e, 0.5f, 1, 0, 1}};
        EXPECT_EQ(device->BeginScene(), D3D_OK);
        EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBackground, 1.0f, 0), D3D_OK);
        EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(TexturedVertex)), D3D_OK);
        EXPECT_EQ(device->EndScene(), D3D_OK);

        Ref<IDirect3DSurface9> back, copy;
        EXPECT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.out()), D3D_OK);
        // GetRenderTargetData copies into a system memory surface of the same size and format as
        // its source, which is why the copy follows the back buffer here.
        EXPECT_EQ(device->CreateOffscreenPlainSurface(kClientWidth, kClientHeight, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                      copy.out(), nullptr),
                  D3D_OK);
        EXPECT_EQ(device->GetRenderTargetData(back.get(), copy.get()), D3D_OK);
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        std::vector<std::uint32_t> pixels;
        // Stored row by row, so pixel (x, y) is at y * kClientWidth + x. The top byte of an X8
        // format carries no meaning and is forced to 0xFF to compare equal with the opaque
        // constants.
        for (int y = 0; y < kClientHeight; ++y)
            for (int x = 0; x < kClientWidth; ++x) pixels.push_back(pixelAt(locked, x, y) | 0xFF000000);
        copy->UnlockRect();
        return pixels;
    }
};

TEST_F(TextureLodTest, SetLodClampsManagedTexturesAndReturnsTheOldValue) {
    Ref<IDirect3DDevice9> device(createDevice());
    ASSERT_NE(device.get(), nullptr);
    Ref<IDirect3DTexture9> managed;
    // Zero levels asks for the full chain: 8, 4, 2 and 1 wide, which makes 3 the highest LOD.
    ASSERT_EQ(device->CreateTexture(8, 8, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, managed.out(), nullptr), D3D_OK);
    ASSERT_EQ(managed->GetLevelCount(), 4u);
    // The steps depend on their order, since each one returns what the previous one left. Setting
    // 9 returns 3 and stays at 3, the last level, and 0xFFFFFFFF is clamped the same way rather
    // than taken as negative.
    const struct {
        DWORD set;
        DWORD returned;  // the value before
        DWORD after;
    } steps[] = {{2, 0, 2}, {1, 2, 1}, {3, 1, 3}, {9, 3, 3}, {0xFFFFFFFF, 3, 3}, {0, 3, 0}};
    for (const auto& step : steps) {
        EXPECT_EQ(managed->SetLOD(step.set), step.returned) << step.set;
        EXPECT_EQ(managed->GetLOD(), step.after) << step.set;
    }

    // Only managed textures have a level of detail: the others keep 0.
    Ref<IDirect3DTexture9> target, system;
    ASSERT_EQ(
        device->CreateTexture(8, 8, 0, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, target.out(), nullptr),
        D3D_OK);
    ASSERT_EQ(device->CreateTexture(8, 8, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, system.out(), nullptr), D3D_OK);
    for (IDirect3DTexture9* texture : {target.get(), system.get()}) {
        EXPECT_EQ(texture->SetLOD(2), 0u);
        EXPECT_EQ(texture->GetLOD(), 0u);
        // A second call still returns 0, so the 2 set before was not kept out of GetLOD's sight.
        EXPECT_EQ(texture->SetLOD(1), 0u);
    }
}

TEST_F(TextureLodTest, TheMostDetailedLevelSampledIsTheLargerOfLodAndMaxMipLevel) {
    // With a mip filter the expected level is the largest of lod, maxMipLevel and the 1 the pixel
    // size asks for, held to the last level: 2 and 4 give 4, 1 and 0 give 1, 40 gives 6. With
    // D3DTEXF_NONE the pixel size has no say, so 2 and 0 give 2.
    const struct Case {
        const char* what;
        DWORD lod;
        DWORD maxMipLevel;
        D3DTEXTUREFILTERTYPE mipFilter;
        UINT level;  // the level every drawn pixel shows
    } cases[] = {
        {"no clamp: the level the pixel size asks for", 0, 0, D3DTEXF_POINT, 1},
        {"LOD 3", 3, 0, D3DTEXF_POINT, 3},
        {"MAXMIPLEVEL 2", 0, 2, D3DTEXF_POINT, 2},
        {"LOD 2 under MAXMIPLEVEL 4", 2, 4, D3DTEXF_POINT, 4},
        {"MAXMIPLEVEL 1 under LOD 5", 5, 1, D3DTEXF_POINT, 5},
        {"LOD beyond the chain: the last level", 40, 0, D3DTEXF_POINT, kLevels - 1},
        {"MAXMIPLEVEL beyond the chain: the last level", 0, 40, D3DTEXF_POINT, kLevels - 1},
        {"LOD 4, linear between levels", 4, 0, D3DTEXF_LINEAR, 4},
        {"LOD 2 without mipmapping", 2, 0, D3DTEXF_NONE, 2},
        {"MAXMIPLEVEL 3 without mipmapping", 1, 3, D3DTEXF_NONE, 3},
        {"a clamp finer than the pixel size does nothing", 1, 0, D3DTEXF_LINEAR, 1},
    };
    // One image per case from the HAL pass, which the REF pass looks up by the same index. HAL
    // therefore has to stay first in the loop below.
    std::vector<std::vector<std::uint32_t>> hal;
    for (D3DDEVTYPE type : {D3DDEVTYPE_HAL, D3DDEVTYPE_REF}) {
        Ref<IDirect3DDevice9> device(createDevice(windowed(), type));
        ASSERT_NE(device.get(), nullptr);
        Ref<IDirect3DTexture9> texture;
        ASSERT_EQ(device->CreateTexture(kTextureSize, kTextureSize, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                        texture.out(), nullptr),
                  D3D_OK);
        ASSERT_EQ(texture->GetLevelCount(), kLevels);
        fillLevels(texture.get());
        // Bound once: a new LOD reaches the draws that follow without binding again.
        ASSERT_EQ(device->SetTexture(0, texture.get()), D3D_OK);
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            const Case& c = cases[i];
            SCOPED_TRACE(std::string(c.what) + (type == D3DDEVTYPE_REF ? " (REF)" : " (HAL)"));
            // Set on every case, including 0, because the texture keeps the LOD of the case
            // before.
            texture->SetLOD(c.lod);
            const std::vector<std::uint32_t> pixels = draw(device.get(), c.maxMipLevel, c.mipFilter);
            // Fatal, because the loops below index the vector for the whole client area.
            ASSERT_EQ(pixels.size(), static_cast<std::size_t>(kClientWidth * kClientHeight));
            int wrong = 0;
            for (int y = 0; y < kClientHeight; ++y) {
                for (int x = 0; x < kClientWidth; ++x) {
                    const std::uint32_t expected = x < kDrawn && y < kDrawn ? kLevelColour[c.level] : kBackground;
                    // The count goes up only when the colours differ, since the right side of &&
                    // is skipped otherwise. Every wrong pixel is counted but only the first three
                    // are printed.
                    if (pixels[y * kClientWidth + x] != expected && wrong++ < 3)
                        ADD_FAILURE() << "pixel " << x << ", " << y << ": " << std::hex << pixels[y * kClientWidth + x]
                                      << " instead of " << expected;
                }
            }
            EXPECT_EQ(wrong, 0);
            if (type == D3DDEVTYPE_HAL)
                hal.push_back(pixels);
            else
                EXPECT_EQ(pixels, hal[i]) << "HAL and REF differ";
        }
    }
}

}  // namespace
}  // namespace d3d9_device_test

// Effects whose passes are asm blocks, on the software device: the corpus
// effect's texture pass and flat pass give the values worked out from their
// instructions, and the pass's shader hands back the assembled tokens.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "effect_test_support.h"
#include "tests/platform/d3d9/device_fixture.h"

namespace effect_test {
namespace {

using d3d9_device_test::Ref;

// Draws a quad over a whole small target through each pass of the technique and reads the pixels
// back. The fixture's drawPass does one full round: a fresh target, the draw between Begin and
// End, a look at the bound shader, then a copy to system memory. The test body creates the shared
// device, loads the effect, fills the texture and works out the expected words. Pass 1 has to go
// through drawPass before function is compared, since that member carries the shader's tokens out.
constexpr UINT kSize = 8;
const std::string kAsmEffect = std::string(COVERMAP_CORPUS_DIR) + "/asm_passes.fx";

// The field order follows D3DFVF_XYZ | D3DFVF_TEX1, three position floats and then one u, v pair,
// so sizeof gives the stride of the draw.
struct QuadVertex {
    float x, y, z;
    float u, v;
};

class EffectAsmTest : public d3d9_device_test::DeviceTest {
protected:
    // Returns kSize * kSize pixels row by row, or an empty vector when the copy cannot be locked,
    // so callers check the size before they index. gtest's ASSERT macros need a void function,
    // hence EXPECT throughout.
    std::vector<std::uint32_t> drawPass(ID3DXEffect* effect, UINT pass) {
        Ref<IDirect3DTexture9> target;
        EXPECT_EQ(device->CreateTexture(kSize, kSize, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                        target.out(), nullptr),
                  D3D_OK);
        Ref<IDirect3DSurface9> surface;
        EXPECT_EQ(target->GetSurfaceLevel(0, surface.out()), D3D_OK);
        EXPECT_EQ(device->SetRenderTarget(0, surface.get()), D3D_OK);
        // With no depth surface bound, no depth test can reject the quad.
        EXPECT_EQ(device->SetDepthStencilSurface(nullptr), D3D_OK);
        const D3DVIEWPORT9 viewport{0, 0, kSize, kSize, 0.0f, 1.0f};
        EXPECT_EQ(device->SetViewport(&viewport), D3D_OK);
        EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
        const QuadVertex quad[4] = {{-1, 1, 0.5f, 0, 0}, {1, 1, 0.5f, 1, 0}, {1, -1, 0.5f, 1, 1}, {-1, -1, 0.5f, 0, 1}};
        EXPECT_EQ(device->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1), D3D_OK);
        EXPECT_EQ(device->BeginScene(), D3D_OK);
        UINT passes = 0;
        EXPECT_EQ(effect->Begin(&passes, 0), D3D_OK);
        EXPECT_EQ(passes, 2u);
        EXPECT_EQ(effect->Pass(pass), D3D_OK);
        EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(QuadVertex)), D3D_OK);
        // The shader is fetched before End, because Begin was called with flags 0 and End puts
        // back the state saved then.
        if (pass == 0) {
            // The compiled vertex shader hands out its program written as byte code.
            Ref<IDirect3DVertexShader9> shader;
            EXPECT_EQ(device->GetVertexShader(shader.out()), D3D_OK);
            if (shader.get() != nullptr) {
                UINT size = 0;
                // A null buffer asks only for the size, which comes in bytes; the token count is
                // that divided by four.
                EXPECT_EQ(shader->GetFunction(nullptr, &size), D3D_OK);
                std::vector<DWORD> tokens(size / sizeof(DWORD), 0);
                EXPECT_EQ(shader->GetFunction(tokens.data(), &size), D3D_OK);
                EXPECT_FALSE(tokens.empty());
                if (!tokens.empty()) {
                    EXPECT_EQ(tokens.front(), D3DVS_VERSION(2, 0));
                }
                Ref<IDirect3DVertexShader9> again;
                // The tokens must also be accepted as input, so the byte code handed out is a
                // complete program.
                EXPECT_EQ(device->CreateVertexShader(tokens.data(), again.out()), D3D_OK) << joinedLines();
            }
        }
        if (pass == 1) {
            Ref<IDirect3DPixelShader9> shader;
            EXPECT_EQ(device->GetPixelShader(shader.out()), D3D_OK);
            if (shader.get() != nullptr) {
                UINT size = 0;
                EXPECT_EQ(shader->GetFunction(nullptr, &size), D3D_OK);
                function.assign(size / sizeof(DWORD), 0);
                EXPECT_EQ(shader->GetFunction(function.data(), &size), D3D_OK);
            }
        }
        EXPECT_EQ(effect->End(), D3D_OK);
        EXPECT_EQ(device->EndScene(), D3D_OK);
        expectNoLines();
        // A default-pool render target cannot be locked, so its pixels go through a system-memory
        // surface of the same size and format.
        Ref<IDirect3DSurface9> copy;
        EXPECT_EQ(
            device->CreateOffscreenPlainSurface(kSize, kSize, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, copy.out(), nullptr),
            D3D_OK);
        EXPECT_EQ(device->GetRenderTargetData(surface.get(), copy.get()), D3D_OK);
        D3DLOCKED_RECT locked{};
        std::vector<std::uint32_t> pixels;
        if (copy->LockRect(&locked, nullptr, D3DLOCK_READONLY) != D3D_OK) return pixels;
        for (UINT y = 0; y < kSize; ++y)
            for (UINT x = 0; x < kSize; ++x)
                pixels.push_back(d3d9_device_test::pixelAt(locked, static_cast<int>(x), static_cast<int>(y)));
        copy->UnlockRect();
        return pixels;
    }

    Ref<IDirect3DDevice9> device;
    std::vector<DWORD> function;
};

// 2 x 2 texels, each byte distinct.
constexpr std::uint32_t kTexels[4] = {0xFF102030, 0xFF405060, 0xFF708090, 0xFFA0B0C0};

// A texel byte through "mad r0, r0, 0.5, 0.25", stored rounded to nearest.
std::uint32_t shaded(std::uint32_t byte) {
    // Byte 0x10 gives 8 + 63.75 = 71.75, stored as 72 (0x48). The sum always ends in .25 or .75,
    // so rounding never meets a tie.
    return static_cast<std::uint32_t>(std::lround((0.5 * byte / 255.0 + 0.25) * 255.0));
}

TEST_F(EffectAsmTest, AsmPassesDrawTheValuesTheirInstructionsGive) {
    *device.out() = createDevice();
    ASSERT_NE(device.get(), nullptr);
    Ref<ID3DXEffect> effect;
    ID3DXBuffer* errors = nullptr;
    const HRESULT hr = D3DXCreateEffectFromFileA(device.get(), kAsmEffect.c_str(), nullptr, nullptr, 0, nullptr,
                                                 effect.out(), &errors);
    // The text is copied out before Release, which may free the buffer that holds it.
    const std::string text = errors != nullptr ? static_cast<const char*>(errors->GetBufferPointer()) : "";
    if (errors != nullptr) errors->Release();
    ASSERT_EQ(hr, D3D_OK) << text;
    ASSERT_EQ(effect->SetTechnique("TAsm"), D3D_OK);

    Ref<IDirect3DTexture9> texture;
    ASSERT_EQ(device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, texture.out(), nullptr), D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    // Rows are Pitch bytes apart, which may be more than the 8 bytes of two texels: t = 3 lands at
    // Pitch + 4.
    for (int t = 0; t < 4; ++t)
        std::memcpy(static_cast<std::byte*>(locked.pBits) + (t / 2) * locked.Pitch + (t % 2) * 4, &kTexels[t], 4);
    ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
    ASSERT_EQ(effect->SetTexture("Tex", texture.get()), D3D_OK);

    const std::vector<std::uint32_t> shade = drawPass(effect.get(), 0);
    ASSERT_EQ(shade.size(), kSize * kSize);
    // Pixel centres sit on integer coordinates: pixel x reads u = x / 8, so
    // columns and rows 0-3 read texel 0 of their axis and 4-7 texel 1. The
    // pixels next to that edge are left out.
    for (UINT y : {1u, 2u, 5u, 6u})
        for (UINT x : {1u, 2u, 5u, 6u}) {
            // Pixel (5, 2) picks index 0 * 2 + 1, texel 0xFF405060, and so wants 0xFF606870. Alpha
            // is expected opaque and does not go through shaded.
            const std::uint32_t texel = kTexels[(y / 4) * 2 + x / 4];
            const std::uint32_t want = 0xFF000000u | shaded((texel >> 16) & 0xFF) << 16 |
                                       shaded((texel >> 8) & 0xFF) << 8 | shaded(texel & 0xFF);
            EXPECT_EQ(shade[y * kSize + x], want) << x << ", " << y;
        }

    const std::vector<std::uint32_t> flat = drawPass(effect.get(), 1);
    ASSERT_EQ(flat.size(), kSize * kSize);
    // 0.75, 0.5, 0.25, 1 -> 191.25, 127.5, 63.75, 255 rounded.
    for (std::uint32_t p : flat) EXPECT_EQ(p, 0xFFBF8040u);
    const std::vector<DWORD> tokens = {0xFFFF0200, 0x05000051, 0xA00F0000, 0x3F400000, 0x3F000000, 0x3E800000,
                                       0x3F800000, 0x02000001, 0x800F0800, 0xA0E40000, 0x0000FFFF};
    // Vector equality covers the length too, so a missing or extra token fails as well as a
    // changed one.
    EXPECT_EQ(function, tokens);
}

}  // namespace
}  // namespace effect_test

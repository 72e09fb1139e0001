// Corpus effects run on the software device, HAL and REF alike: the particle
// pass sets its point sprite states (End restores them) and is drawn as one
// quad of triangles (points are drawn as such elsewhere), HAL's bytes the
// same as REF's.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "effect_test_support.h"
#include "tests/platform/d3d9/device_fixture.h"

namespace effect_test {
namespace {

using d3d9_device_test::Ref;

constexpr UINT kSize = 4;
const std::string kCorpus = COVERMAP_CORPUS_DIR;

class CorpusDeviceTest : public d3d9_device_test::DeviceTest {
protected:
    EffectPtr load(IDirect3DDevice9* device, const std::string& file) {
        ID3DXEffect* effect = nullptr;
        ID3DXBuffer* errors = nullptr;
        const HRESULT hr = D3DXCreateEffectFromFileA(device, (kCorpus + "/" + file).c_str(), nullptr, nullptr, 0,
                                                     nullptr, &effect, &errors);
        std::string text = errors != nullptr ? static_cast<const char*>(errors->GetBufferPointer()) : "";
        if (errors != nullptr) errors->Release();
        EXPECT_EQ(hr, D3D_OK) << text;
        return EffectPtr(effect);
    }

    // A 4 x 4 render target, cleared to `colour`, set as target 0.
    void target(IDirect3DDevice9* device, Ref<IDirect3DTexture9>& texture, Ref<IDirect3DSurface9>& surface,
                D3DCOLOR colour) {
        EXPECT_EQ(device->CreateTexture(kSize, kSize, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                        texture.out(), nullptr),
                  D3D_OK);
        EXPECT_EQ(texture->GetSurfaceLevel(0, surface.out()), D3D_OK);
        EXPECT_EQ(device->SetRenderTarget(0, surface.get()), D3D_OK);
        EXPECT_EQ(device->SetDepthStencilSurface(nullptr), D3D_OK);
        const D3DVIEWPORT9 viewport{0, 0, kSize, kSize, 0.0f, 1.0f};
        EXPECT_EQ(device->SetViewport(&viewport), D3D_OK);
        EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, colour, 1.0f, 0), D3D_OK);
    }

    std::vector<std::uint32_t> readBack(IDirect3DDevice9* device, IDirect3DSurface9* surface) {
        Ref<IDirect3DSurface9> copy;
        EXPECT_EQ(
            device->CreateOffscreenPlainSurface(kSize, kSize, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, copy.out(), nullptr),
            D3D_OK);
        EXPECT_EQ(device->GetRenderTargetData(surface, copy.get()), D3D_OK);
        D3DLOCKED_RECT locked{};
        std::vector<std::uint32_t> pixels;
        if (copy->LockRect(&locked, nullptr, D3DLOCK_READONLY) != D3D_OK) return pixels;
        for (UINT y = 0; y < kSize; ++y)
            for (UINT x = 0; x < kSize; ++x)
                pixels.push_back(d3d9_device_test::pixelAt(locked, static_cast<int>(x), static_cast<int>(y)));
        copy->UnlockRect();
        return pixels;
    }
};

TEST_F(CorpusDeviceTest, ParticlePassSetsItsPointStatesAndDrawsAlikeOnHalAndRef) {
    std::vector<std::vector<std::uint32_t>> results;
    for (D3DDEVTYPE type : {D3DDEVTYPE_HAL, D3DDEVTYPE_REF}) {
        Ref<IDirect3DDevice9> device(createDevice(windowed(), type));
        ASSERT_NE(device.get(), nullptr);
        EffectPtr effect = load(device.get(), "particles.fx");
        ASSERT_TRUE(effect);
        const D3DXMATRIX identity(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
        ASSERT_EQ(effect->SetMatrix("mViewProj", &identity), D3D_OK);

        // Corner, an identity instance transform (four rows), age 0.
        const D3DVERTEXELEMENT9 elements[] = {
            {0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
            {0, 16, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 1},
            {0, 32, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 2},
            {0, 48, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 3},
            {0, 64, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 4},
            {0, 80, D3DDECLTYPE_FLOAT1, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 5},
            D3DDECL_END()};
        Ref<IDirect3DVertexDeclaration9> declaration;
        ASSERT_EQ(device->CreateVertexDeclaration(elements, declaration.out()), D3D_OK);
        struct Vertex {
            float corner[4];
            float instance[16];
            float age;
        };
        std::vector<Vertex> quad;
        for (float y : {1.0f, -1.0f})
            for (float x : {-1.0f, 1.0f})
                quad.push_back({{x, y, 0.5f, 1}, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 0});

        Ref<IDirect3DTexture9> texture;
        Ref<IDirect3DSurface9> surface;
        target(device.get(), texture, surface, 0);
        device->SetRenderState(D3DRS_ZENABLE, FALSE);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        ASSERT_EQ(device->SetVertexDeclaration(declaration.get()), D3D_OK);
        ASSERT_EQ(effect->Begin(nullptr, 0), D3D_OK);
        ASSERT_EQ(effect->Pass(0), D3D_OK);
        auto state = [&](DWORD s) {
            DWORD value = 0;
            EXPECT_EQ(device->GetRenderState(static_cast<D3DRENDERSTATETYPE>(s), &value), D3D_OK);
            return value;
        };
        auto bits = [](float f) {
            DWORD d;
            std::memcpy(&d, &f, 4);
            return d;
        };
        EXPECT_EQ(state(156), static_cast<DWORD>(TRUE));  // point sprites
        EXPECT_EQ(state(157), static_cast<DWORD>(FALSE));
        EXPECT_EQ(state(D3DRS_POINTSIZE), bits(8));
        EXPECT_EQ(state(155), bits(1));
        EXPECT_EQ(state(166), bits(64));
        EXPECT_EQ(state(158), bits(1));
        EXPECT_EQ(state(D3DRS_ALPHABLENDENABLE), static_cast<DWORD>(TRUE));
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad.data(), sizeof(Vertex)), D3D_OK);
        ASSERT_EQ(device->EndScene(), D3D_OK);
        ASSERT_EQ(effect->End(), D3D_OK);
        EXPECT_EQ(state(156), static_cast<DWORD>(FALSE));
        EXPECT_EQ(state(D3DRS_POINTSIZE), bits(1));

        const auto pixels = readBack(device.get(), surface.get());
        ASSERT_EQ(pixels.size(), kSize * kSize);
        // Something of the sprite is drawn, and both device types draw the same.
        EXPECT_TRUE(std::any_of(pixels.begin(), pixels.end(), [](std::uint32_t p) { return p != 0; }));
        results.push_back(pixels);
        effect.reset();
    }
    EXPECT_EQ(results[0], results[1]);
}

}  // namespace
}  // namespace effect_test

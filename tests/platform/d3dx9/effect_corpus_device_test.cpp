// Corpus effects run on the software device, HAL and REF alike: the sky box
// pass reads its cube map, and the particle pass sets its point sprite
// states (End restores them) and is drawn as one quad of triangles (points
// are drawn as such elsewhere). Pixels are compared with values worked out by
// hand from the effects' formulas, and HAL's bytes with REF's.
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

// Face f of the sky box is one colour.
D3DCOLOR faceColour(int f) { return 0xff000000u | DWORD(30 + 40 * f) << 16 | DWORD(200 - 30 * f) << 8 | DWORD(17 * f); }

TEST_F(CorpusDeviceTest, SkyBoxPassReadsTheFaceTheViewLooksAt) {
    std::vector<std::vector<std::uint32_t>> results;
    for (D3DDEVTYPE type : {D3DDEVTYPE_HAL, D3DDEVTYPE_REF}) {
        Ref<IDirect3DDevice9> device(createDevice(windowed(), type));
        ASSERT_NE(device.get(), nullptr);
        EffectPtr effect = load(device.get(), "sky_cube.fx");
        ASSERT_TRUE(effect);
        Ref<IDirect3DCubeTexture9> cube;
        ASSERT_EQ(D3DXCreateCubeTexture(device.get(), 8, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, cube.out()), D3D_OK);
        for (int f = 0; f < 6; ++f)
            for (UINT level = 0; level < cube->GetLevelCount(); ++level) {
                D3DLOCKED_RECT locked{};
                ASSERT_EQ(cube->LockRect(static_cast<D3DCUBEMAP_FACES>(f), level, &locked, nullptr, 0), D3D_OK);
                const int edge = 8 >> level;
                for (int y = 0; y < edge; ++y)
                    for (int x = 0; x < edge; ++x) {
                        const D3DCOLOR c = faceColour(f);
                        std::memcpy(static_cast<std::byte*>(locked.pBits) + y * locked.Pitch + x * 4, &c, 4);
                    }
                ASSERT_EQ(cube->UnlockRect(static_cast<D3DCUBEMAP_FACES>(f), level), D3D_OK);
            }
        ASSERT_EQ(effect->SetTexture("SkyBox", cube.get()), D3D_OK);
        // Half of z goes to w (a view wider than the face, so no pixel looks
        // at an edge of the box), the box sits at the far plane, and the sun
        // points down and away.
        const D3DXMATRIX toFar(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0);
        ASSERT_EQ(effect->SetMatrix("mViewProj", &toFar), D3D_OK);
        const D3DXVECTOR4 sun(0, -1, -1, 0);
        ASSERT_EQ(effect->SetVector("vSunDir", &sun), D3D_OK);

        Ref<IDirect3DTexture9> texture;
        Ref<IDirect3DSurface9> surface;
        target(device.get(), texture, surface, 0);
        device->SetRenderState(D3DRS_ZENABLE, FALSE);
        device->SetFVF(D3DFVF_XYZ);
        // Beyond the target on every side at z = 2 (w = 1): every pixel looks
        // down +Z, at most half way to its edges.
        const float quad[] = {-1.5f, 1.5f, 2, 1.5f, 1.5f, 2, -1.5f, -1.5f, 2, 1.5f, -1.5f, 2};
        UINT passes = 0;
        ASSERT_EQ(effect->Begin(&passes, 0), D3D_OK);
        ASSERT_EQ(passes, 2u);
        ASSERT_EQ(effect->Pass(0), D3D_OK);
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, 3 * sizeof(float)), D3D_OK);
        ASSERT_EQ(device->EndScene(), D3D_OK);
        ASSERT_EQ(effect->End(), D3D_OK);
        const auto pixels = readBack(device.get(), surface.get());
        ASSERT_EQ(pixels.size(), kSize * kSize);
        // The face colour everywhere: the sky and its haze agree on a one-colour face, and no sun.
        for (std::uint32_t p : pixels) EXPECT_EQ(p, faceColour(4)) << std::hex << p;
        results.push_back(pixels);
        effect.reset();
    }
    EXPECT_EQ(results[0], results[1]);
}

TEST_F(CorpusDeviceTest, ParticlePassSetsItsPointStatesAndDrawsItsSoftSprite) {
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
        // Colour (1, 1, 0.25, 1) at age 0; alpha smoothstep(1, 0.5, r2), r2 the
        // squared distance from the centre, clipped beyond 1; blended SrcAlpha,
        // One onto black. Pixel centres sit on integer coordinates: pixel x is
        // at 2x / 4 - 1 across the quad.
        for (int y = 0; y < static_cast<int>(kSize); ++y)
            for (int x = 0; x < static_cast<int>(kSize); ++x) {
                SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
                const double px = 2.0 * x / kSize - 1, py = 1 - 2.0 * y / kSize, r2 = px * px + py * py;
                const std::uint32_t got = pixels[static_cast<std::size_t>(y * kSize + x)];
                if (r2 > 1) {
                    EXPECT_EQ(got, 0u);  // clipped
                    continue;
                }
                const double t = std::clamp((r2 - 1) / (0.5 - 1), 0.0, 1.0), a = t * t * (3 - 2 * t);
                const double want[4] = {a * a, a, a, 0.25 * a};  // alpha, red, green, blue
                for (int c = 0; c < 4; ++c) {
                    const int shift = c == 0 ? 24 : 24 - 8 * c;
                    EXPECT_NEAR(static_cast<double>((got >> shift) & 0xffu), want[c] * 255, 1.0) << "channel " << c;
                }
            }
        results.push_back(pixels);
        effect.reset();
    }
    EXPECT_EQ(results[0], results[1]);
}

}  // namespace
}  // namespace effect_test

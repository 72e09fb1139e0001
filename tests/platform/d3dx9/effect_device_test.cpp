// The program's effect on the software device over the virtual display:
// pass 0 writes the terrain height into a small target, pass 1 multiplies
// ray-step factors into one channel of another. Both are compared, pixel by
// pixel, with a scalar evaluation of the same expressions.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "effect_test_support.h"
#include "tests/platform/d3d9/device_fixture.h"

namespace effect_test {
namespace {

using d3d9_device_test::Ref;

// Renders small quads through effects and checks the bytes read back against values computed on
// the CPU, with a level or two allowed for rounding. EffectDeviceTest gives each test a device and
// the media effect with its technique chosen; renderTarget, target and readBack take a texture
// from creation through binding to a vector of words. Two more tests on that fixture follow
// references across a device reset and across Begin and End. DerivativeDeviceTest builds its own
// device and effect, once per device type. Effects are released before the device they were
// created on.
constexpr UINT kSize = 8;
const std::string kMediaEffect = std::string(COVERMAP_MEDIA_DIR) + "/hlsl.fx";

// Clamps first, so 1.15 gives 255 instead of wrapping in the cast. Halves round away from zero:
// 0.5 is 127.5 and becomes 128.
std::uint8_t toByte(float value) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
}

class EffectDeviceTest : public d3d9_device_test::DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be asked
        // for here before the device is created.
        if (HasFatalFailure()) return;
        device.reset();
        *device.out() = createDevice();
        ASSERT_NE(device.get(), nullptr);
        ID3DXBuffer* errors = nullptr;
        const HRESULT hr = D3DXCreateEffectFromFileA(device.get(), kMediaEffect.c_str(), nullptr, nullptr,
                                                     D3DXSHADER_DEBUG, nullptr, effect.out(), &errors);
        // Copied before the buffer is released, so the compiler's message can still be printed by
        // the assertion below.
        std::string text = errors != nullptr ? static_cast<const char*>(errors->GetBufferPointer()) : "";
        if (errors != nullptr) errors->Release();
        ASSERT_EQ(hr, D3D_OK) << text;
        ASSERT_EQ(effect->SetTechnique("TShader"), D3D_OK);
    }

    // The effect goes first because it was created on the device and may hold references to it;
    // the base fixture is torn down once both are gone.
    void TearDown() override {
        effect.reset();
        device.reset();
        DeviceTest::TearDown();
    }

    // The caller owns the one reference returned and wraps it in a Ref. A failed creation is only
    // recorded here and the pointer stays null, so callers test it before use.
    IDirect3DTexture9* renderTarget() {
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(device->CreateTexture(kSize, kSize, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                        &texture, nullptr),
                  D3D_OK);
        return texture;
    }

    // Every pixel of level 0 of a render-target texture, as A8R8G8B8 words.
    std::vector<std::uint32_t> readBack(IDirect3DTexture9* texture) {
        Ref<IDirect3DSurface9> surface;
        EXPECT_EQ(texture->GetSurfaceLevel(0, surface.out()), D3D_OK);
        // Render targets in the default pool cannot be locked, so the pixels are copied to a
        // system-memory surface of matching size and format.
        Ref<IDirect3DSurface9> copy;
        EXPECT_EQ(
            device->CreateOffscreenPlainSurface(kSize, kSize, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, copy.out(), nullptr),
            D3D_OK);
        EXPECT_EQ(device->GetRenderTargetData(surface.get(), copy.get()), D3D_OK);
        D3DLOCKED_RECT locked{};
        std::vector<std::uint32_t> pixels;
        // An empty result tells the caller that the lock failed, which is why the tests assert the
        // size before indexing.
        if (copy->LockRect(&locked, nullptr, D3DLOCK_READONLY) != D3D_OK) return pixels;
        for (UINT y = 0; y < kSize; ++y)
            for (UINT x = 0; x < kSize; ++x)
                pixels.push_back(d3d9_device_test::pixelAt(locked, static_cast<int>(x), static_cast<int>(y)));
        copy->UnlockRect();
        return pixels;
    }

    // Binds level 0 as target 0 and leaves the clear to the test, since each wants its own start
    // colour. The device keeps its own reference to the surface, so the local one may go at the
    // end.
    void target(IDirect3DTexture9* texture) {
        Ref<IDirect3DSurface9> surface;
        ASSERT_EQ(texture->GetSurfaceLevel(0, surface.out()), D3D_OK);
        ASSERT_EQ(device->SetRenderTarget(0, surface.get()), D3D_OK);
        ASSERT_EQ(device->SetDepthStencilSurface(nullptr), D3D_OK);
        const D3DVIEWPORT9 viewport{0, 0, kSize, kSize, 0.0f, 1.0f};
        ASSERT_EQ(device->SetViewport(&viewport), D3D_OK);
    }

    Ref<IDirect3DDevice9> device;
    Ref<ID3DXEffect> effect;
};

// Heights rising linearly over the image, so the two triangles of a quad
// agree on every pixel and the expected value is a closed form.
float heightAt(float u, float v) { return 0.1f + 0.9f * u + 0.3f * v; }

TEST_F(EffectDeviceTest, SourcePassWritesTheHeightIntoEveryChannel) {
    Ref<IDirect3DTexture9> source(renderTarget());
    ASSERT_NE(source.get(), nullptr);
    target(source.get());
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    // The smallest height expected is 0.1, about 26 as a byte, so a pixel the quad failed to cover
    // stays at 0 and is caught.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00000000, 1.0f, 0), D3D_OK);
    ASSERT_EQ(effect->Begin(nullptr, 0), D3D_OK);
    ASSERT_EQ(effect->Pass(0), D3D_OK);
    // Position, normal, then texture coordinates: the order that the FVF code set below
    // prescribes.
    struct MeshVertex {
        float x, y, z, nx, ny, nz, u, v;
    };
    MeshVertex quad[4];
    const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // The unit square is spread over -4 to 4 in x and z, with the height in y. Corner (1, 0)
    // becomes x = 4, y = 1.0 * 1.5 and z = -4.
    for (int k = 0; k < 4; ++k) {
        const float u = corners[k][0], v = corners[k][1];
        // The vertex stage divides the height by the file's range of 1.5.
        quad[k] = {u * 8 - 4, heightAt(u, v) * 1.5f, v * 8 - 4, 0, 1, 0, u, v};
    }
    ASSERT_EQ(device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1), D3D_OK);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(MeshVertex)), D3D_OK);
    ASSERT_EQ(effect->End(), D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);

    const std::vector<std::uint32_t> pixels = readBack(source.get());
    ASSERT_EQ(pixels.size(), static_cast<std::size_t>(kSize * kSize));
    for (UINT y = 0; y < kSize; ++y) {
        for (UINT x = 0; x < kSize; ++x) {
            // Pixel centres sit on integer coordinates, where the quad's
            // corner (0, 0) lands: pixel x sees u = x / size.
            const float u = static_cast<float>(x) / kSize, v = static_cast<float>(y) / kSize;
            // Pixel (2, 4) has u = 0.25 and v = 0.5, so its height is 0.1 + 0.225 + 0.15 = 0.475,
            // byte 121. Towards the far corner the height passes 1, as 1.15 does at (7, 7), and
            // both sides saturate at 255.
            const int expected = toByte(heightAt(u, v));
            const std::uint32_t p = pixels[y * kSize + x];
            // The same height is wanted in all four channels, alpha included. One level of slack
            // covers values near a half, such as 25.5 at pixel (0, 0).
            for (int shift : {0, 8, 16, 24}) {
                EXPECT_NEAR(static_cast<int>((p >> shift) & 0xff), expected, 1)
                    << "pixel (" << x << "," << y << ") channel shift " << shift;
            }
        }
    }
}

// Bilinear, clamped read of an 8-bit height image at (u, v), as the sampler
// state of the height sampler asks.
float sampleHeight(const std::vector<std::uint8_t>& image, float u, float v) {
    // Texel i has its centre at (i + 0.5) / kSize, hence the shift by half a texel. A pixel's u =
    // x / 8 therefore falls midway between two texels: u = 1/8 gives fx = 0.5, an even mix of
    // texels 0 and 1.
    const float fx = u * kSize - 0.5f, fy = v * kSize - 0.5f;
    // It must be floor and not a cast: at u = 0, fx is -0.5, and truncating to 0 would make the
    // weight ax negative.
    const float x0 = std::floor(fx), y0 = std::floor(fy);
    const float ax = fx - x0, ay = fy - y0;
    // Clamping each index repeats the edge texel outside the image. At u = 0 the columns -1 and 0
    // both read texel 0, so the weights no longer matter.
    auto at = [&](float x, float y) {
        const int cx = std::clamp(static_cast<int>(x), 0, static_cast<int>(kSize) - 1);
        const int cy = std::clamp(static_cast<int>(y), 0, static_cast<int>(kSize) - 1);
        return image[static_cast<std::size_t>(cy) * kSize + static_cast<std::size_t>(cx)] / 255.0f;
    };
    // Blends along x in the two rows first, then between the rows by ay.
    const float top = at(x0, y0) * (1 - ax) + at(x0 + 1, y0) * ax;
    const float bottom = at(x0, y0 + 1) * (1 - ax) + at(x0 + 1, y0 + 1) * ax;
    return top * (1 - ay) + bottom * ay;
}

TEST_F(EffectDeviceTest, RayPassMultipliesEachStepIntoTheWrittenChannel) {
    // A ridge of heights in a managed texture the ray pass reads.
    std::vector<std::uint8_t> heights(kSize * kSize);
    // The modulo keeps the base at 96 or less, so with 120 added in column 4 the sum is at most
    // 216 and fits a byte. In row 0, column 3 holds 14 and column 4 holds 171, a steep wall for
    // the steps to meet.
    for (UINT y = 0; y < kSize; ++y)
        for (UINT x = 0; x < kSize; ++x)
            heights[y * kSize + x] = static_cast<std::uint8_t>((x * 37 + y * 11) % 97 + (x == 4 ? 120 : 0));
    Ref<IDirect3DTexture9> source;
    ASSERT_EQ(device->CreateTexture(kSize, kSize, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, source.out(), nullptr),
              D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(source->LockRect(0, &locked, nullptr, 0), D3D_OK);
    for (UINT y = 0; y < kSize; ++y) {
        for (UINT x = 0; x < kSize; ++x) {
            const std::uint32_t h = heights[y * kSize + x];
            // Red, green and blue all hold the height, so the value read does not depend on which
            // colour channel is sampled.
            const std::uint32_t word = 0xff000000u | (h << 16) | (h << 8) | h;
            std::memcpy(static_cast<std::byte*>(locked.pBits) + y * locked.Pitch + x * 4, &word, 4);
        }
    }
    ASSERT_EQ(source->UnlockRect(0), D3D_OK);

    Ref<IDirect3DTexture9> cover(renderTarget());
    ASSERT_NE(cover.get(), nullptr);
    target(cover.get());
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    // White is the neutral start for a product: a channel that is never darkened stays at 255.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0), D3D_OK);
    ASSERT_EQ(effect->Begin(nullptr, 0), D3D_OK);
    ASSERT_EQ(device->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1), D3D_OK);
    ASSERT_EQ(effect->SetTexture("SrcTex", source.get()), D3D_OK);
    // With ZERO and SRCCOLOR the blend gives 0 * source + target * source, so each draw multiplies
    // what the earlier ones left.
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_SRCCOLOR);
    ASSERT_EQ(effect->Pass(1), D3D_OK);
    // Set after Pass, so that no state the pass applies can replace it. Red, blue and alpha then
    // keep the 255 of the clear.
    device->SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_GREEN);
    struct QuadVertex {
        float x, y, z, u, v;
    };
    // v is 0 at the top edge, y = 1, so row y of the target reads row coordinate y / 8 of the
    // height image.
    const QuadVertex quad[4] = {{-1, -1, 0.1f, 0, 1}, {1, -1, 0.1f, 1, 1}, {1, 1, 0.1f, 1, 0}, {-1, 1, 0.1f, 0, 0}};
    // Whole texels and half texels, along x and diagonally.
    struct Step {
        float rayHeight, du, dv;
    };
    // The first step moves one texel along x with no ray height, the second two texels along x and
    // one along y, and the third half a texel both ways.
    const Step steps[] = {
        {0.0f, 1.0f / kSize, 0.0f}, {0.05f, 2.0f / kSize, 1.0f / kSize}, {0.02f, 0.5f / kSize, 0.5f / kSize}};
    // Parameters change after Pass(1) with no new Pass call, so the test relies on each value
    // reaching the very next draw.
    for (const Step& s : steps) {
        ASSERT_EQ(effect->SetFloat("fRayHeight", s.rayHeight), D3D_OK);
        const D3DXVECTOR4 offset(s.du, s.dv, 0, 0);
        ASSERT_EQ(effect->SetVector("vOffset", &offset), D3D_OK);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(QuadVertex)), D3D_OK);
    }
    ASSERT_EQ(effect->End(), D3D_OK);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    // 0x0F is the four write bits together: red 1, green 2, blue 4 and alpha 8.
    device->SetRenderState(D3DRS_COLORWRITEENABLE, 0x0F);
    ASSERT_EQ(device->EndScene(), D3D_OK);

    const std::vector<std::uint32_t> pixels = readBack(cover.get());
    ASSERT_EQ(pixels.size(), static_cast<std::size_t>(kSize * kSize));
    int darkened = 0;
    for (UINT y = 0; y < kSize; ++y) {
        for (UINT x = 0; x < kSize; ++x) {
            const float u = static_cast<float>(x) / kSize, v = static_cast<float>(y) / kSize;
            // Each draw replaces the channel by channel × output, rounded to 8 bits.
            int channel = 255;
            // The rounding is repeated per step because the target holds 8 bits between draws. At
            // pixel (3, 0) the first step has h0 = 44/255 and h = 92.5/255; the rise of 0.19 times
            // 16 is about 3.04, the factor clamps to 0, and the channel stays 0 through the later
            // steps.
            for (const Step& s : steps) {
                const float h0 = sampleHeight(heights, u, v);
                const float h = sampleHeight(heights, u + s.du, v + s.dv);
                const float factor = std::clamp(1.0f - (h - h0 - s.rayHeight) * 16.0f, 0.0f, 1.0f);
                channel = toByte(channel / 255.0f * factor);
            }
            darkened += channel < 255;
            const std::uint32_t p = pixels[y * kSize + x];
            // Green sits in bits 8 to 15. The tolerance is 2 here since the rounding differences
            // of three draws can add up.
            EXPECT_NEAR(static_cast<int>((p >> 8) & 0xff), channel, 2) << "green at (" << x << "," << y << ")";
            EXPECT_EQ(p & 0xffff00ffu, 0xffff00ffu) << "only green is written at (" << x << "," << y << ")";
        }
    }
    // Without this the comparison could pass on an image where every factor is 1 and nothing was
    // multiplied.
    EXPECT_GT(darkened, 0) << "the fixture must put some texels in shadow";
}

TEST_F(EffectDeviceTest, LostDeviceLetsTheDeviceResetWhileTexturesWereSet) {
    ID3DXEffect* e = effect.get();
    {
        // The inner block drops the test's own reference, so afterwards only the effect keeps the
        // default-pool texture alive.
        Ref<IDirect3DTexture9> target(renderTarget());
        ASSERT_NE(target.get(), nullptr);
        ASSERT_EQ(e->SetTexture("SrcTex", target.get()), D3D_OK);
        ASSERT_EQ(e->SetTexture("CoverTex3", target.get()), D3D_OK);
    }
    // The program releases its render targets, then tells the effect.
    D3DPRESENT_PARAMETERS params = windowed();
    EXPECT_NE(device->Reset(&params), D3D_OK) << "the effect's references still block the reset";
    // Reset cannot succeed while default-pool resources are alive, so the effect has to let go of
    // its textures first.
    ASSERT_EQ(e->OnLostDevice(), D3D_OK);
    // The parameters are filled in afresh because Reset takes them by pointer and may write to
    // them.
    params = windowed();
    ASSERT_EQ(device->Reset(&params), D3D_OK);
    ASSERT_EQ(e->OnResetDevice(), D3D_OK);
    // The effect still works afterwards.
    ASSERT_EQ(e->Begin(nullptr, 0), D3D_OK);
    EXPECT_EQ(e->Pass(2), D3D_OK);
    EXPECT_EQ(e->End(), D3D_OK);
}

// A second effect's pass leaves its shaders bound, then the program releases
// that effect: the device still holds them, so Begin can save them and End
// puts them back, and the device's release still ends everything.
TEST_F(EffectDeviceTest, EndRestoresShadersWhoseEffectTheProgramReleased) {
    EffectPtr other = makeEffect(device.get(), R"(
float4 PlainVS(float4 pos : POSITION) : POSITION { return pos; }
float4 PlainPS() : COLOR0 { return float4(1, 0, 0, 1); }
technique Plain { pass P0 { VertexShader = compile vs_2_0 PlainVS(); PixelShader = compile ps_2_0 PlainPS(); } }
)");
    // D3DXFX_DONOTSAVESTATE makes End restore nothing, which is how the shaders of this pass stay
    // bound after it.
    ASSERT_EQ(other->Begin(nullptr, D3DXFX_DONOTSAVESTATE), D3D_OK);
    ASSERT_EQ(other->Pass(0), D3D_OK);
    ASSERT_EQ(other->End(), D3D_OK);
    // Only the addresses are kept, to recognise the objects later.
    IDirect3DVertexShader9* vertex = nullptr;
    IDirect3DPixelShader9* pixel = nullptr;
    ASSERT_EQ(device->GetVertexShader(&vertex), D3D_OK);
    ASSERT_EQ(device->GetPixelShader(&pixel), D3D_OK);
    ASSERT_NE(vertex, nullptr);
    ASSERT_NE(pixel, nullptr);
    // The getters added a reference each. Giving those back leaves none held by the test, so the
    // coming reset of the other effect puts the shaders' lifetime to the device alone.
    vertex->Release();
    pixel->Release();
    other.reset();

    // Flags 0 make Begin save the bound shaders. Pass then replaces them on the device, so the
    // saved references must carry them until End.
    ASSERT_EQ(effect->Begin(nullptr, 0), D3D_OK);
    ASSERT_EQ(effect->Pass(0), D3D_OK);
    ASSERT_EQ(effect->End(), D3D_OK);
    IDirect3DVertexShader9* restoredVertex = nullptr;
    IDirect3DPixelShader9* restoredPixel = nullptr;
    ASSERT_EQ(device->GetVertexShader(&restoredVertex), D3D_OK);
    ASSERT_EQ(device->GetPixelShader(&restoredPixel), D3D_OK);
    EXPECT_EQ(restoredVertex, vertex);
    EXPECT_EQ(restoredPixel, pixel);
    // A count of 0 shows that the getter's reference was the only counted one, with none left over
    // from the save in Begin. The device's own hold on a bound shader is not part of that count.
    EXPECT_EQ(restoredVertex->Release(), 0u);
    EXPECT_EQ(restoredPixel->Release(), 0u);

    effect.reset();
    // The Ref gives up its pointer so that the final count can be checked; 0 means no object still
    // holds the device. TearDown then finds both Refs empty.
    EXPECT_EQ(device.release()->Release(), 0u);
}

// Derivatives on the device, HAL and REF alike: over a quad whose texture
// coordinates step by 1/8 a pixel, ddx and ddy see that step in every quad.
class DerivativeDeviceTest : public d3d9_device_test::DeviceTest, public ::testing::WithParamInterface<D3DDEVTYPE> {};

TEST_P(DerivativeDeviceTest, DdxAndDdyAreTheStepsAcrossEachQuad) {
    // The factors lift small steps to mid-range bytes: 1/8 * 4 is 0.5, and fwidth, the sum of the
    // absolute ddx and ddy, is (1/8 + 2/8) * 2 = 0.75.
    const char* source = R"(
void VS(float4 p : POSITION, float2 t : TEXCOORD0, out float4 op : POSITION, out float2 ot : TEXCOORD0) { op = p; ot = t; }
float4 PS(float2 uv : TEXCOORD0) : COLOR0 {
    return float4(ddx(uv.x) * 4, ddy(uv.y) * 4, fwidth(uv.x + 2 * uv.y) * 2, 1);
}
technique T { pass { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); CullMode = None; ZEnable = false; } }
)";
    {
        // The effect is loaded by file name, so the source goes to the working directory first. It
        // is closed before the load so that the whole text is on disk, and "wb" overwrites the
        // file of an earlier run.
        std::FILE* f = std::fopen("derivatives.fx", "wb");
        ASSERT_NE(f, nullptr);
        std::fputs(source, f);
        std::fclose(f);
    }
    Ref<IDirect3DDevice9> device(createDevice(windowed(), GetParam()));
    ASSERT_NE(device.get(), nullptr);
    Ref<ID3DXEffect> effect;
    ID3DXBuffer* errors = nullptr;
    const HRESULT hr =
        D3DXCreateEffectFromFileA(device.get(), "derivatives.fx", nullptr, nullptr, 0, nullptr, effect.out(), &errors);
    const std::string text = errors != nullptr ? static_cast<const char*>(errors->GetBufferPointer()) : "";
    if (errors != nullptr) errors->Release();
    ASSERT_EQ(hr, D3D_OK) << text;
    Ref<IDirect3DTexture9> texture;
    ASSERT_EQ(device->CreateTexture(kSize, kSize, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                    texture.out(), nullptr),
              D3D_OK);
    Ref<IDirect3DSurface9> surface;
    ASSERT_EQ(texture->GetSurfaceLevel(0, surface.out()), D3D_OK);
    ASSERT_EQ(device->SetRenderTarget(0, surface.get()), D3D_OK);
    ASSERT_EQ(device->SetDepthStencilSurface(nullptr), D3D_OK);
    const D3DVIEWPORT9 viewport{0, 0, kSize, kSize, 0.0f, 1.0f};
    ASSERT_EQ(device->SetViewport(&viewport), D3D_OK);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00000000, 1.0f, 0), D3D_OK);
    ASSERT_EQ(effect->Begin(nullptr, 0), D3D_OK);
    ASSERT_EQ(effect->Pass(0), D3D_OK);
    struct Vertex {
        float x, y, z, u, v;
    };
    // v grows down the screen, as ddy counts, so its step is positive. With v flipped it would be
    // -1/8 and the green channel would clamp to 0.
    const Vertex quad[4] = {{-1, 1, 0.5f, 0, 0}, {1, 1, 0.5f, 1, 0}, {1, -1, 0.5f, 1, 1}, {-1, -1, 0.5f, 0, 1}};
    ASSERT_EQ(device->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1), D3D_OK);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(Vertex)), D3D_OK);
    ASSERT_EQ(effect->End(), D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);

    Ref<IDirect3DSurface9> copy;
    ASSERT_EQ(
        device->CreateOffscreenPlainSurface(kSize, kSize, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, copy.out(), nullptr),
        D3D_OK);
    ASSERT_EQ(device->GetRenderTargetData(surface.get(), copy.get()), D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    // ddx(u) = ddy(v) = 1/8, so 0.5 in red and green; fwidth(u + 2v) = 3/8, so 0.75 in blue.
    for (int y = 0; y < static_cast<int>(kSize); ++y)
        for (int x = 0; x < static_cast<int>(kSize); ++x) {
            const std::uint32_t p = d3d9_device_test::pixelAt(locked, x, y);
            // 0.5 is 127.5 as a byte, so either 127 or 128 is a fair result.
            EXPECT_NEAR(static_cast<int>((p >> 16) & 0xff), 128, 1) << x << "," << y;
            EXPECT_NEAR(static_cast<int>((p >> 8) & 0xff), 128, 1) << x << "," << y;
            EXPECT_NEAR(static_cast<int>(p & 0xff), 191, 1) << x << "," << y;
            EXPECT_EQ(p >> 24, 0xffu) << x << "," << y;
        }
    copy->UnlockRect();
    // Everything created on the device is released before the device itself.
    effect.reset();
    surface.reset();
    texture.reset();
    copy.reset();
    device.reset();
}

// Each device type runs as its own test and reaches the body through GetParam, so a failure names
// the type it belongs to.
INSTANTIATE_TEST_SUITE_P(HalAndRef, DerivativeDeviceTest, ::testing::Values(D3DDEVTYPE_HAL, D3DDEVTYPE_REF));

}  // namespace
}  // namespace effect_test

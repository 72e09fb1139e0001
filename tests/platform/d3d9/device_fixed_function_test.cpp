// The fixed-function vertex state of the device: lights set, read back,
// enabled and kept by state blocks, the calls that must fail, the one debug
// line a state the device takes but does not honour leaves, and draws that
// show lighting, fog, texture transforms and an untextured default stage.
#include <cmath>
#include <cstring>
#include <vector>

#include "device_fixture.h"

namespace d3d9_device_test {
namespace {

// Checks the device's vertex state from two sides: by return codes, values read back and debug
// lines, and by the colour of a pixel drawn with that state. The state tests run on the plain
// fixture, while the draw tests use one with a tiny back buffer whose helper clears, draws and
// reads back in one call. Debug lines pile up in the fixture until a check takes them, so a test
// that provokes a failure has to take its line before a later check can count.
D3DLIGHT9 pointLight() {
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_POINT;
    light.Diffuse = D3DCOLORVALUE{1.0f, 0.5f, 0.25f, 1.0f};
    light.Position = D3DVECTOR{1.0f, 2.0f, 3.0f};
    light.Range = 10.0f;
    light.Attenuation0 = 1.0f;
    return light;
}

// Compares bytes, which works because D3DLIGHT9 is made of four-byte members with no padding
// between them. It is stricter than comparing floats: 0.0f and -0.0f would count as different.
bool sameLight(const D3DLIGHT9& a, const D3DLIGHT9& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST_F(DeviceTest, LightsAreSetReadBackAndEnabled) {
    Ref<IDirect3DDevice9> device(createDevice());
    ASSERT_NE(device.get(), nullptr);
    D3DLIGHT9 got{};
    BOOL enabled = TRUE;
    EXPECT_EQ(device->GetLight(4, &got), D3DERR_INVALIDCALL);
    expectOneLineFrom("IDirect3DDevice9::GetLight");
    EXPECT_EQ(device->GetLightEnable(4, &enabled), D3DERR_INVALIDCALL);
    expectOneLineFrom("IDirect3DDevice9::GetLightEnable");

    const D3DLIGHT9 light = pointLight();
    ASSERT_EQ(device->SetLight(4, &light), D3D_OK);
    ASSERT_EQ(device->GetLight(4, &got), D3D_OK);
    EXPECT_TRUE(sameLight(got, light));
    ASSERT_EQ(device->GetLightEnable(4, &enabled), D3D_OK);
    EXPECT_EQ(enabled, FALSE);
    ASSERT_EQ(device->LightEnable(4, TRUE), D3D_OK);
    ASSERT_EQ(device->GetLightEnable(4, &enabled), D3D_OK);
    EXPECT_EQ(enabled, TRUE);

    // Enabling a light never set makes the default one: white, directional, along +z.
    ASSERT_EQ(device->LightEnable(1000, TRUE), D3D_OK);
    ASSERT_EQ(device->GetLight(1000, &got), D3D_OK);
    EXPECT_EQ(got.Type, D3DLIGHT_DIRECTIONAL);
    EXPECT_EQ(got.Diffuse.r, 1.0f);
    EXPECT_EQ(got.Direction.z, 1.0f);
    // Covers everything since the GetLightEnable failure, so making the default light in passing
    // must not leave a line either.
    expectNoLines();
}

TEST_F(DeviceTest, SetLightRefusesLightsThatCannotBe) {
    Ref<IDirect3DDevice9> device(createDevice());
    ASSERT_NE(device.get(), nullptr);
    struct Case {
        const char* name;
        void (*spoil)(D3DLIGHT9&);
    };
    // Each entry breaks one rule on a fresh copy of pointLight(). Clearing Attenuation0 alone
    // makes all three zero because the other two start at zero, and 1e20f is past the largest
    // range, the square root of FLT_MAX, about 1.8e19.
    const Case cases[] = {
        {"unknown type", [](D3DLIGHT9& l) { l.Type = static_cast<D3DLIGHTTYPE>(7); }},
        {"negative range", [](D3DLIGHT9& l) { l.Range = -1.0f; }},
        {"range beyond the limit", [](D3DLIGHT9& l) { l.Range = 1e20f; }},
        {"all attenuations zero", [](D3DLIGHT9& l) { l.Attenuation0 = 0.0f; }},
        {"negative attenuation", [](D3DLIGHT9& l) { l.Attenuation1 = -0.5f; }},
        {"not a number", [](D3DLIGHT9& l) { l.Position.x = std::nanf(""); }},
        {"directional without a direction",
         [](D3DLIGHT9& l) {
             l.Type = D3DLIGHT_DIRECTIONAL;
             l.Direction = D3DVECTOR{0, 0, 0};
         }},
        {"spot with phi below theta",
         [](D3DLIGHT9& l) {
             l.Type = D3DLIGHT_SPOT;
             // A proper direction keeps the angles the only thing wrong: the inner cone of 1.0 is
             // wider than the outer one of 0.5.
             l.Direction = D3DVECTOR{0, 0, 1};
             l.Theta = 1.0f;
             l.Phi = 0.5f;
         }},
        {"spot with phi beyond pi",
         [](D3DLIGHT9& l) {
             l.Type = D3DLIGHT_SPOT;
             l.Direction = D3DVECTOR{0, 0, 1};
             // Theta stays 0, so the order of the angles is right and only the upper bound, pi or
             // about 3.14, is passed.
             l.Phi = 4.0f;
         }},
    };
    for (const Case& c : cases) {
        D3DLIGHT9 light = pointLight();
        c.spoil(light);
        EXPECT_EQ(device->SetLight(0, &light), D3DERR_INVALIDCALL) << c.name;
        expectOneLineFrom("IDirect3DDevice9::SetLight");
    }
    D3DLIGHT9 got{};
    EXPECT_EQ(device->GetLight(0, &got), D3DERR_INVALIDCALL) << "no refused light is kept";
    EXPECT_EQ(device->SetLight(0, nullptr), D3DERR_INVALIDCALL);
    takeLines();
}

TEST_F(DeviceTest, AtMostEightLightsAreEnabledAtOnce) {
    Ref<IDirect3DDevice9> device(createDevice());
    ASSERT_NE(device.get(), nullptr);
    D3DCAPS9 caps{};
    ASSERT_EQ(device->GetDeviceCaps(&caps), D3D_OK);
    // Steps of three give the indices 0, 3, 6 and so on, so the limit is shown to count lights
    // that are on and not the highest index. 100 is not a multiple of three and is therefore a
    // further light, not one already on.
    for (DWORD i = 0; i < caps.MaxActiveLights; ++i) ASSERT_EQ(device->LightEnable(i * 3, TRUE), D3D_OK);
    EXPECT_EQ(device->LightEnable(100, TRUE), D3DERR_INVALIDCALL);
    expectOneLineFrom("IDirect3DDevice9::LightEnable");
    // Enabling one already on, or disabling, is fine; then another fits.
    EXPECT_EQ(device->LightEnable(0, TRUE), D3D_OK);
    EXPECT_EQ(device->LightEnable(3, FALSE), D3D_OK);
    EXPECT_EQ(device->LightEnable(100, TRUE), D3D_OK);
    expectNoLines();
}

TEST_F(DeviceTest, StateBlocksKeepLightsAndTheirEnables) {
    Ref<IDirect3DDevice9> device(createDevice());
    ASSERT_NE(device.get(), nullptr);
    const D3DLIGHT9 first = pointLight();
    D3DLIGHT9 second = pointLight();
    second.Position.x = -5.0f;
    ASSERT_EQ(device->SetLight(0, &first), D3D_OK);
    ASSERT_EQ(device->LightEnable(0, TRUE), D3D_OK);

    // A vertex-state block takes every light.
    Ref<IDirect3DStateBlock9> vertexBlock;
    // The block captures the values at this moment, so the changes below do not reach it.
    ASSERT_EQ(device->CreateStateBlock(D3DSBT_VERTEXSTATE, vertexBlock.out()), D3D_OK);
    ASSERT_EQ(device->SetLight(0, &second), D3D_OK);
    ASSERT_EQ(device->LightEnable(0, FALSE), D3D_OK);
    ASSERT_EQ(vertexBlock->Apply(), D3D_OK);
    D3DLIGHT9 got{};
    BOOL enabled = FALSE;
    ASSERT_EQ(device->GetLight(0, &got), D3D_OK);
    EXPECT_TRUE(sameLight(got, first));
    ASSERT_EQ(device->GetLightEnable(0, &enabled), D3D_OK);
    EXPECT_EQ(enabled, TRUE);

    // A recorded block applies only the lights it set.
    ASSERT_EQ(device->BeginStateBlock(), D3D_OK);
    ASSERT_EQ(device->SetLight(1, &second), D3D_OK);
    Ref<IDirect3DStateBlock9> recorded;
    ASSERT_EQ(device->EndStateBlock(recorded.out()), D3D_OK);
    EXPECT_EQ(device->GetLight(1, &got), D3DERR_INVALIDCALL) << "recording leaves the device as it is";
    takeLines();
    // Light 0 held first while the block was being recorded. Giving it second now shows whether
    // Apply touches it: a block that had captured all lights would turn it back to first.
    ASSERT_EQ(device->SetLight(0, &second), D3D_OK);
    ASSERT_EQ(recorded->Apply(), D3D_OK);
    ASSERT_EQ(device->GetLight(1, &got), D3D_OK);
    EXPECT_TRUE(sameLight(got, second));
    ASSERT_EQ(device->GetLight(0, &got), D3D_OK);
    EXPECT_TRUE(sameLight(got, second)) << "light 0 was not in the recorded block";
}

TEST_F(DeviceTest, StatesTakenButNotHonouredAreReportedOnce) {
    Ref<IDirect3DDevice9> device(createDevice());
    ASSERT_NE(device.get(), nullptr);
    takeLines();
    struct Case {
        const char* name;
        bool renderState;
        DWORD state, value;
    };
    // The name is also the text looked for in the debug line. For the sphere map it is the value's
    // name, not the state's, so the line has to say which value was not honoured.
    const Case cases[] = {
        {"D3DRS_WRAP0", true, D3DRS_WRAP0, 1},
        {"D3DRS_VERTEXBLEND", true, D3DRS_VERTEXBLEND, D3DVBF_1WEIGHTS},
        {"D3DRS_CLIPPLANEENABLE", true, D3DRS_CLIPPLANEENABLE, 1},
        {"D3DTSS_RESULTARG", false, D3DTSS_RESULTARG, D3DTA_TEMP},
        {"D3DTSS_TCI_SPHEREMAP", false, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_SPHEREMAP},
        {"D3DTSS_COLOROP", false, D3DTSS_COLOROP, D3DTOP_DOTPRODUCT3},
        {"D3DTSS_ALPHAOP", false, D3DTSS_ALPHAOP, D3DTOP_LERP},
        {"D3DTSS_COLORARG2", false, D3DTSS_COLORARG2, D3DTA_CONSTANT},
    };
    for (const Case& c : cases) {
        for (int time = 0; time < 2; ++time) {
            const HRESULT hr = c.renderState ? device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(c.state), c.value)
                                             : device->SetTextureStageState(
                                                   1, static_cast<D3DTEXTURESTAGESTATETYPE>(c.state), c.value);
            EXPECT_EQ(hr, D3D_OK) << c.name;
            const std::vector<std::string> lines = takeLines();
            if (time == 0) {
                // Has to be fatal, since the next check reads lines[0], which an empty vector does
                // not have.
                ASSERT_EQ(lines.size(), 1u) << c.name;
                EXPECT_NE(lines[0].find(c.name), std::string::npos) << lines[0];
            } else {
                EXPECT_TRUE(lines.empty()) << c.name << " is reported once only";
            }
        }
    }
    // Default values and honoured states leave no line.
    EXPECT_EQ(device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(129), 0), D3D_OK);
    EXPECT_EQ(device->SetRenderState(D3DRS_LIGHTING, FALSE), D3D_OK);
    EXPECT_EQ(device->SetRenderState(D3DRS_FOGENABLE, TRUE), D3D_OK);
    EXPECT_EQ(device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACENORMAL), D3D_OK);
    EXPECT_EQ(device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_BLENDCURRENTALPHA), D3D_OK);
    EXPECT_EQ(device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR | D3DTA_COMPLEMENT), D3D_OK);
    expectNoLines();
}

// D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1
struct LitVertex {
    // The members follow the order the FVF code fixes: position, normal, diffuse colour, texture
    // coordinates. That is 24 + 4 + 8 = 36 bytes, passed as the stride, so a member moved or added
    // without a matching code would make the device misread the vertices.
    float x, y, z, nx, ny, nz;
    D3DCOLOR color;
    float u, v;
};
constexpr DWORD kLitVertex = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// A 4 x 4 back buffer and a full-screen quad facing the camera at depth 0.5
// (identity transforms: x, y in -1..1 fill the viewport).
class FixedFunctionDrawTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        device_.reset();
        *device_.out() = createDevice(windowed(4, 4, D3DFMT_X8R8G8B8, false));
        ASSERT_NE(device_.get(), nullptr);
        device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    }
    void TearDown() override {
        // Released here because the member's destructor would run only after the base has let go
        // of the Direct3D object and reset the display.
        device_.reset();
        DeviceTest::TearDown();
    }

    // The corners share one colour, normal and texture coordinate, so one inner pixel stands for
    // the whole quad; it is returned as 0xRRGGBB. The checks are EXPECT_ because the ASSERT_
    // macros return without a value and cannot be used in a function like this one.
    std::uint32_t drawQuad(D3DCOLOR color, float u = 0.25f, float v = 0.25f) {
        const LitVertex quad[4] = {{-1, 1, 0.5f, 0, 0, -1, color, u, v},
                                   {1, 1, 0.5f, 0, 0, -1, color, u, v},
                                   {1, -1, 0.5f, 0, 0, -1, color, u, v},
                                   {-1, -1, 0.5f, 0, 0, -1, color, u, v}};
        // Black at the start, so a draw that covers nothing reads as 0. Only the target is
        // cleared, as there is no depth buffer to clear.
        EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
        EXPECT_EQ(device_->SetFVF(kLitVertex), D3D_OK);
        EXPECT_EQ(device_->BeginScene(), D3D_OK);
        EXPECT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(LitVertex)), D3D_OK) << joinedLines();
        EXPECT_EQ(device_->EndScene(), D3D_OK);
        Ref<IDirect3DSurface9> back;
        EXPECT_EQ(device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.out()), D3D_OK);
        Ref<IDirect3DSurface9> copy;
        // The back buffer was not made lockable, so its pixels are copied to system memory.
        // GetRenderTargetData wants the same size and format on both sides, so these must follow
        // SetUp().
        EXPECT_EQ(device_->CreateOffscreenPlainSurface(4, 4, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, copy.out(), nullptr),
                  D3D_OK);
        EXPECT_EQ(device_->GetRenderTargetData(back.get(), copy.get()), D3D_OK);
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        const std::uint32_t pixel = pixelAt(locked, 1, 1) & 0xFFFFFFu;
        copy->UnlockRect();
        return pixel;
    }

    Ref<IDirect3DDevice9> device_;
};

TEST_F(FixedFunctionDrawTest, UntexturedDefaultStagesShowTheLitOrVertexColour) {
    // Lighting is on by default: without lights only the (black) ambient remains.
    EXPECT_EQ(drawQuad(0xFF336699u), 0x000000u);
    // 0x80 is 128 of 255. Times the material's 1.0, 0.5 and 0.0 that gives 128, 64 and 0, or
    // 0x804000; the vertex colour plays no part.
    ASSERT_EQ(device_->SetRenderState(D3DRS_AMBIENT, 0xFF808080u), D3D_OK);
    D3DMATERIAL9 material{};
    material.Ambient = D3DCOLORVALUE{1.0f, 0.5f, 0.0f, 1.0f};
    ASSERT_EQ(device_->SetMaterial(&material), D3D_OK);
    EXPECT_EQ(drawQuad(0xFF336699u), 0x804000u);
    // Unlit, the default MODULATE of an absent texture shows the vertex colour.
    ASSERT_EQ(device_->SetRenderState(D3DRS_LIGHTING, FALSE), D3D_OK);
    EXPECT_EQ(drawQuad(0xFF336699u), 0x336699u);
}

TEST_F(FixedFunctionDrawTest, ADirectionalLightLightsByTheNormal) {
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = D3DCOLORVALUE{1.0f, 1.0f, 1.0f, 1.0f};
    light.Direction = D3DVECTOR{0.0f, -0.6f, 0.8f};  // N.L = 0.8 for normals towards the camera
    ASSERT_EQ(device_->SetLight(0, &light), D3D_OK);
    ASSERT_EQ(device_->LightEnable(0, TRUE), D3D_OK);
    // The diffuse material is the vertex colour (DIFFUSEMATERIALSOURCE COLOR1).
    EXPECT_EQ(drawQuad(0xFF804020u), 0x66331Au);  // 0.8 * (128, 64, 32), rounded
    ASSERT_EQ(device_->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL), D3D_OK);
    D3DMATERIAL9 material{};
    // With 0.8 from the angle this gives 0.5 * 0.8 * 255 = 102 or 0x66, 0.8 * 255 = 204 or 0xCC,
    // and 0. The vertex colour is unchanged, so only the material source can alter the result.
    material.Diffuse = D3DCOLORVALUE{0.5f, 1.0f, 0.0f, 1.0f};
    ASSERT_EQ(device_->SetMaterial(&material), D3D_OK);
    EXPECT_EQ(drawQuad(0xFF804020u), 0x66CC00u);
    ASSERT_EQ(device_->LightEnable(0, FALSE), D3D_OK);
    EXPECT_EQ(drawQuad(0xFF804020u), 0x000000u);
}

TEST_F(FixedFunctionDrawTest, TableAndVertexFogBlendTowardsTheFogColour) {
    ASSERT_EQ(device_->SetRenderState(D3DRS_LIGHTING, FALSE), D3D_OK);
    const float start = 0.25f, end = 0.75f;
    // SetRenderState takes a DWORD, but fog distances are floats passed by their bit pattern. A
    // plain conversion would turn 0.25f into 0.
    DWORD bits;
    ASSERT_EQ(device_->SetRenderState(D3DRS_FOGENABLE, TRUE), D3D_OK);
    ASSERT_EQ(device_->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR), D3D_OK);
    std::memcpy(&bits, &start, 4);
    ASSERT_EQ(device_->SetRenderState(D3DRS_FOGSTART, bits), D3D_OK);
    std::memcpy(&bits, &end, 4);
    ASSERT_EQ(device_->SetRenderState(D3DRS_FOGEND, bits), D3D_OK);
    // The linear factor is (end - depth) / (end - start) = (0.75 - 0.5) / 0.5 = 0.5. Half of 255
    // is 127.5, which comes out as 0x80 in red and in blue.
    ASSERT_EQ(device_->SetRenderState(D3DRS_FOGCOLOR, 0x00FF0000u), D3D_OK);
    // Depth 0.5 lies half-way: half the vertex colour, half the fog.
    EXPECT_EQ(drawQuad(0xFF0000FFu), 0x800080u);
    // Vertex fog by the camera-space depth, 0.5 too with identity transforms.
    ASSERT_EQ(device_->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_NONE), D3D_OK);
    ASSERT_EQ(device_->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR), D3D_OK);
    EXPECT_EQ(drawQuad(0xFF0000FFu), 0x800080u);
    // Start and end at 0.25: a step there, and depth 0.5 lies beyond it.
    std::memcpy(&bits, &start, 4);
    // end - start is 0 now, so the usual division would be by zero; the pixel must still come out
    // as pure fog colour.
    ASSERT_EQ(device_->SetRenderState(D3DRS_FOGEND, bits), D3D_OK);
    EXPECT_EQ(drawQuad(0xFF0000FFu), 0xFF0000u);
    ASSERT_EQ(device_->SetRenderState(D3DRS_FOGENABLE, FALSE), D3D_OK);
    EXPECT_EQ(drawQuad(0xFF0000FFu), 0x0000FFu);
}

TEST_F(FixedFunctionDrawTest, TheTextureTransformMovesTheCoordinates) {
    ASSERT_EQ(device_->SetRenderState(D3DRS_LIGHTING, FALSE), D3D_OK);
    Ref<IDirect3DTexture9> texture;
    // Two texels side by side have their centres at u = 0.25 and u = 0.75, the two places sampled
    // below.
    ASSERT_EQ(device_->CreateTexture(2, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, texture.out(), nullptr), D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    const std::uint32_t texels[2] = {0xFFFF0000u, 0xFF00FF00u};
    std::memcpy(locked.pBits, texels, sizeof texels);
    ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
    ASSERT_EQ(device_->SetTexture(0, texture.get()), D3D_OK);
    EXPECT_EQ(drawQuad(0xFFFFFFFFu, 0.25f), 0xFF0000u);
    // u' = u + 0.5: the translation of 2D coordinates sits in the third row.
    D3DMATRIX shift{};
    shift._11 = shift._22 = shift._33 = shift._44 = 1.0f;
    // The coordinates enter as (u, v, 1), so u' = 0.25 * 1 + 1 * 0.5 = 0.75, the centre of the
    // green texel.
    shift._31 = 0.5f;
    ASSERT_EQ(device_->SetTransform(D3DTS_TEXTURE0, &shift), D3D_OK);
    EXPECT_EQ(drawQuad(0xFFFFFFFFu, 0.25f), 0xFF0000u) << "no transform without TEXTURETRANSFORMFLAGS";
    ASSERT_EQ(device_->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2), D3D_OK);
    EXPECT_EQ(drawQuad(0xFFFFFFFFu, 0.25f), 0x00FF00u);
}

}  // namespace
}  // namespace d3d9_device_test

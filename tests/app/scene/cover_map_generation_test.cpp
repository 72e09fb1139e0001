// The direction table and the restore hook that builds the cover maps: the
// exact calls on a recording device and effect, the ray step values, the
// failures, and the device state left behind.
#include <gtest/gtest.h>

#include <cmath>

#include "scene_fixture.h"

namespace {

// The quad of the ray passes: x, y, z, u, v per corner.
const std::vector<float> kRayQuad = {-1, -1, 0.1f, 0, 1, 1, -1, 0.1f, 1, 1, 1, 1, 0.1f, 1, 0, -1, 1, 0.1f, 0, 0};
const DWORD kRayDraws = 32 * 511;

std::string rayDraw() { return callText("DrawPrimitiveUP", (int)D3DPT_TRIANGLEFAN, 2, 20); }

std::string createTarget() {
    return callText("CreateTexture", 512, 512, 1, D3DUSAGE_RENDERTARGET, (int)D3DFMT_A8R8G8B8, (int)D3DPOOL_DEFAULT,
                    "NULL");
}

TEST(DirectionTable, EntriesFollowASinglePrecisionAngle) {
    // π as a float lies 8.74e-8 above π: entry 16 has that error as its sine,
    // entry 8 half of it, negated, as its cosine. An angle taken in double
    // precision would leave errors near 1e-16 instead.
    const double piError = (double)3.141592654f - 3.14159265358979323846;
    EXPECT_EQ(g_DirectionTable[0][0], 1.0f);
    EXPECT_EQ(g_DirectionTable[0][1], 0.0f);
    EXPECT_EQ(g_DirectionTable[8][0], (float)(-piError / 2));
    EXPECT_EQ(g_DirectionTable[8][1], 1.0f);
    EXPECT_EQ(g_DirectionTable[16][0], -1.0f);
    EXPECT_EQ(g_DirectionTable[16][1], (float)-piError);
    EXPECT_LT(g_DirectionTable[8][0], -4e-8f);
}

TEST(DirectionTable, EveryEntryIsTheDoubleTrigonometryOfTheFloatAngle) {
    for (int k = 0; k < 32; k++) {
        float theta = (float)k * 3.141592654f;  // rounded to a float before the division
        theta = theta / 16.0f;
        EXPECT_EQ(bitsOf(g_DirectionTable[k][0]), bitsOf((float)std::cos((double)theta))) << "k = " << k;
        EXPECT_EQ(bitsOf(g_DirectionTable[k][1]), bitsOf((float)std::sin((double)theta))) << "k = " << k;
        // And each is a unit direction k·π/16, up to rounding.
        EXPECT_NEAR(g_DirectionTable[k][0], std::cos(k * M_PI / 16), 6e-7) << "k = " << k;
        EXPECT_NEAR(g_DirectionTable[k][1], std::sin(k * M_PI / 16), 6e-7) << "k = " << k;
    }
}

class CoverMapGenerationTest : public SceneFixture {};

TEST_F(CoverMapGenerationTest, SetsUpStateAndTargetsThenDrawsTheSourceImage) {
    ASSERT_EQ(app->RestoreDeviceResources(), S_OK);
    std::vector<std::string> expected = {
        callText("CloneMeshFVF", "sourceMesh", 0, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1),
        "SetMaterial()",
        renderState(D3DRS_DITHERENABLE, FALSE),
        renderState(D3DRS_SPECULARENABLE, FALSE),
        renderState(D3DRS_ZENABLE, D3DZB_TRUE),
        renderState(D3DRS_AMBIENT, 0x000F0F0F),
        stageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE),
        stageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE),
        stageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE),
        stageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1),
        stageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE),
        samplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR),
        samplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR),
        samplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP),
        samplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP),
        "font.RestoreDeviceResources()",
    };
    for (int t = 0; t < 9; t++) {
        expected.push_back(createTarget());
        expected.push_back(callText("GetSurfaceLevel", "texture" + std::to_string(t), 0));
    }
    const std::vector<std::string> generation = {
        "effect.OnResetDevice()",
        "BeginScene()",
        "GetRenderTarget(0)",
        "GetDepthStencilSurface()",
        "GetViewport()",
        callText("effect.SetTechnique", kTechniqueHandle),
        "effect.Begin(NULL,0)",
        // The source pass into texture 0, without a depth buffer.
        "SetRenderTarget(0,texture0.surface)",
        "SetDepthStencilSurface(NULL)",
        "SetViewport(0,0,512,512,0,1)",
        callText("Clear", 0, "NULL", D3DCLEAR_TARGET, 0x00000000, 1.0f, 0),
        renderState(D3DRS_ZENABLE, D3DZB_FALSE),
        renderState(D3DRS_CULLMODE, D3DCULL_NONE),
        "effect.Pass(0)",
        callText("effect.SetTexture", kSrcTexHandle, "grass"),
        "DrawSubset(deviceMesh,0)",
        callText("effect.SetTexture", kSrcTexHandle, "NULL"),
        "DrawSubset(deviceMesh,1)",
        // The ray passes sample the source image and multiply into the target.
        callText("SetFVF", D3DFVF_XYZ | D3DFVF_TEX1),
        callText("effect.SetTexture", kSrcTexHandle, "texture0"),
        renderState(D3DRS_ALPHABLENDENABLE, TRUE),
        renderState(D3DRS_SRCBLEND, D3DBLEND_ZERO),
        renderState(D3DRS_DESTBLEND, D3DBLEND_SRCCOLOR),
        "effect.Pass(1)",
    };
    expected.insert(expected.end(), generation.begin(), generation.end());

    std::vector<std::string> actual = recorder.texts();
    ASSERT_GT(actual.size(), expected.size());
    actual.resize(expected.size());
    expectSequence(actual, expected);

    // Red diffuse and ambient, nothing else.
    ASSERT_EQ(recorder.calls[1].text, "SetMaterial()");
    EXPECT_EQ(recorder.calls[1].values, (std::vector<float>{1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // Nine 512 × 512 targets, whatever the back buffer's size.
    EXPECT_EQ(device.textures.size(), 9u);
    EXPECT_EQ(app->pSourceTex, device.textures[0].get());
    EXPECT_EQ(app->pSourceSurface, &device.textures[0]->surface);
    for (int m = 0; m < 8; m++) {
        EXPECT_EQ(app->pCoverTex[m], device.textures[m + 1].get());
        EXPECT_EQ(app->pCoverSurface[m], &device.textures[m + 1]->surface);
    }
}

TEST_F(CoverMapGenerationTest, RayPassesWalk32DirectionsOf511StepsIntoOneChannelEach) {
    ASSERT_EQ(app->RestoreDeviceResources(), S_OK);
    std::vector<std::string> actual = textsFrom("effect.Pass(1)");
    ASSERT_FALSE(actual.empty());
    actual.erase(actual.begin());

    std::vector<std::string> expected;
    const DWORD channels[4] = {D3DCOLORWRITEENABLE_RED, D3DCOLORWRITEENABLE_GREEN, D3DCOLORWRITEENABLE_BLUE,
                               D3DCOLORWRITEENABLE_ALPHA};
    for (int k = 0; k < 32; k++) {
        if (k % 4 == 0) {
            // Cover map k / 4 is texture k / 4 + 1, cleared to white: a factor of 1 in every channel.
            expected.push_back(callText("SetRenderTarget", 0, "texture" + std::to_string(k / 4 + 1) + ".surface"));
            expected.push_back(callText("Clear", 0, "NULL", D3DCLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0));
        }
        expected.push_back(renderState(D3DRS_COLORWRITEENABLE, channels[k % 4]));
        for (int j = 1; j <= 511; j++) {
            expected.push_back("effect.SetFloat(fRayHeight)");
            expected.push_back("effect.SetVector(vOffset)");
            expected.push_back(rayDraw());
        }
    }
    const std::vector<std::string> after = {
        renderState(D3DRS_ALPHABLENDENABLE, FALSE),
        renderState(D3DRS_COLORWRITEENABLE, 0x0F),
        renderState(D3DRS_ZENABLE, D3DZB_TRUE),
        renderState(D3DRS_CULLMODE, D3DCULL_CCW),
        "effect.End()",
        // The caller's target, depth surface and viewport come back.
        "SetRenderTarget(0,backbuffer)",
        "SetDepthStencilSurface(zbuffer)",
        "SetViewport(3,4,640,480,0.25,0.75)",
        "Release(backbuffer)",
        "Release(zbuffer)",
        "EndScene()",
    };
    expected.insert(expected.end(), after.begin(), after.end());
    expectSequence(actual, expected);

    std::vector<Call> draws = recorder.matching(rayDraw());
    ASSERT_EQ(draws.size(), kRayDraws);
    for (const Call& draw : draws) ASSERT_EQ(draw.values, kRayQuad);
    // The saved surfaces went back to the references they had.
    EXPECT_EQ(device.backBuffer.refs, 1u);
    EXPECT_EQ(device.zBuffer.refs, 1u);
    EXPECT_EQ(device.viewport.Width, 640u);
    EXPECT_EQ(device.viewport.MinZ, 0.25f);
}

TEST_F(CoverMapGenerationTest, RayHeightAndOffsetFollowTheStepAndTheTableBitForBit) {
    ASSERT_EQ(app->RestoreDeviceResources(), S_OK);
    std::vector<Call> heights = recorder.matching("effect.SetFloat(fRayHeight)");
    std::vector<Call> offsets = recorder.matching("effect.SetVector(vOffset)");
    ASSERT_EQ(heights.size(), kRayDraws);
    ASSERT_EQ(offsets.size(), kRayDraws);

    struct Step {
        int k, j;
    } steps[] = {{0, 1}, {0, 511}, {1, 256}, {3, 100}, {4, 7}, {8, 300}, {13, 77}, {16, 511}, {24, 1}, {31, 510}};
    for (const Step& step : steps) {
        size_t index = (size_t)step.k * 511 + (step.j - 1);
        // j / 256 is exact; the one rounding is that of the sum with 0.0001 as a float.
        float height = (float)((double)step.j / 256.0 + (double)0.0001f);
        EXPECT_EQ(bitsOf(heights[index].values.at(0)), bitsOf(height)) << step.k << "," << step.j;
        // j × cos θk / 512, rounded once from its exact value.
        float dx = (float)((double)step.j * g_DirectionTable[step.k][0] / 512.0);
        float dy = (float)((double)step.j * g_DirectionTable[step.k][1] / 512.0);
        ASSERT_EQ(offsets[index].values.size(), 4u);
        EXPECT_EQ(bitsOf(offsets[index].values[0]), bitsOf(dx)) << step.k << "," << step.j;
        EXPECT_EQ(bitsOf(offsets[index].values[1]), bitsOf(dy)) << step.k << "," << step.j;
        EXPECT_EQ(offsets[index].values[2], 0.0f);
        EXPECT_EQ(offsets[index].values[3], 0.0f);
    }
    // From just over 1/256 to just under 2, the same for every direction.
    EXPECT_GT(heights[0].values[0], 1.0f / 256);
    EXPECT_LT(heights[0].values[0], 1.0f / 256 + 0.00011f);
    EXPECT_LT(heights[510].values[0], 2.0f);
    EXPECT_GT(heights[510].values[0], 1.996f);
    EXPECT_EQ(bitsOf(heights[511 * 7 + 41].values[0]), bitsOf(heights[41].values[0]));
    // Step 2 of direction 8 (straight along v) moves 2 texels in v, and in u only by rounding.
    EXPECT_EQ(offsets[8 * 511 + 1].values[1], 2.0f / 512);
    EXPECT_NEAR(offsets[8 * 511 + 1].values[0], 0.0f, 1e-9);
}

TEST_F(CoverMapGenerationTest, MatricesStartFromTheFixedViewAndTheBackBuffersAspect) {
    struct Case {
        UINT width, height;
    } sizes[] = {{640, 480}, {512, 512}, {300, 700}};
    for (const Case& size : sizes) {
        app->backBufferDesc.Width = size.width;
        app->backBufferDesc.Height = size.height;
        ASSERT_EQ(app->RestoreDeviceResources(), S_OK);
        // Identity, and the eye 5 units in front along -z looking at the origin.
        const D3DXMATRIX identity(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
        EXPECT_TRUE(app->matWorld == identity);
        EXPECT_TRUE(app->matView == D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 5, 1));
        // Quarter-turn field of view: cot(π/8) = 1 + √2 vertically, divided by the aspect horizontally.
        float aspect = (float)size.width / (float)size.height;
        EXPECT_NEAR(app->matProj._22, 1 + std::sqrt(2.0), 1e-5);
        EXPECT_NEAR(app->matProj._11, (1 + std::sqrt(2.0)) / aspect, 1e-5);
        EXPECT_NEAR(app->matProj._33, 100.0 / 99.0, 1e-6);
        EXPECT_NEAR(app->matProj._43, -100.0 / 99.0, 1e-6);
        EXPECT_EQ(app->matProj._34, 1.0f);
        EXPECT_EQ(app->matProj._44, 0.0f);
        // The targets do not follow the back buffer.
        EXPECT_EQ(recorder.matching(createTarget()).size(), 9u) << size.width << "x" << size.height;
        app->InvalidateDeviceResources();
        recorder.calls.clear();
    }
}

TEST_F(CoverMapGenerationTest, AFailedCreationOrSurfaceStopsWithEFailAndInvalidateFreesWhatWasMade) {
    for (int failure = 0; failure < 18; failure++) {
        int target = failure / 2;
        bool surfaceFails = failure % 2 == 1;
        SCOPED_TRACE("target " + std::to_string(target) + (surfaceFails ? " surface" : " texture"));
        RecordingDevice failing(recorder);
        app->pDevice = &failing;
        if (surfaceFails)
            failing.failSurfaceOfTexture = target;
        else
            failing.failCreateTextureAt = target;
        recorder.calls.clear();

        EXPECT_EQ(app->RestoreDeviceResources(), E_FAIL);
        // Nothing after the failing call: no further targets, no reset of the effect, no scene.
        std::vector<std::string> texts = recorder.texts();
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts.back(),
                  surfaceFails ? callText("GetSurfaceLevel", "texture" + std::to_string(target), 0) : createTarget());
        EXPECT_EQ(recorder.matching(createTarget()).size(), (size_t)target + 1);
        EXPECT_TRUE(recorder.matching("effect.OnResetDevice()").empty());
        EXPECT_TRUE(recorder.matching("BeginScene()").empty());
        size_t made = failing.textures.size();
        EXPECT_EQ(made, (size_t)(surfaceFails ? target + 1 : target));
        IDirect3DTexture9* held[9] = {app->pSourceTex};
        for (int m = 0; m < 8; m++) held[m + 1] = app->pCoverTex[m];
        for (size_t t = 0; t < 9; t++) EXPECT_EQ(held[t], t < made ? failing.textures[t].get() : nullptr) << t;

        app->InvalidateDeviceResources();
        for (const auto& texture : failing.textures) {
            EXPECT_EQ(texture->refs, 0u) << texture->name;
            EXPECT_EQ(texture->surface.refs, 1u) << texture->name;
        }
        EXPECT_EQ(app->pSourceTex, nullptr);
        EXPECT_EQ(app->pSourceSurface, nullptr);
        for (int m = 0; m < 8; m++) {
            EXPECT_EQ(app->pCoverTex[m], nullptr);
            EXPECT_EQ(app->pCoverSurface[m], nullptr);
        }
        app->pDevice = &device;
    }
}

TEST_F(CoverMapGenerationTest, AFailedBeginSceneSkipsTheGenerationButKeepsTheTargets) {
    device.beginSceneResult = D3DERR_INVALIDCALL;
    EXPECT_EQ(app->RestoreDeviceResources(), S_OK);
    std::vector<std::string> texts = recorder.texts();
    EXPECT_EQ(texts.back(), "BeginScene()");
    EXPECT_EQ(texts[texts.size() - 2], "effect.OnResetDevice()");
    EXPECT_EQ(device.textures.size(), 9u);
    EXPECT_EQ(app->pCoverSurface[7], &device.textures[8]->surface);
    EXPECT_EQ(device.backBuffer.refs, 1u);
}

TEST_F(CoverMapGenerationTest, AMeshWithoutMaterialsStillRunsEveryRayPass) {
    loadMesh(0);
    ASSERT_EQ(app->RestoreDeviceResources(), S_OK);
    std::vector<std::string> texts = textsFrom("effect.Pass(0)");
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[1], callText("SetFVF", D3DFVF_XYZ | D3DFVF_TEX1));
    EXPECT_TRUE(recorder.matching("DrawSubset").empty());
    EXPECT_EQ(recorder.matching(rayDraw()).size(), kRayDraws);
}

TEST_F(CoverMapGenerationTest, WithoutAnEffectOnlyTheTargetsAreSavedAndRestored) {
    app->pEffect = nullptr;
    ASSERT_EQ(app->RestoreDeviceResources(), S_OK);
    expectSequence(textsFrom("BeginScene()"),
                   {"BeginScene()", "GetRenderTarget(0)", "GetDepthStencilSurface()", "GetViewport()",
                    "SetRenderTarget(0,backbuffer)", "SetDepthStencilSurface(zbuffer)",
                    "SetViewport(3,4,640,480,0.25,0.75)", "Release(backbuffer)", "Release(zbuffer)", "EndScene()"});
}

TEST_F(CoverMapGenerationTest, EveryRestoreAfterAnInvalidateRepeatsTheSameWork) {
    ASSERT_EQ(app->RestoreDeviceResources(), S_OK);
    std::vector<Call> first = recorder.calls;
    app->InvalidateDeviceResources();
    // The invalidate releases every surface before its texture, and the device copy of the mesh.
    std::vector<std::string> released = textsFrom("Release(texture1.surface)");
    ASSERT_GE(released.size(), 18u);
    EXPECT_EQ(released[1], "Release(texture1)");
    EXPECT_EQ(released[14], "Release(texture8.surface)");
    EXPECT_EQ(released[16], "Release(texture0.surface)");
    EXPECT_EQ(released[17], "Release(texture0)");
    recorder.calls.clear();

    ASSERT_EQ(app->RestoreDeviceResources(), S_OK);
    ASSERT_EQ(recorder.calls.size(), first.size());
    // The same calls with the same values; only the new targets' names differ.
    for (size_t i = 0; i < first.size(); i++) {
        ASSERT_EQ(recorder.calls[i].values, first[i].values) << i;
        if (first[i].text.find("texture") == std::string::npos) {
            ASSERT_EQ(recorder.calls[i].text, first[i].text) << i;
        }
    }
}

}  // namespace

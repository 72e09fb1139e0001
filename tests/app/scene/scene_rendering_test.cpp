// One frame of the scene: the direction weights that follow the light, the
// effect's parameters and the mesh draws, the three status lines and the
// column of thumbnails.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "scene_fixture.h"

namespace {

// Renders frames through the recording doubles and compares what the device, effect and font
// received with values worked out here. SetUp fills the app's texture slots, gives the mesh its
// device copy and empties the log, so a test's log starts with its own frame. A test then changes
// app fields, calls RenderFrame and reads the recorder: texts for the order of calls, the values
// of a matched call for its floats. The light tests go through weightsAt, which sets the time,
// renders once and returns the weights. A test that renders again clears the log first, or earlier
// calls would match too.
const double kPi = 3.14159265358979323846;

class SceneRenderingTest : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        source = std::make_unique<RecordingTexture>(recorder, "source");
        app->pSourceTex = source.get();
        // The vector owns the textures and the app's slots hold plain pointers to them. The names
        // cover0 to cover7 appear in the log, so a swapped slot shows up there.
        for (int m = 0; m < 8; m++) {
            covers.push_back(std::make_unique<RecordingTexture>(recorder, "cover" + std::to_string(m)));
            app->pCoverTex[m] = covers.back().get();
        }
        // Without the device copy made here the frame issues no DrawSubset, as the last test
        // shows.
        ASSERT_EQ(app->pMesh->RestoreDeviceResources(&device), S_OK);
        D3DXMatrixIdentity(&app->matWorld);
        D3DXMatrixIdentity(&app->matView);
        D3DXMatrixIdentity(&app->matProj);
        std::strcpy(app->szDeviceLine, "HAL (sw vp): Virtual display");
        std::strcpy(app->szStatsLine, "60.00 fps (512x512), X8R8G8B8 (D24S8)");
        // Set-up calls must not stay in the log, because some tests compare it from its very first
        // entry.
        recorder.calls.clear();
    }
    void TearDown() override {
        // The targets belong to the test, not to a restore.
        app->pSourceTex = nullptr;
        // The slots are emptied before the fixture destroys the app, while source and covers still
        // own the textures.
        for (auto& cover : app->pCoverTex) cover = nullptr;
        SceneFixture::TearDown();
    }

    // The 32 weights of a frame at application time t, as the effect received them.
    std::vector<float> weightsAt(float t) {
        app->fAppTime = t;
        recorder.calls.clear();
        EXPECT_EQ(app->RenderFrame(), S_OK);
        // Eight vectors of four floats make the 32 weights, so weight k is component k % 4 of
        // vector k / 4.
        std::vector<Call> set = recorder.matching("effect.SetVectorArray(vWeight,8)");
        EXPECT_EQ(set.size(), 1u);
        // An ASSERT cannot be used in a function that returns a value, so a missing call yields an
        // empty vector. Callers assert the size of 32 before they index it.
        return set.empty() ? std::vector<float>() : set[0].values;
    }

    std::unique_ptr<RecordingTexture> source;
    std::vector<std::unique_ptr<RecordingTexture>> covers;
};

// Adds in double, so the summing brings in no float rounding of its own.
double sum(const std::vector<float>& weights) {
    double total = 0;
    for (float w : weights) total += w;
    return total;
}

// Direction k lies at angle k·π/16, so direction 8 is (cos π/2, sin π/2) = (0, 1), which is (sin
// a, cos a) for a = 0.
TEST_F(SceneRenderingTest, AtTimeZeroTheLightLiesOnDirectionEight) {
    std::vector<float> weights = weightsAt(0.0f);
    ASSERT_EQ(weights.size(), 32u);
    // Direction 8 is component x of vector 2.
    EXPECT_GT(weights[8], 0.9999f);
    for (int k = 0; k < 32; k++) {
        // Directions 7 and 9 are exactly π/16 from the light, right on the cut-off, where rounding
        // may leave a tiny positive weight.
        if (k == 7 || k == 9) {
            EXPECT_LT(weights[k], 1e-5f) << k;  // at most a rounding remainder
        } else if (k != 8) {
            EXPECT_EQ(weights[k], 0.0f) << k;
        }
    }
    EXPECT_NEAR(sum(weights), 1.0, 1e-6);
}

TEST_F(SceneRenderingTest, HalfwayBetweenTwoDirectionsBothWeighHalf) {
    // At a = π/32 (t = π/16 s) the light is halfway between directions 8 and 7;
    // at a = 3π/32 between 7 and 6.
    struct Case {
        // The light's angle is t / 2, so the 4π seconds added in the third case are one whole turn
        // and must give the first case's result.
        double t;
        int lower, upper;
    } cases[] = {{kPi / 16, 7, 8}, {3 * kPi / 16, 6, 7}, {kPi / 16 + 4 * kPi, 7, 8}};
    for (const Case& test : cases) {
        std::vector<float> weights = weightsAt((float)test.t);
        ASSERT_EQ(weights.size(), 32u);
        // Both neighbours are π/32 away, so each has the raw weight cos(π/32) − cos(π/16) ≈
        // 0.0144, and dividing by their sum gives 0.5.
        EXPECT_NEAR(weights[test.lower], 0.5f, 1e-3f) << test.t;
        EXPECT_NEAR(weights[test.upper], 0.5f, 1e-3f) << test.t;
        for (int k = 0; k < 32; k++)
            if (k != test.lower && k != test.upper) {
                // The next direction is 3π/32 away, well past the cut-off, so its weight is
                // exactly zero.
                EXPECT_EQ(weights[k], 0.0f) << test.t << " " << k;
            }
    }
}

TEST_F(SceneRenderingTest, OnlyTheNearestDirectionsWeighAndTheWeightsAddUpToOne) {
    // A turn takes 4π ≈ 12.566 s, so 12.5 and 12.6 lie on either side of the wrap, and the last
    // two times are many turns in.
    const float times[] = {0.2f, 1.0f, 2.5f, 5.0f, 7.77f, 12.0f, 12.5f, 12.6f, 100.0f, 1234.5f};
    for (float t : times) {
        SCOPED_TRACE("t = " + std::to_string(t));
        std::vector<float> weights = weightsAt(t);
        ASSERT_EQ(weights.size(), 32u);
        EXPECT_NEAR(sum(weights), 1.0, 1e-5);
        // The light's angle in the table's terms: (sin a, cos a) = (cos θ, sin θ), θ = π/2 − a.
        double a = std::fmod(t * 0.5, 6.2831854820251465);  // 2π as a float
        // For t = 2.5, a = 1.25 and θ ≈ 0.321, or about 1.63 steps of π/16. The light is then
        // between directions 1 and 2, and the model gives them about 0.41 and 0.59.
        double theta = kPi / 2 - a;
        // The model: each direction within π/16 weighs cos(distance) − cos(π/16), normalised.
        double model[32], modelSum = 0;
        int nearest = 0;
        double nearestDistance = 10;
        for (int k = 0; k < 32; k++) {
            // remainder folds the difference into −π to π, so directions across the wrap count as
            // close: direction 31 against θ = −π/16 differs by 2π, which folds to 0.
            double distance = std::remainder(k * kPi / 16 - theta, 2 * kPi);
            distance = std::fabs(distance);
            if (distance < nearestDistance) nearestDistance = distance, nearest = k;
            model[k] = distance < kPi / 16 ? std::cos(distance) - std::cos(kPi / 16) : 0;
            // The sum cannot be zero: the nearest direction is at most π/32 away, inside the
            // cut-off, so the division below is valid.
            modelSum += model[k];
        }
        int nonZero = 0;
        for (int k = 0; k < 32; k++) {
            EXPECT_GE(weights[k], 0.0f) << k;
            EXPECT_NEAR(weights[k], model[k] / modelSum, 2e-3) << k;
            // The small threshold keeps a rounding remainder at the cut-off from counting as a
            // third direction.
            if (weights[k] > 1e-5f) ++nonZero;
            EXPECT_LE(weights[k], weights[nearest]) << k;
        }
        EXPECT_GE(nonZero, 1);
        // Directions are π/16 apart and the cut-off reaches π/16 to either side, so two fit, or
        // one when the light lies right on it.
        EXPECT_LE(nonZero, 2);
    }
}

TEST_F(SceneRenderingTest, ATimeThatIsNotFiniteWeighsNothing) {
    const float times[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity()};
    for (float t : times) {
        std::vector<float> weights = weightsAt(t);
        ASSERT_EQ(weights.size(), 32u);
        // NaN compares unequal to everything, so this also proves that no NaN reaches the effect.
        for (int k = 0; k < 32; k++) EXPECT_EQ(weights[k], 0.0f) << t << " " << k;
    }
}

TEST_F(SceneRenderingTest, TheLightMovesTowardsFallingDirections) {
    std::vector<float> early = weightsAt(0.1f);
    ASSERT_EQ(early.size(), 32u);
    EXPECT_GT(early[7], 0.0f);
    // At t = 0.1 the light has turned 0.05 from direction 8 towards 7, which puts direction 9 at
    // π/16 + 0.05, beyond the cut-off.
    EXPECT_EQ(early[9], 0.0f);
    // Twice as late, twice as far: more weight has moved to direction 7.
    std::vector<float> later = weightsAt(0.2f);
    ASSERT_EQ(later.size(), 32u);
    EXPECT_GT(later[7], early[7]);
    // A stopped clock keeps the light still.
    EXPECT_EQ(weightsAt(0.2f), later);
}

TEST_F(SceneRenderingTest, ParametersAndDrawsOfTheScenePassInOrder) {
    app->fAppTime = 3.0f;
    ASSERT_EQ(app->RenderFrame(), S_OK);
    // The list is compared with the entire log, so an extra state call fails as well as a missing
    // one. The technique, the matrix and the mesh texture are set by handle, the weights and the
    // covers by name.
    std::vector<std::string> expected = {
        "BeginScene()",
        callText("Clear", 0, "NULL", D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0),
        callText("effect.SetTechnique", kTechniqueHandle),
        "effect.Begin(NULL,0)",
        "effect.Pass(2)",
        "effect.SetVectorArray(vWeight,8)",
        callText("effect.SetMatrix", kWVPHandle),
    };
    for (int m = 0; m < 8; m++)
        expected.push_back(callText("effect.SetTexture", "CoverTex" + std::to_string(m), "cover" + std::to_string(m)));
    // Material 1 has no texture and gets an explicit NULL, so the grass of material 0 does not
    // carry over to it.
    const std::vector<std::string> rest = {
        callText("effect.SetTexture", kSrcTexHandle, "grass"),
        "DrawSubset(deviceMesh,0)",
        callText("effect.SetTexture", kSrcTexHandle, "NULL"),
        "DrawSubset(deviceMesh,1)",
        "effect.End()",
        // The text, then the thumbnails over it.
        callText("font.DrawText", "Press 'F2' to configure display", 0xFFFFFF00, 0),
        callText("font.DrawText", app->szDeviceLine, 0xFFFFFF00, 0),
        callText("font.DrawText", app->szStatsLine, 0xFFFFFF00, 0),
        stageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1),
        stageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE),
        stageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE),
        "SetVertexShader(NULL)",
        callText("SetFVF", D3DFVF_XYZRHW | D3DFVF_TEX1),
        "SetPixelShader(NULL)",
    };
    expected.insert(expected.end(), rest.begin(), rest.end());
    // Five thumbnails are drawn: the source and the first four of the eight covers.
    const char* thumbnails[] = {"source", "cover0", "cover1", "cover2", "cover3"};
    for (const char* texture : thumbnails) {
        expected.push_back(callText("SetTexture", 0, texture));
        expected.push_back(callText("DrawPrimitiveUP", (int)D3DPT_TRIANGLEFAN, 2, 24));
    }
    expected.push_back("EndScene()");
    expectSequence(recorder.texts(), expected);
}

TEST_F(SceneRenderingTest, TheMatrixIsWorldThenViewThenProjection) {
    // World doubles, view moves by (1, 0, 0), projection triples y: hand-worked product.
    D3DXMatrixScaling(&app->matWorld, 2, 2, 2);
    D3DXMatrixTranslation(&app->matView, 1, 0, 0);
    D3DXMatrixScaling(&app->matProj, 1, 3, 1);
    ASSERT_EQ(app->RenderFrame(), S_OK);
    std::vector<Call> set = recorder.matching(callText("effect.SetMatrix", kWVPHandle));
    ASSERT_EQ(set.size(), 1u);
    // The 1 in the last row proves that the view follows the world. With the order swapped the
    // translation would be doubled to 2. The 6 is the world's 2 times the projection's 3.
    EXPECT_EQ(set[0].values, (std::vector<float>{2, 0, 0, 0, 0, 6, 0, 0, 0, 0, 2, 0, 1, 0, 0, 1}));

    // With matrices that do not commute the product is exactly world × view × projection.
    D3DXMatrixRotationX(&app->matWorld, 0.3f);
    D3DXMatrixRotationY(&app->matView, -1.1f);
    app->matView._43 = 9;
    D3DXMatrixPerspectiveFovLH(&app->matProj, D3DX_PI / 4, 1.5f, 1, 100);
    recorder.calls.clear();
    ASSERT_EQ(app->RenderFrame(), S_OK);
    set = recorder.matching(callText("effect.SetMatrix", kWVPHandle));
    ASSERT_EQ(set.size(), 1u);
    D3DXMATRIX expected;
    D3DXMatrixMultiply(&expected, &app->matWorld, &app->matView);
    D3DXMatrixMultiply(&expected, &expected, &app->matProj);
    // The comparison is exact, and float matrix products depend on grouping, so the app has to
    // multiply world by view first and the result by projection.
    EXPECT_EQ(set[0].values, std::vector<float>((const float*)expected, (const float*)expected + 16));
}

TEST_F(SceneRenderingTest, StatusLinesClimbFromTheBottomInYellow) {
    // A height of 61 just leaves room for three steps of 20: the top line lands at y = 1.
    const UINT heights[] = {480, 512, 61};
    for (UINT height : heights) {
        app->backBufferDesc.Height = height;
        recorder.calls.clear();
        ASSERT_EQ(app->RenderFrame(), S_OK);
        std::vector<Call> lines = recorder.matching("font.DrawText");
        ASSERT_EQ(lines.size(), 3u);
        const char* texts[] = {"Press 'F2' to configure display", app->szDeviceLine, app->szStatsLine};
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(lines[i].text, callText("font.DrawText", texts[i], 0xFFFFFF00, 0));
            // At height 480 the lines are at y = 460, 440 and 420.
            EXPECT_EQ(lines[i].values, (std::vector<float>{2.0f, (float)height - 20.0f * (i + 1)})) << height;
        }
    }
}

TEST_F(SceneRenderingTest, ThumbnailsAreAColumnOf128PixelSquares) {
    ASSERT_EQ(app->RenderFrame(), S_OK);
    std::vector<Call> draws = recorder.matching(callText("DrawPrimitiveUP", (int)D3DPT_TRIANGLEFAN, 2, 24));
    ASSERT_EQ(draws.size(), 5u);
    for (int i = 0; i < 5; i++) {
        // The squares keep their size whatever the back buffer's height: with 480 rows the fifth
        // still spans 512 to 640. A vertex is x, y, z, rhw, u, v, six floats that make the stride
        // of 24 bytes.
        float top = 128.0f * i, bottom = 128.0f * (i + 1);
        EXPECT_EQ(draws[i].values, (std::vector<float>{0,   top,    0, 1, 0, 0,  //
                                                       128, top,    0, 1, 1, 0,  //
                                                       128, bottom, 0, 1, 1, 1,  //
                                                       0,   bottom, 0, 1, 0, 1}))
            << i;
    }
}

TEST_F(SceneRenderingTest, AFailedBeginSceneDrawsNothing) {
    device.beginSceneResult = D3DERR_INVALIDCALL;
    EXPECT_EQ(app->RenderFrame(), S_OK);
    // The frame still reports S_OK, but EndScene must not follow a scene that never began.
    EXPECT_EQ(recorder.texts(), std::vector<std::string>{"BeginScene()"});
}

TEST_F(SceneRenderingTest, WithoutAnEffectTextAndThumbnailsAreStillDrawn) {
    // The text and the thumbnails go straight to the font and the device, so they do not depend on
    // the effect.
    app->pEffect = nullptr;
    ASSERT_EQ(app->RenderFrame(), S_OK);
    EXPECT_TRUE(recorder.matching("effect.").empty());
    EXPECT_TRUE(recorder.matching("DrawSubset").empty());
    EXPECT_EQ(recorder.matching("font.DrawText").size(), 3u);
    EXPECT_EQ(recorder.matching("DrawPrimitiveUP").size(), 5u);
    EXPECT_EQ(recorder.texts().back(), "EndScene()");
}

TEST_F(SceneRenderingTest, AMeshWhoseDeviceCopyFailedIsNotDrawn) {
    // Undoes the restore done in SetUp, while the two materials stay in place.
    app->pMesh->InvalidateDeviceResources();
    ASSERT_EQ(app->RenderFrame(), S_OK);
    EXPECT_TRUE(recorder.matching("DrawSubset").empty());
    // Its textures are still handed to the effect, one per material.
    EXPECT_EQ(recorder.matching(std::string("effect.SetTexture(") + kSrcTexHandle).size(), 2u);
}

}  // namespace

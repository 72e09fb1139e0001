// The fixed-function texture stages: every colour and alpha operation on
// known arguments, argument modifiers, chains of stages with saturation in
// between, texture coordinate sets, and disabled stages.
#include "sampling_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace sampling_test;

// Texture (1x1): r 0.2, g 0.4, b 1.0, a 0.8. Diffuse: (0.5, 0.25, 0.75, 0.5).
// Specular: (0.1, 0.2, 0.3, 0.4). Texture factor: (0.2, 0.4, 0.6, 128/255).
constexpr std::uint32_t textureColor = 0xcc3366ffu;
constexpr std::uint32_t factorColor = 0x80336699u;
// In the order red, green, blue, alpha. All values lie within 0 to 1, so saturation can only come
// from an operation.
constexpr float diffuseColor[4] = {0.5f, 0.25f, 0.75f, 0.5f};
constexpr float specularColor[4] = {0.1f, 0.2f, 0.3f, 0.4f};

// Owns the vertex data that the stage member points into. A copy would still point at the arrays
// of the object it was copied from, so each test builds its own and keeps it alive during the run.
struct Inputs {
    Rows diffuse{}, specular{};
    // Each set holds u for all lanes and then v for all lanes. The sets are not attached to the
    // stage here; a test that needs one sets texCoords itself.
    std::array<Rows, 3> coords{};
    StageInputs stage;

    Inputs() {
        for (int c = 0; c < 4; ++c)
            for (int l = 0; l < batchLanes; ++l) {
                diffuse[c * batchLanes + l] = diffuseColor[c];
                specular[c * batchLanes + l] = specularColor[c];
            }
        stage.diffuse = diffuse.data();
        stage.specular = specular.data();
    }
};

// The texture is a single texel, so tests using this state need no texture coordinates. The stages
// keep their initial values until a test sets them.
PixelState stateWithTexture() {
    PixelState state;
    state.textureFactor = factorColor;
    state.samplers[0].texture = textureOf({filledImage(D3DFMT_A8R8G8B8, 1, 1, [](int, int) { return textureColor; })});
    return state;
}

Rows run(const PixelState& state, const StageInputs& inputs, bool reference = false) {
    Rows out{};
    runTextureStages(state, inputs, platform::shader::allLanes, reference, out.data());
    return out;
}

// ASSERT_NEAR leaves only this helper, at the first wrong value. The calling test goes on with its
// next case, so one broken operation gives one message and not sixty-four.
void expectColor(const Rows& out, const std::array<float, 4>& expected, const char* what) {
    for (int l = 0; l < batchLanes; ++l)
        for (int c = 0; c < 4; ++c)
            ASSERT_NEAR(out[c * batchLanes + l], expected[c], 1e-6f) << what << " lane " << l << " channel " << c;
}

TEST(TextureStages, ColorOperations) {
    struct Case {
        const char* name;
        D3DTEXTUREOP op;
        DWORD arg1, arg2;
        float r, g, b;
    };
    const float f128 = 128.0f / 255.0f;
    // Results are cut to 0 to 1. Addsigned is a + b - 0.5, so green is 0.4 + 0.25 - 0.5 = 0.15.
    // Addsmooth is a + b - a * b, so red is 0.7 - 0.1 = 0.6. Blendtexturealphapm is a + b * (1 -
    // 0.8), so red is 0.2 + 0.1 = 0.3. With both modifiers set, alpha is replicated and then
    // complemented.
    const Case cases[] = {
        {"selectarg1", D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0.2f, 0.4f, 1.0f},
        {"selectarg2", D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0.5f, 0.25f, 0.75f},
        {"modulate", D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0.1f, 0.1f, 0.75f},
        {"modulate2x", D3DTOP_MODULATE2X, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0.2f, 0.2f, 1.0f},
        {"modulate4x", D3DTOP_MODULATE4X, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0.4f, 0.4f, 1.0f},
        {"add", D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0.7f, 0.65f, 1.0f},
        {"addsigned", D3DTOP_ADDSIGNED, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0.2f, 0.15f, 1.0f},
        {"subtract", D3DTOP_SUBTRACT, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0.0f, 0.15f, 0.25f},
        {"subtract reversed", D3DTOP_SUBTRACT, D3DTA_DIFFUSE, D3DTA_TEXTURE, 0.3f, 0.0f, 0.0f},
        // Weighted by the diffuse alpha 0.5 and the texture alpha 0.8.
        {"blenddiffusealpha", D3DTOP_BLENDDIFFUSEALPHA, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0.35f, 0.325f, 0.875f},
        {"blendtexturealpha", D3DTOP_BLENDTEXTUREALPHA, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0.26f, 0.37f, 0.95f},
        {"blendcurrentalpha", D3DTOP_BLENDCURRENTALPHA, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0.35f, 0.325f, 0.875f},
        {"blendfactoralpha", D3DTOP_BLENDFACTORALPHA, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0.2f * f128 + 0.5f * (1 - f128),
         0.4f * f128 + 0.25f * (1 - f128), f128 + 0.75f * (1 - f128)},
        {"blendtexturealphapm", D3DTOP_BLENDTEXTUREALPHAPM, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0.3f, 0.45f, 1.0f},
        {"addsmooth", D3DTOP_ADDSMOOTH, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0.6f, 0.55f, 1.0f},
        {"addsigned2x", D3DTOP_ADDSIGNED2X, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0.4f, 0.3f, 1.0f},
        {"add factor", D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_TFACTOR, 0.4f, 0.8f, 1.0f},
        {"specular", D3DTOP_SELECTARG1, D3DTA_SPECULAR, D3DTA_DIFFUSE, 0.1f, 0.2f, 0.3f},
        {"current at stage 0 is diffuse", D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_TEXTURE, 0.5f, 0.25f, 0.75f},
        {"complement", D3DTOP_SELECTARG1, D3DTA_TEXTURE | D3DTA_COMPLEMENT, D3DTA_DIFFUSE, 0.8f, 0.6f, 0.0f},
        {"alpha replicate", D3DTOP_SELECTARG1, D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE, D3DTA_DIFFUSE, 0.8f, 0.8f, 0.8f},
        {"complemented alpha replicate", D3DTOP_SELECTARG2, D3DTA_TEXTURE,
         D3DTA_TFACTOR | D3DTA_ALPHAREPLICATE | D3DTA_COMPLEMENT, 1.0f - f128, 1.0f - f128, 1.0f - f128},
        {"modulate complement", D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE | D3DTA_COMPLEMENT, 0.1f, 0.3f, 0.25f},
    };
    for (const Case& c : cases) {
        PixelState state = stateWithTexture();
        state.stages[0].colorOp = c.op;
        state.stages[0].colorArg1 = c.arg1;
        state.stages[0].colorArg2 = c.arg2;
        // Alpha simply passes the diffuse value through, so the expected alpha is 0.5 in every
        // case and only the colour operation is under test.
        state.stages[0].alphaOp = D3DTOP_SELECTARG1;
        state.stages[0].alphaArg1 = D3DTA_DIFFUSE;
        Inputs inputs;
        for (bool reference : {false, true})
            expectColor(run(state, inputs.stage, reference), {c.r, c.g, c.b, 0.5f}, c.name);
    }
}

TEST(TextureStages, AlphaOperations) {
    struct Case {
        const char* name;
        D3DTEXTUREOP op;
        DWORD arg1, arg2;
        float a;
    };
    // Adding gives 0.8 + 0.5 = 1.3, cut to 1. A disabled alpha operation leaves the current alpha,
    // which at stage 0 is the diffuse 0.5.
    const Case cases[] = {
        {"selectarg1", D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0.8f},
        {"selectarg2", D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0.5f},
        {"modulate", D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0.4f},
        {"add saturates", D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_DIFFUSE, 1.0f},
        {"subtract", D3DTOP_SUBTRACT, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0.3f},
        {"complement", D3DTOP_SELECTARG1, D3DTA_TEXTURE | D3DTA_COMPLEMENT, D3DTA_DIFFUSE, 0.2f},
        // Replicating alpha into alpha changes nothing.
        {"alpha replicate", D3DTOP_SELECTARG1, D3DTA_SPECULAR | D3DTA_ALPHAREPLICATE, D3DTA_DIFFUSE, 0.4f},
        {"disabled keeps current", D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_TEXTURE, 0.5f},
    };
    for (const Case& c : cases) {
        PixelState state = stateWithTexture();
        // The colour operation has to be enabled even though only alpha is tested, because a stage
        // with its colour operation disabled ends the chain before its alpha operation runs.
        state.stages[0].colorOp = D3DTOP_SELECTARG1;
        state.stages[0].colorArg1 = D3DTA_DIFFUSE;
        state.stages[0].alphaOp = c.op;
        state.stages[0].alphaArg1 = c.arg1;
        state.stages[0].alphaArg2 = c.arg2;
        Inputs inputs;
        expectColor(run(state, inputs.stage), {0.5f, 0.25f, 0.75f, c.a}, c.name);
    }
}

TEST(TextureStages, DisabledFirstStageYieldsDiffuse) {
    PixelState state = stateWithTexture();
    // Later stages are never reached.
    state.stages[1].colorOp = D3DTOP_SELECTARG1;
    // If stage 1 did run, red would be the factor's 0.2 in every lane instead of the diffuse ramp.
    state.stages[1].colorArg1 = D3DTA_TFACTOR;
    Inputs inputs;
    // Each lane and channel gets its own value so that mixed-up lanes show. The largest stays
    // below 1, so nothing saturates and the output can be compared exactly.
    for (int l = 0; l < batchLanes; ++l)
        for (int c = 0; c < 4; ++c) inputs.diffuse[c * batchLanes + l] = static_cast<float>(l + c) / 32.0f;
    const Rows out = run(state, inputs.stage);
    for (int i = 0; i < 4 * batchLanes; ++i) EXPECT_EQ(out[i], inputs.diffuse[i]) << i;

    // Without diffuse colours the vertices are white.
    StageInputs none;
    // No diffuse pointer was set in these inputs.
    expectColor(run(state, none), {1.0f, 1.0f, 1.0f, 1.0f}, "no diffuse");
}

// Lanes outside the mask may hold anything; those inside are unaffected by them.
TEST(TextureStages, PartialBatches) {
    PixelState state = stateWithTexture();
    // The fields are the colour operation with its two arguments, the alpha operation with its
    // two, and the coordinate set. Red is 0.2 * 0.5 = 0.1, green 0.4 * 0.25 = 0.1, blue 1 * 0.75,
    // and alpha 0.8 + 0.4 = 1.2, cut to 1.
    state.stages[0] = {D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_SPECULAR, 0};
    Inputs inputs;
    // The masks cover a single lane, one lane in each quad at a different corner (0, 5, 10 and
    // 15), and two whole quads with gaps between them.
    for (bool reference : {false, true})
        for (LaneMask lanes : {0x0001u, 0x8421u, 0xf0f0u}) {
            Rows out{};
            runTextureStages(state, inputs.stage, lanes, reference, out.data());
            for (int l = 0; l < batchLanes; ++l) {
                if (!((lanes >> l) & 1u)) continue;
                EXPECT_NEAR(out[l], 0.1f, 1e-6f) << l;
                EXPECT_NEAR(out[batchLanes + l], 0.1f, 1e-6f) << l;
                EXPECT_NEAR(out[2 * batchLanes + l], 0.75f, 1e-6f) << l;
                EXPECT_NEAR(out[3 * batchLanes + l], 1.0f, 1e-6f) << l;
            }
        }
}

// Each stage's result is saturated before the next reads it as current.
TEST(TextureStages, ChainedStagesSaturateInBetween) {
    PixelState state = stateWithTexture();
    // Blue adds up to 1.75 and alpha to 1.3. Left uncut, stage 1 would make blue 1.15 instead of
    // 0.4 and alpha about 0.8 instead of 0.498, so a missing saturation is seen in both.
    state.stages[0] = {D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0};
    state.stages[1] = {D3DTOP_SUBTRACT, D3DTA_CURRENT, D3DTA_TFACTOR, D3DTOP_SUBTRACT, D3DTA_CURRENT, D3DTA_TFACTOR, 0};
    state.stages[2] = {
        D3DTOP_MODULATE, D3DTA_CURRENT, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_DIFFUSE, 0};
    Inputs inputs;
    // Stage 0: (0.7, 0.65, 1 [1.75], 1 [1.3]); stage 1 minus (0.2, 0.4, 0.6, 128/255);
    // stage 2 times diffuse colour.
    const float alpha = 1.0f - 128.0f / 255.0f;
    expectColor(run(state, inputs.stage), {0.5f * 0.5f, 0.25f * 0.25f, 0.4f * 0.75f, alpha}, "three stages");

    // Disabling the last stage leaves the output of stage 1, which also confirms the values stage
    // 2 worked from.
    state.stages[2].colorOp = D3DTOP_DISABLE;
    expectColor(run(state, inputs.stage), {0.5f, 0.25f, 0.4f, alpha}, "two stages");
}

// Stage s samples sampler s at the coordinate set the stage names.
TEST(TextureStages, StagesSampleTheirSamplerAtTheirCoordinateSet) {
    PixelState state;
    // Sampler 1: a 2x1 texture, left texel red, right texel blue, point filtered.
    state.samplers[1].texture =
        textureOf({filledImage(D3DFMT_A8R8G8B8, 2, 1, [](int x, int) { return x == 0 ? 0xffff0000u : 0xff0000ffu; })});
    // Stage 0 only passes the diffuse colour on, so the chain reaches stage 1, whose result
    // replaces it completely.
    state.stages[0] = {
        D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT, 0};
    // The last value names coordinate set 2, while the stage number still selects sampler 1.
    state.stages[1] = {
        D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, 2};
    Inputs inputs;
    for (int l = 0; l < batchLanes; ++l) {
        // 0.75 * 2 = 1.5 lands in texel 1, which is blue. Set 0 holds 0.25 and would land in the
        // red texel, so reading the wrong set changes the colour.
        inputs.coords[2][l] = 0.75f;  // u: the right texel
        inputs.coords[2][batchLanes + l] = 0.5f;
        inputs.coords[0][l] = 0.25f;
    }
    inputs.stage.texCoords[0] = inputs.coords[0].data();
    // Set 1 is left unattached on purpose; the missing set case below depends on it.
    inputs.stage.texCoords[2] = inputs.coords[2].data();
    expectColor(run(state, inputs.stage), {0.0f, 0.0f, 1.0f, 1.0f}, "set 2");

    // A set the vertices do not have reads (0, 0).
    state.stages[1].texCoordIndex = 1;
    // u = 0 falls in the left texel, so red shows that zero coordinates were used and not those of
    // set 2.
    expectColor(run(state, inputs.stage), {1.0f, 0.0f, 0.0f, 1.0f}, "missing set");
    state.stages[1].texCoordIndex = 99;
    expectColor(run(state, inputs.stage), {1.0f, 0.0f, 0.0f, 1.0f}, "set out of range");

    // A stage without a texture reads its texture argument as opaque white.
    state.stages[1].texCoordIndex = 2;
    // This differs from sampling directly, where an absent texture reads opaque black: the stage
    // has to supply white itself and not take the sampler's result.
    state.samplers[1].texture = nullptr;
    expectColor(run(state, inputs.stage), {1.0f, 1.0f, 1.0f, 1.0f}, "unbound");
}

}  // namespace

// The texel components the executor asks its sampler for: exactly those the
// program reads, so that a sampler may compute no others; and with garbage
// in every row not asked for, results are still the interpreter's.
#include "executor_test_support.h"

namespace {

using namespace executor_test;

// The scripted texture in the rows asked for, NaN in the others.
class MaskedSampler : public BatchSampler {
public:
    std::vector<unsigned> masks;
    void sample(int slot, const float* u, const float* v, const float* lod, LaneMask lanes, float* out) override {
        sampleChannels(slot, u, v, lod, lanes, 0xfu, out);
    }
    void sampleChannels(int slot, const float* u, const float* v, const float* lod, LaneMask lanes, unsigned channels,
                        float* out) override {
        masks.push_back(channels);
        for (int l = 0; l < batchLanes; ++l) {
            const auto t = scriptedTexel(slot, u[l], v[l], lod ? lod[l] : -1.0f);
            for (int c = 0; c < 4; ++c)
                out[c * batchLanes + l] =
                    ((channels >> c) & 1u) ? t[static_cast<std::size_t>(c)] : std::numeric_limits<float>::quiet_NaN();
        }
        (void)lanes;
    }
};

struct ChannelCase {
    const char* body;
    std::vector<unsigned> masks;  // in any order
};

const char* const samplers =
    "texture T0; texture T1; sampler S0 = sampler_state { Texture = <T0>; }; sampler S1 = sampler_state { Texture = "
    "<T1>; };\n";

const ChannelCase channelCases[] = {
    {"return tex2D(S0, uv).rrrr;", {1}},
    {"return tex2D(S0, uv);", {0xf}},
    {"return float4(tex2D(S0, uv).r, tex2D(S1, uv).ga, 1);", {0x1, 0xa}},
    {"float4 t = tex2D(S0, uv); return t.bbgg * 2;", {0x6}},
    {"float4 t = tex2D(S0, uv); float4 s = tex2D(S1, uv.yx); return t.wzyx * s.y + s.x;", {0xf, 0x3}},
    {"return tex2Dlod(S1, float4(uv, 0, 1)).aaaa * tex2D(S0, uv * 2).z;", {0x8, 0x4}},
    {"float4 t = tex2D(S0, uv); return t.r > 0.5 ? t.gggg : t.bbbb;", {0x7}},
};

TEST(SampleChannels, AskForTheComponentsTheProgramReads) {
    for (const ChannelCase& c : channelCases) {
        const std::string source = std::string(samplers) + "float4 PS(float2 uv : TEXCOORD0) : COLOR0 { " + c.body +
                                   " }\ntechnique T { pass { PixelShader = compile ps_3_0 PS(); } }\n";
        const CompileResult result = compileEffect(source);
        ASSERT_TRUE(result.success) << c.body << "\n" << result.messages;
        const Program& program = *findPass(result.effect, "T", 0)->pixelShader;
        auto exe = Executable::build(program);
        ASSERT_NE(exe, nullptr) << c.body;
        const std::vector<float> inputs = laneValues(static_cast<std::size_t>(program.inputRegisterCount) * 4, 9);
        MaskedSampler masked;
        const BatchRun got = runBatch(*exe, inputs, {}, &masked, allLanes);
        std::vector<unsigned> want = c.masks, seen = masked.masks;
        std::sort(want.begin(), want.end());
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(seen, want) << c.body;
        // Whole texels give the same outputs, bit for bit (any NaN the
        // inputs make matching any NaN).
        ScriptedBatchSampler whole;
        const BatchRun expected = runBatch(*exe, inputs, {}, &whole, allLanes);
        ASSERT_EQ(got.outputs.size(), expected.outputs.size());
        for (std::size_t i = 0; i < got.outputs.size(); ++i) {
            const bool bothNaN = std::isnan(got.outputs[i]) && std::isnan(expected.outputs[i]);
            EXPECT_TRUE(bothNaN || bitsOf(got.outputs[i]) == bitsOf(expected.outputs[i]))
                << c.body << ": output float " << i << " " << got.outputs[i] << " vs " << expected.outputs[i];
        }
        EXPECT_TRUE(matchesInterpreter(*exe, inputs, {})) << c.body;
    }
}

// The program's ray pass reads only the red component of both its reads.
TEST(SampleChannels, TheRayPassReadsRedOnly) {
    const CompileResult result = compileEffect(readMedia("hlsl.fx"));
    ASSERT_TRUE(result.success) << result.messages;
    const Pass* pass = findPass(result.effect, "TShader", 1);
    ASSERT_TRUE(pass && pass->pixelShader);
    auto exe = Executable::build(*pass->pixelShader);
    ASSERT_NE(exe, nullptr);
    MaskedSampler masked;
    const std::vector<float> uniforms(static_cast<std::size_t>(pass->pixelShader->uniformRegisterCount) * 4, 0.01f);
    runBatch(*exe, laneValues(static_cast<std::size_t>(pass->pixelShader->inputRegisterCount) * 4, 4), uniforms,
             &masked, allLanes);
    EXPECT_EQ(masked.masks, (std::vector<unsigned>{1u, 1u}));
}

}  // namespace

// The three-pass effect fixture compiles into the expected parameters,
// samplers, techniques, passes and states, and its programs compute what the
// same expressions give when evaluated directly.
#include "shader_test_support.h"

#include <algorithm>
#include <cmath>

namespace {

using namespace shader_test;

// Each test that uses the fixture compiles it anew, so none depends on what another did.
// Parameters, passes and programs looked up in the result belong to it, so the result must stay in
// scope while they are read.
CompileResult compileFixture() {
    CompileOptions options;
    options.fileName = "hlsl.fx";
    return compileEffect(threePassEffect, options);
}

TEST(EffectDescription, TheFixtureCompilesCleanly) {
    CompileResult r = compileFixture();
    EXPECT_TRUE(r.success);
    EXPECT_EQ(r.messages, "");
}

TEST(EffectDescription, ParametersKeepTypesDefaultsAndAnnotations) {
    CompileResult r = compileFixture();
    // A failed compile ends the test here and prints the compiler's messages, since the lookups
    // below would have nothing valid to inspect.
    ASSERT_TRUE(r.success) << r.messages;
    // A row gives the shape a parameter must have. A scalar is 1x1, a vector is one row of its
    // components, and elements is 0 for anything that is not an array. Defaults are flat: vWeight
    // has 8 elements of 1x4, hence 32 floats, while textures and samplers have none.
    struct Case {
        const char* name;
        ParameterClass cls;
        ParameterBase base;
        int rows, columns, elements;
        std::vector<float> defaults;
    };
    const std::vector<Case> cases = {
        {"mWVP", ParameterClass::Matrix, ParameterBase::Float, 4, 4, 0, std::vector<float>(16, 0.0f)},
        {"fRayHeight", ParameterClass::Scalar, ParameterBase::Float, 1, 1, 0, {0.0001f}},
        {"vOffset", ParameterClass::Vector, ParameterBase::Float, 1, 4, 0, {0, 0, 0, 0}},
        {"vWeight", ParameterClass::Vector, ParameterBase::Float, 1, 4, 8, std::vector<float>(32, 0.0f)},
        {"vLightDir", ParameterClass::Vector, ParameterBase::Float, 1, 3, 0, {0.3f, 0.8f, 0.5f}},
        {"SrcTex", ParameterClass::Object, ParameterBase::Texture, 1, 1, 0, {}},
        {"SrcSampler", ParameterClass::Object, ParameterBase::Sampler, 1, 1, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Parameter* p = findParameter(r.effect, c.name);
        // Asserted rather than expected, because the checks after it read through the pointer.
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->cls, c.cls);
        EXPECT_EQ(p->base, c.base);
        EXPECT_EQ(p->rows, c.rows);
        EXPECT_EQ(p->columns, c.columns);
        EXPECT_EQ(p->elements, c.elements);
        // Compared without a tolerance, so a default such as 0.0001 must be exactly the float that
        // the C++ literal gives.
        EXPECT_EQ(p->defaultValue, c.defaults);
    }
    // Statics are the file's own, not parameters.
    EXPECT_EQ(findParameter(r.effect, "sharpness"), nullptr);
    // The loop has already asserted that mWVP and vLightDir exist, and a failed assertion would
    // have left the test, so these pointers can be read directly.
    EXPECT_EQ(findParameter(r.effect, "mWVP")->semantic, "WORLDVIEWPROJECTION");
    const Parameter* light = findParameter(r.effect, "vLightDir");
    // The count is asserted before indexing. A string annotation is held in text and a numeric one
    // in values, where a single number becomes a list of one.
    ASSERT_EQ(light->annotations.size(), 2u);
    EXPECT_EQ(light->annotations[0].name, "UIName");
    EXPECT_EQ(light->annotations[0].text, "light");
    EXPECT_EQ(light->annotations[1].name, "UIMin");
    EXPECT_EQ(light->annotations[1].values, std::vector<float>{-1.0f});
}

TEST(EffectDescription, SamplerStatesNameTheirTextureAndFilters) {
    CompileResult r = compileFixture();
    ASSERT_TRUE(r.success) << r.messages;
    struct Expected {
        const char* name;
        std::uint32_t value;
        const char* texture;
    };
    // The order matters, as states are compared by position. Texture is the one entry with a
    // texture name, and its value stays 0; the others carry a number and an empty name.
    const std::vector<Expected> src = {{"Texture", 0, "SrcTex"}, {"MinFilter", 2, ""}, {"MagFilter", 2, ""},
                                       {"MipFilter", 0, ""},     {"AddressU", 3, ""},  {"AddressV", 3, ""}};
    const Parameter* p = findParameter(r.effect, "SrcSampler");
    ASSERT_EQ(p->samplerStates.size(), src.size());
    for (std::size_t k = 0; k < src.size(); ++k) {
        EXPECT_EQ(p->samplerStates[k].name, src[k].name);
        EXPECT_EQ(p->samplerStates[k].value, src[k].value) << src[k].name;
        EXPECT_EQ(p->samplerStates[k].textureName, src[k].texture);
    }
    // Looks at the first state alone, so it also requires Texture to come first in that sampler.
    EXPECT_EQ(findParameter(r.effect, "CoverSampler1")->samplerStates[0].textureName, "CoverTex1");
}

TEST(EffectDescription, TechniquePassesCarryStatesAndPrograms) {
    CompileResult r = compileFixture();
    ASSERT_TRUE(r.success) << r.messages;
    ASSERT_EQ(r.effect.techniques.size(), 1u);
    const Technique& t = r.effect.techniques[0];
    EXPECT_EQ(t.name, "TShader");
    ASSERT_EQ(t.passes.size(), 3u);
    using States = std::vector<std::pair<std::string, std::uint32_t>>;
    struct Case {
        const char* name;
        States states;
        const char* vertexEntry;
        const char* pixelEntry;
    };
    // Passes are matched by position and not by name, because the third one is unnamed and must
    // report an empty string.
    const std::vector<Case> cases = {
        {"P0", {{"ZEnable", 0}, {"CullMode", 1}}, "VS_Height", "PS_Height"},
        {"P1",
         {{"ZEnable", 0}, {"AlphaBlendEnable", 1}, {"SrcBlend", 1}, {"DestBlend", 3}, {"ColorWriteEnable", 3}},
         "VS_Quad",
         "PS_Ray"},
        {"", {{"ZEnable", 1}, {"CullMode", 3}}, "VS_Lit", "PS_Lit"},
    };
    for (std::size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(k);
        const Pass& p = t.passes[k];
        EXPECT_EQ(p.name, cases[k].name);
        // Collecting name and value pairs lets one comparison cover the number, order, names and
        // values of the states.
        States states;
        for (const StateAssignment& s : p.states) states.emplace_back(s.name, s.value);
        EXPECT_EQ(states, cases[k].states);
        ASSERT_TRUE(p.vertexShader && p.pixelShader);
        EXPECT_EQ(p.vertexShader->entryPoint, cases[k].vertexEntry);
        EXPECT_EQ(p.vertexShader->kind, ProgramKind::Vertex);
        EXPECT_EQ(p.vertexShader->profile, "vs_2_0");
        EXPECT_EQ(p.pixelShader->entryPoint, cases[k].pixelEntry);
        EXPECT_EQ(p.pixelShader->kind, ProgramKind::Pixel);
        // An empty string means the verifier accepts the program; a rejected one yields the
        // reason, which the failed comparison then prints.
        EXPECT_EQ(verifyProgram(*p.vertexShader), "");
        EXPECT_EQ(verifyProgram(*p.pixelShader), "");
    }
}

TEST(EffectDescription, ProgramsListSemanticsUniformsAndSamplers) {
    CompileResult r = compileFixture();
    ASSERT_TRUE(r.success) << r.messages;
    const Program& vs = *findPass(r.effect, "TShader", 2)->vertexShader;
    std::vector<std::string> inputs, outputs;
    // Name and index are joined, giving strings such as TEXCOORD1, so the expected lists fix both
    // the semantics and their order.
    for (const InputBinding& b : vs.inputs) inputs.push_back(b.semantic.name + std::to_string(b.semantic.index));
    for (const OutputBinding& b : vs.outputs) outputs.push_back(b.semantic.name + std::to_string(b.semantic.index));
    EXPECT_EQ(inputs, (std::vector<std::string>{"POSITION0", "NORMAL0", "TEXCOORD0"}));
    EXPECT_EQ(outputs, (std::vector<std::string>{"POSITION0", "TEXCOORD0", "TEXCOORD1"}));
    ASSERT_EQ(vs.uniforms.size(), 1u);
    EXPECT_EQ(vs.uniforms[0].name, "mWVP");
    // The 4x4 matrix takes four registers of four floats each.
    EXPECT_EQ(vs.uniforms[0].registerCount, 4);
    const Program& ps = *findPass(r.effect, "TShader", 2)->pixelShader;
    std::vector<std::string> samplers;
    for (const SamplerBinding& s : ps.samplers) samplers.push_back(s.name + "@" + std::to_string(s.slot));
    EXPECT_EQ(samplers, (std::vector<std::string>{"CoverSampler0@0", "CoverSampler1@1", "SrcSampler@2"}));
}

// Heights from a function of the texture coordinates, so both reads differ.
class HeightSampler : public SamplerSource {
public:
    // Slot and level of detail are ignored. The height goes into the first three channels alike,
    // so it does not matter which of them the shader reads.
    std::array<float, 4> sample(int, float u, float v, std::optional<float>) override {
        const float h = height(u, v);
        return {h, h, h, 1.0f};
    }
    // Static so that the test can compute its expected values from the same function the shader
    // samples. At (0.5, 0.5) it gives 0.25 + 0.0625 = 0.3125.
    static float height(float u, float v) { return 0.5f * u + 0.25f * v * v; }
};

TEST(EffectDescription, TheRayPassComputesTheRayStep) {
    CompileResult r = compileFixture();
    ASSERT_TRUE(r.success) << r.messages;
    const Program& ps = *findPass(r.effect, "TShader", 1)->pixelShader;
    struct Case {
        float u, v, du, dv, rayHeight;
    };
    // The rows reach both clamps and the range between. The third goes from height 0.4525 to
    // 0.505625, so 1 - (0.053125 - 0.0001) * 16 is about 0.1516. The last rises by 0.11, which
    // gives -0.76 and clamps to 0; the other three exceed 1 and clamp to 1.
    const std::vector<Case> cases = {
        {0.5f, 0.5f, 0.0f, 0.0f, 0.0001f},  {0.25f, 0.75f, 1.0f / 512, 0.0f, 1.0f / 256 + 0.0001f},
        {0.9f, 0.1f, 0.1f, 0.05f, 0.0001f}, {0.1f, 0.9f, -0.05f, 0.02f, 0.5f},
        {0.0f, 0.0f, 0.2f, 0.2f, 0.0f},
    };
    for (const Case& c : cases) {
        std::vector<float> inputs, uniforms;
        setInput(ps, inputs, "TEXCOORD", 0, {c.u, c.v});
        setUniform(ps, uniforms, "vOffset", {c.du, c.dv, 0, 0});
        setUniform(ps, uniforms, "fRayHeight", {c.rayHeight});
        HeightSampler sampler;
        InterpreterResult out = interpret(ps, inputs, uniforms, &sampler);
        const float h0 = HeightSampler::height(c.u, c.v);
        const float h = HeightSampler::height(c.u + c.du, c.v + c.dv);
        const float expected = std::clamp(1.0f - (h - h0 - c.rayHeight) * 16.0f, 0.0f, 1.0f);
        ASSERT_EQ(out.outputs.size(), 1u);
        // Every channel must hold the same value. The small tolerance allows for rounding when the
        // program orders its arithmetic differently.
        for (float channel : out.outputs[0]) EXPECT_NEAR(channel, expected, 1e-6f) << c.u << "," << c.v;
    }
}

TEST(EffectDescription, TheLitVertexProgramTransformsRowVectors) {
    CompileResult r = compileFixture();
    ASSERT_TRUE(r.success) << r.messages;
    const Program& vs = *findPass(r.effect, "TShader", 2)->vertexShader;
    std::vector<float> inputs, uniforms;
    setInput(vs, inputs, "POSITION", 0, {1, 2, 3, 1});
    setInput(vs, inputs, "TEXCOORD", 0, {0.25f, 0.75f});
    // Sixteen floats, row by row, with the translation 10, 20, 30 in the last row.
    setUniform(vs, uniforms, "mWVP", {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 10, 20, 30, 1});
    InterpreterResult out = interpret(vs, inputs, uniforms, nullptr);
    ASSERT_EQ(out.outputs.size(), 3u);
    // A row vector times the matrix gives 1*2 + 10 = 12, 2*3 + 20 = 26 and 3*4 + 30 = 42.
    // Multiplying the other way round would give (2, 6, 12, 141), so a transposed matrix cannot
    // pass.
    EXPECT_EQ(out.outputs[0], (std::vector<float>{12, 26, 42, 1}));
    EXPECT_EQ(out.outputs[1], (std::vector<float>{0.25f, 0.75f}));
}

TEST(EffectDescription, ProgramsBindOnlyWhatLiveCodeReads) {
    // The value of a reaches only dead, and s0 is read only for unused, so neither contributes to
    // the returned colour.
    CompileResult r = compileEffect(
        "float a; float4 b; float4x4 c; texture t; sampler s0 = sampler_state { Texture = <t>; }; sampler s1;\n"
        "float4 PS() : COLOR { float dead = a * 2; float4 unused = tex2D(s0, float2(0, 0)); return mul(b, c) + "
        "tex2D(s1, b.xy); }\n"
        "technique T { pass { PixelShader = compile ps_2_0 PS(); } }");
    ASSERT_TRUE(r.success) << r.messages;
    const Program& ps = *findPass(r.effect, "T", 0)->pixelShader;
    std::vector<std::string> uniforms, samplers;
    for (const UniformBinding& u : ps.uniforms) uniforms.push_back(u.name + "@" + std::to_string(u.firstRegister));
    for (const SamplerBinding& b : ps.samplers) samplers.push_back(b.name + "@" + std::to_string(b.slot));
    // Numbering skips what was dropped: b takes register 0 and c starts at 1, while s1 moves to
    // slot 0 although it is declared second.
    EXPECT_EQ(uniforms, (std::vector<std::string>{"b@0", "c@1"}));
    EXPECT_EQ(samplers, std::vector<std::string>{"s1@0"});
    // One register for b and four for c.
    EXPECT_EQ(ps.uniformRegisterCount, 5);
    EXPECT_EQ(verifyProgram(ps), "");
}

TEST(EffectDescription, CompileArgumentsBindUniformParameters) {
    CompileResult r = compileEffect(
        "float4 PS(uniform float scale, float4 c : COLOR0) : COLOR { return c * scale; }\n"
        "technique T { pass { PixelShader = compile ps_2_0 PS(2); } pass { PixelShader = compile ps_2_0 PS(0.5); } }");
    ASSERT_TRUE(r.success) << r.messages;
    // The two passes compile the same function with different arguments, so each must keep its own
    // factor.
    for (const auto& [pass, factor] : {std::pair{0u, 2.0f}, std::pair{1u, 0.5f}}) {
        const Program& ps = *findPass(r.effect, "T", pass)->pixelShader;
        std::vector<float> inputs;
        setInput(ps, inputs, "COLOR", 0, {1, 2, 3, 4});
        // No uniform values are supplied, so the factor has to come from the compiled program
        // itself. Pass 0 turns (1, 2, 3, 4) into (2, 4, 6, 8).
        InterpreterResult out = interpret(ps, inputs, {}, nullptr);
        EXPECT_EQ(out.outputs[0], (std::vector<float>{factor, 2 * factor, 3 * factor, 4 * factor}));
    }
}

}  // namespace

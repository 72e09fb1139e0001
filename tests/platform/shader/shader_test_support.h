// Helpers shared by the shader tests: a three-pass effect in the shape the
// program's media file takes, an in-memory include loader, and a harness that
// compiles one pixel-shader body and runs it through the interpreter.
#pragma once

#include "platform/shader/shader_compiler.h"
#include "platform/shader/shader_interpreter.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace shader_test {

using namespace platform::shader;

// Height into the source image, the ray step, and the lit mesh with cover maps.
inline const char* const threePassEffect = R"(// three passes: height, ray step, lit mesh
float4x4 mWVP : WORLDVIEWPROJECTION;
float fRayHeight = 0.0001;
float4 vOffset = {0, 0, 0, 0};
float4 vWeight[8];
static const float sharpness = 16;
float3 vLightDir < string UIName = "light"; float UIMin = -1.0; > = {0.3, 0.8, 0.5};

texture SrcTex;
texture CoverTex0;
texture CoverTex1;

sampler SrcSampler = sampler_state {
    Texture = <SrcTex>;
    MinFilter = LINEAR; MagFilter = LINEAR; MipFilter = NONE;
    AddressU = CLAMP; AddressV = CLAMP;
};
sampler2D CoverSampler0 = sampler_state { Texture = <CoverTex0>; MinFilter = LINEAR; MagFilter = LINEAR; AddressU = Clamp; AddressV = Clamp; };
sampler2D CoverSampler1 = sampler_state { Texture = (CoverTex1); MinFilter = LINEAR; MagFilter = LINEAR; AddressU = Clamp; AddressV = Clamp; };

struct VS_HEIGHT_OUT {
    float4 Pos : POSITION;
    float Height : TEXCOORD0;
};

VS_HEIGHT_OUT VS_Height(float4 Pos : POSITION, float2 Tex : TEXCOORD0)
{
    VS_HEIGHT_OUT o;
    o.Pos = float4(Tex.x * 2 - 1, 1 - Tex.y * 2, 0.5, 1);
    o.Height = saturate(Pos.y);
    return o;
}

float4 PS_Height(float Height : TEXCOORD0) : COLOR0
{
    return Height.xxxx;
}

void VS_Quad(float4 Pos : POSITION, float2 Tex : TEXCOORD0, out float4 oPos : POSITION, out float2 oTex : TEXCOORD0)
{
    oPos = Pos;
    oTex = Tex;
}

float4 PS_Ray(float2 Tex : TEXCOORD0) : COLOR
{
    float h0 = tex2D(SrcSampler, Tex).r;
    float h = tex2D(SrcSampler, Tex + vOffset.xy).r;
    return saturate(1 - (h - h0 - fRayHeight) * sharpness);
}

struct VS_LIT_OUT {
    float4 Pos : POSITION;
    float2 Tex : TEXCOORD0;
    float3 Normal : TEXCOORD1;
};

VS_LIT_OUT VS_Lit(float4 Pos : POSITION, float3 Normal : NORMAL, float2 Tex : TEXCOORD0)
{
    VS_LIT_OUT o;
    o.Pos = mul(Pos, mWVP);
    o.Tex = Tex;
    o.Normal = Normal;
    return o;
}

float4 PS_Lit(VS_LIT_OUT i) : COLOR
{
    float shadow = dot(tex2D(CoverSampler0, i.Tex), vWeight[0]) + dot(tex2D(CoverSampler1, i.Tex), vWeight[1]);
    float diffuse = saturate(dot(normalize(i.Normal), normalize(vLightDir)));
    float4 base = tex2D(SrcSampler, i.Tex);
    return float4(base.rgb * (0.2 + 0.8 * diffuse * shadow), 1);
}

technique TShader
{
    pass P0
    {
        VertexShader = compile vs_2_0 VS_Height();
        PixelShader = compile ps_2_0 PS_Height();
        ZEnable = false;
        CullMode = None;
    }
    pass P1
    {
        VertexShader = compile vs_2_0 VS_Quad();
        PixelShader = compile ps_2_0 PS_Ray();
        ZEnable = FALSE;
        AlphaBlendEnable = true;
        SrcBlend = Zero;
        DestBlend = SrcColor;
        ColorWriteEnable = Red | Green;
    }
    pass
    {
        VertexShader = compile vs_2_0 VS_Lit();
        PixelShader = compile ps_2_0 PS_Lit();
        ZEnable = true;
        CullMode = CCW;
    }
}
)";

// Serves files from memory by exact path. A test fills `files` first and can afterwards read
// `requested`, which holds the paths in the order they were asked for, repeats and misses
// included.
class MemoryFiles : public FileLoader {
public:
    std::map<std::string, std::string> files;
    std::vector<std::string> requested;
    std::optional<std::string> load(const std::string& path) override {
        // Recorded before the lookup, so a path that is not in the map still shows up.
        requested.push_back(path);
        auto it = files.find(path);
        // A missing path gives nullopt, while a path mapped to an empty string is a file that was
        // found and has no text.
        if (it == files.end()) return std::nullopt;
        return it->second;
    }
};

// The result points into `effect`, so the effect must outlive it. Null means no technique of that
// name has a pass at that zero-based index. If two techniques share a name and the first has too
// few passes, the search goes on to the second.
inline const Pass* findPass(const EffectDescription& effect, const std::string& technique, std::size_t pass) {
    for (const Technique& t : effect.techniques)
        if (t.name == technique && pass < t.passes.size()) return &t.passes[pass];
    return nullptr;
}

// Returns the first parameter whose name matches exactly, or null. As with findPass, the pointer
// is good only while `effect` lives and its parameter list is left alone.
inline const Parameter* findParameter(const EffectDescription& effect, const std::string& name) {
    for (const Parameter& p : effect.parameters)
        if (p.name == name) return &p;
    return nullptr;
}

// Places a uniform's flattened value into the program's uniform registers.
inline void setUniform(const Program& program, std::vector<float>& registers, const std::string& name,
                       const std::vector<float>& value) {
    // Resizing keeps the floats already there and zeroes the new ones, so repeated calls can build
    // up one register vector, one uniform at a time.
    registers.resize(static_cast<std::size_t>(program.uniformRegisterCount) * 4, 0.0f);
    for (const UniformBinding& b : program.uniforms) {
        // The loop does not stop at the first match: a name may have several bindings, and each
        // one takes its own slice of `value`.
        if (b.name != name) continue;
        // `offset` counts floats in the flattened value. From there k moves on by one for each
        // component, through columns, then rows, then elements.
        std::size_t k = static_cast<std::size_t>(b.offset);
        // Registers are four floats wide, but the value is packed without gaps. For two elements
        // of one row and three columns at firstRegister 5 and offset 0, value[3] lands at (5 + 1 *
        // 1 + 0) * 4 + 0 = 24, and float 23, the unused fourth component of register 5, keeps what
        // it had. A value that is too short leaves the remaining registers as they were.
        for (int e = 0; e < b.elements; ++e)
            for (int r = 0; r < b.rows; ++r)
                for (int c = 0; c < b.columns; ++c, ++k)
                    if (k < value.size())
                        registers[static_cast<std::size_t>((b.firstRegister + e * b.rows + r) * 4 + c)] = value[k];
    }
}

// The counterpart of setUniform for one semantic, matched by name and index. At most four
// components are copied and a shorter value leaves the others alone; a semantic the program does
// not bind changes nothing beyond the resize.
inline void setInput(const Program& program, std::vector<float>& registers, const std::string& semantic, int index,
                     const std::vector<float>& value) {
    registers.resize(static_cast<std::size_t>(program.inputRegisterCount) * 4, 0.0f);
    for (const InputBinding& b : program.inputs)
        if (b.semantic.name == semantic && b.semantic.index == index)
            for (std::size_t c = 0; c < value.size() && c < 4; ++c)
                registers[static_cast<std::size_t>(b.reg * 4) + c] = value[c];
}

// Answers every read with (u, v, slot, lod or -1), so tests see what was asked.
class EchoSampler : public SamplerSource {
public:
    // An explicit level of -1 looks the same as no level here, so a test that must tell them apart
    // needs another level value.
    std::array<float, 4> sample(int slot, float u, float v, std::optional<float> lod) override {
        return {u, v, static_cast<float>(slot), lod.value_or(-1.0f)};
    }
};

// `messages` is filled whether or not compilation succeeds. `color` and `killed` mean something
// only when `compiled` is true.
struct PixelRun {
    bool compiled = false;
    std::string messages;
    std::vector<float> color;
    bool killed = false;
};

// Compiles `T PS() : COLOR0 { body }` after `globals` and runs it once.
inline PixelRun runPixelBody(const std::string& resultType, const std::string& body, const std::string& globals = {},
                             const std::map<std::string, std::vector<float>>& uniforms = {}) {
    const std::string source = globals + "\n" + resultType + " PS() : COLOR0 {\n" + body +
                               "\n}\ntechnique T { pass { PixelShader = compile ps_2_0 PS(); } }\n";
    CompileOptions options;
    options.fileName = "expr.fx";
    CompileResult result = compileEffect(source, options);
    PixelRun run;
    run.messages = result.messages;
    const Pass* pass = findPass(result.effect, "T", 0);
    // All three are needed before the program can be dereferenced. The early return leaves
    // `compiled` false and `color` empty, with the messages there to explain it.
    if (!result.success || !pass || !pass->pixelShader) return run;
    run.compiled = true;
    const Program& program = *pass->pixelShader;
    std::vector<float> registers(static_cast<std::size_t>(program.uniformRegisterCount) * 4, 0.0f);
    // A name the program has no binding for is skipped silently, so a misspelt uniform runs as
    // zeros.
    for (const auto& [name, value] : uniforms) setUniform(program, registers, name, value);
    EchoSampler sampler;
    // PS takes no parameters, hence the empty inputs. Texture reads are answered by the echo, so
    // the color can show the coordinates asked for.
    InterpreterResult out = interpret(program, {}, registers, &sampler);
    if (!out.outputs.empty()) run.color = out.outputs[0];
    run.killed = out.killed;
    return run;
}

}  // namespace shader_test

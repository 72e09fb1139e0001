// The language effect files are written in beyond the basics: casts of a
// scalar to a struct, truncating products, typedef and the template spellings
// of vector and matrix types, the comma operator, constant array sizes, loops
// bounded at run time in shader model 3, matrices as vertex inputs and
// outputs, the older and newer compile targets with their limits, and clear
// errors for what is not there yet.
#include "executor_test_support.h"

namespace {

using namespace shader_test;

// One shader body with its expected result. `type` is the return type of the body, so `expected`
// needs as many entries as that type has components, one for "float". `globals` holds declarations
// that the body relies on.
struct ValueCase {
    const char* what;
    const char* type;
    const char* body;
    std::vector<float> expected;
    const char* globals = "";
};

// Runs every case with the same uniforms. The ASSERT lines return from this helper alone, so a
// case that does not compile ends the rest of its table while the calling test goes on.
void expectValues(const std::vector<ValueCase>& cases, const std::map<std::string, std::vector<float>>& uniforms = {}) {
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.what);
        PixelRun run = runPixelBody(c.type, c.body, c.globals, uniforms);
        ASSERT_TRUE(run.compiled) << run.messages;
        ASSERT_EQ(run.color.size(), c.expected.size());
        for (std::size_t k = 0; k < c.expected.size(); ++k)
            EXPECT_FLOAT_EQ(run.color[k], c.expected[k]) << "component " << k;
    }
}

TEST(LanguageFeatures, CastsOfAScalarFillEveryComponent) {
    const char* s = "struct VS_OUTPUT { float4 Pos : POSITION; float2 Tex : TEXCOORD0; int Id : TEXCOORD1; };";
    // The scalar is converted to each member's own type. The cast of 2.5 therefore fills the float
    // members with 2.5 but the int member Id with 2.
    expectValues({
        {"struct from zero",
         "float4",
         "VS_OUTPUT o = (VS_OUTPUT)0; return float4(o.Pos.xy, o.Tex.y, o.Id);",
         {0, 0, 0, 0},
         s},
        {"struct from a float",
         "float4",
         "VS_OUTPUT o = (VS_OUTPUT)2.5; return float4(o.Pos.w, o.Tex.x, o.Id, 1);",
         {2.5f, 2.5f, 2, 1},
         s},
        {"vector", "float4", "return (float4)3;", {3, 3, 3, 3}},
        {"matrix", "float4", "float2x2 m = (float2x2)1.5; return float4(m[0], m[1]);", {1.5f, 1.5f, 1.5f, 1.5f}},
        {"array", "float4", "float a[3] = (float[3])7; return float4(a[0], a[1], a[2], 0);", {7, 7, 7, 0}},
    });
}

TEST(LanguageFeatures, ProductsAndAssignmentsTruncateWithAWarning) {
    // The initialiser fills the matrix row by row, so the first row is 1, 2, 3, 4. The row vector
    // (1, 1, 1) then gives 1 + 5 + 9 = 15 in the first column, and the column vector (1, 0, 1)
    // gives 1 + 3 = 4 in the first row. The cast to float2x2 keeps 1, 2, 5, 6, so its columns add
    // up to 6 and 8.
    const char* m = "static const float4x4 M = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};";
    expectValues({
        // Only the first three rows meet the vector.
        {"vector shorter than the rows", "float4", "return mul(float3(1, 1, 1), M);", {15, 18, 21, 24}, m},
        {"vector shorter than the columns", "float4", "return mul(M, float3(1, 0, 1));", {4, 12, 20, 28}, m},
        {"vector longer than the rows", "float2", "return mul(float4(1, 1, 1, 1), (float2x2)M);", {6, 8}, m},
        {"assignment", "float4", "float3 v = float4(1, 2, 3, 4); return v.xyzz;", {1, 2, 3, 3}},
    });
    PixelRun run = runPixelBody("float4", "return mul(float3(1, 1, 1), M);", m);
    // Truncation is only a warning, so the program still compiles and runs. Column 8 is where
    // `mul` starts, right after "return ".
    EXPECT_EQ(run.messages, "expr.fx(3,8): warning: implicit truncation of vector type\n");
}

TEST(LanguageFeatures, TypeSpellingsAndAliases) {
    // A scalar initialiser spreads over a vector<float, 3>, and an alias works wherever the type's
    // own name would: in a declaration, as a constructor or in a cast. The element _m01 counts
    // from zero, row 0 and column 1, which is 2 in this matrix.
    expectValues({
        {"vector template",
         "float4",
         "vector<float, 3> v = 1; vector<int, 2> i = int2(2, 3); return float4(v.xy, i);",
         {1, 1, 2, 3}},
        {"matrix template",
         "float4",
         "matrix<float, 2, 3> m = {1, 2, 3, 4, 5, 6}; return float4(m[1], m._m01);",
         {4, 5, 6, 2}},
        {"typedef",
         "float4",
         "Colour c = Colour(1, 2, 3, 4); Pair p = Pair(5, 6); return float4(c.x, p, c.w);",
         {1, 5, 6, 4},
         "typedef float4 Colour;\ntypedef vector<half, 2> Pair;"},
        {"typedef in a body", "float4", "typedef float3 V; V v = V(7, 8, 9); return v.xyzx;", {7, 8, 9, 7}},
        {"capitalised objects",
         "float4",
         "return tex2D(S, float2(0.25, 0.5));",
         {0.25f, 0.5f, 0, -1},
         "Texture T;\nSampler2D S = sampler_state { Texture = <T>; };"},
        {"typedef in a cast", "float4", "return (F4)2;", {2, 2, 2, 2}, "typedef float4 F4;"},
    });
}

TEST(LanguageFeatures, CommaOperatorAndConstantSizes) {
    // The step `i++, b += 2` runs once for each of three turns, leaving b at 6. In the
    // parenthesised form the assignment happens first and the value is that of the right operand,
    // so y is 4 * 2 = 8. The last loop adds 0 to 4, which is 10.
    expectValues({
        {"comma in a for step",
         "float4",
         "float a = 0, b = 0; for (int i = 0; i < 3; i++, b += 2) a += 1; return float4(a, b, 0, 0);",
         {3, 6, 0, 0}},
        {"comma value", "float", "float x = 1; float y = (x = 4, x * 2); return y;", {8}},
        {"array size from a constant",
         "float4",
         "float a[N * 2]; for (int i = 0; i < N * 2; i++) a[i] = i; return float4(a[0], a[1], a[2], a[3]);",
         {0, 1, 2, 3},
         "static const int N = 2;"},
        {"loop bound from a constant",
         "float",
         "float s = 0; for (int i = 0; i < COUNT; ++i) s += i; return s;",
         {10},
         "static const int COUNT = 5;"},
    });
}

// Shader model 3 runs loops whose bound is a uniform; model 2 refuses them.
TEST(LanguageFeatures, Model3LoopsRunToAUniformBound) {
    const std::string source = R"(
int count;
float step;
float4 PS(float2 uv : TEXCOORD0) : COLOR0 {
    float sum = 0;
    for (int i = 0; i < count; i++) sum += step;
    float n = 0;
    while (n < uv.x) n += 1;
    return float4(sum, n, 0, 0);
}
technique T { pass { PixelShader = compile ps_3_0 PS(); } }
)";
    CompileResult r = compileEffect(source);
    ASSERT_TRUE(r.success) << r.messages;
    const Program& program = *findPass(r.effect, "T", 0)->pixelShader;
    struct Case {
        float count, uv, sum, n;
    };
    // Three turns of 0.5 give 1.5, and n counts 1, 2, 3 before it is no longer below 2.5. Zero and
    // negative bounds run no turn at all. A count of 300 is cut at 255 turns, and 255 * 0.5 =
    // 127.5. These sums are exact in float, so they are compared with EXPECT_EQ.
    for (const Case& c : std::vector<Case>{{0, 0, 0, 0}, {3, 2.5f, 1.5f, 3}, {-4, -1, 0, 0}, {300, 7, 127.5f, 7}}) {
        std::vector<float> uniforms, inputs;
        setUniform(program, uniforms, "count", {c.count});
        setUniform(program, uniforms, "step", {0.5f});
        setInput(program, inputs, "TEXCOORD", 0, {c.uv, 0});
        const InterpreterResult out = interpret(program, inputs, uniforms, nullptr);
        // The model's loops stop after 255 turns.
        EXPECT_EQ(out.outputs[0][0], c.sum) << c.count;
        EXPECT_EQ(out.outputs[0][1], c.n) << c.uv;
    }
    // The same program goes through the batch executor. The while loop is bounded by uv.x, an
    // input of each lane, so its number of turns is decided per lane and not by a uniform.
    std::vector<float> lanes = executor_test::laneValues(static_cast<std::size_t>(program.inputRegisterCount) * 4, 5);
    std::vector<float> uniforms;
    setUniform(program, uniforms, "count", {6});
    setUniform(program, uniforms, "step", {0.25f});
    EXPECT_TRUE(executor_test::matchesInterpreter(program, lanes, uniforms));
    std::string model2 = source;
    model2.replace(model2.find("ps_3_0"), 6, "ps_2_0");
    CompileResult refused = compileEffect(model2);
    EXPECT_FALSE(refused.success);
    EXPECT_EQ(refused.messages, "effect.fx(6,23): error: loop condition must be known at compile time\n");
}

// Instance data: a matrix takes one input register per row, and an output
// matrix one output per row.
TEST(LanguageFeatures, MatricesPassAsOneRegisterPerRow) {
    CompileResult r = compileEffect(R"(
struct VS_IN { float4 Pos : POSITION; float4x4 World : TEXCOORD1; };
struct VS_OUT { float4 Pos : POSITION; float2x4 Rows : TEXCOORD0; };
VS_OUT VS(VS_IN i) {
    VS_OUT o;
    o.Pos = mul(i.Pos, i.World);
    o.Rows = (float2x4)i.World;
    return o;
}
technique T { pass { VertexShader = compile vs_2_0 VS(); } }
)");
    ASSERT_TRUE(r.success) << r.messages;
    const Program& program = *findPass(r.effect, "T", 0)->vertexShader;
    std::vector<float> inputs;
    // The matrix declared at TEXCOORD1 occupies TEXCOORD1 to TEXCOORD4, one row each. Its rows
    // scale by 1, 2 and 3 and then move by (10, 20, 30).
    setInput(program, inputs, "POSITION", 0, {1, 2, 3, 1});
    setInput(program, inputs, "TEXCOORD", 1, {1, 0, 0, 0});
    setInput(program, inputs, "TEXCOORD", 2, {0, 2, 0, 0});
    setInput(program, inputs, "TEXCOORD", 3, {0, 0, 3, 0});
    setInput(program, inputs, "TEXCOORD", 4, {10, 20, 30, 1});
    const InterpreterResult out = interpret(program, inputs, {}, nullptr);
    // One output is the position and two are the rows of the float2x4, whose semantic index counts
    // up from the declared TEXCOORD0.
    ASSERT_EQ(program.outputs.size(), 3u);
    EXPECT_EQ(program.outputs[1].semantic, (Semantic{"TEXCOORD", 0}));
    EXPECT_EQ(program.outputs[2].semantic, (Semantic{"TEXCOORD", 1}));
    // The position (1, 2, 3, 1) becomes 1 + 10, 2 * 2 + 20 and 3 * 3 + 30. The cast to float2x4
    // keeps the first two rows of the matrix, which the next two checks expect.
    EXPECT_EQ(out.outputs[0], (std::vector<float>{11, 24, 39, 1}));
    EXPECT_EQ(out.outputs[1], (std::vector<float>{1, 0, 0, 0}));
    EXPECT_EQ(out.outputs[2], (std::vector<float>{0, 2, 0, 0}));
}

TEST(LanguageFeatures, TextureReadsOfOneDimensionAndProjected) {
    const char* g = "sampler S;";
    // tex1D supplies 0.5 as the missing second coordinate. tex1Dlod takes its level from w, so the
    // 9s in y and z have no influence on the result. The projected read divides (1, 3) by 4.
    expectValues({
        // The echo sampler answers (u, v, slot, lod or -1).
        {"tex1D reads the middle of its one row", "float4", "return tex1D(S, 0.75);", {0.75f, 0.5f, 0, -1}, g},
        {"tex1Dlod", "float4", "return tex1Dlod(S, float4(0.25, 9, 9, 2));", {0.25f, 0.5f, 0, 2}, g},
        {"tex2Dproj divides by w", "float4", "return tex2Dproj(S, float4(1, 3, 7, 4));", {0.25f, 0.75f, 0, -1}, g},
    });
}

TEST(LanguageFeatures, OlderAndNewerTargetsCompile) {
    // TEXCOORD3 is the highest set that ps_1_3 can read, as the limits test below shows, so one
    // source serves every target in the list.
    for (const char* target : {"ps_1_1", "ps_1_2", "ps_1_3", "ps_1_4", "ps_2_0", "ps_2_a", "ps_2_b", "ps_3_0"}) {
        SCOPED_TRACE(target);
        CompileResult r =
            compileEffect(std::string("float4 PS(float4 c : COLOR0, float2 t : TEXCOORD3) : COLOR { return c * t.x; }\n"
                                      "technique T { pass { PixelShader = compile ") +
                          target + " PS(); } }");
        EXPECT_TRUE(r.success) << r.messages;
    }
    // null in any case leaves a stage without a program.
    CompileResult none = compileEffect("technique T { pass { VertexShader = null; PixelShader = Null; } }");
    ASSERT_TRUE(none.success) << none.messages;
    // A null shader has to leave the pointer empty without making the effect fail, and the keyword
    // is accepted in both spellings.
    EXPECT_EQ(findPass(none.effect, "T", 0)->vertexShader, nullptr);
    EXPECT_EQ(findPass(none.effect, "T", 0)->pixelShader, nullptr);
    for (const char* target : {"vs_1_1", "vs_2_0", "vs_2_a", "vs_3_0"}) {
        SCOPED_TRACE(target);
        CompileResult r = compileEffect(std::string("float4 VS(float4 p : POSITION) : POSITION { return p; }\n"
                                                    "technique T { pass { VertexShader = compile ") +
                                        target + " VS(); } }");
        EXPECT_TRUE(r.success) << r.messages;
    }
}

// `messages` is the complete log, not an excerpt: an extra error, a changed position or a
// different order fails the case.
struct ErrorCase {
    const char* what;
    std::string source;
    std::string messages;
};

void expectErrors(const std::vector<ErrorCase>& cases) {
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.what);
        CompileOptions options;
        options.fileName = "m.fx";
        CompileResult r = compileEffect(c.source, options);
        EXPECT_FALSE(r.success);
        EXPECT_EQ(r.messages, c.messages);
    }
}

TEST(LanguageFeatures, EachModelsLimitsAreChecked) {
    const std::string vs = "float4 VS(float4 p : POSITION) : POSITION { return p; }\n";
    // Errors about an input point at the parameter's name, and the one about an output at the
    // function's name. Limits on constants and samplers belong to the whole program and point at
    // the entry name in the compile statement instead. The array k is indexed by an input, so all
    // of its 40 registers are needed, not just one.
    expectErrors({
        {"vertex entry compiled as a pixel target", vs + "technique T { pass { PixelShader = compile ps_2_0 VS(); } }",
         "m.fx(1,18): error: 'ps_2_0' cannot read input 'POSITION0': this model's pixel shaders receive only COLOR and "
         "TEXCOORD "
         "inputs\nm.fx(1,8): error: 'ps_2_0' cannot write output 'POSITION0': a pixel shader writes only COLOR and "
         "DEPTH (is this "
         "a vertex shader entry point?)\n"},
        {"input no pixel stage receives",
         "float4 PS(float3 n : NORMAL) : COLOR { return n.xyzz; }\ntechnique T { pass { PixelShader = compile ps_2_0 "
         "PS(); } }",
         "m.fx(1,18): error: 'ps_2_0' cannot read input 'NORMAL0': this model's pixel shaders receive only COLOR and "
         "TEXCOORD inputs\n"},
        {"texture set beyond the model",
         "float4 PS(float2 t : TEXCOORD5) : COLOR { return t.xyxy; }\ntechnique T { pass { PixelShader = compile "
         "ps_1_3 PS(); } }",
         "m.fx(1,18): error: 'ps_1_3' cannot read input 'TEXCOORD5': this model's pixel shaders receive TEXCOORD0 to "
         "TEXCOORD3 only\n"},
        {"pixel position",
         "float4 PS(float2 p : VPOS) : COLOR { return p.xyxy; }\ntechnique T { pass { PixelShader = compile ps_3_0 "
         "PS(); } }",
         "m.fx(1,18): error: 'ps_3_0' cannot read input 'VPOS0': the device does not supply it yet\n"},
        {"constant registers beyond the model",
         "float4 k[40];\nfloat4 PS(float2 t : TEXCOORD0) : COLOR { return k[t.x]; }\n"
         "technique T { pass { PixelShader = compile ps_2_0 PS(); } }",
         "m.fx(3,51): error: 'PS' needs 40 constant registers, 'ps_2_0' has 32\n"},
        {"vertex model without samplers",
         "sampler s;\nfloat4 VS(float4 p : POSITION) : POSITION { return tex2Dlod(s, p); }\n"
         "technique T { pass { VertexShader = compile vs_2_0 VS(); } }",
         "m.fx(3,52): error: 'VS' reads 1 samplers, 'vs_2_0' has 0\n"},
    });
    // An input declared but not read is no error, whatever its semantic.
    CompileResult unread = compileEffect(
        "float4 PS(float3 n : NORMAL, float2 t : TEXCOORD0) : COLOR { return t.xyxy; }\n"
        "technique T { pass { PixelShader = compile ps_2_0 PS(); } }");
    EXPECT_TRUE(unread.success) << unread.messages;
}

// Instruction slots by model: vector work four components to a slot,
// square roots two slots a component, texture reads apart where the model
// counts them apart, and uniform-only work (the preshader's) not at all.
TEST(LanguageFeatures, EachModelsInstructionSlotsAreCounted) {
    struct SlotCase {
        const char* what;
        const char* stage;
        const char* target;
        const char* body;
        const char* error;  // empty: compiles
    };
    // The counts follow from the loop lengths. For 30 turns the scalar additions pack into 30 / 4,
    // rounded up to 8 slots, and the square roots take 60, which makes 68; 25 turns need 7 + 50 =
    // 57 and fit into 64. rsqrt costs one slot per component, so 110 turns need 28 + 110 = 138 and
    // 210 turns need 53 + 210 = 263. In the preshader case the 200 roots touch only u, which
    // depends on nothing but a uniform.
    const SlotCase cases[] = {
        {"arithmetic over ps_2_0", "Pixel", "ps_2_0", "for (int i = 0; i < 30; i++) x = sqrt(x + 1);",
         "'F' needs about 68 arithmetic instruction slots, 'ps_2_0' has 64"},
        {"arithmetic within ps_2_0", "Pixel", "ps_2_0", "for (int i = 0; i < 25; i++) x = sqrt(x + 1);", ""},
        {"the same in ps_2_a", "Pixel", "ps_2_a", "for (int i = 0; i < 30; i++) x = sqrt(x + 1);", ""},
        {"texture reads over ps_2_0", "Pixel", "ps_2_0",
         "for (int i = 0; i < 33; i++) x += tex2D(s, float2(x, i * 0.03)).x;",
         "'F' needs about 33 texture instruction slots, 'ps_2_0' has 32"},
        {"uniform work is the preshader's", "Pixel", "ps_2_0", "for (int i = 0; i < 200; i++) u = sqrt(u + 1); x += u;",
         ""},
        {"vs_1_1", "Vertex", "vs_1_1", "for (int i = 0; i < 110; i++) x = rsqrt(x + 1);",
         "'F' needs about 138 instruction slots, 'vs_1_1' has 128"},
        {"vs_2_0", "Vertex", "vs_2_0", "for (int i = 0; i < 110; i++) x = rsqrt(x + 1);", ""},
        {"vs_2_0 over", "Vertex", "vs_2_0", "for (int i = 0; i < 210; i++) x = rsqrt(x + 1);",
         "'F' needs about 263 instruction slots, 'vs_2_0' has 256"},
        {"vs_3_0", "Vertex", "vs_3_0", "for (int i = 0; i < 210; i++) x = rsqrt(x + 1);", ""},
    };
    for (const SlotCase& c : cases) {
        SCOPED_TRACE(c.what);
        const bool pixel = std::string(c.stage) == "Pixel";
        // The same function F serves both stages; only its semantics differ. x comes from an
        // input, so work on it counts for the program, while u starts from the uniform g.
        const std::string source = std::string("sampler s; float g;\nfloat4 F(float4 t : ") +
                                   (pixel ? "TEXCOORD0) : COLOR" : "POSITION) : POSITION") +
                                   " { float x = t.x; float u = g; " + c.body + " return x; }\ntechnique T { pass { " +
                                   c.stage + "Shader = compile " + c.target + " F(); } }";
        CompileOptions options;
        options.fileName = "m.fx";
        CompileResult r = compileEffect(source, options);
        // An empty error string marks a case that must compile, and there is no message to look
        // for.
        if (*c.error == 0) {
            EXPECT_TRUE(r.success) << r.messages;
            continue;
        }
        EXPECT_FALSE(r.success);
        EXPECT_EQ(r.messages.find("m.fx(3,"), 0u) << r.messages;
        EXPECT_NE(r.messages.find(c.error), std::string::npos) << r.messages;
    }
}

TEST(LanguageFeatures, MissingPiecesAreReportedWhereTheyAreUsed) {
    const std::string t = "\ntechnique T { pass { PixelShader = compile ps_3_0 PS(); } }";
    // Each error is placed at the use itself, not at the compile statement. The asm case shows
    // that the text up to the end of the first line is taken as the version, which is why the
    // message quotes the instruction with it. ZEnable[k] and ZEnable[1] show an order of checks: a
    // non-constant index is refused before the state is asked whether it takes an index at all.
    expectErrors({
        {"an asm block on one line",
         "technique T { pass {\n  PixelShader = asm { ps_2_0 mov oC0, c0 };\n  ZEnable = false;\n} }",
         "m.fx(2,1): error: asm: the program starts with its version (vs_2_0, ps_2_0, ...), not 'ps_2_0 mov oC0, "
         "c0'\n"},
        {"implicit level in a vertex shader",
         "samplerCUBE s;\nfloat4 VS(float3 d : TEXCOORD0) : POSITION { return texCUBEbias(s, d.xyzz); }\n"
         "technique T { pass { VertexShader = compile vs_3_0 VS(); } }",
         "m.fx(2,53): error: 'texCUBEbias' is only allowed in a pixel shader: a vertex shader reads textures with an "
         "explicit level (texCUBElod)\n"},
        {"derivative in a vertex shader",
         "float4 VS(float4 p : POSITION) : POSITION { return ddy(p); }\n"
         "technique T { pass { VertexShader = compile vs_3_0 VS(); } }",
         "m.fx(1,52): error: 'ddy' is only allowed in a pixel shader\n"},
        {"noise", "float4 PS(float2 uv : TEXCOORD0) : COLOR { return noise(uv); }" + t,
         "m.fx(1,51): error: 'noise' is only available to texture fill shaders, not to vertex or pixel shaders\n"},
        {"clip in a vertex shader",
         "float4 VS(float4 p : POSITION) : POSITION { clip(p); return p; }\n"
         "technique T { pass { VertexShader = compile vs_2_0 VS(); } }",
         "m.fx(1,45): error: 'clip' is only allowed in a pixel shader\n"},
        {"state index", "float4 PS() : COLOR { return 1; }\ntechnique T { pass {\n  ZEnable[k] = false;\n} }",
         "m.fx(3,11): error: state index must be an integer constant from 0 to 255\n"},
        {"state index where none is taken", "technique T { pass {\n  ZEnable[1] = false;\n} }",
         "m.fx(2,3): error: state 'ZEnable' takes no index\n"},
        {"filter combination", "texture t;\nsampler s = sampler_state { Texture = <t>; Filter = MIN_MAG_CUBIC; };",
         "m.fx(2,53): error: unknown value for state 'Filter'\n"},
        {"colour of two components", "texture t;\nsampler s = sampler_state { BorderColor = float2(1, 0); };",
         "m.fx(2,43): error: value of state 'BorderColor' must be a single number or a colour\n"},
        {"state value read from a uniform", "float u;\ntechnique T { pass {\n  AlphaRef = u * 2;\n} }",
         "m.fx(3,16): error: state value must be a constant\n"},
    });
}

TEST(LanguageFeatures, StructureParametersReadEachMember) {
    const char* globals = "struct Inner { float2 A; };\nstruct Outer { float B; Inner I; float3x2 M; };\nOuter gOuter;";
    // The structure's members follow one another as plain floats: B is 7, I.A is (1, 2), and M
    // takes the last six row by row. The element _m21 is row 2, column 1, and therefore 60.
    std::vector<float> value = {7, 1, 2, 10, 20, 30, 40, 50, 60};
    expectValues({{"members", "float4", "return float4(gOuter.B, gOuter.I.A, gOuter.M._m21);", {7, 1, 2, 60}, globals}},
                 {{"gOuter", value}});
    CompileResult r = compileEffect(std::string(globals) +
                                    "\nfloat4 PS() : COLOR0 { return gOuter.M[1].xyxy; }\n"
                                    "technique T { pass { PixelShader = compile ps_2_0 PS(); } }");
    ASSERT_TRUE(r.success) << r.messages;
    const Program& program = *findPass(r.effect, "T", 0)->pixelShader;
    // Only the member read keeps its registers.
    ASSERT_EQ(program.uniforms.size(), 1u);
    // The offset counts floats within the structure's value: one for B and two for I.A come before
    // M.
    EXPECT_EQ(program.uniforms[0].offset, 3);
    EXPECT_EQ(program.uniforms[0].rows, 3);
    EXPECT_EQ(program.uniforms[0].columns, 2);
    std::vector<float> registers;
    // The value of the whole structure is passed under its own name, although the program keeps
    // registers for M only. The offset picks out 10 to 60, and row 1 of M is (30, 40).
    setUniform(program, registers, "gOuter", value);
    EXPECT_EQ(interpret(program, {}, registers, nullptr).outputs.at(0), (std::vector<float>{30, 40, 30, 40}));
}

}  // namespace

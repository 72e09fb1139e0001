// Draws with vertex and pixel programs: varyings matched by semantic,
// uniforms, texture reads through the bound samplers, discarded pixels,
// helper lanes for the texture level, and the cover maps' repeated blend.
#include "raster_test_support.h"

#include "platform/shader/shader_ir.h"

#include <cmath>

namespace raster_test {
namespace {

namespace sh = platform::shader;

// Where a uniform of the compiled program lives.
int uniformRegister(const sh::Executable& program, const std::string& name) {
    // Names are matched exactly, and the register returned counts in groups of four floats, so
    // callers multiply it by 4 to index a constant array.
    for (const sh::UniformBinding& u : program.program().uniforms)
        if (u.name == name) return u.firstRegister;
    // ADD_FAILURE marks the test as failed without leaving it, so a misspelt name still returns
    // register 0 and the draw goes on with the value in the wrong place.
    ADD_FAILURE() << "no uniform " << name;
    return 0;
}

// Builds the whole constant array of a program with one uniform set and every other register zero.
// Component c of register r sits at r * 4 + c, so the y of register 2 is element 9.
std::vector<float> uniforms(const sh::Executable& program, const std::string& name, std::array<float, 4> value) {
    std::vector<float> out(static_cast<std::size_t>(program.program().uniformRegisterCount) * 4, 0.0f);
    const int reg = uniformRegister(program, name);
    for (int c = 0; c < 4; ++c) out[static_cast<std::size_t>(reg * 4 + c)] = value[static_cast<std::size_t>(c)];
    return out;
}

// The program reads no texture and no interpolated value, so what reaches the target is the
// uniform after saturation, blending and the write mask. The blend test further down relies on
// that too.
const char* const colorEffect = R"(
float4 vColor;
float4 PS() : COLOR0 { return vColor; }
technique T { pass P { PixelShader = compile ps_2_0 PS(); } }
)";

TEST(PixelPrograms, WriteTheirColourFromUniforms) {
    auto program = pixelProgram(colorEffect);
    ASSERT_TRUE(program);
    ImagePtr target = makeImage(D3DFMT_A8R8G8B8, 8, 8);
    Engine engine;
    PixelState state = pixelState(target);
    state.pixelProgram = program;
    // Out-of-range values saturate when written to the unorm target.
    state.pixelUniforms = uniforms(*program, "vColor", {0.2f, 1.5f, -0.5f, 0.6f});
    ASSERT_EQ(drawList(engine, rectangle(0, 0, 8, 8, 0xffffffffu), screenFvf, state), DrawStatus::Ok);
    // The target's bytes are read only after the flush; the other tests keep the same order.
    engine.flush();
    // In A8R8G8B8 order: alpha 0.6 * 255 = 153 = 0x99, red 0.2 * 255 = 51 = 0x33, green 1.5
    // saturates to 0xff and blue -0.5 to 0x00.
    EXPECT_EQ(readColor(*target, 3, 3), 0x9933ff00u);
}

// The vertex colour multiplies the texel. The test draws with opaque white, so the product is the
// texel itself.
const char* const textureEffect = R"(
texture Tex;
sampler S = sampler_state { Texture = <Tex>; MinFilter = Linear; MagFilter = Linear; AddressU = Clamp; AddressV = Clamp; };
float4 PS(float2 uv : TEXCOORD0, float4 tint : COLOR0) : COLOR0 { return tex2D(S, uv) * tint; }
technique T { pass P { PixelShader = compile ps_2_0 PS(); } }
)";

// The -0.5 convention through a pixel program: texel centres exactly.
TEST(PixelPrograms, SampleTheBoundTexturesAtTexelCentres) {
    auto program = pixelProgram(textureEffect);
    ASSERT_TRUE(program);
    ImagePtr texels = makeImage(D3DFMT_A8R8G8B8, 4, 4);
    // Red depends on the column alone (40, 90, 140, 190) and green on the row alone (30, 90, 150,
    // 210), so all sixteen texels differ and a shifted, swapped or flipped coordinate changes the
    // picture.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            writeColor(*texels, x, y,
                       0xff000000u | std::uint32_t(40 + 50 * x) << 16 | std::uint32_t(30 + 60 * y) << 8 | 0x80u);
    ImagePtr target = makeImage(D3DFMT_A8R8G8B8, 4, 4);
    Engine engine;
    PixelState state = pixelState(target);
    state.pixelProgram = program;
    state.pixelUniforms.assign(static_cast<std::size_t>(program->program().uniformRegisterCount) * 4, 0.0f);
    state.samplers[0].texture = textureOf(texels);
    // The filters are linear on purpose of the check: a read even slightly off a texel's centre
    // would mix in its neighbour and break the exact comparison below.
    state.samplers[0].state.minFilter = state.samplers[0].state.magFilter = D3DTEXF_LINEAR;
    state.samplers[0].state.addressU = state.samplers[0].state.addressV = D3DTADDRESS_CLAMP;
    // Pixel centres lie at whole coordinates, so moving the rectangle by -0.5 gives pixel x the
    // coordinate u = (x + 0.5) / 4. Pixel 0 reads at 0.125, the centre of texel 0, where the whole
    // filter weight falls on that texel.
    ASSERT_EQ(drawList(engine, rectangle(-0.5f, -0.5f, 3.5f, 3.5f, 0xffffffffu), screenFvf, state), DrawStatus::Ok);
    engine.flush();
    EXPECT_EQ(pixels(*target), pixels(*texels));
}

// A pixel program that discards the pixels whose u is below one half.
std::shared_ptr<const sh::Executable> killProgram() {
    // The program is put together as instructions rather than compiled from an effect. An
    // instruction's position in the code is also the name of its result, so operands must be added
    // before the instructions that use them.
    sh::Program p;
    p.kind = sh::ProgramKind::Pixel;
    p.profile = "ps_2_0";
    p.entryPoint = "PS";
    // Appends one instruction and returns its position for use as a later operand. Here u is 0,
    // half 1, below 2, the kill 3 and one 4.
    auto add = [&](sh::Op op, sh::ValueType type, std::array<std::uint32_t, 3> args, std::uint32_t index = 0,
                   float c = 0) {
        sh::Instruction ins;
        ins.op = op;
        ins.type = type;
        ins.args = args;
        ins.index = index;
        ins.constFloat = c;
        p.code.push_back(ins);
        return static_cast<std::uint32_t>(p.code.size() - 1);
    };
    const std::uint32_t none = sh::noValue;
    const std::uint32_t u = add(sh::Op::Input, sh::ValueType::Float, {none, none, none}, 0);
    const std::uint32_t half = add(sh::Op::Const, sh::ValueType::Float, {none, none, none}, 0, 0.5f);
    // The comparison is strict, so a u of exactly 0.5 gives false and the pixel is kept.
    const std::uint32_t below = add(sh::Op::Less, sh::ValueType::Bool, {u, half, none});
    add(sh::Op::Kill, sh::ValueType::Bool, {below, none, none});
    const std::uint32_t one = add(sh::Op::Const, sh::ValueType::Float, {none, none, none}, 0, 1.0f);
    sh::InputBinding input;
    input.semantic = sh::Semantic{"TEXCOORD", 0};
    // The binding declares two components, as the vertices carry u and v, though the code reads
    // only the first.
    input.components = 2;
    p.inputs.push_back(input);
    p.inputRegisterCount = 1;
    sh::OutputBinding output;
    output.semantic = sh::Semantic{"COLOR", 0};
    // Red, blue and alpha are constant ones, so a kept pixel can't be zero. The test uses this to
    // tell written pixels from discarded ones.
    output.values = {one, u, one, one};
    p.outputs.push_back(output);
    std::string error;
    // A failed build is reported here with its message; the null pointer still goes back to the
    // caller, whose ASSERT_TRUE ends the test.
    auto program = sh::Executable::build(p, &error);
    EXPECT_TRUE(program) << error;
    return program;
}

TEST(PixelPrograms, DiscardedPixelsWriteNothing) {
    auto program = killProgram();
    ASSERT_TRUE(program);
    ImagePtr target = makeImage(D3DFMT_A8R8G8B8, 8, 2);
    ImagePtr depth = makeImage(D3DFMT_D16, 8, 2);
    Engine engine;
    ClearCall clear;
    clear.zbuffer = true;
    // The depth has to be cleared before the draw: pixels the program discards are expected to
    // keep the cleared value, 65535, the largest a D16 texel holds.
    engine.clear(clear, target, depth, Viewport{0, 0, 8, 2, 0, 1});
    PixelState state = pixelState(target, depth);
    state.pixelProgram = program;
    // u = x / 8 at pixel x: pixels 0..3 are discarded.
    ASSERT_EQ(drawList(engine, rectangle(0, 0, 8, 2, 0xffffffffu, 0, 0, 1, 1, 0.25f), screenFvf, state),
              DrawStatus::Ok);
    engine.flush();
    for (int x = 0; x < 8; ++x) {
        // Pixel 4 is the boundary: its u is 4 / 8 = 0.5, which is not below one half, so it is the
        // first one written.
        EXPECT_EQ(readColor(*target, x, 0) != 0, x >= 4) << "pixel " << x;
        // Discarded pixels leave the depth alone.
        EXPECT_EQ(depthAt(*depth, x, 0), x >= 4 ? 16384u : 65535u) << "pixel " << x;
    }
}

// The texture level comes from the 2 x 2 quad, so a triangle covering a single
// pixel reads the same level as a whole quad: the helper lanes are shaded.
TEST(PixelPrograms, HelperLanesGiveTheQuadItsTextureLevel) {
    // With a point mip filter a read comes from one level and is never a mix of two, so the colour
    // found in the target names the level that was chosen.
    const char* const effect = R"(
texture Tex;
sampler S = sampler_state { Texture = <Tex>; MinFilter = Point; MagFilter = Point; MipFilter = Point; };
float4 PS(float2 uv : TEXCOORD0) : COLOR0 { return tex2D(S, uv); }
technique T { pass P { PixelShader = compile ps_2_0 PS(); } }
)";
    auto program = pixelProgram(effect);
    ASSERT_TRUE(program);
    // Level 0 (8 x 8) red, level 1 (4 x 4) green, level 2 (2 x 2) blue.
    auto texture = std::make_shared<Texture>();
    const std::uint32_t levelColors[3] = {0xffff0000u, 0xff00ff00u, 0xff0000ffu};
    for (int level = 0; level < 3; ++level) {
        ImagePtr image = makeImage(D3DFMT_A8R8G8B8, 8 >> level, 8 >> level);
        for (int y = 0; y < image->height; ++y)
            for (int x = 0; x < image->width; ++x) writeColor(*image, x, y, levelColors[level]);
        texture->levels.push_back(image);
    }
    // The same draw is made twice on fresh targets, first as a full rectangle and then as a
    // triangle over one pixel centre; both must choose level 1.
    for (bool singlePixel : {false, true}) {
        ImagePtr target = makeImage(D3DFMT_A8R8G8B8, 4, 4);
        Engine engine;
        PixelState state = pixelState(target);
        state.pixelProgram = program;
        state.pixelUniforms.assign(static_cast<std::size_t>(program->program().uniformRegisterCount) * 4, 0.0f);
        state.samplers[0].texture = texture;
        state.samplers[0].state.mipFilter = D3DTEXF_POINT;
        // u and v step 2 texels of level 0 a pixel: level 1.
        std::vector<ScreenVertex> v = rectangle(0, 0, 4, 4, 0xffffffffu, 0, 0, 1, 1);
        // The triangle keeps the rectangle's slope: 0.225 over 0.9 pixels is 0.25 a pixel, or 2
        // texels of the 8-texel level, and log2(2) = 1. Its corners stop short of the centres at
        // 1, so pixel (0, 0) is the only one covered.
        if (singlePixel)
            v = {{0.0f, 0.0f, 0.5f, 1, 0xffffffffu, 0.0f, 0.0f},
                 {0.9f, 0.0f, 0.5f, 1, 0xffffffffu, 0.225f, 0.0f},
                 {0.0f, 0.9f, 0.5f, 1, 0xffffffffu, 0.0f, 0.225f}};
        ASSERT_EQ(drawList(engine, v, screenFvf, state), DrawStatus::Ok);
        engine.flush();
        EXPECT_EQ(readColor(*target, 0, 0), 0xff00ff00u) << (singlePixel ? "single pixel" : "quad");
        // The neighbours are shaded only to give the differences between pixels; their results
        // must not be written, so they keep the zero of the new target.
        if (singlePixel) {
            EXPECT_EQ(readColor(*target, 1, 0), 0u);
            EXPECT_EQ(readColor(*target, 0, 1), 0u);
        }
    }
}

// A vertex program's outputs reach the pixel program by semantic, whatever
// their order; POSITION is clip space.
TEST(VertexPrograms, FeedThePixelProgramBySemantic) {
    // VOut lists TEXCOORD1 before TEXCOORD0 while the pixel program takes them the other way
    // round. Pairing them by position would hand the constant to a and the coordinates to b, and
    // the red ramp would be lost.
    const char* const effect = R"(
float4x4 mTransform;
struct VOut { float4 pos : POSITION; float4 b : TEXCOORD1; float2 a : TEXCOORD0; };
VOut VS(float3 pos : POSITION, float2 uv : TEXCOORD0)
{
    VOut o;
    o.pos = mul(float4(pos, 1.0), mTransform);
    o.b = float4(0.25, 0.5, 0.75, 1.0);
    o.a = uv;
    return o;
}
float4 PS(float2 a : TEXCOORD0, float4 b : TEXCOORD1) : COLOR0 { return float4(a.x, b.y, b.z, 1.0); }
technique T { pass P { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } }
)";
    auto vs = vertexProgram(effect);
    auto ps = pixelProgram(effect);
    ASSERT_TRUE(vs && ps);
    ImagePtr target = makeImage(D3DFMT_A8R8G8B8, 8, 8);
    Engine engine;
    PixelState state = pixelState(target);
    state.pixelProgram = ps;
    state.pixelUniforms.assign(static_cast<std::size_t>(ps->program().uniformRegisterCount) * 4, 0.0f);
    // Model units 0..1 scaled onto clip space -1..1 by the matrix (row vectors).
    const std::vector<ModelVertex> quad = {{0, 1, 0.5f, 0, 0.0f, 0}, {1, 1, 0.5f, 0, 1.0f, 0},
                                           {1, 0, 0.5f, 0, 1.0f, 1}, {0, 1, 0.5f, 0, 0.0f, 0},
                                           {1, 0, 0.5f, 0, 1.0f, 1}, {0, 0, 0.5f, 0, 0.0f, 1}};
    VertexState vstate = vertexState(quad, modelFvf);
    vstate.vertexProgram = vs;
    std::vector<float> constants(static_cast<std::size_t>(vs->program().uniformRegisterCount) * 4, 0.0f);
    const int reg = uniformRegister(*vs, "mTransform");
    // A row vector (x, y, z, 1) times this matrix gives (2x - 1, 2y - 1, z, 1): the offsets are in
    // the fourth row, and w stays 1.
    const float matrix[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, -1, -1, 0, 1};
    // The sixteen values fill four registers in a row, one matrix row in each, starting at the
    // uniform's first register.
    for (int i = 0; i < 16; ++i) constants[static_cast<std::size_t>(reg * 4 + i)] = matrix[i];
    vstate.vertexUniforms = constants;
    ASSERT_EQ(engine.draw(vstate, state, listCall(2)), DrawStatus::Ok);
    engine.flush();
    for (int x = 0; x < 8; ++x) {
        // Pixel x has u = x / 8, so pixel 3 expects red 95.6, rounded to 96. Green is 0.5 * 255 =
        // 127.5, rounded up to 0x80, and blue 0.75 * 255 = 191.25, or 0xbf.
        const std::uint32_t expected =
            0xff000000u | std::uint32_t(std::lround(x / 8.0 * 255)) << 16 | 0x80u << 8 | 0xbfu;
        EXPECT_EQ(readColor(*target, x, 3), expected) << "pixel " << x;
    }
}

// The cover maps' step: a program output blended as target * output into one
// channel, 511 times, each step rounded to 8 bits as the float model rounds it.
TEST(PixelPrograms, RepeatedMultiplicativeBlendMatchesTheScalarModel) {
    auto program = pixelProgram(colorEffect);
    ASSERT_TRUE(program);
    ImagePtr target = makeImage(D3DFMT_A8R8G8B8, 8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) writeColor(*target, x, y, 0xffffffffu);
    Engine engine;
    PixelState state = pixelState(target);
    state.pixelProgram = program;
    state.alphaBlendEnable = true;
    // With these factors the source term vanishes and the result is target * output. The write
    // mask then lets only green change.
    state.srcBlend = D3DBLEND_ZERO;
    state.destBlend = D3DBLEND_SRCCOLOR;
    state.colorWriteEnable = D3DCOLORWRITEENABLE_GREEN;
    std::uint32_t model = 255;
    for (int j = 1; j <= 511; ++j) {
        // The factor stays between 0.8 and 1.0 and differs from step to step, so the green value
        // shrinks slowly and passes through many roundings.
        const float s = 0.9f + 0.1f * std::sin(static_cast<float>(j) * 0.37f);
        state.pixelUniforms = uniforms(*program, "vColor", {0.5f, s, 0.5f, 0.5f});
        // All 511 draws go to one target with no flush between them, so each must blend over the
        // result of the one before.
        ASSERT_EQ(drawList(engine, rectangle(0, 0, 8, 8, 0xffffffffu), screenFvf, state), DrawStatus::Ok);
        const float dest = static_cast<float>(model) / 255.0f;
        // Rounding inside the loop matters, since the target holds only 8 bits between draws. In
        // the first step s is about 0.936, and 255 * 0.936 = 238.7 becomes 239, from which the
        // second step starts.
        model = static_cast<std::uint32_t>(std::round(std::clamp(dest * s, 0.0f, 1.0f) * 255.0f));
    }
    engine.flush();
    // Rounding halts the decay before zero: 2 * 0.8 = 1.6 goes back to 2.
    EXPECT_GT(model, 0u);
    // Red, blue and alpha must still be 0xff. The output's 0.5 in those channels would have
    // darkened them had the write mask been ignored.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(readColor(*target, x, y), 0xffff00ffu | model << 8) << "pixel " << x << "," << y;
}

}  // namespace
}  // namespace raster_test

// HAL against REF: scenes of many triangles (fixed function and programs,
// blending, depth, several formats, targets that are not whole tiles)
// rendered by the reference engine and by the fast one on 1, 2 and all
// threads must give identical bytes. Also: a render target read as a texture
// sees everything drawn into it before, and a draw that samples its own
// target sees it as it was before that draw.
#include "raster_test_support.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <thread>

namespace raster_test {
namespace {

namespace sh = platform::shader;

std::string mediaEffect() {
    // Named by the build: a compiler cache may record this file's own path relative to the build folder.
    std::ifstream in(COVERMAP_MEDIA_DIR "/hlsl.fx");
    EXPECT_TRUE(in.is_open()) << "cannot read " COVERMAP_MEDIA_DIR "/hlsl.fx";
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

ImagePtr noiseImage(D3DFORMAT format, int width, int height, unsigned seed) {
    std::mt19937 random(seed);
    ImagePtr image = makeImage(format, width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) writeColor(*image, x, y, static_cast<std::uint32_t>(random()));
    return image;
}

std::vector<ScreenVertex> randomTriangles(int count, float width, float height, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> x(-0.3f * width, 1.3f * width), y(-0.3f * height, 1.3f * height);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f), uv(-0.5f, 1.5f), rhw(0.3f, 2.0f);
    std::vector<ScreenVertex> v;
    for (int i = 0; i < 3 * count; ++i)
        v.push_back({x(random), y(random), unit(random), rhw(random), static_cast<std::uint32_t>(random()), uv(random),
                     uv(random)});
    return v;
}

using Scene = std::function<std::vector<ImagePtr>(Engine&)>;

std::vector<ImagePtr> fixedFunctionScene(Engine& engine) {
    ImagePtr target = noiseImage(D3DFMT_A8R8G8B8, 100, 70, 1);
    ImagePtr depth = makeImage(D3DFMT_D24S8, 100, 70);
    ClearCall clear;
    clear.zbuffer = true;
    engine.clear(clear, target, depth, Viewport{0, 0, 100, 70, 0, 1});
    PixelState state = pixelState(target, depth);
    state.zFunc = D3DCMP_LESS;
    state.alphaBlendEnable = true;
    state.srcBlend = D3DBLEND_SRCALPHA;
    state.destBlend = D3DBLEND_INVSRCALPHA;
    state.stages[0].colorOp = D3DTOP_MODULATE;
    state.stages[0].colorArg1 = D3DTA_TEXTURE;
    state.stages[0].colorArg2 = D3DTA_DIFFUSE;
    state.stages[0].alphaOp = D3DTOP_SELECTARG2;
    state.stages[0].alphaArg2 = D3DTA_DIFFUSE;
    state.samplers[0].texture = textureOf(noiseImage(D3DFMT_A8R8G8B8, 16, 16, 2));
    state.samplers[0].state.minFilter = state.samplers[0].state.magFilter = D3DTEXF_LINEAR;
    EXPECT_EQ(drawList(engine, randomTriangles(200, 100, 70, 3), screenFvf, state), DrawStatus::Ok);
    state.cullMode = D3DCULL_CW;
    state.zWriteEnable = false;
    state.blendOp = D3DBLENDOP_REVSUBTRACT;
    EXPECT_EQ(drawList(engine, randomTriangles(100, 100, 70, 4), screenFvf, state), DrawStatus::Ok);
    engine.flush();
    return {target, depth};
}

std::vector<ImagePtr> programScene(Engine& engine) {
    const char* const effect = R"(
texture Tex;
sampler S = sampler_state { Texture = <Tex>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; };
float4 PS(float2 uv : TEXCOORD0, float4 tint : COLOR0) : COLOR0 { return tex2D(S, uv * 3.0) * tint + tint.wzyx * 0.25; }
technique T { pass P { PixelShader = compile ps_2_0 PS(); } }
)";
    auto program = pixelProgram(effect);
    ImagePtr target = noiseImage(D3DFMT_R5G6B5, 130, 97, 5);
    ImagePtr depth = makeImage(D3DFMT_D16, 130, 97);
    ClearCall clear;
    clear.zbuffer = true;
    clear.z = 0.8f;
    engine.clear(clear, target, depth, Viewport{0, 0, 130, 97, 0, 1});
    PixelState state = pixelState(target, depth);
    state.pixelProgram = program;
    state.pixelUniforms.assign(static_cast<std::size_t>(program->program().uniformRegisterCount) * 4, 0.0f);
    auto texture = std::make_shared<Texture>();
    for (int size = 32; size >= 1; size /= 2)
        texture->levels.push_back(noiseImage(D3DFMT_A8R8G8B8, size, size, 6u + size));
    state.samplers[0].texture = texture;
    state.samplers[0].state.minFilter = state.samplers[0].state.magFilter = D3DTEXF_LINEAR;
    state.samplers[0].state.mipFilter = D3DTEXF_LINEAR;
    state.alphaBlendEnable = true;
    state.srcBlend = D3DBLEND_ONE;
    state.destBlend = D3DBLEND_INVSRCCOLOR;
    EXPECT_EQ(drawList(engine, randomTriangles(150, 130, 97, 7), screenFvf, state), DrawStatus::Ok);
    engine.flush();
    return {target, depth};
}

// The program's ray pass over a small height image: clears, a viewport,
// channel masks and hundreds of multiplicative draws queued together.
std::vector<ImagePtr> rayScene(Engine& engine) {
    const sh::CompileResult compiled = sh::compileEffect(mediaEffect());
    EXPECT_TRUE(compiled.success) << compiled.messages;
    if (!compiled.success || compiled.effect.techniques.empty() || compiled.effect.techniques[0].passes.size() < 2)
        return {};
    const sh::Pass& pass = compiled.effect.techniques[0].passes[1];
    auto vs = sh::Executable::build(*pass.vertexShader);
    auto ps = sh::Executable::build(*pass.pixelShader);
    EXPECT_TRUE(vs && ps);
    if (!vs || !ps) return {};
    ImagePtr height = noiseImage(D3DFMT_A8R8G8B8, 72, 72, 8);
    ImagePtr cover = makeImage(D3DFMT_A8R8G8B8, 72, 72);
    ClearCall clear;
    clear.target = true;
    clear.color = 0xffffffffu;
    engine.clear(clear, cover, nullptr, Viewport{0, 0, 72, 72, 0, 1});
    PixelState state = pixelState(cover);
    state.pixelProgram = ps;
    state.alphaBlendEnable = true;
    state.srcBlend = D3DBLEND_ZERO;
    state.destBlend = D3DBLEND_SRCCOLOR;
    state.samplers[0].texture = textureOf(height);
    state.samplers[0].state.minFilter = state.samplers[0].state.magFilter = D3DTEXF_LINEAR;
    state.samplers[0].state.addressU = state.samplers[0].state.addressV = D3DTADDRESS_CLAMP;
    struct V {
        float x, y, z, u, v;
    };
    const std::vector<V> quad = {{-1, 1, 0.5f, 0, 0}, {1, 1, 0.5f, 1, 0}, {1, -1, 0.5f, 1, 1}, {-1, -1, 0.5f, 0, 1}};
    VertexState vstate;
    int stride = 0;
    vstate.elements = elementsFromFvf(D3DFVF_XYZ | D3DFVF_TEX1, &stride);
    vstate.streams[0] = StreamSource{reinterpret_cast<const std::byte*>(quad.data()), quad.size() * sizeof(V), stride};
    vstate.vertexProgram = vs;
    std::vector<float> vsConstants(static_cast<std::size_t>(vs->program().uniformRegisterCount) * 4, 0.0f);
    vstate.vertexUniforms = vsConstants;
    DrawCall call;
    call.primitiveType = D3DPT_TRIANGLEFAN;
    call.primitiveCount = 2;
    auto reg = [&](const char* name) {
        for (const sh::UniformBinding& u : ps->program().uniforms)
            if (u.name == name) return u.firstRegister;
        ADD_FAILURE() << name;
        return 0;
    };
    for (int k = 0; k < 4; ++k) {
        state.colorWriteEnable = 1u << k;
        // The last direction uses a viewport smaller than the target.
        if (k == 3) state.viewport = Viewport{5, 9, 60, 50, 0, 1};
        for (int j = 1; j <= 60; ++j) {
            state.pixelUniforms.assign(static_cast<std::size_t>(ps->program().uniformRegisterCount) * 4, 0.0f);
            state.pixelUniforms[static_cast<std::size_t>(reg("fRayHeight") * 4)] = (j + j) / 72.0f + 0.0001f;
            const float angle = 0.7f * static_cast<float>(k) + 0.2f;
            state.pixelUniforms[static_cast<std::size_t>(reg("vOffset") * 4)] = j * std::cos(angle) / 72.0f;
            state.pixelUniforms[static_cast<std::size_t>(reg("vOffset") * 4 + 1)] = j * std::sin(angle) / 72.0f;
            EXPECT_EQ(engine.draw(vstate, state, call), DrawStatus::Ok);
        }
    }
    engine.flush();
    return {cover};
}

// A render target drawn into, then read as a texture without a flush in between.
std::vector<ImagePtr> renderToTextureScene(Engine& engine) {
    ImagePtr first = makeImage(D3DFMT_A8R8G8B8, 40, 40);
    ImagePtr second = makeImage(D3DFMT_X8R8G8B8, 40, 40);
    PixelState state = pixelState(first);
    EXPECT_EQ(drawList(engine, randomTriangles(40, 40, 40, 9), screenFvf, state), DrawStatus::Ok);
    PixelState reader = pixelState(second);
    reader.stages[0].colorOp = D3DTOP_SELECTARG1;
    reader.stages[0].colorArg1 = D3DTA_TEXTURE;
    reader.samplers[0].texture = textureOf(first);
    EXPECT_EQ(drawList(engine, rectangle(-0.5f, -0.5f, 39.5f, 39.5f, 0xffffffffu), screenFvf, reader), DrawStatus::Ok);
    // And drawing into the texture again after it was read must not change what was read.
    EXPECT_EQ(drawList(engine, rectangle(0, 0, 40, 40, 0xff123456u), screenFvf, state), DrawStatus::Ok);
    engine.flush();
    return {first, second};
}

// A target sampled by the draws that write it: mirrored, so pixels read
// texels other tiles write; filtered, so reads cross tile edges; blended, so
// each pixel reads itself too. The second draw samples a mip chain whose top
// level is the target. With explicitCopy the same draws read copies made
// after a flush, which is what the engine must make of the first form.
std::vector<ImagePtr> selfSamplingScene(Engine& engine, bool explicitCopy) {
    ImagePtr target = noiseImage(D3DFMT_A8R8G8B8, 100, 70, 12);
    const ImagePtr lower = noiseImage(D3DFMT_A8R8G8B8, 50, 35, 13);
    PixelState state = pixelState(target);
    EXPECT_EQ(drawList(engine, randomTriangles(60, 100, 70, 14), screenFvf, state), DrawStatus::Ok);
    auto chain = [&](bool withLower) {
        ImagePtr top = target;
        if (explicitCopy) {
            engine.flush();
            top = std::make_shared<Image>(*target);
        }
        auto texture = std::make_shared<Texture>();
        texture->levels.push_back(top);
        if (withLower) texture->levels.push_back(lower);
        return texture;
    };
    PixelState reader = pixelState(target);
    reader.stages[0] = {
        D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0};
    reader.samplers[0].state.magFilter = reader.samplers[0].state.minFilter = D3DTEXF_LINEAR;
    reader.alphaBlendEnable = true;
    reader.srcBlend = D3DBLEND_SRCALPHA;
    reader.destBlend = D3DBLEND_INVSRCALPHA;
    reader.samplers[0].texture = chain(false);
    EXPECT_EQ(drawList(engine, rectangle(-0.5f, -0.5f, 99.5f, 69.5f, 0xc0ffffffu, 1.02f, 1.03f, -0.01f, 0.0f),
                       screenFvf, reader),
              DrawStatus::Ok);
    reader.samplers[0].state.mipFilter = D3DTEXF_LINEAR;
    reader.samplers[0].texture = chain(true);
    // The same texture on a second sampler, read by a second stage.
    reader.samplers[1] = reader.samplers[0];
    reader.stages[1] = {
        D3DTOP_ADDSIGNED, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_CURRENT, 0};
    EXPECT_EQ(drawList(engine, randomTriangles(40, 100, 70, 15), screenFvf, reader), DrawStatus::Ok);
    engine.flush();
    return {target, lower};
}

// Every source and destination factor with every operation, over random
// colours, each pair into its own 8 x 8 cell of the target.
std::vector<ImagePtr> blendScene(Engine& engine) {
    ImagePtr target = noiseImage(D3DFMT_A8R8G8B8, 15 * 8, 15 * 8, 10);
    PixelState state = pixelState(target);
    state.alphaBlendEnable = true;
    state.blendFactor = 0x5a3cc311u;
    unsigned seed = 11;
    for (int src = D3DBLEND_ZERO; src <= D3DBLEND_INVBLENDFACTOR; ++src)
        for (int dst = D3DBLEND_ZERO; dst <= D3DBLEND_INVBLENDFACTOR; ++dst) {
            state.srcBlend = static_cast<D3DBLEND>(src);
            state.destBlend = static_cast<D3DBLEND>(dst);
            state.blendOp = static_cast<D3DBLENDOP>(D3DBLENDOP_ADD + (src + dst) % 5);
            const float x = 8.0f * static_cast<float>(src - 1), y = 8.0f * static_cast<float>(dst - 1);
            std::vector<ScreenVertex> v = randomTriangles(4, 8, 8, seed++);
            for (ScreenVertex& p : v) {
                p.x = x + std::clamp(p.x, 0.0f, 8.0f);
                p.y = y + std::clamp(p.y, 0.0f, 8.0f);
            }
            EXPECT_EQ(drawList(engine, v, screenFvf, state), DrawStatus::Ok);
        }
    engine.flush();
    return {target};
}

struct NamedScene {
    const char* name;
    Scene scene;
};

const NamedScene scenes[] = {
    {"fixed function", fixedFunctionScene},
    {"pixel program", programScene},
    {"ray pass", rayScene},
    {"render to texture", renderToTextureScene},
    {"blend factors", blendScene},
    {"sampling its own target", [](Engine& engine) { return selfSamplingScene(engine, false); }},
};

void PrintTo(const NamedScene& s, std::ostream* os) { *os << s.name; }

class HalAgainstRef : public ::testing::TestWithParam<NamedScene> {};

TEST_P(HalAgainstRef, GiveIdenticalBytesOnAnyThreadCount) {
    const NamedScene& s = GetParam();
    Engine reference(EngineOptions{0, true});
    EXPECT_EQ(reference.threadCount(), 1);
    const std::vector<ImagePtr> expected = s.scene(reference);
    ASSERT_FALSE(expected.empty()) << s.name;
    const int all = std::max(2, platform::raster::usableCpuCount());
    for (int threads : {1, 2, all}) {
        Engine hal(EngineOptions{threads, false});
        EXPECT_EQ(hal.threadCount(), threads);
        const std::vector<ImagePtr> got = s.scene(hal);
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_TRUE(got[i]->bytes == expected[i]->bytes) << s.name << " image " << i << " threads " << threads;
    }
    // Every call its own batch, run while the next is recorded.
    for (int threads : {2, all}) {
        EngineOptions options{threads, false};
        options.batchPixelsPerThread = 1;
        Engine hal(options);
        const std::vector<ImagePtr> got = s.scene(hal);
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_TRUE(got[i]->bytes == expected[i]->bytes)
                << s.name << " image " << i << " threads " << threads << " in single-call batches";
    }
}

INSTANTIATE_TEST_SUITE_P(Scenes, HalAgainstRef, ::testing::ValuesIn(scenes),
                         [](const ::testing::TestParamInfo<NamedScene>& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (c == ' ') c = '_';
                             return name;
                         });

// What the texture read is what was drawn before the read, not after.
TEST(RenderToTexture, ReadsTheTargetAsDrawnBeforeTheRead) {
    Engine engine;
    const std::vector<ImagePtr> images = renderToTextureScene(engine);
    ASSERT_EQ(images.size(), 2u);
    // Replay with explicit flushes between the steps.
    Engine stepwise;
    ImagePtr first = makeImage(D3DFMT_A8R8G8B8, 40, 40);
    ImagePtr second = makeImage(D3DFMT_X8R8G8B8, 40, 40);
    PixelState state = pixelState(first);
    ASSERT_EQ(drawList(stepwise, randomTriangles(40, 40, 40, 9), screenFvf, state), DrawStatus::Ok);
    stepwise.flush();
    const std::vector<std::uint32_t> drawn = pixels(*first);
    PixelState reader = pixelState(second);
    reader.stages[0].colorOp = D3DTOP_SELECTARG1;
    reader.stages[0].colorArg1 = D3DTA_TEXTURE;
    reader.samplers[0].texture = textureOf(first);
    ASSERT_EQ(drawList(stepwise, rectangle(-0.5f, -0.5f, 39.5f, 39.5f, 0xffffffffu), screenFvf, reader),
              DrawStatus::Ok);
    stepwise.flush();
    EXPECT_EQ(pixels(*images[1]), pixels(*second));
    // The copy shows the first drawing (opaque, as X8R8G8B8 reads).
    std::vector<std::uint32_t> opaque = drawn;
    for (std::uint32_t& p : opaque) p |= 0xff000000u;
    EXPECT_EQ(pixels(*second), opaque);
    EXPECT_EQ(readColor(*images[0], 20, 20), 0xff123456u);
}

// A draw that samples its own target reads it as it was before the draw, on
// any engine, and leaves the texture's own images as they were bound.
TEST(SamplingItsOwnTarget, ReadsTheTargetAsItWasBeforeTheDraw) {
    Engine reference(EngineOptions{0, true});
    const std::vector<ImagePtr> copied = selfSamplingScene(reference, true);
    for (int threads : {0, 1, 2}) {
        Engine engine(EngineOptions{threads, threads == 0});
        const std::vector<ImagePtr> got = selfSamplingScene(engine, false);
        ASSERT_EQ(got.size(), copied.size());
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_TRUE(got[i]->bytes == copied[i]->bytes) << "image " << i << " threads " << threads;
    }
}

}  // namespace
}  // namespace raster_test

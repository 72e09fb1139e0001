// Meshes of triangles of one to eight pixels, indexed, with depth: HAL packs
// the quads of consecutive triangles into shared batches and tests depth
// before shading where nothing could change which pixels pass. Whatever the
// state, HAL on any thread count must give REF's bytes, and the packing must
// actually spend fewer lanes than REF does.
#include "raster_test_support.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <thread>

namespace raster_test {
namespace {

ImagePtr noiseImage(D3DFORMAT format, int width, int height, unsigned seed) {
    std::mt19937 random(seed);
    ImagePtr image = makeImage(format, width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) writeColor(*image, x, y, static_cast<std::uint32_t>(random()));
    return image;
}

// A jittered grid of `cell`-pixel cells over the target, two triangles a
// cell, a wavy depth and perspective, indexed as a mesh would be.
struct Mesh {
    std::vector<ScreenVertex> vertices;
    std::vector<std::uint16_t> indices;
};

Mesh gridMesh(int width, int height, float cell, float depthOffset, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> jitter(-0.35f * cell, 0.35f * cell), rhw(0.5f, 2.0f);
    const int nx = static_cast<int>(std::ceil(width / cell)) + 1, ny = static_cast<int>(std::ceil(height / cell)) + 1;
    Mesh mesh;
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            const float x = i * cell + jitter(random), y = j * cell + jitter(random);
            const float z = std::clamp(depthOffset + 0.2f * std::sin(0.21f * x) * std::cos(0.17f * y), 0.0f, 1.0f);
            mesh.vertices.push_back({x - 0.5f, y - 0.5f, z, rhw(random), static_cast<std::uint32_t>(random()),
                                     x / static_cast<float>(width), y / static_cast<float>(height)});
        }
    for (int j = 0; j + 1 < ny; ++j)
        for (int i = 0; i + 1 < nx; ++i) {
            const auto a = static_cast<std::uint16_t>(j * nx + i), b = static_cast<std::uint16_t>(a + 1);
            const auto c = static_cast<std::uint16_t>(a + nx), d = static_cast<std::uint16_t>(c + 1);
            // Alternate diagonals, and some cells wound the other way round.
            if ((i + j) % 3 == 0)
                mesh.indices.insert(mesh.indices.end(), {a, d, b, a, c, d});
            else
                mesh.indices.insert(mesh.indices.end(), {a, b, c, b, d, c});
        }
    return mesh;
}

// Small triangles scattered over the target, overlapping one another within
// the draw, so that a later triangle of a draw covers an earlier one's quads.
std::vector<ScreenVertex> scatteredTriangles(int count, int width, int height, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> x(0.0f, static_cast<float>(width)), y(0.0f, static_cast<float>(height));
    std::uniform_real_distribution<float> spread(-4.0f, 4.0f), unit(0.0f, 1.0f), rhw(0.5f, 2.0f);
    std::vector<ScreenVertex> v;
    for (int t = 0; t < count; ++t) {
        const float cx = x(random), cy = y(random);
        for (int k = 0; k < 3; ++k)
            v.push_back({cx + spread(random), cy + spread(random), unit(random), rhw(random),
                         static_cast<std::uint32_t>(random()), unit(random), unit(random)});
    }
    return v;
}

DrawStatus drawMesh(Engine& engine, const Mesh& mesh, const PixelState& state) {
    DrawCall call = listCall(static_cast<int>(mesh.indices.size() / 3));
    call.indices = mesh.indices.data();
    call.indexCount = mesh.indices.size();
    return engine.draw(vertexState(mesh.vertices, screenFvf), state, call);
}

constexpr const char* litProgram = R"(
texture Tex;
sampler S = sampler_state { Texture = <Tex>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; };
float4 PS(float2 uv : TEXCOORD0, float4 tint : COLOR0) : COLOR0
{
    float3 n = normalize(tint.xyz * 2.0 - 1.0);
    return tex2D(S, uv * 5.0) * saturate(dot(n, float3(0.3, 0.5, 0.8))) + tint.wzyx * 0.125;
}
technique T { pass P { PixelShader = compile ps_2_0 PS(); } }
)";

constexpr const char* discardingProgram = R"(
texture Tex;
sampler S = sampler_state { Texture = <Tex>; MinFilter = Linear; MagFilter = Linear; MipFilter = Point; };
float4 PS(float2 uv : TEXCOORD0, float4 tint : COLOR0) : COLOR0
{
    float4 c = tex2D(S, uv * 3.0) * tint;
    if (c.g < 0.3)
        discard;
    return c;
}
technique T { pass P { PixelShader = compile ps_2_0 PS(); } }
)";

// One case: which pixel routine and which of the states that decide whether
// depth may be tested before shading.
struct PackingCase {
    const char* name;
    const char* program;  // null: the fixed-function texture stages
    bool blend;
    bool alphaTest;
    D3DCMPFUNC zFunc;
    bool zWrite;
    D3DFORMAT colorFormat;
    D3DFORMAT depthFormat;
    bool stencil;  // two-sided stencil counting, its test passing or failing by the count
};

const PackingCase packingCases[] = {
    {"lit program, depth less", litProgram, false, false, D3DCMP_LESS, true, D3DFMT_A8R8G8B8, D3DFMT_D24S8, false},
    {"lit program, blended", litProgram, true, false, D3DCMP_LESSEQUAL, true, D3DFMT_A8R8G8B8, D3DFMT_D16, false},
    {"lit program, alpha test", litProgram, false, true, D3DCMP_LESS, true, D3DFMT_X8R8G8B8, D3DFMT_D24X8, false},
    {"discarding program", discardingProgram, false, false, D3DCMP_LESS, true, D3DFMT_A8R8G8B8, D3DFMT_D32, false},
    {"fixed function, greater, no depth write", nullptr, false, false, D3DCMP_GREATER, false, D3DFMT_R5G6B5,
     D3DFMT_D24S8, false},
    {"fixed function, blended", nullptr, true, false, D3DCMP_LESSEQUAL, true, D3DFMT_A8R8G8B8, D3DFMT_D32F_LOCKABLE,
     false},
    {"lit program, stencil", litProgram, false, false, D3DCMP_LESS, true, D3DFMT_A8R8G8B8, D3DFMT_D24S8, true},
    {"discarding program, stencil", discardingProgram, false, false, D3DCMP_LESSEQUAL, true, D3DFMT_A8R8G8B8,
     D3DFMT_D24S8, true},
    {"fixed function, stencil, alpha test, no depth write", nullptr, false, true, D3DCMP_LESS, false, D3DFMT_A8R8G8B8,
     D3DFMT_D24S8, true},
};

void PrintTo(const PackingCase& c, std::ostream* os) { *os << c.name; }

struct Rendered {
    ImagePtr color, depth;
    EngineCounters counters;
};

// Target sizes that are not whole tiles, nor even numbers of pixels.
constexpr int width = 101, height = 67;

Rendered render(Engine& engine, const PackingCase& c, unsigned seed) {
    Rendered out;
    out.color = noiseImage(c.colorFormat, width, height, seed);
    out.depth = makeImage(c.depthFormat, width, height);
    ClearCall clear;
    clear.zbuffer = true;
    clear.z = c.zFunc == D3DCMP_GREATER ? 0.0f : 1.0f;
    engine.clear(clear, out.color, out.depth, Viewport{0, 0, width, height, 0, 1});

    PixelState state = pixelState(out.color, out.depth);
    state.zFunc = c.zFunc;
    state.zWriteEnable = c.zWrite;
    if (c.blend) {
        state.alphaBlendEnable = true;
        state.srcBlend = D3DBLEND_SRCALPHA;
        state.destBlend = D3DBLEND_INVSRCALPHA;
    }
    if (c.stencil) {
        // Counts that rise and wrap with the layers over a pixel, and a test
        // that turns on them, so the depth-failed and stencil-failed pixels of
        // packed quads must take their operations too.
        state.stencilEnable = true;
        state.twoSidedStencil = true;
        state.stencilRef = 3;
        state.stencilMask = 0x07;
        state.stencil = StencilFace{D3DCMP_GREATEREQUAL, D3DSTENCILOP_INCR, D3DSTENCILOP_INCRSAT, D3DSTENCILOP_INCR};
        state.stencilCcw = StencilFace{D3DCMP_NOTEQUAL, D3DSTENCILOP_DECR, D3DSTENCILOP_INVERT, D3DSTENCILOP_REPLACE};
    }
    if (c.alphaTest) {
        state.alphaTestEnable = true;
        state.alphaFunc = D3DCMP_GREATEREQUAL;
        state.alphaRef = 0x60;
    }
    auto texture = std::make_shared<Texture>();
    for (int size = 32; size >= 1; size /= 2)
        texture->levels.push_back(noiseImage(D3DFMT_A8R8G8B8, size, size, seed + static_cast<unsigned>(size)));
    state.samplers[0].texture = texture;
    state.samplers[0].state.minFilter = state.samplers[0].state.magFilter = D3DTEXF_LINEAR;
    state.samplers[0].state.mipFilter = D3DTEXF_LINEAR;
    if (c.program) {
        state.pixelProgram = pixelProgram(c.program);
        if (!state.pixelProgram) return out;
        state.pixelUniforms.assign(static_cast<std::size_t>(state.pixelProgram->program().uniformRegisterCount) * 4,
                                   0.0f);
    } else {
        state.stages[0].colorOp = D3DTOP_MODULATE;
        state.stages[0].colorArg1 = D3DTA_TEXTURE;
        state.stages[0].colorArg2 = D3DTA_DIFFUSE;
        state.stages[0].alphaOp = D3DTOP_SELECTARG2;
        state.stages[0].alphaArg2 = D3DTA_DIFFUSE;
    }
    // Meshes of every cell size, each partly in front of and partly behind
    // the last, then triangles that overlap within their draw.
    float cell = 1.0f;
    for (int k = 0; k < 4; ++k, cell *= 2.0f)
        EXPECT_EQ(drawMesh(engine, gridMesh(width, height, cell, 0.3f + 0.1f * k, seed + 10u * k), state),
                  DrawStatus::Ok);
    EXPECT_EQ(drawList(engine, scatteredTriangles(300, width, height, seed + 99u), screenFvf, state), DrawStatus::Ok);
    engine.flush();
    out.counters = engine.counters();
    return out;
}

class QuadPacking : public ::testing::TestWithParam<PackingCase> {};

TEST_P(QuadPacking, HalGivesReferenceBytesOnAnyThreadCount) {
    const PackingCase& c = GetParam();
    const int all = static_cast<int>(std::max(2u, std::thread::hardware_concurrency()));
    for (unsigned seed : {1u, 2u, 3u}) {
        Engine reference(EngineOptions{0, true});
        const Rendered expected = render(reference, c, seed);
        ASSERT_TRUE(expected.color && expected.depth);
        for (int threads : {1, 2, all}) {
            Engine hal(EngineOptions{threads, false});
            const Rendered got = render(hal, c, seed);
            EXPECT_TRUE(got.color->bytes == expected.color->bytes) << "seed " << seed << " threads " << threads;
            EXPECT_TRUE(got.depth->bytes == expected.depth->bytes) << "seed " << seed << " threads " << threads;
            // Both walk the same triangles over the same pixels.
            EXPECT_EQ(got.counters.coveredPixels, expected.counters.coveredPixels);
        }
    }
}

// On meshes whose triangles cover a few pixels each, packed batches need far
// fewer batches than one triangle a batch.
TEST_P(QuadPacking, SmallTrianglesShareBatches) {
    const PackingCase& c = GetParam();
    Engine reference(EngineOptions{0, true});
    Engine hal(EngineOptions{1, false});
    const EngineCounters one = render(reference, c, 5).counters;
    const EngineCounters packed = render(hal, c, 5).counters;
    ASSERT_GT(one.coveredPixels, 0u);
    EXPECT_LT(2 * packed.shadedBatches, one.shadedBatches)
        << "reference " << one.shadedBatches << " batches, packed " << packed.shadedBatches;
}

INSTANTIATE_TEST_SUITE_P(States, QuadPacking, ::testing::ValuesIn(packingCases),
                         [](const ::testing::TestParamInfo<PackingCase>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                             return name;
                         });

// Quads a later triangle covers again are merged after the earlier one's:
// with additive blending every pixel counts exactly the triangles over it.
TEST(QuadPackingOrder, EveryPixelSeesEachOfItsTrianglesOnce) {
    ImagePtr reference = makeImage(D3DFMT_A8R8G8B8, 64, 64), target = makeImage(D3DFMT_A8R8G8B8, 64, 64);
    const std::vector<ScreenVertex> triangles = scatteredTriangles(400, 64, 64, 7);
    for (const ImagePtr& image : {reference, target}) {
        Engine engine(EngineOptions{image == reference ? 0 : 3, image == reference});
        PixelState state = pixelState(image);
        countWrites(state);
        std::vector<ScreenVertex> colored = triangles;
        for (ScreenVertex& v : colored) v.diffuse = countColor;
        EXPECT_EQ(drawList(engine, colored, screenFvf, state), DrawStatus::Ok);
        engine.flush();
    }
    EXPECT_TRUE(reference->bytes == target->bytes);
    // Some pixel is covered several times over, or the test shows nothing.
    std::uint32_t most = 0;
    for (std::uint32_t p : pixels(*target)) most = std::max(most, p & 0xffu);
    EXPECT_GE(most, 3u);
}

constexpr const char* meshEffect = R"(
float4x4 mTransform;
struct VOut { float4 pos : POSITION; float2 uv : TEXCOORD0; float4 tint : COLOR0; };
VOut VS(float3 pos : POSITION, float4 diffuse : COLOR0, float2 uv : TEXCOORD0)
{
    VOut o;
    o.pos = mul(float4(pos, 1.0), mTransform);
    o.uv = uv * 3.0;
    o.tint = diffuse.zyxw;
    return o;
}
float4 PS(float2 uv : TEXCOORD0, float4 tint : COLOR0) : COLOR0 { return float4(frac(uv), 0.5, 1.0) * tint; }
technique T { pass P { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } }
)";

// A model-space grid big enough that its vertices are processed in parts on
// several threads, under a perspective transform.
struct ModelMesh {
    std::vector<ModelVertex> vertices;
    std::vector<std::uint32_t> indices;
};

ModelMesh modelGrid(int n, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> height(0.0f, 0.05f);
    ModelMesh mesh;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
            mesh.vertices.push_back({static_cast<float>(i) / (n - 1) * 2.0f - 1.0f, height(random),
                                     static_cast<float>(j) / (n - 1) * 2.0f + 0.5f,
                                     static_cast<std::uint32_t>(random()), static_cast<float>(i) / n,
                                     static_cast<float>(j) / n});
    for (int j = 0; j + 1 < n; ++j)
        for (int i = 0; i + 1 < n; ++i) {
            const auto a = static_cast<std::uint32_t>(j * n + i), c = a + static_cast<std::uint32_t>(n);
            mesh.indices.insert(mesh.indices.end(), {a, a + 1, c, a + 1, c + 1, c});
        }
    return mesh;
}

struct ProgramDraw {
    std::shared_ptr<const platform::shader::Executable> vs, ps;
    std::vector<float> constants;
};

ProgramDraw meshPrograms() {
    ProgramDraw d;
    d.vs = vertexProgram(meshEffect);
    d.ps = pixelProgram(meshEffect);
    if (!d.vs || !d.ps) return d;
    d.constants.assign(static_cast<std::size_t>(d.vs->program().uniformRegisterCount) * 4, 0.0f);
    for (const platform::shader::UniformBinding& u : d.vs->program().uniforms)
        if (u.name == "mTransform") {
            // Looking down the z axis with a perspective divide by z (row vectors).
            const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0.9f, 0.5f, 1, 0, -1.35f, -0.2f, 0};
            for (int i = 0; i < 16; ++i) d.constants[static_cast<std::size_t>(u.firstRegister * 4 + i)] = m[i];
        }
    return d;
}

TEST(LargeDraws, VertexProgramInPartsGivesReferenceBytes) {
    const ProgramDraw programs = meshPrograms();
    ASSERT_TRUE(programs.vs && programs.ps);
    const ModelMesh mesh = modelGrid(90, 4);
    ASSERT_GT(mesh.vertices.size(), 4096u);
    auto render = [&](Engine& engine) {
        ImagePtr target = makeImage(D3DFMT_A8R8G8B8, 150, 110);
        ImagePtr depth = makeImage(D3DFMT_D24S8, 150, 110);
        ClearCall clear;
        clear.zbuffer = clear.target = true;
        engine.clear(clear, target, depth, Viewport{0, 0, 150, 110, 0, 1});
        PixelState state = pixelState(target, depth);
        state.pixelProgram = programs.ps;
        state.pixelUniforms.assign(static_cast<std::size_t>(programs.ps->program().uniformRegisterCount) * 4, 0.0f);
        VertexState vstate = vertexState(mesh.vertices, modelFvf);
        vstate.vertexProgram = programs.vs;
        vstate.vertexUniforms = programs.constants;
        DrawCall call = listCall(static_cast<int>(mesh.indices.size() / 3));
        call.indices = mesh.indices.data();
        call.indexCount = mesh.indices.size();
        call.indices32 = true;
        EXPECT_EQ(engine.draw(vstate, state, call), DrawStatus::Ok) << engine.lastError();
        engine.flush();
        return std::vector<ImagePtr>{target, depth};
    };
    Engine reference(EngineOptions{0, true});
    const std::vector<ImagePtr> expected = render(reference);
    // The draw shows something, or the comparison proves nothing.
    int drawn = 0;
    for (std::uint32_t p : pixels(*expected[0])) drawn += p != 0 ? 1 : 0;
    EXPECT_GT(drawn, 150 * 110 / 4);
    const int all = static_cast<int>(std::max(2u, std::thread::hardware_concurrency()));
    for (int threads : {1, 2, all}) {
        Engine hal(EngineOptions{threads, false});
        const std::vector<ImagePtr> got = render(hal);
        EXPECT_TRUE(got[0]->bytes == expected[0]->bytes) << "threads " << threads;
        EXPECT_TRUE(got[1]->bytes == expected[1]->bytes) << "threads " << threads;
    }
}

// A vertex past the end of the stream, in the last part of a large draw,
// rejects the draw with the same reason on every engine.
TEST(LargeDraws, AVertexOutsideTheStreamRejectsTheDrawAlikeOnEveryEngine) {
    const ProgramDraw programs = meshPrograms();
    ASSERT_TRUE(programs.vs && programs.ps);
    ModelMesh mesh = modelGrid(90, 5);
    std::vector<ModelVertex> shortStream(mesh.vertices.begin(), mesh.vertices.end() - 1);
    ImagePtr target = makeImage(D3DFMT_A8R8G8B8, 64, 64);
    std::string expected;
    const int all = static_cast<int>(std::max(2u, std::thread::hardware_concurrency()));
    for (int threads : {0, 1, 2, all}) {
        Engine engine(EngineOptions{threads, threads == 0});
        PixelState state = pixelState(target);
        state.pixelProgram = programs.ps;
        state.pixelUniforms.assign(static_cast<std::size_t>(programs.ps->program().uniformRegisterCount) * 4, 0.0f);
        VertexState vstate = vertexState(shortStream, modelFvf);
        vstate.vertexProgram = programs.vs;
        vstate.vertexUniforms = programs.constants;
        DrawCall call = listCall(static_cast<int>(mesh.indices.size() / 3));
        call.indices = mesh.indices.data();
        call.indexCount = mesh.indices.size();
        call.indices32 = true;
        EXPECT_EQ(engine.draw(vstate, state, call), DrawStatus::InvalidCall) << "threads " << threads;
        if (threads == 0) expected = engine.lastError();
        EXPECT_EQ(engine.lastError(), expected) << "threads " << threads;
    }
    EXPECT_NE(expected.find("outside"), std::string::npos) << expected;
}

}  // namespace
}  // namespace raster_test

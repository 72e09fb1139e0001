// Queued work handed to the workers in batches while recording goes on: with
// every call its own batch, draws that read what a running batch writes, clears
// of what it reads, read-backs, rejected calls, large meshes, growing scratch
// and an engine destroyed mid-run all give the reference engine's bytes.
#include "raster_test_support.h"

#include <algorithm>
#include <functional>
#include <random>

namespace raster_test {
namespace {

constexpr int kWidth = 150, kHeight = 110;

ImagePtr noiseImage(D3DFORMAT format, int width, int height, unsigned seed) {
    std::mt19937 random(seed);
    ImagePtr image = makeImage(format, width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) writeColor(*image, x, y, static_cast<std::uint32_t>(random()));
    return image;
}

std::vector<ScreenVertex> randomTriangles(int count, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> x(-0.3f * kWidth, 1.3f * kWidth), y(-0.3f * kHeight, 1.3f * kHeight);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f), uv(-0.5f, 1.5f), rhw(0.3f, 2.0f);
    std::vector<ScreenVertex> v;
    for (int i = 0; i < 3 * count; ++i)
        v.push_back({x(random), y(random), unit(random), rhw(random), static_cast<std::uint32_t>(random()), uv(random),
                     uv(random)});
    return v;
}

// Blended, so that a triangle run twice, lost, or out of order shows.
PixelState blended(const ImagePtr& target, const ImagePtr& depth = nullptr) {
    PixelState state = pixelState(target, depth);
    state.alphaBlendEnable = true;
    state.srcBlend = D3DBLEND_SRCALPHA;
    state.destBlend = D3DBLEND_INVSRCALPHA;
    return state;
}

// Reads `texture` through stage 0, modulated by the vertex colour.
PixelState reading(const ImagePtr& target, const ImagePtr& texture) {
    PixelState state = blended(target);
    state.stages[0].colorOp = D3DTOP_MODULATE;
    state.stages[0].colorArg1 = D3DTA_TEXTURE;
    state.stages[0].colorArg2 = D3DTA_DIFFUSE;
    state.samplers[0].texture = textureOf(texture);
    state.samplers[0].state.minFilter = state.samplers[0].state.magFilter = D3DTEXF_LINEAR;
    return state;
}

// The images a run leaves, as bytes, and what the run saw on the way.
struct Outcome {
    std::vector<std::vector<std::byte>> images;
    std::vector<DrawStatus> statuses;
    std::vector<bool> explained;  // a rejected draw said why
};

using Run = std::function<void(Engine&, Outcome&)>;

void keep(Outcome& out, const ImagePtr& image) { out.images.push_back(bytesOf(*image)); }

void note(Engine& engine, Outcome& out, DrawStatus status) {
    out.statuses.push_back(status);
    out.explained.push_back(status == DrawStatus::Ok ? engine.lastError().empty() : !engine.lastError().empty());
}

// A chain of targets, each read by the next draw while the draws into it may
// still be running, then written again after it was read, and cleared.
void hazardChain(Engine& engine, Outcome& out) {
    std::vector<ImagePtr> targets;
    for (unsigned k = 0; k < 4; ++k) targets.push_back(noiseImage(D3DFMT_A8R8G8B8, kWidth, kHeight, 10 + k));
    for (std::size_t k = 0; k < targets.size(); ++k) {
        note(engine, out,
             drawList(engine, randomTriangles(30, 20 + static_cast<unsigned>(k)), screenFvf, blended(targets[k])));
        if (k > 0) {
            note(engine, out,
                 drawList(engine, randomTriangles(25, 40 + static_cast<unsigned>(k)), screenFvf,
                          reading(targets[k], targets[k - 1])));
            // Writing what the draw just queued reads must not change what it reads.
            note(engine, out,
                 drawList(engine, randomTriangles(5, 60 + static_cast<unsigned>(k)), screenFvf,
                          blended(targets[k - 1])));
            ClearCall clear;
            clear.target = true;
            clear.color = 0x40302010u * static_cast<std::uint32_t>(k);
            clear.rects = {D3DRECT{10, 10, 70, 50}, D3DRECT{60, 40, 140, 100}};
            engine.clear(clear, targets[k - 1], nullptr, Viewport{0, 0, kWidth, kHeight, 0, 1});
        }
    }
    // The first target read back between draws, as a lock does.
    engine.flush();
    keep(out, targets[0]);
    note(engine, out, drawList(engine, randomTriangles(20, 80), screenFvf, reading(targets[0], targets[3])));
    engine.flush();
    for (const ImagePtr& target : targets) keep(out, target);
}

// Draws rejected between accepted ones, while those before them run.
void rejectedDraws(Engine& engine, Outcome& out) {
    ImagePtr target = noiseImage(D3DFMT_A8R8G8B8, kWidth, kHeight, 3);
    const std::vector<ScreenVertex> many = randomTriangles(60, 4);
    const VertexState vs = vertexState(many, screenFvf);
    const PixelState state = blended(target);
    for (int round = 0; round < 6; ++round) {
        note(engine, out, drawList(engine, randomTriangles(20, 100 + static_cast<unsigned>(round)), screenFvf, state));
        DrawCall tooMany = listCall(61);  // one triangle beyond the vertices
        note(engine, out, engine.draw(vs, state, tooMany));
        DrawCall negative = listCall(-1);
        note(engine, out, engine.draw(vs, state, negative));
        PixelState noTarget = state;
        noTarget.colorTarget = nullptr;
        note(engine, out, engine.draw(vs, noTarget, listCall(10)));
    }
    engine.flush();
    keep(out, target);
}

// Meshes large enough to be set up and binned in parts, recorded while the
// draws before them run; then a pixel program needing more scratch than the
// texture stages before it.
void largeMeshesAndGrowingScratch(Engine& engine, Outcome& out) {
    ImagePtr target = noiseImage(D3DFMT_A8R8G8B8, kWidth, kHeight, 5);
    ImagePtr depth = makeImage(D3DFMT_D24S8, kWidth, kHeight);
    ClearCall clear;
    clear.zbuffer = true;
    engine.clear(clear, target, depth, Viewport{0, 0, kWidth, kHeight, 0, 1});
    PixelState state = blended(target, depth);
    state.zFunc = D3DCMP_LESSEQUAL;
    note(engine, out, drawList(engine, randomTriangles(40, 6), screenFvf, state));
    const std::vector<ScreenVertex> mesh = randomTriangles(3000, 7);
    note(engine, out, drawList(engine, mesh, screenFvf, state));
    const char* const effect = R"(
texture Tex;
sampler S = sampler_state { Texture = <Tex>; MinFilter = Linear; MagFilter = Linear; };
float4 PS(float2 uv : TEXCOORD0, float4 tint : COLOR0) : COLOR0 {
    float4 a = tex2D(S, uv), b = tex2D(S, uv * 2.0 + 0.25), c = tex2D(S, uv.yx * 3.0);
    return a * tint + b * tint.wzyx * 0.5 + c * 0.25;
}
technique T { pass P { PixelShader = compile ps_2_0 PS(); } }
)";
    auto program = pixelProgram(effect);
    if (!program) return;
    PixelState shaded = reading(target, noiseImage(D3DFMT_A8R8G8B8, 32, 32, 8));
    shaded.depthTarget = depth;
    shaded.zEnable = true;
    shaded.pixelProgram = program;
    shaded.pixelUniforms.assign(static_cast<std::size_t>(program->program().uniformRegisterCount) * 4, 0.0f);
    note(engine, out, drawList(engine, randomTriangles(50, 9), screenFvf, shaded));
    note(engine, out, drawList(engine, randomTriangles(2500, 10), screenFvf, shaded));
    engine.flush();
    keep(out, target);
    keep(out, depth);
}

struct NamedRun {
    const char* name;
    Run run;
};

const NamedRun runs[] = {
    {"hazard chain", hazardChain},
    {"rejected draws", rejectedDraws},
    {"large meshes and growing scratch", largeMeshesAndGrowingScratch},
};

void PrintTo(const NamedRun& r, std::ostream* os) { *os << r.name; }

EngineOptions batched(int threads, std::size_t pixelsPerThread) {
    EngineOptions options{threads, false};
    options.batchPixelsPerThread = pixelsPerThread;
    return options;
}

class EngineBatches : public ::testing::TestWithParam<NamedRun> {};

TEST_P(EngineBatches, GiveTheReferenceBytesOnAnyThreadCountAndBatchSize) {
    const NamedRun& r = GetParam();
    Outcome expected;
    {
        Engine reference(EngineOptions{0, true});
        r.run(reference, expected);
    }
    ASSERT_FALSE(expected.images.empty()) << r.name;
    const bool rejects = std::find(expected.statuses.begin(), expected.statuses.end(), DrawStatus::InvalidCall) !=
                         expected.statuses.end();
    EXPECT_EQ(rejects, std::string(r.name) == "rejected draws") << r.name;
    EXPECT_TRUE(std::all_of(expected.explained.begin(), expected.explained.end(), [](bool b) { return b; }));
    const int all = std::max(3, usableCpuCount());
    for (int threads : {2, 3, all})
        for (std::size_t pixels : {std::size_t{1}, std::size_t{3000}, std::size_t{0}}) {
            Outcome got;
            {
                Engine hal(batched(threads, pixels));
                r.run(hal, got);
            }
            EXPECT_EQ(got.statuses, expected.statuses) << r.name << ", " << threads << " threads, " << pixels;
            EXPECT_EQ(got.explained, expected.explained) << r.name << ", " << threads << " threads, " << pixels;
            ASSERT_EQ(got.images.size(), expected.images.size());
            for (std::size_t i = 0; i < got.images.size(); ++i)
                EXPECT_TRUE(got.images[i] == expected.images[i])
                    << r.name << " image " << i << ", " << threads << " threads, batches of " << pixels;
        }
}

INSTANTIATE_TEST_SUITE_P(Runs, EngineBatches, ::testing::ValuesIn(runs),
                         [](const ::testing::TestParamInfo<NamedRun>& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (c == ' ') c = '_';
                             return name;
                         });

// Destroyed with batches queued and running, the engine still finishes them:
// the images outlive it.
TEST(EngineBatchesInFlight, DestroyingTheEngineFinishesItsBatches) {
    const std::vector<ScreenVertex> triangles = randomTriangles(200, 11);
    auto drawAll = [&](Engine& engine, const ImagePtr& target) {
        for (std::size_t first = 0; first < triangles.size(); first += 30) {
            const std::vector<ScreenVertex> part(triangles.begin() + static_cast<std::ptrdiff_t>(first),
                                                 triangles.begin() + static_cast<std::ptrdiff_t>(first + 30));
            ASSERT_EQ(drawList(engine, part, screenFvf, blended(target)), DrawStatus::Ok);
        }
    };
    ImagePtr expected = noiseImage(D3DFMT_A8R8G8B8, kWidth, kHeight, 12);
    {
        Engine reference(EngineOptions{0, true});
        drawAll(reference, expected);
    }
    for (int threads : {2, std::max(3, usableCpuCount())}) {
        ImagePtr target = noiseImage(D3DFMT_A8R8G8B8, kWidth, kHeight, 12);
        {
            Engine hal(batched(threads, 1));
            drawAll(hal, target);
        }
        EXPECT_TRUE(target->bytes == expected->bytes) << threads << " threads";
    }
}

// The counters of batches that ran while more were recorded add up to those
// of one thread running everything at the end.
TEST(EngineBatchesInFlight, CountersCoverEveryBatchOnce) {
    auto countAll = [](Engine& engine) {
        ImagePtr target = makeImage(D3DFMT_A8R8G8B8, kWidth, kHeight);
        for (unsigned k = 0; k < 8; ++k) {
            EXPECT_EQ(drawList(engine, randomTriangles(20, 30 + k), screenFvf, blended(target)), DrawStatus::Ok);
            // Asked while a batch may be running.
            (void)engine.counters();
        }
        engine.flush();
        return engine.counters();
    };
    Engine one(EngineOptions{1, false});
    const EngineCounters expected = countAll(one);
    EXPECT_GT(expected.coveredPixels, 0u);
    Engine many(batched(std::max(3, usableCpuCount()), 1));
    const EngineCounters got = countAll(many);
    EXPECT_EQ(got.coveredPixels, expected.coveredPixels);
    EXPECT_EQ(got.shadedBatches, expected.shadedBatches);
    EXPECT_EQ(got.routinePixels, expected.routinePixels);
    EXPECT_EQ(got.routineDraws, expected.routineDraws);
}

}  // namespace
}  // namespace raster_test

// A draw or clear that runs out of memory while it is recorded fails alone:
// the engine queues all of it or none of it, so running the queue and then
// the same call again gives exactly the bytes of an engine that never ran
// short, on one thread and on several.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <random>
#include <vector>

#include "raster_test_support.h"
#include "tests/support/allocation_failure.h"

namespace raster_test {
namespace {

namespace inject = allocation_failure;

constexpr int kWidth = 100, kHeight = 70;

std::vector<ScreenVertex> randomTriangles(int count, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> x(-0.3f * kWidth, 1.3f * kWidth), y(-0.3f * kHeight, 1.3f * kHeight);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f), rhw(0.3f, 2.0f);
    std::vector<ScreenVertex> v;
    for (int i = 0; i < 3 * count; ++i)
        v.push_back({x(random), y(random), unit(random), rhw(random), static_cast<std::uint32_t>(random()),
                     unit(random), unit(random)});
    return v;
}

ImagePtr noiseImage(D3DFORMAT format, unsigned seed) {
    std::mt19937 random(seed);
    ImagePtr image = makeImage(format, kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) writeColor(*image, x, y, static_cast<std::uint32_t>(random()));
    return image;
}

// The images one run draws into, and what it draws with.
struct Scene {
    ImagePtr target = noiseImage(D3DFMT_A8R8G8B8, 1);
    ImagePtr depth = makeImage(D3DFMT_D24S8, kWidth, kHeight);
    TexturePtr texture = textureOf(noiseImage(D3DFMT_A8R8G8B8, 2));
    std::vector<ScreenVertex> first = randomTriangles(40, 3);
    std::vector<ScreenVertex> second = randomTriangles(120, 4);

    PixelState state() const {
        PixelState s = pixelState(target, depth);
        s.zFunc = D3DCMP_LESS;
        // Blending shows a triangle queued twice, or a part of one.
        s.alphaBlendEnable = true;
        s.srcBlend = D3DBLEND_SRCALPHA;
        s.destBlend = D3DBLEND_INVSRCALPHA;
        s.stages[0].colorOp = D3DTOP_MODULATE;
        s.stages[0].colorArg1 = D3DTA_TEXTURE;
        s.stages[0].colorArg2 = D3DTA_DIFFUSE;
        s.stages[0].alphaOp = D3DTOP_SELECTARG2;
        s.stages[0].alphaArg2 = D3DTA_DIFFUSE;
        s.samplers[0].texture = texture;
        s.samplers[0].state.minFilter = s.samplers[0].state.magFilter = D3DTEXF_LINEAR;
        return s;
    }

    void start(Engine& engine) {
        ClearCall clear;
        clear.zbuffer = true;
        engine.clear(clear, target, depth, Viewport{0, 0, kWidth, kHeight, 0, 1});
        ASSERT_EQ(drawList(engine, first, screenFvf, state()), DrawStatus::Ok);
    }

    void drawSecond(Engine& engine) { ASSERT_EQ(drawList(engine, second, screenFvf, state()), DrawStatus::Ok); }

    void clearSome(Engine& engine) {
        ClearCall clear;
        clear.target = true;
        clear.zbuffer = true;
        clear.color = 0x80402010u;
        clear.z = 0.5f;
        clear.rects = {D3DRECT{5, 5, 60, 40}, D3DRECT{40, 20, 95, 66}, D3DRECT{0, 60, 100, 70}};
        engine.clear(clear, target, depth, Viewport{0, 0, kWidth, kHeight, 0, 1});
    }
};

struct Operation {
    const char* name;
    void (Scene::*run)(Engine&);
};

struct Threads {
    const char* name;
    EngineOptions options;
};

class EngineOutOfMemory : public ::testing::TestWithParam<std::tuple<Operation, Threads, bool>> {};

TEST_P(EngineOutOfMemory, QueuesTheCallWholeOrNotAtAll) {
    const auto& [operation, threads, persistent] = GetParam();
    // What an engine with memory to spare makes, and how many allocations the call takes.
    Scene expected;
    std::int64_t total = 0;
    {
        Engine engine(threads.options);
        expected.start(engine);
        inject::arm(0);
        (expected.*operation.run)(engine);
        total = inject::disarm();
        engine.flush();
    }
    ASSERT_GT(total, 0) << operation.name << " allocates nothing to fail";

    int failures = 0;
    for (std::int64_t n = 1; n <= total; ++n) {
        const std::int64_t before = inject::live();
        {
            Scene scene;
            Engine engine(threads.options);
            scene.start(engine);
            bool failed = false;
            {
                inject::Armed armed(n, persistent);
                try {
                    (scene.*operation.run)(engine);
                } catch (const std::bad_alloc&) {
                    failed = true;
                }
            }
            engine.flush();
            // The call again, now that memory is there: a failed call left nothing behind.
            if (failed) (scene.*operation.run)(engine);
            engine.flush();
            const bool same = bytesOf(*scene.target) == bytesOf(*expected.target) &&
                              bytesOf(*scene.depth) == bytesOf(*expected.depth);
            if (!same && ++failures <= 5)
                ADD_FAILURE() << operation.name << " on " << threads.name << ": allocation " << n << " of " << total
                              << (failed ? " failed the call" : " was worked round") << ", and the bytes differ";
        }
        EXPECT_EQ(inject::live(), before) << operation.name << ", allocation " << n;
    }
    EXPECT_EQ(failures, 0);
}

// In steady state the engine's storage is reused: a frame of a clear and an
// indexed draw makes as many allocations for four times the triangles (the
// per-call bookkeeping alone), on one thread and on several, where the
// triangles are set up and binned in parts.
std::int64_t frameAllocations(Engine& engine, const Scene& scene, const std::vector<ScreenVertex>& vertices,
                              const std::vector<std::uint16_t>& indices, int triangles) {
    const VertexState vs = vertexState(vertices, screenFvf);
    PixelState ps = scene.state();
    // Every triangle set up and binned, few pixels filled.
    ps.viewport = Viewport{0, 0, 9, 7, 0, 1};
    DrawCall call;
    call.primitiveCount = triangles;
    call.indices = indices.data();
    call.indexCount = indices.size();
    ClearCall clear;
    clear.target = clear.zbuffer = true;
    inject::arm(0);
    engine.clear(clear, scene.target, scene.depth, Viewport{0, 0, kWidth, kHeight, 0, 1});
    const DrawStatus status = engine.draw(vs, ps, call);
    engine.flush();
    const std::int64_t count = inject::disarm();
    EXPECT_EQ(status, DrawStatus::Ok) << engine.lastError();
    return count;
}

TEST(EngineSteadyState, AFramesAllocationsDoNotGrowWithItsTriangles) {
    const Scene scene;
    // Few vertices, many triangles: the vertices stay one part of the vertex
    // stage, the triangles are many parts of set-up and binning.
    const std::vector<ScreenVertex> vertices = randomTriangles(300, 5);
    std::mt19937 random(6);
    std::vector<std::uint16_t> indices(3 * 40000);
    for (std::uint16_t& index : indices) index = static_cast<std::uint16_t>(random() % vertices.size());
    for (const EngineOptions options : {EngineOptions{1, false}, EngineOptions{3, false}}) {
        Engine engine(options);
        for (int warm = 0; warm < 2; ++warm) frameAllocations(engine, scene, vertices, indices, 40000);
        const std::int64_t large = frameAllocations(engine, scene, vertices, indices, 40000);
        const std::int64_t small = frameAllocations(engine, scene, vertices, indices, 10000);
        const std::int64_t again = frameAllocations(engine, scene, vertices, indices, 40000);
        EXPECT_EQ(large, small) << options.threads << " threads";
        EXPECT_EQ(again, large) << options.threads << " threads";
        EXPECT_LT(large, 40) << options.threads << " threads";
    }
}

// The same for the vertex stage: a strip through a vertex program allocates
// as often for four times the vertices, which the stage runs in parts on
// several threads.
std::int64_t stripAllocations(Engine& engine, const Scene& scene, const VertexState& vs, int vertexCount) {
    PixelState ps = scene.state();
    ps.stages[0].colorOp = D3DTOP_SELECTARG1;
    ps.stages[0].colorArg1 = D3DTA_DIFFUSE;
    ps.viewport = Viewport{0, 0, 9, 7, 0, 1};
    DrawCall call;
    call.primitiveType = D3DPT_TRIANGLESTRIP;
    call.primitiveCount = vertexCount - 2;
    inject::arm(0);
    const DrawStatus status = engine.draw(vs, ps, call);
    engine.flush();
    const std::int64_t count = inject::disarm();
    EXPECT_EQ(status, DrawStatus::Ok) << engine.lastError();
    return count;
}

TEST(EngineSteadyState, AVertexProgramsAllocationsDoNotGrowWithItsVertices) {
    const Scene scene;
    auto program = vertexProgram(R"(
struct VOut { float4 pos : POSITION; float4 color : COLOR0; };
VOut VS(float3 pos : POSITION)
{
    VOut o;
    o.pos = float4(pos.xy, pos.z, 1.0);
    o.color = float4(pos.x * 0.5 + 0.5, pos.y * 0.5 + 0.5, 0.25, 1.0);
    return o;
}
technique T { pass P { VertexShader = compile vs_2_0 VS(); } }
)");
    ASSERT_TRUE(program);
    std::mt19937 random(8);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    constexpr int kVertices = 16000;
    // Depths on both sides of the near plane: some triangles are clipped, on
    // whichever thread sets up their part.
    std::vector<float> positions(3 * kVertices);
    for (float& p : positions) p = unit(random) * 0.9f;
    VertexState vs;
    int stride = 0;
    vs.elements = elementsFromFvf(D3DFVF_XYZ, &stride);
    vs.streams[0] =
        StreamSource{reinterpret_cast<const std::byte*>(positions.data()), positions.size() * sizeof(float), stride};
    vs.vertexProgram = program;
    const std::vector<float> uniforms(static_cast<std::size_t>(program->program().uniformRegisterCount) * 4, 0.0f);
    vs.vertexUniforms = uniforms;
    for (const EngineOptions options : {EngineOptions{1, false}, EngineOptions{3, false}}) {
        Engine engine(options);
        for (int warm = 0; warm < 2; ++warm) stripAllocations(engine, scene, vs, kVertices);
        const std::int64_t large = stripAllocations(engine, scene, vs, kVertices);
        const std::int64_t small = stripAllocations(engine, scene, vs, kVertices / 4);
        const std::int64_t again = stripAllocations(engine, scene, vs, kVertices);
        EXPECT_EQ(large, small) << options.threads << " threads";
        EXPECT_EQ(again, large) << options.threads << " threads";
    }
}

const Operation operations[] = {{"a draw", &Scene::drawSecond}, {"a clear of rectangles", &Scene::clearSome}};
const Threads threadCounts[] = {{"the reference engine", EngineOptions{1, true}},
                                {"two threads", EngineOptions{2, false}}};

std::string caseName(const ::testing::TestParamInfo<std::tuple<Operation, Threads, bool>>& info) {
    const auto& [operation, threads, persistent] = info.param;
    std::string name = std::string(operation.name) + "_" + threads.name + (persistent ? "_memory_stays_out" : "");
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Calls, EngineOutOfMemory,
                         ::testing::Combine(::testing::ValuesIn(operations), ::testing::ValuesIn(threadCounts),
                                            ::testing::Bool()),
                         caseName);

}  // namespace
}  // namespace raster_test

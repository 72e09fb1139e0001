// Points and lines on the engine: a 512 x 512 target with depth, drawn as
// the wireframe of a jittered grid of cells, as a list of random lines, and
// as point sprites of 1 to 16 pixels reading a mipmapped texture. Reports
// frames per second and fragments (lit pixels) per second per thread.
#include "platform/raster/raster.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

using namespace platform::raster;

constexpr int size = 512;

// D3DFVF_XYZRHW | D3DFVF_PSIZE | D3DFVF_DIFFUSE | D3DFVF_TEX1
struct Vertex {
    // The field order and sizes have to match what the flags in fvf describe, because the element
    // offsets and the stride are worked out from those flags and not from this struct: four floats
    // of position, the point size, the colour, then one texture coordinate pair, 32 bytes in all.
    float x, y, z, rhw, psize;
    std::uint32_t diffuse;
    float u, v;
};
constexpr DWORD fvf = D3DFVF_XYZRHW | D3DFVF_PSIZE | D3DFVF_DIFFUSE | D3DFVF_TEX1;

enum class Shape { Wireframe, Lines, Sprites };

// Builds the geometry for one shape, then shares the same target, depth, texture and state among
// all three, so that their figures differ by primitive alone. The fixed seed gives the same scene
// on every run.
void BM_Primitives(benchmark::State& state, Shape shape) {
    std::mt19937 random(5);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<Vertex> vertices;
    std::vector<std::uint32_t> indices;
    DrawCall call;
    if (shape == Shape::Wireframe) {
        // Cells of 8 pixels, two triangles each.
        const int n = size / 8 + 1;
        // With 65 points a side, each is moved by at most 0.3 of a cell, or 2.4 pixels, along each
        // axis. Neighbours in a row therefore stay at least 3.2 pixels apart in x, and the
        // outermost points may fall just outside the target.
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i)
                vertices.push_back({(i + 0.6f * unit(random) - 0.3f) * 8.0f, (j + 0.6f * unit(random) - 0.3f) * 8.0f,
                                    unit(random), 1.0f, 1.0f, static_cast<std::uint32_t>(random()), unit(random),
                                    unit(random)});
        for (int j = 0; j + 1 < n; ++j)
            for (int i = 0; i + 1 < n; ++i) {
                // Corners of one cell: a and b on its upper row, c and d below them. For i = 0, j
                // = 1 and n = 65 they are 65, 66, 130 and 131. Both triangles use the diagonal
                // from b to c, so in wireframe it is submitted twice.
                const auto a = static_cast<std::uint32_t>(j * n + i), b = a + 1, c = a + static_cast<std::uint32_t>(n),
                           d = c + 1;
                indices.insert(indices.end(), {a, b, c, b, d, c});
            }
        call.primitiveType = D3DPT_TRIANGLELIST;
        call.primitiveCount = static_cast<int>(indices.size() / 3);
        call.indices = indices.data();
        call.indexCount = indices.size();
        // Must agree with the element type of the index vector, which holds 32-bit values.
        call.indices32 = true;
    } else {
        constexpr int count = 20000;
        for (int k = 0; k < count; ++k)
            vertices.push_back({unit(random) * size, unit(random) * size, unit(random), 1.0f,
                                1.0f + 15.0f * unit(random), static_cast<std::uint32_t>(random()), unit(random),
                                unit(random)});
        // A line takes two vertices and a sprite one, so the same 20000 vertices make 10000 lines
        // or 20000 sprites.
        call.primitiveType = shape == Shape::Lines ? D3DPT_LINELIST : D3DPT_POINTLIST;
        call.primitiveCount = shape == Shape::Lines ? count / 2 : count;
    }
    if (shape == Shape::Lines)
        // Lines of up to 32 pixels each way from their start.
        for (std::size_t k = 1; k < vertices.size(); k += 2) {
            // Only odd vertices are moved, so each line keeps its random start. A start at x = 100
            // gets an end between 68 and 132; ends near the border can leave the target.
            vertices[k].x = vertices[k - 1].x + 64.0f * unit(random) - 32.0f;
            vertices[k].y = vertices[k - 1].y + 64.0f * unit(random) - 32.0f;
        }

    VertexState vs;
    int stride = 0;
    vs.elements = elementsFromFvf(fvf, &stride);
    // The stream points into the vector's storage, so vertices must not grow or be reassigned from
    // here on. The stride was filled in by the call above.
    vs.streams[0] =
        StreamSource{reinterpret_cast<const std::byte*>(vertices.data()), vertices.size() * sizeof(Vertex), stride};

    ImagePtr target = makeImage(D3DFMT_X8R8G8B8, size, size);
    ImagePtr depth = makeImage(D3DFMT_D24S8, size, size);
    PixelState ps;
    ps.colorTarget = target;
    ps.depthTarget = depth;
    ps.viewport = Viewport{0, 0, size, size, 0.0f, 1.0f};
    ps.cullMode = D3DCULL_NONE;
    ps.fillMode = D3DFILL_WIREFRAME;
    ps.points.sprite = true;
    ps.stages[0].colorOp = D3DTOP_MODULATE;
    ps.stages[0].colorArg2 = D3DTA_DIFFUSE;
    ps.stages[0].alphaOp = D3DTOP_SELECTARG1;
    auto texture = std::make_shared<Texture>();
    // Seven levels from 64 down to 1, largest first. Each is filled with its own random texels
    // instead of being reduced from the one before.
    for (int s = 64; s >= 1; s /= 2) {
        ImagePtr level = makeImage(D3DFMT_A8R8G8B8, s, s);
        for (int y = 0; y < s; ++y)
            for (int x = 0; x < s; ++x) writeColor(*level, x, y, static_cast<std::uint32_t>(random()));
        texture->levels.push_back(level);
    }
    ps.samplers[0].texture = texture;
    ps.samplers[0].state.minFilter = ps.samplers[0].state.magFilter = D3DTEXF_LINEAR;
    ps.samplers[0].state.mipFilter = D3DTEXF_POINT;

    Engine engine(EngineOptions{static_cast<int>(state.range(0)), false});
    ClearCall clear;
    clear.target = clear.zbuffer = true;
    engine.clear(clear, target, depth, ps.viewport);
    // One untimed draw reports an unsupported state before any measuring. It is flushed before the
    // counters are read, so its fragments stay out of the result.
    if (engine.draw(vs, ps, call) != DrawStatus::Ok) {
        state.SkipWithError(engine.lastError().c_str());
        return;
    }
    engine.flush();
    const EngineCounters before = engine.counters();
    for (auto _ : state) {
        // Clearing colour and depth gives each iteration the same starting contents.
        engine.clear(clear, target, depth, ps.viewport);
        if (engine.draw(vs, ps, call) != DrawStatus::Ok) {
            state.SkipWithError(engine.lastError().c_str());
            break;
        }
        engine.flush();
    }
    const EngineCounters after = engine.counters();
    const double fragments = static_cast<double>(after.coveredPixels - before.coveredPixels);
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["threads"] = engine.threadCount();
    // The rate divides by elapsed time, here wall-clock time because of UseRealTime, which also
    // takes in the work of the engine's other threads.
    state.counters["fragments_per_s_per_thread"] =
        benchmark::Counter(fragments / engine.threadCount(), benchmark::Counter::kIsRate);
}

void BM_Wireframe(benchmark::State& state) { BM_Primitives(state, Shape::Wireframe); }
void BM_Lines(benchmark::State& state) { BM_Primitives(state, Shape::Lines); }
void BM_Sprites(benchmark::State& state) { BM_Primitives(state, Shape::Sprites); }

// Threads: 1, 2, all.
BENCHMARK(BM_Wireframe)->ArgNames({"threads"})->Arg(1)->Arg(2)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lines)->ArgNames({"threads"})->Arg(1)->Arg(2)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sprites)->ArgNames({"threads"})->Arg(1)->Arg(2)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

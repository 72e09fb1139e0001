// The lit pass of media/hlsl.fx (its vertex and pixel programs, eight cover
// maps and the colour texture) over a jittered grid of triangles of 1 to 8
// pixels in a 512 x 512 target with depth, as the terrain looks from afar.
// Reports frames per second, the lanes the pixel stage spends per covered
// pixel (16 a batch, helper and idle lanes too) and the allocations a frame
// makes (every operator new of the process is counted).
#include "platform/raster/raster.h"
#include "platform/shader/shader_compiler.h"
#include "platform/shader/shader_executor.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <fstream>
#include <random>
#include <sstream>

namespace {
// Raised from whichever thread calls operator new, hence atomic. The benchmark only takes the
// difference of two readings, so relaxed increments are enough.
std::atomic<std::uint64_t> allocations{0};
}  // namespace

// Replaces the global operator new for the whole program. The default array and nothrow forms
// forward here, so they are counted too; over-aligned allocations take another overload and are
// not.
void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like a failed allocation, so a zero-size request
    // asks for one byte.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// The compiler cannot see that the operator new above is the one that made the pointer.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
// Memory from the operator new above comes from malloc, so both the plain and the sized delete
// must hand it to free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace {

using namespace platform::raster;
namespace sh = platform::shader;

// Edge of the square target in pixels; it is also the cover map edge and the divisor that takes
// grid positions to clip space and texture coordinates.
constexpr int size = 512;

// The field order must match the FVF given to elementsFromFvf below: position, normal, one texture
// coordinate pair, 32 bytes without padding.
struct MeshVertex {
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};

struct LitPass {
    std::shared_ptr<const sh::Executable> vs, ps;
};

// The static local compiles the effect on the first call and keeps the result for every later
// benchmark. A failure is kept as well: the message is printed once and each caller finds a null
// program.
const LitPass& litPass() {
    static const LitPass pass = [] {
        LitPass p;
        // A file that cannot be opened is not reported here; it just leaves the text empty.
        std::ifstream in(COVERMAP_MEDIA_DIR "/hlsl.fx");
        std::stringstream text;
        text << in.rdbuf();
        const sh::CompileResult result = sh::compileEffect(text.str());
        for (const sh::Technique& t : result.effect.techniques)
            if (t.name == "TShader" && t.passes.size() > 2 && t.passes[2].vertexShader && t.passes[2].pixelShader) {
                p.vs = sh::Executable::build(*t.passes[2].vertexShader);
                p.ps = sh::Executable::build(*t.passes[2].pixelShader);
            }
        if (!p.vs || !p.ps)
            std::fprintf(stderr, "the lit pass of hlsl.fx did not compile:\n%s\n", result.messages.c_str());
        return p;
    }();
    return pass;
}

// The generator is seeded by the caller, so the same seed and dimensions give the same texels on
// every run.
ImagePtr noiseImage(int width, int height, unsigned seed) {
    std::mt19937 random(seed);
    ImagePtr image = makeImage(D3DFMT_A8R8G8B8, width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) writeColor(*image, x, y, static_cast<std::uint32_t>(random()));
    return image;
}

// A grid of `cell`-pixel cells in clip space (the program's matrix is the
// identity), jittered, with a wavy depth and normals.
void gridMesh(float cell, std::vector<MeshVertex>& vertices, std::vector<std::uint32_t>& indices) {
    // A fixed seed gives each run with the same cell size the same mesh, which keeps the figures
    // comparable.
    std::mt19937 random(17);
    std::uniform_real_distribution<float> jitter(-0.3f, 0.3f);
    // Counts vertices per side, one more than the cells: cell 8 gives 65 vertices and 64 cells a
    // side, so 8192 triangles.
    const int n = static_cast<int>(size / cell) + 1;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            // Jitter moves a vertex by at most 0.3 of a cell, so neighbours in a row stay at least
            // 0.4 of a cell apart in x and their order never flips. Border vertices may land
            // slightly outside the target.
            const float px = (i + jitter(random)) * cell, py = (j + jitter(random)) * cell;
            // Depth stays within 0.25 to 0.75, clear of the near and far planes.
            const float z = 0.5f + 0.25f * std::sin(px * 0.05f) * std::cos(py * 0.04f);
            vertices.push_back({px / size * 2.0f - 1.0f, 1.0f - py / size * 2.0f, z, std::sin(px * 0.05f), 1.0f,
                                std::cos(py * 0.04f), px / size, py / size});
        }
    for (int j = 0; j + 1 < n; ++j)
        for (int i = 0; i + 1 < n; ++i) {
            // a and b are neighbours in one row, c and d lie below them. With n = 65, the cell at
            // j = 1, i = 0 has corners 65, 66, 130 and 131. Both triangles share the edge b-c and
            // wind the same way. Indices count from zero, so the vertex vector must be empty on
            // entry.
            const auto a = static_cast<std::uint32_t>(j * n + i), b = a + 1, c = a + static_cast<std::uint32_t>(n),
                       d = c + 1;
            indices.insert(indices.end(), {a, b, c, b, d, c});
        }
}

// Argument: the cell size in pixels (each cell two triangles).
void BM_LitDenseMesh(benchmark::State& state, bool reference) {
    const LitPass& pass = litPass();
    if (!pass.vs || !pass.ps) {
        state.SkipWithError("no lit pass");
        return;
    }
    std::vector<MeshVertex> vertices;
    std::vector<std::uint32_t> indices;
    gridMesh(static_cast<float>(state.range(0)), vertices, indices);

    VertexState vs;
    int stride = 0;
    vs.elements = elementsFromFvf(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, &stride);
    // The stream points into the vector's storage, so vertices must stay alive and unresized until
    // the last draw.
    vs.streams[0] =
        StreamSource{reinterpret_cast<const std::byte*>(vertices.data()), vertices.size() * sizeof(MeshVertex), stride};
    vs.vertexProgram = pass.vs;
    std::vector<float> vsUniforms(static_cast<std::size_t>(pass.vs->program().uniformRegisterCount) * 4, 0.0f);
    // Each register is four floats, so (firstRegister + r) * 4 + r walks the diagonal: floats 0,
    // 5, 10 and 15 when the first register is 0. An identity reads the same by rows or columns.
    // Other uniforms stay zero.
    for (const sh::UniformBinding& u : pass.vs->program().uniforms)
        if (u.name == "mWVP")
            for (int r = 0; r < 4; ++r) vsUniforms[static_cast<std::size_t>((u.firstRegister + r) * 4 + r)] = 1.0f;
    vs.vertexUniforms = vsUniforms;

    ImagePtr target = makeImage(D3DFMT_X8R8G8B8, size, size);
    ImagePtr depth = makeImage(D3DFMT_D24S8, size, size);
    PixelState ps;
    ps.colorTarget = target;
    ps.depthTarget = depth;
    ps.viewport = Viewport{0, 0, size, size, 0.0f, 1.0f};
    ps.cullMode = D3DCULL_NONE;
    ps.zEnable = true;
    ps.zFunc = D3DCMP_LESSEQUAL;
    ps.pixelProgram = pass.ps;
    ps.pixelUniforms.assign(static_cast<std::size_t>(pass.ps->program().uniformRegisterCount) * 4, 0.0f);
    // Eight registers each get one weight of 0.125, summing to 1, in component m % 4: for m = 5
    // that is the second component of the sixth register.
    for (const sh::UniformBinding& u : pass.ps->program().uniforms)
        if (u.name == "vWeight")
            for (int m = 0; m < 8; ++m)
                ps.pixelUniforms[static_cast<std::size_t>((u.firstRegister + m) * 4 + m % 4)] = 0.125f;
    auto colour = std::make_shared<Texture>();
    // Nine levels from 256 down to 1, each with noise of its own instead of a reduction of the
    // level above.
    for (int s = 256; s >= 1; s /= 2) colour->levels.push_back(noiseImage(s, s, static_cast<unsigned>(s)));
    for (const sh::SamplerBinding& binding : pass.ps->program().samplers) {
        SamplerBinding& sampler = ps.samplers[static_cast<std::size_t>(binding.slot)];
        sampler.state.minFilter = sampler.state.magFilter = D3DTEXF_LINEAR;
        if (binding.name == "ColorSampler") {
            sampler.texture = colour;
            sampler.state.mipFilter = D3DTEXF_LINEAR;
        } else {
            // Every other sampler gets a separate single-level map; seeding by slot makes their
            // contents differ.
            auto cover = std::make_shared<Texture>();
            cover->levels.push_back(noiseImage(size, size, 100u + static_cast<unsigned>(binding.slot)));
            sampler.texture = cover;
            sampler.state.addressU = sampler.state.addressV = D3DTADDRESS_CLAMP;
        }
    }

    DrawCall call;
    call.primitiveCount = static_cast<int>(indices.size() / 3);
    call.indices = indices.data();
    call.indexCount = indices.size();
    // Cell 2 needs 257 x 257 = 66049 vertices, more than 16-bit indices can address.
    call.indices32 = true;

    // The reference engine is given 0 whatever the thread argument says; the threads counter below
    // reports the engine's own count.
    Engine engine(EngineOptions{reference ? 0 : static_cast<int>(state.range(1)), reference});
    ClearCall clear;
    clear.target = clear.zbuffer = true;
    // Taken before the warm-up frame, so that frame enters both the batch and the pixel totals and
    // the ratio still compares like with like.
    const EngineCounters before = engine.counters();
    // The first frame grows the engine's storage; the frames after it should not.
    engine.clear(clear, target, depth, ps.viewport);
    if (engine.draw(vs, ps, call) != DrawStatus::Ok) {
        state.SkipWithError(engine.lastError().c_str());
        return;
    }
    engine.flush();
    // Read after the warm-up frame is flushed, to keep its allocations out of the per-frame
    // figure.
    const std::uint64_t allocationsBefore = allocations.load();
    for (auto _ : state) {
        engine.clear(clear, target, depth, ps.viewport);
        if (engine.draw(vs, ps, call) != DrawStatus::Ok) {
            state.SkipWithError(engine.lastError().c_str());
            break;
        }
        engine.flush();
    }
    // Must be read before state.counters is filled, because adding entries there allocates too.
    const std::uint64_t frameAllocations = allocations.load() - allocationsBefore;
    const EngineCounters after = engine.counters();
    state.counters["allocations_per_frame"] =
        static_cast<double>(frameAllocations) / static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
    // For example, 100 batches over 800 covered pixels give 16 * 100 / 800 = 2 lanes per pixel.
    // With nothing covered the counter is left out, which avoids dividing by zero.
    const double covered = static_cast<double>(after.coveredPixels - before.coveredPixels);
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["threads"] = engine.threadCount();
    state.counters["triangles"] = call.primitiveCount;
    if (covered > 0)
        state.counters["lanes_per_pixel"] =
            16.0 * static_cast<double>(after.shadedBatches - before.shadedBatches) / covered;
}

void BM_LitDenseMeshHal(benchmark::State& state) { BM_LitDenseMesh(state, false); }
void BM_LitDenseMeshRef(benchmark::State& state) { BM_LitDenseMesh(state, true); }

// Cell sizes 2, 4, 8 and 16 pixels: triangles of 2 to 128 pixels. Threads: 1, 2, all.
BENCHMARK(BM_LitDenseMeshHal)
    ->ArgNames({"cell", "threads"})
    ->ArgsProduct({{2, 4, 8, 16}, {1, 2, 0}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
// The reference engine shades each triangle's quads in batches of their own.
BENCHMARK(BM_LitDenseMeshRef)
    ->ArgNames({"cell", "threads"})
    ->ArgsProduct({{2, 4, 8, 16}, {1}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

// Fill rate of the engine on the program's hot path: full-screen quads into a
// 512 x 512 A8R8G8B8 target with a multiplicative blend, textured by the
// ray-pass pixel program of media/hlsl.fx, by the fixed-function MODULATE
// stage or by a sum of four texture reads; and alpha-blended text quads.
// Reported per thread so figures compare across machines.
#include "platform/raster/raster.h"
#include "platform/shader/shader_compiler.h"
#include "platform/shader/shader_executor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <limits>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace {

using namespace platform::raster;
namespace sh = platform::shader;

constexpr int size = 512;
// The totals in report multiply by this, so a benchmark that uses report has to make exactly this
// many full-target draws in each iteration.
constexpr int drawsPerFlush = 32;

struct QuadVertex {
    float x, y, z, u, v;
};
// Corners in clip space, clockwise from the top left, with v growing downwards. Drawn as a fan of
// two triangles they cover the whole viewport without any transform.
const QuadVertex quad[4] = {{-1, 1, 0.5f, 0, 0}, {1, 1, 0.5f, 1, 0}, {1, -1, 0.5f, 1, 1}, {-1, -1, 0.5f, 0, 1}};

// The compiled programs of the ray pass with the register numbers of two pixel constants. A
// register holds four floats, so callers multiply these numbers by 4 to index the uniform array.
struct RayPass {
    std::shared_ptr<const sh::Executable> vs, ps;
    int rayHeight = 0, offset = 0;
};

// The effect is read and compiled on the first call and the result is kept for the benchmarks that
// share it. A failure is kept too: the message is printed once and callers find an empty program,
// which they turn into a skipped benchmark.
const RayPass& rayPass() {
    static const RayPass pass = [] {
        RayPass p;
        std::ifstream in(COVERMAP_MEDIA_DIR "/hlsl.fx");
        std::stringstream text;
        text << in.rdbuf();
        const sh::CompileResult result = sh::compileEffect(text.str());
        // The ray pass is the second pass of its technique, so the size is checked before index 1
        // is used.
        for (const sh::Technique& t : result.effect.techniques)
            if (t.name == "TShader" && t.passes.size() > 1 && t.passes[1].vertexShader && t.passes[1].pixelShader) {
                p.vs = sh::Executable::build(*t.passes[1].vertexShader);
                p.ps = sh::Executable::build(*t.passes[1].pixelShader);
            }
        if (!p.vs || !p.ps) {
            std::fprintf(stderr, "the ray pass of hlsl.fx did not compile:\n%s\n", result.messages.c_str());
            return p;
        }
        // The constants are found by name, so the benchmark follows whichever registers the
        // compiler assigned to them.
        for (const sh::UniformBinding& u : p.ps->program().uniforms) {
            if (u.name == "fRayHeight") p.rayHeight = u.firstRegister;
            if (u.name == "vOffset") p.offset = u.firstRegister;
        }
        return p;
    }();
    return pass;
}

// A sloping grey pattern with a little noise that wraps at 256. At x = 10, y = 20 the slope gives
// 130; with noise of 7 the height is 137, stored as 0xff898989. The fixed seed repeats the same
// image for every benchmark.
ImagePtr heightImage() {
    ImagePtr image = makeImage(D3DFMT_A8R8G8B8, size, size);
    std::mt19937 random(7);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const std::uint32_t h = (x * 3 + y * 5 + random() % 16) & 0xffu;
            writeColor(*image, x, y, 0xff000000u | h << 16 | h << 8 | h);
        }
    return image;
}

// The stream refers to the constant quad at namespace scope, so the returned state stays valid
// after this function ends. The identity matrices let the fixed-function path pass the clip-space
// corners through unchanged; benchmarks with a vertex program set it on top.
VertexState quadVertices() {
    VertexState vs;
    int stride = 0;
    vs.elements = elementsFromFvf(D3DFVF_XYZ | D3DFVF_TEX1, &stride);
    vs.streams[0] = StreamSource{reinterpret_cast<const std::byte*>(quad), sizeof quad, stride};
    D3DMATRIX identity{};
    identity._11 = identity._22 = identity._33 = identity._44 = 1.0f;
    vs.world = vs.view = vs.projection = identity;
    return vs;
}

// The state common to the fill benchmarks: no depth test, no culling, and a multiplicative blend
// into red. Callers that need another blend, write mask or filter override it after this call.
PixelState fillState(const ImagePtr& target, const ImagePtr& source) {
    PixelState state;
    state.colorTarget = target;
    state.viewport = Viewport{0, 0, size, size, 0.0f, 1.0f};
    state.cullMode = D3DCULL_NONE;
    state.zEnable = false;
    state.alphaBlendEnable = true;
    // The source is weighted by zero and the target by the source colour, so the result is target
    // times source. Over a white target, two draws of 0.5 leave 0.5 and then 0.25.
    state.srcBlend = D3DBLEND_ZERO;
    state.destBlend = D3DBLEND_SRCCOLOR;
    state.colorWriteEnable = D3DCOLORWRITEENABLE_RED;
    auto texture = std::make_shared<Texture>();
    texture->levels.push_back(source);
    state.samplers[0].texture = texture;
    state.samplers[0].state.minFilter = state.samplers[0].state.magFilter = D3DTEXF_LINEAR;
    state.samplers[0].state.addressU = state.samplers[0].state.addressV = D3DTADDRESS_CLAMP;
    return state;
}

// Each draw is taken to touch the whole target, so an iteration counts 32 x 512 x 512 = 8,388,608
// fragments. Benchmarks with other coverage or another number of draws compute their own totals.
void report(benchmark::State& bench, const Engine& engine) {
    const double fragments = static_cast<double>(bench.iterations()) * drawsPerFlush * size * size;
    bench.SetItemsProcessed(static_cast<std::int64_t>(fragments));
    bench.counters["threads"] = engine.threadCount();
    bench.counters["fragments_per_thread"] =
        benchmark::Counter(fragments / engine.threadCount(), benchmark::Counter::kIsRate);
}

EngineOptions optionsFor(std::int64_t mode) {
    // 0: HAL on one thread, 1: HAL on every core, 2: REF, 3: HAL on every
    // core running a flush's queue as one batch (nothing runs while it records).
    if (mode == 2) return EngineOptions{0, true};
    // A thread count of 0 asks for every core, so only mode 0 is held to one thread.
    EngineOptions options{mode == 0 ? 1 : 0, false};
    if (mode == 3) options.batchPixelsPerThread = std::numeric_limits<std::size_t>::max();
    return options;
}

void rayPassFill(benchmark::State& bench) {
    const RayPass& pass = rayPass();
    if (!pass.ps) {
        bench.SkipWithError("the ray pass did not compile");
        return;
    }
    Engine engine(optionsFor(bench.range(0)));
    ImagePtr target = makeImage(D3DFMT_A8R8G8B8, size, size);
    VertexState vs = quadVertices();
    // Four floats for each register the vertex program uses, all zero.
    std::vector<float> vsConstants(static_cast<std::size_t>(pass.vs->program().uniformRegisterCount) * 4, 0.0f);
    vs.vertexProgram = pass.vs;
    vs.vertexUniforms = vsConstants;
    PixelState state = fillState(target, heightImage());
    state.pixelProgram = pass.ps;
    DrawCall call;
    call.primitiveType = D3DPT_TRIANGLEFAN;
    call.primitiveCount = 2;
    int step = 0;
    for (auto _ : bench) {
        ClearCall clear;
        clear.target = true;
        // White is the neutral start for a multiplicative blend; on a black target each product
        // would stay black.
        clear.color = 0xffffffffu;
        engine.clear(clear, target, nullptr, state.viewport);
        for (int d = 0; d < drawsPerFlush; ++d) {
            // Runs through 1 to 511 and starts again: step 510 gives 511 and step 511 gives 1. The
            // counter lives outside the timing loop, so the second iteration goes on with 33 to 64
            // instead of repeating the first 32.
            const int j = 1 + step++ % 511;
            state.pixelUniforms.assign(static_cast<std::size_t>(pass.ps->program().uniformRegisterCount) * 4, 0.0f);
            // The height grows by 2/512 a step, so j = 256 gives 1.0001. The offset's two factors
            // form a vector of length one, which makes the shift j/512 of the texture: for j = 256
            // about 0.462 across and 0.191 down.
            state.pixelUniforms[static_cast<std::size_t>(pass.rayHeight) * 4] = (j + j) / 512.0f + 0.0001f;
            state.pixelUniforms[static_cast<std::size_t>(pass.offset) * 4] = j * 0.92387953f / 512.0f;
            state.pixelUniforms[static_cast<std::size_t>(pass.offset) * 4 + 1] = j * 0.38268343f / 512.0f;
            engine.draw(vs, state, call);
        }
        // Inside the timed loop, so the figure includes the pixels of the queued draws and not
        // just the recording.
        engine.flush();
    }
    report(bench, engine);
}

// One cover map as the program makes it: four channels of 511 ray steps
// queued together, then flushed once.
void coverMapFill(benchmark::State& bench) {
    const RayPass& pass = rayPass();
    if (!pass.ps) {
        bench.SkipWithError("the ray pass did not compile");
        return;
    }
    Engine engine(optionsFor(bench.range(0)));
    ImagePtr target = makeImage(D3DFMT_A8R8G8B8, size, size);
    VertexState vs = quadVertices();
    std::vector<float> vsConstants(static_cast<std::size_t>(pass.vs->program().uniformRegisterCount) * 4, 0.0f);
    vs.vertexProgram = pass.vs;
    vs.vertexUniforms = vsConstants;
    PixelState state = fillState(target, heightImage());
    state.pixelProgram = pass.ps;
    DrawCall call;
    call.primitiveType = D3DPT_TRIANGLEFAN;
    call.primitiveCount = 2;
    std::int64_t fragments = 0;
    for (auto _ : bench) {
        ClearCall clear;
        clear.target = true;
        clear.color = 0xffffffffu;
        engine.clear(clear, target, nullptr, state.viewport);
        for (int channel = 0; channel < 4; ++channel) {
            // Bits 0 to 3 select red, green, blue and alpha. Each direction multiplies into its
            // own channel and leaves the others alone, so the single white clear before the loop
            // serves all four.
            state.colorWriteEnable = 1u << channel;
            // Directions 11.25 degrees apart, starting at 0.
            const float angle = 0.19634954f * static_cast<float>(channel);
            for (int j = 1; j <= 511; ++j) {
                state.pixelUniforms.assign(static_cast<std::size_t>(pass.ps->program().uniformRegisterCount) * 4, 0.0f);
                state.pixelUniforms[static_cast<std::size_t>(pass.rayHeight) * 4] = (j + j) / 512.0f + 0.0001f;
                state.pixelUniforms[static_cast<std::size_t>(pass.offset) * 4] = j * std::cos(angle) / 512.0f;
                state.pixelUniforms[static_cast<std::size_t>(pass.offset) * 4 + 1] = j * std::sin(angle) / 512.0f;
                engine.draw(vs, state, call);
            }
        }
        engine.flush();
        // One map is 4 x 511 = 2044 draws, or 535,822,336 fragments. That is not the 32 draws a
        // flush that report assumes, hence the separate total.
        fragments += std::int64_t{4} * 511 * size * size;
    }
    bench.SetItemsProcessed(fragments);
    bench.counters["threads"] = engine.threadCount();
    bench.counters["fragments_per_thread"] =
        benchmark::Counter(static_cast<double>(fragments) / engine.threadCount(), benchmark::Counter::kIsRate);
}

// What recording costs the caller: the vertex program, clipping, setup and
// binning of one ray-pass quad, without the pixels (flushed untimed).
void rayPassRecord(benchmark::State& bench) {
    const RayPass& pass = rayPass();
    if (!pass.ps) {
        bench.SkipWithError("the ray pass did not compile");
        return;
    }
    Engine engine(EngineOptions{1, false});
    ImagePtr target = makeImage(D3DFMT_A8R8G8B8, size, size);
    VertexState vs = quadVertices();
    std::vector<float> vsConstants(static_cast<std::size_t>(pass.vs->program().uniformRegisterCount) * 4, 0.0f);
    vs.vertexProgram = pass.vs;
    vs.vertexUniforms = vsConstants;
    PixelState state = fillState(target, heightImage());
    state.pixelProgram = pass.ps;
    state.pixelUniforms.assign(static_cast<std::size_t>(pass.ps->program().uniformRegisterCount) * 4, 0.0f);
    // A viewport of one pixel keeps the untimed flushes short.
    state.viewport = Viewport{0, 0, 1, 1, 0.0f, 1.0f};
    DrawCall call;
    call.primitiveType = D3DPT_TRIANGLEFAN;
    call.primitiveCount = 2;
    for (auto _ : bench) {
        for (int j = 1; j <= 511; ++j) {
            // Only the ray height changes from draw to draw; the offset stays zero, since the cost
            // of the pixels is not what is measured.
            state.pixelUniforms[static_cast<std::size_t>(pass.rayHeight) * 4] = (j + j) / 512.0f + 0.0001f;
            engine.draw(vs, state, call);
        }
        // The queue is emptied while the clock is stopped, so that each iteration starts recording
        // with nothing left over from the last.
        bench.PauseTiming();
        engine.flush();
        bench.ResumeTiming();
    }
    // Items here are recorded draws, not fragments.
    bench.SetItemsProcessed(bench.iterations() * 511);
}

// The same quads and blend as the ray pass, but with no vertex or pixel program set, so the
// fixed-function texture stage supplies the colour. Comparing the two shows what the pixel program
// costs.
void modulateFill(benchmark::State& bench) {
    Engine engine(optionsFor(bench.range(0)));
    ImagePtr target = makeImage(D3DFMT_A8R8G8B8, size, size);
    VertexState vs = quadVertices();
    PixelState state = fillState(target, heightImage());
    state.stages[0].colorOp = D3DTOP_MODULATE;
    state.stages[0].colorArg1 = D3DTA_TEXTURE;
    state.stages[0].colorArg2 = D3DTA_DIFFUSE;
    state.stages[0].alphaOp = D3DTOP_SELECTARG1;
    state.stages[0].alphaArg1 = D3DTA_TEXTURE;
    DrawCall call;
    call.primitiveType = D3DPT_TRIANGLEFAN;
    call.primitiveCount = 2;
    for (auto _ : bench) {
        ClearCall clear;
        clear.target = true;
        clear.color = 0xffffffffu;
        engine.clear(clear, target, nullptr, state.viewport);
        for (int d = 0; d < drawsPerFlush; ++d) engine.draw(vs, state, call);
        engine.flush();
    }
    report(bench, engine);
}

// A pixel program summing four bilinear reads of two textures at different
// offsets and scales, written opaque.
void fourReadsFill(benchmark::State& bench) {
    // The factor of 0.25 keeps the sum of four reads within 0 to 1. The one uniform takes up a
    // single register, which the loop below fills as floats 0 to 3.
    const char* const effect = R"(
sampler A;
sampler B;
float4 vOffsets;
float4 PS(float2 uv : TEXCOORD0) : COLOR0
{
    return (tex2D(A, uv) + tex2D(A, uv + vOffsets.xy) + tex2D(B, uv * 2) + tex2D(B, uv + vOffsets.zw)) * 0.25;
}
technique T { pass P { PixelShader = compile ps_2_0 PS(); } }
)";
    const sh::CompileResult result = sh::compileEffect(effect);
    std::shared_ptr<const sh::Executable> ps;
    if (result.success && !result.effect.techniques.empty() && result.effect.techniques[0].passes[0].pixelShader)
        ps = sh::Executable::build(*result.effect.techniques[0].passes[0].pixelShader);
    if (!ps) {
        bench.SkipWithError("the four-read program did not compile");
        return;
    }
    Engine engine(optionsFor(bench.range(0)));
    ImagePtr target = makeImage(D3DFMT_A8R8G8B8, size, size);
    VertexState vs = quadVertices();
    PixelState state = fillState(target, heightImage());
    // With blending off each draw replaces the target's contents, so this loop needs no clear.
    state.alphaBlendEnable = false;
    state.colorWriteEnable = 0xf;
    // Copied first and then changed: both samplers read the same image with the same filter and
    // differ only in addressing. Sampler 1 wraps because doubled coordinates run up to 2.
    state.samplers[1] = state.samplers[0];
    state.samplers[1].state.addressU = state.samplers[1].state.addressV = D3DTADDRESS_WRAP;
    state.pixelProgram = ps;
    state.pixelUniforms.assign(static_cast<std::size_t>(ps->program().uniformRegisterCount) * 4, 0.0f);
    DrawCall call;
    call.primitiveType = D3DPT_TRIANGLEFAN;
    call.primitiveCount = 2;
    int step = 0;
    for (auto _ : bench) {
        for (int d = 0; d < drawsPerFlush; ++d) {
            // From 1/512 to 64/512, then round again. At 1/512 the second read is one texel right
            // and one up, and the fourth is two texels right and one down.
            const float j = static_cast<float>(1 + step++ % 64) / 512.0f;
            state.pixelUniforms[0] = j;
            state.pixelUniforms[1] = -j;
            state.pixelUniforms[2] = 2 * j;
            state.pixelUniforms[3] = j;
            engine.draw(vs, state, call);
        }
        engine.flush();
    }
    report(bench, engine);
}

// Text as a font draws it: small screen-space quads, one per glyph, a glyph
// texture modulated by the diffuse colour and blended by its alpha.
void textQuadsFill(benchmark::State& bench) {
    struct TextVertex {
        float x, y, z, rhw;
        std::uint32_t diffuse;
        float u, v;
    };
    // 56 glyphs fit across 512 pixels and 32 down, which makes 1792 quads and 10752 vertices. The
    // last 8 columns of pixels stay uncovered.
    constexpr int glyphWidth = 9, glyphHeight = 16;
    std::vector<TextVertex> vertices;
    for (int y = 0; y + glyphHeight <= size; y += glyphHeight)
        for (int x = 0; x + glyphWidth <= size; x += glyphWidth) {
            // Direct3D 9 puts pixel centres at whole coordinates, so moving the quad by half a
            // pixel lines up texels with pixels.
            const float x0 = static_cast<float>(x) - 0.5f, y0 = static_cast<float>(y) - 0.5f;
            const float x1 = x0 + glyphWidth, y1 = y0 + glyphHeight;
            // Cells begin every 16 texels of the 256-texel texture but only 9 are read, one for
            // each pixel. Column 17 wraps to cell 1 and starts at u = 1/16.
            const float u0 = static_cast<float>((x / glyphWidth) % 16) / 16.0f, v0 = 0.0f;
            const float u1 = u0 + glyphWidth / 256.0f, v1 = glyphHeight / 256.0f;
            const TextVertex corners[4] = {{x0, y0, 0, 1, 0xffffff00u, u0, v0},
                                           {x1, y0, 0, 1, 0xffffff00u, u1, v0},
                                           {x1, y1, 0, 1, 0xffffff00u, u1, v1},
                                           {x0, y1, 0, 1, 0xffffff00u, u0, v1}};
            // Two separate triangles a glyph, so all the text goes out as one list in one draw.
            for (int k : {0, 1, 2, 0, 2, 3}) vertices.push_back(corners[k]);
        }
    Engine engine(optionsFor(bench.range(0)));
    ImagePtr target = makeImage(D3DFMT_A8R8G8B8, size, size);
    ImagePtr glyphs = makeImage(D3DFMT_A8R8G8B8, 256, 256);
    std::mt19937 random(3);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            writeColor(*glyphs, x, y, (random() % 3 == 0 ? 0xff000000u : 0x40000000u) | 0x00ffffffu);
    VertexState vs;
    int stride = 0;
    vs.elements = elementsFromFvf(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1, &stride);
    vs.streams[0] =
        StreamSource{reinterpret_cast<const std::byte*>(vertices.data()), vertices.size() * sizeof(TextVertex), stride};
    PixelState state = fillState(target, glyphs);
    state.samplers[0].state.minFilter = state.samplers[0].state.magFilter = D3DTEXF_POINT;
    // Replaces the multiplicative blend from fillState with ordinary alpha blending; the write
    // mask is widened to all four channels for the same reason.
    state.srcBlend = D3DBLEND_SRCALPHA;
    state.destBlend = D3DBLEND_INVSRCALPHA;
    state.colorWriteEnable = 0xf;
    state.stages[0].colorOp = D3DTOP_MODULATE;
    state.stages[0].colorArg1 = D3DTA_TEXTURE;
    state.stages[0].colorArg2 = D3DTA_DIFFUSE;
    state.stages[0].alphaOp = D3DTOP_MODULATE;
    state.stages[0].alphaArg1 = D3DTA_TEXTURE;
    state.stages[0].alphaArg2 = D3DTA_DIFFUSE;
    DrawCall call;
    call.primitiveType = D3DPT_TRIANGLELIST;
    call.primitiveCount = static_cast<int>(vertices.size() / 3);
    // Six vertices a glyph: 1792 x 9 x 16 = 258,048 pixels a draw, a little less than the full
    // target that report would count.
    const double covered = static_cast<double>(vertices.size() / 6) * glyphWidth * glyphHeight;
    for (auto _ : bench) {
        for (int d = 0; d < drawsPerFlush; ++d) engine.draw(vs, state, call);
        engine.flush();
    }
    const double fragments = static_cast<double>(bench.iterations()) * drawsPerFlush * covered;
    bench.SetItemsProcessed(static_cast<std::int64_t>(fragments));
    bench.counters["threads"] = engine.threadCount();
    bench.counters["fragments_per_thread"] =
        benchmark::Counter(fragments / engine.threadCount(), benchmark::Counter::kIsRate);
}

}  // namespace

// Argument: 0 HAL on one thread, 1 HAL on every core, 2 REF.
BENCHMARK(rayPassFill)->ArgName("engine")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
// A single iteration is already 2044 full-screen draws. The two arguments compare starting work
// while the queue is being recorded with holding it all for one batch.
BENCHMARK(coverMapFill)->ArgName("engine")->Arg(1)->Arg(3)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
// Measured in the calling thread's CPU time, since recording is the caller's own work; the fill
// benchmarks use wall-clock time because their pixels may be drawn on other threads.
BENCHMARK(rayPassRecord)->Unit(benchmark::kMillisecond);
BENCHMARK(modulateFill)->ArgName("engine")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(fourReadsFill)->ArgName("engine")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(textQuadsFill)->ArgName("engine")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The ray pass pixel program of media/hlsl.fx through the batch executor:
// with a bilinear sampler over a 512 x 512 image (float and 8-bit texels),
// with a trivial sampler to show the executor's own cost, and through the
// reference interpreter for comparison. Items are fragments.
#include "platform/shader/shader_compiler.h"
#include "platform/shader/shader_executor.h"
#include "platform/shader/shader_interpreter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

namespace {

using namespace platform::shader;

constexpr int imageSize = 512;

const CompileResult& effect() {
    static const CompileResult compiled = [] {
        std::ifstream in(std::string(COVERMAP_MEDIA_DIR) + "/hlsl.fx", std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        CompileOptions options;
        options.fileName = "hlsl.fx";
        return compileEffect(text.str(), options);
    }();
    return compiled;
}

const Program& pixelProgram(std::size_t pass) {
    for (const Technique& t : effect().effect.techniques)
        if (t.name == "TShader" && t.passes.size() > pass && t.passes[pass].pixelShader)
            return *t.passes[pass].pixelShader;
    static const Program none;
    return none;
}

const Program& rayProgram() { return pixelProgram(1); }

// vOffset = one texel along a light direction, fRayHeight as the program sets
// it; other uniforms (the lit pass's weights) small positive values.
std::vector<float> rayUniforms(const Program& program) {
    std::vector<float> u(static_cast<std::size_t>(program.uniformRegisterCount) * 4, 0.0f);
    for (std::size_t k = 0; k < u.size(); ++k) u[k] = 0.05f * static_cast<float>(k % 7 + 1);
    for (const UniformBinding& b : program.uniforms) {
        const auto at = static_cast<std::size_t>(b.firstRegister) * 4;
        if (b.name == "vOffset") {
            u[at] = 0.8f / imageSize;
            u[at + 1] = 0.6f / imageSize;
        } else if (b.name == "fRayHeight") {
            u[at] = 0.0058f;
        }
    }
    return u;
}

// A terrain-like height field, so reads land on varied values.
float heightAt(int x, int y) {
    return 0.5f + 0.25f * std::sin(static_cast<float>(x) * 0.05f) * std::cos(static_cast<float>(y) * 0.07f) +
           0.1f * std::sin(static_cast<float>(x + 2 * y) * 0.31f);
}

// Bilinear reads with clamped addressing of a one-level image; Texel is the
// storage type (float, or 8-bit unsigned normalised).
template <class Texel>
class BilinearSampler final : public BatchSampler {
public:
    BilinearSampler() : texels_(static_cast<std::size_t>(imageSize) * imageSize * 4) {
        for (int y = 0; y < imageSize; ++y)
            for (int x = 0; x < imageSize; ++x)
                for (int c = 0; c < 4; ++c) {
                    const float h = std::clamp(heightAt(x, y), 0.0f, 1.0f);
                    auto& t = texels_[(static_cast<std::size_t>(y) * imageSize + static_cast<std::size_t>(x)) * 4 +
                                      static_cast<std::size_t>(c)];
                    if constexpr (sizeof(Texel) == 1)
                        t = static_cast<Texel>(std::lround(h * 255.0f));
                    else
                        t = h;
                }
    }

    void sample(int, const float* u, const float* v, const float*, LaneMask, float* out) override {
        constexpr float scale = sizeof(Texel) == 1 ? 1.0f / 255.0f : 1.0f;
        // Addresses and weights first, in a loop the compiler vectorises: the
        // coordinates are clamped to [-1, size] first (which also turns NaN
        // into -1), so truncating x + 1 floors x and every conversion is in range.
        alignas(64) float wx[batchLanes], wy[batchLanes];
        alignas(64) int at00[batchLanes], at10[batchLanes], at01[batchLanes], at11[batchLanes];
        constexpr float size = imageSize;
        for (int l = 0; l < batchLanes; ++l) {
            float x = u[l] * size - 0.5f, y = v[l] * size - 0.5f;
            x = x > -1.0f ? x : -1.0f;
            x = x < size ? x : size;
            y = y > -1.0f ? y : -1.0f;
            y = y < size ? y : size;
            const int ix = static_cast<int>(x + 1.0f) - 1, iy = static_cast<int>(y + 1.0f) - 1;
            wx[l] = x - static_cast<float>(ix);
            wy[l] = y - static_cast<float>(iy);
            const int x0 = ix < 0 ? 0 : ix, x1 = ix + 1 > imageSize - 1 ? imageSize - 1 : ix + 1;
            const int y0 = (iy < 0 ? 0 : iy) * imageSize,
                      y1 = (iy + 1 > imageSize - 1 ? imageSize - 1 : iy + 1) * imageSize;
            at00[l] = (y0 + x0) * 4;
            at10[l] = (y0 + x1) * 4;
            at01[l] = (y1 + x0) * 4;
            at11[l] = (y1 + x1) * 4;
        }
        // A texel's four channels are adjacent: read and blend them together.
        using Float4 = float __attribute__((vector_size(16)));
        auto load = [this](int at) {
            Float4 t;
            for (int c = 0; c < 4; ++c) t[c] = static_cast<float>(texels_[static_cast<std::size_t>(at + c)]);
            return t * scale;
        };
        for (int l = 0; l < batchLanes; ++l) {
            const Float4 t00 = load(at00[l]), t10 = load(at10[l]), t01 = load(at01[l]), t11 = load(at11[l]);
            const Float4 top = t00 + (t10 - t00) * wx[l];
            const Float4 bottom = t01 + (t11 - t01) * wx[l];
            const Float4 texel = top + (bottom - top) * wy[l];
            for (int c = 0; c < 4; ++c) out[c * batchLanes + l] = texel[c];
        }
    }

private:
    std::vector<Texel> texels_;
};

// The executor's own cost: the sampler only fills the four rows.
class TrivialSampler final : public BatchSampler {
public:
    void sample(int, const float* u, const float* v, const float*, LaneMask, float* out) override {
        for (int l = 0; l < batchLanes; ++l) {
            out[l] = u[l];
            out[batchLanes + l] = v[l];
            out[2 * batchLanes + l] = 0.0f;
            out[3 * batchLanes + l] = 1.0f;
        }
    }
};

// Texture coordinates of batches of four 2 x 2 quads walking the image in
// 8 x 2 pixel strips, as the rasterizer hands them out.
struct Batches {
    static constexpr int count = imageSize * imageSize / batchLanes;
    std::vector<float> inputs;  // count batches of inputRegisterCount * 4 rows
    std::size_t floatsPerBatch = 0;

    explicit Batches(const Program& program) {
        floatsPerBatch = static_cast<std::size_t>(program.inputRegisterCount) * 4 * batchLanes;
        inputs.assign(floatsPerBatch * count, 0.0f);
        int reg = 0;
        for (const InputBinding& b : program.inputs)
            if (b.semantic.name == "TEXCOORD" && b.semantic.index == 0) reg = b.reg;
        for (int n = 0; n < count; ++n) {
            const int bx = (n % (imageSize / 8)) * 8, by = (n / (imageSize / 8)) * 2;
            float* in = &inputs[floatsPerBatch * static_cast<std::size_t>(n)];
            for (int l = 0; l < batchLanes; ++l) {
                const int q = l / 4, dx = l % 2, dy = (l / 2) % 2;
                const float x = static_cast<float>(bx + q * 2 + dx) + 0.5f, y = static_cast<float>(by + dy) + 0.5f;
                in[(reg * 4 + 0) * batchLanes + l] = x / imageSize;
                in[(reg * 4 + 1) * batchLanes + l] = y / imageSize;
            }
        }
    }
    const float* batch(int n) const { return &inputs[floatsPerBatch * static_cast<std::size_t>(n)]; }
};

struct AlignedScratch {
    std::vector<float> store;
    float* data;
    explicit AlignedScratch(std::size_t floats) : store(floats + 16) {
        void* p = store.data();
        std::size_t space = store.size() * sizeof(float);
        data = static_cast<float*>(std::align(64, std::max<std::size_t>(floats, 1) * sizeof(float), p, space));
    }
};

void runExecutor(benchmark::State& state, BatchSampler& sampler, const Program& program = rayProgram()) {
    std::string error;
    auto exe = Executable::build(program, &error);
    if (!exe) {
        state.SkipWithError(("ray program did not build: " + error).c_str());
        return;
    }
    const Batches batches(program);
    const std::vector<float> uniforms = rayUniforms(program);
    AlignedScratch scratch(exe->scratchFloats());
    std::vector<float> outputs(static_cast<std::size_t>(exe->outputRowCount()) * batchLanes);
    BatchIo io;
    io.uniforms = uniforms.data();
    io.outputs = outputs.data();
    io.scratch = scratch.data;
    io.sampler = &sampler;
    int n = state.thread_index() * 997 % Batches::count;
    for (auto _ : state) {
        io.inputs = batches.batch(n);
        benchmark::DoNotOptimize(exe->run(io));
        benchmark::ClobberMemory();
        if (++n == Batches::count) n = 0;
    }
    state.SetItemsProcessed(state.iterations() * batchLanes);
}

void BM_RayPassBilinearFloat(benchmark::State& state) {
    static BilinearSampler<float> sampler;  // read-only after construction
    runExecutor(state, sampler);
}
BENCHMARK(BM_RayPassBilinearFloat)->ThreadRange(1, 8)->UseRealTime();

void BM_RayPassBilinear8Bit(benchmark::State& state) {
    static BilinearSampler<std::uint8_t> sampler;
    runExecutor(state, sampler);
}
BENCHMARK(BM_RayPassBilinear8Bit)->ThreadRange(1, 8)->UseRealTime();

void BM_RayPassTrivialSampler(benchmark::State& state) {
    TrivialSampler sampler;
    runExecutor(state, sampler);
}
BENCHMARK(BM_RayPassTrivialSampler)->ThreadRange(1, 8)->UseRealTime();

// The lit-mesh pass: eight cover-map reads and a light direction rebuilt
// from uniforms (once per batch).
void BM_LitPassTrivialSampler(benchmark::State& state) {
    TrivialSampler sampler;
    runExecutor(state, sampler, pixelProgram(2));
}
BENCHMARK(BM_LitPassTrivialSampler)->UseRealTime();

// The same fragments one at a time through the reference interpreter.
void BM_RayPassInterpreterTrivialSampler(benchmark::State& state) {
    const Program& program = rayProgram();
    const std::vector<float> uniforms = rayUniforms(program);
    class Source : public SamplerSource {
    public:
        std::array<float, 4> sample(int, float u, float v, std::optional<float>) override { return {u, v, 0.0f, 1.0f}; }
    } source;
    std::vector<float> inputs(static_cast<std::size_t>(program.inputRegisterCount) * 4, 0.0f);
    std::uint32_t n = 0;
    for (auto _ : state) {
        inputs[0] = static_cast<float>(n % imageSize) / imageSize;
        inputs[1] = static_cast<float>(n / imageSize % imageSize) / imageSize;
        benchmark::DoNotOptimize(interpret(program, inputs, uniforms, &source));
        ++n;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RayPassInterpreterTrivialSampler);

}  // namespace

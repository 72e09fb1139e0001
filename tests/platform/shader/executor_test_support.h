// Helpers for the executor tests: one scripted texture that both the
// interpreter's sampler and the batch sampler read, lane inputs with edge
// values, and a check that runs a program through the executor once and
// through the interpreter lane by lane and compares the bits (any NaN
// matching any NaN).
#pragma once

#include "shader_test_support.h"

#include "platform/shader/shader_executor.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>

namespace executor_test {

using namespace platform::shader;
using shader_test::findPass;

// A texture whose texel is a plain function of where it is read, so any
// misplaced coordinate, slot or level shows in the result.
inline std::array<float, 4> scriptedTexel(int slot, float u, float v, float lod) {
    return {u * 0.5f + v, u - v * static_cast<float>(slot + 1), lod, static_cast<float>(slot) + u * v};
}

// The same for reads in any form: the third coordinate moves every
// component, and the level operand or the gradients show in the third one
// (implicit reads show -1, as the quads' differences differ between the two
// executors' callers).
inline std::array<float, 4> scriptedRead(int slot, float u, float v, float w, SampleLevel level, float value,
                                         const std::array<float, 6>& g) {
    float levelTerm = -1.0f;
    if (level == SampleLevel::Explicit) levelTerm = value;
    if (level == SampleLevel::Bias) levelTerm = value + 100.0f;
    if (level == SampleLevel::Gradients) levelTerm = ((g[0] + g[1]) + (g[2] + g[3])) + (g[4] + g[5]) + 200.0f;
    return {u * 0.5f + v + w * 0.125f, u - v * static_cast<float>(slot + 1) + w, levelTerm,
            static_cast<float>(slot) + u * v + w};
}

class ScriptedSource : public SamplerSource {
public:
    std::array<float, 4> sample(int slot, float u, float v, std::optional<float> lod) override {
        return scriptedTexel(slot, u, v, lod.value_or(-1.0f));
    }
    std::array<float, 4> read(int slot, const TextureReadRequest& r) override {
        return scriptedRead(slot, r.u, r.v, r.w, r.level, r.levelValue, r.gradients);
    }
};

struct SampleCall {
    int slot;
    bool explicitLod;
    LaneMask lanes;
};

class ScriptedBatchSampler : public BatchSampler {
public:
    std::vector<SampleCall> calls;
    void sample(int slot, const float* u, const float* v, const float* lod, LaneMask lanes, float* out) override {
        calls.push_back({slot, lod != nullptr, lanes});
        for (int l = 0; l < batchLanes; ++l) {
            // Lanes outside the mask get garbage, which must not leak into working lanes.
            const auto t = (lanes >> l & 1u)
                               ? scriptedTexel(slot, u[l], v[l], lod ? lod[l] : -1.0f)
                               : std::array<float, 4>{std::numeric_limits<float>::quiet_NaN(), 1e30f, -7.0f, 0.0f};
            for (int c = 0; c < 4; ++c) out[c * batchLanes + l] = t[static_cast<std::size_t>(c)];
        }
    }
    void read(int slot, const BatchTextureRead& r, LaneMask lanes, unsigned, float* out) override {
        calls.push_back({slot, r.level == SampleLevel::Explicit, lanes});
        for (int l = 0; l < batchLanes; ++l) {
            std::array<float, 6> g{};
            if (r.level == SampleLevel::Gradients)
                for (std::size_t k = 0; k < 6; ++k) g[k] = r.gradients[k][l];
            const float value = r.levelValue ? r.levelValue[l] : 0.0f;
            const auto t = (lanes >> l & 1u)
                               ? scriptedRead(slot, r.u[l], r.v[l], r.w[l], r.level, value, g)
                               : std::array<float, 4>{std::numeric_limits<float>::quiet_NaN(), 1e30f, -7.0f, 0.0f};
            for (int c = 0; c < 4; ++c) out[c * batchLanes + l] = t[static_cast<std::size_t>(c)];
        }
    }
};

// splitmix64, so every run sees the same values.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    float between(float lo, float hi) { return lo + (hi - lo) * static_cast<float>(next() >> 40) / 16777216.0f; }

private:
    std::uint64_t state_;
};

// Values at which operations have their corner cases.
inline const std::vector<float>& edgeValues() {
    static const std::vector<float> values = {0.0f,
                                              -0.0f,
                                              1.0f,
                                              -1.0f,
                                              0.5f,
                                              -2.5f,
                                              1e-40f,
                                              -1e-38f,
                                              1e30f,
                                              -1e30f,
                                              3e38f,
                                              std::numeric_limits<float>::infinity(),
                                              -std::numeric_limits<float>::infinity(),
                                              std::numeric_limits<float>::quiet_NaN(),
                                              2147483648.0f,
                                              -3e9f,
                                              0.999999f,
                                              7.25f,
                                              -0.75f,
                                              65536.5f};
    return values;
}

// `floats` values per lane, lane-minor: about a third edge values, the rest
// moderate values of either sign.
inline std::vector<float> laneValues(std::size_t floats, std::uint64_t seed) {
    Random random(seed);
    std::vector<float> v(floats * batchLanes);
    const auto& edges = edgeValues();
    for (std::size_t r = 0; r < floats; ++r)
        for (int l = 0; l < batchLanes; ++l)
            v[r * batchLanes + static_cast<std::size_t>(l)] =
                (random.next() % 3 == 0) ? edges[random.next() % edges.size()] : random.between(-10.0f, 10.0f);
    return v;
}

inline std::uint32_t bitsOf(float f) { return std::bit_cast<std::uint32_t>(f); }

struct BatchRun {
    std::vector<float> outputs;
    LaneMask killed = 0;
};

inline BatchRun runBatch(const Executable& exe, const std::vector<float>& inputs, const std::vector<float>& uniforms,
                         BatchSampler* sampler, LaneMask lanes) {
    BatchRun run;
    run.outputs.assign(static_cast<std::size_t>(exe.outputRowCount()) * batchLanes, -12345.0f);
    std::vector<float> scratchStore(exe.scratchFloats() + 16);
    // 64-byte alignment, as the executor's callers promise.
    void* p = scratchStore.data();
    std::size_t space = scratchStore.size() * sizeof(float);
    float* scratch =
        static_cast<float*>(std::align(64, std::max<std::size_t>(exe.scratchFloats(), 1) * sizeof(float), p, space));
    BatchIo io;
    io.inputs = inputs.data();
    io.uniforms = uniforms.data();
    io.outputs = run.outputs.data();
    io.scratch = scratch;
    io.sampler = sampler;
    io.lanes = lanes;
    run.killed = exe.run(io);
    return run;
}

// Runs `program` once through the executor and per lane through the
// interpreter; every output component of every working lane must have the
// same bits, and the kill mask must match.
inline ::testing::AssertionResult matchesInterpreter(const Executable& built, const std::vector<float>& inputs,
                                                     const std::vector<float>& uniforms, LaneMask lanes = allLanes) {
    const Executable* exe = &built;
    const Program& program = built.program();
    ScriptedBatchSampler batchSampler;
    const BatchRun batch = runBatch(*exe, inputs, uniforms, &batchSampler, lanes);
    ScriptedSource source;
    const std::size_t inputFloats = static_cast<std::size_t>(program.inputRegisterCount) * 4;
    for (int l = 0; l < batchLanes; ++l) {
        if (!(lanes >> l & 1u)) continue;
        std::vector<float> laneInputs(inputFloats);
        for (std::size_t r = 0; r < inputFloats; ++r)
            laneInputs[r] = inputs[r * batchLanes + static_cast<std::size_t>(l)];
        const InterpreterResult expected = interpret(program, laneInputs, uniforms, &source);
        if (expected.killed != ((batch.killed >> l & 1u) != 0))
            return ::testing::AssertionFailure() << "lane " << l << ": kill " << expected.killed << " expected";
        for (std::size_t o = 0; o < expected.outputs.size(); ++o)
            for (std::size_t c = 0; c < expected.outputs[o].size(); ++c) {
                const float want = expected.outputs[o][c];
                const float got =
                    batch.outputs[static_cast<std::size_t>(exe->outputRow(o) + static_cast<int>(c)) * batchLanes +
                                  static_cast<std::size_t>(l)];
                // NaN's sign and payload depend on the order the compiler put a
                // commutative operation's operands in, and no operation of the IR
                // tells one NaN from another, so any NaN matches any NaN.
                const bool bothNaN = std::isnan(want) && std::isnan(got);
                if (!bothNaN && bitsOf(want) != bitsOf(got)) {
                    std::ostringstream s;
                    s << "lane " << l << ", output " << o << "." << c << ": executor " << got << " (0x" << std::hex
                      << bitsOf(got) << "), interpreter " << want << " (0x" << bitsOf(want) << std::dec << ")\n"
                      << printProgram(program);
                    return ::testing::AssertionFailure() << s.str();
                }
            }
    }
    if ((batch.killed & ~lanes) != 0) return ::testing::AssertionFailure() << "kill outside the working lanes";
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult matchesInterpreter(const Program& program, const std::vector<float>& inputs,
                                                     const std::vector<float>& uniforms, LaneMask lanes = allLanes) {
    std::string error;
    auto exe = Executable::build(program, &error);
    if (!exe) return ::testing::AssertionFailure() << "build failed: " << error;
    return matchesInterpreter(*exe, inputs, uniforms, lanes);
}

inline std::string readMedia(const std::string& name) {
    std::ifstream in(std::string(COVERMAP_MEDIA_DIR) + "/" + name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace executor_test

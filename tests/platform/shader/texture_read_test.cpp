// Every texture read form of the language, through both executors: what the
// sampler is asked for (the coordinates, the third one, the level of detail
// and its operand, the gradients), recorded lane by lane and compared with a
// double-precision model of the intrinsic's definition.
#include "executor_test_support.h"

#include <functional>
#include <string>

namespace executor_test {
namespace {

// What one lane asked of its sampler, in a form shared by both recorders and the model. Fields
// that a route does not carry keep these defaults, so a request through sample() has w and all
// gradients at zero.
struct Request {
    bool flat = false;  // came through sample(), the 2D route
    float u = 0, v = 0, w = 0;
    SampleLevel level = SampleLevel::Implicit;
    float levelValue = 0;
    std::array<float, 6> gradients{};
};

// Notes each request the interpreter makes. The interpreter runs one pixel at a time, so a program
// with a single read adds one entry per pixel.
class RecordingSource : public SamplerSource {
public:
    std::vector<Request> requests;
    std::array<float, 4> sample(int, float u, float v, std::optional<float> lod) override {
        Request r;
        r.flat = true;
        r.u = u;
        r.v = v;
        // Only the presence of a level tells an explicit read from an implicit one; an explicit
        // level of 0 is still Explicit.
        r.level = lod ? SampleLevel::Explicit : SampleLevel::Implicit;
        r.levelValue = lod.value_or(0.0f);
        requests.push_back(r);
        return {u, v, 0, 1};
    }
    std::array<float, 4> read(int, const TextureReadRequest& q) override {
        Request r;
        r.u = q.u;
        r.v = q.v;
        r.w = q.w;
        r.level = q.level;
        r.levelValue = q.levelValue;
        r.gradients = q.gradients;
        requests.push_back(r);
        // The tests here look at the requests and ignore the shader's color, so the texel only has
        // to be some defined value.
        return {q.u, q.v, q.w, q.levelValue};
    }
};

// The batch counterpart of RecordingSource: one entry per sampler call, holding a request for
// every lane. It ignores the lane mask, which fits the tests here because they run with allLanes.
class RecordingBatch : public BatchSampler {
public:
    std::vector<std::array<Request, batchLanes>> calls;
    void sample(int, const float* u, const float* v, const float* lod, LaneMask, float* out) override {
        // This reference into `calls` is used only until the function returns; a later call may
        // move the vector's storage.
        auto& lanes = calls.emplace_back();
        for (int l = 0; l < batchLanes; ++l) {
            Request& r = lanes[static_cast<std::size_t>(l)];
            r.flat = true;
            r.u = u[l];
            r.v = v[l];
            // The level pointer is null or set for the whole batch, so all lanes of one call get
            // the same kind of level.
            r.level = lod ? SampleLevel::Explicit : SampleLevel::Implicit;
            r.levelValue = lod ? lod[l] : 0.0f;
            // Output is grouped by component: component c of lane l sits at c * batchLanes + l.
            // All four are written, so the program never goes on with stale values.
            for (int c = 0; c < 4; ++c) out[c * batchLanes + l] = 0.0f;
        }
    }
    void read(int, const BatchTextureRead& q, LaneMask, unsigned, float* out) override {
        auto& lanes = calls.emplace_back();
        for (int l = 0; l < batchLanes; ++l) {
            Request& r = lanes[static_cast<std::size_t>(l)];
            r.u = q.u[l];
            r.v = q.v[l];
            r.w = q.w[l];
            r.level = q.level;
            r.levelValue = q.levelValue ? q.levelValue[l] : 0.0f;
            // Each of the six pointers is checked by itself, and a null one is recorded as 0, the
            // value the model gives to axes that a form has no gradient for.
            for (std::size_t g = 0; g < 6; ++g) r.gradients[g] = q.gradients[g] ? q.gradients[g][l] : 0.0f;
            for (int c = 0; c < 4; ++c) out[c * batchLanes + l] = 0.0f;
        }
    }
};

using Vec = std::array<double, 4>;

// The model: what the intrinsic asks for, from TEXCOORD0..2 (a, b, c).
struct ReadCase {
    // An HLSL expression over the sampler s and the inputs a, b and c. The test pastes it after
    // `return`, so it must yield a float4.
    const char* call;
    std::function<Request(const Vec& a, const Vec& b, const Vec& c)> expect;
};

// Rounds to float, so a quotient worked out in double is compared as the float a sampler would
// receive.
float f(double x) { return static_cast<float>(x); }

// Expected request for a form that reaches the sampler through sample(). Passing `lod` makes it
// Explicit; leaving it out makes it Implicit with a level value of 0.
Request flat(double u, double v, std::optional<double> lod = std::nullopt) {
    Request r;
    r.flat = true;
    r.u = f(u);
    r.v = f(v);
    r.level = lod ? SampleLevel::Explicit : SampleLevel::Implicit;
    r.levelValue = lod ? f(*lod) : 0.0f;
    return r;
}

// Expected request for a form that reaches the sampler through read(). `value` is the level or the
// bias, and `g` holds the three x differences followed by the three y differences.
Request full(double u, double v, double w, SampleLevel level, double value = 0, std::array<double, 6> g = {}) {
    Request r;
    r.u = f(u);
    r.v = f(v);
    r.w = f(w);
    r.level = level;
    r.levelValue = f(value);
    for (std::size_t k = 0; k < 6; ++k) r.gradients[k] = f(g[k]);
    return r;
}

// One-dimensional forms are expected as 2D reads with v fixed at 0.5. Plain, lod and projected 1D
// and 2D forms go through sample(), while bias, gradients and all 3D and cube forms need read().
// Swizzled arguments such as a.yx make swapped components show.
const ReadCase kCases[] = {
    {"tex1D(s, a.x)", [](const Vec& a, const Vec&, const Vec&) { return flat(a[0], 0.5); }},
    {"tex1Dlod(s, a)", [](const Vec& a, const Vec&, const Vec&) { return flat(a[0], 0.5, a[3]); }},
    {"tex1Dproj(s, a)", [](const Vec& a, const Vec&, const Vec&) { return flat(f(a[0] / a[3]), 0.5); }},
    {"tex1Dbias(s, a)",
     [](const Vec& a, const Vec&, const Vec&) { return full(a[0], 0.5, 0, SampleLevel::Bias, a[3]); }},
    {"tex1Dgrad(s, a.x, b.x, c.x)",
     [](const Vec& a, const Vec& b, const Vec& c) {
         return full(a[0], 0.5, 0, SampleLevel::Gradients, 0, {b[0], 0, 0, c[0], 0, 0});
     }},
    {"tex1D(s, a.x, b.x, c.x)",
     [](const Vec& a, const Vec& b, const Vec& c) {
         // With two extra arguments tex1D is a gradient read, so it expects the same request as
         // tex1Dgrad.
         return full(a[0], 0.5, 0, SampleLevel::Gradients, 0, {b[0], 0, 0, c[0], 0, 0});
     }},
    {"tex2D(s, a.yx)", [](const Vec& a, const Vec&, const Vec&) { return flat(a[1], a[0]); }},
    {"tex2Dlod(s, a)", [](const Vec& a, const Vec&, const Vec&) { return flat(a[0], a[1], a[3]); }},
    {"tex2Dproj(s, a)", [](const Vec& a, const Vec&, const Vec&) { return flat(f(a[0] / a[3]), f(a[1] / a[3])); }},
    {"tex2Dbias(s, a)",
     [](const Vec& a, const Vec&, const Vec&) { return full(a[0], a[1], 0, SampleLevel::Bias, a[3]); }},
    {"tex2Dgrad(s, a.xy, b.xy, c.xy)",
     [](const Vec& a, const Vec& b, const Vec& c) {
         return full(a[0], a[1], 0, SampleLevel::Gradients, 0, {b[0], b[1], 0, c[0], c[1], 0});
     }},
    {"tex2D(s, a.xy, b.zw, c.yx)",
     [](const Vec& a, const Vec& b, const Vec& c) {
         // The swizzles must reach the gradients too. With b = (1, 2, 3, 4) and c = (5, 6, 7, 8)
         // the expected gradients are {3, 4, 0, 6, 5, 0}.
         return full(a[0], a[1], 0, SampleLevel::Gradients, 0, {b[2], b[3], 0, c[1], c[0], 0});
     }},
    {"tex3D(s, a.xyz)",
     [](const Vec& a, const Vec&, const Vec&) { return full(a[0], a[1], a[2], SampleLevel::Implicit); }},
    {"tex3Dlod(s, a)",
     [](const Vec& a, const Vec&, const Vec&) { return full(a[0], a[1], a[2], SampleLevel::Explicit, a[3]); }},
    {"tex3Dbias(s, a)",
     [](const Vec& a, const Vec&, const Vec&) { return full(a[0], a[1], a[2], SampleLevel::Bias, a[3]); }},
    {"tex3Dproj(s, a)",
     [](const Vec& a, const Vec&, const Vec&) {
         // Projection divides all three coordinates by a.w, so a = (2, 4, 6, 2) asks for (1, 2,
         // 3). The level stays implicit.
         return full(f(a[0] / a[3]), f(a[1] / a[3]), f(a[2] / a[3]), SampleLevel::Implicit);
     }},
    {"tex3Dgrad(s, a.xyz, b.xyz, c.xyz)",
     [](const Vec& a, const Vec& b, const Vec& c) {
         return full(a[0], a[1], a[2], SampleLevel::Gradients, 0, {b[0], b[1], b[2], c[0], c[1], c[2]});
     }},
    {"tex3D(s, a.xyz, b.xyz, c.xyz)",
     [](const Vec& a, const Vec& b, const Vec& c) {
         return full(a[0], a[1], a[2], SampleLevel::Gradients, 0, {b[0], b[1], b[2], c[0], c[1], c[2]});
     }},
    {"texCUBE(s, a.zyx)",
     [](const Vec& a, const Vec&, const Vec&) { return full(a[2], a[1], a[0], SampleLevel::Implicit); }},
    {"texCUBElod(s, a)",
     [](const Vec& a, const Vec&, const Vec&) { return full(a[0], a[1], a[2], SampleLevel::Explicit, a[3]); }},
    {"texCUBEbias(s, a)",
     [](const Vec& a, const Vec&, const Vec&) { return full(a[0], a[1], a[2], SampleLevel::Bias, a[3]); }},
    {"texCUBEproj(s, a)",
     [](const Vec& a, const Vec&, const Vec&) {
         return full(f(a[0] / a[3]), f(a[1] / a[3]), f(a[2] / a[3]), SampleLevel::Implicit);
     }},
    {"texCUBEgrad(s, a.xyz, b.xyz, c.xyz)",
     [](const Vec& a, const Vec& b, const Vec& c) {
         return full(a[0], a[1], a[2], SampleLevel::Gradients, 0, {b[0], b[1], b[2], c[0], c[1], c[2]});
     }},
};

::testing::AssertionResult same(const Request& got, const Request& want, bool implicitGradientsMatter) {
    // Comparing bits tells -0 from 0 and lets a NaN match one with the same bits, neither of which
    // == would do.
    auto bits = [](float x) { return std::bit_cast<std::uint32_t>(x); };
    bool ok =
        got.flat == want.flat && bits(got.u) == bits(want.u) && bits(got.v) == bits(want.v) && got.level == want.level;
    // sample() has no third coordinate, so w is compared only for requests through read().
    if (!want.flat) ok = ok && bits(got.w) == bits(want.w);
    // The level value counts only where the level kind uses it; for implicit and gradient reads it
    // may be anything.
    if (want.level == SampleLevel::Bias || want.level == SampleLevel::Explicit)
        ok = ok && bits(got.levelValue) == bits(want.levelValue);
    // Explicit gradients are always compared. For the other level kinds the caller decides, since
    // those gradients come from neighbouring pixels and not from the call's arguments.
    if (want.level == SampleLevel::Gradients || implicitGradientsMatter)
        for (std::size_t g = 0; g < 6; ++g) ok = ok && bits(got.gradients[g]) == bits(want.gradients[g]);
    if (ok) return ::testing::AssertionSuccess();
    // The gradients are not printed. If all the numbers shown agree, the difference lies there or
    // in digits the stream rounds away.
    return ::testing::AssertionFailure() << "asked for flat " << got.flat << " (" << got.u << ", " << got.v << ", "
                                         << got.w << ") level " << static_cast<int>(got.level) << " value "
                                         << got.levelValue << "; expected flat " << want.flat << " (" << want.u << ", "
                                         << want.v << ", " << want.w << ") level " << static_cast<int>(want.level)
                                         << " value " << want.levelValue;
}

// Each form is compiled into its own program, run once as a batch, and then run lane by lane
// through the interpreter on the same inputs. Both recordings are held against the model, not
// against each other, so an error common to both executors still shows.
TEST(TextureReads, EveryFormAsksItsSamplerWhatItsDefinitionSays) {
    for (const ReadCase& c : kCases) {
        SCOPED_TRACE(c.call);
        const std::string source =
            std::string(
                "sampler s;\nfloat4 PS(float4 a : TEXCOORD0, float4 b : TEXCOORD1, float4 c : TEXCOORD2) : "
                "COLOR0 { return ") +
            c.call + "; }\ntechnique T { pass { PixelShader = compile ps_3_0 PS(); } }";
        CompileOptions options;
        const CompileResult compiled = compileEffect(source, options);
        const Pass* pass = findPass(compiled.effect, "T", 0);
        ASSERT_TRUE(compiled.success && pass && pass->pixelShader) << compiled.messages;
        const Program& program = *pass->pixelShader;
        auto exe = Executable::build(program);
        ASSERT_TRUE(exe);

        // The fixed seed makes every form and every run see the same mix of edge and moderate
        // values.
        const std::vector<float> inputs = laneValues(static_cast<std::size_t>(program.inputRegisterCount) * 4, 7);
        RecordingBatch batch;
        runBatch(*exe, inputs, {}, &batch, allLanes);
        // One read in the source must become exactly one call for the whole batch. The assertion
        // also guards calls[0] below.
        ASSERT_EQ(batch.calls.size(), 1u);
        for (int l = 0; l < batchLanes; ++l) {
            // Inputs are stored with the lanes of one float side by side. If batchLanes were 8,
            // float 5 of lane 3 would be at 5 * 8 + 3 = 43. This gathers one lane into the plain
            // register layout the interpreter takes.
            std::vector<float> laneInputs(static_cast<std::size_t>(program.inputRegisterCount) * 4);
            for (std::size_t r = 0; r < laneInputs.size(); ++r)
                laneInputs[r] = inputs[r * batchLanes + static_cast<std::size_t>(l)];
            // Filled by semantic index, not by register number, so the model does not depend on
            // how the compiler assigns registers. An input without a binding stays zero; the
            // indices must stay within 0 to 2.
            Vec v[3] = {};
            for (const InputBinding& in : program.inputs)
                for (int k = 0; k < 4; ++k)
                    v[in.semantic.index][static_cast<std::size_t>(k)] =
                        laneInputs[static_cast<std::size_t>(in.reg * 4 + k)];
            const Request want = c.expect(v[0], v[1], v[2]);
            // A fresh recorder per lane keeps requests[0] tied to the current lane.
            RecordingSource source;
            interpret(program, laneInputs, {}, &source);
            ASSERT_EQ(source.requests.size(), 1u);
            // A pixel run alone is its own quad: its implicit gradients are v - v.
            EXPECT_TRUE(same(source.requests[0], want, true)) << "interpreter, lane " << l;
            // Passing false leaves gradients of implicit and biased reads out, because lanes of a
            // batch hold unrelated values and their differences are not part of the model.
            EXPECT_TRUE(same(batch.calls[0][static_cast<std::size_t>(l)], want, false)) << "executor, lane " << l;
        }
    }
}

// The interpreter hands implicit and biased reads the quad's differences of
// the coordinates, as Ddx and Ddy see them.
TEST(TextureReads, QuadsGiveImplicitReadsTheirDifferences) {
    // A biased cube read goes through read(), which carries gradients. A plain 2D read would
    // arrive through sample(), where there is nothing to check them on.
    const std::string text =
        "sampler s;\nfloat4 PS(float4 a : TEXCOORD0) : COLOR0 { return texCUBEbias(s, a); }\n"
        "technique T { pass { PixelShader = compile ps_3_0 PS(); } }";
    const CompileResult compiled = compileEffect(text, {});
    const Pass* pass = findPass(compiled.effect, "T", 0);
    ASSERT_TRUE(compiled.success && pass && pass->pixelShader) << compiled.messages;
    const Program& program = *pass->pixelShader;
    // Pixel (x, y) of the quad reads (1 + x, 2 + 3y, 5 + x + 2y).
    std::array<std::vector<float>, 4> inputs;
    for (int p = 0; p < 4; ++p) {
        // Bit 0 of p is x and bit 1 is y, so the pixels run (0, 0), (1, 0), (0, 1), (1, 1).
        const float x = static_cast<float>(p & 1), y = static_cast<float>(p >> 1);
        inputs[static_cast<std::size_t>(p)].assign(static_cast<std::size_t>(program.inputRegisterCount) * 4, 0.0f);
        // The shader declares a single input, so its binding is the first one.
        const int reg = program.inputs[0].reg;
        auto& in = inputs[static_cast<std::size_t>(p)];
        in[static_cast<std::size_t>(reg * 4)] = 1 + x;
        in[static_cast<std::size_t>(reg * 4 + 1)] = 2 + 3 * y;
        in[static_cast<std::size_t>(reg * 4 + 2)] = 5 + x + 2 * y;
        // The fourth component is the bias. It is the same in all four pixels, so each request
        // must report 0.25.
        in[static_cast<std::size_t>(reg * 4 + 3)] = 0.25f;
    }
    RecordingSource source;
    interpretQuad(program, {inputs[0], inputs[1], inputs[2], inputs[3]}, {}, &source);
    // One read in each of the four pixels.
    ASSERT_EQ(source.requests.size(), 4u);
    for (const Request& r : source.requests) {
        EXPECT_EQ(r.level, SampleLevel::Bias);
        EXPECT_EQ(r.levelValue, 0.25f);
        // A step in x takes (1, 2, 5) to (2, 2, 6), a difference of (1, 0, 1); a step in y takes
        // it to (1, 5, 7), a difference of (0, 3, 2). The coordinates are linear in x and y, so
        // all four pixels share these values, and such small whole numbers subtract exactly, so ==
        // is enough.
        const std::array<float, 6> want = {1, 0, 1, 0, 3, 2};
        EXPECT_EQ(r.gradients, want);
    }
}

}  // namespace
}  // namespace executor_test

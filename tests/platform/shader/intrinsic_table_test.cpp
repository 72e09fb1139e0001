// The intrinsics over tables of inputs with their edges (zeros of both signs,
// negatives, infinities, NaN, denormals, huge values), each compiled into a
// pixel program and run through the batch executor and the interpreter
// (which must agree bit for bit), the interpreter's result then held against
// a double-precision model of the function.
#include "executor_test_support.h"

#include <cmath>
#include <functional>
#include <limits>

namespace {

using namespace executor_test;
using shader_test::setInput;
using shader_test::setUniform;

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// Takes the pixel shader from pass 0 of technique T. The returned reference points into `keep`, so
// the caller has to hold `keep` for as long as it uses the program. A failed compile is reported
// here together with the source, and an empty program comes back instead of a null dereference, so
// the caller carries on running.
const Program& compilePixel(const std::string& source, CompileResult& keep) {
    CompileOptions options;
    options.fileName = "intrinsic.fx";
    keep = compileEffect(source, options);
    // Static, because the function returns a reference to it after its own locals are gone.
    static const Program empty;
    const Pass* pass = findPass(keep.effect, "T", 0);
    EXPECT_TRUE(keep.success && pass && pass->pixelShader) << source << "\n" << keep.messages;
    return keep.success && pass && pass->pixelShader ? *pass->pixelShader : empty;
}

// Runs `program` on one lane per row of `rows` (TEXCOORD0..2 from the row's
// three float4s), checks that the executor matches the interpreter, and
// returns the interpreter's first output per row.
std::vector<std::vector<float>> runRows(const Program& program,
                                        const std::vector<std::array<std::array<float, 4>, 3>>& rows) {
    std::vector<std::vector<float>> results;
    ScriptedSource source;
    // One turn per batch. The last batch may be partly filled, and then only the lanes that
    // received a row get a bit in `mask`. Results are appended in row order, so results[k] belongs
    // to rows[k] whatever the batch size.
    for (std::size_t start = 0; start < rows.size(); start += batchLanes) {
        const std::size_t inputFloats = static_cast<std::size_t>(program.inputRegisterCount) * 4;
        // Starts at zero so that lanes without a row still hold defined values when the whole
        // array is handed over.
        std::vector<float> lanes(inputFloats * batchLanes, 0.0f);
        LaneMask mask = 0;
        for (int l = 0; l < batchLanes && start + static_cast<std::size_t>(l) < rows.size(); ++l) {
            mask |= 1u << l;
            std::vector<float> registers;
            for (int t = 0; t < 3; ++t) {
                const auto& v = rows[start + static_cast<std::size_t>(l)][static_cast<std::size_t>(t)];
                setInput(program, registers, "TEXCOORD", t, {v[0], v[1], v[2], v[3]});
            }
            // The batch keeps each input float of all lanes side by side, while the interpreter
            // takes one pixel's registers in a run. Float r of lane l therefore goes to r *
            // batchLanes + l: the y of register 0 for lane 2 lands at batchLanes + 2.
            for (std::size_t r = 0; r < inputFloats; ++r)
                lanes[r * batchLanes + static_cast<std::size_t>(l)] = registers[r];
            results.push_back(interpret(program, registers, {}, &source).outputs.at(0));
        }
        // The comparison waits until the batch is full, since one executor run covers every lane
        // set in the mask.
        EXPECT_TRUE(matchesInterpreter(program, lanes, {}, mask));
    }
    return results;
}

// Within a few float roundings of the double model; infinities and NaN exactly.
::testing::AssertionResult close(double want, float got, double ulps = 4) {
    // NaN needs its own branch, because every comparison with it is false and the tolerance test
    // below could not accept it.
    if (std::isnan(want))
        return std::isnan(got) ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << got << " is not NaN";
    // A finite double too large for a float must come out as infinity of the same sign. The
    // model's cosh(100), about 1.3e43, therefore expects +infinity from the shader.
    if (std::isinf(want) || std::fabs(want) > std::numeric_limits<float>::max()) {
        const double w = std::isinf(want) ? want : std::copysign(std::numeric_limits<double>::infinity(), want);
        return static_cast<double>(got) == w ? ::testing::AssertionSuccess()
                                             : ::testing::AssertionFailure() << got << " for " << want;
    }
    // The tolerance scales with the expected value: at 4 ulps and a want of 1 it is about 4.8e-7.
    // The added 1e-37 is a floor that also holds when ulps is 0, so a result of 0 is accepted
    // where the model gives the denormal 1e-40. The two zeros differ by nothing, so the sign of a
    // zero is not checked.
    const double tolerance = ulps * std::numeric_limits<float>::epsilon() * std::fabs(want) + 1e-37;
    if (std::fabs(static_cast<double>(got) - want) <= tolerance) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << got << " for " << want;
}

const std::vector<float>& edgeInputs() {
    static const std::vector<float> values = {0.0f,   -0.0f,  1.0f,    -1.0f, 0.5f,   -0.5f,     2.5f,    -2.5f,
                                              3.5f,   0.25f,  -0.999f, 7.75f, -13.0f, 1e-40f,    -1e-30f, 1e30f,
                                              -3e38f, 100.0f, inf,     -inf,  nan,    0.7853982f};
    return values;
}

// One function of one argument. `name` is pasted into the shader source as the call, `model`
// computes the expected value in double, and `ulps` goes to close(), where 0 asks for the exact
// result apart from its tiny floor.
struct UnaryCase {
    const char* name;
    std::function<double(double)> model;
    double ulps = 4;
    bool finiteOnly = false;  // the language leaves infinities and NaN undefined
};

TEST(IntrinsicTable, UnaryFunctionsMatchTheDoubleModel) {
    // The exact rows depend on edge behaviour. nearbyint rounds ties to even in the default
    // rounding mode, so 2.5 gives 2 and 3.5 gives 4. In the sign model NaN fails both comparisons
    // and ends as 0. The scaling in degrees cannot overflow in double, so a 3e38 input yields a
    // finite value above the float range, which close() turns into an expected infinity.
    const std::vector<UnaryCase> cases = {
        {"tan", [](double x) { return std::tan(x); }},
        {"asin", [](double x) { return std::asin(x); }},
        {"acos", [](double x) { return std::acos(x); }},
        {"atan", [](double x) { return std::atan(x); }},
        {"sinh", [](double x) { return std::sinh(x); }},
        {"cosh", [](double x) { return std::cosh(x); }},
        {"tanh", [](double x) { return std::tanh(x); }},
        {"round", [](double x) { return std::nearbyint(x); }, 0},
        {"trunc", [](double x) { return std::trunc(x); }, 0},
        {"degrees", [](double x) { return x * 180.0 / 3.14159265358979323846; }, 2},
        {"radians", [](double x) { return x * 3.14159265358979323846 / 180.0; }, 2},
        {"log10", [](double x) { return std::log10(x); }, 4},
        {"sign", [](double x) { return x > 0   ? 1.0
                                       : x < 0 ? -1.0
                                               : 0.0; }, 0},
        {"isnan", [](double x) { return std::isnan(x) ? 1.0 : 0.0; }, 0},
        {"isinf", [](double x) { return std::isinf(x) ? 1.0 : 0.0; }, 0},
        {"isfinite", [](double x) { return std::isfinite(x) ? 1.0 : 0.0; }, 0},
        {"frac", [](double x) { return x - std::floor(x); }, 1, true},
    };
    for (const UnaryCase& c : cases) {
        SCOPED_TRACE(c.name);
        CompileResult keep;
        const Program& program =
            compilePixel(std::string("float4 PS(float4 a : TEXCOORD0) : COLOR0 { return ") + c.name +
                             "(a); }\ntechnique T { pass { PixelShader = compile ps_2_0 PS(); } }",
                         keep);
        std::vector<std::array<std::array<float, 4>, 3>> rows;
        std::vector<float> used;
        for (float x : edgeInputs()) {
            // Testing x alone is enough: for each finite entry of the list, the negated, halved
            // and incremented values built from it are finite too.
            if (c.finiteOnly && !std::isfinite(x)) continue;
            // One vector call tests four related inputs. For x = -1 the lane receives (-1, 1,
            // -0.5, 0), so both signs and a value shifted by one are covered without more rows.
            rows.push_back({{{x, -x, x * 0.5f, x + 1.0f}, {}, {}}});
            used.push_back(x);
        }
        const auto results = runRows(program, rows);
        ASSERT_EQ(results.size(), rows.size());
        for (std::size_t k = 0; k < rows.size(); ++k)
            for (int comp = 0; comp < 4; ++comp) {
                // The model is given the very float the shader received, widened to double, so
                // rounding in x * 0.5f or x + 1.0f is not counted as an error of the function.
                const float x = rows[k][0][static_cast<std::size_t>(comp)];
                EXPECT_TRUE(close(c.model(x), results[k][static_cast<std::size_t>(comp)], c.ulps)) << "x = " << x;
            }
    }
}

TEST(IntrinsicTable, BinaryAndTernaryFunctionsMatchTheDoubleModel) {
    // The model always takes three arguments so that one table can hold both kinds of function;
    // the binary ones ignore the third. Arguments keep the order of the call, so in step(a, b) the
    // edge comes first and the tested value second.
    struct Case {
        const char* call;
        std::function<double(double, double, double)> model;
        double ulps = 4;
    };
    const std::vector<Case> cases = {
        {"atan2(a, b)", [](double y, double x, double) { return std::atan2(y, x); }},
        {"ldexp(a, b)", [](double x, double e, double) { return x * std::exp2(e); }, 2},
        {"mad(a, b, c)",
         [](double x, double y, double z) {
             // The product is rounded to float before the addition, so the model describes a
             // multiply followed by a separate add. With the product kept in double it would
             // behave like a fused operation, and results would differ wherever the sum cancels
             // most of the product or the product alone overflows.
             return static_cast<double>(static_cast<float>(x) * static_cast<float>(y)) + z;
         },
         1},
        {"fmod(a, b)", [](double x, double y, double) { return std::fmod(x, y); }, 0},
        {"step(a, b)", [](double e, double x, double) { return x >= e ? 1.0 : 0.0; }, 0},
    };
    const std::vector<float> ys = {0.0f, -0.0f, 1.0f, -1.0f, 3.0f, -2.5f, inf, -inf, nan, 1e-40f};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        CompileResult keep;
        const Program& program =
            compilePixel(std::string("float4 PS(float4 a : TEXCOORD0, float4 b : TEXCOORD1, float4 c : TEXCOORD2)"
                                     " : COLOR0 { return ") +
                             c.call + "; }\ntechnique T { pass { PixelShader = compile ps_2_0 PS(); } }",
                         keep);
        std::vector<std::array<std::array<float, 4>, 3>> rows;
        // Each input meets all ten values of `ys` in four rows, k being 0, 3, 6 and 9. The last
        // row wraps around and takes ys[9], ys[0] and ys[1]. The second of the three is paired
        // with x and the third with -x, while the fourth component always uses 2 as its second
        // argument. With 22 inputs this makes 88 rows.
        for (float x : edgeInputs())
            for (std::size_t k = 0; k < ys.size(); k += 3)
                rows.push_back({{{x, x, -x, x},
                                 {ys[k], ys[(k + 1) % ys.size()], ys[(k + 2) % ys.size()], 2.0f},
                                 {0.5f, -x, ys[k], 1.0f}}});
        const auto results = runRows(program, rows);
        ASSERT_EQ(results.size(), rows.size());
        for (std::size_t k = 0; k < rows.size(); ++k)
            for (std::size_t comp = 0; comp < 4; ++comp) {
                const double want = c.model(rows[k][0][comp], rows[k][1][comp], rows[k][2][comp]);
                EXPECT_TRUE(close(want, results[k][comp], c.ulps))
                    << rows[k][0][comp] << ", " << rows[k][1][comp] << ", " << rows[k][2][comp];
            }
    }
}

// Out parameters: the parts written back and the value returned.
TEST(IntrinsicTable, FunctionsWithOutParametersSplitTheirArgument) {
    CompileResult keep;
    const Program& program = compilePixel(R"(
float4 PS(float4 a : TEXCOORD0, out float4 whole : COLOR1, out float4 exponent : COLOR2, out float4 sines : COLOR3) : COLOR0 {
    float4 fraction = modf(a, whole);
    float4 mantissa = frexp(a, exponent);
    float2 s, c;
    sincos(a.xy, s, c);
    sines = float4(s, c);
    return float4(fraction.x, mantissa.x, mantissa.y, mantissa.z);
}
technique T { pass { PixelShader = compile ps_2_0 PS(); } })",
                                          keep);
    // The checks below index the outputs by position: 0 is the returned colour, 1 the whole part,
    // 2 the exponent and 3 the sines and cosines. A different count would make those indices
    // meaningless, so the test stops here.
    ASSERT_EQ(program.outputs.size(), 4u);
    std::vector<std::array<std::array<float, 4>, 3>> rows;
    // Infinities and NaN are left out, since std::frexp does not specify the exponent it stores
    // for them.
    for (float x : edgeInputs())
        if (std::isfinite(x)) rows.push_back({{{x, x * 0.25f, -x, 0.0f}, {}, {}}});
    ScriptedSource source;
    for (const auto& row : rows) {
        std::vector<float> registers;
        setInput(program, registers, "TEXCOORD", 0, {row[0][0], row[0][1], row[0][2], row[0][3]});
        const InterpreterResult out = interpret(program, registers, {}, &source);
        const float x = row[0][0];
        SCOPED_TRACE(x);
        double whole = 0;
        // std::modf fills `whole` as it returns the fraction, so this line has to come before the
        // next one. For -2.5 the pair is -0.5 and -2, both parts keeping the sign of the argument.
        EXPECT_TRUE(close(std::modf(x, &whole), out.outputs[0][0], 0));
        EXPECT_TRUE(close(whole, out.outputs[1][0], 0));
        for (std::size_t comp = 0; comp < 3; ++comp) {
            int e = 0;
            // The mantissa lies in [0.5, 1) in magnitude, so 2.5 splits into 0.625 and exponent 2.
            // Denormals have to be normalised as well: 1e-40 is expected as about 0.54 with
            // exponent -132. Zero gives 0 for both.
            const double m = std::frexp(static_cast<double>(row[0][comp]), &e);
            EXPECT_TRUE(close(m, out.outputs[0][comp + 1], 0)) << "mantissa of " << row[0][comp];
            EXPECT_TRUE(close(e, out.outputs[2][comp], 0)) << "exponent of " << row[0][comp];
        }
        // `sines` holds sin(a.x), sin(a.y), cos(a.x), cos(a.y). Component 0 therefore belongs to
        // x, and component 3 to the second input, x * 0.25.
        EXPECT_TRUE(close(std::sin(static_cast<double>(x)), out.outputs[3][0], 8));
        EXPECT_TRUE(close(std::cos(static_cast<double>(row[0][1])), out.outputs[3][3], 8));
    }
    // The values were checked above, so the result is dropped; this call is made for its
    // comparison of the batch executor with the interpreter.
    runRows(program, rows);
}

// Vector and matrix intrinsics against formulas worked out in double.
TEST(IntrinsicTable, GeometricAndMatrixFunctionsMatchTheDoubleModel) {
    struct Case {
        const char* body;
        std::vector<double> expected;
    };
    // Worked by hand. For refract with eta 0.5 the dot product is -0.8, the term under the root is
    // 1 - 0.25 * 0.36 = 0.91, and the result is (0.3, -sqrt(0.91)). With eta 1.5 and a dot product
    // of -0.6 that term is 1 - 2.25 * 0.64 = -0.44, hence zero. The 4 x 4 determinant is the
    // product of its two blocks, -2 * -2. D3DCOLORtoUBYTE4 swaps x and z and drops the fraction,
    // so 0.5 becomes 127.
    const std::vector<Case> cases = {
        {"return reflect(float3(1, -1, 0), float3(0, 1, 0)).xyzz;", {1, 1, 0, 0}},
        {"return reflect(float3(0.6, -0.8, 0), normalize(float3(1, 1, 0))).xyzz;", {0.8, -0.6, 0, 0}},
        // Straight through at eta 1; total internal reflection gives zero.
        {"return refract(float3(0.6, -0.8, 0), float3(0, 1, 0), 1).xyzz;", {0.6, -0.8, 0, 0}},
        {"return refract(float3(0.8, -0.6, 0), float3(0, 1, 0), 1.5).xyzz;", {0, 0, 0, 0}},
        {"return refract(float3(0.6, -0.8, 0), float3(0, 1, 0), 0.5).xyzz;", {0.3, -std::sqrt(1 - 0.25 * 0.36), 0, 0}},
        {"return faceforward(float3(0, 0, 1), float3(0, 0, -1), float3(0, 0, 1)).xyzz;", {0, 0, 1, 1}},
        {"return faceforward(float3(0, 0, 1), float3(0, 0, 1), float3(0, 0, 1)).xyzz;", {0, 0, -1, -1}},
        {"return lit(0.5, 0.25, 2);", {1, 0.5, 0.0625, 1}},
        {"return lit(-0.5, 0.25, 2);", {1, 0, 0, 1}},
        {"return lit(0.5, -0.25, 2);", {1, 0.5, 0, 1}},
        {"return dst(float4(1, 4, 4, 0.25), float4(1, 2, 4, 0.5));", {1, 8, 4, 0.5}},
        {"return float4(determinant(float2x2(1, 2, 3, 4)), determinant(float3x3(2, 0, 0, 0, 3, 0, 1, 1, 4)), 0, 0);",
         {-2, 24, 0, 0}},
        {"return determinant(float4x4(1, 2, 0, 0, 3, 4, 0, 0, 0, 0, 5, 6, 0, 0, 7, 8)).xxxx;", {4, 4, 4, 4}},
        {"float3x2 m = {1, 2, 3, 4, 5, 6}; float2x3 t = transpose(m); return float4(t[0], t[1].x);", {1, 3, 5, 2}},
        {"return float4(all(float3(1, 2, 0)), any(float3(0, 0, -1)), all(float2(1, 1)), any(float2(0, 0)));",
         {0, 1, 1, 0}},
        {"return float4(D3DCOLORtoUBYTE4(float4(1, 0.5, 0, 0.25)));", {0, 127, 255, 63}},
        {"return float4(sign(int2(-3, 0)), sign(float2(2.5, -0.0)));", {-1, 0, 1, 0}},
        {"return float4(cross(float3(1, 0, 0), float3(0, 1, 0)), length(float2(3, 4)));", {0, 0, 1, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        CompileResult keep;
        const Program& program = compilePixel(std::string("float4 PS(float4 a : TEXCOORD0) : COLOR0 { ") + c.body +
                                                  " }\ntechnique T { pass { PixelShader = compile ps_2_0 PS(); } }",
                                              keep);
        // A single row of zeros is enough, because none of the bodies reads `a`.
        const auto results = runRows(program, {{{{0, 0, 0, 0}, {}, {}}}});
        ASSERT_EQ(results.size(), 1u);
        ASSERT_EQ(results[0].size(), c.expected.size());
        for (std::size_t k = 0; k < c.expected.size(); ++k)
            EXPECT_TRUE(close(c.expected[k], results[0][k], 4)) << "component " << k;
    }
}

// The same functions of values the compiler cannot fold, so the executors
// compute them per lane: reflect and refract of input vectors.
TEST(IntrinsicTable, GeometricFunctionsOfLaneValuesMatchTheModel) {
    CompileResult keep;
    const Program& program = compilePixel(R"(
float4 PS(float4 i : TEXCOORD0, float4 n : TEXCOORD1, float4 e : TEXCOORD2) : COLOR0 {
    return float4(reflect(i.xyz, n.xyz).x, refract(i.xyz, n.xyz, e.x).xy, faceforward(n.xyz, i.xyz, n.xyz).z);
}
technique T { pass { PixelShader = compile ps_2_0 PS(); } })",
                                          keep);
    std::vector<std::array<std::array<float, 4>, 3>> rows;
    Random random(17);
    for (int k = 0; k < 40; ++k) {
        double i[3], n[3], li = 0, ln = 0;
        for (int c = 0; c < 3; ++c) {
            i[c] = random.between(-1, 1);
            n[c] = random.between(-1, 1);
            li += i[c] * i[c];
            ln += n[c] * n[c];
        }
        // The formulas hold for unit vectors, so both are normalised in double and only then
        // rounded to float. The row's remaining floats stay zero.
        std::array<std::array<float, 4>, 3> row{};
        for (std::size_t c = 0; c < 3; ++c) {
            row[0][c] = static_cast<float>(i[c] / std::sqrt(li));
            row[1][c] = static_cast<float>(n[c] / std::sqrt(ln));
        }
        // Total internal reflection needs eta above 1. With 0.6 the term under the root never
        // falls below 0.64, while with 1.3 it turns negative once the dot product is within about
        // 0.64 of zero, so alternating the two values allows for both branches.
        row[2][0] = k % 2 ? 0.6f : 1.3f;
        rows.push_back(row);
    }
    const auto results = runRows(program, rows);
    ASSERT_EQ(results.size(), rows.size());
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const auto& i = rows[k][0];
        const auto& n = rows[k][1];
        const double eta = rows[k][2][0];
        const double d =
            static_cast<double>(i[0]) * n[0] + static_cast<double>(i[1]) * n[1] + static_cast<double>(i[2]) * n[2];
        // This is the squared cosine of the refracted ray. A negative value means no such ray
        // exists, and the expected vector is then zero.
        const double kk = 1 - eta * eta * (1 - d * d);
        const double refract0 = kk < 0 ? 0 : eta * i[0] - (eta * d + std::sqrt(kk)) * n[0];
        const double refract1 = kk < 0 ? 0 : eta * i[1] - (eta * d + std::sqrt(kk)) * n[1];
        // Differences of nearly equal products lose digits: compare absolutely.
        EXPECT_NEAR(results[k][0], i[0] - 2 * d * n[0], 1e-5);
        EXPECT_NEAR(results[k][1], refract0, 1e-5);
        EXPECT_NEAR(results[k][2], refract1, 1e-5);
        // Compared exactly, because faceforward only picks a sign and does no rounding. A dot
        // product of exactly 0 counts as not facing and gives the negated normal.
        EXPECT_EQ(results[k][3], d < 0 ? n[2] : -n[2]);
    }
}

TEST(IntrinsicTable, ClipDiscardsWhereAnyComponentIsNegative) {
    CompileResult keep;
    const Program& program = compilePixel(R"(
float4 PS(float4 a : TEXCOORD0) : COLOR0 { clip(a.xyz); return a; }
technique T { pass { PixelShader = compile ps_2_0 PS(); } })",
                                          keep);
    struct Case {
        std::array<float, 4> a;
        bool killed;
    };
    // Only x, y and z are clipped, so the -1 in w of the first case does not kill. Negative zero
    // is not below zero, and NaN fails the comparison, so both survive, whereas -1e-30 is enough
    // to discard the pixel.
    const std::vector<Case> cases = {{{0, 0, 0, -1}, false},  {{1, 2, -0.0f, 5}, false}, {{1, -1e-30f, 3, 0}, true},
                                     {{-inf, 0, 0, 0}, true}, {{nan, 1, 1, 1}, false},   {{0, 0, -2, 0}, true}};
    ScriptedSource source;
    std::vector<float> lanes(static_cast<std::size_t>(program.inputRegisterCount) * 4 * batchLanes, 0.0f);
    for (std::size_t k = 0; k < cases.size(); ++k) {
        std::vector<float> registers;
        setInput(program, registers, "TEXCOORD", 0, {cases[k].a[0], cases[k].a[1], cases[k].a[2], cases[k].a[3]});
        EXPECT_EQ(interpret(program, registers, {}, &source).killed, cases[k].killed) << k;
        // Case k becomes lane k, so the table may not hold more cases than a batch has lanes.
        for (std::size_t r = 0; r < registers.size(); ++r) lanes[r * batchLanes + k] = registers[r];
    }
    // Six cases give the mask 0x3f, one bit for each filled lane.
    EXPECT_TRUE(matchesInterpreter(program, lanes, {}, (1u << cases.size()) - 1));
}

// Derivatives across each 2 x 2 quad of a batch: the executor's lanes 4q +
// 2dy + dx against the interpreter running the same quad in step, and both
// against the differences worked out by hand.
TEST(IntrinsicTable, DerivativesAreDifferencesAcrossTheQuad) {
    CompileResult keep;
    const Program& program = compilePixel(R"(
float k;
float4 PS(float2 uv : TEXCOORD0) : COLOR0 {
    float f = uv.x * uv.x + 3 * uv.y;
    return float4(ddx(f), ddy(f), fwidth(uv * 2).x, ddx(k) + ddy(uv.x));
}
technique T { pass { PixelShader = compile ps_2_0 PS(); } })",
                                          keep);
    std::vector<float> lanes(static_cast<std::size_t>(program.inputRegisterCount) * 4 * batchLanes, 0.0f);
    std::vector<float> uniforms;
    setUniform(program, uniforms, "k", {5});
    std::vector<std::array<float, 2>> uv(batchLanes);
    Random random(3);
    for (int l = 0; l < batchLanes; ++l) {
        uv[static_cast<std::size_t>(l)] = {random.between(-4, 4), random.between(-4, 4)};
        std::vector<float> registers;
        setInput(program, registers, "TEXCOORD", 0,
                 {uv[static_cast<std::size_t>(l)][0], uv[static_cast<std::size_t>(l)][1]});
        for (std::size_t r = 0; r < registers.size(); ++r)
            lanes[r * batchLanes + static_cast<std::size_t>(l)] = registers[r];
    }
    std::string error;
    auto exe = Executable::build(program, &error);
    ASSERT_TRUE(exe) << error;
    ScriptedBatchSampler batchSampler;
    // Every lane is enabled, so each quad has all four of its pixels to take differences from.
    const BatchRun batch = runBatch(*exe, lanes, uniforms, &batchSampler, allLanes);
    ScriptedSource source;
    for (int q = 0; q < batchLanes / 4; ++q) {
        std::array<std::vector<float>, 4> registers;
        std::array<std::span<const float>, 4> spans;
        for (int p = 0; p < 4; ++p) {
            const auto& t = uv[static_cast<std::size_t>(4 * q + p)];
            setInput(program, registers[static_cast<std::size_t>(p)], "TEXCOORD", 0, {t[0], t[1]});
            // The span only views the vector, so it is taken after setInput has filled it, and
            // `registers` must stay untouched until interpretQuad returns.
            spans[static_cast<std::size_t>(p)] = registers[static_cast<std::size_t>(p)];
        }
        const auto quad = interpretQuad(program, spans, uniforms, &source);
        auto f = [&](int p) {
            const auto& t = uv[static_cast<std::size_t>(4 * q + p)];
            return t[0] * t[0] + 3 * t[1];
        };
        auto at = [&](int p, int c) { return uv[static_cast<std::size_t>(4 * q + p)][static_cast<std::size_t>(c)]; };
        for (int p = 0; p < 4; ++p) {
            SCOPED_TRACE(4 * q + p);
            // Clearing bit 0 gives the left pixel of the same row, and clearing bit 1 the top
            // pixel of the same column. For p = 3 these are pixels 2 and 1, so ddx is f(3) - f(2)
            // and ddy is f(3) - f(1): each row and each column has its own difference.
            const int left = p & ~1, top = p & ~2;
            // The uniform k is the same in all four pixels, so ddx(k) adds nothing and the last
            // component is just ddy(uv.x). fwidth is the sum of the two absolute differences.
            const std::vector<double> want = {
                f(left | 1) - f(left), f(top | 2) - f(top),
                std::fabs(2 * at(left | 1, 0) - 2 * at(left, 0)) + std::fabs(2 * at(top | 2, 0) - 2 * at(top, 0)),
                at(top | 2, 0) - at(top, 0)};
            for (std::size_t c = 0; c < 4; ++c) {
                const float got = quad[static_cast<std::size_t>(p)].outputs.at(0)[c];
                EXPECT_NEAR(got, want[c], 1e-4 * (1 + std::fabs(want[c]))) << "component " << c;
                // outputRow(0) is the row where output 0 starts. Its components follow in
                // consecutive rows of batchLanes floats, and the lane selects the column.
                const float lane = batch.outputs[static_cast<std::size_t>(exe->outputRow(0)) * batchLanes +
                                                 c * batchLanes + static_cast<std::size_t>(4 * q + p)];
                EXPECT_EQ(bitsOf(lane), bitsOf(got)) << "executor, component " << c;
            }
        }
    }
    // One pixel alone is a quad of four alike: its differences are zero.
    std::vector<float> one;
    setInput(program, one, "TEXCOORD", 0, {1.5f, -2});
    EXPECT_EQ(interpret(program, one, uniforms, &source).outputs.at(0), (std::vector<float>{0, 0, 0, 0}));
}

}  // namespace

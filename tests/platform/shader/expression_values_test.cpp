// Expression values through the reference interpreter: swizzles and write
// masks, implicit conversions, row-vector matrix products, intrinsics at edge
// values, control flow turned into selects, and texture reads.
#include "shader_test_support.h"

#include <cmath>

namespace {

using namespace shader_test;

// Checks shader expressions against numbers worked out by hand. Each ValueCase pairs a return type
// and function body with the expected components, and expectValues has runPixelBody compile and
// run it, then compares the colour. Tests with fixed operands pass no uniforms; those that need a
// condition, index or matrix known only at run time declare a global and supply its value.
// Warnings and kills are not part of a ValueCase, so those tests call runPixelBody directly and
// inspect the PixelRun.
struct ValueCase {
    const char* type;
    // Not owned: the text has to outlive the expectValues call that reads it.
    const char* body;
    std::vector<float> expected;
    // The default of 0 demands equality, though 0 and -0 still count as equal. Cases whose result
    // depends on rounding set a small bound.
    float tolerance = 0.0f;
};

void expectValues(const std::vector<ValueCase>& cases, const std::string& globals = {},
                  const std::map<std::string, std::vector<float>>& uniforms = {}) {
    for (const ValueCase& c : cases) {
        // Adds the body to any failure reported below, as the cases share the same assertion
        // lines.
        SCOPED_TRACE(c.body);
        PixelRun run = runPixelBody(c.type, c.body, globals, uniforms);
        // Leaves expectValues at the first body that does not compile, so the later cases of that
        // call are not run.
        ASSERT_TRUE(run.compiled) << run.messages;
        // Guards the indexing below and also checks that the return type yields the expected
        // number of components.
        ASSERT_EQ(run.color.size(), c.expected.size());
        for (std::size_t k = 0; k < c.expected.size(); ++k)
            EXPECT_NEAR(run.color[k], c.expected[k], c.tolerance) << "component " << k;
    }
}

// Swizzles chain from left to right: v.zw is (3, 4), and .yx of that is (4, 3). The _m names count
// rows and columns from zero, so _m12 is 6 and _m20 is 7, while the plain _11 form counts from one
// and reads the diagonal 1, 5, 9.
TEST(ExpressionValues, SwizzlesReadComponentsInAnyOrder) {
    expectValues({
        {"float4", "return float4(1, 2, 3, 4).wzyx;", {4, 3, 2, 1}},
        {"float3", "float4 v = float4(1, 2, 3, 4); return v.xxy;", {1, 1, 2}},
        {"float4", "float4 c = float4(5, 6, 7, 8); return c.abgr;", {8, 7, 6, 5}},
        {"float3", "float s = 2.5; return s.xxx;", {2.5f, 2.5f, 2.5f}},
        {"float2", "float4 v = float4(1, 2, 3, 4); return v.zw.yx;", {4, 3}},
        {"float2", "float3x3 m = {1, 2, 3, 4, 5, 6, 7, 8, 9}; return m._m12_m20;", {6, 7}},
        {"float3", "float3x3 m = {1, 2, 3, 4, 5, 6, 7, 8, 9}; return m._11_22_33;", {1, 5, 9}},
        {"float3", "float3x3 m = {1, 2, 3, 4, 5, 6, 7, 8, 9}; return m[2];", {7, 8, 9}},
    });
}

// The mask's order decides which value goes where: v.zx = float2(7, 8) puts 7 in z and 8 in x. A
// masked swizzle can be masked again, and a matrix takes writes by element or by whole row.
TEST(ExpressionValues, WriteMasksChangeOnlyTheirComponents) {
    expectValues({
        {"float4", "float4 v = 0; v.yw = float2(5, 6); return v;", {0, 5, 0, 6}},
        {"float4", "float4 v = 1; v.zx = float2(7, 8); return v;", {8, 1, 7, 1}},
        {"float4", "float4 v = float4(1, 2, 3, 4); v.g += 10; return v;", {1, 12, 3, 4}},
        {"float4", "float4 v = 0; v.xy.y = 3; return v;", {0, 3, 0, 0}},
        {"float4", "float2x2 m = 0; m._m01 = 9; m[1] = float2(4, 5); return float4(m[0], m[1]);", {0, 9, 4, 5}},
        {"float2", "float a[3] = {1, 2, 3}; a[1] = 20; return float2(a[1], a[2]);", {20, 3}},
    });
}

// The operands choose the arithmetic, not the destination: 7 / 2 is 3 even when stored in a float,
// and one float operand makes it 3.5. Casts truncate toward zero, so 2.9 and -2.9 give 2 and -2,
// which sum to 0. The remainder takes the dividend's sign, and true + true adds as numbers.
TEST(ExpressionValues, ImplicitConversionsPromoteTruncateAndChangeBase) {
    expectValues({
        {"float3", "float3 v = 2; return v;", {2, 2, 2}},
        {"float2", "float2 v = float4(1, 2, 3, 4); return v;", {1, 2}},
        {"float", "int a = 7 / 2; return a;", {3}},
        {"float", "float f = 7 / 2; return f;", {3}},
        {"float", "return 7 / 2.0;", {3.5f}},
        {"float", "int i = -7 % 3; return i;", {-1}},
        {"float", "return (int)2.9 + (int)-2.9;", {0}},
        {"float", "bool b = 3; return b ? 1 : 2;", {1}},
        {"float", "return true + true;", {2}},
        {"float4", "return float4(float2(1, 2), 3, 4) + 1;", {2, 3, 4, 5}},
        {"float3", "return float3(1, 2, 3) * float4(2, 2, 2, 9);", {2, 4, 6}},
        {"float", "int2 v = int2(5, 6); return v.x / v.y;", {0}},
        {"float", "half h = 0.5; return h * 4;", {2}},
    });
}

TEST(ExpressionValues, ImplicitTruncationWarns) {
    PixelRun run = runPixelBody("float2", "float2 v = float4(1, 2, 3, 4); return v;");
    ASSERT_TRUE(run.compiled) << run.messages;
    // The whole text is compared, so a second warning would fail as well. Column 12 is where
    // float4 starts in the body, after the eleven characters of "float2 v = ".
    EXPECT_EQ(run.messages, "expr.fx(3,12): warning: implicit truncation of vector type\n");
}

TEST(ExpressionValues, MatrixProductsUseTheRowVectorConvention) {
    // Rows are (1, 2) and (3, 4). A vector on the left gives (1+3, 2+4) = (4, 6); on the right it
    // gives (1+2, 3+4) = (3, 7), so swapped operands cannot pass.
    const char* m2 = "float2x2 m = {1, 2, 3, 4};";
    // The strings joined with m2 are temporaries. They last until the end of this full statement,
    // so the c_str pointers stay valid while expectValues runs; storing the cases in a variable
    // first would leave them dangling. In the 4x4 cases the last row acts as a translation for a
    // vector on the left, while on the right it collapses into one component: 5 + 12 + 21 + 1 =
    // 39.
    expectValues({
        {"float2", (std::string(m2) + "return mul(float2(1, 1), m);").c_str(), {4, 6}},
        {"float2", (std::string(m2) + "return mul(m, float2(1, 1));").c_str(), {3, 7}},
        {"float4", (std::string(m2) + "float2x2 p = mul(m, m); return float4(p[0], p[1]);").c_str(), {7, 10, 15, 22}},
        {"float4",
         "float4x4 t = {1,0,0,0, 0,1,0,0, 0,0,1,0, 5,6,7,1}; return mul(float4(1, 2, 3, 1), t);",
         {6, 8, 10, 1}},
        {"float4",
         "float4x4 t = {1,0,0,0, 0,1,0,0, 0,0,1,0, 5,6,7,1}; return mul(t, float4(1, 2, 3, 1));",
         {1, 2, 3, 39}},
        {"float", "return mul(float3(1, 2, 3), float3(4, 5, 6));", {32}},
        {"float3", "return mul(2, float3(1, 2, 3));", {2, 4, 6}},
        {"float2", "float2x3 a = {1, 2, 3, 4, 5, 6}; return mul(a, float3(1, 0, 1));", {4, 10}},
    });
}

// The second case adds two rows, the first and the last: 1 + 13 = 14 up to 4 + 16 = 20. A
// transposed upload would give columns and fail both cases.
TEST(ExpressionValues, MatrixUniformsFollowTheirRegisterLayout) {
    // Row r of the parameter is register first + r, so mul(v, M) picks rows by v.
    expectValues({{"float4", "return mul(float4(0, 1, 0, 0), M);", {5, 6, 7, 8}},
                  {"float4", "return mul(float4(1, 0, 0, 1), M);", {14, 16, 18, 20}}},
                 "float4x4 M;", {{"M", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}}});
}

// The tiny normalize inputs have squares near 1e-40, below the smallest normal float, where
// precision is lost; hence the wider tolerance. The large ones square to about 2.5e37 in total,
// still within range. fmod follows the dividend's sign, frac(-1.25) is -1.25 - (-2) = 0.75, and
// step gives 1 when both arguments are equal.
TEST(ExpressionValues, IntrinsicsAtEdgeValues) {
    expectValues({
        {"float4", "return float4(saturate(-1e30), saturate(1e30), saturate(0.25), saturate(1));", {0, 1, 0.25f, 1}},
        {"float3", "return normalize(float3(1e-20, 0, 0));", {1, 0, 0}, 1e-5f},
        {"float3", "return normalize(float3(3e-20, 4e-20, 0));", {0.6f, 0.8f, 0}, 1e-5f},
        {"float2", "return normalize(float2(-3e18, 4e18));", {-0.6f, 0.8f}, 1e-6f},
        {"float3", "return clamp(float3(-5, 0.5, 5), 0, 1);", {0, 0.5f, 1}},
        {"float2", "return lerp(float2(2, 0), float2(4, 10), 0.25);", {2.5f, 2.5f}},
        {"float3", "return step(0.5, float3(0.4, 0.5, 0.6));", {0, 1, 1}},
        {"float3", "return smoothstep(0, 1, float3(-1, 0.5, 2));", {0, 0.5f, 1}},
        {"float4", "return float4(pow(2, 10), exp2(-1), log2(8), sqrt(16));", {1024, 0.5f, 3, 4}, 1e-4f},
        {"float4", "return float4(rsqrt(4), exp(0), log(1), sin(0));", {0.5f, 1, 0, 0}, 1e-6f},
        {"float4", "return float4(frac(-1.25), floor(-1.5), ceil(-1.5), cos(0));", {0.75f, -2, -1, 1}},
        {"float2", "return float2(fmod(-7, 3), fmod(7, -3));", {-1, 1}},
        {"float4", "return float4(abs(-3), min(2, 3), max(2, 3), abs(-0.5));", {3, 2, 3, 0.5f}},
        {"float", "return dot(float3(1, 2, 3), float3(4, 5, 6));", {32}},
        {"float3", "return cross(float3(1, 0, 0), float3(0, 1, 0));", {0, 0, 1}},
        {"float2", "return float2(length(float2(3, 4)), distance(float2(1, 1), float2(4, 5)));", {5, 5}, 1e-6f},
    });
}

// The first group has loop counts that follow from constants. With continue, only i = 1 and 3 are
// added, giving 4; the while loop steps 0, 2, 4, 6, 8 and stops past its limit; the nested loops
// double r six times, giving 64.
TEST(ExpressionValues, ControlFlowUnrollsAndSelects) {
    expectValues({
        {"float", "float r = 0; for (int i = 0; i < 4; i++) r += i; return r;", {6}},
        {"float", "float r = 0; for (int i = 0; i < 10; i++) { if (i == 3) break; r += 1; } return r;", {3}},
        {"float", "float r = 0; for (int i = 0; i < 5; ++i) { if (i % 2 == 0) continue; r += i; } return r;", {4}},
        {"float", "int n = 0; while (n < 7) n += 2; return n;", {8}},
        {"float", "int n = 0; do { n++; } while (n < 0); return n;", {1}},
        {"float", "float r = 0; for (int i = 0; i < 3; i++) { float t = i * 2; r += t; } return r;", {6}},
        {"float",
         "float r = 1; [unroll] for (int i = 0; i < 3; i++) { for (int j = 0; j < 2; j++) r *= 2; } return r;",
         {64}},
    });
    // A run-time condition merges both sides.
    const char* body = "float r; if (u > 0.5) r = 1; else r = 2; return u > 0.9 ? r * 10 : r;";
    // u = 0.7 takes the first branch but not the final multiplication, so r stays 1.
    expectValues({{"float", body, {1}}}, "float u;", {{"u", {0.7f}}});
    expectValues({{"float", body, {2}}}, "float u;", {{"u", {0.2f}}});
    // Both conditions hold here, so the value merged from the first feeds the second: 1 * 10 = 10.
    expectValues({{"float", body, {10}}}, "float u;", {{"u", {0.95f}}});
    // Run-time returns and breaks mask what follows them.
    const char* functions =
        "float pick(float x) { if (x > 2) return 10; else if (x > 1) return 5; return 1; }\nfloat u;";
    // The constant bound of 8 limits the loop while u decides when it ends. i is declared outside,
    // so its value after the break is checked too and must not go on counting.
    const char* picked =
        "float r = 0; int i; for (i = 0; i < 8; i++) { if (i >= u) break; r += 2; } return float3(pick(u), r, i);";
    // expected holds pick(u), r and i, in that order.
    struct Dynamic {
        float u;
        std::vector<float> expected;
    };
    // With u = 1.5 the passes for i = 0 and 1 run and i = 2 breaks, giving r = 4, i = 2 and pick =
    // 5. With 0 the first pass breaks before adding anything; with 20 no pass breaks, so r reaches
    // 16 and i reaches 8.
    for (const Dynamic& d :
         {Dynamic{3, {10, 6, 3}}, Dynamic{1.5f, {5, 4, 2}}, Dynamic{0, {1, 0, 0}}, Dynamic{20, {10, 16, 8}}})
        expectValues({{"float3", picked, d.expected}}, functions, {{"u", {d.u}}});
    // The index is known only at run time, so the element cannot be picked during compilation; two
    // values of u show that the choice follows it.
    const char* indexed = "float a[3] = {10, 20, 30}; return a[(int)u];";
    expectValues({{"float", indexed, {20}}}, "float u;", {{"u", {1.0f}}});
    expectValues({{"float", indexed, {30}}}, "float u;", {{"u", {2.0f}}});
}

TEST(ExpressionValues, FunctionsInlineWithOutParametersAndEarlyReturns) {
    // split covers both directions of parameter passing: a is only written, while b starts at 1,
    // gains v.w = 4 and comes back as 5. sign1 returns early under a run-time condition, so its
    // last return must not override the first.
    const char* functions =
        "float twice(float x) { return x * 2; }\n"
        "void split(float4 v, out float2 a, inout float b) { a = v.xy; b += v.w; }\n"
        "float sign1(float x) { if (x < 0) return -1; return 1; }\n"
        "struct Pair { float a; float2 b; };\n"
        "Pair makePair(float x) { Pair p; p.a = x; p.b = float2(x, -x); return p; }\n"
        "float u;\n";
    // u is 3, so sign1 is tried on -3 and 3 in one body, which also shows that two inlined calls
    // keep their results apart. makePair gives a = 3 and b = (3, -3).
    expectValues(
        {
            {"float", "return twice(twice(3));", {12}},
            {"float3", "float2 a; float b = 1; split(float4(1, 2, 3, 4), a, b); return float3(a, b);", {1, 2, 5}},
            {"float2", "return float2(sign1(-u), sign1(u));", {-1, 1}},
            {"float3", "Pair p = makePair(u); return float3(p.a, p.b);", {3, 3, -3}},
        },
        functions, {{"u", {3.0f}}});
}

// The first two expected components are the coordinates that were asked for. The fourth shows the
// level: -1 for tex2D, which names none, and 3 for tex2Dlod, which takes it from the w component.
// Multiplying the second read by 0 keeps two samplers in one program without changing the sum.
TEST(ExpressionValues, TextureReadsAskTheSamplerSource) {
    const char* samplers = "texture T; sampler S0 = sampler_state { Texture = <T>; }; sampler2D S1;";
    expectValues(
        {
            {"float4", "return tex2D(S0, float2(0.25, 0.5));", {0.25f, 0.5f, 0, -1}},
            {"float4", "return tex2D(S1, float2(0.5, 0.75)) + tex2D(S0, float2(0, 0)) * 0;", {0.5f, 0.75f, 0, -1}},
            {"float4", "return tex2Dlod(S1, float4(0.1, 0.2, 0, 3));", {0.1f, 0.2f, 0, 3}, 1e-7f},
        },
        samplers);
}

// The same body runs with u on either side of zero, so a discard that ignored its condition would
// fail one of the two. Only the kill flag is compared, not the returned colour.
TEST(ExpressionValues, DiscardKillsOnlyWhenItsConditionHolds) {
    struct Case {
        float u;
        bool killed;
    };
    for (const Case& c : {Case{-1.0f, true}, Case{1.0f, false}}) {
        PixelRun run = runPixelBody("float4", "if (u < 0) discard; return 1;", "float u;", {{"u", {c.u}}});
        ASSERT_TRUE(run.compiled) << run.messages;
        EXPECT_EQ(run.killed, c.killed) << c.u;
    }
}

}  // namespace

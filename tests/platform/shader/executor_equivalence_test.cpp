// The executor gives the interpreter's bits: every operation on every value
// type, fed from lanes, uniforms and constants; compiled snippets covering
// swizzles, matrices, intrinsics, selects and conversions; and the program's
// own effect file, all over sixteen lanes of varied and edge inputs.
#include "executor_test_support.h"

#include "platform/shader/internal/ir_ops.h"

#include <algorithm>

namespace {

using namespace executor_test;

// Programs reach the comparison by two routes. The operation tests assemble a Program instruction
// by instruction: programFor asks operand for each argument, and everyShape keeps the type
// combinations that the verifier accepts, which both tests then walk. The snippet and effect file
// tests compile source text and hand the resulting shaders to expectMatches. Both routes end in
// matchesInterpreter, which builds an executable, runs it once as a batch and compares it with one
// interpreter run per working lane. Inputs derive from fixed seeds or the fixed edge table, so a
// failure repeats on the next run.
constexpr std::uint64_t seeds[] = {1, 2, 3, 0xfeed};
// Selects lanes 0, 3, 4, 5, 10, 11, 13 and 14: half of the sixteen, with gaps and runs of
// different lengths, so code that treats neighbouring lanes alike shows up.
constexpr LaneMask partialLanes = 0x6c39;

// Checks a program over several input sets, all lanes and a partial mask.
void expectMatches(const Program& program, const std::string& what) {
    for (std::uint64_t seed : seeds) {
        // Four floats per register, each with a full row of batchLanes values. A program without
        // input registers gets an empty vector.
        const auto inputs = laneValues(static_cast<std::size_t>(program.inputRegisterCount) * 4, seed);
        // Uniforms come from the same mix, one lane's worth.
        const auto pool = laneValues(static_cast<std::size_t>(program.uniformRegisterCount) * 4, seed * 31 + 7);
        std::vector<float> uniforms(static_cast<std::size_t>(program.uniformRegisterCount) * 4);
        // A uniform has one value for the whole batch, so one lane's column is taken from the
        // pool: lanes 1, 2 and 3 for the first three seeds and lane 13 for 0xfeed.
        for (std::size_t k = 0; k < uniforms.size(); ++k) uniforms[k] = pool[k * batchLanes + seed % batchLanes];
        EXPECT_TRUE(matchesInterpreter(program, inputs, uniforms)) << what << ", seed " << seed;
        // The scripted sampler fills idle lanes with garbage, so this run also shows whether that
        // leaks into working lanes. A kill bit set outside the mask fails the check too.
        EXPECT_TRUE(matchesInterpreter(program, inputs, uniforms, partialLanes))
            << what << ", seed " << seed << ", partial";
    }
}

// --- Every operation straight from the IR, so none depends on what the front end emits.

enum class Source { Lanes, Uniforms, Constants, Mixed };

// One candidate signature for an operation. Many combinations are invalid; everyShape drops those
// the verifier rejects.
struct OpShape {
    Op op;
    ValueType result;
    ValueType operands;  // of every operand but Select's condition
};

// Makes an operand of `type` from float source `k` (an input, a uniform or a constant).
std::uint32_t operand(Program& p, ValueType type, Source source, int k, std::uint64_t seed) {
    Instruction f;
    // Mixed alternates by operand position: a binary operation gets a lane value on the left and a
    // uniform on the right, while Select takes its condition and third operand from lanes and its
    // second from a uniform.
    const Source s = source == Source::Mixed ? (k % 2 == 0 ? Source::Lanes : Source::Uniforms) : source;
    if (s == Source::Lanes) {
        f.op = Op::Input;
        // Indexes count single floats, not registers, so k from 0 to 2 fits in the one register
        // that programFor declares.
        f.index = static_cast<std::uint32_t>(k);
    } else if (s == Source::Uniforms) {
        f.op = Op::Uniform;
        f.index = static_cast<std::uint32_t>(k);
    } else {
        f.op = Op::Const;
        // Steps of 3 through the 20 edge values give the operands of one operation different
        // constants. With seed 1, operands 0, 1 and 2 take entries 7, 10 and 13: -1e-38, 3e38 and
        // NaN.
        f.constFloat = edgeValues()[(seed * 7 + static_cast<std::uint64_t>(k) * 3) % edgeValues().size()];
    }
    p.code.push_back(f);
    // Instructions refer to values by their position in p.code, so a source has to be appended
    // before the instruction that reads it.
    const auto fv = static_cast<std::uint32_t>(p.code.size() - 1);
    if (type == ValueType::Float) return fv;
    Instruction c;
    c.args = {fv, noValue, noValue};
    if (type == ValueType::Int) {
        // The integer comes from converting the float source, so NaN, infinities and values beyond
        // the int range pass through Convert before they reach the operation under test.
        c.op = Op::Convert;
        c.type = ValueType::Int;
    } else {
        // A bool that is true about half the time: the float source against 0.5.
        Instruction half;
        half.op = Op::Const;
        half.constFloat = 0.5f;
        p.code.push_back(half);
        c.op = Op::Less;
        c.type = ValueType::Bool;
        // The comparison itself is not in p.code yet, so the last position is still that of the
        // 0.5 constant.
        c.args = {fv, static_cast<std::uint32_t>(p.code.size() - 1), noValue};
    }
    p.code.push_back(c);
    return static_cast<std::uint32_t>(p.code.size() - 1);
}

// Builds the smallest program that runs one operation and outputs its result. A float Select fed
// from lanes becomes six instructions: an input, the constant 0.5 and Less for the condition, two
// more inputs, then Select at position 5, which is the value bound to the output.
Program programFor(const OpShape& shape, Source source, std::uint64_t seed) {
    Program p;
    p.kind = ProgramKind::Pixel;
    p.inputRegisterCount = 1;
    p.uniformRegisterCount = 1;
    Instruction ins;
    ins.op = shape.op;
    ins.type = shape.result;
    const int arity = internal::opInfo(shape.op).arity;
    for (int k = 0; k < arity; ++k) {
        const ValueType t = (shape.op == Op::Select && k == 0) ? ValueType::Bool : shape.operands;
        // operand appends to p.code as it goes, so ins is kept aside and pushed after the loop;
        // pushing it earlier would place it before its own arguments.
        ins.args[static_cast<std::size_t>(k)] = operand(p, t, source, k, seed);
    }
    p.code.push_back(ins);
    OutputBinding color;
    color.semantic.name = "COLOR";
    // A single component is bound to the output, so the comparison checks one float per lane.
    color.values.push_back(static_cast<std::uint32_t>(p.code.size() - 1));
    p.outputs.push_back(std::move(color));
    return p;
}

// Every shape the verifier accepts, found by trying them all.
std::vector<OpShape> everyShape() {
    std::vector<OpShape> shapes;
    const ValueType types[] = {ValueType::Float, ValueType::Int, ValueType::Bool};
    // Walks the enumerators by number. An operation is tested only if its value lies between Add
    // and Convert, so one added outside that range would be skipped without a failure.
    for (int o = static_cast<int>(Op::Add); o <= static_cast<int>(Op::Convert); ++o)
        for (ValueType result : types)
            for (ValueType operands : types) {
                const OpShape shape{static_cast<Op>(o), result, operands};
                // An empty message from verifyProgram means acceptance. The seed affects only
                // constant sources, so 0 serves here, and the accepted shapes are then reused for
                // the other sources.
                if (verifyProgram(programFor(shape, Source::Lanes, 0)).empty()) shapes.push_back(shape);
            }
    return shapes;
}

TEST(ExecutorEquivalence, EveryOperationOnEveryTypeMatchesTheInterpreter) {
    const auto shapes = everyShape();
    // Each operation appears with at least one type, and the mixed-type ones with several.
    for (int o = static_cast<int>(Op::Add); o <= static_cast<int>(Op::Convert); ++o)
        EXPECT_TRUE(
            std::any_of(shapes.begin(), shapes.end(), [&](const OpShape& s) { return s.op == static_cast<Op>(o); }))
            << "no accepted shape for operation " << o;
    // Three source types times three target types: Convert has to be accepted for all nine,
    // including a type to itself.
    EXPECT_EQ(std::count_if(shapes.begin(), shapes.end(), [](const OpShape& s) { return s.op == Op::Convert; }), 9);
    for (const OpShape& shape : shapes)
        for (Source source : {Source::Lanes, Source::Uniforms, Source::Constants, Source::Mixed})
            for (std::uint64_t seed : seeds) {
                const Program p = programFor(shape, source, seed);
                // Four rows of sixteen values, one row for each float of the single input
                // register.
                const auto inputs = laneValues(4, seed);
                // Per-batch values: one run per uniform set, so edge values reach them too.
                for (int set = 0; set < 6; ++set) {
                    // The sets copy the input columns of lanes 1, 3, 5, 7, 9 and 11, so a value
                    // that a lane saw also arrives by the uniform path.
                    std::vector<float> uniforms(4);
                    for (std::size_t k = 0; k < 4; ++k)
                        uniforms[k] = inputs[k * batchLanes + static_cast<std::size_t>(set * 2 + 1)];
                    // Stops the whole test at the first mismatch; the printed program, source and
                    // seed are enough to rebuild the case.
                    ASSERT_TRUE(matchesInterpreter(p, inputs, uniforms))
                        << printProgram(p) << "source " << static_cast<int>(source) << ", seed " << seed;
                    // Programs fed from lanes or constants do not read uniforms, so further sets
                    // would repeat the same run. Uniforms and Mixed go through all six.
                    if (source == Source::Lanes || source == Source::Constants) break;
                }
            }
}

// Every pair of edge values meets in some lane, for every operation: signed
// zeros, NaNs, infinities and out-of-range conversions in every combination.
TEST(ExecutorEquivalence, EveryPairOfEdgeValuesMatchesTheInterpreter) {
    // Twenty values give 400 ordered pairs, which makes 25 full batches of sixteen lanes.
    const auto& edges = edgeValues();
    std::vector<std::array<float, 3>> triples;
    for (float x : edges)
        for (float y : edges) triples.push_back({x, y, edges[triples.size() % edges.size()]});
    const auto shapes = everyShape();
    for (const OpShape& shape : shapes)
        for (Source source : {Source::Lanes, Source::Mixed}) {
            const Program p = programFor(shape, source, 0);
            // The index wraps around at the end, so if the edge table grew to a pair count that
            // sixteen does not divide, the last batch would still have a value in each lane.
            for (std::size_t first = 0; first < triples.size(); first += batchLanes) {
                // Triples fill three of the register's four floats; the fourth stays zero.
                std::vector<float> inputs(4 * batchLanes, 0.0f);
                for (std::size_t l = 0; l < batchLanes; ++l)
                    for (std::size_t k = 0; k < 3; ++k)
                        inputs[k * batchLanes + l] = triples[(first + l) % triples.size()][k];
                // Mixed programs read operand 1 from the uniforms: give it each lane's value in turn.
                for (std::size_t l = 0; l < (source == Source::Mixed ? batchLanes : 1); ++l) {
                    // Run l uses lane l's own values as uniforms, so its pair meets exactly in
                    // that lane. In the first batch x is 0 throughout, and run 13 sets uniform 1
                    // to NaN, giving lane 13 the pair (0, NaN).
                    const std::vector<float> uniforms = {inputs[l], inputs[batchLanes + l], inputs[2 * batchLanes + l],
                                                         0.0f};
                    ASSERT_TRUE(matchesInterpreter(p, inputs, uniforms)) << printProgram(p) << "pairs from " << first;
                }
            }
        }
}

// --- Compiled snippets.

struct Snippet {
    const char* body;  // of float4 PS(float4 a : TEXCOORD0, float4 b : TEXCOORD1, float4 c : TEXCOORD2)
    // Text placed ahead of the function, for the uniforms, textures and samplers that the body
    // names.
    const char* globals = "";
};

// The returned pointer refers to a shader owned by keep, so the caller has to hold keep for as
// long as it uses the program. Null means that compilation failed or that the technique has no
// such pass or pixel shader; the messages stay in keep.
const Program* compilePixel(const std::string& source, CompileResult& keep) {
    CompileOptions options;
    options.fileName = "snippet.fx";
    keep = compileEffect(source, options);
    const Pass* pass = findPass(keep.effect, "T", 0);
    return keep.success && pass ? pass->pixelShader.get() : nullptr;
}

void expectSnippets(const std::vector<Snippet>& snippets) {
    for (const Snippet& s : snippets) {
        // The technique name T has to agree with the one compilePixel looks up.
        const std::string source =
            std::string(s.globals) +
            "\nfloat4 PS(float4 a : TEXCOORD0, float4 b : TEXCOORD1, float4 c : TEXCOORD2) : COLOR0 {\n" + s.body +
            "\n}\ntechnique T { pass { PixelShader = compile ps_3_0 PS(); } }\n";
        CompileResult result;
        const Program* program = compilePixel(source, result);
        // Ends the loop at the first snippet that does not compile, since there is no program to
        // compare.
        ASSERT_NE(program, nullptr) << s.body << "\n" << result.messages;
        expectMatches(*program, s.body);
    }
}

// The inputs include negatives, zeros, NaNs and infinities, so roots, logarithms and divisions run
// outside their usual domain. No expected numbers are given; the interpreter's bits are the
// reference.
TEST(ExecutorEquivalence, ArithmeticAndIntrinsicsMatch) {
    expectSnippets({
        {"return a + b * c - a / b;"},
        {"return fmod(a, b) + -c;"},
        {"return min(a, b) + max(b, c) + abs(a);"},
        {"return floor(a) + ceil(b) + frac(c);"},
        {"return sqrt(a) + rsqrt(b);"},
        {"return exp(a) + exp2(b) + log(c) + log2(a);"},
        {"return pow(a, b);"},
        {"return sin(a) * cos(b);"},
        {"return saturate(a) + saturate(b * 0.1);"},
        {"return lerp(a, b, c) + clamp(a, -1, 1);"},
        {"return step(a, b) + smoothstep(-1, 1, c);"},
        {"return float4(dot(a, b), dot(a.xyz, c.xyz), length(a), distance(b, c));"},
        {"return float4(normalize(a.xyz), 1) + float4(cross(a.xyz, b.xyz), 0);"},
    });
}

// Covers values moved between components and rows, then expressions that mix lane data with
// uniforms, including an unindexed uniform array walk whose loop has a constant bound.
TEST(ExecutorEquivalence, SwizzlesMatricesAndUniformsMatch) {
    expectSnippets({
        {"return a.wzyx * b.xxyy + c.zwxy;"},
        {"float4 r = 0; r.yw = a.xz; r.x += b.w; return r;"},
        {"float4x4 m = float4x4(a, b, c, a + b); return mul(c, m);"},
        {"float3x3 m = float3x3(a.xyz, b.xyz, c.xyz); return float4(mul(m, a.xyz), m._m12);"},
        {"return mul(a, mXf) + vBias;", "float4x4 mXf; float4 vBias;"},
        // Uniform-only work: computed once per batch in the executor.
        {"return a * (vScale.x * 2 + sin(vScale.y)) + normalize(vBias.xyz).xyzx;", "float4 vScale; float4 vBias;"},
        {"float s = 0; for (int i = 0; i < 4; i++) s += vW[i].x * cos(i * 0.5); return a * s;", "float4 vW[4];"},
        {"return vBias.x > 0 ? a : b;", "float4 vBias;"},
    });
}

// Weights of 1, 2, 4 and 8 keep the comparisons apart in one sum: 11 means that a < b, a >= c and
// b != c held while a == b did not. The integer snippets also meet zero divisors, since inputs
// between -1 and 1 truncate to 0.
TEST(ExecutorEquivalence, SelectsComparisonsIntsAndBoolsMatch) {
    expectSnippets({
        {"return a.x > b.x ? a : c;"},
        {"float4 r = c; if (a.x > b.x) r = a * 2; else if (a.y <= b.y) r = b; return r;"},
        {"return float4(a < b) + float4(a >= c) * 2 + float4(a == b) * 4 + float4(b != c) * 8;"},
        {"int4 i = (int4)a; int4 j = (int4)b; return i + j * 3 - i / j + i % j;"},
        {"int4 i = (int4)(a * 1000); int4 j = (int4)b; return min(i, j) + max(i, j) + abs(i) + -j;"},
        {"int4 i = (int4)a; int4 j = (int4)b; return float4(i < j) + float4(i <= j) + float4(i == j) + float4(i != "
         "j);"},
        {"bool4 p = a < b; bool4 q = b < c; return float4(p && q) + float4(p || q) * 2 + float4(!p) * 4;"},
        {"bool4 p = a < b; bool4 q = b < c; return float4(p == q) + float4(p != q) * 2;"},
        {"return float4((int)a.x, (bool)a.y, (int)(bool)b.z, (float)(int)c.w);"},
        {"int n = (int)a.x; float r = 0; if (n > 2) r = 1; else r = n; return r + (n == 0 ? b : c);"},
    });
}

TEST(ExecutorEquivalence, TextureReadsAndDiscardsMatch) {
// A macro rather than a variable, because adjacent string literals are joined at compile time, as
// the last two snippets need to append their uniform.
#define SAMPLERS                                                              \
    "texture T0; texture T1; sampler S0 = sampler_state { Texture = <T0>; };" \
    " sampler S1 = sampler_state { Texture = <T1>; };"
    const char* samplers = SAMPLERS;
    expectSnippets({
        {"return tex2D(S0, a.xy);", samplers},
        {"return tex2D(S0, a.xy) * tex2D(S1, b.zw).wzyx;", samplers},
        {"return tex2Dlod(S1, float4(a.xy, 0, c.x)) + tex2D(S0, tex2D(S1, b.xy).xy);", samplers},
        {"if (a.x < 0) discard; return b;"},
        {"if (a.x < b.x) discard; if (c.y > 1) discard; return c;"},
        {"float4 t = tex2D(S0, a.xy); if (t.x > 0.5) discard; return t;", samplers},
        // Coordinates from uniforms alone still reach the sampler as whole rows.
        {"return tex2D(S0, vBias.xy) + tex2D(S1, float2(vBias.z * 2, a.y));", SAMPLERS " float4 vBias;"},
        {"return tex2Dlod(S1, float4(saturate(vBias.yx), 0, vBias.w));", SAMPLERS " float4 vBias;"},
    });
#undef SAMPLERS
}

// --- The program's own effect file: every pass, vertex and pixel.

TEST(ExecutorEquivalence, EveryPassOfTheEffectFileMatches) {
    const std::string source = readMedia("hlsl.fx");
    // readMedia gives an empty string when the file cannot be opened, so this separates a missing
    // file from a compile error.
    ASSERT_FALSE(source.empty());
    CompileOptions options;
    options.fileName = "hlsl.fx";
    const CompileResult result = compileEffect(source, options);
    ASSERT_TRUE(result.success) << result.messages;
    // The number of passes is fixed here; a fourth pass in the technique would need a higher bound
    // to be compared.
    for (std::size_t n = 0; n < 3; ++n) {
        const Pass* pass = findPass(result.effect, "TShader", n);
        ASSERT_NE(pass, nullptr) << n;
        ASSERT_TRUE(pass->vertexShader && pass->pixelShader) << n;
        // Each shader gets input and uniform vectors sized from its own register counts and filled
        // with generated values, not real vertices or matrices.
        expectMatches(*pass->vertexShader, "vertex program of pass " + std::to_string(n));
        expectMatches(*pass->pixelShader, "pixel program of pass " + std::to_string(n));
    }
}

}  // namespace

// Programs compiled from HLSL, written as byte code and translated back,
// compute what the compiled programs compute: bit for bit when the writer
// says the mapping was exact, closely otherwise. Over every pass of the
// corpus effects and of the program's own effect, and a table of
// expressions.
#include "bytecode_test_support.h"
#include "executor_test_support.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace bytecode_test {
namespace {

// Binary mode keeps line endings as they are on disk. A file that cannot be opened yields an empty
// string, with no error reported here.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Inputs by semantic and constants, moderate values of either sign.
struct Inputs {
    // The key is the semantic's name followed by its index, such as TEXCOORD0, which is also how
    // runProgram names its outputs.
    std::map<std::string, Float4> bySemantic;
    // The position in the vector is the constant register's number.
    std::vector<Float4> constants;
};

// The same seed gives the same values, so both programs of a comparison can be fed alike. The
// fourth component of an input stays between 0.5 and 2, so a program that divides by w meets
// neither zero nor a sign change.
Inputs randomInputs(const Program& program, std::uint64_t seed) {
    executor_test::Random random(seed);
    Inputs in;
    for (const InputBinding& b : program.inputs)
        in.bySemantic[b.semantic.name + std::to_string(b.semantic.index)] = {
            random.between(-2, 2), random.between(-2, 2), random.between(-2, 2), random.between(0.5f, 2)};
    in.constants.resize(static_cast<std::size_t>(program.uniformRegisterCount));
    for (Float4& c : in.constants)
        for (float& x : c) x = random.between(-2, 2);
    return in;
}

// Tallies that add up over several roundTrip calls. A program counts as written only once its
// stream has also been read back, and `exact` is a subset of those. `refused` keeps the program's
// label with the writer's reason.
struct Outcome {
    int written = 0, exact = 0;
    std::vector<std::string> refused;
};

// Writes `program`, reads it back and compares the two on several inputs.
void roundTrip(const Program& program, const std::string& what, Outcome& outcome) {
    const WriteResult written = bytecodeFromProgram(program);
    // A refusal is no failure at this point. The caller judges it: the test of the program's own
    // effect accepts none, while the corpus test accepts certain reasons.
    if (!written.success) {
        outcome.refused.push_back(what + ": " + written.error);
        return;
    }
    std::string reason;
    const std::optional<Program> back = programFromBytecode(written.tokens, &reason);
    // A fatal assertion leaves only this function, so a caller looping over an effect still goes
    // on to its next program.
    ASSERT_TRUE(back) << what << ": the written stream does not read back: " << reason;
    ++outcome.written;
    if (written.exact) ++outcome.exact;
    // The constant table carries the uniforms' and samplers' names, unless a
    // structure's members share one.
    bool whole = true;
    // A nonzero offset marks a uniform that does not start its registers. One of them is enough to
    // skip the name checks for the whole program, while the values are still compared below.
    for (const UniformBinding& u : program.uniforms) whole = whole && u.offset == 0;
    if (whole) {
        // The loop indexes both lists with the same k, so their sizes must agree first. Comparing
        // by position also requires the order of the uniforms to survive.
        ASSERT_EQ(back->uniforms.size(), program.uniforms.size()) << what;
        for (std::size_t k = 0; k < program.uniforms.size(); ++k) {
            const UniformBinding &a = program.uniforms[k], &b = back->uniforms[k];
            EXPECT_TRUE(a.name == b.name && a.firstRegister == b.firstRegister && a.registerCount == b.registerCount &&
                        a.rows == b.rows && a.columns == b.columns && a.elements == b.elements)
                << what << ": uniform " << a.name << " comes back as " << b.name << " c" << b.firstRegister << "+"
                << b.registerCount << " " << b.rows << "x" << b.columns << "[" << b.elements << "]";
        }
        for (const SamplerBinding& sb : program.samplers) {
            // The list read back is indexed by slot. Unnamed samplers and slots past its end are
            // passed over.
            if (static_cast<std::size_t>(sb.slot) < back->samplers.size() && !sb.name.empty()) {
                EXPECT_EQ(back->samplers[static_cast<std::size_t>(sb.slot)].name, sb.name) << what;
            }
        }
    }
    // Both programs sample the same source, so a difference in the results comes from the programs
    // and not from their textures.
    executor_test::ScriptedSource source;
    for (std::uint64_t seed = 1; seed <= 8; ++seed) {
        const Inputs in = randomInputs(program, seed);
        const ProgramRun want = runProgram(program, in.bySemantic, in.constants, &source);
        const ProgramRun got = runProgram(*back, in.bySemantic, in.constants, &source);
        // Outputs are compared even for a killed pixel, so the kill flag needs its own check.
        EXPECT_EQ(got.killed, want.killed) << what;
        for (const OutputBinding& o : program.outputs) {
            const std::string name = o.semantic.name + std::to_string(o.semantic.index);
            ASSERT_EQ(got.outputs.count(name), 1u) << what << ": " << name << " is not written";
            const std::vector<float>& a = want.outputs.at(name);
            const std::vector<float>& b = got.outputs.at(name);
            // The output read back may have more components than the compiled one. Only those the
            // compiled program has are compared.
            ASSERT_GE(b.size(), a.size()) << what << ": " << name;
            for (std::size_t c = 0; c < a.size(); ++c) {
                if (written.exact) {
                    // Two NaNs count as equal whatever their bits. Otherwise the bits decide,
                    // which tells 0 from -0.
                    const bool bothNaN = std::isnan(a[c]) && std::isnan(b[c]);
                    EXPECT_TRUE(bothNaN || executor_test::bitsOf(a[c]) == executor_test::bitsOf(b[c]))
                        << what << ": " << name << "." << c << " " << b[c] << " for " << a[c];
                } else {
                    // Allows 1e-4 up to magnitude 1 and a proportional error beyond: 0.002 for a
                    // value of 20.
                    EXPECT_NEAR(b[c], a[c], 1e-4 * std::max(1.0f, std::fabs(a[c]))) << what << ": " << name << "." << c;
                }
            }
        }
    }
}

// Compiles the effect once, then sends the vertex and pixel shader of its passes through
// roundTrip, skipping a shader the pass does not set. The label names file, technique, pass index
// and profile, as in "a.fx T/0 ps_2_0", so a failure or refusal can be traced to its program.
void roundTripEffect(const std::string& path, Outcome& outcome) {
    CompileOptions options;
    options.fileName = path;
    const CompileResult result = compileEffect(readFile(path), options);
    ASSERT_TRUE(result.success) << path << "\n" << result.messages;
    for (const Technique& t : result.effect.techniques)
        for (std::size_t p = 0; p < t.passes.size(); ++p)
            for (const auto& program : {t.passes[p].vertexShader, t.passes[p].pixelShader})
                if (program)
                    roundTrip(*program,
                              std::filesystem::path(path).filename().string() + " " + t.name + "/" + std::to_string(p) +
                                  " " + program->profile,
                              outcome);
}

TEST(BytecodeRoundTrip, TheProgramsOwnEffectRunsTheSameFromByteCode) {
    Outcome outcome;
    roundTripEffect(std::string(COVERMAP_MEDIA_DIR) + "/hlsl.fx", outcome);
    // Here a refusal is a failure, unlike in the corpus test.
    for (const std::string& r : outcome.refused) ADD_FAILURE() << r;
    EXPECT_EQ(outcome.written, 6);  // three passes, two programs each
}

TEST(BytecodeRoundTrip, CorpusEffectsRunTheSameFromByteCode) {
    Outcome outcome;
    // Takes .fx files directly in the directory, without descending. The iteration order is
    // unspecified, but the tallies do not depend on it.
    for (const auto& entry : std::filesystem::directory_iterator(COVERMAP_CORPUS_DIR))
        if (entry.path().extension() == ".fx") roundTripEffect(entry.path().string(), outcome);
    // What the writer refuses is said so: models 1, integer arithmetic, or
    // an operation the instruction set lacks.
    for (const std::string& r : outcome.refused)
        EXPECT_TRUE(r.find("has no instruction sequence") != std::string::npos ||
                    r.find("are not written as byte code") != std::string::npos)
            << r;
    // Keeps an empty directory, or a writer that refuses everything, from passing unnoticed.
    EXPECT_GT(outcome.written, 0);
    std::cout << "corpus programs: " << outcome.written << " written (" << outcome.exact << " exact), "
              << outcome.refused.size() << " refused\n";
}

struct ExpressionCase {
    const char* body;  // a pixel shader's return expression over float4 t : TEXCOORD0 and float4 k
    // The writer's claim must equal this value, so a mapping that turns exact fails the test just
    // as one that stops being exact does.
    bool exact;
};

// Products, sums, saturate, frac and dot have instructions of their own. Division, square root and
// floor do not, and the sequences that replace them may round differently.
TEST(BytecodeRoundTrip, ExpressionsAreExactWhereTheirInstructionsAre) {
    const ExpressionCase cases[] = {
        {"t * k + t.yzwx", true},           {"saturate(t - k) * 2", true},
        {"frac(t) + abs(k)", true},         {"float4(sin(t.x), cos(t.y), exp2(t.z), max(t.w, k.w))", true},
        {"lerp(t, k, 0.25)", true},         {"dot(t.xyz, k.xyz).xxxx", true},
        {"t.x > k.x ? t : k", false},       {"t / k", false},
        {"sqrt(abs(t)) + floor(k)", false},
    };
    for (const ExpressionCase& c : cases) {
        // The expression goes into an effect with one technique and one pass, which is why index 0
        // is used for both below.
        const std::string source = std::string("float4 k;\nfloat4 PS(float4 t : TEXCOORD0) : COLOR0 { return ") +
                                   c.body + "; }\ntechnique T { pass P { PixelShader = compile ps_2_0 PS(); } }\n";
        const CompileResult result = compileEffect(source);
        ASSERT_TRUE(result.success) << c.body << "\n" << result.messages;
        const Program& program = *result.effect.techniques[0].passes[0].pixelShader;
        // Written once here to look at the flag alone; roundTrip then writes the program again and
        // compares its values.
        const WriteResult written = bytecodeFromProgram(program);
        ASSERT_TRUE(written.success) << c.body << ": " << written.error;
        EXPECT_EQ(written.exact, c.exact) << c.body;
        Outcome outcome;
        roundTrip(program, c.body, outcome);
        EXPECT_EQ(outcome.written, 1) << c.body;
    }
}

TEST(BytecodeRoundTrip, VertexSelectionsAreExactWherePredicatesExist) {
    // With predicates a selection can copy the chosen value untouched. By lrp it is computed as s
    // * (a - b) + b, and for s = 0 and an infinite a that gives NaN instead of b.
    for (const char* profile : {"vs_2_0", "vs_2_a", "vs_3_0"}) {
        const std::string source = std::string(
                                       "float4 k;\nfloat4 VS(float4 p : POSITION) : POSITION { return p.x > k.x ? "
                                       "p : k * 2; }\ntechnique T { pass P { VertexShader = compile ") +
                                   profile + " VS(); } }\n";
        const CompileResult result = compileEffect(source);
        ASSERT_TRUE(result.success) << profile << "\n" << result.messages;
        const Program& program = *result.effect.techniques[0].passes[0].vertexShader;
        const WriteResult written = bytecodeFromProgram(program);
        ASSERT_TRUE(written.success) << profile << ": " << written.error;
        // vs_2_0 has no predicate: its selection is lrp, exact only for finite values.
        EXPECT_EQ(written.exact, std::string(profile) != "vs_2_0") << profile;
        Outcome outcome;
        roundTrip(program, profile, outcome);
        EXPECT_EQ(outcome.written, 1) << profile;
    }
}

TEST(BytecodeRoundTrip, OperationsWithoutInstructionsAreRefused) {
    const CompileResult result = compileEffect(
        "float4 PS(float4 t : TEXCOORD0) : COLOR0 { return tan(t); }\n"
        "technique T { pass P { PixelShader = compile ps_2_0 PS(); } }\n");
    // The effect has to compile, so that the refusal below is the writer's and not the compiler's.
    ASSERT_TRUE(result.success) << result.messages;
    const WriteResult written = bytecodeFromProgram(*result.effect.techniques[0].passes[0].pixelShader);
    EXPECT_FALSE(written.success);
    // The corpus test looks for part of this sentence among its refusals, so a change of wording
    // touches both tests.
    EXPECT_EQ(written.error, "'tan' has no instruction sequence in byte code");
}

}  // namespace
}  // namespace bytecode_test

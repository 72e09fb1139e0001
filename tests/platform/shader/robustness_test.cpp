// No input crashes, hangs or runs away: every truncation of the three-pass
// fixture and of the program's effect file, and a few thousand deterministic
// mutations of each, compile to either a description or located errors, each
// within a bounded amount of work; every program that comes out verifies,
// builds into an executable and runs a batch.
#include "shader_test_support.h"

#include "platform/shader/shader_executor.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>

namespace {

using namespace shader_test;

// Far above what any compile below needs, far below what a runaway would reach.
constexpr std::uint64_t workLimit = 40'000'000;

// A fixed generator so every run mutates the same way (splitmix64).
class Mutator {
public:
    explicit Mutator(std::uint64_t seed) : state_(seed) {}
    // Each call moves state_ on by a fixed step, with unsigned wraparound, and scrambles a copy
    // for the result. Adding, removing or reordering draws therefore changes every later mutation,
    // and an index from an earlier failure no longer leads to the same input.
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    // Gives 0 to n - 1. The zero test avoids a modulo by zero and returns without drawing a
    // number.
    std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(next() % n); }

    // Takes the text by value, so the caller's fixture stays intact and mutations do not pile up
    // from one call to the next.
    std::string mutate(std::string s) {
        // Whole tokens reach states that single random bytes rarely would: unbalanced brackets and
        // comments, macros that name themselves, long or endless loops, and literals such as 1e39,
        // beyond the range of a float.
        static const char* const fragments[] = {"{",
                                                "}",
                                                "(",
                                                ")",
                                                ";",
                                                ",",
                                                "<",
                                                ">",
                                                "[",
                                                "]",
                                                ".",
                                                ".xyzw",
                                                "=",
                                                "?",
                                                ":",
                                                "#",
                                                "\\\n",
                                                "/*",
                                                "*/",
                                                "\"",
                                                "#define A A A\n",
                                                "#define F(x) F(x) x\n",
                                                "#if 1\n",
                                                "#endif\n",
                                                "#include \"self.fx\"\n",
                                                "for(;;)",
                                                "while (true) ",
                                                "for (int i = 0; i < 100000; i++) ",
                                                "float4x4",
                                                "technique",
                                                "pass",
                                                "compile ps_2_0 ",
                                                "sampler_state",
                                                "struct",
                                                "return",
                                                "discard;",
                                                "9999999999",
                                                "1e39",
                                                "-0.0",
                                                "int",
                                                "out",
                                                "mul(",
                                                "tex2D(",
                                                "static const",
                                                "__",
                                                "\x01",
                                                "\xff"};
        const int edits = 1 + static_cast<int>(below(4));
        // An erase can empty the text before all one to four edits are done. Stopping there keeps
        // the index below inside the string.
        for (int e = 0; e < edits && !s.empty(); ++e) {
            const std::size_t at = below(s.size());
            switch (below(5)) {
            case 0: s.erase(at, 1 + below(16)); break;
            // Duplicates 1 to 40 bytes from elsewhere in the text, fewer near its end. substr
            // makes a separate string, so inserting into its own source is fine.
            case 1: s.insert(at, s.substr(below(s.size()), 1 + below(40))); break;
            case 2: s.insert(at, fragments[below(std::size(fragments))]); break;
            // Printable ASCII, 32 to 126; the last case allows every byte value, including zero.
            case 3: s[at] = static_cast<char>(32 + below(95)); break;
            default: s[at] = static_cast<char>(below(256)); break;
            }
        }
        return s;
    }

private:
    std::uint64_t state_;
};

// Includes of the fixture itself, so mutations can reach the include limit.
class SelfLoader : public FileLoader {
public:
    // Returned for every requested name, so it must be set before compiling. An include in the
    // source brings in the same source again, and so on until the compiler stops it.
    std::string text;
    std::optional<std::string> load(const std::string&) override { return text; }
};

// Builds the program and runs one batch of ordinary inputs through it.
void checkRuns(const Program& program, const char* what, std::size_t n) {
    std::string error;
    auto exe = Executable::build(program, &error);
    ASSERT_NE(exe, nullptr) << what << " " << n << ": " << error;
    // Every texel a flat grey.
    class Flat : public BatchSampler {
    public:
        // Ignores the coordinates and fills four channels for each lane.
        void sample(int, const float*, const float*, const float*, LaneMask, float* out) override {
            std::fill(out, out + 4 * batchLanes, 0.25f);
        }
    } sampler;
    // Inputs hold four components per register for each lane, while uniforms are shared by the
    // batch and so have no lane factor. Outputs are sized in rows reported by the executable.
    std::vector<float> inputs(static_cast<std::size_t>(program.inputRegisterCount) * 4 * batchLanes, 0.5f);
    std::vector<float> uniforms(static_cast<std::size_t>(program.uniformRegisterCount) * 4, 2.0f);
    std::vector<float> outputs(static_cast<std::size_t>(exe->outputRowCount()) * batchLanes);
    // The 16 spare floats are 64 bytes, enough for aligning to 64. A float-aligned start skips at
    // most 60 bytes, so std::align does not return null and the requested scratch still fits.
    // Starting 16 bytes past a boundary, for example, skips 48 bytes, or 12 floats.
    std::vector<float> scratch(exe->scratchFloats() + 16);
    void* aligned = scratch.data();
    std::size_t space = scratch.size() * sizeof(float);
    BatchIo io;
    io.inputs = inputs.data();
    io.uniforms = uniforms.data();
    io.outputs = outputs.data();
    io.scratch = static_cast<float*>(std::align(64, sizeof(float), aligned, space));
    io.sampler = &sampler;
    const LaneMask killed = exe->run(io);
    // The killed mask may have bits for real lanes only. Output values are not compared, because a
    // mutated program has no known right answer.
    ASSERT_EQ(killed & ~allLanes, 0u) << what << " " << n;
}

// The source also serves as its own include file. The label and n go into each failure report to
// identify the input.
void checkOutcome(const std::string& source, const char* what, std::size_t n) {
    SelfLoader loader;
    loader.text = source;
    CompileOptions options;
    options.fileName = "hlsl.fx";
    options.loader = &loader;
    CompileResult r = compileEffect(source, options);
    ASSERT_LE(r.workUnits, workLimit) << what << " " << n;
    // Static because building a regex is slow and this function runs thousands of times. Each line
    // must have the form file(line,column): error or warning: text.
    static const std::regex line(R"(^.+\(\d+,\d+\): (error|warning): .+$)");
    std::istringstream lines(r.messages);
    bool anyError = false;
    for (std::string l; std::getline(lines, l);) {
        // Not fatal: a badly formed message should not hide what the rest of the run finds.
        EXPECT_TRUE(std::regex_match(l, line)) << what << " " << n << ": " << l << "\nall messages:\n" << r.messages;
        anyError = anyError || l.find("): error: ") != std::string::npos;
    }
    // Success and errors must exclude each other: a failure has to report an error, and warnings
    // alone must not fail a compile.
    ASSERT_EQ(r.success, !anyError) << what << " " << n << ":\n" << r.messages;
    for (const Technique& t : r.effect.techniques)
        for (const Pass& p : t.passes)
            for (const auto* program : {p.vertexShader.get(), p.pixelShader.get()})
                if (program) {
                    // Verification precedes execution, and a failed assertion returns here, so a
                    // malformed program is reported rather than run.
                    ASSERT_EQ(verifyProgram(*program), "") << what << " " << n;
                    checkRuns(*program, what, n);
                }
}

TEST(Robustness, EveryTruncationOfTheFixtureCompilesOrFailsCleanly) {
    const std::string fixture = threePassEffect;
    // The bound is inclusive, covering the empty source as well as the complete fixture.
    for (std::size_t n = 0; n <= fixture.size(); ++n) {
        checkOutcome(fixture.substr(0, n), "truncation", n);
        // A failed ASSERT returns from checkOutcome alone; this ends the test at the first such
        // input instead of repeating the failure for thousands more.
        if (HasFatalFailure()) return;
    }
}

TEST(Robustness, RandomMutationsOfTheFixtureCompileOrFailCleanly) {
    Mutator mutator(0x5eed);
    for (std::size_t n = 0; n < 3000; ++n) {
        // The generator carries on from one round to the next, so reproducing mutation n means
        // starting from the seed and making the earlier mutations too.
        checkOutcome(mutator.mutate(threePassEffect), "mutation", n);
        if (HasFatalFailure()) return;
    }
}

std::string effectFile() {
    // Binary mode keeps line endings as stored, so the cuts fall on the file's real bytes. A file
    // that cannot be opened yields an empty string here, not an error.
    std::ifstream in(std::string(COVERMAP_MEDIA_DIR) + "/hlsl.fx", std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(Robustness, EveryTruncationOfTheEffectFileCompilesOrFailsCleanly) {
    const std::string file = effectFile();
    // Catches an unreadable or nearly empty file, which would otherwise let the test pass having
    // tried almost nothing.
    ASSERT_GT(file.size(), 1000u);
    for (std::size_t n = 0; n <= file.size(); ++n) {
        checkOutcome(file.substr(0, n), "truncation of hlsl.fx", n);
        if (HasFatalFailure()) return;
    }
}

TEST(Robustness, RandomMutationsOfTheEffectFileCompileOrFailCleanly) {
    const std::string file = effectFile();
    ASSERT_GT(file.size(), 1000u);
    Mutator mutator(0xc0ffee);
    for (std::size_t n = 0; n < 3000; ++n) {
        checkOutcome(mutator.mutate(file), "mutation of hlsl.fx", n);
        if (HasFatalFailure()) return;
    }
}

TEST(Robustness, PathologicalInputsStopWithAnError) {
    struct Case {
        const char* what;
        std::string source;
        bool fails = true;
    };
    // The nested loops ask for 1000 * 1000 * 1000 rounds, a billion, far over workLimit. The two
    // array rows differ in loop count, 100 against 1000, and so pin the compiler's limit between
    // them: the first must compile, the second must fail.
    const std::vector<Case> cases = {
        {"deep parentheses", "float x = " + std::string(100000, '(') + "1" + std::string(100000, ')') + ";"},
        {"deep blocks", "float4 PS() : COLOR {" + std::string(50000, '{') + std::string(50000, '}') + " return 1; }"},
        {"nested loops",
         "float4 PS() : COLOR { float r = 0; for (int i = 0; i < 1000; i++) for (int j = 0; j < 1000; j++)"
         " for (int k = 0; k < 1000; k++) r += 1; return r; }\n"
         "technique T { pass { PixelShader = compile ps_2_0 PS(); } }"},
        {"large array",
         "float4 PS() : COLOR { float4x4 a[4096]; float r = 0; for (int i = 0; i < 100; i++) r += a[i % 7][0].x;"
         " return r; }\ntechnique T { pass { PixelShader = compile ps_2_0 PS(); } }",
         false},
        {"large array read too often",
         "float4 PS() : COLOR { float4x4 a[4096]; float r = 0; for (int i = 0; i < 1000; i++)"
         " r += a[i % 7][0].x; return r; }\ntechnique T { pass { PixelShader = compile ps_2_0 PS(); } }"},
        {"unterminated macro call", "#define F(x) x\nfloat y = F(1, (2;"},
        {"self include", "#include \"self.fx\"\n"},
    };
    for (const Case& c : cases) {
        SelfLoader loader;
        loader.text = c.source;
        CompileOptions options;
        options.loader = &loader;
        CompileResult r = compileEffect(c.source, options);
        EXPECT_EQ(r.success, !c.fails) << c.what << "\n" << r.messages;
        // The error text has to agree with the success flag, so a case can neither fail silently
        // nor succeed while reporting an error.
        EXPECT_EQ(r.messages.find(": error: ") != std::string::npos, c.fails) << c.what;
        EXPECT_LE(r.workUnits, workLimit) << c.what;
    }
}

}  // namespace

// Random programs in the assembler's text: each translated program runs the
// same through the batch executor and the interpreter, and written back as
// byte code and read again it computes the same (bit for bit when the writer
// says its mapping is exact, closely otherwise).
#include "bytecode_test_support.h"
#include "executor_test_support.h"

#include <sstream>

namespace bytecode_test {
namespace {

using executor_test::Random;

// `sources` is how many operands randomProgram prints after the destination. With both flags false
// an operation goes into either kind of program; one flag set keeps it out of the other kind.
struct Operation {
    const char* name;
    int sources;
    bool vertexOnly;
    bool pixelOnly;
};

// randomProgram takes its modulus from this array's size, so a new row is drawn without further
// change, though it also alters the programs the existing seeds produce. An operation with operand
// limits of its own needs handling by name there, as nrm and the scalar operations have.
constexpr Operation operations[] = {
    {"add", 2, false, false}, {"sub", 2, false, false}, {"mul", 2, false, false}, {"mad", 3, false, false},
    {"min", 2, false, false}, {"max", 2, false, false}, {"mov", 1, false, false}, {"frc", 1, false, false},
    {"abs", 1, false, false}, {"lrp", 3, false, false}, {"dp3", 2, false, false}, {"dp4", 2, false, false},
    {"rcp", 1, false, false}, {"rsq", 1, false, false}, {"exp", 1, false, false}, {"log", 1, false, false},
    {"pow", 2, false, false}, {"nrm", 1, false, false}, {"cmp", 3, false, true},  {"slt", 2, true, false},
    {"sge", 2, true, false},
};

// The empty entry stands for a full write of four components. The modulus has to stay equal to the
// number of entries.
std::string mask(Random& random) {
    static const char* masks[] = {"", ".x", ".y", ".z", ".w", ".xy", ".xz", ".yw", ".xyz", ".yzw"};
    return masks[random.next() % 10];
}

// One call in three leaves the operand unswizzled. Otherwise the four letters are drawn
// independently, so repeats such as .xxwy come up.
std::string swizzle(Random& random) {
    if (random.next() % 3 == 0) return "";
    std::string s = ".";
    for (int c = 0; c < 4; ++c) s += "xyzw"[random.next() % 4];
    return s;
}

// One generator supplies the draws, so a seed and a kind give the same text again. C++17 evaluates
// a chain of << from left to right, which fixes the order of draws inside a statement too.
std::string randomProgram(std::uint64_t seed, bool pixel) {
    Random random(seed);
    std::ostringstream s;
    s << (pixel ? "ps_2_0\ndcl t0\ndcl t1\n" : "vs_2_0\ndcl_position v0\ndcl_texcoord0 v1\n");
    s << "def c4, 0.5, -1.5, 2, 0.25\n";
    const char* in0 = pixel ? "t0" : "v0";
    const char* in1 = pixel ? "t1" : "v1";
    // The translator refuses a read of an unwritten register, so r0 to r5 are filled before the
    // random part may use them: r0 and r3 from the first input, r1 and r4 from the second, r2 and
    // r5 from c1.
    for (int r = 0; r < 6; ++r) s << "mov r" << r << ", " << (r % 3 == 0 ? in0 : r % 3 == 1 ? in1 : "c1") << "\n";
    const int count = 4 + static_cast<int>(random.next() % 12);
    for (int k = 0; k < count; ++k) {
        // Draws again until the operation suits the program's kind. The loop ends because rows
        // such as add suit both.
        const Operation* op = nullptr;
        while (!op) {
            const Operation& o = operations[random.next() % (sizeof operations / sizeof operations[0])];
            if ((o.vertexOnly && pixel) || (o.pixelOnly && !pixel)) continue;
            op = &o;
        }
        // These read a single component, so their sources get a one-letter swizzle instead of an
        // optional four-letter one.
        const bool scalar = std::string(op->name) == "rcp" || std::string(op->name) == "rsq" ||
                            std::string(op->name) == "exp" || std::string(op->name) == "log" ||
                            std::string(op->name) == "pow";
        std::string m = mask(random);
        // nrm restricts its write mask, so the drawn one is replaced.
        if (std::string(op->name) == "nrm") m = ".xyz";
        s << op->name << (random.next() % 5 == 0 ? "_sat" : "") << " r" << random.next() % 6 << m;
        for (int a = 0; a < op->sources; ++a) {
            // t0 and t1 stand for the two inputs and become v0 and v1 in a vertex program.
            static const char* regs[] = {"r0", "r1", "r2", "r3", "r4", "r5", "c0", "c2", "c4", "t0", "t1"};
            std::string reg = regs[random.next() % 11];
            if (reg == "t0") reg = in0;
            if (reg == "t1") reg = in1;
            const char* modifier = random.next() % 4 == 0 ? "-" : "";
            s << ", " << modifier << reg << (scalar ? std::string(".") + "xyzw"[random.next() % 4] : swizzle(random));
        }
        s << "\n";
    }
    // A program that never writes oC0 or oPos is refused, so the ending does it whatever the
    // random part wrote.
    s << (pixel ? "mov oC0, r0\n" : "mov oPos, r0\nmov oT0, r1\n");
    return s.str();
}

TEST(BytecodeRandomPrograms, RunTheSameEverywayTheyAreRun) {
    int exact = 0, written = 0;
    for (std::uint64_t seed = 1; seed <= 160; ++seed) {
        const bool pixel = seed % 2 == 0;
        const std::string source = randomProgram(seed, pixel);
        std::string error;
        const std::optional<Program> program = translated(source, &error);
        ASSERT_TRUE(program) << source << error;
        // Sizes are in floats, four to a register.
        const std::vector<float> inputs =
            executor_test::laneValues(static_cast<std::size_t>(program->inputRegisterCount) * 4, seed);
        std::vector<float> uniforms(static_cast<std::size_t>(program->uniformRegisterCount) * 4);
        // This generator runs on through the four trials below, so they get different inputs and
        // constants.
        Random random(seed * 7);
        for (float& u : uniforms) u = random.between(-3.0f, 3.0f);
        ASSERT_TRUE(executor_test::matchesInterpreter(*program, inputs, uniforms)) << source;

        const WriteResult back = bytecodeFromProgram(*program);
        ASSERT_TRUE(back.success) << source << back.error;
        ++written;
        if (back.exact) ++exact;
        const std::optional<Program> again = programFromBytecode(back.tokens, &error);
        ASSERT_TRUE(again) << source << error;
        for (int trial = 0; trial < 4; ++trial) {
            std::map<std::string, Float4> in;
            for (const InputBinding& b : program->inputs)
                in[b.semantic.name + std::to_string(b.semantic.index)] = {random.between(-2, 2), random.between(-2, 2),
                                                                          random.between(-2, 2), random.between(-2, 2)};
            std::vector<Float4> constants(static_cast<std::size_t>(program->uniformRegisterCount));
            for (Float4& c : constants)
                for (float& x : c) x = random.between(-2, 2);
            const ProgramRun a = runProgram(*program, in, constants);
            const ProgramRun b = runProgram(*again, in, constants);
            for (const auto& [name, values] : a.outputs) {
                ASSERT_EQ(b.outputs.count(name), 1u) << source;
                for (std::size_t c = 0; c < values.size(); ++c) {
                    const float x = values[c], y = b.outputs.at(name)[c];
                    // EXPECT_NEAR cannot compare infinities, as their difference is NaN, so these
                    // values take the strict branch even when the mapping is inexact.
                    if (back.exact || std::isnan(x) || std::isinf(x)) {
                        EXPECT_TRUE((std::isnan(x) && std::isnan(y)) ||
                                    executor_test::bitsOf(x) == executor_test::bitsOf(y))
                            << source << name << "." << c << ": " << y << " for " << x;
                    } else {
                        // The tolerance is absolute up to magnitude 1 and relative above it: for
                        // 50 it is 0.005.
                        EXPECT_NEAR(y, x, 1e-4 * std::max(1.0f, std::fabs(x))) << source << name << "." << c;
                    }
                }
            }
        }
    }
    EXPECT_EQ(written, 160);
    // Without an exact program the bitwise promise would have gone untested.
    EXPECT_GT(exact, 0);
}

}  // namespace
}  // namespace bytecode_test

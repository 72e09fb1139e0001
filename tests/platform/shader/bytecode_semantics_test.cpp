// What translated byte code computes: each operation's platform rules
// (reciprocals of zero, logarithms of magnitudes, sincos, lrp, cmp and cnd,
// texkill), modifiers, co-issue, and flow control unrolled into straight
// code, checked against values worked by hand; the batch executor agrees
// with the interpreter on every translated program; and what the IR cannot
// run exactly is refused with the reason.
#include "bytecode_test_support.h"
#include "executor_test_support.h"

#include <cmath>
#include <limits>

namespace bytecode_test {
namespace {

// Infinity equals itself under ==, so expected values can hold it without special treatment in
// same().
constexpr float inf = std::numeric_limits<float>::infinity();

// One program with what it is fed and what it must yield. Rows that leave out the last field
// expect a pixel that is not killed.
struct ValueCase {
    const char* what;
    const char* source;
    // Keyed by semantic name and index, such as TEXCOORD0. Empty for programs that read constants
    // only.
    std::map<std::string, Float4> inputs;
    // Entry n is register cn. Where the program sets a register with def, that value holds and the
    // entry here is filler that keeps later ones in place: the cnd row lists zeros for c0, yet
    // compares the 0.6, 0.5, 0.4 and 1 of its def.
    std::vector<Float4> constants;
    const char* output;  // "COLOR0", "POSITION0"
    Float4 expected;
    bool killed = false;
};

// Looser than the bit comparison of the round trip tests: NaN matches NaN, and 0 matches -0, since
// the expected values are written by hand.
bool same(float a, float b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

// Two tests walk this table: one checks the expected values, the other runs the same programs on
// random values through executor and interpreter. A new row is therefore covered by both, and must
// be a program the translator accepts. The table is built on the first call and shared afterwards.
const std::vector<ValueCase>& valueCases() {
    // The numbers are chosen so that a wrong rule shows. In the loop row aL takes 1, 2 and 3, so
    // c[aL + 1] adds 1, 2 and 4 to give 7, and the 100 in c1 would betray a wrong start. In the
    // break_ge row r0.x reaches 3, still below 3.5, so a fourth addition runs before the break: 4
    // and 8. In the co-issue row r0.a becomes 3, the blue of c0, and not the 7 its partner writes.
    // The mova row rounds 1.6 to 2, so c3 is read.
    static const std::vector<ValueCase> cases = {
        {"rcp and rsq of zero are infinite, rsq and log take the magnitude",
         "ps_2_0\nrcp r0.x, c0.x\nrsq r0.y, c0.y\nlog r0.z, c0.z\nlog r0.w, c0.x\nmov oC0, r0",
         {},
         {{0.0f, -4.0f, -8.0f, 0.0f}},
         "COLOR0",
         {inf, 0.5f, 3.0f, -inf}},
        {"rcp reads its swizzle's last component, exp is 2^x",
         "ps_2_0\nrcp r0.x, c0\nexp r0.y, c0.z\nrcp r0.zw, c0.y\nmov oC0, r0",
         {},
         {{3.0f, -0.25f, 3.0f, 4.0f}},
         "COLOR0",
         {0.25f, 8.0f, -4.0f, -4.0f}},
        {"sincos writes cos to x and sin to y",
         "ps_2_0\ndef c1, 0, 0, 0, 0\nmov r0, c1\nsincos r0.xy, c0.x, c2, c3\nmov oC0, r0",
         {},
         {{0.0f, 0, 0, 0}},
         "COLOR0",
         {1.0f, 0.0f, 0.0f, 0.0f}},
        {"lrp is src0 * (src1 - src2) + src2",
         "ps_2_0\nlrp r0, c0, c1, c2\nmov oC0, r0",
         {},
         {{0.25f, 0.5f, 1.0f, 0.0f}, {8.0f, 8.0f, 8.0f, 8.0f}, {4.0f, 4.0f, 4.0f, 4.0f}},
         "COLOR0",
         {5.0f, 6.0f, 8.0f, 4.0f}},
        {"cmp takes src1 where src0 >= 0 (negative zero included)",
         "ps_2_0\ncmp r0, c0, c1, c2\nmov oC0, r0",
         {},
         {{-1.0f, 0.0f, 1.0f, -0.0f}, {1, 2, 3, 4}, {5, 6, 7, 8}},
         "COLOR0",
         {5.0f, 2.0f, 3.0f, 4.0f}},
        {"cnd takes src1 where src0 > 0.5",
         "ps_1_4\ndef c0, 0.6, 0.5, 0.4, 1\ncnd r0, c0, c1, c2",
         {},
         {{0, 0, 0, 0}, {1, 2, 3, 4}, {5, 6, 7, 8}},
         "COLOR0",
         {1.0f, 6.0f, 7.0f, 4.0f}},
        {"dp3, dp4 and dp2add",
         "ps_2_0\ndp3 r0.x, c0, c1\ndp4 r0.y, c0, c1\ndp2add r0.z, c0, c1, c2.x\nmov r0.w, c2.y\nmov oC0, r0",
         {},
         {{1, 2, 3, 4}, {5, 6, 7, 8}, {0.5f, 9, 0, 0}},
         "COLOR0",
         {38.0f, 70.0f, 17.5f, 9.0f}},
        {"source modifiers: negate, bias, signed scale, complement, x2 and abs",
         "ps_2_0\nmov r0.x, -c0.x\nmov r0.y, c0_bias.y\nmov r0.z, c0_bx2.z\nmov r0.w, 1 - c0.w\nmov oC0, r0",
         {},
         {{2.0f, 0.75f, 0.25f, 0.125f}},
         "COLOR0",
         {-2.0f, 0.25f, -0.5f, 0.875f}},
        {"_sat clamps, and ps_1_x shifts scale before it",
         "ps_1_1\ndef c0, 0.25, 0.75, -0.5, 0.5\nmov_x2 r0.rgb, c0\n+mov_sat r0.a, c1",
         {},
         {{0, 0, 0, 0}, {0, 0, 0, 3.0f}},
         "COLOR0",
         {0.5f, 1.5f, -1.0f, 1.0f}},
        {"a co-issued instruction reads the registers as the pair found them",
         "ps_1_1\ndef c0, 1, 2, 3, 4\ndef c1, 5, 6, 7, 8\nmov r0, c0\nmov r0.rgb, c1\n+mov r0.a, r0.b",
         {},
         {},
         "COLOR0",
         {5.0f, 6.0f, 7.0f, 3.0f}},
        {"texcoord clamps the set to 0..1 with w one",
         "ps_1_1\ntexcoord t0\nmov r0, t0",
         {{"TEXCOORD0", {-0.5f, 0.25f, 1.5f, 7.0f}}},
         {},
         "COLOR0",
         {0.0f, 0.25f, 1.0f, 1.0f}},
        {"texkill kills when a masked component is negative",
         "ps_2_0\ndcl t0\ntexkill t0\nmov oC0, t0",
         {{"TEXCOORD0", {1.0f, 1.0f, -1.0f, 1.0f}}},
         {},
         "COLOR0",
         {1.0f, 1.0f, -1.0f, 1.0f},
         true},
        {"texkill keeps a pixel whose masked components are not negative",
         "ps_2_0\ndcl t0\ntexkill t0.xy\nmov oC0, t0",
         {{"TEXCOORD0", {1.0f, 0.0f, -1.0f, 1.0f}}},
         {},
         "COLOR0",
         {1.0f, 0.0f, -1.0f, 1.0f}},
        {"m4x4 is four dp4 with consecutive rows",
         "vs_2_0\ndcl_position v0\nm4x4 oPos, v0, c0",
         {{"POSITION0", {1.0f, 2.0f, 3.0f, 1.0f}}},
         {{1, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 3, 0}, {1, 1, 1, 1}},
         "POSITION0",
         {1.0f, 4.0f, 9.0f, 7.0f}},
        {"slt, sge, frc and sgn",
         "vs_2_0\nslt r0.x, c0.x, c0.y\nsge r0.y, c0.x, c0.y\nfrc r0.z, c0.z\nsgn r0.w, c0.w, r1, r2\nmov oPos, r0",
         {},
         {{1.0f, 2.0f, -1.25f, -3.0f}},
         "POSITION0",
         {1.0f, 0.0f, 0.75f, -1.0f}},
        {"pow takes the magnitude of its base; nrm; crs",
         "vs_2_0\npow r0.x, c0.x, c0.y\nnrm r1.xyz, c1\ncrs r2.xyz, c2, c3\nmov r0.y, r1.x\nmov r0.z, r2.z\nmov "
         "r0.w, r2.x\nmov oPos, r0",
         {},
         {{-2.0f, 3.0f, 0, 0}, {0.0f, 3.0f, 4.0f, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}},
         "POSITION0",
         {8.0f, 0.0f, 1.0f, 0.0f}},
        {"dst and lit",
         "vs_1_1\ndst r0, c0, c1\nlit r1, c2\nmov oPos.x, r0.y\nmov oPos.y, r0.z\nmov oPos.z, r1.y\nmov oPos.w, r1.z",
         {},
         {{0, 2.0f, 3.0f, 0}, {0, 5.0f, 0, 7.0f}, {0.5f, 0.25f, 0, 2.0f}},
         "POSITION0",
         {10.0f, 3.0f, 0.5f, 0.0625f}},
        {"vs_1_1 expp splits its operand",
         "vs_1_1\nexpp r0, c0.x\nmov oPos, r0",
         {},
         {{2.5f, 0, 0, 0}},
         "POSITION0",
         {4.0f, 0.5f, std::exp2(2.5f), 1.0f}},
        {"rep repeats its body the defi count",
         "vs_2_0\ndefi i0, 3, 0, 0, 0\nmov r0, c0\nrep i0\nadd r0, r0, c1\nendrep\nmov oPos, r0",
         {},
         {{1, 2, 3, 4}, {1, 10, 100, 0.5f}},
         "POSITION0",
         {4.0f, 32.0f, 303.0f, 5.5f}},
        {"loop steps aL from its start by its step, and c[aL] follows",
         "vs_2_0\ndefi i0, 3, 1, 1, 0\ndef c0, 0, 0, 0, 0\nmov r0, c0\nloop aL, i0\nadd r0, r0, c[aL + "
         "1]\nendloop\nmov "
         "oPos, r0",
         {},
         {{0, 0, 0, 0}, {100, 0, 0, 0}, {1, 0, 0, 0}, {2, 0, 0, 0}, {4, 0, 0, 0}},
         "POSITION0",
         {7.0f, 0.0f, 0.0f, 0.0f}},
        {"if on a defb constant picks one side",
         "vs_2_0\ndefb b0, false\nif b0\nmov r0, c0\nelse\nmov r0, c1\nendif\nmov oPos, r0",
         {},
         {{1, 1, 1, 1}, {2, 2, 2, 2}},
         "POSITION0",
         {2.0f, 2.0f, 2.0f, 2.0f}},
        {"if_lt decides per vertex",
         "vs_2_x\ndcl_position v0\nif_lt v0.x, c0.x\nmov r0, c1\nelse\nmov r0, c2\nendif\nmov oPos, r0",
         {{"POSITION0", {5.0f, 0, 0, 0}}},
         {{3, 0, 0, 0}, {1, 1, 1, 1}, {2, 2, 2, 2}},
         "POSITION0",
         {2.0f, 2.0f, 2.0f, 2.0f}},
        {"break_ge leaves the loop on the iteration that meets it",
         "vs_2_x\ndefi i0, 10, 0, 0, 0\nmov r0, c0\nrep i0\nbreak_ge r0.x, c1.x\nadd r0, r0, c2\nendrep\nmov oPos, "
         "r0",
         {},
         {{0, 0, 0, 0}, {3.5f, 0, 0, 0}, {1, 2, 0, 0}},
         "POSITION0",
         {4.0f, 8.0f, 0.0f, 0.0f}},
        {"setp and a predicated write, per component",
         "vs_2_x\ndcl_position v0\nmov r0, c2\nsetp_gt p0, v0, c0\n(p0) mov r0, c1\nmov oPos, r0",
         {{"POSITION0", {1.0f, 5.0f, 1.0f, 5.0f}}},
         {{2, 2, 2, 2}, {7, 7, 7, 7}, {0, 0, 0, 0}},
         "POSITION0",
         {0.0f, 7.0f, 0.0f, 7.0f}},
        {"call runs a subroutine after main's ret",
         "vs_2_0\nmov r0, c0\ncall l0\nmov oPos, r0\nret\nlabel l0\nadd r0, r0, r0\nret",
         {},
         {{1, 2, 3, 4}},
         "POSITION0",
         {2.0f, 4.0f, 6.0f, 8.0f}},
        {"a0 computed per vertex picks its constant register",
         "vs_2_0\ndcl_position v0\nmova a0.x, v0.x\nmov oPos, c[a0.x + 1]",
         {{"POSITION0", {1.6f, 0, 0, 0}}},
         {{0, 0, 0, 0}, {1, 1, 1, 1}, {2, 2, 2, 2}, {3, 4, 5, 6}},
         "POSITION0",
         {3.0f, 4.0f, 5.0f, 6.0f}},
        {"an address outside the register file reads zero",
         "vs_2_0\ndcl_position v0\nmova a0.x, v0.x\nmov oPos, c[a0.x + 1]",
         {{"POSITION0", {-7.0f, 0, 0, 0}}},
         {{1, 1, 1, 1}},
         "POSITION0",
         {0.0f, 0.0f, 0.0f, 0.0f}},
        {"a0 set from a constant addresses exactly",
         "vs_2_0\ndef c0, 2, 0, 0, 0\nmova a0.x, c0.x\nmov oPos, c[a0.x + 1]",
         {},
         {{0, 0, 0, 0}, {1, 1, 1, 1}, {2, 2, 2, 2}, {3, 4, 5, 6}},
         "POSITION0",
         {3.0f, 4.0f, 5.0f, 6.0f}},
    };
    // Static storage keeps the returned reference valid, so callers may hold on to rows while they
    // iterate.
    return cases;
}

// Translates a row's source, runs it in the interpreter and compares the named output. A row that
// fails to translate or lacks its output ends the test, while wrong values are reported and the
// remaining rows still run.
TEST(BytecodeSemantics, OperationsComputeThePlatformsValues) {
    for (const ValueCase& c : valueCases()) {
        std::string error;
        const std::optional<Program> program = translated(c.source, &error);
        ASSERT_TRUE(program) << c.what << ": " << error;
        const ProgramRun run = runProgram(*program, c.inputs, c.constants);
        // The kill flag is checked apart from the colour, as a killed pixel still reports its
        // output: the first texkill row expects both the flag and the unchanged coordinates.
        EXPECT_EQ(run.killed, c.killed) << c.what;
        auto it = run.outputs.find(c.output);
        // A lookup with find lets a missing output fail with the row's description; at() would
        // throw instead.
        ASSERT_NE(it, run.outputs.end()) << c.what;
        // Must come before the loop, which indexes four components without a check of its own.
        ASSERT_EQ(it->second.size(), 4u) << c.what;
        for (int k = 0; k < 4; ++k)
            EXPECT_TRUE(same(it->second[static_cast<std::size_t>(k)], c.expected[static_cast<std::size_t>(k)]))
                << c.what << ", component " << k << ": " << it->second[static_cast<std::size_t>(k)] << " for "
                << c.expected[static_cast<std::size_t>(k)];
    }
}

// Puts a plain and a projected read into one output. The first three components come from texld
// with its result swizzled by the sampler operand; the fourth is overwritten with the x of the
// texldp result, so one comparison covers both.
TEST(BytecodeSemantics, TextureReadsUseTheSamplerSwizzleAndProjection) {
    const std::optional<Program> program =
        translated("ps_2_x\ndcl t0\ndcl_2d s2\ntexld r0, t0, s2.yxzw\ntexldp r1, t0, s2\nmov r0.w, r1.x\nmov oC0, r0");
    ASSERT_TRUE(program);
    executor_test::ScriptedSource source;
    // The w of 2 matters: texldp divides by it, so (1, 0.5) is sampled at (0.5, 0.25), while texld
    // ignores it and samples at (1, 0.5).
    const ProgramRun run = runProgram(*program, {{"TEXCOORD0", {1.0f, 0.5f, 0.0f, 2.0f}}}, {}, &source);
    const Float4 direct = executor_test::scriptedTexel(2, 1.0f, 0.5f, -1.0f);
    const Float4 projected = executor_test::scriptedTexel(2, 0.5f, 0.25f, -1.0f);
    // The swizzle yxzw exchanges the first two components of the texel and leaves the third in
    // place.
    const std::vector<float> expected = {direct[1], direct[0], direct[2], projected[0]};
    // Compares whole vectors, so a different number of components fails as well as a different
    // value.
    EXPECT_EQ(run.outputs.at("COLOR0"), expected);
    EXPECT_EQ(program->samplers.size(), 3u);  // slots 0 to 2, as the device binds them
}

// Takes only the programs from the table. Their inputs and constants are replaced by random ones
// and the expected values are not used, because here the two ways of running a program are
// measured against each other.
TEST(BytecodeSemantics, TheExecutorRunsTranslatedProgramsAsTheInterpreterDoes) {
    // Advances twice per row, once for the inputs and once for the constants: the first row uses 1
    // and 2, the second 3 and 4. A row inserted into the table therefore shifts the values of
    // those after it.
    std::uint64_t seed = 1;
    for (const ValueCase& c : valueCases()) {
        const std::optional<Program> program = translated(c.source);
        ASSERT_TRUE(program) << c.what;
        // The register count is multiplied by four because the values are laid out as single
        // floats.
        const std::vector<float> inputs =
            executor_test::laneValues(static_cast<std::size_t>(program->inputRegisterCount) * 4, seed++);
        std::vector<float> uniforms(static_cast<std::size_t>(program->uniformRegisterCount) * 4);
        executor_test::Random random(seed++);
        for (float& u : uniforms) u = random.between(-4.0f, 4.0f);
        // Does not stop at a disagreement, so one run lists the rows that differ.
        EXPECT_TRUE(executor_test::matchesInterpreter(*program, inputs, uniforms)) << c.what;
    }
}

// A program the translator must turn down, with its complete message.
struct RefusalCase {
    const char* source;
    // Compared as a whole, so the token number and the instruction's name are part of what is
    // tested.
    const char* reason;
};

// Covers refusals of single instructions, of unbalanced blocks and subroutines, and of whole
// programs that lack a required output. The latter are reported at token 0, as no one instruction
// is to blame.
TEST(BytecodeSemantics, RefusesWhatItCannotRunExactly) {
    // Token numbers count from the version token at 0, so the first instruction is token 1. In the
    // texldb row the two declarations take three tokens apiece, 1 to 6, which puts the read at 7.
    // In the last row defi fills 1 to 6 and two rep instructions 7 to 10, so the third is at 11.
    // Nesting is what exceeds the limit there: 255 * 255 is 65025 and still fits, but a third
    // level makes 16581375.
    const RefusalCase cases[] = {
        {"vs_2_0\nrep i0\nendrep\nmov oPos, c0",
         "token 1 (rep): i0 is not defined by defi: loops over the device's integer constants are not run"},
        {"vs_3_0\ndcl_position v0\ndcl_position o0\nmova a0.x, v0.x\nmov r0, v[a0.x]\nmov o0, r0",
         "token 10 (mov): relative addressing by a0 with a computed value reaches constant registers only"},
        {"vs_2_0\nif b3\nendif\nmov oPos, c0",
         "token 1 (if): b3 is not defined by defb: the device's boolean constants do not reach programs"},
        {"ps_2_0\nmov oC0, r3", "token 1 (mov): r3.x is read before it is written"},
        {"ps_2_0\nmov r0, c0", "token 0: the pixel program never writes oC0"},
        {"vs_2_0\nmov oD0, c0", "token 0: the vertex program never writes its position"},
        {"ps_2_0\ndcl t0\ndcl_2d s0\ntexldb r0, t0, s0\nmov oC0, r0",
         "token 7 (texld): texldb (a level bias) is not run"},
        {"ps_2_0\ndcl t0\ndcl_cube s0\ntexld r0, t0, s0\nmov oC0, r0",
         "token 7 (texld): s0 is a cube or volume sampler: only 2D samplers are run"},
        {"ps_1_1\ntex t0\ntexbem t1, t0\nmov r0, t1",
         "token 3 (texbem): 'texbem' is not run by this platform's shaders"},
        {"vs_2_0\nmov oPos, c0\nendrep", "token 4 (endrep): endrep without rep"},
        {"vs_2_0\nmov oPos, c0\ncall l0\nret\nlabel l0\nmov r0, c0\nlabel l1\nret",
         "token 12 (label): a subroutine runs into the next label without its ret"},
        {"vs_2_0\nrep i0\nmov oPos, c0", "token 1 (rep): the block is never closed"},
        {"vs_2_0\ndefi i0, 255, 0, 0, 0\nrep i0\nrep i0\nrep i0\nendrep\nendrep\nendrep\nmov oPos, c0",
         "token 11 (rep): the program unrolls to more than 262144 operations"},
    };
    for (const RefusalCase& c : cases) {
        // Declared inside the loop, so a row whose translation leaves no message cannot pass on
        // the text of the one before.
        std::string reason;
        // Both checks let the loop go on, so a program accepted by mistake also shows its reason
        // as differing, and the later rows are still tried.
        EXPECT_FALSE(translated(c.source, &reason)) << c.source;
        EXPECT_EQ(reason, c.reason) << c.source;
    }
}

}  // namespace
}  // namespace bytecode_test

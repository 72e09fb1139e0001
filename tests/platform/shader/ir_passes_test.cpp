// The IR on its own: the verifier rejects broken programs, constant folding
// and dead-code removal keep results while shrinking code, and compiled
// programs come out folded and verified.
#include "shader_test_support.h"

namespace {

using namespace shader_test;

// The type is left at its default, which is float: these helpers' constants are accepted as float
// operands below.
Instruction constant(float f) {
    Instruction i;
    i.op = Op::Const;
    i.constFloat = f;
    return i;
}
// Operands are positions in the program's code, as each instruction defines the value of its own
// index. Operands not given stay noValue, which the missing operand case uses to build an
// incomplete Add.
Instruction op(Op o, ValueType t, std::uint32_t a, std::uint32_t b = noValue, std::uint32_t c = noValue) {
    Instruction i;
    i.op = o;
    i.type = t;
    i.args = {a, b, c};
    return i;
}
Instruction input(std::uint32_t index) {
    Instruction i;
    i.op = Op::Input;
    i.index = index;
    return i;
}

// Wraps the code as a pixel program with a single output, COLOR0, whose components are the value
// indices in `outputs`. It declares one input register and no samplers, which is what makes
// input(7) and any Sample instruction out of range.
Program programOf(std::vector<Instruction> code, std::vector<std::uint32_t> outputs) {
    Program p;
    p.kind = ProgramKind::Pixel;
    p.code = std::move(code);
    p.inputRegisterCount = 1;
    p.outputs.push_back({{"COLOR", 0}, std::move(outputs)});
    return p;
}

TEST(IrVerifier, RejectsBrokenPrograms) {
    struct Case {
        const char* what;
        Program program;
        std::string problem;
    };
    // Each program is broken in one way, and the whole message is compared, including the index of
    // the instruction at fault. An undefined output is reported by its semantic instead, since no
    // instruction is to blame.
    std::vector<Case> cases;
    cases.push_back({"operand defined later", programOf({op(Op::Neg, ValueType::Float, 1), constant(1)}, {0}),
                     "instruction 0: operand not defined before use"});
    cases.push_back({"operand types", programOf({constant(1), op(Op::Add, ValueType::Int, 0, 0)}, {1}),
                     "instruction 1: operand types"});
    // The condition of a select has to be a Bool, and here it is the float constant.
    cases.push_back({"select on a float", programOf({constant(1), op(Op::Select, ValueType::Float, 0, 0, 0)}, {1}),
                     "instruction 1: operand types"});
    cases.push_back({"missing operand", programOf({constant(1), op(Op::Add, ValueType::Float, 0)}, {1}),
                     "instruction 1: operand not defined before use"});
    cases.push_back({"sampler out of range", programOf({constant(0), op(Op::Sample, ValueType::Texel, 0, 0)}, {0}),
                     "instruction 1: sampler slot out of range"});
    cases.push_back({"input out of range", programOf({input(7)}, {0}), "instruction 0: register out of range"});
    cases.push_back({"output not defined", programOf({constant(1)}, {3}), "output COLOR: value not defined"});
    Instruction extract = op(Op::Extract, ValueType::Float, 0);
    cases.push_back({"extract from a float", programOf({constant(1), extract}, {1}), "instruction 1: operand types"});
    for (const Case& c : cases) EXPECT_EQ(verifyProgram(c.program), c.problem) << c.what;
    // A sound program must give the empty string; without this check a verifier that refused
    // everything could still pass part of the table.
    EXPECT_EQ(verifyProgram(programOf({input(0), constant(2), op(Op::Mul, ValueType::Float, 0, 1)}, {2})), "");
}

TEST(IrPasses, FoldingAndDeadCodeKeepResults) {
    // out0 = in.x * (2 + 3); the rest is unused or constant.
    Program p = programOf({input(0), constant(2), constant(3), op(Op::Add, ValueType::Float, 1, 2),
                           op(Op::Mul, ValueType::Float, 0, 3), op(Op::Sqrt, ValueType::Float, 0),
                           op(Op::Less, ValueType::Bool, 1, 2), op(Op::Select, ValueType::Float, 6, 3, 0)},
                          {4, 7});
    const std::vector<float> in = {1.5f, 0, 0, 0};
    // Taken before the passes run, because they change `p` itself.
    const auto before = interpret(p, in, {}, nullptr).outputs;
    foldConstants(p);
    // Folding keeps every instruction at its index, so positions 3 and 7 can still be inspected
    // here. After dead-code removal those indices would mean something else.
    EXPECT_EQ(p.code[3].op, Op::Const);
    EXPECT_EQ(p.code[3].constFloat, 5.0f);
    EXPECT_EQ(p.code[7].op, Op::Const);  // select on a folded condition
    // Values 0, 3, 4 and 7 survive and are renumbered 0 to 3, with operands and outputs following.
    // The outputs {4, 7} become %2 and %3, and the verifier confirms that no reference was left
    // behind.
    removeDeadCode(p);
    EXPECT_EQ(verifyProgram(p), "");
    EXPECT_EQ(interpret(p, in, {}, nullptr).outputs, before);
    // The sum folds to 5, so the first component is 1.5 * 5 = 7.5. The condition 2 < 3 is true, so
    // the select takes the sum, 5.
    EXPECT_EQ(before, (std::vector<std::vector<float>>{{7.5f, 5.0f}}));
    // Folding rewrites in place; it does not merge equal constants.
    EXPECT_EQ(
        printProgram(p),
        "%0 = float input r0.x\n%1 = float const 5\n%2 = float mul %0 %1\n%3 = float const 5\nout COLOR0 = %2 %3\n");
}

TEST(IrPasses, KillSurvivesDeadCodeRemoval) {
    Program p = programOf({input(0), constant(0), op(Op::Less, ValueType::Bool, 0, 1), op(Op::Kill, ValueType::Bool, 2),
                           op(Op::Neg, ValueType::Float, 0)},
                          {1});
    // The only output is constant 1, and no instruction uses the Kill. It has to be kept for its
    // effect, together with the comparison and the input it depends on; only the Neg goes, leaving
    // four of five instructions.
    removeDeadCode(p);
    ASSERT_EQ(p.code.size(), 4u);
    EXPECT_EQ(p.code[3].op, Op::Kill);
    EXPECT_TRUE(interpret(p, std::vector<float>{-1, 0, 0, 0}, {}, nullptr).killed);
    EXPECT_FALSE(interpret(p, std::vector<float>{1, 0, 0, 0}, {}, nullptr).killed);
}

TEST(IrPasses, ScalarOperationsNeverTrap) {
    struct Case {
        Op op;
        ScalarValue a, b;
        ScalarValue expected;
    };
    // The fields are type, float, int and bool value, so an integer goes in the third place.
    const ScalarValue intMin{ValueType::Int, 0, std::numeric_limits<int>::min(), false};
    // In plain C++ these integer operations are undefined. The evaluator defines them: division
    // and remainder by zero give 0, and the two overflowing cases wrap to the smallest int.
    const std::vector<Case> cases = {
        {Op::Div, {ValueType::Int, 0, 7, false}, {ValueType::Int, 0, 0, false}, {ValueType::Int, 0, 0, false}},
        {Op::Mod, {ValueType::Int, 0, 7, false}, {ValueType::Int, 0, 0, false}, {ValueType::Int, 0, 0, false}},
        {Op::Div, intMin, {ValueType::Int, 0, -1, false}, intMin},
        {Op::Add, {ValueType::Int, 0, std::numeric_limits<int>::max(), false}, {ValueType::Int, 0, 1, false}, intMin},
    };
    for (const Case& c : cases) {
        const ScalarValue args[] = {c.a, c.b};
        auto r = evaluateScalarOp(c.op, ValueType::Int, args);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->i, c.expected.i);
    }
    const ScalarValue nan{ValueType::Float, std::numeric_limits<float>::quiet_NaN(), 0, false};
    // NaN becomes 0 both when saturated and when converted to int, while a float beyond the int
    // range is clamped to the largest int.
    EXPECT_EQ(evaluateScalarOp(Op::Saturate, ValueType::Float, std::span(&nan, 1))->f, 0.0f);
    EXPECT_EQ(evaluateScalarOp(Op::Convert, ValueType::Int, std::span(&nan, 1))->i, 0);
    const ScalarValue huge{ValueType::Float, 1e30f, 0, false};
    EXPECT_EQ(evaluateScalarOp(Op::Convert, ValueType::Int, std::span(&huge, 1))->i, std::numeric_limits<int>::max());
}

TEST(IrPasses, CompiledProgramsAreFoldedAndVerified) {
    PixelRun run = runPixelBody("float4", "float a = 2; float b = a * 3 + 1; return float4(b, b * 2, sqrt(b + 2), 1);");
    ASSERT_TRUE(run.compiled) << run.messages;
    // By hand, b = 2 * 3 + 1 = 7, twice that is 14, and sqrt(7 + 2) = 3.
    EXPECT_EQ(run.color, (std::vector<float>{7, 14, 3, 1}));
    CompileResult r = compileEffect(
        "float4 PS(float4 c : COLOR0) : COLOR0 { float unused = c.x * 9; return c.yyyy * (2 + 2); }\n"
        "technique T { pass { PixelShader = compile ps_2_0 PS(); } }");
    ASSERT_TRUE(r.success) << r.messages;
    const Program& ps = *findPass(r.effect, "T", 0)->pixelShader;
    EXPECT_EQ(verifyProgram(ps), "");
    // The listing shows three effects at once: the unused product and its read of c.x are gone, 2
    // + 2 is a single constant, and the four equal components share one multiplication.
    EXPECT_EQ(printProgram(ps),
              "%0 = float input r0.y\n%1 = float const 4\n%2 = float mul %0 %1\nout COLOR0 = %2 %2 %2 %2\n");
}

}  // namespace

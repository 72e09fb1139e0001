// The IR's two cleanup passes: constant folding (through the interpreter's own
// scalar operations, so folded and executed results agree) and dead-code removal.
#include "platform/shader/internal/ir_ops.h"
#include "platform/shader/shader_interpreter.h"

namespace platform::shader {

// Shrinks a lowered program in two passes over its flat instruction list, where operands are
// indices of earlier instructions. foldConstants overwrites instructions in place, so indices stay
// valid and operands no longer needed are left behind. removeDeadCode marks what outputs and kills
// reach, compacts the list and renumbers operands and outputs. Folding has to run first for the
// orphaned constants to be swept up.
void foldConstants(Program& program) {
    auto& code = program.code;
    // Operands are earlier instructions, so one forward walk sees folded operands.
    for (std::size_t n = 0; n < code.size(); ++n) {
        Instruction& ins = code[n];
        const int arity = internal::opInfo(ins.op).arity;
        if (arity == 0 || ins.op == Op::Sample || ins.op == Op::SampleLod || ins.op == Op::Extract ||
            ins.op == Op::Kill || ins.op == Op::TextureRead)
            continue;
        // A constant condition is enough when the chosen arm is constant: select(true, 2.0, %5)
        // becomes 2.0 although %5 is not known yet.
        if (ins.op == Op::Select && code[ins.args[0]].op == Op::Const) {
            const std::uint32_t pick = code[ins.args[0]].constBool ? ins.args[1] : ins.args[2];
            if (code[pick].op == Op::Const) {
                const Instruction c = code[pick];
                ins = c;
                continue;
            }
        }
        // Three slots suffice because the ten-operand texture read was skipped above.
        ScalarValue args[3];
        bool allConst = true;
        for (int k = 0; k < arity; ++k) {
            const Instruction& a = code[ins.args[static_cast<std::size_t>(k)]];
            if (a.op != Op::Const) {
                allConst = false;
                break;
            }
            args[k] = {a.type, a.constFloat, a.constInt, a.constBool};
        }
        if (!allConst) continue;
        auto folded =
            evaluateScalarOp(ins.op, ins.type, std::span<const ScalarValue>(args, static_cast<std::size_t>(arity)));
        if (!folded) continue;
        // Built from a blank instruction so the old operands go; verifyProgram rejects a constant
        // that still has one.
        Instruction c;
        c.op = Op::Const;
        c.type = folded->type;
        c.constFloat = folded->f;
        c.constInt = folded->i;
        c.constBool = folded->b;
        ins = c;
    }
}

void removeDeadCode(Program& program) {
    auto& code = program.code;
    std::vector<bool> live(code.size(), false);
    for (const OutputBinding& out : program.outputs)
        for (std::uint32_t v : out.values)
            if (v < code.size()) live[v] = true;
    for (std::size_t n = 0; n < code.size(); ++n)
        if (code[n].op == Op::Kill) live[n] = true;
    // Operands precede their users, so one backward walk reaches whole dependency chains.
    for (std::size_t n = code.size(); n-- > 0;) {
        if (!live[n]) continue;
        for (int k = 0; k < internal::opInfo(code[n].op).arity; ++k) live[operandOf(code[n], k)] = true;
    }
    std::vector<std::uint32_t> renumber(code.size(), noValue);
    std::vector<Instruction> kept;
    for (std::size_t n = 0; n < code.size(); ++n) {
        if (!live[n]) continue;
        Instruction ins = code[n];
        // Operands of a live instruction are live and earlier, so their new numbers are already
        // set. With %1 dead among %0 to %3, %2 becomes %1 and %3 becomes %2.
        for (int k = 0; k < internal::opInfo(ins.op).arity; ++k) operandOf(ins, k) = renumber[operandOf(ins, k)];
        renumber[n] = static_cast<std::uint32_t>(kept.size());
        kept.push_back(ins);
    }
    code = std::move(kept);
    for (OutputBinding& out : program.outputs)
        for (std::uint32_t& v : out.values) v = v < renumber.size() ? renumber[v] : noValue;
}

}  // namespace platform::shader

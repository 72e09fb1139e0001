// The IR's verifier and printer: the invariants every pass keeps (operands
// defined before use, operand types fit the operation) and a readable listing.
#include "platform/shader/internal/ir_ops.h"

#include <sstream>

namespace platform::shader {
namespace internal {
namespace {

// Checks a program against the rules the other passes rely on and prints it as text, both driven
// by one table of operation names and operand counts. verifyProgram walks the instructions in
// order, testing operand slots first and types second, then the outputs, and returns the first
// problem found or an empty string. printProgram walks the same lists and writes a line per
// instruction and per output. The table is indexed by the Op value, so its rows must stand in the
// enum's order.
constexpr OpInfo opTable[] = {
    {"const", 0},   {"input", 0},  {"uniform", 0},  {"add", 2},      {"sub", 2},  {"mul", 2},    {"div", 2},
    {"mod", 2},     {"neg", 1},    {"min", 2},      {"max", 2},      {"abs", 1},  {"floor", 1},  {"ceil", 1},
    {"frac", 1},    {"sqrt", 1},   {"rsqrt", 1},    {"exp", 1},      {"exp2", 1}, {"log", 1},    {"log2", 1},
    {"pow", 2},     {"sin", 1},    {"cos", 1},      {"saturate", 1}, {"tan", 1},  {"asin", 1},   {"acos", 1},
    {"atan", 1},    {"atan2", 2},  {"sinh", 1},     {"cosh", 1},     {"tanh", 1}, {"round", 1},  {"lt", 2},
    {"le", 2},      {"gt", 2},     {"ge", 2},       {"eq", 2},       {"ne", 2},   {"and", 2},    {"or", 2},
    {"not", 1},     {"select", 3}, {"convert", 1},  {"ddx", 1},      {"ddy", 1},  {"sample", 2}, {"samplelod", 3},
    {"extract", 1}, {"kill", 1},   {"texread", 10},
};
// Catches a row missing or left over when an operation is added, provided TextureRead stays the
// last enumerator; it cannot notice two rows swapped.
static_assert(sizeof(opTable) / sizeof(opTable[0]) == static_cast<std::size_t>(Op::TextureRead) + 1);

}  // namespace

// No range check here: op must be a real enumerator, which verifyProgram tests before its first
// lookup.
const OpInfo& opInfo(Op op) { return opTable[static_cast<std::size_t>(op)]; }

const char* valueTypeName(ValueType type) {
    switch (type) {
    case ValueType::Float: return "float";
    case ValueType::Int: return "int";
    case ValueType::Bool: return "bool";
    case ValueType::Texel: return "texel";
    }
    // Reached only by a value outside the enumerators; with no default case, compilers can warn
    // when a new type is not listed.
    return "?";
}

}  // namespace internal

using internal::opInfo;

std::string verifyProgram(const Program& program) {
    const auto& code = program.code;
    auto fail = [](std::size_t n, const std::string& what) { return "instruction " + std::to_string(n) + ": " + what; };
    for (std::size_t n = 0; n < code.size(); ++n) {
        const Instruction& ins = code[n];
        // Must come before opInfo, which would index past the table.
        if (static_cast<std::size_t>(ins.op) > static_cast<std::size_t>(Op::TextureRead))
            return fail(n, "bad operation");
        const int arity = opInfo(ins.op).arity;
        // Ten is the widest arity, that of texread. Slots below the arity must name an earlier
        // instruction and the rest must hold noValue, so an add with a third operand is rejected.
        for (int k = 0; k < 10; ++k) {
            const std::uint32_t a = operandOf(ins, k);
            if (k < arity) {
                // The second test also refuses an instruction that uses itself. This ordering is
                // what lets foldConstants finish in one forward walk and removeDeadCode in one
                // backward walk.
                if (a == noValue || a >= n) return fail(n, "operand not defined before use");
                if (code[a].op == Op::Kill) return fail(n, "uses a kill");
            } else if (a != noValue) {
                return fail(n, "too many operands");
            }
        }
        // Valid for k below the arity, whose operands the loop above has proved to be in range.
        auto argType = [&](int k) { return code[operandOf(ins, k)].type; };
        const bool numeric = ins.type == ValueType::Float || ins.type == ValueType::Int;
        switch (ins.op) {
        case Op::Const:
            if (ins.type == ValueType::Texel) return fail(n, "texel constant");
            break;
        case Op::Input:
        case Op::Uniform:
            if (ins.type != ValueType::Float) return fail(n, "inputs and uniforms are float");
            break;
        case Op::Add:
        case Op::Sub:
        case Op::Mul:
        case Op::Div:
        case Op::Mod:
        case Op::Min:
        case Op::Max:
            if (!numeric || argType(0) != ins.type || argType(1) != ins.type) return fail(n, "operand types");
            break;
        case Op::Neg:
        case Op::Abs:
            if (!numeric || argType(0) != ins.type) return fail(n, "operand types");
            break;
        case Op::Pow:
        case Op::Atan2:
            if (ins.type != ValueType::Float || argType(0) != ValueType::Float || argType(1) != ValueType::Float)
                return fail(n, "operand types");
            break;
        case Op::Floor:
        case Op::Ceil:
        case Op::Frac:
        case Op::Sqrt:
        case Op::Rsqrt:
        case Op::Exp:
        case Op::Exp2:
        case Op::Log:
        case Op::Log2:
        case Op::Sin:
        case Op::Cos:
        case Op::Saturate:
        case Op::Tan:
        case Op::Asin:
        case Op::Acos:
        case Op::Atan:
        case Op::Sinh:
        case Op::Cosh:
        case Op::Tanh:
        case Op::Round:
        case Op::Ddx:
        case Op::Ddy:
            if (ins.type != ValueType::Float || argType(0) != ValueType::Float) return fail(n, "operand types");
            break;
        case Op::Less:
        case Op::LessEqual:
        case Op::Greater:
        case Op::GreaterEqual:
        case Op::Equal:
        case Op::NotEqual: {
            const ValueType t = argType(0);
            // Bools can be tested for equality but have no order, so lt, le, gt and ge refuse
            // them.
            const bool eq = ins.op == Op::Equal || ins.op == Op::NotEqual;
            if (ins.type != ValueType::Bool || t != argType(1) || t == ValueType::Texel ||
                (t == ValueType::Bool && !eq))
                return fail(n, "operand types");
            break;
        }
        case Op::And:
        case Op::Or:
            if (ins.type != ValueType::Bool || argType(0) != ValueType::Bool || argType(1) != ValueType::Bool)
                return fail(n, "operand types");
            break;
        case Op::Not:
        case Op::Kill:
            if (ins.type != ValueType::Bool || argType(0) != ValueType::Bool) return fail(n, "operand types");
            break;
        case Op::Select:
            // The condition is bool and both arms share the result's type; texels cannot be
            // selected, just the floats extracted from them.
            if (argType(0) != ValueType::Bool || argType(1) != ins.type || argType(2) != ins.type ||
                ins.type == ValueType::Texel)
                return fail(n, "operand types");
            break;
        case Op::Convert:
            if (ins.type == ValueType::Texel || argType(0) == ValueType::Texel) return fail(n, "operand types");
            break;
        case Op::Sample:
        case Op::SampleLod:
        case Op::TextureRead:
            // texread keeps its level-of-detail choice in constInt, where 0 to 3 are accepted.
            if (ins.op == Op::TextureRead && (ins.constInt < 0 || ins.constInt > 3))
                return fail(n, "unknown level of detail");
            if (ins.type != ValueType::Texel) return fail(n, "sample defines a texel");
            // The arity differs (2, 3 or 10) but the operands are floats throughout, so one loop
            // serves the three operations.
            for (int k = 0; k < arity; ++k)
                if (argType(k) != ValueType::Float) return fail(n, "operand types");
            if (ins.index >= program.samplers.size()) return fail(n, "sampler slot out of range");
            break;
        case Op::Extract:
            if (ins.type != ValueType::Float || argType(0) != ValueType::Texel || ins.index > 3)
                return fail(n, "operand types");
            break;
        }
        if ((ins.op == Op::Ddx || ins.op == Op::Ddy) && program.kind != ProgramKind::Pixel)
            return fail(n, "derivative outside a pixel program");
        // index counts components, four to a register: with 3 registers the valid range is 0 to
        // 11, and 12 would be the first component of a fourth.
        if ((ins.op == Op::Input && ins.index >= static_cast<std::uint32_t>(program.inputRegisterCount) * 4u) ||
            (ins.op == Op::Uniform && ins.index >= static_cast<std::uint32_t>(program.uniformRegisterCount) * 4u))
            return fail(n, "register out of range");
    }
    for (const OutputBinding& out : program.outputs) {
        for (std::uint32_t v : out.values) {
            if (v >= code.size()) return "output " + out.semantic.name + ": value not defined";
            // A texel holds four components and a kill yields no value, so neither can feed an
            // output component.
            if (code[v].type == ValueType::Texel || code[v].op == Op::Kill)
                return "output " + out.semantic.name + ": not a scalar";
        }
    }
    return {};
}

// An add of the first two instructions in third place prints as '%2 = float add %0 %1', so operand
// numbers can be looked up as line labels.
std::string printProgram(const Program& program) {
    std::ostringstream s;
    for (std::size_t n = 0; n < program.code.size(); ++n) {
        const Instruction& ins = program.code[n];
        s << '%' << n << " = " << internal::valueTypeName(ins.type) << ' ' << opInfo(ins.op).name;
        if (ins.op == Op::Const) {
            if (ins.type == ValueType::Float)
                s << ' ' << ins.constFloat;
            else if (ins.type == ValueType::Int)
                s << ' ' << ins.constInt;
            else
                s << (ins.constBool ? " true" : " false");
        }
        // The flat component index is split back: 6 gives 6 / 4 = 1 and 6 % 4 = 2, printed as
        // r1.z.
        if (ins.op == Op::Input || ins.op == Op::Uniform) s << " r" << ins.index / 4 << '.' << "xyzw"[ins.index % 4];
        if (ins.op == Op::Sample || ins.op == Op::SampleLod || ins.op == Op::TextureRead) s << " s" << ins.index;
        if (ins.op == Op::TextureRead) s << " level" << ins.constInt;
        // The mask keeps the letter lookup within four even for an index that verifyProgram would
        // refuse.
        if (ins.op == Op::Extract)
            s << " ."
              << "xyzw"[ins.index & 3u];
        for (int k = 0; k < opInfo(ins.op).arity; ++k) s << " %" << operandOf(ins, k);
        s << '\n';
    }
    for (const OutputBinding& out : program.outputs) {
        s << "out " << out.semantic.name << out.semantic.index << " =";
        for (std::uint32_t v : out.values) s << " %" << v;
        s << '\n';
    }
    return s.str();
}

}  // namespace platform::shader

// The reference interpreter and the scalar operations it (and constant folding)
// apply. Integer operations wrap and never trap: division by zero gives zero.
#include "platform/shader/shader_interpreter.h"

#include "platform/shader/internal/scalar_ops.h"

#include <cmath>
#include <cstdint>

namespace platform::shader {
namespace {

using namespace internal;

// Executes IR programs directly, one scalar at a time. Both entry points go through the run
// template, which keeps a table with a slot per instruction and pixel, fills it in code order and
// reads operands back from it by instruction index. Operations that need inputs, textures,
// neighbouring pixels or the kill flag are handled in run itself. The rest go to evaluateScalarOp,
// which picks integer, float or bool rules by the types of the operands and answers nullopt when
// the operation does not apply to them. The outputs are gathered from the table once all the code
// has run.
float asFloat(const ScalarValue& v) {
    switch (v.type) {
    case ValueType::Int: return static_cast<float>(v.i);
    case ValueType::Bool: return v.b ? 1.0f : 0.0f;
    // Texel values end up here as well: run sets only their type, so f is still 0.
    default: return v.f;
    }
}

ScalarValue makeFloat(float f) { return {ValueType::Float, f, 0, false}; }
ScalarValue makeInt(std::int32_t i) { return {ValueType::Int, 0.0f, i, false}; }
ScalarValue makeBool(bool b) { return {ValueType::Bool, 0.0f, 0, b}; }

// The arithmetic goes through helpers because signed overflow and division by zero are undefined
// on plain ints in C++. Pow and Atan2 have no integer form and give nullopt.
std::optional<ScalarValue> intBinary(Op op, std::int32_t a, std::int32_t b) {
    switch (op) {
    case Op::Add: return makeInt(addInt(a, b));
    case Op::Sub: return makeInt(subInt(a, b));
    case Op::Mul: return makeInt(mulInt(a, b));
    case Op::Div: return makeInt(divInt(a, b));
    case Op::Mod: return makeInt(modInt(a, b));
    case Op::Min: return makeInt(minInt(a, b));
    case Op::Max: return makeInt(maxInt(a, b));
    case Op::Less: return makeBool(a < b);
    case Op::LessEqual: return makeBool(a <= b);
    case Op::Greater: return makeBool(a > b);
    case Op::GreaterEqual: return makeBool(a >= b);
    case Op::Equal: return makeBool(a == b);
    case Op::NotEqual: return makeBool(a != b);
    default: return std::nullopt;
    }
}

// Unlike the integer case, a zero divisor follows IEEE rules: 1 / 0 is infinity and 0 / 0 is NaN.
// With a NaN operand every comparison is false except NotEqual, which is true.
std::optional<ScalarValue> floatBinary(Op op, float a, float b) {
    switch (op) {
    case Op::Add: return makeFloat(a + b);
    case Op::Sub: return makeFloat(a - b);
    case Op::Mul: return makeFloat(a * b);
    case Op::Div: return makeFloat(a / b);
    // fmod takes the sign of the dividend: -5.5 mod 2 is -1.5, not 0.5.
    case Op::Mod: return makeFloat(std::fmod(a, b));
    case Op::Min: return makeFloat(minFloat(a, b));
    case Op::Max: return makeFloat(maxFloat(a, b));
    case Op::Pow: return makeFloat(std::pow(a, b));
    case Op::Atan2: return makeFloat(atan2Float(a, b));
    case Op::Less: return makeBool(a < b);
    case Op::LessEqual: return makeBool(a <= b);
    case Op::Greater: return makeBool(a > b);
    case Op::GreaterEqual: return makeBool(a >= b);
    case Op::Equal: return makeBool(a == b);
    case Op::NotEqual: return makeBool(a != b);
    default: return std::nullopt;
    }
}

// Arguments outside a function's domain are not rejected: the square root of -1 is NaN and the
// logarithm of 0 is minus infinity.
std::optional<ScalarValue> floatUnary(Op op, float a) {
    switch (op) {
    case Op::Neg: return makeFloat(-a);
    case Op::Abs: return makeFloat(std::fabs(a));
    case Op::Floor: return makeFloat(std::floor(a));
    case Op::Ceil: return makeFloat(std::ceil(a));
    case Op::Frac: return makeFloat(fracFloat(a));
    case Op::Sqrt: return makeFloat(std::sqrt(a));
    case Op::Rsqrt: return makeFloat(rsqrtFloat(a));
    case Op::Exp: return makeFloat(std::exp(a));
    case Op::Exp2: return makeFloat(std::exp2(a));
    case Op::Log: return makeFloat(std::log(a));
    case Op::Log2: return makeFloat(std::log2(a));
    case Op::Sin: return makeFloat(std::sin(a));
    case Op::Cos: return makeFloat(std::cos(a));
    case Op::Saturate: return makeFloat(saturateFloat(a));
    case Op::Tan: return makeFloat(tanFloat(a));
    case Op::Asin: return makeFloat(asinFloat(a));
    case Op::Acos: return makeFloat(acosFloat(a));
    case Op::Atan: return makeFloat(atanFloat(a));
    case Op::Sinh: return makeFloat(sinhFloat(a));
    case Op::Cosh: return makeFloat(coshFloat(a));
    case Op::Tanh: return makeFloat(tanhFloat(a));
    case Op::Round: return makeFloat(roundFloat(a));
    case Op::Ddx:
    // A subtraction rather than a plain 0, because an infinite or NaN operand must give NaN. run
    // computes derivatives itself, so this case serves callers that have a lone value.
    case Op::Ddy: return makeFloat(a - a);  // the same value in all four pixels
    default: return std::nullopt;
    }
}

}  // namespace

// Operations with operand rules of their own are settled in the switch; the others are chosen by
// operand count and type. Mixed operands, say Int with Float, give nullopt, so a program has to
// Convert one side first.
std::optional<ScalarValue> evaluateScalarOp(Op op, ValueType resultType, std::span<const ScalarValue> args) {
    switch (op) {
    case Op::Convert: {
        if (args.size() != 1) return std::nullopt;
        const ScalarValue& a = args[0];
        switch (resultType) {
        case ValueType::Float: return makeFloat(asFloat(a));
        case ValueType::Int:
            // A plain cast would be undefined for NaN and for values beyond the int range, hence
            // the helper.
            if (a.type == ValueType::Float) return makeInt(floatToInt(a.f));
            return makeInt(a.type == ValueType::Bool ? (a.b ? 1 : 0) : a.i);
        case ValueType::Bool:
            // NaN differs from 0 and so converts to true, while -0.0 converts to false.
            if (a.type == ValueType::Float) return makeBool(a.f != 0.0f);
            return makeBool(a.type == ValueType::Bool ? a.b : a.i != 0);
        default: return std::nullopt;
        }
    }
    case Op::Select:
        if (args.size() != 3 || args[0].type != ValueType::Bool) return std::nullopt;
        // Both choices were computed beforehand, so this only picks one. The result keeps that
        // operand's own type; resultType is not consulted.
        return args[0].b ? args[1] : args[2];
    case Op::And:
        if (args.size() != 2) return std::nullopt;
        return makeBool(args[0].b && args[1].b);
    case Op::Or:
        if (args.size() != 2) return std::nullopt;
        return makeBool(args[0].b || args[1].b);
    case Op::Not:
        if (args.size() != 1) return std::nullopt;
        return makeBool(!args[0].b);
    default: break;
    }
    if (args.size() == 1) {
        if (args[0].type == ValueType::Int) {
            // The one value to watch is -2147483648, whose negation does not fit in an int.
            if (op == Op::Neg) return makeInt(negInt(args[0].i));
            if (op == Op::Abs) return makeInt(absInt(args[0].i));
            return std::nullopt;
        }
        if (args[0].type != ValueType::Float) return std::nullopt;
        return floatUnary(op, args[0].f);
    }
    if (args.size() == 2) {
        if (args[0].type == ValueType::Int && args[1].type == ValueType::Int)
            return intBinary(op, args[0].i, args[1].i);
        if (args[0].type == ValueType::Float && args[1].type == ValueType::Float)
            return floatBinary(op, args[0].f, args[1].f);
        // Bools can only be compared for equality here; any other operation on them drops through
        // to nullopt.
        if (args[0].type == ValueType::Bool && args[1].type == ValueType::Bool) {
            if (op == Op::Equal) return makeBool(args[0].b == args[1].b);
            if (op == Op::NotEqual) return makeBool(args[0].b != args[1].b);
        }
    }
    return std::nullopt;
}

namespace {

// Runs P pixels in step (P = 4: one 2 x 2 quad, pixel 2 * dy + dx), so that
// derivatives see the neighbours; with P = 1 the pixel is its own quad.
template <std::size_t P>
std::array<InterpreterResult, P> run(const Program& program, const std::array<std::span<const float>, P>& inputs,
                                     std::span<const float> uniforms, SamplerSource* samplers) {
    // What one instruction yields for one pixel: texture reads fill texel, everything else fills
    // scalar.
    struct Slot {
        ScalarValue scalar;
        std::array<float, 4> texel{};
    };
    std::vector<std::array<Slot, P>> values(program.code.size());
    std::array<InterpreterResult, P> results;
    // Instructions form the outer loop and pixels the inner one, so an operand is known for the
    // whole quad before a derivative looks at a neighbour. Swapping the loops would make Ddx read
    // slots not yet filled.
    for (std::size_t n = 0; n < program.code.size(); ++n) {
        const Instruction& ins = program.code[n];
        for (std::size_t p = 0; p < P; ++p) {
            Slot& out = values[n][p];
            // There is no bounds check, so this may be asked only for operands the operation
            // defines; noValue would index far outside the table.
            auto arg = [&](int k, std::size_t pixel) -> const Slot& {
                return values[ins.args[static_cast<std::size_t>(k)]][pixel];
            };
            switch (ins.op) {
            case Op::Const: out.scalar = {ins.type, ins.constFloat, ins.constInt, ins.constBool}; break;
            // The index counts components, not registers: 5 is component 1 of register 1.
            case Op::Input: out.scalar = makeFloat(ins.index < inputs[p].size() ? inputs[p][ins.index] : 0.0f); break;
            case Op::Uniform: out.scalar = makeFloat(ins.index < uniforms.size() ? uniforms[ins.index] : 0.0f); break;
            case Op::Sample:
            case Op::SampleLod: {
                std::optional<float> lod;
                if (ins.op == Op::SampleLod) lod = arg(2, p).scalar.f;
                // Without a sampler source the texel keeps its initial zeros.
                if (samplers)
                    out.texel =
                        samplers->sample(static_cast<int>(ins.index), arg(0, p).scalar.f, arg(1, p).scalar.f, lod);
                out.scalar.type = ValueType::Texel;
                break;
            }
            case Op::TextureRead: {
                TextureReadRequest r;
                // Operands 0 to 2 come from args and 3 to 9 from more. The first four are read for
                // any level, so even the ones a form ignores must name real instructions.
                auto at = [&](int k, std::size_t pixel) { return values[operandOf(ins, k)][pixel].scalar.f; };
                r.u = at(0, p);
                r.v = at(1, p);
                r.w = at(3, p);
                r.level = static_cast<SampleLevel>(ins.constInt);
                r.levelValue = at(2, p);
                if (r.level == SampleLevel::Gradients) {
                    for (int g = 0; g < 6; ++g) r.gradients[static_cast<std::size_t>(g)] = at(4 + g, p);
                } else if (P == 4) {
                    // The quad's differences, right minus left and bottom minus top, as Ddx and Ddy.
                    const int coords[3] = {0, 1, 3};
                    // The coordinates are operands 0, 1 and 3, since 2 holds the level. For pixel
                    // 2 (bottom left) ddx is pixel 3 minus pixel 2, and ddy is pixel 2 minus pixel
                    // 0. A pixel run alone skips this and keeps zero gradients.
                    for (int c = 0; c < 3; ++c) {
                        r.gradients[static_cast<std::size_t>(c)] =
                            at(coords[c], p | 1) - at(coords[c], p & ~std::size_t{1});
                        r.gradients[static_cast<std::size_t>(c + 3)] =
                            at(coords[c], p | 2) - at(coords[c], p & ~std::size_t{2});
                    }
                }
                if (samplers) out.texel = samplers->read(static_cast<int>(ins.index), r);
                out.scalar.type = ValueType::Texel;
                break;
            }
            case Op::Extract: out.scalar = makeFloat(arg(0, p).texel[ins.index & 3u]); break;
            case Op::Kill:
                // Only the flag is set. The pixel goes on running, as its neighbours may still
                // need its values for derivatives, and its outputs are filled as usual, so callers
                // must look at killed.
                if (arg(0, p).scalar.b) results[p].killed = true;
                break;
            case Op::Ddx:
            case Op::Ddy: {
                // In the pixel number bit 0 is the column and bit 1 the row, so setting or
                // clearing one bit gives the two pixels to subtract.
                const std::size_t bit = ins.op == Op::Ddx ? 1 : 2;
                // With Ddx, pixel 2 has hi 3 and lo 2. A lone pixel has no neighbours, so both are
                // 0 and the value is subtracted from itself.
                const std::size_t hi = P == 1 ? 0 : (p | bit), lo = P == 1 ? 0 : (p & ~bit);
                out.scalar = makeFloat(arg(0, hi).scalar.f - arg(0, lo).scalar.f);
                break;
            }
            default: {
                // Three are enough: only TextureRead has more operands, and it was handled above.
                ScalarValue args[3];
                std::size_t count = 0;
                for (std::uint32_t a : ins.args) {
                    // The first noValue ends the list, and the resulting count is what
                    // evaluateScalarOp checks.
                    if (a == noValue) break;
                    args[count++] = values[a][p].scalar;
                }
                // An operation that does not fit its operands yields zero (or false) of the
                // instruction's type instead of stopping the run.
                out.scalar = evaluateScalarOp(ins.op, ins.type, std::span<const ScalarValue>(args, count))
                                 .value_or(ScalarValue{ins.type});
                break;
            }
            }
        }
    }
    for (std::size_t p = 0; p < P; ++p)
        for (const OutputBinding& binding : program.outputs) {
            // Int and Bool components are converted to float, and an index outside the table,
            // noValue included, gives 0.
            std::vector<float> comps;
            for (std::uint32_t v : binding.values)
                comps.push_back(v < values.size() ? asFloat(values[v][p].scalar) : 0.0f);
            results[p].outputs.push_back(std::move(comps));
        }
    return results;
}

}  // namespace

InterpreterResult interpret(const Program& program, std::span<const float> inputs, std::span<const float> uniforms,
                            SamplerSource* samplers) {
    return run<1>(program, {inputs}, uniforms, samplers)[0];
}

std::array<InterpreterResult, 4> interpretQuad(const Program& program,
                                               const std::array<std::span<const float>, 4>& inputs,
                                               std::span<const float> uniforms, SamplerSource* samplers) {
    return run<4>(program, inputs, uniforms, samplers);
}

}  // namespace platform::shader

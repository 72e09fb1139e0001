// The intrinsic functions, each lowered into IR operations.
#include "platform/shader/internal/lowering_context.h"

#include <algorithm>

namespace platform::shader::internal {

Value Lowering::floatShaped(const Value& v, SourceLocation loc) {
    if (!v.type.isNumeric() || v.type.isArray()) fail(loc, "invalid argument type '" + name(v.type) + "'");
    return toBaseType(v, BaseType::Float);
}

Value Lowering::mapUnary(const Value& v, Op op) {
    Value out = v;
    for (auto& c : out.comps) c = emit(op, ValueType::Float, c);
    return out;
}

std::uint32_t Lowering::dotOf(const Value& a, const Value& b) {
    std::uint32_t sum = emit(Op::Mul, ValueType::Float, a.comps[0], b.comps[0]);
    for (std::size_t k = 1; k < a.comps.size() && k < b.comps.size(); ++k)
        sum = emit(Op::Add, ValueType::Float, sum, emit(Op::Mul, ValueType::Float, a.comps[k], b.comps[k]));
    return sum;
}

Value Lowering::floatScalar(std::uint32_t v) {
    Value out;
    out.type = scalarType(BaseType::Float);
    out.comps.push_back(v);
    return out;
}

std::vector<Value> Lowering::unify(std::vector<Value> args, SourceLocation loc) {
    Type t = args[0].type;
    for (const Value& a : args) floatShaped(a, loc);
    for (std::size_t k = 1; k < args.size(); ++k) t = commonType(t, args[k].type, loc);
    t.base = BaseType::Float;
    for (Value& a : args) a = convert(a, t, loc);
    return args;
}

int Lowering::samplerSlot(const Value& s, SourceLocation loc) {
    if (s.type.base != BaseType::Sampler || s.object < 0) fail(loc, "first argument must be a sampler");
    const std::string& n = unit_.globals[static_cast<std::size_t>(s.object)].name;
    for (const SamplerBinding& b : prog_.samplers)
        if (b.name == n) return b.slot;
    SamplerBinding b;
    b.name = n;
    b.slot = static_cast<int>(prog_.samplers.size());
    prog_.samplers.push_back(b);
    return b.slot;
}

Value Lowering::texel(std::uint32_t sample) {
    Value out;
    out.type = vectorType(BaseType::Float, 4);
    for (std::uint32_t k = 0; k < 4; ++k) {
        Instruction ins;
        ins.op = Op::Extract;
        ins.type = ValueType::Float;
        ins.args[0] = sample;
        ins.index = k;
        out.comps.push_back(push(ins));
    }
    return out;
}

Value Lowering::mul(Value a, Value b, SourceLocation loc) {
    a = floatShaped(a, loc);
    b = floatShaped(b, loc);
    const Type ta = a.type, tb = b.type;
    auto mismatch = [&]() { fail(loc, "no matching overload for 'mul(" + name(ta) + ", " + name(tb) + ")'"); };
    if (ta.shape == Shape::Scalar || tb.shape == Shape::Scalar) return arithmetic("*", a, b, loc);
    if (ta.shape == Shape::Vector && tb.shape == Shape::Vector) {
        if (ta.cols != tb.cols) diag_.warning(loc, "implicit truncation of vector type");
        return floatScalar(dotOf(a, b));
    }
    auto truncateVector = [&](Value& v, int n) {
        if (v.type.cols < n) mismatch();
        if (v.type.cols > n) v = convert(v, vectorType(BaseType::Float, n), loc);
    };
    Value out;
    if (ta.shape == Shape::Vector) {  // row vector times matrix
        truncateVector(a, tb.rows);
        out.type = vectorType(BaseType::Float, tb.cols);
        for (int c = 0; c < tb.cols; ++c) {
            std::uint32_t sum = noValue;
            for (int r = 0; r < tb.rows; ++r) {
                const std::uint32_t p = emit(Op::Mul, ValueType::Float, a.comps[static_cast<std::size_t>(r)], b.comps[static_cast<std::size_t>(r * tb.cols + c)]);
                sum = sum == noValue ? p : emit(Op::Add, ValueType::Float, sum, p);
            }
            out.comps.push_back(sum);
        }
        if (tb.cols == 1) out.type = scalarType(BaseType::Float);
        return out;
    }
    if (tb.shape == Shape::Vector) {  // matrix times column vector
        truncateVector(b, ta.cols);
        out.type = vectorType(BaseType::Float, ta.rows);
        for (int r = 0; r < ta.rows; ++r) {
            std::uint32_t sum = noValue;
            for (int c = 0; c < ta.cols; ++c) {
                const std::uint32_t p = emit(Op::Mul, ValueType::Float, a.comps[static_cast<std::size_t>(r * ta.cols + c)], b.comps[static_cast<std::size_t>(c)]);
                sum = sum == noValue ? p : emit(Op::Add, ValueType::Float, sum, p);
            }
            out.comps.push_back(sum);
        }
        if (ta.rows == 1) out.type = scalarType(BaseType::Float);
        return out;
    }
    if (ta.cols != tb.rows) mismatch();
    out.type = matrixType(BaseType::Float, ta.rows, tb.cols);
    for (int r = 0; r < ta.rows; ++r)
        for (int c = 0; c < tb.cols; ++c) {
            std::uint32_t sum = noValue;
            for (int k = 0; k < ta.cols; ++k) {
                const std::uint32_t p = emit(Op::Mul, ValueType::Float, a.comps[static_cast<std::size_t>(r * ta.cols + k)], b.comps[static_cast<std::size_t>(k * tb.cols + c)]);
                sum = sum == noValue ? p : emit(Op::Add, ValueType::Float, sum, p);
            }
            out.comps.push_back(sum);
        }
    return out;
}

Value Lowering::intrinsic(const Expr& e) {
    const std::string& n = e.text;
    static const std::map<std::string, Op, std::less<>> unaryOps = {
        {"floor", Op::Floor}, {"ceil", Op::Ceil}, {"frac", Op::Frac}, {"sqrt", Op::Sqrt}, {"rsqrt", Op::Rsqrt},
        {"exp", Op::Exp},     {"exp2", Op::Exp2}, {"log", Op::Log},   {"log2", Op::Log2}, {"sin", Op::Sin},
        {"cos", Op::Cos},     {"saturate", Op::Saturate}};
    static const std::map<std::string, int, std::less<>> arity = {
        {"floor", 1}, {"ceil", 1}, {"frac", 1}, {"sqrt", 1}, {"rsqrt", 1}, {"exp", 1}, {"exp2", 1}, {"log", 1},
        {"log2", 1}, {"sin", 1}, {"cos", 1}, {"saturate", 1}, {"abs", 1}, {"normalize", 1}, {"length", 1},
        {"min", 2}, {"max", 2}, {"pow", 2}, {"fmod", 2}, {"step", 2}, {"dot", 2}, {"cross", 2}, {"distance", 2},
        {"mul", 2}, {"tex2D", 2}, {"tex2Dlod", 2}, {"clamp", 3}, {"lerp", 3}, {"smoothstep", 3}};
    auto ar = arity.find(n);
    if (ar == arity.end()) fail(e.loc, "undeclared identifier '" + n + "'");
    if (static_cast<int>(e.kids.size()) != ar->second)
        fail(e.loc, "'" + n + "' takes " + std::to_string(ar->second) + " arguments, not " + std::to_string(e.kids.size()));
    std::vector<Value> args;
    for (const ExprPtr& k : e.kids) args.push_back(rvalue(*k));
    const SourceLocation loc = e.loc;
    if (n == "tex2D" || n == "tex2Dlod") {
        const int slot = samplerSlot(args[0], e.kids[0]->loc);
        Value uv = convert(floatShaped(args[1], loc), vectorType(BaseType::Float, n == "tex2D" ? 2 : 4), e.kids[1]->loc);
        Instruction ins;
        ins.op = n == "tex2D" ? Op::Sample : Op::SampleLod;
        ins.type = ValueType::Texel;
        ins.index = static_cast<std::uint32_t>(slot);
        ins.args = {uv.comps[0], uv.comps[1], n == "tex2D" ? noValue : uv.comps[3]};
        return texel(push(ins));
    }
    if (n == "mul") return mul(args[0], args[1], loc);
    if (auto u = unaryOps.find(n); u != unaryOps.end()) return mapUnary(floatShaped(args[0], loc), u->second);
    if (n == "abs") {
        Value v = args[0];
        if (!v.type.isNumeric() || v.type.isArray()) fail(loc, "invalid argument type '" + name(v.type) + "'");
        if (v.type.base == BaseType::Bool) v = toBaseType(v, BaseType::Int);
        for (auto& c : v.comps) c = emit(Op::Abs, typeOf(c), c);
        return v;
    }
    if (n == "length") {
        Value v = floatShaped(args[0], loc);
        return floatScalar(emit(Op::Sqrt, ValueType::Float, dotOf(v, v)));
    }
    if (n == "normalize") {
        Value v = floatShaped(args[0], loc);
        const std::uint32_t len = emit(Op::Sqrt, ValueType::Float, dotOf(v, v));
        for (auto& c : v.comps) c = emit(Op::Div, ValueType::Float, c, len);
        return v;
    }
    if (n == "min" || n == "max" || n == "pow" || n == "fmod") {
        const bool ints = args[0].type.base == BaseType::Int && args[1].type.base == BaseType::Int && (n == "min" || n == "max");
        if (ints) {
            Type t = commonType(args[0].type, args[1].type, loc);
            Value a = convert(args[0], t, loc), b = convert(args[1], t, loc);
            for (std::size_t k = 0; k < a.comps.size(); ++k) a.comps[k] = emit(n == "min" ? Op::Min : Op::Max, ValueType::Int, a.comps[k], b.comps[k]);
            return a;
        }
        auto u = unify(args, loc);
        const Op op = n == "min" ? Op::Min : n == "max" ? Op::Max : n == "pow" ? Op::Pow : Op::Mod;
        for (std::size_t k = 0; k < u[0].comps.size(); ++k) u[0].comps[k] = emit(op, ValueType::Float, u[0].comps[k], u[1].comps[k]);
        return u[0];
    }
    if (n == "step") {
        auto u = unify(args, loc);
        for (std::size_t k = 0; k < u[0].comps.size(); ++k) {
            const std::uint32_t ge = emit(Op::GreaterEqual, ValueType::Bool, u[1].comps[k], u[0].comps[k]);
            u[0].comps[k] = emit(Op::Select, ValueType::Float, ge, constFloat(1.0f), constFloat(0.0f));
        }
        return u[0];
    }
    if (n == "dot") {
        auto u = unify(args, loc);
        return floatScalar(dotOf(u[0], u[1]));
    }
    if (n == "distance") {
        auto u = unify(args, loc);
        for (std::size_t k = 0; k < u[0].comps.size(); ++k) u[0].comps[k] = emit(Op::Sub, ValueType::Float, u[0].comps[k], u[1].comps[k]);
        return floatScalar(emit(Op::Sqrt, ValueType::Float, dotOf(u[0], u[0])));
    }
    if (n == "cross") {
        const Type f3 = vectorType(BaseType::Float, 3);
        Value a = convert(floatShaped(args[0], loc), f3, e.kids[0]->loc), b = convert(floatShaped(args[1], loc), f3, e.kids[1]->loc);
        Value out;
        out.type = f3;
        for (int k = 0; k < 3; ++k) {
            const std::size_t i = static_cast<std::size_t>((k + 1) % 3), j = static_cast<std::size_t>((k + 2) % 3);
            out.comps.push_back(emit(Op::Sub, ValueType::Float, emit(Op::Mul, ValueType::Float, a.comps[i], b.comps[j]),
                                     emit(Op::Mul, ValueType::Float, a.comps[j], b.comps[i])));
        }
        return out;
    }
    auto u = unify(args, loc);
    Value out = u[0];
    for (std::size_t k = 0; k < out.comps.size(); ++k) {
        const std::uint32_t a = u[0].comps[k], b = u[1].comps[k], c = u[2].comps[k];
        if (n == "clamp") {
            out.comps[k] = emit(Op::Min, ValueType::Float, emit(Op::Max, ValueType::Float, a, b), c);
        } else if (n == "lerp") {
            out.comps[k] = emit(Op::Add, ValueType::Float, a, emit(Op::Mul, ValueType::Float, emit(Op::Sub, ValueType::Float, b, a), c));
        } else {  // smoothstep(a, b, x)
            const std::uint32_t t = emit(Op::Saturate, ValueType::Float,
                                         emit(Op::Div, ValueType::Float, emit(Op::Sub, ValueType::Float, c, a), emit(Op::Sub, ValueType::Float, b, a)));
            const std::uint32_t poly = emit(Op::Sub, ValueType::Float, constFloat(3.0f), emit(Op::Mul, ValueType::Float, constFloat(2.0f), t));
            out.comps[k] = emit(Op::Mul, ValueType::Float, emit(Op::Mul, ValueType::Float, t, t), poly);
        }
    }
    return out;
}

}  // namespace platform::shader::internal

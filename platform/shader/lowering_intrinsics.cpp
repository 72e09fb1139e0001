// The intrinsic functions, each lowered into IR operations.
#include "platform/shader/internal/lowering_context.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace platform::shader::internal {

// Changes only the base type, so an int3 becomes a float3. It is also the shape check for most
// intrinsics: arrays and non-numeric types stop here.
Value Lowering::floatShaped(const Value& v, SourceLocation loc) {
    if (!v.type.isNumeric() || v.type.isArray()) fail(loc, "invalid argument type '" + name(v.type) + "'");
    return toBaseType(v, BaseType::Float);
}

// Applies one operation to each component. Results are typed Float without looking at the input,
// so callers pass values that went through floatShaped.
Value Lowering::mapUnary(const Value& v, Op op) {
    Value out = v;
    for (auto& c : out.comps) c = emit(op, ValueType::Float, c);
    return out;
}

// Adds the products from left to right, stopping at the shorter operand: a float3 with a float2
// uses two terms. Both sides need at least one component, as the first product is formed before
// the loop.
std::uint32_t Lowering::dotOf(const Value& a, const Value& b) {
    std::uint32_t sum = emit(Op::Mul, ValueType::Float, a.comps[0], b.comps[0]);
    for (std::size_t k = 1; k < a.comps.size() && k < b.comps.size(); ++k)
        sum = emit(Op::Add, ValueType::Float, sum, emit(Op::Mul, ValueType::Float, a.comps[k], b.comps[k]));
    return sum;
}

// Wraps an id as a float value without converting it, so the id must already be a Float.
Value Lowering::floatScalar(std::uint32_t v) {
    Value out;
    out.type = scalarType(BaseType::Float);
    out.comps.push_back(v);
    return out;
}

// Brings all arguments to one shape with a float base, so callers can walk their components with a
// single index. In clamp(v, 0, 1) with a float3 v, the bounds become float3 too. The list must not
// be empty.
std::vector<Value> Lowering::unify(std::vector<Value> args, SourceLocation loc) {
    Type t = args[0].type;
    // Only the check matters here and the converted values are dropped; the real conversion waits
    // until the common type is known.
    for (const Value& a : args) floatShaped(a, loc);
    // The common type is built up argument by argument, so a wider argument late in the list still
    // affects the earlier ones.
    for (std::size_t k = 1; k < args.size(); ++k) t = commonType(t, args[k].type, loc);
    t.base = BaseType::Float;
    for (Value& a : args) a = convert(a, t, loc);
    return args;
}

// Slots are numbered by first use: the first sampler read gets 0, the next new one 1. The order in
// which expressions are lowered therefore decides the numbering.
int Lowering::samplerSlot(const Value& s, SourceLocation loc) {
    if (s.type.base != BaseType::Sampler || s.object < 0) fail(loc, "first argument must be a sampler");
    const std::string& n = unit_.globals[static_cast<std::size_t>(s.object)].name;
    // Matching on the global's name makes later reads of a sampler share its slot, also when it
    // arrives through a function parameter.
    for (const SamplerBinding& b : prog_.samplers)
        if (b.name == n) return b.slot;
    SamplerBinding b;
    b.name = n;
    b.slot = static_cast<int>(prog_.samplers.size());
    prog_.samplers.push_back(b);
    return b.slot;
}

// Splits a sample result into a float4, with one Extract for each of its four channels. The
// argument must be the id of an instruction of type Texel.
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

// Products follow the row-vector convention. A vector longer than the
// matrix side it meets is cut to it, and a shorter one cuts the matrix (as
// mul(float3, float4x4) reads the matrix's first three rows), with a warning.
Value Lowering::mul(Value a, Value b, SourceLocation loc) {
    a = floatShaped(a, loc);
    b = floatShaped(b, loc);
    const Type ta = a.type, tb = b.type;
    // Uses the types captured above, so the message shows the operands after conversion to float.
    auto mismatch = [&]() { fail(loc, "no matching overload for 'mul(" + name(ta) + ", " + name(tb) + ")'"); };
    // With a scalar on either side this is a plain scaling, and arithmetic spreads the scalar over
    // the other operand.
    if (ta.shape == Shape::Scalar || tb.shape == Shape::Scalar) return arithmetic("*", a, b, loc);
    // Two vectors give their dot product. Lengths may differ: dotOf stops at the shorter one,
    // which is the truncation the warning reports.
    if (ta.shape == Shape::Vector && tb.shape == Shape::Vector) {
        if (ta.cols != tb.cols) diag_.warning(loc, "implicit truncation of vector type");
        return floatScalar(dotOf(a, b));
    }
    // Fetches a component of a value; within this function it hides the member at, which looks up
    // an instruction by id.
    const auto at = [](const Value& v, int k) { return v.comps[static_cast<std::size_t>(k)]; };
    // The sum starts at noValue, not at a zero constant, so n products need only n - 1 additions.
    // n must be at least 1, or noValue itself would be returned.
    auto sumOfProducts = [&](int n, auto left, auto right) {
        std::uint32_t sum = noValue;
        for (int k = 0; k < n; ++k) {
            const std::uint32_t p = emit(Op::Mul, ValueType::Float, left(k), right(k));
            sum = sum == noValue ? p : emit(Op::Add, ValueType::Float, sum, p);
        }
        return sum;
    };
    Value out;
    if (ta.shape == Shape::Vector) {  // row vector times matrix
        // The smaller size bounds each sum: float3 times float4x4 uses three rows and still gives
        // four results, one per column.
        const int n = std::min(ta.cols, tb.rows);
        if (ta.cols != tb.rows) diag_.warning(loc, "implicit truncation of vector type");
        // A matrix with one column gives a scalar, in keeping with swizzledType, which has no
        // vectors of length one either.
        out.type = tb.cols == 1 ? scalarType(BaseType::Float) : vectorType(BaseType::Float, tb.cols);
        for (int c = 0; c < tb.cols; ++c)
            out.comps.push_back(sumOfProducts(
                n, [&](int r) { return at(a, r); }, [&](int r) { return at(b, r * tb.cols + c); }));
        return out;
    }
    if (tb.shape == Shape::Vector) {  // matrix times column vector
        // Here the vector meets the columns, so each result is the dot product of one matrix row
        // with the vector.
        const int n = std::min(ta.cols, tb.cols);
        if (ta.cols != tb.cols) diag_.warning(loc, "implicit truncation of vector type");
        out.type = ta.rows == 1 ? scalarType(BaseType::Float) : vectorType(BaseType::Float, ta.rows);
        for (int r = 0; r < ta.rows; ++r)
            out.comps.push_back(sumOfProducts(
                n, [&](int c) { return at(a, r * ta.cols + c); }, [&](int c) { return at(b, c); }));
        return out;
    }
    // Unlike the vector cases, two matrices are never cut to fit: the inner sizes must agree.
    if (ta.cols != tb.rows) mismatch();
    // The outer sizes remain, so 2x3 times 3x4 gives 2x4, and the loops push its components row by
    // row as the layout requires.
    out.type = matrixType(BaseType::Float, ta.rows, tb.cols);
    for (int r = 0; r < ta.rows; ++r)
        for (int c = 0; c < tb.cols; ++c)
            out.comps.push_back(sumOfProducts(
                ta.cols, [&](int k) { return at(a, r * ta.cols + k); }, [&](int k) { return at(b, k * tb.cols + c); }));
    return out;
}

namespace {

// Both bounds are inclusive. They are equal except for the plain texture reads, which also have a
// form with gradients.
struct IntrinsicShape {
    int minArgs;
    int maxArgs;
};

// Every intrinsic of shader models 1 to 3 by argument count.
const std::map<std::string, IntrinsicShape, std::less<>>& intrinsicShapes() {
    // A name listed here also needs handling in intrinsic. Without a branch of its own it would
    // reach the block at the end, which reads three arguments. The range {2, 4} lets three
    // arguments through, and textureRead turns those away itself.
    static const std::map<std::string, IntrinsicShape, std::less<>> shapes = {
        {"abs", {1, 1}},         {"acos", {1, 1}},
        {"all", {1, 1}},         {"any", {1, 1}},
        {"asin", {1, 1}},        {"atan", {1, 1}},
        {"atan2", {2, 2}},       {"ceil", {1, 1}},
        {"clamp", {3, 3}},       {"clip", {1, 1}},
        {"cos", {1, 1}},         {"cosh", {1, 1}},
        {"cross", {2, 2}},       {"D3DCOLORtoUBYTE4", {1, 1}},
        {"ddx", {1, 1}},         {"ddy", {1, 1}},
        {"degrees", {1, 1}},     {"determinant", {1, 1}},
        {"distance", {2, 2}},    {"dot", {2, 2}},
        {"dst", {2, 2}},         {"exp", {1, 1}},
        {"exp2", {1, 1}},        {"faceforward", {3, 3}},
        {"floor", {1, 1}},       {"fmod", {2, 2}},
        {"frac", {1, 1}},        {"frexp", {2, 2}},
        {"fwidth", {1, 1}},      {"isfinite", {1, 1}},
        {"isinf", {1, 1}},       {"isnan", {1, 1}},
        {"ldexp", {2, 2}},       {"length", {1, 1}},
        {"lerp", {3, 3}},        {"lit", {3, 3}},
        {"log", {1, 1}},         {"log10", {1, 1}},
        {"log2", {1, 1}},        {"mad", {3, 3}},
        {"max", {2, 2}},         {"min", {2, 2}},
        {"modf", {2, 2}},        {"mul", {2, 2}},
        {"noise", {1, 1}},       {"normalize", {1, 1}},
        {"pow", {2, 2}},         {"radians", {1, 1}},
        {"reflect", {2, 2}},     {"refract", {3, 3}},
        {"round", {1, 1}},       {"rsqrt", {1, 1}},
        {"saturate", {1, 1}},    {"sign", {1, 1}},
        {"sin", {1, 1}},         {"sincos", {3, 3}},
        {"sinh", {1, 1}},        {"smoothstep", {3, 3}},
        {"sqrt", {1, 1}},        {"step", {2, 2}},
        {"tan", {1, 1}},         {"tanh", {1, 1}},
        {"transpose", {1, 1}},   {"trunc", {1, 1}},
        {"tex1D", {2, 4}},       {"tex1Dbias", {2, 2}},
        {"tex1Dgrad", {4, 4}},   {"tex1Dlod", {2, 2}},
        {"tex1Dproj", {2, 2}},   {"tex2D", {2, 4}},
        {"tex2Dbias", {2, 2}},   {"tex2Dgrad", {4, 4}},
        {"tex2Dlod", {2, 2}},    {"tex2Dproj", {2, 2}},
        {"tex3D", {2, 4}},       {"tex3Dbias", {2, 2}},
        {"tex3Dgrad", {4, 4}},   {"tex3Dlod", {2, 2}},
        {"tex3Dproj", {2, 2}},   {"texCUBE", {2, 4}},
        {"texCUBEbias", {2, 2}}, {"texCUBEgrad", {4, 4}},
        {"texCUBElod", {2, 2}},  {"texCUBEproj", {2, 2}},
    };
    return shapes;
}

}  // namespace

// The counterpart of floatShaped for truth values: same shape check, with the components converted
// to Bool.
Value Lowering::boolShaped(const Value& v, SourceLocation loc) {
    if (!v.type.isNumeric() || v.type.isArray()) fail(loc, "invalid argument type '" + name(v.type) + "'");
    return toBaseType(v, BaseType::Bool);
}

// Shorthand for an operation with a Float result. Comparisons must not use it, since their result
// is Bool.
std::uint32_t Lowering::fl(Op op, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    return emit(op, ValueType::Float, a, b, c);
}

std::uint32_t Lowering::truncOf(std::uint32_t x) {
    // Exact: floor and ceil agree on integers, and keep NaN and signed zeros.
    const std::uint32_t negative = emit(Op::Less, ValueType::Bool, x, constFloat(0.0f));
    return emit(Op::Select, ValueType::Float, negative, fl(Op::Ceil, x), fl(Op::Floor, x));
}

// Stores into an argument that the intrinsic writes. The value is converted to the target's type,
// and going through write keeps the store conditional under a predicate.
void Lowering::writeOut(const Expr& target, const Value& v) {
    LValue lv = lvalue(target);
    write(lv, convert(v, lv.type, target.loc));
}

// Lowers the whole texture family by taking the name apart at fixed positions, so it depends on
// intrinsic having already checked the name against the table.
Value Lowering::textureRead(const Expr& e, const std::vector<Value>& args) {
    const std::string& n = e.text;
    const SourceLocation loc = e.loc;
    // tex1D, tex2D, tex3D, texCUBE, then "", "bias", "lod", "grad" or "proj".
    const bool cube = n.starts_with("texCUBE");
    // The character after "tex" gives the dimensions, so "tex2Dlod" yields 2. A cube map is
    // addressed by a direction, hence 3.
    const int dims = cube ? 3 : n[3] - '0';
    // The rest of the name is the variant: "tex2Dproj" leaves "proj" and plain "texCUBE" leaves an
    // empty string.
    std::string kind = n.substr(cube ? 7 : 5);
    if (kind.empty() && args.size() == 4) kind = "grad";  // tex2D(s, t, ddx, ddy)
    if (args.size() == 3) fail(loc, "'" + n + "' takes 2 or 4 arguments");
    // The arguments are lowered by now, so samplers read inside the coordinates already have their
    // slots. In tex2D(a, tex2D(b, uv).xy) with nothing read before, b gets slot 0 and a gets slot
    // 1.
    const int slot = samplerSlot(args[0], e.kids[0]->loc);
    // Converts argument k to the wanted number of floats; a count of 1 must become a scalar type,
    // not a vector.
    auto floats = [&](std::size_t k, int count) {
        return convert(floatShaped(args[k], e.kids[k]->loc),
                       count == 1 ? scalarType(BaseType::Float) : vectorType(BaseType::Float, count), e.kids[k]->loc);
    };
    // These variants carry an extra number in the fourth component (a bias, a level or a divisor),
    // so the coordinate is four wide even for a one-dimensional texture.
    const bool fourWide = kind == "bias" || kind == "lod" || kind == "proj";
    const Value t = floats(1, fourWide ? 4 : dims);
    const std::uint32_t zero = constFloat(0.0f);
    // One-dimensional textures are one texel high: the middle of that row.
    std::uint32_t coords[3] = {t.comps[0], dims == 1 ? constFloat(0.5f) : t.comps[1], dims == 3 ? t.comps[2] : zero};
    // Only the real coordinates are divided. The fixed 0.5 row of a one-dimensional texture is
    // left alone, or it would move off the middle.
    if (kind == "proj")
        for (int c = 0; c < dims; ++c) coords[c] = fl(Op::Div, coords[c], t.comps[3]);
    // These variants leave the choice of level to the sampling step, which needs derivatives
    // between neighbouring pixels. The lod and grad variants state it themselves and so work in
    // vertex shaders too.
    const bool implicitLevel = kind.empty() || kind == "bias" || kind == "proj";
    if (implicitLevel && prog_.kind != ProgramKind::Pixel)
        fail(loc, "'" + n +
                      "' is only allowed in a pixel shader: a vertex shader reads textures with an explicit level (" +
                      n.substr(0, cube ? 7 : 5) + "lod)");
    Instruction ins;
    ins.type = ValueType::Texel;
    ins.index = static_cast<std::uint32_t>(slot);
    // Plain, proj and lod reads of one- and two-dimensional textures fit the short form. A proj
    // read needs nothing special any more, because its division is done above.
    if (dims < 3 && kind != "bias" && kind != "grad") {
        // The flat reads the executors' 2D routes take as they are.
        ins.op = kind == "lod" ? Op::SampleLod : Op::Sample;
        ins.args = {coords[0], coords[1], kind == "lod" ? t.comps[3] : noValue};
        return texel(push(ins));
    }
    ins.op = Op::TextureRead;
    // The third argument is the bias or level where there is one, and zero otherwise.
    ins.args = {coords[0], coords[1], kind == "bias" || kind == "lod" ? t.comps[3] : zero};
    ins.more[0] = coords[2];
    // Slot 0 of more is the third coordinate, 1 to 3 the x gradient and 4 to 6 the y gradient.
    // Zeros go in first so that each slot holds a real id; for two dimensions, slots 3 and 6 keep
    // theirs.
    for (std::size_t g = 1; g < 7; ++g) ins.more[g] = zero;
    // A plain or proj read of a 3D or cube texture ends up as Implicit; grad is set just below.
    SampleLevel level = kind == "bias"  ? SampleLevel::Bias
                        : kind == "lod" ? SampleLevel::Explicit
                                        : SampleLevel::Implicit;
    if (kind == "grad") {
        level = SampleLevel::Gradients;
        // Gradients have as many components as the texture has dimensions, so they are converted
        // to dims floats, not to four.
        const Value dx = floats(2, dims), dy = floats(3, dims);
        for (int c = 0; c < dims; ++c) {
            ins.more[static_cast<std::size_t>(1 + c)] = dx.comps[static_cast<std::size_t>(c)];
            ins.more[static_cast<std::size_t>(4 + c)] = dy.comps[static_cast<std::size_t>(c)];
        }
    }
    // TextureRead is shared by all these variants, and constInt tells them apart.
    ins.constInt = static_cast<std::int32_t>(level);
    return texel(push(ins));
}

// Takes the determinant of the n by n part of m picked out by rows and cols. Those lists hold
// indices into the full matrix, so minors are described without copying components, and both must
// have n entries.
Value Lowering::determinantOf(const Value& m, int n, const std::vector<int>& rows, const std::vector<int>& cols) {
    if (n == 1) return floatScalar(m.comps[static_cast<std::size_t>(rows[0] * m.type.cols + cols[0])]);
    // Expansion along the first row, signs alternating.
    std::uint32_t sum = noValue;
    // Each step drops the first row and column k. For 2x2 this gives m00 * m11 - m01 * m10. The
    // work grows quickly: a 4x4 matrix takes 40 multiplications.
    for (int k = 0; k < n; ++k) {
        std::vector<int> minorRows(rows.begin() + 1, rows.end()), minorCols;
        for (int c = 0; c < n; ++c)
            if (c != k) minorCols.push_back(cols[static_cast<std::size_t>(c)]);
        const std::uint32_t term =
            fl(Op::Mul, m.comps[static_cast<std::size_t>(rows[0] * m.type.cols + cols[static_cast<std::size_t>(k)])],
               determinantOf(m, n - 1, minorRows, minorCols).comps[0]);
        sum = sum == noValue ? term : fl(k % 2 ? Op::Sub : Op::Add, sum, term);
    }
    return floatScalar(sum);
}

// Dispatches on the name after checking it, the argument count and, for derivatives, the shader
// kind. Each branch returns its own result, and the three-argument functions without a branch
// share the block at the end.
Value Lowering::intrinsic(const Expr& e) {
    const std::string& n = e.text;
    auto shape = intrinsicShapes().find(n);
    // call comes here for any name that is not a user function, so a misspelled function is
    // reported at this point.
    if (shape == intrinsicShapes().end()) fail(e.loc, "undeclared identifier '" + n + "'");
    const int given = static_cast<int>(e.kids.size());
    if (given < shape->second.minArgs || given > shape->second.maxArgs) {
        // The message names the limit that was missed: the minimum when there are too few
        // arguments, the maximum when there are too many.
        const int want = given < shape->second.minArgs ? shape->second.minArgs : shape->second.maxArgs;
        fail(e.loc, "'" + n + "' takes " + std::to_string(want) + " arguments, not " + std::to_string(given));
    }
    const SourceLocation loc = e.loc;
    // It is listed in the table only so that it reaches this explanation instead of being called
    // undeclared.
    if (n == "noise") fail(loc, "'noise' is only available to texture fill shaders, not to vertex or pixel shaders");
    if ((n == "ddx" || n == "ddy" || n == "fwidth") && prog_.kind != ProgramKind::Pixel)
        fail(loc, "'" + n + "' is only allowed in a pixel shader");
    // Every argument is lowered once, left to right, before any branch runs. Samplers pass through
    // as values without components.
    std::vector<Value> args;
    for (const ExprPtr& k : e.kids) args.push_back(rvalue(*k));
    // Relies on each table entry that begins with "tex" being a texture read.
    if (n.starts_with("tex")) return textureRead(e, args);
    if (n == "ddx" || n == "ddy") return mapUnary(floatShaped(args[0], loc), n == "ddx" ? Op::Ddx : Op::Ddy);
    if (n == "fwidth") {
        Value v = floatShaped(args[0], loc);
        // Adds the absolute derivatives in both directions: -0.5 and 0.25 give 0.75.
        for (auto& c : v.comps) c = fl(Op::Add, fl(Op::Abs, fl(Op::Ddx, c)), fl(Op::Abs, fl(Op::Ddy, c)));
        return v;
    }
    // Has to stay clear of unify, because the operands of a product may rightly differ in shape.
    if (n == "mul") return mul(args[0], args[1], loc);

    // Functions that map to exactly one operation per component. Adding another of that kind takes
    // an entry here and one in intrinsicShapes.
    static const std::map<std::string, Op, std::less<>> unaryOps = {
        {"floor", Op::Floor}, {"ceil", Op::Ceil},         {"frac", Op::Frac}, {"sqrt", Op::Sqrt}, {"rsqrt", Op::Rsqrt},
        {"exp", Op::Exp},     {"exp2", Op::Exp2},         {"log", Op::Log},   {"log2", Op::Log2}, {"sin", Op::Sin},
        {"cos", Op::Cos},     {"saturate", Op::Saturate}, {"tan", Op::Tan},   {"asin", Op::Asin}, {"acos", Op::Acos},
        {"atan", Op::Atan},   {"sinh", Op::Sinh},         {"cosh", Op::Cosh}, {"tanh", Op::Tanh}, {"round", Op::Round}};
    if (auto u = unaryOps.find(n); u != unaryOps.end()) return mapUnary(floatShaped(args[0], loc), u->second);
    // Products with a constant: what the platform's compiler emits for these.
    static const std::map<std::string, float, std::less<>> scaled = {{"degrees", 57.29577951308232f},
                                                                     {"radians", 0.017453292519943295f}};
    if (auto s = scaled.find(n); s != scaled.end()) {
        Value v = floatShaped(args[0], loc);
        for (auto& c : v.comps) c = fl(Op::Mul, c, constFloat(s->second));
        return v;
    }
    // Rescales the base 2 logarithm by log10(2): for 1000, about 9.9658 * 0.30103 = 3.
    if (n == "log10") {
        Value v = floatShaped(args[0], loc);
        for (auto& c : v.comps) c = fl(Op::Mul, fl(Op::Log2, c), constFloat(0.30102999566398120f));
        return v;
    }
    if (n == "trunc") {
        Value v = floatShaped(args[0], loc);
        for (auto& c : v.comps) c = truncOf(c);
        return v;
    }
    if (n == "abs") {
        // Keeps integers as integers, which is why floatShaped is not used; only a bool is
        // widened, to Int.
        Value v = args[0];
        if (!v.type.isNumeric() || v.type.isArray()) fail(loc, "invalid argument type '" + name(v.type) + "'");
        if (v.type.base == BaseType::Bool) v = toBaseType(v, BaseType::Int);
        for (auto& c : v.comps) c = emit(Op::Abs, typeOf(c), c);
        return v;
    }
    if (n == "sign") {
        Value v = args[0];
        if (!v.type.isNumeric() || v.type.isArray()) fail(loc, "invalid argument type '" + name(v.type) + "'");
        if (v.type.base == BaseType::Bool) v = toBaseType(v, BaseType::Int);
        // The result is made of integers whatever the input. This conversion just supplies the
        // type and size, and each component is replaced in the loop.
        Value out = toBaseType(v, BaseType::Int);
        for (std::size_t k = 0; k < v.comps.size(); ++k) {
            const std::uint32_t x = v.comps[k];
            const ValueType t = typeOf(x);
            const std::uint32_t zero = t == ValueType::Float ? constFloat(0.0f) : constant(ValueType::Int, 0, 0, false);
            // The inner choice gives -1 or 0 and the outer one overrides it with 1 for positive
            // input: -2.5 gives -1, and zero fails both tests and gives 0.
            const std::uint32_t negative =
                emit(Op::Select, ValueType::Int, emit(Op::Less, ValueType::Bool, x, zero),
                     constant(ValueType::Int, 0, -1, false), constant(ValueType::Int, 0, 0, false));
            out.comps[k] = emit(Op::Select, ValueType::Int, emit(Op::Greater, ValueType::Bool, x, zero),
                                constant(ValueType::Int, 0, 1, false), negative);
        }
        return out;
    }
    if (n == "isnan" || n == "isinf" || n == "isfinite") {
        Value v = floatShaped(args[0], loc);
        // Borrowed for its shape and Bool type; the components are overwritten below.
        Value out = toBaseType(v, BaseType::Bool);
        const std::uint32_t inf = constFloat(std::numeric_limits<float>::infinity());
        for (std::size_t k = 0; k < v.comps.size(); ++k) {
            const std::uint32_t x = v.comps[k];
            // NaN is the one value that differs from itself, so the first test must not be
            // simplified away. It also compares as not less than infinity, so isfinite is false
            // for it without a separate test.
            out.comps[k] = n == "isnan"   ? emit(Op::NotEqual, ValueType::Bool, x, x)
                           : n == "isinf" ? emit(Op::Equal, ValueType::Bool, fl(Op::Abs, x), inf)
                                          : emit(Op::Less, ValueType::Bool, fl(Op::Abs, x), inf);
        }
        return out;
    }
    if (n == "all" || n == "any") {
        Value v = boolShaped(args[0], loc);
        // Folding starts from the first component, so a scalar is returned as its own truth value
        // with no And or Or.
        std::uint32_t r = v.comps[0];
        for (std::size_t k = 1; k < v.comps.size(); ++k)
            r = emit(n == "all" ? Op::And : Op::Or, ValueType::Bool, r, v.comps[k]);
        Value out;
        out.type = scalarType(BaseType::Bool);
        out.comps.push_back(r);
        return out;
    }
    // The length is the root of the vector's dot product with itself: (3, 4) gives sqrt(9 + 16) =
    // 5.
    if (n == "length") {
        Value v = floatShaped(args[0], loc);
        return floatScalar(fl(Op::Sqrt, dotOf(v, v)));
    }
    if (n == "normalize") {
        Value v = floatShaped(args[0], loc);
        // The length is computed once and shared by all components. A zero vector reaches the
        // division as 0 / 0.
        const std::uint32_t len = fl(Op::Sqrt, dotOf(v, v));
        for (auto& c : v.comps) c = fl(Op::Div, c, len);
        return v;
    }
    if (n == "transpose") {
        Value v = floatShaped(args[0], loc);
        // Scalars and vectors come back as they were given. The float copy v serves only for the
        // check and the sizes.
        if (v.type.shape != Shape::Matrix) return args[0];
        // Starts from the original argument, so an int matrix stays int. The loop reads args[0]
        // and not out, which it is overwriting: for a 2x3 input, component 1 of the 3x2 result
        // comes from 1 * 3 + 0 = 3.
        Value out = args[0];
        out.type.rows = v.type.cols;
        out.type.cols = v.type.rows;
        for (int r = 0; r < out.type.rows; ++r)
            for (int c = 0; c < out.type.cols; ++c)
                out.comps[static_cast<std::size_t>(r * out.type.cols + c)] =
                    args[0].comps[static_cast<std::size_t>(c * v.type.cols + r)];
        return out;
    }
    if (n == "determinant") {
        Value m = floatShaped(args[0], loc);
        // A scalar counts as a 1x1 matrix and is its own determinant.
        if (m.type.shape == Shape::Scalar) return m;
        if (m.type.shape != Shape::Matrix || m.type.rows != m.type.cols)
            fail(loc, "'determinant' needs a square matrix, not '" + name(m.type) + "'");
        // The starting lists 0, 1, 2, ... select the full matrix.
        std::vector<int> order;
        for (int k = 0; k < m.type.rows; ++k) order.push_back(k);
        return determinantOf(m, m.type.rows, order, order);
    }
    if (n == "clip") {
        if (prog_.kind != ProgramKind::Pixel) fail(loc, "'clip' is only allowed in a pixel shader");
        Value v = floatShaped(args[0], loc);
        // Collects whether any component is below zero. Zero itself does not discard the pixel,
        // because the comparison is strict.
        std::uint32_t any = noValue;
        for (std::uint32_t c : v.comps) {
            const std::uint32_t below = emit(Op::Less, ValueType::Bool, c, constFloat(0.0f));
            any = any == noValue ? below : emit(Op::Or, ValueType::Bool, any, below);
        }
        Instruction kill;
        kill.op = Op::Kill;
        kill.type = ValueType::Bool;
        // Inside a branch the pixel is discarded only if the branch is taken, hence the And with
        // the current predicate.
        kill.args[0] = pred_ == noValue ? any : emit(Op::And, ValueType::Bool, pred_, any);
        push(kill);
        // A void value has no components, so there is nothing for an enclosing expression to use.
        Value none;
        none.type = scalarType(BaseType::Void);
        return none;
    }
    // x is captured before either write, so in sincos(a, a, b) the cosine still uses the old a.
    if (n == "sincos") {
        Value x = floatShaped(args[0], loc);
        writeOut(*e.kids[1], mapUnary(x, Op::Sin));
        writeOut(*e.kids[2], mapUnary(x, Op::Cos));
        Value none;
        none.type = scalarType(BaseType::Void);
        return none;
    }
    // Truncation gives both parts the sign of the input: -1.25 splits into -1, which is stored,
    // and -0.25, which is returned.
    if (n == "modf") {
        Value x = floatShaped(args[0], loc);
        Value whole = x, part = x;
        for (std::size_t k = 0; k < x.comps.size(); ++k) {
            whole.comps[k] = truncOf(x.comps[k]);
            part.comps[k] = fl(Op::Sub, x.comps[k], whole.comps[k]);
        }
        writeOut(*e.kids[1], whole);
        return part;
    }
    if (n == "frexp") {
        // The exponent from log2, then corrected by one either way so that the
        // mantissa (a division by a power of two, so exact) lands in [0.5, 1).
        Value x = floatShaped(args[0], loc);
        Value mantissa = x, exponent = x;
        const std::uint32_t zero = constFloat(0.0f), one = constFloat(1.0f), half = constFloat(0.5f),
                            two = constFloat(2.0f);
        for (std::size_t k = 0; k < x.comps.size(); ++k) {
            const std::uint32_t v = x.comps[k];
            // For 8 the logarithm is 3, so the exponent is 4 and the mantissa 8 / 8 / 2 = 0.5. The
            // lines below are needed because a computed logarithm can fall on the wrong side of a
            // whole number.
            std::uint32_t ex = fl(Op::Add, fl(Op::Floor, fl(Op::Log2, fl(Op::Abs, v))), one);
            // Two exact steps, so that 2^ex may be one past the largest float.
            std::uint32_t m = fl(Op::Div, fl(Op::Div, v, fl(Op::Exp2, fl(Op::Sub, ex, one))), two);
            // Handles a logarithm that came out too high: for a number just under 8 it may round
            // to 3, giving exponent 4 and a mantissa below 0.5. Doubling the mantissa and lowering
            // the exponent to 3 keeps the product unchanged.
            const std::uint32_t low = emit(Op::Less, ValueType::Bool, fl(Op::Abs, m), half);
            ex = emit(Op::Select, ValueType::Float, low, fl(Op::Sub, ex, one), ex);
            m = emit(Op::Select, ValueType::Float, low, fl(Op::Mul, m, two), m);
            // Handles the opposite error: if 8 gave a logarithm just under 3, the exponent would
            // be 3 and the mantissa 1, which this turns into 4 and 0.5.
            const std::uint32_t high = emit(Op::GreaterEqual, ValueType::Bool, fl(Op::Abs, m), one);
            ex = emit(Op::Select, ValueType::Float, high, fl(Op::Add, ex, one), ex);
            m = emit(Op::Select, ValueType::Float, high, fl(Op::Div, m, two), m);
            // The logarithm of zero is not finite, so everything computed above is discarded for
            // it. Returning v itself also keeps the sign of a negative zero.
            const std::uint32_t isZero = emit(Op::Equal, ValueType::Bool, v, zero);
            mantissa.comps[k] = emit(Op::Select, ValueType::Float, isZero, v, m);
            exponent.comps[k] = emit(Op::Select, ValueType::Float, isZero, zero, ex);
        }
        // The exponent is worked out as a float, and writeOut converts it to the type of the
        // caller's variable.
        writeOut(*e.kids[1], exponent);
        return mantissa;
    }
    if (n == "D3DCOLORtoUBYTE4") {
        Value c = convert(floatShaped(args[0], loc), vectorType(BaseType::Float, 4), e.kids[0]->loc);
        Value out;
        out.type = vectorType(BaseType::Int, 4);
        // Reorders the channels so that the first and third trade places. A component of 1.0
        // becomes 255.002 before the conversion to an integer.
        for (int k : {2, 1, 0, 3})
            out.comps.push_back(
                convertScalar(fl(Op::Mul, c.comps[static_cast<std::size_t>(k)], constFloat(255.002f)), ValueType::Int));
        return out;
    }
    if (n == "min" || n == "max" || n == "pow" || n == "fmod" || n == "atan2" || n == "ldexp") {
        // Only min and max on two int arguments stay in integers, because a float cannot hold
        // every integer above 2^24. An int paired with a float takes the float path.
        const bool ints =
            args[0].type.base == BaseType::Int && args[1].type.base == BaseType::Int && (n == "min" || n == "max");
        if (ints) {
            Type t = commonType(args[0].type, args[1].type, loc);
            Value a = convert(args[0], t, loc), b = convert(args[1], t, loc);
            for (std::size_t k = 0; k < a.comps.size(); ++k)
                a.comps[k] = emit(n == "min" ? Op::Min : Op::Max, ValueType::Int, a.comps[k], b.comps[k]);
            return a;
        }
        auto u = unify(args, loc);
        for (std::size_t k = 0; k < u[0].comps.size(); ++k) {
            const std::uint32_t a = u[0].comps[k], b = u[1].comps[k];
            // Multiplies by a power of two: ldexp(0.75, 3) is 0.75 * 8 = 6.
            if (n == "ldexp")
                u[0].comps[k] = fl(Op::Mul, a, fl(Op::Exp2, b));
            else
                u[0].comps[k] = fl(n == "min"    ? Op::Min
                                   : n == "max"  ? Op::Max
                                   : n == "pow"  ? Op::Pow
                                   : n == "fmod" ? Op::Mod
                                                 : Op::Atan2,
                                   a, b);
        }
        return u[0];
    }
    // The edge is the first argument and the tested value the second. Equality counts as reached,
    // so step(0.5, 0.5) is 1.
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
    // Reuses the first operand for the difference: (1, 1) and (4, 5) give (-3, -4), whose length
    // is 5.
    if (n == "distance") {
        auto u = unify(args, loc);
        for (std::size_t k = 0; k < u[0].comps.size(); ++k) u[0].comps[k] = fl(Op::Sub, u[0].comps[k], u[1].comps[k]);
        return floatScalar(fl(Op::Sqrt, dotOf(u[0], u[0])));
    }
    if (n == "reflect") {
        // i - 2 n dot(i, n)
        auto u = unify(args, loc);
        // The doubled dot product is shared by all components. For i = (1, -1) and n = (0, 1) it
        // is -2, and the result is (1, 1).
        const std::uint32_t twice = fl(Op::Mul, constFloat(2.0f), dotOf(u[0], u[1]));
        for (std::size_t k = 0; k < u[0].comps.size(); ++k)
            u[0].comps[k] = fl(Op::Sub, u[0].comps[k], fl(Op::Mul, u[1].comps[k], twice));
        return u[0];
    }
    if (n == "refract") {
        // eta i - (eta dot(n, i) + sqrt(k)) n with k = 1 - eta^2 (1 - dot(n, i)^2), or zero when k < 0.
        std::vector<Value> vecs = unify({args[0], args[1]}, loc);
        const Value eta = convert(floatShaped(args[2], loc), scalarType(BaseType::Float), e.kids[2]->loc);
        const std::uint32_t r = eta.comps[0], d = dotOf(vecs[1], vecs[0]), one = constFloat(1.0f);
        const std::uint32_t k = fl(Op::Sub, one, fl(Op::Mul, fl(Op::Mul, r, r), fl(Op::Sub, one, fl(Op::Mul, d, d))));
        // Marks total reflection: with a ratio of 1.5 and a dot product of 0, k is 1 - 2.25 =
        // -1.25. The root below is still computed, but Select then picks zero over anything
        // derived from it.
        const std::uint32_t total = emit(Op::Less, ValueType::Bool, k, constFloat(0.0f));
        // With a ratio of 1 and i = -n, of unit length, d is -1 and k is 1, so the scale is 0 and
        // i passes through unbent.
        const std::uint32_t scale = fl(Op::Add, fl(Op::Mul, r, d), fl(Op::Sqrt, k));
        Value out = vecs[0];
        for (std::size_t c = 0; c < out.comps.size(); ++c) {
            const std::uint32_t v = fl(Op::Sub, fl(Op::Mul, r, vecs[0].comps[c]), fl(Op::Mul, scale, vecs[1].comps[c]));
            out.comps[c] = emit(Op::Select, ValueType::Float, total, constFloat(0.0f), v);
        }
        return out;
    }
    if (n == "faceforward") {
        // n when dot(i, ng) < 0, else -n.
        auto u = unify(args, loc);
        // The arguments are n, i and ng, so the test uses the second and third. A dot product of
        // exactly zero yields -n.
        const std::uint32_t facing = emit(Op::Less, ValueType::Bool, dotOf(u[1], u[2]), constFloat(0.0f));
        for (auto& c : u[0].comps) c = emit(Op::Select, ValueType::Float, facing, c, fl(Op::Neg, c));
        return u[0];
    }
    if (n == "lit") {
        // (1, diffuse, specular, 1): no diffuse facing away, no specular when either dot is negative.
        const Type f = scalarType(BaseType::Float);
        // All three inputs are reduced to scalars, since the function returns one vector and does
        // not work per component.
        const std::uint32_t l = convert(floatShaped(args[0], loc), f, e.kids[0]->loc).comps[0];
        const std::uint32_t h = convert(floatShaped(args[1], loc), f, e.kids[1]->loc).comps[0];
        const std::uint32_t m = convert(floatShaped(args[2], loc), f, e.kids[2]->loc).comps[0];
        const std::uint32_t zero = constFloat(0.0f), one = constFloat(1.0f);
        // The test is strict: at l = 0 the diffuse part is 0, but the specular part is still
        // computed from h and m.
        const std::uint32_t away = emit(Op::Less, ValueType::Bool, l, zero);
        const std::uint32_t noSpecular = emit(Op::Or, ValueType::Bool, away, emit(Op::Less, ValueType::Bool, h, zero));
        Value out;
        out.type = vectorType(BaseType::Float, 4);
        out.comps = {one, emit(Op::Select, ValueType::Float, away, zero, l),
                     emit(Op::Select, ValueType::Float, noSpecular, zero, fl(Op::Pow, h, m)), one};
        return out;
    }
    if (n == "dst") {
        // Distance vectors (1, d^2, d, 1/d) and (1, d, d^2, 1/d) give (1, d, d^2, 1/d).
        const Type f4 = vectorType(BaseType::Float, 4);
        Value a = convert(floatShaped(args[0], loc), f4, e.kids[0]->loc),
              b = convert(floatShaped(args[1], loc), f4, e.kids[1]->loc);
        Value out;
        out.type = f4;
        // Only the second component is a product; the third is taken from a and the fourth from b.
        // With a.y = 2, a.z = 3, b.y = 5 and b.w = 7 the result is (1, 10, 3, 7).
        out.comps = {constFloat(1.0f), fl(Op::Mul, a.comps[1], b.comps[1]), a.comps[2], b.comps[3]};
        return out;
    }
    if (n == "cross") {
        const Type f3 = vectorType(BaseType::Float, 3);
        Value a = convert(floatShaped(args[0], loc), f3, e.kids[0]->loc),
              b = convert(floatShaped(args[1], loc), f3, e.kids[1]->loc);
        Value out;
        out.type = f3;
        for (int k = 0; k < 3; ++k) {
            // Picks the two other axes in cyclic order, which sets the sign. For k = 2 they are 0
            // and 1, so (1, 0, 0) crossed with (0, 1, 0) gives +1 in z.
            const std::size_t i = static_cast<std::size_t>((k + 1) % 3), j = static_cast<std::size_t>((k + 2) % 3);
            out.comps.push_back(fl(Op::Sub, fl(Op::Mul, a.comps[i], b.comps[j]), fl(Op::Mul, a.comps[j], b.comps[i])));
        }
        return out;
    }
    // Reached by clamp, lerp, mad and smoothstep, all with three arguments; the loop indexes u[2]
    // without a check and depends on that.
    auto u = unify(args, loc);
    Value out = u[0];
    for (std::size_t k = 0; k < out.comps.size(); ++k) {
        const std::uint32_t a = u[0].comps[k], b = u[1].comps[k], c = u[2].comps[k];
        if (n == "clamp") {
            // The upper bound is applied last and so wins if the bounds are reversed: clamp(5, 8,
            // 3) gives min(8, 3) = 3.
            out.comps[k] = fl(Op::Min, fl(Op::Max, a, b), c);
        } else if (n == "lerp") {
            // The weight is not limited to 0..1, so lerp(2, 4, 1.5) extrapolates to 5.
            out.comps[k] = fl(Op::Add, a, fl(Op::Mul, fl(Op::Sub, b, a), c));
        } else if (n == "mad") {
            out.comps[k] = fl(Op::Add, fl(Op::Mul, a, b), c);
        } else {  // smoothstep(a, b, x)
            // Finds where x lies between the edges, held to 0..1, and then applies t * t * (3 -
            // 2t). For edges 0 and 10 and x = 2.5, t is 0.25 and the result is 0.0625 * 2.5 =
            // 0.15625.
            const std::uint32_t t = fl(Op::Saturate, fl(Op::Div, fl(Op::Sub, c, a), fl(Op::Sub, b, a)));
            const std::uint32_t poly = fl(Op::Sub, constFloat(3.0f), fl(Op::Mul, constFloat(2.0f), t));
            out.comps[k] = fl(Op::Mul, fl(Op::Mul, t, t), poly);
        }
    }
    return out;
}

}  // namespace platform::shader::internal

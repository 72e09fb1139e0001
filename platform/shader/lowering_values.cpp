// IR emission with folding on the fly, conversions between types, and
// variables: uniforms, statics and initialisers.
#include "platform/shader/internal/lowering_context.h"

#include <algorithm>
#include <cstring>

namespace platform::shader::internal {

// Appends one instruction and returns its index in prog_.code, the id by which later instructions
// name its result. emit and constant end here when folding or the constant table has given no
// answer. Work is charged before the lookup, so a request answered from known_ costs budget too.
std::uint32_t Lowering::push(Instruction ins) {
    if (!diag_.charge() || prog_.code.size() >= maxInstructions) {
        diag_.error(currentLoc_, "program too large");
        throw LoweringAbort{};
    }
    // Every operation but Kill is pure, so an identical earlier one is reused.
    const auto key = std::make_tuple(static_cast<int>(ins.op), static_cast<int>(ins.type), ins.args[0], ins.args[1],
                                     ins.args[2], ins.index);
    // The key holds no constant payload, so 1.0 and 2.0 would share one and the second would come
    // back as the first; constant keeps its own table for them.
    if (ins.op != Op::Kill && ins.op != Op::Const) {
        auto it = known_.find(key);
        if (it != known_.end()) return it->second;
    }
    prog_.code.push_back(ins);
    const auto id = static_cast<std::uint32_t>(prog_.code.size() - 1);
    if (ins.op != Op::Kill && ins.op != Op::Const) known_[key] = id;
    return id;
}

// Interns constants by type and value. Fields that do not belong to the type are zeroed before the
// key is built, so stray f, i or b arguments cannot split one constant into several ids.
std::uint32_t Lowering::constant(ValueType type, float f, int i, bool b) {
    Instruction c;
    c.op = Op::Const;
    c.type = type;
    c.constFloat = type == ValueType::Float ? f : 0.0f;
    c.constInt = type == ValueType::Int ? i : 0;
    c.constBool = type == ValueType::Bool ? b : false;
    std::uint32_t bits = 0;
    // The key takes the float's bit pattern: 0.0 and -0.0 compare equal but stay two constants,
    // and a NaN, which is unequal to itself, can still be found again.
    std::memcpy(&bits, &c.constFloat, sizeof bits);
    const auto key = std::make_tuple(static_cast<int>(type), bits, c.constInt, c.constBool);
    auto it = constants_.find(key);
    if (it != constants_.end()) return it->second;
    const std::uint32_t id = push(c);
    constants_[key] = id;
    return id;
}

// Tries identities that need no instruction, then evaluation of constant operands, then push. The
// returned id can therefore be an operand or an older instruction, so callers must not assume that
// a new one was appended.
std::uint32_t Lowering::emit(Op op, ValueType type, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    // Identities that keep predicates small when control flow is static.
    if (op == Op::And) {
        if (isTrue(a)) return b;
        if (isTrue(b) || a == b) return a;
        if (isFalse(a) || isFalse(b)) return constBool(false);
        // x && !x in either order is false whatever x is, so the pair folds without knowing the
        // condition.
        if ((at(b).op == Op::Not && at(b).args[0] == a) || (at(a).op == Op::Not && at(a).args[0] == b))
            return constBool(false);
    }
    if (op == Op::Or) {
        if (isFalse(a) || a == b) return b;
        if (isFalse(b)) return a;
        if (isTrue(a) || isTrue(b)) return constBool(true);
    }
    if (op == Op::Select) {
        if (b == c) return b;
        if (isConst(a)) return at(a).constBool ? b : c;
    }
    if (op == Op::Convert && typeOf(a) == type) return a;
    Instruction ins;
    ins.op = op;
    ins.type = type;
    ins.args = {a, b, c};
    ScalarValue args[3];
    std::size_t count = 0;
    bool allConst = true;
    for (std::uint32_t v : ins.args) {
        // noValue ends the operand list, so a binary operation reaches evaluateScalarOp with count
        // 2, and an instruction without operands is not folded.
        if (v == noValue) break;
        if (!isConst(v))
            allConst = false;
        else
            args[count] = {at(v).type, at(v).constFloat, at(v).constInt, at(v).constBool};
        ++count;
    }
    if (allConst && count > 0) {
        // An empty result means that this operation was not folded; control then falls through to
        // push although the operands are constants.
        if (auto r = evaluateScalarOp(op, type, std::span<const ScalarValue>(args, count)))
            return constant(r->type, r->f, r->i, r->b);
    }
    return push(ins);
}

void Lowering::fail(SourceLocation at, const std::string& message) {
    diag_.error(at, message);
    throw LoweringAbort{};
}

// Appends scalar types in the order of a value's components: element by element, members as
// declared. A struct of float3 a and int b[2] gives Float three times, then Int twice. Samplers
// and textures add nothing.
void Lowering::componentTypes(const Type& t, std::vector<ValueType>& out) const {
    const int n = t.arraySize > 0 ? t.arraySize : 1;
    for (int e = 0; e < n; ++e) {
        if (t.base == BaseType::Struct) {
            for (const VarDecl& m : unit_.structs[static_cast<std::size_t>(t.structIndex)].members)
                componentTypes(m.type, out);
        } else if (t.isNumeric()) {
            for (int k = 0; k < t.rows * t.cols; ++k) out.push_back(valueTypeOf(t.base));
        }
    }
}

Value Lowering::zeroValue(const Type& t) {
    Value v;
    v.type = t;
    std::vector<ValueType> types;
    componentTypes(t, types);
    // Copies of large values are work too; charging them bounds memory.
    if (!diag_.charge(types.size())) fail(currentLoc_, "program too large");
    // Equal constants share an id, so a zero float4 is four references to one instruction.
    for (ValueType vt : types) v.comps.push_back(constant(vt, 0.0f, 0, false));
    return v;
}

// Builds the result by index: pick lists the source component for each target component, and the
// last loop converts those to the target's scalar type. Errors leave through cannot, which throws,
// so the code after it may rely on the tested shapes.
Value Lowering::convert(const Value& v, const Type& to, SourceLocation loc, bool explicitCast) {
    if (v.type == to) return v;
    const Type& from = v.type;
    auto cannot = [&]() {
        fail(loc, std::string("cannot ") + (explicitCast ? "" : "implicitly ") + "convert from '" + name(from) +
                      "' to '" + name(to) + "'");
    };
    if (explicitCast && from.isNumeric() && !from.isArray() && from.shape == Shape::Scalar &&
        (to.base == BaseType::Struct || to.isArray())) {
        // (VS_OUTPUT)0: the scalar fills every component, each converted to its type.
        std::vector<ValueType> types;
        componentTypes(to, types);
        if (!diag_.charge(types.size())) fail(loc, "program too large");
        Value out;
        out.type = to;
        for (ValueType t : types) out.comps.push_back(convertScalar(v.comps[0], t));
        return out;
    }
    if (!from.isNumeric() || !to.isNumeric()) {
        if (from.base == to.base && from.base == BaseType::Struct && from.structIndex == to.structIndex &&
            from.arraySize == to.arraySize)
            return v;
        if (from.base == to.base && (from.base == BaseType::Sampler || from.base == BaseType::Texture)) return v;
        cannot();
    }
    if (from.isArray() || to.isArray()) {
        if (from.arraySize != to.arraySize || from.rows != to.rows || from.cols != to.cols) cannot();
    }
    const int fromCount = from.rows * from.cols, toCount = to.rows * to.cols;
    std::vector<int> pick;
    bool truncated = false;
    if (from.isArray()) {
        for (int k = 0; k < count(from); ++k) pick.push_back(k);
    } else if (from.shape == Shape::Scalar) {
        pick.assign(static_cast<std::size_t>(toCount), 0);
    } else if (to.shape == Shape::Scalar) {
        pick.push_back(0);
        truncated = true;
    } else if (from.shape == to.shape && from.shape == Shape::Vector) {
        if (fromCount < toCount) cannot();
        for (int k = 0; k < toCount; ++k) pick.push_back(k);
        truncated = fromCount > toCount;
    } else if (from.shape == to.shape) {
        if (from.rows < to.rows || from.cols < to.cols) cannot();
        // Keeps the upper left part. From float4x4 to float3x3 the stride is the source's 4
        // columns, so pick becomes 0, 1, 2, 4, 5, 6, 8, 9, 10.
        for (int r = 0; r < to.rows; ++r)
            for (int c = 0; c < to.cols; ++c) pick.push_back(r * from.cols + c);
        truncated = fromCount > toCount;
    } else if (fromCount == toCount || (explicitCast && fromCount > toCount)) {
        // A vector and a matrix are matched in component order, as float4 and float2x2. A cast may
        // also drop the rest, so (float4) of a float3x3 keeps components 0 to 3.
        for (int k = 0; k < toCount; ++k) pick.push_back(k);
    } else {
        cannot();
    }
    if (truncated && !explicitCast) diag_.warning(loc, "implicit truncation of vector type");
    Value out;
    out.type = to;
    const ValueType vt = valueTypeOf(to.base);
    for (int k : pick) out.comps.push_back(convertScalar(v.comps[static_cast<std::size_t>(k)], vt));
    return out;
}

Value Lowering::toBaseType(const Value& v, BaseType base) {
    Type t = v.type;
    t.base = base;
    return convert(v, t, {}, true);
}

// The base is Float if either operand is Float and Int otherwise, so bool with bool gives int. A
// scalar takes the other's shape; equal shapes shrink to the smaller, float4 with float3 giving
// float3 and a warning.
Type Lowering::commonType(const Type& a, const Type& b, SourceLocation loc) {
    if (!a.isNumeric() || !b.isNumeric() || a.isArray() || b.isArray())
        fail(loc, "type mismatch between '" + name(a) + "' and '" + name(b) + "'");
    BaseType base = BaseType::Int;
    if (a.base == BaseType::Float || b.base == BaseType::Float) base = BaseType::Float;
    Type t;
    if (a.shape == Shape::Scalar)
        t = b;
    else if (b.shape == Shape::Scalar)
        t = a;
    else if (a.shape == b.shape) {
        t = a;
        t.rows = std::min(a.rows, b.rows);
        t.cols = std::min(a.cols, b.cols);
        if (t.rows != a.rows || t.cols != a.cols || t.rows != b.rows || t.cols != b.cols)
            diag_.warning(loc, "implicit truncation of vector type");
    } else if (a.rows * a.cols == b.rows * b.cols) {
        // Equal component counts in different shapes take the shape of the first operand, so
        // swapping float4 and float2x2 changes the result's type.
        t = a;
    } else {
        fail(loc, "type mismatch between '" + name(a) + "' and '" + name(b) + "'");
    }
    t.base = base;
    return t;
}

// Searches from the innermost scope outwards, so a local hides a global of the same name.
// staticGlobal fills globals_ on first use, so null can also mean that a static has not been
// lowered yet.
Variable* Lowering::findVariable(const std::string& n) {
    for (auto s = scopes_.rbegin(); s != scopes_.rend(); ++s) {
        auto it = s->find(n);
        if (it != s->end()) return &it->second;
    }
    auto it = globals_.find(n);
    return it == globals_.end() ? nullptr : &it->second;
}

const VarDecl* Lowering::findGlobal(const std::string& n, int* index) const {
    for (std::size_t k = 0; k < unit_.globals.size(); ++k) {
        if (unit_.globals[k].name == n) {
            if (index) *index = static_cast<int>(k);
            return &unit_.globals[k];
        }
    }
    return nullptr;
}

// Walks the struct depth first and gives each numeric member its own binding under the parameter's
// name. offset counts components from the start of the parameter and runs on through nested
// structs, so it, not the name, tells the bindings apart.
void Lowering::bindUniformMembers(const std::string& name, const Type& t, int& offset, Value& out, SourceLocation loc) {
    for (const VarDecl& m : unit_.structs[static_cast<std::size_t>(t.structIndex)].members) {
        if (m.type.base == BaseType::Struct) {
            if (m.type.isArray())
                fail(loc, "arrays of structures inside parameter '" + name + "' are not supported yet");
            bindUniformMembers(name, m.type, offset, out, loc);
            continue;
        }
        if (!m.type.isNumeric()) fail(loc, "member '" + m.name + "' of parameter '" + name + "' is not numeric");
        UniformBinding binding;
        binding.name = name;
        binding.offset = offset;
        binding.rows = m.type.rows;
        binding.columns = m.type.cols;
        binding.elements = m.type.arraySize > 0 ? m.type.arraySize : 1;
        binding.firstRegister = prog_.uniformRegisterCount;
        binding.registerCount = binding.elements * binding.rows;
        prog_.uniformRegisterCount += binding.registerCount;
        prog_.uniforms.push_back(binding);
        for (int e = 0; e < binding.elements; ++e)
            for (int r = 0; r < binding.rows; ++r)
                for (int c = 0; c < binding.columns; ++c) {
                    Instruction ins;
                    ins.op = Op::Uniform;
                    ins.type = ValueType::Float;
                    // A register has four components and each row starts a new one. For float2
                    // b[2] with firstRegister 1, b[1].y is (1 + 1 * 1 + 0) * 4 + 1 = 9; components
                    // 2 and 3 of both registers stay unused.
                    ins.index = static_cast<std::uint32_t>((binding.firstRegister + e * binding.rows + r) * 4 + c);
                    out.comps.push_back(convertScalar(push(ins), valueTypeOf(m.type.base)));
                }
        offset += componentCount(unit_, m.type);
    }
}

// Registers are handed out on first use, so a uniform that is not read takes none. The cache by
// global index stops a second read from binding the parameter again.
Value Lowering::loadUniform(const VarDecl& g, int index) {
    auto cached = uniformCache_.find(index);
    if (cached != uniformCache_.end()) return cached->second;
    if (g.type.base == BaseType::Struct) {
        Value v;
        v.type = g.type;
        int offset = 0;
        bindUniformMembers(g.name, g.type, offset, v, g.loc);
        uniformCache_[index] = v;
        return v;
    }
    UniformBinding binding;
    binding.name = g.name;
    binding.rows = g.type.rows;
    binding.columns = g.type.cols;
    binding.elements = g.type.arraySize > 0 ? g.type.arraySize : 1;
    binding.firstRegister = prog_.uniformRegisterCount;
    binding.registerCount = binding.elements * binding.rows;
    prog_.uniformRegisterCount += binding.registerCount;
    prog_.uniforms.push_back(binding);
    Value v;
    v.type = g.type;
    for (int e = 0; e < binding.elements; ++e)
        for (int r = 0; r < binding.rows; ++r)
            for (int c = 0; c < binding.columns; ++c) {
                Instruction ins;
                ins.op = Op::Uniform;
                ins.type = ValueType::Float;
                ins.index = static_cast<std::uint32_t>((binding.firstRegister + e * binding.rows + r) * 4 + c);
                v.comps.push_back(convertScalar(push(ins), valueTypeOf(g.type.base)));
            }
    uniformCache_[index] = v;
    return v;
}

// Lowers a static on first request and keeps the result. An initialiser that leads back to the
// same name finds it in initializing_ and is reported instead of recursing without end.
Variable* Lowering::staticGlobal(const VarDecl& g) {
    auto it = globals_.find(g.name);
    if (it != globals_.end()) return &it->second;
    if (initializing_.count(g.name)) fail(g.loc, "'" + g.name + "' is used in its own initializer");
    initializing_.insert(g.name);
    Variable var;
    var.type = g.type;
    var.isConst = g.isConst;
    var.comps = initialValue(g).comps;
    initializing_.erase(g.name);
    return &(globals_[g.name] = std::move(var));
}

Value Lowering::initialValue(const VarDecl& d) {
    if (!d.init) return zeroValue(d.type);
    if (d.init->kind == ExprKind::InitList) {
        std::vector<std::uint32_t> flat;
        // Inner braces only group: {{1, 2}, {3, 4}} flattens to the same four components as {1, 2,
        // 3, 4}. The total must match the type exactly; a short list is an error and is not padded
        // with zeros.
        flattenInitList(*d.init, flat);
        std::vector<ValueType> types;
        componentTypes(d.type, types);
        if (flat.size() != types.size())
            fail(d.init->loc, "initializer of '" + d.name + "' has " + std::to_string(flat.size()) + " components, '" +
                                  name(d.type) + "' needs " + std::to_string(types.size()));
        Value v;
        v.type = d.type;
        for (std::size_t k = 0; k < flat.size(); ++k) v.comps.push_back(convertScalar(flat[k], types[k]));
        return v;
    }
    Value init = rvalue(*d.init);
    // An array may be filled from one value with as many components, as float a[4] = float4(1, 2,
    // 3, 4); convert would refuse this because the array sizes differ.
    if (d.type.isArray() && !init.type.isArray() && count(d.type) == static_cast<int>(init.comps.size())) {
        Value v;
        v.type = d.type;
        std::vector<ValueType> types;
        componentTypes(d.type, types);
        for (std::size_t k = 0; k < types.size(); ++k) v.comps.push_back(convertScalar(init.comps[k], types[k]));
        return v;
    }
    return convert(init, d.type, d.init->loc);
}

void Lowering::flattenInitList(const Expr& e, std::vector<std::uint32_t>& out) {
    if (e.kind == ExprKind::InitList) {
        for (const ExprPtr& k : e.kids) flattenInitList(*k, out);
        return;
    }
    Value v = rvalue(e);
    if (!v.type.isNumeric()) fail(e.loc, "invalid initializer");
    // One list element may bring several components: {float3(1, 2, 3), 4} yields four.
    out.insert(out.end(), v.comps.begin(), v.comps.end());
}

}  // namespace platform::shader::internal

// The type checker and IR generator. Expressions are checked and lowered in
// one walk: every value is a list of scalar IR values, branches run under a
// predicate and merge with Select, loops unroll while their condition folds to
// a constant, and calls inline. The work budget bounds it on any input.
#include "platform/shader/internal/lowering.h"
#include "platform/shader/shader_interpreter.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <set>
#include <tuple>

namespace platform::shader::internal {
namespace {

struct LoweringAbort {};

constexpr int maxLoopIterations = 1024;
constexpr int maxCallDepth = 32;
constexpr std::size_t maxInstructions = 1u << 18;

ValueType valueTypeOf(BaseType base) {
    switch (base) {
    case BaseType::Bool: return ValueType::Bool;
    case BaseType::Int: return ValueType::Int;
    default: return ValueType::Float;
    }
}

struct Value {
    Type type;
    std::vector<std::uint32_t> comps;
    int object = -1;  // global index of a sampler or texture
};

struct Variable {
    Type type;
    std::vector<std::uint32_t> comps;
    bool isConst = false;
    int object = -1;
};

struct LValue {
    Variable* var = nullptr;
    std::vector<int> indices;
    Type type;
};

struct Frame {
    const FunctionDecl* function = nullptr;
    std::vector<std::uint32_t> returnValue;
    std::uint32_t returned = noValue;  // Bool: some path has returned
};

struct LoopState {
    std::uint32_t broken = noValue;
    std::uint32_t continued = noValue;
};

}  // namespace

int componentCount(const TranslationUnit& unit, const Type& type) {
    int per = 0;
    if (type.base == BaseType::Struct) {
        if (type.structIndex < 0 || static_cast<std::size_t>(type.structIndex) >= unit.structs.size()) return 0;
        for (const VarDecl& m : unit.structs[static_cast<std::size_t>(type.structIndex)].members) per += componentCount(unit, m.type);
    } else if (type.isNumeric()) {
        per = type.rows * type.cols;
    }
    return per * (type.arraySize > 0 ? type.arraySize : 1);
}

namespace {

class Lowering {
public:
    Lowering(const TranslationUnit& unit, Diagnostics& diag, Program& program) : unit_(unit), diag_(diag), prog_(program) {
        scopes_.emplace_back();
    }

    // --- IR emission with folding on the fly (loop bounds need it) ---
    std::uint32_t push(Instruction ins) {
        if (!diag_.charge() || prog_.code.size() >= maxInstructions) {
            diag_.error(currentLoc_, "program too large");
            throw LoweringAbort{};
        }
        // Every operation but Kill is pure, so an identical earlier one is reused.
        const auto key = std::make_tuple(static_cast<int>(ins.op), static_cast<int>(ins.type), ins.args[0], ins.args[1], ins.args[2], ins.index);
        if (ins.op != Op::Kill && ins.op != Op::Const) {
            auto it = known_.find(key);
            if (it != known_.end()) return it->second;
        }
        prog_.code.push_back(ins);
        const auto id = static_cast<std::uint32_t>(prog_.code.size() - 1);
        if (ins.op != Op::Kill && ins.op != Op::Const) known_[key] = id;
        return id;
    }
    std::uint32_t constant(ValueType type, float f, int i, bool b) {
        Instruction c;
        c.op = Op::Const;
        c.type = type;
        c.constFloat = type == ValueType::Float ? f : 0.0f;
        c.constInt = type == ValueType::Int ? i : 0;
        c.constBool = type == ValueType::Bool ? b : false;
        std::uint32_t bits = 0;
        std::memcpy(&bits, &c.constFloat, sizeof bits);
        const auto key = std::make_tuple(static_cast<int>(type), bits, c.constInt, c.constBool);
        auto it = constants_.find(key);
        if (it != constants_.end()) return it->second;
        const std::uint32_t id = push(c);
        constants_[key] = id;
        return id;
    }
    std::uint32_t constFloat(float f) { return constant(ValueType::Float, f, 0, false); }
    std::uint32_t constBool(bool b) { return constant(ValueType::Bool, 0, 0, b); }
    const Instruction& at(std::uint32_t v) const { return prog_.code[v]; }
    bool isConst(std::uint32_t v) const { return at(v).op == Op::Const; }
    bool isTrue(std::uint32_t v) const { return v == noValue || (isConst(v) && at(v).constBool); }
    bool isFalse(std::uint32_t v) const { return v != noValue && isConst(v) && !at(v).constBool; }
    ValueType typeOf(std::uint32_t v) const { return at(v).type; }

    std::uint32_t emit(Op op, ValueType type, std::uint32_t a, std::uint32_t b = noValue, std::uint32_t c = noValue) {
        // Identities that keep predicates small when control flow is static.
        if (op == Op::And) {
            if (isTrue(a)) return b;
            if (isTrue(b) || a == b) return a;
            if (isFalse(a) || isFalse(b)) return constBool(false);
            if ((at(b).op == Op::Not && at(b).args[0] == a) || (at(a).op == Op::Not && at(a).args[0] == b)) return constBool(false);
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
            if (v == noValue) break;
            if (!isConst(v)) allConst = false;
            else args[count] = {at(v).type, at(v).constFloat, at(v).constInt, at(v).constBool};
            ++count;
        }
        if (allConst && count > 0) {
            if (auto r = evaluateScalarOp(op, type, std::span<const ScalarValue>(args, count)))
                return constant(r->type, r->f, r->i, r->b);
        }
        return push(ins);
    }
    std::uint32_t convertScalar(std::uint32_t v, ValueType to) { return emit(Op::Convert, to, v); }

    // --- types ---
    std::string name(const Type& t) const { return typeName(t, unit_); }
    int count(const Type& t) const { return componentCount(unit_, t); }
    [[noreturn]] void fail(SourceLocation at, const std::string& message) {
        diag_.error(at, message);
        throw LoweringAbort{};
    }
    // Component base types of a flattened value, in order.
    void componentTypes(const Type& t, std::vector<ValueType>& out) const {
        const int n = t.arraySize > 0 ? t.arraySize : 1;
        for (int e = 0; e < n; ++e) {
            if (t.base == BaseType::Struct) {
                for (const VarDecl& m : unit_.structs[static_cast<std::size_t>(t.structIndex)].members) componentTypes(m.type, out);
            } else if (t.isNumeric()) {
                for (int k = 0; k < t.rows * t.cols; ++k) out.push_back(valueTypeOf(t.base));
            }
        }
    }
    Value zeroValue(const Type& t) {
        Value v;
        v.type = t;
        std::vector<ValueType> types;
        componentTypes(t, types);
        // Copies of large values are work too; charging them bounds memory.
        if (!diag_.charge(types.size())) fail(currentLoc_, "program too large");
        for (ValueType vt : types) v.comps.push_back(constant(vt, 0.0f, 0, false));
        return v;
    }

    Value convert(const Value& v, const Type& to, SourceLocation loc, bool explicitCast = false) {
        if (v.type == to) return v;
        const Type& from = v.type;
        auto cannot = [&]() {
            fail(loc, std::string("cannot ") + (explicitCast ? "" : "implicitly ") + "convert from '" + name(from) + "' to '" +
                          name(to) + "'");
        };
        if (!from.isNumeric() || !to.isNumeric()) {
            if (from.base == to.base && from.base == BaseType::Struct && from.structIndex == to.structIndex && from.arraySize == to.arraySize)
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
            for (int r = 0; r < to.rows; ++r)
                for (int c = 0; c < to.cols; ++c) pick.push_back(r * from.cols + c);
            truncated = fromCount > toCount;
        } else if (fromCount == toCount || (explicitCast && fromCount > toCount)) {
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
    Value toBaseType(const Value& v, BaseType base) {
        Type t = v.type;
        t.base = base;
        return convert(v, t, {}, true);
    }
    // The type both operands of an arithmetic or comparison operator convert to.
    Type commonType(const Type& a, const Type& b, SourceLocation loc) {
        if (!a.isNumeric() || !b.isNumeric() || a.isArray() || b.isArray())
            fail(loc, "type mismatch between '" + name(a) + "' and '" + name(b) + "'");
        BaseType base = BaseType::Int;
        if (a.base == BaseType::Float || b.base == BaseType::Float) base = BaseType::Float;
        Type t;
        if (a.shape == Shape::Scalar) t = b;
        else if (b.shape == Shape::Scalar) t = a;
        else if (a.shape == b.shape) {
            t = a;
            t.rows = std::min(a.rows, b.rows);
            t.cols = std::min(a.cols, b.cols);
            if (t.rows != a.rows || t.cols != a.cols || t.rows != b.rows || t.cols != b.cols)
                diag_.warning(loc, "implicit truncation of vector type");
        } else if (a.rows * a.cols == b.rows * b.cols) {
            t = a;
        } else {
            fail(loc, "type mismatch between '" + name(a) + "' and '" + name(b) + "'");
        }
        t.base = base;
        return t;
    }

    // --- variables ---
    Variable* findVariable(const std::string& n) {
        for (auto s = scopes_.rbegin(); s != scopes_.rend(); ++s) {
            auto it = s->find(n);
            if (it != s->end()) return &it->second;
        }
        auto it = globals_.find(n);
        return it == globals_.end() ? nullptr : &it->second;
    }
    const VarDecl* findGlobal(const std::string& n, int* index = nullptr) const {
        for (std::size_t k = 0; k < unit_.globals.size(); ++k) {
            if (unit_.globals[k].name == n) {
                if (index) *index = static_cast<int>(k);
                return &unit_.globals[k];
            }
        }
        return nullptr;
    }
    bool isUniformGlobal(const VarDecl& g) const { return !g.isStatic && g.type.isNumeric(); }

    Value loadUniform(const VarDecl& g, int index) {
        auto cached = uniformCache_.find(index);
        if (cached != uniformCache_.end()) return cached->second;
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
    // Statics live in the outermost scope, initialised when first used.
    Variable* staticGlobal(const VarDecl& g) {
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
    Value initialValue(const VarDecl& d) {
        if (!d.init) return zeroValue(d.type);
        if (d.init->kind == ExprKind::InitList) {
            std::vector<std::uint32_t> flat;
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
    void flattenInitList(const Expr& e, std::vector<std::uint32_t>& out) {
        if (e.kind == ExprKind::InitList) {
            for (const ExprPtr& k : e.kids) flattenInitList(*k, out);
            return;
        }
        Value v = rvalue(e);
        if (!v.type.isNumeric()) fail(e.loc, "invalid initializer");
        out.insert(out.end(), v.comps.begin(), v.comps.end());
    }

    // --- expressions ---
    Value scalarConst(BaseType base, double number) {
        Value v;
        v.type = scalarType(base);
        if (base == BaseType::Float) v.comps.push_back(constFloat(literalToFloat(number)));
        else if (base == BaseType::Bool) v.comps.push_back(constBool(number != 0.0));
        else v.comps.push_back(constant(ValueType::Int, 0, static_cast<int>(std::min<std::int64_t>(literalToInteger(number), 2147483647)), false));
        return v;
    }

    Value rvalue(const Expr& e) {
        if (!diag_.charge()) fail(e.loc, "program too large");
        if (++depth_ > 400) fail(e.loc, "expression nested too deeply");
        struct Leave {
            int& d;
            ~Leave() { --d; }
        } leave{depth_};
        currentLoc_ = e.loc;
        switch (e.kind) {
        case ExprKind::IntLiteral:
            return scalarConst(BaseType::Int, e.number);
        case ExprKind::FloatLiteral: return scalarConst(BaseType::Float, e.number);
        case ExprKind::BoolLiteral: return scalarConst(BaseType::Bool, e.number);
        case ExprKind::StringLiteral: fail(e.loc, "strings are not allowed in expressions");
        case ExprKind::Name: return nameValue(e);
        case ExprKind::Member: return member(e);
        case ExprKind::Index: return indexValue(e);
        case ExprKind::Unary: return unary(e);
        case ExprKind::Binary: return binary(e);
        case ExprKind::Assign: return assign(e);
        case ExprKind::Ternary: return ternary(e);
        case ExprKind::Call: return call(e);
        case ExprKind::Constructor: return construct(e);
        case ExprKind::Cast: return convert(rvalue(*e.kids[0]), e.type, e.loc, true);
        case ExprKind::PreIncrement:
        case ExprKind::PreDecrement:
        case ExprKind::PostIncrement:
        case ExprKind::PostDecrement: {
            LValue lv = lvalue(*e.kids[0]);
            if (!lv.type.isNumeric() || lv.type.isArray()) fail(e.loc, "cannot increment '" + name(lv.type) + "'");
            Value old = read(lv);
            const bool up = e.kind == ExprKind::PreIncrement || e.kind == ExprKind::PostIncrement;
            Value next = old;
            for (auto& c : next.comps) {
                const ValueType vt = typeOf(c);
                const std::uint32_t one = vt == ValueType::Float ? constFloat(1.0f) : constant(ValueType::Int, 0, 1, false);
                c = emit(up ? Op::Add : Op::Sub, vt == ValueType::Bool ? ValueType::Int : vt,
                         vt == ValueType::Bool ? convertScalar(c, ValueType::Int) : c, one);
            }
            next = convert(next, lv.type, e.loc, true);
            write(lv, next);
            return e.kind == ExprKind::PreIncrement || e.kind == ExprKind::PreDecrement ? next : old;
        }
        case ExprKind::InitList: fail(e.loc, "initializer list is only allowed in a declaration");
        }
        fail(e.loc, "unsupported expression");
    }

    Value nameValue(const Expr& e) {
        if (Variable* v = findVariable(e.text)) {
            if (!diag_.charge(v->comps.size())) fail(e.loc, "program too large");
            Value out;
            out.type = v->type;
            out.comps = v->comps;
            out.object = v->object;
            return out;
        }
        int index = -1;
        if (const VarDecl* g = findGlobal(e.text, &index)) {
            if (g->type.base == BaseType::Sampler || g->type.base == BaseType::Texture) {
                Value out;
                out.type = g->type;
                out.object = index;
                return out;
            }
            if (g->type.base == BaseType::String) fail(e.loc, "strings are not allowed in expressions");
            if (g->type.base == BaseType::Struct && !g->isStatic) fail(e.loc, "structure parameters are not supported");
            if (isUniformGlobal(*g)) return loadUniform(*g, index);
            Variable* s = staticGlobal(*g);
            Value out;
            out.type = s->type;
            out.comps = s->comps;
            return out;
        }
        fail(e.loc, "undeclared identifier '" + e.text + "'");
    }

    // Component indices a swizzle or matrix member names, or empty when it is not one.
    static std::vector<int> swizzleIndices(const std::string& s, const Type& t) {
        std::vector<int> out;
        if (t.shape == Shape::Matrix) {
            std::size_t p = 0;
            while (p < s.size()) {
                if (s[p] != '_' || out.size() >= 4) return {};
                int r = -1, c = -1;
                if (p + 1 < s.size() && s[p + 1] == 'm') {
                    if (p + 3 >= s.size()) return {};
                    r = s[p + 2] - '0';
                    c = s[p + 3] - '0';
                    p += 4;
                } else {
                    if (p + 2 >= s.size()) return {};
                    r = s[p + 1] - '1';
                    c = s[p + 2] - '1';
                    p += 3;
                }
                if (r < 0 || r >= t.rows || c < 0 || c >= t.cols) return {};
                out.push_back(r * t.cols + c);
            }
            return out;
        }
        if (s.size() > 4) return {};
        const int n = t.shape == Shape::Scalar ? 1 : t.cols;
        bool xyzw = false, rgba = false;
        for (char ch : s) {
            const char* sets[] = {"xyzw", "rgba"};
            int k = -1;
            for (int set = 0; set < 2 && k < 0; ++set) {
                const char* f = std::strchr(sets[set], ch);
                if (f && ch) {
                    k = static_cast<int>(f - sets[set]);
                    (set == 0 ? xyzw : rgba) = true;
                }
            }
            if (k < 0 || k >= n) return {};
            out.push_back(k);
        }
        if (xyzw && rgba) return {};
        return out;
    }
    static Type swizzledType(const Type& t, int n) {
        return n == 1 ? scalarType(t.base) : vectorType(t.base, n);
    }
    int memberOffset(const Type& t, const std::string& m, Type& memberType) const {
        int offset = 0;
        for (const VarDecl& d : unit_.structs[static_cast<std::size_t>(t.structIndex)].members) {
            if (d.name == m) {
                memberType = d.type;
                return offset;
            }
            offset += count(d.type);
        }
        return -1;
    }
    Value member(const Expr& e) {
        Value base = rvalue(*e.kids[0]);
        Value out;
        if (base.type.base == BaseType::Struct && !base.type.isArray()) {
            const int off = memberOffset(base.type, e.text, out.type);
            if (off < 0) fail(e.loc, "'" + e.text + "' is not a member of '" + name(base.type) + "'");
            out.comps.assign(base.comps.begin() + off, base.comps.begin() + off + count(out.type));
            return out;
        }
        std::vector<int> idx = base.type.isNumeric() && !base.type.isArray() ? swizzleIndices(e.text, base.type) : std::vector<int>{};
        if (idx.empty()) fail(e.loc, "invalid subscript '" + e.text + "'");
        out.type = swizzledType(base.type, static_cast<int>(idx.size()));
        for (int k : idx) out.comps.push_back(base.comps[static_cast<std::size_t>(k)]);
        return out;
    }
    // Element type and size of what an index into `t` selects.
    Type indexedType(const Type& t, SourceLocation loc, int& elements, int& stride) {
        if (t.isArray()) {
            elements = t.arraySize;
            stride = count(t.element());
            return t.element();
        }
        if (t.shape == Shape::Vector) {
            elements = t.cols;
            stride = 1;
            return scalarType(t.base);
        }
        if (t.shape == Shape::Matrix) {
            elements = t.rows;
            stride = t.cols;
            return vectorType(t.base, t.cols);
        }
        fail(loc, "'" + name(t) + "' cannot be indexed");
    }
    Value indexValue(const Expr& e) {
        Value base = rvalue(*e.kids[0]);
        Value index = convert(rvalue(*e.kids[1]), scalarType(BaseType::Int), e.kids[1]->loc);
        int elements = 0, stride = 0;
        Value out;
        out.type = indexedType(base.type, e.loc, elements, stride);
        const std::uint32_t i = index.comps[0];
        if (isConst(i)) {
            const int k = at(i).constInt;
            if (k < 0 || k >= elements) fail(e.kids[1]->loc, "array index " + std::to_string(k) + " out of bounds");
            out.comps.assign(base.comps.begin() + k * stride, base.comps.begin() + (k + 1) * stride);
            return out;
        }
        // A run-time index reads every element and keeps the one it names.
        out.comps.assign(base.comps.begin(), base.comps.begin() + stride);
        for (int k = 1; k < elements; ++k) {
            const std::uint32_t hit = emit(Op::Equal, ValueType::Bool, i, constant(ValueType::Int, 0, k, false));
            for (int c = 0; c < stride; ++c) {
                const std::uint32_t cand = base.comps[static_cast<std::size_t>(k * stride + c)];
                out.comps[static_cast<std::size_t>(c)] = emit(Op::Select, typeOf(cand), hit, cand, out.comps[static_cast<std::size_t>(c)]);
            }
        }
        return out;
    }

    LValue lvalue(const Expr& e) {
        currentLoc_ = e.loc;
        if (e.kind == ExprKind::Name) {
            Variable* v = findVariable(e.text);
            if (!v) {
                const VarDecl* g = findGlobal(e.text);
                if (!g) fail(e.loc, "undeclared identifier '" + e.text + "'");
                if (isUniformGlobal(*g) || !g->type.isNumeric()) fail(e.loc, "cannot assign to uniform '" + e.text + "'");
                v = staticGlobal(*g);
            }
            if (v->isConst) fail(e.loc, "cannot assign to constant '" + e.text + "'");
            LValue lv;
            lv.var = v;
            lv.type = v->type;
            for (int k = 0; k < static_cast<int>(v->comps.size()); ++k) lv.indices.push_back(k);
            return lv;
        }
        if (e.kind == ExprKind::Member) {
            LValue base = lvalue(*e.kids[0]);
            if (base.type.base == BaseType::Struct && !base.type.isArray()) {
                Type mt;
                const int off = memberOffset(base.type, e.text, mt);
                if (off < 0) fail(e.loc, "'" + e.text + "' is not a member of '" + name(base.type) + "'");
                LValue lv;
                lv.var = base.var;
                lv.type = mt;
                lv.indices.assign(base.indices.begin() + off, base.indices.begin() + off + count(mt));
                return lv;
            }
            std::vector<int> idx = base.type.isNumeric() && !base.type.isArray() ? swizzleIndices(e.text, base.type) : std::vector<int>{};
            if (idx.empty()) fail(e.loc, "invalid subscript '" + e.text + "'");
            std::vector<int> sorted = idx;
            std::sort(sorted.begin(), sorted.end());
            if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
                fail(e.loc, "write mask '" + e.text + "' names a component twice");
            LValue lv;
            lv.var = base.var;
            lv.type = swizzledType(base.type, static_cast<int>(idx.size()));
            for (int k : idx) lv.indices.push_back(base.indices[static_cast<std::size_t>(k)]);
            return lv;
        }
        if (e.kind == ExprKind::Index) {
            LValue base = lvalue(*e.kids[0]);
            Value index = convert(rvalue(*e.kids[1]), scalarType(BaseType::Int), e.kids[1]->loc);
            if (!isConst(index.comps[0])) fail(e.kids[1]->loc, "assignment through a run-time index is not supported");
            int elements = 0, stride = 0;
            LValue lv;
            lv.var = base.var;
            lv.type = indexedType(base.type, e.loc, elements, stride);
            const int k = at(index.comps[0]).constInt;
            if (k < 0 || k >= elements) fail(e.kids[1]->loc, "array index " + std::to_string(k) + " out of bounds");
            lv.indices.assign(base.indices.begin() + k * stride, base.indices.begin() + (k + 1) * stride);
            return lv;
        }
        fail(e.loc, "expression is not assignable");
    }
    Value read(const LValue& lv) {
        Value v;
        v.type = lv.type;
        for (int k : lv.indices) v.comps.push_back(lv.var->comps[static_cast<std::size_t>(k)]);
        return v;
    }
    void write(const LValue& lv, const Value& v) {
        for (std::size_t k = 0; k < lv.indices.size() && k < v.comps.size(); ++k) {
            std::uint32_t& slot = lv.var->comps[static_cast<std::size_t>(lv.indices[k])];
            slot = pred_ == noValue ? v.comps[k] : emit(Op::Select, typeOf(slot), pred_, v.comps[k], slot);
        }
    }

    Value unary(const Expr& e) {
        Value v = rvalue(*e.kids[0]);
        if (!v.type.isNumeric()) fail(e.loc, "invalid operand type '" + name(v.type) + "' for '" + e.text + "'");
        if (e.text == "+") return v;
        if (e.text == "!") {
            Value b = toBaseType(v, BaseType::Bool);
            for (auto& c : b.comps) c = emit(Op::Not, ValueType::Bool, c);
            return b;
        }
        if (e.text == "-") {
            if (v.type.base == BaseType::Bool) v = toBaseType(v, BaseType::Int);
            for (auto& c : v.comps) c = emit(Op::Neg, typeOf(c), c);
            return v;
        }
        fail(e.loc, "operator '" + e.text + "' is not supported");
    }

    Value arithmetic(const std::string& op, const Value& a, const Value& b, SourceLocation loc) {
        if (!a.type.isNumeric() || !b.type.isNumeric())
            fail(loc, "type mismatch between '" + name(a.type) + "' and '" + name(b.type) + "'");
        static const std::map<std::string, Op, std::less<>> arith = {
            {"+", Op::Add}, {"-", Op::Sub}, {"*", Op::Mul}, {"/", Op::Div}, {"%", Op::Mod}};
        static const std::map<std::string, Op, std::less<>> compare = {
            {"<", Op::Less}, {"<=", Op::LessEqual}, {">", Op::Greater}, {">=", Op::GreaterEqual}, {"==", Op::Equal}, {"!=", Op::NotEqual}};
        Type t = commonType(a.type, b.type, loc);
        if (op == "&&" || op == "||") {
            t.base = BaseType::Bool;
            Value x = convert(a, t, loc), y = convert(b, t, loc);
            for (std::size_t k = 0; k < x.comps.size(); ++k) x.comps[k] = emit(op == "&&" ? Op::And : Op::Or, ValueType::Bool, x.comps[k], y.comps[k]);
            return x;
        }
        if (auto it = compare.find(op); it != compare.end()) {
            Value x = convert(a, t, loc), y = convert(b, t, loc);
            for (std::size_t k = 0; k < x.comps.size(); ++k) x.comps[k] = emit(it->second, ValueType::Bool, x.comps[k], y.comps[k]);
            x.type.base = BaseType::Bool;
            return x;
        }
        if (auto it = arith.find(op); it != arith.end()) {
            Value x = convert(a, t, loc), y = convert(b, t, loc);
            for (std::size_t k = 0; k < x.comps.size(); ++k) x.comps[k] = emit(it->second, typeOf(x.comps[k]), x.comps[k], y.comps[k]);
            return x;
        }
        fail(loc, "operator '" + op + "' is not supported");
    }
    Value binary(const Expr& e) {
        // Left before right: the order decides uniform registers and sampler slots.
        Value a = rvalue(*e.kids[0]);
        Value b = rvalue(*e.kids[1]);
        return arithmetic(e.text, a, b, e.loc);
    }

    Value assign(const Expr& e) {
        LValue lv = lvalue(*e.kids[0]);
        Value v = rvalue(*e.kids[1]);
        if (e.text != "=") v = arithmetic(e.text.substr(0, e.text.size() - 1), read(lv), v, e.loc);
        v = convert(v, lv.type, e.kids[1]->loc);
        write(lv, v);
        return v;
    }

    Value ternary(const Expr& e) {
        Value c = rvalue(*e.kids[0]);
        Value a = rvalue(*e.kids[1]);
        Value b = rvalue(*e.kids[2]);
        if (!a.type.isNumeric() || !b.type.isNumeric()) {
            if (a.type == b.type && c.type.shape == Shape::Scalar && isConst(convert(c, scalarType(BaseType::Bool), e.loc).comps[0]))
                return at(convert(c, scalarType(BaseType::Bool), e.loc).comps[0]).constBool ? a : b;
            fail(e.loc, "type mismatch between '" + name(a.type) + "' and '" + name(b.type) + "'");
        }
        Type t = commonType(a.type, b.type, e.loc);
        if (a.type.base == BaseType::Bool && b.type.base == BaseType::Bool) t.base = BaseType::Bool;
        a = convert(a, t, e.loc);
        b = convert(b, t, e.loc);
        Type ct = t;
        ct.base = BaseType::Bool;
        if (c.type.shape == Shape::Scalar) ct = scalarType(BaseType::Bool);
        c = convert(c, ct, e.kids[0]->loc);
        for (std::size_t k = 0; k < a.comps.size(); ++k) {
            const std::uint32_t cond = c.comps.size() == 1 ? c.comps[0] : c.comps[k];
            a.comps[k] = emit(Op::Select, typeOf(a.comps[k]), cond, a.comps[k], b.comps[k]);
        }
        return a;
    }

    Value construct(const Expr& e) {
        const Type& t = e.type;
        if (!t.isNumeric()) fail(e.loc, "cannot construct '" + name(t) + "'");
        std::vector<std::uint32_t> flat;
        for (const ExprPtr& k : e.kids) {
            Value v = rvalue(*k);
            if (!v.type.isNumeric()) fail(k->loc, "invalid argument type '" + name(v.type) + "' for constructor");
            flat.insert(flat.end(), v.comps.begin(), v.comps.end());
        }
        const int need = t.rows * t.cols;
        if (flat.size() == 1 && need > 1) flat.assign(static_cast<std::size_t>(need), flat[0]);
        if (static_cast<int>(flat.size()) != need)
            fail(e.loc, "wrong number of components for '" + name(t) + "' constructor: " + std::to_string(flat.size()) +
                            " given, " + std::to_string(need) + " needed");
        Value out;
        out.type = t;
        for (std::uint32_t c : flat) out.comps.push_back(convertScalar(c, valueTypeOf(t.base)));
        return out;
    }

    // --- calls ---
    Value call(const Expr& e) {
        std::vector<const FunctionDecl*> candidates;
        for (const FunctionDecl& f : unit_.functions)
            if (f.name == e.text && f.params.size() == e.kids.size()) candidates.push_back(&f);
        if (candidates.empty()) {
            bool anyName = false;
            for (const FunctionDecl& f : unit_.functions) anyName = anyName || f.name == e.text;
            if (anyName) fail(e.loc, "no overload of '" + e.text + "' takes " + std::to_string(e.kids.size()) + " arguments");
            return intrinsic(e);
        }
        std::vector<Value> args;
        for (const ExprPtr& k : e.kids) args.push_back(rvalue(*k));
        // The best overload converts the fewest arguments; a body beats a prototype.
        const FunctionDecl* best = nullptr;
        int bestCost = 1 << 30;
        for (const FunctionDecl* f : candidates) {
            int cost = 0;
            for (std::size_t k = 0; k < args.size(); ++k) {
                const Type& p = f->params[k].type;
                const Type& a = args[k].type;
                if (p == a) continue;
                if (p.isNumeric() && a.isNumeric() && !p.isArray() && !a.isArray()) cost += (p.shape == a.shape && p.rows == a.rows && p.cols == a.cols) ? 1 : 4;
                else if (!(p.base == a.base && !p.isNumeric() && p.arraySize == a.arraySize && p.structIndex == a.structIndex)) cost += 1000;
            }
            if (!f->body) cost += 1;
            if (cost < bestCost) {
                bestCost = cost;
                best = f;
            }
        }
        if (bestCost >= 1000) fail(e.loc, "no overload of '" + e.text + "' matches these arguments");
        if (!best->body) {
            for (const FunctionDecl& f : unit_.functions)
                if (f.name == best->name && f.body && f.params.size() == best->params.size()) {
                    bool same = true;
                    for (std::size_t k = 0; k < f.params.size(); ++k) same = same && f.params[k].type == best->params[k].type;
                    if (same) best = &f;
                }
            if (!best->body) fail(e.loc, "function '" + e.text + "' is declared but never defined");
        }
        std::vector<std::optional<LValue>> outs(args.size());
        for (std::size_t k = 0; k < args.size(); ++k)
            if (best->params[k].direction != ParamDirection::In) outs[k] = lvalue(*e.kids[k]);
        return inlineCall(*best, args, outs, e.loc);
    }

    Value inlineCall(const FunctionDecl& f, std::vector<Value>& args, std::vector<std::optional<LValue>>& outs, SourceLocation loc) {
        for (const Frame& fr : frames_)
            if (fr.function == &f) fail(loc, "recursive call to '" + f.name + "'");
        if (static_cast<int>(frames_.size()) >= maxCallDepth) fail(loc, "calls nested too deeply");
        std::map<std::string, Variable> params;
        for (std::size_t k = 0; k < f.params.size(); ++k) {
            const VarDecl& p = f.params[k];
            Variable var;
            var.type = p.type;
            Value v = p.direction == ParamDirection::Out ? zeroValue(p.type) : convert(args[k], p.type, loc);
            var.comps = v.comps;
            var.object = v.object;
            params[p.name] = std::move(var);
        }
        // The caller's scopes are set aside whole, so lvalues into them stay valid.
        std::vector<std::map<std::string, Variable>> saved;
        saved.swap(scopes_);
        scopes_.push_back(std::move(params));
        Frame frame;
        frame.function = &f;
        if (f.returnType.base != BaseType::Void) frame.returnValue = zeroValue(f.returnType).comps;
        frames_.push_back(std::move(frame));
        std::vector<LoopState> savedLoops;
        savedLoops.swap(loops_);
        const std::uint32_t savedPred = pred_;
        auto restore = [&]() {
            scopes_.swap(saved);
            loops_.swap(savedLoops);
            pred_ = savedPred;
        };
        try {
            statement(*f.body);
        } catch (...) {
            restore();
            frames_.pop_back();
            throw;
        }
        std::map<std::string, Variable> finalParams = std::move(scopes_.front());
        restore();
        Frame done = std::move(frames_.back());
        frames_.pop_back();
        for (std::size_t k = 0; k < f.params.size(); ++k) {
            if (!outs[k]) continue;
            Value v;
            v.type = f.params[k].type;
            v.comps = finalParams[f.params[k].name].comps;
            write(*outs[k], convert(v, outs[k]->type, loc));
        }
        Value result;
        result.type = f.returnType;
        result.comps = std::move(done.returnValue);
        return result;
    }

    // --- intrinsics ---
    Value floatShaped(const Value& v, SourceLocation loc) {
        if (!v.type.isNumeric() || v.type.isArray()) fail(loc, "invalid argument type '" + name(v.type) + "'");
        return toBaseType(v, BaseType::Float);
    }
    Value mapUnary(const Value& v, Op op) {
        Value out = v;
        for (auto& c : out.comps) c = emit(op, ValueType::Float, c);
        return out;
    }
    std::uint32_t dotOf(const Value& a, const Value& b) {
        std::uint32_t sum = emit(Op::Mul, ValueType::Float, a.comps[0], b.comps[0]);
        for (std::size_t k = 1; k < a.comps.size() && k < b.comps.size(); ++k)
            sum = emit(Op::Add, ValueType::Float, sum, emit(Op::Mul, ValueType::Float, a.comps[k], b.comps[k]));
        return sum;
    }
    Value floatScalar(std::uint32_t v) {
        Value out;
        out.type = scalarType(BaseType::Float);
        out.comps.push_back(v);
        return out;
    }
    // Converts all arguments to the shape they share, as float.
    std::vector<Value> unify(std::vector<Value> args, SourceLocation loc) {
        Type t = args[0].type;
        for (const Value& a : args) floatShaped(a, loc);
        for (std::size_t k = 1; k < args.size(); ++k) t = commonType(t, args[k].type, loc);
        t.base = BaseType::Float;
        for (Value& a : args) a = convert(a, t, loc);
        return args;
    }
    int samplerSlot(const Value& s, SourceLocation loc) {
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
    Value texel(std::uint32_t sample) {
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
    Value mul(Value a, Value b, SourceLocation loc) {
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

    Value intrinsic(const Expr& e) {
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

    // --- statements ---
    std::uint32_t notOf(std::uint32_t v) { return v == noValue ? constBool(false) : emit(Op::Not, ValueType::Bool, v); }
    std::uint32_t andOf(std::uint32_t a, std::uint32_t b) {
        if (a == noValue) return b;
        if (b == noValue) return a;
        return emit(Op::And, ValueType::Bool, a, b);
    }
    std::uint32_t orOf(std::uint32_t a, std::uint32_t b) {
        if (a == noValue) return b;
        if (b == noValue) return a;
        return emit(Op::Or, ValueType::Bool, a, b);
    }
    // The predicate after masks (return, break, continue) changed under `base`.
    std::uint32_t livePredicate(std::uint32_t base) {
        std::uint32_t stopped = frames_.empty() ? noValue : frames_.back().returned;
        if (!loops_.empty()) stopped = orOf(stopped, orOf(loops_.back().broken, loops_.back().continued));
        if (stopped == noValue) return base;
        std::uint32_t p = andOf(base, notOf(stopped));
        return isTrue(p) ? noValue : p;
    }
    bool dead() const { return pred_ != noValue && isFalse(pred_); }

    // A loop counter stepped under a break mask is a chain of selects; where
    // the loop is still live those selects are decided. This evaluates `v`
    // assuming `live` holds, or gives nothing when it still depends on data.
    std::optional<bool> valueWhereLive(std::uint32_t v, std::uint32_t live) {
        std::map<std::uint32_t, bool> facts;
        std::vector<std::pair<std::uint32_t, bool>> pending{{live, true}};
        while (!pending.empty() && facts.size() < 4096) {
            auto [value, truth] = pending.back();
            pending.pop_back();
            if (value == noValue || !facts.emplace(value, truth).second) continue;
            const Instruction& ins = at(value);
            if (ins.op == Op::Not) pending.push_back({ins.args[0], !truth});
            else if (ins.op == Op::And && truth) pending.insert(pending.end(), {{ins.args[0], true}, {ins.args[1], true}});
            else if (ins.op == Op::Or && !truth) pending.insert(pending.end(), {{ins.args[0], false}, {ins.args[1], false}});
        }
        std::map<std::uint32_t, std::optional<ScalarValue>> memo;
        int budget = 1 << 16;
        auto r = evaluateAssuming(v, facts, memo, budget, 0);
        if (!r || r->type != ValueType::Bool) return std::nullopt;
        return r->b;
    }
    std::optional<ScalarValue> evaluateAssuming(std::uint32_t v, const std::map<std::uint32_t, bool>& facts,
                                                std::map<std::uint32_t, std::optional<ScalarValue>>& memo, int& budget, int depth) {
        if (auto f = facts.find(v); f != facts.end()) return ScalarValue{ValueType::Bool, 0.0f, 0, f->second};
        if (auto m = memo.find(v); m != memo.end()) return m->second;
        if (--budget < 0 || depth > 3000 || !diag_.charge()) return std::nullopt;
        const Instruction& ins = at(v);
        std::optional<ScalarValue> result;
        if (ins.op == Op::Const) {
            result = ScalarValue{ins.type, ins.constFloat, ins.constInt, ins.constBool};
        } else if (ins.op == Op::Select) {
            auto c = evaluateAssuming(ins.args[0], facts, memo, budget, depth + 1);
            if (c) result = evaluateAssuming(c->b ? ins.args[1] : ins.args[2], facts, memo, budget, depth + 1);
        } else if (ins.op != Op::Input && ins.op != Op::Uniform && ins.op != Op::Sample && ins.op != Op::SampleLod &&
                   ins.op != Op::Extract && ins.op != Op::Kill) {
            ScalarValue args[3];
            std::size_t count = 0;
            bool known = true;
            for (std::uint32_t a : ins.args) {
                if (a == noValue) break;
                auto x = evaluateAssuming(a, facts, memo, budget, depth + 1);
                if (!x) {
                    known = false;
                    break;
                }
                args[count++] = *x;
            }
            if (known) result = evaluateScalarOp(ins.op, ins.type, std::span<const ScalarValue>(args, count));
        }
        memo[v] = result;
        return result;
    }

    std::uint32_t condition(const Expr& e) {
        Value c = rvalue(e);
        if (!c.type.isNumeric() || c.type.isArray()) fail(e.loc, "condition must be a scalar, not '" + name(c.type) + "'");
        return convert(c, scalarType(BaseType::Bool), e.loc).comps[0];
    }

    void declare(const VarDecl& d) {
        currentLoc_ = d.loc;
        if (d.type.base == BaseType::Void) fail(d.loc, "'" + d.name + "' cannot be void");
        if (!d.type.isNumeric() && d.type.base != BaseType::Struct) fail(d.loc, "local '" + d.name + "' must be numeric or a structure");
        if (scopes_.back().count(d.name)) fail(d.loc, "redefinition of '" + d.name + "'");
        Value init = initialValue(d);
        Variable var;
        var.type = d.type;
        var.isConst = d.isConst;
        var.comps = init.comps;
        scopes_.back()[d.name] = std::move(var);
    }

    void statement(const Stmt& s) {
        if (!diag_.charge()) fail(s.loc, "program too large");
        if (dead()) return;
        currentLoc_ = s.loc;
        switch (s.kind) {
        case StmtKind::Empty: return;
        case StmtKind::Expr: rvalue(*s.expr); return;
        case StmtKind::Decl:
            for (const VarDecl& d : s.decls) declare(d);
            return;
        case StmtKind::Block: {
            scopes_.emplace_back();
            struct Pop {
                Lowering& l;
                std::size_t size;
                ~Pop() {
                    if (l.scopes_.size() > size) l.scopes_.resize(size);
                }
            } pop{*this, scopes_.size() - 1};
            for (const StmtPtr& k : s.body) {
                if (dead()) break;
                statement(*k);
            }
            return;
        }
        case StmtKind::If: {
            const std::uint32_t c = condition(*s.expr);
            const std::uint32_t saved = pred_;
            if (!isFalse(c)) {
                pred_ = andOf(saved, isTrue(c) ? noValue : c);
                if (!dead()) statement(*s.then);
            }
            if (s.otherwise && !isTrue(c)) {
                pred_ = livePredicate(andOf(saved, isFalse(c) ? noValue : notOf(c)));
                if (!dead()) statement(*s.otherwise);
            }
            pred_ = livePredicate(saved);
            return;
        }
        case StmtKind::For:
        case StmtKind::While:
        case StmtKind::DoWhile: return loop(s);
        case StmtKind::Return: {
            if (frames_.empty()) fail(s.loc, "return outside a function");
            const FunctionDecl* fn = frames_.back().function;
            if (s.expr) {
                if (fn->returnType.base == BaseType::Void) fail(s.loc, "void function '" + fn->name + "' returns a value");
                // Lowered before the frame is looked at: nested calls grow the frame stack.
                Value v = convert(rvalue(*s.expr), fn->returnType, s.expr->loc);
                Frame& f = frames_.back();
                for (std::size_t k = 0; k < v.comps.size() && k < f.returnValue.size(); ++k)
                    f.returnValue[k] = pred_ == noValue ? v.comps[k] : emit(Op::Select, typeOf(v.comps[k]), pred_, v.comps[k], f.returnValue[k]);
            } else if (fn->returnType.base != BaseType::Void) {
                fail(s.loc, "'" + fn->name + "' must return a value");
            }
            Frame& f = frames_.back();
            f.returned = pred_ == noValue ? constBool(true) : orOf(f.returned, pred_);
            pred_ = livePredicate(pred_);
            return;
        }
        case StmtKind::Discard: {
            if (prog_.kind != ProgramKind::Pixel) fail(s.loc, "discard is only allowed in a pixel shader");
            Instruction kill;
            kill.op = Op::Kill;
            kill.type = ValueType::Bool;
            kill.args[0] = pred_ == noValue ? constBool(true) : pred_;
            push(kill);
            return;
        }
        case StmtKind::Break:
        case StmtKind::Continue: {
            if (loops_.empty()) fail(s.loc, std::string(s.kind == StmtKind::Break ? "break" : "continue") + " outside a loop");
            std::uint32_t& mask = s.kind == StmtKind::Break ? loops_.back().broken : loops_.back().continued;
            mask = pred_ == noValue ? constBool(true) : orOf(mask, pred_);
            pred_ = livePredicate(pred_);
            return;
        }
        }
    }

    void loop(const Stmt& s) {
        scopes_.emplace_back();
        struct Pop {
            Lowering& l;
            std::size_t size;
            ~Pop() {
                if (l.scopes_.size() > size) l.scopes_.resize(size);
            }
        } pop{*this, scopes_.size() - 1};
        if (s.init) statement(*s.init);
        const std::uint32_t outer = pred_;
        loops_.push_back({});
        bool first = true;
        for (int iteration = 0;; ++iteration) {
            if (iteration >= maxLoopIterations)
                fail(s.loc, "loop does not end within " + std::to_string(maxLoopIterations) + " iterations");
            loops_.back().continued = noValue;
            pred_ = livePredicate(outer);
            if (dead()) break;
            if (s.expr && !(first && s.kind == StmtKind::DoWhile)) {
                const std::uint32_t c = condition(*s.expr);
                std::optional<bool> goOn;
                if (isConst(c)) goOn = at(c).constBool;
                else goOn = valueWhereLive(c, pred_);
                if (!goOn) fail(s.expr->loc, "loop condition must be known at compile time");
                if (!*goOn) break;
            }
            first = false;
            // Each iteration declares its body's variables afresh.
            scopes_.emplace_back();
            statement(*s.loop);
            scopes_.pop_back();
            loops_.back().continued = noValue;
            pred_ = livePredicate(outer);
            if (dead()) break;
            if (s.step) rvalue(*s.step);
        }
        loops_.pop_back();
        pred_ = livePredicate(outer);
    }

    // --- entry points ---
    static Semantic parseSemantic(const std::string& text) {
        std::string upper;
        for (char c : text) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        std::size_t end = upper.size();
        while (end > 0 && std::isdigit(static_cast<unsigned char>(upper[end - 1]))) --end;
        Semantic s;
        s.name = upper.substr(0, end);
        s.index = end < upper.size() && upper.size() - end < 4 ? std::stoi(upper.substr(end)) : 0;
        if (s.name == "SV_POSITION") s.name = "POSITION";
        else if (s.name == "SV_TARGET") s.name = "COLOR";
        else if (s.name == "SV_DEPTH") s.name = "DEPTH";
        else if (s.name == "DIFFUSE") s.name = "COLOR";
        else if (s.name == "SPECULAR") {
            s.name = "COLOR";
            s.index = 1;
        }
        return s;
    }
    Value inputValue(const Type& t, const std::string& semantic, SourceLocation loc) {
        if (t.base == BaseType::Struct && !t.isArray()) {
            Value v;
            v.type = t;
            for (const VarDecl& m : unit_.structs[static_cast<std::size_t>(t.structIndex)].members) {
                Value part = inputValue(m.type, m.semantic, m.loc);
                v.comps.insert(v.comps.end(), part.comps.begin(), part.comps.end());
            }
            return v;
        }
        if (semantic.empty()) fail(loc, "input has no semantic");
        if (!t.isNumeric() || t.isArray() || t.rows * t.cols > 4) fail(loc, "input of type '" + name(t) + "' is not supported");
        const Semantic sem = parseSemantic(semantic);
        int reg = -1;
        for (InputBinding& b : prog_.inputs)
            if (b.semantic == sem) {
                reg = b.reg;
                b.components = std::max(b.components, t.rows * t.cols);
            }
        if (reg < 0) {
            reg = prog_.inputRegisterCount++;
            prog_.inputs.push_back({sem, reg, t.rows * t.cols});
        }
        Value v;
        v.type = t;
        for (int k = 0; k < t.rows * t.cols; ++k) {
            Instruction ins;
            ins.op = Op::Input;
            ins.type = ValueType::Float;
            ins.index = static_cast<std::uint32_t>(reg * 4 + k);
            v.comps.push_back(convertScalar(push(ins), valueTypeOf(t.base)));
        }
        return v;
    }
    void bindOutput(const Type& t, const std::string& semantic, const std::vector<std::uint32_t>& comps, std::size_t& offset, SourceLocation loc) {
        if (t.base == BaseType::Struct && !t.isArray()) {
            for (const VarDecl& m : unit_.structs[static_cast<std::size_t>(t.structIndex)].members) bindOutput(m.type, m.semantic, comps, offset, m.loc);
            return;
        }
        if (semantic.empty()) fail(loc, "output has no semantic");
        if (!t.isNumeric() || t.isArray() || t.rows * t.cols > 4) fail(loc, "output of type '" + name(t) + "' is not supported");
        OutputBinding out;
        out.semantic = parseSemantic(semantic);
        for (const OutputBinding& o : prog_.outputs)
            if (o.semantic == out.semantic) fail(loc, "output semantic '" + semantic + "' is written twice");
        for (int k = 0; k < t.rows * t.cols; ++k) out.values.push_back(convertScalar(comps[offset++], ValueType::Float));
        prog_.outputs.push_back(std::move(out));
    }

    void lowerEntry(const EntryRequest& req) {
        currentLoc_ = req.loc;
        const FunctionDecl* f = nullptr;
        for (const FunctionDecl& fn : unit_.functions)
            if (fn.name == req.entry && fn.body) f = &fn;
        if (!f) fail(req.loc, "entry point '" + req.entry + "' not found");
        std::vector<Value> args;
        std::vector<std::optional<LValue>> outs(f->params.size());
        std::size_t uniformArg = 0;
        const std::size_t given = req.arguments ? req.arguments->size() : 0;
        // Out parameters land in variables of their own, read back after the body.
        std::map<std::string, Variable> outVars;
        for (const VarDecl& p : f->params) {
            if (p.isUniform) {
                if (uniformArg >= given) fail(req.loc, "entry point '" + req.entry + "' needs a value for uniform parameter '" + p.name + "'");
                args.push_back(convert(rvalue(*(*req.arguments)[uniformArg++]), p.type, req.loc));
                continue;
            }
            if (p.direction == ParamDirection::Out) args.push_back(zeroValue(p.type));
            else args.push_back(inputValue(p.type, p.semantic, p.loc));
        }
        if (uniformArg != given) fail(req.loc, "too many arguments for entry point '" + req.entry + "'");
        for (std::size_t k = 0; k < f->params.size(); ++k) {
            if (f->params[k].direction == ParamDirection::In) continue;
            Variable v;
            v.type = f->params[k].type;
            v.comps = args[k].comps;
            outVars[f->params[k].name] = std::move(v);
        }
        for (std::size_t k = 0; k < f->params.size(); ++k) {
            if (f->params[k].direction == ParamDirection::In) continue;
            LValue lv;
            lv.var = &outVars[f->params[k].name];
            lv.type = lv.var->type;
            for (int c = 0; c < static_cast<int>(lv.var->comps.size()); ++c) lv.indices.push_back(c);
            outs[k] = lv;
        }
        Value result = inlineCall(*f, args, outs, req.loc);
        std::size_t offset = 0;
        if (f->returnType.base != BaseType::Void) {
            if (f->returnType.base == BaseType::Struct) bindOutput(f->returnType, "", result.comps, offset, f->loc);
            else bindOutput(f->returnType, f->semantic, result.comps, offset, f->loc);
        }
        for (const VarDecl& p : f->params) {
            if (p.direction == ParamDirection::In) continue;
            std::size_t o = 0;
            bindOutput(p.type, p.semantic, outVars[p.name].comps, o, p.loc);
        }
        if (prog_.outputs.empty()) fail(f->loc, "entry point '" + f->name + "' writes no output");
    }

    const TranslationUnit& unit_;
    Diagnostics& diag_;
    Program& prog_;
    std::vector<std::map<std::string, Variable>> scopes_;
    std::map<std::string, Variable> globals_;
    std::vector<Frame> frames_;
    std::vector<LoopState> loops_;
    std::uint32_t pred_ = noValue;
    std::map<std::tuple<int, std::uint32_t, int, bool>, std::uint32_t> constants_;
    std::map<int, Value> uniformCache_;
    std::map<std::tuple<int, int, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t>, std::uint32_t> known_;
    std::set<std::string> initializing_;
    SourceLocation currentLoc_;
    int depth_ = 0;

};

// Uniforms and samplers that only dead code read are dropped, and the rest
// packed, so the device binds exactly what the program reads.
void pruneBindings(Program& program) {
    std::vector<bool> regUsed(static_cast<std::size_t>(program.uniformRegisterCount), false);
    std::vector<bool> slotUsed(program.samplers.size(), false);
    for (const Instruction& ins : program.code) {
        if (ins.op == Op::Uniform && ins.index / 4 < regUsed.size()) regUsed[ins.index / 4] = true;
        if ((ins.op == Op::Sample || ins.op == Op::SampleLod) && ins.index < slotUsed.size()) slotUsed[ins.index] = true;
    }
    std::vector<int> regMap(regUsed.size(), -1);
    std::vector<UniformBinding> uniforms;
    int nextReg = 0;
    for (UniformBinding b : program.uniforms) {
        bool used = false;
        for (int r = 0; r < b.registerCount; ++r) used = used || regUsed[static_cast<std::size_t>(b.firstRegister + r)];
        if (!used) continue;
        for (int r = 0; r < b.registerCount; ++r) regMap[static_cast<std::size_t>(b.firstRegister + r)] = nextReg + r;
        b.firstRegister = nextReg;
        nextReg += b.registerCount;
        uniforms.push_back(b);
    }
    std::vector<int> slotMap(slotUsed.size(), -1);
    std::vector<SamplerBinding> samplers;
    for (SamplerBinding b : program.samplers) {
        if (!slotUsed[static_cast<std::size_t>(b.slot)]) continue;
        slotMap[static_cast<std::size_t>(b.slot)] = static_cast<int>(samplers.size());
        b.slot = static_cast<int>(samplers.size());
        samplers.push_back(b);
    }
    for (Instruction& ins : program.code) {
        if (ins.op == Op::Uniform) ins.index = static_cast<std::uint32_t>(regMap[ins.index / 4] * 4) + ins.index % 4;
        if (ins.op == Op::Sample || ins.op == Op::SampleLod) ins.index = static_cast<std::uint32_t>(slotMap[ins.index]);
    }
    program.uniforms = std::move(uniforms);
    program.samplers = std::move(samplers);
    program.uniformRegisterCount = nextReg;
}

}  // namespace

std::shared_ptr<Program> lowerEntryPoint(const TranslationUnit& unit, const EntryRequest& request, Diagnostics& diag) {
    auto program = std::make_shared<Program>();
    program->kind = request.kind;
    program->entryPoint = request.entry;
    program->profile = request.profile;
    const int errorsBefore = diag.errorCount();
    try {
        Lowering lowering(unit, diag, *program);
        lowering.lowerEntry(request);
    } catch (const LoweringAbort&) {
        return nullptr;
    }
    if (diag.errorCount() != errorsBefore) return nullptr;
    foldConstants(*program);
    removeDeadCode(*program);
    pruneBindings(*program);
    if (std::string problem = verifyProgram(*program); !problem.empty()) {
        diag.error(request.loc, "internal compiler error: " + problem);
        return nullptr;
    }
    return program;
}

std::optional<std::vector<float>> evaluateGlobalInitializer(const TranslationUnit& unit, const VarDecl& global, Diagnostics& diag) {
    Program scratch;
    try {
        Lowering lowering(unit, diag, scratch);
        Value v = lowering.initialValue(global);
        std::vector<float> out;
        for (std::uint32_t c : v.comps) {
            const Instruction& ins = scratch.code[c];
            if (ins.op != Op::Const) {
                diag.error(global.init ? global.init->loc : global.loc, "initializer of '" + global.name + "' is not a constant");
                return std::nullopt;
            }
            out.push_back(ins.type == ValueType::Float ? ins.constFloat
                          : ins.type == ValueType::Int ? static_cast<float>(ins.constInt)
                                                        : (ins.constBool ? 1.0f : 0.0f));
        }
        return out;
    } catch (const LoweringAbort&) {
        return std::nullopt;
    }
}

}  // namespace platform::shader::internal

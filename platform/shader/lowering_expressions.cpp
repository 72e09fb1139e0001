// Expressions: names, members and swizzles, indexing, lvalues, operators,
// constructors and casts, and calls to user functions (inlined).
#include "platform/shader/internal/lowering_context.h"

#include <algorithm>
#include <cstring>

namespace platform::shader::internal {

// Builds a one-component value from the double the parser keeps for a literal. Float goes through
// literalToFloat, Bool is true for anything but 0.0 (so 0.5 gives true), and other bases take the
// integer branch.
Value Lowering::scalarConst(BaseType base, double number) {
    Value v;
    v.type = scalarType(base);
    // In the integer branch the number is capped at 2147483647 before the narrowing cast, so a
    // literalToInteger result of 4294967295 becomes 2147483647 instead of wrapping to a negative
    // int.
    if (base == BaseType::Float)
        v.comps.push_back(constFloat(literalToFloat(number)));
    else if (base == BaseType::Bool)
        v.comps.push_back(constBool(number != 0.0));
    else
        v.comps.push_back(constant(
            ValueType::Int, 0, static_cast<int>(std::min<std::int64_t>(literalToInteger(number), 2147483647)), false));
    return v;
}

// Lowers an expression to component ids by switching on its kind; the helpers call back into it
// for their operands, so the budget and depth checks here cover the whole tree.
Value Lowering::rvalue(const Expr& e) {
    if (!diag_.charge()) fail(e.loc, "program too large");
    // Level 400 passes and level 401 fails, which bounds the native recursion that deeply nested
    // source would cause.
    if (++depth_ > 400) fail(e.loc, "expression nested too deeply");
    // Gives the level back on a normal return and on an exception alike, so depth_ measures
    // nesting and siblings do not add up.
    struct Leave {
        int& d;
        ~Leave() { --d; }
    } leave{depth_};
    currentLoc_ = e.loc;
    switch (e.kind) {
    case ExprKind::IntLiteral: return scalarConst(BaseType::Int, e.number);
    case ExprKind::FloatLiteral: return scalarConst(BaseType::Float, e.number);
    case ExprKind::BoolLiteral: return scalarConst(BaseType::Bool, e.number);
    // This case has no return or break: the code relies on fail not coming back, as do the
    // functions below that end in a call to it.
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
    // Passes true as convert's last argument, as the increments below do; ordinary implicit
    // conversions leave it at its default.
    case ExprKind::Cast: return convert(rvalue(*e.kids[0]), e.type, e.loc, true);
    case ExprKind::PreIncrement:
    case ExprKind::PreDecrement:
    case ExprKind::PostIncrement:
    // The four forms share one path: resolve the place once, read it, step it, write it back. Only
    // the returned value differs, the new one for prefix and the old one for postfix.
    case ExprKind::PostDecrement: {
        LValue lv = lvalue(*e.kids[0]);
        if (!lv.type.isNumeric() || lv.type.isArray()) fail(e.loc, "cannot increment '" + name(lv.type) + "'");
        Value old = read(lv);
        const bool up = e.kind == ExprKind::PreIncrement || e.kind == ExprKind::PostIncrement;
        Value next = old;
        // Each component steps on its own, by 1.0 for floats and by integer 1 otherwise. A bool is
        // widened to Int first, so ++ on true computes 1 + 1 = 2.
        for (auto& c : next.comps) {
            const ValueType vt = typeOf(c);
            const std::uint32_t one = vt == ValueType::Float ? constFloat(1.0f) : constant(ValueType::Int, 0, 1, false);
            c = emit(up ? Op::Add : Op::Sub, vt == ValueType::Bool ? ValueType::Int : vt,
                     vt == ValueType::Bool ? convertScalar(c, ValueType::Int) : c, one);
        }
        // Brings stepped bools back from Int, so that both the stored and the returned value have
        // the type of the place.
        next = convert(next, lv.type, e.loc, true);
        write(lv, next);
        return e.kind == ExprKind::PreIncrement || e.kind == ExprKind::PreDecrement ? next : old;
    }
    case ExprKind::InitList: fail(e.loc, "initializer list is only allowed in a declaration");
    // Operands before the last are lowered for their side effects and their values dropped. The
    // kids list must not be empty, because back() is taken.
    case ExprKind::Comma: {
        for (std::size_t k = 0; k + 1 < e.kids.size(); ++k) rvalue(*e.kids[k]);
        return rvalue(*e.kids.back());
    }
    }
    fail(e.loc, "unsupported expression");
}

// Looks in the local scopes first, so a local hides a global of the same name. The result holds a
// copy of the component ids, so later assignments to the variable do not change a value already
// read.
Value Lowering::nameValue(const Expr& e) {
    if (Variable* v = findVariable(e.text)) {
        // Charges by size, not per mention: naming a float4x4 array of 64 elements costs 64 * 16 =
        // 1024 units, which keeps repeated copies of big arrays within the budget.
        if (!diag_.charge(v->comps.size())) fail(e.loc, "program too large");
        Value out;
        out.type = v->type;
        out.comps = v->comps;
        // Carries the global's index along when the variable is a sampler or texture parameter, so
        // that samplerSlot can still find the global behind it inside an inlined function.
        out.object = v->object;
        return out;
    }
    int index = -1;
    if (const VarDecl* g = findGlobal(e.text, &index)) {
        // These have no components. The value is just the index into unit_.globals, which
        // samplerSlot turns into a name and a slot.
        if (g->type.base == BaseType::Sampler || g->type.base == BaseType::Texture) {
            Value out;
            out.type = g->type;
            out.object = index;
            return out;
        }
        if (g->type.base == BaseType::String) fail(e.loc, "strings are not allowed in expressions");
        // Must come before the next test, which would otherwise send the array on to loadUniform.
        if (g->type.base == BaseType::Struct && !g->isStatic && g->type.isArray())
            fail(e.loc, "arrays of structure parameters are not supported yet");
        if (g->type.base == BaseType::Struct && !g->isStatic) return loadUniform(*g, index);
        if (isUniformGlobal(*g)) return loadUniform(*g, index);
        // Whatever is left lives in a Variable, the same one lvalue hands out for this name, so a
        // read sees earlier assignments.
        Variable* s = staticGlobal(*g);
        Value out;
        out.type = s->type;
        out.comps = s->comps;
        return out;
    }
    fail(e.loc, "undeclared identifier '" + e.text + "'");
}

// Turns a member name into flat component indices in the order written, with matrices stored row
// by row. On a 2x2 matrix "_m01_m10" gives {1, 2}. Every kind of error returns an empty list,
// which callers must test for.
std::vector<int> Lowering::swizzleIndices(const std::string& s, const Type& t) {
    std::vector<int> out;
    if (t.shape == Shape::Matrix) {
        std::size_t p = 0;
        while (p < s.size()) {
            // Each matrix selector starts with an underscore, and a fifth selector makes the whole
            // name invalid.
            if (s[p] != '_' || out.size() >= 4) return {};
            int r = -1, c = -1;
            // With 'm' the digits count from zero, without it from one: "_m00" and "_11" name the
            // same component, and "_23" on a 4x4 matrix gives row 1, column 2, index 1 * 4 + 2 =
            // 6.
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
            // Also rejects characters that are not digits, since the subtraction above takes them
            // outside the range; a '0' in the one-based form becomes -1.
            if (r < 0 || r >= t.rows || c < 0 || c >= t.cols) return {};
            out.push_back(r * t.cols + c);
        }
        return out;
    }
    if (s.size() > 4) return {};
    // A scalar counts as one component, so s.x and s.xxx are valid on a float while s.y is not.
    const int n = t.shape == Shape::Scalar ? 1 : t.cols;
    bool xyzw = false, rgba = false;
    for (char ch : s) {
        const char* sets[] = {"xyzw", "rgba"};
        int k = -1;
        for (int set = 0; set < 2 && k < 0; ++set) {
            const char* f = std::strchr(sets[set], ch);
            // strchr also matches the terminating null, hence the extra test of ch. The distance
            // from the start of the set is the index: 'b' in "rgba" gives 2.
            if (f && ch) {
                k = static_cast<int>(f - sets[set]);
                (set == 0 ? xyzw : rgba) = true;
            }
        }
        if (k < 0 || k >= n) return {};
        out.push_back(k);
    }
    // A name may not mix the two sets, so "xg" is refused although both letters are valid on their
    // own.
    if (xyzw && rgba) return {};
    return out;
}

// A single component becomes a scalar, not a vector of length one. Reads and writes both use this,
// so v.x has the same type on either side of an assignment.
Type Lowering::swizzledType(const Type& t, int n) { return n == 1 ? scalarType(t.base) : vectorType(t.base, n); }

// Members lie end to end in declaration order, without padding, and the offset counts components:
// after a float3, the next member starts at 3. Returns -1 and leaves memberType alone when the
// name is absent. The type must be a structure, since structIndex is used unchecked.
int Lowering::memberOffset(const Type& t, const std::string& m, Type& memberType) const {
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

// Reads the whole base and then copies out the part that is named, so it also works on values that
// are not assignable, such as a call's result.
Value Lowering::member(const Expr& e) {
    Value base = rvalue(*e.kids[0]);
    Value out;
    if (base.type.base == BaseType::Struct && !base.type.isArray()) {
        const int off = memberOffset(base.type, e.text, out.type);
        if (off < 0) fail(e.loc, "'" + e.text + "' is not a member of '" + name(base.type) + "'");
        out.comps.assign(base.comps.begin() + off, base.comps.begin() + off + count(out.type));
        return out;
    }
    // Arrays and other non-numeric types get an empty list, and so end in the same error as a bad
    // swizzle.
    std::vector<int> idx =
        base.type.isNumeric() && !base.type.isArray() ? swizzleIndices(e.text, base.type) : std::vector<int>{};
    if (idx.empty()) fail(e.loc, "invalid subscript '" + e.text + "'");
    // Repeats are fine when reading: v.xx gives two components with the same id. lvalue refuses
    // them.
    out.type = swizzledType(base.type, static_cast<int>(idx.size()));
    for (int k : idx) out.comps.push_back(base.comps[static_cast<std::size_t>(k)]);
    return out;
}

// Strips one dimension per call and reports how many elements it has and how many components each
// one spans. For an array of three float4x4, successive indexing gives strides 16, 4 and 1. The
// array test comes first, so the array dimension goes before the matrix or vector one.
Type Lowering::indexedType(const Type& t, SourceLocation loc, int& elements, int& stride) {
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
    // One index into a matrix selects a row, which is contiguous in the row-by-row layout.
    if (t.shape == Shape::Matrix) {
        elements = t.rows;
        stride = t.cols;
        return vectorType(t.base, t.cols);
    }
    fail(loc, "'" + name(t) + "' cannot be indexed");
}

Value Lowering::indexValue(const Expr& e) {
    Value base = rvalue(*e.kids[0]);
    Value index = convert(rvalue(*e.kids[1]), scalarType(BaseType::Int), e.kids[1]->loc);
    int elements = 0, stride = 0;
    Value out;
    out.type = indexedType(base.type, e.loc, elements, stride);
    const std::uint32_t i = index.comps[0];
    // A constant index is checked against the bounds and only copies ids. With stride 4, index 2
    // takes components 8 to 11.
    if (isConst(i)) {
        const int k = at(i).constInt;
        if (k < 0 || k >= elements) fail(e.kids[1]->loc, "array index " + std::to_string(k) + " out of bounds");
        out.comps.assign(base.comps.begin() + k * stride, base.comps.begin() + (k + 1) * stride);
        return out;
    }
    // A run-time index reads every element and keeps the one it names.
    out.comps.assign(base.comps.begin(), base.comps.begin() + stride);
    // The result starts as element 0, so a run-time index outside the range matches nothing and
    // yields element 0. The cost grows with the array: four float4 elements need 3 * (1 + 4) = 15
    // operations.
    for (int k = 1; k < elements; ++k) {
        const std::uint32_t hit = emit(Op::Equal, ValueType::Bool, i, constant(ValueType::Int, 0, k, false));
        for (int c = 0; c < stride; ++c) {
            const std::uint32_t cand = base.comps[static_cast<std::size_t>(k * stride + c)];
            out.comps[static_cast<std::size_t>(c)] =
                emit(Op::Select, typeOf(cand), hit, cand, out.comps[static_cast<std::size_t>(c)]);
        }
    }
    return out;
}

// Resolves a place to a variable and a list of component positions in it, without writing
// anything. The base name starts with every position and each member, swizzle or index step
// narrows the list. The result points into the variable, so that must outlive it.
LValue Lowering::lvalue(const Expr& e) {
    currentLoc_ = e.loc;
    if (e.kind == ExprKind::Name) {
        Variable* v = findVariable(e.text);
        if (!v) {
            const VarDecl* g = findGlobal(e.text);
            if (!g) fail(e.loc, "undeclared identifier '" + e.text + "'");
            // Rules out non-numeric globals as well as uniforms, so only numeric static storage
            // gets past this point.
            if (isUniformGlobal(*g) || !g->type.isNumeric()) fail(e.loc, "cannot assign to uniform '" + e.text + "'");
            v = staticGlobal(*g);
        }
        // Testing at the root name is enough to protect members, swizzles and elements of a
        // constant, because those paths recurse down to here.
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
            // Slices the base's positions instead of using the raw offset, so nested accesses
            // still refer to the root variable.
            lv.indices.assign(base.indices.begin() + off, base.indices.begin() + off + count(mt));
            return lv;
        }
        std::vector<int> idx =
            base.type.isNumeric() && !base.type.isArray() ? swizzleIndices(e.text, base.type) : std::vector<int>{};
        if (idx.empty()) fail(e.loc, "invalid subscript '" + e.text + "'");
        // Only the copy is sorted, to bring duplicates together. idx must keep the written order:
        // for v.zx the positions are {2, 0}, so the first value goes to z and the second to x.
        std::vector<int> sorted = idx;
        std::sort(sorted.begin(), sorted.end());
        if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
            fail(e.loc, "write mask '" + e.text + "' names a component twice");
        LValue lv;
        lv.var = base.var;
        lv.type = swizzledType(base.type, static_cast<int>(idx.size()));
        // Maps through the base's positions, which makes chained swizzles work: in v.zyx.x the
        // base is {2, 1, 0} and index 0 picks 2, the z component.
        for (int k : idx) lv.indices.push_back(base.indices[static_cast<std::size_t>(k)]);
        return lv;
    }
    if (e.kind == ExprKind::Index) {
        LValue base = lvalue(*e.kids[0]);
        Value index = convert(rvalue(*e.kids[1]), scalarType(BaseType::Int), e.kids[1]->loc);
        // An LValue is a fixed list of positions, so the element has to be known while lowering.
        // Reads have no such limit, because indexValue can select among all elements.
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

// Gathers the ids currently held at the place. They are copied, so the result keeps the old value
// after a later write.
Value Lowering::read(const LValue& lv) {
    Value v;
    v.type = lv.type;
    for (int k : lv.indices) v.comps.push_back(lv.var->comps[static_cast<std::size_t>(k)]);
    return v;
}

// Assignment emits no store: it replaces the ids the variable holds. Callers convert the value to
// the place's type first, so that the two lists match in length.
void Lowering::write(const LValue& lv, const Value& v) {
    for (std::size_t k = 0; k < lv.indices.size() && k < v.comps.size(); ++k) {
        std::uint32_t& slot = lv.var->comps[static_cast<std::size_t>(lv.indices[k])];
        // Under a predicate, the slot becomes a choice between the new value and the one it held,
        // so code in a branch that is not taken leaves the variable unchanged.
        slot = pred_ == noValue ? v.comps[k] : emit(Op::Select, typeOf(slot), pred_, v.comps[k], slot);
    }
}

Value Lowering::unary(const Expr& e) {
    Value v = rvalue(*e.kids[0]);
    if (!v.type.isNumeric()) fail(e.loc, "invalid operand type '" + name(v.type) + "' for '" + e.text + "'");
    if (e.text == "+") return v;
    if (e.text == "!") {
        // Negation works per component on truth values, so !float2 gives a bool2.
        Value b = toBaseType(v, BaseType::Bool);
        for (auto& c : b.comps) c = emit(Op::Not, ValueType::Bool, c);
        return b;
    }
    if (e.text == "-") {
        // A bool is negated as an integer, so -true is the integer -1.
        if (v.type.base == BaseType::Bool) v = toBaseType(v, BaseType::Int);
        for (auto& c : v.comps) c = emit(Op::Neg, typeOf(c), c);
        return v;
    }
    fail(e.loc, "operator '" + e.text + "' is not supported");
}

// Serves binary operators, compound assignments and mul with a scalar. Both sides are converted to
// one common type first, which is what lets the loops index them together.
Value Lowering::arithmetic(const std::string& op, const Value& a, const Value& b, SourceLocation loc) {
    if (!a.type.isNumeric() || !b.type.isNumeric())
        fail(loc, "type mismatch between '" + name(a.type) + "' and '" + name(b.type) + "'");
    static const std::map<std::string, Op, std::less<>> arith = {
        {"+", Op::Add}, {"-", Op::Sub}, {"*", Op::Mul}, {"/", Op::Div}, {"%", Op::Mod}};
    static const std::map<std::string, Op, std::less<>> compare = {{"<", Op::Less},    {"<=", Op::LessEqual},
                                                                   {">", Op::Greater}, {">=", Op::GreaterEqual},
                                                                   {"==", Op::Equal},  {"!=", Op::NotEqual}};
    Type t = commonType(a.type, b.type, loc);
    // Works component by component on values that already exist, so it cannot short-circuit.
    if (op == "&&" || op == "||") {
        t.base = BaseType::Bool;
        Value x = convert(a, t, loc), y = convert(b, t, loc);
        for (std::size_t k = 0; k < x.comps.size(); ++k)
            x.comps[k] = emit(op == "&&" ? Op::And : Op::Or, ValueType::Bool, x.comps[k], y.comps[k]);
        return x;
    }
    if (auto it = compare.find(op); it != compare.end()) {
        Value x = convert(a, t, loc), y = convert(b, t, loc);
        for (std::size_t k = 0; k < x.comps.size(); ++k)
            x.comps[k] = emit(it->second, ValueType::Bool, x.comps[k], y.comps[k]);
        // The comparison runs in the common type and only the result is relabelled: float3 <
        // float3 gives a bool3.
        x.type.base = BaseType::Bool;
        return x;
    }
    // Matrices are multiplied per component here; the linear algebra product is in mul.
    if (auto it = arith.find(op); it != arith.end()) {
        Value x = convert(a, t, loc), y = convert(b, t, loc);
        for (std::size_t k = 0; k < x.comps.size(); ++k)
            x.comps[k] = emit(it->second, typeOf(x.comps[k]), x.comps[k], y.comps[k]);
        return x;
    }
    fail(loc, "operator '" + op + "' is not supported");
}

// Both operands are lowered in full, so side effects on the right of && or || happen whatever the
// left side is.
Value Lowering::binary(const Expr& e) {
    // Left before right: the order decides uniform registers and sampler slots.
    Value a = rvalue(*e.kids[0]);
    Value b = rvalue(*e.kids[1]);
    return arithmetic(e.text, a, b, e.loc);
}

// The place is resolved first, but a compound operator reads it only after the right side is
// lowered. With x at 1, x += (x = 3) therefore gives 3 + 3 = 6.
Value Lowering::assign(const Expr& e) {
    LValue lv = lvalue(*e.kids[0]);
    Value v = rvalue(*e.kids[1]);
    // Dropping the final '=' leaves the plain operator, "+=" becoming "+".
    if (e.text != "=") v = arithmetic(e.text.substr(0, e.text.size() - 1), read(lv), v, e.loc);
    v = convert(v, lv.type, e.kids[1]->loc);
    write(lv, v);
    // Returns the converted value as computed, not a fresh read, so it does not include the choice
    // that write makes under a predicate.
    return v;
}

// Both arms are lowered before the choice is made, so side effects in either one happen regardless
// of the condition.
Value Lowering::ternary(const Expr& e) {
    Value c = rvalue(*e.kids[0]);
    Value a = rvalue(*e.kids[1]);
    Value b = rvalue(*e.kids[2]);
    // Structures, samplers and the like cannot be blended by component. They are accepted only
    // when the types are equal and the condition is a constant scalar, so that one whole arm can
    // be returned now.
    if (!a.type.isNumeric() || !b.type.isNumeric()) {
        if (a.type == b.type && c.type.shape == Shape::Scalar &&
            isConst(convert(c, scalarType(BaseType::Bool), e.loc).comps[0]))
            return at(convert(c, scalarType(BaseType::Bool), e.loc).comps[0]).constBool ? a : b;
        fail(e.loc, "type mismatch between '" + name(a.type) + "' and '" + name(b.type) + "'");
    }
    Type t = commonType(a.type, b.type, e.loc);
    if (a.type.base == BaseType::Bool && b.type.base == BaseType::Bool) t.base = BaseType::Bool;
    a = convert(a, t, e.loc);
    b = convert(b, t, e.loc);
    // A scalar condition drives every component. Any other condition is converted to the shape of
    // the arms and decides each component separately.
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

// Flattens all arguments into one list of components and deals them out in order, so float4(v.xy,
// 0, 1) takes 2 + 1 + 1.
Value Lowering::construct(const Expr& e) {
    const Type& t = e.type;
    if (!t.isNumeric()) fail(e.loc, "cannot construct '" + name(t) + "'");
    std::vector<std::uint32_t> flat;
    for (const ExprPtr& k : e.kids) {
        Value v = rvalue(*k);
        if (!v.type.isNumeric()) fail(k->loc, "invalid argument type '" + name(v.type) + "' for constructor");
        flat.insert(flat.end(), v.comps.begin(), v.comps.end());
    }
    const int need = t.rows * t.cols;
    // A lone component is repeated to fill the type: float3(0) becomes three zeros.
    if (flat.size() == 1 && need > 1) flat.assign(static_cast<std::size_t>(need), flat[0]);
    if (static_cast<int>(flat.size()) != need)
        fail(e.loc, "wrong number of components for '" + name(t) + "' constructor: " + std::to_string(flat.size()) +
                        " given, " + std::to_string(need) + " needed");
    Value out;
    out.type = t;
    // Conversion is per component because the arguments may have different bases, as in float3(i,
    // 1.5, b).
    for (std::uint32_t c : flat) out.comps.push_back(convertScalar(c, valueTypeOf(t.base)));
    return out;
}

// A user function hides an intrinsic of the same name. The intrinsic is tried only if no user
// function has that name at all; a mere mismatch in argument count is an error.
Value Lowering::call(const Expr& e) {
    std::vector<const FunctionDecl*> candidates;
    for (const FunctionDecl& f : unit_.functions)
        if (f.name == e.text && f.params.size() == e.kids.size()) candidates.push_back(&f);
    if (candidates.empty()) {
        bool anyName = false;
        for (const FunctionDecl& f : unit_.functions) anyName = anyName || f.name == e.text;
        if (anyName)
            fail(e.loc, "no overload of '" + e.text + "' takes " + std::to_string(e.kids.size()) + " arguments");
        return intrinsic(e);
    }
    // Arguments are lowered left to right before an overload is chosen, because the choice depends
    // on their types.
    std::vector<Value> args;
    for (const ExprPtr& k : e.kids) args.push_back(rvalue(*k));
    // The best overload converts the fewest arguments; a body beats a prototype.
    const FunctionDecl* best = nullptr;
    int bestCost = 1 << 30;
    for (const FunctionDecl* f : candidates) {
        // An exact match costs 0, a change of base type alone 1, a change of shape 4 and an
        // impossible match 1000. An int3 argument thus prefers a float3 parameter (1) to a float
        // one (4).
        int cost = 0;
        for (std::size_t k = 0; k < args.size(); ++k) {
            const Type& p = f->params[k].type;
            const Type& a = args[k].type;
            if (p == a) continue;
            if (p.isNumeric() && a.isNumeric() && !p.isArray() && !a.isArray())
                cost += (p.shape == a.shape && p.rows == a.rows && p.cols == a.cols) ? 1 : 4;
            else if (!(p.base == a.base && !p.isNumeric() && p.arraySize == a.arraySize &&
                       p.structIndex == a.structIndex))
                cost += 1000;
        }
        if (!f->body) cost += 1;
        // The strict comparison lets the earliest declaration win a tie; no ambiguity is reported.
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
                for (std::size_t k = 0; k < f.params.size(); ++k)
                    same = same && f.params[k].type == best->params[k].type;
                if (same) best = &f;
            }
        if (!best->body) fail(e.loc, "function '" + e.text + "' is declared but never defined");
    }
    // Holds a place for each out or inout argument and stays empty for the others. The places are
    // resolved before inlineCall swaps in the callee's scopes, so names in them mean the caller's
    // variables.
    std::vector<std::optional<LValue>> outs(args.size());
    for (std::size_t k = 0; k < args.size(); ++k)
        if (best->params[k].direction != ParamDirection::In) outs[k] = lvalue(*e.kids[k]);
    return inlineCall(*best, args, outs, e.loc);
}

// Lowers the body at the point of the call, with copy-in and copy-out: parameters are fresh
// variables, and out arguments receive their final values once the body is finished.
Value Lowering::inlineCall(const FunctionDecl& f, std::vector<Value>& args, std::vector<std::optional<LValue>>& outs,
                           SourceLocation loc) {
    // Scans all active calls, so indirect recursion (a calls b, b calls a) is caught too.
    // Declarations are compared by address, so overloads sharing a name may call each other.
    for (const Frame& fr : frames_)
        if (fr.function == &f) fail(loc, "recursive call to '" + f.name + "'");
    if (static_cast<int>(frames_.size()) >= maxCallDepth) fail(loc, "calls nested too deeply");
    std::map<std::string, Variable> params;
    for (std::size_t k = 0; k < f.params.size(); ++k) {
        const VarDecl& p = f.params[k];
        Variable var;
        var.type = p.type;
        // An out parameter starts at zero and ignores the caller's value; in and inout parameters
        // start from a converted copy.
        Value v = p.direction == ParamDirection::Out ? zeroValue(p.type) : convert(args[k], p.type, loc);
        var.comps = v.comps;
        var.object = v.object;
        params[p.name] = std::move(var);
    }
    // The caller's scopes are set aside whole, so lvalues into them stay valid.
    std::vector<std::map<std::string, Variable>> saved;
    saved.swap(scopes_);
    // The parameters form the outermost scope, and the code after the body relies on finding them
    // at scopes_.front(). The callee sees none of the caller's locals.
    scopes_.push_back(std::move(params));
    Frame frame;
    frame.function = &f;
    // Zeros stand in for the result until a return sets it, so the value has all its components
    // even if the body ends without one.
    if (f.returnType.base != BaseType::Void) frame.returnValue = zeroValue(f.returnType).comps;
    frames_.push_back(std::move(frame));
    std::vector<LoopState> savedLoops;
    savedLoops.swap(loops_);
    // pred_ is saved but not cleared: the body begins under the caller's predicate, so its writes
    // to static globals stay conditional.
    const std::uint32_t savedPred = pred_;
    auto restore = [&]() {
        scopes_.swap(saved);
        loops_.swap(savedLoops);
        pred_ = savedPred;
    };
    try {
        statement(*f.body);
    } catch (...) {
        // Puts the caller's state back before the error travels on, so that outer calls unwind
        // from the scopes and loops they set up.
        restore();
        frames_.pop_back();
        throw;
    }
    // The parameters must be taken out before restore, which swaps the caller's scopes back in.
    // The writes below need restore done first, so that they run under the caller's predicate.
    std::map<std::string, Variable> finalParams = std::move(scopes_.front());
    restore();
    Frame done = std::move(frames_.back());
    frames_.pop_back();
    // Copies back in parameter order, so if one variable is passed to two out parameters the later
    // one wins. Each value is converted again, for instance from a float parameter to an int
    // variable.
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

}  // namespace platform::shader::internal

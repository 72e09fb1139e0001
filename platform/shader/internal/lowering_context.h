// The lowering's working state, shared by the files that lower one kind of
// syntax each: values and types (lowering_values.cpp), expressions and calls
// (lowering_expressions.cpp), intrinsics (lowering_intrinsics.cpp),
// statements and control flow (lowering_statements.cpp), and entry points
// (lowering.cpp). Every value is a list of scalar IR values; branches run
// under a predicate and merge with Select, loops unroll while their condition
// folds to a constant, and calls inline. The work budget bounds it on any input.
#pragma once

#include "platform/shader/internal/lowering.h"
#include "platform/shader/internal/shader_models.h"
#include "platform/shader/shader_interpreter.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace platform::shader::internal {

struct LoweringAbort {};

constexpr int maxLoopIterations = 1024;
constexpr int maxDynamicLoopTurns = 255;
constexpr int maxCallDepth = 32;
constexpr std::size_t maxInstructions = 1u << 18;

inline ValueType valueTypeOf(BaseType base) {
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

class Lowering {
public:
    Lowering(const TranslationUnit& unit, Diagnostics& diag, Program& program)
        : unit_(unit), diag_(diag), prog_(program) {
        scopes_.emplace_back();
    }

    // --- IR emission with folding on the fly (loop bounds need it) ---
    std::uint32_t push(Instruction ins);
    std::uint32_t constant(ValueType type, float f, int i, bool b);
    std::uint32_t constFloat(float f) { return constant(ValueType::Float, f, 0, false); }
    std::uint32_t constBool(bool b) { return constant(ValueType::Bool, 0, 0, b); }
    const Instruction& at(std::uint32_t v) const { return prog_.code[v]; }
    bool isConst(std::uint32_t v) const { return at(v).op == Op::Const; }
    bool isTrue(std::uint32_t v) const { return v == noValue || (isConst(v) && at(v).constBool); }
    bool isFalse(std::uint32_t v) const { return v != noValue && isConst(v) && !at(v).constBool; }
    ValueType typeOf(std::uint32_t v) const { return at(v).type; }

    std::uint32_t emit(Op op, ValueType type, std::uint32_t a, std::uint32_t b = noValue, std::uint32_t c = noValue);
    std::uint32_t convertScalar(std::uint32_t v, ValueType to) { return emit(Op::Convert, to, v); }

    // --- types ---
    std::string name(const Type& t) const { return typeName(t, unit_); }
    int count(const Type& t) const { return componentCount(unit_, t); }
    [[noreturn]] void fail(SourceLocation at, const std::string& message);
    // Component base types of a flattened value, in order.
    void componentTypes(const Type& t, std::vector<ValueType>& out) const;
    Value zeroValue(const Type& t);

    Value convert(const Value& v, const Type& to, SourceLocation loc, bool explicitCast = false);
    Value toBaseType(const Value& v, BaseType base);
    // The type both operands of an arithmetic or comparison operator convert to.
    Type commonType(const Type& a, const Type& b, SourceLocation loc);

    // --- variables ---
    Variable* findVariable(const std::string& n);
    const VarDecl* findGlobal(const std::string& n, int* index = nullptr) const;
    bool isUniformGlobal(const VarDecl& g) const { return !g.isStatic && g.type.isNumeric(); }

    Value loadUniform(const VarDecl& g, int index);
    // Binds the numeric leaves of a structure parameter from component `offset` on.
    void bindUniformMembers(const std::string& name, const Type& t, int& offset, Value& out, SourceLocation loc);
    // Statics live in the outermost scope, initialised when first used.
    Variable* staticGlobal(const VarDecl& g);
    Value initialValue(const VarDecl& d);
    void flattenInitList(const Expr& e, std::vector<std::uint32_t>& out);

    // --- expressions ---
    Value scalarConst(BaseType base, double number);

    Value rvalue(const Expr& e);

    Value nameValue(const Expr& e);

    // Component indices a swizzle or matrix member names, or empty when it is not one.
    static std::vector<int> swizzleIndices(const std::string& s, const Type& t);
    static Type swizzledType(const Type& t, int n);
    int memberOffset(const Type& t, const std::string& m, Type& memberType) const;
    Value member(const Expr& e);
    // Element type and size of what an index into `t` selects.
    Type indexedType(const Type& t, SourceLocation loc, int& elements, int& stride);
    Value indexValue(const Expr& e);

    LValue lvalue(const Expr& e);
    Value read(const LValue& lv);
    void write(const LValue& lv, const Value& v);

    Value unary(const Expr& e);

    Value arithmetic(const std::string& op, const Value& a, const Value& b, SourceLocation loc);
    Value binary(const Expr& e);

    Value assign(const Expr& e);

    Value ternary(const Expr& e);

    Value construct(const Expr& e);

    // --- calls ---
    Value call(const Expr& e);

    Value inlineCall(const FunctionDecl& f, std::vector<Value>& args, std::vector<std::optional<LValue>>& outs,
                     SourceLocation loc);

    // --- intrinsics ---
    Value floatShaped(const Value& v, SourceLocation loc);
    Value mapUnary(const Value& v, Op op);
    std::uint32_t dotOf(const Value& a, const Value& b);
    Value floatScalar(std::uint32_t v);
    // Converts all arguments to the shape they share, as float.
    std::vector<Value> unify(std::vector<Value> args, SourceLocation loc);
    int samplerSlot(const Value& s, SourceLocation loc);
    Value texel(std::uint32_t sample);
    Value mul(Value a, Value b, SourceLocation loc);

    Value intrinsic(const Expr& e);
    Value boolShaped(const Value& v, SourceLocation loc);
    std::uint32_t fl(Op op, std::uint32_t a, std::uint32_t b = noValue, std::uint32_t c = noValue);
    std::uint32_t truncOf(std::uint32_t x);
    void writeOut(const Expr& target, const Value& v);
    Value textureRead(const Expr& e, const std::vector<Value>& args);
    Value determinantOf(const Value& m, int n, const std::vector<int>& rows, const std::vector<int>& cols);

    // --- statements ---
    std::uint32_t notOf(std::uint32_t v) { return v == noValue ? constBool(false) : emit(Op::Not, ValueType::Bool, v); }
    std::uint32_t andOf(std::uint32_t a, std::uint32_t b);
    std::uint32_t orOf(std::uint32_t a, std::uint32_t b);
    // The predicate after masks (return, break, continue) changed under `base`.
    std::uint32_t livePredicate(std::uint32_t base);
    bool dead() const { return pred_ != noValue && isFalse(pred_); }

    // A loop counter stepped under a break mask is a chain of selects; where
    // the loop is still live those selects are decided. This evaluates `v`
    // assuming `live` holds, or gives nothing when it still depends on data.
    std::optional<bool> valueWhereLive(std::uint32_t v, std::uint32_t live);
    std::optional<ScalarValue> evaluateAssuming(std::uint32_t v, const std::map<std::uint32_t, bool>& facts,
                                                std::map<std::uint32_t, std::optional<ScalarValue>>& memo, int& budget,
                                                int depth);

    std::uint32_t condition(const Expr& e);

    void declare(const VarDecl& d);

    void statement(const Stmt& s);

    void loop(const Stmt& s);

    // --- entry points ---
    static Semantic parseSemantic(const std::string& text);
    Value inputValue(const Type& t, const std::string& semantic, SourceLocation loc);
    void bindOutput(const Type& t, const std::string& semantic, const std::vector<std::uint32_t>& comps,
                    std::size_t& offset, SourceLocation loc);

    void lowerEntry(const EntryRequest& req);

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
    BindingLocations where_;
    int depth_ = 0;
};

}  // namespace platform::shader::internal

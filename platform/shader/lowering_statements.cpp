// Statements and control flow: predicates for branches, masks for return,
// break and continue, and loops unrolled while their condition is known.
#include "platform/shader/internal/lowering_context.h"

#include <algorithm>

namespace platform::shader::internal {

// A noValue operand stands for no condition at all, so it drops out: andOf(noValue, b) returns b
// without emitting an instruction. In a predicate it therefore reads as true.
std::uint32_t Lowering::andOf(std::uint32_t a, std::uint32_t b) {
    if (a == noValue) return b;
    if (b == noValue) return a;
    return emit(Op::And, ValueType::Bool, a, b);
}

// In a mask noValue means nothing has stopped yet, so here it reads as false. A noValue predicate
// must become constBool(true) before it enters a mask, or orOf would drop it.
std::uint32_t Lowering::orOf(std::uint32_t a, std::uint32_t b) {
    if (a == noValue) return b;
    if (b == noValue) return a;
    return emit(Op::Or, ValueType::Bool, a, b);
}

// Narrows base by the masks of the current function and the innermost loop. Just the tops of
// frames_ and loops_ are read, so base must already carry whatever the outer levels exclude.
std::uint32_t Lowering::livePredicate(std::uint32_t base) {
    std::uint32_t stopped = frames_.empty() ? noValue : frames_.back().returned;
    if (!loops_.empty()) stopped = orOf(stopped, orOf(loops_.back().broken, loops_.back().continued));
    if (stopped == noValue) return base;
    std::uint32_t p = andOf(base, notOf(stopped));
    // A predicate that folds to true goes back to noValue, the form that return, discard, break
    // and continue test for to take their unconditional path.
    return isTrue(p) ? noValue : p;
}

// Decides v on the assumption that live is true, which can settle values that are not constants.
// With live = Not(b), the test Select(Not(b), 1, 0) < 4 becomes 1 < 4, so true. An empty result
// means undecided.
std::optional<bool> Lowering::valueWhereLive(std::uint32_t v, std::uint32_t live) {
    std::map<std::uint32_t, bool> facts;
    std::vector<std::pair<std::uint32_t, bool>> pending{{live, true}};
    // Follows just the steps that force one answer. From a true And(a, Not(Or(b, c))) it learns
    // that a is true and that b and c are false. Stopping at 4096 facts loses knowledge, which can
    // leave v undecided.
    while (!pending.empty() && facts.size() < 4096) {
        auto [value, truth] = pending.back();
        pending.pop_back();
        if (value == noValue || !facts.emplace(value, truth).second) continue;
        const Instruction& ins = at(value);
        if (ins.op == Op::Not)
            pending.push_back({ins.args[0], !truth});
        else if (ins.op == Op::And && truth)
            pending.insert(pending.end(), {{ins.args[0], true}, {ins.args[1], true}});
        else if (ins.op == Op::Or && !truth)
            pending.insert(pending.end(), {{ins.args[0], false}, {ins.args[1], false}});
    }
    std::map<std::uint32_t, std::optional<ScalarValue>> memo;
    int budget = 1 << 16;
    auto r = evaluateAssuming(v, facts, memo, budget, 0);
    if (!r || r->type != ValueType::Bool) return std::nullopt;
    return r->b;
}

std::uint32_t Lowering::condition(const Expr& e) {
    Value c = rvalue(e);
    if (!c.type.isNumeric() || c.type.isArray()) fail(e.loc, "condition must be a scalar, not '" + name(c.type) + "'");
    return convert(c, scalarType(BaseType::Bool), e.loc).comps[0];
}

// Only the innermost scope is checked for the name, so an inner block may shadow an outer
// variable. The initial value is lowered before the name is entered, and is stored without a
// Select because a new variable has no earlier value to keep.
void Lowering::declare(const VarDecl& d) {
    currentLoc_ = d.loc;
    if (d.type.base == BaseType::Void) fail(d.loc, "'" + d.name + "' cannot be void");
    if (!d.type.isNumeric() && d.type.base != BaseType::Struct)
        fail(d.loc, "local '" + d.name + "' must be numeric or a structure");
    if (scopes_.back().count(d.name)) fail(d.loc, "redefinition of '" + d.name + "'");
    Value init = initialValue(d);
    Variable var;
    var.type = d.type;
    var.isConst = d.isConst;
    var.comps = init.comps;
    scopes_.back()[d.name] = std::move(var);
}

void Lowering::statement(const Stmt& s) {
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
        // The destructor drops the scope on every way out, including an exception thrown while a
        // nested statement is lowered.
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
        // A constant condition lowers one branch at most. Otherwise both are lowered, one after
        // the other, under opposite predicates.
        const std::uint32_t c = condition(*s.expr);
        const std::uint32_t saved = pred_;
        if (!isFalse(c)) {
            pred_ = andOf(saved, isTrue(c) ? noValue : c);
            if (!dead()) statement(*s.then);
        }
        if (s.otherwise && !isTrue(c)) {
            // Starts again from saved, since pred_ now belongs to the first branch, and applies
            // the masks that branch may have extended.
            pred_ = livePredicate(andOf(saved, isFalse(c) ? noValue : notOf(c)));
            if (!dead()) statement(*s.otherwise);
        }
        // After "if (c) return;" with no outer predicate, returned is c, so the statements that
        // follow run under Not(c).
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
            // The Select keeps an earlier result where this return is not reached. For "if (c)
            // return 1; return 2;" the second return selects 2 under Not(c) and otherwise keeps
            // the 1 stored under c.
            Frame& f = frames_.back();
            for (std::size_t k = 0; k < v.comps.size() && k < f.returnValue.size(); ++k)
                f.returnValue[k] = pred_ == noValue
                                       ? v.comps[k]
                                       : emit(Op::Select, typeOf(v.comps[k]), pred_, v.comps[k], f.returnValue[k]);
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
        // The kill carries its own condition, and pred_ is left as it was, so later statements are
        // still lowered.
        kill.args[0] = pred_ == noValue ? constBool(true) : pred_;
        push(kill);
        return;
    }
    case StmtKind::Break:
    case StmtKind::Continue: {
        if (loops_.empty())
            fail(s.loc, std::string(s.kind == StmtKind::Break ? "break" : "continue") + " outside a loop");
        // The two masks differ in lifetime: broken lasts until the loop is popped, while continued
        // is cleared on each turn.
        std::uint32_t& mask = s.kind == StmtKind::Break ? loops_.back().broken : loops_.back().continued;
        mask = pred_ == noValue ? constBool(true) : orOf(mask, pred_);
        pred_ = livePredicate(pred_);
        return;
    }
    }
}

void Lowering::loop(const Stmt& s) {
    scopes_.emplace_back();
    struct Pop {
        Lowering& l;
        std::size_t size;
        // Resizing to the recorded depth also removes the scope of a loop body that an exception
        // left open.
        ~Pop() {
            if (l.scopes_.size() > size) l.scopes_.resize(size);
        }
    } pop{*this, scopes_.size() - 1};
    if (s.init) statement(*s.init);
    // Each turn derives pred_ afresh from this value and the current masks, so narrowing inside
    // one body does not leak into the next.
    const std::uint32_t outer = pred_;
    loops_.push_back({});
    bool first = true;
    // Shader model 3 runs loops whose bound is known only at run time: each
    // undecided test becomes a break mask, for at most the model's 255 turns.
    const bool dynamicLoops = prog_.profile.size() > 3 && prog_.profile[3] == '3';
    int dynamicTurns = 0;
    for (int iteration = 0;; ++iteration) {
        if (iteration >= maxLoopIterations)
            fail(s.loc, "loop does not end within " + std::to_string(maxLoopIterations) + " iterations");
        loops_.back().continued = noValue;
        pred_ = livePredicate(outer);
        if (dead()) break;
        // A do-while skips the test on its first turn. A loop without a condition ends once its
        // masks leave nothing live.
        if (s.expr && !(first && s.kind == StmtKind::DoWhile)) {
            const std::uint32_t c = condition(*s.expr);
            std::optional<bool> goOn;
            if (isConst(c))
                goOn = at(c).constBool;
            else
                goOn = valueWhereLive(c, pred_);
            if (!goOn && !dynamicLoops) fail(s.expr->loc, "loop condition must be known at compile time");
            if (!goOn) {
                if (++dynamicTurns > maxDynamicLoopTurns) break;
                // Only places still running whose test fails are added. The loop is then unrolled
                // further under the narrowed predicate.
                loops_.back().broken = orOf(loops_.back().broken, andOf(pred_, notOf(c)));
                pred_ = livePredicate(outer);
                if (dead()) break;
            } else if (!*goOn) {
                break;
            }
        }
        first = false;
        // Each iteration declares its body's variables afresh.
        scopes_.emplace_back();
        statement(*s.loop);
        scopes_.pop_back();
        // Places that hit continue rejoin here, before the step, so their counter still advances.
        // Those that broke or returned stay out.
        loops_.back().continued = noValue;
        pred_ = livePredicate(outer);
        if (dead()) break;
        if (s.step) rvalue(*s.step);
    }
    // The pop must come first: it discards the broken mask, so places that left by break run the
    // code after the loop. Places that returned remain excluded.
    loops_.pop_back();
    pred_ = livePredicate(outer);
}

// Folds v recursively, with an empty result for unknown. The memo holds only for one set of facts,
// so each query needs a new one.
std::optional<ScalarValue> Lowering::evaluateAssuming(std::uint32_t v, const std::map<std::uint32_t, bool>& facts,
                                                      std::map<std::uint32_t, std::optional<ScalarValue>>& memo,
                                                      int& budget, int depth) {
    // Facts come first because they can settle a value that has no computable operands, such as a
    // comparison with a uniform.
    if (auto f = facts.find(v); f != facts.end()) return ScalarValue{ValueType::Bool, 0.0f, 0, f->second};
    if (auto m = memo.find(v); m != memo.end()) return m->second;
    if (--budget < 0 || depth > 3000 || !diag_.charge()) return std::nullopt;
    const Instruction& ins = at(v);
    std::optional<ScalarValue> result;
    if (ins.op == Op::Const) {
        result = ScalarValue{ins.type, ins.constFloat, ins.constInt, ins.constBool};
    } else if (ins.op == Op::Select) {
        auto c = evaluateAssuming(ins.args[0], facts, memo, budget, depth + 1);
        // Only the chosen arm is evaluated, so an unknown value in the other arm does no harm.
        if (c) result = evaluateAssuming(c->b ? ins.args[1] : ins.args[2], facts, memo, budget, depth + 1);
    } else if (ins.op != Op::Input && ins.op != Op::Uniform && ins.op != Op::Sample && ins.op != Op::SampleLod &&
               ins.op != Op::TextureRead && ins.op != Op::Extract && ins.op != Op::Kill) {
        ScalarValue args[3];
        std::size_t count = 0;
        bool known = true;
        // Operands end at the first noValue. One unknown operand makes the result unknown, even
        // for an And whose other operand is false.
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

}  // namespace platform::shader::internal

// Entry points: inputs and outputs bound by semantic, the driver that lowers
// one entry and cleans up its program, and constant initialisers of globals.
#include "platform/shader/internal/lowering_context.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <set>
#include <tuple>

namespace platform::shader::internal {

// Turns one entry point of a parsed unit into a flat, cleaned-up program, and evaluates constant
// expressions with the same machinery. lowerEntryPoint drives it: Lowering::lowerEntry builds the
// arguments, inlines the body and binds the results to output semantics, then folding, dead-code
// removal and binding packing run in that order before the target's limits and the invariants are
// checked. Composite values travel as flat component lists in declaration order, which inputValue
// fills and bindOutput consumes. A LoweringAbort is caught by the free functions that create a
// Lowering and becomes an empty result.
int componentCount(const TranslationUnit& unit, const Type& type) {
    int per = 0;
    if (type.base == BaseType::Struct) {
        if (type.structIndex < 0 || static_cast<std::size_t>(type.structIndex) >= unit.structs.size()) return 0;
        for (const VarDecl& m : unit.structs[static_cast<std::size_t>(type.structIndex)].members)
            per += componentCount(unit, m.type);
    } else if (type.isNumeric()) {
        per = type.rows * type.cols;
    }
    // An arraySize of zero or less means no array. A struct of a float4 and a float2[3] counts 4 +
    // 2 * 3 = 10; types that are neither struct nor numeric count 0.
    return per * (type.arraySize > 0 ? type.arraySize : 1);
}

// Upper-cases the text and splits off trailing digits, then maps alternative names onto one
// spelling so that bindings compare equal: texcoord2 gives TEXCOORD and 2, SV_Target1 gives COLOR
// and 1.
Semantic Lowering::parseSemantic(const std::string& text) {
    std::string upper;
    for (char c : text) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::size_t end = upper.size();
    while (end > 0 && std::isdigit(static_cast<unsigned char>(upper[end - 1]))) --end;
    Semantic s;
    s.name = upper.substr(0, end);
    // No digits means index 0. So do four or more, which keeps std::stoi within int.
    s.index = end < upper.size() && upper.size() - end < 4 ? std::stoi(upper.substr(end)) : 0;
    if (s.name == "SV_POSITION")
        s.name = "POSITION";
    else if (s.name == "SV_TARGET")
        s.name = "COLOR";
    else if (s.name == "SV_DEPTH")
        s.name = "DEPTH";
    else if (s.name == "DIFFUSE")
        s.name = "COLOR";
    else if (s.name == "SPECULAR") {
        s.name = "COLOR";
        s.index = 1;
    }
    return s;
}

// Loads a parameter from input registers, recursing through structs and matrix rows until a value
// fits one register of four components. A struct's own semantic is ignored in favour of its
// members'.
Value Lowering::inputValue(const Type& t, const std::string& semantic, SourceLocation loc) {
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
    if (t.shape == Shape::Matrix && t.isNumeric() && !t.isArray()) {
        // A matrix takes one register per row, the semantic's index counting
        // up from the one written (instance data as TEXCOORD1 to TEXCOORD4).
        const Semantic first = parseSemantic(semantic);
        Value v;
        v.type = t;
        // The row semantic is rebuilt as text and parsed again; normalised names parse to
        // themselves, so row 0 of a matrix on SPECULAR becomes COLOR1.
        for (int r = 0; r < t.rows; ++r) {
            Value row = inputValue(vectorType(t.base, t.cols), first.name + std::to_string(first.index + r), loc);
            v.comps.insert(v.comps.end(), row.comps.begin(), row.comps.end());
        }
        return v;
    }
    if (!t.isNumeric() || t.isArray() || t.rows * t.cols > 4)
        fail(loc, "input of type '" + name(t) + "' is not supported");
    const Semantic sem = parseSemantic(semantic);
    int reg = -1;
    // A semantic already bound reuses its register and widens it: a float2 and a float4 both on
    // TEXCOORD0 share one register with 4 components.
    for (InputBinding& b : prog_.inputs)
        if (b.semantic == sem) {
            reg = b.reg;
            b.components = std::max(b.components, t.rows * t.cols);
        }
    if (reg < 0) {
        // Registers are numbered in order of first use, and where_.inputs grows in step so that it
        // can be indexed by register.
        reg = prog_.inputRegisterCount++;
        prog_.inputs.push_back({sem, reg, t.rows * t.cols});
        where_.inputs.push_back(loc);
    }
    Value v;
    v.type = t;
    for (int k = 0; k < t.rows * t.cols; ++k) {
        Instruction ins;
        ins.op = Op::Input;
        ins.type = ValueType::Float;
        ins.index = static_cast<std::uint32_t>(reg * 4 + k);
        // Registers are read as float, the type verifyProgram demands, then converted to the
        // parameter's own.
        v.comps.push_back(convertScalar(push(ins), valueTypeOf(t.base)));
    }
    return v;
}

// offset is the read position in comps, shared through the recursion: a leaf takes its components
// and leaves offset at the next member's first. The walk must match the order in which the value
// was built.
void Lowering::bindOutput(const Type& t, const std::string& semantic, const std::vector<std::uint32_t>& comps,
                          std::size_t& offset, SourceLocation loc) {
    if (t.base == BaseType::Struct && !t.isArray()) {
        for (const VarDecl& m : unit_.structs[static_cast<std::size_t>(t.structIndex)].members)
            bindOutput(m.type, m.semantic, comps, offset, m.loc);
        return;
    }
    if (semantic.empty()) fail(loc, "output has no semantic");
    if (t.shape == Shape::Matrix && t.isNumeric() && !t.isArray()) {
        const Semantic first = parseSemantic(semantic);
        for (int r = 0; r < t.rows; ++r)
            bindOutput(vectorType(t.base, t.cols), first.name + std::to_string(first.index + r), comps, offset, loc);
        return;
    }
    if (!t.isNumeric() || t.isArray() || t.rows * t.cols > 4)
        fail(loc, "output of type '" + name(t) + "' is not supported");
    OutputBinding out;
    out.semantic = parseSemantic(semantic);
    // Compared after parseSemantic, so COLOR and SV_Target0 clash as well.
    for (const OutputBinding& o : prog_.outputs)
        if (o.semantic == out.semantic) fail(loc, "output semantic '" + semantic + "' is written twice");
    for (int k = 0; k < t.rows * t.cols; ++k) out.values.push_back(convertScalar(comps[offset++], ValueType::Float));
    prog_.outputs.push_back(std::move(out));
    where_.outputs.push_back(loc);
}

// Picks the function, makes one argument per parameter, inlines the call, then binds the return
// value and after it the out parameters. Code after a fail call relies on its not returning: f is
// dereferenced once the check has passed.
void Lowering::lowerEntry(const EntryRequest& req) {
    currentLoc_ = req.loc;
    const FunctionDecl* f = nullptr;
    // Declarations without a body are passed over; of several bodies with the name, the last is
    // taken.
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
        // Uniform parameters take the request's arguments by position and use no input register;
        // too few is an error here, too many after the loop.
        if (p.isUniform) {
            if (uniformArg >= given)
                fail(req.loc, "entry point '" + req.entry + "' needs a value for uniform parameter '" + p.name + "'");
            args.push_back(convert(rvalue(*(*req.arguments)[uniformArg++]), p.type, req.loc));
            continue;
        }
        // A pure out parameter starts at zero and claims no input; an inout one is loaded like an
        // input and also bound as an output later.
        if (p.direction == ParamDirection::Out)
            args.push_back(zeroValue(p.type));
        else
            args.push_back(inputValue(p.type, p.semantic, p.loc));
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
        // A std::map keeps its elements in place, so this pointer survives later insertions;
        // outVars must outlive the inlined call.
        lv.var = &outVars[f->params[k].name];
        lv.type = lv.var->type;
        for (int c = 0; c < static_cast<int>(lv.var->comps.size()); ++c) lv.indices.push_back(c);
        outs[k] = lv;
    }
    Value result = inlineCall(*f, args, outs, req.loc);
    std::size_t offset = 0;
    if (f->returnType.base != BaseType::Void) {
        // A struct's members bring their own semantics, so the function's is not used.
        if (f->returnType.base == BaseType::Struct)
            bindOutput(f->returnType, "", result.comps, offset, f->loc);
        else
            bindOutput(f->returnType, f->semantic, result.comps, offset, f->loc);
    }
    for (const VarDecl& p : f->params) {
        if (p.direction == ParamDirection::In) continue;
        std::size_t o = 0;
        bindOutput(p.type, p.semantic, outVars[p.name].comps, o, p.loc);
    }
    if (prog_.outputs.empty()) fail(f->loc, "entry point '" + f->name + "' writes no output");
}

namespace {

// Uniforms and samplers that only dead code read are dropped, and the rest
// packed, so the device binds exactly what the program reads.
void pruneBindings(Program& program) {
    std::vector<bool> regUsed(static_cast<std::size_t>(program.uniformRegisterCount), false);
    std::vector<bool> slotUsed(program.samplers.size(), false);
    for (const Instruction& ins : program.code) {
        if (ins.op == Op::Uniform && ins.index / 4 < regUsed.size()) regUsed[ins.index / 4] = true;
        const bool read = ins.op == Op::Sample || ins.op == Op::SampleLod || ins.op == Op::TextureRead;
        if (read && ins.index < slotUsed.size()) slotUsed[ins.index] = true;
    }
    std::vector<int> regMap(regUsed.size(), -1);
    std::vector<UniformBinding> uniforms;
    int nextReg = 0;
    for (UniformBinding b : program.uniforms) {
        // One used register keeps the whole binding, as its registers stay consecutive: a binding
        // of four registers with one read still takes four.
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
        // With r0 to r3 dropped and a binding at r4 to r7 moved to r0, index 21 (r5.y) becomes
        // regMap[5] * 4 + 21 % 4 = 1 * 4 + 1 = 5. Uniform reads must fall inside a binding, since
        // other registers still map to -1.
        if (ins.op == Op::Uniform) ins.index = static_cast<std::uint32_t>(regMap[ins.index / 4] * 4) + ins.index % 4;
        if (ins.op == Op::Sample || ins.op == Op::SampleLod || ins.op == Op::TextureRead)
            ins.index = static_cast<std::uint32_t>(slotMap[ins.index]);
    }
    program.uniforms = std::move(uniforms);
    program.samplers = std::move(samplers);
    // verifyProgram checks uniform indices against this count, so it must shrink with the
    // bindings.
    program.uniformRegisterCount = nextReg;
}

}  // namespace

std::shared_ptr<Program> lowerEntryPoint(const TranslationUnit& unit, const EntryRequest& request, Diagnostics& diag) {
    auto program = std::make_shared<Program>();
    program->kind = request.kind;
    program->entryPoint = request.entry;
    program->profile = request.profile;
    // diag may already hold errors from earlier work; just the new ones fail this entry.
    const int errorsBefore = diag.errorCount();
    BindingLocations where;
    try {
        Lowering lowering(unit, diag, *program);
        lowering.lowerEntry(request);
        where = lowering.where_;
    } catch (const LoweringAbort&) {
        return nullptr;
    }
    if (diag.errorCount() != errorsBefore) return nullptr;
    // Folding leaves unused operands behind, dead-code removal drops them, and pruning then sees
    // just the bindings still read.
    foldConstants(*program);
    removeDeadCode(*program);
    pruneBindings(*program);
    // Done on the cleaned-up program, so dead reads do not count against the target. A profile
    // that shaderModelNamed does not know gets no limit check.
    if (auto model = shaderModelNamed(request.profile);
        model && !checkShaderModel(*program, *model, where, request.loc, diag))
        return nullptr;
    // Runs after the passes so that it covers their rewriting as well as the lowering; a failure
    // here is reported as the compiler's own error.
    if (std::string problem = verifyProgram(*program); !problem.empty()) {
        diag.error(request.loc, "internal compiler error: " + problem);
        return nullptr;
    }
    return program;
}

// Lowers the initialiser into a scratch program that is then dropped, and returns its components
// as floats in order, or nothing if one is not constant or the lowering aborts.
std::optional<std::vector<float>> evaluateGlobalInitializer(const TranslationUnit& unit, const VarDecl& global,
                                                            Diagnostics& diag) {
    Program scratch;
    try {
        Lowering lowering(unit, diag, scratch);
        Value v = lowering.initialValue(global);
        std::vector<float> out;
        for (std::uint32_t c : v.comps) {
            const Instruction& ins = scratch.code[c];
            // foldConstants is not run here, so the lowering itself must have produced constants.
            if (ins.op != Op::Const) {
                diag.error(global.init ? global.init->loc : global.loc,
                           "initializer of '" + global.name + "' is not a constant");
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

std::optional<std::vector<float>> evaluateConstantExpression(const TranslationUnit& unit, const Expr& expr,
                                                             Diagnostics& diag) {
    Program scratch;
    try {
        Lowering lowering(unit, diag, scratch);
        Value v = lowering.rvalue(expr);
        // A bare expression need not be numeric, so other types are refused before their
        // components are looked at.
        if (!v.type.isNumeric()) {
            diag.error(expr.loc, "state value must be numeric");
            return std::nullopt;
        }
        std::vector<float> out;
        for (std::uint32_t c : v.comps) {
            const Instruction& ins = scratch.code[c];
            if (ins.op != Op::Const) {
                diag.error(expr.loc, "state value must be a constant");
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

// Turns a decoded token stream into our IR. The IR is straight-line, so the
// translator runs the program symbolically: every register component holds
// the IR value it was last given; loops with counts the program defines are
// unrolled; branches, breaks and predicates become a condition under which
// writes land (a Select against the old value) and kills happen. What cannot
// be expressed exactly this way is refused with the reason.
#include "platform/shader/internal/bytecode_format.h"
#include "platform/shader/shader_bytecode.h"
#include "platform/shader/shader_interpreter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <utility>

namespace platform::shader {
namespace {

using namespace bytecode;

// That is 262,144 operations. push checks the limit before each append, so operations that
// removeDeadCode would drop later still count against it while the program unrolls.
constexpr std::size_t maxOperations = 1u << 18;  // what an unrolled program may grow to
// main runs at depth 0 and a call met at depth 8 is refused, so at most eight calls nest. This
// also ends a subroutine that keeps calling itself.
constexpr int maxCallDepth = 8;
// That is 4,194,304 steps. Three nested loops of 255 turns each come to more than 16 million, so
// they are refused after a bounded amount of work even when their bodies emit nothing.
constexpr std::size_t maxSteps = 1u << 22;  // instructions visited while unrolling

// Thrown to abandon a translation from any depth of recursion. It carries the reason alone;
// programFromBytecode catches it and puts the token offset and opcode name in front.
struct Failure {
    std::string message;
};

using Key = std::pair<int, std::uint32_t>;  // register type, number
using Components = std::array<std::uint32_t, 4>;

// The state of a register nothing has been written to. noValue is tracked per component, so a
// register can be half written and a read of the missing half can still be refused.
constexpr Components none{noValue, noValue, noValue, noValue};

// The type comes first in the pair, so a map with these keys walks registers grouped by type and
// then by rising number. collectOutputs takes the order of the outputs from this.
Key keyOf(RegisterType type, std::uint32_t number) { return {static_cast<int>(type), number}; }

// Copies the bits rather than converting the number: 0x3F800000 becomes 1.0f. memcpy avoids the
// undefined behaviour of reading an integer through a float pointer.
float floatBits(std::uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Translates one program, once: translate moves the result out and the maps are not reset. The
// decoded shader must outlive the object, which keeps a reference to it and pointers to its
// instructions. Do not copy a Translator, since readFrom_ points at a member and the copy would
// read the registers of its source.
class Translator {
public:
    explicit Translator(const DecodedShader& shader) : shader_(shader), v_(shader.version) {}

    // The order matters. Definitions and block ends must be known before run, since loop counts,
    // labels and known constants come from them. Outputs are read from the registers as run leaves
    // them. The constant table comes after run because it renames samplers that run has created.
    // Dead code goes last, once the outputs say which values are used.
    Program translate() {
        prog_.kind = v_.pixel ? ProgramKind::Pixel : ProgramKind::Vertex;
        prog_.entryPoint = "main";
        prog_.profile = versionName(v_);
        collectDefinitions();
        matchBlocks();
        // Stops at main's ret, or at the end of the stream when there is none. Subroutine bodies
        // beyond it are reached through call and callnz.
        run(0, mainEnd_, 0);
        collectOutputs();
        applyConstantTable();
        foldConstants(prog_);
        removeDeadCode(prog_);
        const std::string problem = verifyProgram(prog_);
        if (!problem.empty()) throw Failure{"the translated program is malformed: " + problem};
        // prog_ is a member, so without the move it would be copied on return.
        return std::move(prog_);
    }

    std::size_t at() const { return at_; }
    const char* name() const { return name_; }

private:
    const DecodedShader& shader_;
    Version v_;
    Program prog_;
    // Token offset of the instruction being handled, set by locate. It is left as it stands when a
    // Failure is thrown, so the caller can still ask for it.
    std::size_t at_ = 0;
    // Opcode name that goes with at_. Null when a message concerns the program as a whole, and the
    // caller then prints no name.
    const char* name_ = nullptr;

    // Constants the program defines itself. They are gathered before run starts, so a definition
    // holds for the whole program wherever it stands, and a repeated one replaces the earlier.
    std::map<std::uint32_t, std::array<float, 4>> floatDefs_;
    std::map<std::uint32_t, std::array<std::int32_t, 4>> intDefs_;
    std::map<std::uint32_t, bool> boolDefs_;
    // Points into shader_.instructions, so that vector must not change while the translator lives.
    std::map<Key, const DecodedInstruction*> declarations_;
    // The current IR value of each register component. A write replaces the index and does not
    // touch the old operation, so values computed earlier from the old contents stay valid.
    std::map<Key, Components> regs_;
    std::map<Key, Components> before_;  // the registers as the previous instruction found them (co-issue)
    // Platform input register given to each shader register, numbered in the order of first use.
    std::map<Key, int> inputRegs_;
    // Input operations already emitted, per component. The IR has no branches, so a value first
    // loaded inside an if block can be reused after it.
    std::map<Key, Components> inputValues_;
    std::vector<std::size_t> match_;  // if -> else/endif, else -> endif, loops -> their end
    // Index of each label instruction by its l number; the subroutine's body starts one further
    // on.
    std::map<std::uint32_t, std::size_t> labels_;
    std::size_t mainEnd_ = 0;
    // Total over the whole translation. Loop turns and called bodies add to it each time they are
    // run.
    std::size_t steps_ = 0;

    std::uint32_t active_ = noValue;  // the condition writes happen under; noValue: always
    // State of one loop being unrolled. The innermost loop is at the back of loops_.
    struct LoopFrame {
        // Bool value saying under which condition the loop has been left so far. It starts as
        // constant false and break, breakc and breakp widen it.
        std::uint32_t broken;
        long long counter;  // aL: start + n * step, which a 32-bit sum could overflow
        bool hasCounter;
    };
    std::vector<LoopFrame> loops_;
    // State of one open if block: the condition in force outside it, and the block's own test,
    // which else needs in order to negate it.
    struct IfFrame {
        std::uint32_t saved;
        std::uint32_t condition;
    };
    std::vector<IfFrame> ifs_;

    // Being noreturn, it can end a function that returns a value without a return after it.
    [[noreturn]] void fail(const std::string& what) const { throw Failure{what}; }

    // Names from the constant table: uniform bindings, and the samplers'.
    void applyConstantTable() {
        if (shader_.constantTable.empty()) return;
        std::string problem;
        const std::optional<std::vector<ConstantEntry>> entries = decodeConstantTable(shader_.constantTable, &problem);
        if (!entries) fail(problem);
        const int registers = registerCount(v_, RegisterType::Const);
        for (const ConstantEntry& e : *entries) {
            if (e.set == RegisterSet::Sampler) {
                // Samplers exist up to the highest slot the code used. A table entry beyond that
                // names a sampler nothing reads, so it is passed over.
                if (e.registerIndex < prog_.samplers.size()) prog_.samplers[e.registerIndex].name = e.name;
                continue;
            }
            if (e.set != RegisterSet::Float4) continue;
            // registerCount is the size of the constant file for this version, so a range may end
            // exactly at it: with 32 registers, index 30 and count 2 pass, while index 31 and
            // count 2 are refused.
            if (e.registerIndex + e.registerCount > static_cast<std::uint32_t>(registers) || e.registerCount == 0)
                fail("the constant table puts '" + e.name + "' outside the constant registers");
            UniformBinding b;
            b.name = e.name;
            b.firstRegister = static_cast<int>(e.registerIndex);
            b.registerCount = static_cast<int>(e.registerCount);
            // Rows and columns are raised to at least one, so a binding does not describe an empty
            // shape.
            b.rows = std::max(1, e.rows);
            b.columns = std::max(1, e.columns);
            b.elements = e.elements;
            prog_.uniforms.push_back(b);
            // The count covers named registers as well as those the code read, so a uniform that
            // is declared but unused still has room in the register block.
            prog_.uniformRegisterCount =
                std::max(prog_.uniformRegisterCount, static_cast<int>(e.registerIndex + e.registerCount));
        }
    }
    std::string reg(RegisterType type, std::uint32_t number) const { return registerName(v_, type, number); }

    // ---- emission ----
    std::uint32_t push(const Instruction& ins) {
        if (prog_.code.size() >= maxOperations)
            fail("the program unrolls to more than " + std::to_string(maxOperations) + " operations");
        prog_.code.push_back(ins);
        return static_cast<std::uint32_t>(prog_.code.size() - 1);
    }
    std::uint32_t constant(float f) {
        Instruction ins;
        ins.op = Op::Const;
        ins.constFloat = f;
        return push(ins);
    }
    std::uint32_t constantBool(bool b) {
        Instruction ins;
        ins.op = Op::Const;
        ins.type = ValueType::Bool;
        ins.constBool = b;
        return push(ins);
    }
    // Emits an operation, or a constant when the operands are constants and evaluateScalarOp gives
    // a result. Operands are packed from the front, as the loop stops at the first noValue. type
    // is the type of the result, so comparisons must pass Bool.
    std::uint32_t op(Op o, std::uint32_t a, std::uint32_t b = noValue, std::uint32_t c = noValue,
                     ValueType type = ValueType::Float) {
        // Operations on constants fold at once, so addresses made from
        // constants are known while the program is being translated.
        ScalarValue values[3];
        std::size_t n = 0;
        for (std::uint32_t arg : {a, b, c}) {
            if (arg == noValue) break;
            const Instruction& k = prog_.code[arg];
            if (k.op != Op::Const) {
                // One operand that is not constant rules folding out, so the count goes back to
                // zero and the plain operation is emitted below.
                n = 0;
                break;
            }
            values[n++] = ScalarValue{k.type, k.constFloat, k.constInt, k.constBool};
        }
        if (n > 0) {
            if (const std::optional<ScalarValue> r = evaluateScalarOp(o, type, std::span(values, n))) {
                Instruction folded;
                folded.op = Op::Const;
                folded.type = r->type;
                folded.constFloat = r->f;
                folded.constInt = r->i;
                folded.constBool = r->b;
                return push(folded);
            }
        }
        Instruction ins;
        ins.op = o;
        ins.type = type;
        ins.args = {a, b, c};
        return push(ins);
    }
    std::uint32_t compare(Op o, std::uint32_t a, std::uint32_t b) { return op(o, a, b, noValue, ValueType::Bool); }
    // Tells whether a condition is known now, and if so puts it in out. noValue counts as known
    // and true, since it stands for "no condition". When the result is false, out is left alone,
    // so callers set it beforehand.
    bool constBool(std::uint32_t v, bool& out) const {
        if (v == noValue) {
            out = true;
            return true;
        }
        const Instruction& ins = prog_.code[v];
        if (ins.op != Op::Const || ins.type != ValueType::Bool) return false;
        out = ins.constBool;
        return true;
    }
    // Joins two conditions without emitting anything when one is known. noValue counts as true, so
    // andB(noValue, c) is c and two noValues stay noValue. This keeps code outside branches free
    // of Select operations.
    std::uint32_t andB(std::uint32_t a, std::uint32_t b) {
        bool k = false;
        if (constBool(a, k)) return k ? b : a;
        if (constBool(b, k)) return k ? a : b;
        return op(Op::And, a, b, noValue, ValueType::Bool);
    }
    // noValue means "under every condition" here as well, so it swallows the other side. It is
    // tested first because constBool could not tell it from a constant true.
    std::uint32_t orB(std::uint32_t a, std::uint32_t b) {
        bool k = false;
        if (a == noValue || b == noValue) return noValue;
        if (constBool(a, k)) return k ? a : b;
        if (constBool(b, k)) return k ? b : a;
        return op(Op::Or, a, b, noValue, ValueType::Bool);
    }
    // The opposite of "always" has no marker of its own, so it becomes a real constant false,
    // which run recognises as a dead condition.
    std::uint32_t notB(std::uint32_t a) {
        bool k = false;
        if (a == noValue) return constantBool(false);
        if (constBool(a, k)) return constantBool(!k);
        return op(Op::Not, a, noValue, noValue, ValueType::Bool);
    }
    // Picks a when c holds, otherwise b. A known condition or two equal sides need no operation,
    // so a write that changes nothing leaves no trace. The result takes its type from a, so both
    // sides must have the same type and a must be a real value.
    std::uint32_t select(std::uint32_t c, std::uint32_t a, std::uint32_t b) {
        bool k = false;
        if (constBool(c, k)) return k ? a : b;
        if (a == b) return a;
        return op(Op::Select, c, a, b, prog_.code[a].type);
    }
    std::uint32_t oneOrZero(std::uint32_t condition) { return select(condition, constant(1.0f), constant(0.0f)); }

    // ---- the program's shape ----
    void collectDefinitions() {
        for (const DecodedInstruction& ins : shader_.instructions) {
            const std::uint32_t n = ins.destination.number;
            switch (ins.op()) {
            case Opcode::Def:
                floatDefs_[n] = {floatBits(ins.literal[0]), floatBits(ins.literal[1]), floatBits(ins.literal[2]),
                                 floatBits(ins.literal[3])};
                break;
            case Opcode::Defi:
                intDefs_[n] = {static_cast<std::int32_t>(ins.literal[0]), static_cast<std::int32_t>(ins.literal[1]),
                               static_cast<std::int32_t>(ins.literal[2]), static_cast<std::int32_t>(ins.literal[3])};
                break;
            case Opcode::Defb: boolDefs_[n] = ins.literal[0] != 0; break;
            case Opcode::Dcl: declarations_[keyOf(ins.destination.type, n)] = &ins; break;
            default: break;
            }
        }
    }

    // Call this before anything that may fail for instruction k. Messages take their position and
    // opcode name from here, and so does the text of several failures.
    void locate(std::size_t k) {
        const DecodedInstruction& ins = shader_.instructions[k];
        at_ = ins.offset;
        name_ = opcodeName(ins.opcode, v_);
    }

    // Pairs every block's start with its end, and finds where main ends
    // (its ret, before the subroutines' labels) and where each label is.
    void matchBlocks() {
        const auto& code = shader_.instructions;
        match_.assign(code.size(), 0);
        std::vector<std::size_t> open;
        mainEnd_ = code.size();
        bool inMain = true;
        for (std::size_t k = 0; k < code.size(); ++k) {
            locate(k);
            switch (code[k].op()) {
            case Opcode::If:
            case Opcode::Ifc:
            case Opcode::Rep:
            case Opcode::Loop: open.push_back(k); break;
            case Opcode::Else:
                if (open.empty() || (code[open.back()].op() != Opcode::If && code[open.back()].op() != Opcode::Ifc))
                    fail("else without if");
                match_[open.back()] = k;
                // The else takes the place of its if on the stack. endif then closes the else, and
                // a second else finds no if at the top and is refused.
                open.back() = k;
                break;
            case Opcode::EndIf:
                if (open.empty() || (code[open.back()].op() != Opcode::If && code[open.back()].op() != Opcode::Ifc &&
                                     code[open.back()].op() != Opcode::Else))
                    fail("endif without if");
                match_[open.back()] = k;
                open.pop_back();
                break;
            case Opcode::EndRep:
            case Opcode::EndLoop: {
                const Opcode start = code[k].op() == Opcode::EndRep ? Opcode::Rep : Opcode::Loop;
                if (open.empty() || code[open.back()].op() != start)
                    fail(std::string(name_) + " without " + opcodeName(static_cast<std::uint32_t>(start), v_));
                match_[open.back()] = k;
                open.pop_back();
                break;
            }
            case Opcode::Ret:
                if (!open.empty()) fail("ret inside a block is not run: only a subroutine's last ret is");
                // The first ret ends main. Later ones end subroutines and leave mainEnd_ alone.
                if (inMain) mainEnd_ = k;
                inMain = false;
                break;
            case Opcode::Label:
                if (inMain) fail("a label inside main (main ends with ret before the subroutines)");
                if (!open.empty()) fail("a label inside a block");
                labels_[code[k].sources[0].number] = k;
                break;
            case Opcode::Break:
            case Opcode::Breakc:
            case Opcode::Breakp: {
                bool inLoop = false;
                // The whole stack is searched, not just its top, because a break usually stands in
                // an if block inside the loop.
                for (std::size_t o : open)
                    inLoop = inLoop || code[o].op() == Opcode::Rep || code[o].op() == Opcode::Loop;
                if (!inLoop) fail("break outside a loop");
                break;
            }
            default:
                if (!inMain && code[k].op() != Opcode::Dcl && code[k].op() != Opcode::Def &&
                    code[k].op() != Opcode::Defi && code[k].op() != Opcode::Defb && labels_.empty())
                    fail("instructions after main's ret outside any subroutine");
                break;
            }
        }
        if (!open.empty()) {
            // Moves the reported position from the last instruction back to the block that was
            // left open.
            locate(open.back());
            fail("the block is never closed");
        }
    }

    // ---- registers ----
    std::uint32_t notBroken() { return loops_.empty() ? noValue : notB(loops_.back().broken); }

    // Gives a shader register its platform register at first use and the same one afterwards. The
    // semantic and component count are taken from that first call and ignored later.
    int inputRegister(Key key, const Semantic& semantic, int components) {
        auto it = inputRegs_.find(key);
        if (it != inputRegs_.end()) return it->second;
        const int r = prog_.inputRegisterCount++;
        prog_.inputs.push_back(InputBinding{semantic, r, components});
        inputRegs_[key] = r;
        return r;
    }

    // Number of components up to the highest one declared, so gaps are included: a mask of x and z
    // gives 3, not 2. Without a dcl, or with an empty mask, it is 4.
    int declaredComponents(Key key) const {
        auto it = declarations_.find(key);
        if (it == declarations_.end()) return 4;
        const std::uint32_t mask = it->second->destination.mask;
        int n = 0;
        for (int c = 0; c < 4; ++c)
            if ((mask >> c) & 1u) n = c + 1;
        return n == 0 ? 4 : n;
    }

    Semantic declaredSemantic(Key key) const {
        const DecodedInstruction* d = declarations_.at(key);
        return Semantic{usageName(d->usage), static_cast<int>(d->usageIndex)};
    }

    // Loads one component of an input, once per component for the whole program. Vertex programs
    // and pixel model 3 learn the input's meaning from its dcl and must have one. Earlier pixel
    // models have it fixed by register: v# is COLOR # and the others TEXCOORD #.
    std::uint32_t inputValue(RegisterType type, std::uint32_t number, int c) {
        const Key key = keyOf(type, number);
        Components& values = inputValues_.try_emplace(key, none).first->second;
        if (values[static_cast<std::size_t>(c)] != noValue) return values[static_cast<std::size_t>(c)];
        Semantic semantic;
        int components = 4;
        if (!v_.pixel || v_.major == 3) {
            if (type == RegisterType::Misc) fail(reg(type, number) + " is not supplied by the device");
            if (declarations_.count(key) == 0) fail(reg(type, number) + " is read without a dcl");
            semantic = declaredSemantic(key);
            if (v_.pixel) components = declaredComponents(key);
        } else {
            semantic = type == RegisterType::Input ? Semantic{"COLOR", static_cast<int>(number)}
                                                   : Semantic{"TEXCOORD", static_cast<int>(number)};
            if (v_.major >= 2) components = declaredComponents(key);
        }
        const int r = inputRegister(key, semantic, components);
        Instruction ins;
        ins.op = Op::Input;
        // Inputs are addressed by component: z of the second input register is 1 * 4 + 2 = 6.
        ins.index = static_cast<std::uint32_t>(r * 4 + c);
        return values[static_cast<std::size_t>(c)] = push(ins);
    }

    // Finds the IR value behind a register component that is already resolved to a plain number.
    // regs is passed in because a co-issued instruction must read the state before its partner.
    // Constants the program defines win over uniforms of the same number.
    std::uint32_t registerValue(RegisterType type, std::uint32_t number, int c, const std::map<Key, Components>& regs) {
        switch (type) {
        case RegisterType::Const: {
            auto def = floatDefs_.find(number);
            if (def != floatDefs_.end()) return constant(def->second[static_cast<std::size_t>(c)]);
            Instruction ins;
            ins.op = Op::Uniform;
            ins.index = number * 4 + static_cast<std::uint32_t>(c);
            // The uniform block is made just large enough: reading c7 raises the count to at least
            // 8.
            prog_.uniformRegisterCount = std::max(prog_.uniformRegisterCount, static_cast<int>(number) + 1);
            return push(ins);
        }
        case RegisterType::Input:
        case RegisterType::Misc: return inputValue(type, number, c);
        case RegisterType::AddrOrTexture:
            if (v_.pixel) {
                // In pixel programs a t register may have been overwritten by tex or texcoord, so
                // a written value comes before the interpolated input. In vertex programs the same
                // register type is a0, which is handled as an ordinary register below.
                auto it = regs.find(keyOf(type, number));
                if (it != regs.end() && it->second[static_cast<std::size_t>(c)] != noValue)
                    return it->second[static_cast<std::size_t>(c)];
                if (v_.major == 1 && v_.minor < 4)
                    fail(reg(type, number) + " is read before tex or texcoord defines it");
                return inputValue(type, number, c);
            }
            break;
        case RegisterType::ConstBool: {
            auto def = boolDefs_.find(number);
            if (def == boolDefs_.end())
                fail(reg(type, number) +
                     " is not defined by defb: the device's boolean constants do not reach programs");
            return constantBool(def->second);
        }
        case RegisterType::ConstInt:
        case RegisterType::Loop:
        case RegisterType::Sampler:
        case RegisterType::Label: fail(reg(type, number) + " cannot be an operand of " + name_);
        default: break;
        }
        // What remains must have been written before. Unwritten components are refused rather than
        // read as zero, and the test is per component, so writing r0.x does not make r0.y
        // readable.
        auto it = regs.find(keyOf(type, number));
        if (it == regs.end() || it->second[static_cast<std::size_t>(c)] == noValue)
            fail(reg(type, number) + "." + "xyzw"[c] + " is read before it is written");
        return it->second[static_cast<std::size_t>(c)];
    }

    // The nearest loop that has a counter, searched from the inside out. rep blocks have none and
    // are passed over, so aL inside a rep within a loop is the loop's.
    long long loopCounter() const {
        for (auto it = loops_.rbegin(); it != loops_.rend(); ++it)
            if (it->hasCounter) return it->counter;
        fail("aL is read outside a loop");
    }

    // The register a parameter names once its relative part is resolved.
    // The value a0 (or a0.x in model 1) holds for a relative parameter.
    std::uint32_t addressValue(const Parameter& p) {
        const std::uint32_t component = v_.major >= 2 ? p.addressComponent : 0;
        auto it = regs_.find(keyOf(RegisterType::AddrOrTexture, 0));
        const std::uint32_t value = it == regs_.end() ? noValue : it->second[component];
        if (value == noValue) fail("a0 is read before it is written");
        return value;
    }
    // True when the register cannot be known during translation. An a0 whose value has folded to a
    // constant gives false and goes through resolvedNumber, which checks its range.
    bool computedAddress(const Parameter& p) {
        return p.relative && p.addressType == RegisterType::AddrOrTexture && p.type == RegisterType::Const &&
               prog_.code[addressValue(p)].op != Op::Const;
    }
    // c[a0 + n] for an address computed per vertex: every constant register,
    // chosen by comparing the address with its offset. An address outside
    // the file reads 0.
    std::uint32_t indexedConstant(const Parameter& p, int c) {
        // Builds a chain of Selects. For c[a0 + 5], register 7 is taken where a0 equals 7 - 5 = 2.
        // The offsets differ from register to register, so at most one test holds. Each register
        // costs four operations for each component read, which makes this the quickest way to
        // reach maxOperations.
        const std::uint32_t address = addressValue(p);
        std::uint32_t value = constant(0.0f);
        for (int r = 0; r < registerCount(v_, RegisterType::Const); ++r) {
            const std::uint32_t here =
                compare(Op::Equal, address, constant(static_cast<float>(r - static_cast<int>(p.number))));
            // Going through registerValue lets registers set by def take part with their values.
            // It also raises uniformRegisterCount up to the last register that is not defined by
            // the program.
            value = select(here, registerValue(RegisterType::Const, static_cast<std::uint32_t>(r), c, regs_), value);
        }
        return value;
    }

    // Returns the absolute register number, with a relative part known at translation added in:
    // c[a0 + 5] with a0 at -2 gives c3. Relative results are checked against the register file; a
    // plain number is returned as it is.
    std::uint32_t resolvedNumber(const Parameter& p) {
        if (!p.relative) return p.number;
        long long offset = 0;
        if (p.addressType == RegisterType::Loop) {
            offset = loopCounter();
        } else {
            const Instruction& ins = prog_.code[addressValue(p)];
            if (ins.op != Op::Const)
                fail("relative addressing by a0 with a computed value reaches constant registers only");
            // NaN and huge addresses reach no register (and have no integer to be).
            if (!(std::fabs(ins.constFloat) < 65536.0f)) fail("a0 holds an address outside the register file");
            offset = static_cast<long long>(ins.constFloat);
        }
        const long long n = static_cast<long long>(p.number) + offset;
        const int count = registerCount(v_, p.type);
        if (n < 0 || n >= count)
            fail("the relative address reaches " + reg(p.type, 0).substr(0, 1) + std::to_string(n) +
                 ", outside the register file");
        return static_cast<std::uint32_t>(n);
    }

    // Signs are applied last: for x = 0.75, Bias gives 0.25, Sign gives 0.5, and the Neg forms
    // give the negatives of these. Comp gives 1 - 0.75 = 0.25.
    std::uint32_t applyModifier(SourceModifier m, std::uint32_t x) {
        switch (m) {
        case SourceModifier::None: return x;
        case SourceModifier::Neg: return op(Op::Neg, x);
        case SourceModifier::Bias: return op(Op::Sub, x, constant(0.5f));
        case SourceModifier::BiasNeg: return op(Op::Neg, op(Op::Sub, x, constant(0.5f)));
        case SourceModifier::Sign: return op(Op::Mul, op(Op::Sub, x, constant(0.5f)), constant(2.0f));
        case SourceModifier::SignNeg: return op(Op::Neg, op(Op::Mul, op(Op::Sub, x, constant(0.5f)), constant(2.0f)));
        case SourceModifier::Comp: return op(Op::Sub, constant(1.0f), x);
        case SourceModifier::X2: return op(Op::Mul, x, constant(2.0f));
        case SourceModifier::X2Neg: return op(Op::Neg, op(Op::Mul, x, constant(2.0f)));
        case SourceModifier::Abs: return op(Op::Abs, x);
        case SourceModifier::AbsNeg: return op(Op::Neg, op(Op::Abs, x));
        case SourceModifier::Dz:
        case SourceModifier::Dw: fail("the _dz and _dw modifiers are run only on the coordinates of ps_1_4's texld");
        case SourceModifier::Not: fail("the ! modifier belongs to boolean operands");
        }
        return x;
    }

    // The register state operands are read from. run points it at before_ for a co-issued
    // instruction and back at regs_ afterwards. Writes go to regs_ in both cases.
    const std::map<Key, Components>* readFrom_ = &regs_;

    // Component c (before the swizzle) of a source operand, modifiers applied.
    std::uint32_t source(const Parameter& p, int c) {
        if (computedAddress(p)) return applyModifier(p.modifier, indexedConstant(p, p.component(c)));
        const std::uint32_t number = resolvedNumber(p);
        const std::uint32_t x = registerValue(p.type, number, p.component(c), *readFrom_);
        if (p.type == RegisterType::Predicate || p.type == RegisterType::ConstBool) {
            if (p.modifier == SourceModifier::Not) return notB(x);
            if (p.modifier != SourceModifier::None) fail("a boolean operand takes only the ! modifier");
            return x;
        }
        return applyModifier(p.modifier, x);
    }
    // The scalar operations read one component: the swizzle's last.
    std::uint32_t scalar(const Parameter& p) { return source(p, 3); }

    std::uint32_t condition(const Parameter& p) {
        if (p.type != RegisterType::ConstBool && p.type != RegisterType::Predicate)
            fail("the condition must be a boolean constant or the predicate");
        return source(p, 0);
    }

    std::uint32_t comparison(std::uint32_t controls, std::uint32_t a, std::uint32_t b) {
        // The low three bits hold the comparison. Values outside the listed cases leave the switch
        // and are refused.
        switch (static_cast<Comparison>(controls & 7u)) {
        case Comparison::Gt: return compare(Op::Greater, a, b);
        case Comparison::Eq: return compare(Op::Equal, a, b);
        case Comparison::Ge: return compare(Op::GreaterEqual, a, b);
        case Comparison::Lt: return compare(Op::Less, a, b);
        case Comparison::Ne: return compare(Op::NotEqual, a, b);
        case Comparison::Le: return compare(Op::LessEqual, a, b);
        }
        fail("unknown comparison " + std::to_string(controls & 7u));
    }

    // Stores a result into the destination register; run's handling of branches and breaks takes
    // effect here. The values must have been computed for the full mask beforehand. That is what
    // makes mov r0.xy, r0.yx swap correctly, since no component is stored while sources are still
    // being read.
    void write(const DecodedInstruction& ins, const Components& values) {
        const Parameter& d = ins.destination;
        const std::uint32_t number = resolvedNumber(d);
        const Key key = keyOf(d.type, number);
        Components& target = regs_.try_emplace(key, none).first->second;
        const bool boolean = d.type == RegisterType::Predicate;
        for (int c = 0; c < 4; ++c) {
            if (((d.mask >> c) & 1u) == 0) continue;
            std::uint32_t x = values[static_cast<std::size_t>(c)];
            if (x == noValue) fail(std::string("component ") + "xyzw"[c] + " of the result is undefined");
            if (!boolean) {
                // The scale comes before the clamp: 0.8 with a shift of 1 becomes 1.6 and then
                // saturates to 1. A shift of -1 halves. Predicate values are Bool and skip both.
                if (d.shift != 0) x = op(Op::Mul, x, constant(std::ldexp(1.0f, d.shift)));
                if ((d.resultModifiers & resultSaturate) != 0) x = op(Op::Saturate, x);
            }
            std::uint32_t when = active_;
            // The predicate is read per component through its own swizzle, so one instruction can
            // write x and leave y as it was.
            if (ins.predicated) when = andB(when, source(ins.predicate, c));
            bool always = false;
            // The condition is known to be false, so the component keeps its old value and no
            // Select is emitted.
            if (constBool(when, always) && !always) continue;
            if (when != noValue && !always) {
                std::uint32_t old = target[static_cast<std::size_t>(c)];
                // A first write under a condition has no old value to choose. Zero, or false for a
                // predicate, stands in where the condition does not hold, and the component counts
                // as written from then on.
                if (old == noValue) old = boolean ? constantBool(false) : constant(0.0f);
                x = select(when, x, old);
            }
            target[static_cast<std::size_t>(c)] = x;
        }
    }

    // ---- operations ----
    std::uint32_t dot(const Parameter& a, const Parameter& b, int n, std::uint32_t bNumberOffset = 0) {
        Parameter row = b;
        row.number += bNumberOffset;
        std::uint32_t sum = op(Op::Mul, source(a, 0), source(row, 0));
        for (int c = 1; c < n; ++c) sum = op(Op::Add, sum, op(Op::Mul, source(a, c), source(row, c)));
        return sum;
    }

    Components splat(std::uint32_t x) { return {x, x, x, x}; }

    template <typename F>
    Components each(const DecodedInstruction& ins, F f) {
        Components out = none;
        for (int c = 0; c < 4; ++c)
            if ((ins.destination.mask >> c) & 1u) out[static_cast<std::size_t>(c)] = f(c);
        return out;
    }

    int samplerSlot(const Parameter& s) {
        if (s.type != RegisterType::Sampler) fail("the sampler operand must be an s register");
        const auto d = declarations_.find(keyOf(RegisterType::Sampler, s.number));
        // A sampler without a dcl is accepted as 2D. One declared as another type is refused.
        if (d != declarations_.end() && d->second->samplerType != SamplerType::Texture2D)
            fail(reg(s.type, s.number) + " is a cube or volume sampler: only 2D samplers are run");
        return ensureSampler(s.number);
    }
    // Keeps samplers dense, so that position in the vector equals slot number: using s2 first
    // creates s0, s1 and s2. applyConstantTable relies on this when it looks samplers up by
    // register.
    int ensureSampler(std::uint32_t slot) {
        while (prog_.samplers.size() <= slot) {
            const int n = static_cast<int>(prog_.samplers.size());
            prog_.samplers.push_back(SamplerBinding{"s" + std::to_string(n), n});
        }
        return static_cast<int>(slot);
    }
    // Emits one fetch that yields a whole texel; extract then takes single channels from it. A
    // fetch inside a branch is emitted without a condition, and only the write of its result
    // depends on the branch.
    std::uint32_t sample(int slot, std::uint32_t u, std::uint32_t vv, std::uint32_t lod = noValue) {
        Instruction ins;
        ins.op = lod == noValue ? Op::Sample : Op::SampleLod;
        ins.type = ValueType::Texel;
        ins.args = {u, vv, lod};
        ins.index = static_cast<std::uint32_t>(slot);
        return push(ins);
    }
    std::uint32_t extract(std::uint32_t texel, int c) {
        Instruction ins;
        ins.op = Op::Extract;
        ins.args[0] = texel;
        ins.index = static_cast<std::uint32_t>(c);
        return push(ins);
    }

    // Emits a kill under cond and the current condition together, or nothing when that is known to
    // be false.
    void kill(std::uint32_t cond) {
        const std::uint32_t when = andB(active_, cond);
        bool k = false;
        if (constBool(when, k) && !k) return;
        // Kill needs a real operand, so "always" is turned into a constant true. The second call
        // then holds a value and does not come back here.
        if (when == noValue) return kill(constantBool(true));
        Instruction ins;
        ins.op = Op::Kill;
        ins.type = ValueType::Bool;
        ins.args[0] = when;
        push(ins);
    }

    void step() {
        if (++steps_ > maxSteps) fail("the program unrolls to more than " + std::to_string(maxSteps) + " steps");
    }

    // Runs the instructions in [begin, end) symbolically. It calls itself for loop bodies, at the
    // same depth, and for subroutines, one deeper. On return from a body, loops_ and ifs_ are as
    // they were, since matchBlocks has checked that blocks nest.
    void run(std::size_t begin, std::size_t end, int depth) {
        const auto& code = shader_.instructions;
        for (std::size_t k = begin; k < end; ++k) {
            // Loops of empty bodies emit nothing, yet nested ones would take
            // forever: every instruction visited counts.
            step();
            locate(k);
            const DecodedInstruction& ins = code[k];
            // Nothing a dead branch or a left loop does is seen; only the
            // blocks' shape still matters.
            bool live = true;
            if (constBool(active_, live) && !live) {
                const Opcode o = ins.op();
                // A skipped if still pushes a frame, because its endif will pop one. With a dead
                // outer condition, else and endif both work out to false again, so the nested
                // block stays dead on either side.
                if (o == Opcode::If || o == Opcode::Ifc) ifs_.push_back(IfFrame{active_, constantBool(false)});
                // Jumps to the loop's end, so a skipped body is not visited and its breaks find no
                // frame to act on.
                if (o == Opcode::Rep || o == Opcode::Loop) k = match_[k];
                // else and endif must go on to the switch: they are the places where a dead
                // condition can come back to life.
                if (o != Opcode::Else && o != Opcode::EndIf) continue;
            }
            // The snapshot is taken at the first instruction of a pair and kept for the co-issued
            // one after it, which thus does not see its partner's write. Copying the map is
            // costly, so other models skip it.
            if (!ins.coissue && v_.pixel && v_.major == 1) before_ = regs_;  // co-issue exists in models 1.x only
            readFrom_ = ins.coissue ? &before_ : &regs_;
            switch (ins.op()) {
            case Opcode::Nop:
            case Opcode::Dcl:
            case Opcode::Def:
            case Opcode::Defi:
            case Opcode::Defb:
            case Opcode::Phase: break;
            case Opcode::If:
            case Opcode::Ifc: {
                // The test is evaluated once, here. Registers written inside the block cannot
                // change it for the else side, which negates this same value.
                const std::uint32_t cond = ins.op() == Opcode::If ? condition(ins.sources[0])
                                                                  : comparison(ins.controls, source(ins.sources[0], 0),
                                                                               source(ins.sources[1], 0));
                ifs_.push_back(IfFrame{active_, cond});
                active_ = andB(active_, cond);
                break;
            }
            case Opcode::Else: active_ = andB(andB(ifs_.back().saved, notB(ifs_.back().condition)), notBroken()); break;
            case Opcode::EndIf:
                // Goes back to the condition outside the block, less those who left the loop
                // inside it. Without notBroken, a break in an if would end at the endif and the
                // rest of the loop body would run again for them.
                active_ = andB(ifs_.back().saved, notBroken());
                ifs_.pop_back();
                break;
            case Opcode::Rep:
            case Opcode::Loop: {
                // rep has the integer register as its only operand here; loop names aL first and
                // the register second.
                const Parameter& counter = ins.sources[ins.op() == Opcode::Rep ? 0 : 1];
                if (counter.type != RegisterType::ConstInt) fail("the loop count must be an i register");
                auto def = intDefs_.find(counter.number);
                if (def == intDefs_.end())
                    fail(reg(counter.type, counter.number) +
                         " is not defined by defi: loops over the device's integer constants are not run");
                // The three parts used are count, start and step. A definition of (3, 10, 2) runs
                // the body with aL at 10, 12 and 14. Negative counts run nothing and large ones
                // stop at 255.
                const int count = std::clamp(def->second[0], 0, 255);
                const std::uint32_t entry = active_;
                loops_.push_back(LoopFrame{constantBool(false), def->second[1], ins.op() == Opcode::Loop});
                const std::size_t last = match_[k];
                for (int n = 0; n < count; ++n) {
                    // Counts the turn itself, so that a loop with an empty body still uses up
                    // steps.
                    step();
                    // Each turn starts from the condition at entry, less those who have left in
                    // earlier turns.
                    active_ = andB(entry, notB(loops_.back().broken));
                    bool live = true;
                    // Everyone has left for certain, so further turns could write nothing. A break
                    // under a computed condition does not end the unrolling; later turns are then
                    // emitted with conditional writes.
                    if (constBool(active_, live) && !live) break;
                    run(k + 1, last, depth);
                    loops_.back().counter += def->second[2];
                }
                loops_.pop_back();
                // Those who broke out and those who ran to the end go on together after the loop.
                active_ = entry;
                k = last;
                break;
            }
            case Opcode::Break: {
                LoopFrame& loop = loops_.back();
                // When nothing limits the current condition, every path leaves, and broken becomes
                // a constant true that stops the unrolling.
                loop.broken = active_ == noValue ? constantBool(true) : orB(loop.broken, active_);
                // What follows in this block is dead until its else or endif, or until the next
                // turn.
                active_ = constantBool(false);
                break;
            }
            case Opcode::Breakc:
            case Opcode::Breakp: {
                const std::uint32_t cond =
                    ins.op() == Opcode::Breakp
                        ? condition(ins.sources[0])
                        : comparison(ins.controls, source(ins.sources[0], 0), source(ins.sources[1], 0));
                LoopFrame& loop = loops_.back();
                const std::uint32_t leaving = active_ == noValue ? cond : andB(active_, cond);
                // Only those still running and passing the test leave. The rest carry on under the
                // negated test.
                loop.broken = orB(loop.broken, leaving);
                active_ = andB(active_, notB(cond));
                break;
            }
            case Opcode::Call:
            case Opcode::Callnz: {
                if (depth >= maxCallDepth) fail("calls nest deeper than " + std::to_string(maxCallDepth));
                const Parameter& label = ins.sources[0];
                if (label.type != RegisterType::Label) fail("call takes an l register");
                auto it = labels_.find(label.number);
                if (it == labels_.end()) fail("l" + std::to_string(label.number) + " labels no subroutine");
                // The body runs from after the label to the next ret, or to the end of the stream.
                // It is translated afresh at each call, with the caller's registers and condition
                // in force.
                std::size_t stop = it->second + 1;
                while (stop < code.size() && code[stop].op() != Opcode::Ret) ++stop;
                const std::uint32_t saved = active_;
                // For callnz the condition covers the whole body. If it is known to be false, the
                // body is walked as dead code and emits no writes.
                if (ins.op() == Opcode::Callnz) active_ = andB(active_, condition(ins.sources[1]));
                const std::size_t here = k;
                run(it->second + 1, stop, depth + 1);
                locate(here);
                active_ = saved;
                break;
            }
            case Opcode::Ret:
            // Ranges passed to run stop before a ret, so a label met here belongs to the following
            // subroutine.
            case Opcode::Label: fail("a subroutine runs into the next label without its ret");
            case Opcode::EndRep:
            case Opcode::EndLoop: fail("a loop's end outside its loop");
            default: arithmetic(ins); break;
            }
            readFrom_ = &regs_;
        }
    }

    // Translates the instructions that compute, sample or kill. The pattern is the same in nearly
    // all cases: build the values for the masked components, then hand them to write, which deals
    // with modifiers and conditions.
    void arithmetic(const DecodedInstruction& ins) {
        const auto& s = ins.sources;
        // Builds a component-wise operation with one or two sources. opInfoArity decides how many
        // are read.
        auto per = [&](Op o) {
            return each(ins, [&](int c) {
                switch (opInfoArity(o)) {
                case 1: return op(o, source(s[0], c));
                default: return op(o, source(s[0], c), source(s[1], c));
                }
            });
        };
        switch (ins.op()) {
        case Opcode::Mov:
            // In vertex programs mov to a0 rounds down, so 2.7 becomes 2 and -1.5 becomes -2. mova
            // rounds to nearest instead.
            if (!v_.pixel && ins.destination.type == RegisterType::AddrOrTexture)
                return write(ins, each(ins, [&](int c) { return op(Op::Floor, source(s[0], c)); }));
            return write(ins, each(ins, [&](int c) { return source(s[0], c); }));
        case Opcode::Mova:
            // Halves round away from zero when an address is made.
            return write(ins, each(ins, [&](int c) {
                             const std::uint32_t x = source(s[0], c);
                             // Works on the magnitude and puts the sign back: for -2.5, 2.5 + 0.5
                             // = 3, floor gives 3, and the result is -3. 2.4 gives floor(2.9) = 2.
                             const std::uint32_t half = op(Op::Add, op(Op::Abs, x), constant(0.5f));
                             const std::uint32_t magnitude = op(Op::Floor, half);
                             return select(compare(Op::Less, x, constant(0.0f)), op(Op::Neg, magnitude), magnitude);
                         }));
        case Opcode::Add: return write(ins, per(Op::Add));
        case Opcode::Sub: return write(ins, per(Op::Sub));
        case Opcode::Mul: return write(ins, per(Op::Mul));
        case Opcode::Min: return write(ins, per(Op::Min));
        case Opcode::Max: return write(ins, per(Op::Max));
        case Opcode::Abs: return write(ins, per(Op::Abs));
        case Opcode::Frc: return write(ins, per(Op::Frac));
        case Opcode::Dsx: return write(ins, per(Op::Ddx));
        case Opcode::Dsy: return write(ins, per(Op::Ddy));
        case Opcode::Mad:
            return write(ins, each(ins, [&](int c) {
                             return op(Op::Add, op(Op::Mul, source(s[0], c), source(s[1], c)), source(s[2], c));
                         }));
        case Opcode::Lrp:
            return write(ins, each(ins, [&](int c) {
                             const std::uint32_t to = source(s[2], c);
                             // With factor 0.25, first value 8 and second value 4 this gives 0.25
                             // * (8 - 4) + 4 = 5. A factor of 0 yields the third operand, not the
                             // second.
                             return op(Op::Add, op(Op::Mul, source(s[0], c), op(Op::Sub, source(s[1], c), to)), to);
                         }));
        case Opcode::Slt:
        case Opcode::Sge: {
            const Op o = ins.op() == Opcode::Slt ? Op::Less : Op::GreaterEqual;
            return write(ins,
                         each(ins, [&](int c) { return oneOrZero(compare(o, source(s[0], c), source(s[1], c))); }));
        }
        case Opcode::Cmp:
        case Opcode::Cnd:
            return write(ins, each(ins, [&](int c) {
                             // cmp takes its second operand from 0 upwards, 0 included. cnd takes
                             // it above 0.5, with 0.5 itself going to the third operand.
                             const std::uint32_t test = ins.op() == Opcode::Cmp
                                                            ? compare(Op::GreaterEqual, source(s[0], c), constant(0.0f))
                                                            : compare(Op::Greater, source(s[0], c), constant(0.5f));
                             return select(test, source(s[1], c), source(s[2], c));
                         }));
        case Opcode::Sgn:
            return write(ins, each(ins, [&](int c) {
                             const std::uint32_t x = source(s[0], c);
                             return select(compare(Op::Less, x, constant(0.0f)), constant(-1.0f),
                                           oneOrZero(compare(Op::Greater, x, constant(0.0f))));
                         }));
        case Opcode::Rcp: {
            const std::uint32_t x = scalar(s[0]);
            return write(ins, splat(op(Op::Div, constant(1.0f), x)));
        }
        // The absolute value is taken first, so the sign of the operand does not matter. log and
        // pow treat theirs the same way.
        case Opcode::Rsq: return write(ins, splat(op(Op::Rsqrt, op(Op::Abs, scalar(s[0])))));
        case Opcode::Exp: return write(ins, splat(op(Op::Exp2, scalar(s[0]))));
        case Opcode::Log: return write(ins, splat(op(Op::Log2, op(Op::Abs, scalar(s[0])))));
        case Opcode::Expp:
        case Opcode::Logp: return write(ins, partialExpLog(ins));
        case Opcode::Pow: return write(ins, splat(op(Op::Pow, op(Op::Abs, scalar(s[0])), scalar(s[1]))));
        case Opcode::Dp3: return write(ins, splat(dot(s[0], s[1], 3)));
        case Opcode::Dp4: return write(ins, splat(dot(s[0], s[1], 4)));
        case Opcode::Dp2Add: return write(ins, splat(op(Op::Add, dot(s[0], s[1], 2), scalar(s[2]))));
        case Opcode::M4x4:
        case Opcode::M4x3:
        case Opcode::M3x4:
        case Opcode::M3x3:
        case Opcode::M3x2: return write(ins, matrix(ins));
        case Opcode::Nrm: {
            // The length comes from x, y and z alone. If w is in the mask it is multiplied by the
            // same scale.
            const std::uint32_t scale = op(Op::Rsqrt, dot(s[0], s[0], 3));
            return write(ins, each(ins, [&](int c) { return op(Op::Mul, source(s[0], c), scale); }));
        }
        case Opcode::Crs: {
            if ((ins.destination.mask & 8u) != 0) fail("crs writes x, y and z only");
            return write(ins, each(ins, [&](int c) {
                             // Steps round x, y, z: for x the pair is (y, z), for y it is (z, x),
                             // for z it is (x, y). w has no such pair, hence the check above.
                             const int a = (c + 1) % 3, b = (c + 2) % 3;
                             return op(Op::Sub, op(Op::Mul, source(s[0], a), source(s[1], b)),
                                       op(Op::Mul, source(s[0], b), source(s[1], a)));
                         }));
        }
        case Opcode::SinCos: {
            if ((ins.destination.mask & 0xCu) != 0) fail("sincos writes x and y only");
            const std::uint32_t x = scalar(s[0]);
            Components out = none;
            // The cosine goes to x and the sine to y, each emitted only if it is written.
            if (ins.destination.mask & 1u) out[0] = op(Op::Cos, x);
            if (ins.destination.mask & 2u) out[1] = op(Op::Sin, x);
            return write(ins, out);
        }
        case Opcode::Lit: return write(ins, lit(ins));
        case Opcode::Dst:
            return write(
                ins, {constant(1.0f), op(Op::Mul, source(s[0], 1), source(s[1], 1)), source(s[0], 2), source(s[1], 3)});
        case Opcode::Setp:
            return write(ins,
                         each(ins, [&](int c) { return comparison(ins.controls, source(s[0], c), source(s[1], c)); }));
        case Opcode::TexKill: return texkill(ins);
        case Opcode::Tex: return texld(ins);
        case Opcode::TexLdl: {
            const int slot = samplerSlot(s[1]);
            // One fetch serves all components. The level comes from the coordinate's w, and the
            // sampler operand's swizzle picks the channels.
            const std::uint32_t texel = sample(slot, source(s[0], 0), source(s[0], 1), source(s[0], 3));
            return write(ins, each(ins, [&](int c) { return extract(texel, s[1].component(c)); }));
        }
        case Opcode::TexCoord: {
            if (v_.minor == 4)  // texcrd: the coordinates as they are
                return write(ins, each(ins, [&](int c) { return source(s[0], c); }));
            // texcoord: the set clamped to 0..1, w one.
            const std::uint32_t n = ins.destination.number;
            // Reads the input directly rather than through the registers, so an earlier write to
            // the same t register does not show.
            return write(ins, each(ins, [&](int c) {
                             return c == 3 ? constant(1.0f)
                                           : op(Op::Saturate, inputValue(RegisterType::AddrOrTexture, n, c));
                         }));
        }
        case Opcode::TexLdd: fail("texldd (explicit gradients) is not run");
        default: fail(std::string("'") + name_ + "' is not run by this platform's shaders");
        }
    }

    // Number of sources the per helper reads. A new one-source operation used there must be
    // listed, or it would be given a second source it does not have.
    static int opInfoArity(Op o) {
        switch (o) {
        case Op::Abs:
        case Op::Frac:
        case Op::Ddx:
        case Op::Ddy: return 1;
        default: return 2;
        }
    }

    // Multiplies a vector by consecutive registers, one row per result component. m4x3 with a
    // matrix at c4 puts the products with c4, c5 and c6 into x, y and z.
    Components matrix(const DecodedInstruction& ins) {
        int rows = 4, columns = 4;
        switch (ins.op()) {
        case Opcode::M4x3: rows = 3; break;
        case Opcode::M3x4: columns = 3; break;
        case Opcode::M3x3: rows = columns = 3; break;
        case Opcode::M3x2:
            rows = 2;
            columns = 3;
            break;
        default: break;
        }
        // Bits left after the shift are components past the last row: m3x2 has two rows, so
        // writing z leaves 4 >> 2 = 1 and is refused.
        if ((ins.destination.mask >> rows) != 0)
            fail(std::string(name_) + " writes " + std::to_string(rows) + " components");
        const Parameter& m = ins.sources[1];
        // Known addresses must leave room for all rows. A computed one cannot be checked here;
        // indexedConstant gives 0 for rows that fall outside.
        if (!computedAddress(m) && resolvedNumber(m) + static_cast<std::uint32_t>(rows) >
                                       static_cast<std::uint32_t>(registerCount(v_, m.type)))
            fail("the matrix runs past the register file");
        Components out = none;
        for (int r = 0; r < rows; ++r)
            if ((ins.destination.mask >> r) & 1u)
                out[static_cast<std::size_t>(r)] = dot(ins.sources[0], m, columns, static_cast<std::uint32_t>(r));
        return out;
    }

    // Lighting terms from x (diffuse), y (specular) and w (power). For x = 0.5, y = 0.25 and w = 2
    // the result is (1, 0.5, 0.0625, 1). With x at or below zero both middle terms are 0, whatever
    // y is.
    Components lit(const DecodedInstruction& ins) {
        const Parameter& s = ins.sources[0];
        const std::uint32_t x = source(s, 0), y = source(s, 1), w = source(s, 3);
        const std::uint32_t zero = constant(0.0f);
        const std::uint32_t power = op(Op::Max, op(Op::Min, w, constant(127.9961f)), constant(-127.9961f));
        const std::uint32_t diffuse = compare(Op::Greater, x, zero);
        // The power is emitted even where y is not positive; the Select then drops it and takes
        // zero.
        const std::uint32_t specular = select(compare(Op::Greater, y, zero), op(Op::Pow, y, power), zero);
        return {constant(1.0f), select(diffuse, x, zero), select(diffuse, specular, zero), constant(1.0f)};
    }

    // Model 1's expp and logp give four parts; later models' give the one value.
    Components partialExpLog(const DecodedInstruction& ins) {
        const std::uint32_t x = scalar(ins.sources[0]);
        const bool exp = ins.op() == Opcode::Expp;
        if (v_.major >= 2) return splat(exp ? op(Op::Exp2, x) : op(Op::Log2, op(Op::Abs, x)));
        if (exp) {
            const std::uint32_t whole = op(Op::Floor, x);
            // For x = 2.5 the parts are 2^2 = 4, the fraction 0.5, the full 2^2.5 and 1.
            return {op(Op::Exp2, whole), op(Op::Sub, x, whole), op(Op::Exp2, x), constant(1.0f)};
        }
        const std::uint32_t magnitude = op(Op::Abs, x);
        const std::uint32_t exponent = op(Op::Floor, op(Op::Log2, magnitude));
        // For x = 10 the exponent is floor(log2 10) = 3 and the mantissa 10 / 8 = 1.25, followed
        // by the full logarithm and 1.
        return {exponent, op(Op::Div, magnitude, op(Op::Exp2, exponent)), op(Op::Log2, magnitude), constant(1.0f)};
    }

    void texkill(const DecodedInstruction& ins) {
        const Parameter& d = ins.destination;
        // Models 1.x test the set's first three components; later ones the masked ones.
        const std::uint32_t mask = v_.major == 1 ? 0x7u : d.mask;
        // Starts at false and gathers the tests, so one tested component below zero is enough to
        // kill; zero itself is not.
        std::uint32_t any = constantBool(false);
        for (int c = 0; c < 4; ++c)
            if ((mask >> c) & 1u) {
                const std::uint32_t x = registerValue(d.type, resolvedNumber(d), c, *readFrom_);
                any = orB(any, compare(Op::Less, x, constant(0.0f)));
            }
        kill(any);
    }

    // Handles tex and texld, whose operands changed with the versions: model 2 and up name a
    // sampler, while in models 1.x the destination's number is also the texture stage.
    void texld(const DecodedInstruction& ins) {
        const auto& s = ins.sources;
        if (v_.major >= 2) {
            if (ins.controls == texldBias) fail("texldb (a level bias) is not run");
            if (ins.controls != 0 && ins.controls != texldProject) fail("unknown texld variant");
            const int slot = samplerSlot(s[1]);
            std::uint32_t u = source(s[0], 0), vv = source(s[0], 1);
            if (ins.controls == texldProject) {
                // Projected reads divide u and v by the coordinate's w: (2, 4, 0, 4) samples at
                // (0.5, 1).
                const std::uint32_t w = source(s[0], 3);
                u = op(Op::Div, u, w);
                vv = op(Op::Div, vv, w);
            }
            const std::uint32_t texel = sample(slot, u, vv);
            return write(ins, each(ins, [&](int c) { return extract(texel, s[1].component(c)); }));
        }
        const std::uint32_t n = ins.destination.number;
        if (v_.minor == 4) {
            // texld r#, t#: stage # reads at the coordinates, divided by z or w for _dz, _dw.
            Parameter coords = s[0];
            const SourceModifier m = coords.modifier;
            // The modifier is taken off a copy so that source does not refuse it. The divisor must
            // be read without it as well.
            coords.modifier = SourceModifier::None;
            std::uint32_t u = source(coords, 0), vv = source(coords, 1);
            if (m == SourceModifier::Dz || m == SourceModifier::Dw) {
                const std::uint32_t by = source(coords, m == SourceModifier::Dz ? 2 : 3);
                u = op(Op::Div, u, by);
                vv = op(Op::Div, vv, by);
            } else if (m != SourceModifier::None) {
                fail("texld takes only the _dz and _dw modifiers");
            }
            const std::uint32_t texel = sample(ensureSampler(n), u, vv);
            return write(ins, each(ins, [&](int c) { return extract(texel, c); }));
        }
        // tex t#: stage # reads at texture coordinate set #.
        const std::uint32_t texel = sample(ensureSampler(n), inputValue(RegisterType::AddrOrTexture, n, 0),
                                           inputValue(RegisterType::AddrOrTexture, n, 1));
        write(ins, each(ins, [&](int c) { return extract(texel, c); }));
    }

    void collectOutputs() {
        struct Named {
            Semantic semantic;
            int minimum;  // components the binding has at least
        };
        // Turns final register contents into output bindings. Temporaries and other registers that
        // are not outputs of this version get no name and are skipped.
        for (auto& [key, values] : regs_) {
            const auto type = static_cast<RegisterType>(key.first);
            const std::uint32_t number = key.second;
            std::optional<Named> named;
            if (!v_.pixel) {
                if (type == RegisterType::RastOut)
                    named = number == rastPosition ? Named{{"POSITION", 0}, 4}
                            : number == rastFog    ? Named{{"FOG", 0}, 1}
                                                   : Named{{"PSIZE", 0}, 1};
                else if (type == RegisterType::AttrOut)
                    named = Named{{"COLOR", static_cast<int>(number)}, 1};
                else if (type == RegisterType::Output && v_.major < 3)
                    named = Named{{"TEXCOORD", static_cast<int>(number)}, 1};
                else if (type == RegisterType::Output) {
                    const Semantic s = declaredSemantic(key);
                    named = Named{s, s.name == "POSITION" ? 4 : 1};
                }
            } else if (v_.major == 1 ? (type == RegisterType::Temp && number == 0) : type == RegisterType::ColorOut) {
                named = Named{{"COLOR", static_cast<int>(number)}, 4};
            } else if (type == RegisterType::DepthOut) {
                named = Named{{"DEPTH", 0}, 1};
            }
            if (!named) continue;
            // A binding reaches up to the highest written component. If only z of oT0 is written,
            // it has three values, x and y being 0. Position and pixel colour have four in any
            // case.
            int count = named->minimum;
            for (int c = 0; c < 4; ++c)
                if (values[static_cast<std::size_t>(c)] != noValue) count = std::max(count, c + 1);
            // These are single numbers, so just the first component is passed on, even if more
            // were written.
            if (named->semantic.name == "FOG" || named->semantic.name == "PSIZE" || named->semantic.name == "DEPTH")
                count = 1;
            OutputBinding out;
            out.semantic = named->semantic;
            for (int c = 0; c < count; ++c) {
                std::uint32_t x = values[static_cast<std::size_t>(c)];
                // A component never written reads as the platform's default, (0, 0, 0, 1).
                if (x == noValue) x = constant(c == 3 ? 1.0f : 0.0f);
                out.values.push_back(x);
            }
            prog_.outputs.push_back(std::move(out));
        }
        auto writes = [&](const Semantic& s) {
            for (const OutputBinding& o : prog_.outputs)
                if (o.semantic == s) return true;
            return false;
        };
        // What fails from here on concerns the whole program, so the position is cleared. Problems
        // in the constant table, which is applied afterwards, are reported at token 0 without an
        // opcode as well.
        at_ = 0;
        name_ = nullptr;
        if (!v_.pixel && !writes({"POSITION", 0})) fail("the vertex program never writes its position");
        if (v_.pixel && !writes({"COLOR", 0}))
            fail(v_.major == 1 ? "the pixel program never writes r0" : "the pixel program never writes oC0");
    }
};

}  // namespace

std::size_t bytecodeLength(const std::uint32_t* tokens, std::size_t maxTokens, std::string* error) {
    return bytecode::streamLength(tokens, maxTokens, error);
}

// Looks at the version token alone, so it can be asked before anything is decoded. An unknown
// version gives nullopt.
std::optional<ProgramKind> bytecodeKind(std::uint32_t versionToken) {
    const std::optional<bytecode::Version> v = bytecode::decodeVersion(versionToken);
    if (!v) return std::nullopt;
    return v->pixel ? ProgramKind::Pixel : ProgramKind::Vertex;
}

// Returns 0 for a version token that is not recognised.
int bytecodeMajor(std::uint32_t versionToken) {
    const std::optional<bytecode::Version> v = bytecode::decodeVersion(versionToken);
    return v ? v->major : 0;
}

// Decodes and translates in one go. On failure it returns nullopt and, if error is not null,
// leaves the reason there. decoded stays in scope until the end because the translator refers to
// it.
std::optional<Program> programFromBytecode(std::span<const std::uint32_t> tokens, std::string* error) {
    std::optional<bytecode::DecodedShader> decoded = bytecode::decodeShader(tokens, error);
    if (!decoded) return std::nullopt;
    Translator translator(*decoded);
    try {
        return translator.translate();
    } catch (const Failure& f) {
        if (error) {
            *error = "token " + std::to_string(translator.at());
            if (translator.name() != nullptr) *error += std::string(" (") + translator.name() + ")";
            *error += ": " + f.message;
        }
        return std::nullopt;
    }
}

}  // namespace platform::shader

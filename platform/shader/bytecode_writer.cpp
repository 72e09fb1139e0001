// Writes a compiled program (shader_ir.h) as a token stream of models 2 and
// 3. Every IR value gets a place: inputs, uniforms and constants are read
// where they are (v#, c#, def'd registers), computed values get a component
// of a temporary, freed after its last use. Most operations are one
// instruction whose translation is the same IR operation; those the
// instruction set only approximates (division, square roots, floor, the
// logarithms of negative numbers, comparisons in pixel models) are written
// as the usual sequences and make the result inexact; those it lacks are
// refused.
#include "platform/shader/internal/bytecode_format.h"
#include "platform/shader/shader_bytecode.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace platform::shader {
namespace {

using namespace bytecode;

// Thrown wherever the program cannot be written. bytecodeFromProgram catches it and passes the
// message on as the result's error, so nothing in Writer has to return a status, and tokens
// gathered up to that point are dropped with the Writer.
struct Failure {
    std::string message;
};

// Where one scalar lives: a register and a component from 0 to 3 for x to w. A texel takes a whole
// temporary and is held as component 0 of it. release() changes the type to Label to mark a place
// that has been given up.
struct Place {
    RegisterType type = RegisterType::Temp;
    std::uint32_t number = 0;
    int component = 0;
};

// The float's bit pattern, copied with memcpy because reading a float through an integer pointer
// would break the aliasing rules.
std::uint32_t bitsOf(float f) {
    std::uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// Turns one Program into tokens in a single forward pass. Use an instance for one write():
// tokens_, defs_ and the register state are appended to and not cleared. The class keeps a
// reference to the program, which must outlive it.
class Writer {
public:
    explicit Writer(const Program& p) : p_(p) {}

    // Builds the stream in tokens_ and splices the constant definitions in at the end, since
    // literals are discovered while the operations are written. The steps depend on one another:
    // the version comes first, liveness() must have sized places_ before values are placed, and
    // declareInputs() must have filled inputPlaces_ before an Input operation looks itself up.
    WriteResult write() {
        const std::optional<Version> version = versionNamed(p_.profile);
        if (!version || version->major < 2)
            throw Failure{"'" + p_.profile + "' programs are not written as byte code: models 2 and 3 are"};
        v_ = *version;
        if ((v_.pixel) != (p_.kind == ProgramKind::Pixel)) throw Failure{"the program's kind and profile disagree"};
        temps_ = registerCount(v_, RegisterType::Temp);
        // One flag for each temporary component, flat: register r, component c is at r * 4 + c, so
        // r1.z is entry 6.
        used_.assign(static_cast<std::size_t>(temps_) * 4, false);
        // Literals are put in the registers after the uniforms. With three uniform registers, c0
        // to c2, the first literal goes to c3.
        nextConstant_ = p_.uniformRegisterCount;
        tokens_.push_back(encodeVersion(v_));
        writeConstantTable();
        liveness();
        declareInputs();
        // Operands are released only after their reader is written. While value(n) picks a
        // destination its operands are therefore still reserved, so the destination cannot overlap
        // them. Sequences that write the destination and then read an operand again, such as Div
        // and Floor, depend on this order.
        for (std::size_t n = 0; n < p_.code.size(); ++n) {
            value(n);
            release(n);
        }
        writeOutputs();
        // The definitions go first, as the platform's compilers put them.
        std::vector<std::uint32_t> out(tokens_.begin(), tokens_.begin() + static_cast<std::ptrdiff_t>(headerEnd_));
        // Each definition is the instruction token, a destination with all four components, and
        // four floats as raw bits. Components no literal took are written as zero bits. The map
        // keeps the registers in ascending order.
        for (const auto& [reg, values] : defs_) {
            out.push_back(instructionToken(Opcode::Def, 5));
            out.push_back(destinationToken(RegisterType::Const, reg, 0xF));
            for (int c = 0; c < 4; ++c) out.push_back(values.count(c) ? values.at(c) : 0u);
        }
        // The program's body follows, that is everything written after the declarations.
        // headerEnd_ must still point just past them, which is why writeOutputs() moves it when it
        // inserts more.
        out.insert(out.end(), tokens_.begin() + static_cast<std::ptrdiff_t>(headerEnd_), tokens_.end());
        out.push_back(endToken);
        WriteResult result;
        result.success = true;
        result.exact = exact_;
        result.tokens = std::move(out);
        return result;
    }

private:
    const Program& p_;
    Version v_;
    int temps_ = 0;
    // Set while a temporary's component holds a live value or a scratch result.
    std::vector<bool> used_;
    std::vector<std::uint32_t> tokens_;
    // An index into tokens_, so anything inserted before it has to advance it by the number of
    // tokens inserted.
    std::size_t headerEnd_ = 0;  // where the definitions go
    // Indexed by IR value. Empty until value() places it, and left empty by operations without a
    // result such as Kill.
    std::vector<std::optional<Place>> places_;
    std::vector<std::size_t> owner_;  // the value whose temporary a value lives in
    // Index of the last instruction that reads a value, directly or through an alias. Zero means
    // nothing reads it, and the code's length means an output does. Only entries of owners are
    // kept up to date.
    std::vector<std::size_t> lastUse_;
    std::map<std::uint32_t, std::map<int, std::uint32_t>> defs_;  // register -> component -> bits
    std::map<std::uint32_t, Place> constants_;                    // bits -> place
    // The next unused constant register. Scalars are packed into the register just before it.
    int nextConstant_ = 0;
    // The next free component in register nextConstant_ - 1. Four means that register takes no
    // more scalars, which is also the state at the start, so the first literal opens a register of
    // its own.
    int constantFill_ = 4;
    // Starts true and is only ever cleared: one approximated operation makes the whole result
    // inexact.
    bool exact_ = true;

    [[noreturn]] static void fail(const std::string& what) { throw Failure{what}; }

    // ---- places ----
    Place constant(float f) {
        // Literals are shared by bit pattern and not by value, so 0.0 and -0.0 get separate
        // places, and a NaN, which is unequal to itself, can still be found again.
        const std::uint32_t bits = bitsOf(f);
        auto it = constants_.find(bits);
        if (it != constants_.end()) return it->second;
        if (constantFill_ == 4) {
            if (nextConstant_ >= registerCount(v_, RegisterType::Const))
                fail("the program's constants do not fit in " + versionName(v_) + "'s constant registers");
            ++nextConstant_;
            constantFill_ = 0;
        }
        // Scalars fill a register from x to w. If c3 is the first free register, the literals 1.0,
        // 0.0 and 2.0 become c3.x, c3.y and c3.z, and a fifth distinct literal opens c4.
        const Place place{RegisterType::Const, static_cast<std::uint32_t>(nextConstant_ - 1), constantFill_++};
        defs_[place.number][place.component] = bits;
        return constants_[bits] = place;
    }
    // Four values that must sit together in one register, in order. They are not entered in
    // constants_, so scalar literals do not share them.
    Place constantRegister(const float (&values)[4]) {
        if (nextConstant_ >= registerCount(v_, RegisterType::Const))
            fail("the program's constants do not fit in " + versionName(v_) + "'s constant registers");
        const auto reg = static_cast<std::uint32_t>(nextConstant_++);
        // Closes the register to scalars. constant() fills register nextConstant_ - 1, which is
        // now this one, and would otherwise overwrite its components. Components still free in the
        // previous scalar register stay unused.
        constantFill_ = 4;
        for (int c = 0; c < 4; ++c) defs_[reg][c] = bitsOf(values[c]);
        return Place{RegisterType::Const, reg, 0};
    }

    // Takes the lowest free component, so scalars pack together: the first four live values share
    // r0. This tends to keep higher registers whole for allocateRegister().
    Place allocate() {
        for (std::size_t k = 0; k < used_.size(); ++k)
            if (!used_[k]) {
                used_[k] = true;
                return Place{RegisterType::Temp, static_cast<std::uint32_t>(k / 4), static_cast<int>(k % 4)};
            }
        fail("the program needs more than the " + std::to_string(temps_) + " temporaries of " + versionName(v_));
    }
    // A whole register (texture reads, sincos, coordinates).
    Place allocateRegister() {
        // Needs four free components in the same register. Free components scattered over several
        // registers do not help, so this can fail while allocate() would still succeed.
        for (int r = 0; r < temps_; ++r) {
            const auto base = static_cast<std::size_t>(r) * 4;
            if (!used_[base] && !used_[base + 1] && !used_[base + 2] && !used_[base + 3]) {
                for (int c = 0; c < 4; ++c) used_[base + static_cast<std::size_t>(c)] = true;
                return Place{RegisterType::Temp, static_cast<std::uint32_t>(r), 0};
            }
        }
        fail("the program needs more than the " + std::to_string(temps_) + " temporaries of " + versionName(v_));
    }
    // Accepts any place. Constants, inputs and places already marked as spent have another type
    // and are passed over, so callers need not ask where a value lives.
    void free(const Place& place) {
        if (place.type == RegisterType::Temp)
            used_[place.number * 4 + static_cast<std::uint32_t>(place.component)] = false;
    }
    // Releases a whole temporary, or all but component keep. Unlike free() it does not look at a
    // place's type, so the caller must know that the number is a temporary's.
    void freeRegister(std::uint32_t reg, int keep = -1) {
        for (int c = 0; c < 4; ++c)
            if (c != keep) used_[reg * 4 + static_cast<std::uint32_t>(c)] = false;
    }

    // Finds out how long each value's temporary must stay reserved. Some values are only another
    // name for a part or the whole of an earlier one, so reads are counted against the value that
    // owns the temporary. For a Sample at 5, an Extract of it at 6 and an Add reading that at 9,
    // the last use of value 5 is 9.
    void liveness() {
        const std::size_t n = p_.code.size();
        places_.assign(n, std::nullopt);
        owner_.resize(n);
        lastUse_.assign(n, 0);
        for (std::size_t k = 0; k < n; ++k) owner_[k] = k;
        for (std::size_t k = 0; k < n; ++k) {
            const Instruction& ins = p_.code[k];
            // These are the cases in which value() copies the operand's place instead of
            // allocating one. The two must agree: an operation that shares a temporary without
            // being listed here would see it freed and reused while still being read.
            const bool alias = ins.op == Op::Extract || (ins.op == Op::Convert && ins.type == ValueType::Float &&
                                                         p_.code[ins.args[0]].type != ValueType::Float);
            // Operands come earlier, so their owner is already settled, and a chain of aliases
            // leads straight to the value that holds the temporary.
            if (alias) owner_[k] = owner_[ins.args[0]];
            for (std::uint32_t a : ins.args)
                if (a != noValue) lastUse_[owner_[a]] = std::max(lastUse_[owner_[a]], k);
        }
        // The code's length is one past the last instruction, an index release() is not called
        // with. Values that are written out therefore keep their temporaries until writeOutputs()
        // has moved them.
        for (const OutputBinding& o : p_.outputs)
            for (std::uint32_t value : o.values) lastUse_[owner_[value]] = n;
    }

    // Temporaries whose values are not read after instruction n.
    void release(std::size_t n) {
        const Instruction& ins = p_.code[n];
        for (std::uint32_t a : ins.args) {
            if (a == noValue) continue;
            const std::size_t o = owner_[a];
            // The comparison uses the owner's last use, so reading one component of a texel does
            // not free the register while another component is still needed.
            if (lastUse_[o] != n || !places_[o]) continue;
            if (p_.code[o].type == ValueType::Texel)
                freeRegister(places_[o]->number);
            else
                free(*places_[o]);
            places_[o]->type = RegisterType::Label;  // spent: never freed twice
        }
        // A value nothing reads (a kill's condition aside) frees its place at once.
        if (lastUse_[n] == 0 && places_[n] && owner_[n] == n && ins.op != Op::Kill) {
            if (ins.type == ValueType::Texel)
                freeRegister(places_[n]->number);
            else
                free(*places_[n]);
            places_[n]->type = RegisterType::Label;
        }
    }

    // The place of a value that has already been written. The failure covers operands that produce
    // no place.
    Place placeOf(std::uint32_t value) const {
        const std::optional<Place>& p = places_[value];
        if (!p) fail("value %" + std::to_string(value) + " has no place");
        return *p;
    }

    // ---- tokens ----
    std::uint32_t source(const Place& p, SourceModifier m = SourceModifier::None) const {
        // Multiplying by 0x55 repeats the two-bit component in all four swizzle fields: component
        // 2 gives 0xAA, which is .zzzz. Each operand is thus one scalar, whichever component the
        // destination writes.
        return sourceToken(p.type, p.number, static_cast<std::uint32_t>(p.component) * 0x55u, m);
    }
    std::uint32_t destination(const Place& p, bool saturate = false) const {
        // A write mask of a single bit, so the other three components, which may hold unrelated
        // live values, are left alone: component 3 gives mask 8, w.
        return destinationToken(p.type, p.number, 1u << p.component, saturate ? resultSaturate : 0u);
    }
    // The instruction token carries the number of operand tokens after it, taken here from the
    // list, so the two cannot disagree.
    void emit(Opcode op, std::initializer_list<std::uint32_t> operands, std::uint32_t controls = 0) {
        tokens_.push_back(instructionToken(op, static_cast<std::uint32_t>(operands.size()), controls));
        tokens_.insert(tokens_.end(), operands.begin(), operands.end());
    }

    // ---- the program's shape ----
    // The uniforms and samplers by name, when every binding is a whole
    // parameter (a structure's members share a name and have no entry).
    void writeConstantTable() {
        // The table is all or nothing as far as uniforms go: one that cannot be described ends the
        // function with nothing written. That is not a failure, since the instructions do not
        // depend on the table.
        std::vector<ConstantEntry> entries;
        for (const UniformBinding& u : p_.uniforms) {
            for (const ConstantEntry& e : entries)
                if (e.name == u.name) return;
            if (u.offset != 0 || u.firstRegister < 0 || u.registerCount <= 0) return;
            entries.push_back({u.name, RegisterSet::Float4, static_cast<std::uint32_t>(u.firstRegister),
                               static_cast<std::uint32_t>(u.registerCount), u.rows, u.columns, u.elements});
        }
        // Samplers without a name or a slot are skipped one by one, and the rest of the table is
        // kept.
        for (const SamplerBinding& sb : p_.samplers)
            if (!sb.name.empty() && sb.slot >= 0)
                entries.push_back({sb.name, RegisterSet::Sampler, static_cast<std::uint32_t>(sb.slot), 1, 1, 1, 1});
        if (entries.empty()) return;
        const std::vector<std::uint32_t> table = encodeConstantTable(entries, versionName(v_));
        // A comment's length has to fit in 15 bits of its token. A longer table is left out rather
        // than cut short.
        if (table.size() > 0x7FFF) return;
        tokens_.push_back(static_cast<std::uint32_t>(Opcode::Comment) |
                          (static_cast<std::uint32_t>(table.size()) << commentLengthShift));
        tokens_.insert(tokens_.end(), table.begin(), table.end());
    }

    // Looks a semantic up by comparing it with each usage's name. The match is exact, including
    // case, and an unknown name gives no value, which callers turn into a failure.
    static std::optional<Usage> usageNamed(const std::string& name) {
        for (int u = 0; u < usageCount; ++u)
            if (name == usageName(static_cast<std::uint32_t>(u))) return static_cast<Usage>(u);
        return std::nullopt;
    }

    void declare(RegisterType type, std::uint32_t number, std::uint32_t mask, std::uint32_t usage,
                 std::uint32_t index) {
        emit(Opcode::Dcl, {parameterBit | usage | (index << usageIndexShift), destinationToken(type, number, mask)});
    }

    // Needed because the two can differ: in pixel model 2 the semantic decides the register, so IR
    // register 3 bound to TEXCOORD1 is read from t1.
    std::map<int, Place> inputPlaces_;  // IR input register -> its register (component 0)

    void declareInputs() {
        headerEnd_ = tokens_.size();
        // Input operations number scalars, four to a register: index 9 is register 2, component y.
        // An index beyond the input registers marks nothing here and is refused later, when
        // value() finds no binding for it.
        std::vector<bool> read(static_cast<std::size_t>(p_.inputRegisterCount), false);
        for (const Instruction& ins : p_.code)
            if (ins.op == Op::Input && ins.index / 4 < read.size()) read[ins.index / 4] = true;
        for (const InputBinding& in : p_.inputs) {
            // Inputs the program declares and never reads are left out.
            if (in.reg < 0 || static_cast<std::size_t>(in.reg) >= read.size() ||
                !read[static_cast<std::size_t>(in.reg)])
                continue;
            const int components = std::clamp(in.components, 1, 4);
            // Pixel inputs declare just the components they have, so two components give mask 3,
            // xy. Vertex inputs declare all four.
            const std::uint32_t mask = v_.pixel ? (1u << components) - 1u : 0xFu;
            Place place;
            // Model 2 pixel programs have fixed registers for interpolated values: colours in v0
            // and v1, texture coordinates in t0 to t7. The semantic's index picks the register,
            // and the declaration carries no usage.
            if (v_.pixel && v_.major == 2) {
                if (in.semantic.name == "COLOR" && in.semantic.index < 2)
                    place = Place{RegisterType::Input, static_cast<std::uint32_t>(in.semantic.index), 0};
                else if (in.semantic.name == "TEXCOORD" && in.semantic.index < 8)
                    place = Place{RegisterType::AddrOrTexture, static_cast<std::uint32_t>(in.semantic.index), 0};
                else
                    fail("a " + versionName(v_) + " program cannot read " + in.semantic.name +
                         std::to_string(in.semantic.index));
                declare(place.type, place.number, mask, 0, 0);
            } else {
                // Vertex programs and model 3 pixel programs keep the IR's register number and
                // state the meaning as a usage and an index in the declaration. The index has four
                // bits there, hence the limit of 15.
                const std::optional<Usage> usage = usageNamed(in.semantic.name);
                if (!usage || in.semantic.index > 15)
                    fail("no input usage for " + in.semantic.name + std::to_string(in.semantic.index));
                if (in.reg >= registerCount(v_, RegisterType::Input))
                    fail("input register " + std::to_string(in.reg) + " is beyond " + versionName(v_) + "'s inputs");
                place = Place{RegisterType::Input, static_cast<std::uint32_t>(in.reg), 0};
                declare(place.type, place.number, mask, static_cast<std::uint32_t>(*usage),
                        static_cast<std::uint32_t>(in.semantic.index));
            }
            inputPlaces_[in.reg] = place;
        }
        for (const SamplerBinding& s : p_.samplers) {
            // Checked before the test for reads, so a slot the model does not have refuses the
            // program even when no operation samples it.
            if (s.slot < 0 || s.slot >= registerCount(v_, RegisterType::Sampler))
                fail("sampler slot " + std::to_string(s.slot) + " does not exist in " + versionName(v_));
            bool read = false;
            for (const Instruction& ins : p_.code)
                read = read || ((ins.op == Op::Sample || ins.op == Op::SampleLod) &&
                                ins.index == static_cast<std::uint32_t>(s.slot));
            if (!read) continue;
            emit(Opcode::Dcl, {parameterBit | (static_cast<std::uint32_t>(SamplerType::Texture2D) << samplerTypeShift),
                               destinationToken(RegisterType::Sampler, static_cast<std::uint32_t>(s.slot), 0xF)});
        }
        // The definitions go before the declarations' end: here.
        headerEnd_ = tokens_.size();
    }

    // ---- operations ----
    Place result(std::size_t n) {
        const Place p = allocate();
        places_[n] = p;
        return p;
    }

    // One instruction with one operand. The modifier changes the operand as it is read, and
    // saturate clamps the result to the range 0 to 1 as it is written.
    void unary(std::size_t n, Opcode op, SourceModifier m = SourceModifier::None, bool saturate = false) {
        const Place a = placeOf(p_.code[n].args[0]);
        const Place d = result(n);
        emit(op, {destination(d, saturate), source(a, m)});
    }
    void binary(std::size_t n, Opcode op, bool swap = false) {
        Place a = placeOf(p_.code[n].args[0]), b = placeOf(p_.code[n].args[1]);
        if (swap) std::swap(a, b);
        const Place d = result(n);
        emit(op, {destination(d), source(a), source(b)});
    }

    // A float 1 or 0 for a comparison of a and b.
    void comparison(std::size_t n) {
        const Instruction& ins = p_.code[n];
        const Place a = placeOf(ins.args[0]), b = placeOf(ins.args[1]);
        const Place one = constant(1.0f), zero = constant(0.0f);
        const Place d = result(n);
        if (!v_.pixel) {
            // slt and sge write 1 or 0 themselves, so the four orderings need one instruction
            // each. Swapping the operands gives the other two: a > b is b < a, and a <= b is b >=
            // a.
            switch (ins.op) {
            case Op::Less: return emit(Opcode::Slt, {destination(d), source(a), source(b)});
            case Op::Greater: return emit(Opcode::Slt, {destination(d), source(b), source(a)});
            case Op::GreaterEqual: return emit(Opcode::Sge, {destination(d), source(a), source(b)});
            case Op::LessEqual: return emit(Opcode::Sge, {destination(d), source(b), source(a)});
            default: {
                // Equal: both orders hold; NotEqual: not that.
                const Place t = allocate();
                // For 3 and 5 the first test gives 0 and the second 1, so their product is 0. For
                // equal values both give 1. The scratch component is needed because both results
                // must exist at once.
                emit(Opcode::Sge, {destination(t), source(a), source(b)});
                emit(Opcode::Sge, {destination(d), source(b), source(a)});
                emit(Opcode::Mul, {destination(d), source(d), source(t)});
                if (ins.op == Op::NotEqual) emit(Opcode::Mov, {destination(d), source(d, SourceModifier::Comp)});
                free(t);
                return;
            }
            }
        }
        // Pixel models compare by the sign of a difference, which differs
        // from the comparison where the difference is NaN (infinities of one sign).
        exact_ = false;
        const Place t = allocate();
        // cmp takes its second operand where the first is at least 0 and its third otherwise, so
        // each ordering is turned into a difference tested against zero. Less shares its
        // difference with GreaterEqual, and Greater with LessEqual, since each is the other's
        // opposite.
        switch (ins.op) {
        case Op::GreaterEqual:
        case Op::Less: emit(Opcode::Sub, {destination(t), source(a), source(b)}); break;
        case Op::LessEqual:
        case Op::Greater: emit(Opcode::Sub, {destination(t), source(b), source(a)}); break;
        default:
            emit(Opcode::Sub, {destination(t), source(a), source(b)});
            // Squaring removes the sign, so the negated square is at least 0 only where it is
            // zero. For 2 and 5 the square is 9, and -9 selects the third operand: 0 for Equal, 1
            // for NotEqual.
            emit(Opcode::Mul, {destination(t), source(t), source(t)});
            emit(Opcode::Cmp,
                 {destination(d), source(t, SourceModifier::Neg), ins.op == Op::Equal ? source(one) : source(zero),
                  ins.op == Op::Equal ? source(zero) : source(one)});
            free(t);
            return;
        }
        // Decides which way round the 1 and 0 go. For 2 < 5 the difference is -3, so cmp takes its
        // third operand, which is 1 for Less. For 5 < 5 it is 0 and cmp takes the second, 0.
        const bool atLeast = ins.op == Op::GreaterEqual || ins.op == Op::LessEqual;
        emit(Opcode::Cmp,
             {destination(d), source(t), atLeast ? source(one) : source(zero), atLeast ? source(zero) : source(one)});
        free(t);
    }

    // Places value n and writes its instructions. The first switch holds the cases that mostly
    // need no instruction, because the value can be read where it already is. The second handles
    // operations that compute something, after integer results have been refused.
    void value(std::size_t n) {
        const Instruction& ins = p_.code[n];
        switch (ins.op) {
        case Op::Const: {
            float f = ins.constFloat;
            if (ins.type == ValueType::Bool) f = ins.constBool ? 1.0f : 0.0f;
            if (ins.type == ValueType::Int) {
                f = static_cast<float>(ins.constInt);
                // Integers are carried as floats, and one that does not survive the trip back
                // makes the result inexact: 16777217 becomes 16777216.
                if (static_cast<std::int32_t>(f) != ins.constInt) exact_ = false;
            }
            places_[n] = constant(f);
            return;
        }
        case Op::Input: {
            auto it = inputPlaces_.find(static_cast<int>(ins.index / 4));
            if (it == inputPlaces_.end()) fail("input register " + std::to_string(ins.index / 4) + " has no binding");
            // The binding supplies the register and the scalar index the component, so index 9
            // reads component y of wherever IR register 2 was put.
            places_[n] = Place{it->second.type, it->second.number, static_cast<int>(ins.index % 4)};
            return;
        }
        case Op::Uniform:
            places_[n] = Place{RegisterType::Const, ins.index / 4, static_cast<int>(ins.index % 4)};
            return;
        case Op::Extract: {
            const Place t = placeOf(ins.args[0]);
            // No instruction: the value is a component of the texel's own register. liveness()
            // counts its reads against the texel, so the register stays reserved.
            places_[n] = Place{t.type, t.number, static_cast<int>(ins.index)};
            return;
        }
        case Op::Convert: {
            const ValueType from = p_.code[ins.args[0]].type;
            if (ins.type == ValueType::Float && from != ValueType::Float) {
                places_[n] = placeOf(ins.args[0]);  // bools are 1 and 0 already, integers their floats
                return;
            }
            if (ins.type == ValueType::Bool) {
                // x != 0, as x * x > 0 (which NaN and tiny x fail): inexact.
                const Place a = placeOf(ins.args[0]);
                const Place d = result(n);
                const Place one = constant(1.0f), zero = constant(0.0f);
                const Place t = allocate();
                emit(Opcode::Mul, {destination(t), source(a), source(a)});
                emit(Opcode::Cmp, {destination(d), source(t, SourceModifier::Neg), source(zero), source(one)});
                free(t);
                exact_ = false;
                return;
            }
            fail("conversions to integers are not written as byte code");
        }
        default: break;
        }
        // This looks at the result's type. Integer literals were placed above, and comparing them
        // gives a bool, so they can still be compared or converted to float.
        if (ins.type == ValueType::Int) fail("integer operations are not written as byte code");
        switch (ins.op) {
        case Op::Add: return binary(n, Opcode::Add);
        case Op::Sub: return binary(n, Opcode::Sub);
        case Op::Mul: return binary(n, Opcode::Mul);
        case Op::Min: return binary(n, Opcode::Min);
        case Op::Max: return binary(n, Opcode::Max);
        case Op::Neg: return unary(n, Opcode::Mov, SourceModifier::Neg);
        case Op::Abs: return unary(n, Opcode::Abs);
        case Op::Frac: return unary(n, Opcode::Frc);
        case Op::Saturate: return unary(n, Opcode::Mov, SourceModifier::None, true);
        case Op::Exp2: return unary(n, Opcode::Exp);
        // With bools held as 1 and 0, the product is 1 only when both are, and the maximum below
        // is 1 when either is. A sum would not do for Or, as 1 + 1 would leave the range the other
        // operations expect.
        case Op::And: return binary(n, Opcode::Mul);
        case Op::Or: return binary(n, Opcode::Max);
        case Op::Not: return unary(n, Opcode::Mov, SourceModifier::Comp);
        case Op::Rsqrt:
            exact_ = false;  // rsq reads the magnitude
            return unary(n, Opcode::Rsq);
        case Op::Log2:
            exact_ = false;  // log reads the magnitude
            return unary(n, Opcode::Log);
        case Op::Pow:
            exact_ = false;  // pow's base is a magnitude
            return binary(n, Opcode::Pow);
        case Op::Div: {
            exact_ = false;
            const Place a = placeOf(ins.args[0]), b = placeOf(ins.args[1]);
            const Place d = result(n);
            // The destination doubles as scratch for the reciprocal. That works because it is
            // never the component a lives in, a being still reserved: 6 / 4 becomes 0.25, then 6 *
            // 0.25 = 1.5.
            emit(Opcode::Rcp, {destination(d), source(b)});
            emit(Opcode::Mul, {destination(d), source(a), source(d)});
            return;
        }
        case Op::Sqrt: {
            exact_ = false;
            const Place a = placeOf(ins.args[0]);
            const Place d = result(n);
            // The reciprocal of the reciprocal root: for 4, rsq gives 0.5 and rcp gives 2.
            emit(Opcode::Rsq, {destination(d), source(a)});
            emit(Opcode::Rcp, {destination(d), source(d)});
            return;
        }
        case Op::Floor:
        case Op::Ceil: {
            // floor(x) = x - frc(x); ceil(x) = x + frc(-x).
            exact_ = false;
            const Place a = placeOf(ins.args[0]);
            const Place d = result(n);
            const bool ceil = ins.op == Op::Ceil;
            // frc gives x - floor(x), which is not negative even for negative x. The floor of
            // -1.25 is -1.25 - 0.75 = -2, and the ceiling of 2.25 is 2.25 + frc(-2.25) = 2.25 +
            // 0.75 = 3.
            emit(Opcode::Frc, {destination(d), source(a, ceil ? SourceModifier::Neg : SourceModifier::None)});
            emit(Opcode::Add,
                 {destination(d), source(a), source(d, ceil ? SourceModifier::None : SourceModifier::Neg)});
            return;
        }
        case Op::Exp:
        case Op::Log: {
            exact_ = false;
            const Place a = placeOf(ins.args[0]);
            const Place d = result(n);
            if (ins.op == Op::Exp) {
                // The instructions work in base 2, so e^x is written as 2^(x * log2(e)): for x = 1
                // that is 2^1.4427, about 2.718. Log goes the other way and scales log2(x) by
                // ln(2), so log(8) is 3 * 0.6931, about 2.079.
                emit(Opcode::Mul, {destination(d), source(a), source(constant(1.44269504f))});
                emit(Opcode::Exp, {destination(d), source(d)});
            } else {
                emit(Opcode::Log, {destination(d), source(a)});
                emit(Opcode::Mul, {destination(d), source(d), source(constant(0.693147181f))});
            }
            return;
        }
        case Op::Sin:
        case Op::Cos: {
            const Place a = placeOf(ins.args[0]);
            // sincos has fixed places for its results, the cosine in x and the sine in y, so a
            // component picked by allocate() would not do. A wholly free register is taken for the
            // instruction.
            const Place r = allocateRegister();
            const int keep = ins.op == Op::Cos ? 0 : 1;
            const std::uint32_t mask = 1u << keep;
            if (v_.major >= 3) {
                emit(Opcode::SinCos, {destinationToken(RegisterType::Temp, r.number, mask), source(a)});
            } else {
                // The two constant operands models 2 ask for: the series' coefficients.
                static const float first[4] = {-1.5500992e-006f, -2.1701389e-005f, 0.0026041667f, 0.00026041668f};
                static const float second[4] = {-0.020833334f, -0.12500000f, 1.0f, 0.50000000f};
                // Defined once, on the first sine or cosine, and shared by later ones, so the two
                // registers are spent only in programs that need them.
                if (!sinCosConstants_)
                    sinCosConstants_ = {constantRegister(first).number, constantRegister(second).number};
                emit(Opcode::SinCos, {destinationToken(RegisterType::Temp, r.number, mask), source(a),
                                      sourceToken(RegisterType::Const, sinCosConstants_->first),
                                      sourceToken(RegisterType::Const, sinCosConstants_->second)});
            }
            // The three components that hold no result go back to the pool. The value then owns a
            // single component, which release() frees like any other scalar.
            freeRegister(r.number, keep);
            places_[n] = Place{RegisterType::Temp, r.number, keep};
            return;
        }
        case Op::Select: {
            // c ? a : b with c one or zero: cmp takes b where -c >= 0.
            const Place c = placeOf(ins.args[0]), a = placeOf(ins.args[1]), b = placeOf(ins.args[2]);
            const Place d = result(n);
            if (v_.pixel) {
                // With c = 1, -1 is below zero and cmp takes a. With c = 0 the operand is at least
                // zero and it takes b.
                emit(Opcode::Cmp, {destination(d), source(c, SourceModifier::Neg), source(b), source(a)});
            } else if (v_.atLeast(2, 1)) {
                // The predicate: p0.x = c > 0, then b, and a where it holds.
                emit(Opcode::Setp, {destinationToken(RegisterType::Predicate, 0, 1), source(c), source(constant(0.0f))},
                     static_cast<std::uint32_t>(Comparison::Gt));
                // b is written unconditionally and then overwritten by a where the predicate
                // holds. a is still intact at that point because the destination is a different
                // component.
                emit(Opcode::Mov, {destination(d), source(b)});
                // Put together by hand because the predicate changes the layout: the instruction
                // token gets predicatedBit, and the predicate's own token stands between
                // destination and source and counts towards the length of 3.
                tokens_.push_back(instructionToken(Opcode::Mov, 3) | predicatedBit);
                tokens_.push_back(destination(d));
                tokens_.push_back(sourceToken(RegisterType::Predicate, 0, 0));
                tokens_.push_back(source(a));
            } else {
                // vs_2_0 has neither cmp nor predicates: b + c * (a - b) is exact only for finite a and b.
                exact_ = false;
                // With c = 0 and an infinite a, the product 0 * (a - b) is NaN under IEEE rules,
                // where a true selection would give b.
                emit(Opcode::Lrp, {destination(d), source(c), source(a), source(b)});
            }
            return;
        }
        case Op::Less:
        case Op::LessEqual:
        case Op::Greater:
        case Op::GreaterEqual:
        case Op::Equal:
        case Op::NotEqual: return comparison(n);
        case Op::Ddx:
        case Op::Ddy:
            if (!v_.atLeast(2, 1)) fail("derivatives need ps_2_x or ps_3_0, not " + versionName(v_));
            return unary(n, ins.op == Op::Ddx ? Opcode::Dsx : Opcode::Dsy);
        case Op::Sample:
        case Op::SampleLod: {
            const bool lod = ins.op == Op::SampleLod;
            if (lod && v_.major < 3) fail("texture reads at an explicit level need model 3, not " + versionName(v_));
            if (!v_.pixel && v_.major < 3) fail("vertex programs read textures from model 3 on");
            // The texture instruction takes its coordinates from one register, while u and v may
            // live in any two components, so they are gathered into a scratch register first.
            const Place coords = allocateRegister();
            const Place u = placeOf(ins.args[0]), vv = placeOf(ins.args[1]);
            emit(Opcode::Mov, {destinationToken(RegisterType::Temp, coords.number, 1), source(u)});
            emit(Opcode::Mov, {destinationToken(RegisterType::Temp, coords.number, 2), source(vv)});
            // texldl takes the level from the coordinates' w component, mask 8.
            if (lod)
                emit(Opcode::Mov,
                     {destinationToken(RegisterType::Temp, coords.number, 8), source(placeOf(ins.args[2]))});
            // Freed before the texel is allocated, so the texel lands in the same register and a
            // read needs one whole temporary rather than two. The instruction reads its
            // coordinates before it writes the result.
            freeRegister(coords.number);
            const Place texel = allocateRegister();
            places_[n] = texel;
            emit(lod ? Opcode::TexLdl : Opcode::Tex,
                 {destinationToken(RegisterType::Temp, texel.number, 0xF),
                  sourceToken(RegisterType::Temp, coords.number), sourceToken(RegisterType::Sampler, ins.index)});
            return;
        }
        case Op::Kill: {
            if (!v_.pixel) fail("a vertex program cannot kill");
            const Place c = placeOf(ins.args[0]);
            const Place t = allocate();
            // texkill discards the pixel where a component is below zero. A condition of 1 becomes
            // -1 and kills, and 0 stays at zero and does not.
            emit(Opcode::Mov, {destination(t), source(c, SourceModifier::Neg)});
            emit(Opcode::TexKill, {destinationToken(RegisterType::Temp, t.number, 1u << t.component)});
            free(t);
            return;
        }
        default: fail(std::string("'") + opName(ins.op) + "' has no instruction sequence in byte code");
        }
    }

    // Names for the message about operations without a sequence. Those listed are ones value()
    // does not handle; anything else falls back to a general word.
    static const char* opName(Op op) {
        switch (op) {
        case Op::Tan: return "tan";
        case Op::Asin: return "asin";
        case Op::Acos: return "acos";
        case Op::Atan: return "atan";
        case Op::Atan2: return "atan2";
        case Op::Sinh: return "sinh";
        case Op::Cosh: return "cosh";
        case Op::Tanh: return "tanh";
        case Op::Round: return "round";
        case Op::Mod: return "fmod";
        default: return "operation";
        }
    }

    // The numbers of the two coefficient registers, empty until a model 2 program first needs a
    // sine or cosine.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> sinCosConstants_;

    // Moves the finished values to the output registers. It runs after the last operation, which
    // is why liveness() keeps the values written here reserved to the end.
    void writeOutputs() {
        for (const OutputBinding& o : p_.outputs) {
            const Semantic& s = o.semantic;
            Place place;
            if (v_.pixel) {
                if (s.name == "COLOR" && s.index < 4)
                    place = Place{RegisterType::ColorOut, static_cast<std::uint32_t>(s.index), 0};
                else if (s.name == "DEPTH" && s.index == 0)
                    place = Place{RegisterType::DepthOut, 0, 0};
                else
                    fail("a pixel program cannot write " + s.name + std::to_string(s.index));
            } else if (v_.major == 3) {
                const std::optional<Usage> usage = usageNamed(s.name);
                // Model 3 vertex outputs are general registers, so an output's position in the
                // list becomes its number, and twelve are available. The meaning is given by a
                // declaration.
                const auto reg = static_cast<std::uint32_t>(&o - p_.outputs.data());
                if (!usage || s.index > 15 || reg >= 12)
                    fail("no output register for " + s.name + std::to_string(s.index));
                place = Place{RegisterType::Output, reg, 0};
                const std::uint32_t mask = (1u << std::min<std::size_t>(4, o.values.size())) - 1u;
                std::vector<std::uint32_t> dcl = {instructionToken(Opcode::Dcl, 2),
                                                  parameterBit | static_cast<std::uint32_t>(*usage) |
                                                      (static_cast<std::uint32_t>(s.index) << usageIndexShift),
                                                  destinationToken(RegisterType::Output, reg, mask)};
                // Outputs are handled after the body is written, but their declarations belong
                // with the others, so they are inserted there. Advancing headerEnd_ keeps them in
                // order and keeps the definitions behind them. The body's tokens shift, which is
                // harmless as no other position in tokens_ is stored.
                tokens_.insert(tokens_.begin() + static_cast<std::ptrdiff_t>(headerEnd_), dcl.begin(), dcl.end());
                headerEnd_ += dcl.size();
            } else if (s.name == "POSITION" && s.index == 0) {
                place = Place{RegisterType::RastOut, rastPosition, 0};
            } else if (s.name == "FOG" && s.index == 0) {
                place = Place{RegisterType::RastOut, rastFog, 0};
            } else if (s.name == "PSIZE" && s.index == 0) {
                place = Place{RegisterType::RastOut, rastPointSize, 0};
            } else if (s.name == "COLOR" && s.index < 2) {
                place = Place{RegisterType::AttrOut, static_cast<std::uint32_t>(s.index), 0};
            } else if (s.name == "TEXCOORD" && s.index < 8) {
                place = Place{RegisterType::Output, static_cast<std::uint32_t>(s.index), 0};
            } else {
                fail("a " + versionName(v_) + " program cannot write " + s.name + std::to_string(s.index));
            }
            // One move for each component, because the values were allocated separately and may
            // lie in different registers. Values after the fourth are ignored.
            for (std::size_t c = 0; c < o.values.size() && c < 4; ++c) {
                const Place from = placeOf(o.values[c]);
                emit(Opcode::Mov, {destinationToken(place.type, place.number, 1u << c), source(from)});
            }
        }
    }
};

}  // namespace

// The entry point. Failures come back as a message in the result. Exceptions other than Failure,
// such as a failed allocation, pass through to the caller.
WriteResult bytecodeFromProgram(const Program& program) {
    // Has to come first: Writer uses operand numbers as indices into its tables without checking
    // their range.
    const std::string problem = verifyProgram(program);
    if (!problem.empty()) {
        WriteResult bad;
        bad.error = "the program is malformed: " + problem;
        return bad;
    }
    try {
        return Writer(program).write();
    } catch (const Failure& f) {
        WriteResult bad;
        bad.error = f.message;
        return bad;
    }
}

}  // namespace platform::shader

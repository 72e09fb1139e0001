// The batch executor: build() turns a verified program into a flat plan of
// steps over rows of batchLanes values, and run() walks that plan once per
// batch. Values that depend only on constants are folded at build time,
// values that depend only on uniforms are computed once per batch as scalars,
// and everything else runs lane-parallel in reused scratch rows.
#include "platform/shader/shader_executor.h"

#include "platform/shader/internal/executor_kernels.h"
#include "platform/shader/internal/ir_ops.h"
#include "platform/shader/shader_interpreter.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace platform::shader {
namespace {

using namespace internal;
using namespace internal::executor;

// `scalar` is resolved against the once-per-batch bases. `row` is an offset in floats from the
// start of scratch, not a row number, unlike OutputCopy::row, which run() multiplies by
// batchLanes.
struct Broadcast {
    Ref scalar;
    std::uint32_t row;
};

// One output component. `type` is the stored type, needed because ints and bools sit in float
// storage as raw bits and must be turned into numbers on the way out.
struct OutputCopy {
    bool scalar;  // source is a once-per-batch value (or constant), not a row
    ValueType type;
    Ref src;
    std::uint32_t row;  // output row
};

// All values share float storage, so constants are pooled by their bits: Int 1 becomes 0x00000001,
// while Float 1 becomes 0x3f800000. Types with no scalar form give 0.
std::uint32_t bitsOf(const ScalarValue& v) {
    switch (v.type) {
    case ValueType::Float: {
        std::uint32_t u;
        std::memcpy(&u, &v.f, sizeof u);
        return u;
    }
    case ValueType::Int: return static_cast<std::uint32_t>(v.i);
    case ValueType::Bool: return v.b ? 1u : 0u;
    default: return 0;
    }
}

float floatOfBits(std::uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// The value an output shows for a stored value of type `type` (ints and bools
// read as floats, as the interpreter's outputs do).
inline void convertOutputRow(float* __restrict out, const float* __restrict src, ValueType type) {
    if (type == ValueType::Float) {
        std::memcpy(out, src, sizeof(float) * batchLanes);
        return;
    }
    // The source floats are really int bit patterns. Copying them out reinterprets them without
    // breaking aliasing rules; a stored int 3 comes out as 3.0f, and a nonzero bool as 1.0f.
    std::int32_t x[batchLanes];
    std::memcpy(x, src, sizeof x);
    if (type == ValueType::Int)
        for (int l = 0; l < batchLanes; ++l) out[l] = static_cast<float>(x[l]);
    else
        for (int l = 0; l < batchLanes; ++l) out[l] = x[l] != 0 ? 1.0f : 0.0f;
}

float convertOutputScalar(const float* src, ValueType type) {
    if (type == ValueType::Float) return *src;
    std::int32_t x;
    std::memcpy(&x, src, sizeof x);
    return type == ValueType::Int ? static_cast<float>(x) : (x != 0 ? 1.0f : 0.0f);
}

// Picks the kernel from the result type, or from argType where the result type says too little, as
// with comparisons. Returns false and leaves k untouched when the combination has none, such as
// Add on bools; build() then substitutes Kernel::Zero.
bool kernelFor(const Instruction& ins, ValueType argType, Kernel& k) {
    const bool f = ins.type == ValueType::Float;
    const bool i = ins.type == ValueType::Int;
    auto pick = [&](bool ok, Kernel kernel) {
        if (ok) k = kernel;
        return ok;
    };
    switch (ins.op) {
    case Op::Add: return f ? pick(true, Kernel::FAdd) : pick(i, Kernel::IAdd);
    case Op::Sub: return f ? pick(true, Kernel::FSub) : pick(i, Kernel::ISub);
    case Op::Mul: return f ? pick(true, Kernel::FMul) : pick(i, Kernel::IMul);
    case Op::Div: return f ? pick(true, Kernel::FDiv) : pick(i, Kernel::IDiv);
    case Op::Mod: return f ? pick(true, Kernel::FMod) : pick(i, Kernel::IMod);
    case Op::Neg: return f ? pick(true, Kernel::FNeg) : pick(i, Kernel::INeg);
    case Op::Min: return f ? pick(true, Kernel::FMin) : pick(i, Kernel::IMin);
    case Op::Max: return f ? pick(true, Kernel::FMax) : pick(i, Kernel::IMax);
    case Op::Abs: return f ? pick(true, Kernel::FAbs) : pick(i, Kernel::IAbs);
    case Op::Floor: return pick(f, Kernel::FFloor);
    case Op::Ceil: return pick(f, Kernel::FCeil);
    case Op::Frac: return pick(f, Kernel::FFrac);
    case Op::Sqrt: return pick(f, Kernel::FSqrt);
    case Op::Rsqrt: return pick(f, Kernel::FRsqrt);
    case Op::Exp: return pick(f, Kernel::FExp);
    case Op::Exp2: return pick(f, Kernel::FExp2);
    case Op::Log: return pick(f, Kernel::FLog);
    case Op::Log2: return pick(f, Kernel::FLog2);
    case Op::Pow: return pick(f, Kernel::FPow);
    case Op::Sin: return pick(f, Kernel::FSin);
    case Op::Cos: return pick(f, Kernel::FCos);
    case Op::Saturate: return pick(f, Kernel::FSaturate);
    case Op::Tan: return pick(f, Kernel::FTan);
    case Op::Asin: return pick(f, Kernel::FAsin);
    case Op::Acos: return pick(f, Kernel::FAcos);
    case Op::Atan: return pick(f, Kernel::FAtan);
    case Op::Atan2: return pick(f, Kernel::FAtan2);
    case Op::Sinh: return pick(f, Kernel::FSinh);
    case Op::Cosh: return pick(f, Kernel::FCosh);
    case Op::Tanh: return pick(f, Kernel::FTanh);
    case Op::Round: return pick(f, Kernel::FRound);
    case Op::Ddx: return pick(f, Kernel::FDdx);
    case Op::Ddy: return pick(f, Kernel::FDdy);
    case Op::Less:
    case Op::LessEqual:
    case Op::Greater:
    case Op::GreaterEqual:
    case Op::Equal:
    case Op::NotEqual: {
        // Relies on the six comparisons standing in the same order in Op and in both kernel
        // families. LessEqual is one past Less, so it maps to FLess + 1 or ILess + 1. Reordering
        // any of the enums breaks this silently.
        const int which = static_cast<int>(ins.op) - static_cast<int>(Op::Less);
        if (argType == ValueType::Float)
            return pick(true, static_cast<Kernel>(static_cast<int>(Kernel::FLess) + which));
        if (argType == ValueType::Int) return pick(true, static_cast<Kernel>(static_cast<int>(Kernel::ILess) + which));
        // Bools have no ordering kernels, so only equality and inequality are accepted for them.
        if (ins.op == Op::Equal) return pick(argType == ValueType::Bool, Kernel::BEqual);
        if (ins.op == Op::NotEqual) return pick(argType == ValueType::Bool, Kernel::BNotEqual);
        return false;
    }
    case Op::And: return pick(true, Kernel::BAnd);
    case Op::Or: return pick(true, Kernel::BOr);
    case Op::Not: return pick(true, Kernel::BNot);
    case Op::Select: return pick(true, Kernel::Select);
    // Same-type and bool-to-int conversions get false here; build() catches them with keepsBits()
    // first and lets the result share its operand's storage.
    case Op::Convert:
        if (ins.type == ValueType::Int && argType == ValueType::Float) return pick(true, Kernel::FloatToInt);
        if (ins.type == ValueType::Bool && argType == ValueType::Float) return pick(true, Kernel::FloatToBool);
        if (ins.type == ValueType::Float && argType == ValueType::Int) return pick(true, Kernel::IntToFloat);
        if (ins.type == ValueType::Bool && argType == ValueType::Int) return pick(true, Kernel::IntToBool);
        if (ins.type == ValueType::Float && argType == ValueType::Bool) return pick(true, Kernel::BoolToFloat);
        return false;
    case Op::Sample: return pick(true, Kernel::Sample);
    case Op::SampleLod: return pick(true, Kernel::SampleLod);
    case Op::Kill: return pick(true, Kernel::Kill);
    case Op::TextureRead: return pick(true, Kernel::TextureRead);
    default: return false;
    }
}

// Conversions whose result has the operand's bits: bools are stored as 0 or 1,
// which is also the int they convert to.
bool keepsBits(const Instruction& ins, ValueType argType) {
    if (ins.op != Op::Convert) return false;
    if (ins.type == argType) return true;
    return ins.type == ValueType::Int && argType == ValueType::Bool;
}

}  // namespace

// The immutable result of build(). A Ref packs a storage kind in its top bits and a float offset
// below, so the plan holds no pointers: run() adds the bases of the current batch, and the pools
// may grow while the plan is being built.
struct Executable::Plan {
    std::vector<Step> uniformSteps;  // once per batch, one float per value
    std::vector<Broadcast> broadcasts;
    std::vector<Step> laneSteps;  // batchLanes floats per value
    // Per TextureRead step: its operands in order and its level of detail.
    struct TextureReadStep {
        // The order run() expects: 0 is u, 1 is v, 2 the level value, 3 is w, and 4 to 9 the six
        // gradient rows.
        std::array<Ref, 10> refs;
        SampleLevel level;
    };
    // Indexed by Step::operands.
    std::vector<TextureReadStep> textureReads;
    std::vector<OutputCopy> outputs;
    // Constants read once per batch take one float here; those read by lane steps take batchLanes
    // equal floats in constRows. One constant may be in both.
    std::vector<float> constScalars;
    std::vector<float> constRows;
    // The first output row of each binding, in the order of Program::outputs.
    std::vector<int> outputRows;
    int outputRowCount = 0;
    std::size_t scalarFloats = 0;  // scratch: per-batch scalars, then rows
    std::size_t rowFloats = 0;
    // Long per-batch work is kept per thread and redone only when the
    // uniforms it reads change (between draws, not between batches).
    bool cachesBatchValues = false;
    // A window in floats from the lowest to the highest uniform read, including the unread ones
    // between them.
    std::size_t firstUniform = 0, uniformCount = 0;  // the uniforms that work reads
    std::size_t scalarCount = 0;
    std::uint64_t id = 0;  // unique over the process, so a cache entry never outlives its owner's meaning
};

namespace {

// Per-batch values of the last few executables a thread ran, with the
// uniforms they came from. Fixed sizes, so running never allocates; longer
// work is simply redone every batch.
constexpr std::size_t cachedUniformsMax = 256;
// plan.scalarCount must not exceed this, nor plan.uniformCount the limit above, before a plan may
// cache; run() copies into the arrays without checking again.
constexpr std::size_t cachedScalarsMax = 512;
// An owner of 0 marks an empty entry, since executable ids start at 1.
struct BatchValueCache {
    std::uint64_t owner = 0;
    std::array<float, cachedUniformsMax> uniforms;
    std::array<float, cachedScalarsMax> scalars;
};
constexpr std::size_t cacheEntries = 4;
// One set per thread, so lookups and updates need no lock.
thread_local std::array<BatchValueCache, cacheEntries> batchValueCache;
// The entry to replace next, going round in turn regardless of which was used last.
thread_local std::size_t nextCacheEntry = 0;

// 4,194,304 instructions at no more than four rows each make 16,777,216 rows, whose float offsets
// fit in 30 bits while batchLanes is below 64. Raising this limit or the lane count needs that sum
// redone.
constexpr std::size_t maxInstructions = std::size_t{1} << 22;
constexpr int maxRegisters = 1 << 20;

// Below this many per-batch steps, redoing them is cheaper than checking.
constexpr std::size_t cacheThreshold = 8;

std::atomic<std::uint64_t> nextExecutableId{1};

}  // namespace

Executable::Executable(const Program& program) : program_(program), plan_(std::make_unique<Plan>()) {}
Executable::~Executable() = default;

// An unknown binding gives outputRowCount(), one past the last row, so callers can tell it from a
// real row.
int Executable::outputRow(std::size_t binding) const {
    return binding < plan_->outputRows.size() ? plan_->outputRows[binding] : plan_->outputRowCount;
}
int Executable::outputRowCount() const { return plan_->outputRowCount; }
// The least number of floats io.scratch must hold for run(): the per-batch scalars first, then the
// rows.
std::size_t Executable::scratchFloats() const { return plan_->scalarFloats + plan_->rowFloats; }

// Returns null, with the reason if `error` is given, when the program fails verification or is too
// large. The passes after that index by operand without checks and go through the code once, so
// they depend on operands preceding their users. They find what is needed, sort values by rate,
// place the scalars, work out lifetimes, assign rows while emitting steps, and lay out the
// outputs.
std::shared_ptr<const Executable> Executable::build(const Program& program, std::string* error) {
    if (std::string problem = verifyProgram(program); !problem.empty()) {
        if (error) *error = problem;
        return nullptr;
    }
    // Operand offsets are 30-bit float counts; these bounds keep every one in range.
    if (program.code.size() > maxInstructions || program.inputRegisterCount < 0 || program.uniformRegisterCount < 0 ||
        program.inputRegisterCount > maxRegisters || program.uniformRegisterCount > maxRegisters) {
        if (error) *error = "program too large to run";
        return nullptr;
    }
    // Local class: it may use the private constructor, and make_shared may use it.
    struct Made : Executable {
        explicit Made(const Program& p) : Executable(p) {}
    };
    auto made = std::make_shared<Made>(program);
    Plan& plan = *made->plan_;
    const auto& code = program.code;
    const std::size_t count = code.size();
    constexpr std::size_t lanes = batchLanes;
    // Marks "no reference yet", "no root" and, in lastUse, "already released".
    constexpr std::uint32_t never = std::numeric_limits<std::uint32_t>::max();
    auto arity = [&](std::size_t n) { return opInfo(code[n].op).arity; };
    // Goes through operandOf() because a texture read has more operands than the three held in
    // Instruction::args.
    auto argOf = [&](std::size_t n, int k) { return operandOf(code[n], k); };

    // What outputs and kills depend on.
    std::vector<bool> needed(count, false);
    for (const OutputBinding& out : program.outputs)
        for (std::uint32_t v : out.values) needed[v] = true;
    for (std::size_t n = 0; n < count; ++n)
        if (code[n].op == Op::Kill) needed[n] = true;
    // One backward pass is enough: operands come before their users, so a value's need is settled
    // by the time it is reached.
    for (std::size_t n = count; n-- > 0;)
        if (needed[n])
            for (int k = 0; k < arity(n); ++k) needed[argOf(n, k)] = true;

    // Each value is a constant (folded now), per batch (uniforms only) or per lane.
    enum class Rate : std::uint8_t { Constant, Batch, Lane };
    // Unneeded values keep the Lane default, so every later pass has to test needed[] before
    // trusting a rate.
    std::vector<Rate> rate(count, Rate::Lane);
    std::vector<ScalarValue> constant(count);
    for (std::size_t n = 0; n < count; ++n) {
        if (!needed[n]) continue;
        const Instruction& ins = code[n];
        switch (ins.op) {
        case Op::Const:
            rate[n] = Rate::Constant;
            constant[n] = {ins.type, ins.constFloat, ins.constInt, ins.constBool};
            continue;
        case Op::Uniform: rate[n] = Rate::Batch; continue;
        // These are per lane whatever their operands are. A sample at constant coordinates, for
        // instance, still needs the sampler at run time and cannot be folded.
        case Op::Input:
        case Op::Sample:
        case Op::SampleLod:
        case Op::TextureRead:
        case Op::Extract:
        case Op::Kill: rate[n] = Rate::Lane; continue;
        default: break;
        }
        // The enum runs from slowest to fastest changing, so max gives the rate of the most
        // variable operand: constant times uniform is Batch, and adding an input makes it Lane.
        Rate r = Rate::Constant;
        for (int k = 0; k < arity(n); ++k) r = std::max(r, rate[argOf(n, k)]);
        rate[n] = r;
        // Every operand is itself folded by now. An operation the evaluator gives no value for
        // becomes a default value of its type, so folding does not fail the build.
        if (r == Rate::Constant) {
            std::array<ScalarValue, 3> args{};
            const auto used = static_cast<std::size_t>(arity(n));
            for (std::size_t k = 0; k < used && k < args.size(); ++k) args[k] = constant[ins.args[k]];
            constant[n] = evaluateScalarOp(ins.op, ins.type, std::span<const ScalarValue>(args.data(), used))
                              .value_or(ScalarValue{ins.type});
        }
    }

    // Once-per-batch values: one scalar each, constants in their own pool.
    std::vector<Ref> scalarRef(count, never);
    std::size_t scalarCount = 0;
    // Pools a constant on first request and returns the same reference afterwards. Batch values
    // already have theirs, as operands are visited before their users.
    auto scalarOf = [&](std::uint32_t v) {
        if (scalarRef[v] == never && rate[v] == Rate::Constant) {
            scalarRef[v] = makeRef(constRef, plan.constScalars.size());
            plan.constScalars.push_back(floatOfBits(bitsOf(constant[v])));
        }
        return scalarRef[v];
    };
    // For u0 * 2 + u1 this emits two steps, a multiply and then an add, with 2 in constScalars and
    // both uniforms read in place. Program order guarantees that a step's operands are computed
    // before it runs.
    for (std::size_t n = 0; n < count; ++n) {
        if (!needed[n] || rate[n] != Rate::Batch) continue;
        const Instruction& ins = code[n];
        if (ins.op == Op::Uniform) {
            scalarRef[n] = makeRef(uniformRef, ins.index);
            continue;
        }
        const ValueType argType = arity(n) > 0 ? code[argOf(n, 0)].type : ins.type;
        if (keepsBits(ins, argType)) {
            scalarRef[n] = scalarOf(argOf(n, 0));
            continue;
        }
        Step s;
        if (!kernelFor(ins, argType, s.kernel)) s.kernel = Kernel::Zero;
        Ref* refs[3] = {&s.a, &s.b, &s.c};
        for (int k = 0; k < arity(n); ++k) *refs[k] = scalarOf(argOf(n, k));
        // Scalars occupy the start of scratch, so the scalar's number is also its float offset.
        // They are not reused, which lets the cache save and restore them as one block.
        s.dst = static_cast<std::uint32_t>(scalarCount);
        scalarRef[n] = makeRef(scratchRef, scalarCount++);
        plan.uniformSteps.push_back(s);
    }

    // Per-lane values: the value whose rows hold each one (extracts and
    // bit-keeping conversions name their operand's rows) and the row within it.
    std::vector<std::uint32_t> root(count, never);
    // Counted in rows. If value 5 is a texel and value 6 extracts component 2, value 6 has root 5
    // and offset 2, the third of the texel's four rows, and needs no step of its own.
    std::vector<std::uint32_t> rootOffset(count, 0);
    for (std::size_t n = 0; n < count; ++n) {
        if (!needed[n] || rate[n] != Rate::Lane) continue;
        const Instruction& ins = code[n];
        root[n] = static_cast<std::uint32_t>(n);
        if (ins.op == Op::Extract || (arity(n) == 1 && keepsBits(ins, code[argOf(n, 0)].type))) {
            const std::uint32_t a = argOf(n, 0);
            root[n] = root[a];
            rootOffset[n] = rootOffset[a] + (ins.op == Op::Extract ? ins.index : 0);
        }
    }
    // Rounded up so that rows start at a multiple of the lane count: with 8 lanes, 5 scalars take
    // (5 + 7) / 8 * 8 = 8 floats, and none take 0.
    plan.scalarFloats = (scalarCount + lanes - 1) / lanes * lanes;
    const std::size_t rowBase = plan.scalarFloats;

    // Binary float steps read a per-batch operand in place; every other
    // per-lane use of a per-batch value reads a row it is broadcast into.
    // A texture read takes whole rows of coordinates, whatever their rate.
    auto readsScalar = [&](std::size_t n, int k) {
        // `kernel` is read only after kernelFor() has set it. At most one operand of such a step
        // can qualify: were both per batch, the step would be per batch too, so the single
        // Step::shape is enough.
        Kernel kernel;
        const bool binaryFloat = arity(n) == 2 && code[argOf(n, 0)].type == ValueType::Float &&
                                 kernelFor(code[n], ValueType::Float, kernel) && kernel != Kernel::Sample &&
                                 kernel != Kernel::SampleLod;
        return binaryFloat && rate[argOf(n, k)] == Rate::Batch;
    };
    // Where a per-lane step finds an operand: lane rows of a root, a constant
    // row, a broadcast of a per-batch value, or an input row.
    constexpr std::uint32_t endOfProgram = never - 1;
    // Holds the index of the last reading step. Since 0 is a real index, used[] tells whether
    // there was a reader.
    std::vector<std::uint32_t> lastUse(count, 0);
    std::vector<bool> used(count, false);
    auto noteUse = [&](std::uint32_t v, std::uint32_t at) {
        // A use of an extract or a bit-keeping conversion counts for its root, which keeps all of
        // a texel's rows alive as long as one component is still to be read.
        const std::uint32_t r = rate[v] == Rate::Lane ? root[v] : v;
        lastUse[r] = used[r] ? std::max(lastUse[r], at) : at;
        used[r] = true;
    };
    // Inputs are read where the caller put them and aliases share their root's rows, so neither
    // gets a step. Kills do, though they produce no row.
    auto isLaneStep = [&](std::size_t n) {
        return needed[n] && rate[n] == Rate::Lane && root[n] == n && code[n].op != Op::Input;
    };
    for (std::size_t n = 0; n < count; ++n)
        if (isLaneStep(n))
            for (int k = 0; k < arity(n); ++k)
                if (!readsScalar(n, k)) noteUse(argOf(n, k), static_cast<std::uint32_t>(n));
    // Output rows are copied after the last step, so they must outlive every step. endOfProgram
    // matches no instruction index, and the release test below therefore passes them over.
    for (const OutputBinding& out : program.outputs)
        for (std::uint32_t v : out.values)
            if (rate[v] == Rate::Lane) noteUse(v, endOfProgram);

    // The components of each sampled texel that anything reads, so that the
    // sampler computes no others.
    std::vector<std::uint8_t> readComponents(count, 0);
    // Extracting components 0 and 2 gives 1 | 4 = 5. A reader of the texel itself, or an offset
    // outside its four rows, asks for all four. Extracts are not lane steps, so their own read of
    // the texel does not count as a whole one.
    auto noteComponents = [&](std::uint32_t v) {
        if (rate[v] != Rate::Lane) return;
        const std::uint32_t r = root[v];
        if (code[r].op != Op::Sample && code[r].op != Op::SampleLod && code[r].op != Op::TextureRead) return;
        const bool whole = code[v].type == ValueType::Texel || rootOffset[v] >= 4;
        readComponents[r] |= whole ? 0xf : static_cast<std::uint8_t>(1u << rootOffset[v]);
    };
    for (std::size_t n = 0; n < count; ++n)
        if (isLaneStep(n))
            for (int k = 0; k < arity(n); ++k) noteComponents(argOf(n, k));
    for (const OutputBinding& out : program.outputs)
        for (std::uint32_t v : out.values) noteComponents(v);

    std::vector<Ref> rowRef(count, never);  // for roots, broadcasts and constants
    // The high-water mark: it grows only when no freed row of the right size is waiting.
    std::size_t rowCount = 0;
    std::vector<std::uint32_t> freeSingles, freeQuads;
    // Returns one row or four adjacent ones. Singles and quads have separate free lists, so a
    // freed texel's rows stay together and can serve another texel.
    auto allocate = [&](int rows) -> Ref {
        auto& list = rows == 4 ? freeQuads : freeSingles;
        std::size_t row = rowCount;
        if (!list.empty()) {
            row = list.back();
            list.pop_back();
        } else {
            rowCount += static_cast<std::size_t>(rows);
        }
        return makeRef(scratchRef, rowBase + row * lanes);
    };
    // Turns the float offset back into a row number: with rowBase 8 and 8 lanes, offset 24 is row
    // (24 - 8) / 8 = 2. `v` must be a root, since its type decides which list the row returns to.
    auto release = [&](std::uint32_t v) {
        const auto row = static_cast<std::uint32_t>(((rowRef[v] & refOffsetMask) - rowBase) / lanes);
        (code[v].type == ValueType::Texel ? freeQuads : freeSingles).push_back(row);
    };
    // Broadcasts happen before the first step; the rows stay until their last
    // use like any other row.
    for (std::size_t n = 0; n < count; ++n) {
        // used[] is set for a batch value only when some step needs it as a full row; values read
        // solely as scalars or copied to outputs get no broadcast.
        if (!used[n] || rate[n] != Rate::Batch) continue;
        rowRef[n] = allocate(1);
        plan.broadcasts.push_back({scalarRef[n], rowRef[n] & refOffsetMask});
    }
    // Gives a reference to batchLanes floats. A batch value must have been broadcast and a lane
    // root must have its row already; both hold when noteUse() and the step loop use the same
    // readsScalar() test. Constant rows are made on first use and shared.
    auto laneOperand = [&](std::uint32_t v) -> Ref {
        if (rate[v] == Rate::Constant) {
            if (rowRef[v] == never) {
                rowRef[v] = makeRef(constRef, plan.constRows.size());
                plan.constRows.insert(plan.constRows.end(), lanes, floatOfBits(bitsOf(constant[v])));
            }
            return rowRef[v];
        }
        if (rate[v] == Rate::Batch) return rowRef[v];
        const std::uint32_t r = root[v];
        if (code[r].op == Op::Input) return makeRef(inputRef, (code[r].index + rootOffset[v]) * lanes);
        return rowRef[r] + rootOffset[v] * static_cast<Ref>(lanes);
    };
    for (std::size_t n = 0; n < count; ++n) {
        if (!isLaneStep(n)) continue;
        const Instruction& ins = code[n];
        Step s;
        const ValueType argType = arity(n) > 0 ? code[argOf(n, 0)].type : ins.type;
        if (!kernelFor(ins, argType, s.kernel)) s.kernel = Kernel::Zero;
        s.index = ins.index;
        if ((ins.op == Op::Sample || ins.op == Op::SampleLod || ins.op == Op::TextureRead) && readComponents[n] != 0)
            s.channels = readComponents[n];
        // A Step has room for three operands. The others are gathered here and kept only for
        // texture reads, which take all ten from their side table at run time.
        std::array<Ref, 10> operands{};
        Ref* refs[10] = {&s.a, &s.b, &s.c};
        for (int k = 3; k < 10; ++k) refs[k] = &operands[static_cast<std::size_t>(k)];
        for (int k = 0; k < arity(n); ++k) {
            if (readsScalar(n, k)) {
                // Per-batch scalars live in scratch or are uniforms: the same
                // reference works for the per-lane steps.
                *refs[k] = scalarRef[argOf(n, k)];
                // Tells the kernel that this operand points at a single float, not a row; reading
                // it as a row would run into unrelated scalars or uniforms.
                s.shape = k == 0 ? scalarA : scalarB;
            } else {
                *refs[k] = laneOperand(argOf(n, k));
            }
        }
        if (ins.op == Op::TextureRead && used[n]) {
            operands[0] = s.a;
            operands[1] = s.b;
            operands[2] = s.c;
            s.operands = static_cast<std::uint32_t>(plan.textureReads.size());
            plan.textureReads.push_back({operands, static_cast<SampleLevel>(ins.constInt)});
        }
        // The result's row is taken before the operands' rows are released further down; swapping
        // the two could give a step the row it is still reading.
        if (ins.op != Op::Kill && used[n]) {
            rowRef[n] = allocate(ins.type == ValueType::Texel ? 4 : 1);
            s.dst = rowRef[n] & refOffsetMask;
        } else if (ins.op != Op::Kill) {
            continue;  // nothing reads it
        }
        plan.laneSteps.push_back(s);
        // Operands die after the step that reads them last, never before its
        // result has a row of its own (so a step never writes what it reads).
        for (int k = 0; k < arity(n); ++k) {
            // This read was not recorded by noteUse(), so it must not end the life of a broadcast
            // row the same value may have for other steps.
            if (readsScalar(n, k)) continue;
            const std::uint32_t a = argOf(n, k);
            const std::uint32_t r = rate[a] == Rate::Lane ? root[a] : a;
            // Constant rows lie in the plan's pool and input rows belong to the caller. Neither
            // came from allocate(), so releasing them would put bogus row numbers on the free
            // list.
            if (rate[r] == Rate::Constant || (rate[r] == Rate::Lane && code[r].op == Op::Input)) continue;
            if (lastUse[r] == n && rowRef[r] != never) {
                release(r);
                // In x * x both operands reach this point; without the mark the row would be freed
                // twice and later handed to two live values.
                lastUse[r] = never;  // released once even when read twice here
            }
        }
    }
    plan.rowFloats = rowCount * lanes;

    // Only uniqueness matters, not ordering against other memory, so relaxed is enough.
    plan.id = nextExecutableId.fetch_add(1, std::memory_order_relaxed);
    plan.scalarCount = scalarCount;
    if (plan.uniformSteps.size() >= cacheThreshold && scalarCount <= cachedScalarsMax) {
        // Steps reading uniforms 3 and 10 give lo = 3 and hi = 11, a window of 8 floats. A change
        // to an unread uniform in between only costs a recomputation. Uniforms that lane steps,
        // broadcasts or outputs read directly are fetched afresh each batch and need no place in
        // the window.
        std::size_t lo = std::numeric_limits<std::size_t>::max(), hi = 0;
        for (const Step& st : plan.uniformSteps)
            for (Ref r : {st.a, st.b, st.c})
                if ((r >> refKindShift) == uniformRef) {
                    lo = std::min<std::size_t>(lo, r & refOffsetMask);
                    hi = std::max<std::size_t>(hi, (r & refOffsetMask) + 1);
                }
        // With no uniform read, lo stays above hi and the window is empty, which run() treats as
        // always matching.
        plan.firstUniform = lo < hi ? lo : 0;
        plan.uniformCount = lo < hi ? hi - lo : 0;
        plan.cachesBatchValues = plan.uniformCount <= cachedUniformsMax;
    }

    // Each component gets its own row: bindings of 3 values and then 1 start at rows 0 and 3, for
    // a count of 4.
    int row = 0;
    for (const OutputBinding& out : program.outputs) {
        plan.outputRows.push_back(row);
        for (std::uint32_t v : out.values) {
            OutputCopy c;
            c.type = code[v].type;
            // Constants and batch values are copied from one float and spread over the row in
            // run(), so an output alone costs them no scratch row.
            c.scalar = rate[v] != Rate::Lane;
            c.src = c.scalar ? scalarOf(v) : laneOperand(v);
            c.row = static_cast<std::uint32_t>(row++);
            plan.outputs.push_back(c);
        }
    }
    plan.outputRowCount = row;
    return made;
}

// Runs one batch: per-batch scalars, broadcasts, lane steps, then outputs, each stage reading what
// the one before left in scratch. Returns the requested lanes that were killed. A kill does not
// stop its lane, whose outputs are still written, so the caller has to apply the mask.
LaneMask Executable::run(const BatchIo& io) const {
    const Plan& plan = *plan_;
    constexpr std::size_t lanes = batchLanes;
    float* const scratch = io.scratch;

    // Indexed by a Ref's kind. Inputs have no base here because whatever depends on an input is
    // per lane.
    const float* const scalarBase[4] = {scratch, plan.constScalars.data(), nullptr, io.uniforms};
    auto scalarAt = [&](Ref r) { return scalarBase[r >> refKindShift] + (r & refOffsetMask); };
    auto batchValues = [&] {
        for (const Step& s : plan.uniformSteps)
            arithmetic<1>(s, scratch + s.dst, scalarAt(s.a), scalarAt(s.b), scalarAt(s.c));
    };
    if (plan.cachesBatchValues) {
        const float* used = io.uniforms + plan.firstUniform;
        const std::size_t usedBytes = plan.uniformCount * sizeof(float);
        BatchValueCache* hit = nullptr;
        // An id has at most one entry, because a new one is claimed only when this search finds
        // none.
        for (BatchValueCache& entry : batchValueCache)
            if (entry.owner == plan.id) hit = &entry;
        // Compares bits, not numbers: a NaN with unchanged bits still hits, and 0 against -0
        // misses and is recomputed.
        if (hit && (usedBytes == 0 || std::memcmp(hit->uniforms.data(), used, usedBytes) == 0)) {
            std::memcpy(scratch, hit->scalars.data(), plan.scalarCount * sizeof(float));
        } else {
            batchValues();
            // An entry with outdated uniforms is refreshed in place. Otherwise the next one in
            // turn is taken over, so a fifth executable on a thread replaces the first.
            if (!hit) {
                hit = &batchValueCache[nextCacheEntry];
                nextCacheEntry = (nextCacheEntry + 1) % cacheEntries;
                hit->owner = plan.id;
            }
            std::copy(used, used + plan.uniformCount, hit->uniforms.begin());
            std::copy(scratch, scratch + plan.scalarCount, hit->scalars.begin());
        }
    } else {
        batchValues();
    }

    for (const Broadcast& b : plan.broadcasts) {
        const float value = *scalarAt(b.scalar);
        float* __restrict d = scratch + b.row;
        for (std::size_t l = 0; l < lanes; ++l) d[l] = value;
    }

    // Differs from scalarBase for constants, which here mean whole rows. Scratch and uniform
    // references mean the same in both, which is why a lane step can take a batch value's scalar
    // reference directly.
    const float* const laneBase[4] = {scratch, plan.constRows.data(), io.inputs, io.uniforms};
    auto laneAt = [&](Ref r) { return laneBase[r >> refKindShift] + (r & refOffsetMask); };
    LaneMask killed = 0;
    for (const Step& s : plan.laneSteps) {
        switch (s.kernel) {
        case Kernel::Sample:
        case Kernel::SampleLod: {
            // The result is four consecutive rows, one per component. Without a sampler all four
            // become zero, so later steps do not read leftovers from scratch.
            float* out = scratch + s.dst;
            if (io.sampler)
                io.sampler->sampleChannels(static_cast<int>(s.index), laneAt(s.a), laneAt(s.b),
                                           s.kernel == Kernel::SampleLod ? laneAt(s.c) : nullptr, io.lanes, s.channels,
                                           out);
            else
                std::fill(out, out + 4 * lanes, 0.0f);
            break;
        }
        case Kernel::TextureRead: {
            float* out = scratch + s.dst;
            const Plan::TextureReadStep& read = plan.textureReads[s.operands];
            const std::array<Ref, 10>& refs = read.refs;
            BatchTextureRead r;
            r.u = laneAt(refs[0]);
            r.v = laneAt(refs[1]);
            r.w = laneAt(refs[3]);
            r.level = read.level;
            // The level value and gradients are passed on only for the modes that use them; in
            // other modes those operands are placeholders as far as the sampler is concerned.
            if (r.level == SampleLevel::Bias || r.level == SampleLevel::Explicit) r.levelValue = laneAt(refs[2]);
            if (r.level == SampleLevel::Gradients)
                for (std::size_t g = 0; g < 6; ++g) r.gradients[g] = laneAt(refs[4 + g]);
            if (io.sampler)
                io.sampler->read(static_cast<int>(s.index), r, io.lanes, s.channels, out);
            else
                std::fill(out, out + 4 * lanes, 0.0f);
            break;
        }
        case Kernel::Kill: {
            std::int32_t x[batchLanes];
            std::memcpy(x, laneAt(s.a), sizeof x);
            LaneMask m = 0;
            // Bit l stands for lane l: nonzero conditions in lanes 0 and 3 give 1 | 8 = 9. Several
            // kills in a program add up in `killed`.
            for (int l = 0; l < batchLanes; ++l) m |= static_cast<LaneMask>(x[l] != 0) << l;
            killed |= m;
            break;
        }
        default: {
            float* d = scratch + s.dst;
            const float *a = laneAt(s.a), *b = laneAt(s.b), *c = laneAt(s.c);
            // laneStep() gets the first try and reports whether it handled the step; the general
            // arithmetic kernels take whatever it declines.
            if (!laneStep(s, d, a, b, c)) arithmetic<batchLanes>(s, d, a, b, c);
            break;
        }
        }
    }

    for (const OutputCopy& c : plan.outputs) {
        float* out = io.outputs + c.row * lanes;
        if (c.scalar) {
            const float value = convertOutputScalar(scalarAt(c.src), c.type);
            for (std::size_t l = 0; l < lanes; ++l) out[l] = value;
        } else {
            convertOutputRow(out, laneAt(c.src), c.type);
        }
    }
    // Kill steps test all lanes, including those not asked for, whose contents mean nothing; the
    // mask drops their bits.
    return killed & io.lanes;
}

}  // namespace platform::shader

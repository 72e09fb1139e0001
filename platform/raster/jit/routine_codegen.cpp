// The code of a pixel routine, as LLVM IR over 16-lane vectors (one 8 x 2
// cell, lanes in row order): interpolation, the program's operations, the
// samplers inlined for their filter, addressing and texel format, alpha
// test, blend and write mask, with masked loads and stores on the target.
// Every float step is the one the general path makes, in its order and with
// no fast-math flags, so the bytes match; transcendental operations call the
// same scalar functions the executor calls.
#include "platform/raster/jit/routine_state.h"

#include "platform/shader/internal/scalar_ops.h"

#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Intrinsics.h>
#include <llvm/IR/IntrinsicsX86.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/raw_ostream.h>

#include <cmath>
#include <cstddef>

namespace platform::raster::jit {
namespace {

using shader::Op;
using shader::ValueType;
using namespace shader::internal;

// The vector width behind all the lane tables, the eight-wide row loads and the casts of a lane
// mask to one 16-bit integer; none of these adapts to another value.
constexpr int lanes = 16;

// The scalar functions, exactly as the executor's kernels call them.
float callMod(float x, float y) { return std::fmod(x, y); }
float callPow(float x, float y) { return std::pow(x, y); }
float callAtan2(float y, float x) { return atan2Float(y, x); }
float callExp(float x) { return std::exp(x); }
float callExp2(float x) { return std::exp2(x); }
float callLog(float x) { return std::log(x); }
float callLog2(float x) { return std::log2(x); }
float callSin(float x) { return std::sin(x); }
float callCos(float x) { return std::cos(x); }
float callTan(float x) { return tanFloat(x); }
float callAsin(float x) { return asinFloat(x); }
float callAcos(float x) { return acosFloat(x); }
float callAtan(float x) { return atanFloat(x); }
float callSinh(float x) { return sinhFloat(x); }
float callCosh(float x) { return coshFloat(x); }
float callTanh(float x) { return tanhFloat(x); }
float callRound(float x) { return roundFloat(x); }

using Unary = float (*)(float);
using Binary = float (*)(float, float);

// Operations that go through one scalar call a lane. Null means there is none, and emitInstruction
// then goes on to the two-operand calls and at last to declining the program. The addresses
// returned are built into the generated code, so these functions need exactly this plain
// signature.
Unary unaryCall(Op op) {
    switch (op) {
    case Op::Exp: return callExp;
    case Op::Exp2: return callExp2;
    case Op::Log: return callLog;
    case Op::Log2: return callLog2;
    case Op::Sin: return callSin;
    case Op::Cos: return callCos;
    case Op::Tan: return callTan;
    case Op::Asin: return callAsin;
    case Op::Acos: return callAcos;
    case Op::Atan: return callAtan;
    case Op::Sinh: return callSinh;
    case Op::Cosh: return callCosh;
    case Op::Tanh: return callTanh;
    case Op::Round: return callRound;
    default: return nullptr;
    }
}

// Reached for float operands only; an integer Mod is emitted by intDivMod instead.
Binary binaryCall(Op op) {
    switch (op) {
    case Op::Mod: return callMod;
    case Op::Pow: return callPow;
    case Op::Atan2: return callAtan2;
    default: return nullptr;
    }
}

// Red, green, blue and alpha, each a vector of one float a lane. Texture reads, the shaded colour
// and the blend's operands all use it.
struct Texel {
    llvm::Value* c[4];
};

// The level a read takes its texels from: per lane, and lane 0's values for
// the whole-row reads, which `uniform` (every lane at lane 0's level) allows.
struct LevelRef {
    // The pitch is 32-bit here and 64-bit in pitchV, where it goes straight into address sums.
    // There is no scalar height: sampleLevel takes lane 0 of heightV when it needs one.
    llvm::Value *width, *pitch, *data;  // of lane 0
    llvm::Value *widthV, *heightV, *pitchV, *dataV;
    llvm::Value* uniform;
};

// Emits one function: run or runPacked sets up the argument pointers, each lane's pixel position
// and the coverage, and shadeAndMerge emits the body both share. The helpers append at b_'s insert
// point. Some of them branch and leave it in a new block, so a caller that needs its current block
// for a phi has to ask for it after the call. An instance is for one entry, since fn_, packed_ and
// the cached values belong to that function.
class Generator {
public:
    Generator(const RoutineState& state, llvm::Module& module, bool avx2, bool avx512)
        : s_(state), m_(module), ctx_(module.getContext()), b_(ctx_), avx2_(avx2), avx512_(avx512) {
        f32_ = b_.getFloatTy();
        i32_ = b_.getInt32Ty();
        i64_ = b_.getInt64Ty();
        i8p_ = b_.getInt8PtrTy();
        fv_ = llvm::FixedVectorType::get(f32_, lanes);
        iv_ = llvm::FixedVectorType::get(i32_, lanes);
    }

    bool run(const std::string& name, std::string* why);
    // The entry of packed quads: one batch of four quads, each of its own
    // triangle at its own place.
    bool runPacked(const std::string& name, std::string* why);

private:
    // Constants and small helpers.
    llvm::Value* fsplat(float v) {
        return llvm::ConstantVector::getSplat(llvm::ElementCount::getFixed(lanes), llvm::ConstantFP::get(f32_, v));
    }
    llvm::Value* isplat(std::int32_t v) {
        return llvm::ConstantVector::getSplat(llvm::ElementCount::getFixed(lanes),
                                              b_.getInt32(static_cast<std::uint32_t>(v)));
    }
    llvm::Value* bsplat(bool v) {
        return llvm::ConstantVector::getSplat(llvm::ElementCount::getFixed(lanes), b_.getInt1(v));
    }
    llvm::Value* splat(llvm::Value* scalar) { return b_.CreateVectorSplat(lanes, scalar); }
    llvm::Value* select(llvm::Value* c, llvm::Value* a, llvm::Value* b) { return b_.CreateSelect(c, a, b); }
    llvm::Value* intrinsic(llvm::Intrinsic::ID id, llvm::Value* a) {
        return b_.CreateIntrinsic(id, {a->getType()}, {a});
    }
    llvm::Value* fieldAt(llvm::Value* base, std::size_t offset, llvm::Type* type) {
        // The offsets passed in come from offsetof on the C++ structs, so the generated code
        // follows a struct's layout when it changes. The load assumes the type's natural
        // alignment.
        llvm::Value* p = b_.CreateConstGEP1_64(b_.getInt8Ty(), base, offset);
        return b_.CreateLoad(type, b_.CreateBitCast(p, type->getPointerTo()));
    }
    llvm::Value* loadFloat(llvm::Value* floats, std::size_t index) {
        return b_.CreateLoad(f32_, b_.CreateConstGEP1_64(f32_, floats, index));
    }
    llvm::Value* callEach(Unary f, llvm::Value* a);
    llvm::Value* callEach(Binary f, llvm::Value* a, llvm::Value* b);
    llvm::Value* shuffle(llvm::Value* v, const int (&order)[lanes]) { return b_.CreateShuffleVector(v, order); }

    // The operations with the scalar definitions' meaning.
    llvm::Value* minFloatV(llvm::Value* a, llvm::Value* b) {
        // A NaN on one side yields the other operand, and equal operands yield b: min(1, NaN) is
        // 1, min(NaN, 2) is 2, and min(-0, +0) is +0. maxFloatV is its mirror image.
        return select(b_.CreateOr(b_.CreateFCmpOLT(a, b), b_.CreateFCmpUNO(b, b)), a, b);
    }
    llvm::Value* maxFloatV(llvm::Value* a, llvm::Value* b) {
        return select(b_.CreateOr(b_.CreateFCmpOGT(a, b), b_.CreateFCmpUNO(b, b)), a, b);
    }
    llvm::Value* saturateFloatV(llvm::Value* a) {
        // Each comparison looks at the original operand, and -0 passes through as -0 because it is
        // not less than 0. That is why merge still adds +0 to a component the program saturated.
        llvm::Value* v = select(b_.CreateFCmpOGT(a, fsplat(1.0f)), fsplat(1.0f), a);
        v = select(b_.CreateFCmpOLT(a, fsplat(0.0f)), fsplat(0.0f), v);
        return select(b_.CreateFCmpUNO(a, a), fsplat(0.0f), v);
    }
    // The merger's saturate: NaN fails the first comparison and becomes 0.
    llvm::Value* saturateMerge(llvm::Value* x) {
        // -0 is not greater than 0 either, so it becomes +0. The result is therefore a number of
        // [+0, 1], the range that toUnorm's conversion and the float depth bits in testDepth count
        // on.
        llvm::Value* low = select(b_.CreateFCmpOGT(x, fsplat(0.0f)), x, fsplat(0.0f));
        return select(b_.CreateFCmpOLT(low, fsplat(1.0f)), low, fsplat(1.0f));
    }
    llvm::Value* toUnorm8(llvm::Value* x) { return toUnorm(x, 8); }
    // floatToUnorm: round(clamp(x, 0, 1) * max), halves away from zero;
    // `unit`: x is known to be a number of [+0, 1], which the clamp keeps.
    llvm::Value* toUnorm(llvm::Value* x, int bits, bool unit = false) {
        // The clamp comes before the conversion because FPToSI has no defined result for NaN or a
        // value outside int's range. The fraction is tested after truncation instead of adding 0.5
        // first, as that sum could itself round up to the next whole number. For 8 bits, 0.5
        // scales to 127.5, truncates to 127 and, with exactly 0.5 left over, gives 128.
        llvm::Value* scaled = b_.CreateFMul(unit ? x : saturateMerge(x), fsplat(static_cast<float>((1u << bits) - 1u)));
        llvm::Value* whole = b_.CreateFPToSI(scaled, iv_);
        llvm::Value* up = b_.CreateFCmpOGE(b_.CreateFSub(scaled, b_.CreateSIToFP(whole, fv_)), fsplat(0.5f));
        return b_.CreateAdd(whole, b_.CreateZExt(up, iv_));
    }
    llvm::Value* intDivMod(bool mod, llvm::Value* a, llvm::Value* b);
    llvm::Value* floatToIntV(llvm::Value* a) {
        // The saturating form turns NaN into 0 and holds large values at the ends of int's range;
        // the plain conversion leaves both undefined.
        return b_.CreateIntrinsic(llvm::Intrinsic::fptosi_sat, {iv_, fv_}, {a});
    }
    llvm::Value* toFloatOutput(std::uint32_t v);

    bool emitInstruction(std::size_t n, std::string* why);
    Texel sample(int slot, llvm::Value* u, llvm::Value* v, llvm::Value* lod);
    Texel sampleLevel(int slot, llvm::Value* u, llvm::Value* v, const LevelRef& level);
    LevelRef levelAt(int slot, llvm::Value* level);
    llvm::Value* quadLod(int slot, llvm::Value* u, llvm::Value* v);
    llvm::Value* splitFloor(llvm::Value* x, llvm::Value** fraction);
    llvm::Value* address(llvm::Value* i, llvm::Value* size, D3DTEXTUREADDRESS mode);
    llvm::Value* gatherTexels(int slot, llvm::Value* x, llvm::Value* y, const LevelRef& level);
    void rowStarts(llvm::Value* x, llvm::Value* y, const LevelRef& level, llvm::Value* (&start)[2]);
    llvm::Value* rowTexels(llvm::Value* const (&start)[2], llvm::Value* extra, const LevelRef& level);
    llvm::Value* rowsConsecutive(llvm::Value* x, llvm::Value* y);
    llvm::Value* half(llvm::Value* v, int r);
    llvm::Value* windowTexels(llvm::Value* x, llvm::Value* y, llvm::Value* const (&base)[2], const LevelRef& level);
    Texel decode(int slot, llvm::Value* const (&p)[4], llvm::Value* fx, llvm::Value* fy, bool linear);
    // Where the lanes' pixels sit in a target: two rows of eight from a
    // cell's corner, or a pointer a lane for packed quads.
    struct Pixels {
        llvm::Value* rowPtr[2] = {};
        llvm::Value* lanePtr = nullptr;
    };
    Pixels pixelsAt(llvm::Value* base, llvm::Value* pitch, int bytes);
    llvm::Value* loadPixels(const Pixels& at, llvm::Type* word, llvm::Value* covered, unsigned align);
    void storePixels(const Pixels& at, llvm::Value* words, llvm::Value* covered, unsigned align);
    // Component `index` of the triangle's varying planes (or of its depth
    // and 1/w planes) at every lane: one triangle's, or each quad's own.
    llvm::Value* planeValue(bool depthAndQ, std::size_t index);
    llvm::Value* counterClockwise();
    // `shaded` (if given): 1 where the lanes were shaded, 0 where the early depth test dropped them all.
    bool shadeAndMerge(llvm::Value* coverage, llvm::Value* alphaRef, std::string* why, llvm::Value** shaded = nullptr);
    void loadTextures();
    bool verified(std::string* why);
    void merge(llvm::Value* covered, const Texel& color);
    llvm::Value* testDepth(llvm::Value* covered);
    llvm::Value* compare(D3DCMPFUNC func, llvm::Value* a, llvm::Value* b);
    llvm::Value* testStencil(llvm::Value* covered, llvm::Value* stored, llvm::Value* quantized, llvm::Value* depthPass,
                             const Pixels& at);
    llvm::Value* blendFactor(D3DBLEND factor, int c, const Texel& src, const Texel& dst, const Texel& constant);

    const RoutineState& s_;
    llvm::Module& m_;
    llvm::LLVMContext& ctx_;
    llvm::IRBuilder<> b_;
    const bool avx2_;    // the host permutes eight words by index (windowed texel reads)
    const bool avx512_;  // and sixteen lanes from two vectors of sixteen
    llvm::Function* fn_ = nullptr;
    llvm::Type *f32_, *i32_, *i64_, *i8p_;
    llvm::FixedVectorType *fv_, *iv_;

    // Arguments and loop-invariant values.
    llvm::Value *args_ = nullptr, *uniforms_ = nullptr, *planes_ = nullptr;
    llvm::Value *laneX_ = nullptr, *laneY_ = nullptr, *cellX_ = nullptr, *cellY_ = nullptr;
    // invQ_ is the reciprocal of the interpolated 1/w, set by shadeAndMerge before the program's
    // instructions are emitted. rowYInt_ and cellXInt_ are the cell's corner and stay null for
    // packed quads, which use pixelXInt_ and pixelYInt_ instead.
    llvm::Value *invQ_ = nullptr, *mask_ = nullptr, *rowYInt_ = nullptr, *cellXInt_ = nullptr;
    llvm::Value* depthAndQ_ = nullptr;
    // Packed quads: each quad's planes, and every lane's pixel and face.
    bool packed_ = false;
    llvm::Value* quadPlanes_[4] = {};
    llvm::Value* quadDepthAndQ_[4] = {};
    llvm::Value *pixelXInt_ = nullptr, *pixelYInt_ = nullptr, *laneCcw_ = nullptr;
    llvm::Value* textureData_[maxSamplers] = {};
    llvm::Value* levelTable_[maxSamplers] = {};
    llvm::Value *textureWidth_[maxSamplers] = {}, *textureHeight_[maxSamplers] = {}, *texturePitch_[maxSamplers] = {};
    // This and texels_ run parallel to the program's instructions: values_ holds ordinary results,
    // texels_ the four channels of a texture read, from which Extract picks one.
    std::vector<llvm::Value*> values_;
    std::vector<Texel> texels_;
    // An input is interpolated where it is first used and reused after that. This works because
    // the program's instructions are emitted one after another, at points that every later
    // instruction is reached through; an input first emitted inside a conditional branch could not
    // be reused outside it.
    std::vector<llvm::Value*> inputCache_;
    llvm::Value* killed_ = nullptr;
};

llvm::Value* Generator::callEach(Unary f, llvm::Value* a) {
    llvm::FunctionType* type = llvm::FunctionType::get(f32_, {f32_}, false);
    // The function's address is written into the code as a number, so a routine works only in the
    // process that built it. The call is made for all sixteen lanes, covered or not, and so fills
    // every element of the undefined start vector.
    llvm::Value* callee = b_.CreateIntToPtr(b_.getInt64(reinterpret_cast<std::uintptr_t>(f)), type->getPointerTo());
    llvm::Value* out = llvm::UndefValue::get(fv_);
    for (int l = 0; l < lanes; ++l)
        out = b_.CreateInsertElement(out, b_.CreateCall(type, callee, {b_.CreateExtractElement(a, l)}), l);
    return out;
}

llvm::Value* Generator::callEach(Binary f, llvm::Value* a, llvm::Value* b) {
    llvm::FunctionType* type = llvm::FunctionType::get(f32_, {f32_, f32_}, false);
    llvm::Value* callee = b_.CreateIntToPtr(b_.getInt64(reinterpret_cast<std::uintptr_t>(f)), type->getPointerTo());
    llvm::Value* out = llvm::UndefValue::get(fv_);
    for (int l = 0; l < lanes; ++l)
        out = b_.CreateInsertElement(
            out, b_.CreateCall(type, callee, {b_.CreateExtractElement(a, l), b_.CreateExtractElement(b, l)}), l);
    return out;
}

// Division by zero gives zero and the most negative value over -1 wraps, as
// divInt and modInt define; the divisor is made safe before dividing.
llvm::Value* Generator::intDivMod(bool mod, llvm::Value* a, llvm::Value* b) {
    // The divisor is replaced, not only the result, since a division by zero or INT_MIN / -1 in
    // any one lane is undefined even if that lane is not wanted. For 7 / 0 the division becomes 7
    // / 1, and the last select turns the 7 into 0.
    llvm::Value* zero = b_.CreateICmpEQ(b, isplat(0));
    llvm::Value* overflow = b_.CreateAnd(b_.CreateICmpEQ(a, isplat(INT32_MIN)), b_.CreateICmpEQ(b, isplat(-1)));
    llvm::Value* safe = select(b_.CreateOr(zero, overflow), isplat(1), b);
    llvm::Value* q = mod ? b_.CreateSRem(a, safe) : b_.CreateSDiv(a, safe);
    // INT_MIN / -1 wraps to INT_MIN (a / 1 is a), INT_MIN % -1 is 0.
    if (mod) q = select(overflow, isplat(0), q);
    return select(zero, isplat(0), q);
}

llvm::Value* Generator::toFloatOutput(std::uint32_t v) {
    llvm::Value* x = values_[v];
    // Results keep their own type in values_. The merger works on floats, so an integer output is
    // converted and a boolean becomes 1 or 0.
    switch (s_.code[v].type) {
    case ValueType::Int: return b_.CreateSIToFP(x, fv_);
    case ValueType::Bool: return select(x, fsplat(1.0f), fsplat(0.0f));
    default: return x;
    }
}

// floor(x) and its fraction as splitFloor has them: held within +-2^24 first
// (NaN landing on the lower bound), truncation stepped back where it rounded up.
llvm::Value* Generator::splitFloor(llvm::Value* x, llvm::Value** fraction) {
    constexpr float limit = 16777216.0f;
    // The bounds also keep the FPToSI below within int's range. -0.25 floors to -1 and leaves a
    // fraction of 0.75. Point reads need no fraction and pass a null pointer for it.
    x = select(b_.CreateFCmpOGT(x, fsplat(-limit)), x, fsplat(-limit));
    x = select(b_.CreateFCmpOLT(x, fsplat(limit)), x, fsplat(limit));
    // Within the bounds the stepped-back truncation is floor(x), which is exact.
    llvm::Value* floored = intrinsic(llvm::Intrinsic::floor, x);
    if (fraction) *fraction = b_.CreateFSub(x, floored);
    return b_.CreateFPToSI(floored, iv_);
}

// Brings a texel index into 0..size-1, lane by lane. The gathers read on uncovered lanes too and
// depend on it. The size is a vector because lanes may read different levels.
llvm::Value* Generator::address(llvm::Value* i, llvm::Value* size, D3DTEXTUREADDRESS mode) {
    // clampIndex; sizes are at least 1, so it is a maximum then a minimum.
    auto clampTo = [&](llvm::Value* j) {
        llvm::Value* last = b_.CreateSub(size, isplat(1));
        return b_.CreateBinaryIntrinsic(llvm::Intrinsic::smin,
                                        b_.CreateBinaryIntrinsic(llvm::Intrinsic::smax, j, isplat(0)), last);
    };
    switch (mode) {
    case D3DTADDRESS_CLAMP: return clampTo(i);
    // -1 - i reflects about the edge between texels -1 and 0: -1 gives 0 and -3 gives 2. Whatever
    // then lies past the last texel is clamped.
    case D3DTADDRESS_MIRRORONCE: return clampTo(select(b_.CreateICmpSLT(i, isplat(0)), b_.CreateSub(isplat(-1), i), i));
    case D3DTADDRESS_MIRROR: {
        // The remainder keeps the sign of i, hence the added period. With size 4 the period is 8:
        // index 5 reflects to 8 - 1 - 5 = 2, and index -1 becomes 7 and then 0.
        llvm::Value* period = b_.CreateAdd(size, size);
        llvm::Value* m = b_.CreateSRem(i, period);
        m = select(b_.CreateICmpSLT(m, isplat(0)), b_.CreateAdd(m, period), m);
        return select(b_.CreateICmpSLT(m, size), m, b_.CreateSub(b_.CreateSub(period, isplat(1)), m));
    }
    default: {
        // Modes without a case of their own repeat the texture: with size 4, index 5 gives 1,
        // while -1 has remainder -1 and so gives 3.
        llvm::Value* m = b_.CreateSRem(i, size);
        return select(b_.CreateICmpSLT(m, isplat(0)), b_.CreateAdd(m, size), m);
    }
    }
}

// One texel a lane, as loadPixel reads it: the texel's bytes, little-endian.
llvm::Value* Generator::gatherTexels(int slot, llvm::Value* x, llvm::Value* y, const LevelRef& level) {
    // Offsets are summed in 64 bits, as y * pitch may need more than 32. The gather's mask is all
    // true, so each lane's x, y and level must name a real texel even where the lane is not
    // covered. Sizes other than 2 and 4 are put together a byte at a time: the bytes 0x11, 0x22,
    // 0x33 become 0x332211.
    const int size = s_.slots[static_cast<std::size_t>(slot)].bytes;
    llvm::Type* wide = llvm::FixedVectorType::get(i64_, lanes);
    llvm::Value* offset = b_.CreateAdd(
        b_.CreateMul(b_.CreateSExt(y, wide), level.pitchV),
        b_.CreateMul(b_.CreateSExt(x, wide), llvm::ConstantInt::get(wide, static_cast<std::uint64_t>(size))));
    llvm::Value* bytes = b_.CreateGEP(b_.getInt8Ty(), level.dataV, offset);
    auto gather = [&](llvm::Type* element, llvm::Value* at, unsigned align) {
        llvm::Type* type = llvm::FixedVectorType::get(element, lanes);
        llvm::Value* pointers = b_.CreateBitCast(at, llvm::FixedVectorType::get(element->getPointerTo(), lanes));
        return b_.CreateZExt(b_.CreateMaskedGather(type, pointers, llvm::Align(align), bsplat(true), nullptr), iv_);
    };
    if (size == 4) return gather(i32_, bytes, 4);
    if (size == 2) return gather(b_.getInt16Ty(), bytes, 1);
    llvm::Value* value = gather(b_.getInt8Ty(), bytes, 1);
    for (int k = 1; k < size; ++k) {
        llvm::Value* next =
            b_.CreateGEP(b_.getInt8Ty(), bytes, llvm::ConstantInt::get(wide, static_cast<std::uint64_t>(k)));
        value = b_.CreateOr(value, b_.CreateShl(gather(b_.getInt8Ty(), next, 1), isplat(8 * k)));
    }
    return value;
}

// True when each row's eight lanes address consecutive texels of one row:
// x less the lane's column and y are the same in each lane as in the one
// before it in its row.
llvm::Value* Generator::rowsConsecutive(llvm::Value* x, llvm::Value* y) {
    // Lanes 0 and 8 are compared with themselves and so always match, which lets the two rows
    // start at different columns and on different texel rows. Columns 5 to 12 less 0 to 7 are 5
    // throughout and match; a repeated or skipped texel breaks the run.
    static constexpr int before[lanes] = {0, 0, 1, 2, 3, 4, 5, 6, 8, 8, 9, 10, 11, 12, 13, 14};
    static constexpr std::uint32_t column[lanes] = {0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7};
    llvm::Value* start = b_.CreateSub(x, llvm::ConstantDataVector::get(ctx_, llvm::ArrayRef<std::uint32_t>(column)));
    llvm::Value* all =
        b_.CreateAnd(b_.CreateICmpEQ(start, shuffle(start, before)), b_.CreateICmpEQ(y, shuffle(y, before)));
    return b_.CreateICmpEQ(b_.CreateBitCast(all, b_.getInt16Ty()), b_.getInt16(0xffff));
}

// Byte offsets of the texels of lanes 0 and 8 in the level, worked out
// in 32-bit lanes at once: where the rows are read, every texel lies in a
// level of fewer than 2^31 bytes (`small`), so the sums cannot wrap.
void Generator::rowStarts(llvm::Value* x, llvm::Value* y, const LevelRef& level, llvm::Value* (&start)[2]) {
    // The shift by 2 is for four-byte texels, the only size the rows path takes. Extending with
    // zeros is right because the conditions for that path rule out a negative offset.
    llvm::Value* offset = b_.CreateAdd(b_.CreateMul(y, splat(level.pitch)), b_.CreateShl(x, isplat(2)));
    for (int r = 0; r < 2; ++r)
        start[r] = b_.CreateZExt(b_.CreateExtractElement(offset, static_cast<std::uint64_t>(8 * r)), i64_);
}

// The texels of both rows read with two row loads of eight words, each
// `extra` bytes past its row's start.
llvm::Value* Generator::rowTexels(llvm::Value* const (&start)[2], llvm::Value* extra, const LevelRef& level) {
    llvm::Type* row = llvm::FixedVectorType::get(i32_, 8);
    llvm::Value* halves[2];
    for (int r = 0; r < 2; ++r) {
        // A bilinear read calls this four times, with `extra` of 0, 4, the pitch and the pitch
        // plus 4: the texel itself, its right neighbour and the two below them. The load assumes
        // no more than a texel's four-byte alignment, as a row may start at any column.
        llvm::Value* p = b_.CreateGEP(b_.getInt8Ty(), level.data, b_.CreateAdd(start[r], extra));
        halves[r] = b_.CreateAlignedLoad(row, b_.CreateBitCast(p, row->getPointerTo()), llvm::Align(4));
    }
    static constexpr int joined[lanes] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    return b_.CreateShuffleVector(halves[0], halves[1], joined);
}

llvm::Value* Generator::half(llvm::Value* v, int r) {
    static constexpr int top[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    static constexpr int bottom[8] = {8, 9, 10, 11, 12, 13, 14, 15};
    return b_.CreateShuffleVector(v, r == 0 ? top : bottom);
}

// The texels of both rows from a window of sixteen texels of each row's
// texel row, from column base[r]: two row loads and two permutes a row, or
// with AVX-512 one load a row and one permute of both.
llvm::Value* Generator::windowTexels(llvm::Value* x, llvm::Value* y, llvm::Value* const (&base)[2],
                                     const LevelRef& level) {
    // The first texel of row r's window: column base[r] of the row of that row's first lane.
    auto windowStart = [&](int r) {
        // Lane 8 * r speaks for its whole row here, which holds because sampleLevel branches to
        // the window only when a row's lanes share one texel row. The window runs sixteen texels
        // from base[r], and sampleLevel keeps those within the level's width.
        llvm::Value* y0 = b_.CreateSExt(b_.CreateExtractElement(y, 8 * r), i64_);
        llvm::Value* offset = b_.CreateAdd(b_.CreateMul(y0, b_.CreateSExt(level.pitch, i64_)),
                                           b_.CreateShl(b_.CreateSExt(base[r], i64_), 2));
        return b_.CreateGEP(b_.getInt8Ty(), level.data, offset);
    };
    if (avx512_) {
        // Lane l takes word x - base of its row's window, the bottom row's
        // window being the second table (index bit 4).
        llvm::Type* window = llvm::FixedVectorType::get(i32_, lanes);
        llvm::Value* tables[2];
        for (int r = 0; r < 2; ++r) {
            llvm::Value* p = windowStart(r);
            tables[r] = b_.CreateAlignedLoad(window, b_.CreateBitCast(p, window->getPointerTo()), llvm::Align(4));
        }
        static constexpr std::uint32_t second[lanes] = {0, 0, 0, 0, 0, 0, 0, 0, 16, 16, 16, 16, 16, 16, 16, 16};
        llvm::Value* starts = b_.CreateInsertElement(b_.CreateVectorSplat(lanes, base[0]), base[1], b_.getInt32(8));
        static constexpr int spread[lanes] = {0, 0, 0, 0, 0, 0, 0, 0, 8, 8, 8, 8, 8, 8, 8, 8};
        // The permute uses the low four bits of an index for the word and bit 4 for the table.
        // With base[1] at 40, lane 9 reading column 43 gets 43 - 40 + 16 = 19, which is word 3 of
        // the bottom row's window.
        llvm::Value* index = b_.CreateAdd(b_.CreateSub(x, shuffle(starts, spread)),
                                          llvm::ConstantDataVector::get(ctx_, llvm::ArrayRef<std::uint32_t>(second)));
        llvm::Function* permute = llvm::Intrinsic::getDeclaration(&m_, llvm::Intrinsic::x86_avx512_vpermi2var_d_512);
        return b_.CreateCall(permute, {tables[0], index, tables[1]});
    }
    llvm::Type* row = llvm::FixedVectorType::get(i32_, 8);
    llvm::Function* permute = llvm::Intrinsic::getDeclaration(&m_, llvm::Intrinsic::x86_avx2_permd);
    llvm::Value* halves[2];
    for (int r = 0; r < 2; ++r) {
        llvm::Value* p = windowStart(r);
        llvm::Value* low = b_.CreateAlignedLoad(row, b_.CreateBitCast(p, row->getPointerTo()), llvm::Align(4));
        llvm::Value* high = b_.CreateAlignedLoad(
            row, b_.CreateBitCast(b_.CreateConstGEP1_64(b_.getInt8Ty(), p, 32), row->getPointerTo()), llvm::Align(4));
        // The eight-word permute looks only at the low three bits of an index, so the same index
        // is used on both halves of the window and the comparison with 8 picks the half. Index 11
        // selects word 3 in each, and the one from the high half, column base + 11, is kept.
        llvm::Value* index = b_.CreateSub(half(x, r), b_.CreateVectorSplat(8, base[r]));
        llvm::Value* fromLow = b_.CreateCall(permute, {low, index});
        llvm::Value* fromHigh = b_.CreateCall(permute, {high, index});
        llvm::Value* upper = b_.CreateICmpSGE(index, b_.CreateVectorSplat(8, b_.getInt32(8)));
        halves[r] = b_.CreateSelect(upper, fromHigh, fromLow);
    }
    static constexpr int joined[lanes] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    return b_.CreateShuffleVector(halves[0], halves[1], joined);
}

// Stored channel values blended and scaled as blendStored does, or one texel
// decoded as decodeTexel does.
Texel Generator::decode(int slot, llvm::Value* const (&p)[4], llvm::Value* fx, llvm::Value* fy, bool linear) {
    const SlotState& st = s_.slots[static_cast<std::size_t>(slot)];
    auto stored = [&](llvm::Value* t, ChannelField f) {
        return b_.CreateSIToFP(
            b_.CreateAnd(b_.CreateLShr(t, isplat(f.shift)), isplat(static_cast<std::int32_t>((1u << f.bits) - 1u))),
            fv_);
    };
    // A format without the field gives the constant `absent`. A bilinear read blends the stored
    // integers and divides once at the end, because dividing each texel first would round
    // differently. Texels 0 and 255 side by side with fx = 0.25 blend to 63.75, and over 255 that
    // is 0.25. p holds the top-left, top-right, bottom-left and bottom-right texels in that order.
    auto channel = [&](ChannelField f, float absent) -> llvm::Value* {
        if (f.bits == 0) return fsplat(absent);
        const float maximum = static_cast<float>((1u << f.bits) - 1u);
        if (!linear) return b_.CreateFDiv(stored(p[0], f), fsplat(maximum));
        llvm::Value* gx = b_.CreateFSub(fsplat(1.0f), fx);
        llvm::Value* gy = b_.CreateFSub(fsplat(1.0f), fy);
        llvm::Value* top = b_.CreateFAdd(b_.CreateFMul(stored(p[0], f), gx), b_.CreateFMul(stored(p[1], f), fx));
        llvm::Value* bottom = b_.CreateFAdd(b_.CreateFMul(stored(p[2], f), gx), b_.CreateFMul(stored(p[3], f), fx));
        llvm::Value* blended = b_.CreateFAdd(b_.CreateFMul(top, gy), b_.CreateFMul(bottom, fy));
        return b_.CreateFDiv(blended, fsplat(maximum));
    };
    Texel t;
    t.c[0] = channel(st.red, 0.0f);
    // Luminance formats store one value, described by the red field, and repeat it in green and
    // blue.
    t.c[1] = st.luminance ? t.c[0] : channel(st.green, 0.0f);
    t.c[2] = st.luminance ? t.c[0] : channel(st.blue, 0.0f);
    t.c[3] = channel(st.alpha, 1.0f);
    return t;
}

// Emits up to three ways of fetching the same texels, with the choice made at run time: whole
// rows, a permuted window, or a gather with one address a lane. All give the same words, so only
// speed depends on the choice, and decode is emitted once, after they join.
Texel Generator::sampleLevel(int slot, llvm::Value* u, llvm::Value* v, const LevelRef& level) {
    const SlotState& st = s_.slots[static_cast<std::size_t>(slot)];
    llvm::Value* width = level.widthV;
    llvm::Value* height = level.heightV;
    llvm::Value* fw = b_.CreateSIToFP(width, fv_);
    llvm::Value* fh = b_.CreateSIToFP(height, fv_);
    llvm::Value* texels[4];
    llvm::Value *fx = nullptr, *fy = nullptr;
    llvm::Value *x0, *x1 = nullptr, *y0, *y1 = nullptr;
    llvm::Value *ix, *iy;
    if (st.linear) {
        // Texel centres lie at half coordinates, so half a texel is taken off before splitting.
        // With a width of 4, u = 0.5 gives 2.0 - 0.5 = 1.5: texel 1, with a weight of 0.5 for
        // texel 2. A point read takes the texel that contains the coordinate, here 2.
        ix = splitFloor(b_.CreateFSub(b_.CreateFMul(u, fw), fsplat(0.5f)), &fx);
        iy = splitFloor(b_.CreateFSub(b_.CreateFMul(v, fh), fsplat(0.5f)), &fy);
    } else {
        ix = splitFloor(b_.CreateFMul(u, fw), nullptr);
        iy = splitFloor(b_.CreateFMul(v, fh), nullptr);
    }
    // Where each row's lanes read consecutive texels of one texel row (one
    // texel a pixel) and no lane's texels leave the level, every addressing
    // mode leaves the indices as they are: whole rows are loaded, and the
    // addressing is worked out only on the other paths.
    const bool words = st.bytes == 4;  // rows and windows are read as 32-bit words
    const int reach = st.linear ? 1 : 0;
    // For texels of another size this stays false, and the rows block, though emitted, is never
    // entered.
    llvm::Value* consecutive = b_.getFalse();
    if (words) {
        // 0 <= i and i + reach < size, as one unsigned comparison: sizes
        // are at least 1, so size - reach is not negative, and a negative i
        // is above it as an unsigned number.
        auto within = [&](llvm::Value* i, llvm::Value* size) {
            // With size 8 and a reach of 1, indices 0 to 6 pass; 7 fails because its right
            // neighbour would be 8, and -1 fails as a very large unsigned number.
            return b_.CreateICmpULT(i, b_.CreateSub(size, isplat(reach)));
        };
        llvm::Value* all = b_.CreateAnd(within(ix, width), within(iy, height));
        consecutive = b_.CreateAnd(rowsConsecutive(ix, iy),
                                   b_.CreateICmpEQ(b_.CreateBitCast(all, b_.getInt16Ty()), b_.getInt16(0xffff)));
        // The scalar pitch and data pointer are lane 0's, so a row read is valid only when all
        // lanes use lane 0's level.
        consecutive = b_.CreateAnd(consecutive, level.uniform);
        llvm::Value* texelRows = b_.CreateSExt(b_.CreateExtractElement(height, std::uint64_t{0}), i64_);
        // Worked out in 64 bits so that the test itself cannot wrap. It is what allows rowStarts
        // to add up its offsets in 32 bits.
        llvm::Value* small = b_.CreateAnd(
            b_.CreateICmpSGE(level.pitch, b_.getInt32(0)),
            b_.CreateICmpSLE(b_.CreateMul(b_.CreateSExt(level.pitch, i64_), texelRows), b_.getInt64(INT32_MAX)));
        consecutive = b_.CreateAnd(consecutive, small);
    }
    llvm::BasicBlock* rows = llvm::BasicBlock::Create(ctx_, "rows", fn_);
    llvm::BasicBlock* notRows = llvm::BasicBlock::Create(ctx_, "notrows", fn_);
    llvm::BasicBlock* window = llvm::BasicBlock::Create(ctx_, "window", fn_);
    llvm::BasicBlock* lanesBlock = llvm::BasicBlock::Create(ctx_, "lanes", fn_);
    llvm::BasicBlock* join = llvm::BasicBlock::Create(ctx_, "read", fn_);
    // Decided for the whole batch: a single lane out of line sends all sixteen to the other paths.
    b_.CreateCondBr(consecutive, rows, notRows);
    const int count = st.linear ? 4 : 1;
    llvm::Value* fast[4];
    llvm::Value* windowed[4];
    llvm::Value* slow[4];
    b_.SetInsertPoint(rows);
    llvm::Value* start[2];
    rowStarts(ix, iy, level, start);
    fast[0] = rowTexels(start, b_.getInt64(0), level);
    if (st.linear) {
        llvm::Value* pitch = b_.CreateSExt(level.pitch, i64_);
        fast[1] = rowTexels(start, b_.getInt64(4), level);
        fast[2] = rowTexels(start, pitch, level);
        fast[3] = rowTexels(start, b_.CreateAdd(pitch, b_.getInt64(4)), level);
    }
    // A phi must name the block that actually branches to it, so the builder's current block is
    // recorded after the reads instead of being assumed to be the one started above.
    llvm::BasicBlock* rowsEnd = b_.GetInsertBlock();
    b_.CreateBr(join);

    b_.SetInsertPoint(notRows);
    // Addressed before the choice between window and lanes, as both use these indices.
    x0 = address(ix, width, st.addressU);
    y0 = address(iy, height, st.addressV);
    if (st.linear) {
        // The neighbour is addressed from the raw index, not from x0. At the last column of a
        // repeating texture of width 4, ix = 3 gives x1 = 0; with clamping, ix = -1 gives x0 = 0
        // and x1 = 0, so the edge texel is blended with itself.
        x1 = address(b_.CreateAdd(ix, isplat(1)), width, st.addressU);
        y1 = address(b_.CreateAdd(iy, isplat(1)), height, st.addressV);
    }

    // Where each row's lanes read within sixteen texels of one texel row (a
    // clamped edge, a magnified read), a window of the row is loaded and
    // permuted.
    llvm::BasicBlock* windowEnd = nullptr;
    if (avx2_ && words) {
        static constexpr int firstOfRow[lanes] = {0, 0, 0, 0, 0, 0, 0, 0, 8, 8, 8, 8, 8, 8, 8, 8};
        llvm::Value* base[2];
        // The furthest right a window of sixteen texels can start. It is negative for levels
        // narrower than that, and `ok` below then rules the window out.
        llvm::Value* last = b_.CreateSub(level.width, b_.getInt32(16));
        // Each row's smallest column (of both columns when linear), both
        // rows at once: three steps of a minimum with the lanes a half,
        // a quarter and an eighth of the vector away within the row.
        static constexpr int away[3][lanes] = {{4, 5, 6, 7, 0, 1, 2, 3, 12, 13, 14, 15, 8, 9, 10, 11},
                                               {2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13},
                                               {1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14}};
        llvm::Value* low = st.linear ? b_.CreateBinaryIntrinsic(llvm::Intrinsic::smin, x0, x1) : x0;
        // A lane first takes the smaller of itself and the lane four away, then two, then one,
        // after which each of the eight holds its row's minimum.
        for (const auto& order : away) low = b_.CreateBinaryIntrinsic(llvm::Intrinsic::smin, low, shuffle(low, order));
        // Near the right edge the window is moved left to stay within the level. With a width of
        // 64 and a smallest column of 60, base is 48 and column 63 is word 15 of the window.
        for (int r = 0; r < 2; ++r)
            base[r] = b_.CreateBinaryIntrinsic(llvm::Intrinsic::smin,
                                               b_.CreateExtractElement(low, static_cast<std::uint64_t>(8 * r)), last);
        static constexpr int spread[lanes] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1};
        llvm::Value* bases = b_.CreateInsertElement(
            b_.CreateInsertElement(llvm::UndefValue::get(llvm::FixedVectorType::get(i32_, 2)), base[0], b_.getInt32(0)),
            base[1], b_.getInt32(1));
        llvm::Value* baseLanes = b_.CreateShuffleVector(bases, spread);
        // A column left of the base wraps to a large unsigned number, so one comparison checks
        // both ends of the window.
        auto within = [&](llvm::Value* x) { return b_.CreateICmpULT(b_.CreateSub(x, baseLanes), isplat(16)); };
        // Each lane must also read the same texel row as the first lane of its row, since a window
        // is loaded from one texel row. A bilinear read needs this of the lower texels and the
        // right-hand columns as well.
        llvm::Value* fits = b_.CreateAnd(within(x0), b_.CreateICmpEQ(y0, shuffle(y0, firstOfRow)));
        if (st.linear)
            fits = b_.CreateAnd(fits, b_.CreateAnd(within(x1), b_.CreateICmpEQ(y1, shuffle(y1, firstOfRow))));
        llvm::Value* ok = b_.CreateAnd(b_.CreateICmpEQ(b_.CreateBitCast(fits, b_.getInt16Ty()), b_.getInt16(0xffff)),
                                       b_.CreateICmpSGE(last, b_.getInt32(0)));
        ok = b_.CreateAnd(ok, level.uniform);
        b_.CreateCondBr(ok, window, lanesBlock);
        b_.SetInsertPoint(window);
        windowed[0] = windowTexels(x0, y0, base, level);
        if (st.linear) {
            windowed[1] = windowTexels(x1, y0, base, level);
            windowed[2] = windowTexels(x0, y1, base, level);
            windowed[3] = windowTexels(x1, y1, base, level);
        }
        windowEnd = b_.GetInsertBlock();
        b_.CreateBr(join);
    } else {
        b_.CreateBr(lanesBlock);
        // The block was created before it was known to be needed. Left empty it would have no
        // terminator, and the function would not verify.
        window->eraseFromParent();
    }

    b_.SetInsertPoint(lanesBlock);
    // The path that makes no demand on how the lanes lie to each other: any texel size, any spread
    // of coordinates and a different level in each lane.
    slow[0] = gatherTexels(slot, x0, y0, level);
    if (st.linear) {
        slow[1] = gatherTexels(slot, x1, y0, level);
        slow[2] = gatherTexels(slot, x0, y1, level);
        slow[3] = gatherTexels(slot, x1, y1, level);
    }
    llvm::BasicBlock* lanesEnd = b_.GetInsertBlock();
    b_.CreateBr(join);
    b_.SetInsertPoint(join);
    // fast, windowed and slow hold the texels in the same order, so element k of each meets in one
    // phi. The window's edge is added only if that block was kept, because a phi must list exactly
    // the blocks that lead to it.
    for (int k = 0; k < count; ++k) {
        llvm::PHINode* phi = b_.CreatePHI(iv_, 3);
        phi->addIncoming(fast[k], rowsEnd);
        if (windowEnd) phi->addIncoming(windowed[k], windowEnd);
        phi->addIncoming(slow[k], lanesEnd);
        texels[k] = phi;
    }
    // A point read leaves the other entries unfilled; decode takes all four but uses just the
    // first in that case.
    for (int k = count; k < 4; ++k) texels[k] = texels[0];
    return decode(slot, texels, fx, fy, st.linear);
}

// Lane l's level, read from the slot's level table.
LevelRef Generator::levelAt(int slot, llvm::Value* level) {
    llvm::Type* wide = llvm::FixedVectorType::get(i64_, lanes);
    // The level must lie within the slot's table in every lane, covered or not, because the
    // gathers below have no mask; sample clamps it first. Entry k starts k *
    // sizeof(RoutineTexture) bytes in.
    llvm::Value* entries =
        b_.CreateGEP(b_.getInt8Ty(), splat(levelTable_[slot]),
                     b_.CreateMul(b_.CreateSExt(level, wide), llvm::ConstantInt::get(wide, sizeof(RoutineTexture))));
    auto field = [&](std::size_t offset, llvm::Type* element) {
        llvm::Value* at = b_.CreateGEP(b_.getInt8Ty(), entries, llvm::ConstantInt::get(wide, offset));
        llvm::Type* type = llvm::FixedVectorType::get(element, lanes);
        llvm::Value* pointers = b_.CreateBitCast(at, llvm::FixedVectorType::get(element->getPointerTo(), lanes));
        return b_.CreateMaskedGather(type, pointers, llvm::Align(4), bsplat(true), nullptr);
    };
    LevelRef r;
    r.dataV = field(offsetof(RoutineTexture, data), i8p_);
    r.widthV = field(offsetof(RoutineTexture, width), i32_);
    r.heightV = field(offsetof(RoutineTexture, height), i32_);
    llvm::Value* pitch = field(offsetof(RoutineTexture, pitch), i32_);
    r.pitchV = b_.CreateSExt(pitch, wide);
    r.data = b_.CreateExtractElement(r.dataV, std::uint64_t{0});
    r.width = b_.CreateExtractElement(r.widthV, std::uint64_t{0});
    r.pitch = b_.CreateExtractElement(pitch, std::uint64_t{0});
    // A batch wholly on one level can use the row and window reads, which work from lane 0's
    // values; mixed levels leave the gathers.
    llvm::Value* same = b_.CreateICmpEQ(level, splat(b_.CreateExtractElement(level, std::uint64_t{0})));
    r.uniform = b_.CreateICmpEQ(b_.CreateBitCast(same, b_.getInt16Ty()), b_.getInt16(0xffff));
    return r;
}

// Each quad's level of detail as quadLods works it out, from the quad's
// top-left lane and its right and lower neighbours, in level-0 texels.
llvm::Value* Generator::quadLod(int slot, llvm::Value* u, llvm::Value* v) {
    // Lanes 0, 1, 8 and 9 form the first quad and 2, 3, 10 and 11 the second. The tables give all
    // four lanes of a quad the same three source lanes, so they share one level of detail even
    // where the fourth pixel's coordinates do not fit the other three.
    static constexpr int topLeft[lanes] = {0, 0, 2, 2, 4, 4, 6, 6, 0, 0, 2, 2, 4, 4, 6, 6};
    static constexpr int right[lanes] = {1, 1, 3, 3, 5, 5, 7, 7, 1, 1, 3, 3, 5, 5, 7, 7};
    static constexpr int below[lanes] = {8, 8, 10, 10, 12, 12, 14, 14, 8, 8, 10, 10, 12, 12, 14, 14};
    llvm::Value* table = b_.CreateBitCast(levelTable_[slot], i8p_);
    llvm::Value* width = splat(b_.CreateSIToFP(fieldAt(table, offsetof(RoutineTexture, width), i32_), f32_));
    llvm::Value* height = splat(b_.CreateSIToFP(fieldAt(table, offsetof(RoutineTexture, height), i32_), f32_));
    llvm::Value* u0 = shuffle(u, topLeft);
    llvm::Value* v0 = shuffle(v, topLeft);
    // Differences are scaled to level-0 texels before they are squared. If u moves by two texels a
    // pixel across and the step down is no longer, the squared length is 4, its log2 is 2 and half
    // of that is level 1, before the bias.
    llvm::Value* dudx = b_.CreateFMul(b_.CreateFSub(shuffle(u, right), u0), width);
    llvm::Value* dvdx = b_.CreateFMul(b_.CreateFSub(shuffle(v, right), v0), height);
    llvm::Value* dudy = b_.CreateFMul(b_.CreateFSub(shuffle(u, below), u0), width);
    llvm::Value* dvdy = b_.CreateFMul(b_.CreateFSub(shuffle(v, below), v0), height);
    llvm::Value* lengthX = b_.CreateFAdd(b_.CreateFMul(dudx, dudx), b_.CreateFMul(dvdx, dvdx));
    llvm::Value* lengthY = b_.CreateFAdd(b_.CreateFMul(dudy, dudy), b_.CreateFMul(dvdy, dvdy));
    llvm::Value* longer = select(b_.CreateFCmpOGT(lengthX, lengthY), lengthX, lengthY);
    // One call a quad, the same function quadLods calls.
    llvm::FunctionType* type = llvm::FunctionType::get(f32_, {f32_}, false);
    llvm::Value* callee =
        b_.CreateIntToPtr(b_.getInt64(reinterpret_cast<std::uintptr_t>(callLog2)), type->getPointerTo());
    // The loop fills lanes 0, 2, 4 and 6, the top-left ones, and the shuffle by topLeft reads only
    // those, so the undefined rest never reaches the result. Identical coordinates give log2(0),
    // minus infinity, which sample clamps to the first level.
    llvm::Value* logs = llvm::UndefValue::get(fv_);
    for (int l = 0; l < 8; l += 2)
        logs = b_.CreateInsertElement(
            logs, b_.CreateCall(type, callee, {b_.CreateExtractElement(longer, static_cast<std::uint64_t>(l))}),
            static_cast<std::uint64_t>(l));
    const float bias = s_.slots[static_cast<std::size_t>(slot)].lodBias;
    return b_.CreateFAdd(b_.CreateFMul(fsplat(0.5f), shuffle(logs, topLeft)), fsplat(bias));
}

// A read at the slot's one level, or at the level (or two) planLane picks
// from the level of detail: the quad's, or `lod` where the program gives it.
Texel Generator::sample(int slot, llvm::Value* u, llvm::Value* v, llvm::Value* lod) {
    const SlotState& st = s_.slots[static_cast<std::size_t>(slot)];
    // An unbound slot reads as opaque black and touches no argument, as loadTextures loaded none
    // for it.
    if (!st.bound) return Texel{{fsplat(0.0f), fsplat(0.0f), fsplat(0.0f), fsplat(1.0f)}};
    if (st.mipFilter == D3DTEXF_NONE) {
        // One level serves every lane: the scalars are spread to vectors for the gathers, and
        // `uniform` is a constant true.
        const LevelRef level{textureWidth_[slot],         texturePitch_[slot],
                             textureData_[slot],          splat(textureWidth_[slot]),
                             splat(textureHeight_[slot]), splat(b_.CreateSExt(texturePitch_[slot], i64_)),
                             splat(textureData_[slot]),   b_.getTrue()};
        return sampleLevel(slot, u, v, level);
    }
    if (!lod) lod = quadLod(slot, u, v);
    // A NaN would pass both clamping comparisons unchanged and reach the conversion to int, so it
    // is made 0 first.
    lod = select(b_.CreateFCmpUNO(lod, lod), fsplat(0.0f), lod);
    const float low = static_cast<float>(st.firstLevel), high = static_cast<float>(st.lastLevel);
    llvm::Value* clamped = select(b_.CreateFCmpOLT(lod, fsplat(low)), fsplat(low),
                                  select(b_.CreateFCmpOGT(lod, fsplat(high)), fsplat(high), lod));
    if (st.mipFilter == D3DTEXF_POINT) {
        // Rounds to the nearest level, halves upward: 1.5 takes level 2 and 1.25 level 1. Because
        // the level of detail was clamped first, the result cannot pass lastLevel.
        llvm::Value* level =
            b_.CreateFPToSI(intrinsic(llvm::Intrinsic::floor, b_.CreateFAdd(clamped, fsplat(0.5f))), iv_);
        return sampleLevel(slot, u, v, levelAt(slot, level));
    }
    llvm::Value* level = b_.CreateFPToSI(intrinsic(llvm::Intrinsic::floor, clamped), iv_);
    // Between levels the fraction is the next level's weight: 2.25 with lastLevel 4 blends 0.25 of
    // level 3 into level 2. At lastLevel there is no next one, so the weight is 0 and `next` stays
    // at lastLevel, which keeps levelAt within the table.
    llvm::Value* below = b_.CreateICmpSLT(level, isplat(st.lastLevel));
    llvm::Value* next = select(below, b_.CreateAdd(level, isplat(1)), isplat(st.lastLevel));
    llvm::Value* blend = select(below, b_.CreateFSub(clamped, b_.CreateSIToFP(level, fv_)), fsplat(0.0f));
    const Texel first = sampleLevel(slot, u, v, levelAt(slot, level));
    // The second level only where some lane blends it in.
    llvm::Value* blends = b_.CreateFCmpOGT(blend, fsplat(0.0f));
    // Taken after the first read, whose own branches have moved the builder on from the block this
    // function started in.
    llvm::BasicBlock* before = b_.GetInsertBlock();
    llvm::BasicBlock* second = llvm::BasicBlock::Create(ctx_, "nextlevel", fn_);
    llvm::BasicBlock* join = llvm::BasicBlock::Create(ctx_, "mixed", fn_);
    b_.CreateCondBr(b_.CreateICmpNE(b_.CreateBitCast(blends, b_.getInt16Ty()), b_.getInt16(0)), second, join);
    b_.SetInsertPoint(second);
    const Texel other = sampleLevel(slot, u, v, levelAt(slot, next));
    Texel mixed;
    for (int c = 0; c < 4; ++c) {
        llvm::Value* m = b_.CreateFAdd(b_.CreateFMul(first.c[c], b_.CreateFSub(fsplat(1.0f), blend)),
                                       b_.CreateFMul(other.c[c], blend));
        // Lanes of zero weight keep the first read as it is, although the second level was read
        // for them along with the others.
        mixed.c[c] = select(blends, m, first.c[c]);
    }
    llvm::BasicBlock* secondEnd = b_.GetInsertBlock();
    b_.CreateBr(join);
    b_.SetInsertPoint(join);
    Texel out;
    for (int c = 0; c < 4; ++c) {
        llvm::PHINode* phi = b_.CreatePHI(fv_, 2);
        phi->addIncoming(first.c[c], before);
        phi->addIncoming(mixed.c[c], secondEnd);
        out.c[c] = phi;
    }
    return out;
}

// Emits instruction n, reading its operands from values_. These must have been emitted already, so
// the program is taken in order. Texture reads fill texels_ and Kill adds to killed_, both leaving
// values_[n] null. False means an operation this generator has no code for, and the whole routine
// is then given up.
bool Generator::emitInstruction(std::size_t n, std::string* why) {
    const shader::Instruction& ins = s_.code[n];
    auto arg = [&](int k) { return values_[ins.args[static_cast<std::size_t>(k)]]; };
    auto argType = [&](int k) { return s_.code[ins.args[static_cast<std::size_t>(k)]].type; };
    llvm::Value*& out = values_[n];
    // The family of operations is chosen by the type of the first operand, not of the result: a
    // float comparison yields a boolean yet needs the float code. The test starts with the
    // operations that have no operands, so that argType is not asked about a missing one.
    const bool isFloat = ins.op == Op::Const || ins.op == Op::Input || ins.op == Op::Uniform ||
                         ins.args[0] == shader::noValue || argType(0) == ValueType::Float;
    switch (ins.op) {
    case Op::Const:
        out = ins.type == ValueType::Float ? fsplat(ins.constFloat)
              : ins.type == ValueType::Int ? isplat(ins.constInt)
                                           : bsplat(ins.constBool);
        return true;
    case Op::Input: {
        llvm::Value*& cached = inputCache_[ins.index];
        if (!cached) {
            const InputSource& in = s_.inputs[ins.index];
            // An input without a plane reads as its fallback constant in every lane.
            if (in.plane < 0) {
                cached = fsplat(in.fallback);
            } else {
                // Interpolated from its plane as the pixel stage does:
                // (c + dx * x + dy * y) * (1 / q), or the plane's c when flat.
                const auto base = static_cast<std::size_t>(in.plane) * 3;
                // A plane is three floats, c then dx then dy, so plane 2 begins at float 6. A flat
                // input takes c as it is, without the perspective multiplication.
                llvm::Value* c = planeValue(false, base);
                if (in.flat) {
                    cached = c;
                } else {
                    llvm::Value* dx = planeValue(false, base + 1);
                    llvm::Value* dy = planeValue(false, base + 2);
                    llvm::Value* sum =
                        b_.CreateFAdd(b_.CreateFAdd(c, b_.CreateFMul(dx, cellX_)), b_.CreateFMul(dy, cellY_));
                    cached = b_.CreateFMul(sum, invQ_);
                }
            }
        }
        out = cached;
        return true;
    }
    case Op::Uniform: out = splat(loadFloat(uniforms_, ins.index)); return true;
    case Op::Sample:
    case Op::SampleLod:
        // A plain Sample passes no level of detail, which makes sample derive one from the quad's
        // differences if the slot is mip-mapped. The four channels wait in texels_ until Extract
        // asks for them.
        texels_[n] = sample(static_cast<int>(ins.index), arg(0), arg(1), ins.op == Op::SampleLod ? arg(2) : nullptr);
        return true;
    case Op::Extract: out = texels_[ins.args[0]].c[ins.index & 3u]; return true;
    // The lane is only marked. It runs on to the end of the program, since its neighbours may need
    // its values for derivatives and levels of detail, and shadeAndMerge takes it out of the
    // coverage afterwards.
    case Op::Kill: killed_ = b_.CreateOr(killed_, arg(0)); return true;
    case Op::Select: out = select(arg(0), arg(1), arg(2)); return true;
    case Op::Convert: {
        const ValueType from = argType(0);
        llvm::Value* a = arg(0);
        if (ins.type == from) {
            out = a;
        } else if (ins.type == ValueType::Float) {
            out = from == ValueType::Int ? b_.CreateSIToFP(a, fv_) : select(a, fsplat(1.0f), fsplat(0.0f));
        } else if (ins.type == ValueType::Int) {
            out = from == ValueType::Float ? floatToIntV(a) : b_.CreateZExt(a, iv_);
        } else {
            // The unordered comparison makes a NaN convert to true, as it is not equal to 0.
            out = from == ValueType::Float ? b_.CreateFCmpUNE(a, fsplat(0.0f)) : b_.CreateICmpNE(a, isplat(0));
        }
        return true;
    }
    case Op::And: out = b_.CreateAnd(arg(0), arg(1)); return true;
    case Op::Or: out = b_.CreateOr(arg(0), arg(1)); return true;
    case Op::Not: out = b_.CreateNot(arg(0)); return true;
    default: break;
    }
    if (isFloat) {
        switch (ins.op) {
        case Op::Add: out = b_.CreateFAdd(arg(0), arg(1)); return true;
        case Op::Sub: out = b_.CreateFSub(arg(0), arg(1)); return true;
        case Op::Mul: out = b_.CreateFMul(arg(0), arg(1)); return true;
        case Op::Div: out = b_.CreateFDiv(arg(0), arg(1)); return true;
        case Op::Neg: out = b_.CreateFNeg(arg(0)); return true;
        case Op::Min: out = minFloatV(arg(0), arg(1)); return true;
        case Op::Max: out = maxFloatV(arg(0), arg(1)); return true;
        case Op::Abs: out = intrinsic(llvm::Intrinsic::fabs, arg(0)); return true;
        case Op::Floor: out = intrinsic(llvm::Intrinsic::floor, arg(0)); return true;
        case Op::Ceil: out = intrinsic(llvm::Intrinsic::ceil, arg(0)); return true;
        case Op::Frac: out = b_.CreateFSub(arg(0), intrinsic(llvm::Intrinsic::floor, arg(0))); return true;
        case Op::Sqrt: out = intrinsic(llvm::Intrinsic::sqrt, arg(0)); return true;
        // A full square root and division, not the processor's reciprocal estimate, which would
        // give other bits.
        case Op::Rsqrt: out = b_.CreateFDiv(fsplat(1.0f), intrinsic(llvm::Intrinsic::sqrt, arg(0))); return true;
        case Op::Saturate: out = saturateFloatV(arg(0)); return true;
        // This comparison and the four after it are ordered, so a NaN on either side makes them
        // false; NotEqual is unordered and then true.
        case Op::Less: out = b_.CreateFCmpOLT(arg(0), arg(1)); return true;
        case Op::LessEqual: out = b_.CreateFCmpOLE(arg(0), arg(1)); return true;
        case Op::Greater: out = b_.CreateFCmpOGT(arg(0), arg(1)); return true;
        case Op::GreaterEqual: out = b_.CreateFCmpOGE(arg(0), arg(1)); return true;
        case Op::Equal: out = b_.CreateFCmpOEQ(arg(0), arg(1)); return true;
        case Op::NotEqual: out = b_.CreateFCmpUNE(arg(0), arg(1)); return true;
        case Op::Ddx:
        case Op::Ddy: {
            // Lane r * 8 + c: its quad's right column minus left, or bottom row minus top.
            static constexpr int right[lanes] = {1, 1, 3, 3, 5, 5, 7, 7, 9, 9, 11, 11, 13, 13, 15, 15};
            static constexpr int left[lanes] = {0, 0, 2, 2, 4, 4, 6, 6, 8, 8, 10, 10, 12, 12, 14, 14};
            static constexpr int bottom[lanes] = {8, 9, 10, 11, 12, 13, 14, 15, 8, 9, 10, 11, 12, 13, 14, 15};
            static constexpr int top[lanes] = {0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7};
            // Unlike quadLod, each row has its own horizontal difference and each column its own
            // vertical one: for Ddx, lanes 8 and 9 both get lane 9 minus lane 8, and for Ddy,
            // lanes 1 and 9 both get lane 9 minus lane 1.
            const bool x = ins.op == Op::Ddx;
            out = b_.CreateFSub(shuffle(arg(0), x ? right : bottom), shuffle(arg(0), x ? left : top));
            return true;
        }
        default: break;
        }
        if (const Unary f = unaryCall(ins.op)) {
            out = callEach(f, arg(0));
            return true;
        }
        if (const Binary f = binaryCall(ins.op)) {
            out = callEach(f, arg(0), arg(1));
            return true;
        }
    } else if (argType(0) == ValueType::Int) {
        switch (ins.op) {
        // No overflow flags are set, so integer sums, differences and products wrap instead of
        // being undefined.
        case Op::Add: out = b_.CreateAdd(arg(0), arg(1)); return true;
        case Op::Sub: out = b_.CreateSub(arg(0), arg(1)); return true;
        case Op::Mul: out = b_.CreateMul(arg(0), arg(1)); return true;
        case Op::Div: out = intDivMod(false, arg(0), arg(1)); return true;
        case Op::Mod: out = intDivMod(true, arg(0), arg(1)); return true;
        case Op::Neg: out = b_.CreateSub(isplat(0), arg(0)); return true;
        case Op::Abs:
            // INT_MIN has no positive counterpart and stays INT_MIN, as the subtraction wraps.
            out = select(b_.CreateICmpSLT(arg(0), isplat(0)), b_.CreateSub(isplat(0), arg(0)), arg(0));
            return true;
        case Op::Min: out = select(b_.CreateICmpSLT(arg(0), arg(1)), arg(0), arg(1)); return true;
        case Op::Max: out = select(b_.CreateICmpSGT(arg(0), arg(1)), arg(0), arg(1)); return true;
        case Op::Less: out = b_.CreateICmpSLT(arg(0), arg(1)); return true;
        case Op::LessEqual: out = b_.CreateICmpSLE(arg(0), arg(1)); return true;
        case Op::Greater: out = b_.CreateICmpSGT(arg(0), arg(1)); return true;
        case Op::GreaterEqual: out = b_.CreateICmpSGE(arg(0), arg(1)); return true;
        case Op::Equal: out = b_.CreateICmpEQ(arg(0), arg(1)); return true;
        case Op::NotEqual: out = b_.CreateICmpNE(arg(0), arg(1)); return true;
        default: break;
        }
    } else if (argType(0) == ValueType::Bool) {
        if (ins.op == Op::Equal) {
            out = b_.CreateICmpEQ(arg(0), arg(1));
            return true;
        }
        if (ins.op == Op::NotEqual) {
            out = b_.CreateICmpNE(arg(0), arg(1));
            return true;
        }
    }
    if (why) *why = "an operation the generator does not emit";
    return false;
}

// The factor for channel c; a colour factor used on alpha, c = 3, gives the alpha channel.
// D3DBLEND_ONE has no case of its own and takes the default. merge replaces the two "both" factors
// before asking, since they would otherwise end up as 1 too.
llvm::Value* Generator::blendFactor(D3DBLEND factor, int c, const Texel& src, const Texel& dst, const Texel& constant) {
    llvm::Value* one = fsplat(1.0f);
    switch (factor) {
    case D3DBLEND_ZERO: return fsplat(0.0f);
    case D3DBLEND_SRCCOLOR: return src.c[c];
    case D3DBLEND_INVSRCCOLOR: return b_.CreateFSub(one, src.c[c]);
    case D3DBLEND_SRCALPHA: return src.c[3];
    case D3DBLEND_INVSRCALPHA: return b_.CreateFSub(one, src.c[3]);
    case D3DBLEND_DESTALPHA: return dst.c[3];
    case D3DBLEND_INVDESTALPHA: return b_.CreateFSub(one, dst.c[3]);
    case D3DBLEND_DESTCOLOR: return dst.c[c];
    case D3DBLEND_INVDESTCOLOR: return b_.CreateFSub(one, dst.c[c]);
    case D3DBLEND_SRCALPHASAT: {
        // For colour this is the smaller of the source alpha and the room left in the target's:
        // 0.75 over a stored alpha of 0.5 gives 0.5. For alpha the factor is 1.
        if (c == 3) return one;
        // std::min(a, b) is b < a ? b : a.
        llvm::Value* a = src.c[3];
        llvm::Value* b = b_.CreateFSub(one, dst.c[3]);
        return select(b_.CreateFCmpOLT(b, a), b, a);
    }
    case D3DBLEND_BLENDFACTOR: return constant.c[c];
    case D3DBLEND_INVBLENDFACTOR: return b_.CreateFSub(one, constant.c[c]);
    default: return one;
    }
}

// The output merger's steps for a target of one- to four-byte pixels: the
// covered lanes' pixels loaded (masked, so nothing outside the target or the
// triangle is touched), blended in float on the decoded values, rounded and
// written through the write mask.
void Generator::merge(llvm::Value* covered, const Texel& color) {
    // With nothing to write no code is emitted, not even the load of the target.
    if (s_.writeMask == 0) return;
    const ChannelField fields[4] = {s_.targetRed, s_.targetGreen, s_.targetBlue, s_.targetAlpha};
    const int size = s_.targetBytes;
    llvm::Value* target = fieldAt(args_, offsetof(RoutineArgs, target), i8p_);
    llvm::Value* pitch = b_.CreateSExt(fieldAt(args_, offsetof(RoutineArgs, targetPitch), i32_), i64_);
    const Pixels at = pixelsAt(target, pitch, size);
    // Pixels of a power-of-two size are rows of words; three-byte pixels
    // are read and written a byte at a time.
    llvm::Type* word = size == 4 ? i32_ : size == 2 ? b_.getInt16Ty() : b_.getInt8Ty();
    llvm::Value* bytePointers = nullptr;
    llvm::Value* stored;
    if (size != 3) {
        stored = b_.CreateZExt(loadPixels(at, word, covered, 1), iv_);
    } else {
        llvm::Type* wide = llvm::FixedVectorType::get(i64_, lanes);
        if (packed_) {
            bytePointers = at.lanePtr;
        } else {
            // Byte offsets of the lanes' pixels along a row, three bytes each; rowOf adds one
            // pitch for lanes 8 to 15.
            static constexpr std::uint64_t column[lanes] = {0, 3, 6, 9, 12, 15, 18, 21, 0, 3, 6, 9, 12, 15, 18, 21};
            static constexpr std::uint64_t rowOf[lanes] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1};
            llvm::Value* rows =
                b_.CreateMul(splat(pitch), llvm::ConstantDataVector::get(ctx_, llvm::ArrayRef<std::uint64_t>(rowOf)));
            bytePointers = b_.CreateGEP(
                b_.getInt8Ty(), at.rowPtr[0],
                b_.CreateAdd(rows, llvm::ConstantDataVector::get(ctx_, llvm::ArrayRef<std::uint64_t>(column))));
        }
        stored = isplat(0);
        llvm::Type* bytes = llvm::FixedVectorType::get(b_.getInt8Ty(), lanes);
        // Uncovered lanes read nothing and hold 0. The writes at the end are masked in the same
        // way, so that 0 never reaches the target.
        for (int k = 0; k < 3; ++k) {
            llvm::Value* at =
                b_.CreateGEP(b_.getInt8Ty(), bytePointers, llvm::ConstantInt::get(wide, static_cast<std::uint64_t>(k)));
            llvm::Value* byte =
                b_.CreateMaskedGather(bytes, at, llvm::Align(1), covered, llvm::Constant::getNullValue(bytes));
            stored = b_.CreateOr(stored, b_.CreateShl(b_.CreateZExt(byte, iv_), isplat(8 * k)));
        }
    }

    Texel src;
    for (int c = 0; c < 4; ++c) {
        // A component the program saturated is a number of [-0, 1], which
        // the merger's clamp keeps but for -0, made +0 by adding +0.
        const auto component = static_cast<std::size_t>(c);
        // Looks at the instruction that produced the output, so it holds only for a component that
        // is directly the result of a float Saturate; other components take the full clamp.
        // Outputs the program lacks are constants and fail the size test before the code is looked
        // up.
        const bool saturated = component < s_.color.size() && s_.code[s_.color[component]].op == Op::Saturate &&
                               s_.code[s_.color[component]].type == ValueType::Float;
        src.c[c] = saturated ? b_.CreateFAdd(color.c[c], fsplat(0.0f)) : saturateMerge(color.c[c]);
    }
    Texel result = src;
    // Which results are known to lie in [+0, 1]: the clamped source, and a
    // blend's single product, minimum or maximum of such values.
    bool unit[4] = {true, true, true, true};
    if (s_.blend) {
        Texel dst, constant;
        for (int c = 0; c < 4; ++c) {
            const ChannelField f = fields[c];
            // decodeTexel: the stored value over 2^bits - 1, absent alpha 1.
            const auto maximum = static_cast<std::int32_t>((1u << f.bits) - 1u);
            // Dividing by the largest value the field can hold turns an 8-bit 51 into 0.2. A
            // target without the channel reads as 0 for a colour and 1 for alpha, so factors built
            // on the destination alpha still have a value there.
            dst.c[c] =
                f.bits == 0
                    ? fsplat(c == 3 ? 1.0f : 0.0f)
                    : b_.CreateFDiv(
                          b_.CreateSIToFP(b_.CreateAnd(b_.CreateLShr(stored, isplat(f.shift)), isplat(maximum)), fv_),
                          fsplat(static_cast<float>(maximum)));
            constant.c[c] = splat(fieldAt(
                args_, offsetof(RoutineArgs, blendConstant) + sizeof(float) * static_cast<std::size_t>(c), f32_));
        }
        D3DBLEND srcBlend = s_.srcBlend, destBlend = s_.destBlend;
        // The two "both" factors set the source and destination factors together.
        if (srcBlend == D3DBLEND_BOTHSRCALPHA) {
            srcBlend = D3DBLEND_SRCALPHA;
            destBlend = D3DBLEND_INVSRCALPHA;
        } else if (srcBlend == D3DBLEND_BOTHINVSRCALPHA) {
            srcBlend = D3DBLEND_INVSRCALPHA;
            destBlend = D3DBLEND_SRCALPHA;
        }
        for (int c = 0; c < 4; ++c) {
            // Channels that the mask or the format leaves out keep the plain source value, which
            // the encoding below skips.
            if (!(s_.writeMask & (1u << c)) || fields[c].bits == 0) continue;
            llvm::Value* a = src.c[c];
            llvm::Value* d = dst.c[c];
            switch (s_.blendOp) {
            case D3DBLENDOP_SUBTRACT:
                result.c[c] = b_.CreateFSub(b_.CreateFMul(a, blendFactor(srcBlend, c, src, dst, constant)),
                                            b_.CreateFMul(d, blendFactor(destBlend, c, src, dst, constant)));
                // A difference may be negative, so toUnorm has to clamp this result.
                unit[c] = false;
                break;
            case D3DBLENDOP_REVSUBTRACT:
                result.c[c] = b_.CreateFSub(b_.CreateFMul(d, blendFactor(destBlend, c, src, dst, constant)),
                                            b_.CreateFMul(a, blendFactor(srcBlend, c, src, dst, constant)));
                unit[c] = false;
                break;
            // std::min(src, dst) is dst < src ? dst : src, and std::max(src, dst) src < dst ? dst : src.
            case D3DBLENDOP_MIN: result.c[c] = select(b_.CreateFCmpOLT(d, a), d, a); break;
            case D3DBLENDOP_MAX: result.c[c] = select(b_.CreateFCmpOLT(a, d), d, a); break;
            default:
                // Every operand and factor is a finite value of [+0, 1], so
                // a term with a zero factor is +0 and adding it changes
                // nothing: the other term is left alone.
                if (srcBlend == D3DBLEND_ZERO && destBlend != D3DBLEND_ZERO)
                    result.c[c] = b_.CreateFMul(d, blendFactor(destBlend, c, src, dst, constant));
                else if (destBlend == D3DBLEND_ZERO && srcBlend != D3DBLEND_ZERO)
                    result.c[c] = b_.CreateFMul(a, blendFactor(srcBlend, c, src, dst, constant));
                else {
                    // The sum of two products may pass 1, as 0.75 * 1 + 0.5 * 1 does, so this
                    // result is clamped again when it is encoded. Two zero factors also end up
                    // here and give 0.
                    result.c[c] = b_.CreateFAdd(b_.CreateFMul(a, blendFactor(srcBlend, c, src, dst, constant)),
                                                b_.CreateFMul(d, blendFactor(destBlend, c, src, dst, constant)));
                    unit[c] = false;
                }
                break;
            }
        }
    }
    // Gathers the positions that will be replaced: the format's padding, which is written as ones,
    // and the fields under the write mask. The rest is kept from the stored pixel. For an 8-bit
    // alpha at shift 24 with only alpha enabled and no padding, bits is 0xff000000 and keep is
    // 0x00ffffff.
    std::uint32_t bits = s_.targetPadding;
    llvm::Value* encoded = isplat(static_cast<std::int32_t>(s_.targetPadding));
    for (int c = 0; c < 4; ++c) {
        const ChannelField f = fields[c];
        if (f.bits == 0 || !(s_.writeMask & (1u << c))) continue;
        bits |= ((1u << f.bits) - 1u) << f.shift;
        encoded = b_.CreateOr(encoded, b_.CreateShl(toUnorm(result.c[c], f.bits, unit[c]), isplat(f.shift)));
    }
    const auto keep = static_cast<std::int32_t>(~bits);
    llvm::Value* merged =
        b_.CreateOr(b_.CreateAnd(stored, isplat(keep)), b_.CreateAnd(encoded, isplat(static_cast<std::int32_t>(bits))));
    if (size != 3) {
        storePixels(at, b_.CreateTrunc(merged, llvm::FixedVectorType::get(word, lanes)), covered, 1);
        return;
    }
    llvm::Type* wide = llvm::FixedVectorType::get(i64_, lanes);
    // Three separate byte writes, because a 32-bit store for a three-byte pixel would spill into
    // the next one.
    for (int k = 0; k < 3; ++k) {
        llvm::Value* at =
            b_.CreateGEP(b_.getInt8Ty(), bytePointers, llvm::ConstantInt::get(wide, static_cast<std::uint64_t>(k)));
        llvm::Value* byte =
            b_.CreateTrunc(b_.CreateLShr(merged, isplat(8 * k)), llvm::FixedVectorType::get(b_.getInt8Ty(), lanes));
        b_.CreateMaskedScatter(byte, at, llvm::Align(1), covered);
    }
}

// The depth test and write after the alpha test, as the reference engine
// runs it: depth linear on the screen, quantised as quantizeDepth does
// (in double for unorm depth), compared with the stored depth bits.
llvm::Value* Generator::testDepth(llvm::Value* covered) {
    // Returns the lanes that remain and writes their depth, so nothing after it may drop a lane it
    // let through. The first three floats of the depth and 1/w planes are depth's c, dx and dy;
    // unlike the program's inputs, depth is not multiplied by invQ_, which need not be set yet.
    const detail::DepthLayout& layout = s_.depth;
    llvm::Value* z = b_.CreateFAdd(b_.CreateFAdd(planeValue(true, 0), b_.CreateFMul(planeValue(true, 1), cellX_)),
                                   b_.CreateFMul(planeValue(true, 2), cellY_));
    llvm::Value* clamped = saturateMerge(z);
    llvm::Value* quantized;
    if (layout.isFloat) {
        // For numbers of [+0, 1] the bit patterns order the same way as the values, which is why
        // compare can treat float and integer depth alike as unsigned numbers.
        quantized = b_.CreateBitCast(clamped, iv_);
    } else {
        llvm::Type* dv = llvm::FixedVectorType::get(b_.getDoubleTy(), lanes);
        // A float has 24 significant bits, too few to add a half exactly to a scaled 24-bit depth.
        // For 16 bits, 0.5 scales to 32767.5 and, with the half added and the sum floored, gives
        // 32768.
        const double max = static_cast<double>((std::uint64_t{1} << layout.depthBits) - 1u);
        llvm::Value* scaled = b_.CreateFAdd(b_.CreateFMul(b_.CreateFPExt(clamped, dv), llvm::ConstantFP::get(dv, max)),
                                            llvm::ConstantFP::get(dv, 0.5));
        quantized = b_.CreateFPToUI(intrinsic(llvm::Intrinsic::floor, scaled), iv_);
    }
    // A shift by 32 is undefined in C++, so the full mask is spelled out. A 24-bit depth at shift
    // 8 gives a depthMask of 0xffffff00.
    const std::uint32_t depthMax = layout.depthBits >= 32 ? 0xffffffffu : ((1u << layout.depthBits) - 1u);
    const std::uint32_t depthMask = depthMax << layout.depthShift;
    llvm::Type* word = layout.bytes == 2 ? b_.getInt16Ty() : i32_;
    llvm::Value* depth = fieldAt(args_, offsetof(RoutineArgs, depth), i8p_);
    llvm::Value* pitch = b_.CreateSExt(fieldAt(args_, offsetof(RoutineArgs, depthPitch), i32_), i64_);
    const Pixels at = pixelsAt(depth, pitch, layout.bytes);
    const auto align = static_cast<unsigned>(layout.bytes);
    llvm::Value* stored = b_.CreateZExt(loadPixels(at, word, covered, align), iv_);
    llvm::Value* reference =
        b_.CreateLShr(b_.CreateAnd(stored, isplat(static_cast<std::int32_t>(depthMask))), isplat(layout.depthShift));
    llvm::Value* pass = compare(s_.zFunc, quantized, reference);
    // testStencil takes over from here because the stencil also changes for lanes that fail, so it
    // writes the depth and stencil bits of a word together.
    if (s_.stencilTest) return testStencil(covered, stored, quantized, pass, at);
    covered = b_.CreateAnd(covered, pass);
    // Only the depth field is replaced; the other bits of the word go back as they were loaded.
    // Lanes that failed are already out of `covered` and are not stored.
    if (s_.zWrite) {
        llvm::Value* written = b_.CreateOr(b_.CreateAnd(stored, isplat(static_cast<std::int32_t>(~depthMask))),
                                           b_.CreateShl(quantized, isplat(layout.depthShift)));
        storePixels(at, b_.CreateTrunc(written, llvm::FixedVectorType::get(word, lanes)), covered, align);
    }
    return covered;
}

// D3DCMP comparisons of unsigned values, `a` on the left.
llvm::Value* Generator::compare(D3DCMPFUNC func, llvm::Value* a, llvm::Value* b) {
    // The new value goes on the left: LESS passes where the incoming depth, or the masked stencil
    // reference, is below what is stored. D3DCMP_ALWAYS is handled by the default.
    switch (func) {
    case D3DCMP_NEVER: return bsplat(false);
    case D3DCMP_LESS: return b_.CreateICmpULT(a, b);
    case D3DCMP_EQUAL: return b_.CreateICmpEQ(a, b);
    case D3DCMP_LESSEQUAL: return b_.CreateICmpULE(a, b);
    case D3DCMP_GREATER: return b_.CreateICmpUGT(a, b);
    case D3DCMP_NOTEQUAL: return b_.CreateICmpNE(a, b);
    case D3DCMP_GREATEREQUAL: return b_.CreateICmpUGE(a, b);
    default: return bsplat(true);
    }
}

// The stencil test with the depth test, as the output merger runs them: the
// masked reference against the masked stored bits, then the face's
// operation for the lanes the stencil or the depth test dropped or kept,
// written through the stencil write mask; depth written where both passed.
llvm::Value* Generator::testStencil(llvm::Value* covered, llvm::Value* stored, llvm::Value* quantized,
                                    llvm::Value* depthPass, const Pixels& at) {
    const detail::DepthLayout& layout = s_.depth;
    const auto stencilMax = static_cast<std::int32_t>((1u << layout.stencilBits) - 1u);
    const std::uint32_t depthMax = layout.depthBits >= 32 ? 0xffffffffu : ((1u << layout.depthBits) - 1u);
    const std::uint32_t depthMask = depthMax << layout.depthShift;
    // The stencil sits in the lowest stencilBits bits of the word, so masking without a shift
    // extracts it.
    llvm::Value* value = b_.CreateAnd(stored, isplat(stencilMax));
    llvm::Value* reference = isplat(static_cast<std::int32_t>(s_.stencilRef));
    llvm::Value* readMask = isplat(static_cast<std::int32_t>(s_.stencilReadMask));
    llvm::Value* max = isplat(stencilMax);
    // The new stencil value for one operation. With 8 bits, INCRSAT leaves 255 at 255 and DECRSAT
    // leaves 0 at 0, while INCR takes 255 to 0 and DECR takes 0 to 255 through the mask. An
    // operation without a case keeps the stored value.
    auto result = [&](D3DSTENCILOP op) -> llvm::Value* {
        switch (op) {
        case D3DSTENCILOP_ZERO: return isplat(0);
        case D3DSTENCILOP_REPLACE: return reference;
        case D3DSTENCILOP_INCRSAT: return select(b_.CreateICmpULT(value, max), b_.CreateAdd(value, isplat(1)), max);
        case D3DSTENCILOP_DECRSAT:
            return select(b_.CreateICmpUGT(value, isplat(0)), b_.CreateSub(value, isplat(1)), isplat(0));
        case D3DSTENCILOP_INVERT: return b_.CreateAnd(b_.CreateNot(value), max);
        case D3DSTENCILOP_INCR: return b_.CreateAnd(b_.CreateAdd(value, isplat(1)), max);
        case D3DSTENCILOP_DECR: return b_.CreateAnd(b_.CreateSub(value, isplat(1)), max);
        default: return value;
        }
    };
    // With the depth test off the stencil alone decides, and the zFail operation is never chosen.
    llvm::Value* depthOk = s_.zEnable ? depthPass : bsplat(true);
    auto face = [&](const StencilFace& f, llvm::Value*& kept) {
        llvm::Value* stencilOk = compare(f.func, b_.CreateAnd(reference, readMask), b_.CreateAnd(value, readMask));
        kept = b_.CreateAnd(stencilOk, depthOk);
        // A lane that fails the stencil test takes `fail` whatever its depth; otherwise the depth
        // test chooses between `pass` and `zFail`.
        return select(stencilOk, select(depthOk, result(f.pass), result(f.zFail)), result(f.fail));
    };
    llvm::Value* kept;
    llvm::Value* outcome = face(s_.stencil, kept);
    // Both faces are worked out and one is chosen by winding at run time. The condition is a
    // single bit for a cell, which belongs to one triangle, and a bit a lane for packed quads;
    // CreateSelect accepts either.
    if (s_.twoSidedStencil) {
        llvm::Value* keptCcw;
        llvm::Value* outcomeCcw = face(s_.stencilCcw, keptCcw);
        llvm::Value* ccw = counterClockwise();
        kept = b_.CreateSelect(ccw, keptCcw, kept);
        outcome = b_.CreateSelect(ccw, outcomeCcw, outcome);
    }
    llvm::Value* updated = stored;
    if (s_.zEnable && s_.zWrite)
        updated = select(kept,
                         b_.CreateOr(b_.CreateAnd(stored, isplat(static_cast<std::int32_t>(~depthMask))),
                                     b_.CreateShl(quantized, isplat(layout.depthShift))),
                         stored);
    const auto writeMask = static_cast<std::int32_t>(s_.stencilWriteMask);
    // Laid over the word that may already hold the new depth. Only the bits in stencilWriteMask
    // change: a mask of 0x0f replaces the low four bits and keeps the rest.
    updated = b_.CreateOr(b_.CreateAnd(updated, isplat(~writeMask)), b_.CreateAnd(outcome, isplat(writeMask)));
    llvm::Type* word = layout.bytes == 2 ? b_.getInt16Ty() : i32_;
    // Stored for all covered lanes, not just the kept ones, because failing lanes have a stencil
    // outcome to record. Lanes that were not kept get their old depth bits back, and only the kept
    // ones go on to the colour target.
    storePixels(at, b_.CreateTrunc(updated, llvm::FixedVectorType::get(word, lanes)), covered,
                static_cast<unsigned>(layout.bytes));
    return b_.CreateAnd(covered, kept);
}

// Lane l of a cell is pixel (l % 8, l / 8) from its corner; of packed quads,
// pixel (l % 2, l / 8) of quad (l % 8) / 2, so that both have a quad's lanes
// where derivatives and levels of detail look for them.
constexpr int quadOfLane[lanes] = {0, 0, 1, 1, 2, 2, 3, 3, 0, 0, 1, 1, 2, 2, 3, 3};

Generator::Pixels Generator::pixelsAt(llvm::Value* base, llvm::Value* pitch, int bytes) {
    Pixels at;
    // Packed quads have no common corner, so each lane gets a pointer of its own, and loads and
    // stores become gathers and scatters.
    if (packed_) {
        llvm::Type* wide = llvm::FixedVectorType::get(i64_, lanes);
        llvm::Value* offset =
            b_.CreateAdd(b_.CreateMul(b_.CreateSExt(pixelYInt_, wide), splat(pitch)),
                         b_.CreateMul(b_.CreateSExt(pixelXInt_, wide),
                                      llvm::ConstantInt::get(wide, static_cast<std::uint64_t>(bytes))));
        at.lanePtr = b_.CreateGEP(b_.getInt8Ty(), base, offset);
        return at;
    }
    // The corner lies y * pitch + x * bytes past the base, summed in 64 bits, and the second row
    // one pitch further. Forming these pointers touches no pixel; the coverage mask later decides
    // which are read or written.
    at.rowPtr[0] = b_.CreateGEP(
        b_.getInt8Ty(), base,
        b_.CreateAdd(b_.CreateMul(b_.CreateSExt(rowYInt_, i64_), pitch),
                     b_.CreateMul(b_.CreateSExt(cellXInt_, i64_), b_.getInt64(static_cast<std::uint64_t>(bytes)))));
    at.rowPtr[1] = b_.CreateGEP(b_.getInt8Ty(), at.rowPtr[0], pitch);
    return at;
}

// The covered lanes' pixels (nothing else is touched), zero elsewhere.
llvm::Value* Generator::loadPixels(const Pixels& at, llvm::Type* word, llvm::Value* covered, unsigned align) {
    llvm::Type* all = llvm::FixedVectorType::get(word, lanes);
    if (packed_) {
        llvm::Value* pointers = b_.CreateBitCast(at.lanePtr, llvm::FixedVectorType::get(word->getPointerTo(), lanes));
        return b_.CreateMaskedGather(all, pointers, llvm::Align(align), covered, llvm::Constant::getNullValue(all));
    }
    llvm::Type* row = llvm::FixedVectorType::get(word, 8);
    llvm::Value* loaded[2];
    for (int r = 0; r < 2; ++r)
        loaded[r] = b_.CreateMaskedLoad(row, b_.CreateBitCast(at.rowPtr[r], row->getPointerTo()), llvm::Align(align),
                                        half(covered, r), llvm::Constant::getNullValue(row));
    static constexpr int joined[lanes] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    return b_.CreateShuffleVector(loaded[0], loaded[1], joined);
}

void Generator::storePixels(const Pixels& at, llvm::Value* words, llvm::Value* covered, unsigned align) {
    // The width of a pixel comes from the vector's element type, so callers truncate their 32-bit
    // lanes to the target's word before calling.
    llvm::Type* word = llvm::cast<llvm::FixedVectorType>(words->getType())->getElementType();
    if (packed_) {
        llvm::Value* pointers = b_.CreateBitCast(at.lanePtr, llvm::FixedVectorType::get(word->getPointerTo(), lanes));
        b_.CreateMaskedScatter(words, pointers, llvm::Align(align), covered);
        return;
    }
    llvm::Type* row = llvm::FixedVectorType::get(word, 8);
    for (int r = 0; r < 2; ++r)
        b_.CreateMaskedStore(half(words, r), b_.CreateBitCast(at.rowPtr[r], row->getPointerTo()), llvm::Align(align),
                             half(covered, r));
}

llvm::Value* Generator::planeValue(bool depthAndQ, std::size_t index) {
    // The cell entry spreads one float of its triangle to all lanes; the packed entry reads the
    // same index from four triangles and gives each lane its quad's value. The loads are emitted
    // wherever the builder stands, for cells inside the loop.
    if (!packed_) return splat(loadFloat(depthAndQ ? depthAndQ_ : planes_, index));
    llvm::Value* perQuad = llvm::UndefValue::get(llvm::FixedVectorType::get(f32_, 4));
    for (int k = 0; k < 4; ++k)
        perQuad = b_.CreateInsertElement(perQuad, loadFloat(depthAndQ ? quadDepthAndQ_[k] : quadPlanes_[k], index),
                                         static_cast<std::uint64_t>(k));
    return b_.CreateShuffleVector(perQuad, quadOfLane);
}

// Of a cell, bit 16 of the mask argument; of packed quads, bit 16 + q for quad q.
llvm::Value* Generator::counterClockwise() {
    if (packed_) return laneCcw_;
    return b_.CreateICmpNE(b_.CreateAnd(mask_, b_.getInt32(1u << 16)), b_.getInt32(0));
}

// The lanes at cellX_, cellY_ shaded and merged: with nothing between them
// that could drop a pixel (no alpha test, no discard), the depth test runs
// first and lanes it rejects all are not shaded, as the general path's early
// test does.
bool Generator::shadeAndMerge(llvm::Value* coverage, llvm::Value* alphaRef, std::string* why, llvm::Value** shaded) {
    bool discards = false;
    for (const shader::Instruction& ins : s_.code) discards = discards || ins.op == Op::Kill;
    // testDepth writes depth as it tests, so it may run first only if every lane that passes is
    // also drawn. A discard or the alpha test could still drop a lane afterwards and would leave
    // its depth behind.
    const bool early = s_.depthTest && !s_.alphaTest && !discards;
    llvm::Value* covered = coverage;
    llvm::BasicBlock* done = nullptr;
    llvm::BasicBlock* tested = nullptr;
    if (early) {
        covered = testDepth(coverage);
        tested = b_.GetInsertBlock();
        llvm::BasicBlock* shade = llvm::BasicBlock::Create(ctx_, "shade", fn_);
        done = llvm::BasicBlock::Create(ctx_, "shaded", fn_);
        // Skipping is by the whole batch: one surviving lane is enough to shade all sixteen, and
        // its quad's other lanes are needed for derivatives anyway.
        b_.CreateCondBr(b_.CreateICmpNE(b_.CreateBitCast(covered, b_.getInt16Ty()), b_.getInt16(0)), shade, done);
        b_.SetInsertPoint(shade);
    }
    // Floats 3 to 5 are c, dx and dy of the 1/w plane. The division is made once here and each
    // interpolated input multiplies by its result, so it has to come before the program's
    // instructions.
    llvm::Value* qc = planeValue(true, 3);
    llvm::Value* qdx = planeValue(true, 4);
    llvm::Value* qdy = planeValue(true, 5);
    invQ_ = b_.CreateFDiv(fsplat(1.0f),
                          b_.CreateFAdd(b_.CreateFAdd(qc, b_.CreateFMul(qdx, cellX_)), b_.CreateFMul(qdy, cellY_)));
    values_.assign(s_.code.size(), nullptr);
    texels_.assign(s_.code.size(), Texel{});
    inputCache_.assign(s_.inputs.size(), nullptr);
    killed_ = bsplat(false);
    for (std::size_t n = 0; n < s_.code.size(); ++n)
        if (!emitInstruction(n, why)) return false;
    Texel color;
    // Outputs the program does not have read as 0 for a colour and 1 for alpha.
    for (int c = 0; c < 4; ++c)
        color.c[c] = static_cast<std::size_t>(c) < s_.color.size()
                         ? toFloatOutput(s_.color[static_cast<std::size_t>(c)])
                         : fsplat(c == 3 ? 1.0f : 0.0f);
    // In the early case there is no Kill to apply, and `covered` already holds the result of the
    // depth test, which must not be overwritten.
    if (!early) covered = b_.CreateAnd(coverage, b_.CreateNot(killed_));
    if (s_.alphaTest) {
        // Alpha is rounded to 0..255 before the comparison, so the test is made on integers: an
        // alpha of 0.5 becomes 128 and passes GREATEREQUAL with a reference of 128.
        llvm::Value* a = toUnorm8(color.c[3]);
        llvm::Value* pass;
        switch (s_.alphaFunc) {
        case D3DCMP_NEVER: pass = bsplat(false); break;
        case D3DCMP_LESS: pass = b_.CreateICmpULT(a, alphaRef); break;
        case D3DCMP_EQUAL: pass = b_.CreateICmpEQ(a, alphaRef); break;
        case D3DCMP_LESSEQUAL: pass = b_.CreateICmpULE(a, alphaRef); break;
        case D3DCMP_GREATER: pass = b_.CreateICmpUGT(a, alphaRef); break;
        case D3DCMP_NOTEQUAL: pass = b_.CreateICmpNE(a, alphaRef); break;
        case D3DCMP_GREATEREQUAL: pass = b_.CreateICmpUGE(a, alphaRef); break;
        default: pass = bsplat(true); break;
        }
        covered = b_.CreateAnd(covered, pass);
    }
    // The late place for the test: discarded lanes and those that failed the alpha test are
    // already out and write neither depth nor stencil.
    if (s_.depthTest && !early) covered = testDepth(covered);
    merge(covered, color);
    if (shaded) *shaded = b_.getInt32(1);
    if (early) {
        // Asked for after the shading code, which may have ended in another block. The phi below
        // needs it: 0 arrives from the depth test's block and 1 from here.
        llvm::BasicBlock* merged = b_.GetInsertBlock();
        b_.CreateBr(done);
        b_.SetInsertPoint(done);
        if (shaded) {
            llvm::PHINode* phi = b_.CreatePHI(i32_, 2);
            phi->addIncoming(b_.getInt32(0), tested);
            phi->addIncoming(b_.getInt32(1), merged);
            *shaded = phi;
        }
    }
    return true;
}

void Generator::loadTextures() {
    for (int slot = 0; slot < maxSamplers; ++slot) {
        // The callers do this in the entry block, so the loaded values can be used in every block
        // after it. Slots that are not bound stay null here, and sample returns a constant for
        // them before looking. For a slot without mip-mapping the level table's pointer is loaded
        // but not followed.
        if (!s_.slots[static_cast<std::size_t>(slot)].bound) continue;
        const std::size_t base =
            offsetof(RoutineArgs, textures) + sizeof(RoutineTexture) * static_cast<std::size_t>(slot);
        textureData_[slot] = fieldAt(args_, base + offsetof(RoutineTexture, data), i8p_);
        textureWidth_[slot] = fieldAt(args_, base + offsetof(RoutineTexture, width), i32_);
        textureHeight_[slot] = fieldAt(args_, base + offsetof(RoutineTexture, height), i32_);
        texturePitch_[slot] = fieldAt(args_, base + offsetof(RoutineTexture, pitch), i32_);
        levelTable_[slot] =
            fieldAt(args_, offsetof(RoutineArgs, levels) + sizeof(void*) * static_cast<std::size_t>(slot), i8p_);
    }
}

bool Generator::verified(std::string* why) {
    std::string problems;
    llvm::raw_string_ostream stream(problems);
    // verifyFunction returns true when something is wrong, and writes what it found to the stream.
    if (llvm::verifyFunction(*fn_, &stream)) {
        if (why) *why = "the generated code does not verify: " + stream.str();
        return false;
    }
    return true;
}

bool Generator::run(const std::string& name, std::string* why) {
    llvm::Type* fp = f32_->getPointerTo();
    // The parameters must match RoutineEntry in number, order and type, as the cache casts the
    // function's address to it: arguments, uniforms, planes, depth and 1/w planes, then x, y,
    // cells and mask. They are taken in the same order below.
    llvm::FunctionType* type =
        llvm::FunctionType::get(b_.getVoidTy(), {i8p_, fp, fp, fp, i32_, i32_, i32_, i32_}, false);
    // External linkage lets the JIT find the function by its name.
    fn_ = llvm::Function::Create(type, llvm::Function::ExternalLinkage, name, m_);
    // The routine reads its arguments and writes only the target, which
    // none of them overlaps.
    for (unsigned a = 0; a < 4; ++a) {
        // These attributes let the optimiser move loads of arguments and planes out of the cell
        // loop, past the stores to the target. They hold only as long as callers pass blocks that
        // do not overlap what the routine writes.
        fn_->addParamAttr(a, llvm::Attribute::NoAlias);
        fn_->addParamAttr(a, llvm::Attribute::ReadOnly);
    }
    llvm::BasicBlock* entry = llvm::BasicBlock::Create(ctx_, "entry", fn_);
    llvm::BasicBlock* loop = llvm::BasicBlock::Create(ctx_, "cell", fn_);
    llvm::BasicBlock* exit = llvm::BasicBlock::Create(ctx_, "done", fn_);
    b_.SetInsertPoint(entry);
    auto param = fn_->arg_begin();
    args_ = &*param++;
    uniforms_ = &*param++;
    planes_ = &*param++;
    depthAndQ_ = &*param++;
    llvm::Value* x = &*param++;
    rowYInt_ = &*param++;
    llvm::Value* cells = &*param++;
    mask_ = &*param++;
    loadTextures();
    static constexpr float column[lanes] = {0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7};
    static constexpr float rowOf[lanes] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1};
    static constexpr std::uint32_t laneBits[lanes] = {1,   2,   4,    8,    16,   32,   64,    128,
                                                      256, 512, 1024, 2048, 4096, 8192, 16384, 32768};
    llvm::Constant* columnF = llvm::ConstantDataVector::get(ctx_, llvm::ArrayRef<float>(column));
    llvm::Constant* rowF = llvm::ConstantDataVector::get(ctx_, llvm::ArrayRef<float>(rowOf));
    llvm::Constant* bitsV = llvm::ConstantDataVector::get(ctx_, llvm::ArrayRef<std::uint32_t>(laneBits));
    // Pixel coordinates are small integers: the sums are exact.
    cellY_ = b_.CreateFAdd(b_.CreateSIToFP(splat(rowYInt_), fv_), rowF);
    // Worked out once before the loop, so the same lanes are covered in each cell of a run, and a
    // partly covered cell has to be a run of its own. Bit l stands for lane l: a mask of 0x0101
    // covers the leftmost pixel of both rows.
    llvm::Value* coverage = b_.CreateICmpNE(b_.CreateAnd(splat(mask_), bitsV), isplat(0));
    llvm::Value* alphaRef = splat(fieldAt(args_, offsetof(RoutineArgs, alphaRef), i32_));
    b_.CreateBr(loop);

    b_.SetInsertPoint(loop);
    llvm::PHINode* index = b_.CreatePHI(i32_, 2);
    index->addIncoming(b_.getInt32(0), entry);
    // Cell k starts 8 * k pixels to the right: x = 16 with three cells visits 16, 24 and 32.
    cellXInt_ = b_.CreateAdd(x, b_.CreateShl(index, 3));
    cellX_ = b_.CreateFAdd(b_.CreateSIToFP(splat(cellXInt_), fv_), columnF);
    if (!shadeAndMerge(coverage, alphaRef, why)) return false;
    llvm::Value* next = b_.CreateAdd(index, b_.getInt32(1));
    // The body may have added blocks, so the edge back comes from where the builder ended up, not
    // from `loop`.
    index->addIncoming(next, b_.GetInsertBlock());
    // Tested at the bottom: the body runs once before `cells` is looked at, so callers must pass
    // at least 1.
    b_.CreateCondBr(b_.CreateICmpSLT(next, cells), loop, exit);
    b_.SetInsertPoint(exit);
    b_.CreateRetVoid();
    return verified(why);
}

bool Generator::runPacked(const std::string& name, std::string* why) {
    // All four quads are loaded, shaded and stored as one batch, so they must lie on different
    // pixels: two on the same pixel would both start from the old contents, and one result would
    // be lost. The function returns 1 if the lanes were shaded and 0 if the early depth test
    // dropped them all.
    packed_ = true;
    llvm::FunctionType* type = llvm::FunctionType::get(i32_, {i8p_, f32_->getPointerTo(), i8p_}, false);
    fn_ = llvm::Function::Create(type, llvm::Function::ExternalLinkage, name, m_);
    for (unsigned a = 0; a < 3; ++a) {
        fn_->addParamAttr(a, llvm::Attribute::NoAlias);
        fn_->addParamAttr(a, llvm::Attribute::ReadOnly);
    }
    b_.SetInsertPoint(llvm::BasicBlock::Create(ctx_, "entry", fn_));
    auto param = fn_->arg_begin();
    args_ = &*param++;
    uniforms_ = &*param++;
    llvm::Value* quads = &*param++;
    loadTextures();
    llvm::Type* fp = f32_->getPointerTo();
    for (int k = 0; k < 4; ++k) {
        const auto at = static_cast<std::size_t>(k) * sizeof(const float*);
        quadPlanes_[k] = fieldAt(quads, offsetof(PackedQuads, planes) + at, fp);
        quadDepthAndQ_[k] = fieldAt(quads, offsetof(PackedQuads, depthAndQ) + at, fp);
    }
    llvm::Type* four = llvm::FixedVectorType::get(i32_, 4);
    // Lanes 2q and 2q + 1 are the upper pair of quad q and lanes 8 + 2q and 9 + 2q the lower, so
    // within a quad the column is the lane's parity and the row is its half of the vector.
    static constexpr std::uint32_t column[lanes] = {0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1};
    static constexpr std::uint32_t rowOf[lanes] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1};
    auto perLane = [&](std::size_t offset, const std::uint32_t(&within)[lanes]) {
        // The struct promises only its members' own alignment.
        llvm::Value* at = b_.CreateBitCast(b_.CreateConstGEP1_64(b_.getInt8Ty(), quads, offset), four->getPointerTo());
        llvm::Value* corners = b_.CreateShuffleVector(b_.CreateAlignedLoad(four, at, llvm::Align(4)), quadOfLane);
        return b_.CreateAdd(corners, llvm::ConstantDataVector::get(ctx_, llvm::ArrayRef<std::uint32_t>(within)));
    };
    pixelXInt_ = perLane(offsetof(PackedQuads, x), column);
    pixelYInt_ = perLane(offsetof(PackedQuads, y), rowOf);
    // Pixel coordinates are small integers: converting their sums is exact.
    cellX_ = b_.CreateSIToFP(pixelXInt_, fv_);
    cellY_ = b_.CreateSIToFP(pixelYInt_, fv_);
    mask_ = fieldAt(quads, offsetof(PackedQuads, mask), i32_);
    std::uint32_t laneBits[lanes], faceBits[lanes];
    // Bits 0 to 15 of the mask are coverage and bits 16 to 19 the quads' faces. Lane 10 belongs to
    // quad 1, so its coverage bit is 1 << 10 and its face bit 1 << 17, which it shares with lanes
    // 2, 3 and 11.
    for (int l = 0; l < lanes; ++l) {
        laneBits[l] = 1u << l;
        faceBits[l] = 1u << (16 + quadOfLane[l]);
    }
    llvm::Value* masks = splat(mask_);
    auto has = [&](const std::uint32_t(&bits)[lanes]) {
        return b_.CreateICmpNE(
            b_.CreateAnd(masks, llvm::ConstantDataVector::get(ctx_, llvm::ArrayRef<std::uint32_t>(bits))), isplat(0));
    };
    llvm::Value* coverage = has(laneBits);
    laneCcw_ = has(faceBits);
    llvm::Value* alphaRef = splat(fieldAt(args_, offsetof(RoutineArgs, alphaRef), i32_));
    llvm::Value* shaded = nullptr;
    if (!shadeAndMerge(coverage, alphaRef, why, &shaded)) return false;
    b_.CreateRet(shaded);
    return verified(why);
}

}  // namespace

bool generateRoutine(const RoutineState& state, llvm::Module& module, const std::string& name, bool avx2, bool avx512,
                     std::string* why) {
    // Both entries go into one module, so they are optimised, compiled and freed together. Each
    // needs a Generator of its own, as an instance keeps the state of a single function. If either
    // fails, the module may be left with unfinished code and must be thrown away, as build() does.
    Generator cells(state, module, avx2, avx512);
    if (!cells.run(name, why)) return false;
    Generator packed(state, module, avx2, avx512);
    return packed.runPacked(packedName(name), why);
}

}  // namespace platform::raster::jit

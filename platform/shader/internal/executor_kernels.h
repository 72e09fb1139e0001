// The executor's kernels: the steps a plan is made of, and the code that runs
// one step over a batch, per lane with the scalar definitions of
// scalar_ops.h (N = 1 for once-per-batch values) and four lanes at a time in
// vector types. Only shader_executor.cpp includes it.
#pragma once

#include "platform/shader/internal/scalar_ops.h"
#include "platform/shader/shader_executor.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace platform::shader::internal::executor {

// One kernel per (operation, value type) pair; conversions that keep the bits
// (float to float, int to int, bool to bool or int) are not kernels at all,
// the result simply names its operand's row.
enum class Kernel : std::uint8_t {
    FAdd,
    FSub,
    FMul,
    FDiv,
    FMod,
    FNeg,
    FMin,
    FMax,
    FAbs,
    FFloor,
    FCeil,
    FFrac,
    FSqrt,
    FRsqrt,
    FExp,
    FExp2,
    FLog,
    FLog2,
    FPow,
    FSin,
    FCos,
    FSaturate,
    FTan,
    FAsin,
    FAcos,
    FAtan,
    FAtan2,
    FSinh,
    FCosh,
    FTanh,
    FRound,
    // The two derivative kernels are the ones in arithmetic() that read other lanes than the one
    // they write, so they depend on how lanes are arranged in quads.
    FDdx,
    FDdy,
    // Comparisons read floats but write a bool, the integer 0 or 1, and not 0.0f or 1.0f. Float
    // arithmetic on the result needs BoolToFloat first.
    FLess,
    FLessEqual,
    FGreater,
    FGreaterEqual,
    FEqual,
    FNotEqual,
    IAdd,
    ISub,
    IMul,
    IDiv,
    IMod,
    INeg,
    IMin,
    IMax,
    IAbs,
    ILess,
    ILessEqual,
    IGreater,
    IGreaterEqual,
    IEqual,
    INotEqual,
    BEqual,
    BNotEqual,
    BAnd,
    BOr,
    BNot,
    // The condition is operand a, the value for true b and the value for false c. The values move
    // as raw bits, so one kernel serves float, int and bool.
    Select,
    FloatToInt,
    FloatToBool,
    IntToFloat,
    IntToBool,
    BoolToFloat,
    Zero,
    Sample,
    SampleLod,
    Kill,
    TextureRead,
};

// An operand: which memory it lives in and the offset in floats there. Scratch
// holds the per-batch scalars first, then the rows. Per-lane steps read
// scratch, constant rows, input rows and uniforms; once-per-batch steps read
// scratch, constant scalars and uniforms.
using Ref = std::uint32_t;
// The top two bits of a Ref hold the kind and the lower 30 the offset.
constexpr unsigned refKindShift = 30;
// Comes to 0x3FFFFFFF, which is also the largest offset a Ref can carry.
constexpr Ref refOffsetMask = (Ref{1} << refKindShift) - 1;
// Four kinds fill the two bits exactly, so a fifth would need a smaller refKindShift and would
// halve the offset range. The enum is unscoped so that its values convert to Ref without a cast.
enum RefKind : Ref { scratchRef = 0, constRef = 1, inputRef = 2, uniformRef = 3 };
// The offset must not exceed refOffsetMask, or its upper bits would run into the kind. For
// example, makeRef(constRef, 5) is 0x40000005.
constexpr Ref makeRef(Ref kind, std::size_t offset) { return (kind << refKindShift) | static_cast<Ref>(offset); }

// Binary float steps may read one operand as a single per-batch value instead
// of a row, which spares broadcasting it.
enum Shape : std::uint8_t { rowsOnly = 0, scalarA = 1, scalarB = 2 };

// One operation of a plan. Which of the operand fields count depends on the kernel: FNeg reads
// only a, FAdd reads a and b, Select reads all three, and Zero reads none.
struct Step {
    // A step left at its defaults writes zeros to the start of scratch.
    Kernel kernel = Kernel::Zero;
    // Holds a Shape. Only the float kernels with two operands look at it, comparisons included;
    // int and bool kernels take full rows whatever it says.
    std::uint8_t shape = rowsOnly;
    // A plain offset and not a Ref, because results go to scratch alone and need no kind bits.
    std::uint32_t dst = 0;  // offset in floats into scratch
    // Zero is itself a valid Ref, scratch at offset 0, so an unused operand can't be told from a
    // used one by its value; only the kernel decides.
    Ref a = 0, b = 0, c = 0;
    std::uint32_t index = 0;      // sampler slot
    // As an example, 0x5 asks for components 0 and 2.
    std::uint8_t channels = 0xf;  // samples: the texel components read (bit c: component c)
    std::uint32_t operands = 0;   // TextureRead: its entry in the plan's operand lists
};

// Per-lane loops with the scalar definitions, over N lanes (1 for per-batch values).
template <int N, class F>
inline void unaryFloat(float* __restrict d, const float* __restrict a, F f) {
    // __restrict promises that the destination doesn't overlap the operand, so a step must not
    // write the row it reads. The same holds for the other helpers that declare it.
    for (int l = 0; l < N; ++l) d[l] = f(a[l]);
}

// Applies f lane by lane, with the shape telling which operand, if any, is a single value. For a
// scalar operand only its first float may be read, as the floats after it belong to other values.
template <int N, class F>
inline void binaryFloat(float* __restrict d, const float* __restrict a, const float* __restrict b, F f,
                        unsigned shape) {
    // With N = 1 a row and a single value are the same thing, so the shape doesn't matter. N is
    // known at compile time, so the other branches fall away for that case.
    if (N == 1 || shape == rowsOnly) {
        for (int l = 0; l < N; ++l) d[l] = f(a[l], b[l]);
    } else if (shape == scalarA) {
        // Read once before the loop; indexing a by lane here would pick up unrelated neighbours.
        const float x = *a;
        for (int l = 0; l < N; ++l) d[l] = f(x, b[l]);
    } else {
        // Reached for every shape other than rowsOnly and scalarA. Combining both flags isn't a
        // shape of its own: it would land here, with a read as a full row.
        const float y = *b;
        for (int l = 0; l < N; ++l) d[l] = f(a[l], y);
    }
}

// Rows are float memory even when they hold ints or bools. This copies the bits without converting
// them, so a stored 1 comes back as 1, while the float 1.0f would come back as 0x3F800000.
template <int N>
inline void loadBits(std::int32_t (&d)[N], const float* s) {
    // Since d is a reference to an array, sizeof gives the size of all N values; for a pointer
    // parameter it would be the size of the pointer.
    std::memcpy(d, s, sizeof d);
}
// The inverse of loadBits. Assigning the ints to d one by one would convert them to float values
// and change the bits.
template <int N>
inline void storeBits(float* d, const std::int32_t (&s)[N]) {
    std::memcpy(d, s, sizeof s);
}

// Same three shapes as binaryFloat, but the results collect in an integer array first, so that the
// row receives the bits of 0 or 1. With a NaN operand every comparison gives 0 except "not equal",
// which gives 1.
template <int N, class F>
inline void compareFloat(float* __restrict d, const float* __restrict a, const float* __restrict b, F f,
                         unsigned shape) {
    std::int32_t r[N];
    if (N == 1 || shape == rowsOnly) {
        for (int l = 0; l < N; ++l) r[l] = f(a[l], b[l]) ? 1 : 0;
    } else if (shape == scalarA) {
        const float x = *a;
        for (int l = 0; l < N; ++l) r[l] = f(x, b[l]) ? 1 : 0;
    } else {
        const float y = *b;
        for (int l = 0; l < N; ++l) r[l] = f(a[l], y) ? 1 : 0;
    }
    storeBits(d, r);
}

// Runs f on the integer view of a row: load the bits, compute, store the bits.
template <int N, class F>
inline void unaryBits(float* __restrict d, const float* __restrict a, F f) {
    std::int32_t x[N], r[N];
    loadBits(x, a);
    for (int l = 0; l < N; ++l) r[l] = f(x[l]);
    storeBits(d, r);
}

// Has no shape parameter, so for N above 1 both operands must be full rows; a single per-batch
// value has to be broadcast before it gets here.
template <int N, class F>
inline void binaryBits(float* __restrict d, const float* __restrict a, const float* __restrict b, F f) {
    std::int32_t x[N], y[N], r[N];
    loadBits(x, a);
    loadBits(y, b);
    for (int l = 0; l < N; ++l) r[l] = f(x[l], y[l]);
    storeBits(d, r);
}

// Runs the arithmetic steps over N lanes; offsets are scaled by the caller's
// layout (N floats per value). Sample and Kill are handled by the caller.
template <int N>
inline void arithmetic(const Step& s, float* __restrict d, const float* a, const float* b, const float* c) {
    // There is deliberately one definition per kernel for both layouts: N = 1 for per-batch values
    // and full rows for whatever laneStep declines. A change to a formula here must be matched in
    // laneStep if the kernel has a case there.
    switch (s.kernel) {
    case Kernel::FAdd:
        binaryFloat<N>(
            d, a, b, [](float x, float y) { return x + y; }, s.shape);
        break;
    case Kernel::FSub:
        binaryFloat<N>(
            d, a, b, [](float x, float y) { return x - y; }, s.shape);
        break;
    case Kernel::FMul:
        binaryFloat<N>(
            d, a, b, [](float x, float y) { return x * y; }, s.shape);
        break;
    case Kernel::FDiv:
        binaryFloat<N>(
            d, a, b, [](float x, float y) { return x / y; }, s.shape);
        break;
    // std::fmod gives the result the sign of the first operand: -5.5 and 2 give -1.5.
    case Kernel::FMod:
        binaryFloat<N>(
            d, a, b, [](float x, float y) { return std::fmod(x, y); }, s.shape);
        break;
    case Kernel::FNeg: unaryFloat<N>(d, a, [](float x) { return -x; }); break;
    case Kernel::FMin:
        binaryFloat<N>(
            d, a, b, [](float x, float y) { return minFloat(x, y); }, s.shape);
        break;
    case Kernel::FMax:
        binaryFloat<N>(
            d, a, b, [](float x, float y) { return maxFloat(x, y); }, s.shape);
        break;
    case Kernel::FAbs: unaryFloat<N>(d, a, [](float x) { return std::fabs(x); }); break;
    case Kernel::FFloor: unaryFloat<N>(d, a, [](float x) { return std::floor(x); }); break;
    case Kernel::FCeil: unaryFloat<N>(d, a, [](float x) { return std::ceil(x); }); break;
    case Kernel::FFrac: unaryFloat<N>(d, a, [](float x) { return fracFloat(x); }); break;
    case Kernel::FSqrt: unaryFloat<N>(d, a, [](float x) { return std::sqrt(x); }); break;
    case Kernel::FRsqrt: unaryFloat<N>(d, a, [](float x) { return rsqrtFloat(x); }); break;
    case Kernel::FExp: unaryFloat<N>(d, a, [](float x) { return std::exp(x); }); break;
    case Kernel::FExp2: unaryFloat<N>(d, a, [](float x) { return std::exp2(x); }); break;
    case Kernel::FLog: unaryFloat<N>(d, a, [](float x) { return std::log(x); }); break;
    case Kernel::FLog2: unaryFloat<N>(d, a, [](float x) { return std::log2(x); }); break;
    case Kernel::FPow:
        binaryFloat<N>(
            d, a, b, [](float x, float y) { return std::pow(x, y); }, s.shape);
        break;
    case Kernel::FSin: unaryFloat<N>(d, a, [](float x) { return std::sin(x); }); break;
    case Kernel::FCos: unaryFloat<N>(d, a, [](float x) { return std::cos(x); }); break;
    case Kernel::FSaturate: unaryFloat<N>(d, a, [](float x) { return saturateFloat(x); }); break;
    case Kernel::FTan: unaryFloat<N>(d, a, [](float x) { return tanFloat(x); }); break;
    case Kernel::FAsin: unaryFloat<N>(d, a, [](float x) { return asinFloat(x); }); break;
    case Kernel::FAcos: unaryFloat<N>(d, a, [](float x) { return acosFloat(x); }); break;
    case Kernel::FAtan: unaryFloat<N>(d, a, [](float x) { return atanFloat(x); }); break;
    // Operand a is y and operand b is x, the argument order of the usual atan2.
    case Kernel::FAtan2:
        binaryFloat<N>(
            d, a, b, [](float y, float x) { return atan2Float(y, x); }, s.shape);
        break;
    case Kernel::FSinh: unaryFloat<N>(d, a, [](float x) { return sinhFloat(x); }); break;
    case Kernel::FCosh: unaryFloat<N>(d, a, [](float x) { return coshFloat(x); }); break;
    case Kernel::FTanh: unaryFloat<N>(d, a, [](float x) { return tanhFloat(x); }); break;
    case Kernel::FRound: unaryFloat<N>(d, a, [](float x) { return roundFloat(x); }); break;
    // Lanes 4q + 2dy + dx form quad q; a once-per-batch value is the quad's own (N = 1).
    case Kernel::FDdx:
        // l | 1 is the right lane of the pair and l & ~1 the left one, so lanes 6 and 7 both get
        // a[7] - a[6]. A per-batch value is subtracted from itself, which gives 0 for any finite
        // value.
        for (int l = 0; l < N; ++l) d[l] = a[N == 1 ? 0 : (l | 1)] - a[N == 1 ? 0 : (l & ~1)];
        break;
    case Kernel::FDdy:
        // The same with bit 1, which selects the row of the quad: lanes 5 and 7 both get a[7] -
        // a[5].
        for (int l = 0; l < N; ++l) d[l] = a[N == 1 ? 0 : (l | 2)] - a[N == 1 ? 0 : (l & ~2)];
        break;
    case Kernel::FLess:
        compareFloat<N>(
            d, a, b, [](float x, float y) { return x < y; }, s.shape);
        break;
    case Kernel::FLessEqual:
        compareFloat<N>(
            d, a, b, [](float x, float y) { return x <= y; }, s.shape);
        break;
    case Kernel::FGreater:
        compareFloat<N>(
            d, a, b, [](float x, float y) { return x > y; }, s.shape);
        break;
    case Kernel::FGreaterEqual:
        compareFloat<N>(
            d, a, b, [](float x, float y) { return x >= y; }, s.shape);
        break;
    case Kernel::FEqual:
        compareFloat<N>(
            d, a, b, [](float x, float y) { return x == y; }, s.shape);
        break;
    case Kernel::FNotEqual:
        compareFloat<N>(
            d, a, b, [](float x, float y) { return x != y; }, s.shape);
        break;
    // Sums wrap instead of overflowing, which would be undefined for signed ints: 2147483647 + 1
    // gives -2147483648. The vector form must give the same bits.
    case Kernel::IAdd: binaryBits<N>(d, a, b, [](std::int32_t x, std::int32_t y) { return addInt(x, y); }); break;
    case Kernel::ISub: binaryBits<N>(d, a, b, [](std::int32_t x, std::int32_t y) { return subInt(x, y); }); break;
    case Kernel::IMul: binaryBits<N>(d, a, b, [](std::int32_t x, std::int32_t y) { return mulInt(x, y); }); break;
    // Division and remainder have no case in laneStep, so full rows are computed here too, one
    // lane at a time.
    case Kernel::IDiv: binaryBits<N>(d, a, b, [](std::int32_t x, std::int32_t y) { return divInt(x, y); }); break;
    case Kernel::IMod: binaryBits<N>(d, a, b, [](std::int32_t x, std::int32_t y) { return modInt(x, y); }); break;
    case Kernel::INeg: unaryBits<N>(d, a, [](std::int32_t x) { return negInt(x); }); break;
    case Kernel::IMin: binaryBits<N>(d, a, b, [](std::int32_t x, std::int32_t y) { return minInt(x, y); }); break;
    case Kernel::IMax: binaryBits<N>(d, a, b, [](std::int32_t x, std::int32_t y) { return maxInt(x, y); }); break;
    case Kernel::IAbs: unaryBits<N>(d, a, [](std::int32_t x) { return absInt(x); }); break;
    case Kernel::ILess: binaryBits<N>(d, a, b, [](std::int32_t x, std::int32_t y) { return x < y ? 1 : 0; }); break;
    case Kernel::ILessEqual:
        binaryBits<N>(d, a, b, [](std::int32_t x, std::int32_t y) { return x <= y ? 1 : 0; });
        break;
    case Kernel::IGreater: binaryBits<N>(d, a, b, [](std::int32_t x, std::int32_t y) { return x > y ? 1 : 0; }); break;
    case Kernel::IGreaterEqual:
        binaryBits<N>(d, a, b, [](std::int32_t x, std::int32_t y) { return x >= y ? 1 : 0; });
        break;
    case Kernel::IEqual:
    case Kernel::BEqual: binaryBits<N>(d, a, b, [](std::int32_t x, std::int32_t y) { return x == y ? 1 : 0; }); break;
    case Kernel::INotEqual:
    case Kernel::BNotEqual:
        binaryBits<N>(d, a, b, [](std::int32_t x, std::int32_t y) { return x != y ? 1 : 0; });
        break;
    // Bools are always stored as exactly 0 or 1.
    case Kernel::BAnd: binaryBits<N>(d, a, b, [](std::int32_t x, std::int32_t y) { return x & y; }); break;
    case Kernel::BOr: binaryBits<N>(d, a, b, [](std::int32_t x, std::int32_t y) { return x | y; }); break;
    // Flips only the lowest bit, which relies on bools being 0 or 1. Using ~ would turn 1 into -2,
    // which still counts as true.
    case Kernel::BNot: unaryBits<N>(d, a, [](std::int32_t x) { return x ^ 1; }); break;
    case Kernel::Select: {
        std::int32_t k[N], x[N], y[N], r[N];
        loadBits(k, a);
        loadBits(x, b);
        loadBits(y, c);
        // Both values have been computed by earlier steps, so this only picks one for each lane
        // and skips no work.
        for (int l = 0; l < N; ++l) r[l] = k[l] != 0 ? x[l] : y[l];
        storeBits(d, r);
        break;
    }
    case Kernel::FloatToInt: {
        std::int32_t r[N];
        // A plain cast is undefined for NaN and for values outside the int range, so the
        // conversion stays with floatToInt. It has no vector form either.
        for (int l = 0; l < N; ++l) r[l] = floatToInt(a[l]);
        storeBits(d, r);
        break;
    }
    case Kernel::FloatToBool: {
        std::int32_t r[N];
        // Negative zero compares equal to 0 and gives false; NaN compares unequal and gives true.
        for (int l = 0; l < N; ++l) r[l] = a[l] != 0.0f ? 1 : 0;
        storeBits(d, r);
        break;
    }
    case Kernel::IntToFloat: {
        std::int32_t x[N];
        loadBits(x, a);
        // Converts the value, not the bits. Ints beyond 24 bits may round: 16777217 becomes
        // 16777216.
        for (int l = 0; l < N; ++l) d[l] = static_cast<float>(x[l]);
        break;
    }
    // Reduces any nonzero int to exactly 1, which BAnd, BOr and BNot depend on.
    case Kernel::IntToBool: unaryBits<N>(d, a, [](std::int32_t x) { return x != 0 ? 1 : 0; }); break;
    case Kernel::BoolToFloat: {
        std::int32_t x[N];
        loadBits(x, a);
        for (int l = 0; l < N; ++l) d[l] = x[l] != 0 ? 1.0f : 0.0f;
        break;
    }
    case Kernel::Zero:
        // 0.0f has all bits clear, so the same row also reads as int 0 and as false.
        for (int l = 0; l < N; ++l) d[l] = 0.0f;
        break;
    // Nothing is written to d for these, so a caller must have dealt with them itself. They are
    // listed, and there is no default, so that a compiler can warn when a new kernel has no case.
    case Kernel::Sample:
    case Kernel::SampleLod:
    case Kernel::Kill:
    case Kernel::TextureRead: break;
    }
}

// Lane steps four lanes at a time in the compiler's vector types. Each
// formula gives, lane by lane, exactly what the scalar definition above it in
// arithmetic() gives: IEEE operations are the same instructions, and the
// selects spell out the same comparisons. Operations without one (libm
// functions, floor, integer division) fall back to arithmetic().
using Float4 = float __attribute__((vector_size(16)));
using Int4 = std::int32_t __attribute__((vector_size(16)));
using Uint4 = std::uint32_t __attribute__((vector_size(16)));
// The division drops a remainder, so batchLanes must be a multiple of four or the last lanes would
// never be written. With 16 lanes this would be 4.
constexpr int quads = batchLanes / 4;
constexpr Float4 zero4 = {0.0f, 0.0f, 0.0f, 0.0f};
constexpr Float4 one4 = {1.0f, 1.0f, 1.0f, 1.0f};

// Copying with memcpy puts no alignment demand on p, whereas reading through a Float4 pointer
// would assume 16 bytes.
inline Float4 loadFloat4(const float* p) {
    Float4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
// Reinterprets four stored floats as ints, the vector counterpart of loadBits.
inline Int4 loadInt4(const float* p) {
    Int4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
// Accepts float and integer vectors alike and stores their bits unchanged, so a comparison's
// integer result can go straight into a float row.
template <class V>
inline void store4(float* p, V v) {
    // Stops a formula that yields a wider vector, whose store would spill into the next four
    // lanes.
    static_assert(sizeof(V) == 16);
    std::memcpy(p, &v, sizeof v);
}
inline Float4 splat4(float f) { return Float4{f, f, f, f}; }
// Integer arithmetic wraps: unsigned lanes give the same bits as wrapInt.
inline Uint4 asUnsigned(Int4 v) { return reinterpret_cast<Uint4>(v); }
// A reinterpret_cast between vectors of equal size keeps the bits and converts nothing.
inline Int4 asSigned(Uint4 v) { return reinterpret_cast<Int4>(v); }
#if defined(__SSE__)
// sqrtps rounds exactly as sqrtss (and so std::sqrt) does.
inline Float4 sqrt4(Float4 x) { return reinterpret_cast<Float4>(_mm_sqrt_ps(reinterpret_cast<__m128>(x))); }
#endif

// Covers a whole row, four lanes per turn. f may return a float or an integer vector because
// store4 takes both, which is what FloatToBool uses.
template <class F>
inline void unary4(float* __restrict d, const float* __restrict a, F f) {
    for (int q = 0; q < quads; ++q) store4(d + 4 * q, f(loadFloat4(a + 4 * q)));
}
template <class F>
inline void unaryInt4(float* __restrict d, const float* __restrict a, F f) {
    for (int q = 0; q < quads; ++q) store4(d + 4 * q, f(loadInt4(a + 4 * q)));
}
// Follows the shapes of binaryFloat, but has no form for N = 1: it always writes a full row, so it
// must not be used for per-batch results.
template <class F>
inline void binary4(float* __restrict d, const float* __restrict a, const float* __restrict b, F f, unsigned shape) {
    if (shape == rowsOnly) {
        for (int q = 0; q < quads; ++q) store4(d + 4 * q, f(loadFloat4(a + 4 * q), loadFloat4(b + 4 * q)));
    } else if (shape == scalarA) {
        // Only one float is read and then repeated over four lanes; loading a vector from a would
        // take in unrelated values.
        const Float4 x = splat4(*a);
        for (int q = 0; q < quads; ++q) store4(d + 4 * q, f(x, loadFloat4(b + 4 * q)));
    } else {
        const Float4 y = splat4(*b);
        for (int q = 0; q < quads; ++q) store4(d + 4 * q, f(loadFloat4(a + 4 * q), y));
    }
}
template <class F>
inline void binaryInt4(float* __restrict d, const float* __restrict a, const float* __restrict b, F f) {
    for (int q = 0; q < quads; ++q) store4(d + 4 * q, f(loadInt4(a + 4 * q), loadInt4(b + 4 * q)));
}

// Returns false for the kernels it has no vector form of.
__attribute__((always_inline)) inline bool laneStep(const Step& s, float* __restrict d, const float* a, const float* b,
                                                    const float* c) {
    // True means the whole row has been written. False means d is untouched and the step still has
    // to be run another way.
    switch (s.kernel) {
    case Kernel::FAdd:
        binary4(
            d, a, b, [](Float4 x, Float4 y) { return x + y; }, s.shape);
        return true;
    case Kernel::FSub:
        binary4(
            d, a, b, [](Float4 x, Float4 y) { return x - y; }, s.shape);
        return true;
    case Kernel::FMul:
        binary4(
            d, a, b, [](Float4 x, Float4 y) { return x * y; }, s.shape);
        return true;
    case Kernel::FDiv:
        binary4(
            d, a, b, [](Float4 x, Float4 y) { return x / y; }, s.shape);
        return true;
    // The y != y test catches a NaN in y and picks x, while a NaN in x fails x < y and picks y. So
    // 2 with NaN gives 2 in either order, and NaN comes out only when both are NaN. Equal operands
    // give y, which matters for zeros of different sign.
    case Kernel::FMin:
        binary4(
            d, a, b, [](Float4 x, Float4 y) { return ((x < y) | (y != y)) ? x : y; }, s.shape);
        return true;
    case Kernel::FMax:
        binary4(
            d, a, b, [](Float4 x, Float4 y) { return ((x > y) | (y != y)) ? x : y; }, s.shape);
        return true;
    case Kernel::FNeg: unary4(d, a, [](Float4 x) { return -x; }); return true;
    case Kernel::FAbs:
        // Clears the sign bit and leaves the rest: -2.0f is 0xC0000000 and becomes 0x40000000,
        // which is 2.0f.
        unary4(d, a, [](Float4 x) { return reinterpret_cast<Float4>(reinterpret_cast<Int4>(x) & 0x7fffffff); });
        return true;
    case Kernel::FSaturate:
        unary4(d, a, [](Float4 x) {
            // NaN fails this comparison and passes through, so the next line has to catch it.
            const Float4 upper = x > one4 ? one4 : x;
            // x != x holds only for NaN, which becomes 0 just like negative input. An input of 1.5
            // gives 1, and 0.25 stays as it is.
            return ((x < zero4) | (x != x)) ? zero4 : upper;
        });
        return true;
#if defined(__SSE__)
    // Without SSE these two cases don't exist, and both kernels reach the default and run lane by
    // lane.
    case Kernel::FSqrt: unary4(d, a, [](Float4 x) { return sqrt4(x); }); return true;
    // Uses a full square root and division, since the processor's reciprocal square root
    // instruction is only an approximation and would differ from the scalar result.
    case Kernel::FRsqrt: unary4(d, a, [](Float4 x) { return one4 / sqrt4(x); }); return true;
#endif
    // A vector comparison sets true lanes to all ones, which is -1 as an int. The & 1 reduces that
    // to the stored form of true; without it BNot and BEqual would go wrong.
    case Kernel::FLess:
        binary4(
            d, a, b, [](Float4 x, Float4 y) { return (x < y) & 1; }, s.shape);
        return true;
    case Kernel::FLessEqual:
        binary4(
            d, a, b, [](Float4 x, Float4 y) { return (x <= y) & 1; }, s.shape);
        return true;
    case Kernel::FGreater:
        binary4(
            d, a, b, [](Float4 x, Float4 y) { return (x > y) & 1; }, s.shape);
        return true;
    case Kernel::FGreaterEqual:
        binary4(
            d, a, b, [](Float4 x, Float4 y) { return (x >= y) & 1; }, s.shape);
        return true;
    case Kernel::FEqual:
        binary4(
            d, a, b, [](Float4 x, Float4 y) { return (x == y) & 1; }, s.shape);
        return true;
    case Kernel::FNotEqual:
        binary4(
            d, a, b, [](Float4 x, Float4 y) { return (x != y) & 1; }, s.shape);
        return true;
    case Kernel::IAdd:
        binaryInt4(d, a, b, [](Int4 x, Int4 y) { return asSigned(asUnsigned(x) + asUnsigned(y)); });
        return true;
    case Kernel::ISub:
        binaryInt4(d, a, b, [](Int4 x, Int4 y) { return asSigned(asUnsigned(x) - asUnsigned(y)); });
        return true;
    // The low 32 bits of a product are the same for signed and unsigned factors: -3 times 5 as
    // unsigned ends in 4294967281, which reads back as -15.
    case Kernel::IMul:
        binaryInt4(d, a, b, [](Int4 x, Int4 y) { return asSigned(asUnsigned(x) * asUnsigned(y)); });
        return true;
    case Kernel::IMin: binaryInt4(d, a, b, [](Int4 x, Int4 y) { return x < y ? x : y; }); return true;
    case Kernel::IMax: binaryInt4(d, a, b, [](Int4 x, Int4 y) { return x > y ? x : y; }); return true;
    case Kernel::INeg: unaryInt4(d, a, [](Int4 x) { return asSigned(-asUnsigned(x)); }); return true;
    // The smallest int has no positive counterpart, so its negation wraps and -2147483648 stays as
    // it is.
    case Kernel::IAbs: unaryInt4(d, a, [](Int4 x) { return x < 0 ? asSigned(-asUnsigned(x)) : x; }); return true;
    case Kernel::ILess: binaryInt4(d, a, b, [](Int4 x, Int4 y) { return (x < y) & 1; }); return true;
    case Kernel::ILessEqual: binaryInt4(d, a, b, [](Int4 x, Int4 y) { return (x <= y) & 1; }); return true;
    case Kernel::IGreater: binaryInt4(d, a, b, [](Int4 x, Int4 y) { return (x > y) & 1; }); return true;
    case Kernel::IGreaterEqual: binaryInt4(d, a, b, [](Int4 x, Int4 y) { return (x >= y) & 1; }); return true;
    case Kernel::IEqual:
    case Kernel::BEqual: binaryInt4(d, a, b, [](Int4 x, Int4 y) { return (x == y) & 1; }); return true;
    case Kernel::INotEqual:
    case Kernel::BNotEqual: binaryInt4(d, a, b, [](Int4 x, Int4 y) { return (x != y) & 1; }); return true;
    case Kernel::BAnd: binaryInt4(d, a, b, [](Int4 x, Int4 y) { return x & y; }); return true;
    case Kernel::BOr: binaryInt4(d, a, b, [](Int4 x, Int4 y) { return x | y; }); return true;
    case Kernel::BNot: unaryInt4(d, a, [](Int4 x) { return x ^ 1; }); return true;
    case Kernel::Select:
        // Takes three operands, which none of the helpers above does, so the loop is written out.
        // Loading the values as ints moves float data through with its bits intact, and the
        // ternary chooses separately for each lane.
        for (int q = 0; q < quads; ++q)
            store4(d + 4 * q, loadInt4(a + 4 * q) != 0 ? loadInt4(b + 4 * q) : loadInt4(c + 4 * q));
        return true;
    case Kernel::FloatToBool: unary4(d, a, [](Float4 x) { return (x != zero4) & 1; }); return true;
    // __builtin_convertvector converts each lane's value as a cast would; a reinterpret_cast would
    // only relabel the bits.
    case Kernel::IntToFloat: unaryInt4(d, a, [](Int4 x) { return __builtin_convertvector(x, Float4); }); return true;
    case Kernel::IntToBool: unaryInt4(d, a, [](Int4 x) { return (x != 0) & 1; }); return true;
    case Kernel::BoolToFloat: unaryInt4(d, a, [](Int4 x) { return x != 0 ? one4 : zero4; }); return true;
    // Also reached by the derivatives, FloatToInt and Zero, which arithmetic() can run, and by the
    // sampling, Kill and TextureRead kernels, which it can't. A caller must sort out the latter
    // before falling back.
    default: return false;
    }
}

}  // namespace platform::shader::internal::executor

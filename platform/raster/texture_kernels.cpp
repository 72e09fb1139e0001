// The batch kernels of texture reads: bilinear and point reads of 8-bit ARGB
// levels with clamp or power-of-two wrap addressing, four lanes a step with
// SSE2 and eight with AVX2 where the processor has it, and their choice for
// a level and sampler. Each kernel performs the reference route's arithmetic
// (texture_sampling.cpp) step for step, so the two agree bit for bit.
#include "platform/raster/internal/sampling.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__x86_64__)
#define RASTER_AVX2_KERNEL 1
#include <immintrin.h>
#endif

namespace platform::raster::sampling {
namespace {

enum class FastAddress { Clamp, WrapPow2 };

template <FastAddress mode>
inline int fastIndex(int i, int size) {
    if constexpr (mode == FastAddress::Clamp)
        return clampIndex(i, size);
    else
        return i & (size - 1);  // equals wrapIndex for a power-of-two size
}

#if defined(__SSE2__)
// splitFloor on four lanes. maxps and minps return their second operand for
// NaN, as the comparisons in splitFloor do; the other steps are the same
// conversions and subtractions.
inline __m128i splitFloor4(__m128 x, float* fraction) {
    x = _mm_min_ps(_mm_max_ps(x, _mm_set1_ps(-16777216.0f)), _mm_set1_ps(16777216.0f));
    const __m128i truncated = _mm_cvttps_epi32(x);
    // The comparison mask is -1 where truncation went up.
    const __m128i whole = _mm_add_epi32(truncated, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(truncated), x)));
    _mm_store_ps(fraction, _mm_sub_ps(x, _mm_cvtepi32_ps(whole)));
    return whole;
}

template <FastAddress mode>
inline __m128i fastIndex4(__m128i i, int size) {
    if constexpr (mode == FastAddress::Clamp) {
        const __m128i last = _mm_set1_epi32(size - 1);
        i = _mm_andnot_si128(_mm_srai_epi32(i, 31), i);
        const __m128i over = _mm_cmpgt_epi32(i, last);
        return _mm_or_si128(_mm_and_si128(over, last), _mm_andnot_si128(over, i));
    } else {
        return _mm_and_si128(i, _mm_set1_epi32(size - 1));
    }
}
#endif

inline std::uint32_t loadArgb(const std::byte* row, int x) {
    std::uint32_t value;
    std::memcpy(&value, row + 4 * static_cast<std::size_t>(x), sizeof value);
    return value;
}

// Bilinear reads of 8-bit ARGB texels (alpha stored or not) for every lane at
// one level, in three passes that each run over all lanes: coordinates, texel
// fetches, weights. Each lane gets the operations sampleLevel performs.
template <FastAddress modeU, FastAddress modeV, bool storedAlpha>
void bilinearArgb8(const LevelView& level, const float* u, const float* v, float* out, unsigned wanted) {
    const float fw = static_cast<float>(level.width);
    const float fh = static_cast<float>(level.height);
    alignas(64) int x0[batchLanes], x1[batchLanes], y0[batchLanes], y1[batchLanes];
    alignas(64) float fx[batchLanes], fy[batchLanes];
#if defined(__SSE2__)
    for (int l = 0; l < batchLanes; l += 4) {
        const __m128i ix =
            splitFloor4(_mm_sub_ps(_mm_mul_ps(_mm_loadu_ps(u + l), _mm_set1_ps(fw)), _mm_set1_ps(0.5f)), fx + l);
        const __m128i iy =
            splitFloor4(_mm_sub_ps(_mm_mul_ps(_mm_loadu_ps(v + l), _mm_set1_ps(fh)), _mm_set1_ps(0.5f)), fy + l);
        const __m128i one = _mm_set1_epi32(1);
        _mm_store_si128(reinterpret_cast<__m128i*>(x0 + l), fastIndex4<modeU>(ix, level.width));
        _mm_store_si128(reinterpret_cast<__m128i*>(x1 + l), fastIndex4<modeU>(_mm_add_epi32(ix, one), level.width));
        _mm_store_si128(reinterpret_cast<__m128i*>(y0 + l), fastIndex4<modeV>(iy, level.height));
        _mm_store_si128(reinterpret_cast<__m128i*>(y1 + l), fastIndex4<modeV>(_mm_add_epi32(iy, one), level.height));
    }
#else
    for (int l = 0; l < batchLanes; ++l) {
        const int ix = splitFloor(u[l] * fw - 0.5f, fx[l]);
        const int iy = splitFloor(v[l] * fh - 0.5f, fy[l]);
        x0[l] = fastIndex<modeU>(ix, level.width);
        x1[l] = fastIndex<modeU>(ix + 1, level.width);
        y0[l] = fastIndex<modeV>(iy, level.height);
        y1[l] = fastIndex<modeV>(iy + 1, level.height);
    }
#endif
    alignas(64) std::uint32_t t00[batchLanes], t10[batchLanes], t01[batchLanes], t11[batchLanes];
    for (int l = 0; l < batchLanes; ++l) {
        const std::byte* row0 = level.data + static_cast<std::size_t>(y0[l]) * static_cast<std::size_t>(level.pitch);
        const std::byte* row1 = level.data + static_cast<std::size_t>(y1[l]) * static_cast<std::size_t>(level.pitch);
        t00[l] = loadArgb(row0, x0[l]);
        t10[l] = loadArgb(row0, x1[l]);
        t01[l] = loadArgb(row1, x0[l]);
        t11[l] = loadArgb(row1, x1[l]);
    }
    // Rows r, g, b, a are the bytes at shifts 16, 8, 0, 24.
    constexpr int shifts[4] = {16, 8, 0, 24};
    constexpr int channels = storedAlpha ? 4 : 3;
#if defined(__SSE2__)
    // blendStored on four lanes: the same products, sums and quotient.
    const __m128i byteMask = _mm_set1_epi32(0xff);
    const __m128 one = _mm_set1_ps(1.0f), maximum = _mm_set1_ps(255.0f);
    for (int l = 0; l < batchLanes; l += 4) {
        const __m128i p00 = _mm_load_si128(reinterpret_cast<const __m128i*>(t00 + l));
        const __m128i p10 = _mm_load_si128(reinterpret_cast<const __m128i*>(t10 + l));
        const __m128i p01 = _mm_load_si128(reinterpret_cast<const __m128i*>(t01 + l));
        const __m128i p11 = _mm_load_si128(reinterpret_cast<const __m128i*>(t11 + l));
        const __m128 wx = _mm_load_ps(fx + l), wy = _mm_load_ps(fy + l);
        const __m128 gx = _mm_sub_ps(one, wx), gy = _mm_sub_ps(one, wy);
        for (int c = 0; c < channels; ++c) {
            if (!((wanted >> c) & 1u)) continue;
            const int s = shifts[c];
            auto value = [&](__m128i p) { return _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(p, s), byteMask)); };
            const __m128 top = _mm_add_ps(_mm_mul_ps(value(p00), gx), _mm_mul_ps(value(p10), wx));
            const __m128 bottom = _mm_add_ps(_mm_mul_ps(value(p01), gx), _mm_mul_ps(value(p11), wx));
            const __m128 blended = _mm_add_ps(_mm_mul_ps(top, gy), _mm_mul_ps(bottom, wy));
            _mm_storeu_ps(out + c * batchLanes + l, _mm_div_ps(blended, maximum));
        }
    }
#else
    for (int c = 0; c < channels; ++c) {
        if (!((wanted >> c) & 1u)) continue;
        const int s = shifts[c];
        float* row = out + c * batchLanes;
        for (int l = 0; l < batchLanes; ++l)
            row[l] = blendStored((t00[l] >> s) & 0xffu, (t10[l] >> s) & 0xffu, (t01[l] >> s) & 0xffu,
                                 (t11[l] >> s) & 0xffu, fx[l], fy[l], 255.0f);
    }
#endif
    if constexpr (!storedAlpha) std::fill(out + 3 * batchLanes, out + 4 * batchLanes, 1.0f);
}

#if defined(RASTER_AVX2_KERNEL)
// The same kernel eight lanes at a time with AVX2, for processors that have
// it (chosen at run time). Only instructions with the same IEEE
// results as the scalar route are used: no fused multiply-add.
const bool processorHasAvx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();

template <FastAddress mode>
__attribute__((target("avx2"))) inline __m256i fastIndex8(__m256i i, int size) {
    if constexpr (mode == FastAddress::Clamp)
        return _mm256_min_epi32(_mm256_max_epi32(i, _mm256_setzero_si256()), _mm256_set1_epi32(size - 1));
    else
        return _mm256_and_si256(i, _mm256_set1_epi32(size - 1));
}

__attribute__((target("avx2"))) inline __m256i splitFloor8(__m256 x, float* fraction) {
    x = _mm256_min_ps(_mm256_max_ps(x, _mm256_set1_ps(-16777216.0f)), _mm256_set1_ps(16777216.0f));
    const __m256i truncated = _mm256_cvttps_epi32(x);
    const __m256 up = _mm256_cmp_ps(_mm256_cvtepi32_ps(truncated), x, _CMP_GT_OQ);
    const __m256i whole = _mm256_add_epi32(truncated, _mm256_castps_si256(up));
    _mm256_store_ps(fraction, _mm256_sub_ps(x, _mm256_cvtepi32_ps(whole)));
    return whole;
}

__attribute__((target("avx2"))) inline __m256 storedChannel8(__m256i texels, int shift) {
    return _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(texels, shift), _mm256_set1_epi32(0xff)));
}

// Texel (column i, row dy) of three loaded rows of eight, for each lane;
// `second` and `third` are the lanes whose dy is 1 and 2.
__attribute__((target("avx2"), always_inline)) inline __m256i windowTexels(const __m256i* rows, __m256i i,
                                                                           __m256i second, __m256i third) {
    const __m256i t = _mm256_permutevar8x32_epi32(rows[0], i);
    const __m256i u = _mm256_blendv_epi8(t, _mm256_permutevar8x32_epi32(rows[1], i), second);
    return _mm256_blendv_epi8(u, _mm256_permutevar8x32_epi32(rows[2], i), third);
}

// The texels of eight lanes (addressed columns x0, x1, rows y0, y1) when they
// all lie within the 8 columns and 3 rows from the first lane's texel (one
// column to its left), as neighbouring pixels' reads mostly do: three row
// loads and permutes instead of 32 loads. False when they do not (nothing
// is read then).
__attribute__((target("avx2"), always_inline)) inline bool readWindow(const int* texels, const LevelView& level,
                                                                      __m256i x0, __m256i x1, __m256i y0, __m256i y1,
                                                                      __m256i& p00, __m256i& p10, __m256i& p01,
                                                                      __m256i& p11) {
    if (level.width < 8) return false;
    // Eight whole texels of each row, never past the row's end.
    const int column = std::clamp(_mm256_cvtsi256_si32(x0) - 1, 0, level.width - 8);
    const int top = _mm256_cvtsi256_si32(y0);
    const __m256i first = _mm256_set1_epi32(column), firstRow = _mm256_set1_epi32(top);
    const __m256i i0 = _mm256_sub_epi32(x0, first), i1 = _mm256_sub_epi32(x1, first);
    const __m256i dy0 = _mm256_sub_epi32(y0, firstRow), dy1 = _mm256_sub_epi32(y1, firstRow);
    // Columns 0..7 and rows 0..2 of the window, nothing else (negative
    // offsets have high bits set).
    const __m256i three = _mm256_set1_epi32(3);
    const __m256i outside =
        _mm256_or_si256(_mm256_or_si256(_mm256_andnot_si256(_mm256_set1_epi32(7), _mm256_or_si256(i0, i1)),
                                        _mm256_andnot_si256(three, _mm256_or_si256(dy0, dy1))),
                        _mm256_or_si256(_mm256_cmpeq_epi32(dy0, three), _mm256_cmpeq_epi32(dy1, three)));
    if (!_mm256_testz_si256(outside, outside)) return false;
    const std::size_t stride = static_cast<std::size_t>(level.pitch / 4);
    __m256i rows[3];
    for (int k = 0; k < 3; ++k) {
        // Rows past the last are never chosen: no lane's row lies there.
        const int row = std::min(top + k, level.height - 1);
        rows[k] = _mm256_loadu_si256(
            reinterpret_cast<const __m256i*>(texels + static_cast<std::size_t>(row) * stride + column));
    }
    const __m256i one = _mm256_set1_epi32(1), two = _mm256_set1_epi32(2);
    const __m256i second0 = _mm256_cmpeq_epi32(dy0, one), third0 = _mm256_cmpeq_epi32(dy0, two);
    const __m256i second1 = _mm256_cmpeq_epi32(dy1, one), third1 = _mm256_cmpeq_epi32(dy1, two);
    p00 = windowTexels(rows, i0, second0, third0);
    p10 = windowTexels(rows, i1, second0, third0);
    p01 = windowTexels(rows, i0, second1, third1);
    p11 = windowTexels(rows, i1, second1, third1);
    return true;
}

// Four texels from each of two rows as two quads' lanes hold them: lanes 0,
// 1, 4, 5 from the upper row, 2, 3, 6, 7 from the lower.
__attribute__((target("avx2"), always_inline)) inline __m256i quadPairs(const int* upper, const int* lower) {
    const __m256i both =
        _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(upper))),
                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(lower)), 1);
    return _mm256_permutevar8x32_epi32(both, _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7));
}

// The texels of eight lanes when they read one texel per pixel: lane
// (dx, dy) of the two quads addresses columns base + dx and base + dx + 1,
// rows top + dy and top + dy + 1, as a magnification-free read of
// consecutive texels does. Then each of the four texel sets is two
// contiguous runs of four texels, one per row. False when the lanes address
// anything else (nothing is read then).
__attribute__((target("avx2"), always_inline)) inline bool readConsecutive(const int* texels, const LevelView& level,
                                                                           __m256i x0, __m256i x1, __m256i y0,
                                                                           __m256i y1, __m256i& p00, __m256i& p10,
                                                                           __m256i& p01, __m256i& p11) {
    const int base = _mm256_cvtsi256_si32(x0), top = _mm256_cvtsi256_si32(y0);
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i ex0 = _mm256_add_epi32(_mm256_set1_epi32(base), _mm256_setr_epi32(0, 1, 0, 1, 2, 3, 2, 3));
    const __m256i ey0 = _mm256_add_epi32(_mm256_set1_epi32(top), _mm256_setr_epi32(0, 0, 1, 1, 0, 0, 1, 1));
    const __m256i differ =
        _mm256_or_si256(_mm256_or_si256(_mm256_xor_si256(x0, ex0), _mm256_xor_si256(x1, _mm256_add_epi32(ex0, one))),
                        _mm256_or_si256(_mm256_xor_si256(y0, ey0), _mm256_xor_si256(y1, _mm256_add_epi32(ey0, one))));
    if (!_mm256_testz_si256(differ, differ)) return false;
    // Every texel read below is one a lane addresses: columns base to
    // base + 4, rows top to top + 2.
    const std::size_t stride = static_cast<std::size_t>(level.pitch / 4);
    const int* row0 = texels + static_cast<std::size_t>(top) * stride + static_cast<std::size_t>(base);
    const int* row1 = row0 + stride;
    const int* row2 = row1 + stride;
    p00 = quadPairs(row0, row1);
    p10 = quadPairs(row0 + 1, row1 + 1);
    p01 = quadPairs(row1, row2);
    p11 = quadPairs(row1 + 1, row2 + 1);
    return true;
}

// Texel indices are y * (pitch / 4) + x: the caller checks that the pitch is
// whole texels and that every index fits an int.
template <FastAddress modeU, FastAddress modeV, bool storedAlpha>
__attribute__((target("avx2"))) void bilinearArgb8Avx2(const LevelView& level, const float* u, const float* v,
                                                       float* out, unsigned wanted) {
    const __m256 fw = _mm256_set1_ps(static_cast<float>(level.width));
    const __m256 fh = _mm256_set1_ps(static_cast<float>(level.height));
    const __m256 half = _mm256_set1_ps(0.5f), one = _mm256_set1_ps(1.0f), maximum = _mm256_set1_ps(255.0f);
    const __m256i stride = _mm256_set1_epi32(level.pitch / 4), step = _mm256_set1_epi32(1);
    const int* texels = reinterpret_cast<const int*>(level.data);
    alignas(64) float fx[8], fy[8];
    constexpr int shifts[4] = {16, 8, 0, 24};
    for (int l = 0; l < batchLanes; l += 8) {
        const __m256i ix = splitFloor8(_mm256_sub_ps(_mm256_mul_ps(_mm256_loadu_ps(u + l), fw), half), fx);
        const __m256i iy = splitFloor8(_mm256_sub_ps(_mm256_mul_ps(_mm256_loadu_ps(v + l), fh), half), fy);
        const __m256i x0 = fastIndex8<modeU>(ix, level.width);
        const __m256i x1 = fastIndex8<modeU>(_mm256_add_epi32(ix, step), level.width);
        const __m256i y0 = fastIndex8<modeV>(iy, level.height);
        const __m256i y1 = fastIndex8<modeV>(_mm256_add_epi32(iy, step), level.height);
        __m256i p00, p10, p01, p11;
        if (!readConsecutive(texels, level, x0, x1, y0, y1, p00, p10, p01, p11) &&
            !readWindow(texels, level, x0, x1, y0, y1, p00, p10, p01, p11)) {
            // Plain loads: measured no slower than gathers, and faster on AMD.
            const __m256i row0 = _mm256_mullo_epi32(y0, stride), row1 = _mm256_mullo_epi32(y1, stride);
            alignas(32) int i00[8], i10[8], i01[8], i11[8];
            _mm256_store_si256(reinterpret_cast<__m256i*>(i00), _mm256_add_epi32(row0, x0));
            _mm256_store_si256(reinterpret_cast<__m256i*>(i10), _mm256_add_epi32(row0, x1));
            _mm256_store_si256(reinterpret_cast<__m256i*>(i01), _mm256_add_epi32(row1, x0));
            _mm256_store_si256(reinterpret_cast<__m256i*>(i11), _mm256_add_epi32(row1, x1));
            alignas(32) int t00[8], t10[8], t01[8], t11[8];
            for (int k = 0; k < 8; ++k) {
                t00[k] = texels[i00[k]];
                t10[k] = texels[i10[k]];
                t01[k] = texels[i01[k]];
                t11[k] = texels[i11[k]];
            }
            p00 = _mm256_load_si256(reinterpret_cast<const __m256i*>(t00));
            p10 = _mm256_load_si256(reinterpret_cast<const __m256i*>(t10));
            p01 = _mm256_load_si256(reinterpret_cast<const __m256i*>(t01));
            p11 = _mm256_load_si256(reinterpret_cast<const __m256i*>(t11));
        }
        const __m256 wx = _mm256_load_ps(fx), wy = _mm256_load_ps(fy);
        const __m256 gx = _mm256_sub_ps(one, wx), gy = _mm256_sub_ps(one, wy);
        for (int c = 0; c < (storedAlpha ? 4 : 3); ++c) {
            if (!((wanted >> c) & 1u)) continue;
            const int s = shifts[c];
            const __m256 top =
                _mm256_add_ps(_mm256_mul_ps(storedChannel8(p00, s), gx), _mm256_mul_ps(storedChannel8(p10, s), wx));
            const __m256 bottom =
                _mm256_add_ps(_mm256_mul_ps(storedChannel8(p01, s), gx), _mm256_mul_ps(storedChannel8(p11, s), wx));
            const __m256 blended = _mm256_add_ps(_mm256_mul_ps(top, gy), _mm256_mul_ps(bottom, wy));
            _mm256_storeu_ps(out + c * batchLanes + l, _mm256_div_ps(blended, maximum));
        }
    }
    if constexpr (!storedAlpha) std::fill(out + 3 * batchLanes, out + 4 * batchLanes, 1.0f);
}

bool gatherable(const LevelView& level) {
    if (!processorHasAvx2 || level.pitch % 4 != 0) return false;
    const std::int64_t lastIndex = static_cast<std::int64_t>(level.height - 1) * (level.pitch / 4) + (level.width - 1);
    return lastIndex <= std::numeric_limits<int>::max();
}
#endif

// Point reads of 8-bit ARGB texels (alpha stored or not) for every lane at
// one level: sampleLevel's index for each lane, and each channel decoded by
// unormToFloat's division.
template <FastAddress modeU, FastAddress modeV, bool storedAlpha>
void pointArgb8(const LevelView& level, const float* u, const float* v, float* out, unsigned wanted) {
    const float fw = static_cast<float>(level.width);
    const float fh = static_cast<float>(level.height);
    alignas(64) std::uint32_t texels[batchLanes];
#if defined(__SSE2__)
    alignas(16) float ignored[4];
    alignas(16) int x[4], y[4];
    for (int l = 0; l < batchLanes; l += 4) {
        _mm_store_si128(
            reinterpret_cast<__m128i*>(x),
            fastIndex4<modeU>(splitFloor4(_mm_mul_ps(_mm_loadu_ps(u + l), _mm_set1_ps(fw)), ignored), level.width));
        _mm_store_si128(
            reinterpret_cast<__m128i*>(y),
            fastIndex4<modeV>(splitFloor4(_mm_mul_ps(_mm_loadu_ps(v + l), _mm_set1_ps(fh)), ignored), level.height));
        for (int k = 0; k < 4; ++k)
            texels[l + k] =
                loadArgb(level.data + static_cast<std::size_t>(y[k]) * static_cast<std::size_t>(level.pitch), x[k]);
    }
    constexpr int shifts[4] = {16, 8, 0, 24};
    const __m128i byteMask = _mm_set1_epi32(0xff);
    const __m128 maximum = _mm_set1_ps(255.0f);
    for (int c = 0; c < (storedAlpha ? 4 : 3); ++c) {
        if (!((wanted >> c) & 1u)) continue;
        for (int l = 0; l < batchLanes; l += 4) {
            const __m128i p = _mm_load_si128(reinterpret_cast<const __m128i*>(texels + l));
            const __m128 value = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(p, shifts[c]), byteMask));
            _mm_storeu_ps(out + c * batchLanes + l, _mm_div_ps(value, maximum));
        }
    }
#else
    for (int l = 0; l < batchLanes; ++l) {
        float ignored;
        const int x = fastIndex<modeU>(splitFloor(u[l] * fw, ignored), level.width);
        const int y = fastIndex<modeV>(splitFloor(v[l] * fh, ignored), level.height);
        texels[l] = loadArgb(level.data + static_cast<std::size_t>(y) * static_cast<std::size_t>(level.pitch), x);
    }
    constexpr int shifts[4] = {16, 8, 0, 24};
    for (int c = 0; c < (storedAlpha ? 4 : 3); ++c)
        if ((wanted >> c) & 1u)
            for (int l = 0; l < batchLanes; ++l)
                out[c * batchLanes + l] = unormToFloat((texels[l] >> shifts[c]) & 0xffu, 8);
#endif
    if constexpr (!storedAlpha) std::fill(out + 3 * batchLanes, out + 4 * batchLanes, 1.0f);
}

bool fastMode(const LevelView& level, D3DTEXTUREADDRESS mode, bool alongU, FastAddress& fast) {
    const int size = alongU ? level.width : level.height;
    if (mode == D3DTADDRESS_CLAMP) {
        fast = FastAddress::Clamp;
        return true;
    }
    if (mode == D3DTADDRESS_WRAP && (size & (size - 1)) == 0) {
        fast = FastAddress::WrapPow2;
        return true;
    }
    return false;
}

template <bool storedAlpha>
FastKernel kernelFor(FastAddress u, FastAddress v, bool gather) {
    constexpr FastAddress C = FastAddress::Clamp, W = FastAddress::WrapPow2;
#if defined(RASTER_AVX2_KERNEL)
    if (gather) {
        if (u == C) return v == C ? bilinearArgb8Avx2<C, C, storedAlpha> : bilinearArgb8Avx2<C, W, storedAlpha>;
        return v == C ? bilinearArgb8Avx2<W, C, storedAlpha> : bilinearArgb8Avx2<W, W, storedAlpha>;
    }
#else
    (void)gather;
#endif
    if (u == C) return v == C ? bilinearArgb8<C, C, storedAlpha> : bilinearArgb8<C, W, storedAlpha>;
    return v == C ? bilinearArgb8<W, C, storedAlpha> : bilinearArgb8<W, W, storedAlpha>;
}

template <bool storedAlpha>
FastKernel pointKernelFor(FastAddress u, FastAddress v) {
    constexpr FastAddress C = FastAddress::Clamp, W = FastAddress::WrapPow2;
    if (u == C) return v == C ? pointArgb8<C, C, storedAlpha> : pointArgb8<C, W, storedAlpha>;
    return v == C ? pointArgb8<W, C, storedAlpha> : pointArgb8<W, W, storedAlpha>;
}

}  // namespace

FastKernel pointKernel(const LevelView& level, const SamplerState& state) {
    const D3DFORMAT format = level.layout->format;
    if (format != D3DFMT_A8R8G8B8 && format != D3DFMT_X8R8G8B8) return nullptr;
    FastAddress u, v;
    if (!fastMode(level, state.addressU, true, u) || !fastMode(level, state.addressV, false, v)) return nullptr;
    return format == D3DFMT_A8R8G8B8 ? pointKernelFor<true>(u, v) : pointKernelFor<false>(u, v);
}

FastKernel fastKernel(const LevelView& level, const SamplerState& state) {
    const D3DFORMAT format = level.layout->format;
    if (format != D3DFMT_A8R8G8B8 && format != D3DFMT_X8R8G8B8) return nullptr;
    FastAddress u, v;
    if (!fastMode(level, state.addressU, true, u) || !fastMode(level, state.addressV, false, v)) return nullptr;
#if defined(RASTER_AVX2_KERNEL)
    const bool gather = gatherable(level);
#else
    const bool gather = false;
#endif
    return format == D3DFMT_A8R8G8B8 ? kernelFor<true>(u, v, gather) : kernelFor<false>(u, v, gather);
}

}  // namespace platform::raster::sampling

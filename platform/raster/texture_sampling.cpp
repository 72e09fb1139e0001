// Texture reads over a pixel batch: level of detail from each 2 x 2 quad,
// mip level choice, addressing and point or bilinear filtering, every level
// decoded through its texel format. Point and bilinear reads of 8-bit ARGB levels with
// clamp or (power-of-two) wrap addressing have batch kernels; each performs
// the per-lane reference route's arithmetic step for step, so the two agree
// bit for bit.
#include "platform/raster/texel_formats.h"
#include "platform/raster/texture_stages.h"

#include <algorithm>
#include <array>
#include <cmath>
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

namespace platform::raster {
namespace {

using shader::batchLanes;
using shader::LaneMask;

// Enough for a 2^24 texel edge; deeper chains are cut here.
constexpr int maxLevels = 25;
constexpr int maxEdge = 1 << 24;

// Left uninitialised where declared: only the first viewLevels() are set.
struct LevelView {
    const std::byte* data;
    int width;
    int height;
    int pitch;
    const PixelLayout* layout;
};

// The leading levels that can be read safely; a missing, empty, unknown or
// short level ends the chain.
int viewLevels(const Texture& texture, std::array<LevelView, maxLevels>& views)
{
    int count = 0;
    for (const ImagePtr& level : texture.levels) {
        if (count == maxLevels || !level)
            break;
        const PixelLayout* layout = findPixelLayout(level->format);
        if (!layout || level->width < 1 || level->height < 1 || level->width > maxEdge ||
            level->height > maxEdge || level->pitch < level->width * layout->bytes)
            break;
        const std::size_t needed =
            static_cast<std::size_t>(level->height - 1) * static_cast<std::size_t>(level->pitch) +
            static_cast<std::size_t>(level->width) * static_cast<std::size_t>(layout->bytes);
        if (level->bytes.size() < needed)
            break;
        views[count++] = LevelView{level->bytes.data(), level->width, level->height, level->pitch, layout};
    }
    return count;
}

// floor(x) and x - floor(x). Coordinates are held within +-2^24 first, where
// every float converts to int exactly; NaN fails the first comparison and
// lands on the lower bound.
inline int splitFloor(float x, float& fraction)
{
    constexpr float limit = 16777216.0f;
    x = x > -limit ? x : -limit;
    x = x < limit ? x : limit;
    // Truncation rounds negative fractions up: step those back by one.
    const int truncated = static_cast<int>(x);
    const int whole = truncated - (static_cast<float>(truncated) > x ? 1 : 0);
    fraction = x - static_cast<float>(whole);
    return whole;
}

inline int wrapIndex(int i, int size)
{
    const int m = i % size;
    return m < 0 ? m + size : m;
}

inline int mirrorIndex(int i, int size)
{
    const int period = 2 * size;
    int m = i % period;
    if (m < 0)
        m += period;
    return m < size ? m : period - 1 - m;
}

inline int clampIndex(int i, int size) { return i < 0 ? 0 : (i >= size ? size - 1 : i); }

// The texel an index addresses, or -1 for the border colour.
inline int addressIndex(int i, int size, D3DTEXTUREADDRESS mode)
{
    switch (mode) {
    case D3DTADDRESS_MIRROR: return mirrorIndex(i, size);
    case D3DTADDRESS_CLAMP: return clampIndex(i, size);
    case D3DTADDRESS_BORDER: return (i < 0 || i >= size) ? -1 : i;
    case D3DTADDRESS_MIRRORONCE: return clampIndex(i < 0 ? -1 - i : i, size);
    default: return wrapIndex(i, size);
    }
}

inline float bilerp(float t00, float t10, float t01, float t11, float fx, float fy)
{
    const float top = t00 * (1.0f - fx) + t10 * fx;
    const float bottom = t01 * (1.0f - fx) + t11 * fx;
    return top * (1.0f - fy) + bottom * fy;
}

inline float mix(float a, float b, float f) { return a * (1.0f - f) + b * f; }

void decodeColor(std::uint32_t argb, float rgba[4])
{
    rgba[0] = unormToFloat((argb >> 16) & 0xffu, 8);
    rgba[1] = unormToFloat((argb >> 8) & 0xffu, 8);
    rgba[2] = unormToFloat(argb & 0xffu, 8);
    rgba[3] = unormToFloat(argb >> 24, 8);
}

inline const std::byte* texelAddress(const LevelView& level, int x, int y)
{
    return level.data + static_cast<std::size_t>(y) * static_cast<std::size_t>(level.pitch) +
           static_cast<std::size_t>(x) * static_cast<std::size_t>(level.layout->bytes);
}

void fetchTexel(const LevelView& level, int x, int y, const float border[4], float rgba[4])
{
    if (x < 0 || y < 0) {
        std::memcpy(rgba, border, 4 * sizeof(float));
        return;
    }
    decodeTexel(*level.layout, texelAddress(level, x, y), rgba);
}

// Four stored channel values blended and scaled to 0..1.
inline float blendStored(std::uint32_t t00, std::uint32_t t10, std::uint32_t t01, std::uint32_t t11, float fx,
                         float fy, float maximum)
{
    auto value = [](std::uint32_t t) { return static_cast<float>(static_cast<int>(t)); };
    return bilerp(value(t00), value(t10), value(t01), value(t11), fx, fy) / maximum;
}

// One lane at one level, by the general route.
void sampleLevel(const LevelView& level, const SamplerState& state, bool linear, const float border[4],
                 float u, float v, float rgba[4])
{
    const float fw = static_cast<float>(level.width);
    const float fh = static_cast<float>(level.height);
    if (!linear) {
        float ignored;
        const int x = addressIndex(splitFloor(u * fw, ignored), level.width, state.addressU);
        const int y = addressIndex(splitFloor(v * fh, ignored), level.height, state.addressV);
        fetchTexel(level, x, y, border, rgba);
        return;
    }
    float fx, fy;
    const int ix = splitFloor(u * fw - 0.5f, fx);
    const int iy = splitFloor(v * fh - 0.5f, fy);
    const int x0 = addressIndex(ix, level.width, state.addressU);
    const int x1 = addressIndex(ix + 1, level.width, state.addressU);
    const int y0 = addressIndex(iy, level.height, state.addressV);
    const int y1 = addressIndex(iy + 1, level.height, state.addressV);
    if (x0 < 0 || x1 < 0 || y0 < 0 || y1 < 0) {
        // The border colour has no stored units: blend decoded values.
        float t00[4], t10[4], t01[4], t11[4];
        fetchTexel(level, x0, y0, border, t00);
        fetchTexel(level, x1, y0, border, t10);
        fetchTexel(level, x0, y1, border, t01);
        fetchTexel(level, x1, y1, border, t11);
        for (int c = 0; c < 4; ++c)
            rgba[c] = bilerp(t00[c], t10[c], t01[c], t11[c], fx, fy);
        return;
    }
    // Texels are blended in their stored units and scaled once, so a read at a
    // texel centre gives exactly that texel's decoded value.
    const PixelLayout& layout = *level.layout;
    const std::uint32_t p00 = loadPixel(layout, texelAddress(level, x0, y0));
    const std::uint32_t p10 = loadPixel(layout, texelAddress(level, x1, y0));
    const std::uint32_t p01 = loadPixel(layout, texelAddress(level, x0, y1));
    const std::uint32_t p11 = loadPixel(layout, texelAddress(level, x1, y1));
    auto channel = [&](ChannelField f, float absent) {
        if (f.bits == 0)
            return absent;
        return blendStored(extractChannel(p00, f), extractChannel(p10, f), extractChannel(p01, f),
                           extractChannel(p11, f), fx, fy, static_cast<float>((1u << f.bits) - 1u));
    };
    rgba[0] = channel(layout.red, 0.0f);
    rgba[1] = layout.luminance ? rgba[0] : channel(layout.green, 0.0f);
    rgba[2] = layout.luminance ? rgba[0] : channel(layout.blue, 0.0f);
    rgba[3] = channel(layout.alpha, 1.0f);
}

// What one lane reads: a filter, one level or two blended.
struct LanePlan {
    bool linear;
    int level;
    int nextLevel;
    float blend;  // weight of nextLevel; 0 reads `level` alone
};

inline LaneMask wholeQuads(LaneMask lanes)
{
    LaneMask quads = 0;
    for (int q = 0; q < batchLanes / 4; ++q)
        if ((lanes >> (4 * q)) & 0xfu)
            quads |= 0xfu << (4 * q);
    return quads;
}

inline bool isLinear(D3DTEXTUREFILTERTYPE filter)
{
    return filter != D3DTEXF_NONE && filter != D3DTEXF_POINT;
}

LanePlan planLane(const SamplerState& state, int levelCount, float lod)
{
    if (!(lod == lod))
        lod = 0.0f;
    LanePlan plan{};
    plan.linear = isLinear(lod <= 0.0f ? state.magFilter : state.minFilter);
    const int lastLevel = levelCount - 1;
    const int firstLevel = state.maxMipLevel < 0 ? 0 : (state.maxMipLevel > lastLevel ? lastLevel : state.maxMipLevel);
    plan.level = firstLevel;
    plan.nextLevel = firstLevel;
    if (state.mipFilter == D3DTEXF_NONE || firstLevel == lastLevel)
        return plan;
    const float low = static_cast<float>(firstLevel);
    const float high = static_cast<float>(lastLevel);
    const float clamped = lod < low ? low : (lod > high ? high : lod);
    if (state.mipFilter == D3DTEXF_POINT) {
        plan.level = static_cast<int>(std::floor(clamped + 0.5f));
        plan.nextLevel = plan.level;
        return plan;
    }
    plan.level = static_cast<int>(std::floor(clamped));
    plan.nextLevel = plan.level < lastLevel ? plan.level + 1 : lastLevel;
    plan.blend = plan.level < lastLevel ? clamped - static_cast<float>(plan.level) : 0.0f;
    return plan;
}

// Level of detail of each quad from its horizontal and vertical differences,
// in level-0 texels.
void quadLods(const float* u, const float* v, float width, float height, float bias, LaneMask lanes,
              float lods[batchLanes])
{
    for (int q = 0; q < batchLanes / 4; ++q) {
        const int base = 4 * q;
        if (((lanes >> base) & 0xfu) == 0) {
            lods[base] = lods[base + 1] = lods[base + 2] = lods[base + 3] = 0.0f;
            continue;
        }
        const float dudx = (u[base + 1] - u[base]) * width;
        const float dvdx = (v[base + 1] - v[base]) * height;
        const float dudy = (u[base + 2] - u[base]) * width;
        const float dvdy = (v[base + 2] - v[base]) * height;
        const float lengthX = dudx * dudx + dvdx * dvdx;
        const float lengthY = dudy * dudy + dvdy * dvdy;
        const float longer = lengthX > lengthY ? lengthX : lengthY;
        // log2 of the length is half the log2 of its square.
        const float lod = 0.5f * std::log2(longer) + bias;
        lods[base] = lods[base + 1] = lods[base + 2] = lods[base + 3] = lod;
    }
}

enum class FastAddress { Clamp, WrapPow2 };

template <FastAddress mode>
inline int fastIndex(int i, int size)
{
    if constexpr (mode == FastAddress::Clamp)
        return clampIndex(i, size);
    else
        return i & (size - 1);  // equals wrapIndex for a power-of-two size
}

#if defined(__SSE2__)
// splitFloor on four lanes. maxps and minps return their second operand for
// NaN, as the comparisons in splitFloor do; the other steps are the same
// conversions and subtractions.
inline __m128i splitFloor4(__m128 x, float* fraction)
{
    x = _mm_min_ps(_mm_max_ps(x, _mm_set1_ps(-16777216.0f)), _mm_set1_ps(16777216.0f));
    const __m128i truncated = _mm_cvttps_epi32(x);
    // The comparison mask is -1 where truncation went up.
    const __m128i whole = _mm_add_epi32(truncated, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(truncated), x)));
    _mm_store_ps(fraction, _mm_sub_ps(x, _mm_cvtepi32_ps(whole)));
    return whole;
}

template <FastAddress mode>
inline __m128i fastIndex4(__m128i i, int size)
{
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

inline std::uint32_t loadArgb(const std::byte* row, int x)
{
    std::uint32_t value;
    std::memcpy(&value, row + 4 * static_cast<std::size_t>(x), sizeof value);
    return value;
}

// Bilinear reads of 8-bit ARGB texels (alpha stored or not) for every lane at
// one level, in three passes that each run over all lanes: coordinates, texel
// fetches, weights. Each lane gets the operations sampleLevel performs.
template <FastAddress modeU, FastAddress modeV, bool storedAlpha>
void bilinearArgb8(const LevelView& level, const float* u, const float* v, float* out, unsigned wanted)
{
    const float fw = static_cast<float>(level.width);
    const float fh = static_cast<float>(level.height);
    alignas(64) int x0[batchLanes], x1[batchLanes], y0[batchLanes], y1[batchLanes];
    alignas(64) float fx[batchLanes], fy[batchLanes];
#if defined(__SSE2__)
    for (int l = 0; l < batchLanes; l += 4) {
        const __m128i ix = splitFloor4(_mm_sub_ps(_mm_mul_ps(_mm_loadu_ps(u + l), _mm_set1_ps(fw)), _mm_set1_ps(0.5f)),
                                       fx + l);
        const __m128i iy = splitFloor4(_mm_sub_ps(_mm_mul_ps(_mm_loadu_ps(v + l), _mm_set1_ps(fh)), _mm_set1_ps(0.5f)),
                                       fy + l);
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
            if (!((wanted >> c) & 1u))
                continue;
            const int s = shifts[c];
            auto value = [&](__m128i p) {
                return _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(p, s), byteMask));
            };
            const __m128 top = _mm_add_ps(_mm_mul_ps(value(p00), gx), _mm_mul_ps(value(p10), wx));
            const __m128 bottom = _mm_add_ps(_mm_mul_ps(value(p01), gx), _mm_mul_ps(value(p11), wx));
            const __m128 blended = _mm_add_ps(_mm_mul_ps(top, gy), _mm_mul_ps(bottom, wy));
            _mm_storeu_ps(out + c * batchLanes + l, _mm_div_ps(blended, maximum));
        }
    }
#else
    for (int c = 0; c < channels; ++c) {
        if (!((wanted >> c) & 1u))
            continue;
        const int s = shifts[c];
        float* row = out + c * batchLanes;
        for (int l = 0; l < batchLanes; ++l)
            row[l] = blendStored((t00[l] >> s) & 0xffu, (t10[l] >> s) & 0xffu, (t01[l] >> s) & 0xffu,
                                 (t11[l] >> s) & 0xffu, fx[l], fy[l], 255.0f);
    }
#endif
    if constexpr (!storedAlpha)
        std::fill(out + 3 * batchLanes, out + 4 * batchLanes, 1.0f);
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
__attribute__((target("avx2"))) inline __m256i fastIndex8(__m256i i, int size)
{
    if constexpr (mode == FastAddress::Clamp)
        return _mm256_min_epi32(_mm256_max_epi32(i, _mm256_setzero_si256()), _mm256_set1_epi32(size - 1));
    else
        return _mm256_and_si256(i, _mm256_set1_epi32(size - 1));
}

__attribute__((target("avx2"))) inline __m256i splitFloor8(__m256 x, float* fraction)
{
    x = _mm256_min_ps(_mm256_max_ps(x, _mm256_set1_ps(-16777216.0f)), _mm256_set1_ps(16777216.0f));
    const __m256i truncated = _mm256_cvttps_epi32(x);
    const __m256 up = _mm256_cmp_ps(_mm256_cvtepi32_ps(truncated), x, _CMP_GT_OQ);
    const __m256i whole = _mm256_add_epi32(truncated, _mm256_castps_si256(up));
    _mm256_store_ps(fraction, _mm256_sub_ps(x, _mm256_cvtepi32_ps(whole)));
    return whole;
}

__attribute__((target("avx2"))) inline __m256 storedChannel8(__m256i texels, int shift)
{
    return _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(texels, shift), _mm256_set1_epi32(0xff)));
}

// Texel (column i, row dy) of three loaded rows of eight, for each lane;
// `second` and `third` are the lanes whose dy is 1 and 2.
__attribute__((target("avx2"), always_inline)) inline __m256i windowTexels(const __m256i* rows, __m256i i,
                                                                          __m256i second, __m256i third)
{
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
                                                                      __m256i& p11)
{
    if (level.width < 8)
        return false;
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
    if (!_mm256_testz_si256(outside, outside))
        return false;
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
__attribute__((target("avx2"), always_inline)) inline __m256i quadPairs(const int* upper, const int* lower)
{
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
                                                                           __m256i& p01, __m256i& p11)
{
    const int base = _mm256_cvtsi256_si32(x0), top = _mm256_cvtsi256_si32(y0);
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i ex0 = _mm256_add_epi32(_mm256_set1_epi32(base), _mm256_setr_epi32(0, 1, 0, 1, 2, 3, 2, 3));
    const __m256i ey0 = _mm256_add_epi32(_mm256_set1_epi32(top), _mm256_setr_epi32(0, 0, 1, 1, 0, 0, 1, 1));
    const __m256i differ =
        _mm256_or_si256(_mm256_or_si256(_mm256_xor_si256(x0, ex0), _mm256_xor_si256(x1, _mm256_add_epi32(ex0, one))),
                        _mm256_or_si256(_mm256_xor_si256(y0, ey0), _mm256_xor_si256(y1, _mm256_add_epi32(ey0, one))));
    if (!_mm256_testz_si256(differ, differ))
        return false;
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
                                                       float* out, unsigned wanted)
{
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
            if (!((wanted >> c) & 1u))
                continue;
            const int s = shifts[c];
            const __m256 top =
                _mm256_add_ps(_mm256_mul_ps(storedChannel8(p00, s), gx), _mm256_mul_ps(storedChannel8(p10, s), wx));
            const __m256 bottom =
                _mm256_add_ps(_mm256_mul_ps(storedChannel8(p01, s), gx), _mm256_mul_ps(storedChannel8(p11, s), wx));
            const __m256 blended = _mm256_add_ps(_mm256_mul_ps(top, gy), _mm256_mul_ps(bottom, wy));
            _mm256_storeu_ps(out + c * batchLanes + l, _mm256_div_ps(blended, maximum));
        }
    }
    if constexpr (!storedAlpha)
        std::fill(out + 3 * batchLanes, out + 4 * batchLanes, 1.0f);
}

bool gatherable(const LevelView& level)
{
    if (!processorHasAvx2 || level.pitch % 4 != 0)
        return false;
    const std::int64_t lastIndex =
        static_cast<std::int64_t>(level.height - 1) * (level.pitch / 4) + (level.width - 1);
    return lastIndex <= std::numeric_limits<int>::max();
}
#endif

const SamplerBinding unboundSampler{};

// Point reads of 8-bit ARGB texels (alpha stored or not) for every lane at
// one level: sampleLevel's index for each lane, and each channel decoded by
// unormToFloat's division.
template <FastAddress modeU, FastAddress modeV, bool storedAlpha>
void pointArgb8(const LevelView& level, const float* u, const float* v, float* out, unsigned wanted)
{
    const float fw = static_cast<float>(level.width);
    const float fh = static_cast<float>(level.height);
    alignas(64) std::uint32_t texels[batchLanes];
#if defined(__SSE2__)
    alignas(16) float ignored[4];
    alignas(16) int x[4], y[4];
    for (int l = 0; l < batchLanes; l += 4) {
        _mm_store_si128(reinterpret_cast<__m128i*>(x),
                        fastIndex4<modeU>(splitFloor4(_mm_mul_ps(_mm_loadu_ps(u + l), _mm_set1_ps(fw)), ignored),
                                          level.width));
        _mm_store_si128(reinterpret_cast<__m128i*>(y),
                        fastIndex4<modeV>(splitFloor4(_mm_mul_ps(_mm_loadu_ps(v + l), _mm_set1_ps(fh)), ignored),
                                          level.height));
        for (int k = 0; k < 4; ++k)
            texels[l + k] = loadArgb(
                level.data + static_cast<std::size_t>(y[k]) * static_cast<std::size_t>(level.pitch), x[k]);
    }
    constexpr int shifts[4] = {16, 8, 0, 24};
    const __m128i byteMask = _mm_set1_epi32(0xff);
    const __m128 maximum = _mm_set1_ps(255.0f);
    for (int c = 0; c < (storedAlpha ? 4 : 3); ++c) {
        if (!((wanted >> c) & 1u))
            continue;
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
    if constexpr (!storedAlpha)
        std::fill(out + 3 * batchLanes, out + 4 * batchLanes, 1.0f);
}

// The last argument: the rows (bit c: row c) to compute; the others are left as they are.
using FastKernel = void (*)(const LevelView&, const float*, const float*, float*, unsigned);

bool fastMode(const LevelView& level, D3DTEXTUREADDRESS mode, bool alongU, FastAddress& fast)
{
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
FastKernel kernelFor(FastAddress u, FastAddress v, bool gather)
{
    constexpr FastAddress C = FastAddress::Clamp, W = FastAddress::WrapPow2;
#if defined(RASTER_AVX2_KERNEL)
    if (gather) {
        if (u == C)
            return v == C ? bilinearArgb8Avx2<C, C, storedAlpha> : bilinearArgb8Avx2<C, W, storedAlpha>;
        return v == C ? bilinearArgb8Avx2<W, C, storedAlpha> : bilinearArgb8Avx2<W, W, storedAlpha>;
    }
#else
    (void)gather;
#endif
    if (u == C)
        return v == C ? bilinearArgb8<C, C, storedAlpha> : bilinearArgb8<C, W, storedAlpha>;
    return v == C ? bilinearArgb8<W, C, storedAlpha> : bilinearArgb8<W, W, storedAlpha>;
}

template <bool storedAlpha>
FastKernel pointKernelFor(FastAddress u, FastAddress v)
{
    constexpr FastAddress C = FastAddress::Clamp, W = FastAddress::WrapPow2;
    if (u == C)
        return v == C ? pointArgb8<C, C, storedAlpha> : pointArgb8<C, W, storedAlpha>;
    return v == C ? pointArgb8<W, C, storedAlpha> : pointArgb8<W, W, storedAlpha>;
}

// The point-read kernel for this level and addressing, or null.
FastKernel pointKernel(const LevelView& level, const SamplerState& state)
{
    const D3DFORMAT format = level.layout->format;
    if (format != D3DFMT_A8R8G8B8 && format != D3DFMT_X8R8G8B8)
        return nullptr;
    FastAddress u, v;
    if (!fastMode(level, state.addressU, true, u) || !fastMode(level, state.addressV, false, v))
        return nullptr;
    return format == D3DFMT_A8R8G8B8 ? pointKernelFor<true>(u, v) : pointKernelFor<false>(u, v);
}

FastKernel fastKernel(const LevelView& level, const SamplerState& state)
{
    const D3DFORMAT format = level.layout->format;
    if (format != D3DFMT_A8R8G8B8 && format != D3DFMT_X8R8G8B8)
        return nullptr;
    FastAddress u, v;
    if (!fastMode(level, state.addressU, true, u) || !fastMode(level, state.addressV, false, v))
        return nullptr;
#if defined(RASTER_AVX2_KERNEL)
    const bool gather = gatherable(level);
#else
    const bool gather = false;
#endif
    return format == D3DFMT_A8R8G8B8 ? kernelFor<true>(u, v, gather) : kernelFor<false>(u, v, gather);
}

// The batch kernel, when every lane reads with one filter from at most a few
// levels it handles: each level is read for the whole batch once, and lanes
// take theirs (or blend two). False leaves `out` to the general route.
bool sampleFast(const std::array<LevelView, maxLevels>& views, const SamplerState& state,
                const LanePlan* plans, const float* u, const float* v, LaneMask lanes, float* out)
{
    constexpr int maxBatchLevels = 3;
    int levels[maxBatchLevels];
    int levelCount = 0;
    bool blends = false;
    auto slotOf = [&](int level) {
        for (int i = 0; i < levelCount; ++i)
            if (levels[i] == level)
                return i;
        if (levelCount == maxBatchLevels)
            return -1;
        levels[levelCount] = level;
        return levelCount++;
    };
    // Every lane with the same filter: one kernel per level serves them all.
    int linearLanes = 0, pointLanes = 0;
    for (int l = 0; l < batchLanes; ++l) {
        if (!((lanes >> l) & 1u))
            continue;
        const LanePlan& plan = plans[l];
        ++(plan.linear ? linearLanes : pointLanes);
        if ((linearLanes && pointLanes) || slotOf(plan.level) < 0)
            return false;
        if (plan.blend > 0.0f) {
            blends = true;
            if (slotOf(plan.nextLevel) < 0)
                return false;
        }
    }
    if (levelCount == 0)
        return true;
    FastKernel kernels[maxBatchLevels];
    for (int i = 0; i < levelCount; ++i)
        if (!(kernels[i] = linearLanes ? fastKernel(views[levels[i]], state) : pointKernel(views[levels[i]], state)))
            return false;
    if (levelCount == 1 && !blends) {
        kernels[0](views[levels[0]], u, v, out, 0xfu);
        return true;
    }
    alignas(64) float read[maxBatchLevels][4 * batchLanes];
    for (int i = 0; i < levelCount; ++i)
        kernels[i](views[levels[i]], u, v, read[i], 0xfu);
    for (int l = 0; l < batchLanes; ++l) {
        if (!((lanes >> l) & 1u))
            continue;
        const LanePlan& plan = plans[l];
        const float* a = read[slotOf(plan.level)];
        if (plan.blend > 0.0f) {
            const float* b = read[slotOf(plan.nextLevel)];
            for (int c = 0; c < 4; ++c)
                out[c * batchLanes + l] = mix(a[c * batchLanes + l], b[c * batchLanes + l], plan.blend);
        } else {
            for (int c = 0; c < 4; ++c)
                out[c * batchLanes + l] = a[c * batchLanes + l];
        }
    }
    return true;
}

}  // namespace

void sampleTexture(const SamplerBinding& binding, const float* u, const float* v, const float* lod,
                   shader::LaneMask lanes, bool reference, float* out, unsigned channels)
{
    std::array<LevelView, maxLevels> views;
    const int levelCount = binding.texture ? viewLevels(*binding.texture, views) : 0;
    if (levelCount == 0) {
        for (int l = 0; l < batchLanes; ++l) {
            out[l] = out[batchLanes + l] = out[2 * batchLanes + l] = 0.0f;
            out[3 * batchLanes + l] = 1.0f;
        }
        return;
    }
    const SamplerState& state = binding.state;
    // Every lane of a quad with work is read, helpers too: a read whose
    // coordinates come from this one takes its level of detail from the
    // whole quad, so what a helper lane holds must not depend on which of
    // its neighbours carry work (the depth test may run before shading).
    lanes = wholeQuads(lanes);

    LanePlan plans[batchLanes];  // every entry set below
    if (!lod && state.mipFilter == D3DTEXF_NONE && isLinear(state.magFilter) == isLinear(state.minFilter)) {
        // Neither the filter nor the level depends on the level of detail:
        // one plan serves the batch.
        const LanePlan plan = planLane(state, levelCount, 0.0f);
        if (!reference) {
            const LevelView& level = views[plan.level];
            if (const FastKernel kernel = plan.linear ? fastKernel(level, state) : pointKernel(level, state)) {
                kernel(views[plan.level], u, v, out, channels);
                return;
            }
        }
        std::fill(std::begin(plans), std::end(plans), plan);
    } else {
        alignas(64) float lods[batchLanes];
        if (lod)
            std::memcpy(lods, lod, sizeof lods);
        else
            quadLods(u, v, static_cast<float>(views[0].width), static_cast<float>(views[0].height),
                     state.mipLodBias, lanes, lods);
        for (int l = 0; l < batchLanes; ++l)
            plans[l] = planLane(state, levelCount, lods[l]);
    }

    if (!reference && sampleFast(views, state, plans, u, v, lanes, out))
        return;

    float border[4];
    decodeColor(state.borderColor, border);
    for (int l = 0; l < batchLanes; ++l) {
        if (!((lanes >> l) & 1u))
            continue;
        const LanePlan& plan = plans[l];
        float rgba[4];
        sampleLevel(views[plan.level], state, plan.linear, border, u[l], v[l], rgba);
        if (plan.blend > 0.0f) {
            float next[4];
            sampleLevel(views[plan.nextLevel], state, plan.linear, border, u[l], v[l], next);
            for (int c = 0; c < 4; ++c)
                rgba[c] = mix(rgba[c], next[c], plan.blend);
        }
        for (int c = 0; c < 4; ++c)
            out[c * batchLanes + l] = rgba[c];
    }
}

void DrawSampler::bind(const PixelState* state, bool reference)
{
    state_ = state;
    reference_ = reference;
    for (Slot& slot : slots_)
        slot.known = false;
}

void DrawSampler::sample(int slot, const float* u, const float* v, const float* lod, shader::LaneMask lanes,
                         float* out)
{
    sampleChannels(slot, u, v, lod, lanes, 0xfu, out);
}

void DrawSampler::sampleChannels(int slot, const float* u, const float* v, const float* lod, shader::LaneMask lanes,
                                 unsigned channels, float* out)
{
    const bool bound = state_ && slot >= 0 && slot < maxSamplers;
    const SamplerBinding& binding = bound ? state_->samplers[static_cast<std::size_t>(slot)] : unboundSampler;
    if (!bound || reference_ || lod) {
        sampleTexture(binding, u, v, lod, lanes, reference_, out, channels);
        return;
    }
    Slot& cached = slots_[static_cast<std::size_t>(slot)];
    if (!cached.known) {
        // sampleTexture's first choice, made once: one plan for the batch
        // and a kernel for its level.
        cached.known = true;
        cached.kernel = nullptr;
        std::array<LevelView, maxLevels> views;
        const int levelCount = binding.texture ? viewLevels(*binding.texture, views) : 0;
        const SamplerState& state = binding.state;
        if (levelCount > 0 && state.mipFilter == D3DTEXF_NONE &&
            isLinear(state.magFilter) == isLinear(state.minFilter)) {
            const LanePlan plan = planLane(state, levelCount, 0.0f);
            {
                const LevelView& level = views[static_cast<std::size_t>(plan.level)];
                if (const FastKernel kernel = plan.linear ? fastKernel(level, state) : pointKernel(level, state)) {
                    cached.kernel = reinterpret_cast<void (*)()>(kernel);
                    cached.data = level.data;
                    cached.width = level.width;
                    cached.height = level.height;
                    cached.pitch = level.pitch;
                    cached.layout = level.layout;
                }
            }
        }
    }
    if (!cached.kernel) {
        sampleTexture(binding, u, v, lod, lanes, reference_, out, channels);
        return;
    }
    const LevelView level{cached.data, cached.width, cached.height, cached.pitch, cached.layout};
    reinterpret_cast<FastKernel>(cached.kernel)(level, u, v, out, channels);
}

void StateSampler::sample(int slot, const float* u, const float* v, const float* lod, shader::LaneMask lanes,
                          float* out)
{
    const SamplerBinding& binding = (slot >= 0 && slot < maxSamplers) ? state_.samplers[slot] : unboundSampler;
    sampleTexture(binding, u, v, lod, lanes, reference_, out);
}

}  // namespace platform::raster

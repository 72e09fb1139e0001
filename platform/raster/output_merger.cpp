// The output merger: alpha test, stencil and depth tests and their writes,
// blending and the colour write mask, over one batch of lanes; and clears
// within a tile.
// Blending works in float on the decoded unorm values and every unorm result
// is round(clamp(x, 0, 1) * max), the same on every path.
#include "platform/raster/internal/pipeline.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace platform::raster::detail {
namespace {

constexpr int lanes = shader::batchLanes;

struct DepthFormatLayout {
    D3DFORMAT format;
    DepthLayout layout;
};
constexpr DepthFormatLayout depthLayouts[] = {
    {D3DFMT_D16, {2, 16, 0, 0, false}},          {D3DFMT_D16_LOCKABLE, {2, 16, 0, 0, false}},
    {D3DFMT_D15S1, {2, 15, 1, 1, false}},        {D3DFMT_D24S8, {4, 24, 8, 8, false}},
    {D3DFMT_D24X8, {4, 24, 8, 0, false}},        {D3DFMT_D24X4S4, {4, 24, 8, 4, false}},
    {D3DFMT_D24FS8, {4, 24, 8, 8, false}},       {D3DFMT_D32, {4, 32, 0, 0, false}},
    {D3DFMT_D32F_LOCKABLE, {4, 32, 0, 0, true}},
};

// floatToUnorm(x, 8) without the call: the product rounded half away from zero.
inline std::uint32_t toUnorm8(float x) {
    float clamped = x > 0.0f ? x : 0.0f;
    clamped = clamped < 1.0f ? clamped : 1.0f;
    const float scaled = clamped * 255.0f;
    const int whole = static_cast<int>(scaled);
    return static_cast<std::uint32_t>(whole + static_cast<int>((scaled - static_cast<float>(whole)) >= 0.5f));
}

// NaN fails the first comparison and becomes 0.
inline float saturate(float x) {
    const float low = x > 0.0f ? x : 0.0f;
    return low < 1.0f ? low : 1.0f;
}

inline bool compare(D3DCMPFUNC func, std::uint32_t value, std::uint32_t reference) {
    switch (func) {
    case D3DCMP_NEVER: return false;
    case D3DCMP_LESS: return value < reference;
    case D3DCMP_EQUAL: return value == reference;
    case D3DCMP_LESSEQUAL: return value <= reference;
    case D3DCMP_GREATER: return value > reference;
    case D3DCMP_NOTEQUAL: return value != reference;
    case D3DCMP_GREATEREQUAL: return value >= reference;
    default: return true;
    }
}

// The stencil value an operation leaves, within 0 to max (all ones).
std::uint32_t stencilResult(D3DSTENCILOP op, std::uint32_t value, std::uint32_t reference, std::uint32_t max) {
    switch (op) {
    case D3DSTENCILOP_ZERO: return 0;
    case D3DSTENCILOP_REPLACE: return reference;
    case D3DSTENCILOP_INCRSAT: return value < max ? value + 1 : max;
    case D3DSTENCILOP_DECRSAT: return value > 0 ? value - 1 : 0;
    case D3DSTENCILOP_INVERT: return ~value & max;
    case D3DSTENCILOP_INCR: return (value + 1) & max;
    case D3DSTENCILOP_DECR: return (value - 1) & max;
    default: return value;  // D3DSTENCILOP_KEEP
    }
}

std::uint32_t loadBytes(const std::byte* p, int bytes) {
    std::uint32_t v = 0;
    std::memcpy(&v, p, static_cast<std::size_t>(bytes));
    return v;
}

void storeBytes(std::byte* p, std::uint32_t v, int bytes) { std::memcpy(p, &v, static_cast<std::size_t>(bytes)); }

// Four rows of one blend factor for the batch. `src`/`dst` hold the colours.
void blendFactor(D3DBLEND factor, const float* src, const float* dst, std::uint32_t constant, float* out) {
    auto fill = [&](int c, float v) { std::fill_n(out + c * lanes, lanes, v); };
    auto copyRow = [&](int c, const float* row, bool invert) {
        for (int l = 0; l < lanes; ++l) out[c * lanes + l] = invert ? 1.0f - row[l] : row[l];
    };
    switch (factor) {
    case D3DBLEND_ZERO:
        for (int c = 0; c < 4; ++c) fill(c, 0.0f);
        break;
    case D3DBLEND_SRCCOLOR:
    case D3DBLEND_INVSRCCOLOR:
        for (int c = 0; c < 4; ++c) copyRow(c, src + c * lanes, factor == D3DBLEND_INVSRCCOLOR);
        break;
    case D3DBLEND_SRCALPHA:
    case D3DBLEND_INVSRCALPHA:
        for (int c = 0; c < 4; ++c) copyRow(c, src + 3 * lanes, factor == D3DBLEND_INVSRCALPHA);
        break;
    case D3DBLEND_DESTALPHA:
    case D3DBLEND_INVDESTALPHA:
        for (int c = 0; c < 4; ++c) copyRow(c, dst + 3 * lanes, factor == D3DBLEND_INVDESTALPHA);
        break;
    case D3DBLEND_DESTCOLOR:
    case D3DBLEND_INVDESTCOLOR:
        for (int c = 0; c < 4; ++c) copyRow(c, dst + c * lanes, factor == D3DBLEND_INVDESTCOLOR);
        break;
    case D3DBLEND_SRCALPHASAT:
        for (int c = 0; c < 3; ++c)
            for (int l = 0; l < lanes; ++l)
                out[c * lanes + l] = std::min(src[3 * lanes + l], 1.0f - dst[3 * lanes + l]);
        fill(3, 1.0f);
        break;
    case D3DBLEND_BLENDFACTOR:
    case D3DBLEND_INVBLENDFACTOR: {
        const std::uint32_t shifts[4] = {16, 8, 0, 24};
        for (int c = 0; c < 4; ++c) {
            const float v = unormToFloat((constant >> shifts[c]) & 0xffu, 8);
            fill(c, factor == D3DBLEND_INVBLENDFACTOR ? 1.0f - v : v);
        }
        break;
    }
    default:  // D3DBLEND_ONE, and anything unknown
        for (int c = 0; c < 4; ++c) fill(c, 1.0f);
        break;
    }
}

// result = op(src * srcFactor, dst * dstFactor), four rows.
void blend(const PixelState& state, const float* src, const float* dst, float* result) {
    D3DBLEND srcBlend = state.srcBlend, destBlend = state.destBlend;
    // The two "both" factors set the source and destination factors together.
    if (srcBlend == D3DBLEND_BOTHSRCALPHA) {
        srcBlend = D3DBLEND_SRCALPHA;
        destBlend = D3DBLEND_INVSRCALPHA;
    } else if (srcBlend == D3DBLEND_BOTHINVSRCALPHA) {
        srcBlend = D3DBLEND_INVSRCALPHA;
        destBlend = D3DBLEND_SRCALPHA;
    }
    alignas(64) float sf[4 * lanes], df[4 * lanes];
    blendFactor(srcBlend, src, dst, state.blendFactor, sf);
    blendFactor(destBlend, src, dst, state.blendFactor, df);
    constexpr int n = 4 * lanes;
    switch (state.blendOp) {
    case D3DBLENDOP_SUBTRACT:
        for (int i = 0; i < n; ++i) result[i] = src[i] * sf[i] - dst[i] * df[i];
        break;
    case D3DBLENDOP_REVSUBTRACT:
        for (int i = 0; i < n; ++i) result[i] = dst[i] * df[i] - src[i] * sf[i];
        break;
    case D3DBLENDOP_MIN:
        for (int i = 0; i < n; ++i) result[i] = std::min(src[i], dst[i]);
        break;
    case D3DBLENDOP_MAX:
        for (int i = 0; i < n; ++i) result[i] = std::max(src[i], dst[i]);
        break;
    default:
        for (int i = 0; i < n; ++i) result[i] = src[i] * sf[i] + dst[i] * df[i];
        break;
    }
}

std::byte* pixelAt(Image& image, int x, int y, int bytes) {
    return image.bytes.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(image.pitch) +
           static_cast<std::size_t>(x) * static_cast<std::size_t>(bytes);
}

std::uint32_t fieldBits(ChannelField f) { return f.bits == 0 ? 0u : (((1u << f.bits) - 1u) << f.shift); }

// The bits of a pixel the colour write mask lets through; bits of no channel
// are always written (they hold ones).
std::uint32_t writeBits(const PixelLayout& layout, std::uint32_t mask) {
    const std::uint32_t all = layout.bytes >= 4 ? 0xffffffffu : ((1u << (8 * layout.bytes)) - 1u);
    const std::uint32_t used =
        fieldBits(layout.red) | fieldBits(layout.green) | fieldBits(layout.blue) | fieldBits(layout.alpha);
    std::uint32_t bits = all & ~used;
    if (mask & D3DCOLORWRITEENABLE_RED) bits |= fieldBits(layout.red);
    if (mask & D3DCOLORWRITEENABLE_GREEN) bits |= fieldBits(layout.green);
    if (mask & D3DCOLORWRITEENABLE_BLUE) bits |= fieldBits(layout.blue);
    if (mask & D3DCOLORWRITEENABLE_ALPHA) bits |= fieldBits(layout.alpha);
    return bits;
}

// Four lanes at a time in the compiler's vector types, each step the same
// IEEE operation, on every lane, as the scalar code above: saturate() and
// toUnorm8() spelled out with the same comparisons, and the table's values
// (i / 255) computed by the same division.
using Float4 = float __attribute__((vector_size(16)));
using Int4 = std::int32_t __attribute__((vector_size(16)));

inline Float4 saturate4(Float4 x) {
    const Float4 zero = {0.0f, 0.0f, 0.0f, 0.0f}, one = {1.0f, 1.0f, 1.0f, 1.0f};
    const Float4 low = x > zero ? x : zero;
    return low < one ? low : one;
}

inline Int4 toUnorm8x4(Float4 x) {
    const Float4 scale = {255.0f, 255.0f, 255.0f, 255.0f}, half = {0.5f, 0.5f, 0.5f, 0.5f};
    const Float4 scaled = saturate4(x) * scale;
    const Int4 whole = __builtin_convertvector(scaled, Int4);
    // The comparison gives -1 where the fraction rounds up.
    return whole - ((scaled - __builtin_convertvector(whole, Float4)) >= half);
}

inline Float4 loadFloat4(const float* p) {
    Float4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The target's pixels under a batch's lanes, quad by quad (lanes 4q, 4q + 1
// the top pixels of quad q, 4q + 2, 4q + 3 its bottom ones), and back.
struct QuadPixels {
    Int4 stored[lanes / 4];
    bool whole = false;      // the batch is one 8 x 2 block within the target
    unsigned quadWhole = 0;  // else: the quads within the target, read as two pairs of pixels
    std::byte* top = nullptr;
    std::byte* bottom = nullptr;
};

void loadQuads(const PixelBatch& batch, shader::LaneMask mask, Image& target, QuadPixels& pixels) {
    Int4* stored = pixels.stored;
    const int bx = batch.quadX[0], by = batch.quadY[0];
    const bool whole = pixels.whole = batch.row && bx + batchWidth <= target.width && by + batchHeight <= target.height;
    std::byte* top = pixels.top = pixelAt(target, bx, by, 4);
    pixels.bottom = whole ? pixelAt(target, bx, by + 1, 4) : nullptr;
    std::byte* bottom = pixels.bottom;
    // Quads of a packed batch that lie within the target are read and
    // written as two pairs of pixels.
    unsigned& quadWhole = pixels.quadWhole;
    if (whole) {
        for (int h = 0; h < 2; ++h) {
            Int4 upper, lower;
            std::memcpy(&upper, top + 16 * h, sizeof upper);
            std::memcpy(&lower, bottom + 16 * h, sizeof lower);
            stored[2 * h] = __builtin_shufflevector(upper, lower, 0, 1, 4, 5);
            stored[2 * h + 1] = __builtin_shufflevector(upper, lower, 2, 3, 6, 7);
        }
    } else {
        for (int q = 0; q < lanes / 4; ++q) {
            if (((mask >> (4 * q)) & 0xfu) == 0) {
                stored[q] = Int4{};
                continue;
            }
            if (batch.quadX[q] + 2 <= target.width && batch.quadY[q] + 2 <= target.height) {
                quadWhole |= 1u << q;
                std::memcpy(&stored[q], pixelAt(target, batch.quadX[q], batch.quadY[q], 4), 8);
                std::memcpy(reinterpret_cast<std::byte*>(&stored[q]) + 8,
                            pixelAt(target, batch.quadX[q], batch.quadY[q] + 1, 4), 8);
                continue;
            }
            for (int i = 0; i < 4; ++i) {
                const int l = 4 * q + i;
                stored[q][i] = (mask & (1u << l)) ? static_cast<std::int32_t>(loadBytes(
                                                        pixelAt(target, pixelX(batch, l), pixelY(batch, l), 4), 4))
                                                  : 0;
            }
        }
    }
}

// Writes `merged` back where loadQuads read; lanes outside the mask get what
// was read.
void storeQuads(const PixelBatch& batch, shader::LaneMask mask, Image& target, const QuadPixels& pixels,
                const Int4* merged) {
    const bool whole = pixels.whole;
    const unsigned quadWhole = pixels.quadWhole;
    std::byte* top = pixels.top;
    std::byte* bottom = pixels.bottom;
    if (whole) {
        for (int h = 0; h < 2; ++h) {
            const Int4 upper = __builtin_shufflevector(merged[2 * h], merged[2 * h + 1], 0, 1, 4, 5);
            const Int4 lower = __builtin_shufflevector(merged[2 * h], merged[2 * h + 1], 2, 3, 6, 7);
            std::memcpy(top + 16 * h, &upper, sizeof upper);
            std::memcpy(bottom + 16 * h, &lower, sizeof lower);
        }
    } else {
        for (int q = 0; q < lanes / 4; ++q) {
            if (quadWhole & (1u << q)) {
                // Lanes outside the mask write back what they read.
                std::memcpy(pixelAt(target, batch.quadX[q], batch.quadY[q], 4), &merged[q], 8);
                std::memcpy(pixelAt(target, batch.quadX[q], batch.quadY[q] + 1, 4),
                            reinterpret_cast<const std::byte*>(&merged[q]) + 8, 8);
                continue;
            }
            for (int i = 0; i < 4; ++i) {
                const int l = 4 * q + i;
                if (mask & (1u << l))
                    storeBytes(pixelAt(target, pixelX(batch, l), pixelY(batch, l), 4),
                               static_cast<std::uint32_t>(merged[q][i]), 4);
            }
        }
    }
}

// The A8R8G8B8 route of plain writes and of the multiplicative blend (source
// ZERO, destination SRCCOLOR: the blend without its zero term, which changes
// nothing as saturated sources are finite), four lanes a step: a quad's
// lanes are its top two pixels then its bottom two, so two rows of four
// pixels make two quads. Only the channels written are computed.
void mergeArgb8Quads(const PixelState& state, const PixelBatch& batch, shader::LaneMask mask, Image& target,
                     bool multiply) {
    QuadPixels pixels;
    loadQuads(batch, mask, target, pixels);
    const Int4* stored = pixels.stored;
    constexpr int shifts[4] = {16, 8, 0, 24};
    const std::uint32_t writeMask = state.colorWriteEnable & 0xfu;
    std::int32_t bits = 0;
    for (int c = 0; c < 4; ++c)
        if (writeMask & (1u << c)) bits |= static_cast<std::int32_t>(0xffu << shifts[c]);
    const Float4 unit = {255.0f, 255.0f, 255.0f, 255.0f};
    const Int4 laneBits = {1, 2, 4, 8};
    Int4 encoded[lanes / 4] = {};
    for (int c = 0; c < 4; ++c) {
        if (!(writeMask & (1u << c))) continue;
        const int shift = shifts[c];
        for (int q = 0; q < lanes / 4; ++q) {
            Float4 value = saturate4(loadFloat4(batch.color + c * lanes + 4 * q));
            if (multiply) value = __builtin_convertvector((stored[q] >> shift) & 0xff, Float4) / unit * value;
            encoded[q] |= toUnorm8x4(value) << shift;
        }
    }
    Int4 merged[lanes / 4];
    for (int q = 0; q < lanes / 4; ++q) {
        const Int4 value = (stored[q] & ~bits) | (encoded[q] & bits);
        // Lanes outside the mask keep what they hold.
        const Int4 covered = (laneBits & static_cast<std::int32_t>(mask >> (4 * q))) != 0;
        merged[q] = covered ? value : stored[q];
    }
    storeQuads(batch, mask, target, pixels, merged);
}

// One blend factor for four lanes of channel c, as blendFactor has it: `src`
// and `dst` are the four channels' values of those lanes.
inline Float4 blendFactor4(D3DBLEND factor, int c, const Float4* src, const Float4* dst, const Float4* constant) {
    const Float4 one = {1.0f, 1.0f, 1.0f, 1.0f};
    switch (factor) {
    case D3DBLEND_ZERO: return Float4{0.0f, 0.0f, 0.0f, 0.0f};
    case D3DBLEND_SRCCOLOR: return src[c];
    case D3DBLEND_INVSRCCOLOR: return one - src[c];
    case D3DBLEND_SRCALPHA: return src[3];
    case D3DBLEND_INVSRCALPHA: return one - src[3];
    case D3DBLEND_DESTALPHA: return dst[3];
    case D3DBLEND_INVDESTALPHA: return one - dst[3];
    case D3DBLEND_DESTCOLOR: return dst[c];
    case D3DBLEND_INVDESTCOLOR: return one - dst[c];
    case D3DBLEND_SRCALPHASAT: {
        if (c == 3) return one;
        // std::min(a, b) is b < a ? b : a.
        const Float4 a = src[3], b = one - dst[3];
        return b < a ? b : a;
    }
    case D3DBLEND_BLENDFACTOR: return constant[c];
    case D3DBLEND_INVBLENDFACTOR: return one - constant[c];
    default: return one;
    }
}

// The A8R8G8B8 path of the other blends, four lanes a step in the vector
// types: each lane gets blend()'s products and sums in its order, channels
// decoded by the division unormToFloat makes, results rounded by toUnorm8x4.
void mergeArgb8(const PixelState& state, const PixelBatch& batch, shader::LaneMask mask, Image& target) {
    QuadPixels pixels;
    loadQuads(batch, mask, target, pixels);
    Int4* stored = pixels.stored;
    D3DBLEND srcBlend = state.srcBlend, destBlend = state.destBlend;
    if (srcBlend == D3DBLEND_BOTHSRCALPHA) {
        srcBlend = D3DBLEND_SRCALPHA;
        destBlend = D3DBLEND_INVSRCALPHA;
    } else if (srcBlend == D3DBLEND_BOTHINVSRCALPHA) {
        srcBlend = D3DBLEND_INVSRCALPHA;
        destBlend = D3DBLEND_SRCALPHA;
    }
    constexpr int shifts[4] = {16, 8, 0, 24};
    const std::uint32_t writeMask = state.colorWriteEnable & 0xfu;
    std::int32_t bits = 0;
    for (int c = 0; c < 4; ++c)
        if (writeMask & (1u << c)) bits |= static_cast<std::int32_t>(0xffu << shifts[c]);
    Float4 constant[4];
    for (int c = 0; c < 4; ++c) {
        const float v = unormToFloat((state.blendFactor >> shifts[c]) & 0xffu, 8);
        constant[c] = Float4{v, v, v, v};
    }
    const Float4 unit = {255.0f, 255.0f, 255.0f, 255.0f};
    const Int4 laneBits = {1, 2, 4, 8};
    for (int q = 0; q < lanes / 4; ++q) {
        Float4 src[4], dst[4];
        for (int c = 0; c < 4; ++c) {
            src[c] = saturate4(loadFloat4(batch.color + c * lanes + 4 * q));
            dst[c] = __builtin_convertvector((stored[q] >> shifts[c]) & 0xff, Float4) / unit;
        }
        Int4 encoded = {};
        for (int c = 0; c < 4; ++c) {
            if (!(writeMask & (1u << c))) continue;
            Float4 result;
            switch (state.blendOp) {
            case D3DBLENDOP_SUBTRACT:
                result = src[c] * blendFactor4(srcBlend, c, src, dst, constant) -
                         dst[c] * blendFactor4(destBlend, c, src, dst, constant);
                break;
            case D3DBLENDOP_REVSUBTRACT:
                result = dst[c] * blendFactor4(destBlend, c, src, dst, constant) -
                         src[c] * blendFactor4(srcBlend, c, src, dst, constant);
                break;
            // std::min(src, dst) is dst < src ? dst : src, and std::max(src, dst) src < dst ? dst : src.
            case D3DBLENDOP_MIN: result = dst[c] < src[c] ? dst[c] : src[c]; break;
            case D3DBLENDOP_MAX: result = src[c] < dst[c] ? dst[c] : src[c]; break;
            default:
                result = src[c] * blendFactor4(srcBlend, c, src, dst, constant) +
                         dst[c] * blendFactor4(destBlend, c, src, dst, constant);
                break;
            }
            encoded |= toUnorm8x4(result) << shifts[c];
        }
        const Int4 value = (stored[q] & ~bits) | (encoded & bits);
        const Int4 covered = (laneBits & static_cast<std::int32_t>(mask >> (4 * q))) != 0;
        stored[q] = covered ? value : stored[q];
    }
    storeQuads(batch, mask, target, pixels, stored);
}

}  // namespace

DepthLayout depthLayoutOf(D3DFORMAT format) {
    for (const DepthFormatLayout& d : depthLayouts)
        if (d.format == format) return d.layout;
    return DepthLayout{};
}

std::uint32_t quantizeDepth(const DepthLayout& layout, float z) {
    const float clamped = saturate(z);
    if (layout.isFloat) {
        std::uint32_t bits;
        std::memcpy(&bits, &clamped, sizeof bits);
        return bits;
    }
    const double max = static_cast<double>((std::uint64_t{1} << layout.depthBits) - 1u);
    return static_cast<std::uint32_t>(std::floor(static_cast<double>(clamped) * max + 0.5));
}

shader::LaneMask testDepth(const DrawRecord& draw, const PixelBatch& batch, shader::LaneMask mask) {
    const PixelState& state = *draw.state;
    if (!draw.depthTest || !mask) return mask;
    Image& depth = *state.depthTarget;
    const DepthLayout layout = depthLayoutOf(depth.format);
    if (!layout.bytes) return mask;
    const std::uint32_t depthMax = layout.depthBits >= 32 ? 0xffffffffu : ((1u << layout.depthBits) - 1u);
    const std::uint32_t depthMask = depthMax << layout.depthShift;
    if (!draw.stencilTest) {
        for (int l = 0; l < lanes; ++l) {
            if (!(mask & (1u << l))) continue;
            std::byte* p = pixelAt(depth, pixelX(batch, l), pixelY(batch, l), layout.bytes);
            const std::uint32_t stored = loadBytes(p, layout.bytes);
            const std::uint32_t z = quantizeDepth(layout, batch.depth[l]);
            if (!compare(state.zFunc, z, (stored & depthMask) >> layout.depthShift)) {
                mask &= ~(1u << l);
                continue;
            }
            if (state.zWriteEnable) storeBytes(p, (stored & ~depthMask) | (z << layout.depthShift), layout.bytes);
        }
        return mask;
    }

    // The stencil bits are the pixel's lowest; the test compares the masked
    // reference with the masked stored value, the reference on the left.
    const std::uint32_t stencilMax = (1u << layout.stencilBits) - 1u;
    const std::uint32_t reference = state.stencilRef & stencilMax;
    const std::uint32_t readMask = state.stencilMask & stencilMax;
    const std::uint32_t writeMask = state.stencilWriteMask & stencilMax;
    for (int l = 0; l < lanes; ++l) {
        if (!(mask & (1u << l))) continue;
        const StencilFace& face =
            state.twoSidedStencil && batch.triangle[l >> 2]->counterClockwise ? state.stencilCcw : state.stencil;
        std::byte* p = pixelAt(depth, pixelX(batch, l), pixelY(batch, l), layout.bytes);
        const std::uint32_t stored = loadBytes(p, layout.bytes);
        const std::uint32_t value = stored & stencilMax;
        std::uint32_t updated = stored;
        D3DSTENCILOP op = face.pass;
        if (!compare(face.func, reference & readMask, value & readMask)) {
            op = face.fail;
            mask &= ~(1u << l);
        } else if (state.zEnable) {
            const std::uint32_t z = quantizeDepth(layout, batch.depth[l]);
            if (!compare(state.zFunc, z, (stored & depthMask) >> layout.depthShift)) {
                op = face.zFail;
                mask &= ~(1u << l);
            } else if (state.zWriteEnable) {
                updated = (updated & ~depthMask) | (z << layout.depthShift);
            }
        }
        const std::uint32_t result = stencilResult(op, value, reference, stencilMax);
        updated = (updated & ~writeMask) | (result & writeMask);
        if (updated != stored) storeBytes(p, updated, layout.bytes);
    }
    return mask;
}

void mergeBatch(const DrawRecord& draw, PixelBatch& batch) {
    const PixelState& state = *draw.state;
    shader::LaneMask mask = batch.covered;

    if (state.alphaTestEnable) {
        const std::uint32_t reference = state.alphaRef & 0xffu;
        for (int l = 0; l < lanes; ++l)
            if ((mask & (1u << l)) && !compare(state.alphaFunc, toUnorm8(batch.color[3 * lanes + l]), reference))
                mask &= ~(1u << l);
    }

    if (draw.depthTest && !draw.earlyDepth) mask = testDepth(draw, batch, mask);

    const std::uint32_t writeMask = state.colorWriteEnable & 0xfu;
    if (!mask || !writeMask) return;
    Image& target = *state.colorTarget;
    if (!draw.reference && target.format == D3DFMT_A8R8G8B8) {
        const bool multiply = state.alphaBlendEnable && state.srcBlend == D3DBLEND_ZERO &&
                              state.destBlend == D3DBLEND_SRCCOLOR && state.blendOp == D3DBLENDOP_ADD;
        if (multiply || !state.alphaBlendEnable)
            mergeArgb8Quads(state, batch, mask, target, multiply);
        else
            mergeArgb8(state, batch, mask, target);
        return;
    }
    const PixelLayout* layout = findPixelLayout(target.format);
    if (!layout) return;

    alignas(64) float src[4 * lanes], dst[4 * lanes], result[4 * lanes];
    // Unorm targets take the shader's colour saturated.
    for (int i = 0; i < 4 * lanes; ++i) src[i] = saturate(batch.color[i]);

    std::uint32_t stored[lanes] = {};
    for (int l = 0; l < lanes; ++l)
        if (mask & (1u << l))
            stored[l] = loadBytes(pixelAt(target, pixelX(batch, l), pixelY(batch, l), layout->bytes), layout->bytes);

    const float* out = src;
    if (state.alphaBlendEnable) {
        for (int l = 0; l < lanes; ++l) {
            float rgba[4] = {0.0f, 0.0f, 0.0f, 1.0f};
            if (mask & (1u << l)) {
                std::byte bytes[4];
                storeBytes(bytes, stored[l], layout->bytes);
                decodeTexel(*layout, bytes, rgba);
            }
            for (int c = 0; c < 4; ++c) dst[c * lanes + l] = rgba[c];
        }
        blend(state, src, dst, result);
        out = result;
    }

    const std::uint32_t bits = writeBits(*layout, writeMask);
    for (int l = 0; l < lanes; ++l) {
        if (!(mask & (1u << l))) continue;
        const float rgba[4] = {out[l], out[lanes + l], out[2 * lanes + l], out[3 * lanes + l]};
        std::byte bytes[4] = {};
        encodeTexel(*layout, rgba, bytes);
        const std::uint32_t encoded = loadBytes(bytes, layout->bytes);
        storeBytes(pixelAt(target, pixelX(batch, l), pixelY(batch, l), layout->bytes),
                   (stored[l] & ~bits) | (encoded & bits), layout->bytes);
    }
}

void runClear(const ClearRecord& clear, int tileX0, int tileY0, int tileX1, int tileY1) {
    // A tile's row at most: the pattern of one pixel repeated, copied in one go.
    std::byte row[tileSize * 16];
    auto fill = [&](Image& image, const std::vector<D3DRECT>& rects, int bytes) {
        for (const D3DRECT& r : rects) {
            const int x0 = std::max<int>(r.x1, tileX0), x1 = std::min<int>(r.x2, tileX1);
            const int y0 = std::max<int>(r.y1, tileY0), y1 = std::min<int>(r.y2, tileY1);
            if (x0 >= x1) continue;
            const auto span = static_cast<std::size_t>(x1 - x0) * static_cast<std::size_t>(bytes);
            for (int y = y0; y < y1; ++y) std::memcpy(pixelAt(image, x0, y, bytes), row, span);
        }
    };
    if (clear.target && clear.colorTarget) {
        const int bytes = bytesPerPixel(clear.colorTarget->format);
        if (bytes <= 0 || bytes > static_cast<int>(clear.colorPixel.size())) return;
        for (int x = 0; x < tileSize; ++x)
            std::memcpy(row + x * bytes, clear.colorPixel.data(), static_cast<std::size_t>(bytes));
        fill(*clear.colorTarget, clear.colorRects, bytes);
    }
    if ((clear.zbuffer || clear.stencil) && clear.depthTarget) {
        const DepthLayout layout = depthLayoutOf(clear.depthTarget->format);
        if (!layout.bytes) return;
        const std::uint32_t depthMax = layout.depthBits >= 32 ? 0xffffffffu : ((1u << layout.depthBits) - 1u);
        std::uint32_t keep = 0xffffffffu, value = 0;
        if (clear.zbuffer) {
            keep &= ~(depthMax << layout.depthShift);
            value |= quantizeDepth(layout, clear.z) << layout.depthShift;
        }
        if (clear.stencil && layout.stencilBits) {
            const std::uint32_t stencilMask = (1u << layout.stencilBits) - 1u;
            keep &= ~stencilMask;
            value |= clear.stencilValue & stencilMask;
        }
        const std::uint32_t all = layout.bytes == 4 ? 0xffffffffu : ((1u << (8 * layout.bytes)) - 1u);
        if ((keep & all) == 0) {
            for (int x = 0; x < tileSize; ++x) storeBytes(row + x * layout.bytes, value, layout.bytes);
            fill(*clear.depthTarget, clear.depthRects, layout.bytes);
            return;
        }
        // The bits kept (stencil, or depth) are read back pixel by pixel, a
        // fixed size per format so that loads and stores stay plain moves.
        auto keepBits = [&](auto bytesConstant) {
            constexpr int bytes = decltype(bytesConstant)::value;
            for (const D3DRECT& r : clear.depthRects) {
                const int x0 = std::max<int>(r.x1, tileX0), x1 = std::min<int>(r.x2, tileX1);
                const int y0 = std::max<int>(r.y1, tileY0), y1 = std::min<int>(r.y2, tileY1);
                for (int y = y0; y < y1; ++y)
                    for (int x = x0; x < x1; ++x) {
                        std::byte* p = pixelAt(*clear.depthTarget, x, y, bytes);
                        storeBytes(p, (loadBytes(p, bytes) & keep) | value, bytes);
                    }
            }
        };
        if (layout.bytes == 4)
            keepBits(std::integral_constant<int, 4>{});
        else
            keepBits(std::integral_constant<int, 2>{});
    }
}

}  // namespace platform::raster::detail

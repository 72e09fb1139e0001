// The fixed-function texture stages over a pixel batch: each stage combines
// two arguments (texture, diffuse, current, factor, specular) by its colour
// and alpha operations, and the result, saturated, is the next stage's current.
#include "platform/raster/texel_formats.h"
#include "platform/raster/texture_stages.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform::raster {
namespace {

using shader::batchLanes;

constexpr int rows = 4 * batchLanes;

// Four rows of batchLanes floats: r, g, b, a.
struct Color4 {
    alignas(64) float v[rows];
};

// Four lanes a step in the compiler's vector types: each lane gets the scalar
// formula's operations in its order.
using Float4 = float __attribute__((vector_size(16)));

inline Float4 load4(const float* p) {
    Float4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store4(float* p, Float4 v) { std::memcpy(p, &v, sizeof v); }

void fillConstant(Color4& color, const float rgba[4]) {
    for (int c = 0; c < 4; ++c) {
        const Float4 value = {rgba[c], rgba[c], rgba[c], rgba[c]};
        for (int l = 0; l < batchLanes; l += 4) store4(color.v + c * batchLanes + l, value);
    }
}

void fillColor(Color4& color, std::uint32_t argb) {
    const float rgba[4] = {unormToFloat((argb >> 16) & 0xffu, 8), unormToFloat((argb >> 8) & 0xffu, 8),
                           unormToFloat(argb & 0xffu, 8), unormToFloat(argb >> 24, 8)};
    fillConstant(color, rgba);
}

constexpr float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
constexpr float black[4] = {0.0f, 0.0f, 0.0f, 0.0f};

// What the arguments of a stage may read, four rows each.
struct Sources {
    const float* diffuse;
    const float* current;
    const float* texture;  // zero rows when the stage reads no texture
    const float* factor;
    const float* specular;
    const float* zero;
};

const float* selectSource(const Sources& sources, DWORD arg) {
    switch (arg & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE: return sources.diffuse;
    case D3DTA_CURRENT: return sources.current;
    case D3DTA_TEXTURE: return sources.texture;
    case D3DTA_TFACTOR: return sources.factor;
    case D3DTA_SPECULAR: return sources.specular;
    // No stage writes the temporary register and per-stage constants are not
    // kept, so both read zero.
    default: return sources.zero;
    }
}

// Row `channel` of an argument with its modifiers applied: the source row
// itself, or `scratch` holding its complement.
const float* argumentRow(const Sources& sources, DWORD arg, int channel, float* scratch) {
    const int row = (arg & D3DTA_ALPHAREPLICATE) ? 3 : channel;
    const float* in = selectSource(sources, arg) + row * batchLanes;
    if (!(arg & D3DTA_COMPLEMENT)) return in;
    const Float4 one = {1.0f, 1.0f, 1.0f, 1.0f};
    for (int l = 0; l < batchLanes; l += 4) store4(scratch + l, one - load4(in + l));
    return scratch;
}

// Clamps a row to 0..1, NaN becoming 0.
void saturateRow(float* row) {
#if defined(__SSE2__)
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    for (int l = 0; l < batchLanes; l += 4)
        _mm_storeu_ps(row + l, _mm_min_ps(_mm_max_ps(_mm_loadu_ps(row + l), zero), one));
#else
    for (int l = 0; l < batchLanes; ++l) row[l] = row[l] > 0.0f ? (row[l] < 1.0f ? row[l] : 1.0f) : 0.0f;
#endif
}

template <typename Op>
inline void eachLane(float* out, const float* a1, const float* a2, Op op) {
    for (int l = 0; l < batchLanes; l += 4) store4(out + l, op(load4(a1 + l), load4(a2 + l)));
}

// One operation on one channel row, saturated. `weight` is the alpha row the
// blending operations weight with.
void applyOp(D3DTEXTUREOP op, const float* a1, const float* a2, const float* weight, float* out) {
    const Float4 half = {0.5f, 0.5f, 0.5f, 0.5f}, one = {1.0f, 1.0f, 1.0f, 1.0f};
    switch (op) {
    case D3DTOP_SELECTARG2: std::memcpy(out, a2, batchLanes * sizeof(float)); break;
    case D3DTOP_MODULATE: eachLane(out, a1, a2, [](Float4 x, Float4 y) { return x * y; }); break;
    case D3DTOP_MODULATE2X: eachLane(out, a1, a2, [](Float4 x, Float4 y) { return 2.0f * x * y; }); break;
    case D3DTOP_MODULATE4X: eachLane(out, a1, a2, [](Float4 x, Float4 y) { return 4.0f * x * y; }); break;
    case D3DTOP_ADD: eachLane(out, a1, a2, [](Float4 x, Float4 y) { return x + y; }); break;
    case D3DTOP_ADDSIGNED: eachLane(out, a1, a2, [&](Float4 x, Float4 y) { return x + y - half; }); break;
    case D3DTOP_ADDSIGNED2X: eachLane(out, a1, a2, [&](Float4 x, Float4 y) { return 2.0f * (x + y - half); }); break;
    case D3DTOP_SUBTRACT: eachLane(out, a1, a2, [](Float4 x, Float4 y) { return x - y; }); break;
    case D3DTOP_ADDSMOOTH: eachLane(out, a1, a2, [](Float4 x, Float4 y) { return x + y - x * y; }); break;
    case D3DTOP_BLENDDIFFUSEALPHA:
    case D3DTOP_BLENDTEXTUREALPHA:
    case D3DTOP_BLENDFACTORALPHA:
    case D3DTOP_BLENDCURRENTALPHA:
        for (int l = 0; l < batchLanes; l += 4) {
            const Float4 w = load4(weight + l);
            store4(out + l, load4(a1 + l) * w + load4(a2 + l) * (one - w));
        }
        break;
    case D3DTOP_BLENDTEXTUREALPHAPM:
        for (int l = 0; l < batchLanes; l += 4)
            store4(out + l, load4(a1 + l) + load4(a2 + l) * (one - load4(weight + l)));
        break;
    // SELECTARG1, and the operations needing what the stages do not keep
    // (bump mapping, a third argument), read argument 1.
    default: std::memcpy(out, a1, batchLanes * sizeof(float)); break;
    }
    saturateRow(out);
}

// The alpha row a blending operation weights with, or null for other operations.
const float* blendWeights(D3DTEXTUREOP op, const Sources& sources) {
    switch (op) {
    case D3DTOP_BLENDDIFFUSEALPHA: return sources.diffuse + 3 * batchLanes;
    case D3DTOP_BLENDTEXTUREALPHA:
    case D3DTOP_BLENDTEXTUREALPHAPM: return sources.texture + 3 * batchLanes;
    case D3DTOP_BLENDFACTORALPHA: return sources.factor + 3 * batchLanes;
    case D3DTOP_BLENDCURRENTALPHA: return sources.current + 3 * batchLanes;
    default: return nullptr;
    }
}

const float zeroCoordinates[batchLanes] = {};

// Four rows of 1: what a stage without a texture reads as its texture.
const Color4& opaqueWhite() {
    static const Color4 ones = [] {
        Color4 c;
        std::fill_n(c.v, rows, 1.0f);
        return c;
    }();
    return ones;
}

}  // namespace

bool stageReadsTexture(const TextureStage& stage) {
    auto reads = [](D3DTEXTUREOP op, DWORD arg1, DWORD arg2) {
        if (op == D3DTOP_DISABLE) return false;
        const bool first = op != D3DTOP_SELECTARG2;
        const bool second = op != D3DTOP_SELECTARG1;
        return (first && (arg1 & D3DTA_SELECTMASK) == D3DTA_TEXTURE) ||
               (second && (arg2 & D3DTA_SELECTMASK) == D3DTA_TEXTURE) || op == D3DTOP_BLENDTEXTUREALPHA ||
               op == D3DTOP_BLENDTEXTUREALPHAPM;
    };
    return reads(stage.colorOp, stage.colorArg1, stage.colorArg2) ||
           reads(stage.alphaOp, stage.alphaArg1, stage.alphaArg2);
}

void runTextureStages(const PixelState& state, const StageInputs& inputs, shader::LaneMask lanes, bool reference,
                      float* out, shader::BatchSampler* sampler) {
    static const Color4 zero{};
    Color4 white4, factor, texture, results[2];
    fillColor(factor, state.textureFactor);
    const float* diffuse = inputs.diffuse;
    if (!diffuse) {
        fillConstant(white4, white);
        diffuse = white4.v;
    }
    const float* specular = inputs.specular ? inputs.specular : zero.v;

    const float* current = diffuse;
    for (int s = 0; s < maxTextureStages; ++s) {
        const TextureStage& stage = state.stages[s];
        if (stage.colorOp == D3DTOP_DISABLE) break;
        Sources sources{diffuse, current, zero.v, factor.v, specular, zero.v};
        const bool textured = stageReadsTexture(stage);
        if (textured && !state.samplers[s].texture) {
            sources.texture = opaqueWhite().v;
        } else if (textured) {
            const int set = stage.texCoordIndex;
            const float* coords = (set >= 0 && set < maxTextureStages) ? inputs.texCoords[set] : nullptr;
            const float* u = coords ? coords : zeroCoordinates;
            const float* v = coords ? coords + batchLanes : zeroCoordinates;
            alignas(64) float projected[2 * batchLanes];
            if (const float* own = inputs.stageCoords[s]) {
                u = own;
                v = own + batchLanes;
                if (const int q = inputs.stageProjection[s]; q > 0 && q < 4) {
                    const float* divisor = own + q * batchLanes;
                    // A divisor of zero gives no coordinate worth reading: (0, 0).
                    for (int l = 0; l < batchLanes; ++l) {
                        const float pu = u[l] / divisor[l], pv = v[l] / divisor[l];
                        projected[l] = std::isfinite(pu) ? pu : 0.0f;
                        projected[batchLanes + l] = std::isfinite(pv) ? pv : 0.0f;
                    }
                    u = projected;
                    v = projected + batchLanes;
                }
            }
            // Lanes the sampler leaves alone hold zero rather than stale values.
            if (lanes != shader::allLanes) fillConstant(texture, black);
            if (sampler)
                sampler->sample(s, u, v, nullptr, lanes, texture.v);
            else
                sampleTexture(state.samplers[s], u, v, nullptr, lanes, reference, texture.v);
            sources.texture = texture.v;
        }

        float* result = results[s % 2].v;
        alignas(64) float scratch1[batchLanes], scratch2[batchLanes];
        const float* colorWeights = blendWeights(stage.colorOp, sources);
        for (int c = 0; c < 3; ++c)
            applyOp(stage.colorOp, argumentRow(sources, stage.colorArg1, c, scratch1),
                    argumentRow(sources, stage.colorArg2, c, scratch2), colorWeights, result + c * batchLanes);
        // A disabled alpha operation passes the current alpha on.
        float* resultAlpha = result + 3 * batchLanes;
        if (stage.alphaOp == D3DTOP_DISABLE) {
            std::memcpy(resultAlpha, current + 3 * batchLanes, batchLanes * sizeof(float));
        } else {
            const DWORD plain = ~DWORD{D3DTA_ALPHAREPLICATE};
            applyOp(stage.alphaOp, argumentRow(sources, stage.alphaArg1 & plain, 3, scratch1),
                    argumentRow(sources, stage.alphaArg2 & plain, 3, scratch2), blendWeights(stage.alphaOp, sources),
                    resultAlpha);
        }
        current = result;
    }
    if (out != current) std::memcpy(out, current, rows * sizeof(float));
    if (state.specularEnable) {
        for (int c = 0; c < 3; ++c) {
            float* row = out + c * batchLanes;
            const float* add = specular + c * batchLanes;
            for (int l = 0; l < batchLanes; l += 4) store4(row + l, load4(row + l) + load4(add + l));
            saturateRow(row);
        }
    }
}

}  // namespace platform::raster

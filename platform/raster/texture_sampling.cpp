// Texture reads over a pixel batch by the reference route: level of detail
// from each 2 x 2 quad, mip level choice, addressing and point or bilinear
// filtering, every level decoded through its texel format. Where a batch's
// reads allow it, the kernels of texture_kernels.cpp take over; they perform
// this route's arithmetic step for step, so the two agree bit for bit.
#include "platform/raster/internal/sampling.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>

namespace platform::raster {
namespace sampling {

int viewLevels(const Texture& texture, std::array<LevelView, maxLevels>& views) {
    int count = 0;
    for (const ImagePtr& level : texture.levels) {
        if (count == maxLevels || !level) break;
        const PixelLayout* layout = findPixelLayout(level->format);
        if (!layout || level->width < 1 || level->height < 1 || level->width > maxEdge || level->height > maxEdge ||
            level->pitch < level->width * layout->bytes)
            break;
        const std::size_t needed =
            static_cast<std::size_t>(level->height - 1) * static_cast<std::size_t>(level->pitch) +
            static_cast<std::size_t>(level->width) * static_cast<std::size_t>(layout->bytes);
        if (level->bytes.size() < needed) break;
        views[count++] = LevelView{level->bytes.data(), level->width, level->height, level->pitch, layout};
    }
    return count;
}

LanePlan planLane(const SamplerState& state, int levelCount, float lod) {
    if (!(lod == lod)) lod = 0.0f;
    LanePlan plan{};
    plan.linear = isLinear(lod <= 0.0f ? state.magFilter : state.minFilter);
    const int lastLevel = levelCount - 1;
    const int firstLevel = state.maxMipLevel < 0 ? 0 : (state.maxMipLevel > lastLevel ? lastLevel : state.maxMipLevel);
    plan.level = firstLevel;
    plan.nextLevel = firstLevel;
    if (state.mipFilter == D3DTEXF_NONE || firstLevel == lastLevel) return plan;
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

}  // namespace sampling

namespace {

using namespace sampling;

inline int wrapIndex(int i, int size) {
    const int m = i % size;
    return m < 0 ? m + size : m;
}

inline int mirrorIndex(int i, int size) {
    const int period = 2 * size;
    int m = i % period;
    if (m < 0) m += period;
    return m < size ? m : period - 1 - m;
}

// The texel an index addresses, or -1 for the border colour.
inline int addressIndex(int i, int size, D3DTEXTUREADDRESS mode) {
    switch (mode) {
    case D3DTADDRESS_MIRROR: return mirrorIndex(i, size);
    case D3DTADDRESS_CLAMP: return clampIndex(i, size);
    case D3DTADDRESS_BORDER: return (i < 0 || i >= size) ? -1 : i;
    case D3DTADDRESS_MIRRORONCE: return clampIndex(i < 0 ? -1 - i : i, size);
    default: return wrapIndex(i, size);
    }
}

inline float bilerp(float t00, float t10, float t01, float t11, float fx, float fy) {
    const float top = t00 * (1.0f - fx) + t10 * fx;
    const float bottom = t01 * (1.0f - fx) + t11 * fx;
    return top * (1.0f - fy) + bottom * fy;
}

inline float mix(float a, float b, float f) { return a * (1.0f - f) + b * f; }

void decodeColor(std::uint32_t argb, float rgba[4]) {
    rgba[0] = unormToFloat((argb >> 16) & 0xffu, 8);
    rgba[1] = unormToFloat((argb >> 8) & 0xffu, 8);
    rgba[2] = unormToFloat(argb & 0xffu, 8);
    rgba[3] = unormToFloat(argb >> 24, 8);
}

inline const std::byte* texelAddress(const LevelView& level, int x, int y) {
    return level.data + static_cast<std::size_t>(y) * static_cast<std::size_t>(level.pitch) +
           static_cast<std::size_t>(x) * static_cast<std::size_t>(level.layout->bytes);
}

void fetchTexel(const LevelView& level, int x, int y, const float border[4], float rgba[4]) {
    if (x < 0 || y < 0) {
        std::memcpy(rgba, border, 4 * sizeof(float));
        return;
    }
    decodeTexel(*level.layout, texelAddress(level, x, y), rgba);
}

// Four stored channel values blended and scaled to 0..1.
inline float blendStored(std::uint32_t t00, std::uint32_t t10, std::uint32_t t01, std::uint32_t t11, float fx, float fy,
                         float maximum) {
    auto value = [](std::uint32_t t) { return static_cast<float>(static_cast<int>(t)); };
    return bilerp(value(t00), value(t10), value(t01), value(t11), fx, fy) / maximum;
}

// One lane at one level, by the general route.
void sampleLevel(const LevelView& level, const SamplerState& state, bool linear, const float border[4], float u,
                 float v, float rgba[4]) {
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
        for (int c = 0; c < 4; ++c) rgba[c] = bilerp(t00[c], t10[c], t01[c], t11[c], fx, fy);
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
        if (f.bits == 0) return absent;
        return blendStored(extractChannel(p00, f), extractChannel(p10, f), extractChannel(p01, f),
                           extractChannel(p11, f), fx, fy, static_cast<float>((1u << f.bits) - 1u));
    };
    rgba[0] = channel(layout.red, 0.0f);
    rgba[1] = layout.luminance ? rgba[0] : channel(layout.green, 0.0f);
    rgba[2] = layout.luminance ? rgba[0] : channel(layout.blue, 0.0f);
    rgba[3] = channel(layout.alpha, 1.0f);
}

inline LaneMask wholeQuads(LaneMask lanes) {
    LaneMask quads = 0;
    for (int q = 0; q < batchLanes / 4; ++q)
        if ((lanes >> (4 * q)) & 0xfu) quads |= 0xfu << (4 * q);
    return quads;
}

// Level of detail of each quad from its horizontal and vertical differences,
// in level-0 texels.
void quadLods(const float* u, const float* v, float width, float height, float bias, LaneMask lanes,
              float lods[batchLanes]) {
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

// The batch kernel, when every lane reads with one filter from at most a few
// levels it handles: each level is read for the whole batch once, and lanes
// take theirs (or blend two). False leaves `out` to the general route.
bool sampleFast(const std::array<LevelView, maxLevels>& views, const SamplerState& state, const LanePlan* plans,
                const float* u, const float* v, LaneMask lanes, float* out) {
    constexpr int maxBatchLevels = 3;
    int levels[maxBatchLevels];
    int levelCount = 0;
    bool blends = false;
    auto slotOf = [&](int level) {
        for (int i = 0; i < levelCount; ++i)
            if (levels[i] == level) return i;
        if (levelCount == maxBatchLevels) return -1;
        levels[levelCount] = level;
        return levelCount++;
    };
    // Every lane with the same filter: one kernel per level serves them all.
    int linearLanes = 0, pointLanes = 0;
    for (int l = 0; l < batchLanes; ++l) {
        if (!((lanes >> l) & 1u)) continue;
        const LanePlan& plan = plans[l];
        ++(plan.linear ? linearLanes : pointLanes);
        if ((linearLanes && pointLanes) || slotOf(plan.level) < 0) return false;
        if (plan.blend > 0.0f) {
            blends = true;
            if (slotOf(plan.nextLevel) < 0) return false;
        }
    }
    if (levelCount == 0) return true;
    FastKernel kernels[maxBatchLevels];
    for (int i = 0; i < levelCount; ++i)
        if (!(kernels[i] = linearLanes ? fastKernel(views[levels[i]], state) : pointKernel(views[levels[i]], state)))
            return false;
    if (levelCount == 1 && !blends) {
        kernels[0](views[levels[0]], u, v, out, 0xfu);
        return true;
    }
    alignas(64) float read[maxBatchLevels][4 * batchLanes];
    for (int i = 0; i < levelCount; ++i) kernels[i](views[levels[i]], u, v, read[i], 0xfu);
    for (int l = 0; l < batchLanes; ++l) {
        if (!((lanes >> l) & 1u)) continue;
        const LanePlan& plan = plans[l];
        const float* a = read[slotOf(plan.level)];
        if (plan.blend > 0.0f) {
            const float* b = read[slotOf(plan.nextLevel)];
            for (int c = 0; c < 4; ++c)
                out[c * batchLanes + l] = mix(a[c * batchLanes + l], b[c * batchLanes + l], plan.blend);
        } else {
            for (int c = 0; c < 4; ++c) out[c * batchLanes + l] = a[c * batchLanes + l];
        }
    }
    return true;
}

}  // namespace

void sampleTexture(const SamplerBinding& binding, const float* u, const float* v, const float* lod,
                   shader::LaneMask lanes, bool reference, float* out, unsigned channels) {
    if (binding.texture && binding.texture->kind != TextureKind::Flat) {
        // A flat read of a cube or volume texture: at w = 0.
        const float zeros[batchLanes] = {};
        shader::BatchTextureRead read;
        read.u = u;
        read.v = v;
        read.w = zeros;
        read.level = lod ? shader::SampleLevel::Explicit : shader::SampleLevel::Implicit;
        read.levelValue = lod;
        readTexture(binding, read, lanes, reference, out, channels);
        return;
    }
    std::array<LevelView, maxLevels> views;
    const int levelCount = binding.texture ? viewLevels(*binding.texture, views) : 0;
    sampling::sampleViews(views, levelCount, binding.state, u, v, lod, lanes, reference, out, channels);
}

void sampling::sampleViews(const std::array<LevelView, maxLevels>& views, int levelCount, const SamplerState& state,
                           const float* u, const float* v, const float* lod, shader::LaneMask lanes, bool reference,
                           float* out, unsigned channels) {
    if (levelCount == 0) {
        for (int l = 0; l < batchLanes; ++l) {
            out[l] = out[batchLanes + l] = out[2 * batchLanes + l] = 0.0f;
            out[3 * batchLanes + l] = 1.0f;
        }
        return;
    }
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
            quadLods(u, v, static_cast<float>(views[0].width), static_cast<float>(views[0].height), state.mipLodBias,
                     lanes, lods);
        // A quad's lanes share their level of detail unless it was given
        // per lane: one plan a quad then.
        const int step = lod ? 1 : 4;
        for (int l = 0; l < batchLanes; l += step) {
            plans[l] = planLane(state, levelCount, lods[l]);
            for (int k = 1; k < step; ++k) plans[l + k] = plans[l];
        }
    }

    if (!reference && sampleFast(views, state, plans, u, v, lanes, out)) return;

    float border[4];
    decodeColor(state.borderColor, border);
    for (int l = 0; l < batchLanes; ++l) {
        if (!((lanes >> l) & 1u)) continue;
        const LanePlan& plan = plans[l];
        float rgba[4];
        sampleLevel(views[plan.level], state, plan.linear, border, u[l], v[l], rgba);
        if (plan.blend > 0.0f) {
            float next[4];
            sampleLevel(views[plan.nextLevel], state, plan.linear, border, u[l], v[l], next);
            for (int c = 0; c < 4; ++c) rgba[c] = mix(rgba[c], next[c], plan.blend);
        }
        for (int c = 0; c < 4; ++c) out[c * batchLanes + l] = rgba[c];
    }
}

}  // namespace platform::raster

// The general route's pieces, for the cube and volume reads.
namespace platform::raster::sampling {

int addressTexel(int i, int size, D3DTEXTUREADDRESS mode) { return addressIndex(i, size, mode); }

int viewImages(std::span<const ImagePtr> images, std::array<LevelView, maxLevels>& views) {
    int count = 0;
    for (const ImagePtr& level : images) {
        if (count == maxLevels || !level) break;
        const PixelLayout* layout = findPixelLayout(level->format);
        if (!layout || level->width < 1 || level->height < 1 || level->width > maxEdge || level->height > maxEdge ||
            level->pitch < level->width * layout->bytes)
            break;
        const std::size_t needed =
            static_cast<std::size_t>(level->height - 1) * static_cast<std::size_t>(level->pitch) +
            static_cast<std::size_t>(level->width) * static_cast<std::size_t>(layout->bytes);
        if (level->bytes.size() < needed) break;
        views[count++] = LevelView{level->bytes.data(), level->width, level->height, level->pitch, layout};
    }
    return count;
}

void sampleLevelAt(const LevelView& level, const SamplerState& state, bool linear, const float border[4], float u,
                   float v, float rgba[4]) {
    sampleLevel(level, state, linear, border, u, v, rgba);
}

void borderColorOf(std::uint32_t argb, float rgba[4]) { decodeColor(argb, rgba); }

LaneMask quadsOf(LaneMask lanes) { return wholeQuads(lanes); }

void quadLevelsOfDetail(const float* u, const float* v, float width, float height, float bias, LaneMask lanes,
                        float lods[batchLanes]) {
    quadLods(u, v, width, height, bias, lanes, lods);
}

}  // namespace platform::raster::sampling

// What the texture reads share between their routes: views of a texture's
// levels, the lane plans of filters and levels, the floor and clamp every
// route computes alike, and the batch kernels' type and choice
// (texture_kernels.cpp). Internal to platform/raster.
#pragma once

#include "platform/raster/texel_formats.h"
#include "platform/raster/texture_stages.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

namespace platform::raster::sampling {

using shader::batchLanes;
using shader::LaneMask;

// The leading levels that can be read safely; a missing, empty, unknown or
// short level ends the chain.
int viewLevels(const Texture& texture, std::array<LevelView, maxLevels>& views);

// floor(x) and x - floor(x). Coordinates are held within +-2^24 first, where
// every float converts to int exactly; NaN fails the first comparison and
// lands on the lower bound.
inline int splitFloor(float x, float& fraction) {
    constexpr float limit = 16777216.0f;
    x = x > -limit ? x : -limit;
    x = x < limit ? x : limit;
    // Truncation rounds negative fractions up: step those back by one.
    const int truncated = static_cast<int>(x);
    const int whole = truncated - (static_cast<float>(truncated) > x ? 1 : 0);
    fraction = x - static_cast<float>(whole);
    return whole;
}

inline int clampIndex(int i, int size) { return i < 0 ? 0 : (i >= size ? size - 1 : i); }

// What one lane reads: a filter, one level or two blended.
struct LanePlan {
    bool linear;
    int level;
    int nextLevel;
    float blend;  // weight of nextLevel; 0 reads `level` alone
};

inline bool isLinear(D3DTEXTUREFILTERTYPE filter) { return filter != D3DTEXF_NONE && filter != D3DTEXF_POINT; }

LanePlan planLane(const SamplerState& state, int levelCount, float lod);

// sampleTexture over levels already viewed (the first levelCount of views).
void sampleViews(const std::array<LevelView, maxLevels>& views, int levelCount, const SamplerState& state,
                 const float* u, const float* v, const float* lod, LaneMask lanes, bool reference, float* out,
                 unsigned channels);

// The last argument: the rows (bit c: row c) to compute; the others are left as they are.
using FastKernel = void (*)(const LevelView&, const float*, const float*, float*, unsigned);
// The bilinear and the point kernel for a level and the sampler's
// addressing, or null where no kernel reads that format or addressing.
FastKernel fastKernel(const LevelView& level, const SamplerState& state);
FastKernel pointKernel(const LevelView& level, const SamplerState& state);

// The general route's pieces (texture_sampling.cpp), shared with the cube
// and volume reads: addressing (-1 for the border colour), one lane's read of
// one level, the border colour decoded, the lanes of every quad with work,
// and each quad's level of detail from its differences.
int addressTexel(int i, int size, D3DTEXTUREADDRESS mode);
// viewLevels over any run of images (one cube face's chain).
int viewImages(std::span<const ImagePtr> images, std::array<LevelView, maxLevels>& views);
void sampleLevelAt(const LevelView& level, const SamplerState& state, bool linear, const float border[4], float u,
                   float v, float rgba[4]);
void borderColorOf(std::uint32_t argb, float rgba[4]);
LaneMask quadsOf(LaneMask lanes);
void quadLevelsOfDetail(const float* u, const float* v, float width, float height, float bias, LaneMask lanes,
                        float lods[batchLanes]);

// The level of detail of a footprint whose x and y steps have these squared
// lengths in level-0 texels, as quadLevelsOfDetail computes it.
inline float levelOfDetail(float lengthX, float lengthY, float bias) {
    const float longer = lengthX > lengthY ? lengthX : lengthY;
    return 0.5f * std::log2(longer) + bias;
}

// Cube and volume reads, every lane by the general route
// (texture_sampling_cube.cpp, texture_sampling_volume.cpp).
void sampleCube(const SamplerBinding& binding, const shader::BatchTextureRead& read, LaneMask lanes, float* out);
void sampleVolume(const SamplerBinding& binding, const shader::BatchTextureRead& read, LaneMask lanes, float* out);

}  // namespace platform::raster::sampling

// Volume texture reads: a level's slices read as flat levels, blended
// between the two slices around w for linear filters (trilinear within the
// level), with D3DSAMP_ADDRESSW's addressing across the slices and the level
// of detail from the derivatives of all three coordinates.
#include "platform/raster/internal/sampling.h"

#include <cstring>

namespace platform::raster {
namespace {

using namespace sampling;

// Answers volume texture reads one lane at a time. sampleVolume first has viewVolume check the mip
// chain and describe each usable level, then picks a level of detail per lane and lets planLane
// turn it into one or two levels to read. readLevel turns w into one or two slice indices, and
// readSlice hands each slice to the flat sampler as if it were a 2D level. Up to four slices are
// therefore blended for one lane: two across w in each of two levels.
struct VolumeView {
    LevelView slice;  // slice 0; slice z starts z * slicePitch bytes further
    int depth;
    std::size_t slicePitch;
};

// The leading levels that can be read safely, as viewLevels decides for flat ones.
int viewVolume(const Texture& texture, std::array<VolumeView, maxLevels>& views) {
    // Stops at the first unusable level rather than skipping it, so an index into views is always
    // the mip level's own number.
    int count = 0;
    for (const ImagePtr& level : texture.levels) {
        if (count == maxLevels || !level) break;
        const PixelLayout* layout = findPixelLayout(level->format);
        if (!layout || level->width < 1 || level->height < 1 || level->depth < 1 || level->width > maxEdge ||
            level->height > maxEdge || level->depth > maxEdge || level->pitch < level->width * layout->bytes)
            break;
        const std::size_t slicePitch = static_cast<std::size_t>(level->height) * static_cast<std::size_t>(level->pitch);
        // The last row of the last slice need only reach its last texel, not a full pitch. A 4 x 4
        // x 2 level of 4-byte texels with pitch 20 needs 80 + 60 + 16 = 156 bytes, not 160.
        const std::size_t needed =
            static_cast<std::size_t>(level->depth - 1) * slicePitch +
            static_cast<std::size_t>(level->height - 1) * static_cast<std::size_t>(level->pitch) +
            static_cast<std::size_t>(level->width) * static_cast<std::size_t>(layout->bytes);
        if (level->bytes.size() < needed) break;
        views[static_cast<std::size_t>(count++)] = {
            LevelView{level->bytes.data(), level->width, level->height, level->pitch, layout}, level->depth,
            slicePitch};
    }
    return count;
}

void readSlice(const VolumeView& level, int z, const SamplerState& state, bool linear, const float border[4], float u,
               float v, float rgba[4]) {
    // A negative index means the address mode chose the border for this slice, so there are no
    // texels to point at.
    if (z < 0) {
        std::memcpy(rgba, border, 4 * sizeof(float));
        return;
    }
    LevelView slice = level.slice;
    slice.data += static_cast<std::size_t>(z) * level.slicePitch;
    sampleLevelAt(slice, state, linear, border, u, v, rgba);
}

void readLevel(const VolumeView& level, const SamplerState& state, bool linear, const float border[4], float u, float v,
               float w, float rgba[4]) {
    const float fd = static_cast<float>(level.depth);
    if (!linear) {
        float ignored;
        readSlice(level, addressTexel(splitFloor(w * fd, ignored), level.depth, state.addressW), state, false, border,
                  u, v, rgba);
        return;
    }
    float fz;
    // Slice centres lie at (z + 0.5) / depth, hence the half. With depth 4, w = 0.5 gives 1.5:
    // slices 1 and 2 in equal parts.
    const int iz = splitFloor(w * fd - 0.5f, fz);
    float front[4], back[4];
    readSlice(level, addressTexel(iz, level.depth, state.addressW), state, true, border, u, v, front);
    // Each neighbour is addressed on its own, since iz can be -1 and iz + 1 can equal depth at the
    // ends.
    readSlice(level, addressTexel(iz + 1, level.depth, state.addressW), state, true, border, u, v, back);
    for (int c = 0; c < 4; ++c) rgba[c] = front[c] * (1.0f - fz) + back[c] * fz;
}

}  // namespace

namespace sampling {

void sampleVolume(const SamplerBinding& binding, const shader::BatchTextureRead& read, LaneMask lanes, float* out) {
    std::array<VolumeView, maxLevels> views;
    const int levelCount = viewVolume(*binding.texture, views);
    if (levelCount == 0) {
        // With no readable level the whole batch becomes opaque black, including lanes not asked
        // for.
        for (int l = 0; l < batchLanes; ++l) {
            out[l] = out[batchLanes + l] = out[2 * batchLanes + l] = 0.0f;
            out[3 * batchLanes + l] = 1.0f;
        }
        return;
    }
    const SamplerState& state = binding.state;
    float border[4];
    borderColorOf(state.borderColor, border);
    lanes = quadsOf(lanes);
    const float size[3] = {static_cast<float>(views[0].slice.width), static_cast<float>(views[0].slice.height),
                           static_cast<float>(views[0].depth)};
    const float* coords[3] = {read.u, read.v, read.w};
    auto lengthOf = [&](const float d[3]) {
        float sum = 0.0f;
        // Scaled by level 0's size to count in texels, and left squared: levelOfDetail is given
        // squared lengths.
        for (int c = 0; c < 3; ++c) sum += (d[c] * size[c]) * (d[c] * size[c]);
        return sum;
    };
    for (int l = 0; l < batchLanes; ++l) {
        if (!((lanes >> l) & 1u)) continue;
        float lod = 0.0f;
        if (read.level == shader::SampleLevel::Explicit) {
            // An explicit level is taken as it is, without the sampler's mipLodBias.
            lod = read.levelValue[l];
        } else {
            float dx[3], dy[3];
            // First lane of the quad: for l = 6 it is 4, and lanes 5 and 6 give the x and y
            // differences. All four lanes share them.
            const int base = l & ~3;
            for (int c = 0; c < 3; ++c) {
                const bool given = read.level == shader::SampleLevel::Gradients;
                dx[c] = given ? read.gradients[static_cast<std::size_t>(c)][l] : coords[c][base + 1] - coords[c][base];
                dy[c] =
                    given ? read.gradients[static_cast<std::size_t>(c + 3)][l] : coords[c][base + 2] - coords[c][base];
            }
            lod = levelOfDetail(lengthOf(dx), lengthOf(dy), state.mipLodBias);
            // Comes on top of the sampler's own bias, already passed to levelOfDetail.
            if (read.level == shader::SampleLevel::Bias) lod += read.levelValue[l];
        }
        const LanePlan plan = planLane(state, levelCount, lod);
        float rgba[4];
        readLevel(views[static_cast<std::size_t>(plan.level)], state, plan.linear, border, read.u[l], read.v[l],
                  read.w[l], rgba);
        if (plan.blend > 0.0f) {
            float next[4];
            readLevel(views[static_cast<std::size_t>(plan.nextLevel)], state, plan.linear, border, read.u[l], read.v[l],
                      read.w[l], next);
            for (int c = 0; c < 4; ++c) rgba[c] = rgba[c] * (1.0f - plan.blend) + next[c] * plan.blend;
        }
        for (int c = 0; c < 4; ++c) out[c * batchLanes + l] = rgba[c];
    }
}

}  // namespace sampling
}  // namespace platform::raster

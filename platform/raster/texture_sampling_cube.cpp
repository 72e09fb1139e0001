// Cube texture reads: the face a direction points at, the face coordinates,
// the level of detail from the derivatives of those coordinates, and a read
// of that face alone. Faces are filtered each on its own with their edges
// clamped, as hardware without seamless cube filtering does.
#include "platform/raster/internal/sampling.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace platform::raster {
namespace {

using namespace sampling;

// Per face: which axis is major, and the signed axes of s and t (axis index
// and sign), the platform's orientation.
struct FaceAxes {
    int major;
    int sAxis;
    float sSign;
    int tAxis;
    float tSign;
};
constexpr FaceAxes faceAxes[6] = {
    {0, 2, -1.0f, 1, -1.0f},  // +X
    {0, 2, 1.0f, 1, -1.0f},   // -X
    {1, 0, 1.0f, 2, 1.0f},    // +Y
    {1, 0, 1.0f, 2, -1.0f},   // -Y
    {2, 0, 1.0f, 1, -1.0f},   // +Z
    {2, 0, -1.0f, 1, -1.0f},  // -Z
};

int faceOf(const float d[3]) {
    const float ax = std::fabs(d[0]), ay = std::fabs(d[1]), az = std::fabs(d[2]);
    if (ax >= ay && ax >= az) return d[0] < 0.0f ? 1 : 0;
    if (ay >= az) return d[1] < 0.0f ? 3 : 2;
    return d[2] < 0.0f ? 5 : 4;
}

// The face coordinates' derivatives, in level-0 texels, for a direction on
// `face` stepping by dx and dy: s = (sc / |ma| + 1) / 2, so
// ds = (dsc |ma| - sc d|ma|) / (2 ma^2).
float cubeLod(int face, const float d[3], const float dx[3], const float dy[3], float size, float bias) {
    const FaceAxes& a = faceAxes[face];
    const float ma = std::fabs(d[a.major]);
    const float sign = d[a.major] < 0.0f ? -1.0f : 1.0f;
    const float sc = a.sSign * d[a.sAxis], tc = a.tSign * d[a.tAxis];
    const float scale = size / (2.0f * ma * ma);
    auto step = [&](const float g[3], float& ds, float& dt) {
        const float dma = sign * g[a.major];
        ds = (a.sSign * g[a.sAxis] * ma - sc * dma) * scale;
        dt = (a.tSign * g[a.tAxis] * ma - tc * dma) * scale;
    };
    float dsx, dtx, dsy, dty;
    step(dx, dsx, dtx);
    step(dy, dsy, dty);
    return levelOfDetail(dsx * dsx + dtx * dtx, dsy * dsy + dty * dty, bias);
}

}  // namespace

CubeFaceCoords cubeFaceOf(float x, float y, float z) {
    const float d[3] = {x, y, z};
    const int face = faceOf(d);
    const FaceAxes& a = faceAxes[face];
    const float ma = std::fabs(d[a.major]);
    return {face, (a.sSign * d[a.sAxis] / ma + 1.0f) * 0.5f, (a.tSign * d[a.tAxis] / ma + 1.0f) * 0.5f};
}

namespace sampling {

void sampleCube(const SamplerBinding& binding, const shader::BatchTextureRead& read, LaneMask lanes, float* out) {
    const Texture& texture = *binding.texture;
    // Every face must have the same readable chain; otherwise nothing is read.
    std::array<std::array<LevelView, maxLevels>, 6> faces;
    int levelCount = texture.levelsPerFace;
    for (int f = 0; f < 6 && levelCount > 0; ++f) {
        const std::size_t first = static_cast<std::size_t>(f) * static_cast<std::size_t>(texture.levelsPerFace);
        if (first + static_cast<std::size_t>(texture.levelsPerFace) > texture.levels.size()) {
            levelCount = 0;
            break;
        }
        const std::span<const ImagePtr> chain(texture.levels.data() + first,
                                              static_cast<std::size_t>(texture.levelsPerFace));
        levelCount = std::min(levelCount, viewImages(chain, faces[static_cast<std::size_t>(f)]));
    }
    if (levelCount <= 0) {
        for (int l = 0; l < batchLanes; ++l) {
            out[l] = out[batchLanes + l] = out[2 * batchLanes + l] = 0.0f;
            out[3 * batchLanes + l] = 1.0f;
        }
        return;
    }
    const SamplerState& state = binding.state;
    SamplerState faceState = state;
    faceState.addressU = faceState.addressV = D3DTADDRESS_CLAMP;
    float border[4];
    borderColorOf(state.borderColor, border);
    lanes = quadsOf(lanes);
    const float size = static_cast<float>(faces[0][0].width);

    float lods[batchLanes] = {};
    for (int l = 0; l < batchLanes; ++l) {
        if (!((lanes >> l) & 1u)) continue;
        const float d[3] = {read.u[l], read.v[l], read.w[l]};
        switch (read.level) {
        case shader::SampleLevel::Explicit: lods[l] = read.levelValue[l]; break;
        case shader::SampleLevel::Gradients: {
            const float dx[3] = {read.gradients[0][l], read.gradients[1][l], read.gradients[2][l]};
            const float dy[3] = {read.gradients[3][l], read.gradients[4][l], read.gradients[5][l]};
            lods[l] = cubeLod(faceOf(d), d, dx, dy, size, state.mipLodBias);
            break;
        }
        default: {
            // One level for the quad: its top-left pixel's face, stepping to
            // its right and lower neighbours.
            const int base = l & ~3;
            const float b[3] = {read.u[base], read.v[base], read.w[base]};
            const float dx[3] = {read.u[base + 1] - b[0], read.v[base + 1] - b[1], read.w[base + 1] - b[2]};
            const float dy[3] = {read.u[base + 2] - b[0], read.v[base + 2] - b[1], read.w[base + 2] - b[2]};
            lods[l] = cubeLod(faceOf(b), b, dx, dy, size, state.mipLodBias);
            if (read.level == shader::SampleLevel::Bias) lods[l] += read.levelValue[l];
            break;
        }
        }
    }
    for (int l = 0; l < batchLanes; ++l) {
        if (!((lanes >> l) & 1u)) continue;
        const CubeFaceCoords c = cubeFaceOf(read.u[l], read.v[l], read.w[l]);
        const auto& views = faces[static_cast<std::size_t>(c.face)];
        const LanePlan plan = planLane(state, levelCount, lods[l]);
        float rgba[4];
        sampleLevelAt(views[static_cast<std::size_t>(plan.level)], faceState, plan.linear, border, c.s, c.t, rgba);
        if (plan.blend > 0.0f) {
            float next[4];
            sampleLevelAt(views[static_cast<std::size_t>(plan.nextLevel)], faceState, plan.linear, border, c.s, c.t,
                          next);
            for (int k = 0; k < 4; ++k) rgba[k] = rgba[k] * (1.0f - plan.blend) + next[k] * plan.blend;
        }
        for (int k = 0; k < 4; ++k) out[k * batchLanes + l] = rgba[k];
    }
}

}  // namespace sampling
}  // namespace platform::raster

// Texture reads in every form a program writes: flat textures with a bias or
// with gradients become reads at explicit levels (so sampleTexture's routes,
// fast ones included, serve them), cube and volume textures go to their own
// reads.
#include "platform/raster/internal/sampling.h"

namespace platform::raster {

using namespace sampling;

void readTexture(const SamplerBinding& binding, const shader::BatchTextureRead& read, LaneMask lanes, bool reference,
                 float* out, unsigned channels) {
    const TextureKind kind = binding.texture ? binding.texture->kind : TextureKind::Flat;
    if (kind == TextureKind::Cube) return sampleCube(binding, read, lanes, out);
    if (kind == TextureKind::Volume) return sampleVolume(binding, read, lanes, out);
    if (read.level == shader::SampleLevel::Implicit || read.level == shader::SampleLevel::Explicit || !binding.texture)
        return sampleTexture(binding, read.u, read.v,
                             read.level == shader::SampleLevel::Explicit ? read.levelValue : nullptr, lanes, reference,
                             out, channels);
    std::array<LevelView, maxLevels> views;
    if (viewLevels(*binding.texture, views) == 0)
        return sampleTexture(binding, read.u, read.v, nullptr, lanes, reference, out, channels);
    const float width = static_cast<float>(views[0].width), height = static_cast<float>(views[0].height);
    const float bias = binding.state.mipLodBias;
    alignas(64) float lods[batchLanes];
    if (read.level == shader::SampleLevel::Bias) {
        // The quad's level, then each pixel's own bias on top.
        quadLevelsOfDetail(read.u, read.v, width, height, bias, quadsOf(lanes), lods);
        for (int l = 0; l < batchLanes; ++l) lods[l] += read.levelValue[l];
    } else {
        for (int l = 0; l < batchLanes; ++l) {
            const float dudx = read.gradients[0][l] * width, dvdx = read.gradients[1][l] * height;
            const float dudy = read.gradients[3][l] * width, dvdy = read.gradients[4][l] * height;
            lods[l] = levelOfDetail(dudx * dudx + dvdx * dvdx, dudy * dudy + dvdy * dvdy, bias);
        }
    }
    sampleTexture(binding, read.u, read.v, lods, lanes, reference, out, channels);
}

}  // namespace platform::raster

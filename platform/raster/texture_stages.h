// Texture reads and the fixed-function texture stages, over the lanes of one
// pixel batch (shader_executor.h's layout: four 2 x 2 quads, rows of
// batchLanes floats). The pixel stage of the engine calls these; they know
// nothing of triangles or targets.
#pragma once

#include "platform/raster/raster.h"

namespace platform::raster {

// Samples `binding` at (u, v) for every lane in `lanes`, writing four rows
// (r, g, b, a) to `out`. lod: explicit levels, or null for levels from each
// quad's differences of u and v. Texel centres lie at (i + 0.5) / size; an
// empty binding reads (0, 0, 0, 1). `reference` turns every fast path off
// (the result must not change). Bit c of `channels` asks for row c; the
// fast paths may leave the other rows as they were.
void sampleTexture(const SamplerBinding& binding, const float* u, const float* v, const float* lod,
                   shader::LaneMask lanes, bool reference, float* out, unsigned channels = 0xfu);

// Any texture read of shader_executor.h's BatchTextureRead form, of a flat,
// cube or volume texture: cube textures take (u, v, w) as a direction,
// volume textures as a point, flat ones read (u, v). Cube and volume reads
// go by the general route whatever `reference` says; flat ones are
// sampleTexture's. A flat read of a cube or volume texture reads it at w = 0.
void readTexture(const SamplerBinding& binding, const shader::BatchTextureRead& read, shader::LaneMask lanes,
                 bool reference, float* out, unsigned channels = 0xfu);

// The face a cube map direction points at (0 to 5: +X, -X, +Y, -Y, +Z, -Z;
// ties go to X, then Y) and where on it, 0 to 1 across: the platform's face
// orientation, s to the right and t down as seen from the cube's centre.
struct CubeFaceCoords {
    int face;
    float s;
    float t;
};
CubeFaceCoords cubeFaceOf(float x, float y, float z);

// The inputs of the fixed-function stages for one batch: the interpolated
// diffuse and specular colours (four rows each, 0 to 1) and texture
// coordinate sets (two rows each, u then v; null where the vertex has none).
// A stage whose coordinates the vertex stage generated or transformed reads
// stageCoords[s] instead of its set; with stageProjection[s] = c >= 0 its u
// and v are divided by that row c first.
struct StageInputs {
    const float* diffuse = nullptr;
    const float* specular = nullptr;
    std::array<const float*, maxTextureStages> texCoords{};
    std::array<const float*, maxTextureStages> stageCoords{};
    std::array<int, maxTextureStages> stageProjection{-1, -1, -1, -1, -1, -1, -1, -1};
};

// True when the stage's colour or alpha operation reads its texture, as an
// argument or as the weight of a blend; such a stage without a texture reads
// opaque white.
bool stageReadsTexture(const TextureStage& stage);

// Runs the stages from stage 0 up to the first whose colour operation is
// D3DTOP_DISABLE, writing the resulting colour (four rows, 0 to 1) to `out`;
// with state.specularEnable the specular colour is added to it (saturated).
// Stage s samples sampler s with texture coordinates stages[s].texCoordIndex,
// through `sampler` (slot s) when one bound to `state` is given. A stage
// whose sampler has no texture reads its texture argument as opaque white.
void runTextureStages(const PixelState& state, const StageInputs& inputs, shader::LaneMask lanes, bool reference,
                      float* out, shader::BatchSampler* sampler = nullptr);

// A sampler slot bound to a PixelState's samplers, for pixel programs.
class StateSampler final : public shader::BatchSampler {
public:
    StateSampler(const PixelState& state, bool reference) : state_(state), reference_(reference) {}
    void sample(int slot, const float* u, const float* v, const float* lod, shader::LaneMask lanes,
                float* out) override;
    void read(int slot, const shader::BatchTextureRead& r, shader::LaneMask lanes, unsigned channels,
              float* out) override;

private:
    const PixelState& state_;
    bool reference_;
};

struct PixelLayout;

// The sampler slots of one draw over all its batches on one thread: how a
// slot is read without explicit levels is worked out on its first read after
// bind() and kept, so later batches go straight to the texel kernel. Reads
// give exactly what sampleTexture gives.
namespace sampling {

// Enough for a 2^24 texel edge; deeper chains are cut here.
constexpr int maxLevels = 25;
constexpr int maxEdge = 1 << 24;

// One level of a texture as the reads see it. Left uninitialised where
// declared: only the first viewLevels() are set.
struct LevelView {
    const std::byte* data;
    int width;
    int height;
    int pitch;
    const PixelLayout* layout;
};

}  // namespace sampling

class DrawSampler final : public shader::BatchSampler {
public:
    // `state` must stay alive and unchanged until the next bind().
    void bind(const PixelState* state, bool reference);
    void sample(int slot, const float* u, const float* v, const float* lod, shader::LaneMask lanes,
                float* out) override;
    void sampleChannels(int slot, const float* u, const float* v, const float* lod, shader::LaneMask lanes,
                        unsigned channels, float* out) override;
    void read(int slot, const shader::BatchTextureRead& r, shader::LaneMask lanes, unsigned channels,
              float* out) override;

private:
    struct Slot {
        bool known = false;
        void (*kernel)() = nullptr;  // the batch kernel (of texture_sampling.cpp's own type), or null
        const std::byte* data = nullptr;
        int width = 0, height = 0, pitch = 0;
        const PixelLayout* layout = nullptr;
        int levelCount = 0;
        std::array<sampling::LevelView, sampling::maxLevels> views;  // the first levelCount are set
    };
    const PixelState* state_ = nullptr;
    bool reference_ = false;
    std::array<Slot, maxSamplers> slots_{};
};

}  // namespace platform::raster

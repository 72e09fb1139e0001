// Texture reads per second on one thread: the program's hot read (bilinear,
// clamped, 512 x 512 A8R8G8B8, no mip levels), a mipmapped wrapped read as the
// lit scene makes, and the fixed-function MODULATE stage; each on the fast and
// the reference route.
#include "platform/raster/texture_stages.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

using namespace platform::raster;
using platform::shader::batchLanes;

// Feeds batches of coordinates to different texture read paths and counts the lanes read. Each
// benchmark prepares its texture and state once, then walkTarget fills u and v per iteration and
// passes them to a lambda that does the read; the benchmark's argument, 0 or 1, chooses the route.
// The generator's fixed seed gives the same texels on each run.
TexturePtr randomTexture(int size, bool chain) {
    std::mt19937 random(1);
    auto texture = std::make_shared<Texture>();
    for (;;) {
        ImagePtr level = makeImage(D3DFMT_A8R8G8B8, size, size);
        for (std::byte& b : level->bytes) b = static_cast<std::byte>(random());
        texture->levels.push_back(level);
        // A chain runs down to the 1 x 1 level, so 512 gives ten levels; otherwise the top level
        // stands alone.
        if (!chain || size == 1) break;
        size /= 2;
    }
    return texture;
}

// Batches of four quads walking a 512 x 512 target row by row; `scale` texels
// per pixel.
template <typename Read>
void walkTarget(benchmark::State& state, float scale, Read read) {
    alignas(64) float u[batchLanes], v[batchLanes];
    int x = 0, y = 0;
    for (auto _ : state) {
        for (int l = 0; l < batchLanes; ++l) {
            const int q = l / 4;
            // Four lanes form a quad, with the column in bit 0 and the row in bit 1. Lane 6 at x =
            // 8 has q = 1, so it is pixel 10 in row y + 1, and at scale 1 its u is 10.3 / 512. The
            // fractions keep such reads off texel centres, so a linear filter has to blend.
            u[l] = ((x + 2 * q + l % 2) * scale + 0.3f) / 512.0f;
            v[l] = ((y + (l / 2) % 2) * scale + 0.2f) / 512.0f;
        }
        read(u, v);
        x += 8;
        // A strip two rows high takes 64 batches; after 256 strips y wraps to 0 and the walk
        // repeats.
        if (x == 512) {
            x = 0;
            y = (y + 2) % 512;
        }
    }
    state.SetItemsProcessed(state.iterations() * batchLanes);
}

void BM_HotRead(benchmark::State& state) {
    SamplerBinding binding;
    binding.texture = randomTexture(512, false);
    binding.state.addressU = binding.state.addressV = D3DTADDRESS_CLAMP;
    binding.state.magFilter = binding.state.minFilter = D3DTEXF_LINEAR;
    const bool reference = state.range(0) != 0;
    alignas(64) float out[4 * batchLanes];
    walkTarget(state, 1.0f, [&](const float* u, const float* v) {
        sampleTexture(binding, u, v, nullptr, platform::shader::allLanes, reference, out);
        benchmark::DoNotOptimize(out);
    });
}
BENCHMARK(BM_HotRead)->Arg(0)->Arg(1)->ArgName("reference");

// The same read as the ray pass makes it: only the red row, through a draw's
// sampler (the slot's kernel chosen once).
void BM_HotReadRed(benchmark::State& state) {
    PixelState pixels;
    pixels.samplers[0].texture = randomTexture(512, false);
    SamplerState& sampler = pixels.samplers[0].state;
    sampler.addressU = sampler.addressV = D3DTADDRESS_CLAMP;
    sampler.magFilter = sampler.minFilter = D3DTEXF_LINEAR;
    DrawSampler reads;
    // Bind comes after the texture and sampler state are filled in, since the kernel is chosen
    // from them.
    reads.bind(&pixels, state.range(0) != 0);
    alignas(64) float out[4 * batchLanes];
    walkTarget(state, 1.0f, [&](const float* u, const float* v) {
        // Mask 1u has just bit 0 set, for red, though out has room for four rows.
        reads.sampleChannels(0, u, v, nullptr, platform::shader::allLanes, 1u, out);
        benchmark::DoNotOptimize(out);
    });
}
BENCHMARK(BM_HotReadRed)->Arg(0)->Arg(1)->ArgName("reference");

void BM_MipmappedRead(benchmark::State& state) {
    SamplerBinding binding;
    binding.texture = randomTexture(512, true);
    binding.state.magFilter = binding.state.minFilter = D3DTEXF_LINEAR;
    binding.state.mipFilter = D3DTEXF_LINEAR;
    const bool reference = state.range(0) != 0;
    alignas(64) float out[4 * batchLanes];
    // Neighbouring pixels lie 3 texels apart, and log2(3) is about 1.58, so the linear mip filter
    // blends levels 1 and 2. Coordinates reach almost 3.0, which is why this read needs wrapping.
    walkTarget(state, 3.0f, [&](const float* u, const float* v) {
        sampleTexture(binding, u, v, nullptr, platform::shader::allLanes, reference, out);
        benchmark::DoNotOptimize(out);
    });
}
BENCHMARK(BM_MipmappedRead)->Arg(0)->Arg(1)->ArgName("reference");

void BM_ModulateStage(benchmark::State& state) {
    PixelState pixels;
    pixels.samplers[0].texture = randomTexture(512, false);
    pixels.samplers[0].state.magFilter = pixels.samplers[0].state.minFilter = D3DTEXF_LINEAR;
    pixels.stages[0] = {
        D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0};
    alignas(64) float diffuse[4 * batchLanes], coords[2 * batchLanes], out[4 * batchLanes];
    for (float& d : diffuse) d = 0.75f;
    StageInputs inputs;
    inputs.diffuse = diffuse;
    inputs.texCoords[0] = coords;
    const bool reference = state.range(0) != 0;
    walkTarget(state, 1.0f, [&](const float* u, const float* v) {
        // The stage inputs hold a pointer to coords, set before the walk, so each batch is copied
        // there: the u row first, then the v row.
        std::copy(u, u + batchLanes, coords);
        std::copy(v, v + batchLanes, coords + batchLanes);
        runTextureStages(pixels, inputs, platform::shader::allLanes, reference, out);
        benchmark::DoNotOptimize(out);
    });
}
BENCHMARK(BM_ModulateStage)->Arg(0)->Arg(1)->ArgName("reference");

}  // namespace

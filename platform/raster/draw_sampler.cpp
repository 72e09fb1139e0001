// The samplers the pixel stage hands to pixel programs: a draw's sampler
// slots, each worked out once per draw and bound to its kernel, and a plain
// binding of a state's samplers.
#include "platform/raster/internal/sampling.h"

namespace platform::raster {
namespace {

using namespace sampling;

// Used for a slot outside 0..maxSamplers - 1 or a draw without a state, so the sampling code below
// gets a binding either way.
const SamplerBinding unboundSampler{};

}  // namespace

// Clearing the known flags is enough: sampleChannels refills a slot before it reads the rest. Only
// the state's address is kept, so the state must stay alive while sampling goes on, and a change
// to its samplers needs a new bind.
void DrawSampler::bind(const PixelState* state, bool reference) {
    state_ = state;
    reference_ = reference;
    for (Slot& slot : slots_) slot.known = false;
}

void DrawSampler::sample(int slot, const float* u, const float* v, const float* lod, shader::LaneMask lanes,
                         float* out) {
    sampleChannels(slot, u, v, lod, lanes, 0xfu, out);
}

void DrawSampler::sampleChannels(int slot, const float* u, const float* v, const float* lod, shader::LaneMask lanes,
                                 unsigned channels, float* out) {
    const bool bound = state_ && slot >= 0 && slot < maxSamplers;
    const SamplerBinding& binding = bound ? state_->samplers[static_cast<std::size_t>(slot)] : unboundSampler;
    // An explicit lod, reference mode or a texture that isn't flat bypasses the cache. A binding
    // without a texture goes on, and is cached with no levels.
    if (!bound || reference_ || lod || (binding.texture && binding.texture->kind != TextureKind::Flat)) {
        sampleTexture(binding, u, v, lod, lanes, reference_, out, channels);
        return;
    }
    Slot& cached = slots_[static_cast<std::size_t>(slot)];
    if (!cached.known) {
        // sampleTexture's first choice, made once: one plan for the batch
        // and a kernel for its level.
        cached.known = true;
        // The slot may still hold an earlier draw's kernel. Null stays as the mark for the
        // per-quad path when no single kernel fits.
        cached.kernel = nullptr;
        std::array<LevelView, maxLevels>& views = cached.views;
        const int levelCount = binding.texture ? viewLevels(*binding.texture, views) : 0;
        cached.levelCount = levelCount;
        const SamplerState& state = binding.state;
        // One plan can serve the whole draw only if lod decides nothing: no mip filter picks a
        // level, and magnification and minification agree on linear. Linear mag with point min,
        // for example, leaves the kernel null.
        if (levelCount > 0 && state.mipFilter == D3DTEXF_NONE &&
            isLinear(state.magFilter) == isLinear(state.minFilter)) {
            const LanePlan plan = planLane(state, levelCount, 0.0f);
            {
                const LevelView& level = views[static_cast<std::size_t>(plan.level)];
                if (const FastKernel kernel = plan.linear ? fastKernel(level, state) : pointKernel(level, state)) {
                    // A function pointer may be stored as another function pointer type, but must
                    // be cast back before the call, as the last line does.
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
        // Levels chosen per quad: the views are the draw's, taken once.
        sampleViews(cached.views, cached.levelCount, binding.state, u, v, lod, lanes, reference_, out, channels);
        return;
    }
    // The kernel gets no lane mask, so it can't tell live lanes from dead ones.
    const LevelView level{cached.data, cached.width, cached.height, cached.pitch, cached.layout};
    reinterpret_cast<FastKernel>(cached.kernel)(level, u, v, out, channels);
}

void DrawSampler::read(int slot, const shader::BatchTextureRead& r, shader::LaneMask lanes, unsigned channels,
                       float* out) {
    // Reads take the binding straight from the state and leave the cached slots alone.
    const bool bound = state_ && slot >= 0 && slot < maxSamplers;
    readTexture(bound ? state_->samplers[static_cast<std::size_t>(slot)] : unboundSampler, r, lanes, reference_, out,
                channels);
}

void StateSampler::read(int slot, const shader::BatchTextureRead& r, shader::LaneMask lanes, unsigned channels,
                        float* out) {
    const SamplerBinding& binding = (slot >= 0 && slot < maxSamplers) ? state_.samplers[slot] : unboundSampler;
    readTexture(binding, r, lanes, reference_, out, channels);
}

void StateSampler::sample(int slot, const float* u, const float* v, const float* lod, shader::LaneMask lanes,
                          float* out) {
    const SamplerBinding& binding = (slot >= 0 && slot < maxSamplers) ? state_.samplers[slot] : unboundSampler;
    sampleTexture(binding, u, v, lod, lanes, reference_, out);
}

}  // namespace platform::raster

// Copies of the texture levels a draw both samples and draws into.
#include "platform/raster/internal/engine_queue.h"

#include <algorithm>
#include <utility>

namespace platform::raster::detail {

namespace {

// Gives a draw that reads from its own colour or depth target private copies to read instead.
// samplesOwnTarget tells whether any bound texture has a level that is a current target, and
// withTargetSnapshots returns a pixel state whose samplers point at copies. Targets are matched by
// image pointer, not by content.
bool isTarget(const PixelState& ps, const ImagePtr& level) {
    return level && (level == ps.colorTarget || (ps.depthTarget && level == ps.depthTarget));
}

bool samplesTarget(const PixelState& ps, const SamplerBinding& binding) {
    if (!binding.texture) return false;
    for (const ImagePtr& level : binding.texture->levels)
        if (isTarget(ps, level)) return true;
    return false;
}

}  // namespace

bool samplesOwnTarget(const PixelState& ps) {
    for (const SamplerBinding& binding : ps.samplers)
        if (samplesTarget(ps, binding)) return true;
    return false;
}

// Only the samplers change: colorTarget and depthTarget in the result still name the original
// images, so the draw writes there while it reads the copies.
PixelState withTargetSnapshots(const PixelState& ps) {
    PixelState out = ps;
    // One copy per target and per texture, however many samplers share them.
    std::vector<std::pair<const Image*, ImagePtr>> images;
    // The raw pointer keys stay valid throughout because ps keeps its own references to the
    // original textures.
    std::vector<std::pair<const Texture*, TexturePtr>> textures;
    for (SamplerBinding& binding : out.samplers) {
        if (!samplesTarget(ps, binding)) continue;
        const Texture* original = binding.texture.get();
        auto done = std::find_if(textures.begin(), textures.end(), [&](const auto& t) { return t.first == original; });
        if (done != textures.end()) {
            binding.texture = done->second;
            continue;
        }
        // Copies the texture object but still shares its level images; the loop below replaces
        // just the levels that are targets, so the other levels cost no pixel copy.
        auto copy = std::make_shared<Texture>(*original);
        for (ImagePtr& level : copy->levels) {
            if (!isTarget(ps, level)) continue;
            auto made =
                std::find_if(images.begin(), images.end(), [&](const auto& i) { return i.first == level.get(); });
            if (made == images.end())
                made = images.insert(images.end(), {level.get(), std::make_shared<Image>(*level)});
            level = made->second;
        }
        textures.emplace_back(original, copy);
        binding.texture = std::move(copy);
    }
    return out;
}

}  // namespace platform::raster::detail

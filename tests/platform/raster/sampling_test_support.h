// Small textures and batches for the sampling and texture stage tests.
#pragma once

#include "platform/raster/raster.h"
#include "platform/raster/texel_formats.h"
#include "platform/raster/texture_stages.h"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace sampling_test {

using namespace platform::raster;
using platform::shader::batchLanes;
using platform::shader::LaneMask;

using Rows = std::array<float, 4 * batchLanes>;
using Lanes = std::array<float, batchLanes>;

// The callback gets (x, y) and returns an ARGB colour whatever the format; writeColor() stores it
// in the image's own format.
inline ImagePtr filledImage(D3DFORMAT format, int width, int height,
                            const std::function<std::uint32_t(int, int)>& color) {
    ImagePtr image = makeImage(format, width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) writeColor(*image, x, y, color(x, y));
    return image;
}

// Entry 0 is the finest level. The list is taken as it comes, so tests can pass an empty list or
// null levels.
inline TexturePtr textureOf(std::vector<ImagePtr> levels) {
    auto texture = std::make_shared<Texture>();
    texture->levels = std::move(levels);
    return texture;
}

// The colour of texel (x, y) of the index texture: red x * 85, green y * 85,
// blue a different value for every texel.
inline std::uint32_t indexColor(int x, int y) {
    // 3 * 85 = 255, so x and y must stay within 0 to 3. Texel (2, 1) is 0xffaa5560.
    return 0xff000000u | (static_cast<std::uint32_t>(x * 85) << 16) | (static_cast<std::uint32_t>(y * 85) << 8) |
           static_cast<std::uint32_t>(16 * (x + 4 * y));
}

// Takes ARGB but returns red, green, blue, alpha, the order of the rows in Rows.
inline std::array<float, 4> decoded(std::uint32_t argb) {
    return {((argb >> 16) & 0xff) / 255.0f, ((argb >> 8) & 0xff) / 255.0f, (argb & 0xff) / 255.0f,
            (argb >> 24) / 255.0f};
}

// Channel c of lane l is at out[c * batchLanes + l]. The output starts at zero.
inline Rows sample(const SamplerBinding& binding, const Lanes& u, const Lanes& v, const float* lod = nullptr,
                   LaneMask lanes = platform::shader::allLanes, bool reference = false) {
    Rows out{};
    sampleTexture(binding, u.data(), v.data(), lod, lanes, reference, out.data());
    return out;
}

inline Lanes same(float value) {
    Lanes lanes;
    lanes.fill(value);
    return lanes;
}

}  // namespace sampling_test

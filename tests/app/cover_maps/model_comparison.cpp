// The sample of texels and the comparison tally.
#include "model_comparison.h"

#include <sstream>

using cover_model::kMapSize;

// Checks one channel of a device-built map against the scalar model at 64 texels per direction.
// The source image is first reduced to heights in the same row order; each add() then samples
// positions for its direction, computes both bytes and adds to running tallies, so one object can
// cover many maps.
cover_model::HeightImage heightsOf(const SurfacePixels& source) {
    cover_model::HeightImage image;
    image.red.reserve(source.words.size());
    for (std::uint32_t word : source.words) image.red.push_back(channelOf(word, 0));
    return image;
}

std::vector<std::pair<int, int>> sampleTexels(int k) {
    constexpr int last = kMapSize - 1;
    std::vector<std::pair<int, int>> texels = {{0, 0}, {last, 0}, {0, last}, {last, last}};
    // The seed depends only on k, so a failing texel comes up again on the next run.
    std::uint32_t state = 0x9e3779b9u * static_cast<std::uint32_t>(k + 1);
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<int>((state >> 8) % kMapSize);
    };
    // Four corners and twelve edge texels exercise clamped reads; the remaining 48 fall anywhere.
    for (int i = 0; i < 3; ++i) {
        texels.push_back({next(), 0});
        texels.push_back({next(), last});
        texels.push_back({0, next()});
        texels.push_back({last, next()});
    }
    while (texels.size() < 64) texels.push_back({next(), next()});
    return texels;
}

void ModelComparison::add(const cover_model::HeightImage& heights, int k, const SurfacePixels& image, int c) {
    std::ostringstream text;
    for (const auto& [x, y] : sampleTexels(k)) {
        const std::uint8_t expected = cover_model::coverByte(heights, x, y, k, steps);
        const std::uint8_t actual = channelOf(image.at(static_cast<UINT>(x), static_cast<UINT>(y)), c);
        ++compared;
        dark += expected == 0;
        partial += expected > 0 && expected < 255;
        lit += expected == 255;
        // The increment runs for every mismatch, while text stops after twelve.
        if (actual != expected && ++mismatches <= 12)
            text << "  direction " << k << " texel (" << x << "," << y << "): device " << int(actual) << ", model "
                 << int(expected) << "\n";
    }
    firstMismatches += text.str();
}

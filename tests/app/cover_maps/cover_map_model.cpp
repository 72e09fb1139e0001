// The cover-map model's arithmetic. Every expression is written in the order
// the device evaluates it; the target is built without contraction into fused
// multiply-adds, so each product and sum is rounded on its own, as there.
#include "cover_map_model.h"

#include <algorithm>
#include <cmath>

namespace cover_model {
namespace {

// floor(x) and x - floor(x); the floor of a float of this size is exact.
int floorAndFraction(float x, float& fraction) {
    const float whole = std::floor(x);
    fraction = x - whole;
    return static_cast<int>(whole);
}

int clampTexel(int i) { return std::clamp(i, 0, kMapSize - 1); }

}  // namespace

std::array<float, 2> direction(int k) {
    const float pi = 3.141592654f;
    const float theta = static_cast<float>(k) * pi / 16.0f;
    return {static_cast<float>(std::cos(static_cast<double>(theta))),
            static_cast<float>(std::sin(static_cast<double>(theta)))};
}

float rayHeight(int j) { return static_cast<float>(j + j) / 512.0f + 0.0001f; }

float sampleHeight(const HeightImage& image, float u, float v) {
    const float size = static_cast<float>(kMapSize);
    float ax, ay;
    const int ix = floorAndFraction(u * size - 0.5f, ax);
    const int iy = floorAndFraction(v * size - 0.5f, ay);
    const int x0 = clampTexel(ix), x1 = clampTexel(ix + 1);
    const int y0 = clampTexel(iy), y1 = clampTexel(iy + 1);
    const float t00 = image.at(x0, y0), t10 = image.at(x1, y0);
    const float t01 = image.at(x0, y1), t11 = image.at(x1, y1);
    const float top = t00 * (1.0f - ax) + t10 * ax;
    const float bottom = t01 * (1.0f - ax) + t11 * ax;
    return (top * (1.0f - ay) + bottom * ay) / 255.0f;
}

float rayStep(const HeightImage& image, float u, float v, float h0, float du, float dv, float height) {
    // The compiled pixel program's order: the offset added to each
    // coordinate, h0 subtracted before the ray height, then the scale.
    const float h = sampleHeight(image, u + du, v + dv);
    const float shade = 1.0f - ((h - h0) - height) * 16.0f;
    return std::clamp(shade, 0.0f, 1.0f);
}

std::uint8_t multiplyInto(std::uint8_t dst, float factor) {
    const float product = static_cast<float>(dst) / 255.0f * factor;
    const float scaled = std::clamp(product, 0.0f, 1.0f) * 255.0f;
    return static_cast<std::uint8_t>(std::lround(scaled));
}

std::vector<int> allSteps() {
    std::vector<int> steps;
    for (int j = 1; j <= kSteps; ++j) steps.push_back(j);
    return steps;
}

std::uint8_t coverByte(const HeightImage& image, int x, int y, int k, std::span<const int> steps) {
    // Interpolation is exact for this quad: its corners snap to whole pixels,
    // so the u plane is 0 + x / 512 (and v likewise) with 1/w constant at 1,
    // and pixel centre (x, y) gets (x / 512, y / 512) with no rounding at all.
    const float u = static_cast<float>(x) / 512.0f;
    const float v = static_cast<float>(y) / 512.0f;
    const std::array<float, 2> dir = direction(k);
    const float h0 = sampleHeight(image, u, v);
    std::uint8_t channel = 255;
    for (const int j : steps) {
        const float du = static_cast<float>(j) * dir[0] / 512.0f;
        const float dv = static_cast<float>(j) * dir[1] / 512.0f;
        channel = multiplyInto(channel, rayStep(image, u, v, h0, du, dv, rayHeight(j)));
    }
    return channel;
}

std::uint8_t coverByte(const HeightImage& image, int x, int y, int k) { return coverByte(image, x, y, k, allSteps()); }

}  // namespace cover_model

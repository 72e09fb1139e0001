// An independent scalar model of the cover maps: what the ray pass of the
// program's effect leaves in one channel of a cover map at one texel, worked
// out in the same single-precision operations, in the same order, as the
// software device performs them, and rounded to 8 bits after every step.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace cover_model {

inline constexpr int kMapSize = 512;
inline constexpr int kDirections = 32;
inline constexpr int kSteps = 511;

// The red channel of the source image, row by row (kMapSize x kMapSize).
struct HeightImage {
    std::vector<std::uint8_t> red;
    std::uint8_t at(int x, int y) const {
        return red[static_cast<std::size_t>(y) * kMapSize + static_cast<std::size_t>(x)];
    }
};

// (cos θk, sin θk) for θk = k·π/16: the angle in single precision from π
// rounded to a float, cosine and sine in double precision, stored as floats.
std::array<float, 2> direction(int k);

// The ray height of step j: 2j / 512 + 0.0001, rounded to float.
float rayHeight(int j);

// A bilinear read with clamp addressing at (u, v): texel centres at
// (i + 0.5) / size, the four stored bytes blended and then scaled by 1/255.
float sampleHeight(const HeightImage& image, float u, float v);

// The ray pass's output at texture coordinate (u, v) for one step, given the
// height h0 read at (u, v): saturate(1 - ((h - h0) - rayHeight) * 16).
float rayStep(const HeightImage& image, float u, float v, float h0, float du, float dv, float height);

// One draw's multiplicative blend into an 8-bit channel: dst / 255 * factor,
// clamped, scaled by 255 and rounded half away from zero.
std::uint8_t multiplyInto(std::uint8_t dst, float factor);

// The steps the scene draws for each direction, 1 to kSteps in order.
std::vector<int> allSteps();

// The channel byte of direction k at pixel (x, y) after the draws of the
// given steps in their order, starting from the clear's 255.
std::uint8_t coverByte(const HeightImage& image, int x, int y, int k, std::span<const int> steps);

// The same after all kSteps draws, as the scene leaves it.
std::uint8_t coverByte(const HeightImage& image, int x, int y, int k);

}  // namespace cover_model

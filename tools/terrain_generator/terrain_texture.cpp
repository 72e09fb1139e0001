// Painting the texture: each texel's colour is a blend chosen by the ground's
// height, its slope and the crater, with a little noise so flat areas are not
// flat colour. Slopes come from heights sampled one texel apart.
#include "tools/terrain_generator/terrain_texture.h"

#include <algorithm>
#include <cmath>

#include "tools/terrain_generator/value_noise.h"

namespace terrain {

namespace {

struct Colour {
    double r = 0.0, g = 0.0, b = 0.0;
};

constexpr Colour kLowGrass{0.28, 0.41, 0.17};
constexpr Colour kHighGrass{0.43, 0.48, 0.24};
constexpr Colour kEarth{0.50, 0.41, 0.29};
constexpr Colour kRock{0.50, 0.47, 0.44};
constexpr Colour kDarkRock{0.34, 0.32, 0.31};
constexpr Colour kSnow{0.94, 0.95, 0.97};
constexpr Colour kAsh{0.17, 0.155, 0.145};
constexpr std::uint64_t kTextureSeed = 0x5eed7e47ULL;

Colour mixColour(const Colour& a, const Colour& b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

double smoothStep(double low, double high, double value) {
    const double t = std::clamp((value - low) / (high - low), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

std::uint8_t toByte(double value) { return static_cast<std::uint8_t>(std::clamp(value, 0.0, 1.0) * 255.0 + 0.5); }

Colour groundColour(const TerrainShape& shape, double x, double z, double height, double slope) {
    const double grain = fractalNoise(6.0 * x, 6.0 * z, 3, kTextureSeed);
    const double patches = fractalNoise(1.2 * x, 1.2 * z, 4, kTextureSeed + 7);

    Colour colour = mixColour(kLowGrass, kHighGrass, smoothStep(-0.2, 0.6, 0.6 * height + 0.5 * patches));
    colour = mixColour(colour, kEarth, 0.6 * smoothStep(0.2, 0.7, patches + 0.3 * height));
    // Rock breaks through where the slope is too steep to hold soil; the noise
    // makes the boundary ragged rather than a contour line.
    const Colour rock = mixColour(kRock, kDarkRock, smoothStep(-0.3, 0.5, grain));
    const double steepRock = smoothStep(0.7, 1.5, slope + 0.5 * patches + 0.2 * grain);
    const double highRock = smoothStep(0.7, 1.0, height + 0.2 * patches);
    const double rockiness = std::max(steepRock, highRock);
    colour = mixColour(colour, rock, rockiness);
    // Snow settles on the high tops but slides off the steepest faces.
    const double snow =
        smoothStep(0.95, 1.15, height + 0.15 * patches + 0.1 * grain) * (1.0 - smoothStep(1.3, 2.0, slope));
    colour = mixColour(colour, kSnow, snow);
    colour = mixColour(colour, kAsh, 0.85 * smoothStep(0.0, 0.6, shape.craterInterior(x, z)));

    const double variation = 1.0 + 0.07 * grain;
    return {colour.r * variation, colour.g * variation, colour.b * variation};
}

}  // namespace

double texelGroundX(int column, int size) {
    return -TerrainShape::kHalfSpan + 2.0 * TerrainShape::kHalfSpan * (column + 0.5) / size;
}

double texelGroundZ(int row, int size) { return texelGroundX(row, size); }

RgbImage paintTerrain(const TerrainShape& shape, int size) {
    // Heights with a one-texel border, so every texel has neighbours for its slope.
    const int bordered = size + 2;
    std::vector<double> heights;
    heights.reserve(static_cast<std::size_t>(bordered) * static_cast<std::size_t>(bordered));
    for (int row = -1; row <= size; ++row) {
        for (int column = -1; column <= size; ++column)
            heights.push_back(shape.height(texelGroundX(column, size), texelGroundZ(row, size)));
    }
    const auto heightAt = [&](int column, int row) {
        return heights[static_cast<std::size_t>(row + 1) * static_cast<std::size_t>(bordered) +
                       static_cast<std::size_t>(column + 1)];
    };

    RgbImage image;
    image.width = size;
    image.height = size;
    image.pixels.reserve(static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * 3);
    const double texel = 2.0 * TerrainShape::kHalfSpan / size;
    for (int row = 0; row < size; ++row) {
        for (int column = 0; column < size; ++column) {
            const double slopeX = (heightAt(column + 1, row) - heightAt(column - 1, row)) / (2.0 * texel);
            const double slopeZ = (heightAt(column, row + 1) - heightAt(column, row - 1)) / (2.0 * texel);
            const double slope = std::sqrt(slopeX * slopeX + slopeZ * slopeZ);
            const Colour colour =
                groundColour(shape, texelGroundX(column, size), texelGroundZ(row, size), heightAt(column, row), slope);
            image.pixels.push_back(toByte(colour.r));
            image.pixels.push_back(toByte(colour.g));
            image.pixels.push_back(toByte(colour.b));
        }
    }
    return image;
}

}  // namespace terrain

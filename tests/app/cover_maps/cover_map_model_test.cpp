// The scalar model on images small enough to follow by hand, so that a fault
// in the model is not mistaken for one in the device.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "cover_map_model.h"

namespace {

using cover_model::kMapSize;

cover_model::HeightImage flatImage(std::uint8_t height) {
    return {std::vector<std::uint8_t>(static_cast<std::size_t>(kMapSize) * kMapSize, height)};
}

// Height 255 from column `wallX` on, 0 before it.
cover_model::HeightImage wallImage(int wallX) {
    cover_model::HeightImage image = flatImage(0);
    for (int y = 0; y < kMapSize; ++y)
        for (int x = wallX; x < kMapSize; ++x) image.red[static_cast<std::size_t>(y) * kMapSize + x] = 255;
    return image;
}

TEST(CoverMapModel, BilinearReadsHitTexelCentresAndClampAtTheEdges) {
    cover_model::HeightImage image = flatImage(0);
    image.red[0] = 51;              // texel (0, 0)
    image.red[1] = 153;             // texel (1, 0)
    image.red[kMapSize - 1] = 255;  // texel (511, 0)
    const float texel = 1.0f / kMapSize;
    struct Case {
        float u, v, expected;
    } cases[] = {
        {0.5f * texel, 0.5f * texel, 51.0f / 255.0f},   // a centre: the texel itself
        {1.0f * texel, 0.5f * texel, 102.0f / 255.0f},  // halfway between two centres
        {0.0f, 0.0f, 51.0f / 255.0f},                   // left of the first centre: clamped
        {1.0f, 0.0f, 255.0f / 255.0f},                  // right of the last centre: clamped
        {-3.0f, -3.0f, 51.0f / 255.0f},                 // far outside: still the corner
        {0.5f * texel, 1.0f * texel, 25.5f / 255.0f},   // halfway down to a zero row
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(cover_model::sampleHeight(image, c.u, c.v), c.expected) << "at (" << c.u << "," << c.v << ")";
}

TEST(CoverMapModel, BlendMultipliesAndRoundsHalfAwayFromZero) {
    struct Case {
        std::uint8_t dst;
        float factor;
        std::uint8_t expected;
    } cases[] = {{255, 1.0f, 255}, {255, 0.0f, 0}, {255, 0.5f, 128}, {200, 0.25f, 50}, {0, 1.0f, 0}, {17, 1.0f, 17}};
    for (const Case& c : cases)
        EXPECT_EQ(cover_model::multiplyInto(c.dst, c.factor), c.expected) << int(c.dst) << " * " << c.factor;
}

TEST(CoverMapModel, StepsAndDirectionsFollowTheirRules) {
    EXPECT_EQ(cover_model::rayHeight(1), 2.0f / 512.0f + 0.0001f);
    EXPECT_EQ(cover_model::rayHeight(256), 1.0f + 0.0001f);
    EXPECT_EQ(cover_model::direction(0)[0], 1.0f);
    EXPECT_EQ(cover_model::direction(0)[1], 0.0f);
    EXPECT_EQ(cover_model::direction(8)[1], 1.0f);
    EXPECT_LT(std::abs(cover_model::direction(8)[0]), 1e-7f);
    EXPECT_EQ(cover_model::direction(16)[0], -1.0f);
}

TEST(CoverMapModel, AWallShadowsOnlyTheTexelsThatLookAtIt) {
    const cover_model::HeightImage flat = flatImage(90);
    EXPECT_EQ(cover_model::coverByte(flat, 200, 200, 0), 255) << "nothing rises above a flat terrain's rays";
    const cover_model::HeightImage wall = wallImage(300);
    struct Case {
        int x, y, k;
        std::uint8_t expected;
    } cases[] = {
        {100, 250, 0, 0},     // looks along +x at a wall it cannot see over
        {100, 250, 16, 255},  // looks away from it
        {100, 250, 8, 255},   // looks along +y, beside it
        {400, 250, 0, 255},   // stands on it
    };
    for (const Case& c : cases)
        EXPECT_EQ(cover_model::coverByte(wall, c.x, c.y, c.k), c.expected)
            << "texel (" << c.x << "," << c.y << ") direction " << c.k;
}

TEST(CoverMapModel, OnlyTheStepsDrawnShadeATexel) {
    // From texel 100 along +x, the ray of step 201 is the first to read the
    // wall at 300, and the one of step 256 already passes over its top.
    const cover_model::HeightImage wall = wallImage(300);
    std::vector<int> beforeTheWall;
    for (int j = 1; j <= 200; ++j) beforeTheWall.push_back(j);
    struct Case {
        std::vector<int> steps;
        std::uint8_t expected;
    } cases[] = {
        {{}, 255},  // no draw keeps the clear
        {beforeTheWall, 255},
        {{201}, 0},
        {{256}, 255},
        {{1, 256, 201}, 0},
        {cover_model::allSteps(), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cover_model::coverByte(wall, 100, 250, 0, c.steps), c.expected)
            << c.steps.size() << " steps, the first " << (c.steps.empty() ? 0 : c.steps.front());
}

}  // namespace

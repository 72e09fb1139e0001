// The terrain texture: its size and determinism, the PNG round trip, and
// colours that follow the ground: green lowlands, a dark crater floor, a
// white top on the highest peak, at the texels that lie over them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "tools/terrain_generator/png_image.h"
#include "tools/terrain_generator/terrain_shape.h"
#include "tools/terrain_generator/terrain_texture.h"

namespace terrain {
namespace {

// Checks the painted terrain picture against the shape it was painted from, then the PNG encoder
// and decoder on small images made by hand. The shape and the picture are each built on first use
// and kept for the whole run, so the tests share them and can run in any order. The colour tests
// go from a ground position to a texel, or from a texel to its ground position, and compare the
// colour with what the shape reports at that place.
const TerrainShape& shape() {
    static const TerrainShape instance = TerrainShape::standard();
    return instance;
}

// The initialiser calls shape(), so the shape is complete before painting starts, whichever of the
// two a test asks for first.
const RgbImage& texture() {
    static const RgbImage instance = paintTerrain(shape(), kTextureSize);
    return instance;
}

// The texel whose centre is nearest the ground point.
const std::uint8_t* texelOver(double x, double z) {
    const auto index = [](double ground) {
        const double unit = (ground + TerrainShape::kHalfSpan) / (2.0 * TerrainShape::kHalfSpan);
        // Ground 0 gives unit 0.5 and the middle index; the far edge gives unit 1.0 and index
        // kTextureSize, one past the last, which the clamp brings back.
        return std::clamp(static_cast<int>(unit * kTextureSize), 0, kTextureSize - 1);
    };
    return texture().pixel(index(x), index(z));
}

double brightness(const std::uint8_t* rgb) { return (rgb[0] + rgb[1] + rgb[2]) / 3.0; }

TEST(TerrainTexture, IsSquareAndTheSameEveryTime) {
    EXPECT_EQ(texture().width, kTextureSize);
    EXPECT_EQ(texture().height, kTextureSize);
    ASSERT_EQ(texture().pixels.size(), static_cast<std::size_t>(kTextureSize) * kTextureSize * 3);
    // Both the shape and the picture are made anew here, so a result that depended on earlier
    // calls would differ from the shared one.
    EXPECT_EQ(paintTerrain(TerrainShape::standard(), kTextureSize).pixels, texture().pixels);
}

TEST(TerrainTexture, TexelCentresSitHalfATexelIn) {
    // Four texels across a ground from -4 to 4 are 2 units wide, which puts their centres at -3,
    // -1, 1 and 3.
    EXPECT_DOUBLE_EQ(texelGroundX(0, 4), -3.0);
    EXPECT_DOUBLE_EQ(texelGroundX(3, 4), 3.0);
    EXPECT_DOUBLE_EQ(texelGroundZ(1, 4), -1.0);
}

TEST(TerrainTexture, LowFlatGroundIsMostlyGreen) {
    int flat = 0, green = 0;
    for (int row = 0; row < kTextureSize; row += 4) {
        for (int column = 0; column < kTextureSize; column += 4) {
            const double x = texelGroundX(column, kTextureSize), z = texelGroundZ(row, kTextureSize);
            const double h = shape().height(x, z);
            if (h > 0.25 || shape().craterInterior(x, z) > 0.0) continue;
            const double e = 0.02;
            // Central differences along x and z over a distance of 0.04: a rise of 0.008 across it
            // is a slope of 0.2, the limit below.
            const double slope = std::hypot(shape().height(x + e, z) - shape().height(x - e, z),
                                            shape().height(x, z + e) - shape().height(x, z - e)) /
                                 (2 * e);
            if (slope > 0.2) continue;
            ++flat;
            const std::uint8_t* rgb = texture().pixel(column, row);
            if (rgb[1] > rgb[0] && rgb[1] > rgb[2]) ++green;
        }
    }
    // Too few samples would make the share of green ones meaningless, so the test stops here in
    // that case.
    ASSERT_GT(flat, 1000);
    EXPECT_GT(green, flat * 8 / 10);
}

TEST(TerrainTexture, CraterFloorIsDarkAndTheHighestPeakIsWhite) {
    // The ground just beyond the crater's outer flank, sampled round a square.
    const Crater& crater = shape().crater();
    const double reach = 2.2 * crater.radius;
    double around = 0.0;
    int samples = 0;
    for (int k = -4; k <= 4; ++k) {
        const double along = reach * k / 4.0;
        // One step along all four sides at once: 9 steps give 36 samples, with each corner of the
        // square taken twice.
        for (const auto& [x, z] :
             {std::pair{along, -reach}, std::pair{along, reach}, std::pair{-reach, along}, std::pair{reach, along}}) {
            around += brightness(texelOver(crater.x + x, crater.z + z));
            ++samples;
        }
    }
    around /= samples;
    // The limit is relative to the surroundings, so it holds for a lighter or darker palette as
    // long as the contrast stays.
    EXPECT_LT(brightness(texelOver(crater.x, crater.z)), 0.6 * around);

    const Peak& tallest = *std::max_element(shape().peaks().begin(), shape().peaks().end(),
                                            [](const Peak& a, const Peak& b) { return a.height < b.height; });
    const std::uint8_t* top = texelOver(tallest.x, tallest.z);
    // The weakest channel has to pass 200; a bright but coloured texel would fail.
    EXPECT_GT(*std::min_element(top, top + 3), 200);
}

TEST(PngImage, RoundTripsThePixels) {
    RgbImage small;
    small.width = 4;
    small.height = 3;
    // 36 bytes from 0 to 245, all different, so swapped channels, columns or rows would show in
    // the comparison.
    for (int i = 0; i < 4 * 3 * 3; ++i) small.pixels.push_back(static_cast<std::uint8_t>(i * 7));
    const std::vector<std::uint8_t> bytes = encodePng(small);
    ASSERT_FALSE(bytes.empty());
    const std::optional<RgbImage> decoded = decodePng(bytes);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->width, 4);
    EXPECT_EQ(decoded->height, 3);
    EXPECT_EQ(decoded->pixels, small.pixels);
    EXPECT_EQ(encodePng(small), bytes);
}

TEST(PngImage, RefusesWhatIsNotAnImage) {
    RgbImage wrongSize;
    wrongSize.width = 4;
    wrongSize.height = 4;
    // A 4 by 4 image needs 48 bytes; with 10 the encoder must return nothing.
    wrongSize.pixels.resize(10);
    EXPECT_TRUE(encodePng(wrongSize).empty());
    const std::vector<std::uint8_t> notPng = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'};
    EXPECT_FALSE(decodePng(notPng).has_value());
    RgbImage one;
    one.width = 2;
    one.height = 2;
    one.pixels.assign(12, 128);
    std::vector<std::uint8_t> truncated = encodePng(one);
    // Half of more than 20 bytes still holds the 8-byte PNG signature, so the refusal has to come
    // from what is cut off after it.
    ASSERT_GT(truncated.size(), 20u);
    truncated.resize(truncated.size() / 2);
    EXPECT_FALSE(decodePng(truncated).has_value());
}

}  // namespace
}  // namespace terrain

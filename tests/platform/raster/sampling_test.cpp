// Texture sampling: addressing modes with point and bilinear filters on a 4x4
// texture, the texel-centre convention, mip level selection from quad
// differences and explicit levels, texel formats, and unusable textures.
// Every case runs through both the fast and the reference route.
#include "sampling_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

using namespace sampling_test;

// Used only in failure messages, so an unlisted mode prints as "?" instead of stopping the test.
const char* modeName(D3DTEXTUREADDRESS mode) {
    switch (mode) {
    case D3DTADDRESS_WRAP: return "wrap";
    case D3DTADDRESS_MIRROR: return "mirror";
    case D3DTADDRESS_CLAMP: return "clamp";
    case D3DTADDRESS_BORDER: return "border";
    case D3DTADDRESS_MIRRORONCE: return "mirroronce";
    default: return "?";
    }
}

// The channels are alpha 0x20, red 0x40, green 0x60 and blue 0x80, all different, so swapped
// channels show up. Index texture texels have alpha 0xff, so the border can't be mistaken for one
// of them.
constexpr std::uint32_t borderColor = 0x20406080u;

// The bool parameter goes unchanged into the last argument of sample(), which picks the route. The
// instantiation at the end of the file supplies both values, so a test added here runs twice and
// must hold for both routes.
class Sampling : public ::testing::TestWithParam<bool> {
protected:
    bool reference() const { return GetParam(); }

    // Builds a binding with a single 4x4 level. The filter is set for magnification and
    // minification alike, so the result does not depend on which of the two the sampler picks from
    // the coordinate differences.
    SamplerBinding indexTexture(D3DTEXTUREADDRESS mode, D3DTEXTUREFILTERTYPE filter) const {
        SamplerBinding binding;
        binding.texture = textureOf({filledImage(D3DFMT_A8R8G8B8, 4, 4, indexColor)});
        binding.state.addressU = binding.state.addressV = mode;
        binding.state.magFilter = binding.state.minFilter = filter;
        binding.state.borderColor = borderColor;
        return binding;
    }
};

// The colour of texel `i` along one axis of the index texture, the other
// coordinate at texel 1; -1 is the border.
std::array<float, 4> texelAlong(int i, bool alongU) {
    if (i < 0) return decoded(borderColor);
    // Index 1 on the other axis matches the fixed coordinate 0.375 the addressing tests use there:
    // 0.375 * 4 = 1.5, the centre of texel 1.
    return decoded(alongU ? indexColor(i, 1) : indexColor(1, i));
}

// Point sampling takes floor(coordinate * 4) and then applies the addressing mode to that index.
// Each row of the table states the texel that survives both steps.
TEST_P(Sampling, PointAddressingOnEachAxis) {
    struct Case {
        D3DTEXTUREADDRESS mode;
        float coordinate;
        int texel;  // -1: border
    };
    // Wrap at -2.3 gives floor(-9.2) = -10, which is 2 modulo 4. Mirror at 1.3 gives index 5,
    // reflected to 7 - 5 = 2. Mirroronce at -1.5 gives index -6, reflected once to 5 and then
    // clamped to 3. The pair 0.2499 and 0.25 sits on either side of the edge between texels 0 and
    // 1.
    const Case cases[] = {
        {D3DTADDRESS_WRAP, 0.125f, 0},     {D3DTADDRESS_WRAP, 0.0f, 0},        {D3DTADDRESS_WRAP, 0.2499f, 0},
        {D3DTADDRESS_WRAP, 0.25f, 1},      {D3DTADDRESS_WRAP, 0.99f, 3},       {D3DTADDRESS_WRAP, 1.0f, 0},
        {D3DTADDRESS_WRAP, -0.1f, 3},      {D3DTADDRESS_WRAP, -1.0f, 0},       {D3DTADDRESS_WRAP, 2.3f, 1},
        {D3DTADDRESS_WRAP, -2.3f, 2},      {D3DTADDRESS_MIRROR, 1.0f, 3},      {D3DTADDRESS_MIRROR, 1.3f, 2},
        {D3DTADDRESS_MIRROR, -0.1f, 0},    {D3DTADDRESS_MIRROR, -0.3f, 1},     {D3DTADDRESS_MIRROR, 2.1f, 0},
        {D3DTADDRESS_MIRROR, 1.9f, 0},     {D3DTADDRESS_CLAMP, -0.1f, 0},      {D3DTADDRESS_CLAMP, 1.0f, 3},
        {D3DTADDRESS_CLAMP, 5.0f, 3},      {D3DTADDRESS_CLAMP, -100.0f, 0},    {D3DTADDRESS_CLAMP, 0.6f, 2},
        {D3DTADDRESS_BORDER, -0.1f, -1},   {D3DTADDRESS_BORDER, 1.0f, -1},     {D3DTADDRESS_BORDER, 0.99f, 3},
        {D3DTADDRESS_BORDER, 0.0f, 0},     {D3DTADDRESS_MIRRORONCE, -0.3f, 1}, {D3DTADDRESS_MIRRORONCE, -1.5f, 3},
        {D3DTADDRESS_MIRRORONCE, 0.6f, 2}, {D3DTADDRESS_MIRRORONCE, 1.1f, 3},
    };
    for (const Case& c : cases) {
        const SamplerBinding binding = indexTexture(c.mode, D3DTEXF_POINT);
        // The same coordinate is tried on u and then on v, with the other axis held in range, so
        // an error on one axis cannot hide behind the other.
        for (bool alongU : {true, false}) {
            const Lanes along = same(c.coordinate), across = same(0.375f);
            const Rows out = alongU ? sample(binding, along, across, nullptr, platform::shader::allLanes, reference())
                                    : sample(binding, across, along, nullptr, platform::shader::allLanes, reference());
            const std::array<float, 4> expected = texelAlong(c.texel, alongU);
            // A point read returns one decoded texel with no blending, so the comparison is exact.
            // All lanes carry the same coordinates, and lane 5 stands for the batch.
            for (int ch = 0; ch < 4; ++ch)
                EXPECT_EQ(out[ch * batchLanes + 5], expected[ch])
                    << modeName(c.mode) << " at " << c.coordinate << (alongU ? " along u" : " along v");
        }
    }
}

// Bilinear filtering works at coordinate * 4 - 0.5. The floor of that is the first texel, the next
// index is the second, the fraction is the weight, and each index goes through the addressing mode
// on its own.
TEST_P(Sampling, BilinearAddressingOnEachAxis) {
    struct Case {
        D3DTEXTUREADDRESS mode;
        float coordinate;
        int first, second;  // texels weighted (1 - weight) and weight; -1: border
        float weight;
    };
    // Wrap at 0.90625 gives 3.625 - 0.5 = 3.125, so texels 3 and 4, where 4 wraps to 0 and weighs
    // 0.125. Border at -0.0625 gives -0.75, so the border and texel 0, with 0.25 on texel 0. Where
    // both entries name the same texel, as for clamp at -5, the weight has no effect on the
    // result.
    const Case cases[] = {
        {D3DTADDRESS_CLAMP, 0.125f, 0, 1, 0.0f},      {D3DTADDRESS_CLAMP, 0.25f, 0, 1, 0.5f},
        {D3DTADDRESS_CLAMP, 0.0f, 0, 0, 0.5f},        {D3DTADDRESS_CLAMP, 1.0f, 3, 3, 0.5f},
        {D3DTADDRESS_CLAMP, 0.5f, 1, 2, 0.5f},        {D3DTADDRESS_CLAMP, 0.1875f, 0, 1, 0.25f},
        {D3DTADDRESS_CLAMP, -5.0f, 0, 0, 0.5f},       {D3DTADDRESS_WRAP, 0.0f, 3, 0, 0.5f},
        {D3DTADDRESS_WRAP, 1.0f, 3, 0, 0.5f},         {D3DTADDRESS_WRAP, 1.125f, 0, 1, 0.0f},
        {D3DTADDRESS_WRAP, -0.8125f, 0, 1, 0.25f},    {D3DTADDRESS_WRAP, 0.90625f, 3, 0, 0.125f},
        {D3DTADDRESS_MIRROR, 0.0f, 0, 0, 0.5f},       {D3DTADDRESS_MIRROR, 1.0f, 3, 3, 0.5f},
        {D3DTADDRESS_MIRROR, 1.25f, 3, 2, 0.5f},      {D3DTADDRESS_MIRROR, -0.25f, 1, 0, 0.5f},
        {D3DTADDRESS_BORDER, 0.0f, -1, 0, 0.5f},      {D3DTADDRESS_BORDER, 1.0f, 3, -1, 0.5f},
        {D3DTADDRESS_BORDER, 0.5f, 1, 2, 0.5f},       {D3DTADDRESS_BORDER, -0.0625f, -1, 0, 0.25f},
        {D3DTADDRESS_BORDER, -0.3f, -1, -1, 0.0f},    {D3DTADDRESS_BORDER, 1.3f, -1, -1, 0.0f},
        {D3DTADDRESS_MIRRORONCE, -0.25f, 1, 0, 0.5f}, {D3DTADDRESS_MIRRORONCE, -2.0f, 3, 3, 0.5f},
    };
    for (const Case& c : cases) {
        const SamplerBinding binding = indexTexture(c.mode, D3DTEXF_LINEAR);
        for (bool alongU : {true, false}) {
            // 0.375 is a texel centre, so the second axis has weight 0 and the result is a blend
            // of two texels, not four.
            const Lanes along = same(c.coordinate), across = same(0.375f);
            const Rows out = alongU ? sample(binding, along, across, nullptr, platform::shader::allLanes, reference())
                                    : sample(binding, across, along, nullptr, platform::shader::allLanes, reference());
            // Either end of the blend may be the border colour, which is mixed in like a texel,
            // alpha included.
            const std::array<float, 4> a = texelAlong(c.first, alongU), b = texelAlong(c.second, alongU);
            for (int ch = 0; ch < 4; ++ch)
                EXPECT_NEAR(out[ch * batchLanes + 9], a[ch] * (1.0f - c.weight) + b[ch] * c.weight, 1e-6f)
                    << modeName(c.mode) << " at " << c.coordinate << (alongU ? " along u" : " along v") << " ch " << ch;
        }
    }
}

TEST_P(Sampling, BilinearBetweenFourTexels) {
    // x = 0.25 * 4 - 0.5 = 0.5 between columns 0 and 1, y = 0.4375 * 4 - 0.5 =
    // 1.25 between rows 1 and 2.
    const SamplerBinding binding = indexTexture(D3DTADDRESS_CLAMP, D3DTEXF_LINEAR);
    const Rows out = sample(binding, same(0.25f), same(0.4375f), nullptr, platform::shader::allLanes, reference());
    // The first digit is the column offset and the second the row offset, so t10 is column 1 of
    // row 1 and t01 is column 0 of row 2.
    const auto t00 = decoded(indexColor(0, 1)), t10 = decoded(indexColor(1, 1));
    const auto t01 = decoded(indexColor(0, 2)), t11 = decoded(indexColor(1, 2));
    for (int ch = 0; ch < 4; ++ch) {
        // The rows weigh 0.75 and 0.25 because y is 1.25, and the columns 0.5 each. Red comes to
        // (0 + 1/3) / 2 = 1/6, and green to 0.75 * 1/3 + 0.25 * 2/3 = 5/12, so swapping the axes
        // would change both.
        const float expected = 0.75f * (0.5f * t00[ch] + 0.5f * t10[ch]) + 0.25f * (0.5f * t01[ch] + 0.5f * t11[ch]);
        EXPECT_NEAR(out[ch * batchLanes], expected, 1e-6f) << ch;
    }
}

// A 4x4 quad drawn with corners at -0.5 puts pixel (x, y) at texture
// coordinates ((x + 0.5) / 4, (y + 0.5) / 4): every pixel reads its texel
// alone, whatever the filter.
TEST_P(Sampling, PixelCentresOfAHalfTexelShiftedQuadReadTexelsExactly) {
    // The fixed seed makes every run use the same sixteen colours, so a failure can be repeated.
    std::mt19937 random(11);
    std::vector<std::uint32_t> colors(16);
    for (std::uint32_t& c : colors) c = static_cast<std::uint32_t>(random());
    // The linear filter must also match exactly. (x + 0.5) / 4 has no rounding error in binary, so
    // scaling back gives x with fraction 0, and the neighbour gets weight 0 even where it is the
    // border or a wrapped texel.
    for (D3DTEXTUREFILTERTYPE filter : {D3DTEXF_POINT, D3DTEXF_LINEAR}) {
        for (D3DTEXTUREADDRESS mode : {D3DTADDRESS_CLAMP, D3DTADDRESS_WRAP, D3DTADDRESS_MIRROR, D3DTADDRESS_BORDER}) {
            SamplerBinding binding;
            binding.texture =
                textureOf({filledImage(D3DFMT_A8R8G8B8, 4, 4, [&](int x, int y) { return colors[4 * y + x]; })});
            binding.state.addressU = binding.state.addressV = mode;
            binding.state.magFilter = binding.state.minFilter = filter;
            Lanes u, v;
            int pixelX[batchLanes], pixelY[batchLanes];
            for (int l = 0; l < batchLanes; ++l) {
                // Lanes are grouped in fours, each group a 2x2 pixel quad with x in the low bit
                // and y in the next. Lane 6 is in quad 1 with x bit 0 and y bit 1, so it is pixel
                // (2, 1) and reads u = 0.625, v = 0.375.
                const int q = l / 4;
                pixelX[l] = 2 * (q % 2) + (l % 2);
                pixelY[l] = 2 * (q / 2) + (l / 2) % 2;
                u[l] = (pixelX[l] + 0.5f) / 4.0f;
                v[l] = (pixelY[l] + 0.5f) / 4.0f;
            }
            const Rows out = sample(binding, u, v, nullptr, platform::shader::allLanes, reference());
            for (int l = 0; l < batchLanes; ++l) {
                // The texture was filled from the same row-major array, so the pixel's own
                // position is the index of its texel.
                const auto expected = decoded(colors[4 * pixelY[l] + pixelX[l]]);
                for (int ch = 0; ch < 4; ++ch)
                    EXPECT_EQ(out[ch * batchLanes + l], expected[ch])
                        << "pixel " << pixelX[l] << "," << pixelY[l] << " mode " << modeName(mode);
            }
        }
    }
}

// A 16x16 chain of five levels, level k filled with one colour of its own.
TexturePtr levelChain() {
    std::vector<ImagePtr> levels;
    // The sizes run 16, 8, 4, 2, 1, a full chain down to a single texel. The mip tests rely on
    // level 4 being the last.
    for (int k = 0, size = 16; k < 5; ++k, size /= 2)
        levels.push_back(filledImage(D3DFMT_A8R8G8B8, size, size, [k](int, int) {
            // Red is 50 * k and green 255 - 50 * k, at most 200 and at least 55 for the five
            // levels, so neither leaves its byte. Red alone tells the level, and red plus green is
            // 255 at every level and in every blend of levels.
            return 0xff000000u | (static_cast<std::uint32_t>(50 * k) << 16) |
                   (static_cast<std::uint32_t>(255 - 50 * k) << 8);
        }));
    return textureOf(std::move(levels));
}

// Repeats the formula in levelChain(), so the two must change together.
std::array<float, 4> levelColor(int k) {
    return decoded(0xff000000u | (static_cast<std::uint32_t>(50 * k) << 16) |
                   (static_cast<std::uint32_t>(255 - 50 * k) << 8));
}

// Four quads whose pixels step `stepX` texels in u to the right and `stepY`
// texels in v downwards (in level-0 texels of a 16x16 texture).
void quadCoordinates(float stepX, float stepY, Lanes& u, Lanes& v) {
    for (int l = 0; l < batchLanes; ++l) {
        const int q = l / 4, dx = l % 2, dy = (l / 2) % 2;
        // The offset per quad moves whole quads apart and leaves the differences inside each quad
        // alone. With stepX = 4 the right pixel lies 0.25 further along u, which is 4 texels of
        // the 16 wide level 0.
        u[l] = 0.25f + 0.125f * static_cast<float>(q) + dx * stepX / 16.0f;
        v[l] = 0.5f + dy * stepY / 16.0f;
    }
}

// No explicit levels are passed, so the level must come from the steps between neighbouring
// pixels: log2 of the larger step, plus the bias, limited at the fine end by maxMipLevel and at
// the coarse end by the last level.
TEST_P(Sampling, MipLevelFromQuadDifferences) {
    struct Case {
        float stepX, stepY;
        float bias;
        // The finest level that may be read, counted from 0, and not a limit on coarse levels.
        int maxMipLevel;
        D3DTEXTUREFILTERTYPE mipFilter;
        int level, nextLevel;
        float blend;
    };
    // Steps (4, 1) and (1, 4) both give log2(4) = 2. Step 2 with bias 0.4 is 1.4 and rounds to
    // level 1, while bias 0.6 gives 1.6 and level 2. Under the linear mip filter, 1 + 0.25 blends
    // levels 1 and 2 with weight 0.25. Step 64 gives 6 and stops at level 4. Without a mip filter
    // the step is ignored and maxMipLevel itself is read.
    const Case cases[] = {
        {1, 1, 0, 0, D3DTEXF_POINT, 0, 0, 0},        {2, 2, 0, 0, D3DTEXF_POINT, 1, 1, 0},
        {4, 4, 0, 0, D3DTEXF_POINT, 2, 2, 0},        {8, 8, 0, 0, D3DTEXF_POINT, 3, 3, 0},
        {4, 1, 0, 0, D3DTEXF_POINT, 2, 2, 0},        {1, 4, 0, 0, D3DTEXF_POINT, 2, 2, 0},
        {0.5f, 0.5f, 0, 0, D3DTEXF_POINT, 0, 0, 0},  {64, 64, 0, 0, D3DTEXF_POINT, 4, 4, 0},
        {1, 1, 1.0f, 0, D3DTEXF_POINT, 1, 1, 0},     {2, 2, 0.4f, 0, D3DTEXF_POINT, 1, 1, 0},
        {2, 2, 0.6f, 0, D3DTEXF_POINT, 2, 2, 0},     {2, 2, 0, 2, D3DTEXF_POINT, 2, 2, 0},
        {8, 8, 0, 2, D3DTEXF_NONE, 2, 2, 0},         {8, 8, 0, 0, D3DTEXF_NONE, 0, 0, 0},
        {2, 2, 0.5f, 0, D3DTEXF_LINEAR, 1, 2, 0.5f}, {2, 2, 0.25f, 0, D3DTEXF_LINEAR, 1, 2, 0.25f},
        {4, 4, 0, 0, D3DTEXF_LINEAR, 2, 2, 0},       {1, 1, -0.5f, 0, D3DTEXF_LINEAR, 0, 0, 0},
        {32, 32, 0, 0, D3DTEXF_LINEAR, 4, 4, 0},     {1, 1, 0, 9, D3DTEXF_LINEAR, 4, 4, 0},
    };
    for (const Case& c : cases) {
        // Each level has a single colour, so the filter inside a level cannot change the result.
        // Running both shows that the choice of level does not depend on it.
        for (D3DTEXTUREFILTERTYPE filter : {D3DTEXF_POINT, D3DTEXF_LINEAR}) {
            SamplerBinding binding;
            binding.texture = levelChain();
            // The larger steps push coordinates far past 1, by 4 for a step of 64, and wrapping
            // brings them back onto the texture.
            binding.state.addressU = binding.state.addressV = D3DTADDRESS_WRAP;
            binding.state.magFilter = binding.state.minFilter = filter;
            binding.state.mipFilter = c.mipFilter;
            binding.state.mipLodBias = c.bias;
            binding.state.maxMipLevel = c.maxMipLevel;
            Lanes u, v;
            quadCoordinates(c.stepX, c.stepY, u, v);
            const Rows out = sample(binding, u, v, nullptr, platform::shader::allLanes, reference());
            const auto a = levelColor(c.level), b = levelColor(c.nextLevel);
            // Each lane is checked, since the four pixels of a quad share one level.
            for (int l = 0; l < batchLanes; ++l)
                for (int ch = 0; ch < 4; ++ch)
                    EXPECT_NEAR(out[ch * batchLanes + l], a[ch] * (1.0f - c.blend) + b[ch] * c.blend, 1e-6f)
                        << "steps " << c.stepX << "," << c.stepY << " bias " << c.bias << " lane " << l;
        }
    }
}

// Each lane carries its own case, so the four lanes of a quad ask for different levels. Taking one
// level for the whole quad would fail here.
TEST_P(Sampling, ExplicitLevels) {
    struct Case {
        float lod;
        int level, nextLevel;
        float blend;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // 3.75 reads levels 3 and 4 with weight 0.75 on level 4, so red is (0.25 * 150 + 0.75 * 200) /
    // 255, about 0.735. Values below 0 stop at level 0, values above 4 at level 4, infinities
    // included, and NaN reads level 0. The array has one entry for each lane.
    const Case cases[batchLanes] = {
        {-1.0f, 0, 0, 0},     {0.0f, 0, 0, 0},  {0.5f, 0, 1, 0.5f},   {1.0f, 1, 1, 0},
        {1.25f, 1, 2, 0.25f}, {2.0f, 2, 2, 0},  {3.75f, 3, 4, 0.75f}, {4.0f, 4, 4, 0},
        {7.0f, 4, 4, 0},      {nan, 0, 0, 0},   {inf, 4, 4, 0},       {-inf, 0, 0, 0},
        {2.5f, 2, 3, 0.5f},   {1e30f, 4, 4, 0}, {-1e30f, 0, 0, 0},    {0.125f, 0, 1, 0.125f},
    };
    SamplerBinding binding;
    binding.texture = levelChain();
    binding.state.magFilter = binding.state.minFilter = D3DTEXF_LINEAR;
    binding.state.mipFilter = D3DTEXF_LINEAR;
    Lanes lod;
    for (int l = 0; l < batchLanes; ++l) lod[l] = cases[l].lod;
    // Coordinates far apart would choose the last level without explicit levels.
    Lanes u, v;
    quadCoordinates(64, 64, u, v);
    // The explicit levels replace those from the differences: a step of 64 would otherwise put
    // every lane on level 4.
    const Rows out = sample(binding, u, v, lod.data(), platform::shader::allLanes, reference());
    for (int l = 0; l < batchLanes; ++l) {
        const auto a = levelColor(cases[l].level), b = levelColor(cases[l].nextLevel);
        for (int ch = 0; ch < 4; ++ch)
            EXPECT_NEAR(out[ch * batchLanes + l], a[ch] * (1.0f - cases[l].blend) + b[ch] * cases[l].blend, 1e-6f)
                << "lod " << cases[l].lod;
    }
}

// Magnification (level of detail at most 0) uses the magnification filter,
// minification the minification filter.
TEST_P(Sampling, MagnificationAndMinificationFilters) {
    struct Case {
        D3DTEXTUREFILTERTYPE mag, min;
        float step;  // texels per pixel
        bool expectLinear;
    };
    // Step 1 is the boundary: log2(1) = 0 still counts as magnification, so those rows follow the
    // magnification filter. An anisotropic magnification filter is expected to read like a linear
    // one.
    const Case cases[] = {
        {D3DTEXF_POINT, D3DTEXF_LINEAR, 0.5f, false},     {D3DTEXF_POINT, D3DTEXF_LINEAR, 2.0f, true},
        {D3DTEXF_LINEAR, D3DTEXF_POINT, 0.5f, true},      {D3DTEXF_LINEAR, D3DTEXF_POINT, 2.0f, false},
        {D3DTEXF_POINT, D3DTEXF_LINEAR, 1.0f, false},     {D3DTEXF_LINEAR, D3DTEXF_POINT, 1.0f, true},
        {D3DTEXF_ANISOTROPIC, D3DTEXF_POINT, 0.5f, true},
    };
    for (const Case& c : cases) {
        SamplerBinding binding;
        // There is only level 0, so a step of 2 changes the filter but not the image that is read.
        binding.texture = textureOf({filledImage(D3DFMT_A8R8G8B8, 4, 4, indexColor)});
        binding.state.addressU = binding.state.addressV = D3DTADDRESS_CLAMP;
        binding.state.magFilter = c.mag;
        binding.state.minFilter = c.min;
        Lanes u, v;
        for (int l = 0; l < batchLanes; ++l) {
            // Lane 0 of each quad at x = 0.5 between columns 0 and 1 (point: column 1).
            u[l] = 0.25f + (l % 2) * c.step / 4.0f;
            // Lane 0 of each quad stays on the centre of row 1, so only the columns can blend.
            v[l] = 0.375f + ((l / 2) % 2) * c.step / 4.0f;
        }
        const Rows out = sample(binding, u, v, nullptr, platform::shader::allLanes, reference());
        const auto t0 = decoded(indexColor(0, 1)), t1 = decoded(indexColor(1, 1));
        // Only lane 0 of each quad sits at the known position; the other three are moved by the
        // step and serve to set the level of detail.
        for (int q = 0; q < 4; ++q)
            for (int ch = 0; ch < 4; ++ch) {
                // At u = 0.25 the two filters differ clearly: red is 1/6 when columns 0 and 1 are
                // blended and 1/3 when column 1 is read alone.
                const float expected = c.expectLinear ? 0.5f * t0[ch] + 0.5f * t1[ch] : t1[ch];
                EXPECT_NEAR(out[ch * batchLanes + 4 * q], expected, 1e-6f) << "step " << c.step << " mag " << c.mag;
            }
    }
}

// The expected colour comes from decodeTexel() on the stored bytes, so this checks that sampling
// and direct decoding agree, and not the decoding itself.
TEST_P(Sampling, LevelsDecodeThroughTheirFormat) {
    struct Case {
        D3DFORMAT format;
        std::uint32_t stored;  // the raw texel at (2, 1)
    };
    // The values are raw bits in each format's own layout, not ARGB colours, so they are stored
    // with storePixel() and not through writeColor().
    const Case cases[] = {
        {D3DFMT_R5G6B5, (3u << 11) | (40u << 5) | 17u},
        {D3DFMT_A8, 0x7bu},
        {D3DFMT_A2R10G10B10, (1u << 30) | (1000u << 20) | (3u << 10) | 515u},
        {D3DFMT_X8R8G8B8, 0x00102030u},
        {D3DFMT_A4R4G4B4, 0x9abcu},
        {D3DFMT_A8R8G8B8, 0x9abcdef0u},
    };
    for (const Case& c : cases) {
        ImagePtr image = makeImage(c.format, 4, 4);
        // The result is dereferenced without a check, so a format added to the table must have a
        // pixel layout.
        const PixelLayout& layout = *findPixelLayout(c.format);
        // The pitch is the length of a row in bytes, so one pitch plus two texels reaches column 2
        // of row 1.
        std::byte* texel = image->bytes.data() + image->pitch + 2 * layout.bytes;
        storePixel(layout, c.stored, texel);
        float expected[4];
        decodeTexel(layout, texel, expected);
        for (D3DTEXTUREFILTERTYPE filter : {D3DTEXF_POINT, D3DTEXF_LINEAR}) {
            SamplerBinding binding;
            binding.texture = textureOf({image});
            binding.state.magFilter = binding.state.minFilter = filter;
            const Rows out =
                sample(binding, same(0.625f), same(0.375f), nullptr, platform::shader::allLanes, reference());
            // u = 0.625 and v = 0.375 are the centre of texel (2, 1). The linear filter gives its
            // neighbours no weight there, so both filters must match exactly.
            for (int ch = 0; ch < 4; ++ch)
                EXPECT_EQ(out[ch * batchLanes + 3], expected[ch]) << c.format << " ch " << ch;
        }
    }
}

TEST_P(Sampling, UnusableTexturesReadOpaqueBlack) {
    ImagePtr unknownFormat = makeImage(D3DFMT_A8R8G8B8, 4, 4);
    // Only the label changes; the bytes keep their size, so the format alone has to make the level
    // unusable.
    unknownFormat->format = D3DFMT_DXT1;
    ImagePtr truncated = filledImage(D3DFMT_A8R8G8B8, 4, 4, indexColor);
    // A 4x4 image of four-byte texels needs 64 bytes, so 20 bytes end inside the second row.
    truncated->bytes.resize(20);
    ImagePtr badPitch = filledImage(D3DFMT_A8R8G8B8, 4, 4, indexColor);
    // A row of four texels takes 16 bytes, so a pitch of 3 cannot hold even one texel.
    badPitch->pitch = 3;
    ImagePtr empty = std::make_shared<Image>();
    empty->format = D3DFMT_A8R8G8B8;
    // The list runs from no texture at all, through a texture with no levels and one with a null
    // level, to levels that exist but fail on format, size or pitch.
    const TexturePtr textures[] = {
        nullptr,
        textureOf({}),
        textureOf({nullptr}),
        textureOf({unknownFormat}),
        textureOf({truncated}),
        textureOf({badPitch}),
        textureOf({empty}),
    };
    for (const TexturePtr& texture : textures) {
        SamplerBinding binding;
        binding.texture = texture;
        binding.state.mipFilter = D3DTEXF_LINEAR;
        const Rows out = sample(binding, same(0.3f), same(0.6f), nullptr, platform::shader::allLanes, reference());
        for (int l = 0; l < batchLanes; ++l) {
            EXPECT_EQ(out[l], 0.0f);
            EXPECT_EQ(out[batchLanes + l], 0.0f);
            EXPECT_EQ(out[2 * batchLanes + l], 0.0f);
            // Alpha is 1 and not 0, so an unusable texture differs from the zeros that sample()
            // puts in its output beforehand.
            EXPECT_EQ(out[3 * batchLanes + l], 1.0f);
        }
    }
}

// A broken level ends the chain: levels past it are never read.
TEST_P(Sampling, ChainEndsAtTheFirstBrokenLevel) {
    TexturePtr chain = levelChain();
    auto cut = std::make_shared<Texture>(*chain);
    // Levels 3 and 4 are still whole but lie behind the gap, so the usable chain is levels 0 and
    // 1.
    cut->levels[2] = nullptr;
    SamplerBinding binding;
    binding.texture = cut;
    binding.state.mipFilter = D3DTEXF_POINT;
    // Level 3 is asked for outright, so the read has to fall back to level 1, with red 50/255 and
    // green 205/255, although an intact level 3 is present.
    const Lanes lod = same(3.0f);
    const Rows out = sample(binding, same(0.5f), same(0.5f), lod.data(), platform::shader::allLanes, reference());
    EXPECT_NEAR(out[0], levelColor(1)[0], 1e-6f);
    EXPECT_NEAR(out[batchLanes], levelColor(1)[1], 1e-6f);
}

TEST_P(Sampling, InactiveQuadsDoNotDisturbActiveOnes) {
    SamplerBinding binding;
    binding.texture = levelChain();
    binding.state.mipFilter = D3DTEXF_POINT;
    Lanes u, v;
    quadCoordinates(4, 4, u, v);
    // Quad 1 holds garbage and is off; the others choose level 2.
    for (int l = 4; l < 8; ++l) u[l] = v[l] = std::numeric_limits<float>::quiet_NaN();
    // Bits 4 to 7 are clear, which switches off exactly the lanes of quad 1.
    const LaneMask lanes = 0xff0fu;
    const Rows out = sample(binding, u, v, nullptr, lanes, reference());
    for (int l = 0; l < batchLanes; ++l)
        if ((lanes >> l) & 1u) {
            // Red 100/255 belongs to level 2 alone, so NaN differences leaking from quad 1 into
            // another quad's level would show. The lanes of quad 1 are not compared.
            EXPECT_NEAR(out[l], levelColor(2)[0], 1e-6f) << l;
        }
}

// Values outside the enumerations read as the defaults they stand nearest:
// unknown addressing wraps, unknown filters filter linearly.
TEST_P(Sampling, OutOfRangeSamplerStates) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        // Kept as plain integers so the table can hold values outside the enumerations; they are
        // cast when the state is filled in.
        int address;
        int filter, mipFilter;
        int maxMipLevel;
        float bias;
    };
    // Bad addressing and filter values are combined with a maxMipLevel that is negative or far
    // past the chain and with a bias that is NaN, infinite or huge. The exact level is left open;
    // the checks ask only for a valid colour from the chain.
    const Case cases[] = {
        {0, 99, 42, -5, nan},
        {77, 0x7fffffff, 0x7ffffffe, 1000, inf},
        {0x7fffffff, 3, 1, 2, -inf},
        {6, 7, 2, 1 << 30, 1e30f},
    };
    for (const Case& c : cases) {
        SamplerBinding binding;
        binding.texture = levelChain();
        binding.state.addressU = binding.state.addressV = static_cast<D3DTEXTUREADDRESS>(c.address);
        binding.state.magFilter = binding.state.minFilter = static_cast<D3DTEXTUREFILTERTYPE>(c.filter);
        binding.state.mipFilter = static_cast<D3DTEXTUREFILTERTYPE>(c.mipFilter);
        binding.state.maxMipLevel = c.maxMipLevel;
        binding.state.mipLodBias = c.bias;
        Lanes u, v;
        quadCoordinates(2, 2, u, v);
        const Rows out = sample(binding, u, v, nullptr, platform::shader::allLanes, reference());
        // Every level is one colour: any read is a blend of two neighbouring levels.
        for (int l = 0; l < batchLanes; ++l) {
            // Red is 50 * level / 255, so this undoes it: an even blend of levels 1 and 2 has red
            // 75/255 and gives 1.5. A result outside 0 to 4 could not have come from the chain.
            const float red = out[l] * 255.0f / 50.0f;  // the level, fractional between two
            EXPECT_GE(red, -1e-4f) << c.address;
            EXPECT_LE(red, 4.0001f) << c.address;
            // Green is 1 minus red at every level and in every blend of them, so this fails if the
            // two channels were read from different levels.
            EXPECT_NEAR(out[batchLanes + l], 1.0f - out[l], 1e-5f) << c.address;
            EXPECT_EQ(out[3 * batchLanes + l], 1.0f);
        }
    }
    // Unknown addressing wraps.
    SamplerBinding binding;
    binding.texture = textureOf({filledImage(D3DFMT_A8R8G8B8, 4, 4, indexColor)});
    binding.state.addressU = binding.state.addressV = static_cast<D3DTEXTUREADDRESS>(77);
    // 1.125 * 4 = 4.5 gives index 4, which wraps to 0, and -0.125 * 4 = -0.5 gives -1, which wraps
    // to 3. Both are texel centres, so a linear filter also matches exactly.
    const Rows out = sample(binding, same(1.125f), same(-0.125f), nullptr, platform::shader::allLanes, reference());
    const auto expected = decoded(indexColor(0, 3));
    for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(out[ch * batchLanes], expected[ch]);
}

TEST_P(Sampling, StateSamplerReadsTheSlotsOfAPixelState) {
    PixelState state;
    state.samplers[3].texture = textureOf({filledImage(D3DFMT_A8R8G8B8, 1, 1, [](int, int) { return 0x80ff4000u; })});
    StateSampler sampler(state, reference());
    const Lanes u = same(0.5f), v = same(0.5f);
    // Slot 3 holds the texture and slot 0 has none. -1, maxSamplers and 1000 are not valid slot
    // numbers and must give the same opaque black as an empty slot.
    for (int slot : {3, 0, -1, maxSamplers, 1000}) {
        Rows out{};
        sampler.sample(slot, u.data(), v.data(), nullptr, platform::shader::allLanes, out.data());
        const std::array<float, 4> expected =
            slot == 3 ? decoded(0x80ff4000u) : std::array<float, 4>{0.0f, 0.0f, 0.0f, 1.0f};
        for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(out[ch * batchLanes + 7], expected[ch]) << "slot " << slot;
    }
}

// The generator turns the parameter into a readable suffix, so a test appears as
// Routes/Sampling.ExplicitLevels/Fast or with /Reference.
INSTANTIATE_TEST_SUITE_P(Routes, Sampling, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Reference" : "Fast"; });

}  // namespace

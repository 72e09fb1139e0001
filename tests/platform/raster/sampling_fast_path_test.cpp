// The fast route of texture sampling against the reference route, bit for bit,
// over many random batches: ordinary, negative, out-of-range, huge and NaN
// coordinates, partial lane masks, mip chains and explicit levels.
#include "sampling_test_support.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>

namespace {

using namespace sampling_test;

// Levels of random texels; `padding` bytes after every row.
TexturePtr randomTexture(std::mt19937& random, int width, int height, bool chain, D3DFORMAT format = D3DFMT_A8R8G8B8,
                         int padding = 0) {
    // Level 0 comes first and the `padding` applies at every level, however small. With `chain`,
    // 16x4 yields 16x4, 8x2, 4x1, 2x1 and 1x1.
    std::vector<ImagePtr> levels;
    for (;;) {
        auto level = std::make_shared<Image>();
        level->format = format;
        level->width = width;
        level->height = height;
        level->pitch = width * bytesPerPixel(format) + padding;
        level->bytes.resize(static_cast<std::size_t>(level->pitch) * height);
        // Padding bytes are filled with random values too, so a read that strays past the end of a
        // row picks up noise instead of zeros.
        for (std::byte& b : level->bytes) b = static_cast<std::byte>(random());
        levels.push_back(level);
        if (!chain || (width == 1 && height == 1)) break;
        // The lower bound of 1 keeps the shorter side alive while the longer one is still being
        // halved.
        width = std::max(1, width / 2);
        height = std::max(1, height / 2);
    }
    return textureOf(std::move(levels));
}

// Coordinates of one batch: quads around random points, with a chance of a
// lane taking a value from the awkward list.
void randomBatch(std::mt19937& random, float spread, Lanes& u, Lanes& v) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // These sit where float-to-integer conversion and texel arithmetic change behaviour: 16777216
    // is 2^24, where floats stop holding every integer, 2147483648 is one past the largest 32-bit
    // int, 1e-40 is subnormal, and 0.99999994 is the float just below 1. The 0.5 / 512 offsets are
    // texel centres at the edges of a 512-wide texture.
    const float awkward[] = {nan,
                             inf,
                             -inf,
                             1e30f,
                             -1e30f,
                             16777216.0f,
                             -16777216.0f,
                             16777215.5f,
                             -0.0f,
                             0.0f,
                             1.0f,
                             1e-40f,
                             -1e-40f,
                             0.99999994f,
                             2147483648.0f,
                             -2147483904.0f,
                             8388608.5f,
                             0.5f / 512.0f,
                             1.0f - 0.5f / 512.0f,
                             1.0f + 0.5f / 512.0f};
    // A spread of 3 gives base points from -3 to 4, several repeats outside the texture; 0.1 stays
    // close to its edges.
    std::uniform_real_distribution<float> position(-spread, 1.0f + spread);
    // A step of 0.02 is about 10 texels on a 512-wide level but under a tenth of a texel on a
    // 4-wide one, so the batches cover both minification and magnification.
    std::uniform_real_distribution<float> step(-0.02f, 0.02f);
    std::uniform_int_distribution<int> pick(0, static_cast<int>(std::size(awkward)) - 1);
    std::uniform_int_distribution<int> chance(0, 9);
    for (int q = 0; q < batchLanes / 4; ++q) {
        const float u0 = position(random), v0 = position(random);
        const float dux = step(random), dvx = step(random), duy = step(random), dvy = step(random);
        for (int i = 0; i < 4; ++i) {
            // Lanes of a quad run left to right, then down. For q = 1 and i = 3 the lane is 7, one
            // step right and one step down from lane 4.
            const int l = 4 * q + i, dx = i % 2, dy = i / 2;
            u[l] = u0 + dx * dux + dy * duy;
            v[l] = v0 + dx * dvx + dy * dvy;
            // u and v are replaced independently, one time in ten each, so an awkward value
            // usually sits next to ordinary ones in the same quad.
            if (chance(random) == 0) u[l] = awkward[pick(random)];
            if (chance(random) == 0) v[l] = awkward[pick(random)];
        }
    }
}

// Compares bit patterns, not values: equal NaN patterns match, while 0.0 and -0.0 differ. Lanes
// outside the mask are skipped, so their contents are free to differ.
void expectSameBits(const Rows& fast, const Rows& reference, LaneMask lanes, const Lanes& u, const Lanes& v) {
    for (int l = 0; l < batchLanes; ++l) {
        if (!((lanes >> l) & 1u)) continue;
        // Rows holds one channel after another, so channel ch of lane l is at ch * batchLanes + l.
        for (int ch = 0; ch < 4; ++ch)
            ASSERT_EQ(std::bit_cast<std::uint32_t>(fast[ch * batchLanes + l]),
                      std::bit_cast<std::uint32_t>(reference[ch * batchLanes + l]))
                << "lane " << l << " channel " << ch << " at (" << u[l] << ", " << v[l] << ")";
    }
}

// The setups fill this by position, so the order of members matters: swapping `mag` and `min`
// would still compile and quietly change the cases.
struct SamplerSetup {
    int width, height;
    bool chain;
    D3DTEXTUREADDRESS addressU, addressV;
    D3DTEXTUREFILTERTYPE mag, min, mip;
    D3DFORMAT format = D3DFMT_A8R8G8B8;
    int padding = 0;
};

TEST(SamplingFastPath, MatchesReferenceBitForBit) {
    // Padding of 2 or 6 puts rows of 4-byte texels a fractional number of texels apart: 64 * 4 + 2
    // = 258 bytes. Padding of 4 on an 8-wide image gives 36 bytes, a wider pitch that is still 9
    // whole texels.
    const SamplerSetup setups[] = {
        // The program's hot read: 512x512, bilinear, clamped, no mip levels.
        {512, 512, false, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_NONE},
        {512, 512, true, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR},
        {4, 4, false, D3DTADDRESS_WRAP, D3DTADDRESS_CLAMP, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_NONE},
        {16, 4, true, D3DTADDRESS_CLAMP, D3DTADDRESS_WRAP, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_POINT},
        {64, 32, true, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, D3DTEXF_LINEAR, D3DTEXF_POINT, D3DTEXF_LINEAR},
        {32, 32, true, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR,
         D3DFMT_X8R8G8B8},
        {16, 16, false, D3DTADDRESS_WRAP, D3DTADDRESS_CLAMP, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_NONE,
         D3DFMT_R5G6B5},
        // Rows that are not whole texels apart (the gathering kernel declines them).
        {64, 64, true, D3DTADDRESS_CLAMP, D3DTADDRESS_WRAP, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR,
         D3DFMT_A8R8G8B8, 2},
        {32, 16, false, D3DTADDRESS_WRAP, D3DTADDRESS_CLAMP, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_NONE,
         D3DFMT_X8R8G8B8, 6},
        {8, 8, false, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_NONE,
         D3DFMT_A8R8G8B8, 4},
        // Shapes and modes the fast route declines must still agree.
        {5, 3, false, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_NONE},
        {8, 8, false, D3DTADDRESS_MIRROR, D3DTADDRESS_BORDER, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_NONE},
        {8, 8, false, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE},
    };
    // One fixed-seed generator feeds textures, coordinates and masks in turn, so a failure repeats
    // from run to run, but adding a setup or a draw changes the data of everything after it.
    std::mt19937 random(1234);
    std::uniform_int_distribution<int> maskBits(0, 0xffff);
    for (const SamplerSetup& setup : setups) {
        SamplerBinding binding;
        binding.texture = randomTexture(random, setup.width, setup.height, setup.chain, setup.format, setup.padding);
        binding.state.addressU = setup.addressU;
        binding.state.addressV = setup.addressV;
        binding.state.magFilter = setup.mag;
        binding.state.minFilter = setup.min;
        binding.state.mipFilter = setup.mip;
        binding.state.borderColor = 0x12345678u;
        for (int batch = 0; batch < 4000; ++batch) {
            Lanes u, v;
            // The spread alternates every batch and the full mask comes every third, so both
            // spreads meet full and partial masks: batch 0 is wide and full, batch 3 narrow and
            // full.
            randomBatch(random, batch % 2 ? 0.1f : 3.0f, u, v);
            const LaneMask lanes =
                batch % 3 == 0 ? platform::shader::allLanes : static_cast<LaneMask>(maskBits(random));
            // The last argument picks the route: false for the fast one, true for the reference.
            const Rows fast = sample(binding, u, v, nullptr, lanes, false);
            const Rows reference = sample(binding, u, v, nullptr, lanes, true);
            // A fatal failure inside the helper leaves just the helper. This wrapper ends the test
            // as well, instead of letting thousands of later batches report the same fault.
            ASSERT_NO_FATAL_FAILURE(expectSameBits(fast, reference, lanes, u, v))
                << setup.width << "x" << setup.height << " batch " << batch;
        }
    }
}

TEST(SamplingFastPath, ExplicitLevelsMatchReference) {
    std::mt19937 random(99);
    SamplerBinding binding;
    binding.texture = randomTexture(random, 32, 32, true);
    binding.state.addressU = D3DTADDRESS_CLAMP;
    binding.state.addressV = D3DTADDRESS_WRAP;
    binding.state.magFilter = binding.state.minFilter = D3DTEXF_LINEAR;
    binding.state.mipFilter = D3DTEXF_LINEAR;
    // A 32x32 chain has levels 0 to 5, so this range also asks for levels below the first and
    // beyond the last.
    std::uniform_real_distribution<float> level(-1.0f, 7.0f);
    for (int batch = 0; batch < 2000; ++batch) {
        Lanes u, v, lod;
        randomBatch(random, 0.5f, u, v);
        // Whole batches at one level exercise the fast route's shared-level case.
        const float shared = level(random);
        // Odd batches give all lanes one level; even ones draw a level per lane, so neighbouring
        // lanes read different mips.
        for (float& x : lod) x = batch % 2 ? shared : level(random);
        const Rows fast = sample(binding, u, v, lod.data(), platform::shader::allLanes, false);
        const Rows reference = sample(binding, u, v, lod.data(), platform::shader::allLanes, true);
        ASSERT_NO_FATAL_FAILURE(expectSameBits(fast, reference, platform::shader::allLanes, u, v)) << batch;
    }
}

// Results stay within the texels' range whatever the coordinates: no garbage
// from out-of-range conversions.
TEST(SamplingFastPath, AwkwardCoordinatesGiveTexelRangeResults) {
    std::mt19937 random(5);
    // The generator is not reseeded between the routes, so they see different batches. That is
    // fine here, since each is checked against fixed bounds and not against the other.
    for (bool reference : {false, true}) {
        SamplerBinding binding;
        // Red is 20 to 27 by column, green 30 to 37 by row, blue 0 and alpha 64; texel (7, 7) is
        // 0x401b2500. Clamping keeps every fetch on these texels, and a bilinear mix cannot leave
        // the range of its inputs.
        binding.texture = textureOf({filledImage(D3DFMT_A8R8G8B8, 8, 8, [](int x, int y) {
            return 0x40000000u | (static_cast<std::uint32_t>(20 + x) << 16) | (static_cast<std::uint32_t>(30 + y) << 8);
        })});
        binding.state.addressU = binding.state.addressV = D3DTADDRESS_CLAMP;
        binding.state.magFilter = binding.state.minFilter = D3DTEXF_LINEAR;
        for (int batch = 0; batch < 500; ++batch) {
            Lanes u, v;
            // Nearly all base points fall far outside the texture, where clamping has to bring
            // them back to an edge texel.
            randomBatch(random, 1e6f, u, v);
            const Rows out = sample(binding, u, v, nullptr, platform::shader::allLanes, reference);
            for (int l = 0; l < batchLanes; ++l) {
                // The tolerance absorbs rounding in the filter weights. A NaN result fails too,
                // because comparisons with NaN are false.
                EXPECT_GE(out[l], 20.0f / 255.0f - 1e-6f);
                EXPECT_LE(out[l], 27.0f / 255.0f + 1e-6f);
                EXPECT_GE(out[batchLanes + l], 30.0f / 255.0f - 1e-6f);
                EXPECT_LE(out[batchLanes + l], 37.0f / 255.0f + 1e-6f);
                // Blue is zero in all texels, so no weighting can move it and the check needs no
                // tolerance.
                EXPECT_EQ(out[2 * batchLanes + l], 0.0f);
                EXPECT_NEAR(out[3 * batchLanes + l], 64.0f / 255.0f, 1e-6f);
            }
        }
    }
}

}  // namespace

// The draw's sampler against the reference route of sampleTexture: every
// texture shape and state it may take a kernel for or must pass on, with
// coordinates of neighbouring pixels (the eight lanes read within a few
// texels), coordinates spread far apart and coordinates beyond the edges,
// and every channel mask (only the rows asked for are compared).
#include "raster_test_support.h"

#include "platform/raster/texture_stages.h"

#include <random>

namespace raster_test {
namespace {

using platform::shader::allLanes;
using platform::shader::batchLanes;

// Fills the raw bytes rather than setting colours, so every format is covered and the unused byte
// of X8R8G8B8 holds noise too. The cast keeps the low eight bits of each number. A given seed
// yields the same image on every run.
ImagePtr randomImage(D3DFORMAT format, int width, int height, unsigned seed) {
    std::mt19937 random(seed);
    ImagePtr image = makeImage(format, width, height);
    for (std::byte& b : image->bytes) b = static_cast<std::byte>(random());
    return image;
}

struct SamplerCase {
    const char* name;
    D3DFORMAT format;
    int width, height;
    D3DTEXTUREADDRESS address;
    D3DTEXTUREFILTERTYPE filter;
    // True builds levels down to 1 x 1 and filters between them; false leaves a single level with
    // the mip filter off.
    bool mipChain;
    int padding = 0;  // bytes after each row: a pitch of no whole texels takes the four-lane kernel
};

// Tests below pick entries 0, 3 and 8 by position, so add new cases at the end. Names turn into
// test names and must stay distinct, made of letters, digits and spaces.
const SamplerCase samplerCases[] = {
    {"clamped 512", D3DFMT_A8R8G8B8, 512, 512, D3DTADDRESS_CLAMP, D3DTEXF_LINEAR, false},
    {"clamped narrow", D3DFMT_A8R8G8B8, 5, 3, D3DTADDRESS_CLAMP, D3DTEXF_LINEAR, false},
    {"clamped 9 x 8", D3DFMT_A8R8G8B8, 9, 8, D3DTADDRESS_CLAMP, D3DTEXF_LINEAR, false},
    {"clamped odd", D3DFMT_X8R8G8B8, 300, 70, D3DTADDRESS_CLAMP, D3DTEXF_LINEAR, false},
    {"wrapped", D3DFMT_A8R8G8B8, 32, 16, D3DTADDRESS_WRAP, D3DTEXF_LINEAR, false},
    {"wrapped 8", D3DFMT_X8R8G8B8, 8, 8, D3DTADDRESS_WRAP, D3DTEXF_LINEAR, false},
    {"mirrored", D3DFMT_A8R8G8B8, 24, 24, D3DTADDRESS_MIRROR, D3DTEXF_LINEAR, false},
    {"point", D3DFMT_A8R8G8B8, 64, 64, D3DTADDRESS_CLAMP, D3DTEXF_POINT, false},
    {"mip chain", D3DFMT_A8R8G8B8, 64, 64, D3DTADDRESS_WRAP, D3DTEXF_LINEAR, true},
    {"other format", D3DFMT_R5G6B5, 40, 40, D3DTADDRESS_CLAMP, D3DTEXF_LINEAR, false},
    {"padded rows", D3DFMT_A8R8G8B8, 48, 20, D3DTADDRESS_CLAMP, D3DTEXF_LINEAR, false, 6},
    {"padded wrapped rows", D3DFMT_X8R8G8B8, 16, 16, D3DTADDRESS_WRAP, D3DTEXF_LINEAR, false, 2},
};

// Puts the texture in slot 1 and leaves slot 0 empty, which the empty-slot test relies on. The
// returned state shares ownership of the texture, so it stays alive as long as the state does.
PixelState samplerState(const SamplerCase& c) {
    PixelState state;
    auto texture = std::make_shared<Texture>();
    unsigned seed = 3;
    // Each side halves but stops at 1, so 64 x 64 gives seven levels: 64, 32, 16, 8, 4, 2, 1. The
    // new seed per level makes a read from the wrong level show up as different texels.
    for (int w = c.width, h = c.height;; w = std::max(1, w / 2), h = std::max(1, h / 2)) {
        ImagePtr level = randomImage(c.format, w, h, seed++);
        if (c.padding) {
            // Same texels, rows further apart.
            auto padded = std::make_shared<Image>(*level);
            // Set before the bytes are sized, since the size follows from the new pitch. Adding 6
            // or 2 to a pitch that is a multiple of four leaves a remainder of 2, so rows no
            // longer start on a whole four-byte texel.
            padded->pitch = level->pitch + c.padding;
            padded->bytes.assign(static_cast<std::size_t>(padded->pitch) * static_cast<std::size_t>(h),
                                 std::byte{0x5a});
            for (int y = 0; y < h; ++y)
                std::copy_n(level->bytes.begin() + static_cast<std::ptrdiff_t>(y) * level->pitch, level->pitch,
                            padded->bytes.begin() + static_cast<std::ptrdiff_t>(y) * padded->pitch);
            level = padded;
        }
        texture->levels.push_back(level);
        if (!c.mipChain || (w == 1 && h == 1)) break;
    }
    state.samplers[1].texture = texture;
    SamplerState& s = state.samplers[1].state;
    s.addressU = s.addressV = c.address;
    s.magFilter = s.minFilter = c.filter;
    s.mipFilter = c.mipChain ? D3DTEXF_LINEAR : D3DTEXF_NONE;
    return state;
}

// Batches of coordinates: neighbouring pixels at one texel per pixel, at a
// few texels per pixel, shifted by fractions, beyond every edge, and lanes
// scattered over the texture.
std::vector<std::vector<float>> coordinateBatches(int width, int height) {
    std::vector<std::vector<float>> batches;
    std::mt19937 random(11);
    std::uniform_real_distribution<float> anywhere(-0.4f, 1.4f), shift(-3.0f, 3.0f);
    // The remainders by 3, 5 and 7 choose scale, x origin and y origin independently, so the
    // scales meet different edges. Batch 0 has scale 1 and x0 = -6: its lanes lie at -5.5 to -2.5
    // texels, wholly left of the texture. The generator is seeded afresh on each call, so a batch
    // picked by number stays the same for a given size.
    for (int b = 0; b < 120; ++b) {
        std::vector<float> uv(2 * batchLanes);
        const float scale = b % 3 == 0 ? 1.0f : (b % 3 == 1 ? 0.37f : 2.5f);
        // Corners from well inside to past the edges.
        const float x0 =
            (b % 5 == 0) ? -6.0f : (b % 5 == 1 ? static_cast<float>(width) - 3.0f : shift(random) + width * 0.5f);
        const float y0 =
            (b % 7 == 0) ? -2.0f : (b % 7 == 1 ? static_cast<float>(height) - 1.5f : shift(random) + height * 0.5f);
        for (int l = 0; l < batchLanes; ++l) {
            // Lays the lanes out as two 2 x 2 pixel quads side by side: lanes 0 to 3 are (0,0),
            // (1,0), (0,1), (1,1), and lanes 4 to 7 the same with x raised by 2. Lane 6 is thus
            // pixel (2,1).
            const float px = static_cast<float>(2 * (l / 4) + l % 2), py = static_cast<float>((l / 2) % 2);
            if (b >= 100) {
                uv[l] = anywhere(random);
                uv[batchLanes + l] = anywhere(random);
            } else {
                // The half texel places whole positions on texel centres: position 0 in a width of
                // 64 becomes 0.5 / 64. Scales 0.37 and 2.5 move lanes off the centres, so linear
                // filtering has to blend.
                uv[l] = (x0 + px * scale + 0.5f) / static_cast<float>(width);
                uv[batchLanes + l] = (y0 + py * scale + 0.5f) / static_cast<float>(height);
            }
        }
        batches.push_back(uv);
    }
    return batches;
}

// GoogleTest finds this by argument lookup and prints the name instead of the struct's raw bytes.
void PrintTo(const SamplerCase& c, std::ostream* os) { *os << c.name; }

class DrawSamplerReads : public ::testing::TestWithParam<SamplerCase> {};

TEST_P(DrawSamplerReads, GiveTheReferenceRowsAskedFor) {
    const SamplerCase& c = GetParam();
    const PixelState state = samplerState(c);
    // Both settings of the flag are held to the same values, taken straight from sampleTexture,
    // and compared exactly, without a tolerance.
    for (bool reference : {false, true}) {
        // One sampler serves all batches and masks of a pass, so anything it keeps after the first
        // read must stay right for later ones.
        DrawSampler sampler;
        sampler.bind(&state, reference);
        for (const std::vector<float>& uv : coordinateBatches(c.width, c.height)) {
            alignas(64) float expected[4 * batchLanes];
            sampleTexture(state.samplers[1], uv.data(), uv.data() + batchLanes, nullptr, allLanes, true, expected);
            // Single channels, a pair with a gap (5 is rows 0 and 2), the upper three rows (0xe)
            // and all four.
            for (unsigned channels : {1u, 2u, 4u, 8u, 5u, 0xeu, 0xfu}) {
                alignas(64) float got[4 * batchLanes];
                // Refilled for each mask, so a requested row that is not written fails instead of
                // passing on values left by the previous mask.
                std::fill(std::begin(got), std::end(got), -99.0f);
                sampler.sampleChannels(1, uv.data(), uv.data() + batchLanes, nullptr, allLanes, channels, got);
                for (int row = 0; row < 4; ++row) {
                    if (!((channels >> row) & 1u)) continue;
                    for (int l = 0; l < batchLanes; ++l)
                        ASSERT_EQ(got[row * batchLanes + l], expected[row * batchLanes + l])
                            << c.name << ": row " << row << " lane " << l << " u " << uv[l] << " v "
                            << uv[batchLanes + l] << " channels " << channels << " reference " << reference;
                }
            }
            // The all-rows read is the same as the masked one.
            alignas(64) float whole[4 * batchLanes];
            sampler.sample(1, uv.data(), uv.data() + batchLanes, nullptr, allLanes, whole);
            for (int i = 0; i < 4 * batchLanes; ++i) ASSERT_EQ(whole[i], expected[i]) << c.name << " element " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Textures, DrawSamplerReads, ::testing::ValuesIn(samplerCases),
                         [](const ::testing::TestParamInfo<SamplerCase>& info) {
                             // GoogleTest refuses spaces in parameter names: "clamped 9 x 8"
                             // becomes "clamped_9_x_8".
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (ch == ' ') ch = '_';
                             return name;
                         });

// Explicit levels, an empty slot and a slot out of range take the general
// route and still read what sampleTexture reads.
TEST(DrawSampler, ExplicitLevelsAndEmptySlotsReadAsTheGeneralRoute) {
    const PixelState state = samplerState(samplerCases[8]);
    DrawSampler sampler;
    sampler.bind(&state, false);
    // Batch 3 has scale 1 and an origin near the middle, so all lanes stay inside the 64 x 64
    // texture.
    const std::vector<float> uv = coordinateBatches(64, 64)[3];
    alignas(64) float lod[batchLanes];
    // Levels run from 0 to 1.75 across the lanes, which mixes whole and fractional levels in one
    // batch.
    for (int l = 0; l < batchLanes; ++l) lod[l] = 0.25f * static_cast<float>(l);
    alignas(64) float expected[4 * batchLanes], got[4 * batchLanes];
    sampleTexture(state.samplers[1], uv.data(), uv.data() + batchLanes, lod, allLanes, true, expected);
    sampler.sample(1, uv.data(), uv.data() + batchLanes, lod, allLanes, got);
    for (int i = 0; i < 4 * batchLanes; ++i) EXPECT_EQ(got[i], expected[i]) << i;
    // Slot 0 was never given a texture; -1 and maxSamplers lie just outside the valid range. In
    // all three, row 0 must read 0 and row 3 must read 1.
    for (int slot : {0, -1, maxSamplers}) {
        sampler.sample(slot, uv.data(), uv.data() + batchLanes, nullptr, allLanes, got);
        for (int l = 0; l < batchLanes; ++l) {
            EXPECT_EQ(got[l], 0.0f) << slot;
            EXPECT_EQ(got[3 * batchLanes + l], 1.0f) << slot;
        }
    }
}

// A new binding forgets the old draw's slots.
TEST(DrawSampler, RebindingReadsTheNewState) {
    const PixelState first = samplerState(samplerCases[0]);
    // Differs from the first in size (300 x 70 against 512 x 512) and format, so anything kept
    // from the old binding would give other values.
    const PixelState second = samplerState(samplerCases[3]);
    DrawSampler sampler;
    const std::vector<float> uv = coordinateBatches(512, 512)[4];
    alignas(64) float expected[4 * batchLanes], got[4 * batchLanes];
    sampler.bind(&first, false);
    // This read makes slot 1 used under the first state, without which there would be nothing to
    // forget. Its result is overwritten by the read after rebinding.
    sampler.sample(1, uv.data(), uv.data() + batchLanes, nullptr, allLanes, got);
    sampler.bind(&second, false);
    sampler.sample(1, uv.data(), uv.data() + batchLanes, nullptr, allLanes, got);
    sampleTexture(second.samplers[1], uv.data(), uv.data() + batchLanes, nullptr, allLanes, true, expected);
    for (int i = 0; i < 4 * batchLanes; ++i) EXPECT_EQ(got[i], expected[i]) << i;
}

}  // namespace
}  // namespace raster_test

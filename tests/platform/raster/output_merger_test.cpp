// The output merger: depth test and write in every depth format, alpha test,
// blend factors and operations, colour write masks, every colour target
// format, and clears.
#include "raster_test_support.h"

#include "platform/raster/texel_formats.h"

#include <algorithm>
#include <cmath>

namespace raster_test {
namespace {

// `shift` is the position of the channel in the ARGB word: 24 for alpha, 16 for red, 8 for green
// and 0 for blue.
std::uint32_t channel(std::uint32_t argb, int shift) { return (argb >> shift) & 0xffu; }

// round(clamp(x, 0, 1) * 255) in doubles: values here never sit on a tie.
std::uint32_t unorm8(double x) { return static_cast<std::uint32_t>(std::lround(std::clamp(x, 0.0, 1.0) * 255.0)); }

// The pixels are written directly and not through Engine::clear, so a test of draws does not
// depend on clears working.
ImagePtr clearedTarget(std::uint32_t color, int width = 8, int height = 8, D3DFORMAT format = D3DFMT_A8R8G8B8) {
    ImagePtr target = makeImage(format, width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) writeColor(*target, x, y, color);
    return target;
}

// The flags are written from the side of the incoming depth: D3DCMP_LESS passes when the new z is
// below the stored one.
struct DepthCase {
    D3DCMPFUNC func;
    bool closer, equal, farther;  // passes for z below, equal to and above the stored 0.5
};

void PrintTo(const DepthCase& c, std::ostream* os) { *os << "zfunc " << c.func; }

class DepthTest : public ::testing::TestWithParam<DepthCase> {};

TEST_P(DepthTest, ComparesAgainstTheStoredDepthAndWritesWhenItPasses) {
    const DepthCase c = GetParam();
    struct Probe {
        float z;
        bool pass;
    };
    for (const Probe probe : {Probe{0.25f, c.closer}, Probe{0.5f, c.equal}, Probe{0.75f, c.farther}}) {
        // With depth writes off, a passing pixel must still change the colour while the stored
        // depth stays as cleared.
        for (bool write : {true, false}) {
            ImagePtr target = clearedTarget(0);
            ImagePtr depth = makeImage(D3DFMT_D24S8, 8, 8);
            Engine engine;
            ClearCall clear;
            // Depth and stencil share one 32-bit word in D24S8. Clearing both gives it a known
            // start of 0x8000005a, with the depth in the upper 24 bits.
            clear.zbuffer = clear.stencil = true;
            clear.z = 0.5f;
            clear.stencilValue = 0x5a;
            // No rectangles are set in the call, so the clear covers the whole viewport, which
            // here is the whole target.
            engine.clear(clear, target, depth, Viewport{0, 0, 8, 8, 0, 1});
            PixelState state = pixelState(target, depth);
            state.zFunc = c.func;
            state.zWriteEnable = write;
            ASSERT_EQ(drawList(engine, rectangle(0, 0, 8, 8, 0xffffffffu, 0, 0, 1, 1, probe.z), screenFvf, state),
                      DrawStatus::Ok);
            engine.flush();
            // Only a pixel that passes with writes on replaces the depth. For z = 0.25 that is
            // 4194303.75, stored as 4194304. The probe at 0.5 rounds to the same 8388608 as the
            // clear, which is what lets D3DCMP_EQUAL pass.
            const std::uint32_t stored = (write && probe.pass)
                                             ? static_cast<std::uint32_t>(std::lround(probe.z * 16777215.0))
                                             : 8388608u;  // round(0.5 * (2^24 - 1))
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x) {
                    EXPECT_EQ(readColor(*target, x, y), probe.pass ? 0xffffffffu : 0u)
                        << "func " << c.func << " z " << probe.z;
                    // The stencil in the low byte survives depth writes.
                    EXPECT_EQ(depthAt(*depth, x, y), (stored << 8) | 0x5au) << "func " << c.func << " z " << probe.z;
                }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Functions, DepthTest,
    ::testing::Values(DepthCase{D3DCMP_NEVER, false, false, false}, DepthCase{D3DCMP_LESS, true, false, false},
                      DepthCase{D3DCMP_EQUAL, false, true, false}, DepthCase{D3DCMP_LESSEQUAL, true, true, false},
                      DepthCase{D3DCMP_GREATER, false, false, true}, DepthCase{D3DCMP_NOTEQUAL, true, false, true},
                      DepthCase{D3DCMP_GREATEREQUAL, false, true, true}, DepthCase{D3DCMP_ALWAYS, true, true, true}));

// Depth is stored as an unorm of the format's depth bits, by clears and draws alike.
TEST(DepthFormats, ClearsAndDrawsQuantiseToTheFormatsBits) {
    struct Case {
        D3DFORMAT format;
        int bits, shift;
    };
    for (const Case c :
         {Case{D3DFMT_D16, 16, 0}, Case{D3DFMT_D24X8, 24, 8}, Case{D3DFMT_D24S8, 24, 8}, Case{D3DFMT_D32, 32, 0}}) {
        // Doubles hold 2^32 - 1 exactly, which a float cannot, so the same formula serves
        // D3DFMT_D32 as well as the narrower formats.
        const double max = std::ldexp(1.0, c.bits) - 1.0;
        ImagePtr target = clearedTarget(0);
        ImagePtr depth = makeImage(c.format, 8, 8);
        Engine engine;
        ClearCall clear;
        clear.zbuffer = true;
        clear.z = 0.3f;
        engine.clear(clear, target, depth, Viewport{0, 0, 8, 8, 0, 1});
        PixelState state = pixelState(target, depth);
        // ALWAYS takes the comparison out of the test: the draw at 0.7 lies behind the cleared 0.3
        // and would fail a LESSEQUAL test.
        state.zFunc = D3DCMP_ALWAYS;
        // Only the left half is drawn, at depth 0.7.
        ASSERT_EQ(drawList(engine, rectangle(0, 0, 4, 8, 0xffffffffu, 0, 0, 1, 1, 0.7f), screenFvf, state),
                  DrawStatus::Ok);
        engine.flush();
        // llround is needed because 0.7 * (2^32 - 1) is about 3.0e9, too big for a 32-bit long.
        // The parameter stays a float since its exact value decides close cases: 0.3f * 65535 is
        // slightly above 19660.5 and gives 19661 in D16.
        const auto expect = [&](float z) {
            return static_cast<std::uint32_t>(std::llround(static_cast<double>(z) * max)) << c.shift;
        };
        EXPECT_EQ(depthAt(*depth, 1, 1), expect(0.7f)) << "format " << c.format;
        // Column 6 lies outside the drawn half and must still hold the cleared depth. The stencil
        // is not cleared or written here, so the low byte of the 24-bit formats is expected to be
        // 0.
        EXPECT_EQ(depthAt(*depth, 6, 1), expect(0.3f)) << "format " << c.format;
    }
}

// Nearer triangles drawn later hide the farther ones, and the other way round.
TEST(DepthTest, NearestSurfaceWinsWhateverTheOrder) {
    // Far first shows that the nearer quad replaces what is there; near first shows that the
    // farther quad is rejected where the two overlap.
    for (bool nearFirst : {false, true}) {
        ImagePtr target = clearedTarget(0);
        ImagePtr depth = makeImage(D3DFMT_D16, 8, 8);
        Engine engine;
        ClearCall clear;
        // z keeps its default here, and zFunc is left as pixelState sets it. Both quads, at 0.2
        // and 0.6, have to pass against that cleared depth for the checks below to hold.
        clear.zbuffer = true;
        engine.clear(clear, target, depth, Viewport{0, 0, 8, 8, 0, 1});
        PixelState state = pixelState(target, depth);
        const auto nearQuad = rectangle(0, 0, 6, 6, 0xffff0000u, 0, 0, 1, 1, 0.2f);
        const auto farQuad = rectangle(2, 2, 8, 8, 0xff0000ffu, 0, 0, 1, 1, 0.6f);
        ASSERT_EQ(drawList(engine, nearFirst ? nearQuad : farQuad, screenFvf, state), DrawStatus::Ok);
        ASSERT_EQ(drawList(engine, nearFirst ? farQuad : nearQuad, screenFvf, state), DrawStatus::Ok);
        engine.flush();
        // Pixel (3, 3) lies in both quads, (7, 7) only in the far one, and (0, 7) in neither, so
        // it keeps the starting 0.
        EXPECT_EQ(readColor(*target, 3, 3), 0xffff0000u);
        EXPECT_EQ(readColor(*target, 7, 7), 0xff0000ffu);
        EXPECT_EQ(readColor(*target, 0, 7), 0u);
    }
}

struct AlphaCase {
    D3DCMPFUNC func;
    bool below, equal, above;  // passes for alpha below, equal to and above the reference
};

void PrintTo(const AlphaCase& c, std::ostream* os) { *os << "alphafunc " << c.func; }

class AlphaTest : public ::testing::TestWithParam<AlphaCase> {};

TEST_P(AlphaTest, ComparesRoundedAlphaWithTheReference) {
    const AlphaCase c = GetParam();
    struct Probe {
        std::uint32_t alpha;
        bool pass;
    };
    // The probes are one step either side of the reference: 127, 128 and 129. If the interpolated
    // alpha were cut off and not rounded, a value a little under 129 / 255 could be taken for 128
    // and pass as equal.
    for (const Probe probe : {Probe{0x7f, c.below}, Probe{0x80, c.equal}, Probe{0x81, c.above}}) {
        ImagePtr target = clearedTarget(0);
        Engine engine;
        PixelState state = pixelState(target);
        state.alphaTestEnable = true;
        state.alphaFunc = c.func;
        state.alphaRef = 0x80;
        const std::uint32_t color = (probe.alpha << 24) | 0x00ffffffu;
        ASSERT_EQ(drawList(engine, rectangle(0, 0, 8, 8, color), screenFvf, state), DrawStatus::Ok);
        engine.flush();
        // Blending is left off, so a passing pixel stores the drawn colour with its alpha
        // unchanged, and a rejected one keeps 0 in all four channels.
        EXPECT_EQ(readColor(*target, 3, 3), probe.pass ? color : 0u) << "func " << c.func << " alpha " << probe.alpha;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Functions, AlphaTest,
    ::testing::Values(AlphaCase{D3DCMP_NEVER, false, false, false}, AlphaCase{D3DCMP_LESS, true, false, false},
                      AlphaCase{D3DCMP_EQUAL, false, true, false}, AlphaCase{D3DCMP_LESSEQUAL, true, true, false},
                      AlphaCase{D3DCMP_GREATER, false, false, true}, AlphaCase{D3DCMP_NOTEQUAL, true, false, true},
                      AlphaCase{D3DCMP_GREATEREQUAL, false, true, true}, AlphaCase{D3DCMP_ALWAYS, true, true, true}));

// Source (r, g, b, a) = (0.2, 0.4, 0.6, 0.8) over destination (0.3, 0.5, 0.1, 0.9) (as 8-bit values).
constexpr std::uint32_t blendSource = 0xcc336699u;
// The four bytes differ within each of the source, destination and constant colours, so a factor
// taken from the wrong channel changes the result.
constexpr std::uint32_t blendDest = 0xe64d801au;
constexpr std::uint32_t blendConstant = 0x40c08020u;

struct FactorCase {
    D3DBLEND factor;
    // The factor for channels r, g, b, a given source s, destination d and constant k.
    std::array<double, 4> (*value)(const std::array<double, 4>& s, const std::array<double, 4>& d,
                                   const std::array<double, 4>& k);
};

// The word is stored as ARGB but the array runs r, g, b, a. Index 3 is therefore alpha, and code
// that packs a result must put element 3 back in the top byte.
std::array<double, 4> rgba(std::uint32_t argb) {
    return {channel(argb, 16) / 255.0, channel(argb, 8) / 255.0, channel(argb, 0) / 255.0, channel(argb, 24) / 255.0};
}

using Colour = std::array<double, 4>;
// The lambdas capture nothing, so they convert to the plain function pointer in FactorCase.
// Element 3 is the factor for the alpha channel, which for the colour factors is the alpha of that
// same colour.
const FactorCase factorCases[] = {
    {D3DBLEND_ZERO,
     [](const Colour&, const Colour&, const Colour&) {
         return Colour{0, 0, 0, 0};
     }},
    {D3DBLEND_ONE,
     [](const Colour&, const Colour&, const Colour&) {
         return Colour{1, 1, 1, 1};
     }},
    {D3DBLEND_SRCCOLOR, [](const Colour& s, const Colour&, const Colour&) { return s; }},
    {D3DBLEND_INVSRCCOLOR,
     [](const Colour& s, const Colour&, const Colour&) {
         return Colour{1 - s[0], 1 - s[1], 1 - s[2], 1 - s[3]};
     }},
    {D3DBLEND_SRCALPHA,
     [](const Colour& s, const Colour&, const Colour&) {
         return Colour{s[3], s[3], s[3], s[3]};
     }},
    {D3DBLEND_INVSRCALPHA,
     [](const Colour& s, const Colour&, const Colour&) {
         return Colour{1 - s[3], 1 - s[3], 1 - s[3], 1 - s[3]};
     }},
    {D3DBLEND_DESTALPHA,
     [](const Colour&, const Colour& d, const Colour&) {
         return Colour{d[3], d[3], d[3], d[3]};
     }},
    {D3DBLEND_INVDESTALPHA,
     [](const Colour&, const Colour& d, const Colour&) {
         return Colour{1 - d[3], 1 - d[3], 1 - d[3], 1 - d[3]};
     }},
    {D3DBLEND_DESTCOLOR, [](const Colour&, const Colour& d, const Colour&) { return d; }},
    {D3DBLEND_INVDESTCOLOR,
     [](const Colour&, const Colour& d, const Colour&) {
         return Colour{1 - d[0], 1 - d[1], 1 - d[2], 1 - d[3]};
     }},
    {D3DBLEND_SRCALPHASAT,
     [](const Colour& s, const Colour& d, const Colour&) {
         // Here 1 - 230 / 255 = 0.098 is smaller than the source alpha of 0.8, so f is 0.098. A
         // source red of 51 becomes 5, while alpha is multiplied by 1 and stays 204.
         const double f = std::min(s[3], 1 - d[3]);
         return Colour{f, f, f, 1};
     }},
    {D3DBLEND_BLENDFACTOR, [](const Colour&, const Colour&, const Colour& k) { return k; }},
    {D3DBLEND_INVBLENDFACTOR,
     [](const Colour&, const Colour&, const Colour& k) {
         return Colour{1 - k[0], 1 - k[1], 1 - k[2], 1 - k[3]};
     }},
};

void PrintTo(const FactorCase& c, std::ostream* os) { *os << "blend " << c.factor; }

class BlendFactors : public ::testing::TestWithParam<FactorCase> {};

// Each factor on each side, the other side ZERO: result = colour * factor.
TEST_P(BlendFactors, ScaleTheirSide) {
    const FactorCase c = GetParam();
    const Colour s = rgba(blendSource), d = rgba(blendDest), k = rgba(blendConstant);
    const Colour f = c.value(s, d, k);
    for (bool onSource : {true, false}) {
        ImagePtr target = clearedTarget(blendDest);
        Engine engine;
        PixelState state = pixelState(target);
        state.alphaBlendEnable = true;
        state.blendFactor = blendConstant;
        // With ZERO on the other side, the sum reduces to one product. SRCALPHA on the source
        // gives red 51 * 0.8 = 40.8, stored as 41.
        state.srcBlend = onSource ? c.factor : D3DBLEND_ZERO;
        state.destBlend = onSource ? D3DBLEND_ZERO : c.factor;
        ASSERT_EQ(drawList(engine, rectangle(0, 0, 8, 8, blendSource), screenFvf, state), DrawStatus::Ok);
        engine.flush();
        const Colour& side = onSource ? s : d;
        const std::uint32_t expected = unorm8(side[3] * f[3]) << 24 | unorm8(side[0] * f[0]) << 16 |
                                       unorm8(side[1] * f[1]) << 8 | unorm8(side[2] * f[2]);
        EXPECT_EQ(readColor(*target, 2, 5), expected)
            << "factor " << c.factor << (onSource ? " source" : " destination");
    }
}

INSTANTIATE_TEST_SUITE_P(Factors, BlendFactors, ::testing::ValuesIn(factorCases));

TEST(BlendOperations, CombineTheWeightedColours) {
    struct Case {
        D3DBLENDOP op;
        // The 0.8 in the formulas is the alpha of blendSource, 204 / 255, which the SRCALPHA
        // factor applies to the source. The destination is weighted by ONE and so appears
        // unscaled.
        double (*combine)(double s, double d);
    };
    const Case cases[] = {
        {D3DBLENDOP_ADD, [](double s, double d) { return s * 0.8 + d; }},
        {D3DBLENDOP_SUBTRACT, [](double s, double d) { return s * 0.8 - d; }},
        {D3DBLENDOP_REVSUBTRACT, [](double s, double d) { return d - s * 0.8; }},
        // Minimum and maximum ignore the factors.
        {D3DBLENDOP_MIN, [](double s, double d) { return std::min(s, d); }},
        {D3DBLENDOP_MAX, [](double s, double d) { return std::max(s, d); }},
    };
    const Colour s = rgba(blendSource), d = rgba(blendDest);
    for (const Case& c : cases) {
        ImagePtr target = clearedTarget(blendDest);
        Engine engine;
        PixelState state = pixelState(target);
        state.alphaBlendEnable = true;
        state.srcBlend = D3DBLEND_SRCALPHA;
        state.destBlend = D3DBLEND_ONE;
        state.blendOp = c.op;
        ASSERT_EQ(drawList(engine, rectangle(0, 0, 8, 8, blendSource), screenFvf, state), DrawStatus::Ok);
        engine.flush();
        // unorm8 clamps as the target does. For red, SUBTRACT gives 40.8 - 77, which is stored as
        // 0, and REVSUBTRACT gives 36.2, stored as 36. For alpha, ADD goes past 1 and is stored as
        // 255.
        const std::uint32_t expected = unorm8(c.combine(s[3], d[3])) << 24 | unorm8(c.combine(s[0], d[0])) << 16 |
                                       unorm8(c.combine(s[1], d[1])) << 8 | unorm8(c.combine(s[2], d[2]));
        EXPECT_EQ(readColor(*target, 4, 4), expected) << "op " << c.op;
    }
}

// The cover maps' heart: target = target * source, rounded to 8 bits at every
// one of 511 steps, exactly as an integer model of that rounding.
TEST(MultiplicativeBlend, RepeatedRoundsToEightBitsEveryStep) {
    ImagePtr target = clearedTarget(0xffffffffu, 8, 8);
    Engine engine;
    PixelState state = pixelState(target);
    state.alphaBlendEnable = true;
    state.srcBlend = D3DBLEND_ZERO;
    state.destBlend = D3DBLEND_SRCCOLOR;
    // Per-step factors that cover the whole range, with a few exact ones.
    std::vector<std::uint32_t> steps;
    for (int j = 1; j <= 511; ++j) {
        // Red factors stay in 200..255, and each seventh step is exactly 255, which must leave red
        // unchanged. Step 1 gives 200 + 37 = 237. Green and blue wrap modulo 256 and so reach much
        // lower factors.
        const std::uint32_t v = j % 7 == 0 ? 255u : static_cast<std::uint32_t>(200 + (j * 37) % 56);
        steps.push_back(0xff000000u | v << 16 | ((v + j) % 256) << 8 | ((v * 3 + j) % 256));
    }
    // All 511 draws are queued before the single flush and cover the same pixels. Rounded products
    // depend on their order, so running the steps in another order could change the result.
    for (std::uint32_t color : steps)
        ASSERT_EQ(drawList(engine, rectangle(0, 0, 8, 8, color), screenFvf, state), DrawStatus::Ok);
    engine.flush();

    // In integers: round(n * v / 255). A product of two 8-bit values over 255
    // never lies halfway between integers, so float rounding cannot differ.
    std::uint32_t model[3] = {255, 255, 255};
    for (std::uint32_t color : steps) {
        const int shifts[3] = {16, 8, 0};
        // Adding half the divisor before an integer division rounds to nearest: (2nv + 255) / 510
        // is nv / 255 + 1/2, cut off. In step 1, n = 255 and v = 237 give 121125 / 510, which is
        // 237. Each step starts from the rounded value of the last one.
        for (int c = 0; c < 3; ++c) model[c] = (2 * model[c] * channel(color, shifts[c]) + 255) / 510;
    }
    const std::uint32_t expected = 0xff000000u | model[0] << 16 | model[1] << 8 | model[2];
    // Red cannot die out when each step rounds: at 2, even the smallest factor gives 2 * 200 / 255
    // = 1.57, which goes back to 2. One unrounded product of all the factors would end near 0, so
    // this channel tells the two apart.
    EXPECT_NE(model[0], 0u);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(readColor(*target, x, y), expected) << "pixel " << x << "," << y;
}

TEST(ColorWriteMask, WritesOnlyTheEnabledChannels) {
    struct Case {
        std::uint32_t mask;
        std::uint32_t bits;  // bits of the ARGB word the mask lets through
    };
    const Case cases[] = {
        {D3DCOLORWRITEENABLE_RED, 0x00ff0000u},
        {D3DCOLORWRITEENABLE_GREEN, 0x0000ff00u},
        {D3DCOLORWRITEENABLE_BLUE, 0x000000ffu},
        {D3DCOLORWRITEENABLE_ALPHA, 0xff000000u},
        {0, 0},
        {0xf, 0xffffffffu},
        {D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_ALPHA, 0xffff0000u},
    };
    // The two colours differ in every byte, so a channel that is wrongly written or wrongly kept
    // is visible.
    const std::uint32_t before = 0x11223344u, drawn = 0xaabbccddu;
    // Blending with ONE and ZERO gives the drawn colour unchanged, so both settings must give the
    // same pixels and the mask is checked with blending on and off.
    for (bool blending : {false, true}) {
        for (const Case& c : cases) {
            ImagePtr target = clearedTarget(before);
            Engine engine;
            PixelState state = pixelState(target);
            state.colorWriteEnable = c.mask;
            state.alphaBlendEnable = blending;
            state.srcBlend = D3DBLEND_ONE;
            state.destBlend = D3DBLEND_ZERO;
            ASSERT_EQ(drawList(engine, rectangle(0, 0, 8, 8, drawn), screenFvf, state), DrawStatus::Ok);
            engine.flush();
            // For the red mask this is 0x11223344 with its red byte replaced by that of
            // 0xaabbccdd, giving 0x11bb3344. A mask of 0 leaves the target untouched.
            EXPECT_EQ(readColor(*target, 5, 2), (before & ~c.bits) | (drawn & c.bits)) << "mask " << c.mask;
        }
    }
}

// Every colour target format stores round(value * max) in its channels, and
// blending reads the stored value back as value / max.
TEST(ColorFormats, DrawsAndBlendsRoundTripThroughEveryTargetFormat) {
    const D3DFORMAT formats[] = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5,
                                 D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5, D3DFMT_A2R10G10B10};
    const Colour drawn = rgba(0xc0ff8040u);
    const Colour added = rgba(0x20101020u);
    for (D3DFORMAT format : formats) {
        const PixelLayout* layout = findPixelLayout(format);
        // The layout is used below to read the raw pixel, so a format without one must stop the
        // test here.
        ASSERT_NE(layout, nullptr);
        ImagePtr target = makeImage(format, 8, 8);
        Engine engine;
        PixelState state = pixelState(target);
        ASSERT_EQ(drawList(engine, rectangle(0, 0, 8, 8, 0xc0ff8040u), screenFvf, state), DrawStatus::Ok);
        // Then ONE + ONE over the left half.
        countWrites(state);
        ASSERT_EQ(drawList(engine, rectangle(0, 0, 4, 8, 0x20101020u), screenFvf, state), DrawStatus::Ok);
        engine.flush();

        const ChannelField fields[4] = {layout->red, layout->green, layout->blue, layout->alpha};
        // Column 1 was drawn and then added to, while column 6 was drawn once. Both are read from
        // the first row of the image.
        for (int x : {1, 6}) {
            const std::uint32_t pixel =
                loadPixel(*layout, target->bytes.data() + static_cast<std::size_t>(x) * layout->bytes);
            for (int c = 0; c < 4; ++c) {
                // X8R8G8B8, X1R5G5B5 and R5G6B5 have no alpha bits, so there is nothing to compare
                // for that channel.
                if (fields[c].bits == 0) continue;
                const double max = (1u << fields[c].bits) - 1.0;
                const double first = std::round(drawn[c] * max);
                // The sum starts from the stored value, not from the drawn colour. Two-bit alpha
                // shows the difference: 192 / 255 * 3 = 2.26 is stored as 2, and adding 0.38 gives
                // 2.38, again 2, where the unrounded 2.64 would give 3. The limit of 1 covers red,
                // which is already full.
                const double value = x < 4 ? std::round(std::min(1.0, first / max + added[c]) * max) : first;
                EXPECT_EQ((pixel >> fields[c].shift) & ((1u << fields[c].bits) - 1u), static_cast<std::uint32_t>(value))
                    << "format " << format << " channel " << c << " x " << x;
            }
        }
    }
}

// Clears cover the viewport and the rectangles given, within the target.
TEST(Clear, FillsTheViewportAndRectanglesOnly) {
    ImagePtr target = clearedTarget(0, 10, 10);
    Engine engine;
    ClearCall call;
    call.target = true;
    call.color = 0xff336699u;
    // Right and bottom edges are exclusive. The viewport spans 2 to 7 on both axes, so the first
    // rectangle fills only pixels 2 and 3, and the second, which reaches past the target, only 6
    // and 7.
    call.rects = {D3DRECT{0, 0, 4, 4}, D3DRECT{6, 6, 20, 20}};
    engine.clear(call, target, nullptr, Viewport{2, 2, 6, 6, 0, 1});
    engine.flush();
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            const bool inViewport = x >= 2 && x < 8 && y >= 2 && y < 8;
            const bool inRects = (x < 4 && y < 4) || (x >= 6 && y >= 6);
            EXPECT_EQ(readColor(*target, x, y), inViewport && inRects ? 0xff336699u : 0u) << x << "," << y;
        }
}

// Clears and draws queued together run in the order they were made.
TEST(Clear, RunsInOrderWithDraws) {
    ImagePtr target = clearedTarget(0, 8, 8);
    Engine engine;
    PixelState state = pixelState(target);
    ASSERT_EQ(drawList(engine, rectangle(0, 0, 8, 8, 0xffff0000u), screenFvf, state), DrawStatus::Ok);
    ClearCall call;
    call.target = true;
    call.color = 0xff00ff00u;
    call.rects = {D3DRECT{0, 0, 8, 4}};
    engine.clear(call, target, nullptr, state.viewport);
    ASSERT_EQ(drawList(engine, rectangle(0, 0, 4, 8, 0xff0000ffu), screenFvf, state), DrawStatus::Ok);
    engine.flush();
    // Each pixel shows one step of the order: blue at (1, 1) means the second draw came after the
    // clear, green at (6, 1) that the clear came after the first draw, and red at (6, 6) that the
    // clear kept to its rectangle.
    EXPECT_EQ(readColor(*target, 1, 1), 0xff0000ffu);
    EXPECT_EQ(readColor(*target, 6, 1), 0xff00ff00u);
    EXPECT_EQ(readColor(*target, 6, 6), 0xffff0000u);
}

}  // namespace
}  // namespace raster_test

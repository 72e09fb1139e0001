// The 8-bit ARGB merge of one written channel, against the reference
// engine's general route: the multiplicative blend (source ZERO, destination
// SRCCOLOR) over every stored value 0..255 with a dense set of source values
// (around every rounding boundary, and out of range), plain writes of one or
// more channels, and targets whose edges cut batches.
#include "raster_test_support.h"

#include <cmath>
#include <limits>
#include <random>

namespace raster_test {
namespace {

// The source colour comes from a uniform and not from the vertex colour, because a packed 8-bit
// colour could not carry the negative, too large and NaN values these tests need.
const char* const uniformColour = R"(
float4 vColor;
float4 PS(float2 uv : TEXCOORD0) : COLOR0 { return vColor; }
technique T { pass P { PixelShader = compile ps_2_0 PS(); } }
)";

// The source values of row `row`: near (n + 0.5) / d for many n and d, where
// the product rounds either way, plus values beyond 0..1 and not numbers.
std::vector<float> sourceValues(int rows) {
    // `rows` counts single floats: mergeScene asks for four per target row, one for each component
    // of vColor.
    std::vector<float> values;
    // The fixed seed makes each call give the same sequence. mergeScene calls this once per
    // engine, and the images can be compared only if both runs draw with equal values.
    std::mt19937 random(5);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    // These twelve values come first and so fill rows 0 to 2. Row 0 gets red 0, green -0, blue 1
    // and alpha -0.25, and row 2 gets NaN in red.
    const float specials[] = {0.0f,
                              -0.0f,
                              1.0f,
                              -0.25f,
                              1.75f,
                              1e-30f,
                              0.99999994f,
                              0.5f,
                              std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              1.0f / 255.0f};
    for (float s : specials) values.push_back(s);
    while (static_cast<int>(values.size()) < rows) {
        // With d in 1..255 and n below d, the boundary lies strictly between 0 and 1. A stored
        // value d times it gives n + 0.5: d = 3 and n = 1 give 0.5, and 3 * 0.5 = 1.5 is a tie.
        const int d = 1 + static_cast<int>(random() % 255);
        const int n = static_cast<int>(random() % static_cast<unsigned>(d));
        const float boundary = (static_cast<float>(n) + 0.5f) / static_cast<float>(d);
        // The size grows by one each time, so the three kinds take turns: a boundary, the next
        // float below it, a random value. Four floats per row against three kinds moves each
        // channel through all of them from row to row.
        switch (values.size() % 3) {
        case 0: values.push_back(boundary); break;
        case 1: values.push_back(std::nextafter(boundary, 0.0f)); break;
        default: values.push_back(unit(random)); break;
        }
    }
    values.resize(static_cast<std::size_t>(rows));
    return values;
}

struct MergeCase {
    const char* name;
    bool blend;  // multiplicative, else a plain write
    std::uint32_t writeMask;
    // A width of 256 puts each stored value once in every row; 251 and 253 end the rows at an odd
    // column.
    int width, height;
};

const MergeCase mergeCases[] = {
    {"multiply red", true, D3DCOLORWRITEENABLE_RED, 256, 96},
    {"multiply alpha", true, D3DCOLORWRITEENABLE_ALPHA, 256, 40},
    {"multiply two channels", true, D3DCOLORWRITEENABLE_GREEN | D3DCOLORWRITEENABLE_BLUE, 256, 40},
    {"multiply all, cut edges", true, 0xf, 251, 37},
    {"write green", false, D3DCOLORWRITEENABLE_GREEN, 256, 40},
    {"write all, cut edges", false, 0xf, 253, 35},
};

// Every row of the target holds the stored values 0..255 along x in every
// channel (shifted per channel), and gets one draw of its own source value.
std::vector<ImagePtr> mergeScene(Engine& engine, const MergeCase& c) {
    auto program = pixelProgram(uniformColour);
    // A failed compile gives an empty vector, which the size assertions in the caller turn into a
    // test failure before anything is indexed.
    if (!program) return {};
    int colourRegister = 0;
    for (const platform::shader::UniformBinding& u : program->program().uniforms)
        if (u.name == "vColor") colourRegister = u.firstRegister;
    ImagePtr target = makeImage(D3DFMT_A8R8G8B8, c.width, c.height);
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            // The shifts make the four bytes of a pixel differ, so a result in the wrong channel
            // shows up. At x = 200 red is 200, alpha 8, green 72 and blue 232.
            const std::uint32_t v = static_cast<std::uint32_t>(x) & 0xffu;
            writeColor(*target, x, y,
                       ((v + 64u) & 0xffu) << 24 | v << 16 | ((v + 128u) & 0xffu) << 8 | ((v + 32u) & 0xffu));
        }
    PixelState state = pixelState(target);
    state.pixelProgram = program;
    state.colorWriteEnable = c.writeMask;
    state.alphaBlendEnable = c.blend;
    // ZERO * source + SRCCOLOR * target leaves target * source. The factors are set for plain
    // writes too, where blending is off and they have no effect.
    state.srcBlend = D3DBLEND_ZERO;
    state.destBlend = D3DBLEND_SRCCOLOR;
    const std::vector<float> sources = sourceValues(c.height * 4);
    for (int y = 0; y < c.height; ++y) {
        // The uniforms are replaced for every row while earlier draws may still be queued, so each
        // draw has to keep the values it was issued with until the flush.
        state.pixelUniforms.assign(static_cast<std::size_t>(program->program().uniformRegisterCount) * 4, 0.0f);
        for (int k = 0; k < 4; ++k)
            state.pixelUniforms[static_cast<std::size_t>(colourRegister) * 4 + static_cast<std::size_t>(k)] =
                sources[static_cast<std::size_t>(4 * y + k)];
        // Pixel centres lie on whole coordinates, so a span from y - 0.5 to y + 0.5 covers row y
        // alone. Each pixel is therefore blended exactly once, with its own row's source.
        const float top = static_cast<float>(y) - 0.5f;
        EXPECT_EQ(drawList(engine, rectangle(-0.5f, top, static_cast<float>(c.width) - 0.5f, top + 1.0f, 0xffffffffu),
                           screenFvf, state),
                  DrawStatus::Ok);
    }
    engine.flush();
    return {target};
}

// GoogleTest finds this through the argument's namespace and prints the case name in place of the
// raw bytes of the struct.
void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.name; }

class OneChannelMerge : public ::testing::TestWithParam<MergeCase> {};

TEST_P(OneChannelMerge, GivesTheReferenceBytes) {
    const MergeCase& c = GetParam();
    Engine reference(EngineOptions{0, true});
    const std::vector<ImagePtr> expected = mergeScene(reference, c);
    ASSERT_EQ(expected.size(), 1u);
    // One set of reference pixels serves both thread counts, as the result must not depend on how
    // the work is shared out.
    for (int threads : {1, 3}) {
        Engine hal(EngineOptions{threads, false});
        const std::vector<ImagePtr> got = mergeScene(hal, c);
        ASSERT_EQ(got.size(), 1u);
        const std::vector<std::uint32_t> want = pixels(*expected[0]), have = pixels(*got[0]);
        for (std::size_t i = 0; i < want.size(); ++i)
            ASSERT_EQ(have[i], want[i]) << c.name << ": pixel (" << i % static_cast<std::size_t>(c.width) << ", "
                                        << i / static_cast<std::size_t>(c.width) << ") threads " << threads;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, OneChannelMerge, ::testing::ValuesIn(mergeCases),
                         [](const ::testing::TestParamInfo<MergeCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores here, and
                             // the names must stay distinct. "write all, cut edges" becomes
                             // "write_all__cut_edges".
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (ch == ' ' || ch == ',') ch = '_';
                             return name;
                         });

// The multiplicative blend's result by hand for a few stored values and
// sources: round half away from zero of stored / 255 * source * 255.
TEST(OneChannelMerge, MultipliesAsRoundedProducts) {
    auto program = pixelProgram(uniformColour);
    ASSERT_TRUE(program);
    struct Case {
        std::uint32_t stored;
        float source;
        std::uint32_t result;
    };
    // 201 * 0.5 = 100.5 gives 101 and 10 * 0.25 = 2.5 gives 3, so ties go up. A source of 1.5
    // leaves 100 as it is and -1 gives 0, since the source is clamped to 0..1 before the product.
    const Case cases[] = {{255, 0.5f, 128}, {200, 0.5f, 100}, {201, 0.5f, 101}, {3, 0.5f, 2},  {100, 1.5f, 100},
                          {100, -1.0f, 0},  {0, 1.0f, 0},     {255, 1.0f, 255}, {10, 0.25f, 3}};
    for (const Case& k : cases) {
        ImagePtr target = makeImage(D3DFMT_A8R8G8B8, 8, 2);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 8; ++x) writeColor(*target, x, y, (0x11223344u & 0xff00ffffu) | k.stored << 16);
        PixelState state = pixelState(target);
        state.pixelProgram = program;
        // Filling every register with the source value makes the lookup of vColor's register
        // unnecessary.
        state.pixelUniforms.assign(static_cast<std::size_t>(program->program().uniformRegisterCount) * 4, k.source);
        state.colorWriteEnable = D3DCOLORWRITEENABLE_RED;
        state.alphaBlendEnable = true;
        state.srcBlend = D3DBLEND_ZERO;
        state.destBlend = D3DBLEND_SRCCOLOR;
        Engine engine(EngineOptions{1, false});
        ASSERT_EQ(drawList(engine, rectangle(-0.5f, -0.5f, 7.5f, 1.5f, 0xffffffffu), screenFvf, state), DrawStatus::Ok);
        engine.flush();
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 8; ++x)
                EXPECT_EQ(readColor(*target, x, y), (0x11003344u | k.result << 16))
                    << k.stored << " * " << k.source << " at " << x << ", " << y;
    }
}

}  // namespace
}  // namespace raster_test

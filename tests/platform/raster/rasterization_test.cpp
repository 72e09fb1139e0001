// Which pixels a triangle covers: the top-left fill rule, pixel centres on
// integer coordinates, culling, the viewport, clipping, and how varyings are
// interpolated (perspective, flat shading).
#include "raster_test_support.h"

#include <cmath>

namespace raster_test {
namespace {

constexpr std::uint32_t white = 0xffffffffu;

std::uint32_t red(std::uint32_t argb) { return (argb >> 16) & 0xffu; }

struct RectangleCase {
    float x0, y0, x1, y1;
    int firstX, firstY, lastX, lastY;  // pixels expected, inclusive
};

void PrintTo(const RectangleCase& c, std::ostream* os) {
    *os << "(" << c.x0 << "," << c.y0 << ")-(" << c.x1 << "," << c.y1 << ")";
}

class RectangleCoverage : public ::testing::TestWithParam<RectangleCase> {};

// Pixel (i, j) is sampled at (i, j): a rectangle from a to b covers the
// pixels with a <= i < b (left and top edges in, right and bottom out).
TEST_P(RectangleCoverage, CoversThePixelsWhoseCentresItContains) {
    const RectangleCase c = GetParam();
    ImagePtr target = makeImage(D3DFMT_A8R8G8B8, 8, 8);
    Engine engine;
    PixelState state = pixelState(target);
    countWrites(state);
    ASSERT_EQ(drawList(engine, rectangle(c.x0, c.y0, c.x1, c.y1, countColor), screenFvf, state), DrawStatus::Ok);
    engine.flush();
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool inside = x >= c.firstX && x <= c.lastX && y >= c.firstY && y <= c.lastY;
            EXPECT_EQ(red(readColor(*target, x, y)), inside ? 1u : 0u) << "pixel " << x << "," << y;
        }
}

INSTANTIATE_TEST_SUITE_P(
    Rectangles, RectangleCoverage,
    ::testing::Values(RectangleCase{0, 0, 4, 4, 0, 0, 3, 3}, RectangleCase{-0.5f, -0.5f, 3.5f, 3.5f, 0, 0, 3, 3},
                      RectangleCase{0.5f, 0.5f, 4.5f, 4.5f, 1, 1, 4, 4},
                      RectangleCase{0.25f, 0.25f, 1.75f, 1.75f, 1, 1, 1, 1}, RectangleCase{1, 2, 2, 3, 1, 2, 1, 2},
                      RectangleCase{3.01f, 0, 4.99f, 8, 4, 0, 4, 7}, RectangleCase{-20, -20, 20, 20, 0, 0, 7, 7},
                      // Half a sub-pixel past a centre snaps away from it (256.5 to 257,
                      // 1024.5 to 1025); just under half snaps onto it.
                      RectangleCase{1.001953125f, 2.001953125f, 4, 4.001953125f, 2, 3, 3, 4},
                      RectangleCase{1.001953f, 2.001953f, 4, 4.0019526f, 1, 2, 3, 3}));

// A pixel centre on the edge two triangles share belongs to exactly one.
TEST(FillRule, SharedDiagonalDrawsEveryPixelOnce) {
    for (bool flip : {false, true}) {
        ImagePtr target = makeImage(D3DFMT_A8R8G8B8, 8, 8);
        Engine engine;
        PixelState state = pixelState(target);
        countWrites(state);
        // The diagonal from (0, 0) to (8, 8) runs through the centres (i, i).
        std::vector<ScreenVertex> v = rectangle(0, 0, 8, 8, countColor);
        if (flip)
            v = {{0, 8, 0.5f, 1, countColor, 0, 0}, {0, 0, 0.5f, 1, countColor, 0, 0},
                 {8, 0, 0.5f, 1, countColor, 0, 0}, {0, 8, 0.5f, 1, countColor, 0, 0},
                 {8, 0, 0.5f, 1, countColor, 0, 0}, {8, 8, 0.5f, 1, countColor, 0, 0}};
        ASSERT_EQ(drawList(engine, v, screenFvf, state), DrawStatus::Ok);
        engine.flush();
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                EXPECT_EQ(red(readColor(*target, x, y)), 1u) << "pixel " << x << "," << y << " flip " << flip;
    }
}

// Eight triangles around the centre (8, 8) of a convex octagon with integer
// corners: every pixel inside is drawn once, the centre too, none twice.
TEST(FillRule, FanAroundAPointDrawsEveryPixelOnce) {
    const int corners[8][2] = {{14, 8}, {12, 12}, {8, 14}, {4, 12}, {2, 8}, {4, 4}, {8, 2}, {12, 4}};
    for (const auto centre : {std::array<float, 2>{8.0f, 8.0f}, std::array<float, 2>{8.4f, 7.7f}}) {
        ImagePtr target = makeImage(D3DFMT_A8R8G8B8, 16, 16);
        Engine engine;
        PixelState state = pixelState(target);
        countWrites(state);
        std::vector<ScreenVertex> v;
        for (int i = 0; i < 8; ++i) {
            const auto& a = corners[i];
            const auto& b = corners[(i + 1) % 8];
            v.push_back({centre[0], centre[1], 0.5f, 1, countColor, 0, 0});
            v.push_back({float(a[0]), float(a[1]), 0.5f, 1, countColor, 0, 0});
            v.push_back({float(b[0]), float(b[1]), 0.5f, 1, countColor, 0, 0});
        }
        ASSERT_EQ(drawList(engine, v, screenFvf, state), DrawStatus::Ok);
        engine.flush();
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                // Signed distances to the octagon's edges (clockwise on screen).
                bool strictlyInside = true, strictlyOutside = false;
                for (int i = 0; i < 8; ++i) {
                    const auto& a = corners[i];
                    const auto& b = corners[(i + 1) % 8];
                    const int e = (b[0] - a[0]) * (y - a[1]) - (b[1] - a[1]) * (x - a[0]);
                    strictlyInside = strictlyInside && e > 0;
                    strictlyOutside = strictlyOutside || e < 0;
                }
                const std::uint32_t count = red(readColor(*target, x, y));
                EXPECT_LE(count, 1u) << "pixel " << x << "," << y;
                if (strictlyInside) {
                    EXPECT_EQ(count, 1u) << "pixel " << x << "," << y;
                }
                if (strictlyOutside) {
                    EXPECT_EQ(count, 0u) << "pixel " << x << "," << y;
                }
            }
        EXPECT_EQ(red(readColor(*target, 8, 8)), 1u);
    }
}

// A quad with corners at -0.5 samples a texture at its texel centres, so
// text drawn this way shows its texels exactly, even with linear filtering.
TEST(HalfPixel, QuadAtMinusHalfShowsTexelsExactly) {
    ImagePtr texels = makeImage(D3DFMT_A8R8G8B8, 4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            writeColor(*texels, x, y,
                       0xff000000u | std::uint32_t(x * 60 + 10) << 16 | std::uint32_t(y * 70 + 5) << 8 |
                           std::uint32_t(x * 16 + y * 50));
    for (D3DTEXTUREFILTERTYPE filter : {D3DTEXF_POINT, D3DTEXF_LINEAR}) {
        ImagePtr target = makeImage(D3DFMT_A8R8G8B8, 4, 4);
        Engine engine;
        PixelState state = pixelState(target);
        state.stages[0].colorOp = D3DTOP_SELECTARG1;
        state.stages[0].colorArg1 = D3DTA_TEXTURE;
        state.stages[0].alphaOp = D3DTOP_SELECTARG1;
        state.stages[0].alphaArg1 = D3DTA_TEXTURE;
        state.samplers[0].texture = textureOf(texels);
        state.samplers[0].state.magFilter = filter;
        state.samplers[0].state.minFilter = filter;
        state.samplers[0].state.addressU = state.samplers[0].state.addressV = D3DTADDRESS_CLAMP;
        ASSERT_EQ(drawList(engine, rectangle(-0.5f, -0.5f, 3.5f, 3.5f, white), screenFvf, state), DrawStatus::Ok);
        engine.flush();
        EXPECT_EQ(pixels(*target), pixels(*texels)) << "filter " << filter;
    }
}

struct CullCase {
    D3DCULL mode;
    bool clockwise;
    bool drawn;
};

void PrintTo(const CullCase& c, std::ostream* os) {
    *os << "cull " << c.mode << (c.clockwise ? " clockwise" : " counter-clockwise");
}

class Culling : public ::testing::TestWithParam<CullCase> {};

TEST_P(Culling, DropsTrianglesOfTheCulledWinding) {
    const CullCase c = GetParam();
    ImagePtr target = makeImage(D3DFMT_A8R8G8B8, 8, 8);
    Engine engine;
    PixelState state = pixelState(target);
    state.cullMode = c.mode;
    // Clockwise on the screen (rows grow downwards): top-left, top-right, bottom-left.
    std::vector<ScreenVertex> v = {
        {0, 0, 0.5f, 1, white, 0, 0}, {8, 0, 0.5f, 1, white, 0, 0}, {0, 8, 0.5f, 1, white, 0, 0}};
    if (!c.clockwise) std::swap(v[1], v[2]);
    ASSERT_EQ(drawList(engine, v, screenFvf, state), DrawStatus::Ok);
    engine.flush();
    EXPECT_EQ(readColor(*target, 1, 1), c.drawn ? white : 0u);
}

INSTANTIATE_TEST_SUITE_P(Modes, Culling,
                         ::testing::Values(CullCase{D3DCULL_NONE, true, true}, CullCase{D3DCULL_NONE, false, true},
                                           CullCase{D3DCULL_CCW, true, true}, CullCase{D3DCULL_CCW, false, false},
                                           CullCase{D3DCULL_CW, true, false}, CullCase{D3DCULL_CW, false, true}));

// Strips alternate their winding; the engine must undo that so a strip of
// clockwise quads survives counter-clockwise culling whole.
TEST(Culling, StripTrianglesKeepTheirWinding) {
    ImagePtr target = makeImage(D3DFMT_A8R8G8B8, 8, 4);
    Engine engine;
    PixelState state = pixelState(target);
    state.cullMode = D3DCULL_CCW;
    countWrites(state);
    const std::vector<ScreenVertex> v = {{0, 0, 0.5f, 1, countColor, 0, 0}, {0, 4, 0.5f, 1, countColor, 0, 0},
                                         {4, 0, 0.5f, 1, countColor, 0, 0}, {4, 4, 0.5f, 1, countColor, 0, 0},
                                         {8, 0, 0.5f, 1, countColor, 0, 0}, {8, 4, 0.5f, 1, countColor, 0, 0}};
    // (0,0) (0,4) (4,0) runs counter-clockwise on the screen, so draw it mirrored.
    std::vector<ScreenVertex> mirrored = v;
    for (ScreenVertex& s : mirrored) s.y = 4 - s.y;
    DrawCall call;
    call.primitiveType = D3DPT_TRIANGLESTRIP;
    call.primitiveCount = 4;
    ASSERT_EQ(engine.draw(vertexState(mirrored, screenFvf), state, call), DrawStatus::Ok);
    engine.flush();
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(red(readColor(*target, x, y)), 1u) << "pixel " << x << "," << y;
}

// The viewport places clip space on the target and is also the scissor.
TEST(Viewport, OffsetViewportMapsClipSpaceOntoItsRectangle) {
    ImagePtr target = makeImage(D3DFMT_A8R8G8B8, 12, 10);
    Engine engine;
    PixelState state = pixelState(target);
    state.viewport = Viewport{3, 2, 4, 6, 0.0f, 1.0f};
    countWrites(state);
    const std::vector<ModelVertex> quad = {{-1, 1, 0.5f, countColor, 0, 0}, {1, 1, 0.5f, countColor, 0, 0},
                                           {1, -1, 0.5f, countColor, 0, 0}, {-1, 1, 0.5f, countColor, 0, 0},
                                           {1, -1, 0.5f, countColor, 0, 0}, {-1, -1, 0.5f, countColor, 0, 0}};
    ASSERT_EQ(drawList(engine, quad, modelFvf, state), DrawStatus::Ok);
    // A pre-transformed rectangle over the whole target is cut to the viewport.
    ASSERT_EQ(drawList(engine, rectangle(-5, -5, 20, 20, countColor), screenFvf, state), DrawStatus::Ok);
    engine.flush();
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 12; ++x) {
            const bool inside = x >= 3 && x < 7 && y >= 2 && y < 8;
            EXPECT_EQ(red(readColor(*target, x, y)), inside ? 2u : 0u) << "pixel " << x << "," << y;
        }
}

// Depth runs from 0 to 1 across the quad in clip space; the part outside
// 0 <= z <= w is cut away at x = 0, the middle of the target.
TEST(Clipping, NearAndFarPlanesCutTheTriangle) {
    struct Case {
        float zLeft, zRight;
        int firstX, lastX;
    };
    for (const Case c :
         {Case{-1.0f, 1.0f, 4, 7}, Case{0.0f, 2.0f, 0, 3}, Case{-2.0f, -1.0f, 1, 0}, Case{0.1f, 0.9f, 0, 7}}) {
        ImagePtr target = makeImage(D3DFMT_A8R8G8B8, 8, 4);
        Engine engine;
        PixelState state = pixelState(target);
        countWrites(state);
        const std::vector<ModelVertex> quad = {
            {-1, 1, c.zLeft, countColor, 0, 0},  {1, 1, c.zRight, countColor, 0, 0},
            {1, -1, c.zRight, countColor, 0, 0}, {-1, 1, c.zLeft, countColor, 0, 0},
            {1, -1, c.zRight, countColor, 0, 0}, {-1, -1, c.zLeft, countColor, 0, 0}};
        ASSERT_EQ(drawList(engine, quad, modelFvf, state), DrawStatus::Ok);
        engine.flush();
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x) {
                const bool inside = x >= c.firstX && x <= c.lastX;
                EXPECT_EQ(red(readColor(*target, x, y)), inside ? 1u : 0u)
                    << "pixel " << x << "," << y << " z " << c.zLeft << ".." << c.zRight;
            }
    }
}

// The vertices clipping makes carry the varyings of the point where the
// edge crosses the plane: the kept part shades as the whole triangle would.
TEST(Clipping, ClippedVerticesInterpolateVaryings) {
    ImagePtr target = makeImage(D3DFMT_A8R8G8B8, 8, 2);
    Engine engine;
    PixelState state = pixelState(target);
    // Depth and red both run from left to right: z from -1 to 1, red from 0 to 255.
    const std::vector<ModelVertex> quad = {{-1, 1, -1, 0xff000000u, 0, 0}, {1, 1, 1, 0xffff0000u, 0, 0},
                                           {1, -1, 1, 0xffff0000u, 0, 0},  {-1, 1, -1, 0xff000000u, 0, 0},
                                           {1, -1, 1, 0xffff0000u, 0, 0},  {-1, -1, -1, 0xff000000u, 0, 0}};
    ASSERT_EQ(drawList(engine, quad, modelFvf, state), DrawStatus::Ok);
    engine.flush();
    for (int x = 4; x < 8; ++x)
        for (int y = 0; y < 2; ++y) {
            // At pixel x the quad is x / 8 of the way across.
            const auto expected = static_cast<std::uint32_t>(std::lround(x / 8.0 * 255.0));
            EXPECT_NEAR(static_cast<double>(red(readColor(*target, x, y))), static_cast<double>(expected), 1.0)
                << "pixel " << x << "," << y;
        }
    EXPECT_EQ(readColor(*target, 3, 0), 0u);
}

// A triangle reaching behind the eye (w < 0) is clipped at w > 0 rather than
// projected through it. Here the visible part covers the whole target: its
// edges project to the top and left borders and to a line below the target.
// Dividing by the negative w instead would put it off the left side.
TEST(Clipping, VerticesBehindTheEyeAreClippedAway) {
    ImagePtr target = makeImage(D3DFMT_A8R8G8B8, 8, 8);
    Engine engine;
    PixelState state = pixelState(target);
    countWrites(state);
    struct V {
        float x, y, z, w;
        std::uint32_t color;
    };
    // Clip coordinates (D3DFVF_XYZW) under identity transforms.
    const std::vector<V> v = {
        {-1, 1, 0.5f, 1, countColor}, {3, -1, -0.5f, -1, countColor}, {-1, -1, 0.5f, 1, countColor}};
    VertexState vs;
    int stride = 0;
    vs.elements = elementsFromFvf(D3DFVF_XYZW | D3DFVF_DIFFUSE, &stride);
    ASSERT_EQ(stride, static_cast<int>(sizeof(V)));
    vs.streams[0] = StreamSource{reinterpret_cast<const std::byte*>(v.data()), v.size() * sizeof(V), stride};
    vs.world = vs.view = vs.projection = identity();
    ASSERT_EQ(engine.draw(vs, state, listCall(1)), DrawStatus::Ok);
    engine.flush();
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(red(readColor(*target, x, y)), 1u) << "pixel " << x << "," << y;
}

// Flat shading takes the colour of the triangle's first vertex; Gouraud mixes.
TEST(Shading, FlatUsesTheFirstVertexColour) {
    for (D3DSHADEMODE mode : {D3DSHADE_FLAT, D3DSHADE_GOURAUD}) {
        ImagePtr target = makeImage(D3DFMT_A8R8G8B8, 8, 8);
        Engine engine;
        PixelState state = pixelState(target);
        state.shadeMode = mode;
        const std::vector<ScreenVertex> v = {{0, 0, 0.5f, 1, 0xffcc0000u, 0, 0},
                                             {16, 0, 0.5f, 1, 0xff00cc00u, 0, 0},
                                             {0, 16, 0.5f, 1, 0xff0000ccu, 0, 0}};
        ASSERT_EQ(drawList(engine, v, screenFvf, state), DrawStatus::Ok);
        engine.flush();
        // At (4, 4) the vertices weigh 0.5, 0.25 and 0.25: 204 / 2 = 102, 204 / 4 = 51.
        const std::uint32_t expected = mode == D3DSHADE_FLAT ? 0xffcc0000u : 0xff663333u;
        EXPECT_EQ(readColor(*target, 4, 4), expected) << "mode " << mode;
    }
}

// Varyings follow the perspective: with w = 1 at the left and w = 3 at the
// right, a value going from 0 to 1 across the screen is
// (s / wRight) / ((1 - s) / wLeft + s / wRight) at the fraction s of the way.
TEST(Interpolation, VaryingsArePerspectiveCorrect) {
    ImagePtr target = makeImage(D3DFMT_A8R8G8B8, 16, 2);
    Engine engine;
    PixelState state = pixelState(target);
    const float wLeft = 1.0f, wRight = 3.0f;
    // Diffuse red 0 at the left, 255 at the right.
    const std::vector<ScreenVertex> v = {
        {0, 0, 0.5f, 1 / wLeft, 0xff000000u, 0, 0},   {16, 0, 0.5f, 1 / wRight, 0xffff0000u, 0, 0},
        {16, 2, 0.5f, 1 / wRight, 0xffff0000u, 0, 0}, {0, 0, 0.5f, 1 / wLeft, 0xff000000u, 0, 0},
        {16, 2, 0.5f, 1 / wRight, 0xffff0000u, 0, 0}, {0, 2, 0.5f, 1 / wLeft, 0xff000000u, 0, 0}};
    ASSERT_EQ(drawList(engine, v, screenFvf, state), DrawStatus::Ok);
    engine.flush();
    for (int x = 0; x < 16; ++x) {
        const double s = x / 16.0;
        const double value = (s / wRight) / ((1 - s) / wLeft + s / wRight);
        const int expected = static_cast<int>(std::lround(value * 255));
        EXPECT_NEAR(static_cast<int>(red(readColor(*target, x, 0))), expected, 1) << "pixel " << x;
    }
    // Linear interpolation would give 128 at the middle; the perspective gives 64.
    EXPECT_NEAR(static_cast<int>(red(readColor(*target, 8, 0))), 64, 1);
}

}  // namespace
}  // namespace raster_test

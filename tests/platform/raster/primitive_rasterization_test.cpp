// Points and lines: which pixels a line lights by the diamond-exit rule
// (against an exact scalar model of the rule), strips and outlines, how
// values run along lines, clipping at the near plane, point squares and
// their sizes, sprite coordinates, and triangles drawn by their edges or
// corners under the fill mode.
#include "raster_test_support.h"

#include "platform/raster/internal/pipeline.h"

#include <cmath>
#include <cstdlib>
#include <random>
#include <sstream>

namespace raster_test {
namespace {

constexpr std::uint32_t red(std::uint32_t argb) { return (argb >> 16) & 0xffu; }

// A grid position: 1/256 pixel.
struct GridPoint {
    long long x, y;
};
float pixels(long long grid) { return static_cast<float>(grid) / 256.0f; }

// The scalar model. The diamond of pixel (i, j) is |a| + |b| < 128 around
// its centre (a, b in grid units), with its lower edges, bottom corner and
// left corner; the segment from p to q lights the pixel when it meets the
// diamond and q is outside it (or always, when the last pixel is drawn).
bool inDiamond(GridPoint p, long long i, long long j) {
    const long long a = p.x - 256 * i, b = p.y - 256 * j;
    const long long d = std::llabs(a) + std::llabs(b);
    return d < 128 || (d == 128 && b > 0) || (a == -128 && b == 0);
}

// Fractions n / d with d > 0, compared exactly.
struct Bound {
    long long n = 0, d = 1;
    bool open = false;
};
bool below(const Bound& a, const Bound& b) { return a.n * b.d < b.n * a.d; }
bool same(const Bound& a, const Bound& b) { return a.n * b.d == b.n * a.d; }

bool meetsDiamond(GridPoint p, GridPoint q, long long i, long long j) {
    // a(t) = a0 + t da, b(t) = b0 + t db for t in [0, 1], and the diamond as
    // four half-planes ka a + kb b <= 128 (< for the upper two).
    const long long a0 = p.x - 256 * i, b0 = p.y - 256 * j, da = q.x - p.x, db = q.y - p.y;
    Bound low{0, 1, false}, high{1, 1, false};
    const struct {
        int ka, kb;
        bool strict;
    } sides[] = {{1, 1, false}, {-1, 1, false}, {1, -1, true}, {-1, -1, true}};
    bool empty = false;
    for (const auto& s : sides) {
        const long long c0 = s.ka * a0 + s.kb * b0, c1 = s.ka * da + s.kb * db;
        if (c1 == 0) {
            if (!(c0 < 128 || (!s.strict && c0 == 128))) empty = true;
            continue;
        }
        // c0 + t c1 <= 128: an upper bound on t for c1 > 0, a lower one otherwise.
        Bound t = c1 > 0 ? Bound{128 - c0, c1, s.strict} : Bound{c0 - 128, -c1, s.strict};
        if (c1 > 0) {
            if (below(t, high) || (same(t, high) && t.open)) high = t;
        } else if (below(low, t) || (same(t, low) && t.open)) {
            low = t;
        }
    }
    if (!empty && (below(low, high) || (same(low, high) && !low.open && !high.open))) return true;
    // The left corner, a single point of the diamond's boundary.
    const long long cx = 256 * i - 128, cy = 256 * j;
    const long long cross = (cx - p.x) * db - (cy - p.y) * da;
    const long long dot = (cx - p.x) * da + (cy - p.y) * db, length = da * da + db * db;
    return cross == 0 && dot >= 0 && dot <= length;
}

bool modelLights(GridPoint p, GridPoint q, long long i, long long j, bool lastPixel) {
    if (p.x == q.x && p.y == q.y) return false;
    return meetsDiamond(p, q, i, j) && (lastPixel || !inDiamond(q, i, j));
}

std::vector<ScreenVertex> lineVertices(const std::vector<GridPoint>& points, std::uint32_t color = countColor) {
    std::vector<ScreenVertex> v;
    for (const GridPoint& p : points) v.push_back({pixels(p.x), pixels(p.y), 0.5f, 1.0f, color, 0, 0});
    return v;
}

// Draws the points as a line list or strip with each write counted; the count of every pixel.
std::vector<int> drawLines(Engine& engine, const std::vector<GridPoint>& points, D3DPRIMITIVETYPE type, bool lastPixel,
                           int width, int height) {
    ImagePtr target = makeImage(D3DFMT_A8R8G8B8, width, height);
    PixelState state = pixelState(target);
    countWrites(state);
    state.lastPixel = lastPixel;
    const std::vector<ScreenVertex> v = lineVertices(points);
    DrawCall call;
    call.primitiveType = type;
    call.primitiveCount = static_cast<int>(type == D3DPT_LINELIST ? v.size() / 2 : v.size() - 1);
    EXPECT_EQ(engine.draw(vertexState(v, screenFvf), state, call), DrawStatus::Ok) << engine.lastError();
    engine.flush();
    std::vector<int> counts;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) counts.push_back(static_cast<int>(red(readColor(*target, x, y))));
    return counts;
}

std::string describe(GridPoint p, GridPoint q) {
    std::ostringstream s;
    s << "(" << p.x / 256.0 << ", " << p.y / 256.0 << ") -> (" << q.x / 256.0 << ", " << q.y / 256.0 << ")";
    return s.str();
}

// Every pixel of a line list against the model, on both engines.
void expectModel(const std::vector<GridPoint>& ends, bool lastPixel, int width, int height) {
    Engine reference(EngineOptions{0, true}), hal;
    for (Engine* engine : {&reference, &hal}) {
        const std::vector<int> counts = drawLines(*engine, ends, D3DPT_LINELIST, lastPixel, width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                int expected = 0;
                for (std::size_t k = 0; k + 1 < ends.size(); k += 2)
                    expected += modelLights(ends[k], ends[k + 1], x, y, lastPixel);
                ASSERT_EQ(counts[static_cast<std::size_t>(y * width + x)], expected)
                    << "pixel " << x << "," << y << (engine == &reference ? " (REF)" : " (HAL)") << " last pixel "
                    << lastPixel << " of " << (ends.size() / 2) << " lines, first " << describe(ends[0], ends[1]);
            }
    }
}

// The model itself, on lines worked by hand.
TEST(LineModel, AgreesWithHandWorkedLines) {
    const struct {
        GridPoint p, q;
        std::vector<std::pair<int, int>> lit;  // with the last pixel left out
    } cases[] = {
        // From a centre along a row: the end's pixel waits for the next line.
        {{0, 0}, {4 * 256, 0}, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
        // From pixel corner to pixel corner: neither end is in a diamond.
        {{128, 128}, {4 * 256 + 128, 128}, {{1, 0}, {2, 0}, {3, 0}, {4, 0}}},
        // A diagonal through centres.
        {{0, 0}, {3 * 256, 3 * 256}, {{0, 0}, {1, 1}, {2, 2}}},
        // Going left and up.
        {{3 * 256, 2 * 256}, {0, 2 * 256}, {{3, 2}, {2, 2}, {1, 2}}},
        // Within one diamond: nothing leaves it.
        {{2 * 256, 2 * 256}, {2 * 256 + 60, 2 * 256 + 20}, {}},
        // A column: y - j in (-1/2, 1/2] picks its pixel, so y = 1.5 belongs to row 1.
        {{0, 384}, {4 * 256, 384}, {{0, 1}, {1, 1}, {2, 1}, {3, 1}}},
    };
    for (const auto& c : cases) {
        for (int y = -2; y < 8; ++y)
            for (int x = -2; x < 8; ++x) {
                bool expected = false;
                for (const auto& [lx, ly] : c.lit) expected = expected || (lx == x && ly == y);
                EXPECT_EQ(modelLights(c.p, c.q, x, y, false), expected)
                    << describe(c.p, c.q) << " pixel " << x << "," << y;
            }
    }
}

struct LineCase {
    const char* name;
    GridPoint p, q;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class LineCoverage : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineCoverage, LightsThePixelsWhoseDiamondsItLeaves) {
    const LineCase& c = GetParam();
    for (bool lastPixel : {false, true}) {
        expectModel({c.p, c.q}, lastPixel, 24, 24);
        expectModel({c.q, c.p}, lastPixel, 24, 24);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LineCoverage,
    ::testing::Values(LineCase{"x-major", {256, 512}, {20 * 256, 9 * 256}},
                      LineCase{"y-major", {3 * 256 + 17, 256}, {9 * 256 + 100, 21 * 256 + 40}},
                      LineCase{"diagonal", {2 * 256, 2 * 256}, {18 * 256, 18 * 256}},
                      LineCase{"anti-diagonal off the centres", {2 * 256 + 64, 18 * 256}, {18 * 256 + 64, 2 * 256}},
                      LineCase{"horizontal", {256 + 128, 5 * 256 + 128}, {15 * 256 + 128, 5 * 256 + 128}},
                      LineCase{"vertical on the left corners", {5 * 256 - 128, 256}, {5 * 256 - 128, 14 * 256}},
                      LineCase{"short", {7 * 256 + 200, 7 * 256 + 10}, {8 * 256 + 90, 7 * 256 + 70}},
                      LineCase{"shorter than a pixel", {7 * 256 + 100, 7 * 256 + 100}, {7 * 256 + 180, 7 * 256 + 150}},
                      LineCase{"sub-pixel ends", {1 * 256 + 37, 3 * 256 + 211}, {22 * 256 + 3, 11 * 256 + 129}},
                      LineCase{"ends on diamond corners", {3 * 256 + 128, 4 * 256}, {12 * 256, 9 * 256 + 128}},
                      LineCase{"past the target", {-5 * 256, 30 * 256}, {30 * 256 + 7, -3 * 256}}));

// Random lines on the sub-pixel grid, and on half and quarter pixels where
// the rule's ties are, against the model.
TEST(LineCoverage, RandomLinesFollowTheModel) {
    std::mt19937 random(7);
    for (int round = 0; round < 40; ++round) {
        const int step = std::vector<int>{1, 32, 64, 128}[static_cast<std::size_t>(round % 4)];
        auto coordinate = [&] { return static_cast<long long>(random() % (40 * 256 / step)) * step - 4 * 256; };
        std::vector<GridPoint> ends;
        for (int k = 0; k < 12; ++k) ends.push_back({coordinate(), coordinate()});
        expectModel(ends, round % 2 == 0, 32, 32);
    }
}

// Every segment of a strip lights what the model says, and no pixel twice:
// a segment's end pixel is the next one's start.
TEST(LineStrips, ShareNoPixelAtTheirJoins) {
    const std::vector<std::vector<GridPoint>> strips = {
        {{256, 256}, {10 * 256, 3 * 256}, {14 * 256, 12 * 256}, {3 * 256, 14 * 256}, {256, 256}},
        {{2 * 256 + 40, 3 * 256 + 200},
         {9 * 256 + 128, 3 * 256},
         {9 * 256 + 128, 13 * 256 + 77},
         {15 * 256 + 5, 15 * 256 + 250}},
        {{0, 8 * 256}, {4 * 256, 8 * 256}, {8 * 256, 8 * 256}, {12 * 256, 9 * 256}, {15 * 256, 12 * 256}},
    };
    for (const std::vector<GridPoint>& strip : strips)
        for (bool lastPixel : {false, true}) {
            Engine reference(EngineOptions{0, true}), hal;
            for (Engine* engine : {&reference, &hal}) {
                const std::vector<int> counts = drawLines(*engine, strip, D3DPT_LINESTRIP, lastPixel, 16, 16);
                for (int y = 0; y < 16; ++y)
                    for (int x = 0; x < 16; ++x) {
                        int expected = 0;
                        for (std::size_t k = 0; k + 1 < strip.size(); ++k)
                            expected += modelLights(strip[k], strip[k + 1], x, y, lastPixel && k + 2 == strip.size());
                        const int got = counts[static_cast<std::size_t>(y * 16 + x)];
                        // A closed strip drawing its last pixel draws its first twice.
                        const bool closed = strip.front().x == strip.back().x && strip.front().y == strip.back().y;
                        if (!(closed && lastPixel)) {
                            EXPECT_LE(got, 1) << "pixel " << x << "," << y;
                        }
                        EXPECT_EQ(got, expected) << "pixel " << x << "," << y << " last pixel " << lastPixel;
                    }
            }
        }
}

// Colours run along the major axis between the ends; flat lines take the first end's.
TEST(LineShading, ValuesRunAlongTheLine) {
    for (D3DSHADEMODE shade : {D3DSHADE_GOURAUD, D3DSHADE_FLAT}) {
        ImagePtr target = makeImage(D3DFMT_A8R8G8B8, 16, 8);
        Engine engine;
        PixelState state = pixelState(target);
        state.shadeMode = shade;
        const std::vector<ScreenVertex> v = {{2, 3.25f, 0.5f, 1, 0xff000000u, 0, 0},
                                             {10, 4.75f, 0.5f, 1, 0xff0000ffu, 0, 0}};
        DrawCall call;
        call.primitiveType = D3DPT_LINELIST;
        call.primitiveCount = 1;
        ASSERT_EQ(engine.draw(vertexState(v, screenFvf), state, call), DrawStatus::Ok);
        engine.flush();
        for (int x = 2; x < 10; ++x) {
            // Column x is crossed at y = 3.25 + 1.5 (x - 2) / 8.
            const int row = static_cast<int>(std::ceil(3.25 + 1.5 * (x - 2) / 8.0 - 0.5));
            const int blue = static_cast<int>(readColor(*target, x, row) & 0xffu);
            const int expected = shade == D3DSHADE_FLAT ? 0 : static_cast<int>(std::lround((x - 2) / 8.0 * 255.0));
            EXPECT_NEAR(blue, expected, 1) << "column " << x;
            EXPECT_EQ(readColor(*target, x, row) >> 24, 0xffu) << "column " << x;
        }
    }
}

// A line from behind the eye is drawn from where it crosses the near plane.
TEST(LineClipping, ALineCrossingTheNearPlaneStartsAtIt) {
    ImagePtr target = makeImage(D3DFMT_A8R8G8B8, 64, 64);
    for (bool reference : {true, false}) {
        std::fill(target->bytes.begin(), target->bytes.end(), std::byte{0});
        Engine engine(EngineOptions{0, reference});
        PixelState state = pixelState(target);
        countWrites(state);
        state.lastPixel = false;
        // Row vectors: (x, y, z) -> (x, y, z - 1, z), near plane z = 1.
        const std::vector<ModelVertex> v = {{-1, 0, 0.5f, countColor, 0, 0},
                                            {1, 0, 2, countColor, 0, 0},
                                            // Wholly behind the near plane: nothing.
                                            {-1, 0.5f, 0.25f, countColor, 0, 0},
                                            {1, 0.5f, 0.75f, countColor, 0, 0}};
        VertexState vs = vertexState(v, modelFvf);
        vs.projection = D3DMATRIX{};
        vs.projection._11 = vs.projection._22 = vs.projection._33 = vs.projection._34 = 1.0f;
        vs.projection._43 = -1.0f;
        DrawCall call;
        call.primitiveType = D3DPT_LINELIST;
        call.primitiveCount = 2;
        ASSERT_EQ(engine.draw(vs, state, call), DrawStatus::Ok);
        engine.flush();
        // The near point x = -1/3 is at 32 - 32 / 3 = 21.33, inside pixel
        // 21's diamond; the far end (48, 32) is the last pixel, left out.
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                EXPECT_EQ(red(readColor(*target, x, y)), (y == 32 && x >= 21 && x <= 47) ? 1u : 0u)
                    << "pixel " << x << "," << y << (reference ? " (REF)" : " (HAL)");
    }
}

// Wireframe draws each triangle's own edges, from its first corner round,
// after culling; shared edges are drawn once per triangle.
TEST(FillModes, WireframeDrawsTheEdgesOfEveryTriangleLeft) {
    const GridPoint a{2 * 256, 2 * 256}, b{13 * 256 + 128, 3 * 256}, c{12 * 256, 12 * 256 + 64},
        d{3 * 256 + 77, 13 * 256};
    // a b c turns clockwise on the screen, a c d too; a d c the other way.
    const std::vector<std::vector<GridPoint>> lists = {{a, b, c, a, c, d}, {a, b, c, a, d, c}};
    for (D3DCULL cull : {D3DCULL_NONE, D3DCULL_CCW, D3DCULL_CW})
        for (const std::vector<GridPoint>& corners : lists)
            for (bool reference : {true, false}) {
                ImagePtr target = makeImage(D3DFMT_A8R8G8B8, 16, 16);
                Engine engine(EngineOptions{0, reference});
                PixelState state = pixelState(target);
                countWrites(state);
                state.fillMode = D3DFILL_WIREFRAME;
                state.cullMode = cull;
                ASSERT_EQ(drawList(engine, lineVertices(corners), screenFvf, state), DrawStatus::Ok);
                engine.flush();
                for (int y = 0; y < 16; ++y)
                    for (int x = 0; x < 16; ++x) {
                        int expected = 0;
                        for (std::size_t t = 0; t < 2; ++t) {
                            const GridPoint* v = &corners[3 * t];
                            const long long area =
                                (v[1].x - v[0].x) * (v[2].y - v[0].y) - (v[1].y - v[0].y) * (v[2].x - v[0].x);
                            if ((cull == D3DCULL_CCW && area < 0) || (cull == D3DCULL_CW && area > 0)) continue;
                            for (int e = 0; e < 3; ++e) expected += modelLights(v[e], v[(e + 1) % 3], x, y, false);
                        }
                        EXPECT_EQ(static_cast<int>(red(readColor(*target, x, y))), expected)
                            << "pixel " << x << "," << y << " cull " << cull << (reference ? " (REF)" : " (HAL)");
                    }
            }
}

// The point fill mode draws every corner of every triangle left, once a triangle.
TEST(FillModes, PointModeDrawsTheCornersOfEveryTriangleLeft) {
    ImagePtr target = makeImage(D3DFMT_A8R8G8B8, 16, 16);
    Engine engine;
    PixelState state = pixelState(target);
    countWrites(state);
    state.fillMode = D3DFILL_POINT;
    state.cullMode = D3DCULL_CCW;
    // Two clockwise triangles sharing (9, 9) and (2, 9), and one counter-clockwise, culled.
    const std::vector<ScreenVertex> v = {
        {2, 2, 0.5f, 1, countColor, 0, 0},  {9, 9, 0.5f, 1, countColor, 0, 0},  {2, 9, 0.5f, 1, countColor, 0, 0},
        {9, 9, 0.5f, 1, countColor, 0, 0},  {9, 14, 0.5f, 1, countColor, 0, 0}, {2, 9, 0.5f, 1, countColor, 0, 0},
        {12, 2, 0.5f, 1, countColor, 0, 0}, {12, 6, 0.5f, 1, countColor, 0, 0}, {14, 2, 0.5f, 1, countColor, 0, 0},
    };
    ASSERT_EQ(drawList(engine, v, screenFvf, state), DrawStatus::Ok);
    engine.flush();
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            unsigned expected = 0;
            if ((x == 2 && y == 2) || (x == 9 && y == 14)) expected = 1;
            if ((x == 9 && y == 9) || (x == 2 && y == 9)) expected = 2;
            EXPECT_EQ(red(readColor(*target, x, y)), expected) << "pixel " << x << "," << y;
        }
}

// Unfilled triangles shade as filled ones: flat shading takes the
// triangle's first corner's colour for every edge and corner, Gouraud
// shading gives each corner its own.
TEST(FillModes, FlatShadingTakesTheTrianglesFirstCorner) {
    const std::vector<ScreenVertex> v = {
        {2, 2, 0.5f, 1, 0xffff0000u, 0, 0}, {12, 3, 0.5f, 1, 0xff00ff00u, 0, 0}, {4, 12, 0.5f, 1, 0xff0000ffu, 0, 0}};
    for (D3DFILLMODE fill : {D3DFILL_POINT, D3DFILL_WIREFRAME})
        for (D3DSHADEMODE shade : {D3DSHADE_FLAT, D3DSHADE_GOURAUD}) {
            ImagePtr target = makeImage(D3DFMT_A8R8G8B8, 16, 16);
            Engine engine;
            PixelState state = pixelState(target);
            state.fillMode = fill;
            state.shadeMode = shade;
            ASSERT_EQ(drawList(engine, v, screenFvf, state), DrawStatus::Ok);
            engine.flush();
            int lit = 0;
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x) {
                    const std::uint32_t c = readColor(*target, x, y);
                    if (c == 0) continue;
                    ++lit;
                    if (shade == D3DSHADE_FLAT) {
                        EXPECT_EQ(c, 0xffff0000u) << fill << " pixel " << x << "," << y;
                    }
                }
            EXPECT_GT(lit, fill == D3DFILL_POINT ? 2 : 20) << fill;
            if (shade == D3DSHADE_GOURAUD) {
                EXPECT_EQ(readColor(*target, 2, 2), 0xffff0000u) << fill;
                if (fill == D3DFILL_POINT) {
                    EXPECT_EQ(readColor(*target, 12, 3), 0xff00ff00u);
                    EXPECT_EQ(readColor(*target, 4, 12), 0xff0000ffu);
                }
            }
        }
}

// D3DFVF_XYZRHW | D3DFVF_PSIZE | D3DFVF_DIFFUSE
struct SizedVertex {
    float x, y, z, rhw, size;
    std::uint32_t diffuse;
};
constexpr DWORD sizedFvf = D3DFVF_XYZRHW | D3DFVF_PSIZE | D3DFVF_DIFFUSE;

struct PointCase {
    const char* name;
    float x, y, size;
    float minSize, maxSize;
    int firstX, firstY, lastX, lastY;  // the square lit, inclusive; first > last: nothing
    bool perVertex;                    // the size comes with the vertex, not the state
};

void PrintTo(const PointCase& c, std::ostream* os) { *os << c.name; }

class PointCoverage : public ::testing::TestWithParam<PointCase> {};

// A point covers the pixels whose centres lie in the square of its size
// around it: left and top edges in, right and bottom out.
TEST_P(PointCoverage, CoversItsSquareByTheTopLeftRule) {
    const PointCase& c = GetParam();
    for (bool reference : {true, false}) {
        ImagePtr target = makeImage(D3DFMT_A8R8G8B8, 80, 80);
        Engine engine(EngineOptions{0, reference});
        PixelState state = pixelState(target);
        countWrites(state);
        state.points.minSize = c.minSize;
        state.points.maxSize = c.maxSize;
        DrawCall call;
        call.primitiveType = D3DPT_POINTLIST;
        call.primitiveCount = 1;
        if (c.perVertex) {
            state.points.size = 1.0f;
            const std::vector<SizedVertex> v = {{c.x, c.y, 0.5f, 1.0f, c.size, countColor}};
            ASSERT_EQ(engine.draw(vertexState(v, sizedFvf), state, call), DrawStatus::Ok);
        } else {
            state.points.size = c.size;
            const std::vector<ScreenVertex> v = {{c.x, c.y, 0.5f, 1.0f, countColor, 0, 0}};
            ASSERT_EQ(engine.draw(vertexState(v, screenFvf), state, call), DrawStatus::Ok);
        }
        engine.flush();
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 80; ++x) {
                const bool inside = x >= c.firstX && x <= c.lastX && y >= c.firstY && y <= c.lastY;
                ASSERT_EQ(red(readColor(*target, x, y)), inside ? 1u : 0u)
                    << "pixel " << x << "," << y << (reference ? " (REF)" : " (HAL)");
            }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Points, PointCoverage,
    ::testing::Values(PointCase{"one pixel on a centre", 5, 5, 1, 1, 64, 5, 5, 5, 5, false},
                      PointCase{"one pixel between centres", 5.5f, 5.5f, 1, 1, 64, 5, 5, 5, 5, false},
                      PointCase{"one pixel off the grid", 5.25f, 5.75f, 1, 1, 64, 5, 6, 5, 6, false},
                      PointCase{"two on a centre", 5, 5, 2, 1, 64, 4, 4, 5, 5, false},
                      PointCase{"two between centres", 5.5f, 5.5f, 2, 1, 64, 5, 5, 6, 6, false},
                      PointCase{"three", 5, 5, 3, 1, 64, 4, 4, 6, 6, false},
                      PointCase{"per vertex", 10, 20, 4, 1, 64, 8, 18, 11, 21, true},
                      PointCase{"below the minimum", 5, 5, 0.25f, 1, 64, 5, 5, 5, 5, false},
                      PointCase{"above the maximum", 40, 40, 30, 1, 6, 37, 37, 42, 42, true},
                      PointCase{"above the largest", 40, 40, 1000, 1, 1000, 0, 0, 79, 79, false},
                      PointCase{"of size zero", 5, 5, 0, 0, 64, 1, 1, 0, 0, false},
                      PointCase{"partly off the target", 1, 78, 6, 1, 64, 0, 75, 3, 79, false},
                      PointCase{"centre off the target", -1, 40, 6, 1, 64, 0, 37, 1, 42, false}));

// The size a point is drawn at: the distance formula, the state's range,
// and the engine's largest (256).
TEST(PointSize, ScalesWithDistanceWithinItsRange) {
    const double nan = std::nan("");
    const struct {
        float minSize, maxSize;
        bool scale;
        float a, b, c;
        double given, distance;
        double expected;
    } cases[] = {
        {1, 64, false, 1, 0, 0, 5, 4, 5},          // no scaling: the size as given
        {1, 64, false, 1, 0, 0, 0.5, -1, 1},       // up to the minimum
        {1, 64, false, 1, 0, 0, 100, -1, 64},      // down to the maximum
        {1, 1e6f, false, 1, 0, 0, 1000, -1, 256},  // and the engine's largest
        {10, 4, false, 1, 0, 0, 1, -1, 4},         // a minimum above the maximum is the maximum
        {1, 64, false, 1, 0, 0, nan, -1, 1},       // no size at all: the minimum
        {1, 64, true, 0, 0, 1, 1, 4, 8},           // height * size * sqrt(1 / (C d^2)) = 32 / 4
        {1, 64, true, 1, 0, 0, 1, 4, 32},          // A alone: height * size
        {1, 64, true, 0, 1, 0, 2, 4, 32},          // 32 * 2 * sqrt(1 / 4)
        {1, 64, true, 0, 0, 0, 1, 4, 64},          // no falloff: the largest allowed
        {1, 64, true, 0, 0, 1, 3, -1, 3},          // no distance (pre-transformed or programs): unscaled
    };
    for (const auto& c : cases) {
        PointState state;
        state.minSize = c.minSize;
        state.maxSize = c.maxSize;
        state.scale = c.scale;
        state.scaleA = c.a;
        state.scaleB = c.b;
        state.scaleC = c.c;
        EXPECT_DOUBLE_EQ(platform::raster::detail::pointSize(state, c.given, c.distance, 32), c.expected)
            << "size " << c.given << " distance " << c.distance << " scale " << c.scale;
    }
}

// Scaled points through the fixed-function transform: 32 pixels high a
// viewport, size 1 at distance 4 and 8 with C = 1 draws 8 and 4 pixels.
TEST(PointSize, ScaledPointsShrinkWithDistance) {
    for (const float z : {4.0f, 8.0f}) {
        ImagePtr target = makeImage(D3DFMT_A8R8G8B8, 32, 32);
        Engine engine;
        PixelState state = pixelState(target);
        countWrites(state);
        state.points.scale = true;
        state.points.scaleA = 0.0f;
        state.points.scaleC = 1.0f;
        const std::vector<ModelVertex> v = {{0, 0, z, countColor, 0, 0}};
        VertexState vs = vertexState(v, modelFvf);
        vs.projection = D3DMATRIX{};
        vs.projection._11 = vs.projection._22 = 1.0f;
        vs.projection._33 = 0.5f;
        vs.projection._34 = 1.0f;
        DrawCall call;
        call.primitiveType = D3DPT_POINTLIST;
        call.primitiveCount = 1;
        ASSERT_EQ(engine.draw(vs, state, call), DrawStatus::Ok);
        engine.flush();
        const int half = static_cast<int>(16.0f / z);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const bool inside = x >= 16 - half && x < 16 + half && y >= 16 - half && y < 16 + half;
                ASSERT_EQ(red(readColor(*target, x, y)), inside ? 1u : 0u) << "pixel " << x << "," << y << " z " << z;
            }
    }
}

// Sprite coordinates run from (0, 0) at the square's top-left corner to
// (1, 1) at its bottom-right: a point of 3 pixels reads a 3 x 3 texture at
// its texel centres, one texel a pixel, through the texture stages.
TEST(PointSprites, FixedFunctionStagesReadTheSquaresCoordinates) {
    ImagePtr texels = makeImage(D3DFMT_A8R8G8B8, 3, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) writeColor(*texels, x, y, 0xff000000u | static_cast<std::uint32_t>(x * 16 + y));
    for (bool reference : {true, false}) {
        ImagePtr target = makeImage(D3DFMT_A8R8G8B8, 12, 12);
        Engine engine(EngineOptions{0, reference});
        PixelState state = pixelState(target);
        state.points.size = 3.0f;
        state.points.sprite = true;
        state.stages[0].colorOp = D3DTOP_SELECTARG1;
        state.stages[0].alphaOp = D3DTOP_SELECTARG1;
        state.samplers[0].texture = textureOf(texels);
        // The vertex's own coordinates are replaced.
        const std::vector<ScreenVertex> v = {{5, 5, 0.5f, 1, 0xffffffffu, 0.9f, 0.9f}};
        DrawCall call;
        call.primitiveType = D3DPT_POINTLIST;
        call.primitiveCount = 1;
        ASSERT_EQ(engine.draw(vertexState(v, screenFvf), state, call), DrawStatus::Ok);
        engine.flush();
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 12; ++x) {
                const bool inside = x >= 4 && x <= 6 && y >= 4 && y <= 6;
                const std::uint32_t expected =
                    inside ? 0xff000000u | static_cast<std::uint32_t>((x - 4) * 16 + (y - 4)) : 0u;
                EXPECT_EQ(readColor(*target, x, y), expected) << "pixel " << x << "," << y;
            }
    }
}

// A pixel program's texture coordinates: u = (x - left) / size at the pixel
// centres, v likewise, into a 16-bit target; without sprites the vertex's.
TEST(PointSprites, ProgramsReadTheSquaresCoordinates) {
    auto program = pixelProgram(
        "float4 PS(float2 t : TEXCOORD0) : COLOR0 { return float4(t, 0, 1); }\n"
        "technique T { pass P { PixelShader = compile ps_2_0 PS(); } }\n");
    ASSERT_TRUE(program);
    for (bool sprite : {true, false}) {
        ImagePtr target = makeImage(D3DFMT_G16R16, 16, 16);
        Engine engine;
        PixelState state = pixelState(target);
        state.pixelProgram = program;
        state.points.size = 5.0f;
        state.points.sprite = sprite;
        const std::vector<ScreenVertex> v = {{8.25f, 7.75f, 0.5f, 1, 0xffffffffu, 0.25f, 0.75f}};
        DrawCall call;
        call.primitiveType = D3DPT_POINTLIST;
        call.primitiveCount = 1;
        ASSERT_EQ(engine.draw(vertexState(v, screenFvf), state, call), DrawStatus::Ok);
        engine.flush();
        // The square runs from 5.75 to 10.75 across and 5.25 to 10.25 down.
        for (int y = 6; y <= 10; ++y)
            for (int x = 6; x <= 10; ++x) {
                const std::uint32_t raw = depthAt(*target, x, y);
                const double u = sprite ? (x - 5.75) / 5.0 : 0.25, w = sprite ? (y - 5.25) / 5.0 : 0.75;
                EXPECT_NEAR(static_cast<double>(raw & 0xffffu), u * 65535.0, 1.5) << "pixel " << x << "," << y;
                EXPECT_NEAR(static_cast<double>(raw >> 16), w * 65535.0, 1.5) << "pixel " << x << "," << y;
            }
        EXPECT_EQ(depthAt(*target, 5, 8), 0u);
        EXPECT_EQ(depthAt(*target, 11, 8), 0u);
    }
}

// A vertex program's PSIZE sizes its points; one that writes none takes the state's.
TEST(PointSize, VertexProgramsSizeTheirPoints) {
    const std::string source =
        "struct Out { float4 p : POSITION; float4 c : COLOR0; float s : PSIZE; };\n"
        "Out VS(float4 p : POSITION, float4 c : COLOR0) { Out o; o.p = p; o.c = c; o.s = 4; return o; }\n"
        "float4 VS2(float4 p : POSITION) : POSITION { return p; }\n"
        "technique T { pass P { VertexShader = compile vs_2_0 VS(); } }\n"
        "technique U { pass P { VertexShader = compile vs_2_0 VS2(); } }\n";
    for (const char* technique : {"T", "U"}) {
        auto program = vertexProgram(source, technique);
        ASSERT_TRUE(program);
        ImagePtr target = makeImage(D3DFMT_A8R8G8B8, 16, 16);
        Engine engine;
        PixelState state = pixelState(target);
        countWrites(state);
        state.points.size = 2.0f;
        // Clip space (0, 0) is the middle of the 16 x 16 viewport.
        const std::vector<ModelVertex> v = {{0, 0, 0.5f, countColor, 0, 0}};
        VertexState vs = vertexState(v, modelFvf);
        vs.vertexProgram = program;
        DrawCall call;
        call.primitiveType = D3DPT_POINTLIST;
        call.primitiveCount = 1;
        ASSERT_EQ(engine.draw(vs, state, call), DrawStatus::Ok) << engine.lastError();
        engine.flush();
        const int half = std::string(technique) == "T" ? 2 : 1;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const bool inside = x >= 8 - half && x < 8 + half && y >= 8 - half && y < 8 + half;
                EXPECT_EQ(red(readColor(*target, x, y)) != 0, inside) << technique << " pixel " << x << "," << y;
            }
    }
}

// Partly covered quads of points and lines shade their other lanes from the
// same planes, so texture levels follow the values' steps: sprite
// coordinates step 1/size a pixel, line values along the major axis only.
TEST(PointsAndLines, PickMipLevelsFromTheirSteps) {
    auto texture = std::make_shared<Texture>();
    for (int level = 0, size = 16; size >= 1; ++level, size /= 2) {
        ImagePtr image = makeImage(D3DFMT_A8R8G8B8, size, size);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                writeColor(*image, x, y, 0xff000000u | (0x10u * static_cast<std::uint32_t>(level + 1)));
        texture->levels.push_back(image);
    }
    for (bool reference : {true, false}) {
        ImagePtr target = makeImage(D3DFMT_A8R8G8B8, 16, 16);
        Engine engine(EngineOptions{0, reference});
        PixelState state = pixelState(target);
        state.stages[0].colorOp = D3DTOP_SELECTARG1;
        state.stages[0].alphaOp = D3DTOP_SELECTARG1;
        state.samplers[0].texture = texture;
        state.samplers[0].state.mipFilter = D3DTEXF_POINT;
        state.points.size = 4.0f;
        state.points.sprite = true;
        DrawCall call;
        call.primitiveType = D3DPT_POINTLIST;
        call.primitiveCount = 1;
        // 16 texels over 4 pixels: level 2.
        const std::vector<ScreenVertex> point = {{4, 4, 0.5f, 1, 0xffffffffu, 0, 0}};
        ASSERT_EQ(engine.draw(vertexState(point, screenFvf), state, call), DrawStatus::Ok);
        // u from 0 to 1 over 8 pixels: 2 texels a pixel, level 1, whatever v does across.
        call.primitiveType = D3DPT_LINELIST;
        const std::vector<ScreenVertex> line = {{4, 10, 0.5f, 1, 0xffffffffu, 0, 0},
                                                {12, 11, 0.5f, 1, 0xffffffffu, 1, 0.5f}};
        ASSERT_EQ(engine.draw(vertexState(line, screenFvf), state, call), DrawStatus::Ok);
        engine.flush();
        for (int y = 2; y < 6; ++y)
            for (int x = 2; x < 6; ++x) EXPECT_EQ(readColor(*target, x, y), 0xff000030u) << x << "," << y;
        for (int x = 4; x < 12; ++x) {
            const int row = x <= 8 ? 10 : 11;  // crossing y = 10 + (x - 4) / 8, 10.5 in row 10
            EXPECT_EQ(readColor(*target, x, row), 0xff000020u) << "column " << x;
        }
    }
}

// Vertices that are not numbers, lie behind the eye or far outside the
// guard band are clipped or dropped; sizes that are not numbers are the minimum.
TEST(PointsAndLines, BadGeometryIsClippedOrDropped) {
    const float nan = std::nanf(""), huge = 1e30f;
    const struct {
        const char* name;
        D3DPRIMITIVETYPE type;
        std::vector<SizedVertex> vertices;
        std::vector<std::pair<int, int>> lit;
    } cases[] = {
        {"a line to far outside the guard band",
         D3DPT_LINELIST,
         {{2, 3, 0.5f, 1, 1, countColor}, {huge, 3, 0.5f, 1, 1, countColor}},
         {{2, 3}, {3, 3}, {4, 3}, {5, 3}, {6, 3}, {7, 3}}},
        {"a line from a position that is not a number",
         D3DPT_LINELIST,
         {{nan, 3, 0.5f, 1, 1, countColor}, {5, 3, 0.5f, 1, 1, countColor}},
         {}},
        // An infinite end gives no point to clip to: both segments are dropped.
        {"a line strip through an infinite position",
         D3DPT_LINESTRIP,
         {{1, 1, 0.5f, 1, 1, countColor}, {INFINITY, 1, 0.5f, 1, 1, countColor}, {1, 6, 0.5f, 1, 1, countColor}},
         {}},
        {"a point behind the eye", D3DPT_POINTLIST, {{3, 3, 0.5f, -1, 4, countColor}}, {}},
        {"a point beyond the far plane", D3DPT_POINTLIST, {{3, 3, 1.5f, 1, 4, countColor}}, {}},
        {"a point whose size is not a number", D3DPT_POINTLIST, {{3, 3, 0.5f, 1, nan, countColor}}, {{3, 3}}},
        {"a point of negative size", D3DPT_POINTLIST, {{5, 2, 0.5f, 1, -8, countColor}}, {{5, 2}}},
        {"a point at a position that is not a number", D3DPT_POINTLIST, {{nan, 3, 0.5f, 1, 2, countColor}}, {}},
    };
    for (const auto& c : cases)
        for (bool reference : {true, false}) {
            ImagePtr target = makeImage(D3DFMT_A8R8G8B8, 8, 8);
            Engine engine(EngineOptions{0, reference});
            PixelState state = pixelState(target);
            countWrites(state);
            DrawCall call;
            call.primitiveType = c.type;
            const int n = static_cast<int>(c.vertices.size());
            call.primitiveCount = c.type == D3DPT_POINTLIST ? n : c.type == D3DPT_LINELIST ? n / 2 : n - 1;
            ASSERT_EQ(engine.draw(vertexState(c.vertices, sizedFvf), state, call), DrawStatus::Ok) << c.name;
            engine.flush();
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x) {
                    bool expected = false;
                    for (const auto& [lx, ly] : c.lit) expected = expected || (lx == x && ly == y);
                    EXPECT_EQ(red(readColor(*target, x, y)), expected ? 1u : 0u)
                        << c.name << " pixel " << x << "," << y << (reference ? " (REF)" : " (HAL)");
                }
        }
}

// Indexed points, lines and strips read their vertices through 16- and
// 32-bit indices and the base vertex as unindexed ones do.
TEST(PointsAndLines, IndexedDrawsReadTheirIndices) {
    const std::vector<ScreenVertex> v = {{100, 100, 0.5f, 1, countColor, 0, 0},
                                         {1, 1, 0.5f, 1, countColor, 0, 0},
                                         {6, 2, 0.5f, 1, countColor, 0, 0},
                                         {5, 7, 0.5f, 1, countColor, 0, 0},
                                         {2, 6, 0.5f, 1, countColor, 0, 0}};
    const std::vector<ScreenVertex> unindexed(v.begin() + 1, v.end());
    const std::vector<std::uint16_t> indices16 = {0, 1, 2, 3};
    const std::vector<std::uint32_t> indices32 = {0, 1, 2, 3};
    for (D3DPRIMITIVETYPE type : {D3DPT_POINTLIST, D3DPT_LINELIST, D3DPT_LINESTRIP}) {
        std::vector<std::uint32_t> images[3];
        for (int form = 0; form < 3; ++form) {
            ImagePtr target = makeImage(D3DFMT_A8R8G8B8, 8, 8);
            Engine engine;
            PixelState state = pixelState(target);
            countWrites(state);
            DrawCall call;
            call.primitiveType = type;
            call.primitiveCount = type == D3DPT_POINTLIST ? 4 : type == D3DPT_LINELIST ? 2 : 3;
            if (form > 0) {
                call.baseVertex = 1;
                call.indices32 = form == 2;
                call.indices = form == 2 ? static_cast<const void*>(indices32.data()) : indices16.data();
                call.indexCount = 4;
            }
            ASSERT_EQ(engine.draw(vertexState(form == 0 ? unindexed : v, screenFvf), state, call), DrawStatus::Ok);
            engine.flush();
            images[form] = raster_test::pixels(*target);
        }
        EXPECT_EQ(images[1], images[0]) << type;
        EXPECT_EQ(images[2], images[0]) << type;
        EXPECT_NE(images[0], std::vector<std::uint32_t>(64, 0u)) << type;
        // One index too few is refused.
        ImagePtr target = makeImage(D3DFMT_A8R8G8B8, 8, 8);
        Engine engine;
        DrawCall call;
        call.primitiveType = type;
        call.primitiveCount = type == D3DPT_POINTLIST ? 5 : type == D3DPT_LINELIST ? 3 : 4;
        call.indices = indices16.data();
        call.indexCount = 4;
        EXPECT_EQ(engine.draw(vertexState(v, screenFvf), pixelState(target), call), DrawStatus::InvalidCall) << type;
    }
}

// The depth bias moves points and lines as it moves triangles: at the depth
// of a rectangle drawn before them, the test LESS passes them only when
// biased towards the eye.
TEST(PointsAndLines, TakeTheDepthBias) {
    for (const float bias : {0.0f, -0.125f})
        for (D3DPRIMITIVETYPE type : {D3DPT_POINTLIST, D3DPT_LINELIST}) {
            ImagePtr target = makeImage(D3DFMT_A8R8G8B8, 8, 8);
            ImagePtr depth = makeImage(D3DFMT_D24S8, 8, 8);
            Engine engine;
            ClearCall clear;
            clear.zbuffer = true;
            engine.clear(clear, target, depth, Viewport{0, 0, 8, 8, 0, 1});
            PixelState state = pixelState(target, depth);
            state.zFunc = D3DCMP_LESS;
            ASSERT_EQ(drawList(engine, rectangle(0, 0, 8, 8, 0xff0000ffu), screenFvf, state), DrawStatus::Ok);
            state.depthBias = bias;
            const std::vector<ScreenVertex> v = {{2, 3, 0.5f, 1, 0xff00ff00u, 0, 0},
                                                 {6, 3, 0.5f, 1, 0xff00ff00u, 0, 0}};
            DrawCall call;
            call.primitiveType = type;
            call.primitiveCount = type == D3DPT_POINTLIST ? 2 : 1;
            ASSERT_EQ(engine.draw(vertexState(v, screenFvf), state, call), DrawStatus::Ok);
            engine.flush();
            const std::uint32_t expected = bias < 0 ? 0xff00ff00u : 0xff0000ffu;
            EXPECT_EQ(readColor(*target, 2, 3), expected) << type << " bias " << bias;
            EXPECT_EQ(readColor(*target, type == D3DPT_POINTLIST ? 6 : 4, 3), expected) << type << " bias " << bias;
            EXPECT_EQ(readColor(*target, 2, 5), 0xff0000ffu) << type << " bias " << bias;
        }
}

// Two-sided stencil: lines and points face the front, a triangle's edges
// and corners face as the triangle does. The front test here never passes.
TEST(PointsAndLines, FaceTheFrontButUnfilledTrianglesKeepTheirFace) {
    const std::vector<ScreenVertex> clockwise = {
        {1, 1, 0.5f, 1, 0xffffffffu, 0, 0}, {6, 1, 0.5f, 1, 0xffffffffu, 0, 0}, {1, 6, 0.5f, 1, 0xffffffffu, 0, 0}};
    const std::vector<ScreenVertex> counterClockwise = {clockwise[0], clockwise[2], clockwise[1]};
    for (D3DFILLMODE fill : {D3DFILL_WIREFRAME, D3DFILL_POINT})
        for (const bool ccw : {false, true}) {
            ImagePtr target = makeImage(D3DFMT_A8R8G8B8, 8, 8);
            ImagePtr depth = makeImage(D3DFMT_D24S8, 8, 8);
            Engine engine;
            ClearCall clear;
            clear.zbuffer = clear.stencil = true;
            engine.clear(clear, target, depth, Viewport{0, 0, 8, 8, 0, 1});
            PixelState state = pixelState(target, depth);
            state.stencilEnable = true;
            state.twoSidedStencil = true;
            state.stencil.func = D3DCMP_NEVER;
            state.stencilCcw.func = D3DCMP_ALWAYS;
            state.fillMode = fill;
            ASSERT_EQ(drawList(engine, ccw ? counterClockwise : clockwise, screenFvf, state), DrawStatus::Ok);
            DrawCall call;
            call.primitiveType = D3DPT_LINELIST;
            call.primitiveCount = 1;
            const std::vector<ScreenVertex> line = {{1, 7, 0.5f, 1, 0xffffffffu, 0, 0},
                                                    {7, 7, 0.5f, 1, 0xffffffffu, 0, 0}};
            ASSERT_EQ(engine.draw(vertexState(line, screenFvf), state, call), DrawStatus::Ok);
            engine.flush();
            EXPECT_EQ(readColor(*target, 1, 1), ccw ? 0xffffffffu : 0u) << fill << " ccw " << ccw;
            EXPECT_EQ(readColor(*target, 3, 7), 0u) << fill << " ccw " << ccw;
        }
}

// Fog reads points and lines as it reads triangles: by depth, or by the
// point's own w (a quarter of the way from start 0 to end 4 for w = 1 and
// rhw 1; halfway for w = 2).
TEST(PointsAndLines, AreFogged) {
    const struct {
        bool useW;
        float rhw, z;
        double kept;  // the share of the vertex colour fog leaves
    } cases[] = {
        {false, 1.0f, 0.5f, 0.5}, {false, 0.5f, 0.25f, 0.75}, {true, 1.0f, 0.5f, 0.75}, {true, 0.5f, 0.5f, 0.5}};
    for (const auto& c : cases)
        for (D3DPRIMITIVETYPE type : {D3DPT_POINTLIST, D3DPT_LINELIST}) {
            ImagePtr target = makeImage(D3DFMT_A8R8G8B8, 8, 8);
            Engine engine;
            PixelState state = pixelState(target);
            state.fog.enable = true;
            state.fog.tableMode = D3DFOG_LINEAR;
            state.fog.useW = c.useW;
            state.fog.start = 0.0f;
            state.fog.end = c.useW ? 4.0f : 1.0f;
            state.fog.color = 0xff000000u;
            state.points.size = 2.0f;
            const std::vector<ScreenVertex> v = {{2, 3, c.z, c.rhw, 0xffffffffu, 0, 0},
                                                 {6, 3, c.z, c.rhw, 0xffffffffu, 0, 0}};
            DrawCall call;
            call.primitiveType = type;
            call.primitiveCount = type == D3DPT_POINTLIST ? 2 : 1;
            ASSERT_EQ(engine.draw(vertexState(v, screenFvf), state, call), DrawStatus::Ok);
            engine.flush();
            const int expected = static_cast<int>(std::lround(255.0 * c.kept));
            EXPECT_NEAR(static_cast<int>(red(readColor(*target, 2, 3))), expected, 1) << type << " w " << c.useW;
        }
}

// Points and lines take the depth test and blending as triangles do.
TEST(PointsAndLines, AreDepthTestedAgainstTriangles) {
    ImagePtr target = makeImage(D3DFMT_A8R8G8B8, 16, 16);
    ImagePtr depth = makeImage(D3DFMT_D24S8, 16, 16);
    Engine engine;
    ClearCall clear;
    clear.zbuffer = true;
    engine.clear(clear, target, depth, Viewport{0, 0, 16, 16, 0, 1});
    PixelState state = pixelState(target, depth);
    ASSERT_EQ(drawList(engine, rectangle(0, 0, 16, 8, 0xff0000ffu, 0, 0, 1, 1, 0.5f), screenFvf, state),
              DrawStatus::Ok);
    state.points.size = 2.0f;
    DrawCall call;
    call.primitiveType = D3DPT_POINTLIST;
    call.primitiveCount = 2;
    // Behind the rectangle, then in front of it.
    const std::vector<ScreenVertex> points = {{4, 4, 0.75f, 1, 0xff00ff00u, 0, 0},
                                              {12, 4, 0.25f, 1, 0xff00ff00u, 0, 0}};
    ASSERT_EQ(engine.draw(vertexState(points, screenFvf), state, call), DrawStatus::Ok);
    call.primitiveType = D3DPT_LINELIST;
    call.primitiveCount = 2;
    const std::vector<ScreenVertex> lines = {{1, 2, 0.75f, 1, 0xffff0000u, 0, 0},
                                             {3, 2, 0.75f, 1, 0xffff0000u, 0, 0},
                                             {1, 12, 0.75f, 1, 0xffff0000u, 0, 0},
                                             {3, 12, 0.75f, 1, 0xffff0000u, 0, 0}};
    ASSERT_EQ(engine.draw(vertexState(lines, screenFvf), state, call), DrawStatus::Ok);
    engine.flush();
    EXPECT_EQ(readColor(*target, 4, 4), 0xff0000ffu);
    EXPECT_EQ(readColor(*target, 12, 4), 0xff00ff00u);
    EXPECT_EQ(readColor(*target, 11, 3), 0xff00ff00u);
    EXPECT_EQ(readColor(*target, 1, 2), 0xff0000ffu);
    EXPECT_EQ(readColor(*target, 1, 12), 0xffff0000u);
    EXPECT_EQ(readColor(*target, 2, 12), 0xffff0000u);
    // The last pixel is drawn by default.
    EXPECT_EQ(readColor(*target, 3, 12), 0xffff0000u);
    EXPECT_EQ(readColor(*target, 4, 12), 0u);
}

}  // namespace
}  // namespace raster_test

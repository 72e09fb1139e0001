// The stencil test and its operations on D24S8, the scissor rectangle for
// draws and clears, and depth bias, against hand-worked pixels. Every case
// runs on the reference engine and on HAL with one and three threads, and
// must give the same bytes on each.
#include "raster_test_support.h"

#include <array>
#include <cmath>
#include <functional>
#include <limits>

namespace raster_test {
namespace {

constexpr int width = 16, height = 8;
constexpr std::uint32_t background = 0xff102030u, drawn = 0xffc08040u;

std::string nameOf(const EngineOptions& o) {
    return o.referenceMode ? "reference" : "hal" + std::to_string(o.threads) + "threads";
}

// One scene: a colour target, a D24S8 depth target and an engine to draw them.
struct Scene {
    explicit Scene(const EngineOptions& options, int w = width, int h = height)
        : engine(options), target(makeImage(D3DFMT_A8R8G8B8, w, h)), depth(makeImage(D3DFMT_D24S8, w, h)) {
        ClearCall call;
        call.target = call.zbuffer = call.stencil = true;
        call.color = background;
        call.z = 0.5f;
        clear(call);
    }

    void clear(const ClearCall& call, const Viewport* viewport = nullptr) {
        engine.clear(call, target, depth, viewport ? *viewport : Viewport{0, 0, target->width, target->height, 0, 1});
    }

    // Stencil value `values[x]` in column x.
    void clearStencilColumns(const std::vector<std::uint32_t>& values) {
        for (std::size_t x = 0; x < values.size(); ++x) {
            ClearCall call;
            call.stencil = true;
            call.stencilValue = values[x];
            const LONG left = static_cast<LONG>(x);
            call.rects = {D3DRECT{left, 0, left + 1, target->height}};
            clear(call);
        }
    }

    PixelState state() const {
        PixelState s = pixelState(target, depth);
        s.zWriteEnable = true;
        s.zFunc = D3DCMP_LESS;
        return s;
    }

    void draw(const std::vector<ScreenVertex>& vertices, const PixelState& s) {
        ASSERT_EQ(drawList(engine, vertices, screenFvf, s), DrawStatus::Ok) << engine.lastError();
    }

    std::uint32_t stencilAt(int x, int y) {
        engine.flush();
        return depthAt(*depth, x, y) & 0xffu;
    }
    std::uint32_t depthBitsAt(int x, int y) {
        engine.flush();
        return depthAt(*depth, x, y) >> 8;
    }
    std::uint32_t colorAt(int x, int y) {
        engine.flush();
        return readColor(*target, x, y);
    }

    Engine engine;
    ImagePtr target, depth;
};

// The D24 value of a depth exactly representable in the sums below.
std::uint32_t d24(double z) {
    return static_cast<std::uint32_t>(std::floor(std::clamp(z, 0.0, 1.0) * 16777215.0 + 0.5));
}

// The same rectangle wound the other way: counter-clockwise on the screen.
std::vector<ScreenVertex> reversed(std::vector<ScreenVertex> v) {
    for (std::size_t i = 0; i + 2 < v.size(); i += 3) std::swap(v[i + 1], v[i + 2]);
    return v;
}

std::vector<ScreenVertex> fullScreen(float z, std::uint32_t color = drawn) {
    return rectangle(0, 0, width, height, color, 0, 0, 1, 1, z);
}

class StencilEngines : public ::testing::TestWithParam<EngineOptions> {};

// Stored values, in columns, that the operations below start from; the
// reference is 0x33.
const std::vector<std::uint32_t> startValues = {0x00, 0x01, 0x5a, 0xfe, 0xff, 0x80, 0x7f, 0x10};

struct OperationCase {
    D3DSTENCILOP op;
    std::array<std::uint32_t, 8> after;
};

const OperationCase operationCases[] = {
    {D3DSTENCILOP_KEEP, {0x00, 0x01, 0x5a, 0xfe, 0xff, 0x80, 0x7f, 0x10}},
    {D3DSTENCILOP_ZERO, {0, 0, 0, 0, 0, 0, 0, 0}},
    {D3DSTENCILOP_REPLACE, {0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33}},
    {D3DSTENCILOP_INCRSAT, {0x01, 0x02, 0x5b, 0xff, 0xff, 0x81, 0x80, 0x11}},
    {D3DSTENCILOP_DECRSAT, {0x00, 0x00, 0x59, 0xfd, 0xfe, 0x7f, 0x7e, 0x0f}},
    {D3DSTENCILOP_INVERT, {0xff, 0xfe, 0xa5, 0x01, 0x00, 0x7f, 0x80, 0xef}},
    {D3DSTENCILOP_INCR, {0x01, 0x02, 0x5b, 0xff, 0x00, 0x81, 0x80, 0x11}},
    {D3DSTENCILOP_DECR, {0xff, 0x00, 0x59, 0xfd, 0xfe, 0x7f, 0x7e, 0x0f}},
};

// Each operation in each of the three places (stencil failed, depth failed,
// both passed); the other two places hold another operation, so that the
// wrong place shows. Colour and depth are written only when both pass.
TEST_P(StencilEngines, EveryOperationRunsInItsOwnCase) {
    enum class Outcome { StencilFails, DepthFails, BothPass };
    for (const OperationCase& c : operationCases) {
        for (Outcome outcome : {Outcome::StencilFails, Outcome::DepthFails, Outcome::BothPass}) {
            Scene scene(GetParam(), 8, 2);
            scene.clearStencilColumns(startValues);
            PixelState s = scene.state();
            s.stencilEnable = true;
            s.stencilRef = 0x33;
            const D3DSTENCILOP other = c.op == D3DSTENCILOP_ZERO ? D3DSTENCILOP_INVERT : D3DSTENCILOP_ZERO;
            s.stencil =
                StencilFace{outcome == Outcome::StencilFails ? D3DCMP_NEVER : D3DCMP_ALWAYS, other, other, other};
            D3DSTENCILOP& slot = outcome == Outcome::StencilFails ? s.stencil.fail
                                 : outcome == Outcome::DepthFails ? s.stencil.zFail
                                                                  : s.stencil.pass;
            slot = c.op;
            // The depth buffer holds 0.5 and the test is LESS.
            const float z = outcome == Outcome::DepthFails ? 0.75f : 0.25f;
            scene.draw(rectangle(0, 0, 8, 2, drawn, 0, 0, 1, 1, z), s);
            const bool passes = outcome == Outcome::BothPass;
            for (int x = 0; x < 8; ++x) {
                SCOPED_TRACE("op " + std::to_string(c.op) + " case " + std::to_string(static_cast<int>(outcome)) +
                             " column " + std::to_string(x));
                EXPECT_EQ(scene.stencilAt(x, 1), c.after[static_cast<std::size_t>(x)]);
                EXPECT_EQ(scene.colorAt(x, 1), passes ? drawn : background);
                EXPECT_EQ(scene.depthBitsAt(x, 1), passes ? d24(0.25) : d24(0.5));
            }
        }
    }
}

struct ComparisonCase {
    D3DCMPFUNC func;
    bool refBelow, refEqual, refAbove;  // passes when the reference is below, equal to, above the stored value
};

const ComparisonCase comparisonCases[] = {
    {D3DCMP_NEVER, false, false, false},      {D3DCMP_LESS, true, false, false},
    {D3DCMP_EQUAL, false, true, false},       {D3DCMP_LESSEQUAL, true, true, false},
    {D3DCMP_GREATER, false, false, true},     {D3DCMP_NOTEQUAL, true, false, true},
    {D3DCMP_GREATEREQUAL, false, true, true}, {D3DCMP_ALWAYS, true, true, true},
};

// The reference stands on the left of the comparison: LESS passes where the
// reference is less than the stored value.
TEST_P(StencilEngines, ComparesTheReferenceWithTheStoredValue) {
    for (const ComparisonCase& c : comparisonCases) {
        Scene scene(GetParam(), 3, 2);
        // Columns: the reference 0x40 is below, equal to and above the stored value.
        scene.clearStencilColumns({0x41, 0x40, 0x3f});
        PixelState s = scene.state();
        s.stencilEnable = true;
        s.stencilRef = 0x40;
        s.stencil = StencilFace{c.func, D3DSTENCILOP_INCR, D3DSTENCILOP_KEEP, D3DSTENCILOP_ZERO};
        scene.draw(rectangle(0, 0, 3, 2, drawn, 0, 0, 1, 1, 0.25f), s);
        const bool passes[3] = {c.refBelow, c.refEqual, c.refAbove};
        const std::uint32_t stored[3] = {0x41, 0x40, 0x3f};
        for (int x = 0; x < 3; ++x) {
            SCOPED_TRACE("func " + std::to_string(c.func) + " column " + std::to_string(x));
            EXPECT_EQ(scene.colorAt(x, 0), passes[x] ? drawn : background);
            EXPECT_EQ(scene.stencilAt(x, 0), passes[x] ? 0u : stored[x] + 1);
        }
    }
}

struct MaskCase {
    const char* name;
    std::uint32_t stored, ref, readMask, writeMask;
    D3DCMPFUNC func;
    D3DSTENCILOP passOp;
    bool passes;
    std::uint32_t after;
};

const MaskCase maskCases[] = {
    {"the read mask hides the high bits", 0x32, 0x12, 0x0f, 0xff, D3DCMP_EQUAL, D3DSTENCILOP_KEEP, true, 0x32},
    {"without it they differ", 0x32, 0x12, 0xff, 0xff, D3DCMP_EQUAL, D3DSTENCILOP_KEEP, false, 0x32},
    {"the read mask masks the reference too", 0x05, 0xf5, 0x0f, 0xff, D3DCMP_EQUAL, D3DSTENCILOP_KEEP, true, 0x05},
    {"a read mask of zero compares zeros", 0x80, 0x7f, 0x00, 0xff, D3DCMP_LESS, D3DSTENCILOP_KEEP, false, 0x80},
    {"reference bits beyond eight are ignored", 0x12, 0x312, 0xffffffff, 0xff, D3DCMP_EQUAL, D3DSTENCILOP_KEEP, true,
     0x12},
    {"the write mask keeps the bits it leaves out", 0x5a, 0xab, 0xff, 0xf0, D3DCMP_ALWAYS, D3DSTENCILOP_REPLACE, true,
     0xaa},
    {"an inverted low half", 0x5a, 0, 0xff, 0x0f, D3DCMP_ALWAYS, D3DSTENCILOP_INVERT, true, 0x55},
    {"a carry out of the written bits is lost", 0x0f, 0, 0xff, 0x0f, D3DCMP_ALWAYS, D3DSTENCILOP_INCR, true, 0x00},
    {"a write mask of zero writes nothing", 0x5a, 0, 0xff, 0x00, D3DCMP_ALWAYS, D3DSTENCILOP_ZERO, true, 0x5a},
    {"the replaced reference is cut to eight bits", 0x00, 0x1c7, 0xff, 0xff, D3DCMP_ALWAYS, D3DSTENCILOP_REPLACE, true,
     0xc7},
};

TEST_P(StencilEngines, ReadAndWriteMasksSelectTheBits) {
    for (const MaskCase& c : maskCases) {
        SCOPED_TRACE(c.name);
        Scene scene(GetParam(), 8, 2);
        ClearCall call;
        call.stencil = true;
        call.stencilValue = c.stored;
        scene.clear(call);
        PixelState s = scene.state();
        s.stencilEnable = true;
        s.stencilRef = c.ref;
        s.stencilMask = c.readMask;
        s.stencilWriteMask = c.writeMask;
        s.stencil = StencilFace{c.func, D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP, c.passOp};
        scene.draw(rectangle(0, 0, 8, 2, drawn, 0, 0, 1, 1, 0.25f), s);
        EXPECT_EQ(scene.colorAt(3, 1), c.passes ? drawn : background);
        EXPECT_EQ(scene.stencilAt(3, 1), c.after);
        // The stencil's writes leave the depth bits alone.
        EXPECT_EQ(scene.depthBitsAt(3, 1), c.passes ? d24(0.25) : d24(0.5));
    }
}

struct NarrowCase {
    D3DFORMAT format;
    int depthBits, depthShift;
    std::uint32_t start, ref;
    D3DSTENCILOP op;
    std::uint32_t after;
};

// Formats of fewer stencil bits wrap and saturate at their own width, and
// keep their depth bits apart.
TEST_P(StencilEngines, NarrowStencilFormatsWrapAtTheirWidth) {
    const NarrowCase cases[] = {
        {D3DFMT_D24X4S4, 24, 8, 0x0f, 0, D3DSTENCILOP_INCR, 0x00},
        {D3DFMT_D24X4S4, 24, 8, 0x0f, 0, D3DSTENCILOP_INCRSAT, 0x0f},
        {D3DFMT_D24X4S4, 24, 8, 0x00, 0, D3DSTENCILOP_DECR, 0x0f},
        {D3DFMT_D24X4S4, 24, 8, 0x05, 0, D3DSTENCILOP_INVERT, 0x0a},
        {D3DFMT_D24X4S4, 24, 8, 0x00, 0x3c, D3DSTENCILOP_REPLACE, 0x0c},
        {D3DFMT_D15S1, 15, 1, 1, 0, D3DSTENCILOP_INCR, 0},
        {D3DFMT_D15S1, 15, 1, 0, 0, D3DSTENCILOP_INVERT, 1},
        {D3DFMT_D15S1, 15, 1, 0, 0xfe, D3DSTENCILOP_REPLACE, 0},
        {D3DFMT_D15S1, 15, 1, 0, 0, D3DSTENCILOP_DECRSAT, 0},
    };
    for (const NarrowCase& c : cases) {
        SCOPED_TRACE("format " + std::to_string(c.format) + " op " + std::to_string(c.op));
        Engine engine(GetParam());
        ImagePtr target = makeImage(D3DFMT_A8R8G8B8, 8, 2), depth = makeImage(c.format, 8, 2);
        ClearCall call;
        call.zbuffer = call.stencil = true;
        call.z = 0.5f;
        call.stencilValue = c.start;
        engine.clear(call, target, depth, Viewport{0, 0, 8, 2, 0, 1});
        PixelState s = pixelState(target, depth);
        s.zFunc = D3DCMP_LESS;
        s.stencilEnable = true;
        s.stencilRef = c.ref;
        s.stencil.pass = c.op;
        ASSERT_EQ(drawList(engine, rectangle(0, 0, 8, 2, drawn, 0, 0, 1, 1, 0.25f), screenFvf, s), DrawStatus::Ok);
        engine.flush();
        const double max = std::ldexp(1.0, c.depthBits) - 1.0;
        const auto z = static_cast<std::uint32_t>(std::floor(0.25 * max + 0.5));
        EXPECT_EQ(depthAt(*depth, 6, 1), (z << c.depthShift) | c.after);
    }
}

// With the depth test off the depth counts as passed and is not written; a
// depth target without stencil bits has no stencil test.
TEST_P(StencilEngines, DepthTestOffPassesAndFormatsWithoutStencilSkipTheTest) {
    Scene scene(GetParam(), 8, 2);
    PixelState s = scene.state();
    s.zEnable = false;
    s.stencilEnable = true;
    s.stencilRef = 7;
    s.stencil = StencilFace{D3DCMP_ALWAYS, D3DSTENCILOP_ZERO, D3DSTENCILOP_ZERO, D3DSTENCILOP_REPLACE};
    scene.draw(rectangle(0, 0, 8, 2, drawn, 0, 0, 1, 1, 0.75f), s);
    EXPECT_EQ(scene.stencilAt(5, 0), 7u);
    EXPECT_EQ(scene.colorAt(5, 0), drawn);
    EXPECT_EQ(scene.depthBitsAt(5, 0), d24(0.5));

    Engine engine(GetParam());
    ImagePtr target = makeImage(D3DFMT_A8R8G8B8, 8, 2), depth = makeImage(D3DFMT_D24X8, 8, 2);
    ClearCall call;
    call.zbuffer = true;
    call.z = 0.5f;
    engine.clear(call, target, depth, Viewport{0, 0, 8, 2, 0, 1});
    PixelState noStencil = pixelState(target, depth);
    noStencil.zFunc = D3DCMP_LESS;
    noStencil.stencilEnable = true;
    noStencil.stencil.func = D3DCMP_NEVER;
    ASSERT_EQ(drawList(engine, rectangle(0, 0, 8, 2, drawn, 0, 0, 1, 1, 0.25f), screenFvf, noStencil), DrawStatus::Ok);
    engine.flush();
    EXPECT_EQ(readColor(*target, 5, 0), drawn);
    EXPECT_EQ(depthAt(*depth, 5, 0), d24(0.25) << 8);
}

// Shadow volumes over a floor at depth 0.5: box A (columns 2 to 9) has its
// front at 0.3 and its back at 0.7, behind the floor, so it shadows it; box B
// (columns 6 to 13) lies wholly in front of the floor at 0.2 and 0.4, so it
// does not. Counted by depth passes (fronts add, backs take away) or depth
// fails (backs add, fronts take away), in two passes or in one two-sided
// draw, every way leaves 1 over columns 2 to 9 and 0 elsewhere. Drawing the
// backs first wraps below zero and back, as INCR and DECR must.
struct VolumeCase {
    const char* name;
    bool twoSided, depthFail, backsFirst;
};

const VolumeCase volumeCases[] = {
    {"depth pass, two passes", false, false, false},
    {"depth pass, two passes, backs first", false, false, true},
    {"depth pass, two-sided", true, false, false},
    {"depth fail, two passes", false, true, false},
    {"depth fail, two passes, backs first", false, true, true},
    {"depth fail, two-sided", true, true, false},
};

TEST_P(StencilEngines, ShadowVolumesCountFrontAndBackFaces) {
    for (const VolumeCase& c : volumeCases) {
        SCOPED_TRACE(c.name);
        Scene scene(GetParam());
        PixelState floor = scene.state();
        floor.zFunc = D3DCMP_ALWAYS;
        scene.draw(fullScreen(0.5f, 0xff808080u), floor);

        std::vector<ScreenVertex> volumes;
        auto box = [&](float x0, float x1, float front, float back) {
            for (const ScreenVertex& v : rectangle(x0, 0, x1, height, 0, 0, 0, 1, 1, front)) volumes.push_back(v);
            for (const ScreenVertex& v : reversed(rectangle(x0, 0, x1, height, 0, 0, 0, 1, 1, back)))
                volumes.push_back(v);
        };
        box(2, 10, 0.3f, 0.7f);
        box(6, 14, 0.2f, 0.4f);

        PixelState s = scene.state();
        s.zWriteEnable = false;
        s.colorWriteEnable = 0;
        s.stencilEnable = true;
        const StencilFace add{D3DCMP_ALWAYS, D3DSTENCILOP_KEEP, c.depthFail ? D3DSTENCILOP_INCR : D3DSTENCILOP_KEEP,
                              c.depthFail ? D3DSTENCILOP_KEEP : D3DSTENCILOP_INCR};
        const StencilFace takeAway{D3DCMP_ALWAYS, D3DSTENCILOP_KEEP,
                                   c.depthFail ? D3DSTENCILOP_DECR : D3DSTENCILOP_KEEP,
                                   c.depthFail ? D3DSTENCILOP_KEEP : D3DSTENCILOP_DECR};
        const StencilFace& front = c.depthFail ? takeAway : add;
        const StencilFace& back = c.depthFail ? add : takeAway;
        if (c.twoSided) {
            s.cullMode = D3DCULL_NONE;
            s.twoSidedStencil = true;
            s.stencil = front;
            s.stencilCcw = back;
            scene.draw(volumes, s);
        } else {
            PixelState fronts = s, backs = s;
            fronts.cullMode = D3DCULL_CCW;  // keeps the clockwise fronts
            fronts.stencil = front;
            backs.cullMode = D3DCULL_CW;
            backs.stencil = back;
            if (c.backsFirst) std::swap(fronts, backs);
            scene.draw(volumes, fronts);
            scene.draw(volumes, backs);
        }

        PixelState shadow = scene.state();
        shadow.zEnable = false;
        shadow.stencilEnable = true;
        shadow.stencil = StencilFace{D3DCMP_NOTEQUAL, D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP};
        scene.draw(fullScreen(0.0f, 0xff000000u), shadow);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const bool shadowed = x >= 2 && x < 10;
                ASSERT_EQ(scene.stencilAt(x, y), shadowed ? 1u : 0u) << x << ", " << y;
                ASSERT_EQ(scene.colorAt(x, y), shadowed ? 0xff000000u : 0xff808080u) << x << ", " << y;
            }
    }
}

// Two-sided stencil tells the faces apart by their winding on the screen:
// counter-clockwise triangles take the CCW states, clockwise ones the others,
// and without two-sided mode both take the clockwise ones.
TEST_P(StencilEngines, TwoSidedModePicksTheFaceByWinding) {
    for (bool twoSided : {false, true}) {
        Scene scene(GetParam());
        PixelState s = scene.state();
        s.zEnable = false;
        s.stencilEnable = true;
        s.twoSidedStencil = twoSided;
        s.stencilRef = 0x11;
        s.stencil = StencilFace{D3DCMP_ALWAYS, D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP, D3DSTENCILOP_REPLACE};
        s.stencilCcw = StencilFace{D3DCMP_ALWAYS, D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP, D3DSTENCILOP_INVERT};
        std::vector<ScreenVertex> both = rectangle(0, 0, 8, height, drawn);
        for (const ScreenVertex& v : reversed(rectangle(8, 0, width, height, drawn))) both.push_back(v);
        scene.draw(both, s);
        EXPECT_EQ(scene.stencilAt(3, 3), 0x11u);
        EXPECT_EQ(scene.stencilAt(12, 3), twoSided ? 0xffu : 0x11u);
    }
}

struct ScissorCase {
    const char* name;
    bool enable;
    D3DRECT rect;
    Viewport viewport;
    int x0, y0, x1, y1;  // the pixels drawn, x1 and y1 excluded
};

const ScissorCase scissorCases[] = {
    {"inside the target", true, {3, 2, 7, 5}, {0, 0, width, height, 0, 1}, 3, 2, 7, 5},
    {"off: the rectangle is ignored", false, {3, 2, 7, 5}, {0, 0, width, height, 0, 1}, 0, 0, width, height},
    {"beyond the target", true, {12, 4, 100, 100}, {0, 0, width, height, 0, 1}, 12, 4, width, height},
    {"empty", true, {5, 5, 5, 9}, {0, 0, width, height, 0, 1}, 0, 0, 0, 0},
    {"within the viewport", true, {2, 1, 13, 7}, {4, 0, 6, 4, 0, 1}, 4, 1, 10, 4},
    {"the whole target", true, {0, 0, width, height}, {0, 0, width, height, 0, 1}, 0, 0, width, height},
};

// Pixels outside the scissor rectangle are neither drawn nor do they touch
// the stencil.
TEST_P(StencilEngines, TheScissorRectangleClipsDraws) {
    for (const ScissorCase& c : scissorCases) {
        SCOPED_TRACE(c.name);
        Scene scene(GetParam());
        PixelState s = scene.state();
        s.viewport = c.viewport;
        s.scissorEnable = c.enable;
        s.scissorRect = c.rect;
        s.stencilEnable = true;
        s.stencil.pass = D3DSTENCILOP_INCR;
        // Pre-transformed: the triangles cover the target whatever the viewport.
        scene.draw(fullScreen(0.25f), s);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const bool inside = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
                ASSERT_EQ(scene.colorAt(x, y), inside ? drawn : background) << x << ", " << y;
                ASSERT_EQ(scene.stencilAt(x, y), inside ? 1u : 0u) << x << ", " << y;
            }
    }
}

struct ScissoredClearCase {
    const char* name;
    bool enable;
    D3DRECT scissor;
    std::vector<D3DRECT> rects;
    Viewport viewport;
    int x0, y0, x1, y1;  // the pixels cleared
};

// Clears meet the viewport, their rectangles and, when its test is on, the
// scissor rectangle, for colour, depth and stencil alike.
TEST_P(StencilEngines, ClearsStayWithinTheScissorRectangle) {
    const ScissoredClearCase cases[] = {
        {"whole target", true, {2, 1, 9, 6}, {}, {0, 0, width, height, 0, 1}, 2, 1, 9, 6},
        {"test off", false, {2, 1, 9, 6}, {}, {0, 0, width, height, 0, 1}, 0, 0, width, height},
        {"with a rectangle", true, {2, 1, 9, 6}, {{5, 0, 16, 3}}, {0, 0, width, height, 0, 1}, 5, 1, 9, 3},
        {"with the viewport", true, {2, 1, 9, 6}, {}, {6, 2, 10, 6, 0, 1}, 6, 2, 9, 6},
        {"empty", true, {4, 4, 4, 8}, {}, {0, 0, width, height, 0, 1}, 0, 0, 0, 0},
        {"beyond the target", true, {10, 5, 400, 300}, {}, {0, 0, width, height, 0, 1}, 10, 5, width, height},
    };
    for (const ScissoredClearCase& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene(GetParam());
        ClearCall call;
        call.target = call.zbuffer = call.stencil = true;
        call.color = drawn;
        call.z = 0.25f;
        call.stencilValue = 0xa5;
        call.rects = c.rects;
        call.scissorEnable = c.enable;
        call.scissorRect = c.scissor;
        scene.clear(call, &c.viewport);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const bool inside = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
                ASSERT_EQ(scene.colorAt(x, y), inside ? drawn : background) << x << ", " << y;
                ASSERT_EQ(scene.stencilAt(x, y), inside ? 0xa5u : 0u) << x << ", " << y;
                ASSERT_EQ(scene.depthBitsAt(x, y), inside ? d24(0.25) : d24(0.5)) << x << ", " << y;
            }
    }
}

struct BiasCase {
    const char* name;
    float bias, slopeScale;
    D3DCMPFUNC func;
    // Depth at pixel (x, y) is z0 + x * dzdx + y * dzdy: every value here is
    // a sum of powers of two, exact in floats.
    double z0, dzdx, dzdy;
    double shift;  // what the bias adds
    bool passes;
};

const BiasCase biasCases[] = {
    {"no bias: equal depth fails LESS", 0.0f, 0.0f, D3DCMP_LESS, 0.5, 0, 0, 0, false},
    {"a negative bias brings it closer", -0.125f, 0.0f, D3DCMP_LESS, 0.5, 0, 0, -0.125, true},
    {"a positive bias pushes it away", 0.125f, 0.0f, D3DCMP_LESS, 0.5, 0, 0, 0.125, false},
    {"clamped to 0", -2.0f, 0.0f, D3DCMP_LESS, 0.5, 0, 0, -2.0, true},
    {"clamped to 1", 2.0f, 0.0f, D3DCMP_ALWAYS, 0.5, 0, 0, 2.0, true},
    {"slope scaled: the steeper of x and y", 0.03125f, -2.0f, D3DCMP_ALWAYS, 0.25, 1.0 / 64, 1.0 / 32,
     0.03125 - 2.0 / 32, true},
    {"slope scaled: a falling slope counts by its size", 0.0f, 4.0f, D3DCMP_ALWAYS, 0.75, 1.0 / 256, -1.0 / 32,
     4.0 / 32, true},
};

// The bias is added to every pixel's depth before the test and the write,
// and the sum is clamped to 0 to 1.
TEST_P(StencilEngines, DepthBiasMovesEveryPixelOfTheTriangle) {
    for (const BiasCase& c : biasCases) {
        SCOPED_TRACE(c.name);
        Scene scene(GetParam());
        PixelState s = scene.state();
        s.zFunc = c.func;
        s.depthBias = c.bias;
        s.slopeScaleDepthBias = c.slopeScale;
        auto at = [&](float x, float y) {
            return ScreenVertex{x, y, static_cast<float>(c.z0 + x * c.dzdx + y * c.dzdy), 1.0f, drawn, 0, 0};
        };
        scene.draw({at(0, 0), at(width, 0), at(width, height), at(0, 0), at(width, height), at(0, height)}, s);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const double z = c.z0 + x * c.dzdx + y * c.dzdy + c.shift;
                ASSERT_EQ(scene.colorAt(x, y), c.passes ? drawn : background) << x << ", " << y;
                ASSERT_EQ(scene.depthBitsAt(x, y), c.passes ? d24(z) : d24(0.5)) << x << ", " << y;
            }
    }
}

TEST_P(StencilEngines, ABiasThatIsNotANumberRejectsTheDraw) {
    for (const auto& [bias, slope] : {std::pair{std::numeric_limits<float>::quiet_NaN(), 0.0f},
                                      std::pair{0.0f, std::numeric_limits<float>::infinity()}}) {
        Scene scene(GetParam());
        PixelState s = scene.state();
        s.depthBias = bias;
        s.slopeScaleDepthBias = slope;
        EXPECT_EQ(drawList(scene.engine, fullScreen(0.25f), screenFvf, s), DrawStatus::InvalidCall);
        EXPECT_NE(scene.engine.lastError().find("depth bias"), std::string::npos) << scene.engine.lastError();
        EXPECT_EQ(scene.colorAt(4, 4), background);
    }
}

// Consecutive draws that differ only in these states keep their own: queued
// together they give what they give drawn one at a time, and the second state
// really changes the picture.
TEST_P(StencilEngines, ConsecutiveDrawsKeepTheirOwnStencilScissorAndBias) {
    struct Change {
        const char* name;
        std::function<void(PixelState&)> apply;
    };
    const Change changes[] = {
        {"reference", [](PixelState& s) { s.stencilRef = 9; }},
        {"pass operation", [](PixelState& s) { s.stencil.pass = D3DSTENCILOP_INVERT; }},
        {"function", [](PixelState& s) { s.stencil.func = D3DCMP_NEVER; }},
        {"two-sided mode", [](PixelState& s) { s.twoSidedStencil = true; }},
        {"read mask", [](PixelState& s) { s.stencilMask = 0xf0; }},
        {"write mask", [](PixelState& s) { s.stencilWriteMask = 0xf0; }},
        {"scissor rectangle",
         [](PixelState& s) {
             s.scissorRect = D3DRECT{0, 0, 3, 3};
         }},
        {"depth bias", [](PixelState& s) { s.depthBias = 0.25f; }},
        {"slope-scaled depth bias", [](PixelState& s) { s.slopeScaleDepthBias = 16.0f; }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        auto render = [&](bool changed, bool flushBetween) {
            Scene scene(GetParam());
            ClearCall call;
            call.stencil = true;
            call.stencilValue = 0x35;
            scene.clear(call);
            PixelState s = scene.state();
            s.zFunc = D3DCMP_ALWAYS;
            s.stencilEnable = true;
            s.stencilRef = 0x35;
            s.stencil = StencilFace{D3DCMP_EQUAL, D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP, D3DSTENCILOP_INCR};
            s.stencilCcw = StencilFace{D3DCMP_ALWAYS, D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP, D3DSTENCILOP_ZERO};
            s.scissorEnable = true;
            s.scissorRect = D3DRECT{0, 0, width, height};
            scene.draw(rectangle(0, 0, 4, 4, drawn), s);
            if (flushBetween) scene.engine.flush();
            if (changed) change.apply(s);
            // Counter-clockwise, with a slope in x.
            const std::vector<ScreenVertex> second = {
                {0, 0, 0.25f, 1, drawn, 0, 0}, {0, 8, 0.25f, 1, drawn, 0, 0}, {16, 8, 0.5f, 1, drawn, 0, 0}};
            scene.draw(second, s);
            scene.engine.flush();
            return std::pair{bytesOf(*scene.target), bytesOf(*scene.depth)};
        };
        const auto together = render(true, false), apart = render(true, true), unchanged = render(false, true);
        EXPECT_TRUE(together == apart);
        EXPECT_FALSE(apart == unchanged);
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, StencilEngines,
                         ::testing::Values(EngineOptions{0, true}, EngineOptions{1, false}, EngineOptions{3, false}),
                         [](const ::testing::TestParamInfo<EngineOptions>& info) { return nameOf(info.param); });

}  // namespace
}  // namespace raster_test

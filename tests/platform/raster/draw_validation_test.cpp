// Draws with bad data are rejected whole, leaving the target untouched;
// draws right at the limits of their data are accepted.
#include "raster_test_support.h"

namespace raster_test {
namespace {

// One change to an otherwise valid draw and the status it must give. The table's lambdas capture
// nothing, which lets them convert to the plain function pointer.
struct BadDraw {
    const char* name;
    // Changes a good indexed draw of one quad (4 vertices, 6 indices) into the case.
    void (*spoil)(VertexState& vs, PixelState& ps, DrawCall& call, std::vector<std::uint16_t>& indices);
    DrawStatus expected;
};

// The good draw comes first as a control. Several cases miss by one: index 4 names a fifth vertex
// of four, a base vertex of 1 turns index 3 into 4, and a start index of 1 needs six indices where
// five are left. Three primitives would need nine indices.
const BadDraw badDraws[] = {
    {"good", [](VertexState&, PixelState&, DrawCall&, std::vector<std::uint16_t>&) {}, DrawStatus::Ok},
    {"index past the last vertex",
     [](VertexState&, PixelState&, DrawCall&, std::vector<std::uint16_t>& i) { i[4] = 4; }, DrawStatus::InvalidCall},
    {"base vertex moves an index past the stream",
     [](VertexState&, PixelState&, DrawCall& c, std::vector<std::uint16_t>&) { c.baseVertex = 1; },
     DrawStatus::InvalidCall},
    {"negative base vertex",
     [](VertexState&, PixelState&, DrawCall& c, std::vector<std::uint16_t>&) { c.baseVertex = -1; },
     DrawStatus::InvalidCall},
    {"indices run past the index data",
     [](VertexState&, PixelState&, DrawCall& c, std::vector<std::uint16_t>&) { c.startIndex = 1; },
     DrawStatus::InvalidCall},
    {"more primitives than indices",
     [](VertexState&, PixelState&, DrawCall& c, std::vector<std::uint16_t>&) { c.primitiveCount = 3; },
     DrawStatus::InvalidCall},
    {"negative start index",
     [](VertexState&, PixelState&, DrawCall& c, std::vector<std::uint16_t>&) { c.startIndex = -3; },
     DrawStatus::InvalidCall},
    {"stream one byte too short",
     [](VertexState& v, PixelState&, DrawCall&, std::vector<std::uint16_t>&) { v.streams[0].size -= 1; },
     DrawStatus::InvalidCall},
    {"stream missing",
     [](VertexState& v, PixelState&, DrawCall&, std::vector<std::uint16_t>&) { v.streams[0].data = nullptr; },
     DrawStatus::InvalidCall},
    {"element in an unset stream",
     [](VertexState& v, PixelState&, DrawCall&, std::vector<std::uint16_t>&) { v.elements[1].stream = 2; },
     DrawStatus::InvalidCall},
    {"element past the stride",
     [](VertexState& v, PixelState&, DrawCall&, std::vector<std::uint16_t>&) { v.elements[1].offset = 40; },
     DrawStatus::InvalidCall},
    {"no position",
     [](VertexState& v, PixelState&, DrawCall&, std::vector<std::uint16_t>&) { v.elements.erase(v.elements.begin()); },
     DrawStatus::InvalidCall},
    {"no colour target",
     [](VertexState&, PixelState& p, DrawCall&, std::vector<std::uint16_t>&) { p.colorTarget = nullptr; },
     DrawStatus::InvalidCall},
    {"colour target storage shorter than its size",
     [](VertexState&, PixelState& p, DrawCall&, std::vector<std::uint16_t>&) { p.colorTarget->bytes.resize(100); },
     DrawStatus::InvalidCall},
    {"depth target storage shorter than its size",
     [](VertexState&, PixelState& p, DrawCall&, std::vector<std::uint16_t>&) {
         // An 8 x 8 D16 image needs 128 bytes at two per pixel; 16 hold just one row.
         p.depthTarget = makeImage(D3DFMT_D16, 8, 8);
         p.depthTarget->bytes.resize(16);
     },
     DrawStatus::InvalidCall},
    {"viewport reaching past the largest coordinate",
     [](VertexState&, PixelState& p, DrawCall&, std::vector<std::uint16_t>&) {
         // Start plus width is 0xffffffe0, beyond the largest signed 32-bit value. The draw is
         // still accepted, but the viewport begins far outside the 8-pixel target, so nothing is
         // drawn.
         p.viewport.x = 0x7ffffff0;
         p.viewport.width = 0x7ffffff0;
     },
     DrawStatus::Ok},
    {"primitive type that does not exist",
     [](VertexState&, PixelState&, DrawCall& c, std::vector<std::uint16_t>&) {
         // The Direct3D primitive types end at 6, the triangle fan, so 7 is the first value past
         // them.
         c.primitiveType = static_cast<D3DPRIMITIVETYPE>(7);
     },
     DrawStatus::InvalidCall},
    {"negative primitive count",
     [](VertexState&, PixelState&, DrawCall& c, std::vector<std::uint16_t>&) { c.primitiveCount = -1; },
     DrawStatus::InvalidCall},
    {"no primitives", [](VertexState&, PixelState&, DrawCall& c, std::vector<std::uint16_t>&) { c.primitiveCount = 0; },
     DrawStatus::Ok},
};

void PrintTo(const BadDraw& c, std::ostream* os) { *os << c.name; }

// The parameterised tests register as Cases/BadDraws, so the plain BadDraws tests further down
// form a suite of their own.
class BadDraws : public ::testing::TestWithParam<BadDraw> {};

TEST_P(BadDraws, AreRejectedWhole) {
    const BadDraw& c = GetParam();
    ImagePtr target = makeImage(D3DFMT_A8R8G8B8, 8, 8);
    // The quad covers the whole target in opaque white, so a partly executed draw shows at
    // whichever pixel it touched.
    const std::vector<ScreenVertex> vertices = {{0, 0, 0.5f, 1, 0xffffffffu, 0, 0},
                                                {8, 0, 0.5f, 1, 0xffffffffu, 0, 0},
                                                {8, 8, 0.5f, 1, 0xffffffffu, 0, 0},
                                                {0, 8, 0.5f, 1, 0xffffffffu, 0, 0}};
    std::vector<std::uint16_t> indices = {0, 1, 2, 0, 2, 3};
    VertexState vs = vertexState(vertices, screenFvf);
    PixelState ps = pixelState(target);
    DrawCall call = listCall(2);
    // Runs before the index pointer and count are stored, so a case may edit the indices freely.
    // Changes it made to those two fields of the call would be overwritten.
    c.spoil(vs, ps, call, indices);
    call.indices = indices.data();
    call.indexCount = indices.size();
    Engine engine;
    EXPECT_EQ(engine.draw(vs, ps, call), c.expected) << c.name;
    // A rejected draw says why.
    EXPECT_EQ(engine.lastError().empty(), c.expected == DrawStatus::Ok) << c.name << ": " << engine.lastError();
    // Draws may still be queued when draw returns; the pixels can be read only after this.
    engine.flush();
    // Ok alone does not mean pixels: the draw with no primitives and the one with the distant
    // viewport are accepted and must leave zeros. Both are recognised from the values the case
    // changed.
    const bool drawn = c.expected == DrawStatus::Ok && call.primitiveCount > 0 && ps.viewport.x == 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(readColor(*target, x, y), drawn ? 0xffffffffu : 0u) << c.name << " pixel " << x << "," << y;
}

// With no name generator the tests are numbered by table position, so inserting a case renumbers
// those after it.
INSTANTIATE_TEST_SUITE_P(Cases, BadDraws, ::testing::ValuesIn(badDraws));

// Without indices the vertices counted from baseVertex must fit the stream.
TEST(BadDraws, NonIndexedDrawsCheckTheirVertexRange) {
    ImagePtr target = makeImage(D3DFMT_A8R8G8B8, 8, 8);
    const std::vector<ScreenVertex> v = rectangle(0, 0, 8, 8, 0xffffffffu);
    Engine engine;
    DrawCall call = listCall(2);
    EXPECT_EQ(engine.draw(vertexState(v, screenFvf), pixelState(target), call), DrawStatus::Ok);
    // Two triangles now ask for vertices 1 to 6 of a stream that holds 0 to 5.
    call.baseVertex = 1;
    EXPECT_EQ(engine.draw(vertexState(v, screenFvf), pixelState(target), call), DrawStatus::InvalidCall);
    call.baseVertex = 0;
    call.primitiveType = D3DPT_TRIANGLEFAN;
    // A fan of n triangles uses n + 2 vertices: five need seven, one more than there are.
    call.primitiveCount = 5;
    EXPECT_EQ(engine.draw(vertexState(v, screenFvf), pixelState(target), call), DrawStatus::InvalidCall);
    // Four need exactly six, so the limit itself is accepted.
    call.primitiveCount = 4;
    EXPECT_EQ(engine.draw(vertexState(v, screenFvf), pixelState(target), call), DrawStatus::Ok);
    // A count no stream could hold is refused without trying.
    call.primitiveCount = 1 << 30;
    // The vertex count, 2^30 + 2, still fits 32 bits, but its size in bytes does not, so a 32-bit
    // product would wrap round to a small number.
    EXPECT_EQ(engine.draw(vertexState(v, screenFvf), pixelState(target), call), DrawStatus::InvalidCall);
}

// Indices far apart in a large buffer draw like near ones.
TEST(Indices, FarApartIndicesDrawTheirVertices) {
    ImagePtr target = makeImage(D3DFMT_A8R8G8B8, 8, 8);
    // Every 16-bit index has a vertex here. The fillers are red and all sit at (100, 100), off the
    // target, so fetching a wrong one pulls a corner away and changes the colour.
    std::vector<ScreenVertex> v(65536, ScreenVertex{100, 100, 0.5f, 1, 0xffff0000u, 0, 0});
    v[7] = {0, 0, 0.5f, 1, 0xff00ff00u, 0, 0};
    v[40000] = {8, 0, 0.5f, 1, 0xff00ff00u, 0, 0};
    v[65535] = {0, 8, 0.5f, 1, 0xff00ff00u, 0, 0};
    // 40000 would turn negative if read as a signed 16-bit number, and 65535 is the largest index
    // 16 bits can hold.
    const std::vector<std::uint16_t> indices = {7, 40000, 65535};
    Engine engine;
    DrawCall call = listCall(1);
    call.indices = indices.data();
    call.indexCount = indices.size();
    ASSERT_EQ(engine.draw(vertexState(v, screenFvf), pixelState(target), call), DrawStatus::Ok);
    engine.flush();
    // The triangle covers points with x + y below 8. The centre of pixel (1,1) sums to 3 and is
    // inside; that of (7,7) sums to 15 and is outside.
    EXPECT_EQ(readColor(*target, 1, 1), 0xff00ff00u);
    EXPECT_EQ(readColor(*target, 7, 7), 0u);
}

// 32-bit indices are read as such, with the same checks.
TEST(BadDraws, ThirtyTwoBitIndicesAreChecked) {
    ImagePtr target = makeImage(D3DFMT_A8R8G8B8, 8, 8);
    const std::vector<ScreenVertex> v = rectangle(0, 0, 8, 8, 0xffffffffu);
    std::vector<std::uint32_t> indices = {0, 1, 2, 3, 4, 5};
    Engine engine;
    DrawCall call = listCall(2);
    call.indices = indices.data();
    call.indexCount = indices.size();
    // Says how the untyped index pointer is read; indexCount still counts indices, not bytes.
    call.indices32 = true;
    EXPECT_EQ(engine.draw(vertexState(v, screenFvf), pixelState(target), call), DrawStatus::Ok);
    engine.flush();
    // Read as 16-bit values on a little-endian machine, the indices would begin 0, 0, 1, 0, 2, 0:
    // two triangles with a repeated corner, which cover nothing and would leave this pixel at 0.
    EXPECT_EQ(readColor(*target, 7, 7), 0xffffffffu);
    indices[5] = 0x10005u;  // would be 5 if read as 16 bits
    EXPECT_EQ(engine.draw(vertexState(v, screenFvf), pixelState(target), call), DrawStatus::InvalidCall);
}

}  // namespace
}  // namespace raster_test

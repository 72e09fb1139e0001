// Vertex fetch: the layouts FVF codes imply and the value of every element
// type the engine reads.
#include "raster_test_support.h"

#include "platform/raster/internal/pipeline.h"

#include <algorithm>

namespace raster_test {
namespace {

using platform::raster::detail::elementSize;
using platform::raster::detail::fetchElement;
using platform::raster::detail::numberVertices;

// One FVF code with the layout expected from it. A stride of 0 with no elements means the code
// gives no layout. A nonzero stride with no elements is used only by the eight-texture case, which
// the test checks by hand.
struct FvfCase {
    DWORD fvf;
    int stride;
    std::vector<VertexElement> elements;
};

// One renumbering with its expected results. The two output lists undo each other:
// `numbers[renamed[i]]` gives back `corners[i]`. In the strip case corner 5 becomes 2, because 5
// stands at place 2 of {3, 4, 5, 6}.
struct NumberingCase {
    std::vector<int> corners;
    std::vector<int> numbers;  // the vertices used, ascending
    std::vector<int> renamed;  // each corner's place in `numbers`
};

TEST(VertexNumbering, EachUsedVertexOnceInOrderWhateverItsSpread) {
    // The last case holds a negative corner, which must sort below the others like any number: -3
    // takes place 0 and 4 takes place 1.
    const NumberingCase cases[] = {
        {{0, 1, 2}, {0, 1, 2}, {0, 1, 2}},
        // A strip's shared corners, out of order and repeated.
        {{5, 3, 4, 4, 3, 6}, {3, 4, 5, 6}, {2, 0, 1, 1, 0, 3}},
        // Gaps in a narrow range.
        {{10, 14, 12, 14, 10, 20}, {10, 12, 14, 20}, {0, 2, 1, 2, 0, 3}},
        // Far apart: wider than any table of marks.
        {{7, 2000000000, 7, 1000000, 2000000000, 0}, {0, 7, 1000000, 2000000000}, {1, 3, 1, 2, 3, 0}},
        {{-3, 4, -3}, {-3, 4}, {0, 1, 0}},
    };
    for (const NumberingCase& c : cases) {
        // The call rewrites `corners` in place, so it works on a copy. `numbers` and `slots` start
        // with leftover values, so an implementation that appended to them or trusted their
        // contents would fail here.
        std::vector<int> corners = c.corners, numbers{99}, slots{1, 2, 3};
        numberVertices(corners, numbers, slots);
        EXPECT_EQ(numbers, c.numbers);
        EXPECT_EQ(corners, c.renamed);
    }
}

TEST(VertexNumbering, MeshSizedIndexListsMatchASortedModel) {
    // A fixed seed and unsigned arithmetic, which wraps modulo 2^32, give the same index lists on
    // every run, so a failure can be repeated.
    std::uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    // Both vectors live outside the loop, so each call is handed what the previous range left in
    // them and has to cope with stale contents and sizes.
    std::vector<int> numbers, slots;
    // With 12000 corners per list, range 1 makes every corner 1000, 37 repeats each index heavily,
    // and 70000 leaves most indices of the range unused.
    for (const int range : {1, 37, 5000, 70000}) {
        std::vector<int> corners(3 * 4000);
        for (int& corner : corners) corner = 1000 + static_cast<int>(next() % static_cast<std::uint32_t>(range));
        std::vector<int> model = corners;
        std::sort(model.begin(), model.end());
        // `std::unique` drops only neighbouring duplicates, so the sort has to come first. What is
        // left is the ascending list of used vertices.
        model.erase(std::unique(model.begin(), model.end()), model.end());
        // The call replaces the corners with places, so the original indices must be kept to check
        // the way back.
        const std::vector<int> original = corners;
        numberVertices(corners, numbers, slots);
        ASSERT_EQ(numbers, model) << "range " << range;
        // Looking each place up in `numbers` must give the index that corner started with.
        // Together with the comparison against the model, this fixes the complete mapping.
        for (std::size_t i = 0; i < corners.size(); ++i)
            ASSERT_EQ(numbers[static_cast<std::size_t>(corners[i])], original[i])
                << "range " << range << " corner " << i;
    }
}

TEST(FvfLayouts, DescribeTheVertexTheCodeImplies) {
    const FvfCase cases[] = {
        {D3DFVF_XYZ, 12, {{0, 0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0}}},
        {D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1,
         28,
         {{0, 0, D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITIONT, 0},
          {0, 16, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0},
          {0, 20, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 0}}},
        {D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2,
         48,
         {{0, 0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0},
          {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0},
          {0, 24, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0},
          {0, 28, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 1},
          {0, 32, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 0},
          {0, 40, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 1}}},
        {D3DFVF_XYZ | D3DFVF_TEX8, 76, {}},
        // The point size sits between the normal and the colours.
        {D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_PSIZE | D3DFVF_DIFFUSE,
         32,
         {{0, 0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0},
          {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0},
          {0, 24, D3DDECLTYPE_FLOAT1, D3DDECLUSAGE_PSIZE, 0},
          {0, 28, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0}}},
        // Codes the engine does not read give no layout: no position, blend
        // weights, three-component texture coordinates.
        {D3DFVF_DIFFUSE, 0, {}},
        {D3DFVF_XYZB1, 0, {}},
        {D3DFVF_XYZ | D3DFVF_TEX1 | (1u << 16), 0, {}},
    };
    for (const FvfCase& c : cases) {
        // Starting at -1 makes the cases that expect 0 meaningful: the function has to write the
        // stride even when it gives no layout.
        int stride = -1;
        const std::vector<VertexElement> elements = elementsFromFvf(c.fvf, &stride);
        EXPECT_EQ(stride, c.stride) << std::hex << c.fvf;
        // This code has a position and eight two-float coordinate sets: 12 + 8 * 8 = 76 bytes and
        // 9 elements. The last set is usage index 7 at 12 + 7 * 8 = 68. The `continue` is needed
        // because the case lists no elements and would fail the size check below.
        if (c.fvf == (D3DFVF_XYZ | D3DFVF_TEX8)) {
            ASSERT_EQ(elements.size(), 9u);
            EXPECT_EQ(elements[8].usageIndex, 7);
            EXPECT_EQ(elements[8].offset, 68);
            continue;
        }
        // Must be fatal, because the loop below uses one index for both lists.
        ASSERT_EQ(elements.size(), c.elements.size()) << std::hex << c.fvf;
        for (std::size_t i = 0; i < elements.size(); ++i) {
            EXPECT_EQ(elements[i].offset, c.elements[i].offset) << std::hex << c.fvf << " element " << i;
            EXPECT_EQ(elements[i].type, c.elements[i].type) << std::hex << c.fvf << " element " << i;
            EXPECT_EQ(elements[i].usage, c.elements[i].usage) << std::hex << c.fvf << " element " << i;
            EXPECT_EQ(elements[i].usageIndex, c.elements[i].usageIndex) << std::hex << c.fvf << " element " << i;
        }
    }
}

// One stored element and the four floats it reads as. The bytes are in memory order, low byte
// first, so {0, 0, 0x80, 0x3f} is 0x3f800000, or 1.0. Their count doubles as the expected element
// size.
struct TypeCase {
    D3DDECLTYPE type;
    std::vector<std::uint8_t> bytes;
    std::array<float, 4> value;
};

TEST(ElementTypes, ReadAsFourFloats) {
    // Components a type does not store read as 0, 0, 1 for y, z and w, so FLOAT1 gives (1, 0, 0,
    // 1). Signed normalized shorts divide by 32767: 0x8001 is -32767 and gives -1. 0x8000 is
    // -32768 and is expected to give -1 too, not a value slightly below it.
    const TypeCase cases[] = {
        {D3DDECLTYPE_FLOAT1, {0, 0, 0x80, 0x3f}, {1.0f, 0, 0, 1}},
        {D3DDECLTYPE_FLOAT2, {0, 0, 0x80, 0x3f, 0, 0, 0, 0xc0}, {1.0f, -2.0f, 0, 1}},
        {D3DDECLTYPE_FLOAT3, {0, 0, 0x80, 0x3f, 0, 0, 0, 0xc0, 0, 0, 0x40, 0x40}, {1.0f, -2.0f, 3.0f, 1}},
        {D3DDECLTYPE_FLOAT4,
         {0, 0, 0x80, 0x3f, 0, 0, 0, 0xc0, 0, 0, 0x40, 0x40, 0, 0, 0, 0x3f},
         {1.0f, -2.0f, 3.0f, 0.5f}},
        // ARGB word 0x80ff3300: stored blue, green, red, alpha.
        {D3DDECLTYPE_D3DCOLOR, {0x00, 0x33, 0xff, 0x80}, {1.0f, 51 / 255.0f, 0.0f, 128 / 255.0f}},
        {D3DDECLTYPE_UBYTE4, {1, 2, 3, 255}, {1, 2, 3, 255}},
        {D3DDECLTYPE_UBYTE4N, {0, 51, 255, 102}, {0, 0.2f, 1.0f, 0.4f}},
        {D3DDECLTYPE_SHORT2, {0xff, 0xff, 0x10, 0x00}, {-1, 16, 0, 1}},
        {D3DDECLTYPE_SHORT4, {0x00, 0x80, 0xff, 0x7f, 3, 0, 0xfe, 0xff}, {-32768, 32767, 3, -2}},
        {D3DDECLTYPE_SHORT2N, {0xff, 0x7f, 0x01, 0x80}, {1.0f, -1.0f, 0, 1}},
        {D3DDECLTYPE_SHORT4N, {0x00, 0x80, 0x00, 0x00, 0xff, 0x7f, 0x01, 0x80}, {-1.0f, 0.0f, 1.0f, -1.0f}},
        {D3DDECLTYPE_USHORT2N, {0xff, 0xff, 0, 0}, {1.0f, 0.0f, 0, 1}},
        {D3DDECLTYPE_FLOAT16_2, {0x00, 0x3c, 0x00, 0xc0}, {1.0f, -2.0f, 0, 1}},
    };
    for (const TypeCase& c : cases) {
        ASSERT_EQ(elementSize(c.type), static_cast<int>(c.bytes.size())) << "type " << c.type;
        // Left uninitialized on purpose of the check: the fetch has to fill all four components,
        // including those the type does not store.
        float out[4];
        fetchElement(c.type, reinterpret_cast<const std::byte*>(c.bytes.data()), out);
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(out[i], c.value[static_cast<std::size_t>(i)]) << "type " << c.type << " component " << i;
    }
    // Size 0 is the answer for types that have no readable element.
    EXPECT_EQ(elementSize(D3DDECLTYPE_UDEC3), 0);
    EXPECT_EQ(elementSize(D3DDECLTYPE_UNUSED), 0);
}

// A declaration spread over two streams with a stride larger than the data,
// through the fixed-function transform: world * view * projection as row vectors.
TEST(FixedFunctionTransform, ReadsBothStreamsAndMultipliesRowVectors) {
    ImagePtr target = makeImage(D3DFMT_A8R8G8B8, 8, 8);
    Engine engine;
    PixelState ps = pixelState(target);
    // The unused fourth float makes the stride 16 while the element covers 12 bytes. A fetch that
    // stepped by the element's size would read the 9s as coordinates from the second vertex on.
    struct Position {
        float x, y, z, pad;
    };
    // A triangle in "model" units 0..4, mapped to clip space by the matrices.
    const std::vector<Position> positions = {{0, 0, 0, 9}, {4, 0, 0, 9}, {0, 4, 0, 9}};
    // All three vertices share one colour, so interpolation cannot change it and each covered
    // pixel can be compared exactly.
    const std::vector<std::uint32_t> colors = {0xff00ff00u, 0xff00ff00u, 0xff00ff00u};
    VertexState vs;
    // The first number of each element is its stream. Both elements sit at offset 0, so only the
    // stream number tells them apart.
    vs.elements = {{0, 0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0},
                   {1, 0, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0}};
    // The source points into the vector's own storage, so `positions` and `colors` stay alive and
    // unresized until the drawing is done.
    vs.streams[0] = StreamSource{reinterpret_cast<const std::byte*>(positions.data()),
                                 positions.size() * sizeof(Position), static_cast<int>(sizeof(Position))};
    vs.streams[1] = StreamSource{reinterpret_cast<const std::byte*>(colors.data()), colors.size() * 4, 4};
    // world scales by 0.5, view moves by (-1, -1), projection flips y.
    vs.world = identity();
    // With row vectors the world matrix applies first. Vertex (4, 0) becomes (2, 0), then (1, -1)
    // after the view, then (1, 1) after the flip. Moving before scaling would give x = 1.5
    // instead.
    vs.world._11 = vs.world._22 = 0.5f;
    vs.view = identity();
    // For row vectors the translation stands in the fourth row, hence `_41` and `_42`.
    vs.view._41 = -1.0f;
    vs.view._42 = -1.0f;
    vs.projection = identity();
    vs.projection._22 = -1.0f;
    ASSERT_EQ(engine.draw(vs, ps, listCall(1)), DrawStatus::Ok);
    engine.flush();
    // Clip (-1, 1) (1, 1) (-1, -1) after the flip: the top-left half of the target.
    EXPECT_EQ(readColor(*target, 0, 0), 0xff00ff00u);
    // In pixels the corners are (0, 0), (8, 0) and (0, 8), so the long edge runs along x + y = 8.
    // Pixels (6, 0) and (0, 6) lie inside it, while (5, 5) and (7, 7) lie beyond it and must stay
    // 0.
    EXPECT_EQ(readColor(*target, 6, 0), 0xff00ff00u);
    EXPECT_EQ(readColor(*target, 0, 6), 0xff00ff00u);
    EXPECT_EQ(readColor(*target, 7, 7), 0u);
    EXPECT_EQ(readColor(*target, 5, 5), 0u);
}

}  // namespace
}  // namespace raster_test

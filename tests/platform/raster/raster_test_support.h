// Helpers for the engine tests: pre-transformed vertices with a colour and one
// texture coordinate set, draws of them, pixel programs compiled from small
// effects, and pixel read-back.
#pragma once

#include "platform/raster/raster.h"
#include "platform/shader/shader_compiler.h"
#include "platform/shader/shader_executor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace raster_test {

using namespace platform::raster;

// D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1
struct ScreenVertex {
    // The members lie in the order the vertex format fixes: position, diffuse, texture
    // coordinates. They take 16 + 4 + 8 = 28 bytes, and vertexState() checks that size against the
    // stride of the format.
    float x, y, z, rhw;
    std::uint32_t diffuse;
    float u, v;
};
inline constexpr DWORD screenFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1
struct ModelVertex {
    // Without rhw the vertex takes 12 + 4 + 8 = 24 bytes, and its position still goes through the
    // transforms.
    float x, y, z;
    std::uint32_t diffuse;
    float u, v;
};
inline constexpr DWORD modelFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;

inline D3DMATRIX identity() {
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    return m;
}

// The state borrows the vector's storage instead of copying it, so the vector must stay alive and
// must not reallocate while the state is being read. `fvf` has to describe `Vertex`.
template <typename Vertex>
VertexState vertexState(const std::vector<Vertex>& vertices, DWORD fvf) {
    VertexState state;
    int stride = 0;
    state.elements = elementsFromFvf(fvf, &stride);
    // A format that does not fit the struct would make the engine read members at wrong offsets.
    // The check is non-fatal because gtest's fatal assertions cannot be used in a function that
    // returns a value.
    EXPECT_EQ(stride, static_cast<int>(sizeof(Vertex)));
    state.streams[0].data = reinterpret_cast<const std::byte*>(vertices.data());
    state.streams[0].size = vertices.size() * sizeof(Vertex);
    state.streams[0].stride = static_cast<int>(sizeof(Vertex));
    // With identity transforms a ModelVertex position is already a clip-space position with w = 1,
    // so x and y from -1 to 1 span the viewport.
    state.world = state.view = state.projection = identity();
    return state;
}

// A state drawing into `target` with nothing enabled but the colour write.
inline PixelState pixelState(const ImagePtr& target, const ImagePtr& depth = nullptr) {
    PixelState state;
    state.colorTarget = target;
    state.depthTarget = depth;
    // The viewport spans the whole target, which is dereferenced here and so must not be null.
    state.viewport = Viewport{0, 0, target->width, target->height, 0.0f, 1.0f};
    // Both windings are drawn unless a test picks a cull mode itself.
    state.cullMode = D3DCULL_NONE;
    // Passing a depth image is what turns depth testing on.
    state.zEnable = depth != nullptr;
    return state;
}

inline DrawCall listCall(int triangles) {
    DrawCall call;
    call.primitiveType = D3DPT_TRIANGLELIST;
    call.primitiveCount = triangles;
    return call;
}

// Adds one to every written channel: each pixel then counts its writes.
inline void countWrites(PixelState& state) {
    // ONE and ONE give source plus destination. The added one comes from drawing with countColor
    // onto a zeroed target: a pixel hit twice then reads 0x02020202.
    state.alphaBlendEnable = true;
    state.srcBlend = D3DBLEND_ONE;
    state.destBlend = D3DBLEND_ONE;
}
inline constexpr std::uint32_t countColor = 0x01010101u;

// Two triangles covering the rectangle (x0, y0) - (x1, y1) on the screen.
inline std::vector<ScreenVertex> rectangle(float x0, float y0, float x1, float y1, std::uint32_t color, float u0 = 0.0f,
                                           float v0 = 0.0f, float u1 = 1.0f, float v1 = 1.0f, float z = 0.5f) {
    // Both triangles share the diagonal from (x0, y0) to (x1, y1) and run clockwise on the screen
    // when x0 < x1 and y0 < y1. An rhw of 1 keeps interpolation linear.
    return {
        {x0, y0, z, 1.0f, color, u0, v0}, {x1, y0, z, 1.0f, color, u1, v0}, {x1, y1, z, 1.0f, color, u1, v1},
        {x0, y0, z, 1.0f, color, u0, v0}, {x1, y1, z, 1.0f, color, u1, v1}, {x0, y1, z, 1.0f, color, u0, v1},
    };
}

template <typename Vertex>
DrawStatus drawList(Engine& engine, const std::vector<Vertex>& vertices, DWORD fvf, const PixelState& state) {
    // The division drops an incomplete last triangle: 6 or 7 vertices both give 2. The status goes
    // back to the caller, and the tests call flush() before they read the target.
    return engine.draw(vertexState(vertices, fvf), state, listCall(static_cast<int>(vertices.size() / 3)));
}

// Pixel (x, y) lands at index y * width + x. Row padding is left out, unlike in bytesOf(), so
// images with different pitches can be compared.
inline std::vector<std::uint32_t> pixels(const Image& image) {
    std::vector<std::uint32_t> out;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) out.push_back(readColor(image, x, y));
    return out;
}

// The raw bytes of an image, for comparing engines bit for bit.
inline std::vector<std::byte> bytesOf(const Image& image) { return {image.bytes.begin(), image.bytes.end()}; }

// Returns the stored bits, not a depth from 0 to 1. The position must lie inside the image and a
// pixel may take at most 4 bytes; neither is checked.
inline std::uint32_t depthAt(const Image& image, int x, int y) {
    const int bytes = bytesPerPixel(image.format);
    // Starting from zero matters for formats narrower than 4 bytes, where the copy leaves the
    // remaining bytes untouched.
    std::uint32_t v = 0;
    std::memcpy(&v,
                image.bytes.data() + static_cast<std::size_t>(y) * image.pitch + static_cast<std::size_t>(x) * bytes,
                static_cast<std::size_t>(bytes));
    return v;
}

// The pixel program of pass `pass` of technique `technique` in `source`.
inline std::shared_ptr<const platform::shader::Executable> pixelProgram(const std::string& source,
                                                                        const std::string& technique = "T",
                                                                        std::size_t pass = 0) {
    // A failed compile is recorded but does not stop the search below, so the messages are
    // reported even when no program is found.
    const platform::shader::CompileResult result = platform::shader::compileEffect(source);
    EXPECT_TRUE(result.success) << result.messages;
    for (const platform::shader::Technique& t : result.effect.techniques)
        if (t.name == technique && pass < t.passes.size() && t.passes[pass].pixelShader) {
            // A failed build is recorded with its error text and the null program is still
            // returned, so callers have to cope with null.
            std::string error;
            auto program = platform::shader::Executable::build(*t.passes[pass].pixelShader, &error);
            EXPECT_TRUE(program) << error;
            return program;
        }
    ADD_FAILURE() << "no pixel program in pass " << pass << " of " << technique;
    return nullptr;
}

// Searches the same way as pixelProgram(), but a pass counts only if it has a vertex shader.
inline std::shared_ptr<const platform::shader::Executable> vertexProgram(const std::string& source,
                                                                         const std::string& technique = "T",
                                                                         std::size_t pass = 0) {
    const platform::shader::CompileResult result = platform::shader::compileEffect(source);
    EXPECT_TRUE(result.success) << result.messages;
    for (const platform::shader::Technique& t : result.effect.techniques)
        if (t.name == technique && pass < t.passes.size() && t.passes[pass].vertexShader) {
            std::string error;
            auto program = platform::shader::Executable::build(*t.passes[pass].vertexShader, &error);
            EXPECT_TRUE(program) << error;
            return program;
        }
    ADD_FAILURE() << "no vertex program in pass " << pass << " of " << technique;
    return nullptr;
}

// The texture has a single level that shares the caller's image, so later writes to that image
// show in the texture.
inline TexturePtr textureOf(const ImagePtr& image) {
    auto texture = std::make_shared<Texture>();
    texture->levels.push_back(image);
    return texture;
}

}  // namespace raster_test

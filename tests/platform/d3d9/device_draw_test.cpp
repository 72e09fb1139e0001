// Clears and draws reach the pixels: clears within the viewport and
// rectangles, small scenes of pre-transformed quads (flat colour, depth test,
// points, lines and outlines by their render states,
// colour write mask, a point-sampled texture, a target drawn and then
// sampled, a texture sampled by a draw into itself), HAL against REF, and the
// calls that must fail.
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "device_fixture.h"
#include "platform/d3d9/device_test_hooks.h"

namespace d3d9_device_test {
namespace {

// Pre-transformed positions with a vertex colour. The flags must describe ColorVertex exactly: 16
// bytes of position and rhw followed by a 4-byte colour.
constexpr DWORD kColorVertex = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;
// Pre-transformed positions with one set of two texture coordinates, the layout of TexturedVertex.
constexpr DWORD kTexturedVertex = D3DFVF_XYZRHW | D3DFVF_TEX1;

// The flexible vertex format fixes the order of the fields, so they cannot be rearranged. The size
// of 20 bytes is also the stride passed to the draws.
struct ColorVertex {
    float x, y, z, rhw;
    D3DCOLOR color;
};

// Laid out in the order kTexturedVertex implies, 24 bytes in all. An rhw of 1 in the vertices
// below keeps texture coordinates linear across the screen.
struct TexturedVertex {
    float x, y, z, rhw;
    float u, v;
};

// The pixels (left, top) to (right, bottom), right and bottom excluded, as a
// fan: pixel centres lie on integer coordinates, so edges through them obey
// the top-left rule.
void drawRect(IDirect3DDevice9* device, float left, float top, float right, float bottom, float z, D3DCOLOR color) {
    // drawRect(1, 1, 5, 3) covers columns 1 to 4 and rows 1 to 2, because the rule takes in left
    // and top edges and leaves out right and bottom ones. The caller must have begun a scene. A
    // failed ASSERT here leaves only this helper, not the test that called it.
    const ColorVertex quad[4] = {
        {left, top, z, 1, color}, {right, top, z, 1, color}, {right, bottom, z, 1, color}, {left, bottom, z, 1, color}};
    ASSERT_EQ(device->SetFVF(kColorVertex), D3D_OK);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(ColorVertex)), D3D_OK);
}

// Stage 0 passes the vertex colour through.
void useVertexColour(IDirect3DDevice9* device) {
    // Stage 0 multiplies texture and diffuse by default. Selecting the diffuse argument for both
    // colour and alpha makes the written pixel depend on the vertices alone. The setting persists,
    // so a later draw that wants a texture has to change the stage again.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
}

// Every pixel of a render target, read through a system-memory copy.
std::vector<std::uint32_t> readTarget(IDirect3DDevice9* device, IDirect3DSurface9* target) {
    // The copy takes its size and format from the target, since GetRenderTargetData refuses
    // surfaces that do not match.
    D3DSURFACE_DESC desc{};
    target->GetDesc(&desc);
    Ref<IDirect3DSurface9> copy;
    EXPECT_EQ(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, copy.out(),
                                                  nullptr),
              D3D_OK);
    // The copy has to reflect every draw issued so far, including any still queued, so reading
    // back is also where the tests see the finished work.
    EXPECT_EQ(device->GetRenderTargetData(target, copy.get()), D3D_OK);
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    std::vector<std::uint32_t> pixels;
    // Pixels are stored row by row without padding, so the tests find pixel (x, y) at y * width +
    // x.
    for (UINT y = 0; y < desc.Height; ++y)
        for (UINT x = 0; x < desc.Width; ++x)
            pixels.push_back(pixelAt(locked, static_cast<int>(x), static_cast<int>(y)));
    copy->UnlockRect();
    return pixels;
}

// The reference that GetBackBuffer adds is held by the local holder and given back on return, so
// repeated reads do not pile up references.
std::vector<std::uint32_t> readBackBuffer(IDirect3DDevice9* device) {
    Ref<IDirect3DSurface9> back;
    EXPECT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.out()), D3D_OK);
    return readTarget(device, back.get());
}

TEST_F(DeviceTest, ClearWritesWithinTheViewportAndTheRectangles) {
    Ref<IDirect3DDevice9> device(createDevice());
    ASSERT_NE(device.get(), nullptr);
    Ref<IDirect3DSurface9> target;
    // Created as lockable, so this test can read the target directly without going through a
    // system-memory copy.
    ASSERT_EQ(device->CreateRenderTarget(8, 8, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE, target.out(), nullptr),
              D3D_OK);
    // Setting a render target also resets the viewport to its full size. That is why the first
    // clear reaches all 64 pixels.
    ASSERT_EQ(device->SetRenderTarget(0, target.get()), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF101010, 1.0f, 0), D3D_OK);
    // Starts at (2, 2) with a size of 4 by 4, so it covers columns and rows 2 to 5.
    const D3DVIEWPORT9 inner{2, 2, 4, 4, 0.0f, 1.0f};
    ASSERT_EQ(device->SetViewport(&inner), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF202020, 1.0f, 0), D3D_OK);
    const D3DRECT corner{0, 0, 3, 3};  // meets the viewport in the one pixel (2, 2)
    ASSERT_EQ(device->Clear(1, &corner, D3DCLEAR_TARGET, 0xFF303030, 1.0f, 0), D3D_OK);

    D3DLOCKED_RECT locked{};
    ASSERT_EQ(target->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            const bool inViewport = x >= 2 && x < 6 && y >= 2 && y < 6;
            // Pixel (2, 2) is inside the viewport as well, so it has to be tested first. The last
            // clear won there.
            const std::uint32_t expected = x == 2 && y == 2 ? 0xFF303030 : inViewport ? 0xFF202020 : 0xFF101010;
            EXPECT_EQ(pixelAt(locked, x, y), expected) << x << ", " << y;
        }
    }
    ASSERT_EQ(target->UnlockRect(), D3D_OK);
    expectNoLines();
}

TEST_F(DeviceTest, ClearIgnoresTheColourWriteMask) {
    Ref<IDirect3DDevice9> device(createDevice());
    ASSERT_NE(device.get(), nullptr);
    // With only alpha writable, a clear that obeyed the mask would leave red, green and blue as
    // they were and miss 0x445566.
    ASSERT_EQ(device->SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_ALPHA), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF445566, 1.0f, 0), D3D_OK);
    // ASSERT stops at the first wrong pixel here, where EXPECT would repeat the same failure for
    // every pixel of the back buffer.
    for (std::uint32_t pixel : readBackBuffer(device.get())) ASSERT_EQ(pixel & 0xFFFFFF, 0x445566u);
}

// The edges of the rectangle run exactly through pixel centres, so this decides who owns an edge:
// 4 * 2 = 8 pixels are expected where counting both borders would give 5 * 3 = 15.
TEST_F(DeviceTest, AFlatQuadCoversThePixelsWhoseCentresItContains) {
    Ref<IDirect3DDevice9> device(createDevice(windowed(8, 8)));
    ASSERT_NE(device.get(), nullptr);
    useVertexColour(device.get());
    ASSERT_EQ(device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
    // The depth buffer is set to the farthest value, so the quad at 0.5 passes the depth test.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    drawRect(device.get(), 1, 1, 5, 3, 0.5f, 0xFFFF8000);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    const std::vector<std::uint32_t> pixels = readBackBuffer(device.get());
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            // The right and bottom bounds use a strict comparison, matching the edges that the
            // top-left rule leaves out.
            const bool covered = x >= 1 && x < 5 && y >= 1 && y < 3;
            EXPECT_EQ(pixels[y * 8 + x] & 0xFFFFFF, covered ? 0xFF8000u : 0u) << x << ", " << y;
        }
    }
    expectNoLines();
}

// Render states are passed as DWORDs, and states with a floating-point meaning expect the bits of
// the float: 3.0f becomes 0x40400000, while a plain conversion would give 3. Copying the bytes
// avoids reading a float through a pointer of another type.
DWORD floatBits(float value) {
    DWORD bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The point size, the last-pixel rule and the fill mode reach the pixels:
// a point of 3 pixels, a line without its last pixel, and a quad's outline
// (a fan of two triangles, each drawing its own edges, so the diagonal too).
TEST_F(DeviceTest, PointsLinesAndFillModesFollowTheirRenderStates) {
    Ref<IDirect3DDevice9> device(createDevice(windowed(16, 16)));
    ASSERT_NE(device.get(), nullptr);
    useVertexColour(device.get());
    ASSERT_EQ(device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->SetFVF(kColorVertex), D3D_OK);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    // Render states apply to the draws issued after them. Each one below is set between two draws
    // and must not change the primitives already submitted.
    ASSERT_EQ(device->SetRenderState(D3DRS_POINTSIZE, floatBits(3.0f)), D3D_OK);
    // A size of 3 around (3, 3) reaches from 1.5 to 4.5 on both axes, so it contains the pixel
    // centres 2, 3 and 4.
    const ColorVertex point = {3, 3, 0.5f, 1, 0xFF0000FF};
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_POINTLIST, 1, &point, sizeof(ColorVertex)), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_LASTPIXEL, FALSE), D3D_OK);
    // The line runs from column 8 to column 13. With the last-pixel state off, column 13 stays
    // black and columns 8 to 12 are drawn.
    const ColorVertex line[2] = {{8, 2, 0.5f, 1, 0xFF00FF00}, {13, 2, 0.5f, 1, 0xFF00FF00}};
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_LINELIST, 1, line, sizeof(ColorVertex)), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME), D3D_OK);
    // The last-pixel state is still off here, yet the expected outline has all four corners.
    // Unlike a filled rectangle, the outline includes the right and bottom edges, columns 2 to 6
    // and rows 8 to 12.
    drawRect(device.get(), 2, 8, 6, 12, 0.5f, 0xFFFF0000);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    const std::vector<std::uint32_t> pixels = readBackBuffer(device.get());
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            // Starts as the clear colour, and each shape then overrides it. The shapes do not
            // overlap, so the order of the tests does not matter.
            std::uint32_t expected = 0;
            if (x >= 2 && x <= 4 && y >= 2 && y <= 4) expected = 0x0000FF;
            if (y == 2 && x >= 8 && x <= 12) expected = 0x00FF00;
            const bool border = x >= 2 && x <= 6 && y >= 8 && y <= 12 && (x == 2 || x == 6 || y == 8 || y == 12);
            // The fan's shared edge goes from its first vertex (2, 8) to its third (6, 12), which
            // is the line y = x + 6. Its two ends already belong to the border, leaving columns 3
            // to 5.
            if (border || (x >= 3 && x <= 5 && y == x + 6)) expected = 0xFF0000;
            EXPECT_EQ(pixels[y * 16 + x] & 0xFFFFFF, expected) << x << ", " << y;
        }
    }
    expectNoLines();
}

// Point sprites through the render states: a point of 3 pixels reads a
// 3 x 3 texture one texel a pixel; POINTSIZE_MAX caps a second one at 2.
TEST_F(DeviceTest, PointSpritesFollowTheirRenderStates) {
    Ref<IDirect3DDevice9> device(createDevice(windowed(16, 8, D3DFMT_X8R8G8B8, false)));
    ASSERT_NE(device.get(), nullptr);
    Ref<IDirect3DTexture9> texture;
    ASSERT_EQ(device->CreateTexture(3, 3, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, texture.out(), nullptr), D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) {
            // Gives each of the nine texels its own value, from 0x01 at (0, 0) to 0x23 at (2, 2).
            // The added 1 keeps the first one from looking like the black clear colour.
            const std::uint32_t texel = 0xFF000000u | static_cast<std::uint32_t>(0x10 * x + y + 1);
            std::memcpy(static_cast<std::byte*>(locked.pBits) + y * locked.Pitch + x * 4, &texel, 4);
        }
    ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
    ASSERT_EQ(device->SetTexture(0, texture.get()), D3D_OK);
    // The first argument of stage 0 is the texture by default, so selecting it shows the texel
    // unchanged.
    ASSERT_EQ(device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1), D3D_OK);
    // With sprites on, texture coordinates run from 0 to 1 across the point and the vertex's own
    // pair is ignored. Otherwise the (0.5, 0.5) below would give every pixel the middle texel,
    // 0x12.
    ASSERT_EQ(device->SetRenderState(D3DRS_POINTSPRITEENABLE, TRUE), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_POINTSIZE, floatBits(3.0f)), D3D_OK);
    ASSERT_EQ(device->SetFVF(kTexturedVertex), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    const TexturedVertex first = {3, 3, 0.5f, 1, 0.5f, 0.5f};
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_POINTLIST, 1, &first, sizeof(TexturedVertex)), D3D_OK);
    // The point size itself stays at 3. The second draw shrinks only because of this upper limit.
    ASSERT_EQ(device->SetRenderState(D3DRS_POINTSIZE_MAX, floatBits(2.0f)), D3D_OK);
    // A point of size 2 around (10, 3) reaches from 9 to 11 and from 2 to 4. Its left and top
    // edges go through pixel centres and are kept, the opposite ones are left out, so columns 9
    // and 10 and rows 2 and 3 are drawn.
    const TexturedVertex second = {10, 3, 0.5f, 1, 0.5f, 0.5f};
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_POINTLIST, 1, &second, sizeof(TexturedVertex)), D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    const std::vector<std::uint32_t> pixels = readBackBuffer(device.get());
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            const std::uint32_t pixel = pixels[y * 16 + x] & 0xFFFFFF;
            if (x >= 2 && x <= 4 && y >= 2 && y <= 4) {
                // Column 2 is the point's first, so subtracting 2 from both coordinates turns the
                // pixel position into the texel position. Pixel (4, 3) expects texel (2, 1), which
                // is 0x22.
                EXPECT_EQ(pixel, static_cast<std::uint32_t>(0x10 * (x - 2) + (y - 2) + 1)) << x << ", " << y;
            } else if (x >= 9 && x <= 10 && y >= 2 && y <= 3) {
                // Its left and top pixels sit on texel edges: only the extent is checked.
                EXPECT_NE(pixel, 0u) << x << ", " << y;
            } else {
                // Every other pixel must be untouched, which is what would reveal a second point
                // still drawn at size 3.
                EXPECT_EQ(pixel, 0u) << x << ", " << y;
            }
        }
    expectNoLines();
}

TEST_F(DeviceTest, TheDepthTestKeepsTheNearerQuadWhateverTheOrder) {
    Ref<IDirect3DDevice9> device(createDevice(windowed(8, 8)));
    ASSERT_NE(device.get(), nullptr);
    useVertexColour(device.get());
    ASSERT_EQ(device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    // The near quad goes first because that is the telling order. Drawn in submission order
    // without a depth test, the far quad would cover it completely.
    drawRect(device.get(), 0, 0, 4, 8, 0.2f, 0xFFFF0000);  // near, left half
    drawRect(device.get(), 0, 0, 8, 8, 0.6f, 0xFF00FF00);  // far, everything
    ASSERT_EQ(device->EndScene(), D3D_OK);
    const std::vector<std::uint32_t> pixels = readBackBuffer(device.get());
    // One row is enough, since both quads span the full height. The change of colour falls between
    // columns 3 and 4.
    for (int x = 0; x < 8; ++x) EXPECT_EQ(pixels[3 * 8 + x] & 0xFFFFFF, x < 4 ? 0xFF0000u : 0x00FF00u) << x;
}

TEST_F(DeviceTest, TheColourWriteMaskKeepsTheChannelsItLeavesOut) {
    Ref<IDirect3DDevice9> device(createDevice(windowed(4, 4, D3DFMT_X8R8G8B8, false)));
    ASSERT_NE(device.get(), nullptr);
    useVertexColour(device.get());
    ASSERT_EQ(device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
    // Blue is the channel that has to survive the draw below.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_RED), D3D_OK);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    drawRect(device.get(), 0, 0, 4, 4, 0.5f, 0xFFFFFFFF);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    // White is drawn with only red writable: red becomes 0xFF, green keeps the 0 and blue the 0xFF
    // of the clear, giving 0xFF00FF. An ignored mask would give 0xFFFFFF.
    for (std::uint32_t pixel : readBackBuffer(device.get())) EXPECT_EQ(pixel & 0xFFFFFF, 0xFF00FFu);
}

TEST_F(DeviceTest, AManagedTextureIsSampledAtTexelCentres) {
    Ref<IDirect3DDevice9> device(createDevice(windowed(2, 2, D3DFMT_X8R8G8B8, false)));
    ASSERT_NE(device.get(), nullptr);
    Ref<IDirect3DTexture9> texture;
    ASSERT_EQ(device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, texture.out(), nullptr), D3D_OK);
    // Four different colours, so a swapped row or column shows up as a wrong pixel.
    const std::uint32_t texels[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    for (int i = 0; i < 4; ++i) {
        // Index i is split into row i / 2 and column i % 2, and rows advance by the pitch of the
        // lock.
        std::memcpy(static_cast<std::byte*>(locked.pBits) + (i / 2) * locked.Pitch + (i % 2) * 4, &texels[i], 4);
    }
    ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
    ASSERT_EQ(device->SetTexture(0, texture.get()), D3D_OK);
    ASSERT_EQ(device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
    ASSERT_EQ(device->SetFVF(kTexturedVertex), D3D_OK);
    // The half-pixel shift lines texel centres up with pixel centres.
    const TexturedVertex quad[4] = {{-0.5f, -0.5f, 0.5f, 1, 0, 0},
                                    {1.5f, -0.5f, 0.5f, 1, 1, 0},
                                    {1.5f, 1.5f, 0.5f, 1, 1, 1},
                                    {-0.5f, 1.5f, 0.5f, 1, 0, 1}};
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    // Across the quad u is (x + 0.5) / 2, so the two columns read at 0.25 and 0.75, the centres of
    // the two texels, and likewise for the rows.
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(TexturedVertex)), D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    const std::vector<std::uint32_t> pixels = readBackBuffer(device.get());
    // The top byte is masked out because an X8R8G8B8 back buffer gives it no meaning.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(pixels[i] & 0xFFFFFF, texels[i] & 0xFFFFFF) << i;
}

TEST_F(DeviceTest, ATargetDrawnAndThenSampledShowsWhatWasDrawnAtEachPoint) {
    Ref<IDirect3DDevice9> device(createDevice(windowed(2, 2, D3DFMT_X8R8G8B8, false)));
    ASSERT_NE(device.get(), nullptr);
    // The same source is copied twice with a different content each time, once into first and once
    // into second. A draw that read its texture too late would find the later content.
    Ref<IDirect3DTexture9> source, first, second;
    for (Ref<IDirect3DTexture9>* texture : {&source, &first, &second}) {
        ASSERT_EQ(device->CreateTexture(2, 2, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                        texture->out(), nullptr),
                  D3D_OK);
    }
    Ref<IDirect3DSurface9> sourceSurface, firstSurface, secondSurface;
    ASSERT_EQ(source->GetSurfaceLevel(0, sourceSurface.out()), D3D_OK);
    ASSERT_EQ(first->GetSurfaceLevel(0, firstSurface.out()), D3D_OK);
    ASSERT_EQ(second->GetSurfaceLevel(0, secondSurface.out()), D3D_OK);
    ASSERT_EQ(device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
    ASSERT_EQ(device->SetFVF(kTexturedVertex), D3D_OK);
    const TexturedVertex quad[4] = {{-0.5f, -0.5f, 0.5f, 1, 0, 0},
                                    {1.5f, -0.5f, 0.5f, 1, 1, 0},
                                    {1.5f, 1.5f, 0.5f, 1, 1, 1},
                                    {-0.5f, 1.5f, 0.5f, 1, 0, 1}};

    ASSERT_EQ(device->BeginScene(), D3D_OK);
    // Each pass names where the copy goes and which colour the source has at that moment.
    const std::pair<IDirect3DSurface9*, D3DCOLOR> passes[] = {{firstSurface.get(), 0xFFFF0000},
                                                              {secondSurface.get(), 0xFF00FF00}};
    for (const auto& [target, colour] : passes) {
        // The source is redrawn while the previous copy of it may still be queued.
        ASSERT_EQ(device->SetRenderTarget(0, sourceSurface.get()), D3D_OK);
        // Overwrites the source with this pass's colour. The copy issued in the previous pass must
        // already have read the old one or be finished before this takes effect.
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, colour, 1.0f, 0), D3D_OK);
        ASSERT_EQ(device->SetRenderTarget(0, target), D3D_OK);
        ASSERT_EQ(device->SetTexture(0, source.get()), D3D_OK);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(TexturedVertex)), D3D_OK);
        // The source becomes the render target again in the next pass, so it is unbound as a
        // texture first.
        ASSERT_EQ(device->SetTexture(0, nullptr), D3D_OK);
    }
    ASSERT_EQ(device->EndScene(), D3D_OK);
    // Both copies are read only after both passes, giving a late read the chance to show. It would
    // turn first green.
    for (std::uint32_t pixel : readTarget(device.get(), firstSurface.get())) EXPECT_EQ(pixel & 0xFFFFFF, 0xFF0000u);
    for (std::uint32_t pixel : readTarget(device.get(), secondSurface.get())) EXPECT_EQ(pixel & 0xFFFFFF, 0x00FF00u);
}

// A scene of overlapping blended triangles over several screen tiles, drawn
// from a vertex buffer; the coordinates fall between pixel centres at odd
// fractions so that edges, interpolation and blending all get exercised.
constexpr UINT kSceneSize = 96;

// Sets its own states, draws one list of three triangles and returns the back buffer. It must do
// the same on whatever device it is given, as the caller compares the results pixel by pixel.
std::vector<std::uint32_t> drawBlendedScene(IDirect3DDevice9* device) {
    useVertexColour(device);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    // The positions below are written on a grid of 16 units. With a size of 96 the factor is 6, so
    // 15.9 becomes 95.4.
    const float s = kSceneSize / 16.0f;
    // The last triangle reaches past the left, bottom and top borders, for example to x = -3 * 6 =
    // -18 and y = 19 * 6 = 114, so clipping takes part as well. The differing alpha and depth
    // values make interpolation, blending and the depth test all matter.
    const ColorVertex triangles[9] = {
        {0.3f * s, 0.7f * s, 0.5f, 1, 0x80FF0000},  {15.6f * s, 2.2f * s, 0.5f, 1, 0xFF00FF00},
        {7.1f * s, 15.4f * s, 0.5f, 1, 0x400000FF}, {15.9f * s, 15.9f * s, 0.3f, 1, 0xC0FFFFFF},
        {0.2f * s, 9.5f * s, 0.3f, 1, 0x20FF00FF},  {10.4f * s, 0.1f * s, 0.3f, 1, 0xFF00FFFF},
        {-3.0f * s, 8.0f * s, 0.1f, 1, 0x90FFFF00}, {12.0f * s, 19.0f * s, 0.9f, 1, 0x10000000},
        {8.0f * s, -2.5f * s, 0.4f, 1, 0xF0808080}};
    Ref<IDirect3DVertexBuffer9> buffer;
    EXPECT_EQ(device->CreateVertexBuffer(sizeof triangles, D3DUSAGE_WRITEONLY, kColorVertex, D3DPOOL_MANAGED,
                                         buffer.out(), nullptr),
              D3D_OK);
    void* data = nullptr;
    // An offset and a size of 0 lock the whole buffer.
    EXPECT_EQ(buffer->Lock(0, 0, &data, 0), D3D_OK);
    std::memcpy(data, triangles, sizeof triangles);
    EXPECT_EQ(buffer->Unlock(), D3D_OK);
    device->SetFVF(kColorVertex);
    device->SetStreamSource(0, buffer.get(), 0, sizeof(ColorVertex));
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF202040, 1.0f, 0);
    device->BeginScene();
    // Three triangles from vertex 0 use all nine vertices of the buffer.
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 3), D3D_OK);
    device->EndScene();
    // Takes the buffer off the device before the local holder lets go of it.
    device->SetStreamSource(0, nullptr, 0, 0);
    return readBackBuffer(device);
}

TEST_F(DeviceTest, HalAndRefDrawTheSamePixels) {
    Ref<IDirect3DDevice9> hal(createDevice(windowed(kSceneSize, kSceneSize), D3DDEVTYPE_HAL));
    ASSERT_NE(hal.get(), nullptr);
    const std::vector<std::uint32_t> fast = drawBlendedScene(hal.get());
    // The first device is gone before the second is created, so only one exists at a time.
    hal.reset();
    Ref<IDirect3DDevice9> ref(createDevice(windowed(kSceneSize, kSceneSize), D3DDEVTYPE_REF));
    ASSERT_NE(ref.get(), nullptr);
    const std::vector<std::uint32_t> reference = drawBlendedScene(ref.get());
    // Checked before the comparison, because two empty results would be equal too.
    ASSERT_EQ(fast.size(), static_cast<std::size_t>(kSceneSize * kSceneSize));
    // The comparison is bit for bit, so a change to rounding, interpolation or blending in one
    // device has to be made in the other as well.
    EXPECT_EQ(fast, reference);
    // The scene drew something: not every pixel kept the clear colour.
    EXPECT_LT(std::count(reference.begin(), reference.end(), 0xFF202040u), static_cast<long>(fast.size()) / 2);
}

// Position, colour and then texture coordinates, the order the combined vertex format demands. The
// stride is 28 bytes.
struct ColorTexturedVertex {
    float x, y, z, rhw;
    D3DCOLOR color;
    float u, v;
};

// A render-target texture drawn into and then sampled by draws into itself:
// mirrored and filtered, so pixels read texels other tiles write, and blended.
std::vector<std::uint32_t> drawSelfSampledScene(IDirect3DDevice9* device) {
    Ref<IDirect3DTexture9> texture;
    EXPECT_EQ(device->CreateTexture(kSceneSize, kSceneSize, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                    texture.out(), nullptr),
              D3D_OK);
    Ref<IDirect3DSurface9> surface;
    // The holders are dereferenced further down, so a failed creation ends here. The empty result
    // makes the caller's size check or comparison fail.
    if (texture.get() == nullptr || texture->GetSurfaceLevel(0, surface.out()) != D3D_OK) return {};
    EXPECT_EQ(device->SetRenderTarget(0, surface.get()), D3D_OK);
    // Depth testing is off, so each of the full-size draws below reaches every pixel whatever
    // depth is stored.
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF204080, 1.0f, 0), D3D_OK);
    EXPECT_EQ(device->BeginScene(), D3D_OK);
    useVertexColour(device);
    const float s = kSceneSize / 16.0f;
    const ColorVertex triangles[6] = {
        {0.3f * s, 0.7f * s, 0.5f, 1, 0xFFFF0000},  {15.6f * s, 2.2f * s, 0.5f, 1, 0xFF00FF00},
        {7.1f * s, 15.4f * s, 0.5f, 1, 0xFF0000FF}, {15.9f * s, 15.9f * s, 0.3f, 1, 0xFFFFFFFF},
        {0.2f * s, 9.5f * s, 0.3f, 1, 0xFFFF00FF},  {10.4f * s, 0.1f * s, 0.3f, 1, 0xFF00FFFF}};
    EXPECT_EQ(device->SetFVF(kColorVertex), D3D_OK);
    // Blending has not been turned on yet, so this lays down plain colours for the later draws to
    // read.
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, triangles, sizeof(ColorVertex)), D3D_OK);

    // From here on the texture is read by the same draws that write to it, as its surface remains
    // the render target.
    EXPECT_EQ(device->SetTexture(0, texture.get()), D3D_OK);
    // The vertices are white, so the product is just the texel colour. Alpha still comes from the
    // vertex, as useVertexColour set it, and 0xA0 weighs the new colour at 160 / 255, roughly
    // 0.63.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    const float e = kSceneSize - 0.5f;
    // u falls from 1.01 to -0.01 from left to right and v from 1.02 to 0 from top to bottom, so
    // each pixel reads from the opposite corner. The small excess moves the samples off the texel
    // centres and makes the linear filter mix neighbours.
    const ColorTexturedVertex mirrored[4] = {{-0.5f, -0.5f, 0.5f, 1, 0xA0FFFFFF, 1.01f, 1.02f},
                                             {e, -0.5f, 0.5f, 1, 0xA0FFFFFF, -0.01f, 1.02f},
                                             {e, e, 0.5f, 1, 0xA0FFFFFF, -0.01f, 0.0f},
                                             {-0.5f, e, 0.5f, 1, 0xA0FFFFFF, 1.01f, 0.0f}};
    EXPECT_EQ(device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1), D3D_OK);
    // The second draw reads what the first one wrote, so any difference in the order of reads and
    // writes is carried on and magnified.
    for (int pass = 0; pass < 2; ++pass)
        EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, mirrored, sizeof(ColorTexturedVertex)), D3D_OK);
    EXPECT_EQ(device->SetTexture(0, nullptr), D3D_OK);
    EXPECT_EQ(device->EndScene(), D3D_OK);
    return readTarget(device, surface.get());
}

TEST_F(DeviceTest, ATextureSampledByADrawIntoItselfGivesTheSamePixelsOnHalAndRef) {
    Ref<IDirect3DDevice9> ref(createDevice(windowed(kSceneSize, kSceneSize), D3DDEVTYPE_REF));
    ASSERT_NE(ref.get(), nullptr);
    const std::vector<std::uint32_t> reference = drawSelfSampledScene(ref.get());
    ref.reset();
    // Rules out an empty reference, which an equally empty result from the other device would
    // match.
    ASSERT_EQ(reference.size(), static_cast<std::size_t>(kSceneSize * kSceneSize));
    for (int threads : {2, 0}) {
        // The thread count is set just before the device is created and put back right after, so
        // it concerns that device's creation. The loop runs with 2 threads and then with 0, the
        // value that is also restored.
        platform::d3d9::overrideHalThreadCount(threads);
        Ref<IDirect3DDevice9> hal(createDevice(windowed(kSceneSize, kSceneSize), D3DDEVTYPE_HAL));
        // Restored before the ASSERT below, so a failed creation that ends the test cannot leave
        // the override in place for later tests.
        platform::d3d9::overrideHalThreadCount(0);
        ASSERT_NE(hal.get(), nullptr);
        EXPECT_EQ(drawSelfSampledScene(hal.get()), reference) << threads << " threads";
    }
}

// Draws the left quad from buffers and the right one from user memory. Different colours show
// which draw produced which half.
TEST_F(DeviceTest, IndexedDrawsReadTheirVerticesThroughADeclarationOrUserMemory) {
    Ref<IDirect3DDevice9> device(createDevice(windowed(8, 4, D3DFMT_X8R8G8B8, false)));
    ASSERT_NE(device.get(), nullptr);
    useVertexColour(device.get());
    ASSERT_EQ(device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
    // Two quads side by side sharing their middle edge; the first vertex is a
    // spare one that BaseVertexIndex skips.
    const ColorVertex vertices[7] = {{0, 0, 0.5f, 1, 0xFFFFFFFF}, {0, 0, 0.5f, 1, 0xFFFF0000},
                                     {4, 0, 0.5f, 1, 0xFFFF0000}, {4, 4, 0.5f, 1, 0xFFFF0000},
                                     {0, 4, 0.5f, 1, 0xFFFF0000}, {8, 0, 0.5f, 1, 0xFFFF0000},
                                     {8, 4, 0.5f, 1, 0xFFFF0000}};
    // The indices count from the vertex after the spare one. The first six make the left quad from
    // corners 0 to 3, the last six the right quad from 1, 4, 5 and 2, so corners 1 and 2 are
    // shared.
    const WORD indices[12] = {0, 1, 2, 0, 2, 3, 1, 4, 5, 1, 5, 2};
    Ref<IDirect3DVertexBuffer9> vertexBuffer;
    Ref<IDirect3DIndexBuffer9> indexBuffer;
    // Created with a vertex format of 0, so the layout comes from the declaration set below and
    // not from the buffer.
    ASSERT_EQ(device->CreateVertexBuffer(sizeof vertices, 0, 0, D3DPOOL_MANAGED, vertexBuffer.out(), nullptr), D3D_OK);
    ASSERT_EQ(device->CreateIndexBuffer(sizeof indices, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, indexBuffer.out(), nullptr),
              D3D_OK);
    void* data = nullptr;
    ASSERT_EQ(vertexBuffer->Lock(0, 0, &data, 0), D3D_OK);
    std::memcpy(data, vertices, sizeof vertices);
    ASSERT_EQ(vertexBuffer->Unlock(), D3D_OK);
    ASSERT_EQ(indexBuffer->Lock(0, 0, &data, 0), D3D_OK);
    std::memcpy(data, indices, sizeof indices);
    ASSERT_EQ(indexBuffer->Unlock(), D3D_OK);
    // The colour starts at byte 16, after the four floats of the position. D3DDECLUSAGE_POSITIONT
    // marks positions that are already in pixels, as D3DFVF_XYZRHW does for the other tests.
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITIONT, 0},
                                          {0, 16, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
                                          D3DDECL_END()};
    Ref<IDirect3DVertexDeclaration9> declaration;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, declaration.out()), D3D_OK);

    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->SetVertexDeclaration(declaration.get()), D3D_OK);
    ASSERT_EQ(device->SetStreamSource(0, vertexBuffer.get(), 0, sizeof(ColorVertex)), D3D_OK);
    ASSERT_EQ(device->SetIndices(indexBuffer.get()), D3D_OK);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    // A base of 1 turns index 0 into vertices[1], the real top-left corner. With a base of 0 the
    // spare white vertex would become a corner.
    ASSERT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 1, 0, 6, 0, 2), D3D_OK);  // the left quad
    // An index past the buffer's vertices rejects the draw instead of reading beyond it.
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 5, 0, 6, 6, 2), D3DERR_INVALIDCALL);
    // The second half of the indices goes up to 5, and with a base of 5 that means vertex 10 of a
    // buffer holding vertices 0 to 6.
    expectOneLineFrom("IDirect3DDevice9::DrawIndexedPrimitive");
    // The right quad from user memory, in green.
    ColorVertex green[7];
    std::memcpy(green, vertices, sizeof green);
    for (ColorVertex& v : green) v.color = 0xFF00FF00;
    // There is no base argument for user memory, so starting at green + 1 skips the spare vertex
    // instead. indices + 6 selects the right quad.
    ASSERT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 6, 2, indices + 6, D3DFMT_INDEX16, green + 1,
                                             sizeof(ColorVertex)),
              D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    // Drawing from user memory also unset the index buffer.
    IDirect3DIndexBuffer9* bound = indexBuffer.get();
    // The variable starts out pointing at the old buffer, so null afterwards can only have been
    // written by the call.
    ASSERT_EQ(device->GetIndices(&bound), D3D_OK);
    EXPECT_EQ(bound, nullptr);

    const std::vector<std::uint32_t> pixels = readBackBuffer(device.get());
    // Row 2 crosses both quads. Red on the right would mean that the vertices came from the buffer
    // and not from user memory.
    for (int x = 0; x < 8; ++x) EXPECT_EQ(pixels[2 * 8 + x] & 0xFFFFFF, x < 4 ? 0xFF0000u : 0x00FF00u) << x;
}

TEST_F(DeviceTest, QueuedDrawsKeepWhatTheyReadAfterTheProgramLetsGo) {
    Ref<IDirect3DDevice9> device(createDevice(windowed(2, 2, D3DFMT_X8R8G8B8, false)));
    ASSERT_NE(device.get(), nullptr);
    // A raw pointer and not a holder, because the test needs the result of the final Release.
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    const std::uint32_t texel = 0xFF123456;
    std::memcpy(locked.pBits, &texel, 4);
    ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
    ASSERT_EQ(device->SetTexture(0, texture), D3D_OK);
    ASSERT_EQ(device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
    ASSERT_EQ(device->SetFVF(kTexturedVertex), D3D_OK);
    const TexturedVertex quad[4] = {{-0.5f, -0.5f, 0.5f, 1, 0, 0},
                                    {1.5f, -0.5f, 0.5f, 1, 1, 0},
                                    {1.5f, 1.5f, 0.5f, 1, 1, 1},
                                    {-0.5f, 1.5f, 0.5f, 1, 0, 1}};
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(TexturedVertex)), D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    // A bound texture is referenced by the device, so it is unbound before the count can drop to
    // 0.
    ASSERT_EQ(device->SetTexture(0, nullptr), D3D_OK);
    EXPECT_EQ(texture->Release(), 0u);  // gone for the program while the draw may be queued
    // The texel must still arrive although the program gave up its last reference before reading
    // back. A queued draw therefore has to keep its texture contents alive on its own.
    for (std::uint32_t pixel : readBackBuffer(device.get())) EXPECT_EQ(pixel & 0xFFFFFF, 0x123456u);
}

TEST_F(DeviceTest, DrawsOutsideASceneAndUnbalancedScenesFail) {
    Ref<IDirect3DDevice9> device(createDevice());
    ASSERT_NE(device.get(), nullptr);
    // With a vertex format set and valid vertices, the missing scene is what the first draw is
    // refused for.
    ASSERT_EQ(device->SetFVF(kColorVertex), D3D_OK);
    const ColorVertex triangle[3] = {{0, 0, 0, 1, 0}, {4, 0, 0, 1, 0}, {0, 4, 0, 1, 0}};
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof(ColorVertex)), D3DERR_INVALIDCALL);
    expectOneLineFrom("IDirect3DDevice9::DrawPrimitiveUP");
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);
    expectOneLineFrom("IDirect3DDevice9::DrawPrimitive");
    EXPECT_EQ(device->EndScene(), D3DERR_INVALIDCALL);
    expectOneLineFrom("IDirect3DDevice9::EndScene");
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    // The refused second call does not end the scene that is open. The cases below run inside it,
    // so they fail for their arguments and not for want of a scene.
    EXPECT_EQ(device->BeginScene(), D3DERR_INVALIDCALL);
    expectOneLineFrom("IDirect3DDevice9::BeginScene");

    struct Case {
        const char* function;
        HRESULT (*call)(IDirect3DDevice9*);
    };
    // The bad arguments are, in order: no vertex data, an unknown primitive type, no index buffer
    // bound, a colour format for the indices, two rectangles announced with a null list, and a
    // clear flag that does not exist. The arrays of 15 floats hold three vertices of 20 bytes, so
    // the data itself is long enough.
    const Case cases[] = {
        {"IDirect3DDevice9::DrawPrimitiveUP",
         [](IDirect3DDevice9* d) { return d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, nullptr, 20); }},
        {"IDirect3DDevice9::DrawPrimitiveUP",
         [](IDirect3DDevice9* d) {
             const float v[15] = {};
             return d->DrawPrimitiveUP(D3DPRIMITIVETYPE(9), 1, v, 20);
         }},
        {"IDirect3DDevice9::DrawIndexedPrimitive",
         [](IDirect3DDevice9* d) { return d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 0, 1); }},
        {"IDirect3DDevice9::DrawIndexedPrimitiveUP",
         [](IDirect3DDevice9* d) {
             const float v[15] = {};
             const WORD i[3] = {0, 1, 2};
             return d->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 3, 1, i, D3DFMT_A8R8G8B8, v, 20);
         }},
        {"IDirect3DDevice9::Clear", [](IDirect3DDevice9* d) { return d->Clear(2, nullptr, D3DCLEAR_TARGET, 0, 1, 0); }},
        {"IDirect3DDevice9::Clear", [](IDirect3DDevice9* d) { return d->Clear(0, nullptr, 0x10, 0, 1, 0); }},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(device.get()), D3DERR_INVALIDCALL) << c.function;
        expectOneLineFrom(c.function);
    }
    // Succeeds only if none of the refused calls above has closed the scene.
    ASSERT_EQ(device->EndScene(), D3D_OK);

    // Without a depth buffer there is nothing to clear but the target.
    ASSERT_EQ(device->SetDepthStencilSurface(nullptr), D3D_OK);
    // The call asks for the depth buffer alone, so with none attached it fails outright instead of
    // doing part of its work.
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1, 0), D3DERR_INVALIDCALL);
    expectOneLineFrom("IDirect3DDevice9::Clear");
}

// Usage and pool together decide whether a texture can be locked: a default-pool texture needs
// D3DUSAGE_DYNAMIC, while managed and system-memory textures need no usage flag. The lockable ones
// then go through partial, nested and doubled locks.
TEST_F(DeviceTest, LocksFollowThePoolsAndCannotNest) {
    Ref<IDirect3DDevice9> device(createDevice());
    ASSERT_NE(device.get(), nullptr);
    struct Case {
        const char* what;
        DWORD usage;
        D3DPOOL pool;
        bool lockable;
    };
    const Case cases[] = {
        {"render target texture", D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, false},
        {"default-pool texture", 0, D3DPOOL_DEFAULT, false},
        {"dynamic texture", D3DUSAGE_DYNAMIC, D3DPOOL_DEFAULT, true},
        {"managed texture", 0, D3DPOOL_MANAGED, true},
        {"system-memory texture", 0, D3DPOOL_SYSTEMMEM, true},
    };
    for (const Case& c : cases) {
        Ref<IDirect3DTexture9> texture;
        ASSERT_EQ(device->CreateTexture(4, 4, 1, c.usage, D3DFMT_A8R8G8B8, c.pool, texture.out(), nullptr), D3D_OK)
            << c.what;
        D3DLOCKED_RECT locked{};
        if (!c.lockable) {
            EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3DERR_INVALIDCALL) << c.what;
            // After a refusal there must be no pointer that a program could write through.
            EXPECT_EQ(locked.pBits, nullptr);
            expectOneLineFrom("IDirect3DTexture9::LockRect");
            continue;
        }
        // Left 1, top 2, right 3, bottom 4, so the lock starts at column 1 of row 2.
        const RECT rect{1, 2, 3, 4};
        ASSERT_EQ(texture->LockRect(0, &locked, &rect, 0), D3D_OK) << c.what;
        // The pitch is that of the full level, 4 texels * 4 bytes, although the rectangle is only
        // two texels wide.
        EXPECT_EQ(locked.Pitch, 16);
        D3DLOCKED_RECT whole{};
        // A level takes one lock at a time, even if the second asks for a different area.
        ASSERT_EQ(texture->LockRect(0, &whole, nullptr, 0), D3DERR_INVALIDCALL) << c.what;
        expectOneLineFrom("IDirect3DTexture9::LockRect");
        EXPECT_EQ(texture->UnlockRect(0), D3D_OK);
        // Locks the whole level to learn where it starts. Comparing this pointer with the earlier
        // one relies on the storage staying in place between locks.
        ASSERT_EQ(texture->LockRect(0, &whole, nullptr, 0), D3D_OK);
        // The rectangle's lock started at its top-left texel.
        EXPECT_EQ(static_cast<std::byte*>(locked.pBits) - static_cast<std::byte*>(whole.pBits), 2 * 16 + 1 * 4);
        EXPECT_EQ(texture->UnlockRect(0), D3D_OK);
        // The lock was already given back on the line before, so a second unlock has nothing to
        // release.
        EXPECT_EQ(texture->UnlockRect(0), D3DERR_INVALIDCALL) << c.what;
        expectOneLineFrom("IDirect3DTexture9::UnlockRect");
    }

    Ref<IDirect3DTexture9> managed;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, managed.out(), nullptr), D3D_OK);
    D3DLOCKED_RECT locked{};
    // The right bound of 5 goes one texel past a level 4 texels wide, while the other bounds fit.
    const RECT outside{2, 2, 5, 3};
    EXPECT_EQ(managed->LockRect(0, &locked, &outside, 0), D3DERR_INVALIDCALL);
    expectOneLineFrom("IDirect3DTexture9::LockRect");

    Ref<IDirect3DSurface9> back;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.out()), D3D_OK);
    EXPECT_EQ(back->LockRect(&locked, nullptr, 0), D3DERR_INVALIDCALL);  // no lockable back buffer was asked for
    expectOneLineFrom("IDirect3DSurface9::LockRect");
}

TEST_F(DeviceTest, BufferLocksTakeRangesAndDiscard) {
    Ref<IDirect3DDevice9> device(createDevice());
    ASSERT_NE(device.get(), nullptr);
    Ref<IDirect3DVertexBuffer9> buffer;
    // D3DLOCK_DISCARD and D3DLOCK_NOOVERWRITE are meant for dynamic buffers, hence the usage flag.
    ASSERT_EQ(device->CreateVertexBuffer(96, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, 0, D3DPOOL_DEFAULT, buffer.out(),
                                         nullptr),
              D3D_OK);
    void* whole = nullptr;
    void* part = nullptr;
    ASSERT_EQ(buffer->Lock(0, 0, &whole, D3DLOCK_DISCARD), D3D_OK);
    std::memset(whole, 0xAB, 96);
    // A buffer that is locked refuses another lock, like a texture level does.
    EXPECT_EQ(buffer->Lock(0, 0, &part, 0), D3DERR_INVALIDCALL);
    expectOneLineFrom("IDirect3DVertexBuffer9::Lock");
    ASSERT_EQ(buffer->Unlock(), D3D_OK);
    // Bytes 32 to 95, ending exactly at the buffer's end, so the largest range allowed at this
    // offset passes. D3DLOCK_NOOVERWRITE has to keep the contents, which the next check relies on.
    ASSERT_EQ(buffer->Lock(32, 64, &part, D3DLOCK_NOOVERWRITE), D3D_OK);
    EXPECT_EQ(*static_cast<unsigned char*>(part), 0xAB);  // the same storage, 32 bytes in
    ASSERT_EQ(buffer->Unlock(), D3D_OK);
    // 32 + 65 = 97 is one byte too long. An offset of 97 lies past the end even though a size of 0
    // names no length.
    const UINT ranges[][2] = {{32, 65}, {97, 0}};
    for (const auto& range : ranges) {
        EXPECT_EQ(buffer->Lock(range[0], range[1], &part, 0), D3DERR_INVALIDCALL) << range[0] << "+" << range[1];
        // The pointer still held the address from the earlier lock, so null shows that a refusal
        // clears it.
        EXPECT_EQ(part, nullptr);
        expectOneLineFrom("IDirect3DVertexBuffer9::Lock");
    }
    D3DVERTEXBUFFER_DESC desc{};
    ASSERT_EQ(buffer->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Size, 96u);
    EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT);
    // The flags come back exactly as they were given at creation, with neither added nor dropped.
    EXPECT_EQ(desc.Usage, static_cast<DWORD>(D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC));
}

// Each call breaks one condition of the copy: the same size, a destination in system memory, a
// render target as the source, and a source at all.
TEST_F(DeviceTest, GetRenderTargetDataNeedsMatchingSurfaces) {
    Ref<IDirect3DDevice9> device(createDevice());
    ASSERT_NE(device.get(), nullptr);
    Ref<IDirect3DSurface9> back, small, managed;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.out()), D3D_OK);
    ASSERT_EQ(device->CreateOffscreenPlainSurface(8, 8, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, small.out(), nullptr),
              D3D_OK);
    // Matches the back buffer in size but lies in the default pool, so the pool is what its
    // refusal is about.
    ASSERT_EQ(device->CreateOffscreenPlainSurface(kClientWidth, kClientHeight, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT,
                                                  managed.out(), nullptr),
              D3D_OK);
    EXPECT_EQ(device->GetRenderTargetData(back.get(), small.get()), D3DERR_INVALIDCALL);
    expectOneLineFrom("IDirect3DDevice9::GetRenderTargetData");
    EXPECT_EQ(device->GetRenderTargetData(back.get(), managed.get()), D3DERR_INVALIDCALL);
    expectOneLineFrom("IDirect3DDevice9::GetRenderTargetData");
    // The two surfaces in swapped roles: a system-memory surface is no render target, and the back
    // buffer is no system-memory destination.
    EXPECT_EQ(device->GetRenderTargetData(small.get(), back.get()), D3DERR_INVALIDCALL);
    expectOneLineFrom("IDirect3DDevice9::GetRenderTargetData");
    EXPECT_EQ(device->GetRenderTargetData(nullptr, small.get()), D3DERR_INVALIDCALL);
    expectOneLineFrom("IDirect3DDevice9::GetRenderTargetData");
}

}  // namespace
}  // namespace d3d9_device_test

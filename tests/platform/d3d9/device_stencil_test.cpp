// Stencil, scissor and depth bias through the device's own calls: the render
// states reach the pixels (two-sided shadow counting, scissored draws and
// clears, biased depth), the scissor rectangle's default, checks, reset and
// state blocks, and HAL against REF on the same scene.
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "device_fixture.h"

namespace d3d9_device_test {
namespace {

// XYZRHW marks positions that are already in screen space, so the matrices have no part in these
// tests and coordinates can be read as pixels.
constexpr DWORD kColorVertex = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

// The fields must stay in the order and size that kColorVertex describes: four floats, then a
// 32-bit colour, 20 bytes in all. The draws pass this size as the stride, so a change here needs
// the same change in the vertex format.
struct ColorVertex {
    float x, y, z, rhw;
    D3DCOLOR color;
};

// The pixels (left, top) to (right, bottom), right and bottom excluded, as a
// fan; clockwise on the screen, or counter-clockwise when `reversed`.
void drawRect(IDirect3DDevice9* device, float left, float top, float right, float bottom, float z, D3DCOLOR color,
              bool reversed = false) {
    // Pixel centres lie on whole coordinates in this API, and the fill rule takes the left and top
    // edges but not the right and bottom ones. A rectangle from 2 to 10 therefore covers columns 2
    // to 9 with no half-pixel shift.
    ColorVertex quad[4] = {
        {left, top, z, 1, color}, {right, top, z, 1, color}, {right, bottom, z, 1, color}, {left, bottom, z, 1, color}};
    // Exchanging the second and fourth corners walks the same rectangle the other way round, so
    // only the facing changes and not the pixels covered.
    if (reversed) std::swap(quad[1], quad[3]);
    // A failed assertion leaves this helper but not the calling test, which goes on and also fails
    // on its pixels.
    ASSERT_EQ(device->SetFVF(kColorVertex), D3D_OK);
    // The call must sit between BeginScene and EndScene. The fan of four corners gives two
    // triangles, read straight from the local array.
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(ColorVertex)), D3D_OK);
}

// Stage 0 by default multiplies a texture with the current colour. Selecting the diffuse argument
// makes each pixel exactly the vertex colour, for both colour and alpha, and stage 1 is disabled
// by default, so nothing is added after it.
void useVertexColour(IDirect3DDevice9* device) {
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
}

// Returns the back buffer row by row, so pixel (x, y) is at y * width + x. The render target is
// first copied into a system memory surface, which can be locked for reading. The checks inside
// are EXPECT because an ASSERT cannot be used in a function that returns a value.
std::vector<std::uint32_t> readBackBuffer(IDirect3DDevice9* device) {
    Ref<IDirect3DSurface9> back;
    EXPECT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.out()), D3D_OK);
    D3DSURFACE_DESC desc{};
    back->GetDesc(&desc);
    Ref<IDirect3DSurface9> copy;
    // GetRenderTargetData needs a system memory surface of the same size and format, hence the
    // values from the description.
    EXPECT_EQ(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, copy.out(),
                                                  nullptr),
              D3D_OK);
    EXPECT_EQ(device->GetRenderTargetData(back.get(), copy.get()), D3D_OK);
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    // The top byte is masked off below, so expected colours are written without alpha: a draw in
    // 0xFF808080 reads back as 0x808080.
    std::vector<std::uint32_t> pixels;
    for (UINT y = 0; y < desc.Height; ++y)
        for (UINT x = 0; x < desc.Width; ++x)
            pixels.push_back(pixelAt(locked, static_cast<int>(x), static_cast<int>(y)) & 0xFFFFFFu);
    copy->UnlockRect();
    return pixels;
}

// Side in pixels of the square back buffer in the tests that read pixels back; it also serves as
// the row length when they index the result.
constexpr int kSize = 16;

// Over a floor at depth 0.5, box A (columns 2 to 9, front 0.3, back 0.7)
// reaches behind the floor and box B (columns 6 to 13, 0.2 and 0.4) does not:
// one two-sided draw a box counts fronts up and backs down where they pass
// the depth test, then the shadow is drawn where the count is not zero.
void drawShadowScene(IDirect3DDevice9* device) {
    useVertexColour(device);
    // The stencil starts at 0, the count meaning no shadow, and depth at the far end so that the
    // floor passes.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000, 1.0f, 0),
              D3D_OK);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    // Both windings must be rasterised, as the backs of the boxes are drawn counter-clockwise and
    // the default mode would cull them.
    ASSERT_EQ(device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
    // The floor is drawn while depth writes are still on. It leaves 0.5 everywhere as the depth
    // the boxes are tested against.
    drawRect(device, 0, 0, kSize, kSize, 0.5f, 0xFF808080);

    // The boxes change nothing but the stencil: without depth writes the floor stays the
    // reference, and with no colour channels they are invisible. The plain stencil states serve
    // clockwise faces and the CCW ones the other winding. A face that fails the depth test leaves
    // the count alone, because the depth-fail operation keeps its default.
    const std::pair<D3DRENDERSTATETYPE, DWORD> volumeStates[] = {
        {D3DRS_ZWRITEENABLE, FALSE},
        {D3DRS_COLORWRITEENABLE, 0},
        {D3DRS_STENCILENABLE, TRUE},
        {D3DRS_TWOSIDEDSTENCILMODE, TRUE},
        {D3DRS_STENCILFUNC, D3DCMP_ALWAYS},
        {D3DRS_STENCILPASS, D3DSTENCILOP_INCR},
        {D3DRS_CCW_STENCILFUNC, D3DCMP_ALWAYS},
        {D3DRS_CCW_STENCILPASS, D3DSTENCILOP_DECR},
    };
    for (const auto& [state, value] : volumeStates) ASSERT_EQ(device->SetRenderState(state, value), D3D_OK);
    // Box A: the front at 0.3 passes and counts to 1, the back at 0.7 fails behind the floor, so
    // columns 2 to 9 keep 1.
    drawRect(device, 2, 0, 10, kSize, 0.3f, 0);
    drawRect(device, 2, 0, 10, kSize, 0.7f, 0, true);
    // Box B: the front at 0.2 adds 1 and the back at 0.4 takes it away. Where the boxes overlap,
    // in columns 6 to 9, the count runs 1, 2, 1; in columns 10 to 13 it runs 0, 1, 0.
    drawRect(device, 6, 0, 14, kSize, 0.2f, 0);
    drawRect(device, 6, 0, 14, kSize, 0.4f, 0, true);

    // The last pass turns colour writes back on and the depth test off, so that the stencil alone
    // decides. Comparing the count with 0 for NOTEQUAL selects the shadowed pixels, and KEEP
    // leaves the counts as they are.
    const std::pair<D3DRENDERSTATETYPE, DWORD> shadowStates[] = {
        {D3DRS_ZENABLE, D3DZB_FALSE}, {D3DRS_COLORWRITEENABLE, 0xF},        {D3DRS_TWOSIDEDSTENCILMODE, FALSE},
        {D3DRS_STENCILREF, 0},        {D3DRS_STENCILFUNC, D3DCMP_NOTEQUAL}, {D3DRS_STENCILPASS, D3DSTENCILOP_KEEP},
    };
    for (const auto& [state, value] : shadowStates) ASSERT_EQ(device->SetRenderState(state, value), D3D_OK);
    drawRect(device, 0, 0, kSize, kSize, 0.0f, 0xFF200000);
    ASSERT_EQ(device->EndScene(), D3D_OK);
}

TEST_F(DeviceTest, TwoSidedStencilCountsShadowVolumesOnHalAndRef) {
    // Holds the image of the first device, HAL. In the first round the comparison at the end is
    // with itself; in the second it sets REF against HAL.
    std::vector<std::uint32_t> first;
    for (D3DDEVTYPE type : {D3DDEVTYPE_HAL, D3DDEVTYPE_REF}) {
        Ref<IDirect3DDevice9> device(createDevice(windowed(kSize, kSize), type));
        ASSERT_NE(device.get(), nullptr);
        drawShadowScene(device.get());
        const std::vector<std::uint32_t> pixels = readBackBuffer(device.get());
        // Only box A leaves a shadow, so columns 2 to 9 are 0x200000 and the others show the
        // floor, including 10 to 13 under box B.
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                ASSERT_EQ(pixels[y * kSize + x], x >= 2 && x < 10 ? 0x200000u : 0x808080u) << x << ", " << y;
        if (first.empty()) first = pixels;
        EXPECT_EQ(pixels, first);
    }
    expectNoLines();
}

// The two bias states are floats carried in a DWORD, so -0.25f is passed as 0xBE800000. The
// unnamed namespace keeps this function private to the file.
DWORD bitsOf(float value) {
    DWORD bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The second value must be valid for the state and differ from the default, or the round trip
// could not show that anything was set or restored.
struct StateValue {
    D3DRENDERSTATETYPE state;
    DWORD defaultValue, other;
};

// The six stencil operations get six different values, and the two comparisons and two masks
// differ as well, so a clockwise state stored in the place of its CCW partner is noticed. The bias
// default of 0 is also the bit pattern of 0.0f.
const StateValue kStencilStates[] = {
    {D3DRS_STENCILENABLE, FALSE, TRUE},
    {D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP, D3DSTENCILOP_INCRSAT},
    {D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP, D3DSTENCILOP_DECR},
    {D3DRS_STENCILPASS, D3DSTENCILOP_KEEP, D3DSTENCILOP_REPLACE},
    {D3DRS_STENCILFUNC, D3DCMP_ALWAYS, D3DCMP_GREATER},
    {D3DRS_STENCILREF, 0, 0x7F},
    {D3DRS_STENCILMASK, 0xFFFFFFFF, 0x0F},
    {D3DRS_STENCILWRITEMASK, 0xFFFFFFFF, 0xF0},
    {D3DRS_TWOSIDEDSTENCILMODE, FALSE, TRUE},
    {D3DRS_CCW_STENCILFAIL, D3DSTENCILOP_KEEP, D3DSTENCILOP_ZERO},
    {D3DRS_CCW_STENCILZFAIL, D3DSTENCILOP_KEEP, D3DSTENCILOP_INVERT},
    {D3DRS_CCW_STENCILPASS, D3DSTENCILOP_KEEP, D3DSTENCILOP_INCR},
    {D3DRS_CCW_STENCILFUNC, D3DCMP_ALWAYS, D3DCMP_EQUAL},
    {D3DRS_SCISSORTESTENABLE, FALSE, TRUE},
    {D3DRS_DEPTHBIAS, 0, bitsOf(-0.25f)},
    {D3DRS_SLOPESCALEDEPTHBIAS, 0, bitsOf(1.5f)},
};

// The states start at the platform's defaults, read back what was set, and
// the pixel state block brings them back.
TEST_F(DeviceTest, StencilScissorAndBiasStatesRoundTrip) {
    Ref<IDirect3DDevice9> device(createDevice());
    ASSERT_NE(device.get(), nullptr);
    DWORD value = 0;
    for (const StateValue& s : kStencilStates) {
        ASSERT_EQ(device->GetRenderState(s.state, &value), D3D_OK);
        EXPECT_EQ(value, s.defaultValue) << s.state;
    }
    // The block must be created before the states are changed, since it takes the values of that
    // moment.
    Ref<IDirect3DStateBlock9> defaults;
    ASSERT_EQ(device->CreateStateBlock(D3DSBT_PIXELSTATE, defaults.out()), D3D_OK);
    // All states are set before the first is read back. A setter that also overwrote another
    // state's value would go unseen if each were read straight after its own set.
    for (const StateValue& s : kStencilStates) ASSERT_EQ(device->SetRenderState(s.state, s.other), D3D_OK);
    for (const StateValue& s : kStencilStates) {
        ASSERT_EQ(device->GetRenderState(s.state, &value), D3D_OK);
        EXPECT_EQ(value, s.other) << s.state;
    }
    ASSERT_EQ(defaults->Apply(), D3D_OK);
    for (const StateValue& s : kStencilStates) {
        ASSERT_EQ(device->GetRenderState(s.state, &value), D3D_OK);
        EXPECT_EQ(value, s.defaultValue) << s.state;
    }
    expectNoLines();
}

TEST_F(DeviceTest, TheScissorRectangleStartsAtTheTargetAndFollowsSetRenderTarget) {
    Ref<IDirect3DDevice9> device(createDevice());
    ASSERT_NE(device.get(), nullptr);
    RECT rect{};
    ASSERT_EQ(device->GetScissorRect(&rect), D3D_OK);
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.top, 0);
    EXPECT_EQ(rect.right, kClientWidth);
    EXPECT_EQ(rect.bottom, kClientHeight);

    // Four different numbers, so that two exchanged fields cannot pass.
    const RECT set{3, 4, 20, 9};
    ASSERT_EQ(device->SetScissorRect(&set), D3D_OK);
    ASSERT_EQ(device->GetScissorRect(&rect), D3D_OK);
    EXPECT_EQ(rect.left, 3);
    EXPECT_EQ(rect.top, 4);
    EXPECT_EQ(rect.right, 20);
    EXPECT_EQ(rect.bottom, 9);

    Ref<IDirect3DSurface9> target;
    // The rectangle set above would fit inside 24 by 12 unchanged. Finding 0, 0, 24, 12 afterwards
    // therefore shows that SetRenderTarget replaces it and does not merely clip it.
    ASSERT_EQ(device->CreateRenderTarget(24, 12, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE, target.out(), nullptr),
              D3D_OK);
    ASSERT_EQ(device->SetRenderTarget(0, target.get()), D3D_OK);
    ASSERT_EQ(device->GetScissorRect(&rect), D3D_OK);
    EXPECT_EQ(rect.right, 24);
    EXPECT_EQ(rect.bottom, 12);
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.top, 0);
    expectNoLines();
}

// Reset brings the scissor rectangle back to the whole new back buffer.
TEST_F(DeviceTest, ResetFitsTheScissorRectangleToTheNewBackBuffer) {
    Ref<IDirect3DDevice9> device(createDevice());
    ASSERT_NE(device.get(), nullptr);
    // This also lies inside the new 32 by 24 back buffer, so a rectangle kept across Reset would
    // be noticed.
    const RECT small{1, 1, 2, 2};
    ASSERT_EQ(device->SetScissorRect(&small), D3D_OK);
    // Reset takes a pointer to parameters it may write to, hence the local copy. The test holds no
    // default-pool resource, which would make the platform's Reset fail.
    D3DPRESENT_PARAMETERS p = windowed(32, 24);
    ASSERT_EQ(device->Reset(&p), D3D_OK);
    RECT rect{};
    ASSERT_EQ(device->GetScissorRect(&rect), D3D_OK);
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.top, 0);
    EXPECT_EQ(rect.right, 32);
    EXPECT_EQ(rect.bottom, 24);
    expectNoLines();
}

TEST_F(DeviceTest, StateBlocksTakeTheScissorRectangle) {
    Ref<IDirect3DDevice9> device(createDevice());
    ASSERT_NE(device.get(), nullptr);
    // The two rectangles share no number, so a single edge is enough to tell which one is active.
    const RECT recorded{1, 2, 3, 4}, later{5, 6, 7, 8};
    ASSERT_EQ(device->BeginStateBlock(), D3D_OK);
    ASSERT_EQ(device->SetScissorRect(&recorded), D3D_OK);
    Ref<IDirect3DStateBlock9> block;
    ASSERT_EQ(device->EndStateBlock(block.out()), D3D_OK);
    RECT rect{};
    ASSERT_EQ(device->GetScissorRect(&rect), D3D_OK);
    EXPECT_EQ(rect.right, kClientWidth);  // recording left the device alone
    ASSERT_EQ(block->Apply(), D3D_OK);
    ASSERT_EQ(device->GetScissorRect(&rect), D3D_OK);
    EXPECT_EQ(rect.left, 1);
    EXPECT_EQ(rect.bottom, 4);

    // The complete block takes it; the pixel block does not.
    Ref<IDirect3DStateBlock9> all, pixel;
    // Both blocks are created while {1, 2, 3, 4} is active, so that is what a block that includes
    // the rectangle holds.
    ASSERT_EQ(device->CreateStateBlock(D3DSBT_ALL, all.out()), D3D_OK);
    ASSERT_EQ(device->CreateStateBlock(D3DSBT_PIXELSTATE, pixel.out()), D3D_OK);
    ASSERT_EQ(device->SetScissorRect(&later), D3D_OK);
    // The pixel block goes first, while the later rectangle is still in place: left must stay 5.
    // After the complete block it would be 1 either way, and the check would say nothing.
    ASSERT_EQ(pixel->Apply(), D3D_OK);
    ASSERT_EQ(device->GetScissorRect(&rect), D3D_OK);
    EXPECT_EQ(rect.left, 5);
    ASSERT_EQ(all->Apply(), D3D_OK);
    ASSERT_EQ(device->GetScissorRect(&rect), D3D_OK);
    EXPECT_EQ(rect.left, 1);
    EXPECT_EQ(rect.top, 2);
    expectNoLines();
}

TEST_F(DeviceTest, ScissorRectangleCallsCheckTheirArguments) {
    Ref<IDirect3DDevice9> device(createDevice());
    ASSERT_NE(device.get(), nullptr);
    // One fault each: a negative left, a negative top, left 5 beyond right 4, and top 5 beyond
    // bottom 4.
    const RECT bad[] = {{-1, 0, 4, 4}, {0, -2, 4, 4}, {5, 0, 4, 4}, {0, 5, 4, 4}};
    for (const RECT& r : bad) {
        EXPECT_EQ(device->SetScissorRect(&r), D3DERR_INVALIDCALL) << r.left << " " << r.top;
        expectOneLineFrom("IDirect3DDevice9::SetScissorRect");
    }
    EXPECT_EQ(device->SetScissorRect(nullptr), D3DERR_INVALIDCALL);
    expectOneLineFrom("IDirect3DDevice9::SetScissorRect");
    EXPECT_EQ(device->GetScissorRect(nullptr), D3DERR_INVALIDCALL);
    expectOneLineFrom("IDirect3DDevice9::GetScissorRect");
    // An empty rectangle, or one beyond the target, is a rectangle.
    const RECT empty{4, 4, 4, 9}, beyond{10, 10, 5000, 5000};
    // Left equals right here, so the rectangle has no width; only a left greater than the right is
    // refused.
    EXPECT_EQ(device->SetScissorRect(&empty), D3D_OK);
    EXPECT_EQ(device->SetScissorRect(&beyond), D3D_OK);
    RECT rect{};
    ASSERT_EQ(device->GetScissorRect(&rect), D3D_OK);
    // The rectangle is stored as given and not clipped to the target, so 5000 reads back.
    EXPECT_EQ(rect.right, 5000);
    expectNoLines();
}

// Draws and clears stay within the scissor rectangle while its test is on,
// and ignore it while it is off.
TEST_F(DeviceTest, TheScissorTestClipsDrawsAndClears) {
    Ref<IDirect3DDevice9> device(createDevice(windowed(kSize, kSize)));
    ASSERT_NE(device.get(), nullptr);
    useVertexColour(device.get());
    ASSERT_EQ(device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
    // The tests of this function do not clear the depth buffer, so depth is switched off to keep
    // its contents from affecting the draw.
    ASSERT_EQ(device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE), D3D_OK);
    const RECT scissor{2, 3, 7, 12};
    ASSERT_EQ(device->SetScissorRect(&scissor), D3D_OK);
    // The rectangle is already set but its test is off, so this clear must blacken the whole
    // target. The pixels outside both rectangles are checked for 0 at the end.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);  // the test is off
    ASSERT_EQ(device->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE), D3D_OK);
    // The same call with the test on reaches only columns 2 to 6 and rows 3 to 11.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0), D3D_OK);
    // A second rectangle, apart from the first, keeps the draw from covering what the clear left.
    // It also shows that a changed rectangle takes effect while the test stays on.
    const RECT right{9, 0, 14, 5};
    ASSERT_EQ(device->SetScissorRect(&right), D3D_OK);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    // The quad covers the whole target, so the green area of columns 9 to 13 and rows 0 to 4 is
    // shaped by the scissor test alone.
    drawRect(device.get(), 0, 0, kSize, kSize, 0.5f, 0xFF00FF00);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    const std::vector<std::uint32_t> pixels = readBackBuffer(device.get());
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const bool cleared = x >= 2 && x < 7 && y >= 3 && y < 12;
            const bool drawn = x >= 9 && x < 14 && y < 5;
            EXPECT_EQ(pixels[y * kSize + x], drawn ? 0x00FF00u : cleared ? 0x0000FFu : 0u) << x << ", " << y;
        }
    expectNoLines();
}

// Clear writes the stencil bits the test reads, within the scissor rectangle
// while its test is on: the left half holds 0x42, the rest 0x17.
TEST_F(DeviceTest, ClearWritesTheStencilTheTestReads) {
    Ref<IDirect3DDevice9> device(createDevice(windowed(kSize, kSize)));
    ASSERT_NE(device.get(), nullptr);
    useVertexColour(device.get());
    ASSERT_EQ(device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_STENCIL, 0xFF000000, 1.0f, 0x17), D3D_OK);
    const RECT left{0, 0, kSize / 2, kSize};
    ASSERT_EQ(device->SetScissorRect(&left), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE), D3D_OK);
    // Only the stencil flag is given, so the colour argument is unused and the target stays black.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 0x42), D3D_OK);
    // The scissor test must be off for the draws. Otherwise the right half would stay black for a
    // reason that has nothing to do with the stencil.
    ASSERT_EQ(device->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_STENCILENABLE, TRUE), D3D_OK);
    // The pass operation keeps its default, so the draws read the cleared values without changing
    // them.
    ASSERT_EQ(device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL), D3D_OK);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    // The reference changes between two draws of one scene, and each draw must use the value
    // current at its own call.
    ASSERT_EQ(device->SetRenderState(D3DRS_STENCILREF, 0x42), D3D_OK);
    drawRect(device.get(), 0, 0, kSize, kSize / 2, 0.5f, 0xFF00FF00);
    ASSERT_EQ(device->SetRenderState(D3DRS_STENCILREF, 0x17), D3D_OK);
    drawRect(device.get(), 0, kSize / 2, kSize, kSize, 0.5f, 0xFF0000FF);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    const std::vector<std::uint32_t> pixels = readBackBuffer(device.get());
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const bool top = y < kSize / 2, cleared = x < kSize / 2;
            // The upper quad looks for 0x42 and so colours only the left half green; the lower one
            // looks for 0x17 and colours only the right half blue. The other two quarters keep the
            // black of the first clear.
            const std::uint32_t expected = top ? (cleared ? 0x00FF00u : 0u) : (cleared ? 0u : 0x0000FFu);
            ASSERT_EQ(pixels[y * kSize + x], expected) << x << ", " << y;
        }
    expectNoLines();
}

// A quad at the depth already stored fails LESS; a negative bias brings it in
// front, a slope-scaled one follows the quad's own slope.
TEST_F(DeviceTest, DepthBiasMovesADrawInFrontOfEqualDepth) {
    Ref<IDirect3DDevice9> device(createDevice(windowed(kSize, kSize)));
    ASSERT_NE(device.get(), nullptr);
    useVertexColour(device.get());
    ASSERT_EQ(device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
    // Clearing depth to 0.5 provides the stored depth that the quads are compared with, so no
    // floor has to be drawn.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 0.5f, 0), D3D_OK);
    // The default, LESSEQUAL, would let equal depth pass, and the quad without bias could not
    // fail.
    ASSERT_EQ(device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS), D3D_OK);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    drawRect(device.get(), 0, 0, 4, kSize, 0.5f, 0xFF0000FF);  // no bias: fails
    ASSERT_EQ(device->SetRenderState(D3DRS_DEPTHBIAS, bitsOf(-0.01f)), D3D_OK);
    // 0.5 - 0.01 is less than 0.5, so this strip passes. The strips do not overlap, so the depth
    // it writes does not affect the others.
    drawRect(device.get(), 4, 0, 8, kSize, 0.5f, 0xFF00FF00);
    ASSERT_EQ(device->SetRenderState(D3DRS_DEPTHBIAS, bitsOf(0.01f)), D3D_OK);
    drawRect(device.get(), 8, 0, 12, kSize, 0.5f, 0xFFFF0000);  // pushed away: fails
    // The constant bias is taken off again so that the last strip shows the slope-scaled one by
    // itself.
    ASSERT_EQ(device->SetRenderState(D3DRS_DEPTHBIAS, 0), D3D_OK);
    // Rising by 1/256 a column through 0.5 at column 13: without bias
    // columns 13 to 15 fail. Twice the slope taken away lets 13 and 14 pass
    // and brings 15 exactly to 0.5, which still fails.
    ASSERT_EQ(device->SetRenderState(D3DRS_SLOPESCALEDEPTHBIAS, bitsOf(-2.0f)), D3D_OK);
    // The edges lie at 12 and 16, four columns of 1/256 apart. These depths are exact binary
    // fractions, so column 15, at 0.5 + 2/256 - 2/256, can meet 0.5 exactly. Depth does not vary
    // down the quad, so the slope is the 1/256 per column.
    const float low = 0.5f - 1.0f / 256, high = 0.5f + 3.0f / 256;
    ColorVertex slope[4] = {{12, 0, low, 1, 0xFFFFFF00},
                            {16, 0, high, 1, 0xFFFFFF00},
                            {16, kSize, high, 1, 0xFFFFFF00},
                            {12, kSize, low, 1, 0xFFFFFF00}};
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, slope, sizeof(ColorVertex)), D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    const std::vector<std::uint32_t> pixels = readBackBuffer(device.get());
    // One row is enough, since each strip spans the full height and nothing varies from row to
    // row.
    for (int x = 0; x < kSize; ++x) {
        const std::uint32_t expected = x < 4 ? 0u : x < 8 ? 0x00FF00u : x < 12 ? 0u : x < 15 ? 0xFFFF00u : 0u;
        EXPECT_EQ(pixels[5 * kSize + x], expected) << x;
    }

    DWORD value = 0;
    ASSERT_EQ(device->GetRenderState(D3DRS_SLOPESCALEDEPTHBIAS, &value), D3D_OK);
    EXPECT_EQ(value, bitsOf(-2.0f));
    // The state arrives as raw bits, so a caller can hand over NaN or infinity. Both bias states
    // must refuse them.
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        for (D3DRENDERSTATETYPE state : {D3DRS_DEPTHBIAS, D3DRS_SLOPESCALEDEPTHBIAS}) {
            EXPECT_EQ(device->SetRenderState(state, bitsOf(bad)), D3DERR_INVALIDCALL) << state;
            // The lines are taken directly because the wording matters here as well as the
            // function's name. Taking them leaves none for the next round or for the final check.
            const std::vector<std::string> lines = takeLines();
            ASSERT_EQ(lines.size(), 1u);
            // Searching backwards from position 0 can match only at the start, so this tests for a
            // prefix.
            EXPECT_EQ(lines[0].rfind("IDirect3DDevice9::SetRenderState: ", 0), 0u) << lines[0];
            EXPECT_NE(lines[0].find("finite float"), std::string::npos) << lines[0];
        }
    }
    // The refused values must not have replaced the slope bias set for the draw.
    ASSERT_EQ(device->GetRenderState(D3DRS_SLOPESCALEDEPTHBIAS, &value), D3D_OK);
    EXPECT_EQ(value, bitsOf(-2.0f));
    expectNoLines();
}

// A depth/stencil surface smaller than the target cannot serve a draw that
// uses its stencil, as it cannot serve one that uses its depth.
TEST_F(DeviceTest, AStencilDrawNeedsADepthSurfaceAsLargeAsTheTarget) {
    Ref<IDirect3DDevice9> device(createDevice(windowed(kSize, kSize)));
    ASSERT_NE(device.get(), nullptr);
    Ref<IDirect3DSurface9> small;
    // 8 by 8 against a 16 by 16 target. Binding it succeeds; the sizes are compared when a draw
    // uses the surface.
    ASSERT_EQ(
        device->CreateDepthStencilSurface(8, 8, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE, small.out(), nullptr),
        D3D_OK);
    ASSERT_EQ(device->SetDepthStencilSurface(small.get()), D3D_OK);
    // Depth test and depth writes are both off, leaving the stencil as the only use of the small
    // surface.
    ASSERT_EQ(device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_STENCILENABLE, TRUE), D3D_OK);
    // The triangle stays within the first 8 columns and rows, which the small surface would cover.
    // The refusal therefore depends on the size of the surfaces and not on the area drawn.
    const ColorVertex triangle[3] = {{0, 0, 0.5f, 1, 0}, {8, 0, 0.5f, 1, 0}, {0, 8, 0.5f, 1, 0}};
    ASSERT_EQ(device->SetFVF(kColorVertex), D3D_OK);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof(ColorVertex)), D3DERR_INVALIDCALL);
    expectOneLineFrom("IDirect3DDevice9::DrawPrimitiveUP");
    // The same draw with the same small surface passes once the stencil is off, as nothing reads
    // or writes that surface any more. It also shows that the refused draw left the scene open and
    // usable.
    ASSERT_EQ(device->SetRenderState(D3DRS_STENCILENABLE, FALSE), D3D_OK);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof(ColorVertex)), D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    expectNoLines();
}

}  // namespace
}  // namespace d3d9_device_test

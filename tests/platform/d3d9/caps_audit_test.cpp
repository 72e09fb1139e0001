// Each capability the device advertises, shown working through the device on
// HAL and REF: a table lists the values of one group, each is drawn with and
// the pixels checked; where a group is a set of bits, the caps must then claim
// exactly the bits the table exercised, so a claim without a case fails, and
// so does a case without a claim. Limits are used at their value.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "device_fixture.h"
#include "platform/shader/shader_bytecode.h"

namespace d3d9_device_test {
namespace {

// Each test sets state on a device with an 8 x 8 back buffer, draws a known shape, reads the
// pixels back through a system memory copy and compares them with values worked out here.
// CapsAuditTest supplies the device and its caps for each device type, and the free functions
// draw, read and build textures. Tests over a set of bits gather them in a mask as their rows run
// and compare it with the caps at the end, so a new row and a new caps bit must come together.
// State set for one row lasts into the next unless it is set again.
constexpr DWORD kColorVertex = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;
// The flags fix the memory order of a vertex: position, then diffuse colour, then one pair of
// texture coordinates. TexturedVertex has to keep to that order.
constexpr DWORD kTexturedVertex = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// Five four-byte members without padding make 20 bytes, so sizeof gives the stride of the draws.
// The position is already in pixels, and rhw is 1 / w, which is 1 where no perspective is wanted.
struct ColorVertex {
    float x, y, z, rhw;
    D3DCOLOR color;
};

// ColorVertex with a pair of coordinates behind it, 28 bytes in all. Tests that need more
// coordinates or a third component declare a vertex of their own.
struct TexturedVertex {
    float x, y, z, rhw;
    D3DCOLOR color;
    float u, v;
};

// Colours as four 0..1 channels in the order a, r, g, b.
struct Argb {
    // The values may leave 0..1 while a test combines them; near() clamps them before it compares,
    // as the target does when it stores a colour.
    float a, r, g, b;
};

// Splits the colour from the top byte down: 0x60A04020 gives alpha 96 / 255 = 0.376, red 160 / 255
// = 0.627, green 64 / 255 = 0.251 and blue 32 / 255 = 0.125.
Argb unpack(D3DCOLOR c) {
    return {((c >> 24) & 0xFF) / 255.0f, ((c >> 16) & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, (c & 0xFF) / 255.0f};
}

// The shift picks the channel of an A8R8G8B8 pixel: 24 for alpha, 16 for red, 8 for green and 0
// for blue. The result is int so that differences can be negative.
int channel(std::uint32_t pixel, int shift) { return static_cast<int>((pixel >> shift) & 0xFF); }

// The channels of `pixel` lie within one step of `expected` (8-bit rounding);
// `withAlpha` false skips alpha, as on an X8R8G8B8 target.
::testing::AssertionResult near(std::uint32_t pixel, Argb expected, bool withAlpha = true) {
    // In this order channel i sits at bit 24 - 8 * i, so index 0 is alpha and a start at 1 leaves
    // it out.
    const float wanted[4] = {expected.a, expected.r, expected.g, expected.b};
    for (int i = withAlpha ? 0 : 1; i < 4; ++i) {
        // A sum above 1 or a difference below 0 is stored as 255 or 0, so the expectation is
        // clamped the same way: 1.2 is compared as 255, not as 306.
        const float clamped = std::clamp(wanted[i], 0.0f, 1.0f) * 255.0f;
        // The extra hundredth keeps floating point error from failing a channel that is exactly
        // one step off.
        if (std::fabs(static_cast<float>(channel(pixel, 24 - 8 * i)) - clamped) > 1.01f) {
            return ::testing::AssertionFailure()
                   << std::hex << "pixel 0x" << pixel << " channel " << i << " wanted " << std::dec << clamped;
        }
    }
    return ::testing::AssertionSuccess();
}

// Passes the diffuse colour and alpha through stage 0 unchanged, with no texture involved. SetUp
// calls this for each test, so a test that wants a texture has to change the stage's operation and
// arguments itself.
void useVertexColour(IDirect3DDevice9* device) {
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
}

// The pixels (left, top) to (right, bottom), right and bottom excluded.
void drawRect(IDirect3DDevice9* device, float left, float top, float right, float bottom, float z, D3DCOLOR color) {
    // Pixel centres lie at whole coordinates for these vertices, and an edge on a centre belongs
    // to the shape on the left and top only. So 3 to 5 covers columns 3 and 4, and rectangles that
    // share an edge neither overlap nor leave a gap.
    const ColorVertex quad[4] = {
        {left, top, z, 1, color}, {right, top, z, 1, color}, {right, bottom, z, 1, color}, {left, bottom, z, 1, color}};
    // This replaces the vertex format or declaration in force, so a caller that draws its own
    // vertices afterwards must set its format again. The ASSERT macros return from this function
    // only, which is why it returns void and the calling test goes on.
    ASSERT_EQ(device->SetFVF(kColorVertex), D3D_OK);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(ColorVertex)), D3D_OK);
}

// Copies the target into a system memory surface and returns its pixels row by row, so pixel (x,
// y) is at y * width + x; on an 8 x 8 target index 27 is column 3, row 3. The copy is needed
// because the targets are not made lockable, and GetRenderTargetData wants a copy of the same size
// and format.
std::vector<std::uint32_t> readSurface(IDirect3DDevice9* device, IDirect3DSurface9* target) {
    D3DSURFACE_DESC desc{};
    target->GetDesc(&desc);
    Ref<IDirect3DSurface9> copy;
    EXPECT_EQ(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, copy.out(),
                                                  nullptr),
              D3D_OK);
    EXPECT_EQ(device->GetRenderTargetData(target, copy.get()), D3D_OK);
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    std::vector<std::uint32_t> pixels;
    // Each pixel is fetched through the lock's pitch, so padding at the end of a row never reaches
    // the result.
    for (UINT y = 0; y < desc.Height; ++y)
        for (UINT x = 0; x < desc.Width; ++x)
            pixels.push_back(pixelAt(locked, static_cast<int>(x), static_cast<int>(y)));
    copy->UnlockRect();
    return pixels;
}

// Reads the back buffer as it stands, so call it after EndScene and before Present. The callers
// compare colour only and leave out the top byte, because they do not count on alpha in this
// buffer.
std::vector<std::uint32_t> readBackBuffer(IDirect3DDevice9* device) {
    Ref<IDirect3DSurface9> back;
    EXPECT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.out()), D3D_OK);
    return readSurface(device, back.get());
}

// A managed A8R8G8B8 texture holding `texels`, row by row.
IDirect3DTexture9* makeTexture(IDirect3DDevice9* device, UINT width, UINT height,
                               const std::vector<std::uint32_t>& texels) {
    // The caller owns the returned reference and puts it in a Ref. A failed creation records a
    // failure and gives null, so callers check the pointer before they bind it.
    IDirect3DTexture9* texture = nullptr;
    EXPECT_EQ(device->CreateTexture(width, height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    if (texture == nullptr) return nullptr;
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    // Rows are copied one at a time because the pitch may be larger than width * 4; `texels` must
    // hold width * height values.
    for (UINT y = 0; y < height; ++y)
        std::memcpy(static_cast<std::byte*>(locked.pBits) + y * locked.Pitch, texels.data() + y * width, width * 4);
    EXPECT_EQ(texture->UnlockRect(0), D3D_OK);
    return texture;
}

// Every audit runs on HAL and on REF: both claim the same record.
class CapsAuditTest : public DeviceTest, public ::testing::WithParamInterface<D3DDEVTYPE> {
protected:
    // The base is set up first because createDevice comes from it. The ASSERTs stop the set-up
    // when there is no device, and GoogleTest then skips the test's body, so the tests use device_
    // without checking it.
    void SetUp() override {
        DeviceTest::SetUp();
        device_.reset();
        *device_.out() = createDevice(windowed(8, 8), GetParam());
        ASSERT_NE(device_.get(), nullptr);
        ASSERT_EQ(device_->GetDeviceCaps(&caps_), D3D_OK);
        // With culling and lighting off, neither the winding of a shape nor missing normals and
        // lights can change a pixel. The tests that are about winding set the cull mode
        // themselves.
        device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device_->SetRenderState(D3DRS_LIGHTING, FALSE);
        useVertexColour(device_.get());
    }
    // The reverse of SetUp: the device goes before the base takes down what it was created from.
    void TearDown() override {
        device_.reset();
        DeviceTest::TearDown();
    }

    // An 8 x 8 A8R8G8B8 target with alpha, without depth, bound for drawing.
    IDirect3DSurface9* bindAlphaTarget() {
        // The caller gets its own reference and must keep it, since the result is read from this
        // surface and not from the back buffer. It is for tests that need destination alpha or
        // check the alpha written.
        IDirect3DSurface9* target = nullptr;
        EXPECT_EQ(device_->CreateRenderTarget(8, 8, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr),
                  D3D_OK);
        EXPECT_EQ(device_->SetRenderTarget(0, target), D3D_OK);
        // The tests on this target clear colour only, so a depth left by an earlier draw must not
        // decide over their pixels.
        device_->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        return target;
    }

    // Held for one test only; a test that binds resources to it may leave them bound, as the next
    // test gets a new device.
    Ref<IDirect3DDevice9> device_;
    // Read once from the device under test. The tests take their limits from it, and compare their
    // claimed bits with it at the end.
    D3DCAPS9 caps_{};
};

// What the blend factors are, computed per channel (index 0 is alpha).
float factorOf(D3DBLEND factor, const float src[4], const float dst[4], const float constant[4], int c) {
    // Factors named after a colour use channel c of that colour, while those named after an alpha
    // use index 0 for all four channels. The caller multiplies the result by the side it belongs
    // to.
    switch (factor) {
    case D3DBLEND_ZERO: return 0.0f;
    case D3DBLEND_ONE: return 1.0f;
    case D3DBLEND_SRCCOLOR: return src[c];
    case D3DBLEND_INVSRCCOLOR: return 1.0f - src[c];
    case D3DBLEND_SRCALPHA: return src[0];
    case D3DBLEND_INVSRCALPHA: return 1.0f - src[0];
    case D3DBLEND_DESTALPHA: return dst[0];
    case D3DBLEND_INVDESTALPHA: return 1.0f - dst[0];
    case D3DBLEND_DESTCOLOR: return dst[c];
    case D3DBLEND_INVDESTCOLOR: return 1.0f - dst[c];
    // Alpha is weighed by 1, the colours by the smaller of source alpha and what the destination
    // alpha leaves. With the test's colours that is min(176, 255 - 96) / 255 = 159 / 255, so the
    // destination decides.
    case D3DBLEND_SRCALPHASAT: return c == 0 ? 1.0f : std::min(src[0], 1.0f - dst[0]);
    case D3DBLEND_BLENDFACTOR: return constant[c];
    case D3DBLEND_INVBLENDFACTOR: return 1.0f - constant[c];
    // No real factor is negative, so -1 marks one that has no case here. The two BOTH shorthands
    // do not come this way, because the test works them out itself.
    default: return -1.0f;
    }
}

// Tries each factor alone: it weighs one side while the other is multiplied by zero, so the pixel
// shows a single product. SRCALPHA as source factor turns red 0x30 into 48 * 176 / 255 = 33.
TEST_P(CapsAuditTest, EveryAdvertisedBlendFactorWeighsItsSide) {
    // Source, destination and constant differ in every channel, so reading a factor from the wrong
    // one of the three shows in the pixel.
    constexpr D3DCOLOR kDest = 0x60A04020, kSource = 0xB0306090, kConstant = 0x4080C010;
    struct Factor {
        DWORD cap;
        D3DBLEND factor;
        bool destToo;  // the shorthands exist only as source factors
    };
    const Factor factors[] = {
        {D3DPBLENDCAPS_ZERO, D3DBLEND_ZERO, true},
        {D3DPBLENDCAPS_ONE, D3DBLEND_ONE, true},
        {D3DPBLENDCAPS_SRCCOLOR, D3DBLEND_SRCCOLOR, true},
        {D3DPBLENDCAPS_INVSRCCOLOR, D3DBLEND_INVSRCCOLOR, true},
        {D3DPBLENDCAPS_SRCALPHA, D3DBLEND_SRCALPHA, true},
        {D3DPBLENDCAPS_INVSRCALPHA, D3DBLEND_INVSRCALPHA, true},
        {D3DPBLENDCAPS_DESTALPHA, D3DBLEND_DESTALPHA, true},
        {D3DPBLENDCAPS_INVDESTALPHA, D3DBLEND_INVDESTALPHA, true},
        {D3DPBLENDCAPS_DESTCOLOR, D3DBLEND_DESTCOLOR, true},
        {D3DPBLENDCAPS_INVDESTCOLOR, D3DBLEND_INVDESTCOLOR, true},
        {D3DPBLENDCAPS_SRCALPHASAT, D3DBLEND_SRCALPHASAT, true},
        {D3DPBLENDCAPS_BLENDFACTOR, D3DBLEND_BLENDFACTOR, true},
        {D3DPBLENDCAPS_BLENDFACTOR, D3DBLEND_INVBLENDFACTOR, true},
        {D3DPBLENDCAPS_BOTHSRCALPHA, D3DBLEND_BOTHSRCALPHA, false},
        {D3DPBLENDCAPS_BOTHINVSRCALPHA, D3DBLEND_BOTHINVSRCALPHA, false},
    };
    Ref<IDirect3DSurface9> target(bindAlphaTarget());
    ASSERT_EQ(device_->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE), D3D_OK);
    ASSERT_EQ(device_->SetRenderState(D3DRS_BLENDFACTOR, kConstant), D3D_OK);
    const Argb s = unpack(kSource), d = unpack(kDest), k = unpack(kConstant);
    const float src[4] = {s.a, s.r, s.g, s.b}, dst[4] = {d.a, d.r, d.g, d.b}, constant[4] = {k.a, k.r, k.g, k.b};
    // The two sides are counted apart because the shorthands add bits to the source caps only.
    // BLENDFACTOR and its inverse share one bit, so setting that bit twice is expected.
    DWORD srcClaimed = 0, destClaimed = 0;
    for (const Factor& f : factors) {
        for (bool sourceSide : {true, false}) {
            // Leaves out the destination round for the shorthands, which would otherwise demand
            // bits the destination caps must not have.
            if (!sourceSide && !f.destToo) continue;
            (sourceSide ? srcClaimed : destClaimed) |= f.cap;
            EXPECT_NE((sourceSide ? caps_.SrcBlendCaps : caps_.DestBlendCaps) & f.cap, 0u) << "factor " << f.factor;
            // The side that is not tested gets ZERO, so a factor applied to the wrong side gives a
            // different pixel. For the shorthands this also shows that the destination setting is
            // ignored, since they weigh both sides whatever it says.
            ASSERT_EQ(device_->SetRenderState(D3DRS_SRCBLEND, sourceSide ? f.factor : D3DBLEND_ZERO), D3D_OK);
            ASSERT_EQ(device_->SetRenderState(D3DRS_DESTBLEND, sourceSide ? D3DBLEND_ZERO : f.factor), D3D_OK);
            ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, kDest, 1.0f, 0), D3D_OK);
            ASSERT_EQ(device_->BeginScene(), D3D_OK);
            drawRect(device_.get(), 0, 0, 8, 8, 0.5f, kSource);
            ASSERT_EQ(device_->EndScene(), D3D_OK);
            float out[4];
            for (int c = 0; c < 4; ++c) {
                // One shorthand sets both weights. With source red 48, destination red 160 and
                // source alpha 176 / 255, BOTHSRCALPHA gives 33.1 + 49.6 = 82.7, and
                // BOTHINVSRCALPHA swaps the weights to give 14.9 + 110.4 = 125.3.
                if (f.factor == D3DBLEND_BOTHSRCALPHA) {
                    out[c] = src[c] * src[0] + dst[c] * (1.0f - src[0]);
                } else if (f.factor == D3DBLEND_BOTHINVSRCALPHA) {
                    out[c] = src[c] * (1.0f - src[0]) + dst[c] * src[0];
                } else {
                    out[c] = sourceSide ? src[c] * factorOf(f.factor, src, dst, constant, c)
                                        : dst[c] * factorOf(f.factor, src, dst, constant, c);
                }
            }
            // One pixel from the middle stands for the whole target, as the rectangle covers it in
            // a single colour. Alpha is compared too, which the back buffer would not allow.
            EXPECT_TRUE(near(readSurface(device_.get(), target.get())[27], Argb{out[0], out[1], out[2], out[3]}))
                << "factor " << f.factor << (sourceSide ? " as source" : " as destination");
        }
    }
    // Equality rather than a test for set bits: a bit the caps claim without a row above fails
    // here.
    EXPECT_EQ(caps_.SrcBlendCaps, srcClaimed);
    EXPECT_EQ(caps_.DestBlendCaps, destClaimed);
    expectNoLines();
}

// Draws the same colours with each operation while the factors stay fixed, so only the way the two
// weighted sides are joined changes from row to row.
TEST_P(CapsAuditTest, EveryBlendOperationCombinesTheWeightedColours) {
    constexpr D3DCOLOR kDest = 0x60A04020, kSource = 0xB0306090;
    struct Operation {
        D3DBLENDOP op;
        std::function<float(float, float)> result;  // of source and destination
    };
    const Operation operations[] = {
        {D3DBLENDOP_ADD, [](float s, float d) { return s + d; }},
        {D3DBLENDOP_SUBTRACT, [](float s, float d) { return s - d; }},
        {D3DBLENDOP_REVSUBTRACT, [](float s, float d) { return d - s; }},
        {D3DBLENDOP_MIN, [](float s, float d) { return std::min(s, d); }},
        {D3DBLENDOP_MAX, [](float s, float d) { return std::max(s, d); }},
    };
    // The caps have one bit for all the blend operations, so there is no mask to gather; the loop
    // shows that this bit holds for the five of them.
    ASSERT_NE(caps_.PrimitiveMiscCaps & D3DPMISCCAPS_BLENDOP, 0u);
    Ref<IDirect3DSurface9> target(bindAlphaTarget());
    ASSERT_EQ(device_->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE), D3D_OK);
    // Source weighed by its alpha, so the minimum and maximum show they ignore factors.
    ASSERT_EQ(device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA), D3D_OK);
    ASSERT_EQ(device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE), D3D_OK);
    const Argb s = unpack(kSource), d = unpack(kDest);
    for (const Operation& o : operations) {
        ASSERT_EQ(device_->SetRenderState(D3DRS_BLENDOP, o.op), D3D_OK);
        ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, kDest, 1.0f, 0), D3D_OK);
        ASSERT_EQ(device_->BeginScene(), D3D_OK);
        drawRect(device_.get(), 0, 0, 8, 8, 0.5f, kSource);
        ASSERT_EQ(device_->EndScene(), D3D_OK);
        const bool weighted = o.op != D3DBLENDOP_MIN && o.op != D3DBLENDOP_MAX;
        // For red, the weighted source is 48 * 176 / 255 = 33.1 and the destination 160. ADD gives
        // 193.1, REVSUBTRACT 126.9, and SUBTRACT goes below zero and is stored as 0. MIN gives 48;
        // had it used the factor, it would give 33.
        const float w = weighted ? s.a : 1.0f;
        // Alpha is weighed by itself, as no separate alpha blending is switched on: 176 * 176 /
        // 255 = 121.5 before the operation joins it with 96.
        const Argb expected{o.result(s.a * w, d.a), o.result(s.r * w, d.r), o.result(s.g * w, d.g),
                            o.result(s.b * w, d.b)};
        EXPECT_TRUE(near(readSurface(device_.get(), target.get())[9], expected)) << "operation " << o.op;
    }
    expectNoLines();
}

// Shared by the depth and the alpha test; the order follows the enumeration, which comparisonCap
// turns into bits.
const D3DCMPFUNC kComparisons[] = {D3DCMP_NEVER,   D3DCMP_LESS,     D3DCMP_EQUAL,        D3DCMP_LESSEQUAL,
                                   D3DCMP_GREATER, D3DCMP_NOTEQUAL, D3DCMP_GREATEREQUAL, D3DCMP_ALWAYS};

// Takes ranks, not depths or alphas: 0 is below the stored value, 1 equal and 2 above. The
// incoming value is on the left, so LESS passes rank 0 against 1. D3DCMP_ALWAYS is what falls to
// the default.
bool compares(D3DCMPFUNC func, int incoming, int stored) {
    switch (func) {
    case D3DCMP_NEVER: return false;
    case D3DCMP_LESS: return incoming < stored;
    case D3DCMP_EQUAL: return incoming == stored;
    case D3DCMP_LESSEQUAL: return incoming <= stored;
    case D3DCMP_GREATER: return incoming > stored;
    case D3DCMP_NOTEQUAL: return incoming != stored;
    case D3DCMP_GREATEREQUAL: return incoming >= stored;
    default: return true;
    }
}

// D3DCMP_x has the cap bit 1 << (x - 1).
DWORD comparisonCap(D3DCMPFUNC func) { return 1u << (static_cast<DWORD>(func) - 1); }

// Three strips side by side are drawn nearer than, level with and farther than a stored depth of
// 0.5, so one frame answers all three cases for a function. A strip that fails leaves the black of
// the first draw.
TEST_P(CapsAuditTest, EveryDepthFunctionDecidesBelowEqualAndAbove) {
    DWORD claimed = 0;
    for (D3DCMPFUNC func : kComparisons) {
        claimed |= comparisonCap(func);
        ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0), D3D_OK);
        ASSERT_EQ(device_->BeginScene(), D3D_OK);
        // The stored depth comes from a draw, so the equal case meets the same conversion.
        device_->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
        drawRect(device_.get(), 0, 0, 8, 8, 0.5f, 0xFF000000);
        // Set only after the black rectangle has stored its depth, since a function such as NEVER
        // would have kept that draw out and left 1.0 in the buffer.
        device_->SetRenderState(D3DRS_ZFUNC, func);
        drawRect(device_.get(), 0, 0, 3, 8, 0.25f, 0xFFFF0000);
        drawRect(device_.get(), 3, 0, 5, 8, 0.5f, 0xFF00FF00);
        drawRect(device_.get(), 5, 0, 8, 8, 0.75f, 0xFF0000FF);
        ASSERT_EQ(device_->EndScene(), D3D_OK);
        const std::vector<std::uint32_t> pixels = readBackBuffer(device_.get());
        const std::uint32_t colours[3] = {0xFF0000, 0x00FF00, 0x0000FF};
        // One column inside each strip: the strips cover columns 0 to 2, 3 to 4 and 5 to 7.
        const int columns[3] = {1, 4, 6};
        for (int i = 0; i < 3; ++i) {
            // The strip's number is its rank and the stored depth has rank 1. For LESSEQUAL the
            // strips 0 and 1 pass, so red and green show and the third strip stays black.
            const bool pass = compares(func, i, 1);
            EXPECT_EQ(pixels[8 * 2 + columns[i]] & 0xFFFFFF, pass ? colours[i] : 0u) << "function " << func << " " << i;
        }
    }
    EXPECT_EQ(caps_.ZCmpCaps, claimed);
    EXPECT_NE(caps_.RasterCaps & D3DPRASTERCAPS_ZTEST, 0u);
    expectNoLines();
}

// The alpha test takes the place of the depth test, which is off: the same three strips and ranks,
// with alpha against a fixed reference. Blending is not enabled, so alpha only decides whether a
// pixel is written and never weakens its colour.
TEST_P(CapsAuditTest, EveryAlphaFunctionComparesWithTheReference) {
    ASSERT_EQ(device_->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE), D3D_OK);
    ASSERT_EQ(device_->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE), D3D_OK);
    ASSERT_EQ(device_->SetRenderState(D3DRS_ALPHAREF, 0x80), D3D_OK);
    DWORD claimed = 0;
    for (D3DCMPFUNC func : kComparisons) {
        claimed |= comparisonCap(func);
        ASSERT_EQ(device_->SetRenderState(D3DRS_ALPHAFUNC, func), D3D_OK);
        ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
        ASSERT_EQ(device_->BeginScene(), D3D_OK);
        // Alpha 0x7F, 0x80 and 0x81 lie one step below, on and one step above the reference, so a
        // comparison that rounds even by one step is caught.
        drawRect(device_.get(), 0, 0, 3, 8, 0.5f, 0x7FFF0000);
        drawRect(device_.get(), 3, 0, 5, 8, 0.5f, 0x8000FF00);
        drawRect(device_.get(), 5, 0, 8, 8, 0.5f, 0x810000FF);
        ASSERT_EQ(device_->EndScene(), D3D_OK);
        const std::vector<std::uint32_t> pixels = readBackBuffer(device_.get());
        const std::uint32_t colours[3] = {0xFF0000, 0x00FF00, 0x0000FF};
        const int columns[3] = {1, 4, 6};
        for (int i = 0; i < 3; ++i) {
            // Row 5 of the target; a rejected strip shows the black of the clear.
            EXPECT_EQ(pixels[8 * 5 + columns[i]] & 0xFFFFFF, compares(func, i, 1) ? colours[i] : 0u)
                << "function " << func << " " << i;
        }
    }
    EXPECT_EQ(caps_.AlphaCmpCaps, claimed);
    expectNoLines();
}

// Each operation runs at stage 0 with the same two arguments, and its rule is applied to red,
// green and blue alike. Only the colour operation changes; alpha keeps the operation from SetUp
// and is not compared.
TEST_P(CapsAuditTest, EveryAdvertisedTextureOperationCombinesItsArguments) {
    // Argument 1 the texture, argument 2 the vertex colour; stage 0's current is the vertex colour.
    constexpr D3DCOLOR kTexel = 0x60C04080, kDiffuse = 0xA0406020, kFactor = 0x30FFFFFF;
    // The three alphas, 0x60, 0xA0 and 0x30, all differ, so a blend that takes its weight from the
    // wrong source gives another colour.
    const Argb t = unpack(kTexel), d = unpack(kDiffuse), k = unpack(kFactor);
    using Rule = std::function<float(float a1, float a2)>;
    struct Operation {
        DWORD cap;
        D3DTEXTUREOP op;
        Rule rule;
    };
    // With texture red 192 and vertex red 64, MODULATE gives 48.2, MODULATE2X 96.4 and MODULATE4X
    // 192.8. ADD reaches 256 and is stored as 255, ADDSIGNED gives 128.5, and ADDSMOOTH 256 - 48.2
    // = 207.8. The rules leave results unclamped, as near() does that.
    const Operation operations[] = {
        {D3DTEXOPCAPS_DISABLE, D3DTOP_DISABLE, [](float, float a2) { return a2; }},
        {D3DTEXOPCAPS_SELECTARG1, D3DTOP_SELECTARG1, [](float a1, float) { return a1; }},
        {D3DTEXOPCAPS_SELECTARG2, D3DTOP_SELECTARG2, [](float, float a2) { return a2; }},
        {D3DTEXOPCAPS_MODULATE, D3DTOP_MODULATE, [](float a1, float a2) { return a1 * a2; }},
        {D3DTEXOPCAPS_MODULATE2X, D3DTOP_MODULATE2X, [](float a1, float a2) { return 2 * a1 * a2; }},
        {D3DTEXOPCAPS_MODULATE4X, D3DTOP_MODULATE4X, [](float a1, float a2) { return 4 * a1 * a2; }},
        {D3DTEXOPCAPS_ADD, D3DTOP_ADD, [](float a1, float a2) { return a1 + a2; }},
        {D3DTEXOPCAPS_ADDSIGNED, D3DTOP_ADDSIGNED, [](float a1, float a2) { return a1 + a2 - 0.5f; }},
        {D3DTEXOPCAPS_ADDSIGNED2X, D3DTOP_ADDSIGNED2X, [](float a1, float a2) { return 2 * (a1 + a2 - 0.5f); }},
        {D3DTEXOPCAPS_SUBTRACT, D3DTOP_SUBTRACT, [](float a1, float a2) { return a1 - a2; }},
        {D3DTEXOPCAPS_ADDSMOOTH, D3DTOP_ADDSMOOTH, [](float a1, float a2) { return a1 + a2 - a1 * a2; }},
        {D3DTEXOPCAPS_BLENDDIFFUSEALPHA, D3DTOP_BLENDDIFFUSEALPHA,
         [&](float a1, float a2) { return a1 * d.a + a2 * (1 - d.a); }},
        {D3DTEXOPCAPS_BLENDTEXTUREALPHA, D3DTOP_BLENDTEXTUREALPHA,
         [&](float a1, float a2) { return a1 * t.a + a2 * (1 - t.a); }},
        {D3DTEXOPCAPS_BLENDFACTORALPHA, D3DTOP_BLENDFACTORALPHA,
         [&](float a1, float a2) { return a1 * k.a + a2 * (1 - k.a); }},
        {D3DTEXOPCAPS_BLENDTEXTUREALPHAPM, D3DTOP_BLENDTEXTUREALPHAPM,
         [&](float a1, float a2) { return a1 + a2 * (1 - t.a); }},
        {D3DTEXOPCAPS_BLENDCURRENTALPHA, D3DTOP_BLENDCURRENTALPHA,
         [&](float a1, float a2) { return a1 * d.a + a2 * (1 - d.a); }},
    };
    // A single texel read at its centre gives the same colour under any filter or address mode, so
    // neither has to be set.
    Ref<IDirect3DTexture9> texture(makeTexture(device_.get(), 1, 1, {kTexel}));
    ASSERT_NE(texture.get(), nullptr);
    ASSERT_EQ(device_->SetTexture(0, texture.get()), D3D_OK);
    ASSERT_EQ(device_->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE), D3D_OK);
    ASSERT_EQ(device_->SetRenderState(D3DRS_TEXTUREFACTOR, kFactor), D3D_OK);
    ASSERT_EQ(device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE), D3D_OK);
    ASSERT_EQ(device_->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE), D3D_OK);
    // Set once for all rows, because nothing inside the loop changes the vertex format.
    ASSERT_EQ(device_->SetFVF(kTexturedVertex), D3D_OK);
    const TexturedVertex quad[4] = {{0, 0, 0.5f, 1, kDiffuse, 0.5f, 0.5f},
                                    {8, 0, 0.5f, 1, kDiffuse, 0.5f, 0.5f},
                                    {8, 8, 0.5f, 1, kDiffuse, 0.5f, 0.5f},
                                    {0, 8, 0.5f, 1, kDiffuse, 0.5f, 0.5f}};
    DWORD claimed = 0;
    for (const Operation& o : operations) {
        claimed |= o.cap;
        ASSERT_EQ(device_->SetTextureStageState(0, D3DTSS_COLOROP, o.op), D3D_OK);
        expectNoLines();  // no operation advertised is reported as unhonoured
        ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
        ASSERT_EQ(device_->BeginScene(), D3D_OK);
        ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(TexturedVertex)), D3D_OK);
        ASSERT_EQ(device_->EndScene(), D3D_OK);
        // The alpha of 0 is only a filler, since near() is told to skip that channel.
        const Argb expected{0, o.rule(t.r, d.r), o.rule(t.g, d.g), o.rule(t.b, d.b)};
        EXPECT_TRUE(near(readBackBuffer(device_.get())[18], expected, false)) << "operation " << o.op;
    }
    EXPECT_EQ(caps_.TextureOpCaps, claimed);
    expectNoLines();
}

// Draws each pair of u and v modes and checks all 64 pixels, so the mapping of one axis is also
// seen under each mode of the other.
TEST_P(CapsAuditTest, EveryAddressModeMapsCoordinatesOutsideTheTexture) {
    // A 2 x 2 texture drawn over 8 x 8 pixels with coordinates -1 to 3: pixel i
    // reads texel floor(2u) = i - 2, mapped by the mode.
    constexpr std::uint32_t kBorder = 0xFF00FFFF;
    // Stored row by row, so texel (u, v) is at v * 2 + u. The four reds all differ, and the border
    // has no red at all, so a pixel tells exactly which texel it read.
    const std::vector<std::uint32_t> texels = {0xFF100000, 0xFF200000, 0xFF300000, 0xFF400000};
    struct Mode {
        DWORD cap;
        D3DTEXTUREADDRESS mode;
        // MIRROR at pixel 0 asks for texel -2: the texture is flipped left of zero, so -1 reads 0
        // and -2 reads 1. MIRRORONCE flips just once and then holds the edge, so it parts from
        // MIRROR at pixel 5, where texel 3 gives 1 and not 0.
        int map[8];  // texel index per pixel, -1 the border
    };
    const Mode modes[] = {
        {D3DPTADDRESSCAPS_WRAP, D3DTADDRESS_WRAP, {0, 1, 0, 1, 0, 1, 0, 1}},
        {D3DPTADDRESSCAPS_MIRROR, D3DTADDRESS_MIRROR, {1, 0, 0, 1, 1, 0, 0, 1}},
        {D3DPTADDRESSCAPS_CLAMP, D3DTADDRESS_CLAMP, {0, 0, 0, 1, 1, 1, 1, 1}},
        {D3DPTADDRESSCAPS_BORDER, D3DTADDRESS_BORDER, {-1, -1, 0, 1, -1, -1, -1, -1}},
        {D3DPTADDRESSCAPS_MIRRORONCE, D3DTADDRESS_MIRRORONCE, {1, 0, 0, 1, 1, 1, 1, 1}},
    };
    Ref<IDirect3DTexture9> texture(makeTexture(device_.get(), 2, 2, texels));
    ASSERT_NE(texture.get(), nullptr);
    ASSERT_EQ(device_->SetTexture(0, texture.get()), D3D_OK);
    ASSERT_EQ(device_->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE), D3D_OK);
    ASSERT_EQ(device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1), D3D_OK);
    ASSERT_EQ(device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE), D3D_OK);
    ASSERT_EQ(device_->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT), D3D_OK);
    ASSERT_EQ(device_->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT), D3D_OK);
    ASSERT_EQ(device_->SetSamplerState(0, D3DSAMP_BORDERCOLOR, kBorder), D3D_OK);
    ASSERT_EQ(device_->SetFVF(kTexturedVertex), D3D_OK);
    // Moving the corners by half a pixel puts each pixel's centre in the middle of its share of
    // the range: pixel i has u = -1 + 4 * (i + 0.5) / 8. Then 2u = i - 1.5, half a texel away from
    // any boundary, so rounding cannot pick a neighbour.
    const TexturedVertex quad[4] = {{-0.5f, -0.5f, 0.5f, 1, 0, -1, -1},
                                    {7.5f, -0.5f, 0.5f, 1, 0, 3, -1},
                                    {7.5f, 7.5f, 0.5f, 1, 0, 3, 3},
                                    {-0.5f, 7.5f, 0.5f, 1, 0, -1, 3}};
    DWORD claimed = D3DPTADDRESSCAPS_INDEPENDENTUV;  // every pair of modes below, u and v apart
    // Five modes on each axis make 25 draws. Taking the bits from the outer loop is enough,
    // because the inner loop runs through the same rows.
    for (const Mode& u : modes) {
        claimed |= u.cap;
        for (const Mode& v : modes) {
            ASSERT_EQ(device_->SetSamplerState(0, D3DSAMP_ADDRESSU, u.mode), D3D_OK);
            ASSERT_EQ(device_->SetSamplerState(0, D3DSAMP_ADDRESSV, v.mode), D3D_OK);
            ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
            ASSERT_EQ(device_->BeginScene(), D3D_OK);
            ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(TexturedVertex)), D3D_OK);
            ASSERT_EQ(device_->EndScene(), D3D_OK);
            const std::vector<std::uint32_t> pixels = readBackBuffer(device_.get());
            for (int y = 0; y < 8; ++y) {
                for (int x = 0; x < 8; ++x) {
                    // A coordinate outside on either axis gives the border colour, even where the
                    // other axis maps to a texel.
                    const int tu = u.map[x], tv = v.map[y];
                    const std::uint32_t expected =
                        tu < 0 || tv < 0 ? kBorder : texels[static_cast<std::size_t>(tv * 2 + tu)];
                    // The ASSERT ends the test at the first wrong pixel, so one broken mode does
                    // not report its whole image for each partner.
                    ASSERT_EQ(pixels[y * 8 + x] & 0xFFFFFF, expected & 0xFFFFFF)
                        << "u mode " << u.mode << " v mode " << v.mode << " at " << x << ", " << y;
                }
            }
        }
    }
    EXPECT_EQ(caps_.TextureAddressCaps, claimed);
    expectNoLines();
}

// Each filter on its own axis of the choice: magnified 2 x 1, minified 32 x 1
// (no mips), and between two levels of a 12-wide chain (black over white)
// drawn 8 wide, a level of detail of log2(1.5). Red of pixel `x` of row 3.
TEST_P(CapsAuditTest, EveryAdvertisedFilterPointOrLinearOnEachAxis) {
    // One row changes a single filter state and names the one pixel whose red tells the two
    // choices apart. The width also selects the texture's pattern in the loop below.
    struct Filter {
        DWORD cap;
        const char* what;
        D3DSAMPLERSTATETYPE state;
        D3DTEXTUREFILTERTYPE filter;
        UINT width;
        int x;
        int low, high;  // red lies within
    };
    // Pixel x reads u = (x + 0.5) / 8. At width 2, x = 3 is 0.875 texels in: point takes black,
    // linear takes 0.375 of white, 95.6. At width 32, x = 2 is at 10.0: point takes white texel
    // 10, linear half of texels 9 and 10, 127.5. The chain's level of detail is 0.585, so point
    // takes white level 1 and linear mixes about 149, within bounds left wide for an approximate
    // logarithm.
    const Filter filters[] = {
        {D3DPTFILTERCAPS_MAGFPOINT, "magnified, point", D3DSAMP_MAGFILTER, D3DTEXF_POINT, 2, 3, 0, 0},
        {D3DPTFILTERCAPS_MAGFLINEAR, "magnified, linear", D3DSAMP_MAGFILTER, D3DTEXF_LINEAR, 2, 3, 0x5F, 0x61},
        {D3DPTFILTERCAPS_MINFPOINT, "minified, point", D3DSAMP_MINFILTER, D3DTEXF_POINT, 32, 2, 0xFF, 0xFF},
        {D3DPTFILTERCAPS_MINFLINEAR, "minified, linear", D3DSAMP_MINFILTER, D3DTEXF_LINEAR, 32, 2, 0x7F, 0x80},
        {D3DPTFILTERCAPS_MIPFPOINT, "between levels, point", D3DSAMP_MIPFILTER, D3DTEXF_POINT, 12, 2, 0xFF, 0xFF},
        {D3DPTFILTERCAPS_MIPFLINEAR, "between levels, linear", D3DSAMP_MIPFILTER, D3DTEXF_LINEAR, 12, 2, 0x60, 0xD0},
    };
    ASSERT_EQ(device_->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE), D3D_OK);
    ASSERT_EQ(device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1), D3D_OK);
    ASSERT_EQ(device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE), D3D_OK);
    ASSERT_EQ(device_->SetFVF(kTexturedVertex), D3D_OK);
    const TexturedVertex quad[4] = {{-0.5f, -0.5f, 0.5f, 1, 0, 0, 0},
                                    {7.5f, -0.5f, 0.5f, 1, 0, 1, 0},
                                    {7.5f, 7.5f, 0.5f, 1, 0, 1, 1},
                                    {-0.5f, 7.5f, 0.5f, 1, 0, 0, 1}};
    DWORD claimed = 0;
    for (const Filter& f : filters) {
        claimed |= f.cap;
        // Only these rows get a second level. The others have nothing to choose between, so their
        // result belongs to the minifying or magnifying filter alone.
        const bool mipmapped = f.state == D3DSAMP_MIPFILTER;
        Ref<IDirect3DTexture9> texture;
        ASSERT_EQ(device_->CreateTexture(f.width, 1, mipmapped ? 2 : 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                         texture.out(), nullptr),
                  D3D_OK);
        for (UINT level = 0; level < (mipmapped ? 2u : 1u); ++level) {
            D3DLOCKED_RECT locked{};
            ASSERT_EQ(texture->LockRect(level, &locked, nullptr, 0), D3D_OK);
            auto* texels = static_cast<std::uint32_t*>(locked.pBits);
            // Level 1 of the 12-wide chain has 6 texels. Each level is one plain colour, so the
            // minifying filter has no effect on what the mip filter is asked to show.
            for (UINT j = 0; j < (f.width >> level); ++j) {
                // 2 wide: black, white. 32 wide: white where j % 4 == 2. Chains: black over white.
                const bool white = mipmapped ? level == 1 : f.width == 2 ? j == 1 : j % 4 == 2;
                texels[j] = white ? 0xFFFFFFFF : 0xFF000000;
            }
            ASSERT_EQ(texture->UnlockRect(level), D3D_OK);
        }
        ASSERT_EQ(device_->SetTexture(0, texture.get()), D3D_OK);
        device_->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        // Puts all three filters back before the row sets its own; otherwise the linear filter of
        // an earlier row would still be in force and blur the pixel that the next row expects
        // sharp.
        device_->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        device_->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        device_->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
        ASSERT_EQ(device_->SetSamplerState(0, f.state, f.filter), D3D_OK);
        ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
        ASSERT_EQ(device_->BeginScene(), D3D_OK);
        ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(TexturedVertex)), D3D_OK);
        ASSERT_EQ(device_->EndScene(), D3D_OK);
        // Row 3 begins at index 24. White and black differ equally in all colour channels, so red
        // alone is enough.
        const int red = channel(readBackBuffer(device_.get())[8 * 3 + f.x], 16);
        EXPECT_GE(red, f.low) << f.what;
        EXPECT_LE(red, f.high) << f.what;
    }
    EXPECT_EQ(caps_.TextureFilterCaps, claimed);
    // One sample per pixel: no anisotropic filter is among the filters above.
    EXPECT_EQ(caps_.MaxAnisotropy, 1u);
    expectNoLines();
}

// Each cull mode keeps the windings it should, and a draw with depth writes
// off leaves the depth buffer as it was.
TEST_P(CapsAuditTest, CullModesKeepTheirWindingsAndDepthWritesCanBeMasked) {
    // These bits are only checked for being set, because the same caps field also carries bits
    // that other tests cover.
    for (DWORD cap : {D3DPMISCCAPS_CULLNONE, D3DPMISCCAPS_CULLCW, D3DPMISCCAPS_CULLCCW, D3DPMISCCAPS_MASKZ})
        EXPECT_NE(caps_.PrimitiveMiscCaps & cap, 0u) << std::hex << cap;
    // A cull mode names the winding it removes, so D3DCULL_CW keeps the counter-clockwise triangle
    // and D3DCULL_CCW the clockwise one.
    struct Cull {
        D3DCULL mode;
        bool keepsClockwise, keepsCounterClockwise;
    };
    const Cull culls[] = {{D3DCULL_NONE, true, true}, {D3DCULL_CW, false, true}, {D3DCULL_CCW, true, false}};
    // On the screen (y down) the first runs clockwise, the second counter-clockwise.
    const ColorVertex clockwise[3] = {
        {0, 0, 0.5f, 1, 0xFFFF0000}, {16, 0, 0.5f, 1, 0xFFFF0000}, {0, 16, 0.5f, 1, 0xFFFF0000}};
    // The same corners with the last two exchanged: the area is the same and only the winding
    // differs. The long side runs from (16, 0) to (0, 16), outside the target, so a kept triangle
    // covers each pixel.
    const ColorVertex counterClockwise[3] = {
        {0, 0, 0.5f, 1, 0xFF00FF00}, {0, 16, 0.5f, 1, 0xFF00FF00}, {16, 0, 0.5f, 1, 0xFF00FF00}};
    ASSERT_EQ(device_->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE), D3D_OK);
    ASSERT_EQ(device_->SetFVF(kColorVertex), D3D_OK);
    for (const Cull& c : culls) {
        ASSERT_EQ(device_->SetRenderState(D3DRS_CULLMODE, c.mode), D3D_OK);
        for (bool cw : {true, false}) {
            ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
            ASSERT_EQ(device_->BeginScene(), D3D_OK);
            ASSERT_EQ(
                device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, cw ? clockwise : counterClockwise, sizeof(ColorVertex)),
                D3D_OK);
            ASSERT_EQ(device_->EndScene(), D3D_OK);
            const bool kept = cw ? c.keepsClockwise : c.keepsCounterClockwise;
            // A culled triangle leaves the clear's black, and a kept one shows its own colour, so
            // drawing the wrong array would be noticed too.
            EXPECT_EQ(readBackBuffer(device_.get())[9] & 0xFFFFFF, kept ? (cw ? 0xFF0000u : 0x00FF00u) : 0u)
                << "cull mode " << c.mode << (cw ? " clockwise" : " counter-clockwise");
        }
    }
    // The loop ended with counter-clockwise culling and depth testing off; the depth part needs
    // neither in its way.
    ASSERT_EQ(device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
    ASSERT_EQ(device_->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE), D3D_OK);
    for (BOOL write : {TRUE, FALSE}) {
        // Only the near rectangle is drawn with this setting. When it writes depth 0.2, the far
        // one at 0.6 fails and red stays; when it does not, 0.6 is tested against the cleared 1.0
        // and blue covers the red.
        ASSERT_EQ(device_->SetRenderState(D3DRS_ZWRITEENABLE, write), D3D_OK);
        ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0), D3D_OK);
        ASSERT_EQ(device_->BeginScene(), D3D_OK);
        drawRect(device_.get(), 0, 0, 8, 8, 0.2f, 0xFFFF0000);  // near
        // Switched back on before the far draw, so the two rounds differ in the near rectangle's
        // depth write and in nothing else.
        ASSERT_EQ(device_->SetRenderState(D3DRS_ZWRITEENABLE, TRUE), D3D_OK);
        drawRect(device_.get(), 0, 0, 8, 8, 0.6f, 0xFF0000FF);  // far: shows only where the near left no depth
        ASSERT_EQ(device_->EndScene(), D3D_OK);
        EXPECT_EQ(readBackBuffer(device_.get())[27] & 0xFFFFFF, write ? 0xFF0000u : 0x0000FFu)
            << "depth writes " << write;
    }
    expectNoLines();
}

// Projected coordinates are divided by their last component before the read:
// u = 0.5 / 2 reads texel 0 of a 2 x 1 texture, where 0.5 itself would read texel 1.
TEST_P(CapsAuditTest, ProjectedCoordinatesAreDividedByTheirLastComponent) {
    ASSERT_NE(caps_.TextureCaps & D3DPTEXTURECAPS_PROJECTED, 0u);
    // The two texels differ in all three channels, so the pixel says clearly which one was read.
    const std::vector<std::uint32_t> texels = {0xFF20A060, 0xFFC01080};
    Ref<IDirect3DTexture9> texture(makeTexture(device_.get(), 2, 1, texels));
    ASSERT_NE(texture.get(), nullptr);
    ASSERT_EQ(device_->SetTexture(0, texture.get()), D3D_OK);
    ASSERT_EQ(device_->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE), D3D_OK);
    ASSERT_EQ(device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1), D3D_OK);
    ASSERT_EQ(device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE), D3D_OK);
    ASSERT_EQ(device_->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT), D3D_OK);
    ASSERT_EQ(device_->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT), D3D_OK);
    // A third coordinate is needed as the divisor, which kTexturedVertex does not describe; the
    // vertex is therefore declared by elements, with the coordinates 16 bytes in, behind the
    // position.
    struct Vertex {
        float x, y, z, rhw;
        float u, v, q;
    };
    const Vertex quad[4] = {{0, 0, 0.5f, 1, 0.5f, 1, 2},
                            {8, 0, 0.5f, 1, 0.5f, 1, 2},
                            {8, 8, 0.5f, 1, 0.5f, 1, 2},
                            {0, 8, 0.5f, 1, 0.5f, 1, 2}};
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITIONT, 0},
                                          {0, 16, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
                                          D3DDECL_END()};
    Ref<IDirect3DVertexDeclaration9> declaration;
    ASSERT_EQ(device_->CreateVertexDeclaration(elements, declaration.out()), D3D_OK);
    ASSERT_EQ(device_->SetVertexDeclaration(declaration.get()), D3D_OK);
    // The same vertices are drawn both ways. The undivided draw proves that the coordinates alone
    // lead to the other texel, so the projected result cannot come from chance.
    for (bool projected : {false, true}) {
        // COUNT3 makes the third component the last one and so the divisor; without PROJECTED it
        // would not divide.
        ASSERT_EQ(device_->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS,
                                                projected ? D3DTTFF_COUNT3 | D3DTTFF_PROJECTED : D3DTTFF_DISABLE),
                  D3D_OK);
        ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
        ASSERT_EQ(device_->BeginScene(), D3D_OK);
        ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(Vertex)), D3D_OK);
        ASSERT_EQ(device_->EndScene(), D3D_OK);
        EXPECT_EQ(readBackBuffer(device_.get())[27] & 0xFFFFFF, texels[projected ? 0 : 1] & 0xFFFFFF)
            << (projected ? "projected" : "as given");
    }
    expectNoLines();
}

// Each stencil operation from three starting values, read back by a second
// draw that passes only where the stencil holds the value the operation gives.
TEST_P(CapsAuditTest, EveryStencilOperationLeavesItsValue) {
    // `result` says what the stored value becomes, and is used twice: for the value that must
    // match and for the neighbour that must not.
    struct Operation {
        DWORD cap;
        D3DSTENCILOP op;
        std::function<int(int)> result;  // of the stored value; the reference is 9
    };
    // The saturating and the wrapping operations part only at the ends: from 255, INCRSAT stays at
    // 255 and INCR goes to 0; from 0, DECRSAT stays at 0 and DECR goes to 255. INVERT turns 5 into
    // 250.
    const Operation operations[] = {
        {D3DSTENCILCAPS_KEEP, D3DSTENCILOP_KEEP, [](int s) { return s; }},
        {D3DSTENCILCAPS_ZERO, D3DSTENCILOP_ZERO, [](int) { return 0; }},
        {D3DSTENCILCAPS_REPLACE, D3DSTENCILOP_REPLACE, [](int) { return 9; }},
        {D3DSTENCILCAPS_INCRSAT, D3DSTENCILOP_INCRSAT, [](int s) { return std::min(s + 1, 255); }},
        {D3DSTENCILCAPS_DECRSAT, D3DSTENCILOP_DECRSAT, [](int s) { return std::max(s - 1, 0); }},
        {D3DSTENCILCAPS_INVERT, D3DSTENCILOP_INVERT, [](int s) { return ~s & 0xFF; }},
        {D3DSTENCILCAPS_INCR, D3DSTENCILOP_INCR, [](int s) { return (s + 1) & 0xFF; }},
        {D3DSTENCILCAPS_DECR, D3DSTENCILOP_DECR, [](int s) { return (s - 1) & 0xFF; }},
    };
    ASSERT_EQ(device_->SetRenderState(D3DRS_STENCILENABLE, TRUE), D3D_OK);
    // Two-sided stencil is shown with shadow volumes in device_stencil_test.cpp.
    DWORD claimed = D3DSTENCILCAPS_TWOSIDED;
    for (const Operation& o : operations) {
        claimed |= o.cap;
        // The two ends of the 8-bit range, where wrapping shows, and one value between them where
        // both kinds of step agree.
        for (int stored : {0, 5, 255}) {
            ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000,
                                     1.0f, static_cast<DWORD>(stored)),
                      D3D_OK);
            ASSERT_EQ(device_->BeginScene(), D3D_OK);
            // The first draw passes the stencil test whatever is stored, and its depth of 0.5
            // passes against the cleared 1.0. So the operation for a full pass is the one that
            // runs, not those for a stencil or depth failure.
            device_->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
            // REPLACE stores the reference, so it must be 9 during this draw; the probes below set
            // it to other values.
            device_->SetRenderState(D3DRS_STENCILREF, 9);
            device_->SetRenderState(D3DRS_STENCILPASS, o.op);
            // Without colour writes the first draw leaves its mark in the stencil only, and the
            // probes start from black.
            device_->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
            drawRect(device_.get(), 0, 0, 8, 8, 0.5f, 0xFFFFFFFF);
            device_->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
            device_->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
            // The probes must not change what they read, so the operation under test is taken out
            // before they are drawn.
            device_->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
            // The first draw has stored depth 0.5; the probes must depend on the stencil alone.
            device_->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
            // The left half asks for the value, the right for one that differs in the lowest bit.
            device_->SetRenderState(D3DRS_STENCILREF, static_cast<DWORD>(o.result(stored)));
            drawRect(device_.get(), 0, 0, 4, 8, 0.5f, 0xFF00FF00);
            device_->SetRenderState(D3DRS_STENCILREF, static_cast<DWORD>(o.result(stored) ^ 1));
            drawRect(device_.get(), 4, 0, 8, 8, 0.5f, 0xFF00FF00);
            // Put back for the next round, whose first draw again relies on the usual depth test.
            device_->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
            ASSERT_EQ(device_->EndScene(), D3D_OK);
            const std::vector<std::uint32_t> pixels = readBackBuffer(device_.get());
            // Green on the left says the stored value is the expected one. Black on the right says
            // the comparison really took place: after INVERT from 5 the left asks for 250 and the
            // right for 251.
            EXPECT_EQ(pixels[8 * 3 + 1] & 0xFFFFFF, 0x00FF00u) << "operation " << o.op << " from " << stored;
            EXPECT_EQ(pixels[8 * 3 + 6] & 0xFFFFFF, 0u) << "operation " << o.op << " from " << stored;
        }
    }
    EXPECT_EQ(caps_.StencilCaps, claimed);
    expectNoLines();
}

// Streams 0 and 3 feed one draw: positions 255 bytes apart behind an offset,
// colours in the last stream; stream 4 does not exist.
TEST_P(CapsAuditTest, TheLastStreamTheLargestStrideAndAnOffsetFeedADraw) {
    // Four streams are numbered 0 to 3, so 3 is the last one that may be used and MaxStreams
    // itself is the first that may not.
    ASSERT_EQ(caps_.MaxStreams, 4u);
    ASSERT_NE(caps_.DevCaps2 & D3DDEVCAPS2_STREAMOFFSET, 0u);
    // The stride is odd and the offset is not a multiple of it, so a vertex address computed with
    // a rounded stride or without the offset lands in the filler bytes.
    const UINT stride = caps_.MaxStreamStride, offset = 20;
    ASSERT_EQ(stride, 255u);
    Ref<IDirect3DVertexBuffer9> positions, colours;
    // Room for the offset and four whole strides, 20 + 4 * 255 = 1040 bytes. The vertices begin at
    // bytes 20, 275, 530 and 785.
    ASSERT_EQ(device_->CreateVertexBuffer(offset + 4 * stride, 0, 0, D3DPOOL_MANAGED, positions.out(), nullptr),
              D3D_OK);
    ASSERT_EQ(device_->CreateVertexBuffer(4 * 4, 0, 0, D3DPOOL_MANAGED, colours.out(), nullptr), D3D_OK);
    void* data = nullptr;
    ASSERT_EQ(positions->Lock(0, 0, &data, 0), D3D_OK);
    std::memset(data, 0xFF, offset + 4 * stride);  // anything read from the wrong place shows as NaN
    const float corners[4][4] = {{2, 2, 0.5f, 1}, {6, 2, 0.5f, 1}, {6, 6, 0.5f, 1}, {2, 6, 0.5f, 1}};
    // The addresses are not multiples of four, so the floats are copied as bytes and not stored
    // through a float pointer.
    for (int i = 0; i < 4; ++i) std::memcpy(static_cast<std::byte*>(data) + offset + i * stride, corners[i], 16);
    ASSERT_EQ(positions->Unlock(), D3D_OK);
    ASSERT_EQ(colours->Lock(0, 0, &data, 0), D3D_OK);
    const D3DCOLOR colour[4] = {0xFF20C040, 0xFF20C040, 0xFF20C040, 0xFF20C040};
    std::memcpy(data, colour, sizeof colour);
    ASSERT_EQ(colours->Unlock(), D3D_OK);
    // The position comes from stream 0 and the colour from stream 3; streams 1 and 2 are left
    // without a source, which must not disturb the draw.
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITIONT, 0},
                                          {3, 0, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
                                          D3DDECL_END()};
    Ref<IDirect3DVertexDeclaration9> declaration;
    ASSERT_EQ(device_->CreateVertexDeclaration(elements, declaration.out()), D3D_OK);
    ASSERT_EQ(device_->SetVertexDeclaration(declaration.get()), D3D_OK);
    ASSERT_EQ(device_->SetStreamSource(0, positions.get(), offset, stride), D3D_OK);
    ASSERT_EQ(device_->SetStreamSource(3, colours.get(), 0, 4), D3D_OK);
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device_->BeginScene(), D3D_OK);
    ASSERT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 2), D3D_OK);
    ASSERT_EQ(device_->EndScene(), D3D_OK);
    const std::vector<std::uint32_t> pixels = readBackBuffer(device_.get());
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            // Corners at 2 and 6 cover pixels 2 to 5 on both axes. The pixels around them are
            // checked as well, since a misplaced vertex may still cover the middle.
            const bool inside = x >= 2 && x < 6 && y >= 2 && y < 6;
            EXPECT_EQ(pixels[y * 8 + x] & 0xFFFFFF, inside ? 0x20C040u : 0u) << x << ", " << y;
        }
    // Checked before the refusals below, which are expected to report a line each.
    expectNoLines();

    EXPECT_EQ(device_->SetStreamSource(caps_.MaxStreams, colours.get(), 0, 4), D3DERR_INVALIDCALL);
    expectOneLineFrom("IDirect3DDevice9::SetStreamSource");
    // A declaration that names stream 4 is refused when it is made, not later when it is drawn
    // with.
    const D3DVERTEXELEMENT9 beyond[] = {{0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITIONT, 0},
                                        {4, 0, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
                                        D3DDECL_END()};
    EXPECT_EQ(device_->CreateVertexDeclaration(beyond, declaration.out()), D3DERR_INVALIDCALL);
    expectOneLineFrom("IDirect3DDevice9::CreateVertexDeclaration");
}

// Each packed type the caps list, read as the vertex colour: the channels it
// has from the data, the ones it lacks as (0, 0, 0, 1).
TEST_P(CapsAuditTest, EveryAdvertisedDeclarationTypeIsReadAsItsValues) {
    // The bytes are placed behind the position just as they are, so they must be in the memory
    // order of the type, low byte first.
    struct Type {
        DWORD cap;
        D3DDECLTYPE type;
        std::vector<std::uint8_t> bytes;
        std::uint32_t argb;  // the pixel the colour gives
    };
    // The components go to red, green, blue and alpha in that order. A type with two components
    // gives red and green only, so USHORT2N with a full second component reads as plain green,
    // blue being filled with 0.
    const Type types[] = {
        {D3DDTCAPS_UBYTE4, D3DDECLTYPE_UBYTE4, {1, 0, 0, 1}, 0xFFFF0000},  // 1 and 0, not scaled
        {D3DDTCAPS_UBYTE4N, D3DDECLTYPE_UBYTE4N, {255, 0, 255, 255}, 0xFFFF00FF},
        {D3DDTCAPS_SHORT2N, D3DDECLTYPE_SHORT2N, {0xff, 0x7f, 0x00, 0x00}, 0xFFFF0000},
        {D3DDTCAPS_SHORT4N, D3DDECLTYPE_SHORT4N, {0, 0, 0xff, 0x7f, 0xff, 0x7f, 0xff, 0x7f}, 0xFF00FFFF},
        {D3DDTCAPS_USHORT2N, D3DDECLTYPE_USHORT2N, {0, 0, 0xff, 0xff}, 0xFF00FF00},
        {D3DDTCAPS_USHORT4N, D3DDECLTYPE_USHORT4N, {0xff, 0xff, 0, 0, 0xff, 0xff, 0xff, 0xff}, 0xFFFF00FF},
        {D3DDTCAPS_FLOAT16_2, D3DDECLTYPE_FLOAT16_2, {0x00, 0x3c, 0x00, 0x3c}, 0xFFFFFF00},
        {D3DDTCAPS_FLOAT16_4, D3DDECLTYPE_FLOAT16_4, {0, 0, 0, 0x3c, 0, 0, 0, 0x3c}, 0xFF00FF00},
    };
    ASSERT_EQ(device_->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE), D3D_OK);
    DWORD claimed = 0;
    for (const Type& t : types) {
        claimed |= t.cap;
        const UINT size = static_cast<UINT>(t.bytes.size());
        // The element under test always starts at byte 16, behind the four position floats, and is
        // the only thing that differs between the rows.
        const D3DVERTEXELEMENT9 elements[] = {
            {0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITIONT, 0},
            {0, 16, static_cast<BYTE>(t.type), D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
            D3DDECL_END()};
        Ref<IDirect3DVertexDeclaration9> declaration;
        ASSERT_EQ(device_->CreateVertexDeclaration(elements, declaration.out()), D3D_OK) << "type " << t.type;
        // The stride grows with the type: 16 + 4 = 20 bytes for the small types and 16 + 8 = 24
        // for the four-component 16-bit ones, so no padding is left between vertices.
        std::vector<std::byte> vertices(4 * (16 + size));
        const float corners[4][4] = {{0, 0, 0.5f, 1}, {8, 0, 0.5f, 1}, {8, 8, 0.5f, 1}, {0, 8, 0.5f, 1}};
        for (int i = 0; i < 4; ++i) {
            std::memcpy(vertices.data() + i * (16 + size), corners[i], 16);
            std::memcpy(vertices.data() + i * (16 + size) + 16, t.bytes.data(), size);
        }
        ASSERT_EQ(device_->SetVertexDeclaration(declaration.get()), D3D_OK);
        // The clear is grey because each expected channel is 0 or 255: a draw that leaves the
        // target untouched cannot pass for any of them.
        ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF808080, 1.0f, 0), D3D_OK);
        ASSERT_EQ(device_->BeginScene(), D3D_OK);
        ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, vertices.data(), 16 + size), D3D_OK);
        ASSERT_EQ(device_->EndScene(), D3D_OK);
        EXPECT_EQ(readBackBuffer(device_.get())[36] & 0xFFFFFF, t.argb & 0xFFFFFF) << "type " << t.type;
    }
    EXPECT_EQ(caps_.DeclTypes, claimed);
    expectNoLines();
    // The types left out are refused rather than read as nothing.
    for (D3DDECLTYPE type : {D3DDECLTYPE_UDEC3, D3DDECLTYPE_DEC3N}) {
        const D3DVERTEXELEMENT9 elements[] = {
            {0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITIONT, 0},
            {0, 16, static_cast<BYTE>(type), D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
            D3DDECL_END()};
        // Starts as a non-null value that is never followed, so the null checked below must have
        // been written by the refusing call.
        IDirect3DVertexDeclaration9* declaration = reinterpret_cast<IDirect3DVertexDeclaration9*>(1);
        EXPECT_EQ(device_->CreateVertexDeclaration(elements, &declaration), D3DERR_INVALIDCALL) << "type " << type;
        EXPECT_EQ(declaration, nullptr);
        expectOneLineFrom("IDirect3DDevice9::CreateVertexDeclaration");
    }
}

// Textures up to the maximum edge, in any aspect up to the maximum ratio, are
// made and sampled; one texel more is refused.
TEST_P(CapsAuditTest, TexturesReachTheMaximumSizeAndNoFurther) {
    // The rows are built from the caps, but the values are fixed here too, so a changed limit is
    // noticed rather than silently tested at another size.
    ASSERT_EQ(caps_.MaxTextureWidth, 4096u);
    ASSERT_EQ(caps_.MaxTextureHeight, 4096u);
    ASSERT_EQ(caps_.MaxTextureAspectRatio, 4096u);
    struct Size {
        UINT width, height;
        bool made;
    };
    // The two long strips are at the extreme aspect ratio in both directions, and the square is at
    // the limit of both edges at once, 64 MiB of texels. The last two are each one texel over on
    // one edge.
    const Size sizes[] = {{caps_.MaxTextureWidth, 1, true},
                          {1, caps_.MaxTextureHeight, true},
                          {caps_.MaxTextureWidth, caps_.MaxTextureHeight, true},
                          {caps_.MaxTextureWidth + 1, 1, false},
                          {1, caps_.MaxTextureHeight + 1, false}};
    for (const Size& s : sizes) {
        Ref<IDirect3DTexture9> texture;
        const HRESULT hr =
            device_->CreateTexture(s.width, s.height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, texture.out(), nullptr);
        if (!s.made) {
            // A refusal must be the invalid-call error and report its line; there is no texture to
            // sample afterwards, so the rest of the loop is left out.
            EXPECT_EQ(hr, D3DERR_INVALIDCALL) << s.width << "x" << s.height;
            expectOneLineFrom("IDirect3DDevice9::CreateTexture");
            continue;
        }
        ASSERT_EQ(hr, D3D_OK) << s.width << "x" << s.height;
        // The far corner texel is the one that shows.
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
        // Zeroes the whole level, padding included, so a read of any texel other than the far
        // corner gives black. The product is computed in size_t because the level is large.
        std::memset(locked.pBits, 0, static_cast<std::size_t>(locked.Pitch) * s.height);
        const std::uint32_t corner = 0xFF3080C0;
        // Last row, last texel: the row is found through the pitch and the column by four bytes a
        // texel.
        std::memcpy(static_cast<std::byte*>(locked.pBits) + (s.height - 1) * locked.Pitch + (s.width - 1) * 4, &corner,
                    4);
        ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
        ASSERT_EQ(device_->SetTexture(0, texture.get()), D3D_OK);
        device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        device_->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        device_->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        ASSERT_EQ(device_->SetFVF(kTexturedVertex), D3D_OK);
        // The centre of the last texel: for 4096 it is 1 - 0.5 / 4096, about 0.99988, and for an
        // edge of 1 it is 0.5. A sampler short of precision at this size would read the texel
        // before it.
        const float u = 1.0f - 0.5f / static_cast<float>(s.width), v = 1.0f - 0.5f / static_cast<float>(s.height);
        // All four corners carry the same coordinates, so the whole target shows one texel and
        // interpolation plays no part.
        const TexturedVertex quad[4] = {
            {0, 0, 0.5f, 1, 0, u, v}, {8, 0, 0.5f, 1, 0, u, v}, {8, 8, 0.5f, 1, 0, u, v}, {0, 8, 0.5f, 1, 0, u, v}};
        ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0), D3D_OK);
        ASSERT_EQ(device_->BeginScene(), D3D_OK);
        ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(TexturedVertex)), D3D_OK);
        ASSERT_EQ(device_->EndScene(), D3D_OK);
        EXPECT_EQ(readBackBuffer(device_.get())[27] & 0xFFFFFF, corner & 0xFFFFFF) << s.width << "x" << s.height;
        // Gives up the device's reference, so the texture is not kept alive by its binding while
        // the next size is made.
        ASSERT_EQ(device_->SetTexture(0, nullptr), D3D_OK);
    }
    expectNoLines();
}

// A strip of the most primitives a draw may have, its last triangle the only
// one with area, and the largest vertex index reached through 32-bit indices.
TEST_P(CapsAuditTest, TheLargestPrimitiveCountAndVertexIndexDraw) {
    // The primitive count is a count and the vertex index an index: the first may itself be drawn,
    // and the second needs a buffer with one vertex more.
    const UINT maxPrimitives = caps_.MaxPrimitiveCount, maxIndex = caps_.MaxVertexIndex;
    ASSERT_EQ(maxPrimitives, 0xFFFFFu);
    ASSERT_EQ(maxIndex, 0xFFFFFu);
    ASSERT_EQ(device_->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE), D3D_OK);
    ASSERT_EQ(device_->SetFVF(kColorVertex), D3D_OK);
    // A strip of n triangles takes n + 2 vertices. The extra one is for the refused draw, which
    // starts one vertex earlier and asks for one triangle more, so the array holds enough for it
    // as well.
    std::vector<ColorVertex> strip(maxPrimitives + 3, ColorVertex{0, 0, 0.5f, 1, 0xFFFF0000});
    // The last three corners together with one of the many at (0, 0) make the only two triangles
    // with area. They come last, so the target is filled only if the draw runs to its end.
    strip[maxPrimitives] = {8, 0, 0.5f, 1, 0xFFFF0000};
    strip[maxPrimitives + 1] = {0, 8, 0.5f, 1, 0xFFFF0000};
    strip[maxPrimitives + 2] = {8, 8, 0.5f, 1, 0xFFFF0000};
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device_->BeginScene(), D3D_OK);
    // The strip's triangles from vertex 1 on: maxPrimitives of them, the last two
    // with area, covering the target.
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, maxPrimitives, strip.data() + 1, sizeof(ColorVertex)),
              D3D_OK);
    // One more than the limit is refused with a line and inside the same scene, so the scene must
    // remain usable for EndScene.
    EXPECT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, maxPrimitives + 1, strip.data(), sizeof(ColorVertex)),
              D3DERR_INVALIDCALL);
    expectOneLineFrom("IDirect3DDevice9::DrawPrimitiveUP");
    ASSERT_EQ(device_->EndScene(), D3D_OK);
    // All 64 pixels are checked, because each of the two triangles fills only half of the target.
    for (std::uint32_t pixel : readBackBuffer(device_.get())) ASSERT_EQ(pixel & 0xFFFFFF, 0xFF0000u);

    // Indices run from 0, so reaching 0xFFFFF takes 0x100000 vertices, about 20 MiB at 20 bytes
    // each.
    const UINT vertexCount = maxIndex + 1;
    Ref<IDirect3DVertexBuffer9> vertices;
    Ref<IDirect3DIndexBuffer9> indices;
    ASSERT_EQ(device_->CreateVertexBuffer(vertexCount * sizeof(ColorVertex), 0, kColorVertex, D3DPOOL_MANAGED,
                                          vertices.out(), nullptr),
              D3D_OK);
    // 32-bit indices are needed here, since 16-bit ones end at 65535.
    ASSERT_EQ(device_->CreateIndexBuffer(6 * 4, 0, D3DFMT_INDEX32, D3DPOOL_MANAGED, indices.out(), nullptr), D3D_OK);
    void* data = nullptr;
    ASSERT_EQ(vertices->Lock(0, 0, &data, 0), D3D_OK);
    auto* v = static_cast<ColorVertex*>(data);
    // Only the last four vertices are written. The others keep whatever the buffer holds, which is
    // harmless as no index names them.
    v[maxIndex - 3] = {0, 0, 0.5f, 1, 0xFF0000FF};
    v[maxIndex - 2] = {8, 0, 0.5f, 1, 0xFF0000FF};
    v[maxIndex - 1] = {0, 8, 0.5f, 1, 0xFF0000FF};
    v[maxIndex] = {8, 8, 0.5f, 1, 0xFF0000FF};
    ASSERT_EQ(vertices->Unlock(), D3D_OK);
    ASSERT_EQ(indices->Lock(0, 0, &data, 0), D3D_OK);
    // Two clockwise triangles that share the side from (8, 0) to (0, 8), the second using the
    // largest index.
    const std::uint32_t list[6] = {maxIndex - 3, maxIndex - 2, maxIndex - 1, maxIndex - 2, maxIndex, maxIndex - 1};
    std::memcpy(data, list, sizeof list);
    ASSERT_EQ(indices->Unlock(), D3D_OK);
    ASSERT_EQ(device_->SetStreamSource(0, vertices.get(), 0, sizeof(ColorVertex)), D3D_OK);
    ASSERT_EQ(device_->SetIndices(indices.get()), D3D_OK);
    // There is no clear before this draw: the target is still red from the strip, so blue
    // everywhere proves that the indexed draw covered it.
    ASSERT_EQ(device_->BeginScene(), D3D_OK);
    // The smallest index used and a count of four describe just the written vertices, as the base
    // vertex is 0.
    ASSERT_EQ(device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, maxIndex - 3, 4, 0, 2), D3D_OK);
    ASSERT_EQ(device_->EndScene(), D3D_OK);
    for (std::uint32_t pixel : readBackBuffer(device_.get())) ASSERT_EQ(pixel & 0xFFFFFF, 0x0000FFu);
    expectNoLines();
}

// Pre-transformed float vertices drawn from buffers of every pool, again
// straight after a Present, with a dynamic default-pool texture refilled
// through a discarding lock between the frames.
TEST_P(CapsAuditTest, TransformedVerticesDrawFromEveryPoolBeforeAndAfterAPresent) {
    // These bits claim that a way of drawing works and have no state of their own to set, so they
    // are checked together and the draws below stand for all of them.
    for (DWORD cap : {D3DDEVCAPS_FLOATTLVERTEX, D3DDEVCAPS_EXECUTESYSTEMMEMORY, D3DDEVCAPS_EXECUTEVIDEOMEMORY,
                      D3DDEVCAPS_TLVERTEXSYSTEMMEMORY, D3DDEVCAPS_TLVERTEXVIDEOMEMORY, D3DDEVCAPS_TEXTUREVIDEOMEMORY,
                      D3DDEVCAPS_DRAWPRIMTLVERTEX, D3DDEVCAPS_CANRENDERAFTERFLIP}) {
        EXPECT_NE(caps_.DevCaps & cap, 0u) << std::hex << cap;
    }
    ASSERT_NE(caps_.Caps2 & D3DCAPS2_DYNAMICTEXTURES, 0u);
    Ref<IDirect3DTexture9> texture;
    ASSERT_EQ(
        device_->CreateTexture(1, 1, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, texture.out(), nullptr),
        D3D_OK);
    ASSERT_EQ(device_->SetTexture(0, texture.get()), D3D_OK);
    // Texture and vertex colour are multiplied, so each pixel depends on both the buffer's
    // vertices and the latest texel.
    ASSERT_EQ(device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE), D3D_OK);
    ASSERT_EQ(device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE), D3D_OK);
    ASSERT_EQ(device_->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE), D3D_OK);
    ASSERT_EQ(device_->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE), D3D_OK);
    ASSERT_EQ(device_->SetFVF(kTexturedVertex), D3D_OK);
    const D3DPOOL pools[] = {D3DPOOL_SYSTEMMEM, D3DPOOL_DEFAULT, D3DPOOL_MANAGED};
    // White leaves the vertex colour alone and cyan removes its red, so a frame that still used
    // the texel of the frame before would show at once.
    const std::uint32_t texels[] = {0xFFFFFFFF, 0xFF00FFFF};
    for (D3DPOOL pool : pools) {
        Ref<IDirect3DVertexBuffer9> buffer;
        // The buffer is promised to be write-only, and the test keeps to that: it is filled once
        // and then only drawn from.
        ASSERT_EQ(device_->CreateVertexBuffer(4 * sizeof(TexturedVertex), D3DUSAGE_WRITEONLY, kTexturedVertex, pool,
                                              buffer.out(), nullptr),
                  D3D_OK);
        const TexturedVertex quad[4] = {{0, 0, 0.5f, 1, 0xFFFF8040, 0.5f, 0.5f},
                                        {8, 0, 0.5f, 1, 0xFFFF8040, 0.5f, 0.5f},
                                        {8, 8, 0.5f, 1, 0xFFFF8040, 0.5f, 0.5f},
                                        {0, 8, 0.5f, 1, 0xFFFF8040, 0.5f, 0.5f}};
        void* data = nullptr;
        ASSERT_EQ(buffer->Lock(0, 0, &data, 0), D3D_OK);
        std::memcpy(data, quad, sizeof quad);
        ASSERT_EQ(buffer->Unlock(), D3D_OK);
        // Bound outside the inner loop, so the second frame draws from the binding made before the
        // first Present.
        ASSERT_EQ(device_->SetStreamSource(0, buffer.get(), 0, sizeof(TexturedVertex)), D3D_OK);
        for (std::uint32_t texel : texels) {
            D3DLOCKED_RECT locked{};
            // Discarding gives up the old contents, so all of the level has to be written again;
            // here that is a single texel.
            ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_DISCARD), D3D_OK);
            std::memcpy(locked.pBits, &texel, 4);
            ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
            ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
            ASSERT_EQ(device_->BeginScene(), D3D_OK);
            ASSERT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 2), D3D_OK);
            ASSERT_EQ(device_->EndScene(), D3D_OK);
            const std::vector<std::uint32_t> pixels = readBackBuffer(device_.get());
            // Texel channels are 0 or 255, so multiplying equals masking: 0xFF8040 with cyan gives
            // 0x008040. The first and the last pixel are read to see that the shape covers the
            // target.
            EXPECT_EQ(pixels[0] & 0xFFFFFF, 0xFF8040u & texel) << "pool " << pool;
            EXPECT_EQ(pixels[63] & 0xFFFFFF, 0xFF8040u & texel) << "pool " << pool;
            // Presented after the pixels are read, because the back buffer's contents need not
            // survive a Present.
            ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        }
    }
    expectNoLines();
}

// All eight stages combine in one draw, each reading its own texture through
// its own coordinate set: stage i adds 2^i / 255 of blue when its set points
// at the texel that holds it, and only the even sets do.
TEST_P(CapsAuditTest, EightStagesReadEightTexturesThroughEightCoordinateSets) {
    ASSERT_EQ(caps_.MaxTextureBlendStages, 8u);
    ASSERT_EQ(caps_.MaxSimultaneousTextures, 8u);
    ASSERT_EQ(caps_.FVFCaps & D3DFVFCAPS_TEXCOORDCOUNTMASK, 8u);
    // Eight pairs follow the colour in the order of their sets, which the TEX8 format expects: 16
    // + 4 + 64 = 84 bytes a vertex.
    struct Vertex {
        float x, y, z, rhw;
        D3DCOLOR color;
        float uv[8][2];
    };
    // Keeps the eight references for the whole test, while the stages are bound one after another.
    std::vector<Ref<IDirect3DTexture9>> textures(8);
    Vertex quad[4] = {{0, 0, 0.5f, 1, 0xFF000000, {}},
                      {8, 0, 0.5f, 1, 0xFF000000, {}},
                      {8, 8, 0.5f, 1, 0xFF000000, {}},
                      {0, 8, 0.5f, 1, 0xFF000000, {}}};
    ASSERT_EQ(device_->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE), D3D_OK);
    for (DWORD i = 0; i < 8; ++i) {
        *textures[i].out() = makeTexture(device_.get(), 2, 1, {0xFF000000, 0xFF000000u | (1u << i)});
        ASSERT_NE(textures[i].get(), nullptr);
        ASSERT_EQ(device_->SetTexture(i, textures[i].get()), D3D_OK);
        device_->SetSamplerState(i, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        device_->SetSamplerState(i, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        // Ties stage i to set i. If all stages read set 0, each would add its bit and blue would
        // be 0xFF.
        device_->SetTextureStageState(i, D3DTSS_TEXCOORDINDEX, i);
        // Stage 0 starts the sum with its texture alone, since adding the current colour would
        // bring in the vertex colour. Each later stage adds its texel to what has been gathered so
        // far.
        device_->SetTextureStageState(i, D3DTSS_COLOROP, i == 0 ? D3DTOP_SELECTARG1 : D3DTOP_ADD);
        device_->SetTextureStageState(i, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        device_->SetTextureStageState(i, D3DTSS_COLORARG2, D3DTA_CURRENT);
        device_->SetTextureStageState(i, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        device_->SetTextureStageState(i, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
        for (Vertex& v : quad) {
            // 0.75 lies in texel 1, which holds the stage's bit, and 0.25 in texel 0, which is
            // black.
            v.uv[i][0] = i % 2 == 0 ? 0.75f : 0.25f;
            v.uv[i][1] = 0.5f;
        }
    }
    expectNoLines();
    ASSERT_EQ(device_->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX8), D3D_OK);
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device_->BeginScene(), D3D_OK);
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(Vertex)), D3D_OK);
    ASSERT_EQ(device_->EndScene(), D3D_OK);
    // 1 + 4 + 16 + 64 = 85, or 0x55. Each stage has its own bit, so the result shows which stage
    // went wrong: a missing 0x10 points to stage 4.
    EXPECT_EQ(readBackBuffer(device_.get())[27] & 0xFFFFFF, 0x000055u);
    // A ninth stage does not exist (samplers beyond eight are the pixel programs').
    EXPECT_EQ(device_->SetTextureStageState(caps_.MaxTextureBlendStages, D3DTSS_COLOROP, D3DTOP_ADD),
              D3DERR_INVALIDCALL);
    expectOneLineFrom("IDirect3DDevice9::SetTextureStageState");
}

// Wrapped coordinates as far out as the repeat limit, on either side of zero,
// at w = 1 and at the largest w the caps admit, read the texels they name.
TEST_P(CapsAuditTest, CoordinatesToTheRepeatLimitAndTheLargestWSampleExactly) {
    // The repeat limit is an integer in the caps but used as a coordinate here, and 8192 is exact
    // as a float.
    const float repeat = static_cast<float>(caps_.MaxTextureRepeat);
    ASSERT_EQ(repeat, 8192.0f);
    ASSERT_EQ(caps_.MaxVertexW, 1e10f);
    // Two texels are enough: wrapping leaves only whether the texel number is even or odd, and an
    // error of one texel turns one into the other.
    const std::vector<std::uint32_t> texels = {0xFF104080, 0xFF80C020};
    Ref<IDirect3DTexture9> texture(makeTexture(device_.get(), 2, 1, texels));
    ASSERT_NE(texture.get(), nullptr);
    ASSERT_EQ(device_->SetTexture(0, texture.get()), D3D_OK);
    ASSERT_EQ(device_->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE), D3D_OK);
    ASSERT_EQ(device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1), D3D_OK);
    ASSERT_EQ(device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE), D3D_OK);
    ASSERT_EQ(device_->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT), D3D_OK);
    ASSERT_EQ(device_->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT), D3D_OK);
    ASSERT_EQ(device_->SetFVF(kTexturedVertex), D3D_OK);
    // u runs over four units ending at the limit, or starting at its negative:
    // pixel x reads texel floor(2u), of parity x.
    for (float u0 : {repeat - 4.0f, -repeat}) {
        // The corners share one rhw, so perspective must cancel out and give the same pixels for w
        // = 1 and w = 1e10. Interpolating u * rhw and dividing has to survive values near 1e-10
        // for that.
        for (float rhw : {1.0f, 1.0f / caps_.MaxVertexW}) {
            // From 8188, pixel 3 has u = 8188 + 3.5 / 2 = 8189.75 and reads texel 16379, which is
            // odd. From -8192 it has u = -8190.25 and reads texel -16381, also odd, provided the
            // wrap rounds down and not towards zero.
            const TexturedVertex quad[4] = {{-0.5f, -0.5f, 0.5f, rhw, 0, u0, 0.5f},
                                            {7.5f, -0.5f, 0.5f, rhw, 0, u0 + 4, 0.5f},
                                            {7.5f, 7.5f, 0.5f, rhw, 0, u0 + 4, 0.5f},
                                            {-0.5f, 7.5f, 0.5f, rhw, 0, u0, 0.5f}};
            ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
            ASSERT_EQ(device_->BeginScene(), D3D_OK);
            ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(TexturedVertex)), D3D_OK);
            ASSERT_EQ(device_->EndScene(), D3D_OK);
            // One row is enough, since v is the same everywhere and the texture is a single texel
            // high.
            const std::vector<std::uint32_t> pixels = readBackBuffer(device_.get());
            for (int x = 0; x < 8; ++x)
                EXPECT_EQ(pixels[8 * 3 + x] & 0xFFFFFF, texels[static_cast<std::size_t>(x % 2)] & 0xFFFFFF)
                    << "u from " << u0 << " rhw " << rhw << " pixel " << x;
        }
    }
    expectNoLines();
}

// Colour, alpha and specular are interpolated between the vertices; the
// specular is added to the stages' result when enabled.
TEST_P(CapsAuditTest, GouraudShadingInterpolatesColourAlphaAndSpecular) {
    for (DWORD cap : {D3DPSHADECAPS_COLORGOURAUDRGB, D3DPSHADECAPS_ALPHAGOURAUDBLEND, D3DPSHADECAPS_SPECULARGOURAUDRGB})
        EXPECT_NE(caps_.ShadeCaps & cap, 0u) << std::hex << cap;
    // The second colour follows the first, as the format with DIFFUSE and SPECULAR lays them out.
    struct Vertex {
        float x, y, z, rhw;
        D3DCOLOR diffuse, specular;
    };
    // Left edge black and transparent, right edge white and opaque; the specular
    // runs from nothing to full red.
    const Vertex quad[4] = {{-0.5f, -0.5f, 0.5f, 1, 0x00000000, 0x00000000},
                            {7.5f, -0.5f, 0.5f, 1, 0xFF404040, 0x00FF0000},
                            {7.5f, 7.5f, 0.5f, 1, 0xFF404040, 0x00FF0000},
                            {-0.5f, 7.5f, 0.5f, 1, 0x00000000, 0x00000000}};
    Ref<IDirect3DSurface9> target(bindAlphaTarget());
    ASSERT_EQ(device_->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD), D3D_OK);
    ASSERT_EQ(device_->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR), D3D_OK);
    // The first round shows the diffuse gradient alone and that specular stays out while disabled;
    // the second adds it to the same gradient.
    for (BOOL specular : {FALSE, TRUE}) {
        ASSERT_EQ(device_->SetRenderState(D3DRS_SPECULARENABLE, specular), D3D_OK);
        ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00000000, 1.0f, 0), D3D_OK);
        ASSERT_EQ(device_->BeginScene(), D3D_OK);
        ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(Vertex)), D3D_OK);
        ASSERT_EQ(device_->EndScene(), D3D_OK);
        const std::vector<std::uint32_t> pixels = readSurface(device_.get(), target.get());
        for (int x = 0; x < 8; ++x) {
            // The share of the way across at pixel x: the corners are moved by half a pixel, so x
            // = 3 gives 3.5 / 8 = 0.4375, hence alpha 111.6 and grey 28.
            const float t = (static_cast<float>(x) + 0.5f) / 8.0f, grey = t * 0x40 / 255.0f;
            // Specular adds to red only and leaves alpha alone. At x = 7, t is 0.9375, so red
            // would be 60 + 239 = 299 and is stored as 255.
            const Argb expected{t, specular ? grey + t : grey, grey, grey};
            EXPECT_TRUE(near(pixels[8 * 4 + x], expected)) << "pixel " << x << (specular ? " with specular" : "");
        }
    }
    expectNoLines();
}

// A vs_2_0 program at the model's limits: the last constant register, the
// last temporary, and a loop of 255 passes over a body of 250 instructions
// that all run (63,750 executed, within MaxVShaderInstructionsExecuted). The
// count lands exactly, so red is 0.5 only when every instruction ran.
TEST_P(CapsAuditTest, AVertexProgramUsesTheLastConstantTheLastTemporaryAndItsLongestRun) {
    // These are the figures the program text below relies on: 256 constants end at c255 and 12
    // temporaries at r11. Another limit would call for another program.
    ASSERT_EQ(caps_.VertexShaderVersion, static_cast<DWORD>(D3DVS_VERSION(2, 0)));
    ASSERT_EQ(caps_.MaxVertexShaderConst, 256u);
    ASSERT_EQ(caps_.VS20Caps.NumTemps, 12);
    ASSERT_GE(caps_.MaxVShaderInstructionsExecuted, 63750u);
    constexpr int kPasses = 255, kBody = 250;
    // The first component of i0 is the number of passes. r11 starts from c0.y, which is 0, and
    // each instruction of the body adds c0.x, which is 1, so red counts the instructions executed.
    std::string source = "vs_2_0\ndcl_position v0\ndefi i0, 255, 0, 1, 0\ndef c0, 1, 0, 0, 0\nmov r11, c0.y\nrep i0\n";
    // The body is written out 250 times rather than looped deeper, so the program is long in the
    // text as well as in the run.
    for (int i = 0; i < kBody; ++i) source += "add r11.x, r11.x, c0.x\n";
    source += "endrep\nadd r11, r11, c255\nmov oD0, r11\nmov oPos, v0\n";
    const platform::shader::AssembleResult assembled = platform::shader::assembleShader(source.c_str(), "long.asm");
    ASSERT_TRUE(assembled.success) << assembled.messages;
    Ref<IDirect3DVertexShader9> shader;
    ASSERT_EQ(device_->CreateVertexShader(assembled.tokens.data(), shader.out()), D3D_OK) << joinedLines();
    ASSERT_EQ(device_->SetVertexShader(shader.get()), D3D_OK);
    // c255 moves the count to 0.5 in red and gives green and blue.
    const float last[4] = {-(kPasses * kBody - 0.5f), 1.0f, 0.0f, 1.0f};
    // Register 255 is the last one; the same call one register further is refused and must leave
    // it as it was.
    ASSERT_EQ(device_->SetVertexShaderConstantF(caps_.MaxVertexShaderConst - 1, last, 1), D3D_OK);
    EXPECT_EQ(device_->SetVertexShaderConstantF(caps_.MaxVertexShaderConst, last, 1), D3DERR_INVALIDCALL);
    expectOneLineFrom("IDirect3DDevice9::SetVertexShaderConstantF");
    struct Vertex {
        float x, y, z;
    };
    // The program passes the position through without a transform, so the corners are in clip
    // space, where -1 to 1 covers the target with y upwards.
    const Vertex quad[4] = {{-1, 1, 0.5f}, {1, 1, 0.5f}, {1, -1, 0.5f}, {-1, -1, 0.5f}};
    ASSERT_EQ(device_->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE), D3D_OK);
    ASSERT_EQ(device_->SetFVF(D3DFVF_XYZ), D3D_OK);
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device_->BeginScene(), D3D_OK);
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(Vertex)), D3D_OK);
    ASSERT_EQ(device_->EndScene(), D3D_OK);
    // The count of 63750 plus -63749.5 leaves 0.5, stored as 0x80. One addition too few gives -0.5
    // and black, one too many 1.5 and full red. Both numbers are exact as floats.
    EXPECT_EQ(readBackBuffer(device_.get())[27] & 0xFFFFFF, 0x80FF00u);
    expectNoLines();
}

// Pixel programs at the limits the caps give: the last temporary and the
// last constant of ps_2_0, 64 arithmetic instructions (summing exactly to 0.5), and in ps_1_1 a value
// above 1 kept through the program (PixelShader1xMaxValue is a float's range).
TEST_P(CapsAuditTest, PixelProgramsReachTheirModelsLimits) {
    // The programs name r11 and the version in their text, so the limits are fixed here before
    // they are assembled.
    ASSERT_EQ(caps_.PixelShaderVersion, static_cast<DWORD>(D3DPS_VERSION(2, 0)));
    ASSERT_EQ(caps_.PS20Caps.NumTemps, 12);
    ASSERT_GE(caps_.PS20Caps.NumInstructionSlots, 96);
    ASSERT_EQ(caps_.PixelShader1xMaxValue, std::numeric_limits<float>::max());
    // The two moves and 62 additions make 64 instructions. The sum is 2 / 128 + 62 / 128 = 0.5,
    // and powers of two keep each step exact, so one addition missing would give 63 / 128, or
    // 0x7E.
    std::string longest = "ps_2_0\nmov r0, c2\n";
    for (int i = 0; i < 62; ++i) longest += "add r0, r0, c1\n";
    longest += "mov oC0, r0\n";
    struct Program {
        const char* what;
        std::string source;
        std::uint32_t rgb;
    };
    // In the first program c0 and c31 add up to 0.5, 0.5 and 1. The last doubles the vertex colour
    // and halves it again: red goes from 0.8 to 1.6 and back to 0.8, while a clamp at 1 in between
    // would leave 0x80.
    const Program programs[] = {
        {"r11 and c31", "ps_2_0\ndef c0, 0.25, 0.5, 1, 1\nmov r11, c0\nadd r11, r11, c31\nmov oC0, r11\n", 0x8080FF},
        {"64 arithmetic instructions", longest, 0x808080},
        {"ps_1_1 beyond 1", "ps_1_1\ndef c1, 0.5, 0.5, 0.5, 0.5\nadd r0, v0, v0\nmul r0, r0, c1\n", 0xCC6633},
    };
    const float c31[4] = {0.25f, 0.0f, 0.0f, 0.0f}, c1[4] = {1 / 128.0f, 1 / 128.0f, 1 / 128.0f, 1.0f},
                c2[4] = {1 / 64.0f, 1 / 64.0f, 1 / 64.0f, 0};
    // Set once, as constants outlast a change of program. The ps_1_1 program defines c1 in its own
    // text, and that definition takes the place of the value set here while it is bound.
    ASSERT_EQ(device_->SetPixelShaderConstantF(31, c31, 1), D3D_OK);
    ASSERT_EQ(device_->SetPixelShaderConstantF(1, c1, 1), D3D_OK);
    ASSERT_EQ(device_->SetPixelShaderConstantF(2, c2, 1), D3D_OK);
    ASSERT_EQ(device_->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE), D3D_OK);
    for (const Program& p : programs) {
        const platform::shader::AssembleResult assembled = platform::shader::assembleShader(p.source.c_str(), "p.asm");
        ASSERT_TRUE(assembled.success) << p.what << ": " << assembled.messages;
        Ref<IDirect3DPixelShader9> shader;
        ASSERT_EQ(device_->CreatePixelShader(assembled.tokens.data(), shader.out()), D3D_OK) << p.what << joinedLines();
        ASSERT_EQ(device_->SetPixelShader(shader.get()), D3D_OK);
        ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
        ASSERT_EQ(device_->BeginScene(), D3D_OK);
        // Only the ps_1_1 program reads this vertex colour; the other two take their result from
        // constants alone.
        drawRect(device_.get(), 0, 0, 8, 8, 0.5f, 0xFFCC6633);
        ASSERT_EQ(device_->EndScene(), D3D_OK);
        EXPECT_EQ(readBackBuffer(device_.get())[27] & 0xFFFFFF, p.rgb) << p.what;
    }
    // Takes the last program off the device before its final lines are checked, so that step is
    // covered as well.
    ASSERT_EQ(device_->SetPixelShader(nullptr), D3D_OK);
    expectNoLines();
}

// Runs the whole suite once for each device type. The name function gives HAL or REF in place of a
// number; such names must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Devices, CapsAuditTest, ::testing::Values(D3DDEVTYPE_HAL, D3DDEVTYPE_REF),
                         [](const ::testing::TestParamInfo<D3DDEVTYPE>& info) {
                             return info.param == D3DDEVTYPE_HAL ? std::string("HAL") : std::string("REF");
                         });

// The record a device reports is the one the Direct3D object reports for its
// adapter and type.
TEST_F(DeviceTest, TheDeviceReportsTheCapsOfItsTypeOnTheObject) {
    // The types are looped over here because this test uses the plain fixture and compares the
    // device with the object, which the parameterised tests do not.
    for (D3DDEVTYPE type : {D3DDEVTYPE_HAL, D3DDEVTYPE_REF}) {
        Ref<IDirect3DDevice9> device(createDevice(windowed(), type));
        ASSERT_NE(device.get(), nullptr);
        D3DCAPS9 fromDevice, fromObject;
        // The two records are filled with different bytes first, so a field or padding byte that
        // one of the calls leaves unwritten shows up in the comparison.
        std::memset(&fromDevice, 0xcd, sizeof fromDevice);
        std::memset(&fromObject, 0x5a, sizeof fromObject);
        ASSERT_EQ(device->GetDeviceCaps(&fromDevice), D3D_OK);
        ASSERT_EQ(d3d()->GetDeviceCaps(0, type, &fromObject), D3D_OK);
        EXPECT_EQ(fromDevice.DeviceType, type);
        // Compares the raw bytes, so each field counts, including those that no test above looks
        // at.
        EXPECT_EQ(std::memcmp(&fromDevice, &fromObject, sizeof fromDevice), 0) << "type " << type;
        EXPECT_EQ(device->GetDeviceCaps(nullptr), D3DERR_INVALIDCALL);
        expectOneLineFrom("IDirect3DDevice9::GetDeviceCaps");
    }
}

}  // namespace
}  // namespace d3d9_device_test

// Shaders the application hands the device as token streams: they draw
// what their instructions say, GetFunction gives the same tokens back, and
// a stream the device cannot take is refused with one debug line and
// nothing made.
#include <vector>

#include "device_fixture.h"
#include "platform/shader/shader_bytecode.h"

namespace d3d9_device_test {
namespace {

// Runs the assembler over the source and widens its tokens into DWORDs for the create calls. The
// check is non-fatal: when assembly fails, the messages are reported and whatever tokens exist are
// still returned. The caller must hold the returned vector for as long as it uses data().
std::vector<DWORD> tokensOf(const char* source) {
    const platform::shader::AssembleResult result = platform::shader::assembleShader(source, "test.asm");
    EXPECT_TRUE(result.success) << result.messages;
    return std::vector<DWORD>(result.tokens.begin(), result.tokens.end());
}

// Position as given, the vertex colour to COLOR0.
const char* const kPassVertex = R"(vs_2_0
dcl_position v0
dcl_color v1
mov oPos, v0
mov oD0, v1
)";

// Half the vertex colour plus c0, and pixels whose colour has red below c2.x killed.
const char* const kShadePixel = R"(ps_2_0
dcl v0
def c1, 0.5, 0.5, 0.5, 1
mul r0, v0, c1
add r0, r0, c0
sub r1, v0.x, c2.x
texkill r1
mov oC0, r0
)";

// Laid out to match D3DFVF_XYZ | D3DFVF_DIFFUSE: three floats, then one packed colour, 16 bytes in
// all. The draw calls pass its size as the stride, so member order and padding must stay in step
// with the FVF.
struct ColourVertex {
    float x, y, z;
    D3DCOLOR colour;
};

// Reads the first width pixels of one back buffer row as 0xRRGGBB. The top byte is masked off
// because an X8 format gives it no meaning. Both width and row must lie inside the surface, as
// neither is checked here.
std::vector<std::uint32_t> backBufferRow(IDirect3DDevice9* device, UINT width, UINT row) {
    Ref<IDirect3DSurface9> back, copy;
    EXPECT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.out()), D3D_OK);
    D3DSURFACE_DESC desc{};
    back->GetDesc(&desc);
    // GetRenderTargetData needs a system memory surface of the same size and format as its source,
    // so the copy is built from the back buffer's own description.
    EXPECT_EQ(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, copy.out(),
                                                  nullptr),
              D3D_OK);
    EXPECT_EQ(device->GetRenderTargetData(back.get(), copy.get()), D3D_OK);
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    std::vector<std::uint32_t> pixels;
    for (UINT x = 0; x < width; ++x)
        pixels.push_back(pixelAt(locked, static_cast<int>(x), static_cast<int>(row)) & 0xFFFFFF);
    copy->UnlockRect();
    return pixels;
}

TEST_F(DeviceTest, ShadersFromTokensDrawWhatTheirInstructionsSay) {
    // Both device types have to produce the same pixels, and each pass starts from a fresh device
    // with no state left over.
    for (D3DDEVTYPE type : {D3DDEVTYPE_HAL, D3DDEVTYPE_REF}) {
        Ref<IDirect3DDevice9> device(createDevice(windowed(8, 4, D3DFMT_X8R8G8B8, false), type));
        ASSERT_NE(device.get(), nullptr);
        const std::vector<DWORD> vertexTokens = tokensOf(kPassVertex);
        const std::vector<DWORD> pixelTokens = tokensOf(kShadePixel);
        Ref<IDirect3DVertexShader9> vertex;
        Ref<IDirect3DPixelShader9> pixel;
        ASSERT_EQ(device->CreateVertexShader(vertexTokens.data(), vertex.out()), D3D_OK) << joinedLines();
        ASSERT_EQ(device->CreatePixelShader(pixelTokens.data(), pixel.out()), D3D_OK) << joinedLines();
        ASSERT_EQ(device->SetVertexShader(vertex.get()), D3D_OK);
        ASSERT_EQ(device->SetPixelShader(pixel.get()), D3D_OK);
        ASSERT_EQ(device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE), D3D_OK);
        // With culling off, the winding of the fans cannot decide whether they appear.
        ASSERT_EQ(device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
        const float c0[4] = {0.0f, 0.25f, 0.0f, 0.0f};
        const float c2[4] = {0.5f, 0.0f, 0.0f, 0.0f};
        // Only c0 and c2 are set, since the shader's def supplies c1. Here c0 adds 0.25 green and
        // c2.x is the kill threshold: red 1 gives 1 - 0.5 = 0.5 and stays, red 0 gives -0.5 and is
        // killed.
        ASSERT_EQ(device->SetPixelShaderConstantF(0, c0, 1), D3D_OK);
        ASSERT_EQ(device->SetPixelShaderConstantF(2, c2, 1), D3D_OK);
        // Killed pixels keep this black. Had the blue half been drawn, it would read 0x004080
        // instead of 0.
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        // The left half red, the right half blue (whose red is 0: killed).
        const ColourVertex left[4] = {
            {-1, 1, 0.5f, 0xFFFF0000}, {0, 1, 0.5f, 0xFFFF0000}, {0, -1, 0.5f, 0xFFFF0000}, {-1, -1, 0.5f, 0xFFFF0000}};
        // The shared edge at x = 0 maps to screen x = 4 on the 8 pixel wide target. The top-left
        // fill rule gives that column to the right quad, so columns 0 to 3 are the left one's.
        const ColourVertex right[4] = {
            {0, 1, 0.5f, 0xFF0000FF}, {1, 1, 0.5f, 0xFF0000FF}, {1, -1, 0.5f, 0xFF0000FF}, {0, -1, 0.5f, 0xFF0000FF}};
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, left, sizeof(ColourVertex)), D3D_OK);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, right, sizeof(ColourVertex)), D3D_OK);
        ASSERT_EQ(device->EndScene(), D3D_OK);
        // Red 1 * 0.5 -> 127.5 rounds to 0x80, green 0 + 0.25 -> 63.75 rounds to 0x40.
        const std::vector<std::uint32_t> row = backBufferRow(device.get(), 8, 1);
        for (int x = 0; x < 8; ++x) EXPECT_EQ(row[static_cast<std::size_t>(x)], x < 4 ? 0x804000u : 0u) << x;
        expectNoLines();
    }
}

TEST_F(DeviceTest, GetFunctionHandsBackTheTokensGiven) {
    Ref<IDirect3DDevice9> device(createDevice(windowed(8, 4, D3DFMT_X8R8G8B8, false)));
    ASSERT_NE(device.get(), nullptr);
    std::vector<DWORD> tokens = tokensOf(kShadePixel);
    Ref<IDirect3DPixelShader9> pixel;
    ASSERT_EQ(device->CreatePixelShader(tokens.data(), pixel.out()), D3D_OK);
    // The device keeps its own copy.
    const std::vector<DWORD> given = tokens;
    // Wiping the caller's buffer after creation means a shader that had merely held on to the
    // pointer would hand back zeros and fail the comparison below.
    tokens.assign(tokens.size(), 0);
    UINT size = 0;
    // A null buffer asks only for the size, which is counted in bytes, not tokens.
    ASSERT_EQ(pixel->GetFunction(nullptr, &size), D3D_OK);
    EXPECT_EQ(size, given.size() * sizeof(DWORD));
    // Two spare DWORDs with a known fill make the buffer larger than the function. The call must
    // then lower room to the true size and leave the fill after the last token alone.
    std::vector<DWORD> back(given.size() + 2, 0xCDCDCDCDu);
    UINT room = static_cast<UINT>(back.size() * sizeof(DWORD));
    ASSERT_EQ(pixel->GetFunction(back.data(), &room), D3D_OK);
    EXPECT_EQ(room, size);
    EXPECT_EQ(std::vector<DWORD>(back.begin(), back.begin() + static_cast<std::ptrdiff_t>(given.size())), given);
    EXPECT_EQ(back[given.size()], 0xCDCDCDCDu) << "nothing written past the function";
    expectNoLines();

    // One DWORD too little room must be refused outright rather than answered with a shortened
    // function.
    UINT small = size - 4;
    EXPECT_EQ(pixel->GetFunction(back.data(), &small), D3DERR_INVALIDCALL);
    expectOneLineFrom("IDirect3DPixelShader9::GetFunction");
}

TEST_F(DeviceTest, StreamsTheDeviceCannotTakeAreRefused) {
    Ref<IDirect3DDevice9> device(createDevice(windowed(8, 4, D3DFMT_X8R8G8B8, false)));
    ASSERT_NE(device.get(), nullptr);
    struct Case {
        const char* what;
        std::vector<DWORD> tokens;
        bool pixel;
    };
    // Cases built with tokensOf are streams the assembler accepts, leaving the refusal to the
    // device. The others are written as raw tokens and reach the device without passing through
    // the assembler. The pixel flag picks the create call, so the first two cases cross a stream
    // with the wrong kind of shader.
    const Case cases[] = {
        {"a vertex stream for a pixel shader", tokensOf(kPassVertex), true},
        {"a pixel stream for a vertex shader", tokensOf(kShadePixel), false},
        {"a model above the caps", tokensOf("ps_3_0\nmov oC0, c0"), true},
        {"an unknown opcode", {D3DPS_VERSION(2, 0), 0x00000063, 0x0000FFFF}, true},
        {"a register out of range", {D3DPS_VERSION(2, 0), 0x02000001, 0x800F0800, 0xA0E40040, 0x0000FFFF}, true},
        {"a program that writes no colour", tokensOf("ps_2_0\nmov r0, c0"), true},
        {"no version", {0x12345678, 0x0000FFFF}, false},
    };
    for (const Case& c : cases) {
        if (c.pixel) {
            // Starting from a non-null dummy shows that the failed call itself clears the out
            // pointer. It is never dereferenced.
            IDirect3DPixelShader9* shader = reinterpret_cast<IDirect3DPixelShader9*>(1);
            EXPECT_EQ(device->CreatePixelShader(c.tokens.data(), &shader), D3DERR_INVALIDCALL) << c.what;
            EXPECT_EQ(shader, nullptr) << c.what;
            expectOneLineFrom("IDirect3DDevice9::CreatePixelShader");
        } else {
            IDirect3DVertexShader9* shader = reinterpret_cast<IDirect3DVertexShader9*>(1);
            EXPECT_EQ(device->CreateVertexShader(c.tokens.data(), &shader), D3DERR_INVALIDCALL) << c.what;
            EXPECT_EQ(shader, nullptr) << c.what;
            expectOneLineFrom("IDirect3DDevice9::CreateVertexShader");
        }
    }
    // A null stream takes the same path as a bad one: an invalid call and a single line.
    IDirect3DPixelShader9* shader = nullptr;
    EXPECT_EQ(device->CreatePixelShader(nullptr, &shader), D3DERR_INVALIDCALL);
    expectOneLineFrom("IDirect3DDevice9::CreatePixelShader");
    // A live shader holds a reference on its device, so one left behind by a refused call would
    // push the count above the 1 held by the Ref here.
    EXPECT_EQ(countOf(device.get()), 1u);  // nothing was made
}

}  // namespace
}  // namespace d3d9_device_test

// D3DXAssembleShader and D3DXCompileShader: the byte code they hand out, the
// located messages of what does not assemble or compile, and a compiled
// pixel shader drawing on the software device.
#include <cstring>
#include <string>
#include <vector>

#include "effect_test_support.h"
#include "tests/platform/d3d9/device_fixture.h"

namespace effect_test {
namespace {

using d3d9_device_test::Ref;

// Each test passes source text held in memory to a D3DX entry point and checks the result code
// together with the two buffers that come back. Good source must give the expected tokens, and in
// one case those tokens go on to a device whose rendered pixel is read back. Bad source must give
// no shader and a message naming the place or the cause. tokensOf needs a real buffer, so the
// tests assert success before calling it, while textOf also takes null.
std::vector<DWORD> tokensOf(ID3DXBuffer* buffer) {
    std::vector<DWORD> tokens(buffer->GetBufferSize() / sizeof(DWORD));
    std::memcpy(tokens.data(), buffer->GetBufferPointer(), tokens.size() * sizeof(DWORD));
    return tokens;
}

// Null gives an empty string, so this can be streamed into a failure message even when no error
// buffer came back. The text is read up to its first NUL.
std::string textOf(ID3DXBuffer* buffer) {
    return buffer != nullptr ? std::string(static_cast<const char*>(buffer->GetBufferPointer())) : std::string();
}

class ShaderFromSourceTest : public d3d9_device_test::DeviceTest {};

TEST_F(ShaderFromSourceTest, AssemblesIntoTheTokensOfTheListing) {
    const std::string source = "ps_2_0\nmov oC0, c0 // the colour\n";
    Ref<ID3DXBuffer> shader, errors;
    ASSERT_EQ(D3DXAssembleShader(source.data(), static_cast<UINT>(source.size()), nullptr, nullptr, 0, shader.out(),
                                 errors.out()),
              D3D_OK);
    EXPECT_EQ(errors.get(), nullptr);
    // Five tokens cover the version line and the one mov; the comment in the source adds none.
    const std::vector<DWORD> tokens = {0xFFFF0200, 0x02000001, 0x800F0800, 0xA0E40000, 0x0000FFFF};
    EXPECT_EQ(tokensOf(shader.get()), tokens);
}

TEST_F(ShaderFromSourceTest, WhatDoesNotAssembleComesBackLocated) {
    const std::string source = "ps_2_0\nmov oC0, c0\nmul r0, r1\n";
    Ref<ID3DXBuffer> shader, errors;
    EXPECT_EQ(D3DXAssembleShader(source.data(), static_cast<UINT>(source.size()), nullptr, nullptr, 0, shader.out(),
                                 errors.out()),
              D3DXERR_INVALIDDATA);
    EXPECT_EQ(shader.get(), nullptr);
    EXPECT_EQ(textOf(errors.get()), "shader.asm(3): error: 'mul' takes 3 operands, not 2\n");
    takeLines();
    // The null pair ends the list. Passing any macros is expected to be refused as an invalid
    // call, not reported as bad source.
    const D3DXMACRO macros[] = {{"X", "1"}, {nullptr, nullptr}};
    EXPECT_EQ(
        D3DXAssembleShader(source.data(), static_cast<UINT>(source.size()), macros, nullptr, 0, shader.out(), nullptr),
        D3DERR_INVALIDCALL);
    expectOneLineFrom("D3DXAssembleShader");
    EXPECT_EQ(D3DXAssembleShaderFromFileA("no/such/file.asm", nullptr, nullptr, 0, shader.out(), errors.out()),
              D3DXERR_INVALIDDATA);
    EXPECT_EQ(textOf(errors.get()), "no/such/file.asm: file not found");
}

TEST_F(ShaderFromSourceTest, ACompiledPixelShaderDrawsItsFunction) {
    // The parameter t goes unused, and tint is the only uniform, which puts it in c0.
    const std::string source = "float4 tint;\nfloat4 Shade(float2 t : TEXCOORD0) : COLOR0 { return tint * 0.5; }\n";
    Ref<ID3DXBuffer> shader, errors;
    ASSERT_EQ(D3DXCompileShader(source.data(), static_cast<UINT>(source.size()), nullptr, nullptr, "Shade", "ps_2_0", 0,
                                shader.out(), errors.out(), nullptr),
              D3D_OK)
        << textOf(errors.get());
    const std::vector<DWORD> tokens = tokensOf(shader.get());
    ASSERT_FALSE(tokens.empty());
    EXPECT_EQ(tokens.front(), D3DPS_VERSION(2, 0));
    // A comment with the constant table follows the version: "CTAB", then the name of c0.
    ASSERT_GT(tokens.size(), 2u);
    // The low half of a comment token marks it as a comment, and the high half holds its length in
    // DWORDs.
    EXPECT_EQ(tokens[1] & 0xFFFFu, 0xFFFEu);
    EXPECT_EQ(tokens[2], 0x42415443u);
    // The length counts the CTAB token too, hence the minus one: a length of 20 leaves 19 DWORDs,
    // or 76 bytes, from tokens[3] on.
    const std::string table(reinterpret_cast<const char*>(&tokens[3]), ((tokens[1] >> 16) - 1) * sizeof(DWORD));
    // The NUL is part of the search, so a longer name such as "tinted" would not match.
    EXPECT_NE(table.find(std::string("tint") + '\0'), std::string::npos);

    Ref<IDirect3DDevice9> device(createDevice(windowed(8, 4, D3DFMT_X8R8G8B8, false)));
    ASSERT_NE(device.get(), nullptr);
    Ref<IDirect3DPixelShader9> pixel;
    ASSERT_EQ(device->CreatePixelShader(tokens.data(), pixel.out()), D3D_OK) << joinedLines();
    ASSERT_EQ(device->SetPixelShader(pixel.get()), D3D_OK);
    const float tint[4] = {1.0f, 0.5f, 0.0f, 1.0f};  // the first uniform is c0
    ASSERT_EQ(device->SetPixelShaderConstantF(0, tint, 1), D3D_OK);
    // Without culling, the winding of the quad cannot decide whether it appears.
    ASSERT_EQ(device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
    ASSERT_EQ(device->SetFVF(D3DFVF_XYZ), D3D_OK);
    // Cleared to black, so a draw that did nothing cannot pass the colour check below.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    // No transforms are set, so the default identity matrices leave these corners at the edges of
    // clip space and the fan covers the whole target.
    const float quad[4][3] = {{-1, 1, 0.5f}, {1, 1, 0.5f}, {1, -1, 0.5f}, {-1, -1, 0.5f}};
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof quad[0]), D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    Ref<IDirect3DSurface9> back, copy;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.out()), D3D_OK);
    // GetRenderTargetData needs a system memory surface of the same size and format as the back
    // buffer.
    ASSERT_EQ(device->CreateOffscreenPlainSurface(8, 4, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, copy.out(), nullptr),
              D3D_OK);
    ASSERT_EQ(device->GetRenderTargetData(back.get(), copy.get()), D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    // 0.5, 0.25, 0 -> 127.5, 63.75, 0 rounded to nearest.
    EXPECT_EQ(d3d9_device_test::pixelAt(locked, 3, 2) & 0xFFFFFF, 0x804000u);
    copy->UnlockRect();
    expectNoLines();
}

TEST_F(ShaderFromSourceTest, WhatDoesNotCompileComesBackLocated) {
    const std::string source = "float4 Shade() : COLOR0 { return undefinedName; }\n";
    Ref<ID3DXBuffer> shader, errors;
    EXPECT_EQ(D3DXCompileShader(source.data(), static_cast<UINT>(source.size()), nullptr, nullptr, "Shade", "ps_2_0", 0,
                                shader.out(), errors.out(), nullptr),
              D3DXERR_INVALIDDATA);
    EXPECT_EQ(shader.get(), nullptr);
    // rfind from position 0 tests for a prefix: file and line are fixed, while column and wording
    // stay open.
    EXPECT_EQ(textOf(errors.get()).rfind("shader.fx(1,", 0), 0u) << textOf(errors.get());
    takeLines();
    // An operation byte code lacks is said so.
    const std::string tangent = "float4 Shade(float4 t : TEXCOORD0) : COLOR0 { return tan(t); }\n";
    EXPECT_EQ(D3DXCompileShader(tangent.data(), static_cast<UINT>(tangent.size()), nullptr, nullptr, "Shade", "ps_2_0",
                                0, shader.out(), errors.out(), nullptr),
              D3DXERR_INVALIDDATA);
    EXPECT_EQ(textOf(errors.get()),
              "shader.fx: error: 'Shade' as ps_2_0: 'tan' has no instruction sequence in byte code\n");
    takeLines();
    LPD3DXCONSTANTTABLE table = nullptr;
    // The source is fine here; asking for a constant table is what gets the call refused.
    const std::string fine = "float4 Shade() : COLOR0 { return 1; }\n";
    EXPECT_EQ(D3DXCompileShader(fine.data(), static_cast<UINT>(fine.size()), nullptr, nullptr, "Shade", "ps_2_0", 0,
                                shader.out(), nullptr, &table),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(table, nullptr);
    expectOneLineFrom("D3DXCompileShader");
}

}  // namespace
}  // namespace effect_test

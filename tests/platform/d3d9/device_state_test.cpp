// Device state: the platform's defaults, setters and getters with their
// checks, the viewport that follows the render target, and state blocks
// (recorded, captured, applied; typed blocks).
#include <cstring>

#include "device_fixture.h"

namespace d3d9_device_test {
namespace {

// Render states travel as DWORDs, so a float state such as D3DRS_FOGEND is passed as its bit
// pattern, not as a converted integer: 1.0f becomes 0x3F800000, where a cast would give 1. Copying
// the bytes avoids reading a float through a DWORD pointer, which the language leaves undefined.
DWORD bitsOf(float value) {
    DWORD bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Pairs a render state with the value a getter must return. The defaults test uses it for a fresh
// device, and the recorded block test uses it for the values expected after Apply.
struct StateDefault {
    D3DRENDERSTATETYPE state;
    DWORD value;
};

TEST_F(DeviceTest, RenderStatesStartAtThePlatformDefaults) {
    Ref<IDirect3DDevice9> device(createDevice());
    ASSERT_NE(device.get(), nullptr);
    const StateDefault defaults[] = {
        {D3DRS_ZENABLE, D3DZB_TRUE},  // the device has an automatic depth buffer
        {D3DRS_ZWRITEENABLE, TRUE},
        {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
        {D3DRS_CULLMODE, D3DCULL_CCW},
        {D3DRS_ALPHABLENDENABLE, FALSE},
        {D3DRS_SRCBLEND, D3DBLEND_ONE},
        {D3DRS_DESTBLEND, D3DBLEND_ZERO},
        {D3DRS_BLENDOP, D3DBLENDOP_ADD},
        {D3DRS_ALPHATESTENABLE, FALSE},
        {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS},
        {D3DRS_ALPHAREF, 0},
        {D3DRS_COLORWRITEENABLE, 0xF},
        {D3DRS_LIGHTING, TRUE},
        {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
        {D3DRS_FILLMODE, D3DFILL_SOLID},
        {D3DRS_DITHERENABLE, FALSE},
        {D3DRS_SPECULARENABLE, FALSE},
        {D3DRS_AMBIENT, 0},
        {D3DRS_TEXTUREFACTOR, 0xFFFFFFFF},
        {D3DRS_STENCILENABLE, FALSE},
        {D3DRS_STENCILMASK, 0xFFFFFFFF},
        {D3DRS_FOGENABLE, FALSE},
        {D3DRS_FOGEND, bitsOf(1.0f)},
        {D3DRS_CLIPPING, TRUE},
        {D3DRS_POINTSIZE, bitsOf(1.0f)},
        {D3DRS_MULTISAMPLEANTIALIAS, TRUE},
        {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1},
        {D3DRS_SPECULARMATERIALSOURCE, D3DMCS_COLOR2},
        {D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL},
        {D3DRS_BLENDFACTOR, 0xFFFFFFFF},
    };
    for (const StateDefault& d : defaults) {
        // The filler matches no value in the table, so a getter that returns D3D_OK without
        // writing its result still fails the comparison.
        DWORD value = 0xDEADBEEF;
        // A failed getter ends the test, since its value means nothing. A wrong value below only
        // counts as a failure, so one run lists all defaults that differ.
        ASSERT_EQ(device->GetRenderState(d.state, &value), D3D_OK) << d.state;
        EXPECT_EQ(value, d.value) << "render state " << d.state;
    }
    // Valid calls must not be reported. The refused calls in the other tests each leave one line
    // that begins with the function's name.
    expectNoLines();
}

TEST_F(DeviceTest, ZEnableIsOffWithoutAnAutomaticDepthBuffer) {
    // The last argument turns the automatic depth buffer off. The Z default depends on it: with
    // the buffer the same state starts at D3DZB_TRUE.
    Ref<IDirect3DDevice9> device(createDevice(windowed(kClientWidth, kClientHeight, D3DFMT_X8R8G8B8, false)));
    ASSERT_NE(device.get(), nullptr);
    // 7 is none of the D3DZB values, so D3DZB_FALSE can only come from the getter.
    DWORD value = 7;
    ASSERT_EQ(device->GetRenderState(D3DRS_ZENABLE, &value), D3D_OK);
    EXPECT_EQ(value, static_cast<DWORD>(D3DZB_FALSE));
}

TEST_F(DeviceTest, StagesSamplersTransformsViewportAndMaterialStartAtTheDefaults) {
    Ref<IDirect3DDevice9> device(createDevice());
    ASSERT_NE(device.get(), nullptr);
    // Stage 0 and stage 1 need separate columns because their defaults differ: stage 0 has working
    // operations while stage 1 starts disabled, which ends the cascade after the first stage. The
    // coordinate index also follows the stage number.
    struct StageDefault {
        D3DTEXTURESTAGESTATETYPE type;
        DWORD stage0, stage1;
    };
    const StageDefault stages[] = {
        {D3DTSS_COLOROP, D3DTOP_MODULATE, D3DTOP_DISABLE},
        {D3DTSS_ALPHAOP, D3DTOP_SELECTARG1, D3DTOP_DISABLE},
        {D3DTSS_COLORARG1, D3DTA_TEXTURE, D3DTA_TEXTURE},
        {D3DTSS_COLORARG2, D3DTA_CURRENT, D3DTA_CURRENT},
        {D3DTSS_ALPHAARG1, D3DTA_TEXTURE, D3DTA_TEXTURE},
        {D3DTSS_ALPHAARG2, D3DTA_CURRENT, D3DTA_CURRENT},
        {D3DTSS_TEXCOORDINDEX, 0, 1},
        {D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE, D3DTTFF_DISABLE},
    };
    for (const StageDefault& d : stages) {
        DWORD value = 0xDEADBEEF;
        ASSERT_EQ(device->GetTextureStageState(0, d.type, &value), D3D_OK);
        EXPECT_EQ(value, d.stage0) << "stage 0 state " << d.type;
        ASSERT_EQ(device->GetTextureStageState(1, d.type, &value), D3D_OK);
        EXPECT_EQ(value, d.stage1) << "stage 1 state " << d.type;
    }
    // Stage 7 is the last one; the setter test shows stage 8 refused. Its coordinate index
    // defaults to its own number, and starting from 0 shows that the getter wrote the 7.
    DWORD index = 0;
    ASSERT_EQ(device->GetTextureStageState(7, D3DTSS_TEXCOORDINDEX, &index), D3D_OK);
    EXPECT_EQ(index, 7u);

    struct SamplerDefault {
        D3DSAMPLERSTATETYPE type;
        DWORD value;
    };
    const SamplerDefault samplers[] = {
        {D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP}, {D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP},
        {D3DSAMP_ADDRESSW, D3DTADDRESS_WRAP}, {D3DSAMP_MAGFILTER, D3DTEXF_POINT},
        {D3DSAMP_MINFILTER, D3DTEXF_POINT},   {D3DSAMP_MIPFILTER, D3DTEXF_NONE},
        {D3DSAMP_MAXANISOTROPY, 1},
    };
    // The first and last pixel samplers stand for the range between them; sampler 16 is refused in
    // the setter test.
    for (DWORD sampler : {0u, 15u}) {
        for (const SamplerDefault& d : samplers) {
            DWORD value = 0xDEADBEEF;
            ASSERT_EQ(device->GetSamplerState(sampler, d.type, &value), D3D_OK);
            EXPECT_EQ(value, d.value) << "sampler " << sampler << " state " << d.type;
        }
    }

    // Each transform must start as the identity. The matrix is zeroed first, so a getter that
    // writes nothing fails on the diagonal, where 1 is expected.
    for (D3DTRANSFORMSTATETYPE type : {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION, D3DTS_TEXTURE3}) {
        D3DMATRIX m{};
        ASSERT_EQ(device->GetTransform(type, &m), D3D_OK);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) EXPECT_EQ(m.m[r][c], r == c ? 1.0f : 0.0f) << type << " " << r << c;
    }
    D3DVIEWPORT9 viewport{};
    ASSERT_EQ(device->GetViewport(&viewport), D3D_OK);
    EXPECT_EQ(viewport.X, 0u);
    EXPECT_EQ(viewport.Width, static_cast<DWORD>(kClientWidth));
    EXPECT_EQ(viewport.Height, static_cast<DWORD>(kClientHeight));
    EXPECT_EQ(viewport.MinZ, 0.0f);
    EXPECT_EQ(viewport.MaxZ, 1.0f);
    D3DMATERIAL9 material;
    // Filling with 0xFF makes a field the getter skipped differ from zero. The byte comparison
    // below works because the structure consists of floats alone, with no padding; it would also
    // tell -0.0f from 0.0f.
    std::memset(&material, 0xFF, sizeof material);
    ASSERT_EQ(device->GetMaterial(&material), D3D_OK);
    const D3DMATERIAL9 zero{};
    EXPECT_EQ(std::memcmp(&material, &zero, sizeof zero), 0);
    expectNoLines();
}

TEST_F(DeviceTest, SettersRejectStatesAndValuesThatDoNotExist) {
    Ref<IDirect3DDevice9> device(createDevice());
    ASSERT_NE(device.get(), nullptr);
    // The name is the one the reported line must carry. The call is a plain function pointer, so
    // the lambdas in the table cannot capture anything and must build their arguments themselves.
    struct Case {
        const char* function;
        HRESULT (*call)(IDirect3DDevice9*);
    };
    const Case cases[] = {
        {"IDirect3DDevice9::SetRenderState",
         [](IDirect3DDevice9* d) { return d->SetRenderState(D3DRENDERSTATETYPE(3), 0); }},
        {"IDirect3DDevice9::SetRenderState", [](IDirect3DDevice9* d) { return d->SetRenderState(D3DRS_CULLMODE, 0); }},
        {"IDirect3DDevice9::SetRenderState", [](IDirect3DDevice9* d) { return d->SetRenderState(D3DRS_ZFUNC, 9); }},
        {"IDirect3DDevice9::SetRenderState", [](IDirect3DDevice9* d) { return d->SetRenderState(D3DRS_SRCBLEND, 16); }},
        {"IDirect3DDevice9::SetRenderState",
         [](IDirect3DDevice9* d) { return d->SetRenderState(D3DRS_COLORWRITEENABLE, 0x10); }},
        {"IDirect3DDevice9::SetTextureStageState",
         [](IDirect3DDevice9* d) { return d->SetTextureStageState(8, D3DTSS_COLOROP, D3DTOP_DISABLE); }},
        {"IDirect3DDevice9::SetTextureStageState",
         [](IDirect3DDevice9* d) { return d->SetTextureStageState(0, D3DTSS_COLOROP, 0); }},
        {"IDirect3DDevice9::SetTextureStageState",
         [](IDirect3DDevice9* d) { return d->SetTextureStageState(0, D3DTSS_COLORARG1, 0x7); }},
        {"IDirect3DDevice9::SetSamplerState",
         [](IDirect3DDevice9* d) { return d->SetSamplerState(16, D3DSAMP_MINFILTER, D3DTEXF_POINT); }},
        {"IDirect3DDevice9::SetSamplerState",
         [](IDirect3DDevice9* d) { return d->SetSamplerState(0, D3DSAMP_ADDRESSU, 0); }},
        {"IDirect3DDevice9::SetSamplerState",
         [](IDirect3DDevice9* d) { return d->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_ANISOTROPIC); }},
        {"IDirect3DDevice9::SetTransform", [](IDirect3DDevice9* d) { return d->SetTransform(D3DTS_VIEW, nullptr); }},
        {"IDirect3DDevice9::SetTransform",
         [](IDirect3DDevice9* d) {
             // The matrix is valid, so the type is the only reason to refuse. 4 falls in the gap
             // between D3DTS_PROJECTION (3) and D3DTS_TEXTURE0 (16).
             D3DMATRIX m{};
             return d->SetTransform(D3DTRANSFORMSTATETYPE(4), &m);
         }},
        {"IDirect3DDevice9::SetViewport",
         [](IDirect3DDevice9* d) {
             D3DVIEWPORT9 v{32, 0, 33, 10, 0.0f, 1.0f};  // one column past the 64-pixel target
             return d->SetViewport(&v);
         }},
        {"IDirect3DDevice9::SetViewport",
         [](IDirect3DDevice9* d) {
             // The small rectangle at the origin leaves the depth range as the fault: MaxZ of 2
             // lies beyond 1.
             D3DVIEWPORT9 v{0, 0, 8, 8, 0.0f, 2.0f};
             return d->SetViewport(&v);
         }},
        {"IDirect3DDevice9::SetFVF", [](IDirect3DDevice9* d) { return d->SetFVF(D3DFVF_TEX2); }},
        {"IDirect3DDevice9::SetVertexShaderConstantF",
         [](IDirect3DDevice9* d) {
             // Two registers starting at 255 would end at 256, one past the last vertex constant.
             // The array really holds eight floats, so the register range is at fault and not the
             // memory behind the pointer.
             const float v[8] = {};
             return d->SetVertexShaderConstantF(255, v, 2);
         }},
        {"IDirect3DDevice9::SetPixelShaderConstantF",
         [](IDirect3DDevice9* d) {
             // The pixel constants end at register 223, so a single register at 224 is already
             // outside. The constants test writes 222 and 223 successfully.
             const float v[4] = {};
             return d->SetPixelShaderConstantF(224, v, 1);
         }},
        {"IDirect3DDevice9::SetStreamSource", [](IDirect3DDevice9* d) { return d->SetStreamSource(4, nullptr, 0, 0); }},
        {"IDirect3DDevice9::SetRenderTarget", [](IDirect3DDevice9* d) { return d->SetRenderTarget(0, nullptr); }},
        {"IDirect3DDevice9::SetRenderTarget", [](IDirect3DDevice9* d) { return d->SetRenderTarget(1, nullptr); }},
        {"IDirect3DDevice9::GetRenderState",
         [](IDirect3DDevice9* d) { return d->GetRenderState(D3DRS_ZENABLE, nullptr); }},
    };
    // The line is checked right after its own call, so a call that reports nothing, or reports
    // twice, is tied to the case that caused it.
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(device.get()), D3DERR_INVALIDCALL) << c.function;
        expectOneLineFrom(c.function);
    }
    // One of the cases tried to set the cull mode to 0, which is not a D3DCULL value. Starting
    // from 0 here also shows that the getter delivered the old mode.
    DWORD cull = 0;
    ASSERT_EQ(device->GetRenderState(D3DRS_CULLMODE, &cull), D3D_OK);
    EXPECT_EQ(cull, static_cast<DWORD>(D3DCULL_CCW));  // the failed call changed nothing
}

TEST_F(DeviceTest, ShaderConstantsAreKeptPerRegister) {
    Ref<IDirect3DDevice9> device(createDevice());
    ASSERT_NE(device.get(), nullptr);
    const float values[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Two registers from 254 fill 254 and 255, the last ones there are, so this is the largest
    // start that a count of two allows.
    ASSERT_EQ(device->SetVertexShaderConstantF(254, values, 2), D3D_OK);
    // The pixel file is shorter: 222 and 223 are its last two registers.
    ASSERT_EQ(device->SetPixelShaderConstantF(222, values, 2), D3D_OK);
    float back[12] = {};
    // Reading begins one register before the written ones. Register 253 must still hold four
    // zeros, and 1 to 4 must land in 254 and 5 to 8 in 255, so a start that is off by one register
    // shows up as shifted values.
    ASSERT_EQ(device->GetVertexShaderConstantF(253, back, 3), D3D_OK);
    const float expected[12] = {0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(std::memcmp(back, expected, sizeof back), 0);
    ASSERT_EQ(device->GetPixelShaderConstantF(221, back, 3), D3D_OK);
    EXPECT_EQ(std::memcmp(back, expected, sizeof back), 0);
}

TEST_F(DeviceTest, SetRenderTargetFitsTheViewportToTheNewTarget) {
    Ref<IDirect3DDevice9> device(createDevice());
    ASSERT_NE(device.get(), nullptr);
    Ref<IDirect3DTexture9> texture;
    ASSERT_EQ(device->CreateTexture(16, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, texture.out(),
                                    nullptr),
              D3D_OK);
    Ref<IDirect3DSurface9> surface;
    ASSERT_EQ(texture->GetSurfaceLevel(0, surface.out()), D3D_OK);
    // This fits the first target but not the 16 by 8 one, since 3 + 20 is more than 8 rows. Its
    // depth range is unusual too, so the test sees whether SetRenderTarget replaces all six fields
    // or just the size.
    D3DVIEWPORT9 small{2, 3, 10, 20, 0.25f, 0.5f};
    ASSERT_EQ(device->SetViewport(&small), D3D_OK);
    Ref<IDirect3DSurface9> old;
    // The reference to the first target is held so that it can be bound again at the end of the
    // test.
    ASSERT_EQ(device->GetRenderTarget(0, old.out()), D3D_OK);

    ASSERT_EQ(device->SetRenderTarget(0, surface.get()), D3D_OK);
    D3DVIEWPORT9 viewport{};
    ASSERT_EQ(device->GetViewport(&viewport), D3D_OK);
    EXPECT_EQ(viewport.X, 0u);
    EXPECT_EQ(viewport.Y, 0u);
    EXPECT_EQ(viewport.Width, 16u);
    EXPECT_EQ(viewport.Height, 8u);
    EXPECT_EQ(viewport.MinZ, 0.0f);
    EXPECT_EQ(viewport.MaxZ, 1.0f);
    Ref<IDirect3DSurface9> current;
    ASSERT_EQ(device->GetRenderTarget(0, current.out()), D3D_OK);
    // The getter must hand back the very surface that was set, not another object describing the
    // same pixels.
    EXPECT_EQ(current.get(), surface.get());

    // Unlike render target 0, which the setter test shows cannot be null, the depth surface may be
    // removed.
    ASSERT_EQ(device->SetDepthStencilSurface(nullptr), D3D_OK);
    // Starting from a non-null pointer shows that the getter clears it on failure. It is a plain
    // pointer that owns no reference, so overwriting it leaks nothing.
    IDirect3DSurface9* none = surface.get();
    // Having no depth surface is an answer and not a misuse: the call returns an error code, yet
    // the check for reported lines at the end must still pass.
    EXPECT_EQ(device->GetDepthStencilSurface(&none), D3DERR_NOTFOUND);
    EXPECT_EQ(none, nullptr);
    // Binding the first target again fits the viewport again; the width must grow back from 16 to
    // the client width.
    ASSERT_EQ(device->SetRenderTarget(0, old.get()), D3D_OK);
    ASSERT_EQ(device->GetViewport(&viewport), D3D_OK);
    EXPECT_EQ(viewport.Width, static_cast<DWORD>(kClientWidth));
    expectNoLines();
}

TEST_F(DeviceTest, RecordedStateBlocksHoldExactlyTheStatesSetAndLeaveTheDeviceAlone) {
    Ref<IDirect3DDevice9> device(createDevice());
    ASSERT_NE(device.get(), nullptr);
    // The filter is moved off its default before recording. D3DTEXF_POINT is both the default and
    // the value recorded below, so without this step neither a leak during recording nor the
    // effect of Apply could be seen.
    ASSERT_EQ(device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR), D3D_OK);
    // From here until EndStateBlock the setters write into the block being recorded and not into
    // the device.
    ASSERT_EQ(device->BeginStateBlock(), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA), D3D_OK);
    ASSERT_EQ(device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT), D3D_OK);
    // A second Begin is refused but must not end or clear the recording in progress: EndStateBlock
    // below still succeeds, and the block holds the three states set before this call.
    EXPECT_EQ(device->BeginStateBlock(), D3DERR_INVALIDCALL);
    expectOneLineFrom("IDirect3DDevice9::BeginStateBlock");
    Ref<IDirect3DStateBlock9> block;
    ASSERT_EQ(device->EndStateBlock(block.out()), D3D_OK);

    // Recording did not change the device.
    DWORD value = 0;
    // The getter reads the device's own value even though TRUE was set while recording.
    ASSERT_EQ(device->GetRenderState(D3DRS_ALPHABLENDENABLE, &value), D3D_OK);
    EXPECT_EQ(value, static_cast<DWORD>(FALSE));
    ASSERT_EQ(device->GetSamplerState(0, D3DSAMP_MINFILTER, &value), D3D_OK);
    EXPECT_EQ(value, static_cast<DWORD>(D3DTEXF_LINEAR));

    // Changed after the recording and absent from it. A block that had taken all states would put
    // D3DCULL_CCW back on Apply.
    ASSERT_EQ(device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
    ASSERT_EQ(block->Apply(), D3D_OK);
    const StateDefault applied[] = {
        {D3DRS_ALPHABLENDENABLE, TRUE},
        {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
        {D3DRS_CULLMODE, D3DCULL_NONE},  // not recorded: left as it was
    };
    for (const StateDefault& d : applied) {
        ASSERT_EQ(device->GetRenderState(d.state, &value), D3D_OK);
        EXPECT_EQ(value, d.value) << d.state;
    }
    ASSERT_EQ(device->GetSamplerState(0, D3DSAMP_MINFILTER, &value), D3D_OK);
    EXPECT_EQ(value, static_cast<DWORD>(D3DTEXF_POINT));
    // With no recording open EndStateBlock fails and must null its output. The pointer starts at a
    // live block so that the clearing is visible, and it owns no reference.
    IDirect3DStateBlock9* none = block.get();
    EXPECT_EQ(device->EndStateBlock(&none), D3DERR_INVALIDCALL);
    EXPECT_EQ(none, nullptr);
    expectOneLineFrom("IDirect3DDevice9::EndStateBlock");
}

TEST_F(DeviceTest, CaptureRefreshesOnlyTheRecordedStatesSoApplyRestoresTheCallersValues) {
    Ref<IDirect3DDevice9> device(createDevice());
    ASSERT_NE(device.get(), nullptr);
    // Two different textures let the checks tell whose binding is active after each Apply.
    Ref<IDirect3DTexture9> glyphs;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A4R4G4B4, D3DPOOL_MANAGED, glyphs.out(), nullptr), D3D_OK);
    Ref<IDirect3DTexture9> scene;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, scene.out(), nullptr), D3D_OK);

    // The texture font's pattern: a saving block and a setting block with the same states.
    Ref<IDirect3DStateBlock9> saved, text;
    // Both blocks record the same three states, because what a block records decides what Capture
    // and Apply touch later. A state missing from the saving block would stay changed after the
    // restore.
    for (Ref<IDirect3DStateBlock9>* block : {&saved, &text}) {
        ASSERT_EQ(device->BeginStateBlock(), D3D_OK);
        ASSERT_EQ(device->SetTexture(0, glyphs.get()), D3D_OK);
        ASSERT_EQ(device->SetRenderState(D3DRS_ZENABLE, FALSE), D3D_OK);
        ASSERT_EQ(device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE), D3D_OK);
        ASSERT_EQ(device->EndStateBlock(block->out()), D3D_OK);
    }
    // These are the caller's values, and they differ from what both blocks recorded. The alpha
    // operation is left at its default, D3DTOP_SELECTARG1, since recording did not change the
    // device; Capture must pick that up as well.
    ASSERT_EQ(device->SetTexture(0, scene.get()), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_AMBIENT, 0x0F0F0F), D3D_OK);

    // Capture has to come before the other block is applied. It replaces the recorded values with
    // the device's current ones: scene for glyphs, D3DZB_TRUE for FALSE and D3DTOP_SELECTARG1 for
    // D3DTOP_MODULATE. After Apply it would save the text values instead.
    ASSERT_EQ(saved->Capture(), D3D_OK);
    ASSERT_EQ(text->Apply(), D3D_OK);
    Ref<IDirect3DBaseTexture9> bound;
    ASSERT_EQ(device->GetTexture(0, bound.out()), D3D_OK);
    EXPECT_EQ(bound.get(), static_cast<IDirect3DBaseTexture9*>(glyphs.get()));
    DWORD value = 0;
    ASSERT_EQ(device->GetTextureStageState(0, D3DTSS_ALPHAOP, &value), D3D_OK);
    EXPECT_EQ(value, static_cast<DWORD>(D3DTOP_MODULATE));
    // Changed between Capture and the restore. If Capture took more than the recorded states, the
    // last check would find 0x0F0F0F again.
    ASSERT_EQ(device->SetRenderState(D3DRS_AMBIENT, 0x123456), D3D_OK);

    // The same block that recorded the text values now restores the caller's, as Capture overwrote
    // them.
    ASSERT_EQ(saved->Apply(), D3D_OK);
    ASSERT_EQ(device->GetTexture(0, bound.out()), D3D_OK);
    EXPECT_EQ(bound.get(), static_cast<IDirect3DBaseTexture9*>(scene.get()));
    ASSERT_EQ(device->GetRenderState(D3DRS_ZENABLE, &value), D3D_OK);
    EXPECT_EQ(value, static_cast<DWORD>(D3DZB_TRUE));
    ASSERT_EQ(device->GetTextureStageState(0, D3DTSS_ALPHAOP, &value), D3D_OK);
    EXPECT_EQ(value, static_cast<DWORD>(D3DTOP_SELECTARG1));
    ASSERT_EQ(device->GetRenderState(D3DRS_AMBIENT, &value), D3D_OK);
    EXPECT_EQ(value, 0x123456u);  // never part of the blocks
    expectNoLines();
}

TEST_F(DeviceTest, TypedStateBlocksTakeTheirGroupOfStates) {
    Ref<IDirect3DDevice9> device(createDevice());
    ASSERT_NE(device.get(), nullptr);
    Ref<IDirect3DStateBlock9> all, pixel, vertex;
    // A typed block takes the device's values at creation, with no Capture call. All three are
    // made on a fresh device, so they hold the defaults the cases below expect.
    ASSERT_EQ(device->CreateStateBlock(D3DSBT_ALL, all.out()), D3D_OK);
    ASSERT_EQ(device->CreateStateBlock(D3DSBT_PIXELSTATE, pixel.out()), D3D_OK);
    ASSERT_EQ(device->CreateStateBlock(D3DSBT_VERTEXSTATE, vertex.out()), D3D_OK);

    // The flags say which of three states return to their defaults when the block is applied. The
    // block pointer is borrowed; the references above keep the object alive.
    struct Case {
        IDirect3DStateBlock9* block;
        bool restoresBlend;  // a pixel state
        bool restoresCull;   // a vertex state
        bool restoresWorld;  // only the complete block
    };
    const Case cases[] = {
        {all.get(), true, true, true}, {pixel.get(), true, false, false}, {vertex.get(), false, true, false}};
    // Twice the identity, so the first element alone tells the two matrices apart: 2 when moved, 1
    // when restored.
    D3DMATRIX moved{};
    moved._11 = moved._22 = moved._33 = moved._44 = 2.0f;
    // Each round first moves all three states away again, because the block applied before it may
    // have restored some. For the pixel block the source blend returns to D3DBLEND_ONE, while
    // culling stays at D3DCULL_CW and the matrix at 2.
    for (const Case& c : cases) {
        ASSERT_EQ(device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA), D3D_OK);
        ASSERT_EQ(device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW), D3D_OK);
        ASSERT_EQ(device->SetTransform(D3DTS_WORLD, &moved), D3D_OK);
        ASSERT_EQ(c.block->Apply(), D3D_OK);
        // 0 is neither a D3DBLEND nor a D3DCULL value, so both comparisons depend on what the
        // getters wrote.
        DWORD blend = 0, cull = 0;
        D3DMATRIX world{};
        ASSERT_EQ(device->GetRenderState(D3DRS_SRCBLEND, &blend), D3D_OK);
        ASSERT_EQ(device->GetRenderState(D3DRS_CULLMODE, &cull), D3D_OK);
        ASSERT_EQ(device->GetTransform(D3DTS_WORLD, &world), D3D_OK);
        EXPECT_EQ(blend, static_cast<DWORD>(c.restoresBlend ? D3DBLEND_ONE : D3DBLEND_SRCALPHA));
        EXPECT_EQ(cull, static_cast<DWORD>(c.restoresCull ? D3DCULL_CCW : D3DCULL_CW));
        EXPECT_EQ(world._11, c.restoresWorld ? 1.0f : 2.0f);
    }
}

TEST_F(DeviceTest, DrawingFromUserMemoryLeavesStreamZeroUnset) {
    Ref<IDirect3DDevice9> device(createDevice());
    ASSERT_NE(device.get(), nullptr);
    Ref<IDirect3DVertexBuffer9> buffer;
    ASSERT_EQ(device->CreateVertexBuffer(96, 0, 0, D3DPOOL_MANAGED, buffer.out(), nullptr), D3D_OK);
    // Offset and stride are both nonzero, so clearing each of them can be seen separately. The
    // stride matches the 20-byte vertex drawn below.
    ASSERT_EQ(device->SetStreamSource(0, buffer.get(), 4, 20), D3D_OK);
    ASSERT_EQ(device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE), D3D_OK);
    // Three vertices of five floats, 20 bytes each: x, y, z, rhw, and a last float whose zero bits
    // serve as the diffuse colour. The corners are (0, 0), (8, 0) and (0, 8).
    const float triangle[15] = {0, 0, 0, 1, 0, 8, 0, 0, 1, 0, 0, 8, 0, 1, 0};
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    // The draw reads the caller's array and leaves stream 0 with no buffer, so code that draws
    // from a buffer afterwards must bind it again.
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, 20), D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    IDirect3DVertexBuffer9* bound = buffer.get();
    // The 9s and the non-null pointer above are values the getter has to overwrite with null and
    // zeros.
    UINT offset = 9, stride = 9;
    ASSERT_EQ(device->GetStreamSource(0, &bound, &offset, &stride), D3D_OK);
    EXPECT_EQ(bound, nullptr);
    EXPECT_EQ(offset, 0u);
    EXPECT_EQ(stride, 0u);
    expectNoLines();
}

}  // namespace
}  // namespace d3d9_device_test

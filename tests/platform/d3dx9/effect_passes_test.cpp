// Applying passes on a recording device: the states and shaders a pass sets,
// what Begin saves and End restores, samplers and their textures, and values
// set while a pass is applied reaching the draws that follow.
#include <algorithm>
#include <cstring>
#include <utility>

#include "effect_test_support.h"
#include "platform/d3d9/program_shaders.h"
#include "recording_device.h"

namespace effect_test {
namespace {

using Kind = Call::Kind;

// P0 sets five render states and both shaders; P1 sets two other render states and a pixel shader,
// but no vertex shader. BaseSampler is read by both pixel shaders, while DetailSampler and vDetail
// are read by DetailPS alone, so a vDetail change during P0 has nowhere to go. The two sampler
// blocks differ in every state they set, so a mix-up between them shows.
const char* const kPassEffect = R"(
float fScale = 2.0;
float4 vTint = {0.25, 0.5, 0.75, 1.0};
float4x4 mTransform;
float4 vDetail = {1, 1, 1, 1};
texture BaseTex;
texture DetailTex;
sampler BaseSampler = sampler_state {
    Texture = <BaseTex>; MinFilter = Point; MagFilter = Linear; MipFilter = None; AddressU = Clamp; AddressV = Wrap;
};
sampler DetailSampler = sampler_state {
    Texture = <DetailTex>; MinFilter = Linear; MagFilter = Point; MipFilter = Linear; AddressU = Mirror; AddressV = Clamp;
};

float4 TransformVS(float4 pos : POSITION) : POSITION { return mul(pos, mTransform); }
float4 ScalePS(float2 uv : TEXCOORD0) : COLOR0 { return tex2D(BaseSampler, uv) * fScale + vTint; }
float4 DetailPS(float2 uv : TEXCOORD0) : COLOR0 { return tex2D(DetailSampler, uv) * vDetail + tex2D(BaseSampler, uv); }

technique Draw {
    pass P0 {
        ZEnable = FALSE; CullMode = None; AlphaBlendEnable = TRUE; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha;
        VertexShader = compile vs_2_0 TransformVS();
        PixelShader = compile ps_2_0 ScalePS();
    }
    pass P1 {
        ZWriteEnable = FALSE; ColorWriteEnable = Red | Green;
        PixelShader = compile ps_2_0 DetailPS();
    }
}
)";

// The device state before Begin: values no pass of the technique sets.
struct Sentinel {
    D3DRENDERSTATETYPE state;
    DWORD before;
    // The value expected once Pass(0) has run. It equals `before` for the states P0 leaves alone,
    // so those rows check that P0 does not touch them.
    DWORD inPass0;
};
// P0's five states change between the two columns. The last two belong to P1, which turns depth
// writes off and narrows the colour mask from 0xF (all four channels) to red and green, 1 | 2 = 3.
// A state added to either pass needs a row here for its restoring to be checked.
const Sentinel kRenderStates[] = {
    {D3DRS_ZENABLE, D3DZB_TRUE, D3DZB_FALSE},
    {D3DRS_CULLMODE, D3DCULL_CCW, D3DCULL_NONE},
    {D3DRS_ALPHABLENDENABLE, FALSE, TRUE},
    {D3DRS_SRCBLEND, D3DBLEND_ONE, D3DBLEND_SRCALPHA},
    {D3DRS_DESTBLEND, D3DBLEND_ZERO, D3DBLEND_INVSRCALPHA},
    {D3DRS_ZWRITEENABLE, TRUE, TRUE},  // set by pass 1 only
    {D3DRS_COLORWRITEENABLE, 0xF, 0xF},
};

// Member order matters: members are built from top to bottom and destroyed in reverse. The effect
// is made with a pointer to the device, so the device comes before it, and the effect goes first,
// while the objects it refers to still exist.
class EffectPassesTest : public ::testing::Test {
protected:
    // Runs after the effect member has been built, so clearing the calls here drops any made
    // during creation as well as these writes. The fill mode is set because no pass names it,
    // which lets a test check that unrelated states are left alone.
    void SetUp() override {
        for (const Sentinel& s : kRenderStates) device.SetRenderState(s.state, s.before);
        device.SetRenderState(D3DRS_FILLMODE, D3DFILL_POINT);
        device.clearCalls();
    }

    // Dereferences the pass's pixel shader without a check, so the pass must have one; both passes
    // of Draw do. The program comes from `description`, not from the effect under test.
    const platform::shader::Program& pixelProgram(std::size_t pass) const {
        return *passOf(description, "Draw", pass).pixelShader;
    }

    // Looks only at calls recorded since the last clearCalls.
    bool anyCall(Kind kind) const {
        return std::any_of(device.calls.begin(), device.calls.end(), [&](const Call& c) { return c.kind == kind; });
    }

    // Textures outlive the device and the effect that hold references to them.
    FakeTexture previousTexture;
    FakeTexture baseTexture;
    FakeTexture detailTexture;
    RecordingDevice device;
    // A separate compile of the source the effect is made from. Tests look up registers and
    // sampler slots here by name, which works only as long as both compiles assign them alike.
    platform::shader::EffectDescription description = compileOrThrow(kPassEffect);
    EffectPtr effect = makeEffect(&device, kPassEffect);
};

TEST_F(EffectPassesTest, PassSetsItsRenderStatesAndShaders) {
    UINT passes = 0;
    ASSERT_EQ(effect->Begin(&passes, 0), D3D_OK);
    EXPECT_EQ(passes, 2u);
    ASSERT_EQ(effect->Pass(0), D3D_OK);
    // For the two P1 states the expected value is still the one from SetUp, so this also catches a
    // pass that applies its neighbour's states.
    for (const Sentinel& s : kRenderStates) EXPECT_EQ(device.renderState(s.state), s.inPass0) << s.state;
    ASSERT_NE(device.vertexShader(), nullptr);
    ASSERT_NE(device.pixelShader(), nullptr);
    // The objects carry the pass's own programs.
    EXPECT_EQ(platform::d3d9::executableOf(device.vertexShader())->program().entryPoint, "TransformVS");
    EXPECT_EQ(platform::d3d9::executableOf(device.pixelShader())->program().entryPoint, "ScalePS");
    // P1 follows P0 directly, with no call between them to close the first pass.
    ASSERT_EQ(effect->Pass(1), D3D_OK);
    EXPECT_EQ(device.renderState(D3DRS_ZWRITEENABLE), static_cast<DWORD>(FALSE));
    // SetUp left the mask at 0xF, so 3 can only come from P1.
    EXPECT_EQ(device.renderState(D3DRS_COLORWRITEENABLE),
              static_cast<DWORD>(D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN));
    EXPECT_EQ(platform::d3d9::executableOf(device.pixelShader())->program().entryPoint, "DetailPS");
    ASSERT_EQ(effect->End(), D3D_OK);
}

TEST_F(EffectPassesTest, EndRestoresWhatThePassesChanged) {
    // Shaders and textures in place before Begin must be back afterwards too.
    IDirect3DPixelShader9* previousShader = nullptr;
    // A shader object of the test's own. It shares P1's program, but the check after End compares
    // pointers, so the effect's own shader for P1 would not pass for it.
    ASSERT_EQ(platform::d3d9::createPixelShader(nullptr, passOf(description, "Draw", 1).pixelShader, &previousShader),
              D3D_OK);
    device.SetPixelShader(previousShader);
    // The slot is looked up in P0's program. Another program may place the same sampler elsewhere,
    // so a slot belongs to one pass.
    const DWORD baseSlot = static_cast<DWORD>(samplerSlotOf(pixelProgram(0), "BaseSampler"));
    device.SetTexture(baseSlot, &previousTexture);
    // BaseSampler asks for Point, so the anisotropic filter can be there after End only if it was
    // put back.
    device.SetSamplerState(baseSlot, D3DSAMP_MINFILTER, D3DTEXF_ANISOTROPIC);
    ASSERT_EQ(effect->SetTexture("BaseTex", &baseTexture), D3D_OK);
    // From here on the list holds only what Begin, Pass and End do, which the scan for the fill
    // mode below depends on.
    device.clearCalls();

    ASSERT_EQ(effect->Begin(nullptr, 0), D3D_OK);
    ASSERT_EQ(effect->Pass(0), D3D_OK);
    // Shows that the pass really replaced the texture; without this, the check after End could
    // succeed because nothing had ever changed.
    EXPECT_EQ(device.texture(baseSlot), &baseTexture);
    ASSERT_EQ(effect->Pass(1), D3D_OK);
    ASSERT_EQ(effect->End(), D3D_OK);

    // Covers the states of both passes: End has to undo everything since Begin, not just the last
    // pass applied.
    for (const Sentinel& s : kRenderStates) EXPECT_EQ(device.renderState(s.state), s.before) << s.state;
    // No vertex shader was set before Begin, so null is the earlier state here, and End must put
    // back null as it would an object.
    EXPECT_EQ(device.vertexShader(), nullptr);
    EXPECT_EQ(device.pixelShader(), previousShader);
    EXPECT_EQ(device.texture(baseSlot), &previousTexture);
    EXPECT_EQ(device.samplerState(baseSlot, D3DSAMP_MINFILTER), static_cast<DWORD>(D3DTEXF_ANISOTROPIC));
    // A state no pass names is neither saved nor touched.
    EXPECT_EQ(device.renderState(D3DRS_FILLMODE), static_cast<DWORD>(D3DFILL_POINT));
    // Comparing values cannot tell an untouched state from one rewritten with the same value, so
    // the recorded calls are searched as well.
    for (const Call& c : device.calls) {
        if (c.kind == Kind::RenderState) {
            EXPECT_NE(c.index, static_cast<DWORD>(D3DRS_FILLMODE));
        }
    }
    // Begin's saved references are given back.
    EXPECT_EQ(previousTexture.references(), 2u);  // the test's and the device's
    // The device must let go first: it holds a reference of its own, and Release would otherwise
    // return 1. With that gone, a result of 0 shows that neither Begin nor End kept a reference to
    // the shader.
    device.SetPixelShader(nullptr);
    EXPECT_EQ(previousShader->Release(), 0u);
}

// One set of Begin flags and, for each group of state, whether End is expected to put it back.
struct SaveFlagsCase {
    DWORD flags;
    bool renderStatesBack, shadersBack, samplersBack;
};

TEST_F(EffectPassesTest, BeginFlagsChooseWhatEndRestores) {
    // With no flags all three groups come back, and D3DXFX_DONOTSAVESTATE drops all of them. The
    // two narrower flags drop one group each and leave the render states restored.
    const SaveFlagsCase cases[] = {
        {0, true, true, true},
        {D3DXFX_DONOTSAVESTATE, false, false, false},
        {D3DXFX_DONOTSAVESHADERSTATE, true, false, true},
        {D3DXFX_DONOTSAVESAMPLERSTATE, true, true, false},
    };
    const DWORD baseSlot = static_cast<DWORD>(samplerSlotOf(pixelProgram(0), "BaseSampler"));
    ASSERT_EQ(effect->SetTexture("BaseTex", &baseTexture), D3D_OK);
    for (const SaveFlagsCase& c : cases) {
        SCOPED_TRACE("flags " + std::to_string(c.flags));
        // Every case starts from the same state. This has to be redone in the loop because a case
        // that restores nothing leaves P0's values, shaders and texture on the device for the next
        // one.
        for (const Sentinel& s : kRenderStates) device.SetRenderState(s.state, s.before);
        device.SetVertexShader(nullptr);
        device.SetPixelShader(nullptr);
        device.SetTexture(baseSlot, &previousTexture);
        // Border differs from the Wrap that BaseSampler sets, so the two outcomes can be told
        // apart after End.
        device.SetSamplerState(baseSlot, D3DSAMP_ADDRESSV, D3DTADDRESS_BORDER);

        ASSERT_EQ(effect->Begin(nullptr, c.flags), D3D_OK);
        ASSERT_EQ(effect->Pass(0), D3D_OK);
        ASSERT_EQ(effect->End(), D3D_OK);

        for (const Sentinel& s : kRenderStates) {
            // Only P0 was applied, so a state that is not restored must still hold its inPass0
            // value. For the two states P0 leaves alone both choices are the same value.
            EXPECT_EQ(device.renderState(s.state), c.renderStatesBack ? s.before : s.inPass0) << s.state;
        }
        // Both shaders were null before Begin and P0 sets both, so null after End means restored,
        // and anything else means the pass's shader stayed.
        EXPECT_EQ(device.pixelShader() == nullptr, c.shadersBack);
        EXPECT_EQ(device.vertexShader() == nullptr, c.shadersBack);
        EXPECT_EQ(device.texture(baseSlot),
                  c.samplersBack ? static_cast<IDirect3DBaseTexture9*>(&previousTexture) : &baseTexture);
        EXPECT_EQ(device.samplerState(baseSlot, D3DSAMP_ADDRESSV),
                  static_cast<DWORD>(c.samplersBack ? D3DTADDRESS_BORDER : D3DTADDRESS_WRAP));
    }
}

TEST_F(EffectPassesTest, PassUploadsEveryUniformAtItsRegisters) {
    const D3DXVECTOR4 tint(0.5f, -1.0f, 2.0f, 8.0f);
    ASSERT_EQ(effect->SetVector("vTint", &tint), D3D_OK);
    // SetVector before Begin only stores the value; the upload is left to Pass. SetUp emptied the
    // call list, so a constant call found here could only come from SetVector.
    EXPECT_FALSE(anyCall(Kind::PixelConstant)) << "nothing goes to the device before a pass is applied";
    ASSERT_EQ(effect->Begin(nullptr, 0), D3D_OK);
    ASSERT_EQ(effect->Pass(0), D3D_OK);
    const UINT scale = static_cast<UINT>(uniformOf(pixelProgram(0), "fScale").firstRegister);
    const UINT tintReg = static_cast<UINT>(uniformOf(pixelProgram(0), "vTint").firstRegister);
    // fScale is never set in this test, so 2.0 is the initial value from the effect source:
    // defaults are uploaded just like values set by the caller.
    EXPECT_EQ(device.pixelConstant(scale)[0], 2.0f);
    EXPECT_EQ(device.pixelConstant(tintReg), (std::array<float, 4>{0.5f, -1.0f, 2.0f, 8.0f}));
    ASSERT_EQ(effect->End(), D3D_OK);
}

TEST_F(EffectPassesTest, ValuesSetDuringAPassReachTheNextDraw) {
    const UINT scale = static_cast<UINT>(uniformOf(pixelProgram(0), "fScale").firstRegister);
    const UINT tintReg = static_cast<UINT>(uniformOf(pixelProgram(0), "vTint").firstRegister);
    ASSERT_EQ(effect->Begin(nullptr, 0), D3D_OK);
    ASSERT_EQ(effect->Pass(0), D3D_OK);
    // Each tint is built from s, s + 1, s + 2 and s + 3. These sums are exact in float, even 1e6 +
    // 3, so the comparisons below need no tolerance.
    const float scales[] = {3.0f, -0.25f, 1e6f};
    for (float s : scales) {
        ASSERT_EQ(effect->SetFloat("fScale", s), D3D_OK);
        const D3DXVECTOR4 tint(s, s + 1, s + 2, s + 3);
        // fScale is set by name and vTint through a handle, so both ways of naming a parameter are
        // covered during a pass.
        ASSERT_EQ(effect->SetVector(effect->GetParameterByName(nullptr, "vTint"), &tint), D3D_OK);
        // The null vertex data does not matter to the recorder. The draw is there to take a copy
        // of the pixel constants as they stand, one entry in drawPixelConstants per draw.
        device.DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, nullptr, 0);
    }
    ASSERT_EQ(device.drawPixelConstants.size(), 3u);
    for (std::size_t d = 0; d < 3; ++d) {
        const std::vector<float>& seen = device.drawPixelConstants[d];
        // The copy is a flat array with four floats per register, so component c of register r is
        // at r * 4 + c. For the first draw fScale reads 3 and the w of vTint reads 3 + 3 = 6.
        EXPECT_EQ(seen[scale * 4], scales[d]) << "draw " << d;
        EXPECT_EQ(seen[tintReg * 4 + 3], scales[d] + 3) << "draw " << d;
    }
    // The value goes out as one call at the uniform's register.
    device.clearCalls();
    ASSERT_EQ(effect->SetFloat("fScale", 4.0f), D3D_OK);
    // Exactly one call: changing one parameter must not send the other uniforms or states of the
    // pass again.
    ASSERT_EQ(device.calls.size(), 1u);
    EXPECT_EQ(device.calls[0].kind, Kind::PixelConstant);
    EXPECT_EQ(device.calls[0].index, scale);
    EXPECT_EQ(device.calls[0].constants[0], 4.0f);
    // A value the applied pass does not read goes nowhere; after End nothing does.
    device.clearCalls();
    const D3DXVECTOR4 detail(2, 2, 2, 2);
    // P0 is still the applied pass, and only P1's DetailPS reads vDetail.
    ASSERT_EQ(effect->SetVector("vDetail", &detail), D3D_OK);
    EXPECT_TRUE(device.calls.empty());
    ASSERT_EQ(effect->End(), D3D_OK);
    // Drops the calls End made while restoring, so that the last check sees only what SetFloat
    // does.
    device.clearCalls();
    ASSERT_EQ(effect->SetFloat("fScale", 5.0f), D3D_OK);
    EXPECT_TRUE(device.calls.empty());
}

TEST_F(EffectPassesTest, MatrixSetDuringAPassGoesToTheVertexRegistersRowByRow) {
    const platform::shader::UniformBinding& binding =
        uniformOf(*passOf(description, "Draw", 0).vertexShader, "mTransform");
    // The loops below read four registers from firstRegister on, so a matrix trimmed to fewer must
    // stop the test here.
    ASSERT_EQ(binding.registerCount, 4);
    ASSERT_EQ(effect->Begin(nullptr, 0), D3D_OK);
    ASSERT_EQ(effect->Pass(0), D3D_OK);
    D3DXMATRIX m;
    // Fills the matrix with 1 to 16 in reading order, so no two elements are alike and a swapped
    // row or column shows.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m.m[r][c] = static_cast<float>(1 + 4 * r + c);
    ASSERT_EQ(effect->SetMatrix("mTransform", &m), D3D_OK);
    for (int r = 0; r < 4; ++r) {
        // Register firstRegister + r must hold row r. For r = 1 that is 5, 6, 7, 8; a transposed
        // upload would give 2, 6, 10, 14.
        const std::array<float, 4> row = device.vertexConstant(static_cast<UINT>(binding.firstRegister + r));
        for (int c = 0; c < 4; ++c) EXPECT_EQ(row[c], m.m[r][c]) << r << "," << c;
    }
    ASSERT_EQ(effect->End(), D3D_OK);
}

// One sampler as seen from one pass, with the texture parameter it should be bound to and the
// states its sampler_state block gives.
struct SamplerCase {
    std::size_t pass;
    const char* sampler;
    const char* texture;
    DWORD minFilter, magFilter, mipFilter, addressU, addressV;
};

TEST_F(EffectPassesTest, SamplersGetTheirTextureAndSamplerStates) {
    // BaseSampler appears under both passes because each pass has to set up the samplers its own
    // program reads, whatever slot they have there.
    const SamplerCase cases[] = {
        {0, "BaseSampler", "BaseTex", D3DTEXF_POINT, D3DTEXF_LINEAR, D3DTEXF_NONE, D3DTADDRESS_CLAMP, D3DTADDRESS_WRAP},
        {1, "BaseSampler", "BaseTex", D3DTEXF_POINT, D3DTEXF_LINEAR, D3DTEXF_NONE, D3DTADDRESS_CLAMP, D3DTADDRESS_WRAP},
        {1, "DetailSampler", "DetailTex", D3DTEXF_LINEAR, D3DTEXF_POINT, D3DTEXF_LINEAR, D3DTADDRESS_MIRROR,
         D3DTADDRESS_CLAMP},
    };
    // One texture is set through a handle and the other by name; both must arrive in the same way.
    ASSERT_EQ(effect->SetTexture(effect->GetParameterByName(nullptr, "BaseTex"), &baseTexture), D3D_OK);
    ASSERT_EQ(effect->SetTexture("DetailTex", &detailTexture), D3D_OK);
    ASSERT_EQ(effect->Begin(nullptr, 0), D3D_OK);
    for (const SamplerCase& c : cases) {
        SCOPED_TRACE(std::string(c.sampler) + " in pass " + std::to_string(c.pass));
        // The last two cases apply pass 1 twice in a row, so applying a pass again must succeed
        // and leave the same result.
        ASSERT_EQ(effect->Pass(static_cast<UINT>(c.pass)), D3D_OK);
        // Looked up again for each case, since the slot depends on the pass's program.
        const DWORD slot = static_cast<DWORD>(samplerSlotOf(pixelProgram(c.pass), c.sampler));
        IDirect3DBaseTexture9* expected =
            std::string(c.texture) == "BaseTex" ? static_cast<IDirect3DBaseTexture9*>(&baseTexture) : &detailTexture;
        EXPECT_EQ(device.texture(slot), expected);
        EXPECT_EQ(device.samplerState(slot, D3DSAMP_MINFILTER), c.minFilter);
        EXPECT_EQ(device.samplerState(slot, D3DSAMP_MAGFILTER), c.magFilter);
        EXPECT_EQ(device.samplerState(slot, D3DSAMP_MIPFILTER), c.mipFilter);
        EXPECT_EQ(device.samplerState(slot, D3DSAMP_ADDRESSU), c.addressU);
        EXPECT_EQ(device.samplerState(slot, D3DSAMP_ADDRESSV), c.addressV);
    }
    ASSERT_EQ(effect->End(), D3D_OK);
}

TEST_F(EffectPassesTest, TextureSetDuringAPassReachesItsSlotAtOnce) {
    ASSERT_EQ(effect->Begin(nullptr, 0), D3D_OK);
    ASSERT_EQ(effect->Pass(1), D3D_OK);
    const DWORD baseSlot = static_cast<DWORD>(samplerSlotOf(pixelProgram(1), "BaseSampler"));
    const DWORD detailSlot = static_cast<DWORD>(samplerSlotOf(pixelProgram(1), "DetailSampler"));
    // The checks below watch one slot while the other changes, which proves nothing if both
    // samplers share a slot.
    ASSERT_NE(baseSlot, detailSlot);
    // The names follow the order in which the textures are set, not the members they refer to.
    FakeTexture& first = detailTexture;
    FakeTexture& second = baseTexture;
    ASSERT_EQ(effect->SetTexture("DetailTex", &first), D3D_OK);
    EXPECT_EQ(device.texture(detailSlot), &first);
    // BaseTex has no texture yet, so its slot stays empty: setting one texture must not spill into
    // the other sampler's slot.
    EXPECT_EQ(device.texture(baseSlot), nullptr);
    ASSERT_EQ(effect->SetTexture(effect->GetParameterByName(nullptr, "BaseTex"), &second), D3D_OK);
    EXPECT_EQ(device.texture(baseSlot), &second);
    EXPECT_EQ(device.texture(detailSlot), &first);
    // Null is a value like any other: it empties the slot during the pass, and the effect drops
    // its reference to the texture.
    ASSERT_EQ(effect->SetTexture("DetailTex", nullptr), D3D_OK);
    EXPECT_EQ(device.texture(detailSlot), nullptr);
    ASSERT_EQ(effect->End(), D3D_OK);
    // End put back the empty slots, so only the effect and the test hold them.
    EXPECT_EQ(second.references(), 2u);
    // DetailTex was set back to null, so only the test's reference is left.
    EXPECT_EQ(first.references(), 1u);
}

TEST_F(EffectPassesTest, PassesOutOfOrderOrRangeAreRefused) {
    // No Begin is active yet, so there is no pass to apply.
    EXPECT_EQ(effect->Pass(0), D3DERR_INVALIDCALL);
    ASSERT_EQ(effect->Begin(nullptr, 0), D3D_OK);
    // A second Begin is refused but does not end the first one: Pass(1) and End below still
    // succeed.
    EXPECT_EQ(effect->Begin(nullptr, 0), D3DERR_INVALIDCALL);
    // The technique has passes 0 and 1, so 2 is the first index out of range.
    EXPECT_EQ(effect->Pass(2), D3DERR_INVALIDCALL);
    // The technique is locked between Begin and End, even when the one asked for is already in
    // use.
    EXPECT_EQ(effect->SetTechnique("Draw"), D3DERR_INVALIDCALL);
    ASSERT_EQ(effect->Pass(1), D3D_OK);
    ASSERT_EQ(effect->End(), D3D_OK);
    // The first End closed the only Begin, so a second has nothing to restore.
    EXPECT_EQ(effect->End(), D3DERR_INVALIDCALL);
    // The effect is usable again after a refused call.
    ASSERT_EQ(effect->Begin(nullptr, 0), D3D_OK);
    EXPECT_EQ(effect->Pass(0), D3D_OK);
    EXPECT_EQ(effect->End(), D3D_OK);
}

TEST_F(EffectPassesTest, ReleasingAnEffectInsideBeginGivesBackWhatBeginTook) {
    FakeTexture& previous = previousTexture;
    const DWORD baseSlot = static_cast<DWORD>(samplerSlotOf(pixelProgram(0), "BaseSampler"));
    device.SetTexture(baseSlot, &previous);
    ASSERT_EQ(effect->Begin(nullptr, 0), D3D_OK);
    EXPECT_EQ(previous.references(), 3u);  // test, device, saved state
    // The effect goes away without End. No pass was applied, so the texture is still on the
    // device, and the count must fall from 3 to 2 as the saved state is let go.
    effect.reset();
    EXPECT_EQ(previous.references(), 2u);
}

// States a pass sets on samplers and texture stages by index, with values
// written as constant expressions, and End putting them back.
TEST(EffectIndexedStates, PassSetsSamplerAndStageStatesByIndex) {
    // Sampler[2] copies a whole sampler block, while the [3] entries set a texture and single
    // states directly. The bias is computed from a static constant, and both border colours and
    // the texture factor are float vectors that must be packed into a D3DCOLOR.
    const char* source = R"(
texture BaseTex;
sampler BaseSampler = sampler_state { Texture = <BaseTex>; Filter = MIN_MAG_LINEAR_MIP_POINT; AddressU = Border;
                                      BorderColor = float4(1, 0, 0, 0.5); };
static const float bias = -0.5;
float4 PS(float2 uv : TEXCOORD0) : COLOR0 { return tex2D(BaseSampler, uv); }
technique T {
    pass P0 {
        PixelShader = compile ps_2_0 PS();
        Sampler[2] = <BaseSampler>;
        Texture[3] = <BaseTex>;
        MinFilter[3] = GaussianQuad;
        MipMapLodBias[3] = bias * 2;
        BorderColor[3] = float3(0, 1, 0);
        ColorOp[0] = Modulate;
        ColorArg1[0] = Texture | Complement;
        AlphaOp[1] = SelectArg1;
        TextureFactor = float4(0.5, 0.25, 1, 1);
        NormalizeNormals = true;
    }
}
)";
    FakeTexture base;
    RecordingDevice device;
    // A nonzero value set before Begin, so the check after End can tell a restored state from one
    // that was merely cleared.
    device.SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    EffectPtr effect = makeEffect(&device, source);
    ASSERT_EQ(effect->SetTexture("BaseTex", &base), D3D_OK);
    ASSERT_EQ(effect->Begin(nullptr, 0), D3D_OK);
    ASSERT_EQ(effect->Pass(0), D3D_OK);
    // The sampler's own block, applied to sampler 2 as well as to the program's slot.
    EXPECT_EQ(device.texture(2), &base);
    // The single Filter entry expands into three states: linear for minifying and magnifying,
    // point between mip levels.
    EXPECT_EQ(device.samplerState(2, D3DSAMP_MINFILTER), static_cast<DWORD>(D3DTEXF_LINEAR));
    EXPECT_EQ(device.samplerState(2, D3DSAMP_MAGFILTER), static_cast<DWORD>(D3DTEXF_LINEAR));
    EXPECT_EQ(device.samplerState(2, D3DSAMP_MIPFILTER), static_cast<DWORD>(D3DTEXF_POINT));
    // The colour is packed as ARGB with each channel scaled to 255 and rounded: alpha 0.5 gives
    // 127.5, hence 0x80, and red 1 gives 0xff.
    EXPECT_EQ(device.samplerState(2, D3DSAMP_BORDERCOLOR), 0x80ff0000u);
    EXPECT_EQ(device.samplerState(2, D3DSAMP_ADDRESSU), static_cast<DWORD>(D3DTADDRESS_BORDER));
    EXPECT_EQ(device.texture(3), &base);
    EXPECT_EQ(device.samplerState(3, D3DSAMP_MINFILTER), static_cast<DWORD>(D3DTEXF_GAUSSIANQUAD));
    // bias * 2 is -0.5 * 2 = -1. The state is a DWORD carrying the bits of the float, so the
    // expected value is copied bit by bit; a cast would convert the number instead.
    const float lodBias = -1.0f;
    DWORD lodBits = 0;
    std::memcpy(&lodBits, &lodBias, sizeof lodBits);
    EXPECT_EQ(device.samplerState(3, D3DSAMP_MIPMAPLODBIAS), lodBits);
    // BorderColor[3] is a float3, so alpha is filled in as 1 and becomes 0xff.
    EXPECT_EQ(device.samplerState(3, D3DSAMP_BORDERCOLOR), 0xff00ff00u);
    EXPECT_EQ(device.stageState(0, D3DTSS_COLOROP), static_cast<DWORD>(D3DTOP_MODULATE));
    EXPECT_EQ(device.stageState(0, D3DTSS_COLORARG1), static_cast<DWORD>(D3DTA_TEXTURE | D3DTA_COMPLEMENT));
    EXPECT_EQ(device.stageState(1, D3DTSS_ALPHAOP), static_cast<DWORD>(D3DTOP_SELECTARG1));
    // float4(0.5, 0.25, 1, 1) is red, green, blue, alpha: 0x80, 0x40 (63.75 rounded up), 0xff and
    // 0xff, stored with alpha in the top byte.
    EXPECT_EQ(device.renderState(D3DRS_TEXTUREFACTOR), 0xff8040ffu);
    EXPECT_EQ(device.renderState(D3DRS_NORMALIZENORMALS), static_cast<DWORD>(TRUE));
    ASSERT_EQ(effect->End(), D3D_OK);
    EXPECT_EQ(device.stageState(1, D3DTSS_ALPHAOP), static_cast<DWORD>(D3DTOP_DISABLE));
    // Slot 3 and its filter were not set before Begin, so going back means an empty slot and the
    // recorder's 0 for a state nobody has set.
    EXPECT_EQ(device.texture(3), nullptr);
    EXPECT_EQ(device.samplerState(3, D3DSAMP_MINFILTER), 0u);
}

// The stencil states of both faces, the scissor test and depth bias, set by
// their effect names and put back by End.
TEST(EffectStencilStates, PassSetsBothFacesScissorAndBias) {
    // The front and CCW faces are given different functions and operations, so a CCW name that
    // lands on the front state, or the other way round, changes a checked value.
    const char* source = R"(
float4 PS() : COLOR0 { return 1; }
technique T {
    pass P0 {
        PixelShader = compile ps_2_0 PS();
        StencilEnable = true; TwoSidedStencilMode = true; StencilRef = 3; StencilMask = 0x0f;
        StencilFunc = Always; StencilPass = Incr; StencilZFail = Keep; StencilFail = Zero;
        CCW_StencilFunc = NotEqual; CCW_StencilPass = Decr; CCW_StencilZFail = Invert; CCW_StencilFail = IncrSat;
        ScissorTestEnable = true; DepthBias = -0.5; SlopeScaleDepthBias = 2;
    }
}
)";
    RecordingDevice device;
    EffectPtr effect = makeEffect(&device, source);
    ASSERT_EQ(effect->Begin(nullptr, 0), D3D_OK);
    ASSERT_EQ(effect->Pass(0), D3D_OK);
    // Both bias states take a float's bit pattern in a DWORD, so the bits are copied and the
    // number is not converted.
    auto bits = [](float value) {
        DWORD out = 0;
        std::memcpy(&out, &value, sizeof out);
        return out;
    };
    // None of these values is 0, which is what the recorder gives for a state that was never set,
    // so a state the pass leaves out fails its row.
    const std::pair<D3DRENDERSTATETYPE, DWORD> expected[] = {
        {D3DRS_STENCILENABLE, TRUE},
        {D3DRS_TWOSIDEDSTENCILMODE, TRUE},
        {D3DRS_STENCILREF, 3},
        {D3DRS_STENCILMASK, 0x0f},
        {D3DRS_STENCILFUNC, D3DCMP_ALWAYS},
        {D3DRS_STENCILPASS, D3DSTENCILOP_INCR},
        {D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP},
        {D3DRS_STENCILFAIL, D3DSTENCILOP_ZERO},
        {D3DRS_CCW_STENCILFUNC, D3DCMP_NOTEQUAL},
        {D3DRS_CCW_STENCILPASS, D3DSTENCILOP_DECR},
        {D3DRS_CCW_STENCILZFAIL, D3DSTENCILOP_INVERT},
        {D3DRS_CCW_STENCILFAIL, D3DSTENCILOP_INCRSAT},
        {D3DRS_SCISSORTESTENABLE, TRUE},
        {D3DRS_DEPTHBIAS, bits(-0.5f)},
        {D3DRS_SLOPESCALEDEPTHBIAS, bits(2.0f)},
    };
    for (const auto& [state, value] : expected) EXPECT_EQ(device.renderState(state), value) << state;
    ASSERT_EQ(effect->End(), D3D_OK);
    // Nothing was set before Begin, so End has to bring these back to 0; one state each stands for
    // the mode switch, the CCW face and the float values.
    EXPECT_EQ(device.renderState(D3DRS_TWOSIDEDSTENCILMODE), 0u);
    EXPECT_EQ(device.renderState(D3DRS_CCW_STENCILPASS), 0u);
    EXPECT_EQ(device.renderState(D3DRS_DEPTHBIAS), 0u);
}

// A structure parameter: each member in registers of its own, read from the
// parameter's value at the member's place.
TEST(EffectStructParameters, PassUploadsEachMemberFromItsPlace) {
    // The initializer is one flat list that fills the members in order: Dir takes 0, 1, 0, Power
    // 2.5, Turn 1 to 4 and Colour the last four. The shader reads from all four members, so each
    // one needs a binding.
    const char* source = R"(
struct Light { float3 Dir; float Power; float2x2 Turn; float4 Colour; };
Light gLight = {0, 1, 0, 2.5, 1, 2, 3, 4, 1, 0.5, 0.25, 1};
float4 PS(float2 uv : TEXCOORD0) : COLOR0 { return gLight.Colour * gLight.Power + float4(mul(uv, gLight.Turn), gLight.Dir.y, 0); }
technique T { pass P0 { PixelShader = compile ps_2_0 PS(); } }
)";
    RecordingDevice device;
    EffectPtr effect = makeEffect(&device, source);
    const platform::shader::EffectDescription description = compileOrThrow(source);
    const platform::shader::Program& program = *passOf(description, "T", 0).pixelShader;
    ASSERT_EQ(effect->Begin(nullptr, 0), D3D_OK);
    ASSERT_EQ(effect->Pass(0), D3D_OK);
    int seen = 0;
    for (const platform::shader::UniformBinding& b : program.uniforms) {
        ASSERT_EQ(b.name, "gLight");
        const auto reg = static_cast<UINT>(b.firstRegister);
        // Every binding carries the parameter's name, so the offset tells the members apart. It
        // counts floats from the start of the structure: Dir 0, Power 3, Turn 4, Colour 8.
        switch (b.offset) {
        // Dir fills three components of its register and the fourth must be 0, not the 2.5 that
        // follows it in the parameter's value.
        case 0: EXPECT_EQ(device.pixelConstant(reg), (std::array<float, 4>{0, 1, 0, 0})); break;
        case 3: EXPECT_EQ(device.pixelConstant(reg)[0], 2.5f); break;
        // The float2x2 takes two registers, one row in each, with the unused half filled with
        // zeros.
        case 4:
            EXPECT_EQ(device.pixelConstant(reg), (std::array<float, 4>{1, 2, 0, 0}));
            EXPECT_EQ(device.pixelConstant(reg + 1), (std::array<float, 4>{3, 4, 0, 0}));
            break;
        case 8: EXPECT_EQ(device.pixelConstant(reg), (std::array<float, 4>{1, 0.5f, 0.25f, 1})); break;
        default: ADD_FAILURE() << "member at " << b.offset;
        }
        ++seen;
    }
    // The switch checks only the bindings that are present; the count is what catches a missing
    // member.
    EXPECT_EQ(seen, 4);
    ASSERT_EQ(effect->End(), D3D_OK);
}

}  // namespace
}  // namespace effect_test

// Effect parameters and techniques: handles by name, values with their
// defaults, type checks on every setter, and texture references.
#include <cstring>

#include "effect_test_support.h"
#include "recording_device.h"

namespace effect_test {
namespace {

// The shader reads fScale, vTint and vArray, so these have registers to inspect on the device. It
// uses vArray[2], the last element, which keeps the whole array in registers. mTransform, nCount
// and bFlag are not read by a shader but must still be parameters. The array's default values fill
// its elements in order, so element 2 is {9, 10, 11, 12}.
const char* const kParameterEffect = R"(
float fScale = 2.0;
float4 vTint = {0.25, 0.5, 0.75, 1.0};
float3 vDirection = {1, 2, 3};
float4x4 mTransform;
float4 vArray[3] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
int nCount = 3;
bool bFlag = true;
texture BaseTex;
sampler BaseSampler = sampler_state { Texture = <BaseTex>; };

float4 TintPS(float2 uv : TEXCOORD0) : COLOR0 { return tex2D(BaseSampler, uv) * fScale + vTint + vArray[2]; }

technique First { pass P0 { PixelShader = compile ps_2_0 TintPS(); } }
technique Second { pass P0 { FillMode = Wireframe; } }
)";

class EffectParametersTest : public ::testing::Test {
protected:
    // Textures outlive the device and the effects that hold references to them.
    FakeTexture first;
    // Built with the default pool argument, like first. The pools of the next two are spelled out
    // because the lost device test depends on them.
    FakeTexture second;
    FakeTexture renderTarget{D3DPOOL_DEFAULT};
    FakeTexture managed{D3DPOOL_MANAGED};
    RecordingDevice device;
    // Initialised last, because it needs the device to be built already, and so destroyed first.
    EffectPtr effect = makeEffect(&device, kParameterEffect);
};

TEST_F(EffectParametersTest, ParameterHandlesAreStableAndNameTheParameter) {
    D3DXHANDLE first = effect->GetParameterByName(nullptr, "fScale");
    D3DXHANDLE again = effect->GetParameterByName(nullptr, "fScale");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, again);
    // A D3DXHANDLE is a string pointer type, and here the handle must also read as the parameter's
    // name.
    EXPECT_STREQ(first, "fScale");
    EXPECT_NE(effect->GetParameterByName(nullptr, "vTint"), first);
}

TEST_F(EffectParametersTest, MissingNamesGiveNullHandles) {
    EXPECT_EQ(effect->GetParameterByName(nullptr, "fMissing"), nullptr);
    EXPECT_EQ(effect->GetParameterByName(nullptr, "fscale"), nullptr);  // names keep their case
    EXPECT_EQ(effect->GetParameterByName(nullptr, nullptr), nullptr);
    // A parent handle limits the search to that parameter's members. A vector component such as x
    // is not a member, so nothing is found.
    EXPECT_EQ(effect->GetParameterByName(effect->GetParameterByName(nullptr, "vTint"), "x"), nullptr);
    EXPECT_EQ(effect->GetTechniqueByName("Third"), nullptr);
    EXPECT_EQ(effect->GetTechniqueByName(nullptr), nullptr);
    // The file has two techniques, at indices 0 and 1, so 2 is the first index past the end.
    EXPECT_EQ(effect->GetTechnique(2), nullptr);
    EXPECT_EQ(effect->SetTechnique("Third"), D3DERR_INVALIDCALL);
    // A setter given an unknown name must fail with an error and not quietly ignore the value.
    EXPECT_EQ(effect->SetFloat("fMissing", 1.0f), D3DERR_INVALIDCALL);
}

TEST_F(EffectParametersTest, TechniquesByNameIndexAndCurrent) {
    D3DXHANDLE first = effect->GetTechniqueByName("First");
    D3DXHANDLE second = effect->GetTechniqueByName("Second");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Index and name must give the identical handle, since the handles are compared as pointers.
    EXPECT_EQ(effect->GetTechnique(0), first);
    EXPECT_EQ(effect->GetTechnique(1), second);
    EXPECT_EQ(effect->GetCurrentTechnique(), first);  // the first technique until one is chosen
    EXPECT_EQ(effect->SetTechnique(second), D3D_OK);
    EXPECT_EQ(effect->GetCurrentTechnique(), second);
    EXPECT_EQ(effect->SetTechnique("First"), D3D_OK);  // a name does for a handle
    EXPECT_EQ(effect->GetCurrentTechnique(), first);
}

TEST_F(EffectParametersTest, DefaultsComeFromTheFile) {
    FLOAT f = 0;
    ASSERT_EQ(effect->GetFloat("fScale", &f), D3D_OK);
    EXPECT_EQ(f, 2.0f);
    // GetFloat converts from the declared type: the int 3 reads as 3.0 and the bool true as 1.0.
    ASSERT_EQ(effect->GetFloat("nCount", &f), D3D_OK);
    EXPECT_EQ(f, 3.0f);
    ASSERT_EQ(effect->GetFloat("bFlag", &f), D3D_OK);
    EXPECT_EQ(f, 1.0f);
    // Filled with 9, a value vTint does not contain, so a component GetVector failed to write
    // would show.
    D3DXVECTOR4 v(9, 9, 9, 9);
    ASSERT_EQ(effect->GetVector("vTint", &v), D3D_OK);
    EXPECT_EQ(v.x, 0.25f);
    EXPECT_EQ(v.y, 0.5f);
    EXPECT_EQ(v.z, 0.75f);
    EXPECT_EQ(v.w, 1.0f);
    // A three-component vector reads back with w = 0.
    ASSERT_EQ(effect->GetVector("vDirection", &v), D3D_OK);
    EXPECT_EQ(v.z, 3.0f);
    // Before this read v.w still held the 1 from vTint, so the 0 must have been written and not
    // merely left there.
    EXPECT_EQ(v.w, 0.0f);
}

TEST_F(EffectParametersTest, ValuesSetByHandleOrNameReadBack) {
    D3DXHANDLE scale = effect->GetParameterByName(nullptr, "fScale");
    // Set through the handle and read back through the name. vTint below goes the other way round,
    // so both routes must reach the same stored value.
    ASSERT_EQ(effect->SetFloat(scale, -1.5f), D3D_OK);
    FLOAT f = 0;
    ASSERT_EQ(effect->GetFloat("fScale", &f), D3D_OK);
    EXPECT_EQ(f, -1.5f);

    // SetInt and SetBool are checked through GetFloat, which also covers the conversion after a
    // change and not just for the defaults.
    ASSERT_EQ(effect->SetInt("nCount", 7), D3D_OK);
    ASSERT_EQ(effect->GetFloat("nCount", &f), D3D_OK);
    EXPECT_EQ(f, 7.0f);
    ASSERT_EQ(effect->SetBool("bFlag", FALSE), D3D_OK);
    ASSERT_EQ(effect->GetFloat("bFlag", &f), D3D_OK);
    EXPECT_EQ(f, 0.0f);

    const D3DXVECTOR4 tint(0.1f, 0.2f, 0.3f, 0.4f);
    ASSERT_EQ(effect->SetVector("vTint", &tint), D3D_OK);
    D3DXVECTOR4 v;
    ASSERT_EQ(effect->GetVector(effect->GetParameterByName(nullptr, "vTint"), &v), D3D_OK);
    EXPECT_EQ(v.x, 0.1f);
    EXPECT_EQ(v.w, 0.4f);
}

TEST_F(EffectParametersTest, MatricesKeepRowsAndColumnsAsGiven) {
    D3DXMATRIX m;
    // The digits name the place: row 2, column 1 holds 21 and row 1, column 2 holds 12, so a
    // transposed copy fails.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m.m[r][c] = static_cast<float>(10 * r + c);
    ASSERT_EQ(effect->SetMatrix("mTransform", &m), D3D_OK);
    D3DXMATRIX back;
    // Bytes of 0xff make a float NaN, which equals nothing, so an element that GetMatrix leaves
    // unwritten fails the comparison.
    std::memset(&back, 0xff, sizeof back);
    ASSERT_EQ(effect->GetMatrix("mTransform", &back), D3D_OK);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(back.m[r][c], static_cast<float>(10 * r + c)) << r << "," << c;
}

// Takes the array's registers from a separate compilation of the same source, then checks what the
// effect writes there. The binding is kept by value because the compiled description is a
// temporary that ends with the statement.
TEST_F(EffectParametersTest, VectorArraysFillElementsInOrder) {
    const platform::shader::UniformBinding array =
        uniformOf(*passOf(compileOrThrow(kParameterEffect), "First", 0).pixelShader, "vArray");
    // The checks below read registers up to firstRegister + 2, so all three elements must have
    // one.
    ASSERT_EQ(array.registerCount, 3);
    ASSERT_EQ(effect->Begin(nullptr, 0), D3D_OK);
    // With the pass active, later changes go on to the device, where pixelConstant can see them.
    ASSERT_EQ(effect->Pass(0), D3D_OK);
    const D3DXVECTOR4 vectors[2] = {{-1, -2, -3, -4}, {-5, -6, -7, -8}};
    // Fills elements 0 and 1 of three. Element 2 must keep its default, both in the effect and in
    // its register.
    ASSERT_EQ(effect->SetVectorArray("vArray", vectors, 2), D3D_OK);
    // vectors has two entries, so a count of 4 must be refused before the data is read. The
    // register checks that follow also show that the refused call changed nothing.
    EXPECT_EQ(effect->SetVectorArray("vArray", vectors, 4), D3DERR_INVALIDCALL);  // three elements only
    const UINT reg = static_cast<UINT>(array.firstRegister);
    EXPECT_EQ(device.pixelConstant(reg), (std::array<float, 4>{-1, -2, -3, -4}));
    EXPECT_EQ(device.pixelConstant(reg + 1), (std::array<float, 4>{-5, -6, -7, -8}));
    EXPECT_EQ(device.pixelConstant(reg + 2), (std::array<float, 4>{9, 10, 11, 12}));  // the file's default
    ASSERT_EQ(effect->End(), D3D_OK);
}

// One call expected to fail, with its description. The call is a plain function pointer, which a
// lambda converts to only if it captures nothing.
struct WrongCall {
    const char* what;
    HRESULT (*call)(ID3DXEffect*);
};

TEST_F(EffectParametersTest, WrongCallsFailWithInvalidCall) {
    // Static so that the lambdas can name these objects without capturing them. Ordinary locals
    // would need a capture, and the table would no longer compile.
    static D3DXVECTOR4 vector(1, 2, 3, 4);
    static D3DXMATRIX matrix;
    static FakeTexture texture;
    const WrongCall calls[] = {
        {"SetFloat on a texture", [](ID3DXEffect* e) { return e->SetFloat("BaseTex", 1.0f); }},
        {"SetFloat on a sampler", [](ID3DXEffect* e) { return e->SetFloat("BaseSampler", 1.0f); }},
        {"SetVector with a null handle", [](ID3DXEffect* e) { return e->SetVector(nullptr, &vector); }},
        {"SetVector with a null vector", [](ID3DXEffect* e) { return e->SetVector("vTint", nullptr); }},
        {"SetMatrix on a vector", [](ID3DXEffect* e) { return e->SetMatrix("vTint", &matrix); }},
        {"GetMatrix on a scalar", [](ID3DXEffect* e) { return e->GetMatrix("fScale", &matrix); }},
        {"SetTexture on a float", [](ID3DXEffect* e) { return e->SetTexture("fScale", &texture); }},
        {"SetTexture on a missing name", [](ID3DXEffect* e) { return e->SetTexture("NoTex", &texture); }},
        {"GetFloat into null", [](ID3DXEffect* e) { return e->GetFloat("fScale", nullptr); }},
        {"SetVectorArray of null vectors", [](ID3DXEffect* e) { return e->SetVectorArray("vArray", nullptr, 1); }},
        {"SetTechnique with null", [](ID3DXEffect* e) { return e->SetTechnique(nullptr); }},
        {"Pass before Begin", [](ID3DXEffect* e) { return e->Pass(0); }},
        {"End before Begin", [](ID3DXEffect* e) { return e->End(); }},
    };
    // No entry in the table calls Begin, so Pass and End meet an effect that has not been started,
    // wherever they stand in the list.
    for (const WrongCall& c : calls) EXPECT_EQ(c.call(effect.effect), D3DERR_INVALIDCALL) << c.what;
    // Two entries offer this texture, one to a float and one to a missing name. The count of 1 is
    // its own starting reference.
    EXPECT_EQ(texture.references(), 1u) << "a refused SetTexture kept a reference";
}

TEST_F(EffectParametersTest, TexturesAreHeldUntilReplacedOrReleased) {
    ASSERT_EQ(effect->SetTexture("BaseTex", &first), D3D_OK);
    // The starting reference plus the one the effect takes.
    EXPECT_EQ(first.references(), 2u);
    // The replacement goes through a handle where the first call used a name. It must release the
    // old texture and take a reference on the new one.
    ASSERT_EQ(effect->SetTexture(effect->GetParameterByName(nullptr, "BaseTex"), &second), D3D_OK);
    EXPECT_EQ(first.references(), 1u);
    EXPECT_EQ(second.references(), 2u);
    // Null is a valid value here: it clears the parameter and gives up the reference.
    ASSERT_EQ(effect->SetTexture("BaseTex", nullptr), D3D_OK);
    EXPECT_EQ(second.references(), 1u);
    // Bound again so that the effect still holds a texture when it is released. Without this the
    // last check would pass trivially.
    ASSERT_EQ(effect->SetTexture("BaseTex", &first), D3D_OK);
    effect.reset();
    EXPECT_EQ(first.references(), 1u);
}

TEST_F(EffectParametersTest, LostDeviceLetsGoOfDefaultPoolTexturesOnly) {
    const char* const twoTextures = R"(
texture A; texture B;
sampler SA = sampler_state { Texture = <A>; };
sampler SB = sampler_state { Texture = <B>; };
float4 PS(float2 uv : TEXCOORD0) : COLOR0 { return tex2D(SA, uv) + tex2D(SB, uv); }
technique T { pass P { PixelShader = compile ps_2_0 PS(); } }
)";
    // A second effect on the same device with two textures from different pools, so one
    // OnLostDevice call can show both outcomes.
    EffectPtr twin = makeEffect(&device, twoTextures);
    ASSERT_EQ(twin->SetTexture("A", &renderTarget), D3D_OK);
    ASSERT_EQ(twin->SetTexture("B", &managed), D3D_OK);
    ASSERT_EQ(twin->OnLostDevice(), D3D_OK);
    // Direct3D 9 refuses to reset a device while default pool resources are alive, so the effect
    // must drop its reference here. Managed textures survive a reset, and that reference stays.
    EXPECT_EQ(renderTarget.references(), 1u);
    EXPECT_EQ(managed.references(), 2u);
    ASSERT_EQ(twin->OnResetDevice(), D3D_OK);
    // Releasing the effect gives back the managed texture too, which shows that the reference kept
    // through the loss was still tracked.
    twin.reset();
    EXPECT_EQ(managed.references(), 1u);
}

// Uses no fixture, because the fixture already has an effect on its device and the count must be
// taken before one exists.
TEST(EffectLifetime, TheEffectHoldsTheDeviceUntilReleased) {
    RecordingDevice device;
    const ULONG before = device.references();
    {
        // The inner scope ends the effect's life before the last count, while the device itself
        // lives on.
        EffectPtr effect = makeEffect(&device, kParameterEffect);
        // Only an increase is required, so the effect may hold more than one reference as long as
        // it returns them all.
        EXPECT_GT(device.references(), before);
        // A full Begin, Pass and End round is included so that references taken on the device
        // while a pass is applied must be given back as well.
        ASSERT_EQ(effect->Begin(nullptr, 0), D3D_OK);
        ASSERT_EQ(effect->Pass(0), D3D_OK);
        ASSERT_EQ(effect->End(), D3D_OK);
    }
    EXPECT_EQ(device.references(), before);
}

TEST(EffectLifetime, CreationRefusesNullArguments) {
    RecordingDevice device;
    ID3DXEffect* effect = nullptr;
    // Calls createEffect directly with a description that has compiled, so the null argument is
    // the one thing wrong. The device is missing here and the result pointer in the next call.
    EXPECT_EQ(platform::d3dx9::createEffect(nullptr, compileOrThrow(kParameterEffect), &effect, nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(platform::d3dx9::createEffect(&device, compileOrThrow(kParameterEffect), nullptr, nullptr),
              D3DERR_INVALIDCALL);
    // A refused creation must leave no effect behind, or the caller would have something to
    // release after an error.
    EXPECT_EQ(effect, nullptr);
}

}  // namespace
}  // namespace effect_test

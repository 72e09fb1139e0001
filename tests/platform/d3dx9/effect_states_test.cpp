// Pass states on the software device: point states, transforms and raw
// program constants reach the device when a pass is applied, a parameter
// named as the value is read at that moment (and again when it changes during
// the pass), and End puts back what Begin found. Bad values are compile errors.
#include <cstring>
#include <string>

#include "effect_test_support.h"
#include "tests/platform/d3d9/device_fixture.h"

namespace effect_test {
namespace {

// Float render states travel as the float's bit pattern in a DWORD: 4.0f becomes 0x40800000, not
// 4.
DWORD bitsOf(float f) {
    DWORD d = 0;
    std::memcpy(&d, &f, sizeof d);
    return d;
}

// The matrix and constant values are written in several ways: a parameter in parentheses or angle
// brackets, a static constant by name, and a constructor. mWorld2 and vColour can be changed
// through the effect, while mShift is fixed and has its 3, 4, 5 in the fourth row.
const char* const kStateEffect = R"(
float4x4 mWorld2;
float4 vColour = {0.5, 0.25, 0.125, 1};
static const float4x4 mShift = {1,0,0,0, 0,1,0,0, 0,0,1,0, 3,4,5,1};
technique T {
    pass P {
        PointSpriteEnable = true; PointScaleEnable = TRUE; PointSize = 4; PointSize_Min = 0.5; PointSize_Max = 32;
        PointScale_A = 0; PointScale_B = 0.25; PointScale_C = 1.5;
        NormalizeNormals = true; ClipPlaneEnable = 3;
        WorldTransform[2] = (mWorld2); ViewTransform = mShift;
        TextureTransform[1] = float4x4(2,0,0,0, 0,2,0,0, 0,0,2,0, 0,0,0,1);
        VertexShaderConstant[10] = <vColour>; PixelShaderConstant[3] = mShift;
        ColorOp[1] = Modulate; MinFilter[2] = Linear;
    }
}
)";

class EffectStatesTest : public d3d9_device_test::DeviceTest {};

TEST_F(EffectStatesTest, PassSetsPointStatesTransformsAndConstantsAndEndRestoresThem) {
    d3d9_device_test::Ref<IDirect3DDevice9> device(createDevice());
    ASSERT_NE(device.get(), nullptr);
    EffectPtr effect = makeEffect(device.get(), kStateEffect);
    // Sixteen different values, so a transposed or shifted matrix cannot compare equal.
    const D3DXMATRIX world(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    ASSERT_EQ(effect->SetMatrix("mWorld2", &world), D3D_OK);

    // The view matrix is read from the device, so the check after End needs no assumption about
    // its default.
    D3DMATRIX viewBefore;
    ASSERT_EQ(device->GetTransform(D3DTS_VIEW, &viewBefore), D3D_OK);
    // These differ from both values vColour takes below, so finding them after End shows they were
    // really put back.
    const float before[4] = {9, 8, 7, 6};
    ASSERT_EQ(device->SetVertexShaderConstantF(10, before, 1), D3D_OK);

    ASSERT_EQ(effect->Begin(nullptr, 0), D3D_OK);
    ASSERT_EQ(effect->Pass(0), D3D_OK);
    // The state is a plain DWORD because some rows give it as a number; it is cast to the enum
    // where it is used. `initial` is the device's own starting value, as the test sets none of
    // these states before Begin.
    struct Expected {
        DWORD state;
        DWORD value;
        DWORD initial;
    };
    // In each row the value differs from the initial one, so both the pass and End have to do
    // something for a row to hold. Scale A is set to 0 for that reason, since it starts at 1.
    const Expected states[] = {
        {156, TRUE, FALSE},  // point sprites
        {157, TRUE, FALSE},  // point scale
        {D3DRS_POINTSIZE, bitsOf(4.0f), bitsOf(1.0f)},
        {155, bitsOf(0.5f), bitsOf(1.0f)},    // minimum size
        {166, bitsOf(32.0f), bitsOf(64.0f)},  // maximum size
        {158, bitsOf(0.0f), bitsOf(1.0f)},    // scale A
        {159, bitsOf(0.25f), bitsOf(0.0f)},   // scale B
        {160, bitsOf(1.5f), bitsOf(0.0f)},    // scale C
        {D3DRS_NORMALIZENORMALS, TRUE, FALSE},
        {D3DRS_CLIPPLANEENABLE, 3, 0},
    };
    for (const Expected& e : states) {
        DWORD value = 0;
        ASSERT_EQ(device->GetRenderState(static_cast<D3DRENDERSTATETYPE>(e.state), &value), D3D_OK);
        EXPECT_EQ(value, e.value) << "render state " << e.state;
    }
    DWORD op = 0, filter = 0;
    ASSERT_EQ(device->GetTextureStageState(1, D3DTSS_COLOROP, &op), D3D_OK);
    ASSERT_EQ(device->GetSamplerState(2, D3DSAMP_MINFILTER, &filter), D3D_OK);
    EXPECT_EQ(op, static_cast<DWORD>(D3DTOP_MODULATE));
    EXPECT_EQ(filter, static_cast<DWORD>(D3DTEXF_LINEAR));

    D3DMATRIX m;
    ASSERT_EQ(device->GetTransform(D3DTS_WORLDMATRIX(2), &m), D3D_OK);
    EXPECT_EQ(std::memcmp(&m, &world, sizeof m), 0);
    ASSERT_EQ(device->GetTransform(D3DTS_VIEW, &m), D3D_OK);
    // _41 to _43 are the start of the fourth row, where mShift has 3, 4, 5; a transposed matrix
    // would have them in _14 to _34.
    EXPECT_EQ(m._41, 3.0f);
    EXPECT_EQ(m._42, 4.0f);
    EXPECT_EQ(m._43, 5.0f);
    EXPECT_EQ(m._11, 1.0f);
    ASSERT_EQ(device->GetTransform(static_cast<D3DTRANSFORMSTATETYPE>(D3DTS_TEXTURE1), &m), D3D_OK);
    EXPECT_EQ(m._11, 2.0f);
    EXPECT_EQ(m._44, 1.0f);

    // Room for four registers of four floats. The first read fills one register, the later one for
    // the pixel matrix fills all sixteen.
    float registers[16] = {};
    ASSERT_EQ(device->GetVertexShaderConstantF(10, registers, 1), D3D_OK);
    EXPECT_EQ(registers[0], 0.5f);
    EXPECT_EQ(registers[1], 0.25f);
    EXPECT_EQ(registers[2], 0.125f);
    EXPECT_EQ(registers[3], 1.0f);
    // A matrix given to constant 3 covers registers 3 to 6, one row in each, so index 12 below is
    // the first float of register 6.
    ASSERT_EQ(device->GetPixelShaderConstantF(3, registers, 4), D3D_OK);
    EXPECT_EQ(registers[12], 3.0f);  // the fourth row goes to the fourth register
    EXPECT_EQ(registers[13], 4.0f);
    EXPECT_EQ(registers[0], 1.0f);

    // A parameter changed during the pass reaches its state at once.
    const D3DXVECTOR4 colour(1, 2, 3, 4);
    ASSERT_EQ(effect->SetVector("vColour", &colour), D3D_OK);
    ASSERT_EQ(device->GetVertexShaderConstantF(10, registers, 1), D3D_OK);
    // The third component was 0.125 when the pass was applied and must now be 3, with no second
    // call to Pass.
    EXPECT_EQ(registers[2], 3.0f);

    ASSERT_EQ(effect->End(), D3D_OK);
    for (const Expected& e : states) {
        DWORD value = 0;
        ASSERT_EQ(device->GetRenderState(static_cast<D3DRENDERSTATETYPE>(e.state), &value), D3D_OK);
        EXPECT_EQ(value, e.initial) << "render state " << e.state;
    }
    ASSERT_EQ(device->GetTransform(D3DTS_VIEW, &m), D3D_OK);
    EXPECT_EQ(std::memcmp(&m, &viewBefore, sizeof m), 0);
    ASSERT_EQ(device->GetVertexShaderConstantF(10, registers, 1), D3D_OK);
    // Begin has to save the registers a pass writes directly, and End must bring back the values
    // from before Begin, not those vColour had when the pass was applied.
    EXPECT_EQ(registers[0], 9.0f);
    EXPECT_EQ(registers[3], 6.0f);
    effect.reset();
}

// A statement placed in the pass body, and a piece of the message the compiler must give for it.
struct BadState {
    const char* pass;
    const char* message;
};

// The indices tried are the first ones past the end: 256 where 255 is the last, and 8 for eight
// texture transforms counted from 0. The others give a value of the wrong size, an index where
// none is taken, or an unknown word.
const BadState kBadStates[] = {
    {"WorldTransform[0] = 1;", "must be a float4x4, not 1 numbers"},
    {"WorldTransform[0] = (vShort);", "'vShort' is not"},
    {"WorldTransform[256] = (mM);", "from 0 to 255"},
    {"TextureTransform[8] = (mM);", "out of range"},
    {"ViewTransform[1] = (mM);", "takes no index"},
    {"VertexShaderConstant[0] = float3(1, 2, 3);", "must be a float4 or a float4x4, not 3 numbers"},
    {"PixelShaderConstant[0] = (fOne);", "'fOne' is not"},
    {"PointSize = Linearly;", "unknown value"},
};

TEST(EffectStateErrors, BadTransformsConstantsAndPointStatesAreLocatedErrors) {
    for (const BadState& bad : kBadStates) {
        const std::string source =
            "float4x4 mM; float3 vShort; float fOne;\ntechnique T { pass P {\n  " + std::string(bad.pass) + "\n} }\n";
        platform::shader::CompileOptions options;
        options.fileName = "states.fx";
        const platform::shader::CompileResult result = platform::shader::compileEffect(source, options);
        EXPECT_FALSE(result.success) << bad.pass;
        // The text stops after the comma, so file and line are fixed while the column may vary
        // from one statement to the next.
        EXPECT_NE(result.messages.find("states.fx(3,"), std::string::npos) << bad.pass << "\n" << result.messages;
        EXPECT_NE(result.messages.find(bad.message), std::string::npos) << bad.pass << "\n" << result.messages;
    }
}

}  // namespace
}  // namespace effect_test

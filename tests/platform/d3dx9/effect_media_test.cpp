// The program's own effect file on a recording device, driven the way the
// program drives it: the ray pass with its per-draw values, and the scene
// pass with its matrix, weights and cover maps.
#include <cmath>

#include "effect_test_support.h"
#include "platform/shader/shader_interpreter.h"
#include "recording_device.h"

namespace effect_test {
namespace {

const std::string kMediaEffect = std::string(COVERMAP_MEDIA_DIR) + "/hlsl.fx";

// Loads the same file twice: once as an effect bound to the recording device, and once as a
// compiled description. Tests look up register numbers and sampler slots in the description, then
// read those places on the device, so they depend on both compilations assigning the same ones.
class MediaEffectTest : public ::testing::Test {
protected:
    void SetUp() override {
        ID3DXEffect* created = nullptr;
        ID3DXBuffer* errors = nullptr;
        const HRESULT hr = D3DXCreateEffectFromFileA(&device, kMediaEffect.c_str(), nullptr, nullptr, D3DXSHADER_DEBUG,
                                                     nullptr, &created, &errors);
        // The message is copied before the buffer is released, so the assertion below can still
        // print it. With no buffer the text is empty.
        std::string text = errors != nullptr ? static_cast<const char*>(errors->GetBufferPointer()) : "";
        if (errors != nullptr) errors->Release();
        // A fatal failure in SetUp makes gtest skip the test body, so the tests can use effect
        // without checking it.
        ASSERT_EQ(hr, D3D_OK) << text;
        effect.effect = created;
        technique = effect->GetTechniqueByName("TShader");
        ASSERT_NE(technique, nullptr);
        ASSERT_EQ(effect->SetTechnique(technique), D3D_OK);
    }

    // Picks a shader from pass number pass of the technique. The shader pointer is followed
    // unchecked, so ask only for a kind of shader that the pass has.
    const platform::shader::Program& program(std::size_t pass, bool pixel) const {
        const platform::shader::Pass& p = passOf(description, "TShader", pass);
        return pixel ? *p.pixelShader : *p.vertexShader;
    }

    // Members are destroyed in reverse order, so the effect goes first, then the device, and the
    // textures they may still refer to go last. Keep the textures at the top.
    FakeTexture source;
    FakeTexture cover[8];
    RecordingDevice device;
    platform::shader::EffectDescription description = compileOrThrow(readText(kMediaEffect), kMediaEffect);
    EffectPtr effect;
    D3DXHANDLE technique = nullptr;
};

TEST_F(MediaEffectTest, HasTheTechniqueThePassesAndTheParametersTheProgramSets) {
    UINT passes = 0;
    // Begin reports the pass count through its first argument. Other tests pass null there because
    // they do not need the number.
    ASSERT_EQ(effect->Begin(&passes, 0), D3D_OK);
    EXPECT_EQ(passes, 3u);
    ASSERT_EQ(effect->End(), D3D_OK);
    for (const char* name : {"SrcTex", "fRayHeight", "vOffset", "mWVP", "vWeight", "CoverTex0", "CoverTex7"}) {
        EXPECT_NE(effect->GetParameterByName(nullptr, name), nullptr) << name;
    }
}

TEST_F(MediaEffectTest, RayPassSeesEachStepsValuesAtItsDraw) {
    const platform::shader::Program& ray = program(1, true);
    // These are register numbers. A register holds four floats, so the index into the recorded
    // constants is the number times 4, plus the component.
    const UINT heightReg = static_cast<UINT>(uniformOf(ray, "fRayHeight").firstRegister);
    const UINT offsetReg = static_cast<UINT>(uniformOf(ray, "vOffset").firstRegister);
    const DWORD heightSlot = static_cast<DWORD>(samplerSlotOf(ray, "HeightSampler"));

    ASSERT_EQ(effect->Begin(nullptr, 0), D3D_OK);
    ASSERT_EQ(effect->SetTexture(effect->GetParameterByName(nullptr, "SrcTex"), &source), D3D_OK);
    // The program's blending for the ray steps, set before the pass: the pass
    // must leave it alone.
    device.SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    // With these factors the source is multiplied by zero and the target by the source colour, so
    // a draw multiplies what is already in the target.
    device.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO);
    device.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_SRCCOLOR);
    ASSERT_EQ(effect->Pass(1), D3D_OK);
    EXPECT_EQ(device.renderState(D3DRS_ALPHABLENDENABLE), static_cast<DWORD>(TRUE));
    EXPECT_EQ(device.renderState(D3DRS_SRCBLEND), static_cast<DWORD>(D3DBLEND_ZERO));
    EXPECT_EQ(device.renderState(D3DRS_DESTBLEND), static_cast<DWORD>(D3DBLEND_SRCCOLOR));
    // The texture was set on SrcTex before the pass began, so starting the pass must carry it to
    // the slot of the sampler that reads it.
    EXPECT_EQ(device.texture(heightSlot), &source);
    EXPECT_EQ(device.samplerState(heightSlot, D3DSAMP_MINFILTER), static_cast<DWORD>(D3DTEXF_LINEAR));
    EXPECT_EQ(device.samplerState(heightSlot, D3DSAMP_MAGFILTER), static_cast<DWORD>(D3DTEXF_LINEAR));
    EXPECT_EQ(device.samplerState(heightSlot, D3DSAMP_ADDRESSU), static_cast<DWORD>(D3DTADDRESS_CLAMP));
    EXPECT_EQ(device.samplerState(heightSlot, D3DSAMP_ADDRESSV), static_cast<DWORD>(D3DTADDRESS_CLAMP));

    // The first two steps and two far ones. The height is 2j/512 + 0.0001, so step 1 gives
    // 0.00400625, step 255 gives 0.99619375 and step 511 gives 1.99619375, beyond 1.
    const int steps[] = {1, 2, 255, 511};
    const float cosTheta = 0.70710677f;
    for (int j : steps) {
        const float rayHeight = static_cast<float>(j + j) / 512.0f + 0.0001f;
        // The values change inside the open pass with no CommitChanges before the draw, so the
        // setters themselves must have updated the device by then.
        ASSERT_EQ(effect->SetFloat("fRayHeight", rayHeight), D3D_OK);
        const D3DXVECTOR4 offset(j * cosTheta / 512.0f, -j * cosTheta / 512.0f, 0, 0);
        ASSERT_EQ(effect->SetVector("vOffset", &offset), D3D_OK);
        // The vertex pointer is null because this device does not need vertices: what counts is
        // the copy of the pixel constants it stores for the draw.
        device.DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, nullptr, 20);
    }
    // One snapshot per draw, in draw order. ASSERT guards the indexing below.
    ASSERT_EQ(device.drawPixelConstants.size(), std::size(steps));
    for (std::size_t d = 0; d < std::size(steps); ++d) {
        const int j = steps[d];
        const std::vector<float>& seen = device.drawPixelConstants[d];
        // Exact comparison works because the same float expression is evaluated again and the
        // value should pass through unchanged. Had the snapshots shared one live array, the
        // earlier steps would show the value for 511.
        EXPECT_EQ(seen[heightReg * 4], static_cast<float>(j + j) / 512.0f + 0.0001f) << "step " << j;
        EXPECT_EQ(seen[offsetReg * 4 + 0], j * cosTheta / 512.0f) << "step " << j;
        EXPECT_EQ(seen[offsetReg * 4 + 1], -j * cosTheta / 512.0f) << "step " << j;
    }
    ASSERT_EQ(effect->End(), D3D_OK);
}

TEST_F(MediaEffectTest, ScenePassPositionIsTheRowVectorTimesTheUploadedMatrix) {
    const platform::shader::Program& scene = program(2, false);
    ASSERT_EQ(effect->Begin(nullptr, 0), D3D_OK);
    ASSERT_EQ(effect->Pass(2), D3D_OK);
    // No symmetry, so a transposed upload would show.
    D3DXMATRIX m;
    // For example m[0][1] is 1 - 1 + 0.25 = 0.25, while m[1][0] is 3.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m.m[r][c] = static_cast<float>((r + 1) * (r + 2)) * 0.5f - static_cast<float>(c * c) + 0.25f * c;
    ASSERT_EQ(effect->SetMatrix(effect->GetParameterByName(nullptr, "mWVP"), &m), D3D_OK);

    // The position's input register and its place in the output list are chosen by the compiler,
    // so both are looked up by semantic. The values -1 and outputs.size() mean not found, and the
    // assertions stop the test before either is used as an index.
    int positionReg = -1;
    for (const auto& input : scene.inputs) {
        if (input.semantic.name == "POSITION") positionReg = input.reg;
    }
    ASSERT_GE(positionReg, 0);
    std::size_t positionOut = scene.outputs.size();
    for (std::size_t o = 0; o < scene.outputs.size(); ++o) {
        if (scene.outputs[o].semantic.name == "POSITION") positionOut = o;
    }
    ASSERT_LT(positionOut, scene.outputs.size());

    const float points[][3] = {{0, 0, 0}, {1, 0, 0}, {0.5f, -2.0f, 3.0f}, {-1.25f, 0.75f, 8.0f}};
    const std::vector<float>& constants = device.vertexConstants();
    // A view of the device's constants and not a copy, taken after SetMatrix so that it shows the
    // uploaded matrix. Its length is in floats, four per register.
    const std::span<const float> uniforms(constants.data(), static_cast<std::size_t>(scene.uniformRegisterCount) * 4);
    for (const auto& p : points) {
        std::vector<float> inputs(static_cast<std::size_t>(scene.inputRegisterCount) * 4, 0.0f);
        // Only x, y and z are filled in and w stays 0, yet the expected result uses w = 1, so the
        // 1 must come from running the program.
        for (int c = 0; c < 3; ++c) inputs[static_cast<std::size_t>(positionReg * 4 + c)] = p[c];
        const platform::shader::InterpreterResult result =
            platform::shader::interpret(scene, inputs, uniforms, nullptr);
        ASSERT_EQ(result.outputs[positionOut].size(), 4u);
        const float v[4] = {p[0], p[1], p[2], 1.0f};
        for (int j = 0; j < 4; ++j) {
            float expected = 0;
            // Row vector times matrix: component j sums over column j. For the point (1, 0, 0) and
            // j = 0 that is m[0][0] + m[3][0] = 1 + 10 = 11.
            for (int i = 0; i < 4; ++i) expected += v[i] * m.m[i][j];
            // The tolerance grows with the result, about 0.0012 for 11, and stays at 0.0001 when
            // the expected value is 0.
            EXPECT_NEAR(result.outputs[positionOut][static_cast<std::size_t>(j)], expected,
                        1e-4f * (1 + std::fabs(expected)))
                << "point (" << p[0] << "," << p[1] << "," << p[2] << ") component " << j;
        }
    }
    ASSERT_EQ(effect->End(), D3D_OK);
}

TEST_F(MediaEffectTest, ScenePassBindsCoverMapsByNameAndWeightsByArray) {
    const platform::shader::Program& scene = program(2, true);
    ASSERT_EQ(effect->Begin(nullptr, 0), D3D_OK);
    ASSERT_EQ(effect->Pass(2), D3D_OK);
    D3DXVECTOR4 weights[8];
    // The components differ from one another except in element 0, so swapped components or shifted
    // elements show. Element 3 is (0.03, 0.06, 0.09, 0.12).
    for (int m = 0; m < 8; ++m) weights[m] = D3DXVECTOR4(m * 0.01f, m * 0.02f, m * 0.03f, m * 0.04f);
    ASSERT_EQ(effect->SetVectorArray("vWeight", weights, 8), D3D_OK);
    const char* const names[8] = {"CoverTex0", "CoverTex1", "CoverTex2", "CoverTex3",
                                  "CoverTex4", "CoverTex5", "CoverTex6", "CoverTex7"};
    // The names serve as handles, and the pass is already active, so the textures must reach the
    // device at once.
    for (int m = 0; m < 8; ++m) ASSERT_EQ(effect->SetTexture(names[m], &cover[m]), D3D_OK);

    for (int m = 0; m < 8; ++m) {
        // The slot is looked up from the sampler's name, so the test does not assume that Cover0
        // to Cover7 occupy slots 0 to 7 in order.
        const DWORD slot = static_cast<DWORD>(samplerSlotOf(scene, "Cover" + std::to_string(m)));
        EXPECT_EQ(device.texture(slot), &cover[m]) << "cover map " << m;
        EXPECT_EQ(device.samplerState(slot, D3DSAMP_ADDRESSU), static_cast<DWORD>(D3DTADDRESS_CLAMP));
    }
    const UINT weightReg = static_cast<UINT>(uniformOf(scene, "vWeight").firstRegister);
    for (UINT m = 0; m < 8; ++m) {
        // An array element takes one register, so element m sits m registers after the first.
        const std::array<float, 4> seen = device.pixelConstant(weightReg + m);
        EXPECT_EQ(seen[0], weights[m].x);
        EXPECT_EQ(seen[3], weights[m].w);
    }
    ASSERT_EQ(effect->End(), D3D_OK);
    // One reference is the texture's own starting count and the other is the effect's. A binding
    // that still held a counted reference after End would make it 3.
    for (int m = 0; m < 8; ++m) EXPECT_EQ(cover[m].references(), 2u) << "held by the effect only";
}

}  // namespace
}  // namespace effect_test

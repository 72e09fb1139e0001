// Shader objects at the device: programs bound by SetVertexShader and
// SetPixelShader run with the constants in force when each draw is made.
// The programs are tiny and built by hand: a pixel program that outputs
// register c0, a vertex program that moves x by c0.x.
#include <memory>
#include <vector>

#include "device_fixture.h"
#include "platform/d3d9/program_shaders.h"

namespace d3d9_device_test {
namespace {

using platform::shader::Instruction;
using platform::shader::Op;
using platform::shader::Program;
using platform::shader::ProgramKind;
using platform::shader::ValueType;

Instruction read(Op op, std::uint32_t index) {
    Instruction ins;
    ins.op = op;
    ins.type = ValueType::Float;
    ins.index = index;
    return ins;
}

Instruction constant(float value) {
    Instruction ins;
    ins.op = Op::Const;
    ins.type = ValueType::Float;
    ins.constFloat = value;
    return ins;
}

platform::shader::OutputBinding output(const char* semantic, std::vector<std::uint32_t> values) {
    platform::shader::OutputBinding binding;
    binding.semantic.name = semantic;
    binding.values = std::move(values);
    return binding;
}

// A float4 in register c0.
platform::shader::UniformBinding uniform(const char* name) {
    platform::shader::UniformBinding binding;
    binding.name = name;
    binding.registerCount = 1;
    binding.columns = 4;
    return binding;
}

// COLOR0 = c0.
std::shared_ptr<const Program> constantColourProgram() {
    auto program = std::make_shared<Program>();
    program->kind = ProgramKind::Pixel;
    program->entryPoint = "ps";
    program->profile = "ps_2_0";
    for (std::uint32_t c = 0; c < 4; ++c) program->code.push_back(read(Op::Uniform, c));
    program->outputs.push_back(output("COLOR", {0, 1, 2, 3}));
    program->uniforms.push_back(uniform("colour"));
    program->uniformRegisterCount = 1;
    return program;
}

// POSITION = (x + c0.x, y, z, 1) from a three-component POSITION input.
std::shared_ptr<const Program> shiftingProgram() {
    auto program = std::make_shared<Program>();
    program->kind = ProgramKind::Vertex;
    program->entryPoint = "vs";
    program->profile = "vs_2_0";
    program->code = {read(Op::Input, 0), read(Op::Input, 1), read(Op::Input, 2), constant(1.0f), read(Op::Uniform, 0)};
    Instruction add;
    add.op = Op::Add;
    add.type = ValueType::Float;
    add.args = {0, 4, platform::shader::noValue};
    program->code.push_back(add);
    platform::shader::InputBinding position;
    position.semantic.name = "POSITION";
    position.reg = 0;
    position.components = 3;
    program->inputs.push_back(position);
    program->outputs.push_back(output("POSITION", {5, 1, 2, 3}));
    program->uniforms.push_back(uniform("shift"));
    program->inputRegisterCount = 1;
    program->uniformRegisterCount = 1;
    return program;
}

struct ClipVertex {
    float x, y, z;
};

// Clip-space rectangle from x0 to x1 over the whole height.
void drawBand(IDirect3DDevice9* device, float x0, float x1) {
    const ClipVertex quad[4] = {{x0, 1, 0.5f}, {x1, 1, 0.5f}, {x1, -1, 0.5f}, {x0, -1, 0.5f}};
    ASSERT_EQ(device->SetFVF(D3DFVF_XYZ), D3D_OK);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(ClipVertex)), D3D_OK);
}

std::vector<std::uint32_t> backBufferRow(IDirect3DDevice9* device, UINT width, UINT row) {
    Ref<IDirect3DSurface9> back, copy;
    EXPECT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.out()), D3D_OK);
    D3DSURFACE_DESC desc{};
    back->GetDesc(&desc);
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

TEST_F(DeviceTest, EachDrawUsesThePixelConstantsSetBeforeIt) {
    Ref<IDirect3DDevice9> device(createDevice(windowed(8, 4, D3DFMT_X8R8G8B8, false)));
    ASSERT_NE(device.get(), nullptr);
    Ref<IDirect3DPixelShader9> shader;
    ASSERT_EQ(platform::d3d9::createPixelShader(device.get(), constantColourProgram(), shader.out()), D3D_OK);
    ASSERT_EQ(device->SetPixelShader(shader.get()), D3D_OK);
    Ref<IDirect3DPixelShader9> bound;
    ASSERT_EQ(device->GetPixelShader(bound.out()), D3D_OK);
    EXPECT_EQ(bound.get(), shader.get());

    ASSERT_EQ(device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    const float orange[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    const float teal[4] = {0.0f, 0.5f, 0.5f, 1.0f};
    ASSERT_EQ(device->SetPixelShaderConstantF(0, orange, 1), D3D_OK);
    drawBand(device.get(), -1.0f, 0.0f);
    // Changed while the first draw may still be queued: it must keep its own value.
    ASSERT_EQ(device->SetPixelShaderConstantF(0, teal, 1), D3D_OK);
    drawBand(device.get(), 0.0f, 1.0f);
    ASSERT_EQ(device->EndScene(), D3D_OK);

    const std::vector<std::uint32_t> row = backBufferRow(device.get(), 8, 1);
    for (int x = 0; x < 8; ++x) EXPECT_EQ(row[x], x < 4 ? 0xFF8000u : 0x008080u) << x;
    expectNoLines();
}

TEST_F(DeviceTest, AVertexProgramRunsWithTheVertexConstants) {
    Ref<IDirect3DDevice9> device(createDevice(windowed(8, 4, D3DFMT_X8R8G8B8, false)));
    ASSERT_NE(device.get(), nullptr);
    Ref<IDirect3DVertexShader9> shader;
    ASSERT_EQ(platform::d3d9::createVertexShader(device.get(), shiftingProgram(), shader.out()), D3D_OK);
    ASSERT_EQ(device->SetVertexShader(shader.get()), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
    ASSERT_EQ(device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1), D3D_OK);
    ASSERT_EQ(device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF20C040), D3D_OK);
    const float shift[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    ASSERT_EQ(device->SetVertexShaderConstantF(0, shift, 1), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    drawBand(device.get(), -1.0f, 0.0f);  // the left half, moved to the right by c0.x
    ASSERT_EQ(device->EndScene(), D3D_OK);
    const std::vector<std::uint32_t> row = backBufferRow(device.get(), 8, 2);
    for (int x = 0; x < 8; ++x) EXPECT_EQ(row[x], x < 4 ? 0u : 0x20C040u) << x;

    ASSERT_EQ(device->SetVertexShader(nullptr), D3D_OK);
    IDirect3DVertexShader9* none = shader.get();
    ASSERT_EQ(device->GetVertexShader(&none), D3D_OK);
    EXPECT_EQ(none, nullptr);
    expectNoLines();
}

// A bound shader the program has released stays for the device, like any
// bound object, but no longer holds the device: the device's release still
// ends it, and the shader with it.
TEST_F(DeviceTest, ABoundShaderReleasedByTheProgramStaysForTheDeviceAlone) {
    IDirect3DDevice9* device = createDevice(windowed(8, 4, D3DFMT_X8R8G8B8, false));
    ASSERT_NE(device, nullptr);
    IDirect3DPixelShader9* pixel = nullptr;
    IDirect3DVertexShader9* vertex = nullptr;
    ASSERT_EQ(platform::d3d9::createPixelShader(device, constantColourProgram(), &pixel), D3D_OK);
    ASSERT_EQ(platform::d3d9::createVertexShader(device, shiftingProgram(), &vertex), D3D_OK);
    EXPECT_EQ(countOf(device), 3u);
    ASSERT_EQ(device->SetPixelShader(pixel), D3D_OK);
    ASSERT_EQ(device->SetVertexShader(vertex), D3D_OK);
    EXPECT_EQ(pixel->Release(), 0u);
    EXPECT_EQ(vertex->Release(), 0u);
    EXPECT_EQ(countOf(device), 1u) << "a binding must not hold the device";

    // The released programs still draw: the left half moved right, in c0's colour.
    const float orange[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    const float shift[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    ASSERT_EQ(device->SetPixelShaderConstantF(0, orange, 1), D3D_OK);
    ASSERT_EQ(device->SetVertexShaderConstantF(0, shift, 1), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    drawBand(device, -1.0f, 0.0f);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    const std::vector<std::uint32_t> row = backBufferRow(device, 8, 1);
    for (int x = 0; x < 8; ++x) EXPECT_EQ(row[x], x < 4 ? 0u : 0xFF8000u) << x;

    // Get hands the program a reference again, and with it a hold on the device.
    IDirect3DPixelShader9* boundPixel = nullptr;
    IDirect3DVertexShader9* boundVertex = nullptr;
    ASSERT_EQ(device->GetPixelShader(&boundPixel), D3D_OK);
    ASSERT_EQ(device->GetVertexShader(&boundVertex), D3D_OK);
    EXPECT_EQ(boundPixel, pixel);
    EXPECT_EQ(boundVertex, vertex);
    EXPECT_EQ(countOf(device), 3u);
    IDirect3DDevice9* owner = nullptr;
    ASSERT_EQ(boundPixel->GetDevice(&owner), D3D_OK);
    EXPECT_EQ(owner, device);
    owner->Release();
    EXPECT_EQ(boundPixel->Release(), 0u);
    EXPECT_EQ(boundVertex->Release(), 0u);
    expectNoLines();
    EXPECT_EQ(device->Release(), 0u);
}

// Shaders held by the device's other holders: a state block keeps what it
// captured, and Reset and the device's end let every binding go.
TEST_F(DeviceTest, StateBlocksAndResetHoldAndReleaseShadersTheProgramReleased) {
    IDirect3DDevice9* device = createDevice();
    ASSERT_NE(device, nullptr);
    IDirect3DPixelShader9* first = nullptr;
    IDirect3DPixelShader9* second = nullptr;
    ASSERT_EQ(platform::d3d9::createPixelShader(device, constantColourProgram(), &first), D3D_OK);
    ASSERT_EQ(platform::d3d9::createPixelShader(device, constantColourProgram(), &second), D3D_OK);
    ASSERT_EQ(device->SetPixelShader(first), D3D_OK);
    IDirect3DStateBlock9* block = nullptr;
    ASSERT_EQ(device->CreateStateBlock(D3DSBT_PIXELSTATE, &block), D3D_OK);
    ASSERT_EQ(device->SetPixelShader(second), D3D_OK);
    EXPECT_EQ(first->Release(), 0u);  // now held by the block alone
    ASSERT_EQ(block->Apply(), D3D_OK);
    IDirect3DPixelShader9* bound = nullptr;
    ASSERT_EQ(device->GetPixelShader(&bound), D3D_OK);
    EXPECT_EQ(bound, first);
    EXPECT_EQ(bound->Release(), 0u);
    EXPECT_EQ(block->Release(), 0u);

    // Reset sets the default state: no shader stays bound.
    EXPECT_EQ(second->Release(), 0u);
    EXPECT_EQ(countOf(device), 1u);
    D3DPRESENT_PARAMETERS params = windowed();
    ASSERT_EQ(device->Reset(&params), D3D_OK);
    bound = first;
    ASSERT_EQ(device->GetPixelShader(&bound), D3D_OK);
    EXPECT_EQ(bound, nullptr);

    // A shader bound at the device's end goes with it.
    ASSERT_EQ(platform::d3d9::createPixelShader(device, constantColourProgram(), &first), D3D_OK);
    ASSERT_EQ(device->SetPixelShader(first), D3D_OK);
    EXPECT_EQ(first->Release(), 0u);
    expectNoLines();
    EXPECT_EQ(device->Release(), 0u);
}

// A binding keeps no device alive, so a shader binds only on its own device.
TEST_F(DeviceTest, AShaderOfAnotherDeviceIsRefused) {
    Ref<IDirect3DDevice9> device(createDevice());
    Ref<IDirect3DDevice9> other(createDevice());
    ASSERT_NE(device.get(), nullptr);
    ASSERT_NE(other.get(), nullptr);
    Ref<IDirect3DPixelShader9> pixel;
    Ref<IDirect3DVertexShader9> vertex;
    ASSERT_EQ(platform::d3d9::createPixelShader(other.get(), constantColourProgram(), pixel.out()), D3D_OK);
    ASSERT_EQ(platform::d3d9::createVertexShader(other.get(), shiftingProgram(), vertex.out()), D3D_OK);
    EXPECT_EQ(device->SetPixelShader(pixel.get()), D3DERR_INVALIDCALL);
    expectOneLineFrom("IDirect3DDevice9::SetPixelShader");
    EXPECT_EQ(device->SetVertexShader(vertex.get()), D3DERR_INVALIDCALL);
    expectOneLineFrom("IDirect3DDevice9::SetVertexShader");
    IDirect3DPixelShader9* bound = pixel.get();
    ASSERT_EQ(device->GetPixelShader(&bound), D3D_OK);
    EXPECT_EQ(bound, nullptr);
    EXPECT_EQ(other->SetPixelShader(pixel.get()), D3D_OK);
    EXPECT_EQ(other->SetVertexShader(vertex.get()), D3D_OK);
    expectNoLines();
}

// A shader object that is not one of the platform's: it carries no program.
class ForeignPixelShader final : public IDirect3DPixelShader9 {
public:
    HRESULT QueryInterface(REFIID, void** ppvObj) override {
        if (ppvObj != nullptr) *ppvObj = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT GetDevice(IDirect3DDevice9**) override { return D3DERR_INVALIDCALL; }
    HRESULT GetFunction(void*, UINT*) override { return D3DERR_INVALIDCALL; }
};

TEST_F(DeviceTest, AShaderWithoutAProgramIsRefused) {
    Ref<IDirect3DDevice9> device(createDevice());
    ASSERT_NE(device.get(), nullptr);
    ForeignPixelShader foreign;
    EXPECT_EQ(device->SetPixelShader(&foreign), D3DERR_INVALIDCALL);
    expectOneLineFrom("IDirect3DDevice9::SetPixelShader");
    IDirect3DPixelShader9* bound = &foreign;
    ASSERT_EQ(device->GetPixelShader(&bound), D3D_OK);
    EXPECT_EQ(bound, nullptr);
}

}  // namespace
}  // namespace d3d9_device_test

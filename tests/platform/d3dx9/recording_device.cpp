// The recording device and fake texture of the effect tests.
#include "recording_device.h"

namespace effect_test {
namespace {

// Each Set* call here overwrites a stored value and then appends a Call, and the matching Get*
// reads the same store, so a caller gets back what it last set. The plain accessors such as
// renderState read that store for the tests, and several Get* methods go through them. Textures
// and shaders gain a reference when bound and lose it when replaced or when the device is
// destroyed, so they must outlive the device. Float constants lie as four consecutive floats per
// register and are bounds-checked before any copy.
constexpr UINT kConstantRegisters = 256;

// The count is compared with the room left, because start + count could wrap for a huge UINT. The
// start test comes first so that 256 - start cannot wrap either. Start 250 leaves 6 registers:
// count 6 passes and 7 is refused. Start 256 with count 0 succeeds and copies nothing.
HRESULT copyConstants(std::vector<float>& store, UINT start, const float* data, UINT count) {
    if (data == nullptr || start > kConstantRegisters || count > kConstantRegisters - start) {
        return D3DERR_INVALIDCALL;
    }
    for (UINT k = 0; k < count * 4; ++k) store[start * 4 + k] = data[k];
    return D3D_OK;
}

}  // namespace

HRESULT FakeTexture::QueryInterface(REFIID, void** ppvObj) {
    // COM callers may look at the out pointer even after a failure, so it is cleared.
    if (ppvObj != nullptr) *ppvObj = nullptr;
    return E_NOINTERFACE;
}

// The test that made the texture owns its storage; the count only tells.
ULONG FakeTexture::Release() { return --references_; }

HRESULT FakeTexture::GetDevice(IDirect3DDevice9** ppDevice) {
    if (ppDevice != nullptr) *ppDevice = nullptr;
    return D3DERR_INVALIDCALL;
}

HRESULT FakeTexture::GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) {
    if (Level != 0 || pDesc == nullptr) return D3DERR_INVALIDCALL;
    *pDesc = D3DSURFACE_DESC{};
    // Fields not set below stay zero from the reset above; only the pool varies between textures.
    pDesc->Format = D3DFMT_A8R8G8B8;
    pDesc->Type = D3DRTYPE_SURFACE;
    pDesc->Pool = pool_;
    pDesc->Width = 4;
    pDesc->Height = 4;
    return D3D_OK;
}

HRESULT FakeTexture::GetSurfaceLevel(UINT, IDirect3DSurface9** ppSurfaceLevel) {
    if (ppSurfaceLevel != nullptr) *ppSurfaceLevel = nullptr;
    return D3DERR_INVALIDCALL;
}

RecordingDevice::RecordingDevice()
    : vertexConstants_(kConstantRegisters * 4, 0.0f), pixelConstants_(kConstantRegisters * 4, 0.0f) {}

RecordingDevice::~RecordingDevice() {
    for (auto& [sampler, texture] : textures_) {
        // SetTexture with null leaves the map entry in place, so a slot can hold null here.
        if (texture != nullptr) texture->Release();
    }
    if (vertexShader_ != nullptr) vertexShader_->Release();
    if (pixelShader_ != nullptr) pixelShader_->Release();
}

HRESULT RecordingDevice::QueryInterface(REFIID, void** ppvObj) {
    if (ppvObj != nullptr) *ppvObj = nullptr;
    return E_NOINTERFACE;
}

// A state never set reads as 0, not as the Direct3D default, and find keeps the lookup from adding
// an entry.
DWORD RecordingDevice::renderState(D3DRENDERSTATETYPE state) const {
    auto it = renderStates_.find(state);
    return it == renderStates_.end() ? 0 : it->second;
}

DWORD RecordingDevice::samplerState(DWORD sampler, D3DSAMPLERSTATETYPE type) const {
    auto it = samplerStates_.find({sampler, type});
    return it == samplerStates_.end() ? 0 : it->second;
}

// The pointer is borrowed; GetTexture is the one that adds a reference.
IDirect3DBaseTexture9* RecordingDevice::texture(DWORD sampler) const {
    auto it = textures_.find(sampler);
    return it == textures_.end() ? nullptr : it->second;
}

// reg must be below 256. Register 2, for example, is floats 8 to 11 of the store.
std::array<float, 4> RecordingDevice::vertexConstant(UINT reg) const {
    return {vertexConstants_[reg * 4], vertexConstants_[reg * 4 + 1], vertexConstants_[reg * 4 + 2],
            vertexConstants_[reg * 4 + 3]};
}

std::array<float, 4> RecordingDevice::pixelConstant(UINT reg) const {
    return {pixelConstants_[reg * 4], pixelConstants_[reg * 4 + 1], pixelConstants_[reg * 4 + 2],
            pixelConstants_[reg * 4 + 3]};
}

HRESULT RecordingDevice::SetRenderState(D3DRENDERSTATETYPE State, DWORD Value) {
    renderStates_[State] = Value;
    calls.push_back({Call::Kind::RenderState, static_cast<DWORD>(State), 0, Value, nullptr, {}});
    return D3D_OK;
}

HRESULT RecordingDevice::GetRenderState(D3DRENDERSTATETYPE State, DWORD* pValue) {
    if (pValue == nullptr) return D3DERR_INVALIDCALL;
    *pValue = renderState(State);
    return D3D_OK;
}

HRESULT RecordingDevice::GetTexture(DWORD Stage, IDirect3DBaseTexture9** ppTexture) {
    if (ppTexture == nullptr) return D3DERR_INVALIDCALL;
    *ppTexture = texture(Stage);
    // The caller gets a reference of its own and has to release it, or the count a test reads
    // stays one too high.
    if (*ppTexture != nullptr) (*ppTexture)->AddRef();
    return D3D_OK;
}

HRESULT RecordingDevice::SetTexture(DWORD Stage, IDirect3DBaseTexture9* pTexture) {
    // Adding before releasing matters when the same texture is set again: a count of 1 would
    // otherwise touch zero on the way, which destroys an ordinary COM object.
    if (pTexture != nullptr) pTexture->AddRef();
    IDirect3DBaseTexture9*& slot = textures_[Stage];
    if (slot != nullptr) slot->Release();
    slot = pTexture;
    // The record takes no reference, so the pointer is good for comparing identity, not for use
    // after the object is gone.
    calls.push_back({Call::Kind::Texture, Stage, 0, 0, pTexture, {}});
    return D3D_OK;
}

HRESULT RecordingDevice::GetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD* pValue) {
    if (pValue == nullptr) return D3DERR_INVALIDCALL;
    *pValue = samplerState(Sampler, Type);
    return D3D_OK;
}

HRESULT RecordingDevice::SetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD Value) {
    samplerStates_[{Sampler, Type}] = Value;
    calls.push_back({Call::Kind::SamplerState, Sampler, static_cast<DWORD>(Type), Value, nullptr, {}});
    return D3D_OK;
}

HRESULT RecordingDevice::SetVertexShader(IDirect3DVertexShader9* pShader) {
    if (pShader != nullptr) pShader->AddRef();
    if (vertexShader_ != nullptr) vertexShader_->Release();
    vertexShader_ = pShader;
    calls.push_back({Call::Kind::VertexShader, 0, 0, 0, pShader, {}});
    return D3D_OK;
}

HRESULT RecordingDevice::GetVertexShader(IDirect3DVertexShader9** ppShader) {
    if (ppShader == nullptr) return D3DERR_INVALIDCALL;
    *ppShader = vertexShader_;
    if (vertexShader_ != nullptr) vertexShader_->AddRef();
    return D3D_OK;
}

HRESULT RecordingDevice::SetPixelShader(IDirect3DPixelShader9* pShader) {
    if (pShader != nullptr) pShader->AddRef();
    if (pixelShader_ != nullptr) pixelShader_->Release();
    pixelShader_ = pShader;
    calls.push_back({Call::Kind::PixelShader, 0, 0, 0, pShader, {}});
    return D3D_OK;
}

HRESULT RecordingDevice::GetPixelShader(IDirect3DPixelShader9** ppShader) {
    if (ppShader == nullptr) return D3DERR_INVALIDCALL;
    *ppShader = pixelShader_;
    if (pixelShader_ != nullptr) pixelShader_->AddRef();
    return D3D_OK;
}

HRESULT RecordingDevice::SetVertexShaderConstantF(UINT StartRegister, const float* pConstantData, UINT Vector4fCount) {
    const HRESULT hr = copyConstants(vertexConstants_, StartRegister, pConstantData, Vector4fCount);
    // Only accepted calls are recorded, and success also means pConstantData is not null before
    // the vector is built from it. A count of 2 records 8 floats, while value holds the 2.
    if (SUCCEEDED(hr)) {
        calls.push_back({Call::Kind::VertexConstant, StartRegister, 0, Vector4fCount, nullptr,
                         std::vector<float>(pConstantData, pConstantData + Vector4fCount * 4)});
    }
    return hr;
}

HRESULT RecordingDevice::GetVertexShaderConstantF(UINT StartRegister, float* pConstantData, UINT Vector4fCount) {
    // The bounds are those of copyConstants, repeated because this copy runs from the store to the
    // caller. On failure nothing is written to pConstantData.
    if (pConstantData == nullptr || StartRegister > kConstantRegisters ||
        Vector4fCount > kConstantRegisters - StartRegister) {
        return D3DERR_INVALIDCALL;
    }
    for (UINT k = 0; k < Vector4fCount * 4; ++k) pConstantData[k] = vertexConstants_[StartRegister * 4 + k];
    return D3D_OK;
}

HRESULT RecordingDevice::SetPixelShaderConstantF(UINT StartRegister, const float* pConstantData, UINT Vector4fCount) {
    const HRESULT hr = copyConstants(pixelConstants_, StartRegister, pConstantData, Vector4fCount);
    if (SUCCEEDED(hr)) {
        calls.push_back({Call::Kind::PixelConstant, StartRegister, 0, Vector4fCount, nullptr,
                         std::vector<float>(pConstantData, pConstantData + Vector4fCount * 4)});
    }
    return hr;
}

HRESULT RecordingDevice::GetPixelShaderConstantF(UINT StartRegister, float* pConstantData, UINT Vector4fCount) {
    if (pConstantData == nullptr || StartRegister > kConstantRegisters ||
        Vector4fCount > kConstantRegisters - StartRegister) {
        return D3DERR_INVALIDCALL;
    }
    for (UINT k = 0; k < Vector4fCount * 4; ++k) pConstantData[k] = pixelConstants_[StartRegister * 4 + k];
    return D3D_OK;
}

HRESULT RecordingDevice::recordDraw() {
    calls.push_back({Call::Kind::Draw, 0, 0, 0, nullptr, {}});
    // All 256 registers are copied, so later constant changes do not alter what this draw is seen
    // to have used. Vertex constants are not kept per draw.
    drawPixelConstants.push_back(pixelConstants_);
    return D3D_OK;
}

}  // namespace effect_test

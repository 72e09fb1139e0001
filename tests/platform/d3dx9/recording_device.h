// A test double of IDirect3DDevice9 for the effect tests: it keeps the state
// that effects set (render and sampler states, textures, shaders, shader
// constants) so Get* calls answer from it, and records every such Set* call
// in order. Draws are recorded with the constants in force at that moment.
// Objects bound to it hold a reference, as on a real device. Also a small
// texture object with a pool of choice.
#pragma once

#include <d3d9.h>

#include <array>
#include <atomic>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace effect_test {

// A test binds FakeTexture objects to a RecordingDevice, runs the code under test against it, and
// then compares the call log, the state accessors or the reference counts. A tracked Set* call
// changes the device's store and appends a Call, while a draw goes through recordDraw, which also
// copies the pixel constants. Both classes start with one reference, and their Release deletes
// nothing, so whoever created the object ends its life. The device's destructor releases what is
// still bound, so a texture on the stack has to be declared before the device.
class FakeTexture final : public IDirect3DTexture9 {
public:
    // The pool is only reported back by GetLevelDesc and changes nothing else about the texture.
    explicit FakeTexture(D3DPOOL pool = D3DPOOL_MANAGED) : pool_(pool) {}

    ULONG references() const { return references_; }

    HRESULT QueryInterface(REFIID, void** ppvObj) override;
    // Returns the new count, as COM does: 2 after the first AddRef on a fresh texture.
    ULONG AddRef() override { return ++references_; }
    ULONG Release() override;
    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override;
    DWORD SetPriority(DWORD) override { return 0; }
    DWORD GetPriority() override { return 0; }
    void PreLoad() override {}
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
    DWORD SetLOD(DWORD) override { return 0; }
    DWORD GetLOD() override { return 0; }
    // GetLevelDesc accepts level 0 alone, so the two have to change together.
    DWORD GetLevelCount() override { return 1; }
    void GenerateMipSubLevels() override {}
    HRESULT GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) override;
    HRESULT GetSurfaceLevel(UINT, IDirect3DSurface9** ppSurfaceLevel) override;
    // No pixels stand behind the texture, so locking fails and the D3DLOCKED_RECT is left as it
    // was.
    HRESULT LockRect(UINT, D3DLOCKED_RECT*, const RECT*, DWORD) override { return D3DERR_INVALIDCALL; }
    HRESULT UnlockRect(UINT) override { return D3DERR_INVALIDCALL; }
    HRESULT AddDirtyRect(const RECT*) override { return D3D_OK; }

    // Tests own one reference and give it back at the end; the destructor is
    // public so that a test can keep the object on the stack.
    ~FakeTexture() override = default;

private:
    D3DPOOL pool_;
    // Starts at 1 for the creator. Bound to one sampler it reads 2, and it is back at 1 once that
    // slot is replaced or the device is destroyed. The atomic also makes the class non-copyable,
    // so a count cannot be duplicated.
    std::atomic<ULONG> references_{1};
};

// One entry of the log. The kind decides which fields carry meaning, and the rest stay zero, null
// or empty: a sampler state fills index, type and value, a draw only the kind. The device builds
// entries from brace lists in field order, and three neighbours are all DWORD, so swapping them
// would still compile and mix up the values.
struct Call {
    // Texture stage states have no kind, since the device stores them without logging them.
    enum class Kind {
        RenderState,
        SamplerState,
        Texture,
        VertexShader,
        PixelShader,
        VertexConstant,
        PixelConstant,
        Draw
    };
    Kind kind;
    DWORD index = 0;               // state, sampler or first register
    DWORD type = 0;                // sampler state type
    // For constant calls this is the number of registers, not of floats.
    DWORD value = 0;               // state value
    // Not counted, and void because textures and both shader types share the field.
    const void* object = nullptr;  // texture or shader
    // Four floats per register, copied so that the caller may reuse its array after the call.
    std::vector<float> constants;  // constant calls
};

// Methods outside the tracked state are stubs. Most setters and scene calls return D3D_OK and
// forget their arguments, while calls that would have to hand back an object or a value with no
// store behind it return D3DERR_INVALIDCALL rather than made-up data.
class RecordingDevice final : public IDirect3DDevice9 {
public:
    RecordingDevice();
    ~RecordingDevice() override;

    ULONG references() const { return references_; }

    // Recorded calls, oldest first.
    std::vector<Call> calls;
    // Only the log is emptied. State, bindings and drawPixelConstants stay, so after this the
    // earlier draws still come first in drawPixelConstants.
    void clearCalls() { calls.clear(); }

    // Current state.
    DWORD renderState(D3DRENDERSTATETYPE state) const;
    DWORD samplerState(DWORD sampler, D3DSAMPLERSTATETYPE type) const;
    IDirect3DBaseTexture9* texture(DWORD sampler) const;
    // Gives 0 for a stage state never set, and adds no entry, which lets the method be const.
    DWORD stageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type) const {
        auto it = stageStates_.find({stage, type});
        return it == stageStates_.end() ? 0 : it->second;
    }
    // Borrowed like the result of texture(); GetVertexShader adds a reference.
    IDirect3DVertexShader9* vertexShader() const { return vertexShader_; }
    IDirect3DPixelShader9* pixelShader() const { return pixelShader_; }
    std::array<float, 4> vertexConstant(UINT reg) const;
    std::array<float, 4> pixelConstant(UINT reg) const;
    // The whole store by reference: 1024 floats, register n starting at float n * 4. Later Set*
    // calls show through it, so copy it to compare before and after.
    const std::vector<float>& vertexConstants() const { return vertexConstants_; }
    const std::vector<float>& pixelConstants() const { return pixelConstants_; }

    // Each draw keeps a copy of the pixel constants it would have read.
    std::vector<std::vector<float>> drawPixelConstants;

    // IUnknown
    HRESULT QueryInterface(REFIID, void** ppvObj) override;
    ULONG AddRef() override { return ++references_; }
    // Reaching zero destroys nothing, so the device may live on the stack.
    ULONG Release() override { return --references_; }

    HRESULT TestCooperativeLevel() override { return D3D_OK; }
    UINT GetAvailableTextureMem() override { return 0; }
    HRESULT EvictManagedResources() override { return D3D_OK; }
    // The out pointer is left untouched, so callers must look at the result before using it.
    HRESULT GetDirect3D(IDirect3D9**) override { return D3DERR_INVALIDCALL; }
    HRESULT GetDeviceCaps(D3DCAPS9*) override { return D3DERR_INVALIDCALL; }
    HRESULT GetDisplayMode(UINT, D3DDISPLAYMODE*) override { return D3DERR_INVALIDCALL; }
    HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS*) override { return D3DERR_INVALIDCALL; }
    void SetCursorPosition(int, int, DWORD) override {}
    BOOL ShowCursor(BOOL) override { return FALSE; }
    HRESULT Reset(D3DPRESENT_PARAMETERS*) override { return D3DERR_INVALIDCALL; }
    HRESULT Present(const RECT*, const RECT*, HWND, const RGNDATA*) override { return D3D_OK; }
    HRESULT GetBackBuffer(UINT, UINT, D3DBACKBUFFER_TYPE, IDirect3DSurface9**) override { return D3DERR_INVALIDCALL; }

    // This device makes no resources; a test brings its own objects, such as FakeTexture, and
    // binds those.
    HRESULT CreateTexture(UINT, UINT, UINT, DWORD, D3DFORMAT, D3DPOOL, IDirect3DTexture9**, HANDLE*) override {
        return D3DERR_INVALIDCALL;
    }
    HRESULT CreateVolumeTexture(UINT, UINT, UINT, UINT, DWORD, D3DFORMAT, D3DPOOL, IDirect3DVolumeTexture9**,
                                HANDLE*) override {
        return D3DERR_INVALIDCALL;
    }
    HRESULT CreateCubeTexture(UINT, UINT, DWORD, D3DFORMAT, D3DPOOL, IDirect3DCubeTexture9**, HANDLE*) override {
        return D3DERR_INVALIDCALL;
    }
    HRESULT CreateVertexBuffer(UINT, DWORD, DWORD, D3DPOOL, IDirect3DVertexBuffer9**, HANDLE*) override {
        return D3DERR_INVALIDCALL;
    }
    HRESULT CreateIndexBuffer(UINT, DWORD, D3DFORMAT, D3DPOOL, IDirect3DIndexBuffer9**, HANDLE*) override {
        return D3DERR_INVALIDCALL;
    }
    HRESULT CreateRenderTarget(UINT, UINT, D3DFORMAT, D3DMULTISAMPLE_TYPE, DWORD, BOOL, IDirect3DSurface9**,
                               HANDLE*) override {
        return D3DERR_INVALIDCALL;
    }
    HRESULT CreateDepthStencilSurface(UINT, UINT, D3DFORMAT, D3DMULTISAMPLE_TYPE, DWORD, BOOL, IDirect3DSurface9**,
                                      HANDLE*) override {
        return D3DERR_INVALIDCALL;
    }
    HRESULT CreateOffscreenPlainSurface(UINT, UINT, D3DFORMAT, D3DPOOL, IDirect3DSurface9**, HANDLE*) override {
        return D3DERR_INVALIDCALL;
    }
    HRESULT GetRenderTargetData(IDirect3DSurface9*, IDirect3DSurface9*) override { return D3DERR_INVALIDCALL; }
    // Accepted but neither kept nor logged, so GetRenderTarget has nothing to report back.
    HRESULT SetRenderTarget(DWORD, IDirect3DSurface9*) override { return D3D_OK; }
    HRESULT GetRenderTarget(DWORD, IDirect3DSurface9**) override { return D3DERR_INVALIDCALL; }
    HRESULT SetDepthStencilSurface(IDirect3DSurface9*) override { return D3D_OK; }
    HRESULT GetDepthStencilSurface(IDirect3DSurface9**) override { return D3DERR_INVALIDCALL; }
    HRESULT BeginScene() override { return D3D_OK; }
    HRESULT EndScene() override { return D3D_OK; }
    HRESULT Clear(DWORD, const D3DRECT*, DWORD, D3DCOLOR, float, DWORD) override { return D3D_OK; }
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE, const D3DMATRIX*) override { return D3D_OK; }
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE, D3DMATRIX*) override { return D3DERR_INVALIDCALL; }
    HRESULT SetViewport(const D3DVIEWPORT9*) override { return D3D_OK; }
    HRESULT GetViewport(D3DVIEWPORT9*) override { return D3DERR_INVALIDCALL; }
    HRESULT SetMaterial(const D3DMATERIAL9*) override { return D3D_OK; }
    HRESULT GetMaterial(D3DMATERIAL9*) override { return D3DERR_INVALIDCALL; }
    HRESULT SetLight(DWORD, const D3DLIGHT9*) override { return D3D_OK; }
    HRESULT GetLight(DWORD, D3DLIGHT9*) override { return D3DERR_INVALIDCALL; }
    HRESULT LightEnable(DWORD, BOOL) override { return D3D_OK; }
    HRESULT GetLightEnable(DWORD, BOOL*) override { return D3DERR_INVALIDCALL; }
    HRESULT SetRenderState(D3DRENDERSTATETYPE State, DWORD Value) override;
    HRESULT GetRenderState(D3DRENDERSTATETYPE State, DWORD* pValue) override;
    HRESULT CreateStateBlock(D3DSTATEBLOCKTYPE, IDirect3DStateBlock9**) override { return D3DERR_INVALIDCALL; }
    // State blocks are refused, so code that saves and restores state here has to read it with
    // Get* and write it back with Set*.
    HRESULT BeginStateBlock() override { return D3DERR_INVALIDCALL; }
    HRESULT EndStateBlock(IDirect3DStateBlock9**) override { return D3DERR_INVALIDCALL; }
    HRESULT GetTexture(DWORD Stage, IDirect3DBaseTexture9** ppTexture) override;
    HRESULT SetTexture(DWORD Stage, IDirect3DBaseTexture9* pTexture) override;
    HRESULT GetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD* pValue) override {
        if (pValue == nullptr) return D3DERR_INVALIDCALL;
        *pValue = stageState(Stage, Type);
        return D3D_OK;
    }
    HRESULT SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value) override {
        // Kept for stageState and GetTextureStageState but not appended to calls, so a test can
        // check the value but not its place in the order.
        stageStates_[{Stage, Type}] = Value;
        return D3D_OK;
    }
    HRESULT GetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD* pValue) override;
    HRESULT SetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD Value) override;
    HRESULT SetScissorRect(const RECT*) override { return D3DERR_INVALIDCALL; }
    HRESULT GetScissorRect(RECT*) override { return D3DERR_INVALIDCALL; }
    // The four draw methods all end in recordDraw, which takes none of their arguments: the log
    // tells when a draw came, not what it drew.
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE, UINT, UINT) override { return recordDraw(); }
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE, INT, UINT, UINT, UINT, UINT) override { return recordDraw(); }
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE, UINT, const void*, UINT) override { return recordDraw(); }
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE, UINT, UINT, UINT, const void*, D3DFORMAT, const void*,
                                   UINT) override {
        return recordDraw();
    }
    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9*, IDirect3DVertexDeclaration9**) override {
        return D3DERR_INVALIDCALL;
    }
    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9*) override { return D3D_OK; }
    HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9**) override { return D3DERR_INVALIDCALL; }
    HRESULT SetFVF(DWORD) override { return D3D_OK; }
    HRESULT GetFVF(DWORD*) override { return D3DERR_INVALIDCALL; }
    HRESULT CreateVertexShader(const DWORD*, IDirect3DVertexShader9**) override { return D3DERR_INVALIDCALL; }
    HRESULT SetVertexShader(IDirect3DVertexShader9* pShader) override;
    HRESULT GetVertexShader(IDirect3DVertexShader9** ppShader) override;
    HRESULT SetVertexShaderConstantF(UINT StartRegister, const float* pConstantData, UINT Vector4fCount) override;
    HRESULT GetVertexShaderConstantF(UINT StartRegister, float* pConstantData, UINT Vector4fCount) override;
    // Integer and boolean constants are accepted without being stored or logged; only the float
    // ones are.
    HRESULT SetVertexShaderConstantI(UINT, const int*, UINT) override { return D3D_OK; }
    HRESULT SetVertexShaderConstantB(UINT, const BOOL*, UINT) override { return D3D_OK; }
    HRESULT SetStreamSource(UINT, IDirect3DVertexBuffer9*, UINT, UINT) override { return D3D_OK; }
    HRESULT GetStreamSource(UINT, IDirect3DVertexBuffer9**, UINT*, UINT*) override { return D3DERR_INVALIDCALL; }
    HRESULT SetIndices(IDirect3DIndexBuffer9*) override { return D3D_OK; }
    HRESULT GetIndices(IDirect3DIndexBuffer9**) override { return D3DERR_INVALIDCALL; }
    HRESULT CreatePixelShader(const DWORD*, IDirect3DPixelShader9**) override { return D3DERR_INVALIDCALL; }
    HRESULT SetPixelShader(IDirect3DPixelShader9* pShader) override;
    HRESULT GetPixelShader(IDirect3DPixelShader9** ppShader) override;
    HRESULT SetPixelShaderConstantF(UINT StartRegister, const float* pConstantData, UINT Vector4fCount) override;
    HRESULT GetPixelShaderConstantF(UINT StartRegister, float* pConstantData, UINT Vector4fCount) override;
    HRESULT SetPixelShaderConstantI(UINT, const int*, UINT) override { return D3D_OK; }
    HRESULT SetPixelShaderConstantB(UINT, const BOOL*, UINT) override { return D3D_OK; }

private:
    HRESULT recordDraw();

    std::atomic<ULONG> references_{1};
    std::map<D3DRENDERSTATETYPE, DWORD> renderStates_;
    // Keyed by sampler, then type, so the same state on two samplers has two entries.
    std::map<std::pair<DWORD, D3DSAMPLERSTATETYPE>, DWORD> samplerStates_;
    // Each non-null pointer holds one reference, taken in SetTexture. A texture bound to two
    // samplers therefore counts twice.
    std::map<DWORD, IDirect3DBaseTexture9*> textures_;
    std::map<std::pair<DWORD, D3DTEXTURESTAGESTATETYPE>, DWORD> stageStates_;
    // Null means no shader is bound; otherwise one reference is held, as in textures_.
    IDirect3DVertexShader9* vertexShader_ = nullptr;
    IDirect3DPixelShader9* pixelShader_ = nullptr;
    // Sized to 1024 floats by the constructor and not resized after that; the register bounds in
    // the Set* and Get* methods rely on it.
    std::vector<float> vertexConstants_;
    std::vector<float> pixelConstants_;
};

}  // namespace effect_test

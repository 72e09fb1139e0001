// A recording IDirect3DDevice9 for the texture font's tests: lockable
// in-memory textures and vertex buffers, state blocks that record, capture
// and apply, the device's current states, every draw with a copy of its
// vertices and the states it saw, and a log of the calls in order.
// Resources hold a device reference as the platform's do, so a test can see
// that everything was released. Results of the calls that can fail are
// programmable.
#pragma once

#include <d3d9.h>

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace font_test {

// One device setting: a render state, a texture-stage state, a sampler state or
// a stage's texture (value = the texture's address).
struct Setting {
    // The enumerator's number becomes the int that leads a StateMap key, so Render with type 27 is
    // keyed (1, 0, 27) and cannot collide with a sampler or stage state of the same type number.
    enum Kind { Texture, Render, Stage, Sampler };
    Kind kind;
    DWORD stage;  // 0 for render states
    DWORD type;   // 0 for textures
    // Wide enough for a pointer as well as a DWORD, so one type serves textures and plain states
    // alike.
    std::uintptr_t value;

    // Memberwise: two settings are equal when kind, stage, type and value all agree. The tests
    // rely on this to compare a block's list entry by entry.
    bool operator==(const Setting&) const = default;
};
std::string describe(const Setting& setting);

// The device's current values, keyed by (kind, stage, type).
using StateMap = std::map<std::tuple<int, DWORD, DWORD>, std::uintptr_t>;

// Declared ahead because the resources below keep a reference to the device, while the device in
// turn names the texture class.
class RecordingDevice;

// A single-level texture whose bytes sit in ordinary memory. The font reaches them through
// LockRect, since GetSurfaceLevel is refused, while a test reads storage or texel() directly
// without disturbing lockCount.
class RecordingTexture : public IDirect3DTexture9 {
public:
    // The device is taken by reference and kept, so it must outlive the texture.
    RecordingTexture(RecordingDevice& device, UINT width, UINT height, D3DFORMAT format);
    ~RecordingTexture() override;

    UINT width;
    UINT height;
    D3DFORMAT format;
    INT pitch;  // bytes; wider than a row so that a copy ignoring it shows
    // Row y starts at y * pitch, not at y * width * 2. In a 16-bit format the texels fill the
    // first width * 2 bytes of a row and the rest is padding, which a test checks for stray
    // writes.
    std::vector<std::uint8_t> storage;
    ULONG refs = 1;
    bool locked = false;
    // Counts locks over the texture's life, where locked tells only the present state. Together
    // they let a test require exactly one lock that was closed again.
    int lockCount = 0;

    // Reads one 16-bit texel, so it suits formats of two bytes such as A4R4G4B4, where alpha is
    // the top four bits: 0x8FFF is white with alpha 8.
    std::uint16_t texel(UINT x, UINT y) const;

    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    // The count starts at 1 for whoever asked for the object, following the COM rule that a
    // created object is handed over with one reference.
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override;
    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override;
    DWORD SetPriority(DWORD) override { return 0; }
    DWORD GetPriority() override { return 0; }
    void PreLoad() override {}
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
    DWORD SetLOD(DWORD) override { return 0; }
    DWORD GetLOD() override { return 0; }
    // Agrees with the one level that the font's request asks for.
    DWORD GetLevelCount() override { return 1; }
    void GenerateMipSubLevels() override {}
    HRESULT GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) override;
    HRESULT GetSurfaceLevel(UINT, IDirect3DSurface9**) override { return D3DERR_INVALIDCALL; }
    HRESULT LockRect(UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) override;
    HRESULT UnlockRect(UINT Level) override;
    HRESULT AddDirtyRect(const RECT*) override { return S_OK; }

private:
    RecordingDevice& device_;
};

// A vertex buffer in ordinary memory that keeps the usage, format and pool it was asked for. Its
// contents change from batch to batch, which is why a draw takes its own copy of the vertices
// instead of pointing here.
class RecordingVertexBuffer : public IDirect3DVertexBuffer9 {
public:
    RecordingVertexBuffer(RecordingDevice& device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool);
    ~RecordingVertexBuffer() override;

    std::vector<std::uint8_t> storage;
    DWORD usage;
    DWORD fvf;
    D3DPOOL pool;
    ULONG refs = 1;
    // A draw while this is set counts as misuse, so the font has to unlock between filling the
    // buffer and drawing from it.
    bool locked = false;

    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override;
    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override;
    DWORD SetPriority(DWORD) override { return 0; }
    DWORD GetPriority() override { return 0; }
    void PreLoad() override {}
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
    // The outcome can be programmed through the device's vertexLockResults. A caller must not
    // write through ppbData, nor call Unlock, after a failed result.
    HRESULT Lock(UINT OffsetToLock, UINT SizeToLock, void** ppbData, DWORD Flags) override;
    HRESULT Unlock() override;
    HRESULT GetDesc(D3DVERTEXBUFFER_DESC* pDesc) override;

private:
    RecordingDevice& device_;
};

// A recorded list of settings that can be read from the device and written back to it. The font
// uses two with the same list: one to keep the caller's values, one to set its own.
class RecordingStateBlock : public IDirect3DStateBlock9 {
public:
    RecordingStateBlock(RecordingDevice& device, int number, std::vector<Setting> settings);
    ~RecordingStateBlock() override;

    // Shows up in the call log as "block0" or "block1", so the order of calls on different blocks
    // can be told apart.
    int number;                           // in the order the device made blocks, from 0
    // Const because a later Capture changes values. Tests can still check what was recorded at
    // creation after the block has been used.
    const std::vector<Setting> recorded;  // as recorded, in order
    std::vector<Setting> settings;        // the same settings with the values Capture last read
    ULONG refs = 1;

    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override;
    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override;
    HRESULT Capture() override;
    HRESULT Apply() override;

private:
    RecordingDevice& device_;
};

// A draw as the device saw it.
struct RecordedDraw {
    D3DPRIMITIVETYPE type;
    UINT startVertex;
    UINT primitiveCount;
    // For a draw of 4 triangles at stride 28 this is 4 * 3 * 28 = 336 bytes.
    std::vector<std::uint8_t> vertices;  // primitiveCount * 3 vertices of the stream's stride, from startVertex
    UINT stride;
    DWORD fvf;
    // A copy by value. The font puts the caller's states back after drawing, so a reference to the
    // device's map would show the wrong values by the time a test looks.
    StateMap states;
};

// Stands in for the whole device interface. Methods with a body here are not recorded: plain
// setters succeed and drop their input, while most getters and creators the font has no need of
// fail with D3DERR_INVALIDCALL. Those declared without a body are the ones defined out of line.
class RecordingDevice : public IDirect3DDevice9 {
public:
    RecordingDevice();
    ~RecordingDevice() override;

    // What the device reports and does; set before the call.
    D3DCAPS9 caps{};
    // Lets the capability query itself fail, which is a different case from a query that succeeds
    // with small limits in caps.
    HRESULT capsResult = S_OK;
    D3DVIEWPORT9 viewport{0, 0, 640, 480, 0.0f, 1.0f};
    HRESULT createTextureResult = S_OK;
    HRESULT textureLockResult = S_OK;
    HRESULT createVertexBufferResult = S_OK;
    // With {S_OK, D3DERR_INVALIDCALL} the first lock works and the second fails, which places the
    // failure between two batches of one DrawText.
    std::deque<HRESULT> vertexLockResults;  // consumed one per Lock; S_OK when empty

    // What was asked and done.
    ULONG refs = 1;
    // A font that is fully set up holds 4: the sheet, the vertex buffer and two state blocks. Zero
    // after teardown shows that nothing leaked.
    int liveObjects = 0;  // resources and state blocks not yet released
    // Grows until a test clears it. Tests clear it just before the step they examine so that setup
    // calls do not appear in the comparison.
    std::vector<std::string> calls;
    struct TextureRequest {
        UINT width, height, levels;
        DWORD usage;
        D3DFORMAT format;
        D3DPOOL pool;
    };
    std::vector<TextureRequest> textureRequests;
    struct BufferRequest {
        UINT length;
        DWORD usage, fvf;
        D3DPOOL pool;
    };
    std::vector<BufferRequest> bufferRequests;
    std::vector<RecordedDraw> draws;
    std::vector<std::string> misuse;  // calls the platform would refuse (a draw from a locked buffer, ...)
    // Holds just the settings that have been made, so a missing key means that nobody has set that
    // state yet.
    StateMap current;
    // A plain pointer that holds no reference, so looking at the sheet through it does not alter
    // the release counts under test.
    RecordingTexture* lastTexture = nullptr;  // null once released
    int blocksMade = 0;

    std::uintptr_t currentValue(Setting::Kind kind, DWORD stage, DWORD type) const;
    // Public, unlike set() below, so that classes outside the device, such as a state block, can
    // reach it.
    void setCurrent(const Setting& setting);
    void log(std::string call) { calls.push_back(std::move(call)); }
    void forget(const void* object);

    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++refs; }
    // Never deletes the device, since the tests create it on the stack or as a member. The count
    // is there to be compared: back at 1 means that all added references were given up.
    ULONG Release() override { return --refs; }

    // The device never reports itself lost. Tests act out a reset by calling the font's Invalidate
    // and Restore methods themselves.
    HRESULT TestCooperativeLevel() override { return S_OK; }
    UINT GetAvailableTextureMem() override { return 64u << 20; }
    HRESULT EvictManagedResources() override { return S_OK; }
    HRESULT GetDirect3D(IDirect3D9**) override { return D3DERR_INVALIDCALL; }
    HRESULT GetDeviceCaps(D3DCAPS9* pCaps) override;
    HRESULT GetDisplayMode(UINT, D3DDISPLAYMODE*) override { return D3DERR_INVALIDCALL; }
    HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS*) override { return D3DERR_INVALIDCALL; }
    void SetCursorPosition(int, int, DWORD) override {}
    BOOL ShowCursor(BOOL) override { return FALSE; }
    HRESULT Reset(D3DPRESENT_PARAMETERS*) override { return D3DERR_INVALIDCALL; }
    HRESULT Present(const RECT*, const RECT*, HWND, const RGNDATA*) override { return S_OK; }
    HRESULT GetBackBuffer(UINT, UINT, D3DBACKBUFFER_TYPE, IDirect3DSurface9**) override { return D3DERR_INVALIDCALL; }

    HRESULT CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                          IDirect3DTexture9** ppTexture, HANDLE* pSharedHandle) override;
    HRESULT CreateVolumeTexture(UINT, UINT, UINT, UINT, DWORD, D3DFORMAT, D3DPOOL, IDirect3DVolumeTexture9**,
                                HANDLE*) override {
        return D3DERR_INVALIDCALL;
    }
    HRESULT CreateCubeTexture(UINT, UINT, DWORD, D3DFORMAT, D3DPOOL, IDirect3DCubeTexture9**, HANDLE*) override {
        return D3DERR_INVALIDCALL;
    }
    HRESULT CreateVertexBuffer(UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool,
                               IDirect3DVertexBuffer9** ppVertexBuffer, HANDLE* pSharedHandle) override;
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
    HRESULT SetRenderTarget(DWORD, IDirect3DSurface9*) override { return D3DERR_INVALIDCALL; }
    HRESULT GetRenderTarget(DWORD, IDirect3DSurface9**) override { return D3DERR_INVALIDCALL; }
    HRESULT SetDepthStencilSurface(IDirect3DSurface9*) override { return D3DERR_INVALIDCALL; }
    HRESULT GetDepthStencilSurface(IDirect3DSurface9**) override { return D3DERR_INVALIDCALL; }
    HRESULT BeginScene() override { return S_OK; }
    HRESULT EndScene() override { return S_OK; }
    HRESULT Clear(DWORD, const D3DRECT*, DWORD, D3DCOLOR, float, DWORD) override { return S_OK; }
    // Transforms are accepted and dropped, which costs nothing here because the text's vertices
    // are already in screen coordinates.
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE, const D3DMATRIX*) override { return S_OK; }
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE, D3DMATRIX*) override { return D3DERR_INVALIDCALL; }
    HRESULT SetViewport(const D3DVIEWPORT9* pViewport) override;
    HRESULT GetViewport(D3DVIEWPORT9* pViewport) override;
    HRESULT SetMaterial(const D3DMATERIAL9*) override { return S_OK; }
    HRESULT GetMaterial(D3DMATERIAL9*) override { return D3DERR_INVALIDCALL; }
    HRESULT SetLight(DWORD, const D3DLIGHT9*) override { return D3D_OK; }
    HRESULT GetLight(DWORD, D3DLIGHT9*) override { return D3DERR_INVALIDCALL; }
    HRESULT LightEnable(DWORD, BOOL) override { return D3D_OK; }
    HRESULT GetLightEnable(DWORD, BOOL*) override { return D3DERR_INVALIDCALL; }
    HRESULT SetRenderState(D3DRENDERSTATETYPE State, DWORD Value) override;
    HRESULT GetRenderState(D3DRENDERSTATETYPE State, DWORD* pValue) override;

    // Refused, so a block can be made only by recording between BeginStateBlock and EndStateBlock.
    HRESULT CreateStateBlock(D3DSTATEBLOCKTYPE, IDirect3DStateBlock9**) override { return D3DERR_INVALIDCALL; }
    HRESULT BeginStateBlock() override;
    HRESULT EndStateBlock(IDirect3DStateBlock9** ppSB) override;

    // The bound texture cannot be queried, so code that wants to put the caller's texture back has
    // to capture it in a state block.
    HRESULT GetTexture(DWORD, IDirect3DBaseTexture9**) override { return D3DERR_INVALIDCALL; }
    HRESULT SetTexture(DWORD Stage, IDirect3DBaseTexture9* pTexture) override;
    HRESULT GetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD* pValue) override;
    HRESULT SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value) override;
    HRESULT GetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD* pValue) override;
    HRESULT SetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD Value) override;
    // The program never asks for a scissor rectangle.
    HRESULT SetScissorRect(const RECT*) override { return D3DERR_INVALIDCALL; }
    HRESULT GetScissorRect(RECT*) override { return D3DERR_INVALIDCALL; }

    HRESULT DrawPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex, UINT PrimitiveCount) override;
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE, INT, UINT, UINT, UINT, UINT) override;
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE, UINT, const void*, UINT) override;
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE, UINT, UINT, UINT, const void*, D3DFORMAT, const void*,
                                   UINT) override;

    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9*, IDirect3DVertexDeclaration9**) override {
        return D3DERR_INVALIDCALL;
    }
    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9*) override;
    HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9**) override { return D3DERR_INVALIDCALL; }
    HRESULT SetFVF(DWORD FVF) override;
    HRESULT GetFVF(DWORD* pFVF) override;

    HRESULT CreateVertexShader(const DWORD*, IDirect3DVertexShader9**) override { return D3DERR_INVALIDCALL; }
    HRESULT SetVertexShader(IDirect3DVertexShader9* pShader) override;
    HRESULT GetVertexShader(IDirect3DVertexShader9**) override { return D3DERR_INVALIDCALL; }
    HRESULT SetVertexShaderConstantF(UINT, const float*, UINT) override { return S_OK; }
    HRESULT GetVertexShaderConstantF(UINT, float*, UINT) override { return D3DERR_INVALIDCALL; }
    HRESULT SetVertexShaderConstantI(UINT, const int*, UINT) override { return S_OK; }
    HRESULT SetVertexShaderConstantB(UINT, const BOOL*, UINT) override { return S_OK; }

    HRESULT SetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9* pStreamData, UINT OffsetInBytes,
                            UINT Stride) override;
    HRESULT GetStreamSource(UINT, IDirect3DVertexBuffer9**, UINT*, UINT*) override { return D3DERR_INVALIDCALL; }
    HRESULT SetIndices(IDirect3DIndexBuffer9*) override { return S_OK; }
    HRESULT GetIndices(IDirect3DIndexBuffer9**) override { return D3DERR_INVALIDCALL; }

    HRESULT CreatePixelShader(const DWORD*, IDirect3DPixelShader9**) override { return D3DERR_INVALIDCALL; }
    HRESULT SetPixelShader(IDirect3DPixelShader9* pShader) override;
    HRESULT GetPixelShader(IDirect3DPixelShader9**) override { return D3DERR_INVALIDCALL; }
    HRESULT SetPixelShaderConstantF(UINT, const float*, UINT) override { return S_OK; }
    HRESULT GetPixelShaderConstantF(UINT, float*, UINT) override { return D3DERR_INVALIDCALL; }
    HRESULT SetPixelShaderConstantI(UINT, const int*, UINT) override { return S_OK; }
    HRESULT SetPixelShaderConstantB(UINT, const BOOL*, UINT) override { return S_OK; }

private:
    // A setting made directly changes the current state; one made while a block
    // records goes into the block only, as the platform's recording does.
    void set(const Setting& setting);

    // True between BeginStateBlock and EndStateBlock. It decides whether a setting goes to
    // recorded_ or to the current states.
    bool recording_ = false;
    // Gathers the open block's settings in call order, repeats included if there are any, which a
    // map could not preserve.
    std::vector<Setting> recorded_;
    // The vertex format and the stream are kept outside the state map because Setting has no kind
    // for them. A draw reports the format and stride in fields of its own.
    DWORD fvf_ = 0;
    IDirect3DVertexBuffer9* stream_ = nullptr;
    UINT streamOffset_ = 0;
    UINT streamStride_ = 0;
};

}  // namespace font_test

// The software Direct3D 9 device: its state, its objects and its swap chain,
// with draws and clears handed to the rendering engine (raster::Engine) and
// frames shown in the device window through the display backend.
//
// The work is spread over files by concern: device.cpp (life, reset, loss,
// queries), device_resources.cpp (object creation and copies),
// device_state_calls.cpp (state setters and getters, state blocks),
// device_draw.cpp (scenes, clears, draws) and device_present.cpp (Present).
#pragma once

#include <d3d9.h>

#include <memory>
#include <string_view>
#include <vector>

#include "platform/d3d9/device_state.h"
#include "platform/d3d9/surface.h"
#include "platform/d3d9/swap_chain_setup.h"
#include "platform/raster/raster.h"

namespace platform::d3d9 {

// One object carries the device's current state, its bound surfaces, the engine and the swap
// chain. State calls write through writableState(), which leads to the device's own state or,
// between BeginStateBlock and EndStateBlock, to a separate Recording. The default surfaces are
// held apart from the bound ones, so a reset can bind them again. Objects that must be gone before
// Reset report themselves through countResetBlocker. StateBlock is used here only by reference and
// pointer, so naming it is enough.
class StateBlock;

// Constructor and destructor are private: a device is made through create and ends when Release
// drops the last reference.
class Device final : public IDirect3DDevice9 {
public:
    // Checks the presentation parameters (filling in what the platform fills
    // in), makes the device and returns it with one reference.
    static HRESULT create(IDirect3D9* direct3D, UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behavior,
                          D3DPRESENT_PARAMETERS& params, IDirect3DDevice9** device);

    // For the device's objects.
    void countResetBlocker(int delta) { resetBlockers_ += delta; }
    // Runs every queued draw and clear: after it, images hold their pixels.
    void flushEngine();
    // Fills the block's values from the device, limited to the block's mask. Like applyStateBlock,
    // it fails with D3DERR_INVALIDCALL while another block is being recorded.
    HRESULT captureStateBlock(StateBlock& block);
    // Leaves the block unchanged, so the same block can be applied repeatedly.
    HRESULT applyStateBlock(const StateBlock& block);

    // For tests (device_test_hooks.h): the device is lost while `lost`, and
    // needs a reset once it no longer is.
    void forceLoss(bool lost);
    // The reference is valid as long as the device, which keeps one engine for its whole life.
    const raster::Engine& engine() const { return *engine_; }

    HRESULT QueryInterface(REFIID riid, void** ppvObj) override;
    ULONG AddRef() override;
    // Returns the references left. At zero the device has already been deleted.
    ULONG Release() override;

    // More than a query: it looks at the window and may move the device between states, so a
    // program polling it is what lets a loss be noticed.
    HRESULT TestCooperativeLevel() override;
    // A fixed 1024 * 1024 * 1024 = 1,073,741,824 bytes; it does not shrink as textures are made.
    UINT GetAvailableTextureMem() override;
    HRESULT EvictManagedResources() override;
    HRESULT GetDirect3D(IDirect3D9** ppD3D9) override;
    HRESULT GetDeviceCaps(D3DCAPS9* pCaps) override;
    HRESULT GetDisplayMode(UINT iSwapChain, D3DDISPLAYMODE* pMode) override;
    HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* pParameters) override;
    void SetCursorPosition(int X, int Y, DWORD Flags) override;
    BOOL ShowCursor(BOOL bShow) override;
    // Succeeds only when the device is not lost and no reset blocker exists. Bindings and states
    // return to defaults, so the program has to set its own again.
    HRESULT Reset(D3DPRESENT_PARAMETERS* pPresentationParameters) override;
    HRESULT Present(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
                    const RGNDATA* pDirtyRegion) override;
    // Accepts only swap chain 0, back buffer 0 and the mono type. The result is cleared before
    // those checks and carries a reference on success.
    HRESULT GetBackBuffer(UINT iSwapChain, UINT iBackBuffer, D3DBACKBUFFER_TYPE Type,
                          IDirect3DSurface9** ppBackBuffer) override;

    HRESULT CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                          IDirect3DTexture9** ppTexture, HANDLE* pSharedHandle) override;
    HRESULT CreateVolumeTexture(UINT Width, UINT Height, UINT Depth, UINT Levels, DWORD Usage, D3DFORMAT Format,
                                D3DPOOL Pool, IDirect3DVolumeTexture9** ppVolumeTexture,
                                HANDLE* pSharedHandle) override;
    // Direct3D lets `Levels` be 0 for a full chain, but the CubeTexture constructor needs at least
    // 1, so the number must be settled first. An edge of 8 has 4 levels: 8, 4, 2, 1.
    HRESULT CreateCubeTexture(UINT EdgeLength, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                              IDirect3DCubeTexture9** ppCubeTexture, HANDLE* pSharedHandle) override;
    HRESULT CreateVertexBuffer(UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool,
                               IDirect3DVertexBuffer9** ppVertexBuffer, HANDLE* pSharedHandle) override;
    HRESULT CreateIndexBuffer(UINT Length, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                              IDirect3DIndexBuffer9** ppIndexBuffer, HANDLE* pSharedHandle) override;
    HRESULT CreateRenderTarget(UINT Width, UINT Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE MultiSample,
                               DWORD MultisampleQuality, BOOL Lockable, IDirect3DSurface9** ppSurface,
                               HANDLE* pSharedHandle) override;
    HRESULT CreateDepthStencilSurface(UINT Width, UINT Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE MultiSample,
                                      DWORD MultisampleQuality, BOOL Discard, IDirect3DSurface9** ppSurface,
                                      HANDLE* pSharedHandle) override;
    HRESULT CreateOffscreenPlainSurface(UINT Width, UINT Height, D3DFORMAT Format, D3DPOOL Pool,
                                        IDirect3DSurface9** ppSurface, HANDLE* pSharedHandle) override;
    // Queued draws may still be waiting to write the target; its pixels are complete only after
    // flushEngine.
    HRESULT GetRenderTargetData(IDirect3DSurface9* pRenderTarget, IDirect3DSurface9* pDestSurface) override;

    HRESULT SetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9* pRenderTarget) override;
    HRESULT GetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9** ppRenderTarget) override;
    HRESULT SetDepthStencilSurface(IDirect3DSurface9* pNewZStencil) override;
    HRESULT GetDepthStencilSurface(IDirect3DSurface9** ppZStencilSurface) override;

    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT Clear(DWORD Count, const D3DRECT* pRects, DWORD Flags, D3DCOLOR Color, float Z, DWORD Stencil) override;

    HRESULT SetTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix) override;
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE State, D3DMATRIX* pMatrix) override;
    HRESULT SetViewport(const D3DVIEWPORT9* pViewport) override;
    HRESULT GetViewport(D3DVIEWPORT9* pViewport) override;
    HRESULT SetMaterial(const D3DMATERIAL9* pMaterial) override;
    HRESULT GetMaterial(D3DMATERIAL9* pMaterial) override;
    HRESULT SetLight(DWORD Index, const D3DLIGHT9* pLight) override;
    HRESULT GetLight(DWORD Index, D3DLIGHT9* pLight) override;
    HRESULT LightEnable(DWORD Index, BOOL Enable) override;
    HRESULT GetLightEnable(DWORD Index, BOOL* pEnable) override;
    HRESULT SetRenderState(D3DRENDERSTATETYPE State, DWORD Value) override;
    HRESULT GetRenderState(D3DRENDERSTATETYPE State, DWORD* pValue) override;

    HRESULT CreateStateBlock(D3DSTATEBLOCKTYPE Type, IDirect3DStateBlock9** ppSB) override;
    HRESULT BeginStateBlock() override;
    HRESULT EndStateBlock(IDirect3DStateBlock9** ppSB) override;

    HRESULT GetTexture(DWORD Stage, IDirect3DBaseTexture9** ppTexture) override;
    HRESULT SetTexture(DWORD Stage, IDirect3DBaseTexture9* pTexture) override;
    HRESULT GetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD* pValue) override;
    HRESULT SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value) override;
    HRESULT GetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD* pValue) override;
    HRESULT SetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD Value) override;
    HRESULT SetScissorRect(const RECT* pRect) override;
    HRESULT GetScissorRect(RECT* pRect) override;

    HRESULT DrawPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex, UINT PrimitiveCount) override;
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE PrimitiveType, INT BaseVertexIndex, UINT MinVertexIndex,
                                 UINT NumVertices, UINT startIndex, UINT primCount) override;
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT PrimitiveCount, const void* pVertexStreamZeroData,
                            UINT VertexStreamZeroStride) override;
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT MinVertexIndex, UINT NumVertices,
                                   UINT PrimitiveCount, const void* pIndexData, D3DFORMAT IndexDataFormat,
                                   const void* pVertexStreamZeroData, UINT VertexStreamZeroStride) override;

    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* pVertexElements,
                                    IDirect3DVertexDeclaration9** ppDecl) override;
    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* pDecl) override;
    HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9** ppDecl) override;
    HRESULT SetFVF(DWORD FVF) override;
    HRESULT GetFVF(DWORD* pFVF) override;

    HRESULT CreateVertexShader(const DWORD* pFunction, IDirect3DVertexShader9** ppShader) override;
    HRESULT SetVertexShader(IDirect3DVertexShader9* pShader) override;
    HRESULT GetVertexShader(IDirect3DVertexShader9** ppShader) override;
    // Counts are in registers of four floats: start 4 with count 2 covers registers 4 and 5 and
    // reads 8 floats.
    HRESULT SetVertexShaderConstantF(UINT StartRegister, const float* pConstantData, UINT Vector4fCount) override;
    HRESULT GetVertexShaderConstantF(UINT StartRegister, float* pConstantData, UINT Vector4fCount) override;
    // Integer registers also hold four values each, so a count of 2 reads 8 ints.
    HRESULT SetVertexShaderConstantI(UINT StartRegister, const int* pConstantData, UINT Vector4iCount) override;
    // Boolean registers hold one value each, unlike the float and integer ones: a count of 2 reads
    // 2 BOOLs.
    HRESULT SetVertexShaderConstantB(UINT StartRegister, const BOOL* pConstantData, UINT BoolCount) override;

    HRESULT SetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9* pStreamData, UINT OffsetInBytes,
                            UINT Stride) override;
    HRESULT GetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9** ppStreamData, UINT* pOffsetInBytes,
                            UINT* pStride) override;
    HRESULT SetIndices(IDirect3DIndexBuffer9* pIndexData) override;
    HRESULT GetIndices(IDirect3DIndexBuffer9** ppIndexData) override;

    HRESULT CreatePixelShader(const DWORD* pFunction, IDirect3DPixelShader9** ppShader) override;
    HRESULT SetPixelShader(IDirect3DPixelShader9* pShader) override;
    HRESULT GetPixelShader(IDirect3DPixelShader9** ppShader) override;
    HRESULT SetPixelShaderConstantF(UINT StartRegister, const float* pConstantData, UINT Vector4fCount) override;
    HRESULT GetPixelShaderConstantF(UINT StartRegister, float* pConstantData, UINT Vector4fCount) override;
    HRESULT SetPixelShaderConstantI(UINT StartRegister, const int* pConstantData, UINT Vector4iCount) override;
    HRESULT SetPixelShaderConstantB(UINT StartRegister, const BOOL* pConstantData, UINT BoolCount) override;

private:
    // Lost means the display is not the device's at present and Reset is refused; NotReset means
    // it could be had again but a successful Reset must come first. TestCooperativeLevel reports
    // them as D3DERR_DEVICELOST and D3DERR_DEVICENOTRESET.
    enum class Cooperation { Operational, Lost, NotReset };

    // Makes the engine and the state but no surfaces. buildSwapChain has to succeed before the
    // device is handed out, as GetBackBuffer uses backBuffer_ without a check.
    Device(IDirect3D9* direct3D, UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behavior,
           const SwapChainSetup& setup);
    ~Device() override;

    // Swap chain: back buffer and automatic depth buffer for `setup`, the
    // window put into (or out of) fullscreen, the state back to defaults.
    HRESULT buildSwapChain(const char* function, const SwapChainSetup& setup);
    // The body of Reset. It may throw when memory runs out; Reset turns that into a status and
    // sets the cooperation state.
    HRESULT resetSwapChain(const char* function, D3DPRESENT_PARAMETERS* params);
    // Does nothing unless fullscreenShown_ is set. It reads the window and mode from swapChain_,
    // so call it before that is replaced.
    void leaveFullscreen();
    // Expects backBuffer_, autoDepthStencil_ and swapChain_ to be those of the new swap chain
    // already. It also ends a scene and drops a recording in progress.
    void resetState();
    // Moves between operational, lost and needing a reset from what the
    // device window is doing now.
    Cooperation updateCooperation();

    // Between BeginStateBlock and EndStateBlock, state calls go into the
    // block being recorded and leave the device's state as it is.
    struct Recording {
        // Names the states set while recording; an entry of `values` counts only where the mask
        // has it.
        StateMask mask;
        DeviceState values;
    };
    // Setters should write through this and not through state_, or a recorded call would change
    // the device at once.
    DeviceState& writableState() { return recording_ ? recording_->values : *state_; }
    // Null when nothing is being recorded, so a caller must test it before marking a state.
    StateMask* recordingMask() { return recording_ ? &recording_->mask : nullptr; }

    // Draw plumbing (device_draw.cpp).
    HRESULT checkDraw(const char* function, D3DPRIMITIVETYPE type, UINT primitiveCount) const;
    // The bound vertex buffers as the engine reads them.
    std::array<raster::StreamSource, raster::maxStreams> boundStreams() const;
    // The streams are an argument, so a draw can supply data other than the bound vertex buffers.
    HRESULT submitDraw(const char* function, const raster::DrawCall& call,
                       const std::array<raster::StreamSource, raster::maxStreams>& streams);
    raster::PixelState pixelState() const;
    Surface* ownSurface(IDirect3DSurface9* surface) const;

    // Starts at the one reference that create passes to its caller, or drops itself when the swap
    // chain cannot be built.
    ULONG references_ = 1;
    // A plain pointer with a counted reference: taken in the constructor, released at the end of
    // the destructor.
    IDirect3D9* direct3D_;
    // Kept as given at creation, also across Reset, so the focus window watched for loss stays the
    // same.
    D3DDEVICE_CREATION_PARAMETERS creation_;
    // The resolved setup of the swap chain in use. It is replaced only once the new surfaces exist
    // and the window has been switched.
    SwapChainSetup swapChain_;
    // Made once with options that depend on the device type; a reset flushes it but keeps it.
    std::unique_ptr<raster::Engine> engine_;

    // Owned by the swap chain and replaced in buildSwapChain, whatever is bound for drawing at the
    // time.
    Bound<Surface> backBuffer_;
    // Empty when the presentation parameters ask for no automatic depth buffer.
    Bound<Surface> autoDepthStencil_;
    // What draws go to now. After creation or a reset it is the same surface as backBuffer_, and
    // both hold it.
    Bound<Surface> renderTarget_;
    Bound<Surface> depthStencil_;
    std::unique_ptr<DeviceState> state_;
    // Set only while a state block is being recorded; its presence is the test for that.
    std::unique_ptr<Recording> recording_;
    // States taken but not honoured that have been reported once already.
    std::bitset<kRenderStateSlots> reportedRenderStates_;
    // A reset clears neither of these two sets, so it does not bring old messages back.
    std::bitset<kStageStateSlots> reportedStageStates_;
    // Additions and removals through countResetBlocker must balance: one removal too few and every
    // later Reset is refused.
    int resetBlockers_ = 0;
    bool inScene_ = false;
    // What the display was really told, which can differ from swapChain_: the constructor stores a
    // fullscreen setup before the window is switched, and a failure in between must not undo a
    // switch that did not happen.
    bool fullscreenShown_ = false;
    // Starts true, so a first ShowCursor(FALSE) returns TRUE.
    bool cursorShown_ = true;
    // Outlasts a reset attempt: while it is set, a windowed device also counts as lost and Reset
    // answers D3DERR_DEVICELOST.
    bool forcedLoss_ = false;
    // The last known answer, which may be out of date until updateCooperation runs again.
    Cooperation cooperation_ = Cooperation::Operational;
    // What Present shows when the back buffer cannot be shown as it is.
    std::vector<std::uint32_t> presentPixels_;
};

}  // namespace platform::d3d9

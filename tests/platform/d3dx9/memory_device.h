// An in-memory IDirect3DDevice9 for the mesh and texture tests: vertex and
// index buffers and textures are plain lockable memory, the calls a mesh
// draws with are recorded, and creations can be made to fail. It renders
// nothing; every other device call fails.
#pragma once

#include <d3d9.h>

#include <cstddef>
#include <vector>

namespace d3dx9_test {

// Stands in for a Direct3D device so that tests can see which resources code creates and which
// draw calls it makes. MemoryDevice appends a Creation for a resource request and a DeviceCall for
// a stream, index, FVF or indexed draw call, in the order they arrive. The resources live in the
// .cpp and report locks and their destruction back through lockChanged and resourceGone, which
// keeps the tallies the tests read. A test owns the device, sets the public knobs before running
// the code under test, and must release all resources before the device is destroyed.
struct DeviceCall {
    enum class Kind { SetStreamSource, SetIndices, SetFVF, DrawIndexedPrimitive };
    Kind kind;
    // SetStreamSource: stream, offset, stride; SetFVF: fvf; DrawIndexedPrimitive:
    // type, base vertex, min vertex, vertex count, start index, primitive count.
    std::vector<long long> values;
    // Null for SetFVF and DrawIndexedPrimitive. No reference is held, so after the buffer's
    // release the pointer is only good for comparison.
    const void* object = nullptr;  // the buffer bound
    // Locked textures count as well, since the device keeps one tally for all its resources.
    bool anyLocked = false;        // a buffer of the device was locked at the call
};

// One request for a texture or buffer, stored before the device decides whether it succeeds. An
// entry is therefore no proof that a resource exists; liveResources() tells how many do.
struct Creation {
    D3DRESOURCETYPE type;
    UINT size;  // bytes of a buffer; width of a texture
    // Textures only; 0 for buffers, as is `levels`.
    UINT height;
    // The count after a request for 0 levels has been turned into the full chain.
    UINT levels;
    DWORD usage;
    // D3DFMT_VERTEXDATA for a vertex buffer, the index format for an index buffer.
    D3DFORMAT format;
    // Set from the request for vertex buffers; 0 for textures and index buffers.
    DWORD fvf;
    D3DPOOL pool;
};

// Lives wherever the test puts it, usually longer than everything made from it: resources keep a
// plain C++ reference to the device and use it in their destructors. That reference does not raise
// references(), so only explicit AddRef calls show there.
class MemoryDevice final : public IDirect3DDevice9 {
public:
    MemoryDevice() = default;
    // Fails the running test if a resource is still alive or the reference count is not back at 1.
    ~MemoryDevice() override;
    // Not copyable: resources report to the one device that made them, so a copy would hold
    // tallies nothing updates.
    MemoryDevice(const MemoryDevice&) = delete;
    MemoryDevice& operator=(const MemoryDevice&) = delete;

    std::vector<DeviceCall> calls;
    std::vector<Creation> creations;
    // Creations that succeed before every further one fails; -1 never fails.
    int creationsBeforeFailure = -1;
    // Extra bytes after each texture row, so a loader that ignores the pitch shows.
    UINT pitchPadding = 12;

    // Starts at 1, so a test that expects code to hold one reference looks for 2.
    ULONG references() const { return references_; }
    // Textures and buffers together, from successful creation until their last Release.
    int liveResources() const { return live_; }
    // Each resource adds at most 1, because it refuses a second lock.
    int lockedResources() const { return locked_; }
    // Texture level contents, rows of `Pitch` bytes.
    static const std::vector<std::byte>& textureLevel(IDirect3DTexture9* texture, UINT level, INT* pitch);

    // Resource bookkeeping, used by the resources.
    void resourceGone() { --live_; }
    // Called with 1 on lock and -1 on unlock; a resource destroyed while locked passes -1 for the
    // lock it still held.
    void lockChanged(int delta) { locked_ += delta; }

    // IUnknown
    HRESULT QueryInterface(REFIID, void** ppvObj) override;
    ULONG AddRef() override { return ++references_; }
    // Reaching zero destroys nothing, so one Release too many shows up as a wrong count instead of
    // a deleted object.
    ULONG Release() override { return --references_; }  // the test owns the object

    // IDirect3DDevice9: the recorded and resource calls.
    HRESULT CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                          IDirect3DTexture9** ppTexture, HANDLE* pSharedHandle) override;
    // Fails without writing the result pointer, recording a creation or using up an allowed one.
    // Cube textures behave the same.
    HRESULT CreateVolumeTexture(UINT, UINT, UINT, UINT, DWORD, D3DFORMAT, D3DPOOL, IDirect3DVolumeTexture9**,
                                HANDLE*) override {
        return D3DERR_INVALIDCALL;
    }
    HRESULT CreateCubeTexture(UINT, UINT, DWORD, D3DFORMAT, D3DPOOL, IDirect3DCubeTexture9**, HANDLE*) override {
        return D3DERR_INVALIDCALL;
    }
    HRESULT CreateVertexBuffer(UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool,
                               IDirect3DVertexBuffer9** ppVertexBuffer, HANDLE* pSharedHandle) override;
    HRESULT CreateIndexBuffer(UINT Length, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                              IDirect3DIndexBuffer9** ppIndexBuffer, HANDLE* pSharedHandle) override;
    // Like SetIndices, SetFVF and DrawIndexedPrimitive, this returns S_OK whatever the arguments;
    // tests judge them from `calls`.
    HRESULT SetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9* pStreamData, UINT OffsetInBytes,
                            UINT Stride) override;
    HRESULT SetIndices(IDirect3DIndexBuffer9* pIndexData) override;
    HRESULT SetFVF(DWORD FVF) override;
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE PrimitiveType, INT BaseVertexIndex, UINT MinVertexIndex,
                                 UINT NumVertices, UINT startIndex, UINT primCount) override;

    // Everything else fails.
    HRESULT TestCooperativeLevel() override { return D3DERR_INVALIDCALL; }
    // Not an HRESULT, so failure is expressed as 0 bytes.
    UINT GetAvailableTextureMem() override { return 0; }
    HRESULT EvictManagedResources() override { return D3DERR_INVALIDCALL; }
    // Like the other getters below, returns the error without writing the output, so callers must
    // test the result before using it.
    HRESULT GetDirect3D(IDirect3D9**) override { return D3DERR_INVALIDCALL; }
    HRESULT GetDeviceCaps(D3DCAPS9*) override { return D3DERR_INVALIDCALL; }
    HRESULT GetDisplayMode(UINT, D3DDISPLAYMODE*) override { return D3DERR_INVALIDCALL; }
    HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS*) override { return D3DERR_INVALIDCALL; }
    void SetCursorPosition(int, int, DWORD) override {}
    BOOL ShowCursor(BOOL) override { return FALSE; }
    HRESULT Reset(D3DPRESENT_PARAMETERS*) override { return D3DERR_INVALIDCALL; }
    HRESULT Present(const RECT*, const RECT*, HWND, const RGNDATA*) override { return D3DERR_INVALIDCALL; }
    HRESULT GetBackBuffer(UINT, UINT, D3DBACKBUFFER_TYPE, IDirect3DSurface9**) override { return D3DERR_INVALIDCALL; }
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
    // Scenes cannot be opened, yet DrawIndexedPrimitive succeeds without one.
    HRESULT BeginScene() override { return D3DERR_INVALIDCALL; }
    HRESULT EndScene() override { return D3DERR_INVALIDCALL; }
    HRESULT Clear(DWORD, const D3DRECT*, DWORD, D3DCOLOR, float, DWORD) override { return D3DERR_INVALIDCALL; }
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE, const D3DMATRIX*) override { return D3DERR_INVALIDCALL; }
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE, D3DMATRIX*) override { return D3DERR_INVALIDCALL; }
    HRESULT SetViewport(const D3DVIEWPORT9*) override { return D3DERR_INVALIDCALL; }
    HRESULT GetViewport(D3DVIEWPORT9*) override { return D3DERR_INVALIDCALL; }
    HRESULT SetMaterial(const D3DMATERIAL9*) override { return D3DERR_INVALIDCALL; }
    HRESULT GetMaterial(D3DMATERIAL9*) override { return D3DERR_INVALIDCALL; }
    HRESULT SetLight(DWORD, const D3DLIGHT9*) override { return D3DERR_INVALIDCALL; }
    HRESULT GetLight(DWORD, D3DLIGHT9*) override { return D3DERR_INVALIDCALL; }
    HRESULT LightEnable(DWORD, BOOL) override { return D3DERR_INVALIDCALL; }
    HRESULT GetLightEnable(DWORD, BOOL*) override { return D3DERR_INVALIDCALL; }
    HRESULT SetRenderState(D3DRENDERSTATETYPE, DWORD) override { return D3DERR_INVALIDCALL; }
    HRESULT GetRenderState(D3DRENDERSTATETYPE, DWORD*) override { return D3DERR_INVALIDCALL; }
    HRESULT CreateStateBlock(D3DSTATEBLOCKTYPE, IDirect3DStateBlock9**) override { return D3DERR_INVALIDCALL; }
    HRESULT BeginStateBlock() override { return D3DERR_INVALIDCALL; }
    HRESULT EndStateBlock(IDirect3DStateBlock9**) override { return D3DERR_INVALIDCALL; }
    HRESULT GetTexture(DWORD, IDirect3DBaseTexture9**) override { return D3DERR_INVALIDCALL; }
    // Textures can be created and filled but not bound.
    HRESULT SetTexture(DWORD, IDirect3DBaseTexture9*) override { return D3DERR_INVALIDCALL; }
    HRESULT GetTextureStageState(DWORD, D3DTEXTURESTAGESTATETYPE, DWORD*) override { return D3DERR_INVALIDCALL; }
    HRESULT SetTextureStageState(DWORD, D3DTEXTURESTAGESTATETYPE, DWORD) override { return D3DERR_INVALIDCALL; }
    HRESULT GetSamplerState(DWORD, D3DSAMPLERSTATETYPE, DWORD*) override { return D3DERR_INVALIDCALL; }
    HRESULT SetSamplerState(DWORD, D3DSAMPLERSTATETYPE, DWORD) override { return D3DERR_INVALIDCALL; }
    HRESULT SetScissorRect(const RECT*) override { return D3DERR_INVALIDCALL; }
    HRESULT GetScissorRect(RECT*) override { return D3DERR_INVALIDCALL; }
    // Not recorded either: `calls` shows indexed draws only, so code drawing another way gets an
    // error and leaves no entry.
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE, UINT, UINT) override { return D3DERR_INVALIDCALL; }
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE, UINT, const void*, UINT) override { return D3DERR_INVALIDCALL; }
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE, UINT, UINT, UINT, const void*, D3DFORMAT, const void*,
                                   UINT) override {
        return D3DERR_INVALIDCALL;
    }
    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9*, IDirect3DVertexDeclaration9**) override {
        return D3DERR_INVALIDCALL;
    }
    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9*) override { return D3DERR_INVALIDCALL; }
    HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9**) override { return D3DERR_INVALIDCALL; }
    // The device keeps no current state. What SetFVF received can only be read from `calls`; the
    // same goes for the stream source and the indices below.
    HRESULT GetFVF(DWORD*) override { return D3DERR_INVALIDCALL; }
    HRESULT CreateVertexShader(const DWORD*, IDirect3DVertexShader9**) override { return D3DERR_INVALIDCALL; }
    HRESULT SetVertexShader(IDirect3DVertexShader9*) override { return D3DERR_INVALIDCALL; }
    HRESULT GetVertexShader(IDirect3DVertexShader9**) override { return D3DERR_INVALIDCALL; }
    HRESULT SetVertexShaderConstantF(UINT, const float*, UINT) override { return D3DERR_INVALIDCALL; }
    HRESULT GetVertexShaderConstantF(UINT, float*, UINT) override { return D3DERR_INVALIDCALL; }
    HRESULT SetVertexShaderConstantI(UINT, const int*, UINT) override { return D3DERR_INVALIDCALL; }
    HRESULT SetVertexShaderConstantB(UINT, const BOOL*, UINT) override { return D3DERR_INVALIDCALL; }
    HRESULT GetStreamSource(UINT, IDirect3DVertexBuffer9**, UINT*, UINT*) override { return D3DERR_INVALIDCALL; }
    HRESULT GetIndices(IDirect3DIndexBuffer9**) override { return D3DERR_INVALIDCALL; }
    HRESULT CreatePixelShader(const DWORD*, IDirect3DPixelShader9**) override { return D3DERR_INVALIDCALL; }
    HRESULT SetPixelShader(IDirect3DPixelShader9*) override { return D3DERR_INVALIDCALL; }
    HRESULT GetPixelShader(IDirect3DPixelShader9**) override { return D3DERR_INVALIDCALL; }
    HRESULT SetPixelShaderConstantF(UINT, const float*, UINT) override { return D3DERR_INVALIDCALL; }
    HRESULT GetPixelShaderConstantF(UINT, float*, UINT) override { return D3DERR_INVALIDCALL; }
    HRESULT SetPixelShaderConstantI(UINT, const int*, UINT) override { return D3DERR_INVALIDCALL; }
    HRESULT SetPixelShaderConstantB(UINT, const BOOL*, UINT) override { return D3DERR_INVALIDCALL; }

private:
    // Each Create method asks this once per recorded request; a true answer may use up one of the
    // allowed creations, so it must not be called merely to look.
    bool mayCreate();
    // Appends to `calls` and adds the lock state itself, so callers pass only their arguments and
    // the buffer, if there is one.
    void record(DeviceCall::Kind kind, std::vector<long long> values, const void* object);

    ULONG references_ = 1;
    // Raised by the Create methods and lowered by resourceGone; it has to be 0 when the device is
    // destroyed.
    int live_ = 0;
    // Changed only through lockChanged; above 0 it makes `anyLocked` true in each call recorded.
    int locked_ = 0;
};

}  // namespace d3dx9_test

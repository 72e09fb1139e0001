// Test doubles for the Direct3D object and device: reference counted like the
// real ones, every call recorded in a shared event log, results programmable.
// Linked in the platform's place, with Direct3DCreate9 returning what a test set.
#pragma once

#include <d3d9.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

using EventLog = std::vector<std::string>;

// Stands in for the Direct3D object. Only the display mode query and CreateDevice can succeed; the
// capability checks refuse everything. Release counts down without deleting, so the object may
// live on the stack or in a fixture and its refs can be checked after the code under test has let
// go.
class FakeDirect3D : public IDirect3D9 {
public:
    explicit FakeDirect3D(EventLog* log = nullptr) : log_(log) {}

    // Starts at 1, the reference that the receiver of the object is expected to release; a
    // balanced run ends at 0.
    ULONG refs = 1;
    // Width, height, refresh rate and format, in that order. It is public, so a test can put
    // another desktop in place before the code asks.
    D3DDISPLAYMODE desktopMode{1024, 768, 60, D3DFMT_X8R8G8B8};

    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override {
        // Written before the count drops, and for every release, so the order against
        // "device.Release" can be checked in a shared log.
        record("d3d.Release");
        return --refs;
    }
    UINT GetAdapterCount() override { return 0; }
    HRESULT GetAdapterIdentifier(UINT, DWORD, D3DADAPTER_IDENTIFIER9*) override { return D3DERR_INVALIDCALL; }
    UINT GetAdapterModeCount(UINT, D3DFORMAT) override { return 0; }
    HRESULT EnumAdapterModes(UINT, D3DFORMAT, UINT, D3DDISPLAYMODE*) override { return D3DERR_INVALIDCALL; }
    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override {
        // The adapter number is part of the event, so adapter 0 gives
        // "d3d.GetAdapterDisplayMode(0)". The number does not affect the answer: each adapter
        // reports desktopMode. The mode pointer must not be null.
        record("d3d.GetAdapterDisplayMode(" + std::to_string(adapter) + ")");
        *mode = desktopMode;
        return S_OK;
    }
    // This and the following checks refuse without leaving an event, so a caller that probes for
    // support first finds none.
    HRESULT CheckDeviceType(UINT, D3DDEVTYPE, D3DFORMAT, D3DFORMAT, BOOL) override { return D3DERR_NOTAVAILABLE; }
    HRESULT CheckDeviceFormat(UINT, D3DDEVTYPE, D3DFORMAT, DWORD, D3DRESOURCETYPE, D3DFORMAT) override {
        return D3DERR_NOTAVAILABLE;
    }
    HRESULT CheckDeviceMultiSampleType(UINT, D3DDEVTYPE, D3DFORMAT, BOOL, D3DMULTISAMPLE_TYPE, DWORD*) override {
        return D3DERR_NOTAVAILABLE;
    }
    HRESULT CheckDepthStencilMatch(UINT, D3DDEVTYPE, D3DFORMAT, D3DFORMAT, D3DFORMAT) override {
        return D3DERR_NOTAVAILABLE;
    }
    // The caps structure is left unwritten; a caller has to look at the result before reading it.
    HRESULT GetDeviceCaps(UINT, D3DDEVTYPE, D3DCAPS9*) override { return D3DERR_NOTAVAILABLE; }
    HMONITOR GetAdapterMonitor(UINT) override { return nullptr; }
    // What CreateDevice does; unset, it fails as a machine without a device would.
    std::function<HRESULT(UINT, D3DDEVTYPE, DWORD, D3DPRESENT_PARAMETERS*, IDirect3DDevice9**)> createDevice;
    // The window handle is not passed on, so a hook cannot inspect it. The hook has to store the
    // device in the output pointer itself, because nothing is written here.
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND, DWORD behavior, D3DPRESENT_PARAMETERS* parameters,
                         IDirect3DDevice9** device) override {
        // Logged before the hook is looked at, so a refused attempt shows up too. Adapter 0 with
        // D3DDEVTYPE_HAL, whose value is 1, gives "d3d.CreateDevice(0,1)"; behavior flags are
        // visible only to the hook.
        record("d3d.CreateDevice(" + std::to_string(adapter) + "," + std::to_string((int)type) + ")");
        if (!createDevice) return D3DERR_NOTAVAILABLE;
        return createDevice(adapter, type, behavior, parameters, device);
    }

private:
    // Without a log the calls behave the same and simply leave no trace.
    void record(const std::string& event) {
        if (log_) log_->push_back(event);
    }
    // Not owned. Sharing one log between this object and FakeDevice is what puts their events into
    // a single order.
    EventLog* log_;
};

// What Direct3DCreate9 returns in tests (null by default), and how often it was called.
extern IDirect3D9* g_pFakeDirect3D;
// Process-wide, so a test should compare against a value it has set or read itself.
extern int g_nDirect3DCreateCalls;

// Stands in for the device of a message loop: cooperative level, Present, Reset and cursor
// position are programmable or logged, and the remaining calls return fixed answers. It is never
// deleted by Release, so the test that made it also ends its lifetime.
class FakeDevice : public IDirect3DDevice9 {
public:
    explicit FakeDevice(EventLog* log = nullptr) : log_(log) {}

    ULONG refs = 1;
    std::deque<HRESULT> cooperativeLevels;  // consumed one per call; S_OK when empty
    // Stays in force for every later Present until it is changed, unlike the cooperative levels,
    // which are used up.
    HRESULT presentResult = S_OK;
    // Lets a test act in the middle of a frame, for instance to stop a loop after a given number
    // of frames.
    std::function<void()> onPresent;

    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override {
        // Each release is logged, including ones that leave references behind.
        record("device.Release");
        return --refs;
    }
    HRESULT TestCooperativeLevel() override {
        record("TestCooperativeLevel");
        // With D3DERR_DEVICELOST and D3DERR_DEVICENOTRESET queued, the first two calls return
        // those in that order and the third returns S_OK. A loop that waits for recovery therefore
        // ends once the queue has run out.
        if (cooperativeLevels.empty()) return S_OK;
        HRESULT hr = cooperativeLevels.front();
        cooperativeLevels.pop_front();
        return hr;
    }
    HRESULT Present(const RECT*, const RECT*, HWND, const RGNDATA*) override {
        record("Present");
        // Runs before presentResult is read, so the hook can decide the result of the very call it
        // is running in. Its event is already in the log by then.
        if (onPresent) onPresent();
        return presentResult;
    }
    // The flags are dropped from the event: position 3, 4 gives "SetCursorPosition(3,4)".
    void SetCursorPosition(int x, int y, DWORD) override {
        record("SetCursorPosition(" + std::to_string(x) + "," + std::to_string(y) + ")");
    }

    // Everything else is outside what the shell's tests exercise.
    UINT GetAvailableTextureMem() override { return 0; }
    // From here on a failing call leaves its output pointers unwritten and adds nothing to the
    // log, so such a call can be noticed only through its result.
    HRESULT EvictManagedResources() override { return E_NOTIMPL; }
    HRESULT GetDirect3D(IDirect3D9**) override { return E_NOTIMPL; }
    HRESULT GetDeviceCaps(D3DCAPS9*) override { return E_NOTIMPL; }
    HRESULT GetDisplayMode(UINT, D3DDISPLAYMODE*) override { return E_NOTIMPL; }
    HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS*) override { return E_NOTIMPL; }
    // Reports the cursor as previously hidden, whatever was requested before.
    BOOL ShowCursor(BOOL) override { return FALSE; }
    // Answers Reset when set (and records it with the back buffer's size).
    std::function<HRESULT(D3DPRESENT_PARAMETERS*)> onReset;
    // Parameters may be null as far as this method goes: the event then reads "Reset(0x0)" and the
    // hook receives the null pointer.
    HRESULT Reset(D3DPRESENT_PARAMETERS* p) override {
        // This check comes before the logging, so an unanswered Reset leaves no event, whereas
        // FakeDirect3D::CreateDevice logs its refusals.
        if (!onReset) return E_NOTIMPL;
        // Built before the hook runs, so it shows the size the caller asked for, such as
        // "Reset(640x480)", even if the hook alters the parameters.
        record("Reset(" + std::to_string(p ? p->BackBufferWidth : 0) + "x" +
               std::to_string(p ? p->BackBufferHeight : 0) + ")");
        return onReset(p);
    }
    HRESULT GetBackBuffer(UINT, UINT, D3DBACKBUFFER_TYPE, IDirect3DSurface9**) override { return E_NOTIMPL; }
    // Like the other creation calls below, this hands out no object, so there is nothing for the
    // caller to release.
    HRESULT CreateTexture(UINT, UINT, UINT, DWORD, D3DFORMAT, D3DPOOL, IDirect3DTexture9**, HANDLE*) override {
        return E_NOTIMPL;
    }
    HRESULT CreateVolumeTexture(UINT, UINT, UINT, UINT, DWORD, D3DFORMAT, D3DPOOL, IDirect3DVolumeTexture9**,
                                HANDLE*) override {
        return E_NOTIMPL;
    }
    HRESULT CreateCubeTexture(UINT, UINT, DWORD, D3DFORMAT, D3DPOOL, IDirect3DCubeTexture9**, HANDLE*) override {
        return E_NOTIMPL;
    }
    HRESULT CreateVertexBuffer(UINT, DWORD, DWORD, D3DPOOL, IDirect3DVertexBuffer9**, HANDLE*) override {
        return E_NOTIMPL;
    }
    HRESULT CreateIndexBuffer(UINT, DWORD, D3DFORMAT, D3DPOOL, IDirect3DIndexBuffer9**, HANDLE*) override {
        return E_NOTIMPL;
    }
    HRESULT CreateRenderTarget(UINT, UINT, D3DFORMAT, D3DMULTISAMPLE_TYPE, DWORD, BOOL, IDirect3DSurface9**,
                               HANDLE*) override {
        return E_NOTIMPL;
    }
    HRESULT CreateDepthStencilSurface(UINT, UINT, D3DFORMAT, D3DMULTISAMPLE_TYPE, DWORD, BOOL, IDirect3DSurface9**,
                                      HANDLE*) override {
        return E_NOTIMPL;
    }
    HRESULT CreateOffscreenPlainSurface(UINT, UINT, D3DFORMAT, D3DPOOL, IDirect3DSurface9**, HANDLE*) override {
        return E_NOTIMPL;
    }
    HRESULT GetRenderTargetData(IDirect3DSurface9*, IDirect3DSurface9*) override { return E_NOTIMPL; }
    HRESULT SetRenderTarget(DWORD, IDirect3DSurface9*) override { return E_NOTIMPL; }
    HRESULT GetRenderTarget(DWORD, IDirect3DSurface9**) override { return E_NOTIMPL; }
    HRESULT SetDepthStencilSurface(IDirect3DSurface9*) override { return E_NOTIMPL; }
    HRESULT GetDepthStencilSurface(IDirect3DSurface9**) override { return E_NOTIMPL; }
    // Fails like its neighbours, so drawing that depends on a successful BeginScene does not run
    // on this device.
    HRESULT BeginScene() override { return E_NOTIMPL; }
    HRESULT EndScene() override { return E_NOTIMPL; }
    HRESULT Clear(DWORD, const D3DRECT*, DWORD, D3DCOLOR, float, DWORD) override { return E_NOTIMPL; }
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE, const D3DMATRIX*) override { return E_NOTIMPL; }
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE, D3DMATRIX*) override { return E_NOTIMPL; }
    HRESULT SetViewport(const D3DVIEWPORT9*) override { return E_NOTIMPL; }
    HRESULT GetViewport(D3DVIEWPORT9*) override { return E_NOTIMPL; }
    HRESULT SetMaterial(const D3DMATERIAL9*) override { return E_NOTIMPL; }
    HRESULT GetMaterial(D3DMATERIAL9*) override { return E_NOTIMPL; }
    HRESULT SetLight(DWORD, const D3DLIGHT9*) override { return E_NOTIMPL; }
    HRESULT GetLight(DWORD, D3DLIGHT9*) override { return E_NOTIMPL; }
    HRESULT LightEnable(DWORD, BOOL) override { return E_NOTIMPL; }
    HRESULT GetLightEnable(DWORD, BOOL*) override { return E_NOTIMPL; }
    // State is neither stored nor logged: a value set here cannot be read back through
    // GetRenderState.
    HRESULT SetRenderState(D3DRENDERSTATETYPE, DWORD) override { return E_NOTIMPL; }
    HRESULT GetRenderState(D3DRENDERSTATETYPE, DWORD*) override { return E_NOTIMPL; }
    HRESULT CreateStateBlock(D3DSTATEBLOCKTYPE, IDirect3DStateBlock9**) override { return E_NOTIMPL; }
    HRESULT BeginStateBlock() override { return E_NOTIMPL; }
    HRESULT EndStateBlock(IDirect3DStateBlock9**) override { return E_NOTIMPL; }
    HRESULT GetTexture(DWORD, IDirect3DBaseTexture9**) override { return E_NOTIMPL; }
    HRESULT SetTexture(DWORD, IDirect3DBaseTexture9*) override { return E_NOTIMPL; }
    HRESULT GetTextureStageState(DWORD, D3DTEXTURESTAGESTATETYPE, DWORD*) override { return E_NOTIMPL; }
    HRESULT SetTextureStageState(DWORD, D3DTEXTURESTAGESTATETYPE, DWORD) override { return E_NOTIMPL; }
    HRESULT GetSamplerState(DWORD, D3DSAMPLERSTATETYPE, DWORD*) override { return E_NOTIMPL; }
    HRESULT SetSamplerState(DWORD, D3DSAMPLERSTATETYPE, DWORD) override { return E_NOTIMPL; }
    HRESULT SetScissorRect(const RECT*) override { return E_NOTIMPL; }
    HRESULT GetScissorRect(RECT*) override { return E_NOTIMPL; }
    // Draw calls fail silently as well; a test that wants to observe drawing needs a different
    // device double.
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE, UINT, UINT) override { return E_NOTIMPL; }
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE, INT, UINT, UINT, UINT, UINT) override { return E_NOTIMPL; }
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE, UINT, const void*, UINT) override { return E_NOTIMPL; }
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE, UINT, UINT, UINT, const void*, D3DFORMAT, const void*,
                                   UINT) override {
        return E_NOTIMPL;
    }
    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9*, IDirect3DVertexDeclaration9**) override {
        return E_NOTIMPL;
    }
    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9*) override { return E_NOTIMPL; }
    HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9**) override { return E_NOTIMPL; }
    HRESULT SetFVF(DWORD) override { return E_NOTIMPL; }
    HRESULT GetFVF(DWORD*) override { return E_NOTIMPL; }
    HRESULT CreateVertexShader(const DWORD*, IDirect3DVertexShader9**) override { return E_NOTIMPL; }
    HRESULT SetVertexShader(IDirect3DVertexShader9*) override { return E_NOTIMPL; }
    HRESULT GetVertexShader(IDirect3DVertexShader9**) override { return E_NOTIMPL; }
    HRESULT SetVertexShaderConstantF(UINT, const float*, UINT) override { return E_NOTIMPL; }
    HRESULT GetVertexShaderConstantF(UINT, float*, UINT) override { return E_NOTIMPL; }
    HRESULT SetVertexShaderConstantI(UINT, const int*, UINT) override { return E_NOTIMPL; }
    HRESULT SetVertexShaderConstantB(UINT, const BOOL*, UINT) override { return E_NOTIMPL; }
    HRESULT SetStreamSource(UINT, IDirect3DVertexBuffer9*, UINT, UINT) override { return E_NOTIMPL; }
    HRESULT GetStreamSource(UINT, IDirect3DVertexBuffer9**, UINT*, UINT*) override { return E_NOTIMPL; }
    HRESULT SetIndices(IDirect3DIndexBuffer9*) override { return E_NOTIMPL; }
    HRESULT GetIndices(IDirect3DIndexBuffer9**) override { return E_NOTIMPL; }
    HRESULT CreatePixelShader(const DWORD*, IDirect3DPixelShader9**) override { return E_NOTIMPL; }
    HRESULT SetPixelShader(IDirect3DPixelShader9*) override { return E_NOTIMPL; }
    HRESULT GetPixelShader(IDirect3DPixelShader9**) override { return E_NOTIMPL; }
    HRESULT SetPixelShaderConstantF(UINT, const float*, UINT) override { return E_NOTIMPL; }
    HRESULT GetPixelShaderConstantF(UINT, float*, UINT) override { return E_NOTIMPL; }
    HRESULT SetPixelShaderConstantI(UINT, const int*, UINT) override { return E_NOTIMPL; }
    HRESULT SetPixelShaderConstantB(UINT, const BOOL*, UINT) override { return E_NOTIMPL; }

private:
    // Called first in the logging methods, except in Reset, so an event precedes whatever a hook
    // adds to the same log.
    void record(const std::string& event) {
        if (log_) log_->push_back(event);
    }
    // Borrowed from the test and possibly null; it must stay alive as long as the device is in
    // use.
    EventLog* log_;
};

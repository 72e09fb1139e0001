// The device's life: creation with its swap chain, reference counting, the
// lost and resettable states of a fullscreen device, Reset, and the queries
// (caps, display mode, creation parameters, cursor, memory).
#include "platform/d3d9/device.h"

#include <string>

#include "platform/d3d9/call_report.h"
#include "platform/d3d9/device_caps.h"
#include "platform/d3d9/device_test_hooks.h"
#include "platform/d3d9/display_modes.h"
#include "platform/d3d9/state_block.h"
#include "platform/display/display.h"
#include "platform/kernel/call_boundary.h"
#include "platform/kernel/interface_query.h"
#include "platform/user/window_backend.h"

namespace platform::d3d9 {
namespace {

// Creation and Reset meet in buildSwapChain: each first resolves the presentation parameters into
// a SwapChainSetup, then has the surfaces made, the window switched and the state put back to
// defaults. cooperation_ records whether the device may be used. updateCooperation moves it to
// Lost and from there to NotReset, failed resets also set NotReset, and a completed buildSwapChain
// makes it Operational again. The device holds a reference on its Direct3D object from constructor
// to destructor, and Release deletes the device at zero.
constexpr DWORD kVertexProcessingFlags =
    D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MIXED_VERTEXPROCESSING;

// What the device reports as free texture memory: the engine's textures live
// in system memory, so this is only a plausible budget for programs that ask.
constexpr UINT kAvailableTextureMemory = 1024u * 1024u * 1024u;

// The hardware type takes its thread count from the override; the reference type runs on one
// thread in reference mode. Other device types keep the engine's own defaults.
raster::EngineOptions engineOptionsFor(D3DDEVTYPE type) {
    raster::EngineOptions options;
    if (type == D3DDEVTYPE_HAL) options.threads = halThreadCountOverride();
    if (type == D3DDEVTYPE_REF) {
        options.threads = 1;
        options.referenceMode = true;
    }
    return options;
}

}  // namespace

HRESULT Device::create(IDirect3D9* direct3D, UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behavior,
                       D3DPRESENT_PARAMETERS& params, IDirect3DDevice9** device) {
    static constexpr const char* kFunction = "IDirect3D9::CreateDevice";
    return kernel::guardCall(kFunction, [&]() -> HRESULT {
        // Masking first and then comparing for equality rejects both none and several: software
        // (0x20) with hardware (0x40) gives 0x60, which equals none of the three.
        const DWORD processing = behavior & kVertexProcessingFlags;
        if (processing != D3DCREATE_SOFTWARE_VERTEXPROCESSING && processing != D3DCREATE_HARDWARE_VERTEXPROCESSING &&
            processing != D3DCREATE_MIXED_VERTEXPROCESSING) {
            return failCall(D3DERR_INVALIDCALL, kFunction,
                            "the behaviour flags must name exactly one kind of vertex processing");
        }
        SwapChainSetup setup;
        // Works on the caller's own structure, so values it fills in are seen by the program. From
        // here on `setup` is what counts.
        if (HRESULT hr = resolveSwapChain(kFunction, focusWindow, params, setup); FAILED(hr)) return hr;
        if (!setup.params.Windowed && focusWindow == nullptr) {
            return failCall(D3DERR_INVALIDCALL, kFunction, "a fullscreen device needs a focus window");
        }
        // The new device starts with one reference, so the Release on either failure path below
        // destroys it and gives back the Direct3D reference. `device` is written only on success.
        auto* made = new Device(direct3D, adapter, type, focusWindow, behavior, setup);
        try {
            if (HRESULT hr = made->buildSwapChain(kFunction, setup); FAILED(hr)) {
                made->Release();
                return hr;
            }
        } catch (...) {
            // An exception needs the same cleanup as a failed result, since `made` is a plain
            // pointer that nothing else would free.
            made->Release();
            throw;
        }
        // A run with a time limit then lets the device show its first frame, however long that takes.
        display::deviceStarted(user::backendWindow(setup.window));
        *device = made;
        return D3D_OK;
    });
}

Device::Device(IDirect3D9* direct3D, UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behavior,
               const SwapChainSetup& setup)
    : direct3D_(direct3D),
      creation_{adapter, type, focusWindow, behavior},
      swapChain_(setup),
      engine_(std::make_unique<raster::Engine>(engineOptionsFor(type))),
      state_(std::make_unique<DeviceState>()) {
    // Taken in the body, after the engine and state exist: if making one of them throws, the
    // destructor does not run and there is no reference to give back.
    direct3D_->AddRef();
}

Device::~Device() {
    // Comes first because it needs the window and mode in swapChain_. It does nothing if the
    // window was not put into fullscreen, as after a failed creation.
    leaveFullscreen();
    // The state's bindings go before the engine and the Direct3D object.
    recording_.reset();
    // Reset by hand because members are otherwise destroyed after this body, which would be after
    // the Release of the Direct3D object at its end.
    state_.reset();
    renderTarget_ = {};
    depthStencil_ = {};
    backBuffer_ = {};
    autoDepthStencil_ = {};
    engine_.reset();
    direct3D_->Release();
}

HRESULT Device::QueryInterface(REFIID riid, void** ppvObj) {
    return kernel::answerQuery(
        "IDirect3DDevice9::QueryInterface", static_cast<IUnknown*>(static_cast<IDirect3DDevice9*>(this)),
        {kernel::answer(IID_IDirect3DDevice9, static_cast<IDirect3DDevice9*>(this))}, riid, ppvObj);
}

ULONG Device::AddRef() { return ++references_; }

ULONG Device::Release() {
    // The count is already zero while the destructor runs. A Release that arrives then must not
    // wrap the count or delete the device a second time.
    if (references_ == 0) return 0;
    // Kept in a local because the member is gone once the device has deleted itself.
    const ULONG remaining = --references_;
    if (remaining == 0) delete this;
    return remaining;
}

HRESULT Device::buildSwapChain(const char* function, const SwapChainSetup& setup) {
    const D3DPRESENT_PARAMETERS& p = setup.params;
    const display::WindowId window = user::backendWindow(setup.window);
    // The new surfaces are made before anything changes, so that running out
    // of memory leaves the old swap chain (and the window) as they were.
    flushEngine();
    D3DSURFACE_DESC desc{};
    desc.Format = p.BackBufferFormat;
    desc.Type = D3DRTYPE_SURFACE;
    desc.Usage = D3DUSAGE_RENDERTARGET;
    desc.Pool = D3DPOOL_DEFAULT;
    desc.MultiSampleType = D3DMULTISAMPLE_NONE;
    desc.Width = p.BackBufferWidth;
    desc.Height = p.BackBufferHeight;
    Bound<Surface> backBuffer(new Surface(*this, desc, (p.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0, 0));
    Bound<Surface> autoDepthStencil;
    if (p.EnableAutoDepthStencil) {
        desc.Format = p.AutoDepthStencilFormat;
        // The depth buffer reuses the back buffer's description, so size and pool stay equal; only
        // format and usage differ.
        desc.Usage = D3DUSAGE_DEPTHSTENCIL;
        autoDepthStencil = Bound<Surface>(new Surface(*this, desc, false, 0));
    }
    if (!p.Windowed) {
        // A window the backend does not know (0) fails before setFullscreen is called. On failure
        // the new surfaces are freed by their Bound holders, and the members still describe the
        // old swap chain.
        if (window == 0 || !display::backend().setFullscreen(window, true, backendModeOf(setup.fullscreenMode))) {
            return failCall(D3DERR_NOTAVAILABLE, function,
                            "the display cannot show the window fullscreen in " + std::to_string(p.BackBufferWidth) +
                                "x" + std::to_string(p.BackBufferHeight));
        }
    } else if (fullscreenShown_) {
        // Must run before swapChain_ is replaced, since it restores the old window with the old
        // mode. Going from fullscreen to fullscreen takes the branch above instead.
        leaveFullscreen();
    }
    // From here the new swap chain takes the place of the old one. The members are set before
    // resetState, which reads the surfaces and the back buffer size from them.
    fullscreenShown_ = !p.Windowed;
    swapChain_ = setup;
    backBuffer_ = std::move(backBuffer);
    autoDepthStencil_ = std::move(autoDepthStencil);
    resetState();
    cooperation_ = Cooperation::Operational;
    return D3D_OK;
}

void Device::leaveFullscreen() {
    if (!fullscreenShown_) return;
    // Cleared before the backend call, so a second call returns at once.
    fullscreenShown_ = false;
    if (const display::WindowId window = user::backendWindow(swapChain_.window); window != 0) {
        display::backend().setFullscreen(window, false, backendModeOf(swapChain_.fullscreenMode));
    }
}

void Device::resetState() {
    // Binds the swap chain's own surfaces again, whatever the program had set. Without an
    // automatic depth buffer the depth binding becomes empty.
    renderTarget_ = backBuffer_;
    depthStencil_ = autoDepthStencil_;
    // A half-recorded state block is dropped; otherwise later state calls would still go into it
    // and not into the device.
    recording_.reset();
    inScene_ = false;
    setDefaultState(*state_, static_cast<bool>(autoDepthStencil_), swapChain_.params.BackBufferWidth,
                    swapChain_.params.BackBufferHeight);
}

void Device::flushEngine() { engine_->flush(); }

Device::Cooperation Device::updateCooperation() {
    // The loss is worked out anew at each call from the window's present condition. A windowed
    // device becomes lost only through forcedLoss_.
    bool lost = forcedLoss_;
    if (!swapChain_.params.Windowed) {
        // A fullscreen device owns the display only while its window is the
        // active, unminimised one.
        HWND focus = creation_.hFocusWindow != nullptr ? creation_.hFocusWindow : swapChain_.window;
        // The foreground window must be exactly this one: another window of the same program in
        // front, such as a dialog, also counts as a loss.
        if (!IsWindow(focus) || IsIconic(focus) || GetForegroundWindow() != focus) lost = true;
    }
    if (lost) {
        cooperation_ = Cooperation::Lost;
    } else if (cooperation_ == Cooperation::Lost) {
        // Regaining the window is not enough to go on. Switching away and back gives Operational,
        // Lost, NotReset, and further calls stay at NotReset until a reset succeeds or the device
        // is lost again.
        cooperation_ = Cooperation::NotReset;
    }
    return cooperation_;
}

void Device::forceLoss(bool lost) {
    forcedLoss_ = lost;
    // Updating at once keeps a short loss from going unseen: true followed by false ends in
    // NotReset even if nobody asked in between.
    updateCooperation();
}

HRESULT Device::TestCooperativeLevel() {
    switch (updateCooperation()) {
    case Cooperation::Operational: return D3D_OK;
    case Cooperation::Lost: return D3DERR_DEVICELOST;
    case Cooperation::NotReset: return D3DERR_DEVICENOTRESET;
    }
    // Reached only for a value outside the enumeration; the cases above cover its three members.
    return D3DERR_DEVICELOST;
}

HRESULT Device::Reset(D3DPRESENT_PARAMETERS* pPresentationParameters) {
    static constexpr const char* kFunction = "IDirect3DDevice9::Reset";
    // The second argument is the status for running out of memory, which may surface as an
    // exception deep inside resetSwapChain. It is tested below, outside the guarded body, where
    // the state can still be set.
    const HRESULT result = kernel::guardCall(kFunction, D3DERR_OUTOFVIDEOMEMORY,
                                             [&] { return resetSwapChain(kFunction, pPresentationParameters); });
    // A reset that ran out of memory leaves the device waiting for a good one, as any failed reset does.
    if (result == D3DERR_OUTOFVIDEOMEMORY) cooperation_ = Cooperation::NotReset;
    return result;
}

HRESULT Device::resetSwapChain(const char* kFunction, D3DPRESENT_PARAMETERS* pPresentationParameters) {
    // A null pointer is refused before the state is touched, so an operational device stays
    // operational.
    if (pPresentationParameters == nullptr) {
        return failCall(D3DERR_INVALIDCALL, kFunction, "null presentation parameters");
    }
    // Asks afresh rather than trusting cooperation_, as the window may have come back since the
    // last query. Both Operational and NotReset may go on.
    if (updateCooperation() == Cooperation::Lost) {
        return failCall(D3DERR_DEVICELOST, kFunction,
                        "the device is lost; it can be reset once TestCooperativeLevel reports "
                        "D3DERR_DEVICENOTRESET");
    }
    // A failed reset leaves the device waiting for a good one.
    if (resetBlockers_ > 0) {
        // This applies to a working device too: a refused reset makes it unusable until one
        // succeeds.
        cooperation_ = Cooperation::NotReset;
        return failCall(D3DERR_INVALIDCALL, kFunction,
                        std::to_string(resetBlockers_) +
                            " default-pool resource(s) or state block(s) still exist; release them first");
    }
    SwapChainSetup setup;
    // The same choice of window as in updateCooperation: the focus window, or the current device
    // window when there is none.
    HWND fallbackWindow = creation_.hFocusWindow != nullptr ? creation_.hFocusWindow : swapChain_.window;
    // Resolves into a separate setup, so a bad request leaves swapChain_ as it was.
    if (HRESULT hr = resolveSwapChain(kFunction, fallbackWindow, *pPresentationParameters, setup); FAILED(hr)) {
        cooperation_ = Cooperation::NotReset;
        return hr;
    }
    if (HRESULT hr = buildSwapChain(kFunction, setup); FAILED(hr)) {
        cooperation_ = Cooperation::NotReset;
        return hr;
    }
    return D3D_OK;
}

HRESULT Device::GetBackBuffer(UINT iSwapChain, UINT iBackBuffer, D3DBACKBUFFER_TYPE Type,
                              IDirect3DSurface9** ppBackBuffer) {
    static constexpr const char* kFunction = "IDirect3DDevice9::GetBackBuffer";
    if (ppBackBuffer == nullptr) return failCall(D3DERR_INVALIDCALL, kFunction, "null surface pointer");
    *ppBackBuffer = nullptr;
    if (iSwapChain != 0) return failCall(D3DERR_INVALIDCALL, kFunction, "the device has one swap chain");
    if (iBackBuffer != 0) return failCall(D3DERR_INVALIDCALL, kFunction, "the swap chain has one back buffer");
    if (Type != D3DBACKBUFFER_TYPE_MONO) {
        return failCall(D3DERR_INVALIDCALL, kFunction, "stereo back buffers are not implemented");
    }
    // The caller gets a reference of its own and has to release it.
    backBuffer_->AddRef();
    *ppBackBuffer = backBuffer_.get();
    return D3D_OK;
}

UINT Device::GetAvailableTextureMem() { return kAvailableTextureMemory; }

HRESULT Device::EvictManagedResources() {
    // Managed resources have no second copy in device memory to drop.
    return D3D_OK;
}

HRESULT Device::GetDirect3D(IDirect3D9** ppD3D9) {
    if (ppD3D9 == nullptr) return failCall(D3DERR_INVALIDCALL, "IDirect3DDevice9::GetDirect3D", "null object pointer");
    direct3D_->AddRef();
    *ppD3D9 = direct3D_;
    return D3D_OK;
}

HRESULT Device::GetDeviceCaps(D3DCAPS9* pCaps) {
    if (pCaps == nullptr) return failCall(D3DERR_INVALIDCALL, "IDirect3DDevice9::GetDeviceCaps", "null caps pointer");
    *pCaps = deviceCaps(creation_.DeviceType, creation_.AdapterOrdinal);
    return D3D_OK;
}

HRESULT Device::GetDisplayMode(UINT iSwapChain, D3DDISPLAYMODE* pMode) {
    static constexpr const char* kFunction = "IDirect3DDevice9::GetDisplayMode";
    // The mode depends on who sets it: a windowed device asks the backend for the desktop's mode
    // at each call, while a fullscreen one answers with the mode stored at creation or the last
    // reset.
    if (pMode == nullptr) return failCall(D3DERR_INVALIDCALL, kFunction, "null mode pointer");
    if (iSwapChain != 0) return failCall(D3DERR_INVALIDCALL, kFunction, "the device has one swap chain");
    *pMode =
        swapChain_.params.Windowed ? desktopDisplayMode(display::backend().desktopMode()) : swapChain_.fullscreenMode;
    return D3D_OK;
}

HRESULT Device::GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* pParameters) {
    if (pParameters == nullptr) {
        return failCall(D3DERR_INVALIDCALL, "IDirect3DDevice9::GetCreationParameters", "null parameters pointer");
    }
    *pParameters = creation_;
    return D3D_OK;
}

void Device::SetCursorPosition(int, int, DWORD) {
    // The display backend places no cursor on request, and the device has no
    // cursor image of its own (the caps offer none): nothing to move.
}

BOOL Device::ShowCursor(BOOL bShow) {
    const BOOL previous = cursorShown_ ? TRUE : FALSE;
    // Any nonzero value counts as true. The old setting was saved above because it is the return
    // value.
    cursorShown_ = bShow != FALSE;
    display::backend().showCursor(cursorShown_);
    return previous;
}

HRESULT Device::captureStateBlock(StateBlock& block) {
    // Refused while recording, when state calls go into the block being recorded and not into
    // *state_.
    if (recording_) {
        return failCall(D3DERR_INVALIDCALL, "IDirect3DStateBlock9::Capture", "a state block is being recorded");
    }
    // Copies from the device into the block, and only the states its mask names; the mask itself
    // stays the same.
    copyMasked(*state_, block.values(), block.mask());
    return D3D_OK;
}

HRESULT Device::applyStateBlock(const StateBlock& block) {
    if (recording_) {
        return failCall(D3DERR_INVALIDCALL, "IDirect3DStateBlock9::Apply", "a state block is being recorded");
    }
    // The same copy in the other direction: states outside the mask keep their current values in
    // the device.
    copyMasked(block.values(), *state_, block.mask());
    return D3D_OK;
}

void forceDeviceLoss(IDirect3DDevice9* device, bool lost) {
    // A null pointer or another implementation's device fails the cast and is ignored.
    if (auto* ours = dynamic_cast<Device*>(device)) ours->forceLoss(lost);
}

}  // namespace platform::d3d9

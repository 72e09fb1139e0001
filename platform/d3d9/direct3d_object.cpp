// IDirect3D9 over the active display: argument checks first (a bad adapter
// or a null pointer is an invalid call), then the answer from the display's
// modes, the capability record and the format table.
#include "platform/d3d9/direct3d_object.h"

#include <algorithm>
#include <new>
#include <string>

#include "platform/d3d9/adapter_identity.h"
#include "platform/d3d9/call_report.h"
#include "platform/d3d9/device.h"
#include "platform/d3d9/device_caps.h"
#include "platform/d3d9/display_modes.h"
#include "platform/d3d9/format_support.h"
#include "platform/display/display.h"
#include "platform/kernel/call_boundary.h"
#include "platform/kernel/interface_query.h"

namespace platform::d3d9 {
namespace {

std::string formatText(D3DFORMAT format) { return "format " + std::to_string(static_cast<unsigned>(format)); }

// Writes the digits from the highest nibble down and keeps leading zeros, so 0x12 becomes
// "0x00000012". Shifts 28 to 0 cover the 32 bits of a DWORD.
std::string hexText(DWORD value) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text = "0x";
    for (int shift = 28; shift >= 0; shift -= 4) text += kDigits[(value >> shift) & 0xf];
    return text;
}

bool hasFormat(const D3DDISPLAYMODE& mode, D3DFORMAT format) { return mode.Format == format; }

}  // namespace

// Wraps the converted modes in a single Adapter, so 0 is the only valid index. A backend with no
// usable mode still yields that adapter, with an empty list.
std::vector<Adapter> adaptersOfActiveDisplay() {
    const std::vector<display::DisplayMode> modes = display::backend().modes();
    return {Adapter{displayModesOf(modes)}};
}

// No method changes adapters_ after this, so an index that passed checkAdapter stays valid and the
// list needs no lock.
Direct3DObject::Direct3DObject(std::vector<Adapter> adapters) : adapters_(std::move(adapters)) {}

HRESULT Direct3DObject::QueryInterface(REFIID riid, void** ppvObj) {
    return kernel::answerQuery("IDirect3D9::QueryInterface", static_cast<IUnknown*>(static_cast<IDirect3D9*>(this)),
                               {kernel::answer(IID_IDirect3D9, static_cast<IDirect3D9*>(this))}, riid, ppvObj);
}

// fetch_add returns the count before the addition, hence the + 1. Relaxed order is enough because
// the caller already holds a reference that keeps the object alive.
ULONG Direct3DObject::AddRef() { return references_.fetch_add(1, std::memory_order_relaxed) + 1; }

ULONG Direct3DObject::Release() {
    // Acquire-release order lets the thread that deletes see what other threads wrote before their
    // own Release.
    const ULONG remaining = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    // The count is held in a local because no member may be touched after the delete.
    if (remaining == 0) delete this;
    return remaining;
}

// Must pass before adapters_ is indexed; the lookups themselves check nothing. The index is
// unsigned, so -1 arrives as a huge number and is refused. With one adapter, index 1 reports
// "adapter 1 does not exist (1 adapter)".
HRESULT Direct3DObject::checkAdapter(std::string_view function, UINT adapter) const {
    if (adapter < adapters_.size()) return D3D_OK;
    return failCall(D3DERR_INVALIDCALL, function,
                    "adapter " + std::to_string(adapter) + " does not exist (" + std::to_string(adapters_.size()) +
                        " adapter" + (adapters_.size() == 1 ? ")" : "s)"));
}

// Without report the bare code goes back before any text is built. CreateDevice is the caller that
// passes true.
HRESULT Direct3DObject::checkDeviceType(std::string_view function, D3DDEVTYPE type, bool report) const {
    if (isAvailableDeviceType(type)) return D3D_OK;
    if (!report) return D3DERR_NOTAVAILABLE;
    return failCall(D3DERR_NOTAVAILABLE, function,
                    "device type " + std::to_string(static_cast<unsigned>(type)) +
                        " is not available (only D3DDEVTYPE_HAL and D3DDEVTYPE_REF are)");
}

// Needs an index that already passed checkAdapter. The format must be the adapter side of a swap
// chain pair, so D3DFMT_A8R8G8B8 fails here although it can be a back buffer. A refusal leaves no
// line.
HRESULT Direct3DObject::checkAdapterFormat(std::string_view function, UINT adapter, D3DFORMAT format) const {
    if (isDisplayFormat(format)) {
        const std::vector<D3DDISPLAYMODE>& modes = adapters_[adapter].modes;
        const bool hasModes = std::any_of(modes.begin(), modes.end(),
                                          [&](const D3DDISPLAYMODE& mode) { return hasFormat(mode, format); });
        // The desktop counts even when no listed mode has its format, because the list dates from
        // the object's creation while the desktop is read now. The backend is asked only when the
        // list has no match.
        if (hasModes || desktopDisplayMode(display::backend().desktopMode()).Format == format) return D3D_OK;
    }
    (void)function;
    (void)adapter;
    return D3DERR_NOTAVAILABLE;
}

UINT Direct3DObject::GetAdapterCount() { return static_cast<UINT>(adapters_.size()); }

HRESULT Direct3DObject::GetAdapterIdentifier(UINT Adapter, DWORD Flags, D3DADAPTER_IDENTIFIER9* pIdentifier) {
    static constexpr std::string_view kFunction = "IDirect3D9::GetAdapterIdentifier";
    return kernel::guardCall(kFunction.data(), [&]() -> HRESULT {
        if (HRESULT hr = checkAdapter(kFunction, Adapter); FAILED(hr)) return hr;
        if (pIdentifier == nullptr) return failCall(D3DERR_INVALIDCALL, kFunction, "null identifier pointer");
        // Any bit besides the one accepted flag fails the call, and the message shows the whole
        // Flags value. The caller's structure is still untouched at this point.
        if ((Flags & ~static_cast<DWORD>(D3DENUM_WHQL_LEVEL)) != 0) {
            return failCall(D3DERR_INVALIDCALL, kFunction, "unknown flags " + hexText(Flags));
        }
        // The WHQL level stays 0 either way: no driver here was ever certified.
        *pIdentifier = adapterIdentifier(Adapter);
        return D3D_OK;
    });
}

UINT Direct3DObject::GetAdapterModeCount(UINT Adapter, D3DFORMAT Format) {
    // No count to give when even the report of a wrong adapter cannot be made.
    HRESULT checked = D3D_OK;
    try {
        checked = checkAdapter("IDirect3D9::GetAdapterModeCount", Adapter);
    } catch (const std::bad_alloc&) {
        kernel::reportOutOfMemory("IDirect3D9::GetAdapterModeCount");
        return 0;
    }
    // The return type has no room for an error code, so 0 means a failed check as well as a format
    // without modes.
    if (FAILED(checked)) return 0;
    const std::vector<D3DDISPLAYMODE>& modes = adapters_[Adapter].modes;
    // Applies the same test as EnumAdapterModes, so a count of n means that Mode 0 to n - 1 can be
    // enumerated for this format.
    return static_cast<UINT>(
        std::count_if(modes.begin(), modes.end(), [&](const D3DDISPLAYMODE& mode) { return hasFormat(mode, Format); }));
}

HRESULT Direct3DObject::EnumAdapterModes(UINT Adapter, D3DFORMAT Format, UINT Mode, D3DDISPLAYMODE* pMode) {
    static constexpr std::string_view kFunction = "IDirect3D9::EnumAdapterModes";
    return kernel::guardCall(kFunction.data(), [&]() -> HRESULT {
        if (HRESULT hr = checkAdapter(kFunction, Adapter); FAILED(hr)) return hr;
        if (pMode == nullptr) return failCall(D3DERR_INVALIDCALL, kFunction, "null mode pointer");
        // Counts matching modes only, so Mode is a position within one format. In a list of 32, 16
        // and 32 bit modes, Mode 1 of D3DFMT_X8R8G8B8 is the third entry.
        UINT index = 0;
        for (const D3DDISPLAYMODE& mode : adapters_[Adapter].modes) {
            if (!hasFormat(mode, Format)) continue;
            if (index++ == Mode) {
                *pMode = mode;
                return D3D_OK;
            }
        }
        // Reached when Mode is too large; index has then counted every match and equals what
        // GetAdapterModeCount returns.
        return failCall(D3DERR_INVALIDCALL, kFunction,
                        "mode " + std::to_string(Mode) + " of " + formatText(Format) + " does not exist (" +
                            std::to_string(index) + " modes)");
    });
}

// Asks the backend at each call, so the answer can be a mode that the list made at creation does
// not hold.
HRESULT Direct3DObject::GetAdapterDisplayMode(UINT Adapter, D3DDISPLAYMODE* pMode) {
    static constexpr std::string_view kFunction = "IDirect3D9::GetAdapterDisplayMode";
    return kernel::guardCall(kFunction.data(), [&]() -> HRESULT {
        if (HRESULT hr = checkAdapter(kFunction, Adapter); FAILED(hr)) return hr;
        if (pMode == nullptr) return failCall(D3DERR_INVALIDCALL, kFunction, "null mode pointer");
        *pMode = desktopDisplayMode(display::backend().desktopMode());
        return D3D_OK;
    });
}

HRESULT Direct3DObject::CheckDeviceType(UINT Adapter, D3DDEVTYPE DevType, D3DFORMAT AdapterFormat,
                                        D3DFORMAT BackBufferFormat, BOOL) {
    static constexpr std::string_view kFunction = "IDirect3D9::CheckDeviceType";
    return kernel::guardCall(kFunction.data(), [&]() -> HRESULT {
        if (HRESULT hr = checkAdapter(kFunction, Adapter); FAILED(hr)) return hr;
        if (HRESULT hr = checkDeviceType(kFunction, DevType, false); FAILED(hr)) return hr;
        if (HRESULT hr = checkAdapterFormat(kFunction, Adapter, AdapterFormat); FAILED(hr)) return hr;
        // The adapter format passed on its own; this judges the pair. With D3DFMT_X8R8G8B8 on the
        // display, a D3DFMT_A8R8G8B8 back buffer passes and D3DFMT_R5G6B5 does not.
        if (!isBackBufferFormatFor(AdapterFormat, BackBufferFormat)) return D3DERR_NOTAVAILABLE;
        return D3D_OK;
    });
}

HRESULT Direct3DObject::CheckDeviceFormat(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat, DWORD Usage,
                                          D3DRESOURCETYPE RType, D3DFORMAT CheckFormat) {
    static constexpr std::string_view kFunction = "IDirect3D9::CheckDeviceFormat";
    return kernel::guardCall(kFunction.data(), [&]() -> HRESULT {
        if (HRESULT hr = checkAdapter(kFunction, Adapter); FAILED(hr)) return hr;
        if (HRESULT hr = checkDeviceType(kFunction, DeviceType, false); FAILED(hr)) return hr;
        if (HRESULT hr = checkAdapterFormat(kFunction, Adapter, AdapterFormat); FAILED(hr)) return hr;
        // Two kinds of refusal come back: a combination the device lacks is D3DERR_NOTAVAILABLE
        // and returns quietly, while usage bits outside the rule table give D3DERR_INVALIDCALL and
        // are reported.
        const FormatCheck check = checkResourceFormat(Usage, RType, CheckFormat);
        // D3DOK_NOAUTOGEN is a success; it is not a wrong call and leaves no line.
        if (check.result == D3DERR_NOTAVAILABLE) return check.result;
        if (FAILED(check.result)) {
            return failCall(check.result, kFunction,
                            formatText(CheckFormat) + ", usage " + hexText(Usage) + ", resource type " +
                                std::to_string(static_cast<unsigned>(RType)) + ": " + std::string(check.problem));
        }
        return check.result;
    });
}

HRESULT Direct3DObject::CheckDeviceMultiSampleType(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT SurfaceFormat, BOOL,
                                                   D3DMULTISAMPLE_TYPE MultiSampleType, DWORD* pQualityLevels) {
    static constexpr std::string_view kFunction = "IDirect3D9::CheckDeviceMultiSampleType";
    return kernel::guardCall(kFunction.data(), [&]() -> HRESULT {
        // Cleared before the checks so that a failing call leaves 0 and not the caller's old
        // value. The pointer is optional, hence the null tests here and at the end.
        if (pQualityLevels != nullptr) *pQualityLevels = 0;
        if (HRESULT hr = checkAdapter(kFunction, Adapter); FAILED(hr)) return hr;
        if (HRESULT hr = checkDeviceType(kFunction, DeviceType, false); FAILED(hr)) return hr;
        // The cast turns a negative value into a large one, so one comparison covers both ends.
        // Type 17 is reported as a wrong call; type 4 exists but gets zero levels below and a
        // quiet D3DERR_NOTAVAILABLE.
        if (static_cast<unsigned>(MultiSampleType) > D3DMULTISAMPLE_16_SAMPLES) {
            return failCall(
                D3DERR_INVALIDCALL, kFunction,
                "multisample type " + std::to_string(static_cast<unsigned>(MultiSampleType)) + " does not exist");
        }
        const DWORD levels = multisampleQualityLevels(SurfaceFormat, MultiSampleType);
        // The device renders one sample per pixel.
        if (levels == 0) return D3DERR_NOTAVAILABLE;
        if (pQualityLevels != nullptr) *pQualityLevels = levels;
        return D3D_OK;
    });
}

HRESULT Direct3DObject::CheckDepthStencilMatch(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat,
                                               D3DFORMAT RenderTargetFormat, D3DFORMAT DepthStencilFormat) {
    static constexpr std::string_view kFunction = "IDirect3D9::CheckDepthStencilMatch";
    return kernel::guardCall(kFunction.data(), [&]() -> HRESULT {
        if (HRESULT hr = checkAdapter(kFunction, Adapter); FAILED(hr)) return hr;
        if (HRESULT hr = checkDeviceType(kFunction, DeviceType, false); FAILED(hr)) return hr;
        if (HRESULT hr = checkAdapterFormat(kFunction, Adapter, AdapterFormat); FAILED(hr)) return hr;
        // Bit depths are not compared: D3DFMT_R5G6B5 with D3DFMT_D24S8 passes. D3DFMT_A8 with
        // D3DFMT_D16 fails because the format table lists A8 for sampling only.
        if (!isDepthStencilMatch(RenderTargetFormat, DepthStencilFormat)) return D3DERR_NOTAVAILABLE;
        return D3D_OK;
    });
}

HRESULT Direct3DObject::GetDeviceCaps(UINT Adapter, D3DDEVTYPE DeviceType, D3DCAPS9* pCaps) {
    static constexpr std::string_view kFunction = "IDirect3D9::GetDeviceCaps";
    return kernel::guardCall(kFunction.data(), [&]() -> HRESULT {
        if (HRESULT hr = checkAdapter(kFunction, Adapter); FAILED(hr)) return hr;
        // Tested before the device type, so a null pointer is a reported wrong call even when the
        // type is not available either.
        if (pCaps == nullptr) return failCall(D3DERR_INVALIDCALL, kFunction, "null caps pointer");
        if (HRESULT hr = checkDeviceType(kFunction, DeviceType, false); FAILED(hr)) return hr;
        *pCaps = deviceCaps(DeviceType, Adapter);
        return D3D_OK;
    });
}

HMONITOR Direct3DObject::GetAdapterMonitor(UINT Adapter) {
    // A failed check gives a null handle, the only way to signal it here; checkAdapter has already
    // reported the reason.
    if (FAILED(checkAdapter("IDirect3D9::GetAdapterMonitor", Adapter))) return nullptr;
    return adapterMonitor(Adapter);
}

HRESULT Direct3DObject::CreateDevice(UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow, DWORD BehaviorFlags,
                                     D3DPRESENT_PARAMETERS* pPresentationParameters,
                                     IDirect3DDevice9** ppReturnedDeviceInterface) {
    static constexpr std::string_view kFunction = "IDirect3D9::CreateDevice";
    return kernel::guardCall(kFunction.data(), [&]() -> HRESULT {
        // Cleared first so that the caller finds null when a check below fails. A null pointer
        // itself is refused only further down, hence the test.
        if (ppReturnedDeviceInterface != nullptr) *ppReturnedDeviceInterface = nullptr;
        if (HRESULT hr = checkAdapter(kFunction, Adapter); FAILED(hr)) return hr;
        if (pPresentationParameters == nullptr) {
            return failCall(D3DERR_INVALIDCALL, kFunction, "null presentation parameters");
        }
        if (ppReturnedDeviceInterface == nullptr) return failCall(D3DERR_INVALIDCALL, kFunction, "null device pointer");
        if (HRESULT hr = checkDeviceType(kFunction, DeviceType, true); FAILED(hr)) return hr;
        return Device::create(this, Adapter, DeviceType, hFocusWindow, BehaviorFlags, *pPresentationParameters,
                              ppReturnedDeviceInterface);
    });
}

}  // namespace platform::d3d9

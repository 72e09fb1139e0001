// The scripted Direct3D object: each query looks its answer up in the adapter
// records a test filled in.
#include "scripted_direct3d.h"

namespace {

// Answers Direct3D 9 queries by searching the lists a test stored in a ScriptedAdapter. A typical
// query logs itself, resolves the ordinal through adapter(), then scans one list of that record.
// In the rule checks the matches overloads compare field by field: a wildcard counts only on the
// rule's side, the fields of one rule must all agree, and the rules of a list are alternatives, so
// an empty list makes its check fail.
bool matches(D3DFORMAT rule, D3DFORMAT value) { return rule == kAnyFormat || rule == value; }
bool matches(D3DDEVTYPE rule, D3DDEVTYPE value) { return rule == kAnyDevType || rule == value; }
// Both sides are reduced to bool first, so any nonzero BOOL counts as windowed. With FALSE,
// kFullscreenOnly gives false == false and matches, while kWindowedOnly gives true == false and
// does not.
bool matches(WindowedMatch rule, BOOL windowed) {
    return rule == kEitherMode || (rule == kWindowedOnly) == (windowed != FALSE);
}

// Used for the call log only; any other value, the kAnyDevType wildcard included, is logged as
// "?".
const char* devTypeName(D3DDEVTYPE devType) {
    switch (devType) {
    case D3DDEVTYPE_HAL: return "HAL";
    case D3DDEVTYPE_REF: return "REF";
    case D3DDEVTYPE_SW: return "SW";
    default: return "?";
    }
}

// The long long element type lets UINT, DWORD, BOOL and enum arguments share one braced list
// without a narrowing error. {22, 21, 1} becomes "22,21,1".
std::string args(std::initializer_list<long long> values) {
    std::string text;
    for (long long value : values) {
        if (!text.empty()) text += ",";
        text += std::to_string(value);
    }
    return text;
}

}  // namespace

// The pointer refers into the adapters vector, so it must not be kept across a change to that
// vector; the queries look it up afresh on each call.
const ScriptedAdapter* ScriptedDirect3D::adapter(UINT ordinal) const {
    return ordinal < adapters.size() ? &adapters[ordinal] : nullptr;
}

// The flag is tested here for callers that pass a ready text. Callers that must build their text
// test it first too, which saves the formatting when logging is off.
void ScriptedDirect3D::record(const std::string& call) {
    if (recordCalls) calls.push_back(call);
}

UINT ScriptedDirect3D::GetAdapterCount() {
    record("GetAdapterCount()");
    return static_cast<UINT>(adapters.size());
}

HRESULT ScriptedDirect3D::GetAdapterIdentifier(UINT Adapter, DWORD Flags, D3DADAPTER_IDENTIFIER9* pIdentifier) {
    // Logged before the arguments are checked, so rejected calls appear in the log as well.
    if (recordCalls) record("GetAdapterIdentifier(" + args({Adapter, Flags}) + ")");
    const ScriptedAdapter* a = adapter(Adapter);
    if (!a || !pIdentifier) return D3DERR_INVALIDCALL;
    *pIdentifier = a->identifier;
    return a->identifierResult;
}

UINT ScriptedDirect3D::GetAdapterModeCount(UINT Adapter, D3DFORMAT Format) {
    if (recordCalls) record("GetAdapterModeCount(" + args({Adapter, Format}) + ")");
    const ScriptedAdapter* a = adapter(Adapter);
    if (!a) return 0;
    UINT count = 0;
    // Adds 1 for each equal format. The comparison is exact, as in EnumAdapterModes, so the valid
    // mode indices there run from 0 to this count minus 1.
    for (const D3DDISPLAYMODE& mode : a->modes) count += (mode.Format == Format);
    return count;
}

HRESULT ScriptedDirect3D::EnumAdapterModes(UINT Adapter, D3DFORMAT Format, UINT Mode, D3DDISPLAYMODE* pMode) {
    if (recordCalls) record("EnumAdapterModes(" + args({Adapter, Format, Mode}) + ")");
    const ScriptedAdapter* a = adapter(Adapter);
    if (!a || !pMode) return D3DERR_INVALIDCALL;
    // Counts only modes of the requested format. With formats A, B, A in the list, asking for A
    // with Mode 1 skips the B and returns the third entry.
    UINT index = 0;
    for (const D3DDISPLAYMODE& mode : a->modes) {
        if (mode.Format != Format) continue;
        if (index++ == Mode) {
            *pMode = mode;
            return S_OK;
        }
    }
    // Reached when Mode is not below the number of modes in that format; pMode is left unwritten.
    return D3DERR_INVALIDCALL;
}

HRESULT ScriptedDirect3D::GetAdapterDisplayMode(UINT Adapter, D3DDISPLAYMODE* pMode) {
    if (recordCalls) record("GetAdapterDisplayMode(" + args({Adapter}) + ")");
    const ScriptedAdapter* a = adapter(Adapter);
    if (!a || !pMode) return D3DERR_INVALIDCALL;
    *pMode = a->desktopMode;
    return S_OK;
}

HRESULT ScriptedDirect3D::CheckDeviceType(UINT Adapter, D3DDEVTYPE DevType, D3DFORMAT AdapterFormat,
                                          D3DFORMAT BackBufferFormat, BOOL bWindowed) {
    if (recordCalls)
        record(std::string("CheckDeviceType(") + std::to_string(Adapter) + "," + devTypeName(DevType) + "," +
               args({AdapterFormat, BackBufferFormat, bWindowed}) + ")");
    const ScriptedAdapter* a = adapter(Adapter);
    if (!a) return D3DERR_INVALIDCALL;
    for (const DeviceTypeRule& rule : a->deviceTypes) {
        if (matches(rule.devType, DevType) && matches(rule.adapterFormat, AdapterFormat) &&
            matches(rule.backBufferFormat, BackBufferFormat) && matches(rule.windowed, bWindowed))
            return S_OK;
    }
    return D3DERR_NOTAVAILABLE;
}

HRESULT ScriptedDirect3D::CheckDeviceFormat(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat, DWORD Usage,
                                            D3DRESOURCETYPE RType, D3DFORMAT CheckFormat) {
    if (recordCalls)
        record(std::string("CheckDeviceFormat(") + std::to_string(Adapter) + "," + devTypeName(DeviceType) + "," +
               args({AdapterFormat, Usage, RType, CheckFormat}) + ")");
    const ScriptedAdapter* a = adapter(Adapter);
    if (!a) return D3DERR_INVALIDCALL;
    for (const DeviceFormatRule& rule : a->deviceFormats) {
        // Usage is compared as a whole value, not bit by bit, so a query with one extra flag does
        // not match.
        if (matches(rule.checkFormat, CheckFormat) && matches(rule.devType, DeviceType) &&
            matches(rule.adapterFormat, AdapterFormat) && rule.usage == Usage && rule.resourceType == RType)
            return S_OK;
    }
    return D3DERR_NOTAVAILABLE;
}

HRESULT ScriptedDirect3D::CheckDeviceMultiSampleType(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT SurfaceFormat,
                                                     BOOL Windowed, D3DMULTISAMPLE_TYPE MultiSampleType,
                                                     DWORD* pQualityLevels) {
    if (recordCalls)
        record(std::string("CheckDeviceMultiSampleType(") + std::to_string(Adapter) + "," + devTypeName(DeviceType) +
               "," + args({SurfaceFormat, Windowed, MultiSampleType}) + ")");
    const ScriptedAdapter* a = adapter(Adapter);
    if (!a) return D3DERR_INVALIDCALL;
    // Order matters here, because the first match supplies the quality levels: a specific rule
    // must stand before a wildcard rule that also covers it.
    for (const MultiSampleRule& rule : a->multiSamples) {
        if (rule.type == MultiSampleType && matches(rule.surfaceFormat, SurfaceFormat) &&
            matches(rule.devType, DeviceType) && matches(rule.windowed, Windowed)) {
            // The pointer is optional, and a failed check leaves its target untouched.
            if (pQualityLevels) *pQualityLevels = rule.qualityLevels;
            return S_OK;
        }
    }
    return D3DERR_NOTAVAILABLE;
}

HRESULT ScriptedDirect3D::CheckDepthStencilMatch(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat,
                                                 D3DFORMAT RenderTargetFormat, D3DFORMAT DepthStencilFormat) {
    if (recordCalls)
        record(std::string("CheckDepthStencilMatch(") + std::to_string(Adapter) + "," + devTypeName(DeviceType) + "," +
               args({AdapterFormat, RenderTargetFormat, DepthStencilFormat}) + ")");
    const ScriptedAdapter* a = adapter(Adapter);
    if (!a) return D3DERR_INVALIDCALL;
    for (const DepthMatchRule& rule : a->depthMatches) {
        if (matches(rule.depthStencilFormat, DepthStencilFormat) && matches(rule.devType, DeviceType) &&
            matches(rule.adapterFormat, AdapterFormat) && matches(rule.renderTargetFormat, RenderTargetFormat))
            return S_OK;
    }
    return D3DERR_NOTAVAILABLE;
}

HRESULT ScriptedDirect3D::GetDeviceCaps(UINT Adapter, D3DDEVTYPE DeviceType, D3DCAPS9* pCaps) {
    if (recordCalls)
        record(std::string("GetDeviceCaps(") + std::to_string(Adapter) + "," + devTypeName(DeviceType) + ")");
    const ScriptedAdapter* a = adapter(Adapter);
    if (!a || !pCaps) return D3DERR_INVALIDCALL;
    // The lookup is by exact device type; an entry stored under kAnyDevType does not serve other
    // types.
    auto found = a->caps.find(DeviceType);
    if (found == a->caps.end()) return D3DERR_NOTAVAILABLE;
    *pCaps = found->second;
    // Overwriting these two fields in the copy lets a test reuse one caps record for several
    // device types or adapters.
    pCaps->DeviceType = DeviceType;
    pCaps->AdapterOrdinal = Adapter;
    return S_OK;
}

HMONITOR ScriptedDirect3D::GetAdapterMonitor(UINT) { return nullptr; }

HRESULT ScriptedDirect3D::CreateDevice(UINT, D3DDEVTYPE, HWND, DWORD, D3DPRESENT_PARAMETERS*,
                                       IDirect3DDevice9** ppReturnedDeviceInterface) {
    // Clears the caller's pointer so that no stale device remains after the failure.
    if (ppReturnedDeviceInterface) *ppReturnedDeviceInterface = nullptr;
    return D3DERR_NOTAVAILABLE;
}

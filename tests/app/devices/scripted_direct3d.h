// A Direct3D object whose answers are data: a list of adapters, each with its
// identifier, desktop mode, display modes, caps per device type and the rules
// under which the format and multisample checks succeed. Nothing is computed.
#pragma once

#include <d3d9.h>

#include <map>
#include <string>
#include <vector>

// Wildcards for the rules: a rule field holding one of these matches any value.
constexpr D3DFORMAT kAnyFormat = D3DFMT_UNKNOWN;
constexpr D3DDEVTYPE kAnyDevType = static_cast<D3DDEVTYPE>(0);
enum WindowedMatch { kFullscreenOnly, kWindowedOnly, kEitherMode };

// CheckDeviceType succeeds when one rule matches.
struct DeviceTypeRule {
    D3DDEVTYPE devType = kAnyDevType;
    D3DFORMAT adapterFormat = kAnyFormat;
    D3DFORMAT backBufferFormat = kAnyFormat;
    WindowedMatch windowed = kEitherMode;
};

// CheckDeviceFormat succeeds when one rule matches; usage and resource type
// must be equal (the defaults are those of a depth/stencil surface query).
struct DeviceFormatRule {
    D3DFORMAT checkFormat = kAnyFormat;
    D3DDEVTYPE devType = kAnyDevType;
    D3DFORMAT adapterFormat = kAnyFormat;
    DWORD usage = D3DUSAGE_DEPTHSTENCIL;
    D3DRESOURCETYPE resourceType = D3DRTYPE_SURFACE;
};

// CheckDepthStencilMatch succeeds when one rule matches.
struct DepthMatchRule {
    D3DFORMAT depthStencilFormat = kAnyFormat;
    D3DDEVTYPE devType = kAnyDevType;
    D3DFORMAT adapterFormat = kAnyFormat;
    D3DFORMAT renderTargetFormat = kAnyFormat;
};

// CheckDeviceMultiSampleType succeeds with the first matching rule, which
// also gives the quality-level count written back. The type has no wildcard.
struct MultiSampleRule {
    D3DMULTISAMPLE_TYPE type = D3DMULTISAMPLE_NONE;
    DWORD qualityLevels = 1;
    D3DFORMAT surfaceFormat = kAnyFormat;
    D3DDEVTYPE devType = kAnyDevType;
    WindowedMatch windowed = kEitherMode;
};

struct ScriptedAdapter {
    D3DADAPTER_IDENTIFIER9 identifier{};
    HRESULT identifierResult = S_OK;  // returned by GetAdapterIdentifier, which fills the record anyway
    D3DDISPLAYMODE desktopMode{};     // GetAdapterDisplayMode
    // GetAdapterModeCount / EnumAdapterModes list, in this order, the modes
    // whose Format is the format asked for.
    std::vector<D3DDISPLAYMODE> modes;
    // GetDeviceCaps fails with D3DERR_NOTAVAILABLE for a type missing here;
    // otherwise it returns these caps with DeviceType and AdapterOrdinal set.
    std::map<D3DDEVTYPE, D3DCAPS9> caps;
    std::vector<DeviceTypeRule> deviceTypes;
    std::vector<DeviceFormatRule> deviceFormats;
    std::vector<DepthMatchRule> depthMatches;
    std::vector<MultiSampleRule> multiSamples;
};

// Failing checks return D3DERR_NOTAVAILABLE; an adapter ordinal out of range
// gives D3DERR_INVALIDCALL (0 for the counts). CreateDevice always fails.
// With recordCalls set, every query is appended to calls as text, for
// example "CheckDeviceType(0,HAL,22,21,1)" (formats by numeric value).
class ScriptedDirect3D : public IDirect3D9 {
public:
    std::vector<ScriptedAdapter> adapters;
    bool recordCalls = false;
    std::vector<std::string> calls;
    ULONG refs = 1;

    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }

    UINT GetAdapterCount() override;
    HRESULT GetAdapterIdentifier(UINT Adapter, DWORD Flags, D3DADAPTER_IDENTIFIER9* pIdentifier) override;
    UINT GetAdapterModeCount(UINT Adapter, D3DFORMAT Format) override;
    HRESULT EnumAdapterModes(UINT Adapter, D3DFORMAT Format, UINT Mode, D3DDISPLAYMODE* pMode) override;
    HRESULT GetAdapterDisplayMode(UINT Adapter, D3DDISPLAYMODE* pMode) override;
    HRESULT CheckDeviceType(UINT Adapter, D3DDEVTYPE DevType, D3DFORMAT AdapterFormat, D3DFORMAT BackBufferFormat,
                            BOOL bWindowed) override;
    HRESULT CheckDeviceFormat(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat, DWORD Usage,
                              D3DRESOURCETYPE RType, D3DFORMAT CheckFormat) override;
    HRESULT CheckDeviceMultiSampleType(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT SurfaceFormat, BOOL Windowed,
                                       D3DMULTISAMPLE_TYPE MultiSampleType, DWORD* pQualityLevels) override;
    HRESULT CheckDepthStencilMatch(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat,
                                   D3DFORMAT RenderTargetFormat, D3DFORMAT DepthStencilFormat) override;
    HRESULT GetDeviceCaps(UINT Adapter, D3DDEVTYPE DeviceType, D3DCAPS9* pCaps) override;
    HMONITOR GetAdapterMonitor(UINT Adapter) override;
    HRESULT CreateDevice(UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow, DWORD BehaviorFlags,
                         D3DPRESENT_PARAMETERS* pPresentationParameters,
                         IDirect3DDevice9** ppReturnedDeviceInterface) override;

private:
    const ScriptedAdapter* adapter(UINT ordinal) const;
    void record(const std::string& call);
};

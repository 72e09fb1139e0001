// The Direct3D object that Direct3DCreate9 returns: the adapters of the
// active display with their modes, identifiers and capabilities, and the
// format checks, and CreateDevice, which makes the software device.
#pragma once

#include <d3d9.h>

#include <atomic>
#include <string_view>
#include <vector>

namespace platform::d3d9 {

// What an adapter knows of its display. The mode list is read once, when
// the object is made, as the platform does; the desktop mode is read live.
struct Adapter {
    std::vector<D3DDISPLAYMODE> modes;  // every format's modes
};

class Direct3DObject final : public IDirect3D9 {
public:
    explicit Direct3DObject(std::vector<Adapter> adapters);

    HRESULT QueryInterface(REFIID riid, void** ppvObj) override;
    ULONG AddRef() override;
    ULONG Release() override;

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
    ~Direct3DObject() override = default;

    // Each returns D3D_OK, or the failure after reporting it for `function`.
    HRESULT checkAdapter(std::string_view function, UINT adapter) const;
    // A capability query answered "no" is an answer, not a wrong call: it leaves
    // no line (report false). Creating something that is not there does.
    HRESULT checkDeviceType(std::string_view function, D3DDEVTYPE type, bool report) const;
    HRESULT checkAdapterFormat(std::string_view function, UINT adapter, D3DFORMAT format) const;

    std::atomic<ULONG> references_{1};
    std::vector<Adapter> adapters_;
};

// The adapters of the active display backend: it has one display.
std::vector<Adapter> adaptersOfActiveDisplay();

}  // namespace platform::d3d9

// The chosen device settings: a windowed and a fullscreen group side by side
// and the flag saying which is in force. A plain value; its pointers refer to
// records owned by the device enumerator.
#pragma once

#include "devices/device_enumerator.h"

class CDeviceSettings {
public:
    bool isWindowed;

    AdapterEntry* windowedAdapter;
    DeviceEntry* windowedDevice;
    DeviceComboEntry* windowedDeviceCombo;
    D3DDISPLAYMODE windowedDisplayMode;
    D3DFORMAT windowedDepthStencilFormat;
    D3DMULTISAMPLE_TYPE windowedMSType;
    DWORD windowedMSQuality;
    VertexProcessingType windowedVPT;
    UINT windowedPresentInterval;
    UINT windowedWidth;
    UINT windowedHeight;

    AdapterEntry* fullscreenAdapter;
    DeviceEntry* fullscreenDevice;
    DeviceComboEntry* fullscreenDeviceCombo;
    D3DDISPLAYMODE fullscreenDisplayMode;
    D3DFORMAT fullscreenDepthStencilFormat;
    D3DMULTISAMPLE_TYPE fullscreenMSType;
    DWORD fullscreenMSQuality;
    VertexProcessingType fullscreenVPT;
    UINT fullscreenPresentInterval;

    AdapterEntry* CurrentAdapter() const { return isWindowed ? windowedAdapter : fullscreenAdapter; }
    DeviceEntry* CurrentDevice() const { return isWindowed ? windowedDevice : fullscreenDevice; }
    DeviceComboEntry* CurrentDeviceCombo() const { return isWindowed ? windowedDeviceCombo : fullscreenDeviceCombo; }
    UINT CurrentAdapterOrdinal() const { return CurrentDeviceCombo()->adapterOrdinal; }
    D3DDEVTYPE CurrentDevType() const { return CurrentDeviceCombo()->devType; }
    D3DFORMAT CurrentBackBufferFormat() const { return CurrentDeviceCombo()->backBufferFormat; }
    void CurrentDisplayMode(D3DDISPLAYMODE* pMode) const {
        *pMode = isWindowed ? windowedDisplayMode : fullscreenDisplayMode;
    }
    D3DFORMAT CurrentDepthStencilFormat() const {
        return isWindowed ? windowedDepthStencilFormat : fullscreenDepthStencilFormat;
    }
    D3DMULTISAMPLE_TYPE CurrentMSType() const { return isWindowed ? windowedMSType : fullscreenMSType; }
    DWORD CurrentMSQuality() const { return isWindowed ? windowedMSQuality : fullscreenMSQuality; }
    VertexProcessingType CurrentVPT() const { return isWindowed ? windowedVPT : fullscreenVPT; }
    UINT CurrentPresentInterval() const { return isWindowed ? windowedPresentInterval : fullscreenPresentInterval; }

    void SetCurrentDepthStencilFormat(D3DFORMAT fmt) {
        (isWindowed ? windowedDepthStencilFormat : fullscreenDepthStencilFormat) = fmt;
    }
    void SetCurrentMSType(D3DMULTISAMPLE_TYPE msType) { (isWindowed ? windowedMSType : fullscreenMSType) = msType; }
    void SetCurrentMSQuality(DWORD quality) { (isWindowed ? windowedMSQuality : fullscreenMSQuality) = quality; }
    void SetCurrentVPT(VertexProcessingType vpt) { (isWindowed ? windowedVPT : fullscreenVPT) = vpt; }
    void SetCurrentPresentInterval(UINT pi) {
        (isWindowed ? windowedPresentInterval : fullscreenPresentInterval) = pi;
    }
};

// The chosen device settings: a windowed and a fullscreen group side by side
// and the flag saying which is in force. A plain value; its pointers refer to
// records owned by the device enumerator.
#pragma once

#include <string.h>

#include "devices/device_enumerator.h"

class CDeviceSettings {
public:
    // Zero-filled, so that a group the initial choice left unfilled reads as
    // absent (a null combination) rather than as stale memory. Copies stay
    // plain assignments: the record remains trivially copyable.
    CDeviceSettings() { memset((void*)this, 0, sizeof(*this)); }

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
    // The derived values follow the combination of the group in force. A group
    // without a combination is an absent choice: it reads as the default
    // adapter 0, device type 0 (no device type at all) and D3DFMT_UNKNOWN.
    UINT CurrentAdapterOrdinal() const {
        const DeviceComboEntry* pCombo = CurrentDeviceCombo();
        return pCombo != NULL ? pCombo->adapterOrdinal : 0;
    }
    D3DDEVTYPE CurrentDevType() const {
        const DeviceComboEntry* pCombo = CurrentDeviceCombo();
        return pCombo != NULL ? pCombo->devType : (D3DDEVTYPE)0;
    }
    D3DFORMAT CurrentBackBufferFormat() const {
        const DeviceComboEntry* pCombo = CurrentDeviceCombo();
        return pCombo != NULL ? pCombo->backBufferFormat : D3DFMT_UNKNOWN;
    }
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
    void SetCurrentPresentInterval(UINT pi) { (isWindowed ? windowedPresentInterval : fullscreenPresentInterval) = pi; }
};

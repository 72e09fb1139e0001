// The initial device choice: one combination for windowed and one for
// fullscreen operation, picked from the enumeration by fixed preferences (a
// HAL device, the desktop's format, a back buffer in the adapter format).
#include "shell/app_shell.h"

#include "devices/grow_array.h"

HRESULT CAppShell::PickStartupDevice() {
    bool foundFullscreen = FindFullscreenChoice(FALSE, FALSE);
    // Searched second, so that its isWindowed = TRUE is the one that stays
    // when both searches succeed.
    bool foundWindowed = FindWindowedChoice(FALSE, FALSE);
    if (!foundWindowed && foundFullscreen) devSettings.isWindowed = FALSE;
    if (!foundWindowed && !foundFullscreen) return SHELLERR_NO_COMPATIBLE_DEVICE;
    return S_OK;
}

namespace {

bool SkipDevice(const DeviceEntry* pDevice, bool requireHAL, bool requireREF) {
    if (requireHAL && pDevice->devType != D3DDEVTYPE_HAL) return TRUE;
    if (requireREF && pDevice->devType != D3DDEVTYPE_REF) return TRUE;
    return FALSE;
}

}  // namespace

bool CAppShell::FindWindowedChoice(bool requireHAL, bool requireREF) {
    // Every adapter's windowed combinations are held to the desktop format of
    // the default adapter, where the window opens. Zeroed first: the status of
    // the read is not consulted, and a failed read then matches no combination
    // instead of whatever the stack held.
    D3DDISPLAYMODE primaryDesktopDisplayMode = {};
    pDirect3D->GetAdapterDisplayMode(0, &primaryDesktopDisplayMode);

    AdapterEntry* pBestAdapter = NULL;
    DeviceEntry* pBestDevice = NULL;
    DeviceComboEntry* pBestCombo = NULL;

    CGrowArray* pAdapterList = devEnum.adapterList;
    UINT adapterCount = pAdapterList != NULL ? pAdapterList->Size() : 0;
    for (UINT iAdapter = 0; iAdapter < adapterCount; iAdapter++) {
        AdapterEntry* pAdapter = (AdapterEntry*)pAdapterList->ElementAt(iAdapter);
        for (UINT iDevice = 0; iDevice < pAdapter->deviceList->Size(); iDevice++) {
            DeviceEntry* pDevice = (DeviceEntry*)pAdapter->deviceList->ElementAt(iDevice);
            if (SkipDevice(pDevice, requireHAL, requireREF)) continue;
            for (UINT iCombo = 0; iCombo < pDevice->deviceComboList->Size(); iCombo++) {
                DeviceComboEntry* pCombo = (DeviceComboEntry*)pDevice->deviceComboList->ElementAt(iCombo);
                if (!pCombo->isWindowed) continue;
                if (pCombo->adapterFormat != primaryDesktopDisplayMode.Format) continue;
                bool matchesBackBuffer = pCombo->backBufferFormat == pCombo->adapterFormat;
                bool isHAL = pCombo->devType == D3DDEVTYPE_HAL;
                if (pBestCombo == NULL || (pBestCombo->devType != D3DDEVTYPE_HAL && isHAL) ||
                    (isHAL && matchesBackBuffer)) {
                    pBestAdapter = pAdapter;
                    pBestDevice = pDevice;
                    pBestCombo = pCombo;
                    if (isHAL && matchesBackBuffer) goto searchDone;
                }
            }
        }
    }
searchDone:
    if (pBestCombo == NULL) return FALSE;

    devSettings.windowedAdapter = pBestAdapter;
    devSettings.windowedDevice = pBestDevice;
    devSettings.windowedDeviceCombo = pBestCombo;
    devSettings.isWindowed = TRUE;
    devSettings.windowedDisplayMode = primaryDesktopDisplayMode;
    devSettings.windowedWidth = rcClientArea.right - rcClientArea.left;
    devSettings.windowedHeight = rcClientArea.bottom - rcClientArea.top;
    if (devEnum.needsDepthBuffer)
        devSettings.windowedDepthStencilFormat = *(D3DFORMAT*)pBestCombo->depthStencilFormatList->ElementAt(0);
    devSettings.windowedMSType = *(D3DMULTISAMPLE_TYPE*)pBestCombo->msTypeList->ElementAt(0);
    devSettings.windowedMSQuality = 0;
    devSettings.windowedVPT = *(VertexProcessingType*)pBestCombo->vptList->ElementAt(0);
    devSettings.windowedPresentInterval = *(UINT*)pBestCombo->presentIntervalList->ElementAt(0);
    return TRUE;
}

bool CAppShell::FindFullscreenChoice(bool requireHAL, bool requireREF) {
    D3DDISPLAYMODE bestAdapterDesktopDisplayMode = {};
    D3DDISPLAYMODE bestDisplayMode = {};
    AdapterEntry* pBestAdapter = NULL;
    DeviceEntry* pBestDevice = NULL;
    DeviceComboEntry* pBestCombo = NULL;

    CGrowArray* pAdapterList = devEnum.adapterList;
    UINT adapterCount = pAdapterList != NULL ? pAdapterList->Size() : 0;
    for (UINT iAdapter = 0; iAdapter < adapterCount; iAdapter++) {
        AdapterEntry* pAdapter = (AdapterEntry*)pAdapterList->ElementAt(iAdapter);
        // A fullscreen device owns its adapter's display, so each adapter is
        // judged by its own desktop.
        D3DDISPLAYMODE adapterDesktopDisplayMode = {};
        pDirect3D->GetAdapterDisplayMode(pAdapter->adapterOrdinal, &adapterDesktopDisplayMode);
        for (UINT iDevice = 0; iDevice < pAdapter->deviceList->Size(); iDevice++) {
            DeviceEntry* pDevice = (DeviceEntry*)pAdapter->deviceList->ElementAt(iDevice);
            if (SkipDevice(pDevice, requireHAL, requireREF)) continue;
            for (UINT iCombo = 0; iCombo < pDevice->deviceComboList->Size(); iCombo++) {
                DeviceComboEntry* pCombo = (DeviceComboEntry*)pDevice->deviceComboList->ElementAt(iCombo);
                bool matchesBackBuffer = pCombo->backBufferFormat == pCombo->adapterFormat;
                bool matchesDesktop = pCombo->adapterFormat == adapterDesktopDisplayMode.Format;
                if (pCombo->isWindowed) continue;
                bool isHAL = pCombo->devType == D3DDEVTYPE_HAL;
                // The third test compares the best so far with the desktop of
                // the adapter being searched, not with the best's own adapter.
                if (pBestCombo == NULL ||
                    (pBestCombo->devType != D3DDEVTYPE_HAL && pDevice->devType == D3DDEVTYPE_HAL) ||
                    (isHAL && pBestCombo->adapterFormat != adapterDesktopDisplayMode.Format && matchesDesktop) ||
                    (isHAL && matchesDesktop && matchesBackBuffer)) {
                    bestAdapterDesktopDisplayMode = adapterDesktopDisplayMode;
                    pBestAdapter = pAdapter;
                    pBestDevice = pDevice;
                    pBestCombo = pCombo;
                    if (pDevice->devType == D3DDEVTYPE_HAL && matchesDesktop && matchesBackBuffer) goto searchDone;
                }
            }
        }
    }
searchDone:
    if (pBestCombo == NULL) return FALSE;

    // The modes are sorted by width, height, format and refresh rate; a mode
    // of the desktop's exact size and rate ends the walk, otherwise the last
    // one of the desktop's width wins, and the first of the format failing that.
    const D3DDISPLAYMODE& desk = bestAdapterDesktopDisplayMode;
    CGrowArray* pModeList = pBestAdapter->displayModeList;
    for (UINT iMode = 0; iMode < pModeList->Size(); iMode++) {
        const D3DDISPLAYMODE* pMode = (const D3DDISPLAYMODE*)pModeList->ElementAt(iMode);
        if (pMode->Format != pBestCombo->adapterFormat) continue;
        if (pMode->Width == desk.Width && pMode->Height == desk.Height && pMode->RefreshRate == desk.RefreshRate) {
            bestDisplayMode = *pMode;
            break;
        } else if (pMode->Width == desk.Width && pMode->Height == desk.Height &&
                   pMode->RefreshRate > bestDisplayMode.RefreshRate) {
            bestDisplayMode = *pMode;
        } else if (pMode->Width == desk.Width) {
            bestDisplayMode = *pMode;
        } else if (bestDisplayMode.Width == 0) {
            bestDisplayMode = *pMode;
        }
    }

    devSettings.fullscreenAdapter = pBestAdapter;
    devSettings.fullscreenDevice = pBestDevice;
    devSettings.fullscreenDeviceCombo = pBestCombo;
    devSettings.isWindowed = FALSE;
    devSettings.fullscreenDisplayMode = bestDisplayMode;
    if (devEnum.needsDepthBuffer)
        devSettings.fullscreenDepthStencilFormat = *(D3DFORMAT*)pBestCombo->depthStencilFormatList->ElementAt(0);
    devSettings.fullscreenMSType = *(D3DMULTISAMPLE_TYPE*)pBestCombo->msTypeList->ElementAt(0);
    devSettings.fullscreenMSQuality = 0;
    devSettings.fullscreenVPT = *(VertexProcessingType*)pBestCombo->vptList->ElementAt(0);
    // The default interval, not the list's first: a fullscreen device starts
    // at the platform's own pacing.
    devSettings.fullscreenPresentInterval = D3DPRESENT_INTERVAL_DEFAULT;
    return TRUE;
}

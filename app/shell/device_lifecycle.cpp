// Device creation, reset, switching and release. Only the release is written
// so far; creation, reset and switching report E_NOTIMPL on the debug output.
#include "shell/app_shell.h"

void CAppShell::FillPresentParams() {}

HRESULT CAppShell::StartDevice() {
    OutputDebugStringA("CAppShell::StartDevice: device creation is not available in this build");
    return E_NOTIMPL;
}

HRESULT CAppShell::ResetDevice() {
    OutputDebugStringA("CAppShell::ResetDevice: device reset is not available in this build");
    return E_NOTIMPL;
}

void CAppShell::StopDevice() {
    if (pDevice == NULL) return;
    if (bResourcesRestored) {
        bResourcesRestored = FALSE;
        InvalidateDeviceResources();
    }
    if (bResourcesCreated) {
        bResourcesCreated = FALSE;
        DestroyDeviceResources();
    }
    // The pointer is cleared before the report: a fatal report closes the window,
    // and the shutdown that runs inside it must not release the device again.
    ULONG ulRefs = pDevice->Release();
    pDevice = NULL;
    if (ulRefs > 0) ReportError(SHELLERR_LEFTOVER_REFERENCES, Fatal);
}

HRESULT CAppShell::SwitchWindowMode() {
    OutputDebugStringA("CAppShell::SwitchWindowMode: switching is not available in this build");
    return E_NOTIMPL;
}

HRESULT CAppShell::RunDeviceDialog() {
    OutputDebugStringA("CAppShell::RunDeviceDialog: the settings dialog is not available in this build");
    return E_NOTIMPL;
}

// Device creation, reset, switching and release: turning the settings in
// force into a device, and keeping the scene's device hooks matched one to one
// (bResourcesCreated and bResourcesRestored record which release hooks are owed).
#include "shell/app_shell.h"

#include "devices/device_settings_dialog.h"
#include "support/media_search.h"

namespace {

// Puts the window back where it was saved; also lifts a topmost state left by fullscreen.
void PutWindowBack(HWND hWnd, const RECT& rcOuter) {
    SetWindowPos(hWnd, HWND_NOTOPMOST, rcOuter.left, rcOuter.top, rcOuter.right - rcOuter.left,
                 rcOuter.bottom - rcOuter.top, SWP_SHOWWINDOW);
}

}  // namespace

// Both window flags must agree here: devSettings.isWindowed sets Windowed, while bWindowedDevice
// picks the size and refresh branch below. StartDevice and SwitchWindowMode call this before the
// device sees the parameters; CheckClientResize changes just the two back-buffer sizes and relies
// on the rest staying as filled here.
void CAppShell::FillPresentParams() {
    presentParams.Windowed = devSettings.isWindowed;
    presentParams.BackBufferCount = 1;
    presentParams.MultiSampleType = devSettings.CurrentMSType();
    presentParams.MultiSampleQuality = devSettings.CurrentMSQuality();
    // Direct3D 9 allows multisampling only with the discard swap effect, so another effect here
    // would rule out the types chosen above.
    presentParams.SwapEffect = D3DSWAPEFFECT_DISCARD;
    presentParams.EnableAutoDepthStencil = devEnum.needsDepthBuffer;
    presentParams.hDeviceWindow = hMainWnd;
    if (devEnum.needsDepthBuffer) {
        // With this flag the depth contents are undefined after Present, so a scene has to clear
        // depth each frame instead of carrying it over.
        presentParams.Flags = D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL;
        presentParams.AutoDepthStencilFormat = devSettings.CurrentDepthStencilFormat();
    } else {
        presentParams.Flags = 0;
    }
    if (bWindowedDevice) {
        presentParams.BackBufferWidth = (UINT)(rcClientArea.right - rcClientArea.left);
        presentParams.BackBufferHeight = (UINT)(rcClientArea.bottom - rcClientArea.top);
        presentParams.BackBufferFormat = devSettings.CurrentBackBufferFormat();
        presentParams.FullScreen_RefreshRateInHz = 0;
    } else {
        D3DDISPLAYMODE mode;
        devSettings.CurrentDisplayMode(&mode);
        presentParams.BackBufferWidth = mode.Width;
        presentParams.BackBufferHeight = mode.Height;
        presentParams.BackBufferFormat = devSettings.CurrentBackBufferFormat();
        presentParams.FullScreen_RefreshRateInHz = devSettings.fullscreenDisplayMode.RefreshRate;
    }
    presentParams.PresentationInterval = devSettings.CurrentPresentInterval();
}

// Brings up the device, then the scene in two stages, setting each flag only once its hook has
// succeeded. S_OK therefore means that both release hooks are owed. A former device has to be
// released first, since CreateDevice overwrites pDevice.
HRESULT CAppShell::StartDevice() {
    AdapterEntry* pAdapter = devSettings.CurrentAdapter();
    DeviceEntry* pDeviceEntry = devSettings.CurrentDevice();
    // A group the initial choice left empty has nothing to create.
    if (pAdapter == NULL || pDeviceEntry == NULL || devSettings.CurrentDeviceCombo() == NULL)
        return SHELLERR_NO_COMPATIBLE_DEVICE;

    bWindowedDevice = devSettings.isWindowed;
    ApplyWindowStyle();
    FillPresentParams();

    if (pDeviceEntry->caps.PrimitiveMiscCaps & D3DPMISCCAPS_NULLREFERENCE)
        ReportError(SHELLERR_NULL_REFERENCE_DEVICE, WarnOnly);

    DWORD dwBehavior = BehaviorFlagsFor(devSettings.CurrentVPT());

    HRESULT hr = pDirect3D->CreateDevice(devSettings.CurrentAdapterOrdinal(), pDeviceEntry->devType, hMainWnd,
                                         dwBehavior, &presentParams, &pDevice);
    if (SUCCEEDED(hr)) {
        if (bWindowedDevice) {
            PutWindowBack(hMainWnd, rcWindowOuter);
        }

        // The device description line: type, vertex processing, and for a HAL
        // device the adapter's description, cut to fit.
        const bool bHAL = pDeviceEntry->devType == D3DDEVTYPE_HAL;
        switch (pDeviceEntry->devType) {
        case D3DDEVTYPE_HAL: lstrcpynA(szDeviceLine, "HAL", 90); break;
        case D3DDEVTYPE_REF: lstrcpynA(szDeviceLine, "REF", 90); break;
        case D3DDEVTYPE_SW: lstrcpynA(szDeviceLine, "SW", 90); break;
        default: szDeviceLine[0] = '\0'; break;
        }
        const char* pszProcessing = NULL;
        // The pure case is tested first because it also carries the hardware bit; tested later, it
        // would be labelled as plain hardware processing.
        if ((dwBehavior & D3DCREATE_HARDWARE_VERTEXPROCESSING) && (dwBehavior & D3DCREATE_PUREDEVICE))
            pszProcessing = bHAL ? " (pure hw vp)" : " (simulated pure hw vp)";
        else if (dwBehavior & D3DCREATE_HARDWARE_VERTEXPROCESSING)
            pszProcessing = bHAL ? " (hw vp)" : " (simulated hw vp)";
        else if (dwBehavior & D3DCREATE_MIXED_VERTEXPROCESSING)
            pszProcessing = bHAL ? " (mixed vp)" : " (simulated mixed vp)";
        else if (dwBehavior & D3DCREATE_SOFTWARE_VERTEXPROCESSING)
            pszProcessing = " (sw vp)";
        if (pszProcessing != NULL)
            lstrcpynA(szDeviceLine + lstrlenA(szDeviceLine), pszProcessing, 90 - lstrlenA(szDeviceLine));
        // Each append passes the room left, terminator included. After "HAL (hw vp)", 11
        // characters, the separator gets a limit of 79 and the description one of 77, so at most
        // 76 of its characters fit.
        if (bHAL) {
            char szDescription[512];
            CopyString(szDescription, pAdapter->identifier.Description, 512);
            lstrcpynA(szDeviceLine + lstrlenA(szDeviceLine), ": ", 90 - lstrlenA(szDeviceLine));
            lstrcpynA(szDeviceLine + lstrlenA(szDeviceLine), szDescription, 90 - lstrlenA(szDeviceLine));
        }

        IDirect3DSurface9* pBackBuffer = NULL;
        if (SUCCEEDED(pDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &pBackBuffer))) {
            pBackBuffer->GetDesc(&backBufferDesc);
            pBackBuffer->Release();
        }

        hr = CreateDeviceResources();
        if (FAILED(hr)) {
            // The hook may have failed halfway, so its counterpart runs here by hand.
            // bResourcesCreated is still FALSE, which keeps StopDevice below from running it a
            // second time.
            DestroyDeviceResources();
        } else {
            bResourcesCreated = TRUE;
            hr = RestoreDeviceResources();
            if (SUCCEEDED(hr)) {
                bResourcesRestored = TRUE;
                return S_OK;
            }
            InvalidateDeviceResources();
        }
        StopDevice();
    }

    // A HAL device that could not be made, or whose scene failed to build, falls
    // back to a windowed reference device; a missing media file does not.
    if (hr != HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) && pDeviceEntry->devType == D3DDEVTYPE_HAL &&
        FindWindowedChoice(FALSE, TRUE)) {
        bWindowedDevice = TRUE;
        ApplyWindowStyle();
        PutWindowBack(hMainWnd, rcWindowOuter);
        ReportError(hr, FellBackToReference);
        // The HAL test above ends the recursion: once the choice is a reference device, a second
        // failure is returned to the caller.
        return StartDevice();
    }
    return hr;
}

// Needs an existing device and presentParams already updated. The device and what
// CreateDeviceResources built are kept; only the restore stage is undone and redone. On failure
// bResourcesRestored stays FALSE, so WM_PAINT does not draw and a later StopDevice skips the
// invalidate hook.
HRESULT CAppShell::ResetDevice() {
    if (bResourcesRestored) {
        bResourcesRestored = FALSE;
        InvalidateDeviceResources();
    }
    // Reset fails while resources in the default pool are still held, hence the invalidate hook
    // before it.
    HRESULT hr = pDevice->Reset(&presentParams);
    if (FAILED(hr)) return hr;

    IDirect3DSurface9* pBackBuffer = NULL;
    if (SUCCEEDED(pDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &pBackBuffer))) {
        pBackBuffer->GetDesc(&backBufferDesc);
        // GetBackBuffer added a reference; kept, it would make the next Reset fail.
        pBackBuffer->Release();
    }

    hr = RestoreDeviceResources();
    if (FAILED(hr)) {
        InvalidateDeviceResources();
        return hr;
    }
    bResourcesRestored = TRUE;
    return S_OK;
}

// Undoes StartDevice in reverse order and returns at once without a device, so a second call in a
// row has no effect. Each flag is cleared before its hook runs, so a nested call cannot run the
// same hook twice.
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
    UINT adapterOrdinalOld = devSettings.CurrentAdapterOrdinal();
    D3DDEVTYPE devTypeOld = devSettings.CurrentDevType();

    SetPaused(TRUE);
    // Style and mode changes can send WM_SIZE; without this, CheckClientResize could reset the
    // device in the middle of the switch.
    bSizeChangeSuppressed = TRUE;

    bWindowedDevice = !bWindowedDevice;
    devSettings.isWindowed = bWindowedDevice;
    ApplyWindowStyle();

    HRESULT hr;
    // isWindowed is what changed since the old values were read, so a difference means the two
    // modes use different devices. From adapter 0 to adapter 1, for example, Reset cannot make the
    // move and the device is created anew.
    if (devSettings.CurrentAdapterOrdinal() == adapterOrdinalOld && devSettings.CurrentDevType() == devTypeOld) {
        FillPresentParams();
        hr = ResetDevice();
    } else {
        StopDevice();
        hr = StartDevice();
    }

    if (FAILED(hr)) {
        if (hr != D3DERR_OUTOFVIDEOMEMORY) hr = SHELLERR_RESET_FAILED;
        bSizeChangeSuppressed = FALSE;
        if (!bWindowedDevice) {
            bWindowedDevice = TRUE;
            devSettings.isWindowed = TRUE;
            ApplyWindowStyle();
            PutWindowBack(hMainWnd, rcWindowOuter);
        }
        // The pause stays: the fatal report closes the window.
        return ReportError(hr, Fatal);
    }

    // Lifted before the window is put back; left set, it would make CheckClientResize ignore later
    // size changes.
    bSizeChangeSuppressed = FALSE;
    if (bWindowedDevice) {
        PutWindowBack(hMainWnd, rcWindowOuter);
    }
    SetPaused(FALSE);
    return S_OK;
}

HRESULT CAppShell::RunDeviceDialog() {
    // The dialog is shown in windowed operation only.
    if (!bWindowedDevice) {
        if (FAILED(SwitchWindowMode())) {
            // SwitchWindowMode has already made its fatal report, so bFatalShown silences this
            // one.
            ReportError(SHELLERR_RESET_FAILED, Fatal);
            return E_FAIL;
        }
    }

    CDeviceSettingsDialog dialog(&devEnum, &devSettings);
    if (dialog.ShowModal(hMainWnd) != IDOK) return S_OK;
    dialog.GetChosenSettings(&devSettings);
    bWindowedDevice = devSettings.isWindowed;

    // The device is replaced even when nothing was changed in the dialog.
    StopDevice();
    HRESULT hr = StartDevice();
    if (FAILED(hr)) {
        if (hr != D3DERR_OUTOFVIDEOMEMORY) hr = SHELLERR_RESET_FAILED;
        if (!devSettings.isWindowed) {
            bWindowedDevice = TRUE;
            devSettings.isWindowed = TRUE;
            ApplyWindowStyle();
            PutWindowBack(hMainWnd, rcWindowOuter);
        }
        return ReportError(hr, Fatal);
    }
    return S_OK;
}

// The shell's window: registration and creation, the styles of windowed and
// fullscreen operation, and the shell's message handler.
#include "shell/app_shell.h"

// Creates the window that the device draws into and turns its messages into pauses, resizes, mode
// switches and shutdown. WM_SIZE and WM_EXITSIZEMOVE lead to CheckClientResize, which records the
// window's rectangles and resets the device when the client size has changed. ApplyWindowStyle
// swaps frame and menu according to bWindowedDevice, so that flag must be set before it is called.
// Pauses are counted, so a SetPaused(TRUE) needs its matching SetPaused(FALSE). WM_CLOSE ends it
// all: it stops the device and destroys the window.
void CAppShell::CreateMainWindow(HINSTANCE hInstance) {
    WNDCLASSA wndClass = {0,
                          ShellWindowProc,
                          0,
                          0,
                          hInstance,
                          LoadIconA(hInstance, MAKEINTRESOURCEA(IDI_APPICON)),
                          LoadCursorA(NULL, IDC_ARROW),
                          (HBRUSH)GetStockObject(WHITE_BRUSH),
                          NULL,
                          "D3D Window"};
    RegisterClassA(&wndClass);

    dwWindowedStyle = WS_OVERLAPPEDWINDOW | WS_VISIBLE;

    // Enlarge the client rectangle so that the client area gets the initial size.
    RECT rc = {0, 0, (LONG)dwInitialWidth, (LONG)dwInitialHeight};
    // TRUE reserves a menu row, as the window is created with a menu. Without it the client area
    // would come out shorter than asked.
    AdjustWindowRect(&rc, dwWindowedStyle, TRUE);

    hMainWnd =
        CreateWindowExA(0, "D3D Window", pszTitle, dwWindowedStyle, CW_USEDEFAULT, CW_USEDEFAULT, rc.right - rc.left,
                        rc.bottom - rc.top, NULL, LoadMenuA(hInstance, MAKEINTRESOURCEA(IDR_APPMENU)), hInstance, NULL);
}

// Can be called repeatedly in one mode: hDetachedMenu is non-NULL just while the menu is off the
// window, so a second fullscreen call does not overwrite the saved handle with the NULL that
// GetMenu would then return.
HRESULT CAppShell::ApplyWindowStyle() {
    if (bWindowedDevice) {
        SetWindowLongA(hMainWnd, GWL_STYLE, (LONG)dwWindowedStyle);
        if (hDetachedMenu != NULL) {
            SetMenu(hMainWnd, hDetachedMenu);
            hDetachedMenu = NULL;
        }
    } else {
        SetWindowLongA(hMainWnd, GWL_STYLE, (LONG)(WS_POPUP | WS_SYSMENU | WS_VISIBLE));
        // The menu is kept, not destroyed, so that it returns in windowed mode.
        if (hDetachedMenu == NULL) {
            hDetachedMenu = GetMenu(hMainWnd);
            SetMenu(hMainWnd, NULL);
        }
    }
    return S_OK;
}

LRESULT CAppShell::HandleMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        // Keeps the windowed image on screen while frames are not stepped.
        if (pDevice != NULL && !bRendering && bWindowedDevice && bResourcesCreated && bResourcesRestored) {
            RenderFrame();
            pDevice->Present(NULL, NULL, NULL, NULL);
        }
        break;

    case WM_GETMINMAXINFO:
        ((MINMAXINFO*)lParam)->ptMinTrackSize.x = 100;
        ((MINMAXINFO*)lParam)->ptMinTrackSize.y = 100;
        break;

    case WM_ENTERSIZEMOVE: SetPaused(TRUE); break;

    case WM_EXITSIZEMOVE:
        SetPaused(FALSE);
        CheckClientResize();
        break;

    case WM_SIZE:
        // Remembers the style, maximized state included, for the return from fullscreen.
        // bWindowedDevice must already be FALSE when the popup style is set, or that style could
        // be saved here instead.
        if (bWindowedDevice && hMainWnd != NULL) dwWindowedStyle = GetWindowLongA(hMainWnd, GWL_STYLE);
        if (wParam == SIZE_MINIMIZED) {
            SetPaused(TRUE);
            bIconic = TRUE;
            bZoomed = FALSE;
        } else if (wParam == SIZE_MAXIMIZED) {
            // Only a window coming back from minimized holds a pause to lift; maximizing a normal
            // window must not lower the count.
            if (bIconic) SetPaused(FALSE);
            bIconic = FALSE;
            bZoomed = TRUE;
            CheckClientResize();
        } else if (wParam == SIZE_RESTORED) {
            if (bZoomed) {
                bZoomed = FALSE;
                CheckClientResize();
            } else if (bIconic) {
                SetPaused(FALSE);
                bIconic = FALSE;
                CheckClientResize();
            }
            // Otherwise the user is dragging the border: the size is applied once
            // the drag ends, at WM_EXITSIZEMOVE.
        }
        break;

    case WM_ENTERMENULOOP: SetPaused(TRUE); break;

    case WM_EXITMENULOOP: SetPaused(FALSE); break;

    case WM_SETCURSOR:
        if (bRendering && !bWindowedDevice) {
            SetCursor(NULL);
            // TRUE stops DefWindowProc from putting the class's arrow cursor back.
            return TRUE;
        }
        break;

    case WM_MOUSEMOVE:
        if (bRendering && pDevice != NULL) {
            POINT ptCursor;
            GetCursorPos(&ptCursor);
            if (!bWindowedDevice) ScreenToClient(hMainWnd, &ptCursor);
            pDevice->SetCursorPosition(ptCursor.x, ptCursor.y, 0);
        }
        break;

    case WM_NCHITTEST:
        // With every point reported as client area, no border or caption is there to drag.
        if (!bWindowedDevice) return HTCLIENT;
        break;

    case WM_POWERBROADCAST:
        if (wParam == PBT_APMQUERYSUSPEND || wParam == PBT_APMRESUMESUSPEND) return TRUE;
        break;

    case WM_SYSCOMMAND:
        // The whole wParam is compared: its low four bits are not masked off.
        if (!bWindowedDevice && (wParam == SC_MOVE || wParam == SC_SIZE || wParam == SC_MAXIMIZE ||
                                 wParam == SC_KEYMENU || wParam == SC_MONITORPOWER))
            return 1;
        break;

    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case ID_CONFIG_DISPLAY:
            SetPaused(TRUE);
            RunDeviceDialog();
            SetPaused(FALSE);
            return 0;
        case ID_SWITCH_WINDOW_MODE:
            SetPaused(TRUE);
            if (FAILED(SwitchWindowMode())) ReportError(SHELLERR_RESET_FAILED, Fatal);
            SetPaused(FALSE);
            return 0;
        case ID_EXIT_APP: SendMessageA(hWnd, WM_CLOSE, 0, 0); return 0;
        }
        break;

    case WM_CLOSE: {
        // The device goes before the Direct3D object and the scene, so its release hooks run ahead
        // of ShutdownScene; the window it draws into goes last.
        StopDevice();
        if (pDirect3D != NULL) {
            pDirect3D->Release();
            pDirect3D = NULL;
        }
        ShutdownScene();
        HMENU hMenu = GetMenu(hMainWnd);
        if (hMenu != NULL) DestroyMenu(hMenu);
        DestroyWindow(hMainWnd);
        PostQuitMessage(0);
        hMainWnd = NULL;
        return 0;
    }
    }

    return DefWindowProcA(hWnd, message, wParam, lParam);
}

HRESULT CAppShell::CheckClientResize() {
    if (bSizeChangeSuppressed) return S_OK;

    RECT rcClientOld = rcClientArea;
    // Both rectangles are refreshed even if only the position changed, since PutWindowBack later
    // uses the outer one. The test below compares sizes: after a plain move, 640 by 480 is still
    // 640 by 480 and the device is left alone.
    GetWindowRect(hMainWnd, &rcWindowOuter);
    GetClientRect(hMainWnd, &rcClientArea);

    if (rcClientOld.right - rcClientOld.left == rcClientArea.right - rcClientArea.left &&
        rcClientOld.bottom - rcClientOld.top == rcClientArea.bottom - rcClientArea.top)
        return S_OK;

    HRESULT hr = S_OK;
    SetPaused(TRUE);
    // A windowed resize alters just the size, so the other parameters stay as FillPresentParams
    // left them.
    presentParams.BackBufferWidth = (UINT)(rcClientArea.right - rcClientArea.left);
    presentParams.BackBufferHeight = (UINT)(rcClientArea.bottom - rcClientArea.top);
    if (pDevice != NULL) {
        if (FAILED(hr = ResetDevice())) {
            if (hr != D3DERR_OUTOFVIDEOMEMORY) hr = SHELLERR_RESET_FAILED;
            ReportError(hr, Fatal);
        }
    }
    SetPaused(FALSE);
    return hr;
}

// CAppShell: construction, start-up, the message loop, the per-frame step
// and pause counting.
#include "shell/app_shell.h"

CAppShell* g_pShell = NULL;
// Zero means running. The constructor raises the count to 1 and the end of Create takes that pause
// back, so a pause made elsewhere needs exactly one matching resume.
int nPauseCount = 0;

CAppShell::CAppShell()
    : bWindowedDevice(TRUE),
      bRendering(FALSE),
      bLostDevice(FALSE),
      bIconic(FALSE),
      bZoomed(FALSE),
      bSizeChangeSuppressed(FALSE),
      bResourcesCreated(FALSE),
      bResourcesRestored(FALSE),
      hMainWnd(NULL),
      hDetachedMenu(NULL),
      pDirect3D(NULL),
      pDevice(NULL),
      fAppTime(0.0f),
      fFrameDelta(0.0f),
      fFrameRate(0.0f),
      pszTitle("D3D9 Application"),
      dwInitialWidth(400),
      dwInitialHeight(300) {
    szDeviceLine[0] = '\0';
    szStatsLine[0] = '\0';
    g_pShell = this;
    // A new object starts paused: nothing renders until Create has finished.
    SetPaused(TRUE);
}

CAppShell::~CAppShell() {
    // The window procedure must not reach an object that is gone.
    if (g_pShell == this) g_pShell = NULL;
}

HRESULT CAppShell::AcceptDevice(const D3DCAPS9*, DWORD, D3DFORMAT) { return S_OK; }

// The order matters: enumeration needs the Direct3D object, and the startup choice needs both the
// enumerated list and the window's client size. The constructor's pause is lifted only after every
// step has succeeded, so a failed start leaves it in force.
HRESULT CAppShell::Create(HINSTANCE hInstance) {
    pDirect3D = Direct3DCreate9(D3D_SDK_VERSION);
    if (pDirect3D == NULL) return ReportError(SHELLERR_NO_DIRECT3D, Fatal);

    HRESULT hr;
    devEnum.pD3D = pDirect3D;
    devEnum.pfnAcceptDevice = AcceptComboCallback;
    if (FAILED(hr = devEnum.EnumerateAll())) goto failed;

    CreateMainWindow(hInstance);

    dwWindowedStyle = GetWindowLongA(hMainWnd, GWL_STYLE);
    GetWindowRect(hMainWnd, &rcWindowOuter);
    // FindWindowedChoice takes its starting width and height from this rectangle, so it has to be
    // read before PickStartupDevice.
    GetClientRect(hMainWnd, &rcClientArea);

    if (FAILED(hr = PickStartupDevice())) goto failed;

    // Application time 0 is now: the clock has counted as stopped at 0 since start.
    AppTimer(Start);

    if (FAILED(hr = InitScene())) goto failed;
    if (FAILED(hr = StartDevice())) goto failed;

    SetPaused(FALSE);
    return S_OK;

failed:
    if (pDirect3D != NULL) {
        pDirect3D->Release();
        pDirect3D = NULL;
    }
    return ReportError(hr, Fatal);
}

int CAppShell::Run() {
    HACCEL hAccel = LoadAcceleratorsA(GetModuleHandleA(NULL), MAKEINTRESOURCEA(IDR_APPKEYS));

    MSG msg;
    msg.message = WM_NULL;
    PeekMessageA(&msg, NULL, 0U, 0U, PM_NOREMOVE);

    while (msg.message != WM_QUIT) {
        bool bGotMessage;
        // While rendering, the loop must not block, so it peeks and draws when the queue is empty.
        // While paused it waits in GetMessageA until a message arrives, using no processor time.
        if (bRendering)
            bGotMessage = PeekMessageA(&msg, NULL, 0U, 0U, PM_REMOVE) != 0;
        else
            bGotMessage = GetMessageA(&msg, NULL, 0U, 0U) != 0;

        if (bGotMessage) {
            if (hAccel == NULL || hMainWnd == NULL || 0 == TranslateAcceleratorA(hMainWnd, hAccel, &msg)) {
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
        } else {
            // A lost device is polled gently until it can be reset.
            if (bLostDevice) Sleep(100);
            // GetMessageA returns 0 for WM_QUIT, so a paused loop also gets here on its way out
            // and must not draw.
            if (bRendering) {
                if (FAILED(StepFrame())) SendMessageA(hMainWnd, WM_CLOSE, 0, 0);
            }
        }
    }

    if (hAccel != NULL) DestroyAcceleratorTable(hAccel);
    return (int)msg.wParam;
}

HRESULT CAppShell::StepFrame() {
    HRESULT hr;
    if (bLostDevice) {
        hr = pDevice->TestCooperativeLevel();
        if (FAILED(hr)) {
            // Still lost and not ready for a reset. S_OK keeps Run from closing the window, and
            // the next step asks again.
            if (hr == D3DERR_DEVICELOST) return S_OK;
            if (hr == D3DERR_DEVICENOTRESET) {
                // Follow a desktop whose format changed while the device was lost.
                if (bWindowedDevice) {
                    AdapterEntry* pAdapter = devSettings.CurrentAdapter();
                    pDirect3D->GetAdapterDisplayMode(pAdapter->adapterOrdinal, &devSettings.windowedDisplayMode);
                    presentParams.BackBufferFormat = devSettings.windowedDisplayMode.Format;
                }
                return ResetDevice();
            }
            return hr;
        }
        bLostDevice = FALSE;
    }

    float t = AppTimer(ReadAppTime);
    // ReadElapsed also moves the mark from which the next interval is measured, so a second caller
    // within the frame would shorten dt.
    float dt = AppTimer(ReadElapsed);
    // Two readings of the same clock value (the millisecond clock) draw only once.
    if (dt == 0.0f) return S_OK;

    fAppTime = t;
    fFrameDelta = dt;
    if (FAILED(hr = UpdateFrame())) return hr;
    if (FAILED(hr = RenderFrame())) return hr;
    UpdateFrameStats();

    // A loss found here is only recorded; the next StepFrame handles the recovery before it draws.
    if (pDevice->Present(NULL, NULL, NULL, NULL) == D3DERR_DEVICELOST) bLostDevice = TRUE;
    return S_OK;
}

// Pauses nest: with the count at 1 another pause makes it 2, and its resume returns it to 1, where
// bRendering stays false and the clock stays stopped until the last resume reaches 0.
void CAppShell::SetPaused(bool pause) {
    nPauseCount += pause ? 1 : -1;
    bRendering = (nPauseCount == 0);
    // Only the outermost pause stops the clock and only the last resume restarts it.
    if (pause && nPauseCount == 1) AppTimer(Stop);
    if (nPauseCount == 0) AppTimer(Start);
}

LRESULT CALLBACK CAppShell::ShellWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (g_pShell == NULL) return DefWindowProcA(hWnd, message, wParam, lParam);
    return g_pShell->HandleMessage(hWnd, message, wParam, lParam);
}

DWORD CAppShell::BehaviorFlagsFor(VertexProcessingType vertexProcessingType) {
    switch (vertexProcessingType) {
    case SOFTWARE_VP: return D3DCREATE_SOFTWARE_VERTEXPROCESSING;
    case MIXED_VP: return D3DCREATE_MIXED_VERTEXPROCESSING;
    case HARDWARE_VP: return D3DCREATE_HARDWARE_VERTEXPROCESSING;
    case PURE_HARDWARE_VP: return D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE;
    }
    return 0;
}

// The enumeration calls a plain function with no object, so the call goes through g_pShell, which
// must be set by then, to the virtual AcceptDevice. A failure code from an override becomes false.
bool CAppShell::AcceptComboCallback(const D3DCAPS9* pCaps, VertexProcessingType vertexProcessingType,
                                    D3DFORMAT backBufferFormat) {
    return SUCCEEDED(g_pShell->AcceptDevice(pCaps, BehaviorFlagsFor(vertexProcessingType), backBufferFormat));
}

// CAppShell: the base of the program's one application object. It owns the
// window, the Direct3D object and device, the enumeration and the chosen
// settings, runs the message loop and drives the scene through its hooks.
#pragma once

#include <windows.h>
#include <d3d9.h>

#include "devices/device_enumerator.h"
#include "devices/device_settings.h"
#include "resource.h"
#include "shell/app_timer.h"
#include "shell/shell_errors.h"

class CAppShell {
public:
    CAppShell();

    // The hook table, in slot order.
    virtual HRESULT ApplyWindowStyle();
    virtual void UpdateFrameStats();
    virtual HRESULT AcceptDevice(const D3DCAPS9* pCaps, DWORD dwBehavior, D3DFORMAT backBufferFormat);
    virtual HRESULT InitScene() { return S_OK; }
    virtual HRESULT CreateDeviceResources() { return S_OK; }
    virtual HRESULT RestoreDeviceResources() { return S_OK; }
    virtual HRESULT UpdateFrame() { return S_OK; }
    virtual HRESULT RenderFrame() { return S_OK; }
    virtual HRESULT InvalidateDeviceResources() { return S_OK; }
    virtual HRESULT DestroyDeviceResources() { return S_OK; }
    virtual HRESULT ShutdownScene() { return S_OK; }
    virtual HRESULT Create(HINSTANCE hInstance);
    virtual int Run();
    virtual LRESULT HandleMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    virtual void SetPaused(bool pause);
    virtual ~CAppShell();

    HRESULT StepFrame();

    static LRESULT CALLBACK ShellWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    // The device behaviour flags of a vertex processing type (0 for an unknown one).
    static DWORD BehaviorFlagsFor(VertexProcessingType vertexProcessingType);
    static bool AcceptComboCallback(const D3DCAPS9* pCaps, VertexProcessingType vertexProcessingType,
                                    D3DFORMAT backBufferFormat);

    // Window and message handling.
    void CreateMainWindow(HINSTANCE hInstance);
    HRESULT CheckClientResize();

    // Device creation, reset and switching.
    void FillPresentParams();
    HRESULT StartDevice();
    HRESULT ResetDevice();
    void StopDevice();
    HRESULT SwitchWindowMode();
    HRESULT RunDeviceDialog();

    // Initial device choice.
    HRESULT PickStartupDevice();
    bool FindWindowedChoice(bool requireHAL, bool requireREF);
    bool FindFullscreenChoice(bool requireHAL, bool requireREF);

    // Error messages.
    HRESULT ReportError(HRESULT status, ErrorKind kind);

    CDeviceEnumerator devEnum;
    CDeviceSettings devSettings;
    bool bWindowedDevice;
    bool bRendering;
    bool bLostDevice;
    bool bIconic;
    bool bZoomed;
    bool bSizeChangeSuppressed;
    bool bResourcesCreated;
    bool bResourcesRestored;
    D3DPRESENT_PARAMETERS presentParams;
    HWND hMainWnd;
    HMENU hDetachedMenu;
    IDirect3D9* pDirect3D;
    IDirect3DDevice9* pDevice;
    D3DSURFACE_DESC backBufferDesc;
    DWORD dwWindowedStyle;
    RECT rcWindowOuter;
    RECT rcClientArea;
    float fAppTime;
    float fFrameDelta;
    float fFrameRate;
    char szDeviceLine[90];
    char szStatsLine[90];
    const char* pszTitle;
    DWORD dwInitialWidth;
    DWORD dwInitialHeight;
};

// The one application object of the process.
extern CAppShell* g_pShell;
// The pause count belongs to the process, not to an object.
extern int nPauseCount;
// A fatal message has been shown; nothing more is shown after it.
extern bool bFatalShown;

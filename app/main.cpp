// The scene application: construction, the process entry, the device test,
// the loading message and the loading and release of the scene's resources.
#include <windows.h>
#include <commctrl.h>
#include <d3dx9.h>
#include <dxerr.h>

#include "cover_map_app.h"

CCoverMapApp::CCoverMapApp()
    : pMesh(new CMeshObject()),
      pEffect(NULL),
      hTechnique(NULL),
      hWVP(NULL),
      hSrcTex(NULL),
      pSourceTex(NULL),
      pSourceSurface(NULL),
      bLoading(TRUE),
      pFont(new CTextureFont("Arial", 12, FONTSTYLE_BOLD)),
      keyState(),
      fAngleX(-0.5f),
      fAngleY(0.0f),
      fDistance(13.0f) {
    for (int i = 0; i < 8; i++) {
        pCoverTex[i] = NULL;
        pCoverSurface[i] = NULL;
    }
    pszTitle = "main";
    dwInitialWidth = 512;
    dwInitialHeight = 512;
    devEnum.needsDepthBuffer = TRUE;
}

// The mesh and the font are deleted in ShutdownScene. When start-up failed
// before the window existed, ShutdownScene never ran; they are freed here then.
CCoverMapApp::~CCoverMapApp() { ShutdownScene(); }

HRESULT CCoverMapApp::AcceptDevice(const D3DCAPS9* pCaps, DWORD dwBehavior, D3DFORMAT) {
    if (pCaps->PixelShaderVersion < (DWORD)D3DPS_VERSION(2, 0)) return E_FAIL;
    if (pCaps->VertexShaderVersion < (DWORD)D3DVS_VERSION(1, 1) &&
        (dwBehavior & D3DCREATE_SOFTWARE_VERTEXPROCESSING) == 0)
        return E_FAIL;
    return S_OK;
}

HRESULT CCoverMapApp::InitScene() {
    // The window procedure paints the loading message while bLoading is set.
    SendMessageA(hMainWnd, WM_PAINT, 0, 0);
    bLoading = FALSE;
    return S_OK;
}

LRESULT CCoverMapApp::HandleMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT && bLoading) {
        HDC hDC = GetDC(hWnd);
        char strMsg[MAX_PATH];
        lstrcpynA(strMsg, "Loading... Please wait", MAX_PATH);
        RECT rct;
        GetClientRect(hWnd, &rct);
        DrawTextA(hDC, strMsg, -1, &rct, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        ReleaseDC(hWnd, hDC);
    }
    return CAppShell::HandleMessage(hWnd, message, wParam, lParam);
}

HRESULT CCoverMapApp::CreateDeviceResources() {
    HRESULT hr;
    if (FAILED(hr = pMesh->Create(pDevice, "map.x"))) return DXTrace(__FILE__, (DWORD)__LINE__, hr, "Load BG", FALSE);

    ID3DXBuffer* pErrors = NULL;
    hr = D3DXCreateEffectFromFileA(pDevice, "hlsl.fx", NULL, NULL, D3DXSHADER_DEBUG, NULL, &pEffect, &pErrors);
    if (FAILED(hr)) {
        // Without compiler text (a missing file, say) the box names the file instead.
        if (pErrors != NULL) {
            MessageBoxA(NULL, (const char*)pErrors->GetBufferPointer(), "ERROR", MB_OK);
            pErrors->Release();
        } else {
            MessageBoxA(NULL, "The effect file \"hlsl.fx\" could not be compiled or read.", "ERROR", MB_OK);
        }
        return DXTrace(__FILE__, (DWORD)__LINE__, hr, "CreateEffectFromFile", FALSE);
    }
    if (pErrors != NULL) pErrors->Release();

    hTechnique = pEffect->GetTechniqueByName("TShader");
    hWVP = pEffect->GetParameterByName(NULL, "mWVP");
    hSrcTex = pEffect->GetParameterByName(NULL, "SrcTex");

    pFont->CreateDeviceResources(pDevice);
    return S_OK;
}

HRESULT CCoverMapApp::InvalidateDeviceResources() {
    for (int i = 0; i < 8; i++) {
        if (pCoverSurface[i] != NULL) {
            pCoverSurface[i]->Release();
            pCoverSurface[i] = NULL;
        }
        if (pCoverTex[i] != NULL) {
            pCoverTex[i]->Release();
            pCoverTex[i] = NULL;
        }
    }
    if (pSourceSurface != NULL) {
        pSourceSurface->Release();
        pSourceSurface = NULL;
    }
    if (pSourceTex != NULL) {
        pSourceTex->Release();
        pSourceTex = NULL;
    }
    if (pMesh != NULL) pMesh->InvalidateDeviceResources();
    if (pFont != NULL) pFont->InvalidateDeviceResources();
    if (pEffect != NULL) pEffect->OnLostDevice();
    return S_OK;
}

HRESULT CCoverMapApp::DestroyDeviceResources() {
    if (pEffect != NULL) {
        pEffect->Release();
        pEffect = NULL;
    }
    if (pMesh != NULL) pMesh->Destroy();
    if (pFont != NULL) pFont->DestroyDeviceResources();
    return S_OK;
}

HRESULT CCoverMapApp::ShutdownScene() {
    if (pMesh != NULL) {
        delete pMesh;
        pMesh = NULL;
    }
    if (pFont != NULL) {
        delete pFont;
        pFont = NULL;
    }
    return S_OK;
}

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR, int) {
    CCoverMapApp app;
    InitCommonControls();
    if (FAILED(app.Create(hInstance))) return 0;
    return app.Run();
}

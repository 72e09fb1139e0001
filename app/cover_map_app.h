// CCoverMapApp: the scene. A height field lit by a circling light, shaded
// with eight cover maps; the shell drives it through its hooks.
#pragma once

#include <windows.h>
#include <d3dx9.h>

#include "shell/app_shell.h"
#include "support/mesh_object.h"
#include "support/texture_font.h"

// The 32 directions k·π/16 in the plane of the height field as
// (cos θk, sin θk); filled before WinMain runs.
extern float g_DirectionTable[32][2];

// The steering keys held down this frame.
struct KeyState {
    BOOL bUp;
    BOOL bDown;
    BOOL bLeft;
    BOOL bRight;
    BOOL bZ;
    BOOL bX;
};

class CCoverMapApp : public CAppShell {
public:
    CCoverMapApp();
    ~CCoverMapApp() override;

    HRESULT AcceptDevice(const D3DCAPS9* pCaps, DWORD dwBehavior, D3DFORMAT backBufferFormat) override;
    HRESULT InitScene() override;
    HRESULT CreateDeviceResources() override;
    HRESULT RestoreDeviceResources() override;
    HRESULT UpdateFrame() override;
    HRESULT RenderFrame() override;
    HRESULT InvalidateDeviceResources() override;
    HRESULT DestroyDeviceResources() override;
    HRESULT ShutdownScene() override;
    LRESULT HandleMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) override;

    HRESULT DrawStatusText();
    void ReadKeys(KeyState* pKeyState);

    CMeshObject* pMesh;
    ID3DXEffect* pEffect;
    D3DXHANDLE hTechnique;
    D3DXHANDLE hWVP;
    D3DXHANDLE hSrcTex;
    IDirect3DTexture9* pSourceTex;
    IDirect3DSurface9* pSourceSurface;
    IDirect3DTexture9* pCoverTex[8];
    IDirect3DSurface9* pCoverSurface[8];
    D3DXMATRIX matWorld;
    D3DXMATRIX matView;
    D3DXMATRIX matProj;
    BOOL bLoading;
    CTextureFont* pFont;
    KeyState keyState;
    float fAngleX;
    float fAngleY;
    float fDistance;
};

// The scene application: construction, the process entry, the device test,
// the loading message, the loading and release of the scene's resources, the
// cover-map generation, the steering keys and the drawing of each frame.
#include <windows.h>
#include <commctrl.h>
#include <d3dx9.h>
#include <dxerr.h>
#include <math.h>

#include "cover_map_app.h"

float g_DirectionTable[32][2];

namespace {

// Fills g_DirectionTable during static initialisation, so the table is
// complete before WinMain and before any hook can read it. The angle is
// taken in single precision, its cosine and sine in double precision.
struct DirectionTableFiller {
    DirectionTableFiller() {
        for (int k = 0; k < 32; k++) {
            float fTheta = (float)k * D3DX_PI / 16.0f;
            g_DirectionTable[k][0] = (float)cos((double)fTheta);
            g_DirectionTable[k][1] = (float)sin((double)fTheta);
        }
    }
};
DirectionTableFiller g_DirectionTableFiller;

// Size of the source image and of each cover map, in texels.
const UINT COVERMAP_SIZE = 512;
// Ray steps per direction; step 0 would only sample the texel itself.
const int RAY_STEPS = 511;

const char* const g_CoverTexNames[8] = {"CoverTex0", "CoverTex1", "CoverTex2", "CoverTex3",
                                        "CoverTex4", "CoverTex5", "CoverTex6", "CoverTex7"};

// Component i of a weight vector holds the weight of the direction stored in channel i.
float D3DXVECTOR4::*const g_VectorComponents[4] = {&D3DXVECTOR4::x, &D3DXVECTOR4::y, &D3DXVECTOR4::z, &D3DXVECTOR4::w};

// Draws every subset of the mesh with its own texture in "SrcTex", under the pass already applied.
void DrawMeshSubsets(CMeshObject* pMesh, ID3DXEffect* pEffect, D3DXHANDLE hSrcTex) {
    if (pMesh == NULL) return;
    for (DWORD i = 0; i < pMesh->dwMaterialCount; i++) {
        IDirect3DTexture9* pTexture = pMesh->ppTextureArray != NULL ? pMesh->ppTextureArray[i] : NULL;
        pEffect->SetTexture(hSrcTex, pTexture);
        // Without a device copy (its restore failed) there is nothing to draw.
        if (pMesh->pDeviceMesh != NULL) pMesh->pDeviceMesh->DrawSubset(i);
    }
}

}  // namespace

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

HRESULT CCoverMapApp::RestoreDeviceResources() {
    if (pMesh != NULL) pMesh->RestoreDeviceResources(pDevice);

    // The fixed-function state the thumbnails and any untextured drawing start from.
    D3DMATERIAL9 mtrl = {};
    mtrl.Diffuse.r = mtrl.Ambient.r = 1.0f;
    mtrl.Diffuse.a = mtrl.Ambient.a = 1.0f;
    pDevice->SetMaterial(&mtrl);
    pDevice->SetRenderState(D3DRS_DITHERENABLE, FALSE);
    pDevice->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
    pDevice->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    pDevice->SetRenderState(D3DRS_AMBIENT, 0x000F0F0F);
    pDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    pDevice->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    pDevice->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    pDevice->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    pDevice->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    pDevice->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    pDevice->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    pDevice->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    pDevice->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);

    // World and view are only seen by a frame drawn before the next UpdateFrame.
    D3DXMatrixIdentity(&matWorld);
    D3DXVECTOR3 vFromPt(0.0f, 0.0f, -5.0f);
    D3DXVECTOR3 vLookatPt(0.0f, 0.0f, 0.0f);
    D3DXVECTOR3 vUpVec(0.0f, 1.0f, 0.0f);
    D3DXMatrixLookAtLH(&matView, &vFromPt, &vLookatPt, &vUpVec);
    float fAspect = (float)backBufferDesc.Width / (float)backBufferDesc.Height;
    D3DXMatrixPerspectiveFovLH(&matProj, D3DX_PI / 4, fAspect, 1.0f, 100.0f);

    if (pFont != NULL) pFont->RestoreDeviceResources();

    // Whatever was made before a failure stays in the members; InvalidateDeviceResources frees it.
    if (FAILED(pDevice->CreateTexture(COVERMAP_SIZE, COVERMAP_SIZE, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                      D3DPOOL_DEFAULT, &pSourceTex, NULL)))
        return E_FAIL;
    if (FAILED(pSourceTex->GetSurfaceLevel(0, &pSourceSurface))) return E_FAIL;
    for (int m = 0; m < 8; m++) {
        if (FAILED(pDevice->CreateTexture(COVERMAP_SIZE, COVERMAP_SIZE, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                          D3DPOOL_DEFAULT, &pCoverTex[m], NULL)))
            return E_FAIL;
        if (FAILED(pCoverTex[m]->GetSurfaceLevel(0, &pCoverSurface[m]))) return E_FAIL;
    }

    if (pEffect != NULL) pEffect->OnResetDevice();

    // Without a scene the maps keep undefined contents until the next restore.
    if (FAILED(pDevice->BeginScene())) return S_OK;

    IDirect3DSurface9* pOldBackBuffer = NULL;
    IDirect3DSurface9* pOldZBuffer = NULL;
    D3DVIEWPORT9 oldViewport = {};
    pDevice->GetRenderTarget(0, &pOldBackBuffer);
    pDevice->GetDepthStencilSurface(&pOldZBuffer);
    pDevice->GetViewport(&oldViewport);

    if (pEffect != NULL) {
        pEffect->SetTechnique(hTechnique);
        pEffect->Begin(NULL, 0);

        // The source image: the mesh drawn in texture space, no depth buffer.
        pDevice->SetRenderTarget(0, pSourceSurface);
        pDevice->SetDepthStencilSurface(NULL);
        D3DVIEWPORT9 viewport = {0, 0, COVERMAP_SIZE, COVERMAP_SIZE, 0.0f, 1.0f};
        pDevice->SetViewport(&viewport);
        pDevice->Clear(0, NULL, D3DCLEAR_TARGET, 0x00000000, 1.0f, 0);
        pDevice->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        pDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        pEffect->Pass(0);
        DrawMeshSubsets(pMesh, pEffect, hSrcTex);

        // The ray passes: each draw multiplies its output into the one channel
        // written (source factor zero, destination factor the source colour).
        static const float Vertex[4][5] = {
            {-1.0f, -1.0f, 0.1f, 0.0f, 1.0f},
            {1.0f, -1.0f, 0.1f, 1.0f, 1.0f},
            {1.0f, 1.0f, 0.1f, 1.0f, 0.0f},
            {-1.0f, 1.0f, 0.1f, 0.0f, 0.0f},
        };
        pDevice->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
        pEffect->SetTexture(hSrcTex, pSourceTex);
        pDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        pDevice->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO);
        pDevice->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_SRCCOLOR);
        pEffect->Pass(1);
        for (int k = 0; k < 32; k++) {
            // Four directions share a map, one per channel: red, green, blue, alpha.
            if (k % 4 == 0) {
                pDevice->SetRenderTarget(0, pCoverSurface[k / 4]);
                pDevice->Clear(0, NULL, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0);
            }
            pDevice->SetRenderState(D3DRS_COLORWRITEENABLE, (DWORD)1 << (k % 4));
            for (int j = 1; j <= RAY_STEPS; j++) {
                float fRayHeight = (float)(j + j) / 512.0f + 0.0001f;
                D3DXVECTOR4 vOffset((float)j * g_DirectionTable[k][0] / 512.0f,
                                    (float)j * g_DirectionTable[k][1] / 512.0f, 0.0f, 0.0f);
                pEffect->SetFloat("fRayHeight", fRayHeight);
                pEffect->SetVector("vOffset", &vOffset);
                pDevice->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, Vertex, sizeof(Vertex[0]));
            }
        }

        pDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        pDevice->SetRenderState(D3DRS_COLORWRITEENABLE, 0x0F);
        pDevice->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
        pDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
        pEffect->End();
    }

    pDevice->SetRenderTarget(0, pOldBackBuffer);
    pDevice->SetDepthStencilSurface(pOldZBuffer);
    pDevice->SetViewport(&oldViewport);
    // The get calls added a reference each.
    if (pOldBackBuffer != NULL) pOldBackBuffer->Release();
    if (pOldZBuffer != NULL) pOldZBuffer->Release();
    pDevice->EndScene();
    return S_OK;
}

void CCoverMapApp::ReadKeys(KeyState* pKeyState) {
    struct KeyField {
        int nVirtKey;
        BOOL KeyState::*pField;
    };
    static const KeyField keyFields[6] = {
        {VK_UP, &KeyState::bUp},       {VK_DOWN, &KeyState::bDown}, {VK_LEFT, &KeyState::bLeft},
        {VK_RIGHT, &KeyState::bRight}, {'Z', &KeyState::bZ},        {'X', &KeyState::bX},
    };
    // While paused the keyboard is not asked at all.
    for (int i = 0; i < 6; i++) {
        BOOL bDown = bRendering && (GetAsyncKeyState(keyFields[i].nVirtKey) & 0x8000) != 0;
        pKeyState->*keyFields[i].pField = bDown ? TRUE : FALSE;
    }
}

HRESULT CCoverMapApp::UpdateFrame() {
    float dt = fFrameDelta;
    ReadKeys(&keyState);

    if (keyState.bLeft && !keyState.bRight)
        fAngleY += dt;
    else if (keyState.bRight && !keyState.bLeft)
        fAngleY -= dt;
    if (keyState.bUp && !keyState.bDown)
        fAngleX += dt;
    else if (keyState.bDown && !keyState.bUp)
        fAngleX -= dt;

    // Turned about y first, then about x.
    D3DXMATRIX matRotY, matRotX;
    D3DXMatrixRotationY(&matRotY, fAngleY);
    D3DXMatrixRotationX(&matRotX, fAngleX);
    D3DXMatrixMultiply(&matWorld, &matRotY, &matRotX);

    if (keyState.bZ && !keyState.bX)
        fDistance += dt;
    else if (keyState.bX && !keyState.bZ)
        fDistance -= dt;

    // At distance 0 the eye lies on the up vector's line through the target
    // and no view is defined: the last view stays until the eye moves on.
    if (fDistance != 0.0f) {
        D3DXVECTOR3 vFromPt(0.0f, 0.0f, -fDistance);
        D3DXVECTOR3 vLookatPt(0.0f, 0.3f, 0.0f);
        D3DXVECTOR3 vUpVec(0.0f, 1.0f, 0.0f);
        D3DXMatrixLookAtLH(&matView, &vFromPt, &vLookatPt, &vUpVec);
    }
    return S_OK;
}

HRESULT CCoverMapApp::RenderFrame() {
    if (FAILED(pDevice->BeginScene())) return S_OK;
    pDevice->Clear(0, NULL, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);

    if (pEffect != NULL) {
        pEffect->SetTechnique(hTechnique);
        pEffect->Begin(NULL, 0);
        pEffect->Pass(2);

        // The light turns at 0.5 radians per second; 2π is taken as a float.
        float a = (float)fmod((double)fAppTime * 0.5, 6.2831854820251465);
        float dir[2] = {(float)sin((double)a), (float)cos((double)a)};

        // Only directions less than π/16 from the light get a weight.
        const double dCosLimit = cos((double)(D3DX_PI / 16.0f));
        D3DXVECTOR4 array[8];
        for (int k = 0; k < 32; k++) {
            float d = dir[0] * g_DirectionTable[k][0] + dir[1] * g_DirectionTable[k][1];
            double dWeight = (double)d - dCosLimit;
            // Written so that a difference that is not a number also weighs 0.
            array[k / 4].*g_VectorComponents[k % 4] = dWeight >= 0.0 ? (float)dWeight : 0.0f;
        }
        float fSum = 0.0f;
        for (int m = 0; m < 8; m++) fSum = fSum + (array[m].x + array[m].y + array[m].z + array[m].w);
        // The nearest direction is at most π/32 away, so the sum is positive
        // for any finite time; a time that is not (infinite, not a number)
        // leaves all weights 0 rather than dividing by 0.
        if (fSum > 0.0f) {
            for (int k = 0; k < 32; k++) array[k / 4].*g_VectorComponents[k % 4] /= fSum;
        }
        pEffect->SetVectorArray("vWeight", array, 8);

        D3DXMATRIX m = matWorld * matView * matProj;
        pEffect->SetMatrix(hWVP, &m);
        for (int i = 0; i < 8; i++) pEffect->SetTexture(g_CoverTexNames[i], pCoverTex[i]);
        DrawMeshSubsets(pMesh, pEffect, hSrcTex);
        pEffect->End();
    }

    DrawStatusText();

    // The thumbnails: the source image, then cover maps 0 to 3, down the left edge.
    pDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    pDevice->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    pDevice->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    pDevice->SetVertexShader(NULL);
    pDevice->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    pDevice->SetPixelShader(NULL);
    const float s = 128.0f;
    for (int i = 0; i < 5; i++) {
        float Vertex[4][6] = {
            {0.0f, i * s, 0.0f, 1.0f, 0.0f, 0.0f},
            {s, i * s, 0.0f, 1.0f, 1.0f, 0.0f},
            {s, (i + 1) * s, 0.0f, 1.0f, 1.0f, 1.0f},
            {0.0f, (i + 1) * s, 0.0f, 1.0f, 0.0f, 1.0f},
        };
        pDevice->SetTexture(0, i == 0 ? pSourceTex : pCoverTex[i - 1]);
        pDevice->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, Vertex, sizeof(Vertex[0]));
    }

    pDevice->EndScene();
    return S_OK;
}

HRESULT CCoverMapApp::DrawStatusText() {
    if (pFont == NULL) return S_OK;
    const D3DCOLOR fontColor = D3DCOLOR_ARGB(255, 255, 255, 0);
    const float x = 2.0f;
    float y = (float)backBufferDesc.Height;
    char szMsg[MAX_PATH];

    // From the bottom line upwards.
    y -= 20.0f;
    lstrcpynA(szMsg, "Press 'F2' to configure display", MAX_PATH);
    pFont->DrawText(x, y, fontColor, szMsg, 0);
    y -= 20.0f;
    lstrcpynA(szMsg, szDeviceLine, MAX_PATH);
    pFont->DrawText(x, y, fontColor, szMsg, 0);
    y -= 20.0f;
    lstrcpynA(szMsg, szStatsLine, MAX_PATH);
    pFont->DrawText(x, y, fontColor, szMsg, 0);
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

// CTextureFont: single-byte text drawn over the scene from a glyph sheet
// texture, following the device lifecycle of the scene's hooks.
#pragma once

#include <windows.h>
#include <d3d9.h>
#include <d3dx9.h>

#define FONTSTYLE_BOLD 0x0001
#define FONTSTYLE_ITALIC 0x0002
#define FONTSTYLE_DEPTHTEST 0x0004

#define TEXTDRAW_CENTER_X 0x0001
#define TEXTDRAW_CENTER_Y 0x0002
#define TEXTDRAW_FILTERED 0x0008

// A pre-transformed vertex of a text quad: screen position, colour, sheet position.
#define TEXTVERTEX_FVF (D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1)

struct TextVertex {
    D3DXVECTOR4 vScreenPos;
    DWORD dwDiffuse;
    FLOAT fTexU, fTexV;
};

TextVertex MakeTextVertex(const D3DXVECTOR4& vPosition, D3DCOLOR dwColor, FLOAT fTexU, FLOAT fTexV);

class CTextureFont {
public:
    CTextureFont(const char* strFaceName, DWORD dwPointSize, DWORD dwStyleFlags = 0);
    ~CTextureFont();

    HRESULT CreateDeviceResources(LPDIRECT3DDEVICE9 pDevice);
    HRESULT RestoreDeviceResources();
    HRESULT InvalidateDeviceResources();
    HRESULT DestroyDeviceResources();

    // Draws strText with its top-left corner at pixel (sx, sy); between the
    // device's BeginScene and EndScene.
    HRESULT DrawText(FLOAT sx, FLOAT sy, DWORD dwColor, const char* strText, DWORD dwFlags = 0L);

    char strFaceName[80];
    DWORD dwPointSize;
    DWORD dwStyleFlags;
    LPDIRECT3DDEVICE9 pDevice;
    LPDIRECT3DTEXTURE9 pGlyphTexture;
    LPDIRECT3DVERTEXBUFFER9 pQuadBuffer;
    DWORD dwSheetWidth;
    DWORD dwSheetHeight;
    float fSheetScale;
    float fGlyphCoords[96][4];
    DWORD dwGlyphMargin;
    LPDIRECT3DSTATEBLOCK9 pSavedState;
    LPDIRECT3DSTATEBLOCK9 pTextState;
};

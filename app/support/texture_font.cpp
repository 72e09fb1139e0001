// The texture font: GDI draws the printable characters once per device into
// a DIB section, which becomes an A4R4G4B4 glyph sheet; text is then drawn as
// screen-space quads from a dynamic vertex buffer under two state blocks.
#include "support/texture_font.h"

#include <math.h>
#include <string.h>

#include "support/media_search.h"

// The vertex buffer holds 300 vertices, 50 characters of two triangles each.
#define MAX_NUM_VERTICES 300

TextVertex MakeTextVertex(const D3DXVECTOR4& vPosition, D3DCOLOR dwColor, FLOAT fTexU, FLOAT fTexV) {
    TextVertex v;
    v.vScreenPos = vPosition;
    v.dwDiffuse = dwColor;
    v.fTexU = fTexU;
    v.fTexV = fTexV;
    return v;
}

CTextureFont::CTextureFont(const char* strFontName, DWORD dwHeight, DWORD dwFlags)
    : dwPointSize(dwHeight),
      dwStyleFlags(dwFlags),
      pDevice(NULL),
      pGlyphTexture(NULL),
      pQuadBuffer(NULL),
      dwSheetWidth(0),
      dwSheetHeight(0),
      fSheetScale(1.0f),
      dwGlyphMargin(0),
      pSavedState(NULL),
      pTextState(NULL) {
    CopyString(strFaceName, strFontName, (int)sizeof(strFaceName));
    // An entry that no glyph sheet has written stays empty (right not beyond
    // left); DrawText neither draws such a character nor moves the pen for it.
    memset(fGlyphCoords, 0, sizeof(fGlyphCoords));
}

CTextureFont::~CTextureFont() {
    InvalidateDeviceResources();
    DestroyDeviceResources();
}

HRESULT CTextureFont::CreateDeviceResources(LPDIRECT3DDEVICE9 pd3dDevice) {
    HRESULT hr;

    // A second creation without a destruction in between must not leak the old sheet.
    if (pGlyphTexture != NULL) {
        pGlyphTexture->Release();
        pGlyphTexture = NULL;
    }
    memset(fGlyphCoords, 0, sizeof(fGlyphCoords));

    pDevice = pd3dDevice;
    fSheetScale = 1.0f;
    if (pDevice == NULL) return E_INVALIDARG;

    if (dwPointSize > 60)
        dwSheetWidth = 2048;
    else if (dwPointSize > 30)
        dwSheetWidth = 1024;
    else if (dwPointSize > 15)
        dwSheetWidth = 512;
    else
        dwSheetWidth = 256;
    dwSheetHeight = dwSheetWidth;

    // A device that cannot hold the sheet gets a smaller one with the font
    // rasterised smaller in proportion; DrawText scales the quads back up.
    D3DCAPS9 d3dCaps;
    memset(&d3dCaps, 0, sizeof(d3dCaps));
    hr = pDevice->GetDeviceCaps(&d3dCaps);
    if (FAILED(hr)) return hr;
    if (dwSheetWidth > d3dCaps.MaxTextureWidth) {
        fSheetScale = (FLOAT)d3dCaps.MaxTextureWidth / (FLOAT)dwSheetWidth;
        dwSheetWidth = dwSheetHeight = d3dCaps.MaxTextureWidth;
    }

    hr = pDevice->CreateTexture(dwSheetWidth, dwSheetHeight, 1, 0, D3DFMT_A4R4G4B4, D3DPOOL_MANAGED, &pGlyphTexture,
                                NULL);
    if (FAILED(hr)) {
        pGlyphTexture = NULL;
        return hr;
    }

    // A top-down 32-bit DIB section, so the pixel at (x, y) is bits[width * y + x].
    BITMAPINFO bmi;
    memset(&bmi, 0, sizeof(bmi));
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = (LONG)dwSheetWidth;
    bmi.bmiHeader.biHeight = -(LONG)dwSheetHeight;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;

    DWORD* pBitmapBits = NULL;
    HDC hDC = CreateCompatibleDC(NULL);
    HBITMAP hbmBitmap = NULL;
    if (hDC != NULL) hbmBitmap = CreateDIBSection(hDC, &bmi, DIB_RGB_COLORS, (void**)&pBitmapBits, NULL, 0);
    if (hDC == NULL || hbmBitmap == NULL || pBitmapBits == NULL) {
        if (hbmBitmap != NULL) DeleteObject(hbmBitmap);
        if (hDC != NULL) DeleteDC(hDC);
        return E_FAIL;
    }
    SetMapMode(hDC, MM_TEXT);

    INT nHeight = -MulDiv((INT)dwPointSize, (INT)(GetDeviceCaps(hDC, LOGPIXELSY) * fSheetScale), 72);
    DWORD dwBold = (dwStyleFlags & FONTSTYLE_BOLD) ? FW_BOLD : FW_NORMAL;
    DWORD dwItalic = (dwStyleFlags & FONTSTYLE_ITALIC) ? TRUE : FALSE;
    HFONT hFont =
        CreateFontA(nHeight, 0, 0, 0, (int)dwBold, dwItalic, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                    CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, VARIABLE_PITCH, strFaceName);
    if (hFont == NULL) {
        DeleteObject(hbmBitmap);
        DeleteDC(hDC);
        return E_FAIL;
    }

    HGDIOBJ hbmOld = SelectObject(hDC, hbmBitmap);
    HGDIOBJ hFontOld = SelectObject(hDC, hFont);
    SetTextColor(hDC, RGB(255, 255, 255));
    SetBkColor(hDC, 0x00000000);
    SetTextAlign(hDC, TA_LEFT | TA_TOP);

    // Filtering reads texels beside a glyph, so every glyph keeps a blank
    // margin of about a third of the cell height on either side.
    SIZE size;
    memset(&size, 0, sizeof(size));
    GetTextExtentPoint32A(hDC, " ", 1, &size);
    dwGlyphMargin = (DWORD)ceil(size.cy * (double)0.3f);

    DWORD x = dwGlyphMargin;
    DWORD y = 0;
    char str[2] = "x";
    for (int c = 32; c < 127; c++) {
        str[0] = (char)c;
        GetTextExtentPoint32A(hDC, str, 1, &size);
        if (x + (DWORD)size.cx + dwGlyphMargin > dwSheetWidth) {
            x = dwGlyphMargin;
            y += (DWORD)size.cy + 1;
        }
        ExtTextOutA(hDC, (int)x, (int)y, ETO_OPAQUE, NULL, str, 1, NULL);

        fGlyphCoords[c - 32][0] = (FLOAT)(x - dwGlyphMargin) / dwSheetWidth;
        fGlyphCoords[c - 32][1] = (FLOAT)y / dwSheetHeight;
        fGlyphCoords[c - 32][2] = (FLOAT)(x + (DWORD)size.cx + dwGlyphMargin) / dwSheetWidth;
        fGlyphCoords[c - 32][3] = (FLOAT)(y + (DWORD)size.cy) / dwSheetHeight;

        x += (DWORD)size.cx + 2 * dwGlyphMargin;
    }

    // White text on black: every channel holds the coverage; the blue one is read.
    D3DLOCKED_RECT d3dlr;
    hr = pGlyphTexture->LockRect(0, &d3dlr, NULL, 0);
    if (SUCCEEDED(hr)) {
        BYTE* pDstRow = (BYTE*)d3dlr.pBits;
        for (DWORD yy = 0; yy < dwSheetHeight; yy++) {
            WORD* pDst16 = (WORD*)pDstRow;
            for (DWORD xx = 0; xx < dwSheetWidth; xx++) {
                BYTE bAlpha = (BYTE)((pBitmapBits[dwSheetWidth * yy + xx] & 0xff) >> 4);
                *pDst16++ = bAlpha > 0 ? (WORD)((bAlpha << 12) | 0x0fff) : (WORD)0x0000;
            }
            pDstRow += d3dlr.Pitch;
        }
        pGlyphTexture->UnlockRect(0);
    }

    SelectObject(hDC, hbmOld);
    SelectObject(hDC, hFontOld);
    DeleteObject(hbmBitmap);
    DeleteObject(hFont);
    DeleteDC(hDC);
    return hr;
}

HRESULT CTextureFont::RestoreDeviceResources() {
    HRESULT hr;

    if (pDevice == NULL) return E_FAIL;
    // A restore without an invalidation first must not leak the old objects.
    InvalidateDeviceResources();

    hr = pDevice->CreateVertexBuffer(MAX_NUM_VERTICES * 32, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, 0, D3DPOOL_DEFAULT,
                                     &pQuadBuffer, NULL);
    if (FAILED(hr)) {
        pQuadBuffer = NULL;
        return hr;
    }

    // The saving block records the same settings as the text block, so that
    // capturing it keeps exactly the caller's values of what the text changes.
    for (UINT which = 0; which < 2; which++) {
        pDevice->BeginStateBlock();
        pDevice->SetTexture(0, pGlyphTexture);
        pDevice->SetRenderState(D3DRS_ZENABLE, (dwStyleFlags & FONTSTYLE_DEPTHTEST) ? TRUE : FALSE);
        pDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        pDevice->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        pDevice->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        pDevice->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
        pDevice->SetRenderState(D3DRS_ALPHAREF, 0x08);
        pDevice->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
        pDevice->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
        pDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
        pDevice->SetRenderState(D3DRS_STENCILENABLE, FALSE);
        pDevice->SetRenderState(D3DRS_CLIPPING, TRUE);
        pDevice->SetRenderState(D3DRS_CLIPPLANEENABLE, FALSE);
        pDevice->SetRenderState(D3DRS_VERTEXBLEND, D3DVBF_DISABLE);
        pDevice->SetRenderState(D3DRS_INDEXEDVERTEXBLENDENABLE, FALSE);
        pDevice->SetRenderState(D3DRS_FOGENABLE, FALSE);
        pDevice->SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN |
                                                            D3DCOLORWRITEENABLE_BLUE | D3DCOLORWRITEENABLE_ALPHA);
        pDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        pDevice->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        pDevice->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        pDevice->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        pDevice->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        pDevice->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        pDevice->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
        pDevice->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
        pDevice->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        pDevice->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        pDevice->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        pDevice->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        pDevice->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);

        if (which == 0)
            pDevice->EndStateBlock(&pSavedState);
        else
            pDevice->EndStateBlock(&pTextState);
    }
    return S_OK;
}

HRESULT CTextureFont::InvalidateDeviceResources() {
    if (pQuadBuffer != NULL) {
        pQuadBuffer->Release();
        pQuadBuffer = NULL;
    }
    if (pSavedState != NULL) {
        pSavedState->Release();
        pSavedState = NULL;
    }
    if (pTextState != NULL) {
        pTextState->Release();
        pTextState = NULL;
    }
    return S_OK;
}

HRESULT CTextureFont::DestroyDeviceResources() {
    if (pGlyphTexture != NULL) {
        pGlyphTexture->Release();
        pGlyphTexture = NULL;
    }
    pDevice = NULL;
    return S_OK;
}

// The sheet rectangle of a character that is drawn, or NULL. Codes 32 to 127
// take part; bytes of 128 and above read as negative. A character whose entry
// no glyph sheet has written (code 127 always) is left out as well.
static const float* FindGlyph(const float fCoords[96][4], char c) {
    signed char sc = (signed char)c;
    if (sc < 32) return NULL;
    const float* pEntry = fCoords[sc - 32];
    if (!(pEntry[2] > pEntry[0])) return NULL;
    return pEntry;
}

HRESULT CTextureFont::DrawText(FLOAT sx, FLOAT sy, DWORD dwColor, const char* strText, DWORD dwFlags) {
    HRESULT hr;

    if (pDevice == NULL) return E_FAIL;
    if (pQuadBuffer == NULL || pSavedState == NULL || pTextState == NULL) return E_FAIL;
    if (strText == NULL) return E_INVALIDARG;

    pSavedState->Capture();
    pTextState->Apply();
    pDevice->SetFVF(TEXTVERTEX_FVF);
    pDevice->SetPixelShader(NULL);
    pDevice->SetStreamSource(0, pQuadBuffer, 0, sizeof(TextVertex));

    if (dwFlags & TEXTDRAW_FILTERED) {
        pDevice->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        pDevice->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    }

    // Lines advance by the space's cell on the sheet, unscaled.
    FLOAT fLineHeight = (fGlyphCoords[0][3] - fGlyphCoords[0][1]) * dwSheetHeight;

    if (dwFlags & TEXTDRAW_CENTER_X) {
        D3DVIEWPORT9 vp;
        pDevice->GetViewport(&vp);
        FLOAT fLineWidth = 0.0f;
        for (const char* p = strText; *p != '\0' && *p != '\n'; p++) {
            const float* pEntry = FindGlyph(fGlyphCoords, *p);
            if (pEntry == NULL) continue;
            FLOAT w = (pEntry[2] - pEntry[0]) * dwSheetWidth / fSheetScale;
            fLineWidth += w - 2 * dwGlyphMargin;
        }
        sx = (vp.Width - fLineWidth) / 2;
    }
    if (dwFlags & TEXTDRAW_CENTER_Y) {
        D3DVIEWPORT9 vp;
        pDevice->GetViewport(&vp);
        sy = (vp.Height - fLineHeight) / 2;
    }

    // Each quad starts one margin left of the pen.
    sx -= dwGlyphMargin;
    FLOAT fStartX = sx;

    TextVertex* pVertices = NULL;
    DWORD dwNumTriangles = 0;
    hr = pQuadBuffer->Lock(0, 0, (void**)&pVertices, D3DLOCK_DISCARD);
    if (FAILED(hr)) {
        pSavedState->Apply();
        return hr;
    }

    for (const char* p = strText; *p != '\0'; p++) {
        char c = *p;
        if (c == '\n') {
            sx = fStartX;
            sy += fLineHeight;
            continue;
        }
        const float* pEntry = FindGlyph(fGlyphCoords, c);
        if (pEntry == NULL) continue;

        FLOAT tx1 = pEntry[0];
        FLOAT ty1 = pEntry[1];
        FLOAT tx2 = pEntry[2];
        FLOAT ty2 = pEntry[3];
        FLOAT w = (tx2 - tx1) * dwSheetWidth / fSheetScale;
        FLOAT h = (ty2 - ty1) * dwSheetHeight / fSheetScale;

        if (c != ' ') {
            // Pixel centres sit on integer coordinates: corners go half a pixel up and left.
            *pVertices++ = MakeTextVertex(D3DXVECTOR4(sx + 0 - 0.5f, sy + h - 0.5f, 0.9f, 1.0f), dwColor, tx1, ty2);
            *pVertices++ = MakeTextVertex(D3DXVECTOR4(sx + 0 - 0.5f, sy + 0 - 0.5f, 0.9f, 1.0f), dwColor, tx1, ty1);
            *pVertices++ = MakeTextVertex(D3DXVECTOR4(sx + w - 0.5f, sy + h - 0.5f, 0.9f, 1.0f), dwColor, tx2, ty2);
            *pVertices++ = MakeTextVertex(D3DXVECTOR4(sx + w - 0.5f, sy + 0 - 0.5f, 0.9f, 1.0f), dwColor, tx2, ty1);
            *pVertices++ = MakeTextVertex(D3DXVECTOR4(sx + w - 0.5f, sy + h - 0.5f, 0.9f, 1.0f), dwColor, tx2, ty2);
            *pVertices++ = MakeTextVertex(D3DXVECTOR4(sx + 0 - 0.5f, sy + 0 - 0.5f, 0.9f, 1.0f), dwColor, tx1, ty1);
            dwNumTriangles += 2;

            if (dwNumTriangles * 3 > (MAX_NUM_VERTICES - 6)) {
                // The buffer is full: draw it and start over in fresh storage.
                pQuadBuffer->Unlock();
                pDevice->DrawPrimitive(D3DPT_TRIANGLELIST, 0, dwNumTriangles);
                pVertices = NULL;
                hr = pQuadBuffer->Lock(0, 0, (void**)&pVertices, D3DLOCK_DISCARD);
                if (FAILED(hr)) {
                    pSavedState->Apply();
                    return hr;
                }
                dwNumTriangles = 0;
            }
        }

        sx += w - 2 * dwGlyphMargin;
    }

    pQuadBuffer->Unlock();
    if (dwNumTriangles > 0) pDevice->DrawPrimitive(D3DPT_TRIANGLELIST, 0, dwNumTriangles);

    pSavedState->Apply();
    return S_OK;
}

// The texture font's construction and the release of its device objects.
// Building the glyph sheet, recording the state blocks and drawing text are
// not written yet: CreateDeviceResources and RestoreDeviceResources report
// E_NOTIMPL on the debug output.
#include "support/texture_font.h"

#include "support/media_search.h"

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
}

CTextureFont::~CTextureFont() {
    InvalidateDeviceResources();
    DestroyDeviceResources();
}

HRESULT CTextureFont::CreateDeviceResources(LPDIRECT3DDEVICE9 pd3dDevice) {
    pDevice = pd3dDevice;
    OutputDebugStringA("CTextureFont::CreateDeviceResources: the glyph sheet is not available in this build");
    return E_NOTIMPL;
}

HRESULT CTextureFont::RestoreDeviceResources() {
    OutputDebugStringA("CTextureFont::RestoreDeviceResources: text drawing is not available in this build");
    return E_NOTIMPL;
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

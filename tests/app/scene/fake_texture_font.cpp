// A texture font for the scene's tests, linked in place of the real one: it
// draws nothing and records each call, with the text and position of DrawText.
#include "support/texture_font.h"

#include <cstring>

#include "scene_doubles.h"

// Null at first, so the font's calls succeed without leaving a trace until a recorder is assigned.
// The pointer doesn't own the recorder, which must stay alive for as long as it is set here.
CallRecorder* g_pFontRecorder = nullptr;

namespace {

void record(std::string text, std::vector<float> values = {}) {
    if (g_pFontRecorder != nullptr) g_pFontRecorder->add(std::move(text), std::move(values));
}

}  // namespace

CTextureFont::CTextureFont(const char* strFontName, DWORD dwHeight, DWORD dwFlags)
    : dwPointSize(dwHeight),
      dwStyleFlags(dwFlags),
      pDevice(NULL),
      pGlyphTexture(NULL),
      pQuadBuffer(NULL),
      dwSheetWidth(0),
      dwSheetHeight(0),
      fSheetScale(1.0f),
      fGlyphCoords(),
      dwGlyphMargin(0),
      pSavedState(NULL),
      pTextState(NULL) {
    // strncpy writes no terminator when the name fills the space it is given, so the last byte is
    // kept out of the copy and zeroed below; longer names are cut.
    std::strncpy(strFaceName, strFontName, sizeof(strFaceName) - 1);
    strFaceName[sizeof(strFaceName) - 1] = 0;
}

CTextureFont::~CTextureFont() {}

HRESULT CTextureFont::CreateDeviceResources(LPDIRECT3DDEVICE9 pD3DDevice) {
    pDevice = pD3DDevice;
    record("font.CreateDeviceResources()");
    return S_OK;
}

HRESULT CTextureFont::RestoreDeviceResources() {
    record("font.RestoreDeviceResources()");
    return S_OK;
}

HRESULT CTextureFont::InvalidateDeviceResources() {
    record("font.InvalidateDeviceResources()");
    return S_OK;
}

HRESULT CTextureFont::DestroyDeviceResources() {
    pDevice = NULL;
    record("font.DestroyDeviceResources()");
    return S_OK;
}

HRESULT CTextureFont::DrawText(float sx, float sy, DWORD dwColor, const char* strText, DWORD dwFlags) {
    // The position goes only into the float values, so it can be compared without rounding; colour
    // and flags are printed in decimal.
    record(callText("font.DrawText", std::string(strText), dwColor, dwFlags), {sx, sy});
    return S_OK;
}

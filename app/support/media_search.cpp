// The media search: three probe places in a fixed order, each probe a
// read-only open that is closed at once, so directories never match.
#include "support/media_search.h"

#include <string.h>

namespace {

bool CanOpenForReading(const char* strPath) {
    HANDLE hFile = CreateFileA(strPath, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (hFile == INVALID_HANDLE_VALUE) return FALSE;
    CloseHandle(hFile);
    return TRUE;
}

}  // namespace

HRESULT FindMediaFile(char* strResult, int cchResult, const char* strName) {
    if (strName == NULL || strResult == NULL || cchResult < 1) return E_INVALIDARG;

    char strShortName[MAX_PATH];
    strResult[0] = '\0';
    strShortName[0] = '\0';

    char* strFilePart = NULL;
    DWORD dwLength = GetFullPathNameA(strName, (DWORD)cchResult, strResult, &strFilePart);
    if (dwLength == 0 || dwLength >= (DWORD)cchResult) return E_FAIL;
    if (strFilePart != NULL) lstrcpynA(strShortName, strFilePart, MAX_PATH);

    if (CanOpenForReading(strResult)) return S_OK;

    // Only the bare file name goes on: directories in strName are dropped here.
    if (CanOpenForReading(strShortName)) {
        CopyString(strResult, strShortName, cchResult);
        return S_OK;
    }

    HRESULT hr = GetSdkMediaPath(strResult, cchResult);
    if (FAILED(hr)) return hr;

    if (lstrlenA(strResult) + lstrlenA(strShortName) >= cchResult) return E_INVALIDARG;
    lstrcpynA(strResult + lstrlenA(strResult), strShortName, cchResult - lstrlenA(strResult));
    if (CanOpenForReading(strResult)) return S_OK;

    CopyString(strResult, strName, cchResult);
    return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
}

HRESULT GetSdkMediaPath(char* strResult, int cchResult) {
    if (strResult == NULL || cchResult < 1) return E_INVALIDARG;
    // Cleared whole, so that a value shorter than the buffer and without a
    // terminator of its own (a non-string value) still reads as a string.
    memset(strResult, 0, (size_t)cchResult);

    HKEY hKey;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Graphics SDK", 0, KEY_READ, &hKey) != ERROR_SUCCESS) return E_FAIL;

    DWORD dwType;
    DWORD cbSize = (DWORD)cchResult;
    LSTATUS lResult = RegQueryValueExA(hKey, "Samples Path", NULL, &dwType, (BYTE*)strResult, &cbSize);
    // A value that filled the buffer exactly comes without a terminator.
    strResult[cchResult - 1] = '\0';
    RegCloseKey(hKey);
    if (lResult != ERROR_SUCCESS) return E_FAIL;

    const char strMedia[] = "\\Media\\";
    if (lstrlenA(strResult) + lstrlenA(strMedia) < cchResult) {
        lstrcpynA(strResult + lstrlenA(strResult), strMedia, cchResult - lstrlenA(strResult));
        return S_OK;
    }
    return E_INVALIDARG;
}

HRESULT CopyString(char* strTarget, const char* strText, int cchTarget) {
    if (strTarget == NULL || strText == NULL || cchTarget < 1) return E_INVALIDARG;
    strncpy(strTarget, strText, (size_t)cchTarget);
    strTarget[cchTarget - 1] = '\0';
    return S_OK;
}

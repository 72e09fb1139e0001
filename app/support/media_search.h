// Finding media files by short name (as passed, bare name in the current
// directory, the graphics SDK's media directory from the registry) and the
// bounded, always-terminated string copy.
#pragma once

#include <windows.h>

HRESULT FindMediaFile(char* strResult, int cchResult, const char* strName);
HRESULT GetSdkMediaPath(char* strResult, int cchResult);
HRESULT CopyString(char* strTarget, const char* strText, int cchTarget);

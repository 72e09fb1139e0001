// DirectX error tracing: a located line on the debug output naming a status.
#pragma once

#include "windows.h"

// Name of a status ("D3DERR_INVALIDCALL", "E_OUTOFMEMORY", ...), or a hex
// rendering of it when the status is not one the platform knows.
const char* WINAPI DXGetErrorString(HRESULT hr);

// Writes "file(line): message hr=NAME (0x...)" to the debug output and returns
// hr unchanged. bPopMsgBox also shows the line in a message box.
HRESULT WINAPI DXTrace(const char* strFile, DWORD dwLine, HRESULT hr, const char* strMsg, BOOL bPopMsgBox);

#define DXTRACE_MSG(str) DXTrace(__FILE__, (DWORD)__LINE__, 0, str, FALSE)
#define DXTRACE_ERR(str, hr) DXTrace(__FILE__, (DWORD)__LINE__, hr, str, FALSE)
#define DXTRACE_ERR_MSGBOX(str, hr) DXTrace(__FILE__, (DWORD)__LINE__, hr, str, TRUE)

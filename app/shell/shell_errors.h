// The shell's own failure statuses (facility 0x200; no platform call returns
// them) and the kinds of error report.
#pragma once

#include <windows.h>

#define SHELLERR_NO_DIRECT3D ((HRESULT)0x82000001)
#define SHELLERR_NO_COMPATIBLE_DEVICE ((HRESULT)0x82000003)
#define SHELLERR_LEFTOVER_REFERENCES ((HRESULT)0x8200000A)
#define SHELLERR_RESET_FAILED ((HRESULT)0x8200000C)
#define SHELLERR_NULL_REFERENCE_DEVICE ((HRESULT)0x8200000D)

enum ErrorKind {
    WarnOnly = 0,
    Fatal = 1,
    FellBackToReference = 2,
};

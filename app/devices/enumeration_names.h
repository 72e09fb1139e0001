// Display names of the Direct3D values the enumeration lists: the settings
// dialog fills its boxes with them and the statistics line shows the short
// form of format names. Every result is a static string; nothing is kept.
#pragma once

#include <windows.h>
#include <d3d9.h>

#include "devices/device_enumerator.h"

const char* DevTypeName(D3DDEVTYPE devType);
const char* MultisampleTypeName(D3DMULTISAMPLE_TYPE msType);
const char* VertexProcessingTypeName(VertexProcessingType vpt);
const char* PresentIntervalName(UINT pi);
// Without the prefix the name is the same static string advanced past "D3DFMT_".
const char* FormatName(D3DFORMAT fmt, bool bWithPrefix);

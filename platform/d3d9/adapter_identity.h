// What an adapter says about itself: its identifier record (driver name,
// a description of the engine behind it, a stable device GUID) and the
// monitor handle it stands for. Read by IDirect3D9's adapter queries.
#pragma once

#include <d3d9types.h>

#include <string>

namespace platform::d3d9 {

// The driver name every adapter reports.
inline constexpr const char* kDriverName = "winlayer";

// E.g. "Software rasterizer (15 threads, AVX2)": the fast engine that a HAL
// device on this adapter runs.
std::string adapterDescription();

D3DADAPTER_IDENTIFIER9 adapterIdentifier(UINT adapter);

// The same opaque, non-null handle for an adapter every time it is asked.
HMONITOR adapterMonitor(UINT adapter);

}  // namespace platform::d3d9

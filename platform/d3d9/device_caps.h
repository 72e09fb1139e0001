// The capabilities of the software device: one record, shared by HAL and
// REF (they run the same pipeline), that IDirect3D9::GetDeviceCaps reports
// and the device checks its calls against. Only what the device does is in it.
#pragma once

#include <d3d9caps.h>

namespace platform::d3d9 {

// Lights the fixed-function vertex stage lights a vertex with at once.
inline constexpr DWORD kMaxActiveLights = 8;

// HAL and REF; every other device type is not available on this platform.
bool isAvailableDeviceType(D3DDEVTYPE type);

// The capabilities of an available device type on an adapter.
D3DCAPS9 deviceCaps(D3DDEVTYPE type, UINT adapter);

}  // namespace platform::d3d9

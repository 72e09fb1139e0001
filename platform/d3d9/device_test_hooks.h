// What tests may do to a device that no program can: make it lost as a
// fullscreen device is when its window loses the display. While `lost` is
// true the device reports D3DERR_DEVICELOST; once it is false again the
// device reports D3DERR_DEVICENOTRESET until a Reset succeeds.
#pragma once

#include <d3d9.h>

namespace platform::d3d9 {

// Does nothing for a device that is not ours.
void forceDeviceLoss(IDirect3DDevice9* device, bool lost);

}  // namespace platform::d3d9

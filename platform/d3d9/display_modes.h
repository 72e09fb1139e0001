// Display modes as Direct3D names them: the backend's modes of 32 bits per
// pixel are D3DFMT_X8R8G8B8 modes, those of 16 bits D3DFMT_R5G6B5. Used by
// the Direct3D object's adapters and by the device when it goes fullscreen.
#pragma once

#include <d3d9types.h>

#include <span>
#include <vector>

#include "platform/display/display_backend.h"

namespace platform::d3d9 {

// The adapter format of a backend pixel depth, or D3DFMT_UNKNOWN for a depth
// that has none.
D3DFORMAT displayFormatOfDepth(int bitsPerPixel);

// The backend pixel depth of an adapter format, or 0 when it is not one.
int depthOfDisplayFormat(D3DFORMAT format);

// Every backend mode that has an adapter format, in the backend's order,
// each listed once.
std::vector<D3DDISPLAYMODE> displayModesOf(std::span<const display::DisplayMode> modes);

// The desktop as an adapter mode. The backend's frames are 32-bit words, so a
// desktop depth without an adapter format counts as X8R8G8B8.
D3DDISPLAYMODE desktopDisplayMode(const display::DisplayMode& desktop);

// The backend mode to ask for when a device goes fullscreen in `mode`.
display::DisplayMode backendModeOf(const D3DDISPLAYMODE& mode);

}  // namespace platform::d3d9

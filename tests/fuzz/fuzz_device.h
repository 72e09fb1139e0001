// The platform's own Direct3D device for the targets that load through it: a
// virtual display, a small window and a HAL device over it, made once per
// process and kept for every input. Debug output is dropped so that the
// messages bad inputs cause do not slow the run.
#pragma once

#include <d3d9.h>

namespace covermap_fuzz {

// Aborts when no device can be made (a broken fuzz set-up, not a finding).
IDirect3DDevice9* fuzzDevice();

}  // namespace covermap_fuzz

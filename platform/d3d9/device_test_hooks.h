// What tests and benchmarks may do to a device that no program can: make it
// lost as a fullscreen device is when its window loses the display (while
// `lost` is true the device reports D3DERR_DEVICELOST; once it is false again
// the device reports D3DERR_DEVICENOTRESET until a Reset succeeds), and run
// HAL devices on a chosen number of engine threads (one, for a benchmark).
#pragma once

#include <d3d9.h>

#include <atomic>

#include "platform/d3d9/device.h"

namespace platform::d3d9 {

// Does nothing for a device that is not ours.
void forceDeviceLoss(IDirect3DDevice9* device, bool lost);

namespace hooks_detail {
inline std::atomic<int> halThreadOverride{0};
}  // namespace hooks_detail

// The engine thread count of HAL devices created from now on; 0 (or less)
// goes back to one thread per hardware thread. Devices already made keep
// the engine they have.
inline void overrideHalThreadCount(int threads) { hooks_detail::halThreadOverride = threads > 0 ? threads : 0; }

// The override in force, 0 when there is none; what a HAL device's engine
// options take.
inline int halThreadCountOverride() { return hooks_detail::halThreadOverride; }

// The number of threads the device's engine runs on; 0 for a device that is
// not ours.
inline int engineThreadCount(IDirect3DDevice9* device) {
    const auto* ours = dynamic_cast<const Device*>(device);
    return ours != nullptr ? ours->engine().threadCount() : 0;
}

// The pixel work the device's engine has run; zeros for a device that is not ours.
inline raster::EngineCounters engineCounters(IDirect3DDevice9* device) {
    const auto* ours = dynamic_cast<const Device*>(device);
    return ours != nullptr ? ours->engine().counters() : raster::EngineCounters{};
}

}  // namespace platform::d3d9

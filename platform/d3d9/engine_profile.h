// How each available device type runs: the fast engine on every CPU the
// process may use, the reference engine on one thread with its fast paths off. The
// adapter's description and the device engines read the same profile.
#pragma once

#include <d3d9types.h>

#include <string_view>

namespace platform::d3d9 {

struct EngineProfile {
    unsigned threadCount = 1;
    bool fastPaths = false;  // SIMD kernels and shortcuts; off in the reference engine
};

// The profile of HAL or REF; any other type is not available (see deviceCaps).
EngineProfile engineProfile(D3DDEVTYPE type);

// The widest vector instruction set the fast engine may use on this CPU,
// e.g. "AVX2"; "scalar" when there is none worth naming.
std::string_view vectorExtensionName();

}  // namespace platform::d3d9

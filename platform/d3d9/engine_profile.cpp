// Engine profiles from the machine: the CPUs the process may use and the vector
// instruction set the CPU reports.
#include "platform/d3d9/engine_profile.h"

#include "platform/raster/raster.h"

namespace platform::d3d9 {

EngineProfile engineProfile(D3DDEVTYPE type) {
    if (type == D3DDEVTYPE_HAL) {
        // What a HAL engine made now starts with: one thread per CPU we may run on.
        return {static_cast<unsigned>(raster::usableCpuCount()), true};
    }
    return {1, false};
}

std::string_view vectorExtensionName() {
#if defined(__x86_64__) || defined(__i386__)
    if (__builtin_cpu_supports("avx2")) return "AVX2";
    if (__builtin_cpu_supports("sse4.1")) return "SSE4.1";
    if (__builtin_cpu_supports("sse2")) return "SSE2";
    return "scalar";
#elif defined(__aarch64__)
    return "NEON";  // part of every 64-bit ARM core
#else
    return "scalar";
#endif
}

}  // namespace platform::d3d9

// How many CPUs the process may use, for sizing the engine's thread pool.
#include "platform/raster/raster.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace platform::raster {

int usableCpuCount() {
    // The mask grows until it holds every CPU the kernel knows of: a fixed
    // cpu_set_t stops at 1024 and the call then fails with EINVAL.
    for (int cpus = CPU_SETSIZE; cpus <= (1 << 20); cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (set == nullptr) break;
        const std::size_t size = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(size, set);
        const int result = sched_getaffinity(0, size, set);
        const int count = result == 0 ? CPU_COUNT_S(size, set) : 0;
        CPU_FREE(set);
        if (result == 0) return std::max(1, count);
        if (errno != EINVAL) break;
    }
    // No affinity to ask: the machine's count, which may itself be unknown (0).
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace platform::raster

// Narrows the calling thread to a few of the CPUs it may run on, as taskset
// or a container would, and gives the old set back when it goes.
#pragma once

#include <sched.h>

namespace test_support {

class ScopedCpuAffinity {
public:
    // Keeps the first `cpus` CPUs of the current set; ok() says whether it did.
    explicit ScopedCpuAffinity(int cpus) {
        CPU_ZERO(&saved_);
        if (sched_getaffinity(0, sizeof saved_, &saved_) != 0) return;
        saved_valid_ = true;
        cpu_set_t narrowed;
        CPU_ZERO(&narrowed);
        int kept = 0;
        for (int cpu = 0; cpu < CPU_SETSIZE && kept < cpus; ++cpu) {
            if (CPU_ISSET(cpu, &saved_)) {
                CPU_SET(cpu, &narrowed);
                ++kept;
            }
        }
        ok_ = kept == cpus && sched_setaffinity(0, sizeof narrowed, &narrowed) == 0;
    }
    ~ScopedCpuAffinity() {
        if (saved_valid_) sched_setaffinity(0, sizeof saved_, &saved_);
    }
    ScopedCpuAffinity(const ScopedCpuAffinity&) = delete;
    ScopedCpuAffinity& operator=(const ScopedCpuAffinity&) = delete;

    bool ok() const { return ok_; }

    // The CPUs the calling thread may run on now, counted independently of the engine.
    static int current() {
        cpu_set_t set;
        CPU_ZERO(&set);
        return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
    }

private:
    cpu_set_t saved_;
    bool saved_valid_ = false;
    bool ok_ = false;
};

}  // namespace test_support

// What a run of the engine's thread pool costs: short runs (a flush that
// touches one or two tiles) should not pay for waking every worker, long ones
// should spread. Pools of 1 and 2 threads and one per usable CPU (arg 0).
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <atomic>
#include <cmath>

#include "platform/raster/internal/thread_pool.h"
#include "platform/raster/raster.h"

namespace {

using platform::raster::detail::ThreadPool;

// CPU seconds the whole process has used, every thread counted: waking
// workers that find nothing to do costs here even when the wall clock hides it.
double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// A little work per item, about a small tile's worth of arithmetic.
double itemWork(int item) {
    double x = item;
    for (int i = 0; i < 2000; ++i) x = std::sqrt(x + i);
    return x;
}

void poolRun(benchmark::State& state) {
    const int threads = state.range(0) > 0 ? static_cast<int>(state.range(0)) : platform::raster::usableCpuCount();
    const int items = static_cast<int>(state.range(1));
    ThreadPool pool(threads);
    std::atomic<double> sink{0};
    const double cpuBefore = processCpuSeconds();
    for (auto _ : state) {
        pool.run(items, [&](int item, int) { sink.store(itemWork(item), std::memory_order_relaxed); });
    }
    benchmark::DoNotOptimize(sink.load());
    state.SetItemsProcessed(state.iterations() * items);
    state.counters["threads"] = pool.size();
    state.counters["process_cpu_us_per_run"] =
        (processCpuSeconds() - cpuBefore) * 1e6 / static_cast<double>(state.iterations());
}

BENCHMARK(poolRun)->ArgNames({"threads", "items"})->ArgsProduct({{1, 2, 0}, {1, 2, 16, 256}})->UseRealTime();

}  // namespace

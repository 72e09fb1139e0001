// The engine's default thread count follows the CPUs the process may run on,
// not the CPUs the machine has.
#include <gtest/gtest.h>

#include "platform/raster/raster.h"
#include "tests/support/cpu_affinity.h"

namespace {

using platform::raster::Engine;
using platform::raster::EngineOptions;
using platform::raster::usableCpuCount;
using test_support::ScopedCpuAffinity;

TEST(UsableCpuCount, IsTheCallingThreadsAffinity) {
    const int cpus = ScopedCpuAffinity::current();
    ASSERT_GE(cpus, 1);
    EXPECT_EQ(usableCpuCount(), cpus);
    EXPECT_EQ(Engine().threadCount(), cpus);
}

TEST(UsableCpuCount, FollowsANarrowedAffinityAndComesBackWithIt) {
    const int before = ScopedCpuAffinity::current();
    for (int cpus : {1, 2, 3}) {
        if (cpus > before) break;
        {
            ScopedCpuAffinity narrowed(cpus);
            ASSERT_TRUE(narrowed.ok()) << cpus;
            EXPECT_EQ(usableCpuCount(), cpus);
            EXPECT_EQ(Engine().threadCount(), cpus);
            // An explicit count and the reference engine are not the default's to change.
            EXPECT_EQ(Engine(EngineOptions{4, false}).threadCount(), 4);
            EXPECT_EQ(Engine(EngineOptions{0, true}).threadCount(), 1);
        }
        EXPECT_EQ(usableCpuCount(), before) << cpus;
    }
}

}  // namespace

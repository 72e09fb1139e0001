// The HAL thread-count override: HAL devices made while it is set run their
// engine on that many threads, devices made before keep theirs, REF stays on
// one thread, and 0 or less goes back to one thread per CPU the process may use.
#include "device_fixture.h"
#include "platform/d3d9/device_test_hooks.h"
#include "tests/support/cpu_affinity.h"

namespace d3d9_device_test {
namespace {

using platform::d3d9::engineThreadCount;
using platform::d3d9::halThreadCountOverride;
using platform::d3d9::overrideHalThreadCount;

class EngineThreadsTest : public DeviceTest {
protected:
    void TearDown() override {
        overrideHalThreadCount(0);
        DeviceTest::TearDown();
    }

    // The count a HAL device gets with no override in force.
    int defaultHalThreads() {
        overrideHalThreadCount(0);
        Ref<IDirect3DDevice9> device(createDevice());
        return device.get() != nullptr ? engineThreadCount(device.get()) : -1;
    }
};

TEST_F(EngineThreadsTest, AHalDeviceMadeUnderTheOverrideRunsThatManyThreads) {
    for (int threads : {1, 2, 3}) {
        overrideHalThreadCount(threads);
        EXPECT_EQ(halThreadCountOverride(), threads);
        Ref<IDirect3DDevice9> device(createDevice());
        ASSERT_NE(device.get(), nullptr);
        EXPECT_EQ(engineThreadCount(device.get()), threads);
    }
}

TEST_F(EngineThreadsTest, ZeroOrLessGoesBackToTheDefault) {
    const int expected = defaultHalThreads();
    ASSERT_GE(expected, 1);
    for (int threads : {0, -1, -7}) {
        overrideHalThreadCount(3);
        overrideHalThreadCount(threads);
        EXPECT_EQ(halThreadCountOverride(), 0) << threads;
        Ref<IDirect3DDevice9> device(createDevice());
        ASSERT_NE(device.get(), nullptr);
        EXPECT_EQ(engineThreadCount(device.get()), expected) << threads;
    }
}

TEST_F(EngineThreadsTest, TheDefaultIsOneThreadPerCpuTheProcessMayUse) {
    EXPECT_EQ(defaultHalThreads(), test_support::ScopedCpuAffinity::current());
    const int before = test_support::ScopedCpuAffinity::current();
    for (int cpus : {1, 2}) {
        if (cpus > before) break;
        test_support::ScopedCpuAffinity narrowed(cpus);
        ASSERT_TRUE(narrowed.ok()) << cpus;
        EXPECT_EQ(defaultHalThreads(), cpus);
    }
}

TEST_F(EngineThreadsTest, ADeviceKeepsTheEngineItWasMadeWith) {
    overrideHalThreadCount(2);
    Ref<IDirect3DDevice9> device(createDevice());
    ASSERT_NE(device.get(), nullptr);
    overrideHalThreadCount(1);
    EXPECT_EQ(engineThreadCount(device.get()), 2);
}

TEST_F(EngineThreadsTest, TheReferenceDeviceStaysOnOneThread) {
    overrideHalThreadCount(3);
    Ref<IDirect3DDevice9> device(createDevice(windowed(), D3DDEVTYPE_REF));
    ASSERT_NE(device.get(), nullptr);
    EXPECT_EQ(engineThreadCount(device.get()), 1);
}

TEST_F(EngineThreadsTest, ADeviceThatIsNotOursHasNoEngine) { EXPECT_EQ(engineThreadCount(nullptr), 0); }

}  // namespace
}  // namespace d3d9_device_test

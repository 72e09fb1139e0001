// The presentation interval as the display sees it: D3DPRESENT_INTERVAL_ONE
// and D3DPRESENT_INTERVAL_DEFAULT show each frame at a refresh, IMMEDIATE at
// once, from the first Present on and again after a Reset that changes it.
#include "device_fixture.h"

namespace d3d9_device_test {
namespace {

TEST_F(DeviceTest, PresentsWaitForTheRefreshOnlyWhenTheIntervalAsks) {
    const struct {
        const char* what;
        UINT interval;
        bool sync;
    } cases[] = {
        {"one", D3DPRESENT_INTERVAL_ONE, true},
        {"default", D3DPRESENT_INTERVAL_DEFAULT, true},
        {"immediate", D3DPRESENT_INTERVAL_IMMEDIATE, false},
    };
    for (D3DDEVTYPE type : {D3DDEVTYPE_HAL, D3DDEVTYPE_REF}) {
        D3DPRESENT_PARAMETERS p = windowed();
        p.PresentationInterval = cases[0].interval;
        Ref<IDirect3DDevice9> device(createDevice(p, type));
        ASSERT_NE(device.get(), nullptr);
        if (type == D3DDEVTYPE_HAL) {
            EXPECT_FALSE(backend().windowState(windowId()).syncToRefresh) << "asked before any Present";
        }
        // Every change of interval in both directions, each through a Reset.
        for (int step = 0; step < 7; ++step) {
            const auto& c = cases[step % 3];
            SCOPED_TRACE(c.what);
            p = windowed();
            p.PresentationInterval = c.interval;
            if (step > 0) {
                ASSERT_EQ(device->Reset(&p), D3D_OK) << joinedLines();
            }
            ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK) << joinedLines();
            EXPECT_EQ(backend().windowState(windowId()).syncToRefresh, c.sync);
        }
    }
}

}  // namespace
}  // namespace d3d9_device_test

// F2 and the settings dialog driven from the keyboard over the virtual
// display, inside the shell's running loop: the dialog opens, the user picks
// Fullscreen and another resolution with the keys, presses Enter, and the
// device is made anew with those settings. The open dialog's image is kept
// as dialog.png in the test's folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "platform/display/display.h"
#include "platform/display/png_writer.h"
#include "platform/display/virtual_backend.h"
#include "settings_dialog_fixture.h"

namespace {

using platform::display::Event;
using platform::display::EventKind;

class LoopDevice : public FakeDevice {
public:
    using FakeDevice::FakeDevice;
    HRESULT Reset(D3DPRESENT_PARAMETERS*) override { return S_OK; }
};

class RecreatingDirect3D : public ScriptedDirect3D {
public:
    RecreatingDirect3D(EventLog& log, LoopDevice& device) : log(log), device(device) {}
    std::vector<D3DPRESENT_PARAMETERS> requested;

    HRESULT CreateDevice(UINT, D3DDEVTYPE, HWND, DWORD, D3DPRESENT_PARAMETERS* parameters,
                         IDirect3DDevice9** out) override {
        log.push_back("CreateDevice");
        requested.push_back(*parameters);
        device.refs = 1;
        *out = &device;
        return S_OK;
    }

private:
    EventLog& log;
    LoopDevice& device;
};

// Keeps the application time of every frame it steps.
class TimedShell : public RecordingShell {
public:
    using RecordingShell::RecordingShell;
    std::vector<float> appTimes;
    HRESULT UpdateFrame() override {
        appTimes.push_back(fAppTime);
        return RecordingShell::UpdateFrame();
    }
};

class DialogScriptTest : public ShellEnvironmentTest {
protected:
    void SetUp() override {
        ShellEnvironmentTest::SetUp();
        platform::display::LaunchSettings settings;
        settings.maxSeconds = 2.5;
        auto display = std::make_unique<platform::display::VirtualBackend>();
        display_ = display.get();
        platform::display::installBackend(std::move(display), settings);
        compiled_resources::registerAll();

        shell_ = std::make_unique<TimedShell>(log);
        d3d_.adapters = TwoAdapters();
        shell_->pDirect3D = &d3d_;
        shell_->devEnum.pD3D = &d3d_;
        shell_->devEnum.needsDepthBuffer = TRUE;
        ASSERT_EQ(shell_->devEnum.EnumerateAll(), S_OK);
        shell_->CreateMainWindow(GetModuleHandleA(NULL));
        GetWindowRect(shell_->hMainWnd, &shell_->rcWindowOuter);
        GetClientRect(shell_->hMainWnd, &shell_->rcClientArea);
        ASSERT_EQ(shell_->PickStartupDevice(), S_OK);
        // The fullscreen group remembers 800 x 600, so the dialog preselects it.
        shell_->devSettings.fullscreenDisplayMode = Mode(800, 600, 60, D3DFMT_X8R8G8B8);
        shell_->devSettings.isWindowed = true;
        ASSERT_EQ(shell_->StartDevice(), S_OK);
        d3d_.requested.clear();
        device_.onPresent = [] { Sleep(1); };
        shell_->SetPaused(FALSE);
    }
    void TearDown() override {
        shell_.reset();
        ShellEnvironmentTest::TearDown();
    }

    void press(double seconds, int vk, bool alt = false) {
        Event event;
        event.kind = EventKind::KeyDown;
        if (alt) {
            event.vk = VK_MENU;
            display_->injectAt(seconds, event);
        }
        event.vk = vk;
        display_->injectAt(seconds + 0.01, event);
        event.kind = EventKind::KeyUp;
        display_->injectAt(seconds + 0.03, event);
        if (alt) {
            event.vk = VK_MENU;
            display_->injectAt(seconds + 0.04, event);
        }
    }

    platform::display::VirtualBackend* display_ = nullptr;
    LoopDevice device_{&log};
    RecreatingDirect3D d3d_{log, device_};
    std::unique_ptr<TimedShell> shell_;
};

TEST_F(DialogScriptTest, F2ThenKeysChooseFullscreenAndAResolutionAndOkRecreatesTheDevice) {
    press(0.2, VK_F2);
    press(0.5, 'F', true);  // Alt+F: the "&Fullscreen" radio
    press(0.7, 'R', true);  // Alt+R: the box after "&Resolution:"
    press(0.9, VK_DOWN);    // from "800 by 600" to "1024 by 768"
    press(1.4, VK_RETURN);  // the default button, OK

    // Meanwhile, keep the dialog's newest image (the window made after the
    // main one) for as long as it exists, however late the keys are handled.
    const platform::display::WindowId dialogId = platform::display::mainWindow() + 1;
    platform::display::VirtualBackend::Image shown;
    std::atomic<bool> running{true};
    std::thread watcher([&] {
        while (running.load()) {
            platform::display::VirtualBackend::Image image = display_->lastImage(dialogId);
            if (image.width > 0) shown = std::move(image);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const int code = shell_->Run();
    running = false;
    watcher.join();

    EXPECT_EQ(code, 0);
    ASSERT_EQ(d3d_.requested.size(), 1u) << "OK made one new device";
    const D3DPRESENT_PARAMETERS& p = d3d_.requested[0];
    EXPECT_FALSE(p.Windowed);
    EXPECT_EQ(p.BackBufferWidth, 1024u);
    EXPECT_EQ(p.BackBufferHeight, 768u);
    EXPECT_FALSE(shell_->devSettings.isWindowed);
    EXPECT_EQ(shell_->devSettings.fullscreenDisplayMode.Width, 1024u);
    EXPECT_THAT(log, ::testing::Contains("CreateDevice"));
    // The dialog was open for more than a second; the application's clock stood still meanwhile.
    ASSERT_GE(shell_->appTimes.size(), 2u);
    float longestStep = 0;
    for (std::size_t i = 1; i < shell_->appTimes.size(); ++i)
        longestStep = std::max(longestStep, shell_->appTimes[i] - shell_->appTimes[i - 1]);
    EXPECT_LT(longestStep, 0.5f) << "frames went on while the dialog was open";

    ASSERT_GT(shown.width, 200) << "the dialog was shown on the display";
    ASSERT_GT(shown.height, 200);
    std::string error;
    EXPECT_TRUE(platform::display::writePng(
        "dialog.png", platform::display::ImageView{shown.pixels.data(), shown.width, shown.height, shown.width}, error))
        << error;
}

}  // namespace

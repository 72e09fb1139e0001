// The shell's F2 command around the real settings dialog: a fullscreen
// device first goes windowed, Cancel changes nothing, and OK replaces the
// device with the chosen settings (released, then made anew).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "settings_dialog_fixture.h"

namespace {

using ::testing::ElementsAre;

// Asked of the main window while the dialog runs: answer the dialog once its
// own queued messages (the cascade) are all handled.
const UINT kAnswerDialog = WM_USER + 0x100;

// The scripted adapters, with devices that can be made.
class DeviceMakingDirect3D : public ScriptedDirect3D {
public:
    DeviceMakingDirect3D(EventLog& log, FakeDevice& device) : log(log), device(device) {}
    std::vector<D3DPRESENT_PARAMETERS> requested;
    HRESULT createResult = S_OK;

    HRESULT CreateDevice(UINT, D3DDEVTYPE, HWND, DWORD, D3DPRESENT_PARAMETERS* parameters,
                         IDirect3DDevice9** out) override {
        log.push_back("CreateDevice");
        requested.push_back(*parameters);
        if (FAILED(createResult)) return createResult;
        // Each new device starts with one reference, the shell's.
        device.refs = 1;
        *out = &device;
        return S_OK;
    }

private:
    EventLog& log;
    FakeDevice& device;
};

// A device whose Reset succeeds, so that a fullscreen device can go windowed.
class ResettableDevice : public FakeDevice {
public:
    using FakeDevice::FakeDevice;
    HRESULT Reset(D3DPRESENT_PARAMETERS*) override { return S_OK; }
};

class DialogShell : public RecordingShell {
public:
    using RecordingShell::RecordingShell;
    // What the user does in the open dialog before pressing a button.
    std::function<void(HWND)> userActions;
    WORD button = IDCANCEL;
    int dialogsAnswered = 0;

    LRESULT HandleMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message != kAnswerDialog) return RecordingShell::HandleMessage(hWnd, message, wParam, lParam);
        CDeviceSettingsDialog* pDialog = CDeviceSettingsDialog::s_pActiveDialog;
        MSG pending;
        if (pDialog == nullptr || pDialog->hDlg == nullptr ||
            PeekMessageA(&pending, pDialog->hDlg, WM_COMMAND, WM_COMMAND, PM_NOREMOVE)) {
            PostMessageA(hWnd, kAnswerDialog, 0, 0);
            return 0;
        }
        ++dialogsAnswered;
        if (userActions) userActions(pDialog->hDlg);
        PostMessageA(pDialog->hDlg, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
        return 0;
    }
};

class RunDeviceDialogTest : public ShellEnvironmentTest {
protected:
    void SetUp() override {
        ShellEnvironmentTest::SetUp();
        compiled_resources::registerAll();
        d3d.adapters = TwoAdapters();
        shell.pDirect3D = &d3d;
        shell.devEnum.pD3D = &d3d;
        shell.devEnum.needsDepthBuffer = TRUE;
        ASSERT_EQ(shell.devEnum.EnumerateAll(), S_OK);
        shell.CreateMainWindow(GetModuleHandleA(NULL));
        GetClientRect(shell.hMainWnd, &shell.rcClientArea);
        ASSERT_EQ(shell.PickStartupDevice(), S_OK);
    }
    void TearDown() override {
        shell.pDevice = nullptr;
        shell.pDirect3D = nullptr;
        ShellEnvironmentTest::TearDown();
    }

    // A running device in the given mode, with the log cleared after it.
    void StartIn(bool windowed) {
        shell.devSettings.isWindowed = windowed;
        ASSERT_EQ(shell.StartDevice(), S_OK);
        d3d.requested.clear();
        log.clear();
    }

    HRESULT PressF2() {
        PostMessageA(shell.hMainWnd, kAnswerDialog, 0, 0);
        return shell.RunDeviceDialog();
    }

    std::vector<std::string> Hooks() const {
        std::vector<std::string> hooks;
        for (const std::string& e : log)
            if (e != "UpdateFrameStats") hooks.push_back(e);
        return hooks;
    }

    ResettableDevice device{&log};
    DeviceMakingDirect3D d3d{log, device};
    DialogShell shell{log};
};

TEST_F(RunDeviceDialogTest, CancelChangesNothing) {
    StartIn(true);
    const CDeviceSettings before = shell.devSettings;
    shell.userActions = [](HWND hDlg) {
        CheckRadioButton(hDlg, IDC_WINDOWED_RADIO, IDC_FULLSCREEN_RADIO, IDC_FULLSCREEN_RADIO);
        SendMessageA(hDlg, WM_COMMAND, MAKEWPARAM(IDC_FULLSCREEN_RADIO, BN_CLICKED), 0);
    };
    shell.button = IDCANCEL;

    EXPECT_EQ(PressF2(), S_OK);
    EXPECT_EQ(shell.dialogsAnswered, 1);
    EXPECT_TRUE(SameSettings(shell.devSettings, before));
    EXPECT_THAT(Hooks(), ElementsAre());
    EXPECT_EQ(shell.pDevice, &device);
    EXPECT_TRUE(shell.bWindowedDevice);
}

TEST_F(RunDeviceDialogTest, OkReplacesTheDeviceEvenWithoutChanges) {
    StartIn(true);
    const CDeviceSettings before = shell.devSettings;
    shell.button = IDOK;

    EXPECT_EQ(PressF2(), S_OK);
    EXPECT_TRUE(SameSettings(shell.devSettings, before));
    EXPECT_THAT(Hooks(), ElementsAre("InvalidateDeviceResources", "DestroyDeviceResources", "device.Release",
                                     "CreateDevice", "CreateDeviceResources", "RestoreDeviceResources"));
    EXPECT_EQ(shell.pDevice, &device);
    EXPECT_TRUE(shell.bResourcesCreated);
    EXPECT_TRUE(shell.bResourcesRestored);
}

TEST_F(RunDeviceDialogTest, OkAppliesTheChosenSettingsToTheNewDevice) {
    StartIn(true);
    shell.userActions = [](HWND hDlg) {
        CheckRadioButton(hDlg, IDC_WINDOWED_RADIO, IDC_FULLSCREEN_RADIO, IDC_FULLSCREEN_RADIO);
        SendMessageA(hDlg, WM_COMMAND, MAKEWPARAM(IDC_FULLSCREEN_RADIO, BN_CLICKED), 0);
        MSG msg;
        while (PeekMessageA(&msg, hDlg, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        // "640 by 480", the first size the adapter lists.
        SendMessageA(GetDlgItem(hDlg, IDC_RESOLUTION_COMBO), CB_SETCURSEL, 0, 0);
        SendMessageA(hDlg, WM_COMMAND, MAKEWPARAM(IDC_RESOLUTION_COMBO, CBN_SELCHANGE), 0);
        while (PeekMessageA(&msg, hDlg, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    };
    shell.button = IDOK;

    EXPECT_EQ(PressF2(), S_OK);
    EXPECT_FALSE(shell.devSettings.isWindowed);
    EXPECT_FALSE(shell.bWindowedDevice);
    ASSERT_EQ(d3d.requested.size(), 1u);
    EXPECT_FALSE(d3d.requested[0].Windowed);
    EXPECT_EQ(d3d.requested[0].BackBufferWidth, 640u);
    EXPECT_EQ(d3d.requested[0].BackBufferHeight, 480u);
    EXPECT_EQ(d3d.requested[0].FullScreen_RefreshRateInHz, 60u);
    EXPECT_THAT(Hooks(), ElementsAre("InvalidateDeviceResources", "DestroyDeviceResources", "device.Release",
                                     "CreateDevice", "CreateDeviceResources", "RestoreDeviceResources"));
}

TEST_F(RunDeviceDialogTest, FullscreenFirstGoesWindowedAndStaysSoAfterCancel) {
    StartIn(false);
    shell.button = IDCANCEL;

    EXPECT_EQ(PressF2(), S_OK);
    EXPECT_EQ(shell.dialogsAnswered, 1);
    EXPECT_TRUE(shell.bWindowedDevice);
    EXPECT_TRUE(shell.devSettings.isWindowed);
    // Same adapter and device type in both groups: the switch only resets.
    EXPECT_THAT(Hooks(), ElementsAre("InvalidateDeviceResources", "RestoreDeviceResources"));
}

TEST_F(RunDeviceDialogTest, AFailedReplacementReturnsToWindowedAndIsFatal) {
    // No reference device to fall back to: the failure reaches the dialog's caller.
    d3d.adapters[1].caps.erase(D3DDEVTYPE_REF);
    ASSERT_EQ(shell.devEnum.EnumerateAll(), S_OK);
    ASSERT_EQ(shell.PickStartupDevice(), S_OK);
    StartIn(true);
    shell.userActions = [](HWND hDlg) {
        CheckRadioButton(hDlg, IDC_WINDOWED_RADIO, IDC_FULLSCREEN_RADIO, IDC_FULLSCREEN_RADIO);
        SendMessageA(hDlg, WM_COMMAND, MAKEWPARAM(IDC_FULLSCREEN_RADIO, BN_CLICKED), 0);
    };
    shell.button = IDOK;
    d3d.createResult = D3DERR_NOTAVAILABLE;

    EXPECT_EQ(PressF2(), SHELLERR_RESET_FAILED);
    EXPECT_TRUE(shell.devSettings.isWindowed);
    EXPECT_TRUE(shell.bWindowedDevice);
    EXPECT_EQ(shell.pDevice, nullptr);
    EXPECT_TRUE(bFatalShown);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_THAT(boxes[0].text, ::testing::HasSubstr("Could not reset the Direct3D device."));
}

}  // namespace

// The settings dialog's test bench: a scripted Direct3D object with two
// adapters, the real enumeration and initial choice of a shell, the real
// dialog from the program's template 144 whose handlers record the order they
// run in, and a user's actions on its controls.
#pragma once

#include <string.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devices/device_settings_dialog.h"
#include "devices/grow_array.h"
#include "devices/scripted_direct3d.h"
#include "platform/user/internal/dialog.h"
#include "platform/user/resource_table.h"
#include "recording_shell.h"
#include "resource.h"
#include "tools/resource_compiler/compiled_resources.h"

// The handlers' entries, by the box they serve; the mode radios record as 1016.
class RecordingDialog : public CDeviceSettingsDialog {
public:
    using CDeviceSettingsDialog::CDeviceSettingsDialog;
    // Each override appends its id before calling the base handler, so the list shows the order in
    // which handlers are entered. Opening makes a new object with an empty trace, and the user
    // actions of the fixture clear it first, so a test reads just what followed its last step.
    std::vector<int> trace;
    // Run once, inside the dialog's loop, when the first cascade has reached its last box.
    std::function<void(HWND)> onCascadeDone;

    void OnAdapterSelected() override {
        trace.push_back(IDC_ADAPTER_COMBO);
        CDeviceSettingsDialog::OnAdapterSelected();
    }
    void OnDeviceSelected() override {
        trace.push_back(IDC_DEVICE_COMBO);
        CDeviceSettingsDialog::OnDeviceSelected();
    }
    void OnWindowModeSelected() override {
        trace.push_back(IDC_WINDOWED_RADIO);
        CDeviceSettingsDialog::OnWindowModeSelected();
    }
    void OnAdapterFormatSelected() override {
        trace.push_back(IDC_ADAPTER_FORMAT_COMBO);
        CDeviceSettingsDialog::OnAdapterFormatSelected();
    }
    void OnResolutionSelected() override {
        trace.push_back(IDC_RESOLUTION_COMBO);
        CDeviceSettingsDialog::OnResolutionSelected();
    }
    void OnRefreshRateSelected() override {
        trace.push_back(IDC_REFRESH_RATE_COMBO);
        CDeviceSettingsDialog::OnRefreshRateSelected();
    }
    void OnBackBufferFormatSelected() override {
        trace.push_back(IDC_BACK_BUFFER_FORMAT_COMBO);
        CDeviceSettingsDialog::OnBackBufferFormatSelected();
    }
    void OnDepthStencilFormatSelected() override {
        trace.push_back(IDC_DEPTH_STENCIL_FORMAT_COMBO);
        CDeviceSettingsDialog::OnDepthStencilFormatSelected();
    }
    void OnMultisampleTypeSelected() override {
        trace.push_back(IDC_MULTISAMPLE_TYPE_COMBO);
        CDeviceSettingsDialog::OnMultisampleTypeSelected();
    }
    void OnMultisampleQualitySelected() override {
        trace.push_back(IDC_MULTISAMPLE_QUALITY_COMBO);
        CDeviceSettingsDialog::OnMultisampleQualitySelected();
        // The hook is moved to a local and the member emptied before the call, because the hook
        // may pump messages itself. A further cascade started there comes back to this handler,
        // and a hook still in place would run again inside itself. The explicit nullptr is needed
        // since a moved-from std::function has no specified content. The base handler has already
        // finished, so the hook sees the quality stored.
        if (onCascadeDone) {
            std::function<void(HWND)> done = std::move(onCascadeDone);
            onCascadeDone = nullptr;
            done(hDlg);
        }
    }
    void OnVertexProcessingSelected() override {
        trace.push_back(IDC_VERTEX_PROCESSING_COMBO);
        CDeviceSettingsDialog::OnVertexProcessingSelected();
    }
    void OnPresentIntervalSelected() override {
        trace.push_back(IDC_PRESENT_INTERVAL_COMBO);
        CDeviceSettingsDialog::OnPresentIntervalSelected();
    }
};

// Arguments follow the member order of D3DDISPLAYMODE. A refresh rate of 0 is a value in its own
// right, which the dialog lists as "Default Rate".
inline D3DDISPLAYMODE Mode(UINT width, UINT height, UINT refreshRate, D3DFORMAT format) {
    return D3DDISPLAYMODE{width, height, refreshRate, format};
}

// Adapter 0, "Alpha": a HAL device; X8R8G8B8 and R5G6B5 modes, several rates
// for some sizes; D16 and D24S8, with 4 samples conflicting with D24S8.
// Adapter 1, "Beta": a HAL device and a reference device that runs windowed only.
inline std::vector<ScriptedAdapter> TwoAdapters() {
    ScriptedAdapter alpha;
    // The adapter box shows this description, and the tests pick an adapter by that text, so the
    // two descriptions must differ.
    strcpy(alpha.identifier.Description, "Alpha adapter");
    alpha.desktopMode = Mode(1024, 768, 60, D3DFMT_X8R8G8B8);
    // Deliberately unsorted: 1024 by 768 comes first and 75 Hz stands before 60 Hz for 640 by 480.
    // The tests expect sizes and rates in ascending order, with 800 by 600 listed once although
    // two X8R8G8B8 modes have it, at rates 0 and 60.
    alpha.modes = {Mode(1024, 768, 60, D3DFMT_X8R8G8B8), Mode(800, 600, 60, D3DFMT_X8R8G8B8),
                   Mode(800, 600, 0, D3DFMT_X8R8G8B8),   Mode(640, 480, 75, D3DFMT_X8R8G8B8),
                   Mode(640, 480, 60, D3DFMT_X8R8G8B8),  Mode(800, 600, 72, D3DFMT_R5G6B5)};
    D3DCAPS9 caps{};
    caps.DevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT;
    caps.PresentationIntervals = D3DPRESENT_INTERVAL_ONE | D3DPRESENT_INTERVAL_IMMEDIATE;
    alpha.caps[D3DDEVTYPE_HAL] = caps;
    // The X8R8G8B8 desktop takes two back buffer formats, which gives the windowed back buffer box
    // its two entries. No rule sets the windowed field, so these formats serve both windowed and
    // fullscreen combinations.
    alpha.deviceTypes = {
        DeviceTypeRule{.adapterFormat = D3DFMT_X8R8G8B8, .backBufferFormat = D3DFMT_A8R8G8B8},
        DeviceTypeRule{.adapterFormat = D3DFMT_X8R8G8B8, .backBufferFormat = D3DFMT_X8R8G8B8},
        DeviceTypeRule{.adapterFormat = D3DFMT_R5G6B5, .backBufferFormat = D3DFMT_R5G6B5},
    };
    alpha.deviceFormats = {DeviceFormatRule{.checkFormat = D3DFMT_D16}, DeviceFormatRule{.checkFormat = D3DFMT_D24S8}};
    alpha.depthMatches = {DepthMatchRule{}};
    // The conflict is made by omission: 4 samples has a row for D16 but none for D24S8, while 2
    // samples has both. Adding the absent row would remove the conflict the depth-stencil test
    // relies on. The level counts become the entries of the quality box: 2 levels give "0" and
    // "1", 3 levels give "0", "1" and "2".
    alpha.multiSamples = {
        MultiSampleRule{.type = D3DMULTISAMPLE_NONE, .qualityLevels = 1},
        MultiSampleRule{.type = D3DMULTISAMPLE_2_SAMPLES, .qualityLevels = 2, .surfaceFormat = D3DFMT_A8R8G8B8},
        MultiSampleRule{.type = D3DMULTISAMPLE_2_SAMPLES, .qualityLevels = 2, .surfaceFormat = D3DFMT_X8R8G8B8},
        MultiSampleRule{.type = D3DMULTISAMPLE_2_SAMPLES, .qualityLevels = 2, .surfaceFormat = D3DFMT_R5G6B5},
        MultiSampleRule{.type = D3DMULTISAMPLE_2_SAMPLES, .qualityLevels = 2, .surfaceFormat = D3DFMT_D16},
        MultiSampleRule{.type = D3DMULTISAMPLE_2_SAMPLES, .qualityLevels = 2, .surfaceFormat = D3DFMT_D24S8},
        MultiSampleRule{.type = D3DMULTISAMPLE_4_SAMPLES, .qualityLevels = 3, .surfaceFormat = D3DFMT_A8R8G8B8},
        MultiSampleRule{.type = D3DMULTISAMPLE_4_SAMPLES, .qualityLevels = 3, .surfaceFormat = D3DFMT_X8R8G8B8},
        MultiSampleRule{.type = D3DMULTISAMPLE_4_SAMPLES, .qualityLevels = 3, .surfaceFormat = D3DFMT_R5G6B5},
        MultiSampleRule{.type = D3DMULTISAMPLE_4_SAMPLES, .qualityLevels = 3, .surfaceFormat = D3DFMT_D16},
    };

    ScriptedAdapter beta;
    strcpy(beta.identifier.Description, "Beta adapter");
    beta.desktopMode = Mode(1280, 1024, 0, D3DFMT_X8R8G8B8);
    // The second mode repeats the desktop mode with its rate of 0, so the desktop's size and rate
    // are also among the fullscreen modes.
    beta.modes = {Mode(640, 480, 60, D3DFMT_X8R8G8B8), Mode(1280, 1024, 0, D3DFMT_X8R8G8B8)};
    beta.caps[D3DDEVTYPE_HAL] = caps;
    // The reference device is present but has all-zero capabilities: no hardware transform and no
    // presentation interval bits, unlike the HAL device, which shares Alpha's.
    beta.caps[D3DDEVTYPE_REF] = D3DCAPS9{};
    // The HAL rule leaves the windowed field alone and so allows both modes. The one for the
    // reference device is restricted, and choosing that device therefore disables the Fullscreen
    // radio.
    beta.deviceTypes = {
        DeviceTypeRule{
            .devType = D3DDEVTYPE_HAL, .adapterFormat = D3DFMT_X8R8G8B8, .backBufferFormat = D3DFMT_X8R8G8B8},
        DeviceTypeRule{.devType = D3DDEVTYPE_REF,
                       .adapterFormat = D3DFMT_X8R8G8B8,
                       .backBufferFormat = D3DFMT_X8R8G8B8,
                       .windowed = kWindowedOnly},
    };
    beta.deviceFormats = {DeviceFormatRule{.checkFormat = D3DFMT_D24S8}};
    beta.depthMatches = {DepthMatchRule{}};
    beta.multiSamples = {MultiSampleRule{.type = D3DMULTISAMPLE_NONE, .qualityLevels = 1}};
    return {alpha, beta};
}

// Every field of two settings records, compared one by one (the record has padding).
inline bool SameMode(const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b) {
    return a.Width == b.Width && a.Height == b.Height && a.RefreshRate == b.RefreshRate && a.Format == b.Format;
}
// Both groups are compared, whichever mode is in force, so a change in the idle group counts as a
// difference too. Adapters, devices and combinations are compared as pointers: two records match
// only if they point into the same enumeration. A field added to the record needs a line here, or
// a difference in it goes unseen.
inline bool SameSettings(const CDeviceSettings& a, const CDeviceSettings& b) {
    return a.isWindowed == b.isWindowed && a.windowedAdapter == b.windowedAdapter &&
           a.windowedDevice == b.windowedDevice && a.windowedDeviceCombo == b.windowedDeviceCombo &&
           SameMode(a.windowedDisplayMode, b.windowedDisplayMode) &&
           a.windowedDepthStencilFormat == b.windowedDepthStencilFormat && a.windowedMSType == b.windowedMSType &&
           a.windowedMSQuality == b.windowedMSQuality && a.windowedVPT == b.windowedVPT &&
           a.windowedPresentInterval == b.windowedPresentInterval && a.windowedWidth == b.windowedWidth &&
           a.windowedHeight == b.windowedHeight && a.fullscreenAdapter == b.fullscreenAdapter &&
           a.fullscreenDevice == b.fullscreenDevice && a.fullscreenDeviceCombo == b.fullscreenDeviceCombo &&
           SameMode(a.fullscreenDisplayMode, b.fullscreenDisplayMode) &&
           a.fullscreenDepthStencilFormat == b.fullscreenDepthStencilFormat &&
           a.fullscreenMSType == b.fullscreenMSType && a.fullscreenMSQuality == b.fullscreenMSQuality &&
           a.fullscreenVPT == b.fullscreenVPT && a.fullscreenPresentInterval == b.fullscreenPresentInterval;
}

// A test changes the scripted adapters or the shell's record first and calls Open afterwards,
// because the dialog works on a copy taken when it is constructed. Changes to the adapters'
// formats or sample rules also need Enumerate again before Open; it repeats the startup choice as
// well, so edits to the record belong after it.
class SettingsDialogTest : public ShellEnvironmentTest {
protected:
    void SetUp() override {
        ShellEnvironmentTest::SetUp();
        // The environment empties the resource tables; the program's own come back.
        compiled_resources::registerAll();
        // The adapters must be scripted before Enumerate, which reads them through the Direct3D
        // object.
        d3d.adapters = TwoAdapters();
        Enumerate();
    }
    void TearDown() override {
        // The dialog goes first, while the shell's enumeration and the window environment it uses
        // are still there. The shell then lets go of the Direct3D object, which is a member of the
        // fixture and not the shell's own.
        Close();
        shell.pDirect3D = nullptr;
        ShellEnvironmentTest::TearDown();
    }

    // The shell's enumeration and initial choice, as its start-up makes them.
    void Enumerate() {
        // The shell and its enumeration each hold their own pointer to the Direct3D object, so
        // both are set before the enumeration runs. The startup choice comes last because it picks
        // from the enumerated entries.
        shell.pDirect3D = &d3d;
        shell.devEnum.pD3D = &d3d;
        shell.devEnum.needsDepthBuffer = TRUE;
        ASSERT_EQ(shell.devEnum.EnumerateAll(), S_OK);
        ASSERT_EQ(shell.PickStartupDevice(), S_OK);
    }

    void Close() {
        // The window is destroyed before the object, since destroying it still sends messages to
        // the dialog procedure, which works through the active dialog object. With nothing open
        // this does nothing, so Open and TearDown can both call it freely.
        if (hDlg != nullptr) DestroyWindow(hDlg);
        hDlg = nullptr;
        dialog.reset();
    }

    // Opens the dialog on a copy of the shell's settings and lets the cascade run out.
    void Open() {
        // The old object must be gone before the new one is built. Construction enters the dialog
        // in s_pActiveDialog and destruction takes it out; assigning over a live dialog would
        // construct the new one first and destroy the old one second, which could leave the
        // pointer empty.
        Close();
        dialog = std::make_unique<RecordingDialog>(&shell.devEnum, &shell.devSettings);
        const std::vector<std::byte>* data =
            platform::user::findResource(platform::user::ResourceType::Dialog, MAKEINTRESOURCEA(IDD_DEVICE_SETTINGS));
        ASSERT_NE(data, nullptr);
        std::optional<platform::user::DialogTemplate> tmpl = platform::user::parseDialogTemplate(*data);
        ASSERT_TRUE(tmpl.has_value());
        // Made without its modal loop, so that the test can drive it between messages.
        hDlg = platform::user::createDialog(*tmpl, nullptr, CDeviceSettingsDialog::SettingsDialogProc, 0);
        ASSERT_NE(hDlg, nullptr);
        // The procedure is static and finds its object through s_pActiveDialog, so the object had
        // to exist before the window. Equal handles show that the object took up its window during
        // creation.
        ASSERT_EQ(dialog->hDlg, hDlg);
        // The first cascade is made of posted notifications, so nothing of it is complete until
        // the queue has been emptied.
        Pump();
    }

    // Static, so that a lambda without captures can call it from inside a running dialog. It takes
    // messages for any window of the thread and returns as soon as the queue is empty.
    static void Pump() {
        MSG msg;
        // Bounded, so that a cascade that never ends fails instead of hanging.
        for (int n = 0; n < 10000 && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE); n++) DispatchMessageA(&msg);
    }

    // A user's choice: the box changes its selection and notifies at once.
    void UserSelects(int id, const std::string& text) {
        dialog->trace.clear();
        std::vector<std::string> texts = Texts(id);
        int index = -1;
        // There is no early exit, so if a text occurs twice the last item wins. An index still at
        // -1 means the text is not offered and fails the test.
        for (size_t i = 0; i < texts.size(); i++)
            if (texts[i] == text) index = (int)i;
        ASSERT_GE(index, 0) << "no item " << text << " in box " << id;
        // CB_SETCURSEL does not notify the parent, so the notification a real user would cause is
        // sent by hand. It is sent, not posted: the box's own handler has run before Pump delivers
        // what it posted.
        SendMessageA(GetDlgItem(hDlg, id), CB_SETCURSEL, (WPARAM)index, 0);
        SendMessageA(hDlg, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), (LPARAM)GetDlgItem(hDlg, id));
        Pump();
    }
    void UserClicks(int radioId) {
        dialog->trace.clear();
        // Checks one radio and clears the other, but reports no click, hence the explicit
        // BN_CLICKED below.
        CheckRadioButton(hDlg, IDC_WINDOWED_RADIO, IDC_FULLSCREEN_RADIO, radioId);
        SendMessageA(hDlg, WM_COMMAND, MAKEWPARAM(radioId, BN_CLICKED), (LPARAM)GetDlgItem(hDlg, radioId));
        Pump();
    }

    // What a control shows, read through its messages.
    std::vector<std::string> Texts(int id) {
        HWND hBox = GetDlgItem(hDlg, id);
        std::vector<std::string> texts;
        LRESULT count = SendMessageA(hBox, CB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; i++) {
            // CB_GETLBTEXTLEN leaves out the terminator, so one more character is reserved for it.
            // "60 Hz" has length 5 and needs a buffer of 6; pushing c_str() then stores 5
            // characters again. Storing the buffer itself would keep the trailing zero and make
            // every comparison fail.
            std::string text((size_t)SendMessageA(hBox, CB_GETLBTEXTLEN, (WPARAM)i, 0) + 1, '\0');
            SendMessageA(hBox, CB_GETLBTEXT, (WPARAM)i, (LPARAM)text.data());
            texts.push_back(text.c_str());
        }
        return texts;
    }
    // Gives -1 (CB_ERR) when nothing is selected, as in an empty box.
    int Selection(int id) { return (int)SendMessageA(GetDlgItem(hDlg, id), CB_GETCURSEL, 0, 0); }
    // Item data carries the value behind the text: a pointer to the enumerated entry for adapters,
    // a number for formats, sizes and rates.
    LPARAM Data(int id, int index) {
        return (LPARAM)SendMessageA(GetDlgItem(hDlg, id), CB_GETITEMDATA, (WPARAM)index, 0);
    }
    // The index is checked before it is used, and "(none)" stands for no selection, so a failed
    // comparison prints something readable.
    std::string Selected(int id) {
        int selection = Selection(id);
        return selection >= 0 ? Texts(id)[selection] : std::string("(none)");
    }
    bool Enabled(int id) { return IsWindowEnabled(GetDlgItem(hDlg, id)) != FALSE; }
    bool Checked(int id) { return IsDlgButtonChecked(hDlg, id) == BST_CHECKED; }

    // The list hands out untyped elements, so the cast must match what the enumeration stored. The
    // index is the adapter's ordinal, 0 for Alpha and 1 for Beta.
    AdapterEntry* Adapter(UINT index) { return (AdapterEntry*)shell.devEnum.adapterList->ElementAt(index); }

    // Declaration order matters, because members are destroyed in reverse: the dialog goes before
    // the shell whose enumeration it points into, and the shell before the Direct3D object.
    ScriptedDirect3D d3d;
    CAppShell shell;
    std::unique_ptr<RecordingDialog> dialog;
    HWND hDlg = nullptr;
};

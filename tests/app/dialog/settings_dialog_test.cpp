// The settings dialog's behaviour: the order of its cascade, what each box
// offers and preselects, how the settings copy follows the choices, and how
// OK and Cancel hand the copy back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "settings_dialog_fixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// The mode radios are left out because they have no selection index to query.
const int kAllBoxes[] = {IDC_ADAPTER_COMBO,
                         IDC_DEVICE_COMBO,
                         IDC_ADAPTER_FORMAT_COMBO,
                         IDC_RESOLUTION_COMBO,
                         IDC_REFRESH_RATE_COMBO,
                         IDC_BACK_BUFFER_FORMAT_COMBO,
                         IDC_DEPTH_STENCIL_FORMAT_COMBO,
                         IDC_MULTISAMPLE_TYPE_COMBO,
                         IDC_MULTISAMPLE_QUALITY_COMBO,
                         IDC_VERTEX_PROCESSING_COMBO,
                         IDC_PRESENT_INTERVAL_COMBO};

// Each handler posts the notifications of the boxes it refills, and the queue delivers them first
// in, first out. The cascade therefore runs level by level and not depth first: a box filled by a
// later handler waits behind those already queued. The two expected orders hold the same twelve
// entries and differ only in whether 1007 or 1006 comes first.
TEST_F(SettingsDialogTest, CascadeRunsEveryHandlerInPostingOrder) {
    const struct {
        const char* what;
        bool windowed;
        std::vector<int> order;
        int checkedRadio;
    } cases[] = {
        {"fullscreen in force: the back buffer box is refilled before the refresh box",
         false,
         {1002, 1000, 1016, 1003, 1004, 1007, 1006, 1008, 1009, 1010, 1005, 1011},
         IDC_FULLSCREEN_RADIO},
        {"windowed in force: the three fixed display-mode boxes come first",
         true,
         {1002, 1000, 1016, 1003, 1004, 1006, 1007, 1008, 1009, 1010, 1005, 1011},
         IDC_WINDOWED_RADIO},
    };
    // Without a fullscreen combination in the startup record, the fullscreen case would have
    // nothing to show in its lower boxes.
    ASSERT_NE(shell.devSettings.fullscreenDeviceCombo, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Set on the shell's record before Open, because the dialog copies the record when it is
        // constructed.
        shell.devSettings.isWindowed = c.windowed;
        Open();
        EXPECT_THAT(dialog->trace, ElementsAreArray(c.order));
        EXPECT_TRUE(Checked(c.checkedRadio));
        // A handler that ran is not enough: each box must also end up with an item selected, and
        // -1 would mean it was left empty or without a preselection.
        for (int id : kAllBoxes) EXPECT_GE(Selection(id), 0) << "box " << id;
    }
}

// Opening the dialog reruns the handlers, and each of them stores its selection in the copy. The
// test shows that this round trip reproduces the record in both modes, so a user who only presses
// OK changes nothing.
TEST_F(SettingsDialogTest, OkAtOnceReturnsTheShellsRecord) {
    for (bool windowed : {true, false}) {
        SCOPED_TRACE(windowed ? "windowed" : "fullscreen");
        shell.devSettings.isWindowed = windowed;
        RecordingDialog modal(&shell.devEnum, &shell.devSettings);
        // ShowModal does not return until the dialog ends, so the answer has to come from inside
        // its loop. OK is posted and not sent, which lets the handler that called the hook return
        // before the dialog is closed.
        modal.onCascadeDone = [](HWND h) { PostMessageA(h, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0); };
        EXPECT_EQ(modal.ShowModal(nullptr), IDOK);
        CDeviceSettings chosen;
        modal.GetChosenSettings(&chosen);
        EXPECT_TRUE(SameSettings(chosen, shell.devSettings));
    }
}

// Uses the real modal loop, with a hook that plays the user once the first cascade is through.
TEST_F(SettingsDialogTest, CancelLeavesTheShellsRecordAsItWas) {
    // A copy by value, taken before the dialog exists, is the reference for the comparison at the
    // end.
    const CDeviceSettings before = shell.devSettings;
    RecordingDialog modal(&shell.devEnum, &shell.devSettings);
    modal.onCascadeDone = [](HWND h) {
        // The user switches to fullscreen and picks another size, then cancels.
        CheckRadioButton(h, IDC_WINDOWED_RADIO, IDC_FULLSCREEN_RADIO, IDC_FULLSCREEN_RADIO);
        SendMessageA(h, WM_COMMAND, MAKEWPARAM(IDC_FULLSCREEN_RADIO, BN_CLICKED), 0);
        // This pumps inside the hook, which itself runs inside a handler. The fullscreen cascade
        // must be complete before a size is picked, since the size box is refilled on the way. The
        // same quality handler runs again here, with the hook already emptied.
        Pump();
        // Index 1 is "800 by 600", because the fullscreen sizes are listed as 640 by 480, 800 by
        // 600, 1024 by 768.
        SendMessageA(GetDlgItem(h, IDC_RESOLUTION_COMBO), CB_SETCURSEL, 1, 0);
        SendMessageA(h, WM_COMMAND, MAKEWPARAM(IDC_RESOLUTION_COMBO, CBN_SELCHANGE), 0);
        Pump();
        PostMessageA(h, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    };
    EXPECT_EQ(modal.ShowModal(nullptr), IDCANCEL);
    EXPECT_TRUE(SameSettings(shell.devSettings, before));
    // The edits reached the dialog's own copy only.
    CDeviceSettings edited;
    // The dialog object outlives its window, so its copy can still be read after Cancel. That the
    // copy differs proves the edits really happened; without it, the unchanged shell record would
    // prove little.
    modal.GetChosenSettings(&edited);
    EXPECT_FALSE(edited.isWindowed);
    EXPECT_FALSE(SameSettings(edited, before));
}

// In windowed mode the desktop dictates format, size and rate, so each of the three boxes holds
// one fixed item the user cannot change.
TEST_F(SettingsDialogTest, WindowedModeShowsTheDesktopModeAsOneDisabledItemPerBox) {
    const struct {
        UINT refreshRate;
        const char* rateText;
    } cases[] = {{60, "60 Hz"}, {0, "Default Rate"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rateText);
        d3d.adapters[0].desktopMode.RefreshRate = c.refreshRate;
        // The record took its desktop mode at the first startup choice, so the choice is repeated
        // to pick up the new rate. Formats and combinations are unaffected, and no new enumeration
        // is needed.
        ASSERT_EQ(shell.PickStartupDevice(), S_OK);
        ASSERT_TRUE(shell.devSettings.isWindowed);
        Open();
        EXPECT_THAT(Texts(IDC_ADAPTER_FORMAT_COMBO), ElementsAre("D3DFMT_X8R8G8B8"));
        EXPECT_EQ(Data(IDC_ADAPTER_FORMAT_COMBO, 0), (LPARAM)D3DFMT_X8R8G8B8);
        EXPECT_THAT(Texts(IDC_RESOLUTION_COMBO), ElementsAre("1024 by 768"));
        // Size is packed into one number with the height in the upper 16 bits and the width in the
        // lower 16: 768 * 65536 + 1024 = 50332672.
        EXPECT_EQ(Data(IDC_RESOLUTION_COMBO, 0), (LPARAM)((768 << 16) | 1024));
        EXPECT_THAT(Texts(IDC_REFRESH_RATE_COMBO), ElementsAre(c.rateText));
        // The data stays the plain rate even where the text differs: 0 is stored as 0 and shown as
        // "Default Rate".
        EXPECT_EQ(Data(IDC_REFRESH_RATE_COMBO, 0), (LPARAM)c.refreshRate);
        for (int id : {IDC_ADAPTER_FORMAT_COMBO, IDC_RESOLUTION_COMBO, IDC_REFRESH_RATE_COMBO}) {
            EXPECT_EQ(Selection(id), 0) << "box " << id;
            EXPECT_FALSE(Enabled(id)) << "box " << id;
        }
        // Only the windowed combinations of the desktop format are offered.
        EXPECT_THAT(Texts(IDC_BACK_BUFFER_FORMAT_COMBO), ElementsAre("D3DFMT_A8R8G8B8", "D3DFMT_X8R8G8B8"));
    }
}

// Each box looks for the record's value among its own items and falls back to the first item if it
// is absent. As the lists are ascending, the first item is the smallest size or the lowest rate,
// and a rate of 0 sorts before 60. The fallback works box by box: for 800 by 600 at 85 Hz the size
// is kept and only the rate falls back, to "Default Rate".
TEST_F(SettingsDialogTest, SwitchingToFullscreenPreselectsTheRecordsModeOrTheFirstEntries) {
    const struct {
        const char* what;
        // The mode put into the record before opening; the member chosen further down is what the
        // dialog's copy must hold after the fallbacks. 1600 by 1200 at 85 Hz, for example, ends as
        // 640 by 480 at 60 Hz.
        D3DDISPLAYMODE recordMode;
        const char* format;
        std::vector<std::string> sizes;
        const char* size;
        std::vector<std::string> rates;
        const char* rate;
        D3DDISPLAYMODE chosen;
    } cases[] = {
        {"the adapter offers the record's mode",
         Mode(800, 600, 60, D3DFMT_X8R8G8B8),
         "D3DFMT_X8R8G8B8",
         {"640 by 480", "800 by 600", "1024 by 768"},
         "800 by 600",
         {"Default Rate", "60 Hz"},
         "60 Hz",
         Mode(800, 600, 60, D3DFMT_X8R8G8B8)},
        {"neither size nor rate offered: the smallest size and its lowest rate",
         Mode(1600, 1200, 85, D3DFMT_X8R8G8B8),
         "D3DFMT_X8R8G8B8",
         {"640 by 480", "800 by 600", "1024 by 768"},
         "640 by 480",
         {"60 Hz", "75 Hz"},
         "60 Hz",
         Mode(640, 480, 60, D3DFMT_X8R8G8B8)},
        {"the size is offered, the rate is not",
         Mode(800, 600, 85, D3DFMT_X8R8G8B8),
         "D3DFMT_X8R8G8B8",
         {"640 by 480", "800 by 600", "1024 by 768"},
         "800 by 600",
         {"Default Rate", "60 Hz"},
         "Default Rate",
         Mode(800, 600, 0, D3DFMT_X8R8G8B8)},
        {"another adapter format",
         Mode(800, 600, 72, D3DFMT_R5G6B5),
         "D3DFMT_R5G6B5",
         {"800 by 600"},
         "800 by 600",
         {"72 Hz"},
         "72 Hz",
         Mode(800, 600, 72, D3DFMT_R5G6B5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        shell.devSettings.fullscreenDisplayMode = c.recordMode;
        Open();
        // The dialog opens in windowed mode, so this click is what replaces the three fixed items
        // with the adapter's lists and enables the boxes.
        UserClicks(IDC_FULLSCREEN_RADIO);

        // Both formats are offered whatever the record holds; only the selection depends on it.
        // Sizes and rates, in contrast, are narrowed to the selected format, so R5G6B5 leaves a
        // single size and rate.
        EXPECT_THAT(Texts(IDC_ADAPTER_FORMAT_COMBO), ElementsAre("D3DFMT_X8R8G8B8", "D3DFMT_R5G6B5"));
        EXPECT_EQ(Selected(IDC_ADAPTER_FORMAT_COMBO), c.format);
        EXPECT_THAT(Texts(IDC_RESOLUTION_COMBO), ElementsAreArray(c.sizes));
        EXPECT_EQ(Selected(IDC_RESOLUTION_COMBO), c.size);
        EXPECT_THAT(Texts(IDC_REFRESH_RATE_COMBO), ElementsAreArray(c.rates));
        EXPECT_EQ(Selected(IDC_REFRESH_RATE_COMBO), c.rate);
        for (int id : {IDC_ADAPTER_FORMAT_COMBO, IDC_RESOLUTION_COMBO, IDC_REFRESH_RATE_COMBO})
            EXPECT_TRUE(Enabled(id)) << "box " << id;
        EXPECT_FALSE(dialog->settings.isWindowed);
        EXPECT_TRUE(SameMode(dialog->settings.fullscreenDisplayMode, c.chosen));
        ASSERT_NE(dialog->settings.fullscreenDeviceCombo, nullptr);
        // A combination belongs to one mode and one adapter format, so the switch must end on a
        // fullscreen combination whose format agrees with the chosen display mode.
        EXPECT_FALSE(dialog->settings.fullscreenDeviceCombo->isWindowed);
        EXPECT_EQ(dialog->settings.fullscreenDeviceCombo->adapterFormat, c.chosen.Format);
        // The windowed group is kept as it was.
        EXPECT_TRUE(SameMode(dialog->settings.windowedDisplayMode, shell.devSettings.windowedDisplayMode));
        // Comparing the pointers is enough here, because the copy and the shell's record point
        // into the same enumeration.
        EXPECT_EQ(dialog->settings.windowedDeviceCombo, shell.devSettings.windowedDeviceCombo);
    }
}

TEST_F(SettingsDialogTest, ChoosingASizeListsItsRatesAndStoresTheChoice) {
    Open();
    UserClicks(IDC_FULLSCREEN_RADIO);
    UserSelects(IDC_RESOLUTION_COMBO, "640 by 480");
    // Picking a size refills the rates and nothing else. The back buffer box and those below it
    // depend on the format, not on the size, so their handlers must stay out of the trace.
    EXPECT_THAT(dialog->trace, ElementsAre(IDC_RESOLUTION_COMBO, IDC_REFRESH_RATE_COMBO));
    EXPECT_THAT(Texts(IDC_REFRESH_RATE_COMBO), ElementsAre("60 Hz", "75 Hz"));
    UserSelects(IDC_REFRESH_RATE_COMBO, "75 Hz");
    // The rate handler completes the mode that the size handler began: 640 by 480 was stored by
    // the previous step, 75 Hz by this one.
    EXPECT_TRUE(SameMode(dialog->settings.fullscreenDisplayMode, Mode(640, 480, 75, D3DFMT_X8R8G8B8)));
    // A fullscreen choice survives a switch back to Windowed.
    UserClicks(IDC_WINDOWED_RADIO);
    // Only the mode flag changes back. The fullscreen group keeps 640 by 480 at 75 Hz, ready for
    // the next switch.
    EXPECT_TRUE(dialog->settings.isWindowed);
    EXPECT_TRUE(SameMode(dialog->settings.fullscreenDisplayMode, Mode(640, 480, 75, D3DFMT_X8R8G8B8)));
}

// Types that cannot be combined with the chosen depth format are taken out of the type box, and
// the current choice is kept if it is still there. Otherwise the first remaining type is selected,
// and the quality list shrinks with it: leaving 4 samples at level 2 for no multisampling, which
// has one level, ends at level 0.
TEST_F(SettingsDialogTest, DepthStencilFormatRemovesItsConflictingMultisampleTypes) {
    const struct {
        const char* what;
        const char* type;
        const char* quality;
        const char* depth;
        std::vector<std::string> types;
        const char* selectedType;
        std::vector<std::string> qualities;
        const char* selectedQuality;
        D3DMULTISAMPLE_TYPE msType;
        DWORD msQuality;
    } cases[] = {
        {"no conflict: the choice stays",
         "D3DMULTISAMPLE_4_SAMPLES",
         "2",
         "D3DFMT_D16",
         {"D3DMULTISAMPLE_NONE", "D3DMULTISAMPLE_2_SAMPLES", "D3DMULTISAMPLE_4_SAMPLES"},
         "D3DMULTISAMPLE_4_SAMPLES",
         {"0", "1", "2"},
         "2",
         D3DMULTISAMPLE_4_SAMPLES,
         2},
        {"the chosen type conflicts: the first remaining type, level 0",
         "D3DMULTISAMPLE_4_SAMPLES",
         "2",
         "D3DFMT_D24S8",
         {"D3DMULTISAMPLE_NONE", "D3DMULTISAMPLE_2_SAMPLES"},
         "D3DMULTISAMPLE_NONE",
         {"0"},
         "0",
         D3DMULTISAMPLE_NONE,
         0},
        {"another type conflicts: the choice stays",
         "D3DMULTISAMPLE_2_SAMPLES",
         "1",
         "D3DFMT_D24S8",
         {"D3DMULTISAMPLE_NONE", "D3DMULTISAMPLE_2_SAMPLES"},
         "D3DMULTISAMPLE_2_SAMPLES",
         {"0", "1"},
         "1",
         D3DMULTISAMPLE_2_SAMPLES,
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Open();
        // D16 has no conflicts, so starting from it makes 4 samples available to pick. With D24S8
        // selected that item would be missing and the next step would fail.
        UserSelects(IDC_DEPTH_STENCIL_FORMAT_COMBO, "D3DFMT_D16");
        UserSelects(IDC_MULTISAMPLE_TYPE_COMBO, c.type);
        UserSelects(IDC_MULTISAMPLE_QUALITY_COMBO, c.quality);
        // The step under test. In the first case it picks D16 a second time; the notification is
        // sent all the same, so the handler runs and must leave the choice alone.
        UserSelects(IDC_DEPTH_STENCIL_FORMAT_COMBO, c.depth);

        EXPECT_THAT(Texts(IDC_MULTISAMPLE_TYPE_COMBO), ElementsAreArray(c.types));
        EXPECT_EQ(Selected(IDC_MULTISAMPLE_TYPE_COMBO), c.selectedType);
        EXPECT_THAT(Texts(IDC_MULTISAMPLE_QUALITY_COMBO), ElementsAreArray(c.qualities));
        EXPECT_EQ(Selected(IDC_MULTISAMPLE_QUALITY_COMBO), c.selectedQuality);
        // The cases use only two depth formats, so one comparison is enough to turn the text back
        // into the expected value.
        EXPECT_EQ(dialog->settings.windowedDepthStencilFormat,
                  std::string(c.depth) == "D3DFMT_D16" ? D3DFMT_D16 : D3DFMT_D24S8);
        // The copy is checked besides the boxes, because the new selection reaches it only when
        // the handlers of the type and quality boxes run.
        EXPECT_EQ(dialog->settings.windowedMSType, c.msType);
        EXPECT_EQ(dialog->settings.windowedMSQuality, c.msQuality);
    }
}

// Levels count from 0, so a level fits when it is less than the new type's count. Going from 4
// samples to 2 samples, with two levels, keeps level 1 (1 < 2) but resets level 2 (2 is not below
// 2) to 0. Without multisampling there is one level, so 2 becomes 0 as well.
TEST_F(SettingsDialogTest, QualityIsKeptOnlyWhenBelowTheNewTypesLevelCount) {
    const struct {
        const char* quality;
        const char* newType;
        std::vector<std::string> qualities;
        DWORD kept;
    } cases[] = {
        {"1", "D3DMULTISAMPLE_2_SAMPLES", {"0", "1"}, 1},
        {"2", "D3DMULTISAMPLE_2_SAMPLES", {"0", "1"}, 0},
        {"2", "D3DMULTISAMPLE_NONE", {"0"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.quality) + " then " + c.newType);
        Open();
        // Under D16 the 4-sample type with its three levels is on offer, which is what makes level
        // 2 reachable.
        UserSelects(IDC_DEPTH_STENCIL_FORMAT_COMBO, "D3DFMT_D16");
        UserSelects(IDC_MULTISAMPLE_TYPE_COMBO, "D3DMULTISAMPLE_4_SAMPLES");
        UserSelects(IDC_MULTISAMPLE_QUALITY_COMBO, c.quality);
        UserSelects(IDC_MULTISAMPLE_TYPE_COMBO, c.newType);
        // The trace covers the last selection only. Changing the type refills the quality box and
        // must not start any other handler.
        EXPECT_THAT(dialog->trace, ElementsAre(IDC_MULTISAMPLE_TYPE_COMBO, IDC_MULTISAMPLE_QUALITY_COMBO));
        EXPECT_THAT(Texts(IDC_MULTISAMPLE_QUALITY_COMBO), ElementsAreArray(c.qualities));
        EXPECT_EQ(dialog->settings.windowedMSQuality, c.kept);
    }
}

// A radio is enabled only if the selected device has a combination for that mode, and the one
// checked must be an enabled one.
TEST_F(SettingsDialogTest, ModeRadiosFollowTheCombinationsTheDeviceHas) {
    const struct {
        const char* what;
        bool windowedOnly;
        bool fullscreenOnly;
        bool windowedEnabled;
        bool fullscreenEnabled;
        int checked;
    } cases[] = {
        {"both kinds", false, false, true, true, IDC_WINDOWED_RADIO},
        {"windowed combinations only", true, false, true, false, IDC_WINDOWED_RADIO},
        {"fullscreen combinations only", false, true, false, true, IDC_FULLSCREEN_RADIO},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The flags limit which combinations the enumeration collects, so it has to run again
        // after they are set. The startup choice follows from what remains: with fullscreen
        // combinations only, the record itself starts out fullscreen.
        shell.devEnum.windowedOnly = c.windowedOnly;
        shell.devEnum.fullscreenOnly = c.fullscreenOnly;
        Enumerate();
        Open();
        EXPECT_EQ(Enabled(IDC_WINDOWED_RADIO), c.windowedEnabled);
        EXPECT_EQ(Enabled(IDC_FULLSCREEN_RADIO), c.fullscreenEnabled);
        EXPECT_TRUE(Checked(c.checked));
        // The radio and the copy must tell the same story, or OK would return a mode other than
        // the one shown.
        EXPECT_EQ(dialog->settings.isWindowed, c.checked == IDC_WINDOWED_RADIO);
    }
}

// Alpha starts on its HAL device, so Beta, which has one too, preselects it and not merely any
// device. The new adapter then has to reach the combination as well as the adapter field.
TEST_F(SettingsDialogTest, ChoosingAnAdapterRefillsTheDevicesAndKeepsTheDeviceType) {
    Open();
    EXPECT_THAT(Texts(IDC_ADAPTER_COMBO), ElementsAre("Alpha adapter", "Beta adapter"));
    // The item data is the enumerated entry itself, and the adapter handler stores that pointer in
    // the copy, as the check after the selection confirms.
    EXPECT_EQ(Data(IDC_ADAPTER_COMBO, 1), (LPARAM)Adapter(1));
    UserSelects(IDC_ADAPTER_COMBO, "Beta adapter");
    EXPECT_THAT(Texts(IDC_DEVICE_COMBO), ElementsAre("D3DDEVTYPE_HAL", "D3DDEVTYPE_REF"));
    EXPECT_EQ(Selected(IDC_DEVICE_COMBO), "D3DDEVTYPE_HAL");
    EXPECT_EQ(dialog->settings.windowedAdapter, Adapter(1));
    ASSERT_NE(dialog->settings.windowedDeviceCombo, nullptr);
    EXPECT_EQ(dialog->settings.windowedDeviceCombo->adapterOrdinal, 1u);
    EXPECT_EQ(dialog->settings.windowedDeviceCombo->devType, D3DDEVTYPE_HAL);
    // The reference device of that adapter has no fullscreen combination.
    UserSelects(IDC_DEVICE_COMBO, "D3DDEVTYPE_REF");
    // Beta's HAL device allows fullscreen, so the radio turns disabled through the change of
    // device alone, with the adapter left as it is.
    EXPECT_FALSE(Enabled(IDC_FULLSCREEN_RADIO));
    EXPECT_EQ(dialog->settings.windowedDeviceCombo->devType, D3DDEVTYPE_REF);
}

TEST_F(SettingsDialogTest, FullscreenChoiceOnADeviceWithoutFullscreenFallsBackToWindowed) {
    Open();
    UserClicks(IDC_FULLSCREEN_RADIO);
    UserSelects(IDC_ADAPTER_COMBO, "Beta adapter");
    // Beta's HAL device still supports fullscreen, so the mode must have survived the change of
    // adapter. If it had already dropped to windowed here, the next step would not exercise the
    // fallback.
    ASSERT_FALSE(dialog->settings.isWindowed);
    UserSelects(IDC_DEVICE_COMBO, "D3DDEVTYPE_REF");
    // The disabled Fullscreen radio is never the one set.
    EXPECT_TRUE(Checked(IDC_WINDOWED_RADIO));
    EXPECT_FALSE(Checked(IDC_FULLSCREEN_RADIO));
    EXPECT_TRUE(dialog->settings.isWindowed);
    ASSERT_NE(dialog->settings.windowedDeviceCombo, nullptr);
    // The fallback has to bring the windowed group up to date, not just the flag: its combination
    // must belong to the reference device now selected and no longer to the HAL device.
    EXPECT_EQ(dialog->settings.windowedDeviceCombo->devType, D3DDEVTYPE_REF);
    EXPECT_TRUE(dialog->settings.windowedDeviceCombo->isWindowed);
}

// X8R8G8B8 works only windowed and R5G6B5 only fullscreen, yet the format box lists both in
// fullscreen mode. Selecting the first therefore leads to a format without a usable combination,
// which is the state examined here.
TEST_F(SettingsDialogTest, AFormatWithoutFullscreenCombinationsLeavesTheLowerBoxesAlone) {
    d3d.adapters[0].deviceTypes = {
        DeviceTypeRule{
            .adapterFormat = D3DFMT_X8R8G8B8, .backBufferFormat = D3DFMT_X8R8G8B8, .windowed = kWindowedOnly},
        DeviceTypeRule{.adapterFormat = D3DFMT_R5G6B5, .backBufferFormat = D3DFMT_R5G6B5, .windowed = kFullscreenOnly},
    };
    Enumerate();
    // A fullscreen group with no choice in it, as the record reads when nothing was chosen.
    shell.devSettings.fullscreenAdapter = nullptr;
    // With the group cleared, no remembered format can steer the preselection. The zeroed display
    // mode matches none of the offered formats, so the format box falls back to its first item,
    // X8R8G8B8.
    shell.devSettings.fullscreenDevice = nullptr;
    shell.devSettings.fullscreenDeviceCombo = nullptr;
    shell.devSettings.fullscreenDisplayMode = D3DDISPLAYMODE{};
    Open();
    // Taken while still windowed, as the reference for what must remain after the switch. The list
    // must not be empty, since two empty lists would match without showing anything.
    const std::vector<std::string> depthFormats = Texts(IDC_DEPTH_STENCIL_FORMAT_COMBO);
    ASSERT_FALSE(depthFormats.empty());

    UserClicks(IDC_FULLSCREEN_RADIO);
    EXPECT_EQ(Selected(IDC_ADAPTER_FORMAT_COMBO), "D3DFMT_X8R8G8B8");
    EXPECT_THAT(Texts(IDC_BACK_BUFFER_FORMAT_COMBO), IsEmpty());
    // The back buffer box was emptied, and with no selection there it sends no notification. The
    // boxes below therefore keep the items of the windowed combination.
    EXPECT_EQ(Texts(IDC_DEPTH_STENCIL_FORMAT_COMBO), depthFormats);
    EXPECT_EQ(dialog->settings.fullscreenDeviceCombo, nullptr);

    // The stale box still answers, but without a combination there is nothing to refill.
    UserSelects(IDC_DEPTH_STENCIL_FORMAT_COMBO, "D3DFMT_D24S8");
    // The choice goes into the fullscreen group even though that group has no combination yet.
    EXPECT_EQ(dialog->settings.fullscreenDepthStencilFormat, D3DFMT_D24S8);
    // With a combination, this handler would go on to refill the multisample boxes. A single entry
    // in the trace shows that it stopped after storing the format.
    EXPECT_THAT(dialog->trace, ElementsAre(IDC_DEPTH_STENCIL_FORMAT_COMBO));

    // R5G6B5 does have a fullscreen combination, so this choice takes the dialog out of the
    // incomplete state: the back buffer box is filled and the combination is set.
    UserSelects(IDC_ADAPTER_FORMAT_COMBO, "D3DFMT_R5G6B5");
    EXPECT_THAT(Texts(IDC_BACK_BUFFER_FORMAT_COMBO), ElementsAre("D3DFMT_R5G6B5"));
    ASSERT_NE(dialog->settings.fullscreenDeviceCombo, nullptr);
    EXPECT_EQ(dialog->settings.fullscreenDeviceCombo->adapterFormat, D3DFMT_R5G6B5);
    EXPECT_FALSE(dialog->settings.fullscreenDeviceCombo->isWindowed);
}

// The quality box gets the entries 0 up to the level count minus one, so a count of 0 leaves it
// empty.
TEST_F(SettingsDialogTest, QualityBoxOffersOneEntryPerLevel) {
    const struct {
        DWORD levelCount;
        std::vector<std::string> qualities;
        bool qualityHandlerRuns;
        DWORD quality;
    } cases[] = {
        {1, {"0"}, true, 0},
        // An empty box gets no selection: the copy keeps its previous level.
        {0, {}, false, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.levelCount);
        d3d.adapters[0].multiSamples = {MultiSampleRule{.type = D3DMULTISAMPLE_NONE, .qualityLevels = c.levelCount}};
        Enumerate();
        ASSERT_EQ(shell.devSettings.windowedMSType, D3DMULTISAMPLE_NONE);
        // Set after Enumerate, because that makes the startup choice anew. Level 5 lies outside
        // both counts: with one level it is replaced by 0, and with none it stays 5, which makes a
        // skipped handler visible in the copy.
        shell.devSettings.windowedMSQuality = 5;
        Open();
        EXPECT_THAT(Texts(IDC_MULTISAMPLE_TYPE_COMBO), ElementsAre("D3DMULTISAMPLE_NONE"));
        EXPECT_THAT(Texts(IDC_MULTISAMPLE_QUALITY_COMBO), ElementsAreArray(c.qualities));
        // An empty box reports -1, and any other case here selects its first entry.
        EXPECT_EQ(Selection(IDC_MULTISAMPLE_QUALITY_COMBO), c.qualities.empty() ? -1 : 0);
        // The whole first cascade is in the trace, so the search tells whether the quality handler
        // was among those that ran. It is missing exactly when the empty box had no selection to
        // announce.
        bool ran =
            std::find(dialog->trace.begin(), dialog->trace.end(), IDC_MULTISAMPLE_QUALITY_COMBO) != dialog->trace.end();
        EXPECT_EQ(ran, c.qualityHandlerRuns);
        EXPECT_EQ(dialog->settings.windowedMSQuality, c.quality);
    }
}

// A box reacts only to CBN_SELCHANGE. Other notification codes and unknown ids run no handler, but
// the message still counts as handled.
TEST_F(SettingsDialogTest, CommandsRunHandlersOnlyForTheirNotifications) {
    const struct {
        const char* what;
        int id;
        WORD code;
        std::vector<int> trace;
    } cases[] = {
        {"a box's selection change", IDC_VERTEX_PROCESSING_COMBO, CBN_SELCHANGE, {IDC_VERTEX_PROCESSING_COMBO}},
        {"any other notification of a box", IDC_RESOLUTION_COMBO, CBN_DROPDOWN, {}},
        {"a mode radio, whatever the code", IDC_WINDOWED_RADIO, BN_CLICKED, {IDC_WINDOWED_RADIO}},
        {"a control the dialog does not know", 4711, CBN_SELCHANGE, {}},
    };
    Open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dialog->trace.clear();
        // The message goes straight to the dialog object, with no change to any control
        // beforehand, so the trace depends on the id and the code alone. The result is TRUE for
        // every WM_COMMAND in the table, including the unknown control.
        EXPECT_EQ(dialog->OnDialogMessage(hDlg, WM_COMMAND, MAKEWPARAM(c.id, c.code), 0), TRUE);
        // Pumping before the check makes sure that a handler started through a posted notification
        // would show up in the trace too.
        Pump();
        // The windowed radio refills the three fixed boxes, whose posted notifications follow.
        if (c.id == IDC_WINDOWED_RADIO) dialog->trace.resize(1);
        // For the radio only the first entry is compared. Had its handler not run first, that
        // entry would be another id, or a 0 padded in by the resize of an empty trace, and the
        // comparison would fail.
        EXPECT_THAT(dialog->trace, ElementsAreArray(c.trace));
    }
    // FALSE tells the dialog manager to do its default processing, which a message the dialog does
    // not handle needs.
    EXPECT_EQ(dialog->OnDialogMessage(hDlg, WM_PAINT, 0, 0), FALSE);
}

TEST_F(SettingsDialogTest, TheActiveDialogIsTheLastConstructedAndGoesWithIt) {
    {
        // Construction alone registers the dialog; no window is created in this test. The inner
        // block ends the object's life, so the check after it sees what the destructor leaves
        // behind.
        CDeviceSettingsDialog first(&shell.devEnum, &shell.devSettings);
        EXPECT_EQ(CDeviceSettingsDialog::s_pActiveDialog, &first);
    }
    // The static pointer must not outlive the object, since the dialog procedure decides by it
    // whether there is a dialog to pass messages to.
    EXPECT_EQ(CDeviceSettingsDialog::s_pActiveDialog, nullptr);
    // With no dialog object, the procedure leaves every message to the default.
    EXPECT_EQ(CDeviceSettingsDialog::SettingsDialogProc(nullptr, WM_INITDIALOG, 0, 0), FALSE);
}

}  // namespace

// The shell's spine: pause counting, the per-frame step, start-up failures,
// the shutdown sequence on WM_CLOSE and the message loop.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "recording_shell.h"

namespace {

using ::testing::ElementsAre;

using PauseTest = ShellEnvironmentTest;

// Checks the shell by running it against a fake device and a fake Direct3D object that write to
// the same log as the shell's own hooks, so the order of steps can be compared as well as the
// results. Message boxes are collected in boxes. A new shell starts with one pause, so a test that
// wants frames calls SetPaused(FALSE) once and sleeps briefly to let the clock move. The fakes are
// locals declared after the shell and are destroyed before it, so tests that put one in the shell
// take the pointer out again or let the shutdown clear it.
TEST_F(PauseTest, NewShellIsPausedAndRendersNothing) {
    RecordingShell shell(log);
    EXPECT_EQ(nPauseCount, 1);
    EXPECT_FALSE(shell.bRendering);
    EXPECT_EQ(g_pShell, &shell);
}

// The count runs 1, 0, 1, 2, 1, 0, and rendering is on only at 0.
TEST_F(PauseTest, NestedPausesStopTheClockOnceAndRestartItOnTheLastResume) {
    RecordingShell shell(log);
    shell.SetPaused(FALSE);
    EXPECT_TRUE(shell.bRendering);

    shell.SetPaused(TRUE);  // a menu opened...
    shell.SetPaused(TRUE);  // ...while moving the window
    EXPECT_EQ(nPauseCount, 2);
    // A stopped clock returns the same reading each time, so the exact float comparison below
    // holds; the sleep would expose a clock that still ran.
    float frozen = AppTimer(ReadAppTime);
    Sleep(3);
    shell.SetPaused(FALSE);
    EXPECT_FALSE(shell.bRendering);
    EXPECT_EQ(AppTimer(ReadAppTime), frozen);  // still stopped after the inner resume

    shell.SetPaused(FALSE);
    EXPECT_TRUE(shell.bRendering);
    Sleep(3);
    // The sleep before this makes a strict comparison possible once the clock runs again.
    EXPECT_GT(AppTimer(ReadAppTime), frozen);
}

// The count goes from 1 to 0 and then to -1. Rendering needs exactly 0, so the extra resume turns
// it off although the clock runs on.
TEST_F(PauseTest, ResumeWithoutPauseStopsRenderingButNotTheClock) {
    RecordingShell shell(log);
    shell.SetPaused(FALSE);
    shell.SetPaused(FALSE);
    EXPECT_EQ(nPauseCount, -1);
    EXPECT_FALSE(shell.bRendering);
    float before = AppTimer(ReadAppTime);
    Sleep(3);
    EXPECT_GT(AppTimer(ReadAppTime), before);

    // One pause balances the extra resume: the count goes from -1 back to 0 and rendering returns.
    shell.SetPaused(TRUE);
    EXPECT_EQ(nPauseCount, 0);
    EXPECT_TRUE(shell.bRendering);
}

using StepFrameTest = ShellEnvironmentTest;

TEST_F(StepFrameTest, RunsTheHooksInOrderThenPresents) {
    RecordingShell shell(log);
    FakeDevice device(&log);
    shell.pDevice = &device;
    shell.SetPaused(FALSE);
    // Without some elapsed time StepFrame would skip the frame and the log would stay empty.
    Sleep(2);
    ASSERT_EQ(shell.StepFrame(), S_OK);
    // The statistics are updated before Present, so they are part of the picture that is shown.
    EXPECT_THAT(log, ElementsAre("UpdateFrame", "RenderFrame", "UpdateFrameStats", "Present"));
    EXPECT_GT(shell.fFrameDelta, 0.0f);
    EXPECT_GT(shell.fAppTime, 0.0f);
    // The device is destroyed before the shell, which must not be left pointing at it.
    shell.pDevice = nullptr;
}

TEST_F(StepFrameTest, SkipsTheFrameWhenElapsedTimeIsExactlyZero) {
    RecordingShell shell(log);
    shell.SetPaused(FALSE);
    shell.SetPaused(TRUE);  // the clock is stopped now, so elapsed time reads exactly 0
    FakeDevice device(&log);
    shell.pDevice = &device;
    // A marker value: if the skipped frame wrote the time, 12.5 would be gone.
    shell.fAppTime = 12.5f;
    // A skipped frame counts as success, so the message loop does not take it for a failure.
    EXPECT_EQ(shell.StepFrame(), S_OK);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(shell.fAppTime, 12.5f);
    shell.pDevice = nullptr;
}

// A failing update ends the frame before RenderFrame, and a failing render ends it before the
// statistics and Present. The hook's own status comes back unchanged.
TEST_F(StepFrameTest, AFailingHookEndsTheFrameWithItsStatus) {
    struct Case {
        bool failUpdate;
        std::vector<std::string> expected;
    } cases[] = {
        {true, {"UpdateFrame"}},
        {false, {"UpdateFrame", "RenderFrame"}},
    };
    for (const Case& c : cases) {
        log.clear();
        // The pause count is global and outlives the shell of each pass, so it is put back to 0
        // before the next shell is made.
        nPauseCount = 0;
        RecordingShell shell(log);
        FakeDevice device(&log);
        shell.pDevice = &device;
        (c.failUpdate ? shell.updateResult : shell.renderResult) = D3DERR_INVALIDCALL;
        shell.SetPaused(FALSE);
        Sleep(2);
        EXPECT_EQ(shell.StepFrame(), D3DERR_INVALIDCALL);
        // The whole log is compared, which also shows that nothing ran after the failing hook.
        EXPECT_EQ(log, c.expected);
        shell.pDevice = nullptr;
    }
}

TEST_F(StepFrameTest, LostDeviceDrawsNothingUntilItIsUsableAgain) {
    RecordingShell shell(log);
    FakeDevice device(&log);
    shell.pDevice = &device;
    shell.bLostDevice = TRUE;
    // The answers are used up in order, one per frame: still lost at first, usable on the second.
    device.cooperativeLevels = {D3DERR_DEVICELOST, S_OK};
    shell.SetPaused(FALSE);
    Sleep(2);

    // Waiting for a lost device is not an error, so the loop goes on calling.
    EXPECT_EQ(shell.StepFrame(), S_OK);
    EXPECT_THAT(log, ElementsAre("TestCooperativeLevel"));
    EXPECT_TRUE(shell.bLostDevice);

    log.clear();
    // Once the device is usable again the same call clears the flag and goes on to draw a full
    // frame.
    EXPECT_EQ(shell.StepFrame(), S_OK);
    EXPECT_FALSE(shell.bLostDevice);
    EXPECT_THAT(log, ElementsAre("TestCooperativeLevel", "UpdateFrame", "RenderFrame", "UpdateFrameStats", "Present"));
    shell.pDevice = nullptr;
}

TEST_F(StepFrameTest, ResettableDeviceFollowsTheDesktopFormatAndDrawsNothing) {
    RecordingShell shell(log);
    FakeDevice device(&log);
    FakeDirect3D d3d(&log);
    // The desktop format differs from the back buffer format set below, so the later comparison
    // can tell that it was taken over.
    d3d.desktopMode = {1280, 1024, 75, D3DFMT_R5G6B5};
    AdapterEntry adapter{};
    // An ordinal other than 0 shows that the adapter asked about comes from the settings; the log
    // entry must end in (2).
    adapter.adapterOrdinal = 2;
    shell.devSettings.isWindowed = TRUE;
    shell.devSettings.windowedAdapter = &adapter;
    shell.pDirect3D = &d3d;
    shell.pDevice = &device;
    shell.bLostDevice = TRUE;
    shell.presentParams.BackBufferFormat = D3DFMT_X8R8G8B8;
    device.cooperativeLevels = {D3DERR_DEVICENOTRESET};
    shell.SetPaused(FALSE);
    Sleep(2);

    HRESULT hr = shell.StepFrame();
    // Runs the reset a second time to get the expected status. Neither run adds a log entry, so
    // the check below still sees only two.
    EXPECT_EQ(hr, shell.ResetDevice());  // the frame's status is the reset's
    EXPECT_THAT(log, ElementsAre("TestCooperativeLevel", "d3d.GetAdapterDisplayMode(2)"));
    EXPECT_EQ(shell.presentParams.BackBufferFormat, D3DFMT_R5G6B5);
    // The desktop mode is also kept in the windowed settings, not just its format in the present
    // parameters.
    EXPECT_EQ(shell.devSettings.windowedDisplayMode.Width, 1280u);
    shell.pDevice = nullptr;
    shell.pDirect3D = nullptr;
}

TEST_F(StepFrameTest, CooperativeLevelFailureOtherThanLostIsReturned) {
    RecordingShell shell(log);
    FakeDevice device(&log);
    shell.pDevice = &device;
    shell.bLostDevice = TRUE;
    device.cooperativeLevels = {D3DERR_DRIVERINTERNALERROR};
    // No resume or sleep is needed here, because the status comes from the cooperative level check
    // before a hook runs.
    EXPECT_EQ(shell.StepFrame(), D3DERR_DRIVERINTERNALERROR);
    EXPECT_THAT(log, ElementsAre("TestCooperativeLevel"));
    shell.pDevice = nullptr;
}

// StepFrame returns S_OK in all three cases. Only D3DERR_DEVICELOST sets the flag, which makes the
// next frame begin with the cooperative level check.
TEST_F(StepFrameTest, PresentReportingALostDeviceMarksItLostAndOtherFailuresAreIgnored) {
    struct Case {
        HRESULT present;
        bool lost;
    } cases[] = {{D3DERR_DEVICELOST, true}, {E_FAIL, false}, {D3DERR_INVALIDCALL, false}};
    for (const Case& c : cases) {
        nPauseCount = 0;
        RecordingShell shell(log);
        FakeDevice device(&log);
        device.presentResult = c.present;
        shell.pDevice = &device;
        shell.SetPaused(FALSE);
        Sleep(2);
        EXPECT_EQ(shell.StepFrame(), S_OK);
        EXPECT_EQ(shell.bLostDevice, c.lost);
        shell.pDevice = nullptr;
    }
}

using CreateTest = ShellEnvironmentTest;

TEST_F(CreateTest, NoDirect3DObjectIsAFatalMessageBeforeAnyWindow) {
    RecordingShell shell(log);
    EXPECT_EQ(shell.Create(GetModuleHandleA(NULL)), SHELLERR_NO_DIRECT3D);
    // One call only: the failure is reported at once and not tried again.
    EXPECT_EQ(g_nDirect3DCreateCalls, 1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "D3D9 Application");
    // rfind with position 0 can match only at the very start, so this is a test of the opening
    // words.
    EXPECT_EQ(boxes[0].text.rfind("Could not initialize Direct3D. You may\nwant to check", 0), 0u);
    EXPECT_NE(boxes[0].text.find("the installed DirectX DLLs.\n\nThis sample will now exit."), std::string::npos);
    EXPECT_EQ(boxes[0].type, (UINT)MB_ICONERROR);
    EXPECT_EQ(shell.hMainWnd, nullptr);
    EXPECT_FALSE(shell.bRendering);
    EXPECT_TRUE(log.empty());  // no hook ran, no WM_CLOSE was sent
}

TEST_F(CreateTest, NoUsableDeviceReleasesDirect3DAndClosesTheWindowThroughTheFatalReport) {
    FakeDirect3D d3d(&log);  // no adapters: the enumeration is empty
    g_pFakeDirect3D = &d3d;
    RecordingShell shell(log);
    EXPECT_EQ(shell.Create(GetModuleHandleA(NULL)), SHELLERR_NO_COMPATIBLE_DEVICE);
    // The failed start gives back its one reference, and the shell's pointer is cleared with it.
    EXPECT_EQ(d3d.refs, 0u);
    EXPECT_EQ(shell.pDirect3D, nullptr);
    // Direct3D goes first, then the fatal report's WM_CLOSE runs the shutdown.
    EXPECT_THAT(log, ElementsAre("d3d.GetAdapterDisplayMode(0)", "d3d.Release", "ShutdownScene", "WM_DESTROY"));
    ASSERT_EQ(boxes.size(), 1u);
    // A fatal text is the status text, a blank line and the exit sentence.
    EXPECT_EQ(boxes[0].text, "Could not find any compatible Direct3D\ndevices.\n\nThis sample will now exit.");
    EXPECT_EQ(shell.hMainWnd, nullptr);
    MSG msg;
    // The shutdown posts a quit message to this thread. Taking it out also keeps it from ending
    // the message loop of a later test.
    ASSERT_TRUE(PeekMessageA(&msg, NULL, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 0u);
}

// After the first fatal box the second failing Create and a plain warning are both silent, yet
// ReportError still returns the status it was given.
TEST_F(CreateTest, OnlyTheFirstFatalMessageIsShown) {
    RecordingShell shell(log);
    shell.Create(GetModuleHandleA(NULL));
    shell.Create(GetModuleHandleA(NULL));
    EXPECT_EQ(shell.ReportError(E_OUTOFMEMORY, WarnOnly), E_OUTOFMEMORY);
    EXPECT_EQ(boxes.size(), 1u);
}

using ReportErrorTest = ShellEnvironmentTest;

TEST_F(ReportErrorTest, TextIsChosenByStatus) {
    struct Case {
        HRESULT status;
        const char* text;
    } cases[] = {
        {SHELLERR_NO_COMPATIBLE_DEVICE, "Could not find any compatible Direct3D\ndevices."},
        {SHELLERR_LEFTOVER_REFERENCES,
         "A D3D object has a non-zero reference\ncount (meaning things were not properly\ncleaned up)."},
        {SHELLERR_RESET_FAILED, "Could not reset the Direct3D device."},
        {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), "Could not load required media."},
        {E_OUTOFMEMORY, "Not enough memory."},
        {D3DERR_OUTOFVIDEOMEMORY, "Not enough video memory."},
        {E_FAIL, "Generic application error. Enable\ndebug output for detailed information."},
    };
    RecordingShell shell(log);
    for (const Case& c : cases) {
        // Emptied for each case so that boxes[0] belongs to the status being checked.
        boxes.clear();
        // The status comes back unchanged, so a caller can report and return it in one expression.
        EXPECT_EQ(shell.ReportError(c.status, WarnOnly), c.status);
        ASSERT_EQ(boxes.size(), 1u);
        // Compared in full: a warning gets no sentence added after its text.
        EXPECT_EQ(boxes[0].text, c.text);
        EXPECT_EQ(boxes[0].type, (UINT)MB_ICONWARNING);
    }
}

TEST_F(ReportErrorTest, ReferenceFallbackAddsItsSuffixAndGoesOn) {
    RecordingShell shell(log);
    // The caption follows pszTitle; a shell whose title is not set shows "D3D9 Application".
    shell.pszTitle = "main";
    shell.ReportError(E_FAIL, FellBackToReference);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "main");
    EXPECT_NE(boxes[0].text.find("information.\n\nSwitching to the reference rasterizer,\na software device"),
              std::string::npos);
    // The fallback does not count as fatal, so later messages would still be shown.
    EXPECT_FALSE(bFatalShown);
}

TEST_F(ReportErrorTest, FatalWithAWindowClosesItAndSilencesWhatFollows) {
    RecordingShell shell(log);
    shell.CreateMainWindow(GetModuleHandleA(NULL));
    // Kept in a local because the shutdown clears hMainWnd and the handle is needed for IsWindow
    // below.
    HWND hWnd = shell.hMainWnd;
    ASSERT_NE(hWnd, nullptr);
    EXPECT_EQ(shell.ReportError(SHELLERR_RESET_FAILED, Fatal), SHELLERR_RESET_FAILED);
    // The window is closed inside ReportError, so the whole shutdown is in the log by the time it
    // returns.
    EXPECT_THAT(log, ElementsAre("ShutdownScene", "WM_DESTROY"));
    EXPECT_FALSE(IsWindow(hWnd));
    // Neither a second fatal report nor a warning adds a box after the first fatal one.
    shell.ReportError(SHELLERR_RESET_FAILED, Fatal);
    shell.ReportError(E_FAIL, WarnOnly);
    EXPECT_EQ(boxes.size(), 1u);
}

using ShutdownTest = ShellEnvironmentTest;

TEST_F(ShutdownTest, CloseReleasesEverythingInOrderAndQuitsWithZero) {
    RecordingShell shell(log);
    FakeDevice device(&log);
    FakeDirect3D d3d(&log);
    shell.CreateMainWindow(GetModuleHandleA(NULL));
    HWND hWnd = shell.hMainWnd;
    shell.pDevice = &device;
    shell.pDirect3D = &d3d;
    // Both flags are set by hand to stand for a finished start-up, so both release hooks are owed.
    shell.bResourcesCreated = TRUE;
    shell.bResourcesRestored = TRUE;

    EXPECT_EQ(SendMessageA(hWnd, WM_CLOSE, 0, 0), 0);
    // Resources go before the device that made them, the device before Direct3D, and the window
    // last.
    EXPECT_THAT(log, ElementsAre("InvalidateDeviceResources", "DestroyDeviceResources", "device.Release", "d3d.Release",
                                 "ShutdownScene", "WM_DESTROY"));
    EXPECT_EQ(device.refs, 0u);
    EXPECT_EQ(d3d.refs, 0u);
    EXPECT_EQ(shell.pDevice, nullptr);
    EXPECT_EQ(shell.pDirect3D, nullptr);
    EXPECT_EQ(shell.hMainWnd, nullptr);
    // Cleared flags mean that the release hooks are no longer owed.
    EXPECT_FALSE(shell.bResourcesCreated || shell.bResourcesRestored);
    EXPECT_FALSE(IsWindow(hWnd));

    MSG msg;
    // The peek has no filter, and WM_QUIT is handed out only when no posted message is waiting, so
    // getting it first shows that the queue held none.
    ASSERT_TRUE(PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, (UINT)WM_QUIT);
    EXPECT_EQ(msg.wParam, 0u);
}

TEST_F(ShutdownTest, OnlyTheReleaseHooksThatAreOwedRun) {
    RecordingShell shell(log);
    FakeDevice device(&log);
    shell.CreateMainWindow(GetModuleHandleA(NULL));
    shell.pDevice = &device;
    // bResourcesRestored stays FALSE and pDirect3D null, so neither InvalidateDeviceResources nor
    // a Direct3D release may appear in the log.
    shell.bResourcesCreated = TRUE;  // restore failed earlier: nothing to invalidate
    SendMessageA(shell.hMainWnd, WM_CLOSE, 0, 0);
    EXPECT_THAT(log, ElementsAre("DestroyDeviceResources", "device.Release", "ShutdownScene", "WM_DESTROY"));
}

TEST_F(ShutdownTest, DeviceWithLeftoverReferencesIsReportedAndReleasedOnce) {
    RecordingShell shell(log);
    FakeDevice device(&log);
    device.refs = 2;  // somebody else still holds it
    shell.CreateMainWindow(GetModuleHandleA(NULL));
    shell.pDevice = &device;
    SendMessageA(shell.hMainWnd, WM_CLOSE, 0, 0);
    // One release takes the count from 2 to 1. The shell does not go on releasing a reference that
    // belongs to somebody else.
    EXPECT_EQ(device.refs, 1u);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.rfind("A D3D object has a non-zero reference", 0), 0u);
    // The report is made in the middle of the shutdown and must not start a second one, so the
    // window is destroyed once.
    EXPECT_EQ(std::count(log.begin(), log.end(), "WM_DESTROY"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "device.Release"), 1);
}

using RunTest = ShellEnvironmentTest;

TEST_F(RunTest, QuitEndsTheLoopWithItsCodeAfterThePostedMessages) {
    RecordingShell shell(log);  // paused, so the loop waits for messages
    shell.CreateMainWindow(GetModuleHandleA(NULL));
    PostMessageA(shell.hMainWnd, WM_USER + 1, 0, 0);
    PostMessageA(shell.hMainWnd, WM_USER + 2, 0, 0);
    // WM_QUIT is delivered only after the messages already posted, so both user messages are
    // handled before Run returns 7.
    PostQuitMessage(7);
    EXPECT_EQ(shell.Run(), 7);
    EXPECT_THAT(log, ElementsAre("WM_USER+1", "WM_USER+2"));
    // The loop ended without a WM_CLOSE, so the window still exists and is destroyed here.
    DestroyWindow(shell.hMainWnd);
}

// Covers the path from a failing hook to the end of the program: the frame's error makes the loop
// close the window, and the shutdown's quit message ends Run.
TEST_F(RunTest, IdleLoopStepsFramesAndAFailingFrameClosesTheWindow) {
    RecordingShell shell(log);
    FakeDevice device(&log);
    FakeDirect3D d3d(&log);
    shell.CreateMainWindow(GetModuleHandleA(NULL));
    shell.pDevice = &device;
    shell.pDirect3D = &d3d;
    shell.bResourcesCreated = TRUE;
    shell.bResourcesRestored = TRUE;
    // Three updates succeed and the fourth fails, which gives exactly three calls to Present.
    shell.failUpdateAfter = 3;
    // Frames whose clock reading equals the last one are skipped; keep them apart.
    device.onPresent = [] { Sleep(1); };
    shell.SetPaused(FALSE);

    // The exit code is that of the normal shutdown; the frame's error status is not passed on.
    EXPECT_EQ(shell.Run(), 0);
    EXPECT_EQ(std::count(log.begin(), log.end(), "Present"), 3);
    EXPECT_TRUE(boxes.empty());  // a failing frame closes without a message
    // The last seven entries are the failing update and the six shutdown steps. The three full
    // frames before them wrote four entries each, so the log is long enough for this range.
    std::vector<std::string> tail(log.end() - 7, log.end());
    EXPECT_THAT(tail, ElementsAre("UpdateFrame", "InvalidateDeviceResources", "DestroyDeviceResources",
                                  "device.Release", "d3d.Release", "ShutdownScene", "WM_DESTROY"));
}

}  // namespace

// The latch of fatal reports: after the first fatal message nothing more is
// shown and the window is not asked to close again, whatever the kind.
#include <gtest/gtest.h>

#include "recording_shell.h"

namespace {

// Keeps its window through WM_CLOSE, so that a second close request shows.
class CloseCountingShell : public RecordingShell {
public:
    using RecordingShell::RecordingShell;
    int closeRequests = 0;

    LRESULT HandleMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_CLOSE) {
            ++closeRequests;
            return 0;
        }
        return RecordingShell::HandleMessage(hWnd, message, wParam, lParam);
    }
};

using ErrorLatchTest = ShellEnvironmentTest;

TEST_F(ErrorLatchTest, TwoFatalReportsShowOneBoxAndCloseTheWindowOnce) {
    CloseCountingShell shell(log);
    shell.CreateMainWindow(GetModuleHandleA(NULL));
    ASSERT_NE(shell.hMainWnd, nullptr);

    EXPECT_EQ(shell.ReportError(SHELLERR_RESET_FAILED, Fatal), SHELLERR_RESET_FAILED);
    EXPECT_EQ(shell.ReportError(E_FAIL, Fatal), E_FAIL);

    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Could not reset the Direct3D device.\n\nThis sample will now exit.");
    EXPECT_EQ(boxes[0].type, (UINT)MB_ICONERROR);
    EXPECT_EQ(shell.closeRequests, 1);
    DestroyWindow(shell.hMainWnd);
}

TEST_F(ErrorLatchTest, NoKindOfReportShowsAnythingAfterAFatalOne) {
    const ErrorKind kinds[] = {WarnOnly, FellBackToReference, Fatal};
    CloseCountingShell shell(log);
    shell.CreateMainWindow(GetModuleHandleA(NULL));
    ASSERT_NE(shell.hMainWnd, nullptr);
    shell.ReportError(SHELLERR_NO_COMPATIBLE_DEVICE, Fatal);
    ASSERT_EQ(boxes.size(), 1u);

    for (ErrorKind kind : kinds) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(shell.ReportError(E_OUTOFMEMORY, kind), E_OUTOFMEMORY);
        EXPECT_EQ(boxes.size(), 1u);
        EXPECT_TRUE(bFatalShown);
    }
    EXPECT_EQ(shell.closeRequests, 1);
    DestroyWindow(shell.hMainWnd);
}

}  // namespace

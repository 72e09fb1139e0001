// Modal dialogs: DialogBoxParamA returns what EndDialog was given, whether
// it ends during WM_INITDIALOG or on a posted command; posted messages are
// handled in the order posted; the owner is disabled for the run and takes
// no clicks; wrong calls fail with the platform's errors.
#include "dialog_fixture.h"

#include "platform/user/resource_table.h"

namespace platform::user::testing {
namespace {

using DialogModalTest = DialogTest;

constexpr int kTemplateId = 300;
constexpr UINT kPrivate = WM_USER + 0x100;  // messages of the program's own

// The smallest template the modal tests need, with a default OK button and a Cancel button. The
// tests mostly drive it by posting the WM_COMMAND a click would send, so the ids matter more than
// the layout, whose numbers are dialog units and not pixels.
TemplateBuilder okCancel() {
    TemplateBuilder builder(DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU, 160, 80, "Modal");
    builder.control(kButton, "OK", IDOK, kChild | BS_DEFPUSHBUTTON | WS_TABSTOP, 20, 50, 50, 14)
        .control(kButton, "Cancel", IDCANCEL, kChild | WS_TABSTOP, 90, 50, 50, 14);
    return builder;
}

// Ends the dialog with the id of any button command.
std::optional<INT_PTR> endOnCommand(HWND hDlg, UINT message, WPARAM wParam, LPARAM) {
    // An empty result means the message was not answered here, so handlers can end with this
    // function as their fallback for whatever they did not deal with themselves.
    if (message != WM_COMMAND) return std::nullopt;
    // The low word of wParam is the control id and the high word the notification code.
    // MAKEWPARAM(IDOK, BN_CLICKED) therefore ends the dialog with IDOK, which is 1.
    EndDialog(hDlg, LOWORD(wParam));
    return TRUE;
}

TEST_F(DialogModalTest, ReturnsTheResultOfEndDialog) {
    registerTemplate(kTemplateId, okCancel().build());
    struct Case {
        const char* what;
        // Chooses between ending before the message loop has handled anything and ending from a
        // message that waits until WM_INITDIALOG has returned.
        bool endInInit;
        INT_PTR expected;
    };
    const Case cases[] = {{"EndDialog in WM_INITDIALOG", true, 42}, {"a posted IDOK", false, IDOK}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The recorded calls pile up across cases, and the check after the run must look only at
        // the dialog of this case.
        calls.clear();
        LPARAM seenInit = 0;
        // The lambda holds references to this iteration's locals. That works because runModal
        // returns only after the dialog has finished, and the next case installs its own handler.
        dialogHandler = [&](HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam) -> std::optional<INT_PTR> {
            if (message == WM_INITDIALOG) {
                seenInit = lParam;
                if (c.endInInit)
                    EndDialog(hDlg, 42);
                else
                    PostMessageA(hDlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
                return TRUE;
            }
            return endOnCommand(hDlg, message, wParam, lParam);
        };
        // The third argument must arrive unchanged as the lParam of WM_INITDIALOG. seenInit starts
        // each case at 0, so a WM_INITDIALOG that never came would fail the next check.
        EXPECT_EQ(runModal(kTemplateId, nullptr, 0x1234), c.expected);
        EXPECT_EQ(seenInit, 0x1234);
        // The dialog is gone once the call returns.
        for (const DialogCall& call : calls) EXPECT_FALSE(IsWindow(call.hDlg));
    }
}

TEST_F(DialogModalTest, AnEndedDialogNeverShows) {
    registerTemplate(kTemplateId, okCancel().build());
    bool everVisible = false;
    dialogHandler = [&](HWND hDlg, UINT message, WPARAM wParam, LPARAM) -> std::optional<INT_PTR> {
        if (message == WM_INITDIALOG) EndDialog(hDlg, 7);
        // WM_SHOWWINDOW is sent for hiding too, with wParam zero, so only a nonzero wParam counts
        // as becoming visible.
        if (message == WM_SHOWWINDOW && wParam) everVisible = true;
        return std::nullopt;
    };
    EXPECT_EQ(runModal(kTemplateId, nullptr), 7);
    EXPECT_FALSE(everVisible);
    // Exactly one display window was destroyed, so ending early still cleans up, and nothing was
    // ever presented for it.
    EXPECT_EQ(fake().destroyed.size(), 1u);
    EXPECT_TRUE(fake().presents.empty());
}

TEST_F(DialogModalTest, PostedMessagesAreHandledInPostOrder) {
    registerTemplate(kTemplateId, okCancel().build());
    std::vector<UINT> handled;
    dialogHandler = [&](HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam) -> std::optional<INT_PTR> {
        if (message == WM_INITDIALOG) {
            // The numbers are deliberately out of order, so a queue that sorted by message value
            // would give 1, 2, 3 instead of 3, 1, 2 and fail.
            for (UINT m : {kPrivate + 3, kPrivate + 1, kPrivate + 2}) PostMessageA(hDlg, m, 0, 0);
            PostMessageA(hDlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            return TRUE;
        }
        // The range also covers kPrivate + 9, so that message would be recorded if it ever reached
        // the handler.
        if (message >= kPrivate && message < kPrivate + 10) {
            handled.push_back(message);
            // A message posted while handling one comes after those already waiting.
            if (message == kPrivate + 3) PostMessageA(hDlg, kPrivate + 9, 0, 0);
            return TRUE;
        }
        if (message == WM_COMMAND) handled.push_back(WM_COMMAND);
        return endOnCommand(hDlg, message, wParam, lParam);
    };
    EXPECT_EQ(runModal(kTemplateId, nullptr), IDOK);
    // While kPrivate + 3 is handled the queue holds +1, +2 and WM_COMMAND, so +9 joins behind
    // them. WM_COMMAND then ends the dialog, which is why +9 is missing here. Seeing it earlier
    // would mean a nested post had jumped the queue.
    EXPECT_EQ(handled, (std::vector<UINT>{kPrivate + 3, kPrivate + 1, kPrivate + 2, WM_COMMAND}));
}

TEST_F(DialogModalTest, TheOwnerIsDisabledForTheRunAndEnabledAfter) {
    registerTemplate(kTemplateId, okCancel().build());
    HWND owner = createWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    HWND child = createWindow(WS_CHILD | WS_VISIBLE, 50, 50, owner);
    // A list and not a single flag, so the comparison below also proves that the state was sampled
    // exactly once.
    std::vector<BOOL> ownerEnabled;
    HWND activeDuring = nullptr;
    dialogHandler = [&](HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam) -> std::optional<INT_PTR> {
        if (message == WM_INITDIALOG) {
            // The owner's state is sampled from a posted message, so it is read while the modal
            // loop runs and not during creation.
            PostMessageA(hDlg, kPrivate, 0, 0);
            return TRUE;
        }
        if (message == kPrivate) {
            ownerEnabled.push_back(IsWindowEnabled(owner));
            activeDuring = GetActiveWindow();
            // A click on the disabled owner reaches nobody.
            display::Event click;
            click.kind = display::EventKind::MouseButtonDown;
            // The event names the owner's own display window, so it is aimed at the owner and not
            // at the dialog in front of it.
            click.window = backendIdOf(owner);
            click.x = 5;
            click.y = 5;
            queueEvent(click);
            PostMessageA(hDlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            return TRUE;
        }
        return endOnCommand(hDlg, message, wParam, lParam);
    };
    // A child of the owner given as the parent: the top-level window is the owner.
    EXPECT_EQ(runModal(kTemplateId, child), IDOK);
    EXPECT_EQ(ownerEnabled, (std::vector<BOOL>{FALSE}));
    // front() on an empty list is undefined, so the test stops here if the dialog procedure was
    // never called.
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(activeDuring, calls.front().hDlg);
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_EQ(GetActiveWindow(), owner);
    // Both message kinds are asked for together, so the result shows two changes of the enabled
    // state and, by its absence, that no button press was delivered to the owner.
    EXPECT_EQ(messagesOf(owner, {WM_ENABLE, WM_LBUTTONDOWN}), (std::vector<UINT>{WM_ENABLE, WM_ENABLE}));
    std::vector<WPARAM> enableStates;
    for (const Recorded& r : log)
        if (r.hwnd == owner && r.message == WM_ENABLE) enableStates.push_back(r.wParam);
    // The wParam of WM_ENABLE is the new state: disabled first, enabled again at the end. Without
    // this check, two messages in the wrong order would pass.
    EXPECT_EQ(enableStates, (std::vector<WPARAM>{FALSE, TRUE}));
}

TEST_F(DialogModalTest, TheOwnerIsActiveWithTheFocusAgainOnceTheDialogEnds) {
    registerTemplate(kTemplateId, okCancel().build());
    HWND owner = createWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    HWND child = createWindow(WS_CHILD | WS_VISIBLE, 50, 50, owner);
    // The focus starts on a child, so that the test can tell a focus given to the owner itself
    // from one put back where it was.
    SetFocus(child);
    HWND dialog = nullptr;
    dialogHandler = [&](HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam) -> std::optional<INT_PTR> {
        if (message == WM_INITDIALOG) {
            dialog = hDlg;
            PostMessageA(hDlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
            return TRUE;
        }
        return endOnCommand(hDlg, message, wParam, lParam);
    };
    // Creating the windows and setting the focus may already have left entries. Both records are
    // emptied so that the counts below cover the run alone.
    fake().activations.clear();
    log.clear();
    EXPECT_EQ(runModal(kTemplateId, owner), IDCANCEL);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(GetActiveWindow(), owner);
    // The focus goes to the owner window, not back to the child that had it before the dialog
    // opened.
    EXPECT_EQ(GetFocus(), owner);
    // The display brought the dialog forward, then the owner back.
    ASSERT_EQ(fake().activations.size(), 2u);
    EXPECT_EQ(fake().activations.back(), backendIdOf(owner));
    // As on the platform: the owner is told it is active, then gets the focus.
    std::vector<std::pair<UINT, WPARAM>> told;
    // For WM_ACTIVATE the low word of wParam is the activation state. For the focus messages
    // wParam is the handle of the other window, which differs from run to run, so 0 is stored in
    // its place. No WM_KILLFOCUS is expected for the owner, because its child held the focus.
    for (const Recorded& r : log)
        if (r.hwnd == owner && (r.message == WM_ACTIVATE || r.message == WM_SETFOCUS || r.message == WM_KILLFOCUS))
            told.emplace_back(r.message, r.message == WM_ACTIVATE ? LOWORD(r.wParam) : 0);
    EXPECT_EQ(told, (std::vector<std::pair<UINT, WPARAM>>{
                        {WM_ACTIVATE, WA_INACTIVE}, {WM_ACTIVATE, WA_ACTIVE}, {WM_SETFOCUS, 0}}));
}

TEST_F(DialogModalTest, ActivationTheDisplayReportsIsNotEchoedBack) {
    HWND first = createWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    HWND second = createWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    // The window created last is the active one, so the focus event for the first window is a real
    // change.
    ASSERT_EQ(GetActiveWindow(), second);
    fake().activations.clear();
    display::Event focus;
    focus.kind = display::EventKind::FocusGained;
    focus.window = backendIdOf(first);
    // This plays the part of the user switching windows on the display, a change the program did
    // not ask for.
    queueEvent(focus);
    MSG msg{};
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    EXPECT_EQ(GetActiveWindow(), first);
    EXPECT_EQ(GetFocus(), first);
    // The display already knows about a change it reported. Sending it back as a request could
    // make the two sides answer each other without end.
    EXPECT_TRUE(fake().activations.empty());
    // The program's own choice is brought forward.
    SetFocus(second);
    // The list was empty just before, so this single entry comes from SetFocus, which also
    // activates the window.
    EXPECT_EQ(fake().activations, (std::vector<display::WindowId>{backendIdOf(second)}));
}

TEST_F(DialogModalTest, TheCloseBoxAsksForCancel) {
    registerTemplate(kTemplateId, okCancel().build());
    dialogHandler = [&](HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam) -> std::optional<INT_PTR> {
        if (message == WM_INITDIALOG) {
            display::Event close;
            close.kind = display::EventKind::CloseRequested;
            close.window = backendIdOf(hDlg);
            // Queued during WM_INITDIALOG, the request waits for the modal loop. The handler has
            // no case for WM_CLOSE, so the dialog can end only if the close turns into a command.
            queueEvent(close);
            return TRUE;
        }
        return endOnCommand(hDlg, message, wParam, lParam);
    };
    EXPECT_EQ(runModal(kTemplateId, nullptr), IDCANCEL);
    // Exactly one command arrives, in the form a click on the Cancel button would have.
    EXPECT_EQ(commands(), (std::vector<std::pair<int, int>>{{IDCANCEL, BN_CLICKED}}));
}

TEST_F(DialogModalTest, AQuitRequestEndsTheRunAndIsPassedOn) {
    registerTemplate(kTemplateId, okCancel().build());
    dialogHandler = [&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<INT_PTR> {
        // EndDialog is never called here, so WM_QUIT alone has to end the run.
        if (message == WM_INITDIALOG) PostQuitMessage(3);
        return std::nullopt;
    };
    runModal(kTemplateId, nullptr);
    MSG msg{};
    // The modal loop takes WM_QUIT out of the queue to stop, so it has to post it again with the
    // same exit code. Otherwise the program's outer loop would never learn that it should finish.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(msg.wParam, 3u);
}

TEST_F(DialogModalTest, WrongCallsFailWithThePlatformsErrors) {
    registerTemplate(kTemplateId, okCancel().build());
    // Ten bytes are too few for a template header. The resource is found but cannot be read, which
    // must give a different error from a name that is not registered.
    registerResource(ResourceType::Dialog, MAKEINTRESOURCEA(kTemplateId + 1), std::vector<std::byte>(10));
    HWND plain = createWindow();
    struct Case {
        const char* what;
        // LONG_PTR is wide enough for the dialog result, a BOOL and a window handle, so one table
        // can hold all the calls.
        std::function<LONG_PTR()> call;
        LONG_PTR expected;
        DWORD error;
    };
    // Each row has one thing wrong: plain is a real window but no dialog and has no child 5, and
    // button 13 lies outside the group 10 to 12.
    const Case cases[] = {
        {"unknown template", [&] { return runModal(999, nullptr); }, -1, ERROR_RESOURCE_NAME_NOT_FOUND},
        {"malformed template", [&] { return runModal(kTemplateId + 1, nullptr); }, -1, ERROR_RESOURCE_DATA_NOT_FOUND},
        {"bad owner", [&] { return runModal(kTemplateId, reinterpret_cast<HWND>(0x999)); }, -1,
         ERROR_INVALID_WINDOW_HANDLE},
        {"EndDialog on a plain window", [&] { return static_cast<LONG_PTR>(EndDialog(plain, 1)); }, FALSE,
         ERROR_WINDOW_NOT_DIALOG},
        {"GetDlgItem with an unknown id", [&] { return reinterpret_cast<LONG_PTR>(GetDlgItem(plain, 5)); }, 0,
         ERROR_CONTROL_ID_NOT_FOUND},
        {"CheckRadioButton out of range", [&] { return static_cast<LONG_PTR>(CheckRadioButton(plain, 10, 12, 13)); },
         FALSE, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        // Clears the error of the previous row, which could otherwise satisfy this one when a call
        // fails without setting its own.
        SetLastError(0);
        EXPECT_EQ(c.call(), c.expected) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
}

TEST_F(DialogModalTest, TheFirstTabStopHasTheFocusUnlessInitSaysOtherwise) {
    TemplateBuilder builder(DS_SETFONT | WS_POPUP, 160, 80);
    // The label comes first but has no WS_TABSTOP, so the search for the first stop must pass over
    // it and find 11.
    builder.control(kStatic, "Label", 10, kChild, 5, 5, 50, 10)
        .control(kButton, "First", 11, kChild | WS_TABSTOP, 5, 20, 50, 14)
        .control(kButton, "Second", 12, kChild | WS_TABSTOP, 60, 20, 50, 14);
    struct Case {
        bool returnTrue;
        int expectedId;
    };
    for (const Case& c : {Case{true, 11}, Case{false, 12}}) {
        HWND firstOffered = nullptr;
        dialogHandler = [&](HWND hDlg, UINT message, WPARAM wParam, LPARAM) -> std::optional<INT_PTR> {
            if (message != WM_INITDIALOG) return std::nullopt;
            // For WM_INITDIALOG, wParam is the control about to get the focus. It is 11 in both
            // cases, since the offer is made before the handler answers.
            firstOffered = reinterpret_cast<HWND>(wParam);
            if (!c.returnTrue) SetFocus(GetDlgItem(hDlg, 12));
            // TRUE accepts the offered control. FALSE says the program has set the focus itself,
            // so the dialog must leave it on 12.
            return c.returnTrue ? TRUE : FALSE;
        };
        // This dialog is created without a modal run, so it still exists when the focus is checked
        // and has to be destroyed by hand before the next case.
        HWND dlg = createFrom(builder);
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(firstOffered, GetDlgItem(dlg, 11));
        EXPECT_EQ(GetDlgCtrlID(GetFocus()), c.expectedId);
        DestroyWindow(dlg);
    }
}

}  // namespace
}  // namespace platform::user::testing

// The dialog keyboard: Tab order over enabled, visible tab stops; arrows
// within a radio group (auto radio buttons follow the focus); Enter for the
// default or focused push button, Esc for IDCANCEL; Alt+letter mnemonics;
// and the same keys arriving from the display during a modal run.
#include "dialog_fixture.h"

#include "platform/user/internal/thread_state.h"

namespace platform::user::testing {
namespace {

using DialogKeyboardTest = DialogTest;

// Builds small dialogs whose controls differ only in the styles that matter, presses a key, then
// checks where the focus went and which WM_COMMAND notifications came. Most tests call pressKey on
// a modeless dialog, which skips the message loop; one feeds display events to a modal run to
// cover the loop as well. The case tables share one dialog, so focus, check marks and enabled
// states carry over unless the loop resets them. The last two tests cover the calls that reach
// controls by id, and how enabling and disabling affects the focus.
enum : int { kA = 101, kB, kC, kD, kE, kF };

// Only A, D and F can be reached with Tab: B is disabled, C has no WS_TABSTOP and E is not
// visible. Each of the others fails for one reason alone, so a broken rule shows up as one wrong
// stop.
TemplateBuilder tabTemplate() {
    TemplateBuilder builder(DS_SETFONT | WS_POPUP, 200, 100);
    builder.control(kButton, "A", kA, kChild | WS_TABSTOP, 5, 5, 40, 14)
        .control(kButton, "B", kB, kChild | WS_TABSTOP | WS_DISABLED, 50, 5, 40, 14)
        .control(kButton, "C", kC, kChild, 95, 5, 40, 14)
        .control(kButton, "D", kD, kChild | WS_TABSTOP, 140, 5, 40, 14)
        .control(kButton, "E", kE, WS_CHILD | WS_TABSTOP, 5, 30, 40, 14)  // not visible
        .control(kButton, "F", kF, kChild | WS_TABSTOP, 50, 30, 40, 14);
    return builder;
}

TEST_F(DialogKeyboardTest, TabVisitsEnabledVisibleTabStopsInOrder) {
    HWND dlg = createFrom(tabTemplate());
    ASSERT_NE(dlg, nullptr);
    struct Case {
        int from;
        bool shift;
        int to;
    };
    // The Tab cycle is A, D, F and back to A, and Shift+Tab runs it in reverse. C is never a
    // destination, but the search can start from it and goes on by its place in the template, so
    // it reaches D.
    const Case cases[] = {
        {kA, false, kD}, {kD, false, kF}, {kF, false, kA},                   // wraps round
        {kA, true, kF},  {kF, true, kD},  {kD, true, kA},  {kC, false, kD},  // from a control that is no tab stop
    };
    for (const Case& c : cases) {
        SetFocus(GetDlgItem(dlg, c.from));
        // The message carries no Shift state, so the dialog has to look it up in the thread's key
        // state. It must be set before the key is sent and released afterwards, or the next case
        // would run backwards.
        threadState().keys.apply(VK_SHIFT, c.shift);
        pressKey(dlg, VK_TAB);
        threadState().keys.apply(VK_SHIFT, false);
        EXPECT_EQ(GetDlgCtrlID(GetFocus()), c.to) << c.from << (c.shift ? " shift+tab" : " tab");
        // Asks the same question directly, without moving the focus, so the key handling and the
        // search function must agree. TRUE as the last argument means the previous item.
        EXPECT_EQ(GetNextDlgTabItem(dlg, GetDlgItem(dlg, c.from), c.shift ? TRUE : FALSE), GetDlgItem(dlg, c.to));
    }
    // Enabling B puts it back in the order.
    EnableWindow(GetDlgItem(dlg, kB), TRUE);
    // B sits between A and D in the template, so once enabled it is the next stop after A. With no
    // starting control, the search gives the first stop.
    EXPECT_EQ(GetNextDlgTabItem(dlg, GetDlgItem(dlg, kA), FALSE), GetDlgItem(dlg, kB));
    EXPECT_EQ(GetNextDlgTabItem(dlg, nullptr, FALSE), GetDlgItem(dlg, kA));
}

// The four group members need consecutive ids, because CheckRadioButton takes a first and a last
// id and clears everything between them but the chosen one.
enum : int { kR1 = 201, kR2, kR3, kR4, kAfter };

// A group runs from one WS_GROUP control up to the next, so "One" to "Four" belong together and
// "After" starts another. Every button begins with WS_TABSTOP, so the test can see the stop being
// taken away from the unchecked ones.
TemplateBuilder radioTemplate() {
    TemplateBuilder builder(DS_SETFONT | WS_POPUP, 200, 100);
    builder.control(kButton, "One", kR1, kChild | BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 5, 5, 60, 12)
        .control(kButton, "Two", kR2, kChild | BS_AUTORADIOBUTTON | WS_TABSTOP, 5, 20, 60, 12)
        .control(kButton, "Three", kR3, kChild | BS_AUTORADIOBUTTON | WS_TABSTOP | WS_DISABLED, 5, 35, 60, 12)
        .control(kButton, "Four", kR4, kChild | BS_AUTORADIOBUTTON | WS_TABSTOP, 5, 50, 60, 12)
        .control(kButton, "After", kAfter, kChild | BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 5, 70, 60, 12);
    return builder;
}

TEST_F(DialogKeyboardTest, ArrowsMoveWithinARadioGroupAndCheckAsTheyGo) {
    HWND dlg = createFrom(radioTemplate());
    ASSERT_NE(dlg, nullptr);
    // Gives the group a checked button to start from, as the first case leaves "One".
    ASSERT_TRUE(CheckRadioButton(dlg, kR1, kR4, kR1));
    struct Case {
        int from;
        UINT key;
        int to;
    };
    // Each case starts at the button where the one before ended: One, Two, Four, One, Four, Two.
    // Up from "One" wraps to "Four", and Left from "Four" passes over the disabled "Three".
    const Case cases[] = {
        {kR1, VK_DOWN, kR2},  {kR2, VK_DOWN, kR4},  // the disabled one is skipped
        {kR4, VK_RIGHT, kR1},                       // the group wraps; "After" is another group
        {kR1, VK_UP, kR4},    {kR4, VK_LEFT, kR2},
    };
    for (const Case& c : cases) {
        SetFocus(GetDlgItem(dlg, c.from));
        // Cleared after SetFocus, so notifications caused by placing the focus don't count as
        // results of the key.
        calls.clear();
        pressKey(dlg, c.key);
        EXPECT_EQ(GetDlgCtrlID(GetFocus()), c.to) << c.from;
        for (int id : {kR1, kR2, kR3, kR4})
            EXPECT_EQ(IsDlgButtonChecked(dlg, id), id == c.to ? BST_CHECKED : BST_UNCHECKED) << c.from << " " << id;
        // Compares the full list, so the move must send exactly one notification: a click from the
        // button that was reached, and nothing from the one that was left.
        EXPECT_EQ(commands(), (std::vector<std::pair<int, int>>{{c.to, BN_CLICKED}}));
        // Tab reaches a radio group at its checked button only.
        for (int id : {kR1, kR2, kR4})
            EXPECT_EQ((GetWindowLongA(GetDlgItem(dlg, id), GWL_STYLE) & WS_TABSTOP) != 0, id == c.to) << id;
    }
    // "After" is also an auto radio button, so it would have been checked if an arrow had crossed
    // the group's edge.
    EXPECT_EQ(IsDlgButtonChecked(dlg, kAfter), BST_UNCHECKED);
}

// The combo box stands for a focused control that isn't a push button. Its list is closed, so
// Enter and Esc belong to the dialog and not to the list.
TEST_F(DialogKeyboardTest, EnterPressesTheDefaultOrFocusedButtonAndEscCancels) {
    TemplateBuilder builder(DS_SETFONT | WS_POPUP, 200, 100);
    builder.control(kCombo, "", 50, kChild | CBS_DROPDOWNLIST | WS_TABSTOP, 5, 5, 80, 60)
        .control(kButton, "Apply", 60, kChild | BS_DEFPUSHBUTTON | WS_TABSTOP, 5, 40, 50, 14)
        .control(kButton, "Other", 61, kChild | WS_TABSTOP, 60, 40, 50, 14)
        .control(kButton, "Cancel", IDCANCEL, kChild | WS_TABSTOP, 120, 40, 50, 14);
    HWND dlg = createFrom(builder);
    ASSERT_NE(dlg, nullptr);
    struct Case {
        int focus;
        UINT key;
        bool disableDefault;
        std::vector<std::pair<int, int>> expected;
    };
    // Esc reports IDCANCEL whatever has the focus. Enter depends on it: from the combo box it
    // presses 60, but with 61 focused it presses 61 even though 60 has the default style.
    const Case cases[] = {
        {50, VK_RETURN, false, {{60, BN_CLICKED}}},  // the default button
        {61, VK_RETURN, false, {{61, BN_CLICKED}}},  // a focused push button is pressed itself
        {50, VK_RETURN, true, {}},                   // a disabled default button does nothing
        {50, VK_ESCAPE, false, {{IDCANCEL, BN_CLICKED}}},
        {61, VK_ESCAPE, false, {{IDCANCEL, BN_CLICKED}}},
    };
    for (const Case& c : cases) {
        // Set in every round, since one case disables the default button and the cases after it
        // need it enabled again.
        EnableWindow(GetDlgItem(dlg, 60), c.disableDefault ? FALSE : TRUE);
        SetFocus(GetDlgItem(dlg, c.focus));
        calls.clear();
        pressKey(dlg, c.key);
        // Keeps clicks only, because commands() also returns other codes, such as the focus
        // notifications a combo box can send.
        std::vector<std::pair<int, int>> clicks;
        for (const auto& command : commands())
            if (command.second == BN_CLICKED) clicks.push_back(command);
        EXPECT_EQ(clicks, c.expected) << c.focus << " key " << c.key;
    }
}

// A label can't take the focus, so its mnemonic passes it on to the next control that can. The
// labels share the id -1, as nothing looks them up.
TEST_F(DialogKeyboardTest, MnemonicsFocusTheControlAfterALabelOrClickAButton) {
    TemplateBuilder builder(DS_SETFONT | WS_POPUP, 200, 120);
    builder.control(kStatic, "&Resolution:", -1, kChild, 5, 5, 50, 10)
        .control(kCombo, "", 70, kChild | CBS_DROPDOWNLIST | WS_TABSTOP, 60, 5, 80, 60)
        .control(kStatic, "&Skipped:", -1, kChild, 5, 25, 50, 10)
        .control(kCombo, "", 71, kChild | CBS_DROPDOWNLIST | WS_TABSTOP | WS_DISABLED, 60, 25, 80, 60)
        .control(kCombo, "", 72, kChild | CBS_DROPDOWNLIST | WS_TABSTOP, 60, 45, 80, 60)
        .control(kButton, "&Fullscreen", 73, kChild | BS_AUTORADIOBUTTON | WS_TABSTOP, 5, 70, 60, 12)
        .control(kButton, "&Go", 74, kChild | WS_TABSTOP, 5, 90, 50, 14);
    HWND dlg = createFrom(builder);
    ASSERT_NE(dlg, nullptr);
    struct Case {
        char key;
        int focus;
        std::vector<std::pair<int, int>> clicks;
    };
    // The order matters for the last row: G expects the focus on 73 because F put it there. An F
    // on the radio button both moves the focus and clicks, while a push button is only clicked.
    const Case cases[] = {
        {'R', 70, {}},
        {'S', 72, {}},  // the disabled control after the label is passed over
        {'F', 73, {{73, BN_CLICKED}}},
        {'G', 73, {{74, BN_CLICKED}}},  // a push button is clicked, the focus stays
    };
    for (const Case& c : cases) {
        calls.clear();
        // Virtual key codes for letters equal their capital ASCII codes, so the char can be passed
        // as the key. The table must therefore use capitals.
        pressKey(dlg, static_cast<UINT>(c.key), true);
        EXPECT_EQ(GetDlgCtrlID(GetFocus()), c.focus) << c.key;
        std::vector<std::pair<int, int>> clicks;
        for (const auto& command : commands())
            if (command.second == BN_CLICKED) clicks.push_back(command);
        EXPECT_EQ(clicks, c.clicks) << c.key;
    }
    EXPECT_EQ(IsDlgButtonChecked(dlg, 73), BST_CHECKED);
}

// Starts with the focus on A, the first tab stop, because the handler leaves WM_INITDIALOG to the
// fixture, which answers TRUE.
TEST_F(DialogKeyboardTest, KeysFromTheDisplayDriveAModalRun) {
    registerTemplate(400, tabTemplate().build());
    // One key each time the loop waits: Tab, Tab (A -> D -> F), then Enter presses F.
    for (int vk : {VK_TAB, VK_TAB, VK_RETURN}) {
        display::Event down;
        down.kind = display::EventKind::KeyDown;
        down.vk = vk;
        fake().onWait.push_back(down);
        // The copy keeps the key code, so every press is followed by the release of the same key.
        display::Event up = down;
        up.kind = display::EventKind::KeyUp;
        fake().onWait.push_back(up);
    }
    dialogHandler = [](HWND hDlg, UINT message, WPARAM wParam, LPARAM) -> std::optional<INT_PTR> {
        if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
            // Ends the run with the id of the clicked button, so the modal result shows where the
            // two Tabs led. Without this the loop would go on after Enter.
            EndDialog(hDlg, LOWORD(wParam));
            return TRUE;
        }
        return std::nullopt;
    };
    EXPECT_EQ(runModal(400, nullptr), kF);
}

}  // namespace
}  // namespace platform::user::testing

namespace platform::user::testing {
namespace {

// Works through the functions that take a dialog and a control id instead of a window handle. The
// rows depend on each other: the click unchecks the box that CheckDlgButton has just checked, and
// the combo box text exists only after an item is added and selected.
TEST_F(DialogKeyboardTest, ItemCallsReachTheControlsById) {
    TemplateBuilder builder(DS_SETFONT | WS_POPUP, 200, 100);
    builder.control(kStatic, "Before", 30, kChild, 5, 5, 60, 10)
        .control(kButton, "Check", 31, kChild | BS_AUTOCHECKBOX | WS_TABSTOP, 5, 20, 60, 12)
        .control(kCombo, "", 32, kChild | CBS_DROPDOWNLIST | WS_TABSTOP, 5, 40, 80, 60);
    HWND dlg = createFrom(builder);
    ASSERT_NE(dlg, nullptr);
    // Two rows write here. The later one stores the combo box text, so "Chosen" is what the final
    // comparison sees. The returned lengths, 5 for "After" and 6 for "Chosen", leave out the
    // terminating zero.
    char text[32] = {};
    struct Step {
        const char* what;
        std::function<LONG_PTR()> call;
        LONG_PTR expected;
    };
    const Step steps[] = {
        {"set a label's text", [&] { return static_cast<LONG_PTR>(SetDlgItemTextA(dlg, 30, "After")); }, TRUE},
        {"read it back", [&] { return static_cast<LONG_PTR>(GetDlgItemTextA(dlg, 30, text, sizeof text)); }, 5},
        {"unchecked at first", [&] { return static_cast<LONG_PTR>(IsDlgButtonChecked(dlg, 31)); }, BST_UNCHECKED},
        {"check it", [&] { return static_cast<LONG_PTR>(CheckDlgButton(dlg, 31, BST_CHECKED)); }, TRUE},
        {"checked", [&] { return static_cast<LONG_PTR>(IsDlgButtonChecked(dlg, 31)); }, BST_CHECKED},
        {"a click toggles an auto check box", [&] { return SendDlgItemMessageA(dlg, 31, BM_CLICK, 0, 0); }, 0},
        {"unchecked again", [&] { return static_cast<LONG_PTR>(IsDlgButtonChecked(dlg, 31)); }, BST_UNCHECKED},
        {"add through the dialog",
         [&] { return SendDlgItemMessageA(dlg, 32, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Chosen")); }, 0},
        {"select it", [&] { return SendDlgItemMessageA(dlg, 32, CB_SETCURSEL, 0, 0); }, 0},
        {"a drop-down list's text is its selection",
         [&] { return static_cast<LONG_PTR>(GetDlgItemTextA(dlg, 32, text, sizeof text)); }, 6},
        {"the control's id", [&] { return static_cast<LONG_PTR>(GetDlgCtrlID(GetDlgItem(dlg, 32))); }, 32},
        {"its parent", [&] { return reinterpret_cast<LONG_PTR>(GetParent(GetDlgItem(dlg, 32))); },
         reinterpret_cast<LONG_PTR>(dlg)},
        {"no such item", [&] { return SendDlgItemMessageA(dlg, 99, CB_GETCOUNT, 0, 0); }, 0},
    };
    for (const Step& step : steps) EXPECT_EQ(step.call(), step.expected) << step.what;
    EXPECT_STREQ(text, "Chosen");
    // Only BM_CLICK notifies the dialog. CheckDlgButton and CB_SETCURSEL change their controls
    // without a WM_COMMAND, so one entry is expected in all.
    EXPECT_EQ(commands(), (std::vector<std::pair<int, int>>{{31, BN_CLICKED}}));
}

// EnableWindow returns the earlier state in a form that is easy to misread: nonzero means the
// window was disabled before the call.
TEST_F(DialogKeyboardTest, DisablingTheFocusedControlTakesTheFocusAway) {
    HWND dlg = createFrom(tabTemplate());
    ASSERT_NE(dlg, nullptr);
    HWND a = GetDlgItem(dlg, kA);
    SetFocus(a);
    EXPECT_FALSE(EnableWindow(a, FALSE));  // it was enabled
    // Requires only that the button lost the focus; whether another control or nothing has it now
    // is left open.
    EXPECT_NE(GetFocus(), a);
    EXPECT_FALSE(IsWindowEnabled(a));
    EXPECT_TRUE(EnableWindow(a, TRUE));  // it was disabled
    EXPECT_TRUE(IsWindowEnabled(a));
}

}  // namespace
}  // namespace platform::user::testing

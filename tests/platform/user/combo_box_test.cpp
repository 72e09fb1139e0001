// Drop-down list combo boxes: the CB_* messages as a table (with their
// CB_ERR answers), CBN_SELCHANGE for the user's choices only (keys, the
// open list, the mouse), and a list longer than its height scrolling.
#include "dialog_fixture.h"

#include <cstring>

namespace platform::user::testing {
namespace {

// Drives a real combo box inside a hand-built dialog and judges it by two things: what its
// messages return and which WM_COMMAND notifications reach the dialog procedure. The fixture opens
// the dialog and keeps its handles. Tests then send messages straight to the combo box, or go
// through the dialog's keyboard and mouse routing. The dialog procedure appends to the shared
// calls list, which is why tests clear it just before the action they measure. Most tables run as
// one sequence on one box, so a row's expected value depends on the rows above it.
constexpr int kComboId = 500;

// The text argument also carries output: for CB_GETLBTEXT the caller passes a char array here and
// the message writes into it, so that array must have room for the item and its terminating zero.
LRESULT send(HWND combo, UINT message, WPARAM wParam = 0, const char* text = nullptr) {
    return SendMessageA(combo, message, wParam, reinterpret_cast<LPARAM>(text));
}

// Gives one entry per CBN_SELCHANGE from the test's combo box. The index is read when this
// function runs, not when the notification came, so call it straight after the action: two
// notifications would give two entries holding the same final selection. The lParam check confirms
// that each notification names the control that sent it.
std::vector<LPARAM> selectionChanges(const std::vector<DialogCall>& calls, HWND combo) {
    std::vector<LPARAM> out;
    for (const DialogCall& call : calls)
        if (call.message == WM_COMMAND && LOWORD(call.wParam) == kComboId && HIWORD(call.wParam) == CBN_SELCHANGE) {
            EXPECT_EQ(call.lParam, reinterpret_cast<LPARAM>(combo));
            out.push_back(SendMessageA(combo, CB_GETCURSEL, 0, 0));
        }
    return out;
}

class ComboBoxTest : public DialogTest {
protected:
    // For a drop-down combo box the template height covers the opened list as well as the field,
    // so listHeight limits how many rows can show. The ASSERT lines return from this helper only;
    // after a failure the test body still goes on, with a null handle.
    void open(DWORD extraStyle = 0, short listHeight = 60) {
        TemplateBuilder builder(DS_SETFONT | WS_POPUP, 200, 200);
        builder.control(kCombo, "", kComboId, kChild | CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP | extraStyle, 10, 10,
                        100, listHeight);
        dlg = createFrom(builder);
        ASSERT_NE(dlg, nullptr);
        combo = GetDlgItem(dlg, kComboId);
        ASSERT_NE(combo, nullptr);
    }
    // Numbers the items from 0, so an item's index and its label agree in an unsorted box: index 3
    // is "Item 3". All of them start with the same letter, which the typed-letter step relies on.
    void fill(int count) {
        for (int i = 0; i < count; ++i) send(combo, CB_ADDSTRING, 0, ("Item " + std::to_string(i)).c_str());
    }
    HWND dlg = nullptr;
    HWND combo = nullptr;
};

// Runs one long conversation with a single box, so the order of the rows is part of the test. The
// first inserts leave 320, 640, 800, 1024 and 1280 at indexes 0 to 4, and the later lookups use
// those positions.
TEST_F(ComboBoxTest, MessagesAnswerAsThePlatformDoes) {
    open();
    char buffer[64] = {};
    struct Step {
        const char* what;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        LRESULT expected;
    };
    auto text = [](const char* s) { return reinterpret_cast<LPARAM>(s); };
    // Deleting index 0 is the row to trace. The data 0xBEEF was set on "800 by 600" at index 2 and
    // the selection was 3; afterwards four items remain, the selection reads 2 and the data is
    // found at index 1. From then on index 4 is out of range, which is why the next delete and
    // select both expect CB_ERR. Selecting -1 also answers CB_ERR although it does what was asked.
    const Step steps[] = {
        {"empty count", CB_GETCOUNT, 0, 0, 0},
        {"empty selection", CB_GETCURSEL, 0, 0, CB_ERR},
        {"select in an empty box", CB_SETCURSEL, 0, 0, CB_ERR},
        {"add", CB_ADDSTRING, 0, text("640 by 480"), 0},
        {"add", CB_ADDSTRING, 0, text("800 by 600"), 1},
        {"add", CB_ADDSTRING, 0, text("1024 by 768"), 2},
        {"insert in front", CB_INSERTSTRING, 0, text("320 by 240"), 0},
        {"insert at the end", CB_INSERTSTRING, static_cast<WPARAM>(-1), text("1280 by 1024"), 4},
        {"insert past the end", CB_INSERTSTRING, 9, text("x"), CB_ERR},
        {"count", CB_GETCOUNT, 0, 0, 5},
        {"set data", CB_SETITEMDATA, 2, 0xBEEF, TRUE},
        {"get data", CB_GETITEMDATA, 2, 0, 0xBEEF},
        {"data of another", CB_GETITEMDATA, 1, 0, 0},
        {"data out of range", CB_GETITEMDATA, 5, 0, CB_ERR},
        {"set data out of range", CB_SETITEMDATA, 7, 1, CB_ERR},
        {"text length", CB_GETLBTEXTLEN, 3, 0, 11},
        {"text length out of range", CB_GETLBTEXTLEN, 5, 0, CB_ERR},
        {"text", CB_GETLBTEXT, 1, text(buffer), 10},
        {"text out of range", CB_GETLBTEXT, static_cast<WPARAM>(-1), text(buffer), CB_ERR},
        {"find exact, any case", CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), text("800 BY 600"), 2},
        {"find exact wraps after the start", CB_FINDSTRINGEXACT, 3, text("640 by 480"), 1},
        {"find exact misses a prefix", CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), text("800"), CB_ERR},
        {"find a prefix", CB_FINDSTRING, static_cast<WPARAM>(-1), text("1024"), 3},
        {"select", CB_SETCURSEL, 3, 0, 3},
        {"selection", CB_GETCURSEL, 0, 0, 3},
        {"delete before the selection", CB_DELETESTRING, 0, 0, 4},
        {"the selection moves up", CB_GETCURSEL, 0, 0, 2},
        {"data moved with its item", CB_GETITEMDATA, 1, 0, 0xBEEF},
        {"delete out of range", CB_DELETESTRING, 4, 0, CB_ERR},
        {"select out of range", CB_SETCURSEL, 4, 0, CB_ERR},
        {"which clears the selection", CB_GETCURSEL, 0, 0, CB_ERR},
        {"select", CB_SETCURSEL, 0, 0, 0},
        {"select none", CB_SETCURSEL, static_cast<WPARAM>(-1), 0, CB_ERR},
        {"cleared", CB_GETCURSEL, 0, 0, CB_ERR},
        {"reset", CB_RESETCONTENT, 0, 0, CB_OKAY},
        {"empty again", CB_GETCOUNT, 0, 0, 0},
        {"nothing to find", CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), text("640 by 480"), CB_ERR},
    };
    for (const Step& step : steps)
        EXPECT_EQ(SendMessageA(combo, step.message, step.wParam, step.lParam), step.expected) << step.what;
    // The out-of-range CB_GETLBTEXT row was given this same buffer after the good one, so this
    // also shows that a failed fetch leaves the caller's text alone.
    EXPECT_STREQ(buffer, "640 by 480");
    // None of these was the user's choice.
    EXPECT_TRUE(selectionChanges(calls, combo).empty());
}

TEST_F(ComboBoxTest, SortedBoxesAddInOrder) {
    // With CBS_SORT the box picks the position on CB_ADDSTRING: "Alpha" is added second but must
    // come out at index 0.
    open(CBS_SORT);
    for (const char* item : {"delta", "Alpha", "charlie", "bravo"}) send(combo, CB_ADDSTRING, 0, item);
    const char* expected[] = {"Alpha", "bravo", "charlie", "delta"};
    for (int i = 0; i < 4; ++i) {
        // A fresh zeroed buffer for each item makes a failed fetch compare as an empty string
        // instead of as the previous item's text.
        char buffer[16] = {};
        send(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), buffer);
        EXPECT_STREQ(buffer, expected[i]);
    }
}

// The selection carries over from row to row: 1, 2, 1, 3, 3, 0, 1, 3, and so on. A row added or
// removed in the middle changes what the following rows must expect. The two CB_SETCURSEL rows
// expect no notification, since the program made those changes.
TEST_F(ComboBoxTest, OnlyTheUsersChoiceNotifies) {
    open();
    fill(4);
    struct Step {
        const char* what;
        std::function<void()> act;
        std::vector<LPARAM> notified;  // the selection seen at each CBN_SELCHANGE
    };
    // The typed letter starts looking after the current item, so from index 0 an "i" lands on 1
    // although item 0 matches too. It also shows that case is ignored, as the items start with a
    // capital.
    const Step steps[] = {
        {"CB_SETCURSEL", [&] { send(combo, CB_SETCURSEL, 1); }, {}},
        {"Down", [&] { SendMessageA(combo, WM_KEYDOWN, VK_DOWN, 0); }, {2}},
        {"Up", [&] { SendMessageA(combo, WM_KEYDOWN, VK_UP, 0); }, {1}},
        {"End", [&] { SendMessageA(combo, WM_KEYDOWN, VK_END, 0); }, {3}},
        {"Down at the end changes nothing", [&] { SendMessageA(combo, WM_KEYDOWN, VK_DOWN, 0); }, {}},
        {"Home", [&] { SendMessageA(combo, WM_KEYDOWN, VK_HOME, 0); }, {0}},
        {"a typed letter", [&] { SendMessageA(combo, WM_CHAR, 'i', 0); }, {1}},
        {"F4, Down, Down, Enter",
         [&] {
             // F4 opens the list and the two Downs move from 1 to 3 inside it. Only one
             // notification is expected for the whole sequence, not one for each Down.
             for (UINT key : {VK_F4, VK_DOWN, VK_DOWN}) SendMessageA(combo, WM_KEYDOWN, key, 0);
             EXPECT_TRUE(send(combo, CB_GETDROPPEDSTATE));
             SendMessageA(combo, WM_KEYDOWN, VK_RETURN, 0);
         },
         {3}},
        {"Alt+Down, Up, Esc",
         [&] {
             // Bit 29 of lParam is the flag that says Alt is held, which goes with WM_SYSKEYDOWN.
             // The next row sets the selection to 0 outright, so no later row depends on what Esc
             // leaves selected.
             SendMessageA(combo, WM_SYSKEYDOWN, VK_DOWN, LPARAM{1} << 29);
             EXPECT_TRUE(send(combo, CB_GETDROPPEDSTATE));
             SendMessageA(combo, WM_KEYDOWN, VK_UP, 0);
             SendMessageA(combo, WM_KEYDOWN, VK_ESCAPE, 0);
             EXPECT_FALSE(send(combo, CB_GETDROPPEDSTATE));
         },
         {}},
        {"CB_SETCURSEL again", [&] { send(combo, CB_SETCURSEL, 0); }, {}},
        {"Down through the dialog's keyboard",
         [&] {
             // pressKey addresses the key to whichever window has the focus, so the combo box must
             // have it first. The step then shows that the dialog's own arrow handling lets the
             // key through to the combo box.
             SetFocus(combo);
             pressKey(dlg, VK_DOWN);
         },
         {1}},
    };
    for (const Step& step : steps) {
        // Drops what earlier steps recorded, so the comparison below sees this step's
        // notifications only.
        calls.clear();
        step.act();
        // The notification has arrived by the time the call returns.
        EXPECT_EQ(selectionChanges(calls, combo), step.notified) << step.what;
    }
    EXPECT_EQ(send(combo, CB_GETCURSEL), 1);
}

TEST_F(ComboBoxTest, ALongListScrollsAndTheMouseChoosesFromIt) {
    open(0, 60);
    fill(20);
    // The list opens under the field and holds fewer rows than items.
    SendMessageA(combo, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    ASSERT_TRUE(send(combo, CB_GETDROPPEDSTATE));
    EXPECT_EQ(GetFocus(), combo);
    // The rectangle is in the combo box's client coordinates, which is why it can be compared with
    // the field's client rectangle and used directly in mouse messages to the combo box.
    const RECT list = comboListRect(combo);
    RECT field{};
    GetClientRect(combo, &field);
    EXPECT_EQ(list.top, field.bottom);
    // Repeats the list's own row measure: the height of the control's font plus 2 pixels. The font
    // has to be selected first, because a fresh device context would otherwise report the metrics
    // of its default font.
    const int rowHeight = [&] {
        HDC dc = GetDC(combo);
        SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(combo, WM_GETFONT, 0, 0)));
        TEXTMETRICA metrics{};
        GetTextMetricsA(dc, &metrics);
        ReleaseDC(combo, dc);
        return static_cast<int>(metrics.tmHeight) + 2;
    }();
    // The 2 pixels taken off are a one-pixel border at the top and bottom, and the division drops
    // a partly visible row. A list 62 pixels high with 15-pixel rows holds 60 / 15 = 4 rows.
    const int rows = (list.bottom - list.top - 2) / rowHeight;
    ASSERT_GT(rows, 0);
    // Without this the test would prove nothing about scrolling: if all 20 items fitted, the top
    // row would still be item 0 after End.
    ASSERT_LT(rows, 20);

    // End scrolls the last item into view; the top row then shows item 20 - rows.
    SendMessageA(combo, WM_KEYDOWN, VK_END, 0);
    calls.clear();
    // Aims at the middle of the first visible row, past the border pixel. With 4 rows showing,
    // items 16 to 19 are in view, so the click must choose 20 - 4 = 16.
    SendMessageA(combo, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, list.top + 1 + rowHeight / 2));
    EXPECT_FALSE(send(combo, CB_GETDROPPEDSTATE));
    EXPECT_EQ(selectionChanges(calls, combo), (std::vector<LPARAM>{20 - rows}));

    // Opened again, it shows the selection; a click outside closes it unchanged.
    SendMessageA(combo, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    ASSERT_TRUE(send(combo, CB_GETDROPPEDSTATE));
    calls.clear();
    // Sent to the combo box with a point below its list, the way a window holding the mouse
    // capture receives clicks outside itself.
    SendMessageA(combo, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, list.bottom + 20));
    EXPECT_FALSE(send(combo, CB_GETDROPPEDSTATE));
    EXPECT_TRUE(selectionChanges(calls, combo).empty());
    EXPECT_EQ(send(combo, CB_GETCURSEL), 20 - rows);
}

TEST_F(ComboBoxTest, ClicksOnTheOpenListReachItThroughTheDialog) {
    open(0, 60);
    fill(5);
    // The template has no WS_VISIBLE, so the dialog starts hidden and has to be shown here.
    ShowWindow(dlg, SW_SHOW);
    SendMessageA(combo, CB_SHOWDROPDOWN, TRUE, 0);
    // The click point below takes a fifth of the inner height as one row, which holds only while
    // all five items show and fill the list. With a 77-pixel list a row is 15, and the point is 18
    // below the top, inside the second row (16 to 30).
    const RECT list = comboListRect(combo);
    // A click the display gives to the dialog itself, over the second row of the list.
    POINT at{5, list.top + 1 + (list.bottom - list.top - 2) / 5 + 2};
    // Goes from the combo box's client coordinates to the dialog's by way of the screen, because
    // the message is addressed to the dialog and its point must be relative to that window.
    ClientToScreen(combo, &at);
    ScreenToClient(dlg, &at);
    MSG msg{dlg, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y), 0, {}};
    calls.clear();
    EXPECT_TRUE(IsDialogMessageA(dlg, &msg));
    EXPECT_FALSE(send(combo, CB_GETDROPPEDSTATE));
    EXPECT_EQ(selectionChanges(calls, combo), (std::vector<LPARAM>{1}));
}

}  // namespace
}  // namespace platform::user::testing

namespace platform::user::testing {
namespace {

// Checks the whole path from a display event to the list. The label shares its area with the open
// list, so the click must go to the list and not to the label. The row under the label's middle is
// worked out during WM_INITDIALOG, and the modal result brings back the row that was really
// chosen.
TEST_F(ComboBoxTest, AClickFromTheDisplayOverALabelReachesTheOpenList) {
    TemplateBuilder builder(DS_SETFONT | WS_POPUP, 200, 200);
    builder.control(kCombo, "", kComboId, kChild | CBS_DROPDOWNLIST | WS_TABSTOP, 10, 10, 100, 100)
        .control(kStatic, "Under the list", 600, kChild, 10, 40, 100, 10);
    // Must come before runModal, which finds the template by this id.
    registerTemplate(501, builder.build());
    int expected = -1;
    dialogHandler = [&](HWND hDlg, UINT message, WPARAM wParam, LPARAM) -> std::optional<INT_PTR> {
        HWND combo = GetDlgItem(hDlg, kComboId);
        if (message == WM_INITDIALOG) {
            for (const char* item : {"a", "b", "c", "d", "e"})
                SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
            SendMessageA(combo, CB_SHOWDROPDOWN, TRUE, 0);
            // The middle of the label, which lies under the open list.
            RECT label{};
            GetWindowRect(GetDlgItem(hDlg, 600), &label);
            POINT at{(label.left + label.right) / 2, (label.top + label.bottom) / 2};
            // The same screen point is needed in two systems: relative to the combo box for
            // working out the row, and relative to the dialog for the event.
            POINT inCombo = at;
            ScreenToClient(combo, &inCombo);
            const RECT list = comboListRect(combo);
            EXPECT_GE(inCombo.y, list.top);
            EXPECT_LT(inCombo.y, list.bottom);
            // Removes the border pixel and divides by the row height, again counting on five fully
            // visible rows. In a 77-pixel list, a point 40 below the top gives 39 / 15 = 2, the
            // third item.
            expected = (inCombo.y - list.top - 1) / ((list.bottom - list.top - 2) / 5);
            ScreenToClient(hDlg, &at);
            display::Event click;
            click.kind = display::EventKind::MouseButtonDown;
            click.window = backendIdOf(hDlg);
            click.x = at.x;
            click.y = at.y;
            // Queued while WM_INITDIALOG is still being handled, so the click is already waiting
            // when the modal loop starts and the run can end by itself.
            queueEvent(click);
            return TRUE;
        }
        if (message == WM_COMMAND && LOWORD(wParam) == kComboId && HIWORD(wParam) == CBN_SELCHANGE) {
            // Reads the selection inside the notification, so the box must have updated it before
            // telling the dialog. EndDialog then hands the index out as runModal's result.
            EndDialog(hDlg, SendMessageA(combo, CB_GETCURSEL, 0, 0));
            return TRUE;
        }
        return std::nullopt;
    };
    const INT_PTR chosen = runModal(501, nullptr);
    // Rules out both the starting value -1, which would mean the handler never ran, and the first
    // row.
    EXPECT_GT(expected, 0);
    EXPECT_EQ(chosen, expected);
}

}  // namespace
}  // namespace platform::user::testing

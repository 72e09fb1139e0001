// MessageBoxA as a modal window, forced on the fake display: what the box
// shows for each type, which button Enter, Tab, Esc and a click answer with,
// and the thread's other messages flowing while it is open.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/user/internal/control_drawing.h"
#include "platform/user/internal/dialog.h"
#include "platform/user/internal/message_box_window.h"
#include "platform/user/message_box.h"
#include "platform/user/window_surface.h"
#include "user_test.h"

namespace platform::user::testing {
namespace {

// Opens real message box windows on the fake display and answers them from inside, because
// MessageBoxA does not return until the box is answered. runBox posts a message to a helper window
// before the call; the box's own loop delivers it, and the test's callback then inspects the box
// and posts or queues the input that closes it. Results are copied into locals and mostly checked
// after the box is gone. Steps that must wait for earlier input to be handled go through followUp,
// run by a second posted message.
constexpr UINT kWhileOpen = WM_USER + 0x200;
constexpr UINT kFollowUp = WM_USER + 0x201;
constexpr int kAllButtons[] = {IDOK, IDCANCEL, IDABORT, IDRETRY, IDIGNORE, IDYES, IDNO};

// The defaulted comparison lets whole lists of buttons be compared at once, order included.
struct ButtonSeen {
    int id;
    std::string label;
    bool operator==(const ButtonSeen&) const = default;
};

std::string textOf(HWND hWnd) {
    // The zeroed buffer gives an empty string when there is no text to read. Text beyond 511
    // characters is cut to leave room for the terminator.
    char text[512] = {};
    GetWindowTextA(hWnd, text, static_cast<int>(sizeof text));
    return text;
}

// The box's push buttons, left to right.
std::vector<ButtonSeen> buttonsOf(HWND box) {
    std::vector<std::pair<LONG, ButtonSeen>> found;
    // Ids the box does not have are skipped, so the result also shows which buttons are absent.
    for (int id : kAllButtons) {
        if (HWND button = findDialogItem(box, id)) {
            RECT r{};
            GetWindowRect(button, &r);
            found.push_back({r.left, ButtonSeen{id, textOf(button)}});
        }
    }
    // The ids were tried in a fixed order that is not the order on screen. A box with Yes, No and
    // Cancel is collected as Cancel, Yes, No and sorted by left edge into Yes, No, Cancel. Only
    // the edge is compared, as ButtonSeen has no ordering.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<ButtonSeen> buttons;
    for (const auto& entry : found) buttons.push_back(entry.second);
    return buttons;
}

class MessageBoxWindowTest : public UserTest {
protected:
    void SetUp() override {
        UserTest::SetUp();
        // Makes MessageBoxA open a window here; otherwise the fake display could be given a
        // notice, with no box to inspect.
        setMessageBoxWindowsForTests(true);
        // The helper belongs to the test and not to the box, so messages posted to it reach the
        // handler whichever button has the focus.
        helper = createWindow();
    }

    // Runs MessageBoxA; `whileOpen` gets the box from a message the helper
    // window is sent by the box's own loop, and `followUp` runs on a
    // kFollowUp posted to the helper.
    int runBox(HWND owner, const char* text, const char* caption, UINT type, std::function<void(HWND)> whileOpen) {
        // This has to come before MessageBoxA, which blocks. The message waits in the queue until
        // the box's loop picks it up, and by then the box is on screen.
        PostMessageA(helper, kWhileOpen, 0, 0);
        handler = [this, whileOpen](HWND hWnd, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (hWnd != helper) return std::nullopt;
            if (message == kWhileOpen) {
                // The box is taken to be the active window while its loop runs. The callback is
                // skipped if some other window is active, so it does not act on the wrong one.
                HWND box = GetActiveWindow();
                EXPECT_TRUE(isDialog(box));
                if (isDialog(box)) whileOpen(box);
                return 0;
            }
            if (message == kFollowUp && followUp) {
                followUp();
                return 0;
            }
            return std::nullopt;
        };
        const int answer = MessageBoxA(owner, text, caption, type);
        // Whatever the box left unread is handled now, outside it.
        MSG msg{};
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        // Both functions may refer to locals of the calling test and must not stay behind for the
        // next box or for teardown.
        handler = nullptr;
        followUp = nullptr;
        return answer;
    }

    // A key as the box's loop receives it from the keyboard, in post order.
    static void press(UINT vk) { PostMessageA(GetFocus(), WM_KEYDOWN, vk, 0); }

    void click(HWND box, int id) {
        HWND button = findDialogItem(box, id);
        // ASSERT_NE returns from the enclosing function when it fails, which is why click returns
        // nothing.
        ASSERT_NE(button, nullptr);
        RECT r{};
        GetWindowRect(button, &r);
        // GetWindowRect gives screen coordinates, while a mouse event needs a point relative to
        // the box. A button spanning 100 to 180 on the screen is hit at 140, less the position of
        // the box's client area.
        POINT centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ScreenToClient(box, &centre);
        for (display::EventKind kind : {display::EventKind::MouseButtonDown, display::EventKind::MouseButtonUp}) {
            display::Event event;
            event.kind = kind;
            event.window = backendIdOf(box);
            event.x = centre.x;
            event.y = centre.y;
            queueEvent(event);
        }
    }

    HWND helper = nullptr;
    // Called for each kFollowUp while it is set. runBox empties it after every box, so a test has
    // to set it anew, usually from within the callback.
    std::function<void()> followUp;
};

TEST_F(MessageBoxWindowTest, ShowsTheCaptionTextIconAndTheTypesButtons) {
    struct Case {
        const char* caption;
        UINT type;
        std::string expectedCaption;
        std::vector<ButtonSeen> buttons;
        std::string icon;  // the mark's kind, empty for none
    };
    // The second case passes no caption and expects the title Error. Button labels keep their
    // ampersands because they are compared as window text, before any mnemonic is drawn.
    const Case cases[] = {
        {"Notice", MB_OK, "Notice", {{IDOK, "OK"}}, ""},
        {nullptr, MB_OK | MB_ICONERROR, "Error", {{IDOK, "OK"}}, "error"},
        {"Sure?", MB_OKCANCEL | MB_ICONQUESTION, "Sure?", {{IDOK, "OK"}, {IDCANCEL, "Cancel"}}, "question"},
        {"Disk",
         MB_ABORTRETRYIGNORE | MB_ICONWARNING,
         "Disk",
         {{IDABORT, "&Abort"}, {IDRETRY, "&Retry"}, {IDIGNORE, "&Ignore"}},
         "warning"},
        {"Save",
         MB_YESNOCANCEL | MB_ICONINFORMATION,
         "Save",
         {{IDYES, "&Yes"}, {IDNO, "&No"}, {IDCANCEL, "Cancel"}},
         "information"},
        {"Quit", MB_YESNO, "Quit", {{IDYES, "&Yes"}, {IDNO, "&No"}}, ""},
        {"Device", MB_RETRYCANCEL | MB_ICONERROR, "Device", {{IDRETRY, "&Retry"}, {IDCANCEL, "Cancel"}}, "error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expectedCaption);
        std::string caption, text, icon;
        std::vector<ButtonSeen> buttons;
        runBox(nullptr, "Some text & more", c.caption, c.type, [&](HWND box) {
            caption = textOf(box);
            text = textOf(findDialogItem(box, kMessageBoxTextId));
            buttons = buttonsOf(box);
            // A box without an icon has no such item, so icon stays empty and matches the cases
            // that expect none.
            if (HWND mark = findDialogItem(box, kMessageBoxIconId)) icon = textOf(mark);
            press(VK_RETURN);
        });
        EXPECT_EQ(caption, c.expectedCaption);
        EXPECT_EQ(text, "Some text & more");
        EXPECT_EQ(buttons, c.buttons);
        EXPECT_EQ(icon, c.icon);
    }
    // Every box was a window; none went to the display as a notice.
    EXPECT_TRUE(fake().notices.empty());
}

TEST_F(MessageBoxWindowTest, TheIconMarkIsDrawnInItsColour) {
    struct Case {
        UINT icon;
        std::uint32_t colour;
    };
    const Case cases[] = {{MB_ICONERROR, 0xC42B1C},
                          {MB_ICONWARNING, 0xFFB900},
                          {MB_ICONINFORMATION, 0x0067C0},
                          {MB_ICONQUESTION, 0x0067C0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.icon);
        std::uint32_t below = 0, corner = 0;
        runBox(nullptr, "text", "caption", MB_OK | c.icon, [&](HWND box) {
            HWND mark = findDialogItem(box, kMessageBoxIconId);
            ASSERT_NE(mark, nullptr);
            // Sent directly, so the mark is painted before its pixels are read, without waiting
            // for the loop to deliver a paint message.
            SendMessageA(mark, WM_PAINT, 0, 0);
            const ClientSurface* surface = clientSurface(mark);
            ASSERT_NE(surface, nullptr);
            ASSERT_GT(surface->width, 20);
            ASSERT_GT(surface->height, 20);
            const int cx = surface->width / 2;
            const int cy = surface->height / 2;
            // Inside the shape, clear of the glyph; and a corner outside it.
            below = surface->pixels[static_cast<std::size_t>((cy + 12) * surface->width + cx - 6)];
            corner = surface->pixels[0];
            press(VK_RETURN);
        });
        EXPECT_EQ(below, c.colour);
        EXPECT_EQ(corner, look::kFace);
    }
}

TEST_F(MessageBoxWindowTest, TheTextIsSizedToFitWithinAMaximumWidth) {
    std::string manyWords;
    // Eighty times five characters make 400, too many for one line at the greatest label width, so
    // the text has to wrap at its spaces.
    for (int i = 0; i < 80; ++i) manyWords += "word ";
    struct Case {
        const char* what;
        std::string text;
        int minLines;
        int maxLines;
    };
    const Case cases[] = {
        {"one line", "Short.", 1, 1},
        {"two lines", "First line\nSecond line", 2, 2},
        {"a long paragraph wraps", manyWords, 3, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int lines = 0;
        SIZE needed{};
        RECT label{}, client{};
        runBox(nullptr, c.text.c_str(), "caption", MB_OK, [&](HWND box) {
            HWND text = findDialogItem(box, kMessageBoxTextId);
            GetClientRect(text, &label);
            GetClientRect(box, &client);
            const HFONT font = dialogFont(box);
            // The label's height divided by the height of one line gives the number of lines it
            // has room for; the integer division ignores a smaller remainder.
            lines = label.bottom / look::lineHeight(font);
            // Measures the text again with the box's own font, the label's width and word
            // breaking, so the checks below compare the label with what the text really needs.
            needed = look::textBlockSize(font, c.text, label.right, DT_WORDBREAK | DT_NOPREFIX);
            press(VK_RETURN);
        });
        EXPECT_GE(lines, c.minLines);
        EXPECT_LE(lines, c.maxLines);
        // The label holds the whole wrapped text, and the box holds the label.
        EXPECT_LE(needed.cy, label.bottom);
        EXPECT_LE(needed.cx, label.right);
        EXPECT_LE(label.right, 480 + 2);
        EXPECT_LT(client.right, fake().desktop.width);
    }
}

TEST_F(MessageBoxWindowTest, EnterPressesTheDefaultButtonAndTabMovesBetweenButtons) {
    struct Case {
        UINT type;
        std::vector<UINT> keys;
        int expected;
    };
    // The default button number counts from the left: with Yes, No and Cancel, the third is
    // Cancel. Tab wraps around at the end, so three Tabs go from Yes over No and Cancel back to
    // Yes.
    const Case cases[] = {
        {MB_OK, {VK_RETURN}, IDOK},
        {MB_OKCANCEL, {VK_RETURN}, IDOK},
        {MB_OKCANCEL | MB_DEFBUTTON2, {VK_RETURN}, IDCANCEL},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, {VK_RETURN}, IDCANCEL},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, {VK_RETURN}, IDRETRY},
        {MB_YESNO | MB_DEFBUTTON2, {VK_RETURN}, IDNO},
        {MB_RETRYCANCEL, {VK_RETURN}, IDRETRY},
        // A default past the last button falls back to the first.
        {MB_YESNO | MB_DEFBUTTON3, {VK_RETURN}, IDYES},
        // Tab moves the focus to the next button, which Enter then presses.
        {MB_YESNOCANCEL, {VK_TAB, VK_RETURN}, IDNO},
        {MB_YESNOCANCEL, {VK_TAB, VK_TAB, VK_TAB, VK_RETURN}, IDYES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.type << " keys " << c.keys.size());
        int focused = 0;
        bool markedDefault = false;
        const int answer = runBox(nullptr, "text", "caption", c.type, [&](HWND box) {
            focused = GetDlgCtrlID(GetFocus());
            HWND button = findDialogItem(box, focused);
            // The mask keeps only the bits of the style that hold the button type, as the other
            // style bits would make the comparison fail.
            markedDefault = button && (GetWindowLongA(button, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
            // Each key goes to the focus it finds once the one before is handled.
            std::vector<UINT> keys = c.keys;
            // The keys are copied and the index lives inside the function object, since it runs
            // several times after this callback has returned. Each run posts one key and then
            // another kFollowUp behind it, so the next key is aimed at the focus as that key left
            // it. Posting Tab and Enter together would send both to the first button.
            followUp = [this, keys, i = std::size_t{0}]() mutable {
                press(keys[i]);
                if (++i < keys.size()) PostMessageA(helper, kFollowUp, 0, 0);
            };
            PostMessageA(helper, kFollowUp, 0, 0);
        });
        EXPECT_EQ(answer, c.expected);
        // The box opens with the focus on its default button.
        EXPECT_TRUE(markedDefault);
        EXPECT_NE(focused, 0);
    }
}

TEST_F(MessageBoxWindowTest, EscAnswersCancelOnlyWhereThereIsOne) {
    struct Case {
        UINT type;
        int expected;
        bool openAfterEsc;
    };
    // Where there is no Cancel button the Esc changes nothing, and the Enter sent afterwards gives
    // the answer: the first button, so OK, Yes or Abort.
    const Case cases[] = {
        {MB_OKCANCEL, IDCANCEL, false},    {MB_YESNOCANCEL, IDCANCEL, false},
        {MB_RETRYCANCEL, IDCANCEL, false}, {MB_OK, IDOK, true},
        {MB_YESNO, IDYES, true},           {MB_ABORTRETRYIGNORE, IDABORT, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.type);
        HWND openBox = nullptr;
        bool stillOpen = false;
        followUp = nullptr;
        const int answer = runBox(nullptr, "text", "caption", c.type, [&](HWND box) {
            openBox = box;
            press(VK_ESCAPE);
            // Seen only if the box's loop is still running after the Esc.
            followUp = [&] {
                // When Esc has closed the box, this runs from the clean-up loop in runBox, finds
                // the window gone and sends no Enter.
                stillOpen = IsWindow(openBox) != FALSE;
                if (stillOpen) press(VK_RETURN);
            };
            PostMessageA(helper, kFollowUp, 0, 0);
        });
        EXPECT_EQ(answer, c.expected);
        EXPECT_EQ(stillOpen, c.openAfterEsc);
        EXPECT_FALSE(IsWindow(openBox));
    }
}

TEST_F(MessageBoxWindowTest, ItsOwnerIsActiveWithTheFocusAgainOnceItIsAnswered) {
    for (const UINT answerKey : {VK_ESCAPE, VK_RETURN}) {
        SCOPED_TRACE(answerKey == VK_ESCAPE ? "Esc" : "Enter");
        HWND owner = createWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
        SetFocus(owner);
        // Creating the owner and giving it the focus can leave entries of their own, so both
        // records are emptied to hold only what the box causes.
        fake().activations.clear();
        log.clear();
        display::WindowId boxOnDisplay = 0;
        const int answer = runBox(owner, "text", "caption", MB_OKCANCEL, [&](HWND box) {
            boxOnDisplay = backendIdOf(box);
            // The box must take the focus away while it is open, otherwise finding it on the owner
            // at the end would prove nothing.
            EXPECT_NE(GetFocus(), owner);
            press(answerKey);
        });
        EXPECT_EQ(answer, answerKey == VK_ESCAPE ? IDCANCEL : IDOK);
        EXPECT_EQ(GetActiveWindow(), owner);
        EXPECT_EQ(GetFocus(), owner);
        // Exactly two windows are brought forward: the box when it opens and the owner when it has
        // been answered.
        EXPECT_EQ(fake().activations, (std::vector<display::WindowId>{boxOnDisplay, backendIdOf(owner)}));
        // The owner loses activation and then the focus as the box opens, and gets them back in
        // the same order once it closes.
        EXPECT_EQ(messagesOf(owner, {WM_ACTIVATE, WM_SETFOCUS, WM_KILLFOCUS}),
                  (std::vector<UINT>{WM_ACTIVATE, WM_KILLFOCUS, WM_ACTIVATE, WM_SETFOCUS}));
        DestroyWindow(owner);
    }
}

TEST_F(MessageBoxWindowTest, AClickOnAButtonReturnsIt) {
    struct Case {
        UINT type;
        int button;
    };
    const Case cases[] = {{MB_OK, IDOK},
                          {MB_OKCANCEL, IDCANCEL},
                          {MB_YESNOCANCEL, IDNO},
                          {MB_YESNO, IDYES},
                          {MB_RETRYCANCEL, IDRETRY},
                          {MB_ABORTRETRYIGNORE, IDIGNORE},
                          {MB_YESNOCANCEL, IDCANCEL}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.type << " button " << std::dec << c.button);
        const int answer =
            runBox(nullptr, "text", "caption", c.type | MB_ICONWARNING, [&](HWND box) { click(box, c.button); });
        EXPECT_EQ(answer, c.button);
    }
}

TEST_F(MessageBoxWindowTest, OtherWindowsMessagesFlowWhileItIsOpen) {
    struct Case {
        const char* what;
        bool withOwner;
    };
    const Case cases[] = {{"no owner", false}, {"an owner", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        HWND owner = c.withOwner ? createWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE) : nullptr;
        HWND other = createWindow();
        // Chosen apart from kWhileOpen and kFollowUp, whose offsets are 0x200 and 0x201, so the
        // handler does not take these messages for its own.
        constexpr UINT kPrivate = WM_USER + 0x300;
        // Posted before the box exists: only the box's own loop can deliver them.
        for (UINT m : {kPrivate + 2, kPrivate, kPrivate + 1}) PostMessageA(other, m, 0, 0);
        std::vector<UINT> seenWhileOpen;
        // Starts as TRUE so that the check for a disabled owner fails if the callback never reads
        // the state.
        BOOL ownerEnabledDuring = TRUE;
        const int answer = runBox(owner, "text", "caption", MB_OKCANCEL, [&](HWND box) {
            if (owner) ownerEnabledDuring = IsWindowEnabled(owner);
            // The private messages came before this one and the box is still up.
            for (UINT m : messagesOf(other))
                if (m >= kPrivate && m <= kPrivate + 2) seenWhileOpen.push_back(m);
            EXPECT_TRUE(IsWindowVisible(box));
            press(VK_RETURN);
        });
        EXPECT_EQ(answer, IDOK);
        EXPECT_EQ(seenWhileOpen, (std::vector<UINT>{kPrivate + 2, kPrivate, kPrivate + 1}));
        if (owner) {
            EXPECT_FALSE(ownerEnabledDuring);
            // The owner is disabled only while the box is open and must accept input again after
            // the answer.
            EXPECT_TRUE(IsWindowEnabled(owner));
            DestroyWindow(owner);
        }
        DestroyWindow(other);
    }
}

}  // namespace
}  // namespace platform::user::testing

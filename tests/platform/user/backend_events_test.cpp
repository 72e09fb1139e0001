// Display events as the program sees them: key messages with and without
// Alt, the key tables, mouse messages in client coordinates, size, move and
// state changes, focus, exposure, and the close box through DefWindowProcA.
#include "user_test.h"

#include <algorithm>

namespace platform::user::testing {
namespace {

// Queues display events for one visible window and checks what a program would observe: the
// messages taken from the queue, the calls its window procedure logs, and the key, focus and
// window state it can query. The event builders address an event to that window, and pump drives
// the queue through the peek, translate and dispatch cycle. Messages that are sent rather than
// posted show up only in the log, so several tests compare both records. The log and the key state
// persist within a test, which makes the order of steps and of table rows significant.
class BackendEventsTest : public UserTest {
protected:
    void SetUp() override {
        UserTest::SetUp();
        // The tests rely on these numbers: a 200 by 100 client area whose origin is at screen
        // position (10, 20).
        window = createWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 200, 100, nullptr, nullptr, 10, 20);
        ASSERT_NE(window, nullptr);
        // Drops the paint owed to the new window. Otherwise a WM_PAINT would turn up in tests that
        // count messages or expect an empty queue.
        ValidateRect(window, nullptr);
        // Discards the calls logged during creation, so that tests reading log[0] or log.front()
        // see their own first call.
        log.clear();
    }

    display::Event event(display::EventKind kind) const {
        display::Event e;
        e.kind = kind;
        e.window = backendIdOf(window);
        return e;
    }
    display::Event key(display::EventKind kind, int vk, bool repeat = false) const {
        display::Event e = event(kind);
        e.vk = vk;
        e.repeat = repeat;
        return e;
    }
    // Buttons are numbered 0 for left, 1 for right and 2 for middle. The coordinates are client
    // coordinates for mouse events, but the same builder also serves Moved, where they give the
    // window's new screen position.
    display::Event mouse(display::EventKind kind, int x, int y, int button = 0) const {
        display::Event e = event(kind);
        e.x = x;
        e.y = y;
        e.button = button;
        return e;
    }
    // Takes every queued message, translating keys and dispatching as a program's loop does.
    std::vector<MSG> pump() {
        std::vector<MSG> taken;
        MSG msg{};
        // A WM_CHAR posted by TranslateMessage is picked up by a later pass, so it is part of the
        // result. WM_PAINT keeps coming back until the window is validated, so the loop ends only
        // because dispatching the message validates it.
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            taken.push_back(msg);
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        return taken;
    }
    void tap(int vk) {
        queueEvent(key(display::EventKind::KeyDown, vk));
        queueEvent(key(display::EventKind::KeyUp, vk));
        pump();
    }

    HWND window = nullptr;
};

// Bits of a key message's lParam: Alt held, key already down before this message, and key being
// released. The low word is the repeat count, so an ordinary release is 1 | kWasDown | kUp, or
// 0xC0000001.
constexpr LPARAM kAlt = LPARAM{1} << 29;
constexpr LPARAM kWasDown = LPARAM{1} << 30;
constexpr LPARAM kUp = LPARAM{1} << 31;

TEST_F(BackendEventsTest, KeysBecomeKeyOrSystemKeyMessages) {
    using display::EventKind;
    struct Case {
        EventKind kind;
        int vk;
        bool repeat;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    // The rows form one sequence, because Alt stays held from its press until its release. X in
    // between is a system key carrying kAlt, while Alt's own release is still WM_SYSKEYUP but no
    // longer has the bit. F10 is a system key without Alt. Left and right variants arrive as the
    // plain VK_MENU and VK_SHIFT.
    const Case cases[] = {
        {EventKind::KeyDown, 'A', false, WM_KEYDOWN, 'A', 1},
        {EventKind::KeyDown, 'A', true, WM_KEYDOWN, 'A', 1 | kWasDown},
        {EventKind::KeyUp, 'A', false, WM_KEYUP, 'A', 1 | kWasDown | kUp},
        {EventKind::KeyDown, VK_LMENU, false, WM_SYSKEYDOWN, VK_MENU, 1 | kAlt},
        {EventKind::KeyDown, 'X', false, WM_SYSKEYDOWN, 'X', 1 | kAlt},
        {EventKind::KeyUp, 'X', false, WM_SYSKEYUP, 'X', 1 | kAlt | kWasDown | kUp},
        {EventKind::KeyUp, VK_LMENU, false, WM_SYSKEYUP, VK_MENU, 1 | kWasDown | kUp},
        {EventKind::KeyDown, VK_F10, false, WM_SYSKEYDOWN, VK_F10, 1},
        {EventKind::KeyUp, VK_F10, false, WM_SYSKEYUP, VK_F10, 1 | kWasDown | kUp},
        {EventKind::KeyDown, VK_RSHIFT, false, WM_KEYDOWN, VK_SHIFT, 1},
    };
    // Everything is queued before the first peek, so the Alt bit on X must follow from the order
    // of events: the release of Alt is already waiting when X is read.
    for (const Case& c : cases) queueEvent(key(c.kind, c.vk, c.repeat));
    MSG msg{};
    // The messages are not passed to TranslateMessage, so no WM_CHAR comes between the expected
    // key messages.
    for (const Case& c : cases) {
        ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
        EXPECT_EQ(msg.hwnd, window);
        EXPECT_EQ(msg.message, c.message) << "vk " << c.vk;
        EXPECT_EQ(msg.wParam, c.wParam) << "vk " << c.vk;
        EXPECT_EQ(msg.lParam, c.lParam) << "vk " << c.vk;
    }
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(BackendEventsTest, KeyStateFollowsTheInputTheThreadHasTaken) {
    queueEvent(key(display::EventKind::KeyDown, VK_CAPITAL));
    queueEvent(key(display::EventKind::KeyUp, VK_CAPITAL));
    queueEvent(key(display::EventKind::KeyDown, VK_LSHIFT));
    MSG msg{};
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(GetKeyState(VK_CAPITAL), 0);  // seen, not yet taken
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    // The high bit means down and the low bit toggled. SHORT is signed, so the constant needs the
    // cast to compare equal.
    EXPECT_EQ(GetKeyState(VK_CAPITAL), static_cast<SHORT>(0x8001));
    pump();
    struct Case {
        int vk;
        SHORT state;
    };
    // Each press flips the low bit, and a release clears only the high one. Caps Lock, pressed and
    // released once, is left at 1; the left Shift, still held, is at 0x8001 and is mirrored in
    // VK_SHIFT but not in VK_RSHIFT. Codes outside the key table read as 0.
    const Case cases[] = {
        {VK_CAPITAL, 1},  // up, toggled on
        {VK_LSHIFT, static_cast<SHORT>(0x8001)},
        {VK_SHIFT, static_cast<SHORT>(0x8001)},
        {VK_RSHIFT, 0},
        {'A', 0},
        {-1, 0},
        {512, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(GetKeyState(c.vk), c.state) << "vk " << c.vk;
}

TEST_F(BackendEventsTest, AsyncKeyStateAsksTheDisplay) {
    // No event is queued here, so the answer can come only from the display. It carries the down
    // bit without a toggle bit, hence 0x8000 and not 0x8001.
    fake().keysDown = {VK_SPACE, VK_LBUTTON};
    struct Case {
        int vk;
        SHORT state;
    };
    const Case cases[] = {
        {VK_SPACE, static_cast<SHORT>(0x8000)},
        {VK_LBUTTON, static_cast<SHORT>(0x8000)},
        {'A', 0},
        {0, 0},
        {-5, 0},
        {256, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(GetAsyncKeyState(c.vk), c.state) << "vk " << c.vk;
}

TEST_F(BackendEventsTest, MouseEventsReachTheWindowUnderThePoint) {
    // The child covers x 50 to 89 and y 30 to 69 of its parent, so the parent's point (60, 40)
    // falls in it at (10, 10).
    HWND child = createWindow(WS_CHILD | WS_VISIBLE, 40, 40, window, nullptr, 50, 30);
    using display::EventKind;
    struct Case {
        const char* what;
        display::Event event;
        HWND target;
        UINT message;
        WPARAM keys;
        int x;
        int y;
    };
    // Control stays down for the whole table. Its key message is pumped away first, or the first
    // peek in the loop would return it instead of the mouse message.
    queueEvent(key(EventKind::KeyDown, VK_LCONTROL));
    pump();
    // Button state carries over from row to row, so the order matters. The left button pressed in
    // the second row is still in the mask of the third, and its own release already leaves it out.
    const Case cases[] = {
        {"move", mouse(EventKind::MouseMove, 5, 6), window, WM_MOUSEMOVE, MK_CONTROL, 5, 6},
        {"left down on the child", mouse(EventKind::MouseButtonDown, 60, 40, 0), child, WM_LBUTTONDOWN,
         MK_LBUTTON | MK_CONTROL, 10, 10},
        {"right down", mouse(EventKind::MouseButtonDown, 7, 8, 1), window, WM_RBUTTONDOWN,
         MK_LBUTTON | MK_RBUTTON | MK_CONTROL, 7, 8},
        {"left up", mouse(EventKind::MouseButtonUp, 7, 8, 0), window, WM_LBUTTONUP, MK_RBUTTON | MK_CONTROL, 7, 8},
        {"middle down", mouse(EventKind::MouseButtonDown, 1, 2, 2), window, WM_MBUTTONDOWN,
         MK_RBUTTON | MK_MBUTTON | MK_CONTROL, 1, 2},
    };
    for (const Case& c : cases) {
        // The message is peeked but never dispatched, so after this the log holds only what the
        // window was sent while the message was being prepared.
        log.clear();
        queueEvent(c.event);
        MSG msg{};
        ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) << c.what;
        EXPECT_EQ(msg.hwnd, c.target) << c.what;
        EXPECT_EQ(msg.message, c.message) << c.what;
        EXPECT_EQ(msg.wParam, c.keys) << c.what;
        EXPECT_EQ(GET_X_LPARAM(msg.lParam), c.x) << c.what;
        EXPECT_EQ(GET_Y_LPARAM(msg.lParam), c.y) << c.what;
        // The message's pt is in screen coordinates even when the target is the child: the event
        // at (60, 40) gives (70, 60), while lParam says (10, 10).
        EXPECT_EQ(msg.pt.x, 10 + c.event.x) << c.what;
        EXPECT_EQ(msg.pt.y, 20 + c.event.y) << c.what;
        // The window was asked where the point is and set the cursor first.
        EXPECT_EQ(messagesOf(c.target), (std::vector<UINT>{WM_NCHITTEST, WM_SETCURSOR})) << c.what;
    }
    EXPECT_TRUE(GetKeyState(VK_MBUTTON) & 0x8000);
    EXPECT_FALSE(GetKeyState(VK_LBUTTON) & 0x8000);
}

TEST_F(BackendEventsTest, MouseMovesWaitingTogetherCoalesce) {
    using display::EventKind;
    queueEvent(mouse(EventKind::MouseMove, 1, 1));
    queueEvent(mouse(EventKind::MouseMove, 2, 2));
    queueEvent(mouse(EventKind::MouseMove, 3, 4));
    const std::vector<MSG> taken = pump();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].lParam, MAKELPARAM(3, 4));
}

TEST_F(BackendEventsTest, ResizeAndMoveUpdateTheWindow) {
    // The builders leave width and height unset, so this event is completed in place.
    queueEvent([&] {
        display::Event e = event(display::EventKind::Resized);
        e.width = 300;
        e.height = 150;
        return e;
    }());
    queueEvent(mouse(display::EventKind::Moved, 40, 50));
    const std::vector<MSG> taken = pump();
    std::vector<std::pair<UINT, LPARAM>> sent;
    // WM_SIZE and WM_MOVE are sent straight to the window procedure, so they are looked for in the
    // log and not among the messages taken.
    for (const Recorded& r : log)
        if (r.message == WM_SIZE || r.message == WM_MOVE) sent.emplace_back(r.message, r.lParam);
    const std::vector<std::pair<UINT, LPARAM>> expected{{WM_SIZE, MAKELPARAM(300, 150)}, {WM_MOVE, MAKELPARAM(40, 50)}};
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(log.front().wParam, static_cast<WPARAM>(SIZE_RESTORED));
    RECT bounds{};
    ASSERT_TRUE(GetWindowRect(window, &bounds));
    EXPECT_EQ(bounds.left, 40);
    EXPECT_EQ(bounds.top, 50);
    // The window rectangle is exactly the client size at the new position, with no frame added: 40
    // + 300 and 50 + 150.
    EXPECT_EQ(bounds.right, 340);
    EXPECT_EQ(bounds.bottom, 200);
    // The grown window is repainted.
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].message, static_cast<UINT>(WM_PAINT));
}

TEST_F(BackendEventsTest, StateChangesReportTheirKind) {
    using display::EventKind;
    struct Case {
        EventKind kind;
        WPARAM sizeKind;
        int width;
        int height;
        BOOL iconic;
        BOOL zoomed;
    };
    // The fake maximises to its desktop; the display's geometry is taken as it reports it.
    const Case cases[] = {
        {EventKind::Minimized, SIZE_MINIMIZED, 0, 0, TRUE, FALSE},
        {EventKind::Restored, SIZE_RESTORED, 200, 100, FALSE, FALSE},
        {EventKind::Maximized, SIZE_MAXIMIZED, 1024, 768, FALSE, TRUE},
        {EventKind::Minimized, SIZE_MINIMIZED, 0, 0, TRUE, FALSE},
        {EventKind::Maximized, SIZE_MAXIMIZED, 1024, 768, FALSE, TRUE},
        {EventKind::Restored, SIZE_RESTORED, 200, 100, FALSE, FALSE},
        {EventKind::Maximized, SIZE_MAXIMIZED, 1024, 768, FALSE, TRUE},
    };
    // One window goes through all the rows, so each starts from the state the previous one left,
    // including going straight from minimized to maximized.
    for (const Case& c : cases) {
        const display::WindowId id = backendIdOf(window);
        // The event carries no size, so the fake must already be in its new state when the module
        // asks for the geometry. Minimizing needs no such step, as its WM_SIZE is expected to be 0
        // by 0.
        if (c.kind == EventKind::Maximized) fake().maximize(id);
        if (c.kind == EventKind::Restored) fake().restore(id);
        log.clear();
        queueEvent(event(c.kind));
        pump();
        const std::vector<UINT> sizes = messagesOf(window, {WM_SIZE});
        // Must stop the test on failure, because the search below dereferences its result without
        // checking for the end.
        ASSERT_EQ(sizes.size(), 1u);
        const Recorded& size =
            *std::find_if(log.begin(), log.end(), [](const Recorded& r) { return r.message == WM_SIZE; });
        EXPECT_EQ(size.wParam, c.sizeKind);
        EXPECT_EQ(size.lParam, MAKELPARAM(c.width, c.height));
        EXPECT_EQ(IsIconic(window), c.iconic);
        EXPECT_EQ(IsZoomed(window), c.zoomed);
    }
    // A resize while maximised stays maximised.
    display::Event resized = event(EventKind::Resized);
    resized.width = 800;
    resized.height = 600;
    queueEvent(resized);
    log.clear();
    pump();
    const auto size = std::find_if(log.begin(), log.end(), [](const Recorded& r) { return r.message == WM_SIZE; });
    ASSERT_NE(size, log.end());
    EXPECT_EQ(size->wParam, static_cast<WPARAM>(SIZE_MAXIMIZED));
    EXPECT_EQ(size->lParam, MAKELPARAM(800, 600));
    EXPECT_TRUE(IsZoomed(window));
}

TEST_F(BackendEventsTest, CloseBoxClosesThroughTheDefaultProcedure) {
    // Read before the close, since the window no longer exists when the id is compared.
    const display::WindowId id = backendIdOf(window);
    queueEvent(event(display::EventKind::CloseRequested));
    const std::vector<MSG> taken = pump();
    ASSERT_FALSE(taken.empty());
    // Only the WM_SYSCOMMAND is taken from the queue. Dispatching it to the default procedure
    // sends WM_CLOSE, which destroys the window and so brings WM_DESTROY and then WM_NCDESTROY.
    EXPECT_EQ(taken[0].message, static_cast<UINT>(WM_SYSCOMMAND));
    EXPECT_EQ(taken[0].wParam, static_cast<WPARAM>(SC_CLOSE));
    EXPECT_EQ(messagesOf(window, {WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY, WM_NCDESTROY}),
              (std::vector<UINT>{WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY, WM_NCDESTROY}));
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(fake().destroyed, std::vector<display::WindowId>{id});
}

TEST_F(BackendEventsTest, FocusEventsActivateAndDeactivate) {
    // Creating the visible window has already made it active, without any focus event. The loss
    // below depends on that.
    ASSERT_EQ(GetFocus(), window);
    ASSERT_EQ(GetActiveWindow(), window);
    const std::vector<UINT> focusMessages{WM_ACTIVATEAPP, WM_ACTIVATE, WM_SETFOCUS, WM_KILLFOCUS};
    queueEvent(event(display::EventKind::FocusLost));
    pump();
    EXPECT_EQ(messagesOf(window, focusMessages), (std::vector<UINT>{WM_ACTIVATE, WM_ACTIVATEAPP, WM_KILLFOCUS}));
    // Indexing the unfiltered log also requires that nothing else reached the window procedure
    // before these two calls.
    EXPECT_EQ(log[0].wParam, static_cast<WPARAM>(WA_INACTIVE));
    EXPECT_EQ(log[1].wParam, static_cast<WPARAM>(FALSE));
    EXPECT_EQ(GetFocus(), nullptr);
    EXPECT_EQ(GetActiveWindow(), nullptr);
    EXPECT_EQ(GetForegroundWindow(), nullptr);

    log.clear();
    queueEvent(event(display::EventKind::FocusGained));
    queueEvent(event(display::EventKind::FocusGained));  // already active: nothing more
    pump();
    // Gaining focus tells the application first and the window second, whereas losing it goes the
    // other way round.
    EXPECT_EQ(messagesOf(window, focusMessages), (std::vector<UINT>{WM_ACTIVATEAPP, WM_ACTIVATE, WM_SETFOCUS}));
    EXPECT_EQ(log[0].wParam, static_cast<WPARAM>(TRUE));
    EXPECT_EQ(log[1].wParam, static_cast<WPARAM>(WA_ACTIVE));
    EXPECT_EQ(GetFocus(), window);
    EXPECT_EQ(GetForegroundWindow(), window);
}

TEST_F(BackendEventsTest, ExposureAsksForAPaint) {
    queueEvent(event(display::EventKind::Exposed));
    const std::vector<MSG> taken = pump();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].message, static_cast<UINT>(WM_PAINT));
    EXPECT_EQ(taken[0].hwnd, window);
}

TEST_F(BackendEventsTest, TranslateMessageTypesCharacters) {
    struct Case {
        const char* what;
        std::vector<int> held;
        bool capsLock;
        int vk;
        UINT message;  // 0: nothing typed
        int character;
    };
    // Shift and Caps Lock cancel each other for letters. Control turns a letter into its place in
    // the alphabet, so C gives 3, and Alt gives WM_SYSCHAR in place of WM_CHAR. Code 0x67 is the 7
    // of the numeric keypad.
    const Case cases[] = {
        {"letter", {}, false, 'A', WM_CHAR, 'a'},
        {"shifted letter", {VK_LSHIFT}, false, 'A', WM_CHAR, 'A'},
        {"caps lock", {}, true, 'Q', WM_CHAR, 'Q'},
        {"caps lock and shift", {VK_RSHIFT}, true, 'Q', WM_CHAR, 'q'},
        {"digit", {}, false, '1', WM_CHAR, '1'},
        {"shifted digit", {VK_LSHIFT}, false, '1', WM_CHAR, '!'},
        {"control letter", {VK_LCONTROL}, false, 'C', WM_CHAR, 3},
        {"enter", {}, false, VK_RETURN, WM_CHAR, '\r'},
        {"escape", {}, false, VK_ESCAPE, WM_CHAR, 0x1B},
        {"keypad", {}, false, 0x67, WM_CHAR, '7'},
        {"alt letter", {VK_LMENU}, false, 'F', WM_SYSCHAR, 'f'},
        {"function key", {}, false, VK_F1, 0, 0},
        {"arrow", {}, false, VK_LEFT, 0, 0},
    };
    for (const Case& c : cases) {
        if (c.capsLock) tap(VK_CAPITAL);
        // Held keys are queued ahead of the key under test, so they already count as down when
        // that key is translated.
        for (int vk : c.held) queueEvent(key(display::EventKind::KeyDown, vk));
        queueEvent(key(display::EventKind::KeyDown, c.vk));
        std::vector<MSG> typed;
        for (const MSG& m : pump())
            if (m.message == WM_CHAR || m.message == WM_SYSCHAR) typed.push_back(m);
        if (c.message) {
            ASSERT_EQ(typed.size(), 1u) << c.what;
            EXPECT_EQ(typed[0].message, c.message) << c.what;
            EXPECT_EQ(typed[0].wParam, static_cast<WPARAM>(c.character)) << c.what;
            EXPECT_EQ(typed[0].hwnd, window) << c.what;
        } else {
            EXPECT_TRUE(typed.empty()) << c.what;
        }
        // Releases every key of the row, since a Shift or Alt left down would change what the next
        // row types.
        queueEvent(key(display::EventKind::KeyUp, c.vk));
        for (int vk : c.held) queueEvent(key(display::EventKind::KeyUp, vk));
        pump();
        // A second tap switches Caps Lock off again, because the toggle outlives the key's
        // release.
        if (c.capsLock) tap(VK_CAPITAL);
    }
    // Anything that is not a key message, a null pointer included, is refused with FALSE.
    MSG notKey{};
    notKey.message = WM_USER;
    EXPECT_FALSE(TranslateMessage(&notKey));
    EXPECT_FALSE(TranslateMessage(nullptr));
}

}  // namespace
}  // namespace platform::user::testing

// The message queue: FIFO posting, synchronous and re-entrant sending, the
// filters of PeekMessageA, WM_QUIT after posted messages, GetMessageA waiting
// in the display without spinning, WM_PAINT while a window is invalid, and
// the launcher's limits closing the main window.
#include "user_test.h"

#include <thread>

namespace platform::user::testing {
namespace {

using MessageQueueTest = UserTest;

// As a window filter, the handle value -1 selects only messages posted with a null window. In the
// filter table below it takes WM_USER + 2 and passes over the four messages that name a window.
const HWND kThreadOnly = reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1));

// Takes matching messages one at a time until PeekMessageA finds none, so the result is in
// retrieval order. With first and last both 0 there is no range limit. Validate visible windows
// before draining without a range: PM_REMOVE does not take WM_PAINT away, so an invalid window
// would keep this loop running forever.
std::vector<std::pair<HWND, UINT>> drain(HWND filter = nullptr, UINT first = 0, UINT last = 0) {
    std::vector<std::pair<HWND, UINT>> taken;
    MSG msg{};
    while (PeekMessageA(&msg, filter, first, last, PM_REMOVE)) taken.emplace_back(msg.hwnd, msg.message);
    return taken;
}

TEST_F(MessageQueueTest, PostedMessagesComeOutInPostOrder) {
    HWND a = createWindow();
    HWND b = createWindow();
    ASSERT_TRUE(PostMessageA(a, WM_USER + 1, 0, 0));
    // A message with no window shares one queue with the window messages, so it must come out
    // between those of a and b and not before or after them all.
    ASSERT_TRUE(PostMessageA(nullptr, WM_USER + 2, 0, 0));
    ASSERT_TRUE(PostMessageA(b, WM_USER + 3, 0, 0));
    ASSERT_TRUE(PostMessageA(a, WM_USER + 4, 0, 0));
    const std::vector<std::pair<HWND, UINT>> expected{
        {a, WM_USER + 1}, {nullptr, WM_USER + 2}, {b, WM_USER + 3}, {a, WM_USER + 4}};
    EXPECT_EQ(drain(), expected);
}

TEST_F(MessageQueueTest, PostedMessageKeepsItsParametersAndTime) {
    HWND hWnd = createWindow();
    // The two coordinates differ so that a swap of x and y in msg.pt would show.
    fake().cursorX = 33;
    fake().cursorY = 44;
    ASSERT_TRUE(PostMessageA(hWnd, WM_USER, 5, 6));
    MSG msg{};
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 5u);
    EXPECT_EQ(msg.lParam, 6);
    EXPECT_EQ(msg.pt.x, 33);
    EXPECT_EQ(msg.pt.y, 44);
    // GetMessageTime reports on the message retrieved last, so this check has to come before
    // another message is taken.
    EXPECT_EQ(GetMessageTime(), msg.time);
    EXPECT_EQ(DispatchMessageA(&msg), 0);
    EXPECT_EQ(messagesOf(hWnd).back(), static_cast<UINT>(WM_USER));
}

TEST_F(MessageQueueTest, SendMessageRunsInsideAnotherSend) {
    HWND outer = createWindow();
    HWND inner = createWindow();
    // wParam carries the depth of the nested sends, and each level adds its own amount to the
    // answer from below, so the sum shows that every inner result came back to the right caller.
    // The limit of 3 ends the recursion. Returning nullopt leaves a message to the default
    // handling.
    handler = [&](HWND hWnd, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_USER && hWnd == outer) return 10 + SendMessageA(inner, WM_USER + 1, wParam + 1, 0);
        if (message == WM_USER + 1 && wParam < 3)
            return 100 + SendMessageA(hWnd == outer ? inner : outer, WM_USER + 1, wParam + 1, 0);
        if (message == WM_USER + 1) return static_cast<LRESULT>(wParam);
        return std::nullopt;
    };
    // Creating the windows sends messages of its own. They are dropped here so that the log holds
    // the four sends alone.
    log.clear();
    // outer -> inner(1) -> outer(2) -> inner(3), which answers 3: 10 + 100 + 100 + 3.
    EXPECT_EQ(SendMessageA(outer, WM_USER, 0, 0), 213);
    std::vector<std::pair<HWND, UINT>> calls;
    // A call is logged on entry, before the handler answers. That is why outer's WM_USER stands
    // first although it is the last to return.
    for (const Recorded& r : log) calls.emplace_back(r.hwnd, r.message);
    const std::vector<std::pair<HWND, UINT>> expected{
        {outer, WM_USER}, {inner, WM_USER + 1}, {outer, WM_USER + 1}, {inner, WM_USER + 1}};
    EXPECT_EQ(calls, expected);
}

TEST_F(MessageQueueTest, PeekFiltersByWindowAndRange) {
    HWND parent = createWindow();
    // The child is what tells filtering by window apart from filtering by handle: a filter on
    // parent must also find WM_USER + 3, while other, which has no parent, must stay out.
    HWND child = createWindow(WS_CHILD, 10, 10, parent);
    HWND other = createWindow();
    // One filter and the messages it should take from the same five posts, in post order. A first
    // and last of 0 mean that the range is not checked.
    struct Case {
        const char* what;
        HWND filter;
        UINT first;
        UINT last;
        std::vector<UINT> expected;
    };
    const Case cases[] = {
        {"everything", nullptr, 0, 0, {WM_USER + 1, WM_USER + 2, WM_USER + 3, WM_USER + 4, WM_USER + 5}},
        {"a window and its children", parent, 0, 0, {WM_USER + 1, WM_USER + 3, WM_USER + 5}},
        {"a child alone", child, 0, 0, {WM_USER + 3}},
        {"thread messages", kThreadOnly, 0, 0, {WM_USER + 2}},
        {"a range", nullptr, WM_USER + 3, WM_USER + 4, {WM_USER + 3, WM_USER + 4}},
        {"a window and a range", parent, WM_USER + 2, WM_USER + 4, {WM_USER + 3}},
    };
    for (const Case& c : cases) {
        PostMessageA(parent, WM_USER + 1, 0, 0);
        PostMessageA(nullptr, WM_USER + 2, 0, 0);
        PostMessageA(child, WM_USER + 3, 0, 0);
        PostMessageA(other, WM_USER + 4, 0, 0);
        PostMessageA(parent, WM_USER + 5, 0, 0);
        // The filtered drain runs first and the unfiltered one after it counts the rest, which
        // also empties the queue for the next case. For "a range" 2 messages are taken and 5 - 2 =
        // 3 must remain.
        std::vector<UINT> taken;
        for (const auto& m : drain(c.filter, c.first, c.last)) taken.push_back(m.second);
        EXPECT_EQ(taken, c.expected) << c.what;
        // What the filter passed over is still there.
        EXPECT_EQ(drain().size(), 5 - c.expected.size()) << c.what;
    }
}

TEST_F(MessageQueueTest, NoRemoveLeavesTheMessageQueued) {
    HWND hWnd = createWindow();
    PostMessageA(hWnd, WM_USER + 1, 0, 0);
    PostMessageA(hWnd, WM_USER + 2, 0, 0);
    MSG msg{};
    // Two rounds are needed: had the first peek removed WM_USER + 1, the second would report
    // WM_USER + 2.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
        EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 1));
    }
    EXPECT_EQ(drain().size(), 2u);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
}

TEST_F(MessageQueueTest, QuitEndsTheLoopAfterThePostedMessages) {
    HWND hWnd = createWindow();
    PostMessageA(hWnd, WM_USER + 1, 0, 0);
    // The quit request is made between two posts on purpose. It does not take a place in the queue
    // but waits until the posted messages are gone, so WM_USER + 2 still comes out ahead of
    // WM_QUIT.
    PostQuitMessage(3);
    PostMessageA(hWnd, WM_USER + 2, 0, 0);
    MSG msg{};
    std::vector<UINT> dispatched;
    BOOL result = 0;
    // GetMessageA answers 0 for WM_QUIT and -1 for an error. Both end this loop, and the check of
    // result after it tells them apart.
    while ((result = GetMessageA(&msg, nullptr, 0, 0)) > 0) {
        dispatched.push_back(msg.message);
        DispatchMessageA(&msg);
    }
    EXPECT_EQ(result, FALSE);
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(msg.wParam, 3u);
    EXPECT_EQ(dispatched, (std::vector<UINT>{WM_USER + 1, WM_USER + 2}));
    // Each call found a message or the quit request ready, so none had to wait in the display.
    EXPECT_EQ(fake().waitCalls, 0);
    // Taken once, the quit request is gone.
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(MessageQueueTest, QuitPassesAnyFilter) {
    HWND hWnd = createWindow();
    PostQuitMessage(0);
    MSG msg{};
    // The filter asks for one window and the single message WM_USER. WM_QUIT belongs to no window
    // and lies outside that range, yet it must be reported.
    ASSERT_TRUE(PeekMessageA(&msg, hWnd, WM_USER, WM_USER, PM_NOREMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
}

TEST_F(MessageQueueTest, GetMessageWaitsInTheDisplayUntilAnEventArrives) {
    HWND hWnd = createWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    // A new visible window is invalid, and its WM_PAINT would satisfy GetMessageA at once. Without
    // this validation the test would never reach the wait.
    ASSERT_TRUE(ValidateRect(hWnd, nullptr));
    display::Event key;
    key.kind = display::EventKind::KeyDown;
    key.window = backendIdOf(hWnd);
    key.vk = 'Q';
    // The key is handed over during the wait and not queued beforehand, so GetMessageA first finds
    // nothing and must then look again after waking.
    fake().onWait.push_back(key);
    MSG msg{};
    ASSERT_EQ(GetMessageA(&msg, nullptr, 0, 0), TRUE);
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_KEYDOWN));
    EXPECT_EQ(msg.wParam, static_cast<WPARAM>('Q'));
    EXPECT_EQ(msg.hwnd, hWnd);
    // One wait, with no time limit to wake up for: the loop did not spin.
    EXPECT_EQ(fake().waitCalls, 1);
    EXPECT_EQ(fake().waitTimeouts, std::vector<int>{-1});
}

TEST_F(MessageQueueTest, PaintIsReportedOnlyWhileTheWindowIsInvalid) {
    HWND hWnd = createWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    HWND hidden = createWindow(WS_OVERLAPPEDWINDOW);
    // The hidden window stays invalid through the whole test. It must neither yield WM_PAINT nor
    // keep the later peeks from finding the queue empty.
    ASSERT_TRUE(InvalidateRect(hidden, nullptr, FALSE));
    bool validate = false;
    // validate is captured by reference, so setting it later switches this handler from swallowing
    // WM_PAINT to passing it on to the default handling.
    handler = [&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_PAINT && !validate) return 0;  // paints nothing, validates nothing
        return std::nullopt;
    };
    MSG msg{};
    // PM_REMOVE does not take WM_PAINT away; only validation does.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
        EXPECT_EQ(msg.message, static_cast<UINT>(WM_PAINT));
        EXPECT_EQ(msg.hwnd, hWnd);
        DispatchMessageA(&msg);
    }
    ASSERT_TRUE(ValidateRect(hWnd, nullptr));
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    // On a valid window UpdateWindow succeeds without sending anything, so the count stays at the
    // 2 paints dispatched in the loop.
    EXPECT_TRUE(UpdateWindow(hWnd));
    EXPECT_EQ(messagesOf(hWnd, {WM_PAINT}).size(), 2u);

    ASSERT_TRUE(InvalidateRect(hWnd, nullptr, FALSE));
    // UpdateWindow sends WM_PAINT straight to the window procedure, with no peek or dispatch in
    // between. The handler still validates nothing, so the window remains invalid for the peek
    // that follows.
    EXPECT_TRUE(UpdateWindow(hWnd));
    EXPECT_EQ(messagesOf(hWnd, {WM_PAINT}).size(), 3u);
    validate = true;  // DefWindowProcA's WM_PAINT validates
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_PAINT));
    DispatchMessageA(&msg);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_TRUE(messagesOf(hidden, {WM_PAINT}).empty());
}

TEST_F(MessageQueueTest, PartialValidationKeepsTheRestInvalid) {
    HWND hWnd = createWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100);
    // Clears the invalid area a new window starts with. Otherwise it would remain beside the
    // rectangle of the first case and cause a paint.
    ASSERT_TRUE(ValidateRect(hWnd, nullptr));
    struct Case {
        const char* what;
        RECT invalid;
        RECT validated;
        bool stillPainting;
    };
    // Validation subtracts one rectangle from the invalid area. The strip case is the hardest:
    // taking rows 40 to 60 out of 0 to 100 leaves two separate pieces, 0 to 40 and 60 to 100. The
    // case outside the area removes nothing.
    const Case cases[] = {
        {"all of it", {10, 10, 20, 20}, {0, 0, 50, 50}, false},
        {"the top half", {0, 0, 100, 100}, {0, 0, 100, 50}, true},
        {"outside it", {10, 10, 20, 20}, {30, 30, 40, 40}, true},
        {"the left half", {0, 0, 100, 100}, {0, 0, 50, 100}, true},
        {"a strip across the middle", {0, 0, 100, 100}, {0, 40, 100, 60}, true},
    };
    MSG msg{};
    for (const Case& c : cases) {
        ASSERT_TRUE(InvalidateRect(hWnd, &c.invalid, FALSE));
        ASSERT_TRUE(ValidateRect(hWnd, &c.validated));
        EXPECT_EQ(PeekMessageA(&msg, nullptr, WM_PAINT, WM_PAINT, PM_NOREMOVE) != FALSE, c.stillPainting) << c.what;
        // Drops what the case left invalid, so that the next one starts from a fully valid window.
        ValidateRect(hWnd, nullptr);
    }
}

TEST_F(MessageQueueTest, FrameLimitClosesTheMainWindow) {
    display::LaunchSettings settings;
    settings.maxFrames = 2;
    // The display with the limit is installed before the windows are created, so that they are
    // made in it.
    installDisplay(settings);
    HWND main = createWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    HWND second = createWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    handler = [](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        // The default handling of WM_CLOSE destroys the window, and the WM_DESTROY that follows
        // posts the quit request. Code 7 in WM_QUIT therefore proves that the whole chain ran.
        if (message == WM_DESTROY) PostQuitMessage(7);
        return std::nullopt;
    };
    const std::uint32_t pixel = 0;
    const display::ImageView frame{&pixel, 1, 1, 1};
    ASSERT_TRUE(ValidateRect(main, nullptr));
    ASSERT_TRUE(ValidateRect(second, nullptr));
    MSG msg{};
    // Nothing may be pending before the frames are presented, so the WM_CLOSE seen later comes
    // from reaching the limit.
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    // Both frames go to the second window. They still count towards the limit of 2, and it is the
    // main window, created first, that is asked to close.
    display::present(backendIdOf(second), frame, display::PresentKind::Frame);
    display::present(backendIdOf(second), frame, display::PresentKind::Frame);

    std::vector<std::pair<HWND, UINT>> seen;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        seen.emplace_back(msg.hwnd, msg.message);
        DispatchMessageA(&msg);
    }
    EXPECT_EQ(msg.wParam, 7u);
    EXPECT_EQ(seen, (std::vector<std::pair<HWND, UINT>>{{main, WM_CLOSE}}));
    EXPECT_FALSE(IsWindow(main));
    EXPECT_TRUE(IsWindow(second));
    EXPECT_EQ(fake().waitCalls, 0);
}

TEST_F(MessageQueueTest, GetMessageWakesForTheTimeLimit) {
    display::LaunchSettings settings;
    // 0.05 seconds is 50 milliseconds, which is the upper bound checked for each wait below.
    settings.maxSeconds = 0.05;
    installDisplay(settings);
    HWND main = createWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    ASSERT_TRUE(ValidateRect(main, nullptr));
    MSG msg{};
    ASSERT_EQ(GetMessageA(&msg, nullptr, 0, 0), TRUE);
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_CLOSE));
    EXPECT_EQ(msg.hwnd, main);
    // Every wait was bounded by the time left, never open-ended.
    ASSERT_FALSE(fake().waitTimeouts.empty());
    // A timeout of 0 would return at once and make the loop spin while time is left, hence the
    // lower bound of 1.
    for (int timeout : fake().waitTimeouts) {
        EXPECT_GE(timeout, 1);
        EXPECT_LE(timeout, 50);
    }
}

TEST_F(MessageQueueTest, PostingToAnotherThreadsWindowIsRefused) {
    HWND hWnd = createWindow();
    BOOL posted = TRUE;
    DWORD error = 0;
    // The last error is kept per thread, so it must be read inside the thread that posted. The
    // results are written through references and may be read only after join.
    std::thread other([&] {
        posted = PostMessageA(hWnd, WM_USER, 0, 0);
        error = GetLastError();
    });
    other.join();
    EXPECT_FALSE(posted);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

}  // namespace
}  // namespace platform::user::testing

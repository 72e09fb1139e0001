// Creating and destroying windows: the platform's message order, a procedure
// refusing creation, default placement, the display's main window, the
// background a new window shows, and destruction of a window tree.
#include "user_test.h"

#include <cstring>

#include "platform/user/brush_color.h"

namespace platform::user::testing {
namespace {

using WindowCreationTest = UserTest;

// Drives window creation and destruction through the real calls and compares three views of the
// result: the messages in the fixture's log, the state the API reports, and the windows and
// presents held by the fake display. Tests that must influence creation set handler, which runs
// inside CreateWindowExA. Where a case looks at its own messages only, it clears the log first or
// filters it by window handle.
TEST_F(WindowCreationTest, SendsMessagesInThePlatformsOrder) {
    HWND parent = createWindow(WS_OVERLAPPEDWINDOW);
    ASSERT_NE(parent, nullptr);
    struct Case {
        const char* what;
        DWORD style;
        bool child;
        std::vector<UINT> expected;
    };
    // The expected lists are complete, so an extra message fails a case just as a missing one
    // does. The child gets no WM_GETMINMAXINFO and no activation or focus messages, even when it
    // is created visible.
    const Case cases[] = {
        {"hidden top-level",
         WS_OVERLAPPEDWINDOW,
         false,
         {WM_GETMINMAXINFO, WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE, WM_MOVE}},
        {"visible top-level",
         WS_OVERLAPPEDWINDOW | WS_VISIBLE,
         false,
         {WM_GETMINMAXINFO, WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SHOWWINDOW, WM_ACTIVATEAPP, WM_ACTIVATE,
          WM_SETFOCUS, WM_SIZE, WM_MOVE}},
        {"visible child",
         WS_CHILD | WS_VISIBLE,
         true,
         {WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SHOWWINDOW, WM_SIZE, WM_MOVE}},
    };
    for (const Case& c : cases) {
        HWND hWnd = createWindow(c.style, 200, 100, c.child ? parent : nullptr);
        ASSERT_NE(hWnd, nullptr) << c.what;
        // Filtering by handle keeps out whatever the parent or an earlier case's window received
        // meanwhile.
        EXPECT_EQ(messagesOf(hWnd), c.expected) << c.what;
    }
}

// The handler captures what WM_CREATE, WM_SIZE and WM_MOVE carry while CreateWindowExA is still
// running, and the checks follow once it has returned.
TEST_F(WindowCreationTest, CreationMessagesCarryTheWindowsData) {
    int params = 7;
    const CREATESTRUCTA* seen = nullptr;
    CREATESTRUCTA copy{};
    std::vector<std::pair<UINT, LPARAM>> sizes;
    handler = [&](HWND, UINT message, WPARAM wParam, LPARAM lParam) -> std::optional<LRESULT> {
        if (message == WM_CREATE) {
            seen = reinterpret_cast<const CREATESTRUCTA*>(lParam);
            // The structure belongs to the creation call, so it is copied during the message;
            // afterwards seen is only tested for null.
            copy = *seen;
        }
        // Both messages go into one vector so that their order is checked too. 99 marks a WM_MOVE
        // entry, while a WM_SIZE entry keeps its wParam.
        if (message == WM_SIZE || message == WM_MOVE) sizes.emplace_back(message == WM_SIZE ? wParam : 99, lParam);
        return std::nullopt;
    };
    HWND hWnd = CreateWindowExA(WS_EX_TOPMOST, kClassName, "Caption", WS_OVERLAPPEDWINDOW, 30, 40, 320, 200, nullptr,
                                nullptr, nullptr, &params);
    ASSERT_NE(hWnd, nullptr);
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(copy.lpCreateParams, &params);
    EXPECT_EQ(copy.cx, 320);
    EXPECT_EQ(copy.cy, 200);
    EXPECT_EQ(copy.x, 30);
    EXPECT_EQ(copy.y, 40);
    EXPECT_STREQ(copy.lpszName, "Caption");
    EXPECT_EQ(copy.dwExStyle, static_cast<DWORD>(WS_EX_TOPMOST));
    // The client size equals the requested 320 by 200 and the client origin equals 30, 40: no
    // frame is subtracted from either. MAKELPARAM puts the first value in the low word.
    const std::vector<std::pair<UINT, LPARAM>> expected{{SIZE_RESTORED, MAKELPARAM(320, 200)},
                                                        {99, MAKELPARAM(30, 40)}};
    EXPECT_EQ(sizes, expected);
    // DefWindowProcA's WM_NCCREATE stored the text, and the display shows it.
    char text[32] = {};
    EXPECT_EQ(GetWindowTextA(hWnd, text, sizeof text), 7);
    EXPECT_STREQ(text, "Caption");
    EXPECT_EQ(fake().windows.at(backendIdOf(hWnd)).title, "Caption");
}

// A procedure refuses with FALSE from WM_NCCREATE or with -1 from WM_CREATE. In both cases the
// caller gets a null handle and neither the window nor its display window may remain.
TEST_F(WindowCreationTest, ProcedureCanRefuseCreation) {
    struct Case {
        const char* what;
        UINT refusedMessage;
        LRESULT refusal;
        std::vector<UINT> expected;
    };
    // The clean-up depends on how far creation came: after a refused WM_NCCREATE only WM_NCDESTROY
    // follows, while a refused WM_CREATE brings WM_DESTROY first.
    const Case cases[] = {
        {"WM_NCCREATE FALSE", WM_NCCREATE, FALSE, {WM_GETMINMAXINFO, WM_NCCREATE, WM_NCDESTROY}},
        {"WM_CREATE -1",
         WM_CREATE,
         -1,
         {WM_GETMINMAXINFO, WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_DESTROY, WM_NCDESTROY}},
    };
    for (const Case& c : cases) {
        // The checks below take the window from log.front(), so entries of the previous case must
        // be gone.
        log.clear();
        handler = [&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (message == c.refusedMessage) return c.refusal;
            return std::nullopt;
        };
        EXPECT_EQ(createWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE), nullptr) << c.what;
        // Creation returned null, so the log is the only source of the refused window's handle.
        ASSERT_FALSE(log.empty()) << c.what;
        EXPECT_EQ(messagesOf(log.front().hwnd), c.expected) << c.what;
        EXPECT_FALSE(IsWindow(log.front().hwnd)) << c.what;
        EXPECT_TRUE(fake().windows.empty()) << c.what;
    }
    // A refused window never counted as the main one: the next one is.
    handler = nullptr;
    // This needs the handler removed first, as the last one would refuse WM_CREATE here as well.
    HWND accepted = createWindow();
    EXPECT_EQ(display::mainWindow(), backendIdOf(accepted));
}

// With CW_USEDEFAULT the position is left to the display, and the place it chose must come back
// through GetWindowRect. The size is settled before the display window exists: 640 by 480 is
// already in the description the fake received.
TEST_F(WindowCreationTest, DefaultPositionAndSizeComeFromThePlatform) {
    HWND hWnd = CreateWindowExA(0, kClassName, "", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(hWnd, nullptr);
    const FakeBackend::FakeWindow& shown = fake().windows.at(backendIdOf(hWnd));
    EXPECT_TRUE(shown.desc.defaultPosition);
    RECT bounds{};
    ASSERT_TRUE(GetWindowRect(hWnd, &bounds));
    EXPECT_EQ(bounds.left, FakeBackend::kPlacedX);
    EXPECT_EQ(bounds.top, FakeBackend::kPlacedY);
    EXPECT_EQ(bounds.right - bounds.left, 640);
    EXPECT_EQ(bounds.bottom - bounds.top, 480);
    EXPECT_EQ(shown.desc.clientWidth, 640);
    EXPECT_EQ(shown.desc.clientHeight, 480);
}

// The procedure may shrink a window while it is being created. The handler finds the desktop size
// already filled in, lowers the largest tracking size to 150 by 90, and the requested 200 by 100
// is cut in both directions.
TEST_F(WindowCreationTest, MinMaxInfoLimitsTheCreatedSize) {
    handler = [](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
        if (message != WM_GETMINMAXINFO) return std::nullopt;
        auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
        EXPECT_EQ(info->ptMaxSize.x, 1024);  // the desktop
        EXPECT_EQ(info->ptMaxSize.y, 768);
        info->ptMaxTrackSize = POINT{150, 90};
        // Returning a value keeps DefWindowProcA from handling the message after the change.
        return 0;
    };
    HWND hWnd = createWindow(WS_OVERLAPPEDWINDOW, 200, 100);
    RECT client{};
    ASSERT_TRUE(GetClientRect(hWnd, &client));
    EXPECT_EQ(client.right, 150);
    EXPECT_EQ(client.bottom, 90);
}

// Three windows are made but only the two top-level ones reach the display. A later top-level
// window does not take over the role of main window.
TEST_F(WindowCreationTest, FirstTopLevelWindowIsTheMainWindow) {
    HWND first = createWindow();
    HWND child = createWindow(WS_CHILD, 20, 20, first);
    HWND second = createWindow();
    EXPECT_NE(backendIdOf(first), 0u);
    EXPECT_EQ(display::mainWindow(), backendIdOf(first));
    EXPECT_NE(backendIdOf(second), backendIdOf(first));
    // A child has no display window of its own.
    EXPECT_EQ(backendIdOf(child), backendIdOf(first));
    EXPECT_EQ(fake().windows.size(), 2u);
}

// Checks that a window created visible is already filled with its class brush before it handles
// any WM_PAINT. TearDown removes the hook again.
TEST_F(WindowCreationTest, VisibleWindowAppearsWithItsClassBackground) {
    // Brush handles stand for their own colour in this test.
    setBrushColorHook([](HBRUSH brush, std::uint32_t& rgb) {
        rgb = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(brush));
        return true;
    });
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = &UserTest::recordingProc;
    windowClass.lpszClassName = "Teal";
    // With the hook above, this handle value is itself the expected pixel colour.
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(0x00336699));
    ASSERT_NE(RegisterClassA(&windowClass), 0);
    HWND hWnd = CreateWindowExA(0, "Teal", "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 4, 3, nullptr, nullptr, nullptr,
                                nullptr);
    ASSERT_NE(hWnd, nullptr);
    EXPECT_TRUE(fake().windows.at(backendIdOf(hWnd)).visible);
    ASSERT_EQ(fake().presents.size(), 1u);
    EXPECT_EQ(fake().presents[0].id, backendIdOf(hWnd));
    // A client area of 4 by 3 gives 12 pixels, all in the class colour.
    EXPECT_EQ(fake().presents[0].pixels, std::vector<std::uint32_t>(12, 0x00336699u));
    // ... and waits for its first paint.
    MSG msg{};
    // PM_NOREMOVE only looks at the queue; the paint request must come up although nothing has
    // invalidated the window explicitly.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_PAINT));
    EXPECT_EQ(msg.hwnd, hWnd);
}

// WM_DESTROY travels from the parent down, so a procedure can still reach its children, and
// WM_NCDESTROY travels back up, so the parent's handle is the last to end.
TEST_F(WindowCreationTest, DestroyingATreeTellsParentsFirstAndFreesChildrenFirst) {
    HWND parent = createWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    HWND child = createWindow(WS_CHILD | WS_VISIBLE, 50, 50, parent);
    HWND grandchild = createWindow(WS_CHILD | WS_VISIBLE, 10, 10, child);
    // Read now, because the lookup needs a window that still exists.
    const display::WindowId shown = backendIdOf(parent);
    log.clear();
    ASSERT_TRUE(DestroyWindow(parent));

    // The order across windows matters here, so the log is walked directly; messagesOf would give
    // each window's messages separately.
    std::vector<std::pair<HWND, UINT>> order;
    for (const Recorded& r : log)
        if (r.message == WM_DESTROY || r.message == WM_NCDESTROY) order.emplace_back(r.hwnd, r.message);
    const std::vector<std::pair<HWND, UINT>> expected{
        {parent, WM_DESTROY},       {child, WM_DESTROY},   {grandchild, WM_DESTROY},
        {grandchild, WM_NCDESTROY}, {child, WM_NCDESTROY}, {parent, WM_NCDESTROY},
    };
    EXPECT_EQ(order, expected);
    for (HWND hWnd : {parent, child, grandchild}) EXPECT_FALSE(IsWindow(hWnd));
    // One display window is destroyed for three handles, since the children are shown inside the
    // parent's.
    EXPECT_EQ(fake().destroyed, std::vector<display::WindowId>{shown});
    EXPECT_EQ(GetFocus(), nullptr);
    EXPECT_EQ(GetActiveWindow(), nullptr);
}

// A parent given without WS_CHILD makes an owned window, not a child. It still has to be destroyed
// with its owner.
TEST_F(WindowCreationTest, OwnedWindowsGoWithTheirOwner) {
    HWND owner = createWindow();
    HWND owned = createWindow(WS_POPUP, 50, 50, owner);
    ASSERT_TRUE(DestroyWindow(owner));
    EXPECT_FALSE(IsWindow(owned));
    // The log outlives the window, and the dead handle serves only as a key for comparison.
    EXPECT_EQ(messagesOf(owned, {WM_DESTROY, WM_NCDESTROY}), (std::vector<UINT>{WM_DESTROY, WM_NCDESTROY}));
}

// Runs each call in the table against two bad handles, one whose window was destroyed and one made
// from a number. Each must return its own failure value and set ERROR_INVALID_WINDOW_HANDLE.
TEST_F(WindowCreationTest, CallsOnAStaleOrMadeUpWindowFail) {
    HWND stale = createWindow();
    ASSERT_TRUE(DestroyWindow(stale));
    HWND madeUp = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x7777));
    struct Case {
        const char* what;
        // One wide integer type holds the differing results; the calls that return handles are
        // reduced to whether the handle is non-null.
        std::function<long long(HWND)> call;
        long long failure;
    };
    RECT rect{};
    POINT point{};
    char text[8];
    MSG msg{};
    // GetMessageA is the exception with -1, because its 0 means that WM_QUIT was retrieved.
    const Case cases[] = {
        {"DestroyWindow", [](HWND h) { return DestroyWindow(h); }, FALSE},
        {"ShowWindow", [](HWND h) { return ShowWindow(h, SW_SHOW); }, FALSE},
        {"UpdateWindow", [](HWND h) { return UpdateWindow(h); }, FALSE},
        {"SetWindowTextA", [](HWND h) { return SetWindowTextA(h, "x"); }, FALSE},
        {"GetWindowTextA", [&](HWND h) { return GetWindowTextA(h, text, sizeof text); }, 0},
        {"GetWindowLongA", [](HWND h) { return GetWindowLongA(h, GWL_STYLE); }, 0},
        {"SetWindowLongPtrA", [](HWND h) { return SetWindowLongPtrA(h, GWL_USERDATA, 5); }, 0},
        {"GetWindowRect", [&](HWND h) { return GetWindowRect(h, &rect); }, FALSE},
        {"GetClientRect", [&](HWND h) { return GetClientRect(h, &rect); }, FALSE},
        {"SetWindowPos", [](HWND h) { return SetWindowPos(h, nullptr, 0, 0, 5, 5, SWP_NOZORDER); }, FALSE},
        {"MoveWindow", [](HWND h) { return MoveWindow(h, 0, 0, 5, 5, TRUE); }, FALSE},
        {"ClientToScreen", [&](HWND h) { return ClientToScreen(h, &point); }, FALSE},
        {"ScreenToClient", [&](HWND h) { return ScreenToClient(h, &point); }, FALSE},
        {"InvalidateRect", [](HWND h) { return InvalidateRect(h, nullptr, TRUE); }, FALSE},
        {"ValidateRect", [](HWND h) { return ValidateRect(h, nullptr); }, FALSE},
        {"SendMessageA", [](HWND h) { return SendMessageA(h, WM_USER, 0, 0); }, 0},
        {"PostMessageA", [](HWND h) { return PostMessageA(h, WM_USER, 0, 0); }, FALSE},
        {"PeekMessageA", [&](HWND h) { return PeekMessageA(&msg, h, 0, 0, PM_REMOVE); }, FALSE},
        {"GetMessageA", [&](HWND h) { return GetMessageA(&msg, h, 0, 0); }, -1},
        {"DefWindowProcA", [](HWND h) { return DefWindowProcA(h, WM_GETTEXTLENGTH, 0, 0); }, 0},
        {"SetFocus", [](HWND h) { return SetFocus(h) != nullptr; }, 0},
        {"GetMenu", [](HWND h) { return GetMenu(h) != nullptr; }, 0},
        {"SetMenu", [](HWND h) { return SetMenu(h, nullptr); }, FALSE},
        {"MessageBoxA", [](HWND h) { return MessageBoxA(h, "t", "c", MB_OK); }, 0},
    };
    for (HWND bad : {stale, madeUp}) {
        for (const Case& c : cases) {
            // Cleared for each call, otherwise the code left by the previous row would satisfy the
            // check.
            SetLastError(0);
            EXPECT_EQ(c.call(bad), c.failure) << c.what;
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE)) << c.what;
        }
    }
    // These queries simply answer no for a bad handle; no last error is expected of them here.
    EXPECT_FALSE(IsWindow(stale));
    EXPECT_FALSE(IsWindowVisible(madeUp));
    EXPECT_FALSE(IsIconic(madeUp));
    EXPECT_FALSE(IsZoomed(madeUp));
}

}  // namespace
}  // namespace platform::user::testing

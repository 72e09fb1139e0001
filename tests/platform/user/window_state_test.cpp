// Where windows are and how they show: ShowWindow's commands, SetWindowPos
// and MoveWindow, coordinate conversion, focus, and the client surface kept
// over size changes.
#include "user_test.h"

#include <algorithm>

#include "platform/user/brush_color.h"
#include "platform/user/window_surface.h"

namespace platform::user::testing {
namespace {

using WindowStateTest = UserTest;

// Follows one window's state, place, focus and pixels through successive changes and checks after
// each that the API, the recorded messages and the fake display agree. Several tables are
// sequences: a row starts from the state the row before it left, so rows cannot be reordered or
// removed singly. The log is cleared before each step, which lets this helper, searching from the
// back, find the final WM_SIZE of that step or nothing. The surface tests write pixels directly
// and read them back after a resize or a present.
std::optional<Recorded> lastSize(const std::vector<Recorded>& log) {
    auto it = std::find_if(log.rbegin(), log.rend(), [](const Recorded& r) { return r.message == WM_SIZE; });
    if (it == log.rend()) return std::nullopt;
    return *it;
}

TEST_F(WindowStateTest, ShowWindowCommandsMoveThroughTheStates) {
    HWND hWnd = createWindow(WS_OVERLAPPEDWINDOW, 200, 100, nullptr, nullptr, 10, 20);
    const display::WindowId id = backendIdOf(hWnd);
    struct Case {
        int command;
        BOOL previouslyVisible;
        BOOL visible;
        BOOL iconic;
        BOOL zoomed;
        int sizeKind;  // -1: no WM_SIZE
        int width;
        int height;
    };
    // The middle rows show that minimising remembers the state before it: after SW_MAXIMIZE and
    // SW_SHOWMINIMIZED, the first SW_RESTORE returns to 1024 by 768 and only the second to 200 by
    // 100.
    const Case cases[] = {
        {SW_SHOW, FALSE, TRUE, FALSE, FALSE, -1, 200, 100},
        {SW_HIDE, TRUE, FALSE, FALSE, FALSE, -1, 200, 100},
        {SW_SHOWNORMAL, FALSE, TRUE, FALSE, FALSE, -1, 200, 100},
        {SW_MINIMIZE, TRUE, TRUE, TRUE, FALSE, SIZE_MINIMIZED, 0, 0},
        {SW_RESTORE, TRUE, TRUE, FALSE, FALSE, SIZE_RESTORED, 200, 100},
        {SW_MAXIMIZE, TRUE, TRUE, FALSE, TRUE, SIZE_MAXIMIZED, 1024, 768},
        {SW_SHOWMINIMIZED, TRUE, TRUE, TRUE, FALSE, SIZE_MINIMIZED, 0, 0},
        {SW_RESTORE, TRUE, TRUE, FALSE, TRUE, SIZE_MAXIMIZED, 1024, 768},  // back to maximised
        {SW_RESTORE, TRUE, TRUE, FALSE, FALSE, SIZE_RESTORED, 200, 100},
        {SW_MAXIMIZE, TRUE, TRUE, FALSE, TRUE, SIZE_MAXIMIZED, 1024, 768},
        {SW_SHOWNORMAL, TRUE, TRUE, FALSE, FALSE, SIZE_RESTORED, 200, 100},
    };
    for (const Case& c : cases) {
        log.clear();
        // ShowWindow returns whether the window was visible before the call, not whether the call
        // succeeded.
        EXPECT_EQ(ShowWindow(hWnd, c.command), c.previouslyVisible) << "command " << c.command;
        // A minimised window still counts as visible, and the fake display must hold the same
        // view.
        EXPECT_EQ(IsWindowVisible(hWnd), c.visible) << "command " << c.command;
        EXPECT_EQ(fake().windows.at(id).visible, c.visible != FALSE) << "command " << c.command;
        EXPECT_EQ(IsIconic(hWnd), c.iconic) << "command " << c.command;
        EXPECT_EQ(IsZoomed(hWnd), c.zoomed) << "command " << c.command;
        const std::optional<Recorded> size = lastSize(log);
        // Plain showing and hiding leave the size alone, so no WM_SIZE may appear at all.
        if (c.sizeKind < 0) {
            EXPECT_FALSE(size) << "command " << c.command;
        } else {
            ASSERT_TRUE(size) << "command " << c.command;
            EXPECT_EQ(size->wParam, static_cast<WPARAM>(c.sizeKind)) << "command " << c.command;
            EXPECT_EQ(size->lParam, MAKELPARAM(c.width, c.height)) << "command " << c.command;
        }
        RECT client{};
        ASSERT_TRUE(GetClientRect(hWnd, &client));
        EXPECT_EQ(client.right, c.width) << "command " << c.command;
        EXPECT_EQ(client.bottom, c.height) << "command " << c.command;
    }
    RECT bounds{};
    ASSERT_TRUE(GetWindowRect(hWnd, &bounds));
    // After all the minimising and maximising the original position must be back as well.
    EXPECT_EQ(bounds.left, 10);
    EXPECT_EQ(bounds.top, 20);
    EXPECT_FALSE(fake().windows.at(id).maximized);
    SetLastError(0);
    // FALSE alone could also mean that the window was hidden before, so the last error tells an
    // unknown command apart.
    EXPECT_FALSE(ShowWindow(hWnd, 77));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// Repeating a command that changes nothing must stay silent: four calls give two messages, one
// with TRUE and one with FALSE.
TEST_F(WindowStateTest, ShowingSendsShowWindowOnlyOnAChange) {
    HWND hWnd = createWindow();
    log.clear();
    ShowWindow(hWnd, SW_SHOW);
    ShowWindow(hWnd, SW_SHOW);
    ShowWindow(hWnd, SW_HIDE);
    ShowWindow(hWnd, SW_HIDE);
    std::vector<WPARAM> shows;
    for (const Recorded& r : log)
        if (r.message == WM_SHOWWINDOW) shows.push_back(r.wParam);
    EXPECT_EQ(shows, (std::vector<WPARAM>{TRUE, FALSE}));
}

TEST_F(WindowStateTest, SetWindowPosMovesAndSizesAsItsFlagsSay) {
    HWND hWnd = createWindow(WS_OVERLAPPEDWINDOW, 200, 100, nullptr, nullptr, 10, 20);
    const display::WindowId id = backendIdOf(hWnd);
    struct Case {
        const char* what;
        int x, y, cx, cy;
        UINT flags;
        RECT expected;
        bool sized;
        bool moved;
    };
    // Each row starts from the rectangle of the one before. "size only" ignores 1, 2 and keeps 30,
    // 40, so the right edge is 30 + 320 = 350. "move only" ignores the 1 by 1 size, so the right
    // edge is 5 + 320 = 325.
    const Case cases[] = {
        {"move and size", 30, 40, 300, 150, SWP_NOZORDER, {30, 40, 330, 190}, true, true},
        {"size only", 1, 2, 320, 160, SWP_NOZORDER | SWP_NOMOVE, {30, 40, 350, 200}, true, false},
        {"move only", 5, 6, 1, 1, SWP_NOZORDER | SWP_NOSIZE, {5, 6, 325, 166}, false, true},
        {"no change", 5, 6, 320, 160, SWP_NOZORDER, {5, 6, 325, 166}, false, false},
    };
    for (const Case& c : cases) {
        log.clear();
        ASSERT_TRUE(SetWindowPos(hWnd, nullptr, c.x, c.y, c.cx, c.cy, c.flags)) << c.what;
        RECT bounds{};
        ASSERT_TRUE(GetWindowRect(hWnd, &bounds));
        EXPECT_EQ(bounds.left, c.expected.left) << c.what;
        EXPECT_EQ(bounds.top, c.expected.top) << c.what;
        EXPECT_EQ(bounds.right, c.expected.right) << c.what;
        EXPECT_EQ(bounds.bottom, c.expected.bottom) << c.what;
        // WM_SIZE and WM_MOVE must follow a real change, not the flags: the last row asks for both
        // and gets neither.
        EXPECT_EQ(!messagesOf(hWnd, {WM_SIZE}).empty(), c.sized) << c.what;
        EXPECT_EQ(!messagesOf(hWnd, {WM_MOVE}).empty(), c.moved) << c.what;
        const display::WindowGeometry shown = fake().geometry(id);
        EXPECT_EQ(shown.x, c.expected.left) << c.what;
        EXPECT_EQ(shown.clientWidth, c.expected.right - c.expected.left) << c.what;
    }
    // A zero position and size do no harm here because the flags exclude both; only the topmost
    // state and the visibility change.
    ASSERT_TRUE(SetWindowPos(hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW));
    EXPECT_TRUE(GetWindowLongA(hWnd, GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_TRUE(IsWindowVisible(hWnd));
    ASSERT_TRUE(SetWindowPos(hWnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_HIDEWINDOW));
    EXPECT_FALSE(IsWindowVisible(hWnd));
    // The log was last cleared before the "no change" row, so this covers both calls above:
    // showing or hiding through SetWindowPos sends no WM_SHOWWINDOW.
    EXPECT_TRUE(messagesOf(hWnd, {WM_SHOWWINDOW}).empty());

    ASSERT_TRUE(MoveWindow(hWnd, 7, 8, 50, 60, TRUE));
    RECT bounds{};
    ASSERT_TRUE(GetWindowRect(hWnd, &bounds));
    EXPECT_EQ(bounds.left, 7);
    // The bottom edge is the new top plus the height, 8 + 60.
    EXPECT_EQ(bounds.bottom, 68);
}

TEST_F(WindowStateTest, AdjustWindowRectKeepsTheClientRectangle) {
    RECT rect{10, 20, 330, 260};
    EXPECT_TRUE(AdjustWindowRect(&rect, WS_OVERLAPPEDWINDOW, FALSE));
    // Works on the result of the call above, so the checks below show that neither of them added a
    // frame.
    EXPECT_TRUE(AdjustWindowRectEx(&rect, WS_OVERLAPPEDWINDOW, FALSE, WS_EX_TOPMOST));
    EXPECT_EQ(rect.left, 10);
    EXPECT_EQ(rect.top, 20);
    EXPECT_EQ(rect.right, 330);
    EXPECT_EQ(rect.bottom, 260);
    SetLastError(0);
    EXPECT_FALSE(AdjustWindowRect(nullptr, WS_OVERLAPPEDWINDOW, FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(WindowStateTest, SizesBeyondAnyDisplayAreLimited) {
    HWND hWnd = createWindow();
    // An uninitialised rectangle handed on by a program must not exhaust memory.
    ASSERT_TRUE(SetWindowPos(hWnd, nullptr, 0, 0, 2000000000, -70000, SWP_NOZORDER));
    RECT client{};
    GetClientRect(hWnd, &client);
    EXPECT_EQ(client.right, 8192);
    EXPECT_EQ(client.bottom, 0);
}

TEST_F(WindowStateTest, ClientCoordinatesNestThroughChildren) {
    HWND top = createWindow(WS_OVERLAPPEDWINDOW, 200, 100, nullptr, nullptr, 100, 50);
    HWND child = createWindow(WS_CHILD, 80, 60, top, nullptr, 10, 5);
    HWND grandchild = createWindow(WS_CHILD, 20, 20, child, nullptr, 3, 4);
    struct Case {
        HWND hWnd;
        POINT client;
        POINT screen;
    };
    // Offsets add up from the top level down: the child's origin is 100 + 10, 50 + 5, so its point
    // 1, 2 lies at 111, 57. The grandchild adds 3, 4 to that origin and starts at 113, 59.
    const Case cases[] = {
        {top, {0, 0}, {100, 50}},
        {child, {1, 2}, {111, 57}},
        {grandchild, {0, 0}, {113, 59}},
    };
    for (const Case& c : cases) {
        POINT p = c.client;
        ASSERT_TRUE(ClientToScreen(c.hWnd, &p));
        EXPECT_EQ(p.x, c.screen.x);
        EXPECT_EQ(p.y, c.screen.y);
        // Converts the result back in place, so the point must return to where it started.
        ASSERT_TRUE(ScreenToClient(c.hWnd, &p));
        EXPECT_EQ(p.x, c.client.x);
        EXPECT_EQ(p.y, c.client.y);
    }
    RECT bounds{};
    ASSERT_TRUE(GetWindowRect(grandchild, &bounds));
    EXPECT_EQ(bounds.left, 113);
    // The grandchild's top at 59 plus its height of 20.
    EXPECT_EQ(bounds.bottom, 79);
    EXPECT_FALSE(IsWindowVisible(grandchild));
}

TEST_F(WindowStateTest, SetFocusMovesTheFocusWithItsMessages) {
    HWND top = createWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    HWND child = createWindow(WS_CHILD | WS_VISIBLE, 20, 20, top);
    // Creating a visible top-level window has already given it the focus, which the steps below
    // rely on.
    ASSERT_EQ(GetFocus(), top);
    log.clear();
    EXPECT_EQ(SetFocus(child), top);
    EXPECT_EQ(GetFocus(), child);
    EXPECT_EQ(messagesOf(top), std::vector<UINT>{WM_KILLFOCUS});
    EXPECT_EQ(messagesOf(child), std::vector<UINT>{WM_SETFOCUS});
    // The index also fixes the order: log[0] is the WM_KILLFOCUS sent to top, and WM_SETFOCUS
    // comes after it.
    EXPECT_EQ(log[1].wParam, reinterpret_cast<WPARAM>(top));  // WM_SETFOCUS names who lost it
    // Focus moves to the child, but the active window remains the top-level one.
    EXPECT_EQ(GetActiveWindow(), top);

    log.clear();
    EXPECT_EQ(SetFocus(nullptr), child);
    EXPECT_EQ(GetFocus(), nullptr);
    EXPECT_EQ(messagesOf(child), std::vector<UINT>{WM_KILLFOCUS});
    // Hiding the active window deactivates the program.
    ShowWindow(top, SW_HIDE);
    EXPECT_EQ(GetActiveWindow(), nullptr);
}

TEST_F(WindowStateTest, ClientSurfaceKeepsItsPixelsOverAResize) {
    // White for any brush makes newly exposed pixels easy to tell from the numbered ones written
    // below.
    setBrushColorHook([](HBRUSH, std::uint32_t& rgb) {
        rgb = 0x00FFFFFF;
        return true;
    });
    HWND hWnd = createWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 3, 2);
    ClientSurface* surface = clientSurface(hWnd);
    ASSERT_NE(surface, nullptr);
    ASSERT_EQ(surface->width, 3);
    ASSERT_EQ(surface->height, 2);
    // Distinct values, row by row, so a pixel that lands in the wrong place is noticed.
    surface->pixels = {1, 2, 3, 4, 5, 6};

    constexpr std::uint32_t W = 0x00FFFFFF;
    struct Case {
        const char* what;
        int width;
        int height;
        std::vector<std::uint32_t> expected;
    };
    // Pixels keep their column and row, not their index: at width 4 the old second row moves from
    // index 3 to index 4. Shrinking discards what is cut off, so growing again brings back only 1
    // and 2 and fills the rest with the background.
    const Case cases[] = {
        {"grown", 4, 3, {1, 2, 3, W, 4, 5, 6, W, W, W, W, W}},
        {"shrunk", 2, 1, {1, 2}},
        {"grown again", 3, 2, {1, 2, W, W, W, W}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(SetWindowPos(hWnd, nullptr, 0, 0, c.width, c.height, SWP_NOMOVE | SWP_NOZORDER)) << c.what;
        // Fetched again after each resize, so the test does not rely on the old pointer.
        surface = clientSurface(hWnd);
        EXPECT_EQ(surface->width, c.width) << c.what;
        EXPECT_EQ(surface->height, c.height) << c.what;
        EXPECT_EQ(surface->pixels, c.expected) << c.what;
    }
    // A size reported by the display keeps them the same way.
    display::Event resized;
    resized.kind = display::EventKind::Resized;
    resized.window = backendIdOf(hWnd);
    resized.width = 4;
    resized.height = 2;
    queueEvent(resized);
    MSG msg{};
    // Looking for a message is what takes in the queued display event; the message itself is of no
    // interest here.
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
    EXPECT_EQ(clientSurface(hWnd)->pixels, (std::vector<std::uint32_t>{1, 2, W, W, W, W, W, W}));

    // Drops the presents made so far, so the single one counted below comes from the explicit
    // call.
    fake().presents.clear();
    presentClientSurface(hWnd);
    ASSERT_EQ(fake().presents.size(), 1u);
    EXPECT_EQ(fake().presents[0].pixels, clientSurface(hWnd)->pixels);
    // A handle without a window yields null and not an empty surface.
    EXPECT_EQ(clientSurface(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x5))), nullptr);
}

TEST_F(WindowStateTest, ChildPixelsReachTheScreenThroughTheirTopLevelWindow) {
    HWND top = createWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 4, 2);
    HWND child = createWindow(WS_CHILD | WS_VISIBLE, 2, 1, top, nullptr, 1, 1);
    // Replaces the surface's own background with a known value, so only the child's pixels stand
    // out.
    std::fill(clientSurface(top)->pixels.begin(), clientSurface(top)->pixels.end(), 0u);
    clientSurface(child)->pixels = {7, 8};
    fake().presents.clear();
    // Called for the child, yet the present carries the top-level window's id and its full 4 by 2
    // picture.
    presentClientSurface(child);
    ASSERT_EQ(fake().presents.size(), 1u);
    EXPECT_EQ(fake().presents[0].id, backendIdOf(top));
    // The child sits at column 1 of row 1, so its pixels land at 1 * 4 + 1 = 5 and at 6.
    EXPECT_EQ(fake().presents[0].pixels, (std::vector<std::uint32_t>{0, 0, 0, 0, 0, 7, 8, 0}));
}

// The system uses the low four bits of a WM_SYSCOMMAND command itself, so a handler has to mask
// them off before comparing. Without that, SC_MINIMIZE | 0x2 would match no command.
TEST_F(WindowStateTest, SystemCommandsIgnoreTheirLowBits) {
    HWND hWnd = createWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    struct Case {
        WPARAM command;
        BOOL iconic;
        BOOL zoomed;
    };
    // Each row acts on the state the previous one left, so both restores have something to undo.
    const Case cases[] = {
        {SC_MINIMIZE | 0x2, TRUE, FALSE},
        {SC_RESTORE | 0x1, FALSE, FALSE},
        {SC_MAXIMIZE | 0xF, FALSE, TRUE},
        {SC_RESTORE, FALSE, FALSE},
    };
    for (const Case& c : cases) {
        // With no handler set, recordingProc passes the command to DefWindowProcA, which does the
        // work.
        EXPECT_EQ(SendMessageA(hWnd, WM_SYSCOMMAND, c.command, 0), 0);
        EXPECT_EQ(IsIconic(hWnd), c.iconic) << std::hex << c.command;
        EXPECT_EQ(IsZoomed(hWnd), c.zoomed) << std::hex << c.command;
    }
    // SC_CLOSE ends in the window's destruction, so it has to be the last command.
    SendMessageA(hWnd, WM_SYSCOMMAND, SC_CLOSE | 0x3, 0);
    EXPECT_FALSE(IsWindow(hWnd));
}

}  // namespace
}  // namespace platform::user::testing

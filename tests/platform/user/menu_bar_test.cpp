// The menu bar of a window with a menu: the outer and client rectangles, the
// band shown above the client image, and the menu loop opened by the mouse
// and the keyboard; and the size/move loop brackets the display reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "platform/display/display.h"
#include "platform/user/resource_table.h"
#include "user_test.h"

namespace platform::user::testing {
namespace {

// Drives windows that carry a menu through the fake display and checks their rectangles, the
// presented pixels and the messages recorded in log. The menu comes from a template built by hand,
// and createMenuWindow sizes the window so that the client area has the requested size. Input
// tests queue all their events first; pump() then dispatches them, and the log is read afterwards.
// Tests that count or order messages from a later step clear the log after creating the window, so
// that creation does not add to the result.
constexpr int kBar = 20;
constexpr UINT kConfig = 40002;
constexpr UINT kExit = 40006;

// Menu templates are made of 16-bit words stored low byte first: 40002 is 0x9C42 and goes out as
// 42, then 9C.
void putWord(std::vector<std::byte>& out, unsigned value) {
    out.push_back(static_cast<std::byte>(value & 0xFF));
    out.push_back(static_cast<std::byte>((value >> 8) & 0xFF));
}
// Each character is widened to one 16-bit word and a zero word ends the text, so an empty string
// is just that zero. The cast to unsigned char keeps characters above 0x7F from being
// sign-extended.
void putText(std::vector<std::byte>& out, const char* text) {
    for (; *text; ++text) putWord(out, static_cast<unsigned char>(*text));
    putWord(out, 0);
}

// The program's menu: "&File" with "Config &display...\tF2", a separator and "E&xit\tESC".
HMENU programMenu() {
    std::vector<std::byte> data;
    // The template header is two words, the version and the number of extra bytes before the first
    // item, both zero here.
    putWord(data, 0);
    putWord(data, 0);
    putWord(data, 0x10 | 0x80);  // popup, last at its level
    // A popup entry has no id word, so its text follows the flags directly. The entries after it
    // belong to the popup until one carries the 0x80 flag.
    putText(data, "&File");
    putWord(data, 0);
    putWord(data, kConfig);
    putText(data, "Config &display...\tF2");
    // Zero flags, a zero id and an empty text together make the separator.
    putWord(data, 0);
    putWord(data, 0);
    putText(data, "");
    putWord(data, 0x80);
    putWord(data, kExit);
    putText(data, "E&xit\tESC");
    // The resource has to be registered before LoadMenuA can find it under the same id, 141.
    registerResource(ResourceType::Menu, MAKEINTRESOURCEA(141), data);
    return LoadMenuA(nullptr, MAKEINTRESOURCEA(141));
}

class MenuBarTest : public UserTest {
protected:
    HWND createMenuWindow(int width = 300, int height = 200) {
        HMENU menu = programMenu();
        EXPECT_NE(menu, nullptr);
        // The rectangle starts as the wanted client area and is grown to the outer one. With the
        // default 300 by 200 its top moves to -20, so the window is created 220 high and its
        // client area comes out 200 high.
        RECT outer{0, 0, width, height};
        AdjustWindowRect(&outer, WS_OVERLAPPEDWINDOW, TRUE);
        HWND hWnd =
            CreateWindowExA(0, kClassName, "Test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 30, outer.right - outer.left,
                            outer.bottom - outer.top, nullptr, menu, nullptr, nullptr);
        EXPECT_NE(hWnd, nullptr);
        return hWnd;
    }

    // Runs the thread's messages as a program's loop does until none are left.
    void pump() {
        MSG msg;
        // PeekMessageA returns at once when the queue is empty, so the loop ends there where
        // GetMessageA would wait.
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }

    // The events name window 0, not a particular window, so the tests give their window the focus
    // before they queue keys.
    void key(int vk) {
        queueEvent(display::Event{display::EventKind::KeyDown, 0, vk});
        queueEvent(display::Event{display::EventKind::KeyUp, 0, vk});
    }
    // The point is relative to the display's window, which includes the bar: y from 0 to 19 is on
    // the bar and y = 20 is the first row of the client area.
    void mouse(display::EventKind kind, HWND hWnd, int x, int y) {
        display::Event event;
        event.kind = kind;
        event.window = backendIdOf(hWnd);
        event.x = x;
        event.y = y;
        queueEvent(event);
    }
    void click(HWND hWnd, int x, int y) {
        mouse(display::EventKind::MouseMove, hWnd, x, y);
        mouse(display::EventKind::MouseButtonDown, hWnd, x, y);
        mouse(display::EventKind::MouseButtonUp, hWnd, x, y);
    }

    // Keeps the order of arrival and any duplicates, so a comparison also catches a command that
    // is sent twice.
    std::vector<WPARAM> commandsOf(HWND hWnd) const {
        std::vector<WPARAM> commands;
        for (const Recorded& r : log)
            if (r.hwnd == hWnd && r.message == WM_COMMAND) commands.push_back(r.wParam);
        return commands;
    }
    int loopsEntered(HWND hWnd) const {
        const std::vector<UINT> seen = messagesOf(hWnd, {WM_ENTERMENULOOP});
        return static_cast<int>(seen.size());
    }
};

// The bar is added above the client area, so only the top edge moves: a client height of 512 gives
// an outer height of 532, and client row 0 lies 20 pixels below the window's top on the screen.
TEST_F(MenuBarTest, TheBarLiesBetweenTheOuterAndTheClientRectangle) {
    RECT withMenu{0, 0, 512, 512};
    ASSERT_TRUE(AdjustWindowRect(&withMenu, WS_OVERLAPPEDWINDOW, TRUE));
    EXPECT_EQ(withMenu.top, -kBar);
    EXPECT_EQ(withMenu.bottom, 512);
    RECT withoutMenu{0, 0, 512, 512};
    ASSERT_TRUE(AdjustWindowRect(&withoutMenu, WS_OVERLAPPEDWINDOW, FALSE));
    EXPECT_EQ(withoutMenu.top, 0);

    HWND hWnd = createMenuWindow(512, 512);
    RECT client{};
    RECT outer{};
    GetClientRect(hWnd, &client);
    GetWindowRect(hWnd, &outer);
    EXPECT_EQ(client.right, 512);
    EXPECT_EQ(client.bottom, 512);
    EXPECT_EQ(outer.bottom - outer.top, 512 + kBar);
    POINT origin{0, 0};
    ClientToScreen(hWnd, &origin);
    EXPECT_EQ(origin.y, outer.top + kBar);
    // The display's window holds bar and client area.
    EXPECT_EQ(fake().windows[backendIdOf(hWnd)].geometry.clientHeight, 512 + kBar);
}

TEST_F(MenuBarTest, DetachingTheMenuKeepsTheOuterRectangle) {
    HWND hWnd = createMenuWindow(300, 200);
    RECT before{};
    GetWindowRect(hWnd, &before);
    // The handle is kept because the window no longer knows its menu once it is detached, and the
    // same menu is put back below.
    HMENU menu = GetMenu(hWnd);
    log.clear();
    ASSERT_TRUE(SetMenu(hWnd, nullptr));
    RECT after{};
    RECT client{};
    GetWindowRect(hWnd, &after);
    GetClientRect(hWnd, &client);
    EXPECT_EQ(after.top, before.top);
    EXPECT_EQ(after.bottom, before.bottom);
    // With the outer height fixed at 220, the client area takes over the bar's 20 rows and grows
    // from 200 to 220. Attaching the menu again takes them back.
    EXPECT_EQ(client.bottom, 200 + kBar);
    EXPECT_EQ(messagesOf(hWnd, {WM_SIZE}).size(), 1u);

    ASSERT_TRUE(SetMenu(hWnd, menu));
    GetClientRect(hWnd, &client);
    EXPECT_EQ(client.bottom, 200);
}

TEST_F(MenuBarTest, SetWindowPosTakesTheOuterSize) {
    HWND hWnd = createMenuWindow();
    ASSERT_TRUE(SetWindowPos(hWnd, nullptr, 50, 60, 400, 300, SWP_NOZORDER));
    RECT outer{};
    RECT client{};
    GetWindowRect(hWnd, &outer);
    GetClientRect(hWnd, &client);
    EXPECT_EQ(outer.left, 50);
    EXPECT_EQ(outer.top, 60);
    // The given height of 300 covers bar and client area: the bottom is 60 + 300 = 360, and 280
    // rows are left for the client. The display's window gets the full 300, since it holds the bar
    // too.
    EXPECT_EQ(outer.bottom, 360);
    EXPECT_EQ(client.bottom, 300 - kBar);
    const FakeBackend::FakeWindow& shown = fake().windows[backendIdOf(hWnd)];
    EXPECT_EQ(shown.geometry.y, 60);
    EXPECT_EQ(shown.geometry.clientHeight, 300);
}

TEST_F(MenuBarTest, PresentsShowTheBarAboveTheClientImage) {
    HWND hWnd = createMenuWindow(64, 48);
    std::vector<std::uint32_t> red(64 * 48, 0xFFFF0000u);
    display::present(backendIdOf(hWnd), display::ImageView{red.data(), 64, 48, 64}, display::PresentKind::Frame);
    ASSERT_FALSE(fake().presents.empty());
    const FakeBackend::Presented& shown = fake().presents.back();
    ASSERT_EQ(shown.width, 64);
    ASSERT_EQ(shown.height, 48 + kBar);
    // The bar is drawn in the controls' face colour with the item's text; the client below it.
    EXPECT_EQ(shown.pixels[static_cast<std::size_t>(kBar - 2) * 64 + 60] & 0xFFFFFF, 0xF0F0F0u);
    // The first 20 * 64 = 1280 pixels are the bar and the remaining 64 * 48 = 3072 are the client
    // image, which has to come through unchanged.
    const auto barEnd = shown.pixels.begin() + kBar * 64;
    EXPECT_TRUE(std::any_of(shown.pixels.begin(), barEnd, [](std::uint32_t p) { return (p & 0xFFFFFF) < 0x808080; }))
        << "the bar shows the text \"File\"";
    EXPECT_TRUE(std::all_of(barEnd, shown.pixels.end(), [](std::uint32_t p) { return p == 0xFFFF0000u; }));
}

TEST_F(MenuBarTest, AClickOnTheBarOpensThePopupAndAClickOnAnItemChoosesIt) {
    HWND hWnd = createMenuWindow();
    // The client image is plain black, so a pixel of another colour below the bar can only come
    // from the popup.
    std::vector<std::uint32_t> image(300 * 200, 0xFF000000u);
    display::present(backendIdOf(hWnd), display::ImageView{image.data(), 300, 200, 300}, display::PresentKind::Frame);
    log.clear();
    click(hWnd, 12, 10);  // "File"
    // Rows of the popup, below the bar: 2 + 22 for the first item, 9 for the separator.
    click(hWnd, 30, kBar + 2 + 22 + 9 + 11);  // "Exit"
    pump();
    const std::vector<UINT> loop = messagesOf(hWnd, {WM_ENTERMENULOOP, WM_INITMENU, WM_EXITMENULOOP, WM_COMMAND});
    // The order matters: the command arrives only after the menu loop has ended.
    EXPECT_EQ(loop, (std::vector<UINT>{WM_ENTERMENULOOP, WM_INITMENU, WM_EXITMENULOOP, WM_COMMAND}));
    EXPECT_EQ(commandsOf(hWnd), (std::vector<WPARAM>{kExit}));
    // While it was open, the popup was shown over the client image, and it is gone afterwards.
    const auto showsPopup = [](const FakeBackend::Presented& p) {
        // The height is compared first, so that the pixel is only read from an image of the
        // expected size. The probe is row 30, column 10, ten rows into the client area.
        return p.height == 200 + kBar && (p.pixels[static_cast<std::size_t>(kBar + 10) * 300 + 10] & 0xFFFFFF) != 0;
    };
    EXPECT_TRUE(std::any_of(fake().presents.begin(), fake().presents.end(), showsPopup));
    EXPECT_FALSE(showsPopup(fake().presents.back()));
}

TEST_F(MenuBarTest, AClickOutsideClosesTheMenuWithoutACommand) {
    HWND hWnd = createMenuWindow();
    click(hWnd, 12, 10);
    // This point is on neither the bar nor the popup, so it ends the loop that the first click
    // began.
    click(hWnd, 250, 150);
    pump();
    EXPECT_EQ(loopsEntered(hWnd), 1);
    EXPECT_EQ(messagesOf(hWnd, {WM_EXITMENULOOP}).size(), 1u);
    EXPECT_TRUE(commandsOf(hWnd).empty());
}

struct KeyboardCase {
    const char* name;
    std::vector<int> keys;         // pressed and released in turn; VK_MENU alone is a tap of Alt
    std::vector<WPARAM> commands;  // WM_COMMAND wParams expected
    int loops;                     // menu loops entered
};

class MenuKeyboardTest : public MenuBarTest, public ::testing::WithParamInterface<KeyboardCase> {};

// Each key is queued as a full press and release before pump() starts, so the menu loop finds the
// whole sequence waiting. As many loops must be left as were entered, whichever way the menu is
// closed.
TEST_P(MenuKeyboardTest, KeysOpenAndDriveTheMenu) {
    HWND hWnd = createMenuWindow();
    SetFocus(hWnd);
    log.clear();
    for (int vk : GetParam().keys) key(vk);
    pump();
    EXPECT_EQ(commandsOf(hWnd), GetParam().commands);
    EXPECT_EQ(loopsEntered(hWnd), GetParam().loops);
    EXPECT_EQ(messagesOf(hWnd, {WM_EXITMENULOOP}).size(), static_cast<std::size_t>(GetParam().loops));
}

// After a tap of Alt the first Down opens the popup on its first item, and a second Down passes
// over the separator to Exit. After F10 the first Enter opens the popup and the second chooses.
// The first Escape closes only the popup; it takes another to leave the bar.
INSTANTIATE_TEST_SUITE_P(
    Keys, MenuKeyboardTest,
    ::testing::Values(KeyboardCase{"AltThenDownAndEnter", {VK_MENU, VK_DOWN, VK_RETURN}, {kConfig}, 1},
                      KeyboardCase{
                          "AltThenDownTwiceSkipsTheSeparator", {VK_MENU, VK_DOWN, VK_DOWN, VK_RETURN}, {kExit}, 1},
                      KeyboardCase{"F10ThenEnterTwice", {VK_F10, VK_RETURN, VK_RETURN}, {kConfig}, 1},
                      KeyboardCase{"MnemonicsOfPopupAndItem", {VK_MENU, 'F', 'X'}, {kExit}, 1},
                      KeyboardCase{"EscapeTwiceLeavesWithoutCommand", {VK_MENU, VK_DOWN, VK_ESCAPE, VK_ESCAPE}, {}, 1},
                      KeyboardCase{"AltAgainCloses", {VK_MENU, VK_MENU}, {}, 1}),
    [](const ::testing::TestParamInfo<KeyboardCase>& info) { return info.param.name; });

TEST_F(MenuBarTest, AltWithALetterOpensThePopupOfItsMnemonic) {
    HWND hWnd = createMenuWindow();
    SetFocus(hWnd);
    log.clear();
    queueEvent(display::Event{display::EventKind::KeyDown, 0, VK_MENU});
    key('F');
    // Alt is released while the popup is already open. That release must not close the menu, or
    // the D that follows would find no item to choose.
    queueEvent(display::Event{display::EventKind::KeyUp, 0, VK_MENU});
    key('D');
    pump();
    EXPECT_EQ(commandsOf(hWnd), (std::vector<WPARAM>{kConfig}));
    EXPECT_EQ(loopsEntered(hWnd), 1);
}

TEST_F(MenuBarTest, AltUsedWithAnotherKeyDoesNotOpenTheMenu) {
    HWND hWnd = createMenuWindow();
    SetFocus(hWnd);
    log.clear();
    // Alt+Q: no item answers to Q, and the release of Alt after it is no tap.
    queueEvent(display::Event{display::EventKind::KeyDown, 0, VK_MENU});
    key('Q');
    queueEvent(display::Event{display::EventKind::KeyUp, 0, VK_MENU});
    pump();
    EXPECT_TRUE(commandsOf(hWnd).empty());
    // Whether Alt+Q enters a menu loop briefly or not at all is left open; what counts is that a
    // loop entered is also left and that no command results.
    EXPECT_EQ(messagesOf(hWnd, {WM_EXITMENULOOP}).size(), static_cast<std::size_t>(loopsEntered(hWnd)));
    EXPECT_LE(loopsEntered(hWnd), 1);
}

TEST_F(MenuBarTest, ADragIsBracketedBySizeMoveMessages) {
    HWND hWnd = createMenuWindow();
    log.clear();
    const display::WindowId id = backendIdOf(hWnd);
    display::Event event;
    event.window = id;
    event.kind = display::EventKind::SizeMoveStarted;
    queueEvent(event);
    event.kind = display::EventKind::Resized;
    event.width = 350;
    event.height = 250;
    queueEvent(event);
    event.width = 400;
    // The reported size includes the bar, so the last height of 300 leaves a client height of 280.
    // Each of the two reports gives one WM_SIZE between the brackets.
    event.height = 300;
    queueEvent(event);
    event.kind = display::EventKind::SizeMoveEnded;
    queueEvent(event);
    pump();
    EXPECT_EQ(messagesOf(hWnd, {WM_ENTERSIZEMOVE, WM_SIZE, WM_EXITSIZEMOVE}),
              (std::vector<UINT>{WM_ENTERSIZEMOVE, WM_SIZE, WM_SIZE, WM_EXITSIZEMOVE}));
    RECT client{};
    GetClientRect(hWnd, &client);
    EXPECT_EQ(client.right, 400);
    EXPECT_EQ(client.bottom, 300 - kBar);
}

TEST_F(MenuBarTest, TheDisplayCannotMakeAWindowSmallerThanItsMinimumTrackSize) {
    HWND hWnd = createMenuWindow();
    // Installed after the window exists, so the minimum applies only to the resize below. An empty
    // optional leaves the other messages to their usual handling.
    handler = [](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
        if (message != WM_GETMINMAXINFO) return std::nullopt;
        reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = POINT{100, 100};
        return 0;
    };
    display::Event event;
    event.window = backendIdOf(hWnd);
    event.kind = display::EventKind::Resized;
    event.width = 40;
    event.height = 30;
    queueEvent(event);
    pump();
    RECT outer{};
    GetWindowRect(hWnd, &outer);
    EXPECT_EQ(outer.right - outer.left, 100);
    EXPECT_EQ(outer.bottom - outer.top, 100);
    // The fake hands out a Resized event without changing its own geometry, so 100 by 100 here
    // shows that the module sent the corrected size back to the display.
    EXPECT_EQ(fake().windows[backendIdOf(hWnd)].geometry.clientWidth, 100);
    EXPECT_EQ(fake().windows[backendIdOf(hWnd)].geometry.clientHeight, 100);
}

}  // namespace
}  // namespace platform::user::testing

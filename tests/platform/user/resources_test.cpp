// Resources and the cursor: stock images, the module's resource tables (icons,
// menus, accelerator tables) and what loading, attaching and destroying them
// does; SetCursor and ShowCursor against the display; MessageBoxA's answers.
#include "user_test.h"

#include <string>

#include "platform/user/message_box.h"
#include "platform/user/resource_table.h"

namespace platform::user::testing {
namespace {

using ResourcesTest = UserTest;

// A module handle that is not null sends a load to the registered resource tables. A null one asks
// for the stock images.
const HINSTANCE kModule = reinterpret_cast<HINSTANCE>(static_cast<std::uintptr_t>(0x400000));

// Takes ints because plain numbers do not convert to std::byte by themselves. Only the low 8 bits
// of each value are kept.
std::vector<std::byte> bytes(std::initializer_list<int> values) {
    std::vector<std::byte> data;
    for (int v : values) data.push_back(static_cast<std::byte>(v));
    return data;
}

// One compiled accelerator entry: flags, key, command, padding (little-endian words).
void addEntry(std::vector<std::byte>& table, int flags, int key, int command) {
    // Four words of two bytes make an entry 8 bytes long. The low byte goes first: command 40001
    // is 0x9C41 and is stored as 0x41, 0x9C.
    for (int word : {flags, key, command, 0}) {
        table.push_back(static_cast<std::byte>(word & 0xFF));
        table.push_back(static_cast<std::byte>((word >> 8) & 0xFF));
    }
}

TEST_F(ResourcesTest, StockImagesAreSharedHandles) {
    HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
    HCURSOR beam = LoadCursorA(nullptr, IDC_IBEAM);
    HCURSOR wait = LoadCursorA(nullptr, IDC_WAIT);
    HICON application = LoadIconA(nullptr, IDI_APPLICATION);
    for (HICON image : {arrow, beam, wait, application}) EXPECT_NE(image, nullptr);
    // Loading the same stock image again must give the same handle, not a copy.
    EXPECT_EQ(LoadCursorA(nullptr, IDC_ARROW), arrow);
    EXPECT_NE(arrow, beam);
    EXPECT_NE(beam, wait);
    EXPECT_NE(application, arrow);  // the same id names an icon and a cursor
    // Clearing the last error first, here and in the tests below, shows that the failing call
    // itself set the code and did not merely leave an older one standing.
    SetLastError(0);
    EXPECT_EQ(LoadCursorA(nullptr, MAKEINTRESOURCEA(1)), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
}

TEST_F(ResourcesTest, EmptyResourceTablesFindNothing) {
    struct Case {
        const char* what;
        // The loaders return different handle types. Casting each to void* lets one table and one
        // loop check them all.
        std::function<void*()> load;
    };
    const Case cases[] = {
        {"icon", [] { return static_cast<void*>(LoadIconA(kModule, MAKEINTRESOURCEA(101))); }},
        {"cursor", [] { return static_cast<void*>(LoadCursorA(kModule, "Pointer")); }},
        {"menu", [] { return static_cast<void*>(LoadMenuA(kModule, MAKEINTRESOURCEA(141))); }},
        {"accelerators", [] { return static_cast<void*>(LoadAcceleratorsA(kModule, MAKEINTRESOURCEA(113))); }},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_EQ(c.load(), nullptr) << c.what;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND)) << c.what;
    }
}

TEST_F(ResourcesTest, RegisteredResourcesAreFoundByIdOrName) {
    // These three bytes are no real icon group, yet the load below succeeds: getting a handle
    // depends on the entry being there, not on its contents.
    registerResource(ResourceType::GroupIcon, MAKEINTRESOURCEA(101), bytes({1, 2, 3}));
    registerResource(ResourceType::Menu, "MainMenu", bytes({0, 0}));
    HICON icon = LoadIconA(kModule, MAKEINTRESOURCEA(101));
    ASSERT_NE(icon, nullptr);
    // A name of the form "#101" means the number 101, so it leads to the same entry as
    // MAKEINTRESOURCEA(101).
    EXPECT_EQ(LoadIconA(kModule, "#101"), icon);                      // loaded once, shared
    EXPECT_EQ(LoadCursorA(kModule, MAKEINTRESOURCEA(101)), nullptr);  // an icon is not a cursor
    // The menu was registered as "MainMenu". Finding it in capitals, and in small letters below,
    // shows that names are compared without regard to case.
    HMENU menu = LoadMenuA(kModule, "MAINMENU");
    ASSERT_NE(menu, nullptr);
    EXPECT_NE(LoadMenuA(kModule, "mainmenu"), menu);  // each load makes a new menu
    EXPECT_TRUE(DestroyMenu(menu));
    SetLastError(0);
    // The first call ended the handle, so a second one must fail with an error instead of
    // destroying the menu twice.
    EXPECT_FALSE(DestroyMenu(menu));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_MENU_HANDLE));
    SetLastError(0);
    EXPECT_FALSE(DestroyMenu(nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_MENU_HANDLE));
}

TEST_F(ResourcesTest, WindowsKeepTheirMenu) {
    registerResource(ResourceType::Menu, MAKEINTRESOURCEA(141), bytes({0, 0}));
    HMENU menu = LoadMenuA(kModule, MAKEINTRESOURCEA(141));
    ASSERT_NE(menu, nullptr);
    HWND hWnd = createWindow(WS_OVERLAPPEDWINDOW, 200, 100, nullptr, menu);
    EXPECT_EQ(GetMenu(hWnd), menu);
    // Setting a null menu detaches the old one without destroying it, which is why the same handle
    // can be attached again two steps later.
    EXPECT_TRUE(SetMenu(hWnd, nullptr));
    EXPECT_EQ(GetMenu(hWnd), nullptr);
    EXPECT_TRUE(SetMenu(hWnd, menu));
    SetLastError(0);
    EXPECT_FALSE(SetMenu(hWnd, reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(0x999))));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_MENU_HANDLE));
    // For a WS_CHILD window the menu argument is a plain number and not a handle, so 5 is accepted
    // although no such menu exists.
    HWND child = createWindow(WS_CHILD, 10, 10, hWnd, reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(5)));
    EXPECT_EQ(GetWindowLongA(child, GWL_ID), 5);  // a child's "menu" is its id
    EXPECT_EQ(GetMenu(child), nullptr);
    SetLastError(0);
    EXPECT_FALSE(SetMenu(child, menu));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CHILD_WINDOW_MENU));
    // The window's menu goes with it.
    ASSERT_TRUE(DestroyWindow(hWnd));
    // Destroying the window destroyed the menu attached to it, so the handle is already dead here.
    // Code that needs a menu to outlive its window must detach it first.
    EXPECT_FALSE(DestroyMenu(menu));

    // A class menu is loaded for a window created without one.
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = &UserTest::recordingProc;
    windowClass.lpszClassName = "WithMenu";
    // The class names its menu by resource id, so creating the window has to look it up in the
    // tables. The resource registered at the start of the test is still there.
    windowClass.lpszMenuName = MAKEINTRESOURCEA(141);
    ASSERT_NE(RegisterClassA(&windowClass), 0);
    HWND withMenu =
        CreateWindowExA(0, "WithMenu", "", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr, nullptr, kModule, nullptr);
    EXPECT_NE(GetMenu(withMenu), nullptr);
    SetLastError(0);
    // The handle in menu died with the first window. Creation must refuse a dead menu handle and
    // return no window.
    EXPECT_EQ(CreateWindowExA(0, kClassName, "", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, menu, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_MENU_HANDLE));
}

TEST_F(ResourcesTest, AcceleratorsTurnKeysIntoCommands) {
    std::vector<std::byte> table;
    addEntry(table, FVIRTKEY | FCONTROL, 'O', 40001);
    addEntry(table, FVIRTKEY, VK_F2, 40002);
    addEntry(table, FVIRTKEY | FALT, VK_RETURN, 40003);
    // Without FVIRTKEY the entry is matched against typed characters in WM_CHAR, where case
    // counts: 'x' gives the command and 'X' does not.
    addEntry(table, 0x80, 'x', 40004);
    registerResource(ResourceType::Accelerator, MAKEINTRESOURCEA(113), table);
    HACCEL accelerators = LoadAcceleratorsA(kModule, MAKEINTRESOURCEA(113));
    ASSERT_NE(accelerators, nullptr);
    HWND hWnd = createWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    // hold takes messages until none are left. An invalid visible window would report WM_PAINT
    // without end and the loop there would not finish.
    ValidateRect(hWnd, nullptr);

    // Presses or releases one key through the display. Key state follows the messages as they are
    // taken from the queue, so the loop must empty it before the held key counts as down or up.
    auto hold = [&](int vk, bool down) {
        display::Event e;
        e.kind = down ? display::EventKind::KeyDown : display::EventKind::KeyUp;
        e.window = backendIdOf(hWnd);
        e.vk = vk;
        queueEvent(e);
        MSG msg{};
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
    };
    // Bit 29 of lParam in a keyboard message says that Alt was down. The alt+enter case sets it,
    // as a real WM_SYSKEYDOWN would.
    constexpr LPARAM kAlt = LPARAM{1} << 29;
    struct Case {
        const char* what;
        int held;  // 0: none
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        WORD command;  // 0: not translated
    };
    // Modifiers must match an entry exactly. O without Ctrl fails, and so does F2 with Shift,
    // because its entry does not ask for Shift. The left-hand keys stand for Ctrl and Alt in
    // general. A key release never gives a command.
    const Case cases[] = {
        {"ctrl+O", VK_LCONTROL, WM_KEYDOWN, 'O', 1, 40001},
        {"O alone", 0, WM_KEYDOWN, 'O', 1, 0},
        {"F2", 0, WM_KEYDOWN, VK_F2, 1, 40002},
        {"shift+F2", VK_LSHIFT, WM_KEYDOWN, VK_F2, 1, 0},
        {"F2 released", 0, WM_KEYUP, VK_F2, 1, 0},
        {"alt+enter", VK_LMENU, WM_SYSKEYDOWN, VK_RETURN, 1 | kAlt, 40003},
        {"enter alone", 0, WM_KEYDOWN, VK_RETURN, 1, 0},
        {"typed x", 0, WM_CHAR, 'x', 1, 40004},
        {"typed X", 0, WM_CHAR, 'X', 1, 0},
    };
    for (const Case& c : cases) {
        if (c.held) hold(c.held, true);
        // Clears the log after the modifier is pressed, so that what it holds afterwards comes
        // from TranslateAcceleratorA.
        log.clear();
        MSG msg{hWnd, c.message, c.wParam, c.lParam, 0, {0, 0}};
        EXPECT_EQ(TranslateAcceleratorA(hWnd, accelerators, &msg), c.command ? 1 : 0) << c.what;
        const std::vector<UINT> commands = messagesOf(hWnd, {WM_COMMAND});
        EXPECT_EQ(commands.size(), c.command ? 1u : 0u) << c.what;
        // The check for an empty log keeps back() valid when the expected command did not arrive,
        // since the EXPECT above does not stop the test.
        if (c.command && !log.empty()) {
            // The high word 1 marks a command that came from an accelerator. For 40001 the whole
            // wParam is 0x19C41.
            EXPECT_EQ(log.back().wParam, MAKEWPARAM(c.command, 1)) << c.what;
        }
        // Releases the modifier, otherwise it would still be down in the next case and spoil its
        // match.
        if (c.held) hold(c.held, false);
    }
    // F2 alone gave a command in the table above, so the zeros below are due to the null or
    // destroyed accelerator table and not to the key.
    MSG msg{hWnd, WM_KEYDOWN, VK_F2, 1, 0, {0, 0}};
    EXPECT_EQ(TranslateAcceleratorA(hWnd, nullptr, &msg), 0);
    EXPECT_TRUE(DestroyAcceleratorTable(accelerators));
    SetLastError(0);
    EXPECT_EQ(TranslateAcceleratorA(hWnd, accelerators, &msg), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ACCEL_HANDLE));
    EXPECT_FALSE(DestroyAcceleratorTable(accelerators));
    EXPECT_FALSE(DestroyAcceleratorTable(nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ACCEL_HANDLE));

    // Five bytes are fewer than one 8-byte entry. The name is found but the data cannot be used,
    // and the error code must tell this from a missing resource.
    registerResource(ResourceType::Accelerator, "Broken", bytes({1, 2, 3, 4, 5}));
    SetLastError(0);
    EXPECT_EQ(LoadAcceleratorsA(kModule, "Broken"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND));
}

TEST_F(ResourcesTest, CursorShowsWhileCountedAndSet) {
    HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
    HCURSOR beam = LoadCursorA(nullptr, IDC_IBEAM);
    // SetCursor returns the cursor it replaces, so this also shows that the arrow is the one set
    // at the start.
    EXPECT_EQ(SetCursor(beam), arrow);
    EXPECT_EQ(SetCursor(nullptr), beam);
    // Going from arrow to beam leaves the cursor visible and reports nothing to the display. Only
    // the null cursor hides it.
    EXPECT_EQ(fake().cursorShows, std::vector<bool>{false});
    EXPECT_EQ(SetCursor(arrow), nullptr);
    EXPECT_EQ(ShowCursor(FALSE), -1);
    EXPECT_EQ(ShowCursor(FALSE), -2);
    EXPECT_EQ(ShowCursor(TRUE), -1);
    EXPECT_EQ(ShowCursor(TRUE), 0);
    EXPECT_EQ(ShowCursor(TRUE), 1);
    // The display hears of changes in visibility, not of each call. Setting the arrow shows the
    // cursor, the count falling to -1 hides it, and the return to 0 shows it again. The steps to
    // -2, back to -1 and up to 1 change nothing.
    EXPECT_EQ(fake().cursorShows, (std::vector<bool>{false, true, false, true}));
    SetLastError(0);
    // The arrow is set at this point, so a null result means failure here and not that there was
    // no earlier cursor.
    EXPECT_EQ(SetCursor(reinterpret_cast<HCURSOR>(static_cast<std::uintptr_t>(0x4242))), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_CURSOR_HANDLE));

    fake().cursorX = 321;
    fake().cursorY = -4;
    POINT point{};
    ASSERT_TRUE(GetCursorPos(&point));
    EXPECT_EQ(point.x, 321);
    EXPECT_EQ(point.y, -4);
    EXPECT_FALSE(GetCursorPos(nullptr));
}

TEST_F(ResourcesTest, MessageBoxAnswersWithItsDefaultButton) {
    struct Seen {
        std::string caption;
        std::string text;
        UINT type;
    };
    std::vector<Seen> seen;
    // The observer receives views, so it copies both into strings that remain valid after the
    // call.
    setMessageBoxObserver([&](std::string_view caption, std::string_view text, UINT type) {
        seen.push_back(Seen{std::string(caption), std::string(text), type});
    });
    struct Case {
        UINT type;
        int answer;
        bool error;
    };
    // The answer is the id of the default button: with MB_YESNOCANCEL the third is Cancel. Of the
    // icons used here, only MB_ICONERROR makes the notice an error; the question and warning icons
    // do not.
    const Case cases[] = {
        {MB_OK, IDOK, false},
        {MB_OK | MB_ICONERROR, IDOK, true},
        {MB_OKCANCEL, IDOK, false},
        {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL, false},
        {MB_YESNO | MB_ICONQUESTION, IDYES, false},
        {MB_YESNO | MB_DEFBUTTON2, IDNO, false},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL, false},
        {MB_OK | MB_DEFBUTTON3, IDOK, false},  // past the last button: the first
        {MB_ICONWARNING | MB_OK, IDOK, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", c.type), c.answer) << std::hex << c.type;
        // This is an ASSERT because back() on an empty list is undefined, so the test must stop if
        // no notice was made.
        ASSERT_FALSE(fake().notices.empty());
        EXPECT_EQ(fake().notices.back().error, c.error) << std::hex << c.type;
        EXPECT_EQ(seen.back().type, c.type);
    }
    HWND owner = createWindow();
    // A null caption turns into "Error" and a null text into an empty one, both for the observer
    // and for the caption in the display's notice.
    EXPECT_EQ(MessageBoxA(owner, nullptr, nullptr, MB_OK), IDOK);
    EXPECT_EQ(seen.back().caption, "Error");
    EXPECT_EQ(seen.back().text, "");
    EXPECT_EQ(fake().notices.back().caption, "Error");
    // The nine cases and the box with an owner make 10, so each box was reported exactly once.
    EXPECT_EQ(seen.size(), std::size(cases) + 1);
    SetLastError(0);
    // 0xE names no set of buttons, so there is nothing to answer with. The result is 0, which is
    // no button's id.
    EXPECT_EQ(MessageBoxA(nullptr, "t", "c", 0xE), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
}  // namespace platform::user::testing

// The fields of a window (GetWindowLong and friends, the class's extra bytes,
// replacing the procedure), the window text, and DefWindowProcA's defaults.
#include "user_test.h"

#include <string>

namespace platform::user::testing {
namespace {

using WindowFieldsTest = UserTest;

// Exercises the values stored with a window and the default procedure that reads and writes some
// of them. Fields are set, read back and checked for the previous value, in both the 32-bit and
// the pointer-sized calls. This function stands in as a replacement procedure: it answers WM_USER
// with 7 and does not touch the log, so an empty log shows that recordingProc was bypassed. The
// text tests also follow the title to the fake display.
LRESULT CALLBACK answersSeven(HWND, UINT message, WPARAM, LPARAM) { return message == WM_USER ? 7 : 0; }

TEST_F(WindowFieldsTest, SetWindowLongReturnsThePreviousValue) {
    HWND hWnd = createWindow(WS_OVERLAPPEDWINDOW);
    struct Case {
        const char* what;
        int index;
        LONG initial;
        LONG replacement;
    };
    // The rows share one window but touch different fields, so each initial value is still the one
    // from creation. WS_POPUP sets the top bit, which makes the style replacement a negative LONG.
    const Case cases[] = {
        {"user data", GWL_USERDATA, 0, 1234},
        {"id", GWL_ID, 0, 42},
        {"style", GWL_STYLE, static_cast<LONG>(WS_OVERLAPPEDWINDOW), static_cast<LONG>(WS_POPUP | WS_BORDER)},
        {"extended style", GWL_EXSTYLE, 0, WS_EX_TOPMOST},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetWindowLongA(hWnd, c.index), c.initial) << c.what;
        EXPECT_EQ(SetWindowLongA(hWnd, c.index, c.replacement), c.initial) << c.what;
        EXPECT_EQ(GetWindowLongA(hWnd, c.index), c.replacement) << c.what;
        // The pointer-sized call must agree after sign extension, which the negative style value
        // puts to the test on 64-bit builds.
        EXPECT_EQ(GetWindowLongPtrA(hWnd, c.index), static_cast<LONG_PTR>(c.replacement)) << c.what;
    }
}

TEST_F(WindowFieldsTest, PointerFieldsNeedThePointerCalls) {
    HWND hWnd = createWindow();
    int anchor = 0;
    const auto pointer = reinterpret_cast<LONG_PTR>(&anchor);
    EXPECT_EQ(SetWindowLongPtrA(hWnd, GWLP_USERDATA, pointer), 0);
    EXPECT_EQ(GetWindowLongPtrA(hWnd, GWLP_USERDATA), pointer);
    EXPECT_EQ(GetWindowLongPtrA(hWnd, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&UserTest::recordingProc));
    // Where LONG_PTR is wider than LONG, a procedure address does not fit the 32-bit call, which
    // must fail instead of returning half of it. Where both have the same size there is nothing to
    // refuse.
    if (sizeof(LONG_PTR) > sizeof(LONG)) {
        SetLastError(0);
        EXPECT_EQ(GetWindowLongA(hWnd, GWL_WNDPROC), 0);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));
    }
}

TEST_F(WindowFieldsTest, ReplacedProcedureGetsTheMessages) {
    HWND hWnd = createWindow();
    // The previous value is kept because it is the only thing a subclassing program has for
    // calling the old procedure.
    const LONG_PTR previous = SetWindowLongPtrA(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&answersSeven));
    EXPECT_EQ(previous, reinterpret_cast<LONG_PTR>(&UserTest::recordingProc));
    log.clear();
    EXPECT_EQ(SendMessageA(hWnd, WM_USER, 0, 0), 7);
    EXPECT_TRUE(log.empty());
    // The old procedure is still reachable the platform's way.
    EXPECT_EQ(CallWindowProcA(reinterpret_cast<WNDPROC>(previous), hWnd, WM_USER + 1, 0, 0), 0);
    // The log was empty before, so this single entry comes from the CallWindowProcA call.
    EXPECT_EQ(messagesOf(hWnd), std::vector<UINT>{WM_USER + 1});
    SetLastError(0);
    // A null procedure is refused as a replacement, and CallWindowProcA below answers 0 for one.
    EXPECT_EQ(SetWindowLongPtrA(hWnd, GWLP_WNDPROC, 0), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(CallWindowProcA(nullptr, hWnd, WM_USER, 0, 0), 0);
}

TEST_F(WindowFieldsTest, ExtraBytesHoldValuesWithinTheClassSize) {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = &UserTest::recordingProc;
    windowClass.lpszClassName = "WithExtraBytes";
    // 16 bytes take LONG values at offsets 0 to 12: the one at 12 fills bytes 12 to 15.
    windowClass.cbWndExtra = 16;
    ASSERT_NE(RegisterClassA(&windowClass), 0);
    HWND hWnd =
        CreateWindowExA(0, "WithExtraBytes", "", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(hWnd, nullptr);
    EXPECT_EQ(SetWindowLongA(hWnd, 0, 5), 0);
    EXPECT_EQ(SetWindowLongA(hWnd, 12, -7), 0);
    EXPECT_EQ(GetWindowLongA(hWnd, 0), 5);
    EXPECT_EQ(GetWindowLongA(hWnd, 4), 0);
    EXPECT_EQ(GetWindowLongA(hWnd, 12), -7);
    // On a 64-bit build this fills bytes 4 to 11, exactly between the two values stored at 0 and
    // 12.
    EXPECT_EQ(SetWindowLongPtrA(hWnd, 4, LONG_PTR{0x1234}), 0);
    EXPECT_EQ(GetWindowLongPtrA(hWnd, 4), LONG_PTR{0x1234});
    // A LONG at 13 would run one byte past the end, 16 starts at the end and 64 lies beyond it;
    // -100 is negative but names no field.
    for (int badIndex : {13, 16, 64, -100}) {
        SetLastError(0);
        EXPECT_EQ(GetWindowLongA(hWnd, badIndex), 0) << badIndex;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX)) << badIndex;
    }
}

TEST_F(WindowFieldsTest, WindowTextIsCopiedWithinTheBuffer) {
    HWND hWnd = createWindow();
    ASSERT_TRUE(SetWindowTextA(hWnd, "Cover maps"));
    EXPECT_EQ(fake().windows.at(backendIdOf(hWnd)).title, "Cover maps");
    EXPECT_EQ(SendMessageA(hWnd, WM_GETTEXTLENGTH, 0, 0), 10);
    struct Case {
        int capacity;
        int copied;
        const char* text;
    };
    // The capacity counts the terminator but the result does not: with 4 the copy is "Cov" and
    // returns 3, and with 1 only the terminator fits.
    const Case cases[] = {{1, 0, ""}, {4, 3, "Cov"}, {11, 10, "Cover maps"}, {64, 10, "Cover maps"}};
    for (const Case& c : cases) {
        // The filler makes a missing terminator visible, since the text would then run on into x
        // characters.
        std::string buffer(64, 'x');
        EXPECT_EQ(GetWindowTextA(hWnd, buffer.data(), c.capacity), c.copied) << c.capacity;
        EXPECT_STREQ(buffer.c_str(), c.text) << c.capacity;
    }
    char buffer[4] = "abc";
    // With no capacity not even a terminator may be written, so the old content stays.
    EXPECT_EQ(GetWindowTextA(hWnd, buffer, 0), 0);
    EXPECT_STREQ(buffer, "abc");
    // A null text is accepted and counts as empty.
    ASSERT_TRUE(SetWindowTextA(hWnd, nullptr));
    EXPECT_EQ(SendMessageA(hWnd, WM_GETTEXTLENGTH, 0, 0), 0);
}

TEST_F(WindowFieldsTest, DefaultProcedureAnswers) {
    HWND hWnd = createWindow(WS_OVERLAPPEDWINDOW, 200, 100, nullptr, nullptr, 10, 20);
    struct Case {
        const char* what;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        LRESULT expected;
    };
    // The window covers x from 10 to 210 and y from 20 to 120 on the screen, so 15, 25 hits the
    // client and 5, 25 misses it on the left.
    const Case cases[] = {
        {"hit inside", WM_NCHITTEST, 0, MAKELPARAM(15, 25), HTCLIENT},
        {"hit outside", WM_NCHITTEST, 0, MAKELPARAM(5, 25), HTNOWHERE},
        {"erase", WM_ERASEBKGND, 0, 0, 1},
        {"cursor over the client", WM_SETCURSOR, 0, MAKELPARAM(HTCLIENT, WM_MOUSEMOVE), TRUE},
        {"cursor elsewhere", WM_SETCURSOR, 0, MAKELPARAM(HTCAPTION, WM_MOUSEMOVE), FALSE},
        {"activate frame", WM_NCACTIVATE, TRUE, 0, TRUE},
        {"anything else", WM_USER + 9, 1, 2, 0},
        {"timer", WM_TIMER, 1, 0, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(DefWindowProcA(hWnd, c.message, c.wParam, c.lParam), c.expected) << c.what;
}

TEST_F(WindowFieldsTest, DefaultCursorIsTheClassCursor) {
    HWND hWnd = createWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    // Clears the cursor first, so an arrow found later can only come from the WM_SETCURSOR call.
    SetCursor(nullptr);
    DefWindowProcA(hWnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(hWnd), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    // SetCursor returns the cursor it replaces, which serves here to read the current one. The
    // arrow is the one SetUp gave the class.
    EXPECT_EQ(SetCursor(nullptr), LoadCursorA(nullptr, IDC_ARROW));
}

}  // namespace
}  // namespace platform::user::testing

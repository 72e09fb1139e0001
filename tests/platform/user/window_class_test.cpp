// Window classes: what RegisterClassA accepts, names without regard to case,
// atoms as names, and UnregisterClassA's rules.
#include "user_test.h"

namespace platform::user::testing {
namespace {

using WindowClassTest = UserTest;

// Checks how window classes are registered, looked up and removed, on top of the class that the
// fixture has already registered under kClassName. That class serves as the collision partner for
// a second registration and as the one to be unregistered. Failures are checked by return value
// and by last error, and the error is cleared before the failing call so that an old code cannot
// pass for a new one.
TEST_F(WindowClassTest, RejectsIncompleteClasses) {
    struct Case {
        const char* what;
        bool nullClass;
        const char* name;
        WNDPROC procedure;
    };
    const Case cases[] = {
        {"null WNDCLASSA", true, "A", &UserTest::recordingProc},
        {"null name", false, nullptr, &UserTest::recordingProc},
        {"empty name", false, "", &UserTest::recordingProc},
        {"null procedure", false, "NoProcedure", nullptr},
    };
    for (const Case& c : cases) {
        WNDCLASSA windowClass{};
        windowClass.lpszClassName = c.name;
        windowClass.lpfnWndProc = c.procedure;
        SetLastError(0);
        // In the first case the structure is filled in but not passed, so only the null pointer
        // can cause the failure.
        EXPECT_EQ(RegisterClassA(c.nullClass ? nullptr : &windowClass), 0) << c.what;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << c.what;
    }
}

TEST_F(WindowClassTest, NamesIgnoreLetterCase) {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = &UserTest::recordingProc;
    // Differs from kClassName only in letter case, so it collides with the fixture's class.
    windowClass.lpszClassName = "usertestWINDOW";
    SetLastError(0);
    EXPECT_EQ(RegisterClassA(&windowClass), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));

    HWND hWnd =
        CreateWindowExA(0, "USERTESTWINDOW", "", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE(IsWindow(hWnd));
}

TEST_F(WindowClassTest, AtomNamesTheClass) {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = &UserTest::recordingProc;
    windowClass.lpszClassName = "ByAtom";
    const ATOM atom = RegisterClassA(&windowClass);
    ASSERT_NE(atom, 0);
    // MAKEINTATOM carries the atom in the pointer value itself, so the lookup must not read it as
    // a string.
    HWND hWnd =
        CreateWindowExA(0, MAKEINTATOM(atom), "", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE(IsWindow(hWnd));
    // Logged messages show that the class found is one that uses recordingProc.
    EXPECT_FALSE(messagesOf(hWnd).empty());
}

TEST_F(WindowClassTest, UnregisterWaitsForTheLastWindow) {
    HWND hWnd = createWindow();
    SetLastError(0);
    EXPECT_FALSE(UnregisterClassA(kClassName, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_HAS_WINDOWS));

    // The window has to go first; only then does the same request succeed.
    ASSERT_TRUE(DestroyWindow(hWnd));
    EXPECT_TRUE(UnregisterClassA("usertestwindow", nullptr));
    SetLastError(0);
    EXPECT_EQ(createWindow(), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
    EXPECT_FALSE(UnregisterClassA(kClassName, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_DOES_NOT_EXIST));
}

}  // namespace
}  // namespace platform::user::testing

// Windows and threads: a window belongs to the thread that made it, so
// another thread's calls on it are refused and leave it as it was, while two
// threads that each work on their own windows and controls at once do not
// disturb each other (run under ThreadSanitizer to see the tables locked).
#include <latch>
#include <string>
#include <thread>

#include "platform/display/virtual_backend.h"
#include "platform/user/internal/dialog.h"
#include "user_test.h"

namespace platform::user::testing {
namespace {

// Tests thread ownership of windows from both sides. The first test makes one window, runs each
// entry of kForeignCalls on a fresh thread, and then checks the window's state from the owning
// thread. The second runs work() on two threads at once, each filling its own Workload after a
// latch has lined up their start. In both, the other thread only records results, and the test
// thread compares them after the join.
class WindowThreadsTest : public UserTest {
protected:
    void SetUp() override {
        UserTest::SetUp();
        // The fixture's fake display serves one thread; the virtual one locks.
        display::installBackend(std::make_unique<display::VirtualBackend>());
        // The control classes, as a program's first dialog registers them.
        ensureDialogClasses();
    }
};

struct ForeignCall {
    const char* what;
    bool (*refused)(HWND);  // true when the call reported failure
};

// Each entry tells refusal from success by the return value alone, which works because the test's
// window is visible, has a text and holds nonzero user data. DestroyWindow comes last, since a
// destroyed window would leave later entries nothing to act on.
const ForeignCall kForeignCalls[] = {
    {"SetWindowTextA", [](HWND w) { return SetWindowTextA(w, "changed") == FALSE; }},
    {"GetWindowTextA",
     [](HWND w) {
         char text[16] = "x";
         return GetWindowTextA(w, text, sizeof text) == 0;
     }},
    {"SetWindowLongPtrA", [](HWND w) { return SetWindowLongPtrA(w, GWLP_USERDATA, 42) == 0; }},
    {"GetWindowLongPtrA", [](HWND w) { return GetWindowLongPtrA(w, GWLP_USERDATA) == 0; }},
    {"MoveWindow", [](HWND w) { return MoveWindow(w, 1, 2, 30, 40, FALSE) == FALSE; }},
    {"GetClientRect",
     [](HWND w) {
         RECT r{};
         return GetClientRect(w, &r) == FALSE;
     }},
    {"ShowWindow", [](HWND w) { return ShowWindow(w, SW_HIDE) == FALSE; }},
    {"SendMessageA", [](HWND w) { return SendMessageA(w, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("sent")) == 0; }},
    {"PostMessageA", [](HWND w) { return PostMessageA(w, WM_USER, 0, 0) == FALSE; }},
    {"DestroyWindow", [](HWND w) { return DestroyWindow(w) == FALSE; }},
};

TEST_F(WindowThreadsTest, AnotherThreadsCallsOnAWindowAreRefusedAndChangeNothing) {
    HWND hWnd = CreateWindowExA(0, kClassName, "Test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 20, 200, 100, nullptr,
                                nullptr, nullptr, nullptr);
    ASSERT_NE(hWnd, nullptr);
    // The old value, 0 on a new window, is returned. The 7 stored here makes a result of 0 in the
    // table's two user-data entries mean failure, not an empty slot.
    ASSERT_EQ(SetWindowLongPtrA(hWnd, GWLP_USERDATA, 7), 0);
    RECT before{};
    ASSERT_TRUE(GetClientRect(hWnd, &before));
    for (const ForeignCall& call : kForeignCalls) {
        bool refused = false;
        DWORD error = 0;
        BOOL exists = FALSE;
        std::thread other([&] {
            // The last error is kept per thread, so it is cleared, and read back, on the thread
            // that makes the call. It is read before IsWindow, which could overwrite it.
            SetLastError(0);
            refused = call.refused(hWnd);
            error = GetLastError();
            exists = IsWindow(hWnd);
        });
        other.join();
        EXPECT_TRUE(refused) << call.what;
        EXPECT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED)) << call.what;
        EXPECT_TRUE(exists) << call.what << ": any thread may ask whether a window exists";
    }
    // The owner sees its window as it left it.
    ASSERT_TRUE(IsWindow(hWnd));
    char text[16] = {};
    // The count leaves out the terminating null: four characters for Test. A SetWindowTextA or
    // WM_SETTEXT that got through would have left another text.
    EXPECT_EQ(GetWindowTextA(hWnd, text, sizeof text), 4);
    EXPECT_STREQ(text, "Test");
    EXPECT_EQ(GetWindowLongPtrA(hWnd, GWLP_USERDATA), 7);
    EXPECT_TRUE(IsWindowVisible(hWnd));
    RECT after{};
    ASSERT_TRUE(GetClientRect(hWnd, &after));
    // A client rectangle starts at 0,0, so right and bottom are its whole size; a MoveWindow to 30
    // by 40 would show up here.
    EXPECT_EQ(after.right, before.right);
    EXPECT_EQ(after.bottom, before.bottom);
    MSG msg{};
    // Drains the owner's queue: a WM_USER found in it would mean that the foreign PostMessageA was
    // queued despite its FALSE.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        EXPECT_NE(msg.message, static_cast<UINT>(WM_USER));
        DispatchMessageA(&msg);
    }
    EXPECT_TRUE(DestroyWindow(hWnd));
}

// What one thread does with windows of its own: a class, a top-level window,
// a check box, a combo box and a label, their messages and their end.
struct Workload {
    // The only input, set before work() starts; the fields below are its results.
    int thread = 0;
    bool classRegistered = false;
    bool created = false;
    LRESULT items = 0;
    LRESULT check = 0;
    std::string selected;
    std::string label;
    bool destroyed = false;
    bool classGone = false;
};

void work(Workload& w, std::latch& start) {
    // A name per thread keeps the registrations apart, so one thread's UnregisterClassA cannot hit
    // the other's class. The string must outlive windowClass, which only points at it.
    const std::string className = "ThreadWindow" + std::to_string(w.thread);
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.lpszClassName = className.c_str();
    // Blocks until both threads arrive, so that registration and the first windows can overlap in
    // time.
    start.arrive_and_wait();
    w.classRegistered = RegisterClassA(&windowClass) != 0;
    for (int round = 0; round < 20; ++round) {
        HWND top = CreateWindowExA(0, className.c_str(), "top", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 160, 120,
                                   nullptr, nullptr, nullptr, nullptr);
        HWND box = CreateWindowExA(0, "BUTTON", "check", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, 4, 4, 80, 16, top,
                                   reinterpret_cast<HMENU>(1), nullptr, nullptr);
        HWND combo = CreateWindowExA(0, "COMBOBOX", "", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, 4, 24, 80, 60, top,
                                     reinterpret_cast<HMENU>(2), nullptr, nullptr);
        HWND label = CreateWindowExA(0, "STATIC", "label", WS_CHILD | WS_VISIBLE, 4, 90, 80, 16, top,
                                     reinterpret_cast<HMENU>(3), nullptr, nullptr);
        w.created = top && box && combo && label;
        if (!w.created) return;
        for (int k = 0; k < 8; ++k) {
            const std::string item = "item " + std::to_string(w.thread) + "." + std::to_string(k);
            SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
        }
        // Without CBS_SORT the items keep their insertion order, so index 3 is the one added with
        // k = 3: item 2.3 for thread 2.
        SendMessageA(combo, CB_SETCURSEL, 3, 0);
        SendMessageA(box, BM_SETCHECK, BST_CHECKED, 0);
        SendMessageA(label, WM_SETFONT, 0, FALSE);
        SetWindowTextA(label, ("thread " + std::to_string(w.thread)).c_str());
        InvalidateRect(top, nullptr, TRUE);
        MSG msg{};
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        w.items = SendMessageA(combo, CB_GETCOUNT, 0, 0);
        w.check = SendMessageA(box, BM_GETCHECK, 0, 0);
        char text[32] = {};
        SendMessageA(combo, CB_GETLBTEXT, 3, reinterpret_cast<LPARAM>(text));
        w.selected = text;
        GetWindowTextA(label, text, sizeof text);
        w.label = text;
        // Destroying a parent destroys its children too, so the three child handles must be dead
        // right after; && asks about them only once DestroyWindow has succeeded.
        w.destroyed = DestroyWindow(top) && !IsWindow(box) && !IsWindow(combo) && !IsWindow(label);
        if (!w.destroyed) return;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    }
    // A class can be unregistered only when no window of it is left, so this comes after the last
    // round's DestroyWindow.
    w.classGone = UnregisterClassA(className.c_str(), nullptr) != FALSE;
}

TEST_F(WindowThreadsTest, TwoThreadsWorkOnTheirOwnWindowsAndControlsAtOnce) {
    Workload first, second;
    first.thread = 1;
    second.thread = 2;
    std::latch start(2);
    std::thread other([&] { work(second, start); });
    work(first, start);
    other.join();
    for (const Workload* w : {&first, &second}) {
        const std::string me = std::to_string(w->thread);
        EXPECT_TRUE(w->classRegistered) << me;
        EXPECT_TRUE(w->created) << me;
        // Each round makes a new combo box, so the count is 8, not 8 times the 20 rounds.
        EXPECT_EQ(w->items, 8) << me;
        EXPECT_EQ(w->check, BST_CHECKED) << me;
        EXPECT_EQ(w->selected, "item " + me + ".3") << me;
        EXPECT_EQ(w->label, "thread " + me) << me;
        EXPECT_TRUE(w->destroyed) << me;
        EXPECT_TRUE(w->classGone) << me;
    }
}

}  // namespace
}  // namespace platform::user::testing

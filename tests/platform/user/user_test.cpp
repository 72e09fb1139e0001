// The user module's test fixture (see user_test.h).
#include "user_test.h"

#include <algorithm>

#include "platform/user/brush_color.h"
#include "platform/user/reset.h"
#include "platform/user/window_backend.h"

namespace platform::user::testing {

// Gives each test a fresh fake display and a registered window class, then clears both away. SetUp
// publishes the running fixture in current_, because a window procedure is a plain function with
// no fixture argument; recordingProc finds the log and the handler through it. Messages are
// appended to log in arrival order, and messagesOf filters that one log by window. TearDown resets
// the module before it drops the display and current_, so a procedure called during the reset
// still finds its fixture.
UserTest* UserTest::current_ = nullptr;

void UserTest::SetUp() {
    current_ = this;
    // The module's own brush answer, whatever GDI installed when it was linked in.
    setBrushColorHook(nullptr);
    installDisplay(display::LaunchSettings{});
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = &UserTest::recordingProc;
    windowClass.lpszClassName = kClassName;
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(0x10));
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    ASSERT_NE(RegisterClassA(&windowClass), 0);
}

void UserTest::TearDown() {
    resetForTests();
    setBrushColorHook(nullptr);
    display::reset();
    current_ = nullptr;
}

void UserTest::installDisplay(const display::LaunchSettings& settings) {
    auto backend = std::make_unique<FakeBackend>();
    // The raw pointer is taken before the move, which empties the unique_ptr. fake_ owns nothing
    // and is replaced on each install.
    fake_ = backend.get();
    display::installBackend(std::move(backend), settings);
}

HWND UserTest::createWindow(DWORD style, int width, int height, HWND parent, HMENU menu, int x, int y) {
    return CreateWindowExA(0, kClassName, "Test", style, x, y, width, height, parent, menu, nullptr, nullptr);
}

std::vector<UINT> UserTest::messagesOf(HWND hWnd) const {
    std::vector<UINT> messages;
    for (const Recorded& r : log)
        if (r.hwnd == hWnd) messages.push_back(r.message);
    return messages;
}

std::vector<UINT> UserTest::messagesOf(HWND hWnd, const std::vector<UINT>& wanted) const {
    std::vector<UINT> messages;
    for (const Recorded& r : log)
        if (r.hwnd == hWnd && std::find(wanted.begin(), wanted.end(), r.message) != wanted.end())
            messages.push_back(r.message);
    return messages;
}

display::WindowId UserTest::backendIdOf(HWND hWnd) const { return backendWindow(hWnd); }

LRESULT CALLBACK UserTest::recordingProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    UserTest* test = current_;
    if (!test) return DefWindowProcA(hWnd, message, wParam, lParam);
    // Recording comes before the handler, so answered messages are logged too.
    test->log.push_back(Recorded{hWnd, message, wParam, lParam});
    // An empty optional passes the message on; a returned 0 is a real answer and stops here.
    if (test->handler)
        if (std::optional<LRESULT> answer = test->handler(hWnd, message, wParam, lParam)) return *answer;
    return DefWindowProcA(hWnd, message, wParam, lParam);
}

}  // namespace platform::user::testing

// One message queue per thread: PostMessageA, PostQuitMessage, PeekMessageA,
// GetMessageA and GetMessageTime. Retrieval takes posted messages first, then
// the quit request, then input translated from the display, then WM_PAINT;
// before it reports "nothing" (or waits) it honours the launcher's limits.
#include <algorithm>

#include "platform/display/display.h"
#include "platform/user/internal/backend_events.h"
#include "platform/user/internal/message_queue.h"
#include "platform/user/internal/paint.h"
#include "platform/user/internal/report.h"
#include "platform/user/internal/window.h"

namespace platform::user {
namespace {

// The hWnd filter value that selects thread messages only.
const HWND kThreadMessagesOnly = reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1));

bool passesWindowFilter(HWND target, HWND filter) {
    if (!filter) return true;
    if (filter == kThreadMessagesOnly) return target == nullptr;
    return target && isSelfOrDescendant(target, filter);
}

bool passesRange(UINT message, UINT first, UINT last) {
    return (first == 0 && last == 0) || (message >= first && message <= last);
}

bool passes(const MSG& msg, HWND filter, UINT first, UINT last) {
    return passesWindowFilter(msg.hwnd, filter) && passesRange(msg.message, first, last);
}

MSG stamped(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    MSG msg{};
    msg.hwnd = hWnd;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = messageClock();
    msg.pt = cursorOnScreen();
    return msg;
}

// The launcher's frame or time limit closes the main window once.
bool postCloseForLimit() {
    if (!display::takeCloseRequest()) return false;
    ThreadState& state = threadState();
    state.closeRequestTaken = true;
    HWND main = windowForBackend(display::mainWindow());
    if (!main) return false;
    postToQueue(main, WM_CLOSE, 0, 0);
    return true;
}

bool findQueued(MSG& msg, HWND filter, UINT first, UINT last, bool remove) {
    ThreadState& state = threadState();
    auto posted = std::find_if(state.posted.begin(), state.posted.end(),
                               [&](const MSG& m) { return passes(m, filter, first, last); });
    if (posted != state.posted.end()) {
        msg = *posted;
        if (remove) state.posted.erase(posted);
        return true;
    }
    // WM_QUIT is reported whatever the filters say, so that a filtered loop still ends.
    if (state.quitPending) {
        msg = stamped(nullptr, WM_QUIT, static_cast<WPARAM>(state.quitCode), 0);
        if (remove) state.quitPending = false;
        return true;
    }
    auto input = std::find_if(state.input.begin(), state.input.end(),
                              [&](const InputMessage& m) { return passes(m.msg, filter, first, last); });
    if (input != state.input.end()) {
        msg = input->msg;
        if (remove) {
            // The thread's key table follows input as the thread takes it.
            if (input->stateVk) state.keys.apply(input->stateVk, input->stateDown);
            // Alt taken alone, then released, opens the menu bar; any other key in between spoils it.
            if (input->stateVk && input->stateDown)
                state.altAlone = input->stateVk == VK_MENU || input->stateVk == VK_LMENU || input->stateVk == VK_RMENU;
            state.input.erase(input);
        }
        return true;
    }
    if (passesRange(WM_PAINT, first, last) && filter != kThreadMessagesOnly) {
        if (HWND painted = nextWindowToPaint(filter)) {
            msg = stamped(painted, WM_PAINT, 0, 0);
            return true;
        }
    }
    return false;
}

}  // namespace

ThreadState& threadState() {
    thread_local ThreadState state;
    return state;
}

void resetThreadState() { threadState() = ThreadState{}; }

DWORD messageClock() { return GetTickCount(); }

POINT cursorOnScreen() {
    int x = 0;
    int y = 0;
    display::backend().cursorPosition(x, y);
    return POINT{x, y};
}

void postToQueue(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    threadState().posted.push_back(stamped(hWnd, message, wParam, lParam));
}

void queueInput(const InputMessage& input) {
    auto& queue = threadState().input;
    if (input.msg.message == WM_MOUSEMOVE && !queue.empty() && queue.back().msg.message == WM_MOUSEMOVE &&
        queue.back().msg.hwnd == input.msg.hwnd) {
        queue.back() = input;
        return;
    }
    queue.push_back(input);
}

void dropMessagesFor(HWND hWnd) {
    ThreadState& state = threadState();
    std::erase_if(state.posted, [hWnd](const MSG& m) { return m.hwnd == hWnd; });
    std::erase_if(state.input, [hWnd](const InputMessage& m) { return m.msg.hwnd == hWnd; });
}

bool retrieveMessage(MSG& msg, HWND filter, UINT first, UINT last, bool remove) {
    pumpBackendEvents();
    bool found = findQueued(msg, filter, first, last, remove) ||
                 (postCloseForLimit() && findQueued(msg, filter, first, last, remove));
    if (found) threadState().messageTime = msg.time;
    return found;
}

}  // namespace platform::user

using platform::user::reportFailure;
using platform::user::threadState;

BOOL WINAPI PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    if (hWnd) {
        platform::user::Window* window = platform::user::requireWindow(hWnd, "PostMessageA");
        if (!window) return FALSE;  // another thread's window included
    }
    platform::user::postToQueue(hWnd, Msg, wParam, lParam);
    return TRUE;
}

void WINAPI PostQuitMessage(int nExitCode) {
    threadState().quitPending = true;
    threadState().quitCode = nExitCode;
}

DWORD WINAPI GetMessageTime(void) { return threadState().messageTime; }

BOOL WINAPI PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg) {
    if (!lpMsg) {
        reportFailure("PeekMessageA", ERROR_INVALID_PARAMETER, "null MSG");
        return FALSE;
    }
    if (hWnd && hWnd != platform::user::kThreadMessagesOnly && !platform::user::requireWindow(hWnd, "PeekMessageA"))
        return FALSE;
    return platform::user::retrieveMessage(*lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, (wRemoveMsg & PM_REMOVE) != 0)
               ? TRUE
               : FALSE;
}

BOOL WINAPI GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
    if (!lpMsg) {
        reportFailure("GetMessageA", ERROR_INVALID_PARAMETER, "null MSG");
        return -1;
    }
    const bool windowFilter = hWnd && hWnd != platform::user::kThreadMessagesOnly;
    for (;;) {
        // A procedure may destroy the filter window while we wait.
        if (windowFilter && !platform::user::requireWindow(hWnd, "GetMessageA")) return -1;
        if (platform::user::retrieveMessage(*lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, true))
            return lpMsg->message == WM_QUIT ? FALSE : TRUE;
        // Block in the display until something happens, waking in time for the
        // launcher's time limit (a zero wait is rounded up so it cannot spin).
        int timeout = threadState().closeRequestTaken ? -1 : platform::display::msUntilDeadline();
        if (timeout == 0) timeout = 1;
        platform::display::Event event;
        if (platform::display::backend().waitEvent(event, timeout)) platform::user::translateEvent(event);
    }
}

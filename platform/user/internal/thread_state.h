// What the platform keeps per thread: the message queue (posted messages,
// translated input, the quit request), the two keyboard tables and which
// windows are active and focused.
#pragma once

#include <array>
#include <cstdint>
#include <deque>

#include <windows.h>

namespace platform::user {

// Key states in the platform's shape: bit 7 down, bit 0 toggled by each press.
class KeyTable {
public:
    bool down(int vk) const;
    bool toggled(int vk) const;
    // A press or release of vk; one side of Shift, Ctrl or Alt also moves the
    // generic key, which is down while either side is.
    void apply(int vk, bool pressed);
    SHORT stateWord(int vk) const;
    void clear() { bits_.fill(0); }

private:
    std::array<std::uint8_t, 256> bits_{};
};

// An input message waiting in the queue, with the key change it brings to
// the thread's key table once it is retrieved.
struct InputMessage {
    MSG msg{};
    int stateVk = 0;  // 0: no key change
    bool stateDown = false;
};

struct ThreadState {
    std::deque<MSG> posted;
    std::deque<InputMessage> input;
    bool quitPending = false;
    int quitCode = 0;
    DWORD messageTime = 0;

    KeyTable queuedKeys;  // as input has been translated: decides Alt and repeat bits
    KeyTable keys;        // as the thread has retrieved input: GetKeyState

    HWND focus = nullptr;
    HWND active = nullptr;
    bool closeRequestTaken = false;  // the launcher's limit has closed the main window
    bool altAlone = false;           // Alt is down and no other key came since
};

ThreadState& threadState();
void resetThreadState();

}  // namespace platform::user

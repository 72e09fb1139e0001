// Keyboard state: the per-thread key tables behind GetKeyState, and
// GetAsyncKeyState, which asks the display what is down right now.
#include <array>

#include "platform/display/display.h"
#include "platform/user/internal/thread_state.h"

namespace platform::user {
namespace {

// These bit positions are the ones KeyTable keeps per key; stateWord moves them to the places
// GetKeyState reports, bit 15 and bit 0.
constexpr std::uint8_t kDown = 0x80;
constexpr std::uint8_t kToggled = 0x01;

struct SidedKey {
    int left;
    int right;
    int generic;
};
constexpr std::array<SidedKey, 3> kSidedKeys{{
    {VK_LSHIFT, VK_RSHIFT, VK_SHIFT},
    {VK_LCONTROL, VK_RCONTROL, VK_CONTROL},
    {VK_LMENU, VK_RMENU, VK_MENU},
}};

// Guards the 256-entry table before it is indexed. Code 0 is refused too, which matches
// InputMessage using 0 for "no key change".
bool validKey(int vk) { return vk > 0 && vk < 256; }

}  // namespace

bool KeyTable::down(int vk) const { return validKey(vk) && (bits_[vk] & kDown); }

bool KeyTable::toggled(int vk) const { return validKey(vk) && (bits_[vk] & kToggled); }

// A repeated press finds the down bit already set and leaves the toggle alone; a release clears
// down and keeps the toggle.
void KeyTable::apply(int vk, bool pressed) {
    if (!validKey(vk)) return;
    auto set = [this](int key, bool isDown) {
        if (isDown && !(bits_[key] & kDown)) bits_[key] ^= kToggled;  // each new press flips the toggle
        bits_[key] = static_cast<std::uint8_t>(isDown ? (bits_[key] | kDown) : (bits_[key] & ~kDown));
    };
    set(vk, pressed);
    // Runs after the side itself is stored, so the generic key sees the new state. With both
    // Shifts held, releasing VK_LSHIFT leaves VK_SHIFT down because VK_RSHIFT still is.
    for (const SidedKey& key : kSidedKeys)
        if (vk == key.left || vk == key.right) set(key.generic, down(key.left) || down(key.right));
}

SHORT KeyTable::stateWord(int vk) const {
    if (!validKey(vk)) return 0;
    // 0x8000 becomes the sign bit of the SHORT, so callers can test for a held key with a negative
    // result.
    return static_cast<SHORT>((down(vk) ? 0x8000 : 0) | (toggled(vk) ? 1 : 0));
}

}  // namespace platform::user

SHORT WINAPI GetKeyState(int nVirtKey) { return platform::user::threadState().keys.stateWord(nVirtKey); }

SHORT WINAPI GetAsyncKeyState(int vKey) {
    if (vKey <= 0 || vKey >= 256) return 0;
    return platform::display::backend().isKeyDown(vKey) ? static_cast<SHORT>(0x8000) : 0;
}

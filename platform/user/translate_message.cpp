// TranslateMessage: a key press that types a character posts WM_CHAR (or
// WM_SYSCHAR with Alt) behind it, mapped as a US keyboard types, with Shift,
// Caps Lock and Ctrl read from the thread's key table.
#include <optional>

#include "platform/user/internal/message_queue.h"

namespace {

struct TypedKey {
    int vk;
    char plain;
    char shifted;
};
// Digits, the punctuation keys and the numeric keypad, by virtual key.
constexpr TypedKey kTypedKeys[] = {
    {'0', '0', ')'},       {'1', '1', '!'},      {'2', '2', '@'},
    {'3', '3', '#'},       {'4', '4', '$'},      {'5', '5', '%'},
    {'6', '6', '^'},       {'7', '7', '&'},      {'8', '8', '*'},
    {'9', '9', '('},       {VK_SPACE, ' ', ' '}, {VK_RETURN, '\r', '\r'},
    {VK_BACK, '\b', '\b'}, {VK_TAB, '\t', '\t'}, {VK_ESCAPE, '\x1b', '\x1b'},
    {0x60, '0', '0'},      {0x61, '1', '1'},     {0x62, '2', '2'},
    {0x63, '3', '3'},      {0x64, '4', '4'},     {0x65, '5', '5'},
    {0x66, '6', '6'},      {0x67, '7', '7'},     {0x68, '8', '8'},
    {0x69, '9', '9'},      {0x6A, '*', '*'},     {0x6B, '+', '+'},
    {0x6D, '-', '-'},      {0x6E, '.', '.'},     {0x6F, '/', '/'},
    {0xBA, ';', ':'},      {0xBB, '=', '+'},     {0xBC, ',', '<'},
    {0xBD, '-', '_'},      {0xBE, '.', '>'},     {0xBF, '/', '?'},
    {0xC0, '`', '~'},      {0xDB, '[', '{'},     {0xDC, '\\', '|'},
    {0xDD, ']', '}'},      {0xDE, '\'', '"'},
};

bool isDown(int vk) { return (GetKeyState(vk) & 0x8000) != 0; }

std::optional<char> typedCharacter(int vk) {
    const bool shift = isDown(VK_SHIFT);
    const bool control = isDown(VK_CONTROL);
    const bool alt = isDown(VK_MENU);
    if (vk >= 'A' && vk <= 'Z') {
        // Ctrl with a letter types its control code; AltGr combinations type nothing here.
        if (control && alt) return std::nullopt;
        if (control) return static_cast<char>(vk - 'A' + 1);
        const bool upper = shift != ((GetKeyState(VK_CAPITAL) & 1) != 0);
        return static_cast<char>(upper ? vk : vk - 'A' + 'a');
    }
    for (const TypedKey& key : kTypedKeys) {
        if (key.vk != vk) continue;
        // With Ctrl only the editing keys (Enter, Backspace, ...) still type.
        if (control && key.plain >= ' ') return std::nullopt;
        return shift ? key.shifted : key.plain;
    }
    return std::nullopt;
}

}  // namespace

BOOL WINAPI TranslateMessage(const MSG* lpMsg) {
    if (!lpMsg) return FALSE;
    switch (lpMsg->message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        if (std::optional<char> c = typedCharacter(static_cast<int>(lpMsg->wParam))) {
            const UINT message = lpMsg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR;
            platform::user::postToQueue(lpMsg->hwnd, message, static_cast<WPARAM>(static_cast<unsigned char>(*c)),
                                        lpMsg->lParam);
        }
        return TRUE;
    case WM_KEYUP:
    case WM_SYSKEYUP:
        // Key messages count as translated whether or not they type anything.
        return TRUE;
    default: return FALSE;
    }
}

// The fields of a window behind GetWindowLongA / SetWindowLongA, their
// pointer-sized variants and the window text. As on a 64-bit platform, the
// 32-bit calls refuse the fields that hold pointers.
#include <cstring>
#include <optional>

#include "platform/user/internal/report.h"
#include "platform/user/internal/window.h"

namespace platform::user {
namespace {

// Sends the exported calls through requireWindow, which reports a bad or foreign handle itself,
// and then the field calls on to readField or writeField with a Width that tells 32-bit from
// pointer-sized access. A negative index names a member of Window; an index from zero up is a byte
// offset into extraBytes. writeField fetches the old value through readField, so one set of checks
// serves both directions. An empty optional means a failure already reported; the caller gets 0
// for it, just as for a field that holds 0.
enum class Width { Long, Pointer };

// GWL_USERDATA is not listed: the 32-bit calls still reach it, and GetWindowLongA returns its low
// 32 bits.
bool holdsPointer(int index) { return index == GWL_WNDPROC || index == GWL_HINSTANCE; }

// With a 4-byte LONG and an 8-byte LONG_PTR a Long access to GWL_WNDPROC is refused; where both
// are 4 bytes the last test lets it through.
bool pointerFieldFits(int index, Width width) {
    return width == Width::Pointer || !holdsPointer(index) || sizeof(LONG) >= sizeof(LONG_PTR);
}

std::size_t byteCount(Width width) { return width == Width::Long ? sizeof(LONG) : sizeof(LONG_PTR); }

// The sign is tested first because the cast would turn a negative index into a huge size. With 8
// extra bytes, a 4-byte access at index 4 ends at 8 and passes; at index 5 it ends at 9 and fails.
bool extraRangeValid(const Window& window, int index, Width width) {
    return index >= 0 && static_cast<std::size_t>(index) + byteCount(width) <= window.extraBytes.size();
}

std::optional<LONG_PTR> readField(const Window& window, int index, Width width, const char* call) {
    if (!pointerFieldFits(index, width)) {
        reportFailure(call, ERROR_INVALID_INDEX, "the field holds a pointer; use the Ptr variant");
        return std::nullopt;
    }
    switch (index) {
    case GWL_WNDPROC: return reinterpret_cast<LONG_PTR>(window.procedure);
    case GWL_HINSTANCE: return reinterpret_cast<LONG_PTR>(window.instance);
    case GWL_ID: return window.id;
    // Going through LONG keeps the sign: style 0x80000000 widens to a negative LONG_PTR, not to a
    // large positive one.
    case GWL_STYLE: return static_cast<LONG>(window.style);
    case GWL_EXSTYLE: return static_cast<LONG>(window.exStyle);
    case GWL_USERDATA: return window.userData;
    default: break;
    }
    // An unknown negative index also ends up here and fails the range check.
    if (!extraRangeValid(window, index, width)) {
        reportFailure(call, ERROR_INVALID_INDEX, "index outside the window's fields");
        return std::nullopt;
    }
    if (width == Width::Long) {
        LONG value = 0;
        // Copied bytewise because the offset need not be aligned for a LONG.
        std::memcpy(&value, window.extraBytes.data() + index, sizeof value);
        return value;
    }
    LONG_PTR value = 0;
    std::memcpy(&value, window.extraBytes.data() + index, sizeof value);
    return value;
}

std::optional<LONG_PTR> writeField(Window& window, int index, LONG_PTR value, Width width, const char* call) {
    if (index == GWL_WNDPROC && !value) {
        reportFailure(call, ERROR_INVALID_PARAMETER, "null window procedure");
        return std::nullopt;
    }
    // This read also makes the width and range checks, so the default case below copies without
    // testing the index again, and a refused write changes nothing.
    std::optional<LONG_PTR> previous = readField(window, index, width, call);
    if (!previous) return std::nullopt;
    switch (index) {
    case GWL_WNDPROC: window.procedure = reinterpret_cast<WNDPROC>(value); break;
    case GWL_HINSTANCE: window.instance = reinterpret_cast<HINSTANCE>(value); break;
    case GWL_ID: window.id = value; break;
    // Style changes are stored; the window takes no other action on them yet.
    case GWL_STYLE: window.style = static_cast<DWORD>(value); break;
    case GWL_EXSTYLE: window.exStyle = static_cast<DWORD>(value); break;
    case GWL_USERDATA: window.userData = value; break;
    default:
        if (width == Width::Long) {
            // Only the low 32 bits are stored, so the bytes after a 4-byte slot keep their values.
            const LONG narrow = static_cast<LONG>(value);
            std::memcpy(window.extraBytes.data() + index, &narrow, sizeof narrow);
        } else {
            std::memcpy(window.extraBytes.data() + index, &value, sizeof value);
        }
        break;
    }
    return previous;
}

}  // namespace
}  // namespace platform::user

using platform::user::requireWindow;
using platform::user::Width;

LONG WINAPI GetWindowLongA(HWND hWnd, int nIndex) {
    const platform::user::Window* window = requireWindow(hWnd, "GetWindowLongA");
    if (!window) return 0;
    return static_cast<LONG>(platform::user::readField(*window, nIndex, Width::Long, "GetWindowLongA").value_or(0));
}

LONG WINAPI SetWindowLongA(HWND hWnd, int nIndex, LONG dwNewLong) {
    platform::user::Window* window = requireWindow(hWnd, "SetWindowLongA");
    if (!window) return 0;
    return static_cast<LONG>(
        platform::user::writeField(*window, nIndex, dwNewLong, Width::Long, "SetWindowLongA").value_or(0));
}

LONG_PTR WINAPI GetWindowLongPtrA(HWND hWnd, int nIndex) {
    const platform::user::Window* window = requireWindow(hWnd, "GetWindowLongPtrA");
    if (!window) return 0;
    return platform::user::readField(*window, nIndex, Width::Pointer, "GetWindowLongPtrA").value_or(0);
}

LONG_PTR WINAPI SetWindowLongPtrA(HWND hWnd, int nIndex, LONG_PTR dwNewLong) {
    platform::user::Window* window = requireWindow(hWnd, "SetWindowLongPtrA");
    if (!window) return 0;
    return platform::user::writeField(*window, nIndex, dwNewLong, Width::Pointer, "SetWindowLongPtrA").value_or(0);
}

BOOL WINAPI SetWindowTextA(HWND hWnd, LPCSTR lpString) {
    if (!requireWindow(hWnd, "SetWindowTextA")) return FALSE;
    // The text is handed on by message, so the window's procedure decides what happens to it and
    // whether the call succeeds.
    return SendMessageA(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpString)) ? TRUE : FALSE;
}

int WINAPI GetWindowTextA(HWND hWnd, LPSTR lpString, int nMaxCount) {
    if (!requireWindow(hWnd, "GetWindowTextA")) return 0;
    // A count of zero or less returns 0 without a report and leaves the buffer untouched; only a
    // null buffer is reported.
    if (!lpString || nMaxCount <= 0) {
        if (!lpString) platform::user::reportFailure("GetWindowTextA", ERROR_INVALID_PARAMETER, "null buffer");
        return 0;
    }
    return static_cast<int>(
        SendMessageA(hWnd, WM_GETTEXT, static_cast<WPARAM>(nMaxCount), reinterpret_cast<LPARAM>(lpString)));
}

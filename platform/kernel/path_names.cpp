// GetFullPathNameA and GetCurrentDirectoryA: path strings handed back to the
// program in native form, with the platform's buffer-size contract (length
// without terminator on success, size with terminator when it does not fit).
#include <winbase.h>

#include <cstring>
#include <string>

#include "platform/kernel/path_resolver.h"

namespace {

// Copies `text` when it fits; otherwise reports the size the caller needs.
DWORD copyOut(const std::string& text, DWORD bufferLength, LPSTR buffer) {
    if (buffer == nullptr || text.size() >= bufferLength) return static_cast<DWORD>(text.size() + 1);
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<DWORD>(text.size());
}

}  // namespace

DWORD WINAPI GetFullPathNameA(LPCSTR lpFileName, DWORD nBufferLength, LPSTR lpBuffer, LPSTR* lpFilePart) {
    if (lpFilePart != nullptr) *lpFilePart = nullptr;
    if (lpFileName == nullptr || *lpFileName == '\0') {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::string full = platform::kernel::fullPathName(lpFileName);
    if (full.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    const DWORD result = copyOut(full, nBufferLength, lpBuffer);
    if (result == full.size() && lpFilePart != nullptr && full.back() != '/')
        *lpFilePart = lpBuffer + full.rfind('/') + 1;
    return result;
}

DWORD WINAPI GetCurrentDirectoryA(DWORD nBufferLength, LPSTR lpBuffer) {
    const std::optional<std::string> cwd = platform::kernel::currentDirectory();
    if (!cwd) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    return copyOut(*cwd, nBufferLength, lpBuffer);
}

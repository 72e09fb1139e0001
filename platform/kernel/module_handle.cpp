// GetModuleHandleA: the program is the process's only module, so its handle
// is one fixed token. Other modules (DLLs) do not exist on this platform.
#include <winbase.h>

namespace {

// A real object, so the handle stays non-null, unique and safe to compare.
HINSTANCE__ programModule{};

}  // namespace

HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName) {
    if (lpModuleName == nullptr) return &programModule;
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

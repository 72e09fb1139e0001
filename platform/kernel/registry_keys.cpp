// RegOpenKeyExA, RegQueryValueExA and RegCloseKey over the registry file.
// An opened key is a kernel object holding its folded path and the file as it
// was read when the key was opened; the predefined roots read the file afresh.
#include <winbase.h>
#include <winreg.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "platform/kernel/handle_table.h"
#include "platform/kernel/registry_file.h"

namespace platform::kernel {
namespace {

class RegistryKeyObject final : public KernelObject {
public:
    RegistryKeyObject(std::string path, std::shared_ptr<const RegistryFile> file)
        : path(std::move(path)), file(std::move(file)) {}
    const std::string path;
    const std::shared_ptr<const RegistryFile> file;  // null when there was no registry file
};

struct PredefinedKey {
    HKEY handle;
    const char* foldedName;
};

const PredefinedKey kPredefinedKeys[] = {
    {HKEY_LOCAL_MACHINE, "hkey_local_machine"},
    {HKEY_CURRENT_USER, "hkey_current_user"},
    {HKEY_CLASSES_ROOT, "hkey_classes_root"},
    {HKEY_USERS, "hkey_users"},
};

const PredefinedKey* predefinedKey(HKEY key) {
    for (const PredefinedKey& predefined : kPredefinedKeys)
        if (predefined.handle == key) return &predefined;
    return nullptr;
}

// The folded path a handle names, or nothing for a bad handle.
std::optional<std::string> keyPathFor(HKEY key) {
    if (const PredefinedKey* predefined = predefinedKey(key)) return predefined->foldedName;
    if (auto opened = lookupHandleAs<const RegistryKeyObject>(reinterpret_cast<HANDLE>(key))) return opened->path;
    return std::nullopt;
}

// The key a handle names, with the file its values are read from.
std::shared_ptr<const RegistryKeyObject> keyFor(HKEY key) {
    if (const PredefinedKey* predefined = predefinedKey(key))
        return std::make_shared<const RegistryKeyObject>(predefined->foldedName, loadRegistryFile());
    return lookupHandleAs<const RegistryKeyObject>(reinterpret_cast<HANDLE>(key));
}

bool isRootPath(const std::string& path) { return path.find('\\') == std::string::npos; }

// Rights that would change the registry; this one is read-only.
constexpr REGSAM kWriteRights = KEY_SET_VALUE | 0x0004 /* create sub-key */ | 0x0020 /* create link */;

}  // namespace
}  // namespace platform::kernel

using namespace platform::kernel;

LSTATUS WINAPI RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD /*ulOptions*/, REGSAM samDesired, PHKEY phkResult) {
    if (phkResult == nullptr) return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    const std::optional<std::string> base = keyPathFor(hKey);
    if (!base) return ERROR_INVALID_HANDLE;
    if ((samDesired & kWriteRights) != 0) return ERROR_ACCESS_DENIED;

    std::string path = *base;
    if (lpSubKey != nullptr) {
        const std::string sub = foldKeyPath(lpSubKey);
        if (!sub.empty()) path += '\\' + sub;
    }
    // Read at every open, so that an edited file is seen without a restart.
    std::shared_ptr<const RegistryFile> file = loadRegistryFile();
    if (!isRootPath(path) && (!file || !file->hasKey(path))) return ERROR_FILE_NOT_FOUND;
    *phkResult = reinterpret_cast<HKEY>(insertHandle(std::make_shared<RegistryKeyObject>(path, std::move(file))));
    return ERROR_SUCCESS;
}

LSTATUS WINAPI RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                                LPDWORD lpcbData) {
    const auto key = keyFor(hKey);
    if (!key) return ERROR_INVALID_HANDLE;
    if (lpReserved != nullptr || (lpData != nullptr && lpcbData == nullptr)) return ERROR_INVALID_PARAMETER;
    const RegistryValue* value = key->file ? key->file->findValue(key->path, lpValueName ? lpValueName : "") : nullptr;
    if (value == nullptr) return ERROR_FILE_NOT_FOUND;

    if (lpType != nullptr) *lpType = value->type;
    const auto size = static_cast<DWORD>(value->data.size());
    if (lpData == nullptr) {
        if (lpcbData != nullptr) *lpcbData = size;
        return ERROR_SUCCESS;
    }
    const DWORD capacity = *lpcbData;
    *lpcbData = size;
    if (capacity < size) return ERROR_MORE_DATA;
    std::memcpy(lpData, value->data.data(), size);
    return ERROR_SUCCESS;
}

LSTATUS WINAPI RegCloseKey(HKEY hKey) {
    if (predefinedKey(hKey) != nullptr) return ERROR_SUCCESS;
    const auto handle = reinterpret_cast<HANDLE>(hKey);
    if (!lookupHandleAs<RegistryKeyObject>(handle) || !removeHandle(handle)) return ERROR_INVALID_HANDLE;
    return ERROR_SUCCESS;
}

// The handle table behind CloseHandle and every kernel object the platform
// hands out: a map from handle value to shared object, guarded by one lock.
#include "platform/kernel/handle_table.h"

#include <winbase.h>

#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace platform::kernel {
namespace {

struct HandleTable {
    std::mutex lock;
    std::unordered_map<std::uintptr_t, std::shared_ptr<KernelObject>> objects;
    // Values step by 4 as the platform's handles do; starting well above zero
    // keeps small integers that reach a handle parameter by mistake invalid.
    std::uintptr_t nextValue = 0x1000;
};

HandleTable& table() {
    static HandleTable instance;
    return instance;
}

}  // namespace

HANDLE insertHandle(std::shared_ptr<KernelObject> object) {
    HandleTable& t = table();
    std::lock_guard guard(t.lock);
    const std::uintptr_t value = t.nextValue;
    t.nextValue += 4;
    t.objects.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> lookupHandle(HANDLE handle) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return nullptr;
    HandleTable& t = table();
    std::lock_guard guard(t.lock);
    auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(handle));
    return it == t.objects.end() ? nullptr : it->second;
}

bool removeHandle(HANDLE handle) {
    std::shared_ptr<KernelObject> released;  // destroyed after the lock is dropped
    HandleTable& t = table();
    std::lock_guard guard(t.lock);
    auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == t.objects.end()) return false;
    released = std::move(it->second);
    t.objects.erase(it);
    return true;
}

}  // namespace platform::kernel

// Accelerator tables: LoadAcceleratorsA reads the module's compiled table,
// TranslateAcceleratorA turns a matching key message into WM_COMMAND, and
// DestroyAcceleratorTable frees a table.
#include <map>
#include <mutex>
#include <optional>

#include "platform/user/internal/report.h"
#include "platform/user/internal/user_objects.h"
#include "platform/user/internal/window.h"
#include "platform/user/resource_table.h"

namespace platform::user {
namespace {

// Loading parses a resource's bytes into ACCEL entries and files them under a new handle;
// translating copies the entries out by that handle and sends the command of the first one that
// matches the message. The shared map is locked just for the lookup or change itself, so
// WM_COMMAND goes out with no lock held and its handler may load or destroy tables. A step that
// fails reports an error and returns null, FALSE or 0.
constexpr std::size_t kEntrySize = 8;
constexpr WORD kLastEntry = 0x80;

std::map<std::uintptr_t, std::vector<ACCEL>>& tables() {
    static std::map<std::uintptr_t, std::vector<ACCEL>> instance;
    return instance;
}

// The tables are the process's, shared by every thread: each lookup or change holds this.
std::mutex& tablesMutex() {
    static std::mutex mutex;
    return mutex;
}

// Joins two bytes, low byte first: 0x34 then 0x12 gives 0x1234. The caller must make sure that
// offset + 1 is inside the data.
WORD readWord(const std::vector<std::byte>& data, std::size_t offset) {
    return static_cast<WORD>(std::to_integer<unsigned>(data[offset]) |
                             (std::to_integer<unsigned>(data[offset + 1]) << 8));
}

// Entries up to the one flagged last; empty when the data is not a table.
std::vector<ACCEL> parseTable(const std::vector<std::byte>& data) {
    std::vector<ACCEL> entries;
    // An incomplete entry at the end is not read: with 20 bytes, offsets 0 and 8 are parsed and 16
    // is not, since 16 + 8 exceeds 20.
    for (std::size_t offset = 0; offset + kEntrySize <= data.size(); offset += kEntrySize) {
        const WORD flags = readWord(data, offset);
        // The end flag is masked off so that fVirt holds just the key flags: 0x89 becomes 0x09,
        // FVIRTKEY with FCONTROL. The key is at byte 2 and the command at byte 4.
        entries.push_back(
            ACCEL{static_cast<BYTE>(flags & 0x7F), readWord(data, offset + 2), readWord(data, offset + 4)});
        if (flags & kLastEntry) return entries;
    }
    // The data ran out before an entry flagged last, so the entries read so far are dropped and
    // the caller sees a malformed table.
    return {};
}

bool isDown(int vk) { return (GetKeyState(vk) & 0x8000) != 0; }

// Modifiers must agree both ways: a Ctrl+S entry with FVIRTKEY does not fire for Ctrl+Shift+S,
// because Shift is down and FSHIFT is absent. Alt is taken from bit 29 of lParam, Shift and Ctrl
// from the key state.
bool matches(const ACCEL& entry, const MSG& msg) {
    const bool alt = (msg.lParam & (LPARAM{1} << 29)) != 0;
    if (((entry.fVirt & FALT) != 0) != alt) return false;
    if (entry.fVirt & FVIRTKEY) {
        if (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN) return false;
        return msg.wParam == entry.key && ((entry.fVirt & FSHIFT) != 0) == isDown(VK_SHIFT) &&
               ((entry.fVirt & FCONTROL) != 0) == isDown(VK_CONTROL);
    }
    // A character entry matches the character the key typed.
    return (msg.message == WM_CHAR || msg.message == WM_SYSCHAR) && msg.wParam == entry.key;
}

}  // namespace

HACCEL createAcceleratorTable(std::vector<ACCEL> entries) {
    const std::uintptr_t handle = newHandleValue();
    std::lock_guard lock(tablesMutex());
    tables().emplace(handle, std::move(entries));
    return reinterpret_cast<HACCEL>(handle);
}

void clearAcceleratorTables() {
    std::lock_guard lock(tablesMutex());
    tables().clear();
}

namespace {

// False when the handle is not in the map, so destroying a table a second time fails.
bool eraseAcceleratorTable(HACCEL table) {
    std::lock_guard lock(tablesMutex());
    return tables().erase(reinterpret_cast<std::uintptr_t>(table)) > 0;
}

// Copies the entries while the lock is held, so the result stays valid after another thread erases
// the table.
std::optional<std::vector<ACCEL>> acceleratorEntries(HACCEL table) {
    std::lock_guard lock(tablesMutex());
    auto found = tables().find(reinterpret_cast<std::uintptr_t>(table));
    if (found == tables().end()) return std::nullopt;
    return found->second;
}

}  // namespace

}  // namespace platform::user

using platform::user::reportFailure;

HACCEL WINAPI LoadAcceleratorsA(HINSTANCE /*hInstance*/, LPCSTR lpTableName) {
    if (!lpTableName) {
        reportFailure("LoadAcceleratorsA", ERROR_INVALID_PARAMETER, "null table name");
        return nullptr;
    }
    const std::vector<std::byte>* data =
        platform::user::findResource(platform::user::ResourceType::Accelerator, lpTableName);
    if (!data) {
        reportFailure("LoadAcceleratorsA", ERROR_RESOURCE_NAME_NOT_FOUND, "the module has no such accelerator table");
        return nullptr;
    }
    std::vector<ACCEL> entries = platform::user::parseTable(*data);
    // A table that parsed has at least one entry, so empty can only mean that parsing failed.
    if (entries.empty()) {
        reportFailure("LoadAcceleratorsA", ERROR_RESOURCE_DATA_NOT_FOUND, "the accelerator table is malformed");
        return nullptr;
    }
    return platform::user::createAcceleratorTable(std::move(entries));
}

BOOL WINAPI DestroyAcceleratorTable(HACCEL hAccel) {
    if (!hAccel || !platform::user::eraseAcceleratorTable(hAccel)) {
        reportFailure("DestroyAcceleratorTable", ERROR_INVALID_ACCEL_HANDLE,
                      hAccel ? "invalid accelerator table" : "null accelerator table");
        return FALSE;
    }
    return TRUE;
}

int WINAPI TranslateAcceleratorA(HWND hWnd, HACCEL hAccTable, LPMSG lpMsg) {
    if (!hAccTable) {
        // A program without accelerators passes null for every message: the
        // error is set each time, the debug line written once.
        static bool reported = false;
        if (!reported) {
            reported = true;
            reportFailure("TranslateAcceleratorA", ERROR_INVALID_ACCEL_HANDLE, "null accelerator table");
        } else {
            SetLastError(ERROR_INVALID_ACCEL_HANDLE);
        }
        return 0;
    }
    // A copy: the command may destroy the table.
    const std::optional<std::vector<ACCEL>> table = platform::user::acceleratorEntries(hAccTable);
    if (!table) {
        reportFailure("TranslateAcceleratorA", ERROR_INVALID_ACCEL_HANDLE, "invalid accelerator table");
        return 0;
    }
    if (!lpMsg) {
        reportFailure("TranslateAcceleratorA", ERROR_INVALID_PARAMETER, "null MSG");
        return 0;
    }
    if (!platform::user::requireWindow(hWnd, "TranslateAcceleratorA")) return 0;
    for (const ACCEL& entry : *table) {
        if (!platform::user::matches(entry, *lpMsg)) continue;
        // The 1 in the high word marks the command as coming from an accelerator: command 0x0102
        // arrives as wParam 0x00010102. The search ends here, so of two matching entries the
        // earlier one wins.
        SendMessageA(hWnd, WM_COMMAND, MAKEWPARAM(entry.cmd, 1), 0);
        return 1;
    }
    return 0;
}

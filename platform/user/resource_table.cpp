// The module's resource tables (see resource_table.h).
#include "platform/user/resource_table.h"

#include <cctype>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace platform::user {
namespace {

// Integer names become "#<id>", string names upper case, so both kinds of
// lookup meet on one key.
std::string nameKey(LPCSTR name) {
    if (IS_INTRESOURCE(name)) return "#" + std::to_string(reinterpret_cast<ULONG_PTR>(name));
    std::string key(name);
    if (key.size() > 1 && key[0] == '#') {
        bool digits = true;
        for (std::size_t i = 1; i < key.size(); ++i)
            digits = digits && std::isdigit(static_cast<unsigned char>(key[i]));
        // Beyond five digits it is no 16-bit id; it stays a name.
        if (digits && key.size() <= 6) return "#" + std::to_string(std::stoul(key.substr(1)) & 0xFFFF);
    }
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return key;
}

using Key = std::pair<ResourceType, std::string>;

// The module's resources, shared by every thread: each lookup or change holds
// this. Data handed out stays until the table is cleared.
std::mutex& tableMutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<Key, std::vector<std::byte>>& table() {
    static std::map<Key, std::vector<std::byte>> entries;
    return entries;
}

}  // namespace

void registerResource(ResourceType type, LPCSTR name, std::vector<std::byte> data) {
    if (!name) return;
    std::lock_guard lock(tableMutex());
    table()[Key{type, nameKey(name)}] = std::move(data);
}

const std::vector<std::byte>* findResource(ResourceType type, LPCSTR name) {
    if (!name) return nullptr;
    std::lock_guard lock(tableMutex());
    auto it = table().find(Key{type, nameKey(name)});
    return it == table().end() ? nullptr : &it->second;
}

void clearResources() {
    std::lock_guard lock(tableMutex());
    table().clear();
}

}  // namespace platform::user

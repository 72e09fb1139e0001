// Icons and cursors: the platform's stock images (LoadIconA / LoadCursorA
// with a null module) and images from the module's resource tables, which,
// as on the platform, are loaded once and shared by every caller.
#include <map>
#include <mutex>
#include <memory>
#include <string>

#include "platform/user/internal/report.h"
#include "platform/user/internal/user_objects.h"
#include "platform/user/internal/window.h"
#include "platform/user/resource_table.h"

namespace platform::user {
namespace {

struct StockImage {
    WORD id;
    bool cursor;
};
// The stock images a program may ask for by its platform id; their handles
// are the addresses of these entries and stay valid for the whole run.
constexpr StockImage kStockImages[] = {
    {32512, true},  {32513, true},  {32514, true},  {32515, true},  {32516, true},  {32642, true},
    {32643, true},  {32644, true},  {32645, true},  {32646, true},  {32648, true},  {32649, true},
    {32512, false}, {32513, false}, {32514, false}, {32515, false}, {32516, false}, {32517, false},
};

struct LoadedImage {
    std::vector<std::byte> data;  // the group resource, for drawing later
};

struct LoadedImages {
    std::mutex mutex;  // images are the process's, shared by every thread
    std::map<std::uintptr_t, std::unique_ptr<LoadedImage>> byHandle;
    std::map<std::string, std::uintptr_t> byName;  // shared loads: type and name
};

LoadedImages& loaded() {
    static LoadedImages instance;
    return instance;
}

HICON stockImage(LPCSTR name, bool cursor) {
    if (!IS_INTRESOURCE(name)) return nullptr;
    const auto id = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name));
    for (const StockImage& image : kStockImages)
        if (image.id == id && image.cursor == cursor) return reinterpret_cast<HICON>(const_cast<StockImage*>(&image));
    return nullptr;
}

bool isStockImage(HICON image) {
    const auto* address = reinterpret_cast<const StockImage*>(image);
    return address >= std::begin(kStockImages) && address < std::end(kStockImages);
}

HICON loadImage(const char* call, HINSTANCE hInstance, LPCSTR name, bool cursor) {
    if (!name) {
        reportFailure(call, ERROR_INVALID_PARAMETER, "null resource name");
        return nullptr;
    }
    if (!hInstance) {
        if (HICON stock = stockImage(name, cursor)) return stock;
        reportFailure(call, ERROR_RESOURCE_NAME_NOT_FOUND, "no such stock image");
        return nullptr;
    }
    const ResourceType type = cursor ? ResourceType::GroupCursor : ResourceType::GroupIcon;
    const std::vector<std::byte>* data = findResource(type, name);
    if (!data) {
        reportFailure(call, ERROR_RESOURCE_NAME_NOT_FOUND, "the module has no such resource");
        return nullptr;
    }
    const std::string key =
        std::to_string(static_cast<int>(type)) + ":" +
        (IS_INTRESOURCE(name) ? "#" + std::to_string(reinterpret_cast<ULONG_PTR>(name)) : std::string(name));
    LoadedImages& images = loaded();
    std::lock_guard lock(images.mutex);
    if (auto it = images.byName.find(key); it != images.byName.end()) return reinterpret_cast<HICON>(it->second);
    const std::uintptr_t handle = newHandleValue();
    images.byHandle.emplace(handle, std::make_unique<LoadedImage>(LoadedImage{*data}));
    images.byName.emplace(key, handle);
    return reinterpret_cast<HICON>(handle);
}

}  // namespace

bool isImage(HICON image) {
    if (!image) return false;
    if (isStockImage(image)) return true;
    std::lock_guard lock(loaded().mutex);
    return loaded().byHandle.count(reinterpret_cast<std::uintptr_t>(image)) > 0;
}

void clearLoadedImages() {
    std::lock_guard lock(loaded().mutex);
    loaded().byHandle.clear();
    loaded().byName.clear();
}

}  // namespace platform::user

HICON WINAPI LoadIconA(HINSTANCE hInstance, LPCSTR lpIconName) {
    return platform::user::loadImage("LoadIconA", hInstance, lpIconName, false);
}

HCURSOR WINAPI LoadCursorA(HINSTANCE hInstance, LPCSTR lpCursorName) {
    return platform::user::loadImage("LoadCursorA", hInstance, lpCursorName, true);
}

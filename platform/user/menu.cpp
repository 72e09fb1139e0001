// Menus as objects: LoadMenuA makes one from the module's menu template,
// GetMenu / SetMenu attach it to a top-level window and DestroyMenu frees
// it. The menu bar (menu_bar.cpp) shows a window's menu from the template
// kept here.
#include <map>
#include <mutex>
#include <memory>

#include "platform/user/internal/menu_bar.h"
#include "platform/user/internal/report.h"
#include "platform/user/internal/user_objects.h"
#include "platform/user/internal/window.h"
#include "platform/user/resource_table.h"

namespace platform::user {
namespace {

struct Menu {
    std::vector<std::byte> menuTemplate;
};

std::map<std::uintptr_t, std::unique_ptr<Menu>>& menus() {
    static std::map<std::uintptr_t, std::unique_ptr<Menu>> table;
    return table;
}

// Menus are the process's, shared by every thread: each lookup or change
// holds this. A template handed out stays until its menu is destroyed.
std::mutex& menusMutex() {
    static std::mutex mutex;
    return mutex;
}

std::uintptr_t key(HMENU menu) { return reinterpret_cast<std::uintptr_t>(menu); }

}  // namespace

HMENU createMenu(std::vector<std::byte> menuTemplate) {
    const std::uintptr_t handle = newHandleValue();
    std::lock_guard lock(menusMutex());
    menus().emplace(handle, std::make_unique<Menu>(Menu{std::move(menuTemplate)}));
    return reinterpret_cast<HMENU>(handle);
}

HMENU loadMenuResource(LPCSTR name) {
    const std::vector<std::byte>* data = findResource(ResourceType::Menu, name);
    return data ? createMenu(*data) : nullptr;
}

bool isMenu(HMENU menu) {
    std::lock_guard lock(menusMutex());
    return menu && menus().count(key(menu));
}

const std::vector<std::byte>* menuTemplateOf(HMENU menu) {
    std::lock_guard lock(menusMutex());
    auto found = menus().find(key(menu));
    return found == menus().end() ? nullptr : &found->second->menuTemplate;
}

void destroyMenuObject(HMENU menu) {
    std::unique_ptr<Menu> dropped;
    std::lock_guard lock(menusMutex());
    if (auto found = menus().find(key(menu)); found != menus().end()) {
        dropped = std::move(found->second);
        menus().erase(found);
    }
}

void clearMenus() {
    std::lock_guard lock(menusMutex());
    menus().clear();
}

}  // namespace platform::user

using platform::user::reportFailure;

HMENU WINAPI LoadMenuA(HINSTANCE /*hInstance*/, LPCSTR lpMenuName) {
    if (!lpMenuName) {
        reportFailure("LoadMenuA", ERROR_INVALID_PARAMETER, "null menu name");
        return nullptr;
    }
    HMENU menu = platform::user::loadMenuResource(lpMenuName);
    if (!menu) reportFailure("LoadMenuA", ERROR_RESOURCE_NAME_NOT_FOUND, "the module has no such menu");
    return menu;
}

HMENU WINAPI GetMenu(HWND hWnd) {
    const platform::user::Window* window = platform::user::requireWindow(hWnd, "GetMenu");
    if (!window || window->isChild()) return nullptr;
    return window->menu;
}

BOOL WINAPI SetMenu(HWND hWnd, HMENU hMenu) {
    platform::user::Window* window = platform::user::requireWindow(hWnd, "SetMenu");
    if (!window) return FALSE;
    if (window->isChild()) {
        reportFailure("SetMenu", ERROR_CHILD_WINDOW_MENU, "child windows have no menu");
        return FALSE;
    }
    if (hMenu && !platform::user::isMenu(hMenu)) {
        reportFailure("SetMenu", ERROR_INVALID_MENU_HANDLE, "invalid menu handle");
        return FALSE;
    }
    // The menu that was there stays alive: its owner destroys it, as on the platform.
    const int oldBar = platform::user::menuBarHeight(*window);
    window->menu = hMenu;
    platform::user::menuBarChanged(hWnd, oldBar);
    return TRUE;
}

BOOL WINAPI DestroyMenu(HMENU hMenu) {
    if (!platform::user::isMenu(hMenu)) {
        reportFailure("DestroyMenu", ERROR_INVALID_MENU_HANDLE, hMenu ? "invalid menu handle" : "null menu handle");
        return FALSE;
    }
    platform::user::destroyMenuObject(hMenu);
    return TRUE;
}

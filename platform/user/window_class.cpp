// Window classes: RegisterClassA and UnregisterClassA over a registry keyed by
// name without regard to letter case. The program's module is the only one,
// so the module handle given with a class does not take part in its identity.
#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <string>

#include "platform/user/internal/report.h"
#include "platform/user/internal/window.h"
#include "platform/user/internal/window_class.h"

namespace platform::user {
namespace {

// String atoms live above 0xC000, as the platform's atom table hands them out.
constexpr ATOM kFirstAtom = 0xC000;

// Gives the registry key for a class name, so "Static" and "STATIC" both become "static". Every
// insert, lookup and erase by name must go through it.
std::string foldCase(std::string_view name) {
    std::string folded(name);
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char above 0x7F can be.
    std::transform(folded.begin(), folded.end(), folded.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return folded;
}

// Entries are shared and const: a class found here stays alive for whoever holds the pointer, even
// after it has been taken out of the map.
struct ClassRegistry {
    std::mutex mutex;  // classes are the process's, shared by every thread
    std::map<std::string, std::shared_ptr<const WindowClass>> byName;  // folded name
    ATOM nextAtom = kFirstAtom;
};

ClassRegistry& registry() {
    static ClassRegistry instance;
    return instance;
}

}  // namespace

// Accepts either form the platform allows, a name or an atom in the low word of the pointer. The
// map is keyed by name only, so an atom is found by walking the entries. The result is a shared
// pointer and can be used after the lock is released.
std::shared_ptr<const WindowClass> findClass(LPCSTR nameOrAtom) {
    if (!nameOrAtom) return nullptr;
    ClassRegistry& r = registry();
    std::lock_guard lock(r.mutex);
    if (IS_INTRESOURCE(nameOrAtom)) {
        const auto atom = static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(nameOrAtom));
        for (const auto& entry : r.byName)
            if (entry.second->atom == atom) return entry.second;
        return nullptr;
    }
    auto it = r.byName.find(foldCase(nameOrAtom));
    return it == r.byName.end() ? nullptr : it->second;
}

void clearClasses() {
    ClassRegistry& r = registry();
    std::lock_guard lock(r.mutex);
    r.byName.clear();
    // Restarting the count gives the next registered class 0xC000 again, so atoms kept from before
    // the clear may name a different class.
    r.nextAtom = kFirstAtom;
}

}  // namespace platform::user

using platform::user::reportFailure;

ATOM WINAPI RegisterClassA(const WNDCLASSA* lpWndClass) {
    if (!lpWndClass) {
        reportFailure("RegisterClassA", ERROR_INVALID_PARAMETER, "null WNDCLASSA");
        return 0;
    }
    // The order matters: the IS_INTRESOURCE test keeps an atom from being dereferenced as a string
    // by the last check.
    if (!lpWndClass->lpszClassName || IS_INTRESOURCE(lpWndClass->lpszClassName) || !*lpWndClass->lpszClassName) {
        reportFailure("RegisterClassA", ERROR_INVALID_PARAMETER, "the class needs a name");
        return 0;
    }
    if (!lpWndClass->lpfnWndProc) {
        reportFailure("RegisterClassA", ERROR_INVALID_PARAMETER, "the class needs a window procedure");
        return 0;
    }
    if (lpWndClass->cbWndExtra < 0 || lpWndClass->cbClsExtra < 0) {
        reportFailure("RegisterClassA", ERROR_INVALID_PARAMETER, "negative extra bytes");
        return 0;
    }
    auto& r = platform::user::registry();
    // Held from the duplicate check to the insert, so two threads cannot both register the same
    // name.
    std::lock_guard lock(r.mutex);
    std::string key = platform::user::foldCase(lpWndClass->lpszClassName);
    if (r.byName.count(key)) {
        reportFailure("RegisterClassA", ERROR_CLASS_ALREADY_EXISTS,
                      std::string("a class named '") + lpWndClass->lpszClassName + "' already exists");
        return 0;
    }
    // The 16-bit counter wraps to 0 after handing out 0xFFFF, which allows 16384 registrations
    // from 0xC000. Atoms of unregistered classes are not reused.
    if (r.nextAtom == 0) {
        reportFailure("RegisterClassA", ERROR_NOT_ENOUGH_MEMORY, "the atom table is full");
        return 0;
    }
    auto windowClass = std::make_shared<platform::user::WindowClass>();
    windowClass->atom = r.nextAtom++;
    windowClass->name = lpWndClass->lpszClassName;
    windowClass->style = lpWndClass->style;
    windowClass->procedure = lpWndClass->lpfnWndProc;
    windowClass->windowExtraBytes = lpWndClass->cbWndExtra;
    windowClass->instance = lpWndClass->hInstance;
    windowClass->icon = lpWndClass->hIcon;
    windowClass->cursor = lpWndClass->hCursor;
    windowClass->background = lpWndClass->hbrBackground;
    // A menu is remembered by id or by a copied name and is loaded only when a window is created.
    // Null leaves both unset.
    if (LPCSTR menu = lpWndClass->lpszMenuName) {
        if (IS_INTRESOURCE(menu))
            windowClass->menuId = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(menu));
        else
            windowClass->menuName = menu;
    }
    // Read before the insert, since windowClass is empty once moved from.
    ATOM atom = windowClass->atom;
    r.byName.emplace(std::move(key), std::move(windowClass));
    return atom;
}

BOOL WINAPI UnregisterClassA(LPCSTR lpClassName, HINSTANCE /*hInstance*/) {
    if (!lpClassName) {
        reportFailure("UnregisterClassA", ERROR_INVALID_PARAMETER, "null class name");
        return FALSE;
    }
    // findClass takes the registry mutex itself, and std::mutex is not recursive, so the lock
    // below can be taken only after it returns.
    std::shared_ptr<const platform::user::WindowClass> found = platform::user::findClass(lpClassName);
    if (!found) {
        reportFailure("UnregisterClassA", ERROR_CLASS_DOES_NOT_EXIST, "no such window class");
        return FALSE;
    }
    if (platform::user::classHasWindows(found.get())) {
        reportFailure("UnregisterClassA", ERROR_CLASS_HAS_WINDOWS, "windows of the class still exist");
        return FALSE;
    }
    auto& r = platform::user::registry();
    std::lock_guard lock(r.mutex);
    // Goes by the stored name because the caller may have passed an atom.
    r.byName.erase(platform::user::foldCase(found->name));
    return TRUE;
}

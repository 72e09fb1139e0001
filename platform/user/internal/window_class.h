// The registry of window classes behind RegisterClassA. Windows hold a
// shared reference to their class, so the registry is free to drop it.
#pragma once

#include <memory>
#include <string>

#include <windows.h>

namespace platform::user {

struct WindowClass {
    ATOM atom = 0;
    std::string name;  // as registered; lookups ignore letter case
    UINT style = 0;
    WNDPROC procedure = nullptr;
    int windowExtraBytes = 0;
    HINSTANCE instance = nullptr;
    HICON icon = nullptr;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
    // The class menu, loaded for top-level windows created without one:
    // an integer resource id, or else a name (empty: no class menu).
    WORD menuId = 0;
    std::string menuName;
};

// By name or by MAKEINTATOM(atom); null when no such class is registered.
std::shared_ptr<const WindowClass> findClass(LPCSTR nameOrAtom);
void clearClasses();

}  // namespace platform::user

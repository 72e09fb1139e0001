// The window object and the table that maps HWNDs to it. Every window call
// starts here; the object is touched only by the thread that created it.
// A procedure may destroy its own window, so callers look a window up again
// by handle after every call into a procedure instead of keeping a pointer.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

#include "platform/display/display_backend.h"
#include "platform/user/internal/window_class.h"
#include "platform/user/window_surface.h"

namespace platform::user {

struct Window {
    HWND handle = nullptr;
    std::thread::id thread;
    std::shared_ptr<const WindowClass> windowClass;
    WNDPROC procedure = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    HINSTANCE instance = nullptr;
    LONG_PTR id = 0;  // a child's control id (GWL_ID)
    LONG_PTR userData = 0;
    std::vector<std::byte> extraBytes;  // the class's cbWndExtra
    HMENU menu = nullptr;               // top-level windows only
    std::string text;

    HWND parent = nullptr;  // set for WS_CHILD windows
    HWND owner = nullptr;   // a top-level window created with a parent handle
    std::vector<HWND> children;
    display::WindowId backendId = 0;  // top-level windows only

    // The client area: its top-left in screen coordinates for a top-level
    // window, in the parent's client coordinates for a child. The window
    // manager draws caption and borders outside it, so it is also the
    // window's outer rectangle.
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    RECT restoreBounds{};  // where a maximised window returns to
    bool maximizedBeforeMinimize = false;

    // The update area, kept as one bounding rectangle in client coordinates.
    bool updatePending = false;
    bool erasePending = false;
    RECT update{};

    ClientSurface surface;
    bool destroying = false;

    bool isChild() const { return (style & WS_CHILD) != 0 && parent != nullptr; }
    bool minimized() const { return (style & WS_MINIMIZE) != 0; }
    bool maximized() const { return (style & WS_MAXIMIZE) != 0; }
};

// Null when hWnd is not a live window.
Window* findWindow(HWND hWnd);
// As findWindow, and reports ERROR_INVALID_WINDOW_HANDLE for `call` when it fails.
Window* requireWindow(HWND hWnd, const char* call);

HWND addWindow(std::unique_ptr<Window> window);
void eraseWindow(HWND hWnd);
void clearWindows();
// Every live window in creation order.
std::vector<HWND> windowsInOrder();
HWND windowForBackend(display::WindowId id);

// A fresh value for any handle this module gives out; never reused, so a
// stale handle stays invalid.
std::uintptr_t newHandleValue();

// True when `window` is `ancestor` or lies below it.
bool isSelfOrDescendant(HWND window, HWND ancestor);
HWND topLevelOf(HWND hWnd);
// The window and all its ancestors are visible.
bool shownOnScreen(HWND hWnd);
// Top-left of the client area in screen coordinates.
POINT clientOriginOnScreen(HWND hWnd);

}  // namespace platform::user

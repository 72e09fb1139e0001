// The window object and the table that maps HWNDs to it. Every window call
// starts here. The module is thread-confined, as the platform's windows are:
// a window, its control state and its message queue belong to the thread
// that created it, and a lookup finds a window only from that thread.
// Another thread's calls on it fail with ERROR_ACCESS_DENIED (SendMessageA
// included: there is no cross-thread delivery), except IsWindow. The tables
// every thread shares (this one, classes, menus, accelerators, images,
// resources) take their own lock for each lookup or change.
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

struct WindowLookup {
    Window* window = nullptr;  // set for a live window of the calling thread
    bool otherThread = false;  // a live window, of another thread
};
WindowLookup lookUpWindow(HWND hWnd);
// Null when hWnd is not a live window of the calling thread.
Window* findWindow(HWND hWnd);
// Whether hWnd is a live window of any thread.
bool windowExists(HWND hWnd);
// As findWindow, and reports for `call` when it fails: ERROR_ACCESS_DENIED
// for another thread's window, else ERROR_INVALID_WINDOW_HANDLE.
Window* requireWindow(HWND hWnd, const char* call);
// Whether any window, of any thread, is of this class.
bool classHasWindows(const WindowClass* windowClass);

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

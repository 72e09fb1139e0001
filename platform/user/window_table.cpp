// The HWND table: handles are fresh numbers, never reused, so a stale handle
// is simply not found. The map is ordered by handle, which is creation order.
// A lookup hands out a window only to the thread that owns it (see window.h):
// only that thread can destroy it, so the pointer stays valid for its caller.
#include <map>
#include <mutex>

#include "platform/user/internal/report.h"
#include "platform/user/internal/window.h"
#include "platform/user/window_backend.h"

namespace platform::user {
namespace {

struct WindowTable {
    // Guards the map and the fields fixed at creation (handle, thread,
    // class); every other field belongs to the window's own thread.
    std::mutex mutex;
    std::map<std::uintptr_t, std::unique_ptr<Window>> windows;
};

WindowTable& table() {
    static WindowTable instance;
    return instance;
}

std::uintptr_t key(HWND hWnd) { return reinterpret_cast<std::uintptr_t>(hWnd); }

}  // namespace

std::uintptr_t newHandleValue() {
    // Even values from 0x10000 up stay clear of the special handles (0, 1, -1, -2).
    static std::uintptr_t next = 0x10000;
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    next += 2;
    return next;
}

WindowLookup lookUpWindow(HWND hWnd) {
    if (!hWnd) return {};
    WindowTable& t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.windows.find(key(hWnd));
    if (it == t.windows.end()) return {};
    if (it->second->thread != std::this_thread::get_id()) return {nullptr, true};
    return {it->second.get(), false};
}

Window* findWindow(HWND hWnd) { return lookUpWindow(hWnd).window; }

bool windowExists(HWND hWnd) {
    const WindowLookup found = lookUpWindow(hWnd);
    return found.window != nullptr || found.otherThread;
}

Window* requireWindow(HWND hWnd, const char* call) {
    const WindowLookup found = lookUpWindow(hWnd);
    if (found.otherThread)
        reportFailure(call, ERROR_ACCESS_DENIED, "the window belongs to another thread");
    else if (!found.window)
        reportFailure(call, ERROR_INVALID_WINDOW_HANDLE, hWnd ? "invalid window handle" : "null window handle");
    return found.window;
}

bool classHasWindows(const WindowClass* windowClass) {
    WindowTable& t = table();
    std::lock_guard lock(t.mutex);
    for (const auto& entry : t.windows)
        if (entry.second->windowClass.get() == windowClass) return true;
    return false;
}

HWND addWindow(std::unique_ptr<Window> window) {
    HWND handle = reinterpret_cast<HWND>(newHandleValue());
    window->handle = handle;
    WindowTable& t = table();
    std::lock_guard lock(t.mutex);
    t.windows.emplace(key(handle), std::move(window));
    return handle;
}

void eraseWindow(HWND hWnd) {
    std::unique_ptr<Window> dropped;
    WindowTable& t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.windows.find(key(hWnd));
    if (it == t.windows.end()) return;
    dropped = std::move(it->second);
    t.windows.erase(it);
}

void clearWindows() {
    WindowTable& t = table();
    std::lock_guard lock(t.mutex);
    t.windows.clear();
}

std::vector<HWND> windowsInOrder() {
    WindowTable& t = table();
    std::lock_guard lock(t.mutex);
    std::vector<HWND> handles;
    handles.reserve(t.windows.size());
    for (const auto& entry : t.windows) handles.push_back(entry.second->handle);
    return handles;
}

HWND windowForBackend(display::WindowId id) {
    if (id == 0) return nullptr;
    WindowTable& t = table();
    std::lock_guard lock(t.mutex);
    // The backend id is the owner's to change: other threads' windows are not read.
    const std::thread::id self = std::this_thread::get_id();
    for (const auto& entry : t.windows)
        if (entry.second->thread == self && entry.second->backendId == id) return entry.second->handle;
    return nullptr;
}

bool isSelfOrDescendant(HWND window, HWND ancestor) {
    for (Window* w = findWindow(window); w; w = findWindow(w->parent))
        if (w->handle == ancestor) return true;
    return false;
}

HWND topLevelOf(HWND hWnd) {
    Window* w = findWindow(hWnd);
    while (w && w->isChild()) w = findWindow(w->parent);
    return w ? w->handle : nullptr;
}

bool shownOnScreen(HWND hWnd) {
    Window* w = findWindow(hWnd);
    if (!w) return false;
    for (; w; w = findWindow(w->parent))
        if (!(w->style & WS_VISIBLE)) return false;
    return true;
}

POINT clientOriginOnScreen(HWND hWnd) {
    POINT origin{0, 0};
    for (Window* w = findWindow(hWnd); w; w = w->isChild() ? findWindow(w->parent) : nullptr) {
        origin.x += w->x;
        origin.y += w->y;
    }
    return origin;
}

display::WindowId backendWindow(HWND hWnd) {
    const Window* window = findWindow(topLevelOf(hWnd));
    return window ? window->backendId : 0;
}

HWND windowFromBackend(display::WindowId id) { return windowForBackend(id); }

}  // namespace platform::user

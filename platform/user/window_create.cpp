// Window creation and destruction: CreateWindowExA with the platform's
// message order, and DestroyWindow. Top-level windows get a window on the
// display; the first one becomes the display's main window.
#include <algorithm>
#include <atomic>

#include "platform/display/display.h"
#include "platform/user/internal/activation.h"
#include "platform/user/internal/client_pixels.h"
#include "platform/user/internal/menu_bar.h"
#include "platform/user/internal/message_queue.h"
#include "platform/user/internal/paint.h"
#include "platform/user/internal/report.h"
#include "platform/user/internal/thread_state.h"
#include "platform/user/internal/user_objects.h"
#include "platform/user/internal/window_geometry.h"
#include "platform/user/internal/window_lifecycle.h"
#include "platform/user/internal/window_state.h"

namespace platform::user {
namespace {

// Builds and tears down windows while their procedures run in the middle of it. Creation fills a
// Window object, adds it to the table, gives a top-level one its display window, then sends the
// creation messages and applies the requested show state. Destruction walks the tree twice, first
// announcing and then freeing. Since a procedure may destroy windows during a message, pointers
// are looked up again from the handle after such calls, and a refused creation gives back the main
// window claim.
constexpr int kDefaultWidth = 640;
constexpr int kDefaultHeight = 480;

// The process's first top-level window is its main one, whichever thread makes it.
std::atomic<bool>& mainWindowAssigned() {
    static std::atomic<bool> assigned{false};
    return assigned;
}

// Loads the menu a class names, for windows created without one of their own. An id of 0 means the
// class gave none, and then the name is tried.
HMENU classMenu(const WindowClass& windowClass) {
    if (windowClass.menuId) return loadMenuResource(MAKEINTRESOURCEA(windowClass.menuId));
    if (!windowClass.menuName.empty()) return loadMenuResource(windowClass.menuName.c_str());
    return nullptr;
}

// Takes the window out of every table; its procedure has had WM_NCDESTROY.
void discard(HWND hWnd) {
    Window* window = findWindow(hWnd);
    if (!window) return;
    // Removes the handle from the parent's list, so callers walking that list need a copy of it.
    if (Window* parent = findWindow(window->parent)) std::erase(parent->children, hWnd);
    ThreadState& state = threadState();
    if (state.focus == hWnd) state.focus = nullptr;
    if (state.active == hWnd) state.active = nullptr;
    dropMessagesFor(hWnd);
    // A child has no menu, as its hMenu argument was an id. The isMenu test covers a menu the
    // program has already destroyed.
    if (window->menu && !window->isChild() && isMenu(window->menu)) destroyMenuObject(window->menu);
    if (window->backendId) {
        // Empty images take the menu bar band and the overlay off while the display window still
        // exists.
        display::setWindowBand(window->backendId, display::ImageView{});
        display::setWindowOverlay(window->backendId, display::ImageView{}, 0, 0);
        display::backend().destroyWindow(window->backendId);
    }
    // Comes last because window is read up to this point.
    eraseWindow(hWnd);
}

// WM_DESTROY goes to a window before its children...
void sendDestroy(HWND hWnd) {
    // Marks children too, so a DestroyWindow call from their own WM_DESTROY handler returns at
    // once instead of starting a second teardown.
    if (Window* window = findWindow(hWnd)) window->destroying = true;
    SendMessageA(hWnd, WM_DESTROY, 0, 0);
    // The handler may have removed the window, so it is looked up afresh.
    const Window* window = findWindow(hWnd);
    if (!window) return;
    // A copy, because handlers run during the loop and can change the list.
    const std::vector<HWND> children = window->children;
    for (HWND child : children) sendDestroy(child);
}

// ...and WM_NCDESTROY after them, as each is freed.
void freeTree(HWND hWnd) {
    const Window* window = findWindow(hWnd);
    if (!window) return;
    // Copied since each child's discard erases it from this very list.
    const std::vector<HWND> children = window->children;
    for (HWND child : children) freeTree(child);
    SendMessageA(hWnd, WM_NCDESTROY, 0, 0);
    discard(hWnd);
}

void destroyOwnedWindows(HWND owner) {
    for (HWND hWnd : windowsInOrder()) {
        const Window* window = findWindow(hWnd);
        // Looked up on each turn, as destroying one owned window can take later ones with it.
        // Those already being destroyed are left to the call that began it.
        if (window && window->owner == owner && !window->destroying) DestroyWindow(hWnd);
    }
}

}  // namespace

void resetLifecycleState() { mainWindowAssigned().store(false); }

}  // namespace platform::user

using platform::user::findWindow;
using platform::user::reportFailure;
using platform::user::Window;

HWND WINAPI CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, int X, int Y,
                            int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                            LPVOID lpParam) {
    std::shared_ptr<const platform::user::WindowClass> windowClass = platform::user::findClass(lpClassName);
    if (!windowClass) {
        reportFailure("CreateWindowExA", ERROR_CANNOT_FIND_WND_CLASS,
                      lpClassName && !IS_INTRESOURCE(lpClassName)
                          ? std::string("no window class named '") + lpClassName + "'"
                          : std::string("no such window class"));
        return nullptr;
    }
    if (hWndParent && !platform::user::requireWindow(hWndParent, "CreateWindowExA")) return nullptr;
    const bool child = (dwStyle & WS_CHILD) != 0;
    if (child && !hWndParent) {
        reportFailure("CreateWindowExA", ERROR_TLW_WITH_WSCHILD, "a WS_CHILD window needs a parent");
        return nullptr;
    }
    // Only a top-level window's hMenu is checked as a menu; for a child it carries the control id.
    if (!child && hMenu && !platform::user::isMenu(hMenu)) {
        reportFailure("CreateWindowExA", ERROR_INVALID_MENU_HANDLE, "invalid menu handle");
        return nullptr;
    }

    auto object = std::make_unique<Window>();
    object->thread = std::this_thread::get_id();
    object->windowClass = windowClass;
    object->procedure = windowClass->procedure;
    // Visible, minimised and maximised are set below as they happen, not taken on trust.
    object->style = dwStyle & ~static_cast<DWORD>(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
    object->exStyle = dwExStyle;
    object->instance = hInstance;
    object->extraBytes.assign(static_cast<std::size_t>(windowClass->windowExtraBytes), std::byte{0});
    if (child) {
        object->parent = hWndParent;
        object->id = reinterpret_cast<LONG_PTR>(hMenu);
    } else {
        // Ownership is always between top-level windows, so a child given as owner is replaced by
        // the top-level window it sits in.
        object->owner = hWndParent ? platform::user::topLevelOf(hWndParent) : nullptr;
        object->menu = hMenu ? hMenu : platform::user::classMenu(*windowClass);
    }
    // The platform places a top-level window given CW_USEDEFAULT; a child gets zero.
    const bool defaultPosition = !child && X == CW_USEDEFAULT;
    const bool defaultSize = nWidth == CW_USEDEFAULT;
    object->x = X == CW_USEDEFAULT ? 0 : X;
    // A default X makes Y count for nothing: with X at CW_USEDEFAULT and Y at 50, y becomes 0.
    object->y = (X == CW_USEDEFAULT || Y == CW_USEDEFAULT) ? 0 : Y;
    object->width = defaultSize ? (child ? 0 : platform::user::kDefaultWidth) : std::max(nWidth, 0);
    object->height = defaultSize ? (child ? 0 : platform::user::kDefaultHeight) : std::max(nHeight, 0);
    // The table takes over the object here; from now on the window is reached through its handle.
    HWND hWnd = platform::user::addWindow(std::move(object));
    if (child) findWindow(hWndParent)->children.push_back(hWnd);

    Window* window = findWindow(hWnd);
    bool becameMain = false;
    if (!child) {
        const MINMAXINFO limits = platform::user::queryMinMaxInfo(hWnd);
        // The window may be gone after the size limits were queried. No display window or main
        // window claim exists yet, so there is nothing to undo.
        if (!(window = findWindow(hWnd))) return nullptr;
        // std::clamp requires the upper bound not to be below the lower one. With a minimum of 120
        // and a maximum of 100 the upper bound is raised to 120, so the minimum wins.
        window->width = std::clamp<int>(window->width, limits.ptMinTrackSize.x,
                                        std::max(limits.ptMinTrackSize.x, limits.ptMaxTrackSize.x));
        window->height = std::clamp<int>(window->height, limits.ptMinTrackSize.y,
                                         std::max(limits.ptMinTrackSize.y, limits.ptMaxTrackSize.y));

        // The size given is the outer one: the menu bar takes its rows from it.
        const int bar = platform::user::menuBarHeight(*window);
        // The display gets the outer rectangle, and only afterwards is the bar taken off the
        // client area. For y 100, height 480 and a 20-row bar, the display window is 480 high at
        // 100, while the client area starts at 120 and is 460 high.
        platform::display::WindowDesc desc;
        desc.defaultPosition = defaultPosition;
        desc.x = window->x;
        desc.y = window->y;
        desc.clientWidth = window->width;
        desc.clientHeight = window->height;
        window->y += bar;
        window->height = std::max(window->height - bar, 0);
        desc.visible = false;  // shown below, once the procedure has seen WM_CREATE
        desc.resizable = (dwStyle & WS_THICKFRAME) != 0;
        platform::display::Backend& backend = platform::display::backend();
        window->backendId = backend.createWindow(desc);
        if (!window->backendId) {
            reportFailure("CreateWindowExA", ERROR_NOT_ENOUGH_MEMORY, "the display could not create the window");
            platform::user::eraseWindow(hWnd);
            return nullptr;
        }
        // The display chose the position, so it is read back, again moved down by the bar.
        if (defaultPosition) {
            const platform::display::WindowGeometry placed = backend.geometry(window->backendId);
            window->x = placed.x;
            window->y = placed.y + bar;
        }
        platform::user::updateMenuBar(hWnd);
        // The exchange succeeds for one caller only, so two threads creating their first windows
        // together cannot both become main.
        if (bool unclaimed = false; platform::user::mainWindowAssigned().compare_exchange_strong(unclaimed, true)) {
            platform::display::setMainWindow(window->backendId);
            becameMain = true;
        }
    }
    // A window its procedure refused never counted as the main window.
    auto abandon = [becameMain]() -> HWND {
        // Frees the claim so that the next top-level window can become the main one. Windows that
        // never held it leave it alone.
        if (becameMain) {
            platform::display::setMainWindow(0);
            platform::user::mainWindowAssigned().store(false);
        }
        return nullptr;
    };
    // Done before the first creation message, so the surface already has its size when the
    // procedure runs.
    platform::user::resizeSurface(*window, window->width, window->height);

    CREATESTRUCTA create{};
    create.lpCreateParams = lpParam;
    create.hInstance = hInstance;
    create.hMenu = hMenu;
    create.hwndParent = hWndParent;
    // The creation record tells the outer rectangle, menu bar included.
    const int barRows = platform::user::menuBarHeight(*window);
    // Adds the bar back: a client area 460 high at y 120 with 20 bar rows is reported as 480 high
    // at 100.
    create.cx = window->width;
    create.cy = window->height + barRows;
    create.x = window->x;
    create.y = window->y - barRows;
    // The style as the caller gave it, including WS_VISIBLE and the minimise and maximise bits
    // held back from the object.
    create.style = static_cast<LONG>(dwStyle);
    create.lpszName = lpWindowName;
    create.lpszClass = lpClassName;
    create.dwExStyle = dwExStyle;
    // Zero refuses the window. It then gets WM_NCDESTROY without WM_DESTROY, since WM_CREATE was
    // never sent, and is discarded directly.
    if (!SendMessageA(hWnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create))) {
        if (findWindow(hWnd)) {
            SendMessageA(hWnd, WM_NCDESTROY, 0, 0);
            platform::user::discard(hWnd);
        }
        return abandon();
    }
    if (!(window = findWindow(hWnd))) return abandon();
    RECT bounds{window->x, window->y - barRows, window->x + window->width, window->y + window->height};
    SendMessageA(hWnd, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&bounds));
    if (!findWindow(hWnd)) return abandon();
    // Here -1 refuses, and the window goes through the full DestroyWindow sequence, unless the
    // procedure has already destroyed it.
    if (SendMessageA(hWnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
        if (findWindow(hWnd)) DestroyWindow(hWnd);
        return abandon();
    }
    if (!findWindow(hWnd)) return abandon();

    if (dwStyle & WS_VISIBLE) platform::user::makeVisible(hWnd, !child, true);
    platform::user::sendSizeMessage(hWnd);
    platform::user::sendMoveMessage(hWnd);
    // Maximise wins when both bits are given.
    if (dwStyle & WS_MAXIMIZE)
        platform::user::enterMaximized(hWnd, platform::user::StateOrigin::Program);
    else if (dwStyle & WS_MINIMIZE)
        platform::user::enterMinimized(hWnd, platform::user::StateOrigin::Program);
    if (!(window = findWindow(hWnd))) return nullptr;
    // The whole client area starts out pending, so the first WM_PAINT comes without the program
    // asking. No erase is requested by this call.
    platform::user::invalidateClient(*window, nullptr, false);
    return hWnd;
}

BOOL WINAPI DestroyWindow(HWND hWnd) {
    Window* window = platform::user::requireWindow(hWnd, "DestroyWindow");
    if (!window) return FALSE;  // another thread's window included
    // Already on its way out (DestroyWindow from inside WM_DESTROY): nothing more to do.
    if (window->destroying) return TRUE;
    // Set before any other window is touched, so calls that come back to this window during the
    // teardown end at the check above.
    window->destroying = true;
    platform::user::destroyOwnedWindows(hWnd);
    platform::user::releaseActivation(hWnd);
    // Two passes over the tree: all of it hears WM_DESTROY, parents first, while its windows still
    // exist, and then freeTree releases it from the children up.
    platform::user::sendDestroy(hWnd);
    platform::user::freeTree(hWnd);
    return TRUE;
}

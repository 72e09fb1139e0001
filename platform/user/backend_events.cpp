// Display events become messages: keys and mouse buttons join the input
// queue (the target and lParam worked out as the platform does), size, move,
// state and focus changes are applied and sent at once, and a click on the
// close box posts WM_SYSCOMMAND(SC_CLOSE).
#include <algorithm>
#include <array>

#include "platform/display/display.h"
#include "platform/user/internal/activation.h"
#include "platform/user/internal/backend_events.h"
#include "platform/user/internal/menu_bar.h"
#include "platform/user/internal/message_queue.h"
#include "platform/user/internal/paint.h"
#include "platform/user/internal/thread_state.h"
#include "platform/user/internal/window.h"
#include "platform/user/internal/window_geometry.h"
#include "platform/user/internal/window_state.h"

namespace platform::user {
namespace {

struct MouseButton {
    UINT down;
    UINT up;
    int vk;
    WPARAM flag;
};
constexpr std::array<MouseButton, 3> kMouseButtons{{
    {WM_LBUTTONDOWN, WM_LBUTTONUP, VK_LBUTTON, MK_LBUTTON},
    {WM_RBUTTONDOWN, WM_RBUTTONUP, VK_RBUTTON, MK_RBUTTON},
    {WM_MBUTTONDOWN, WM_MBUTTONUP, VK_MBUTTON, MK_MBUTTON},
}};

struct KeySide {
    int sided;
    int generic;
};
// Key messages name Shift, Ctrl and Alt without their side.
constexpr std::array<KeySide, 6> kKeySides{{
    {VK_LSHIFT, VK_SHIFT},
    {VK_RSHIFT, VK_SHIFT},
    {VK_LCONTROL, VK_CONTROL},
    {VK_RCONTROL, VK_CONTROL},
    {VK_LMENU, VK_MENU},
    {VK_RMENU, VK_MENU},
}};

constexpr LPARAM kAltContext = LPARAM{1} << 29;
constexpr LPARAM kWasDown = LPARAM{1} << 30;
constexpr LPARAM kReleased = LPARAM{1} << 31;
constexpr LRESULT kHitTransparent = -1;

int messageKey(int vk) {
    for (const KeySide& side : kKeySides)
        if (side.sided == vk) return side.generic;
    return vk;
}

void translateKey(const display::Event& event, bool pressed) {
    if (event.vk <= 0 || event.vk >= 256) return;
    ThreadState& state = threadState();
    const bool wasDown = state.queuedKeys.down(event.vk);
    state.queuedKeys.apply(event.vk, pressed);
    const int vk = messageKey(event.vk);
    const bool altDown = state.queuedKeys.down(VK_MENU);

    // Keys go to the focus window; with none, to the active window as
    // system keys; with neither, to the window the display names.
    HWND target = GetFocus();
    bool system = altDown || vk == VK_MENU || vk == VK_F10;
    if (!target) {
        target = GetActiveWindow();
        system = system || target != nullptr;
    }
    if (!target) target = windowForBackend(event.window);
    if (!target) return;

    LPARAM lParam = 1;  // repeat count
    if (altDown) lParam |= kAltContext;
    if (wasDown || !pressed) lParam |= kWasDown;
    if (!pressed) lParam |= kReleased;
    const UINT message = pressed ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);

    InputMessage input;
    input.msg = MSG{target, message, static_cast<WPARAM>(vk), lParam, messageClock(), cursorOnScreen()};
    input.stateVk = event.vk;
    input.stateDown = pressed;
    queueInput(input);
}

// The deepest visible child under a client point; later children lie on top.
HWND windowAt(HWND hWnd, POINT& point) {
    for (;;) {
        const Window* window = findWindow(hWnd);
        if (!window) return hWnd;
        HWND hit = nullptr;
        for (auto it = window->children.rbegin(); it != window->children.rend() && !hit; ++it) {
            const Window* child = findWindow(*it);
            if (child && (child->style & WS_VISIBLE) && !(child->style & WS_DISABLED) && point.x >= child->x &&
                point.x < child->x + child->width && point.y >= child->y && point.y < child->y + child->height)
                hit = *it;
        }
        if (!hit) return hWnd;
        const Window* child = findWindow(hit);
        point.x -= child->x;
        point.y -= child->y;
        hWnd = hit;
    }
}

void translateMouse(const display::Event& event) {
    HWND topLevel = windowForBackend(event.window);
    if (!topLevel) return;
    ThreadState& state = threadState();
    UINT message = WM_MOUSEMOVE;
    int buttonVk = 0;
    const bool pressed = event.kind == display::EventKind::MouseButtonDown;
    if (event.kind != display::EventKind::MouseMove) {
        if (event.button < 0 || event.button >= static_cast<int>(kMouseButtons.size())) return;
        const MouseButton& button = kMouseButtons[static_cast<std::size_t>(event.button)];
        message = pressed ? button.down : button.up;
        buttonVk = button.vk;
        state.queuedKeys.apply(buttonVk, pressed);
    }
    WPARAM keys = 0;
    for (const MouseButton& button : kMouseButtons)
        if (state.queuedKeys.down(button.vk)) keys |= button.flag;
    if (state.queuedKeys.down(VK_SHIFT)) keys |= MK_SHIFT;
    if (state.queuedKeys.down(VK_CONTROL)) keys |= MK_CONTROL;

    // A disabled window (the owner of a modal dialog) takes no mouse input.
    if (const Window* top = findWindow(topLevel); top && (top->style & WS_DISABLED)) {
        if (buttonVk) state.keys.apply(buttonVk, pressed);
        return;
    }
    // The display's coordinates start at the outer top-left, above the menu bar.
    const Window* top = findWindow(topLevel);
    const int bar = top ? menuBarHeight(*top) : 0;
    const POINT origin = clientOriginOnScreen(topLevel);
    const POINT screen{origin.x + event.x, origin.y + event.y - bar};
    POINT client{event.x, event.y - bar};
    HWND target = client.y < 0 ? topLevel : windowAt(topLevel, client);

    // The platform asks the window where the point is and lets it set the
    // cursor before the mouse message is queued.
    LRESULT hit = SendMessageA(target, WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y));
    // A see-through child (a label, a group box) passes the point to its parent.
    while (hit == kHitTransparent) {
        const Window* child = findWindow(target);
        if (!child || !child->isChild()) break;
        client.x += child->x;
        client.y += child->y;
        target = child->parent;
        hit = SendMessageA(target, WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y));
    }
    if (findWindow(target))
        SendMessageA(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target), MAKELPARAM(hit, message));
    if (hit == HTMENU && findWindow(target) && (message == WM_LBUTTONDOWN || message == WM_MOUSEMOVE)) {
        // The menu bar's own messages carry the hit and screen coordinates.
        InputMessage input;
        const UINT nonClient = message == WM_LBUTTONDOWN ? WM_NCLBUTTONDOWN : WM_NCMOUSEMOVE;
        input.msg =
            MSG{target, nonClient, static_cast<WPARAM>(HTMENU), MAKELPARAM(screen.x, screen.y), messageClock(), screen};
        input.stateVk = buttonVk;
        input.stateDown = pressed;
        queueInput(input);
        return;
    }
    if (hit != HTCLIENT || !findWindow(target)) {
        // Nothing to deliver; the button still changes the thread's key table.
        if (buttonVk) state.keys.apply(buttonVk, pressed);
        return;
    }
    InputMessage input;
    input.msg = MSG{target, message, keys, MAKELPARAM(client.x, client.y), messageClock(), screen};
    input.stateVk = buttonVk;
    input.stateDown = pressed;
    queueInput(input);
}

void resized(HWND hWnd, const display::Event& event) {
    Window* window = findWindow(hWnd);
    const int bar = menuBarHeight(*window);
    // The window may not be made smaller than its procedure allows.
    const MINMAXINFO limits = queryMinMaxInfo(hWnd);
    if (!(window = findWindow(hWnd))) return;
    const int outerWidth = std::max<int>(event.width, limits.ptMinTrackSize.x);
    const int outerHeight = std::max<int>(event.height, limits.ptMinTrackSize.y);
    if (window->backendId && (outerWidth != event.width || outerHeight != event.height))
        display::backend().setClientSize(window->backendId, outerWidth, outerHeight);
    const GeometryChange change =
        placeClient(*window, window->x, window->y, outerWidth, std::max(outerHeight - bar, 0));
    // An iconic window keeps quiet about its size until it is restored.
    if (!change.sized || window->minimized()) return;
    invalidateClient(*window, nullptr, true);
    sendSizeMessage(hWnd);
}

void moved(HWND hWnd, const display::Event& event) {
    Window* window = findWindow(hWnd);
    const int bar = menuBarHeight(*window);
    if (placeClient(*window, event.x, event.y + bar, window->width, window->height).moved) sendMoveMessage(hWnd);
}

// A disabled window that the user brings forward hands activation to the
// window it waits on: its newest visible, enabled owned window.
HWND enabledPopupOf(HWND hWnd) {
    const Window* window = findWindow(hWnd);
    if (!window || !(window->style & WS_DISABLED)) return hWnd;
    HWND popup = hWnd;
    for (HWND candidate : windowsInOrder()) {
        const Window* owned = findWindow(candidate);
        if (owned && owned->owner == hWnd && (owned->style & WS_VISIBLE) && !(owned->style & WS_DISABLED))
            popup = candidate;
    }
    return popup;
}

}  // namespace

void translateEvent(const display::Event& event) {
    using display::EventKind;
    switch (event.kind) {
    case EventKind::KeyDown: translateKey(event, true); return;
    case EventKind::KeyUp: translateKey(event, false); return;
    case EventKind::MouseMove:
    case EventKind::MouseButtonDown:
    case EventKind::MouseButtonUp: translateMouse(event); return;
    default: break;
    }
    HWND hWnd = windowForBackend(event.window);
    Window* window = findWindow(hWnd);
    if (!window || window->thread != std::this_thread::get_id()) return;
    switch (event.kind) {
    case EventKind::Resized: resized(hWnd, event); break;
    case EventKind::Moved: moved(hWnd, event); break;
    case EventKind::CloseRequested: postToQueue(hWnd, WM_SYSCOMMAND, SC_CLOSE, 0); break;
    case EventKind::FocusGained: {
        // A disabled owner the user clicks hands the focus on to its modal
        // window, which the display must then bring forward itself.
        HWND target = enabledPopupOf(hWnd);
        activateWindow(target, nullptr, target == hWnd ? ActivationOrigin::Display : ActivationOrigin::Program);
        break;
    }
    case EventKind::FocusLost:
        if (threadState().active == hWnd) deactivateProgram();
        break;
    case EventKind::Minimized: enterMinimized(hWnd, StateOrigin::Display); break;
    case EventKind::Maximized: enterMaximized(hWnd, StateOrigin::Display); break;
    case EventKind::Restored: enterRestored(hWnd, StateOrigin::Display, false); break;
    case EventKind::Exposed: invalidateClient(*window, nullptr, false); break;
    case EventKind::SizeMoveStarted: SendMessageA(hWnd, WM_ENTERSIZEMOVE, 0, 0); break;
    case EventKind::SizeMoveEnded: SendMessageA(hWnd, WM_EXITSIZEMOVE, 0, 0); break;
    default: break;
    }
}

void pumpBackendEvents() {
    display::Backend& backend = display::backend();
    display::Event event;
    while (backend.pollEvent(event)) translateEvent(event);
}

}  // namespace platform::user

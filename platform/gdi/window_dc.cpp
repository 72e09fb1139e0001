// Window device contexts: GetDC draws into the window's client surface, kept
// by the user module; ReleaseDC shows what was drawn.
#include <windows.h>

#include "platform/gdi/internal/debug_report.h"
#include "platform/gdi/internal/gdi_registry.h"
#include "platform/user/window_surface.h"

using platform::gdi::DeviceContext;
using platform::gdi::PixelTarget;
using platform::gdi::Registry;
using platform::gdi::reportBadCall;

namespace {

std::optional<PixelTarget> clientTarget(HWND hWnd) {
    platform::user::ClientSurface* surface = platform::user::clientSurface(hWnd);
    if (!surface) return std::nullopt;
    PixelTarget target{surface->pixels.data(), surface->width, surface->height, surface->width};
    // A surface whose pixels don't cover its size is drawn as empty.
    if (surface->pixels.size() < static_cast<std::size_t>(surface->width) * static_cast<std::size_t>(surface->height))
        target = PixelTarget{};
    return target;
}

}  // namespace

HDC WINAPI GetDC(HWND hWnd) {
    // Asked before taking GDI's lock: the user module never waits on GDI while we wait on it.
    if (!platform::user::clientSurface(hWnd)) {
        reportBadCall("GetDC", "invalid window");
        return nullptr;
    }
    DeviceContext dc;
    dc.window = hWnd;
    dc.source = [hWnd] { return clientTarget(hWnd); };
    Registry& registry = Registry::instance();
    auto lock = registry.lock();
    return registry.addDc(std::move(dc));
}

int WINAPI ReleaseDC(HWND hWnd, HDC hDC) {
    bool drawn = false;
    {
        Registry& registry = Registry::instance();
        auto lock = registry.lock();
        DeviceContext* dc = registry.dc(hDC);
        if (!dc || !dc->window || dc->window != hWnd) {
            reportBadCall("ReleaseDC", "the DC is not this window's");
            return 0;
        }
        drawn = dc->drawn;
        registry.removeDc(hDC);
    }
    if (drawn) platform::user::presentClientSurface(hWnd);
    return 1;
}

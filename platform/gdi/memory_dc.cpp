// Memory device contexts: CreateCompatibleDC makes a DC that draws into the
// bitmap selected into it (a 1 x 1 bitmap until the caller selects its own);
// DeleteDC ends it and frees its bitmap for deletion.
#include <windows.h>

#include "platform/gdi/internal/debug_report.h"
#include "platform/gdi/internal/gdi_registry.h"

using platform::gdi::BitmapObject;
using platform::gdi::DeviceContext;
using platform::gdi::GdiObject;
using platform::gdi::Registry;
using platform::gdi::reportBadCall;

HDC WINAPI CreateCompatibleDC(HDC hdc) {
    Registry& registry = Registry::instance();
    auto lock = registry.lock();
    // Every DC here has the screen's format (32-bit colour), so the reference DC
    // only has to exist; null means the screen.
    if (hdc && !registry.dc(hdc)) {
        reportBadCall("CreateCompatibleDC", "invalid reference HDC");
        return nullptr;
    }
    DeviceContext dc;
    dc.memory = true;
    return registry.addDc(std::move(dc));
}

BOOL WINAPI DeleteDC(HDC hdc) {
    Registry& registry = Registry::instance();
    auto lock = registry.lock();
    DeviceContext* dc = registry.dc(hdc);
    if (!dc) {
        reportBadCall("DeleteDC", "invalid HDC");
        return FALSE;
    }
    if (dc->window) {
        reportBadCall("DeleteDC", "a window's DC is given back with ReleaseDC");
        return FALSE;
    }
    if (!dc->memory) {
        reportBadCall("DeleteDC", "the DC was not made by CreateCompatibleDC");
        return FALSE;
    }
    if (GdiObject* selected = registry.object(dc->bitmap))
        if (auto* bitmap = std::get_if<BitmapObject>(selected))
            if (bitmap->selectedInto == hdc) bitmap->selectedInto = nullptr;
    registry.removeDc(hdc);
    return TRUE;
}

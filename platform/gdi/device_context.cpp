// Device contexts over caller-owned pixels, and the DC attributes every DC
// shares: device capabilities, text and background colours, background mode.
#include "platform/gdi/gdi.h"
#include "platform/gdi/internal/debug_report.h"
#include "platform/gdi/internal/gdi_registry.h"

using platform::gdi::DeviceContext;
using platform::gdi::Registry;
using platform::gdi::reportBadCall;

namespace {

// The screen's logical resolution; callers convert points with MulDiv(pt, 96, 72).
constexpr int kPixelsPerInch = 96;

}  // namespace

namespace platform::gdi {

HDC createTargetDc(const PixelTarget& target) {
    DeviceContext dc;
    dc.target = target;
    Registry& registry = Registry::instance();
    auto lock = registry.lock();
    return registry.addDc(std::move(dc));
}

bool deleteTargetDc(HDC hdc) {
    Registry& registry = Registry::instance();
    auto lock = registry.lock();
    DeviceContext* dc = registry.dc(hdc);
    if (!dc || dc->window) return false;
    return registry.removeDc(hdc);
}

}  // namespace platform::gdi

int WINAPI GetDeviceCaps(HDC hdc, int index) {
    auto snapshot = platform::gdi::snapshotDc(hdc, "GetDeviceCaps");
    if (!snapshot) return 0;
    switch (index) {
        case LOGPIXELSX:
        case LOGPIXELSY: return kPixelsPerInch;
        case HORZRES: return snapshot->target.width;
        case VERTRES: return snapshot->target.height;
        case BITSPIXEL: return 32;
        case PLANES: return 1;
        default: reportBadCall("GetDeviceCaps", "unsupported index"); return 0;
    }
}

COLORREF WINAPI SetTextColor(HDC hdc, COLORREF color) {
    Registry& registry = Registry::instance();
    auto lock = registry.lock();
    DeviceContext* dc = registry.dc(hdc);
    if (!dc) {
        reportBadCall("SetTextColor", "invalid HDC");
        return CLR_INVALID;
    }
    COLORREF previous = dc->textColor;
    dc->textColor = color & 0x00FFFFFF;
    return previous;
}

COLORREF WINAPI SetBkColor(HDC hdc, COLORREF color) {
    Registry& registry = Registry::instance();
    auto lock = registry.lock();
    DeviceContext* dc = registry.dc(hdc);
    if (!dc) {
        reportBadCall("SetBkColor", "invalid HDC");
        return CLR_INVALID;
    }
    COLORREF previous = dc->bkColor;
    dc->bkColor = color & 0x00FFFFFF;
    return previous;
}

int WINAPI SetBkMode(HDC hdc, int mode) {
    Registry& registry = Registry::instance();
    auto lock = registry.lock();
    DeviceContext* dc = registry.dc(hdc);
    if (!dc) {
        reportBadCall("SetBkMode", "invalid HDC");
        return 0;
    }
    if (mode != TRANSPARENT && mode != OPAQUE) {
        reportBadCall("SetBkMode", "mode is neither TRANSPARENT nor OPAQUE");
        return 0;
    }
    int previous = dc->bkMode;
    dc->bkMode = mode;
    return previous;
}

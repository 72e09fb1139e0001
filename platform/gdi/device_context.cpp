// Device contexts over caller-owned pixels, and the DC attributes every DC
// shares: device capabilities, text and background colours, background mode,
// text alignment and the mapping mode.
#include "platform/gdi/gdi.h"
#include "platform/gdi/internal/debug_report.h"
#include "platform/gdi/internal/gdi_registry.h"

using platform::gdi::DeviceContext;
using platform::gdi::Registry;
using platform::gdi::reportBadCall;

namespace {

// The screen's logical resolution; callers convert points with MulDiv(pt, 96, 72).
constexpr int kPixelsPerInch = 96;

// One horizontal choice (left, right, centre) and one vertical (top, bottom,
// baseline); TA_CENTER and TA_BASELINE are the masks of the two fields.
bool validAlignment(UINT align) {
    // The two masks together cover 0x1E, so a flag outside them, such as TA_RTLREADING (0x100), is
    // refused here before the fields are looked at.
    if (align & ~static_cast<UINT>(TA_CENTER | TA_BASELINE)) return false;
    UINT horizontal = align & TA_CENTER;
    UINT vertical = align & TA_BASELINE;
    // Each field is two bits wide but has only three legal values, so the fourth pattern must be
    // ruled out by comparison. For example, 14 splits into 6 (TA_CENTER) and 8 (TA_BOTTOM) and
    // passes, while 4 leaves a horizontal value that is none of 0, 2 and 6 and fails.
    return (horizontal == TA_LEFT || horizontal == TA_RIGHT || horizontal == TA_CENTER) &&
           (vertical == TA_TOP || vertical == TA_BOTTOM || vertical == TA_BASELINE);
}

}  // namespace

namespace platform::gdi {

// The DC is filled in before the lock is taken; only its registration needs the registry.
// Attributes other than the target keep the defaults of DeviceContext.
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
    // Window and memory DCs are refused and stay registered. An unknown handle also gives false,
    // and neither case writes a debug line.
    if (!dc || dc->window || dc->memory) return false;
    return registry.removeDc(hdc);
}

}  // namespace platform::gdi

int WINAPI GetDeviceCaps(HDC hdc, int index) {
    // Works on a snapshot, so this function holds no registry lock of its own while it reads the
    // target's size.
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
    // The lock is held from the lookup until return, because dc points at the shared entry that is
    // read and then changed.
    Registry& registry = Registry::instance();
    auto lock = registry.lock();
    DeviceContext* dc = registry.dc(hdc);
    if (!dc) {
        reportBadCall("SetTextColor", "invalid HDC");
        return CLR_INVALID;
    }
    COLORREF previous = dc->textColor;
    // Dropping the top byte turns 0x02FF8000 into 0x00FF8000, and means a colour stored here can
    // never be mistaken for CLR_INVALID (0xFFFFFFFF) when a later call returns it.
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
    // Checked before the write, so a refused mode leaves the DC unchanged. Both accepted modes are
    // nonzero, which keeps 0 free as the failure value.
    if (mode != TRANSPARENT && mode != OPAQUE) {
        reportBadCall("SetBkMode", "mode is neither TRANSPARENT nor OPAQUE");
        return 0;
    }
    int previous = dc->bkMode;
    dc->bkMode = mode;
    return previous;
}

UINT WINAPI SetTextAlign(HDC hdc, UINT align) {
    Registry& registry = Registry::instance();
    auto lock = registry.lock();
    DeviceContext* dc = registry.dc(hdc);
    if (!dc) {
        reportBadCall("SetTextAlign", "invalid HDC");
        return GDI_ERROR;
    }
    // Text placed at the current position needs MoveToEx, which this GDI does not have.
    if (align & TA_UPDATECP) {
        reportBadCall("SetTextAlign", "TA_UPDATECP is not supported");
        return GDI_ERROR;
    }
    // TA_UPDATECP would fail this test too; testing it earlier gives it a message of its own.
    if (!validAlignment(align)) {
        reportBadCall("SetTextAlign", "unknown alignment bits");
        return GDI_ERROR;
    }
    UINT previous = dc->textAlign;
    dc->textAlign = align;
    return previous;
}

UINT WINAPI GetTextAlign(HDC hdc) {
    Registry& registry = Registry::instance();
    auto lock = registry.lock();
    DeviceContext* dc = registry.dc(hdc);
    if (!dc) {
        reportBadCall("GetTextAlign", "invalid HDC");
        // Zero cannot signal failure here, since it is the valid alignment TA_LEFT with TA_TOP.
        return GDI_ERROR;
    }
    return dc->textAlign;
}

int WINAPI SetMapMode(HDC hdc, int iMode) {
    Registry& registry = Registry::instance();
    auto lock = registry.lock();
    DeviceContext* dc = registry.dc(hdc);
    if (!dc) {
        reportBadCall("SetMapMode", "invalid HDC");
        return 0;
    }
    // Logical units are pixels everywhere in this GDI; scaled modes would need a world transform.
    if (iMode != MM_TEXT) {
        // The range test only picks the message: MM_LOMETRIC to MM_ANISOTROPIC (2 to 8) are real
        // modes, anything else is unknown. Both return 0 and leave the DC unchanged.
        reportBadCall("SetMapMode", iMode >= MM_LOMETRIC && iMode <= MM_ANISOTROPIC ? "only MM_TEXT is supported"
                                                                                    : "unknown mapping mode");
        return 0;
    }
    int previous = dc->mapMode;
    dc->mapMode = iMode;
    return previous;
}

int WINAPI GetMapMode(HDC hdc) {
    Registry& registry = Registry::instance();
    auto lock = registry.lock();
    DeviceContext* dc = registry.dc(hdc);
    if (!dc) {
        reportBadCall("GetMapMode", "invalid HDC");
        return 0;
    }
    return dc->mapMode;
}

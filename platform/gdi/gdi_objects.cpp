// GDI's objects through the public functions: stock objects, fonts made by
// CreateFontA, selection into DCs (bitmaps into memory DCs only) and deletion;
// brushColor, which the user module asks through its hook to erase window
// backgrounds.
#include <cstring>
#include <type_traits>

#include "platform/gdi/gdi.h"
#include "platform/gdi/internal/debug_report.h"
#include "platform/gdi/internal/gdi_registry.h"
#include "platform/user/brush_color.h"

using platform::gdi::BitmapObject;
using platform::gdi::BrushObject;
using platform::gdi::FontObject;
using platform::gdi::GdiObject;
using platform::gdi::PenObject;
using platform::gdi::Registry;
using platform::gdi::reportBadCall;

namespace {

// LOGFONT keeps 32 characters of a face name, its terminator included.
constexpr std::size_t kFaceNameLength = 31;

}  // namespace

HGDIOBJ WINAPI GetStockObject(int i) {
    Registry& registry = Registry::instance();
    auto lock = registry.lock();
    HGDIOBJ stock = registry.stockObject(i);
    if (!stock) reportBadCall("GetStockObject", "no stock object has this index");
    return stock;
}

HFONT WINAPI CreateFontA(int cHeight, int /*cWidth*/, int /*cEscapement*/, int /*cOrientation*/, int cWeight,
                         DWORD bItalic, DWORD /*bUnderline*/, DWORD /*bStrikeOut*/, DWORD /*iCharSet*/,
                         DWORD /*iOutPrecision*/, DWORD /*iClipPrecision*/, DWORD /*iQuality*/,
                         DWORD /*iPitchAndFamily*/, LPCSTR pszFaceName) {
    FontObject font;
    if (pszFaceName) font.request.faceName.assign(pszFaceName, strnlen(pszFaceName, kFaceNameLength));
    font.request.height = cHeight;
    font.request.weight = cWeight;
    font.request.italic = bItalic != 0;
    Registry& registry = Registry::instance();
    auto lock = registry.lock();
    return static_cast<HFONT>(registry.addObject(std::move(font)));
}

HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h) {
    Registry& registry = Registry::instance();
    auto lock = registry.lock();
    platform::gdi::DeviceContext* dc = registry.dc(hdc);
    if (!dc) {
        reportBadCall("SelectObject", "invalid HDC");
        return nullptr;
    }
    GdiObject* object = registry.object(h);
    if (!object) {
        reportBadCall("SelectObject", "invalid object handle");
        return nullptr;
    }
    if (auto* bitmap = std::get_if<BitmapObject>(object)) {
        if (!dc->memory) {
            reportBadCall("SelectObject", "a bitmap can be selected only into a memory DC");
            return nullptr;
        }
        if (dc->bitmap == h) return h;
        // A bitmap is drawn on through one DC at a time; the shared 1 x 1 one is never owned.
        if (bitmap->selectedInto) {
            reportBadCall("SelectObject", "the bitmap is already selected into another DC");
            return nullptr;
        }
        HGDIOBJ previous = dc->bitmap;
        if (GdiObject* old = registry.object(previous))
            if (auto* oldBitmap = std::get_if<BitmapObject>(old)) oldBitmap->selectedInto = nullptr;
        if (h != registry.defaultBitmap()) bitmap->selectedInto = hdc;
        dc->bitmap = h;
        return previous;
    }
    // Each other kind has its own slot in the DC; the previous occupant is returned.
    HGDIOBJ* slot = std::visit(
        [dc](const auto& o) -> HGDIOBJ* {
            using Kind = std::decay_t<decltype(o)>;
            if constexpr (std::is_same_v<Kind, FontObject>)
                return &dc->font;
            else if constexpr (std::is_same_v<Kind, BrushObject>)
                return &dc->brush;
            else
                return &dc->pen;
        },
        *object);
    HGDIOBJ previous = *slot;
    *slot = h;
    return previous;
}

BOOL WINAPI DeleteObject(HGDIOBJ ho) {
    Registry& registry = Registry::instance();
    auto lock = registry.lock();
    // Stock objects live as long as the process; deleting one is allowed and does nothing.
    if (registry.isStock(ho)) return TRUE;
    // A memory DC still draws into a selected bitmap's pixels: the platform refuses.
    GdiObject* object = registry.object(ho);
    auto* bitmap = object ? std::get_if<BitmapObject>(object) : nullptr;
    if (bitmap && bitmap->selectedInto) {
        reportBadCall("DeleteObject", "the bitmap is selected into a DC; select another bitmap first");
        return FALSE;
    }
    if (!registry.removeObject(ho)) {
        reportBadCall("DeleteObject", "invalid object handle");
        return FALSE;
    }
    return TRUE;
}

namespace platform::gdi {

bool brushColor(HBRUSH brush, std::uint32_t& rgb) {
    Registry& registry = Registry::instance();
    auto lock = registry.lock();
    GdiObject* object = registry.object(brush);
    auto* found = object ? std::get_if<BrushObject>(object) : nullptr;
    if (!found || found->hollow) return false;
    rgb = found->pixel;
    return true;
}

namespace {

// Installed before the program runs: windows erase their backgrounds before
// the program makes any GDI call of its own. Brush handles come from this
// file's GetStockObject, so a program with brushes links this initializer.
const bool kBrushHookInstalled = (platform::user::setBrushColorHook(&brushColor), true);

}  // namespace

}  // namespace platform::gdi

// Handle tables and the stock objects, made once per process.
#include "platform/gdi/internal/gdi_registry.h"

#include <array>

#include "platform/gdi/internal/debug_report.h"

namespace platform::gdi {
namespace {

// The low bits of a handle tell its kind, so a font handle is never mistaken
// for a DC even when both tables are searched.
enum HandleTag : unsigned { kObjectTag = 1, kDcTag = 2 };
// Tags 1 and 2 must fit in the bits below the serial. The ten stock objects and the default bitmap
// take serials 1 to 11, so the first is (1 << 3) | 1 = 9, and a DC made right after them is (12 <<
// 3) | 2 = 98.
constexpr unsigned kTagBits = 3;

struct StockEntry {
    int index;
    GdiObject object;
};

// A positive font height asks for the character cell, a negative one for the em: 8 points at 96
// dpi are 8 * 96 / 72 = 10.67, rounded to 11.
std::array<StockEntry, 10> stockEntries() {
    return {{
        {WHITE_BRUSH, BrushObject{false, 0xFFFFFF}},
        {LTGRAY_BRUSH, BrushObject{false, 0xC0C0C0}},
        {GRAY_BRUSH, BrushObject{false, 0x808080}},
        {DKGRAY_BRUSH, BrushObject{false, 0x404040}},
        {BLACK_BRUSH, BrushObject{false, 0x000000}},
        {NULL_BRUSH, BrushObject{true, 0}},
        {WHITE_PEN, PenObject{0xFFFFFF}},
        {BLACK_PEN, PenObject{0x000000}},
        // Our stand-in for the platform's bold raster system font.
        {SYSTEM_FONT, FontObject{{"Arial", 16, FW_BOLD, false}, nullptr}},
        // The dialog font: 8 points at 96 dpi.
        {DEFAULT_GUI_FONT, FontObject{{"Arial", -11, FW_NORMAL, false}, nullptr}},
    }};
}

}  // namespace

// The local static is built by the first caller while other threads wait, so the constructor can
// fill the tables without taking the lock.
Registry& Registry::instance() {
    static Registry registry;
    return registry;
}

Registry::Registry() {
    // The stock objects must be in place before the first addDc, which looks its default font,
    // brush and pen up in stock_.
    for (auto& entry : stockEntries()) stock_[entry.index] = addObject(std::move(entry.object));
    // Selected into every new memory DC at once, so it is never marked as any one DC's.
    BitmapObject one;
    one.bits = std::make_shared<std::vector<std::uint32_t>>(1, 0);
    one.width = 1;
    one.height = 1;
    defaultBitmap_ = addObject(std::move(one));
}

// The pitch counts pixels, not bytes. A bottom-up bitmap of 4 x 3 starts at offset (3 - 1) * 4 = 8
// with pitch -4, so row 2 lands at 8 - 8 = 0, the first stored row. Without bits the result is a
// default target, whose valid() is false.
PixelTarget BitmapObject::target() const {
    if (!bits || bits->empty()) return PixelTarget{};
    if (!bottomUp) return PixelTarget{bits->data(), width, height, width};
    return PixelTarget{bits->data() + static_cast<std::size_t>(height - 1) * width, width, height, -width};
}

// Objects and DCs draw on one counter that is not wound back on deletion, so a stale handle misses
// in the lookup instead of reaching a newer object.
std::uintptr_t Registry::newHandle(unsigned tag) { return (nextSerial_++ << kTagBits) | tag; }

HGDIOBJ Registry::addObject(GdiObject object) {
    std::uintptr_t handle = newHandle(kObjectTag);
    objects_.emplace(handle, std::move(object));
    return reinterpret_cast<HGDIOBJ>(handle);
}

// The pointer leads into the map's own element. Adding objects leaves it good, but removeObject on
// that handle ends it, and it must not be used once the lock is released.
GdiObject* Registry::object(HGDIOBJ handle) {
    auto found = objects_.find(reinterpret_cast<std::uintptr_t>(handle));
    return found == objects_.end() ? nullptr : &found->second;
}

// The default bitmap counts as stock although it has no index, which makes DeleteObject leave it
// alone.
bool Registry::isStock(HGDIOBJ handle) const {
    if (handle == defaultBitmap_) return true;
    for (const auto& [index, stockHandle] : stock_)
        if (stockHandle == handle) return true;
    return false;
}

// Erases without asking whether the object is stock or a selected bitmap; DeleteObject checks both
// first, and a new caller has to do the same.
bool Registry::removeObject(HGDIOBJ handle) { return objects_.erase(reinterpret_cast<std::uintptr_t>(handle)) != 0; }

HGDIOBJ Registry::stockObject(int index) const {
    auto found = stock_.find(index);
    return found == stock_.end() ? nullptr : found->second;
}

// Font, brush and pen set by the caller are overwritten here; the target, source, window and
// colours are kept as passed.
HDC Registry::addDc(DeviceContext dc) {
    dc.font = stockObject(SYSTEM_FONT);
    dc.brush = stockObject(WHITE_BRUSH);
    dc.pen = stockObject(BLACK_PEN);
    if (dc.memory) dc.bitmap = defaultBitmap_;
    std::uintptr_t handle = newHandle(kDcTag);
    dcs_.emplace(handle, std::move(dc));
    return reinterpret_cast<HDC>(handle);
}

DeviceContext* Registry::dc(HDC handle) {
    auto found = dcs_.find(reinterpret_cast<std::uintptr_t>(handle));
    return found == dcs_.end() ? nullptr : &found->second;
}

// Does not clear selectedInto of the DC's bitmap. DeleteDC does that beforehand; otherwise the
// bitmap would count as selected into a DC that is gone and could not be deleted.
bool Registry::removeDc(HDC handle) { return dcs_.erase(reinterpret_cast<std::uintptr_t>(handle)) != 0; }

std::shared_ptr<const Font> Registry::fontOf(const DeviceContext& dc) {
    GdiObject* selected = object(dc.font);
    auto* font = selected ? std::get_if<FontObject>(selected) : nullptr;
    // get_if accepts a null pointer and returns null, so a failed lookup needs no check of its
    // own.
    if (!font) font = std::get_if<FontObject>(object(stockObject(SYSTEM_FONT)));
    if (!font) return nullptr;
    // The opened font is kept in the object, so later draws with it reuse it. A null result is not
    // remembered: the next call tries again.
    if (!font->font) font->font = FontEngine::instance().open(font->request);
    return font->font;
}

// Works in two stages: the DC's fields are copied under the lock, then the window's source is
// called without it.
std::optional<DcSnapshot> snapshotDc(HDC hdc, const char* caller) {
    DcSnapshot snapshot;
    TargetSource source;
    {
        Registry& registry = Registry::instance();
        auto lock = registry.lock();
        DeviceContext* dc = registry.dc(hdc);
        if (!dc) {
            reportBadCall(caller, "invalid HDC");
            return std::nullopt;
        }
        snapshot.target = dc->target;
        if (dc->memory) {
            GdiObject* selected = registry.object(dc->bitmap);
            if (auto* bitmap = selected ? std::get_if<BitmapObject>(selected) : nullptr) {
                snapshot.target = bitmap->target();
                // Shares ownership of the pixels, so a DeleteObject on another thread drops the
                // registry's reference while this draw keeps the memory.
                snapshot.pixelOwner = bitmap->bits;
            }
        }
        snapshot.font = registry.fontOf(*dc);
        snapshot.textColor = dc->textColor;
        snapshot.bkColor = dc->bkColor;
        snapshot.bkMode = dc->bkMode;
        snapshot.textAlign = dc->textAlign;
        // Copied so that it can be called after the lock is gone. The mutex is not recursive, so a
        // source that came back into the registry under the lock would deadlock.
        source = dc->source;
    }
    if (source) {
        std::optional<PixelTarget> target = source();
        if (!target) {
            reportBadCall(caller, "the DC's window no longer exists");
            return std::nullopt;
        }
        snapshot.target = *target;
    }
    return snapshot;
}

void markDrawn(HDC hdc) {
    Registry& registry = Registry::instance();
    auto lock = registry.lock();
    // The DC may have been removed since its snapshot was taken; then there is nothing to mark.
    if (DeviceContext* dc = registry.dc(hdc)) dc->drawn = true;
}

}  // namespace platform::gdi

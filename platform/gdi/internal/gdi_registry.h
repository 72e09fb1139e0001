// The tables behind GDI's handles: objects (fonts, brushes, pens, bitmaps, the
// stock set) behind HGDIOBJ and device contexts behind HDC. Handles are numbers,
// never pointers, so a wrong handle is found out by lookup and cannot crash.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <variant>
#include <vector>

#include <windows.h>

#include "platform/gdi/font_engine.h"
#include "platform/gdi/pixel_target.h"

namespace platform::gdi {

struct FontObject {
    FontRequest request;
    std::shared_ptr<const Font> font;  // opened on first use
};
struct BrushObject {
    bool hollow = false;
    std::uint32_t pixel = 0;
};
struct PenObject {
    std::uint32_t pixel = 0;
};
// A 32-bit bitmap: a DIB section, or the 1 x 1 bitmap memory DCs start with.
// Its pixels are shared with snapshots of the DC drawing into it, so deleting
// it while a draw runs on another thread cannot pull them away.
struct BitmapObject {
    std::shared_ptr<std::vector<std::uint32_t>> bits;
    int width = 0;
    int height = 0;
    bool bottomUp = false;  // rows stored bottom row first, as biHeight > 0 asks
    HDC selectedInto = nullptr;

    // The bits as a top-down target (a negative pitch walks bottom-up rows).
    PixelTarget target() const;
};
using GdiObject = std::variant<FontObject, BrushObject, PenObject, BitmapObject>;

// Where a DC's pixels are. Window DCs ask the window on every use, since the
// window may have been resized (or destroyed) since GetDC.
using TargetSource = std::function<std::optional<PixelTarget>()>;

struct DeviceContext {
    PixelTarget target;
    TargetSource source;    // when set, it replaces target
    HWND window = nullptr;  // set for DCs from GetDC
    bool memory = false;    // set for DCs from CreateCompatibleDC: they draw into their bitmap
    bool drawn = false;
    HGDIOBJ font = nullptr;
    HGDIOBJ brush = nullptr;
    HGDIOBJ pen = nullptr;
    HGDIOBJ bitmap = nullptr;  // memory DCs only
    COLORREF textColor = RGB(0, 0, 0);
    COLORREF bkColor = RGB(255, 255, 255);
    int bkMode = OPAQUE;
    UINT textAlign = TA_TOP | TA_LEFT;
    int mapMode = MM_TEXT;
};

// A DC's state copied out of the registry, so drawing runs without its lock.
struct DcSnapshot {
    PixelTarget target;
    std::shared_ptr<const void> pixelOwner;  // keeps a memory DC's bitmap pixels alive
    std::shared_ptr<const Font> font;        // null when no font can be opened
    COLORREF textColor = 0;
    COLORREF bkColor = 0;
    int bkMode = OPAQUE;
    UINT textAlign = TA_TOP | TA_LEFT;
};

class Registry {
public:
    static Registry& instance();

    // Every member below expects the caller to hold this lock.
    std::unique_lock<std::mutex> lock() { return std::unique_lock(mutex_); }

    HGDIOBJ addObject(GdiObject object);
    GdiObject* object(HGDIOBJ handle);
    bool isStock(HGDIOBJ handle) const;
    bool removeObject(HGDIOBJ handle);
    // Null for an index that names no stock object.
    HGDIOBJ stockObject(int index) const;
    // The 1 x 1 bitmap every memory DC starts with; shared, never deleted.
    HGDIOBJ defaultBitmap() const { return defaultBitmap_; }

    // A new DC with the platform's defaults.
    HDC addDc(DeviceContext dc);
    DeviceContext* dc(HDC handle);
    bool removeDc(HDC handle);

    // The font a DC draws with: its selected font, or the system font when
    // that one has been deleted meanwhile.
    std::shared_ptr<const Font> fontOf(const DeviceContext& dc);

private:
    Registry();
    std::uintptr_t newHandle(unsigned tag);

    std::mutex mutex_;
    std::uintptr_t nextSerial_ = 1;
    std::unordered_map<std::uintptr_t, GdiObject> objects_;
    std::unordered_map<int, HGDIOBJ> stock_;
    HGDIOBJ defaultBitmap_ = nullptr;
    std::unordered_map<std::uintptr_t, DeviceContext> dcs_;
};

// Looks the DC up and copies its state, then (without the registry's lock)
// asks a window DC's window for its current pixels. Empty, with a debug line
// naming the caller, for a bad HDC or a window that is gone.
std::optional<DcSnapshot> snapshotDc(HDC hdc, const char* caller);

// Marks a DC as drawn on, so that ReleaseDC presents its window.
void markDrawn(HDC hdc);

}  // namespace platform::gdi

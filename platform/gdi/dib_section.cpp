// CreateDIBSection: 32-bit device-independent bitmaps whose pixels the caller
// reads and writes directly while GDI draws into them through a memory DC.
// The pixels stay where they are until DeleteObject.
#include <cstdint>
#include <cstdlib>
#include <new>

#include <windows.h>

#include "platform/gdi/internal/debug_report.h"
#include "platform/gdi/internal/gdi_registry.h"

using platform::gdi::BitmapObject;
using platform::gdi::Registry;
using platform::gdi::reportBadCall;

namespace {

// 256 Mi pixels (1 GiB): beyond anything a screen or texture needs, and the
// byte count still fits the header's 32-bit fields.
constexpr std::int64_t kMaxPixels = std::int64_t{1} << 28;

// The reason a header cannot be honoured, or null when it can.
const char* headerProblem(const BITMAPINFOHEADER& header) {
    if (header.biSize < sizeof(BITMAPINFOHEADER)) return "biSize is smaller than a BITMAPINFOHEADER";
    if (header.biWidth <= 0) return "biWidth must be positive";
    if (header.biHeight == 0) return "biHeight must not be 0";
    if (header.biPlanes != 1) return "biPlanes must be 1";
    if (header.biBitCount != 32) return "only 32 bits per pixel are supported";
    if (header.biCompression != BI_RGB) return "only BI_RGB is supported";
    std::int64_t pixels = std::int64_t{header.biWidth} * std::abs(std::int64_t{header.biHeight});
    if (pixels > kMaxPixels) return "the bitmap is too large";
    return nullptr;
}

}  // namespace

HBITMAP WINAPI CreateDIBSection(HDC /*hdc*/, const BITMAPINFO* pbmi, UINT usage, void** ppvBits, HANDLE hSection,
                                DWORD /*offset*/) {
    // The platform leaves the bits pointer null whenever it fails.
    if (ppvBits) *ppvBits = nullptr;
    if (!pbmi) {
        reportBadCall("CreateDIBSection", "null BITMAPINFO");
        return nullptr;
    }
    if (usage != DIB_RGB_COLORS) {
        reportBadCall("CreateDIBSection", "only DIB_RGB_COLORS is supported");
        return nullptr;
    }
    if (hSection) {
        reportBadCall("CreateDIBSection", "file-mapping sections are not supported");
        return nullptr;
    }
    const BITMAPINFOHEADER& header = pbmi->bmiHeader;
    if (const char* problem = headerProblem(header)) {
        reportBadCall("CreateDIBSection", problem);
        return nullptr;
    }
    BitmapObject bitmap;
    bitmap.width = header.biWidth;
    bitmap.height = static_cast<int>(std::abs(std::int64_t{header.biHeight}));
    bitmap.bottomUp = header.biHeight > 0;
    try {
        // A new section reads as black.
        bitmap.bits = std::make_shared<std::vector<std::uint32_t>>(
            static_cast<std::size_t>(bitmap.width) * static_cast<std::size_t>(bitmap.height), 0u);
    } catch (const std::bad_alloc&) {
        reportBadCall("CreateDIBSection", "out of memory for the bitmap's pixels");
        return nullptr;
    }
    void* bits = bitmap.bits->data();
    Registry& registry = Registry::instance();
    auto lock = registry.lock();
    HBITMAP handle = static_cast<HBITMAP>(registry.addObject(std::move(bitmap)));
    if (ppvBits) *ppvBits = bits;
    return handle;
}

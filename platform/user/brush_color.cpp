// Background brush colours through the hook GDI installs (see brush_color.h).
#include "platform/user/brush_color.h"

#include "platform/user/internal/window.h"

namespace platform::user {
namespace {

// Finds the pixel for a brush, or for a window's class brush, by asking the single installed hook.
constexpr std::uint32_t kWhite = 0x00FFFFFF;

BrushColorHook& hook() {
    static BrushColorHook instance;
    return instance;
}

}  // namespace

void setBrushColorHook(BrushColorHook newHook) { hook() = std::move(newHook); }

std::optional<std::uint32_t> brushPixel(HBRUSH brush) {
    if (!brush) return std::nullopt;
    if (!hook()) return kWhite;
    std::uint32_t rgb = 0;
    if (!hook()(brush, rgb)) return std::nullopt;
    // Clears the top byte: 0xFF123456 from the hook becomes 0x00123456.
    return rgb & 0x00FFFFFF;
}

std::optional<std::uint32_t> windowBackgroundPixel(HWND hWnd) {
    const Window* window = findWindow(hWnd);
    // A window that is gone gives the same empty answer as a hollow brush.
    if (!window || !window->windowClass) return std::nullopt;
    return brushPixel(window->windowClass->background);
}

}  // namespace platform::user

// The client surface of each window (window_surface.h): kept over size
// changes, erased with the class background, shown through the display.
#include <algorithm>

#include "platform/display/display.h"
#include "platform/user/brush_color.h"
#include "platform/user/internal/client_pixels.h"
#include "platform/user/window_surface.h"

namespace platform::user {

// Keeps the pixels of a window's client area in a row-by-row buffer and moves them towards the
// screen. Resizing builds a new buffer and carries over the overlapping top-left part, erasing
// refills the buffer in place, and presenting copies a child's pixels up through its ancestors
// before the top-level buffer goes to the display. The buffer holds exactly width times height
// pixels with no padding, which the row arithmetic here relies on.
void resizeSurface(Window& window, int width, int height) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    ClientSurface& old = window.surface;
    if (old.width == width && old.height == height) return;
    // A window with no class or no usable background brush gets 0 in the newly exposed area.
    const std::uint32_t fill = brushPixel(window.windowClass ? window.windowClass->background : nullptr).value_or(0);
    ClientSurface resized;
    resized.width = width;
    resized.height = height;
    resized.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), fill);
    const int keepWidth = std::min(width, old.width);
    const int keepHeight = std::min(height, old.height);
    for (int row = 0; row < keepHeight; ++row) {
        // Source and target rows differ in length, so the rows are copied one by one, each with
        // its own stride. Going from 4x3 to 6x2 copies two rows of 4 pixels and leaves the last 2
        // of each at the fill value.
        auto from = old.pixels.begin() + static_cast<std::ptrdiff_t>(row) * old.width;
        std::copy(from, from + keepWidth, resized.pixels.begin() + static_cast<std::ptrdiff_t>(row) * width);
    }
    window.surface = std::move(resized);
}

// Returns false and leaves the pixels untouched when the class has no brush to erase with.
bool eraseSurface(Window& window) {
    std::optional<std::uint32_t> fill = brushPixel(window.windowClass ? window.windowClass->background : nullptr);
    if (!fill) return false;
    std::fill(window.surface.pixels.begin(), window.surface.pixels.end(), *fill);
    return true;
}

ClientSurface* clientSurface(HWND hWnd) {
    Window* window = findWindow(hWnd);
    return window ? &window->surface : nullptr;
}

void presentClientSurface(HWND hWnd) {
    Window* window = findWindow(hWnd);
    if (!window) return;
    // A child has no window of its own on the display: its pixels are laid
    // into each ancestor's surface, and the top-level surface is shown.
    while (window->isChild()) {
        Window* parent = findWindow(window->parent);
        if (!parent) return;
        ClientSurface& from = window->surface;
        ClientSurface& to = parent->surface;
        // Clips the child to its parent. A child at x = -5, 20 wide, gives left 0 and right 15, so
        // copying starts at its source column 5.
        const int left = std::max(window->x, 0);
        const int top = std::max(window->y, 0);
        const int right = std::min(window->x + from.width, to.width);
        const int bottom = std::min(window->y + from.height, to.height);
        for (int row = top; right > left && row < bottom; ++row) {
            auto src =
                from.pixels.begin() + static_cast<std::ptrdiff_t>(row - window->y) * from.width + (left - window->x);
            auto dst = to.pixels.begin() + static_cast<std::ptrdiff_t>(row) * to.width + left;
            std::copy(src, src + (right - left), dst);
        }
        window = parent;
    }
    if (!window->backendId || window->surface.width <= 0 || window->surface.height <= 0) return;
    display::ImageView view{window->surface.pixels.data(), window->surface.width, window->surface.height,
                            window->surface.width};
    display::present(window->backendId, view, display::PresentKind::Paint);
}

}  // namespace platform::user

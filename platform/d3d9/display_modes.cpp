// Conversion between the backend's display modes and adapter modes, through
// one table of pixel depths and formats.
#include "platform/d3d9/display_modes.h"

#include <algorithm>

namespace platform::d3d9 {
namespace {

struct DepthFormat {
    int bitsPerPixel;
    D3DFORMAT format;
};

// Searched in both directions with the first match winning, so a depth or format entered twice
// would answer only with its first entry.
constexpr DepthFormat kDepthFormats[] = {
    {32, D3DFMT_X8R8G8B8},
    {16, D3DFMT_R5G6B5},
};

bool sameMode(const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b) {
    return a.Width == b.Width && a.Height == b.Height && a.RefreshRate == b.RefreshRate && a.Format == b.Format;
}

// Keeps a negative value from wrapping: -1 becomes 0, not 4294967295.
UINT nonNegative(int value) { return value > 0 ? static_cast<UINT>(value) : 0u; }

}  // namespace

D3DFORMAT displayFormatOfDepth(int bitsPerPixel) {
    for (const DepthFormat& entry : kDepthFormats) {
        if (entry.bitsPerPixel == bitsPerPixel) return entry.format;
    }
    return D3DFMT_UNKNOWN;
}

int depthOfDisplayFormat(D3DFORMAT format) {
    for (const DepthFormat& entry : kDepthFormats) {
        if (entry.format == format) return entry.bitsPerPixel;
    }
    return 0;
}

std::vector<D3DDISPLAYMODE> displayModesOf(std::span<const display::DisplayMode> modes) {
    std::vector<D3DDISPLAYMODE> result;
    for (const display::DisplayMode& mode : modes) {
        const D3DFORMAT format = displayFormatOfDepth(mode.bitsPerPixel);
        // Drops modes without an adapter format, such as 24 bits, and those without a positive
        // size. A negative refresh rate does not drop a mode; it becomes 0.
        if (format == D3DFMT_UNKNOWN || mode.width <= 0 || mode.height <= 0) continue;
        const D3DDISPLAYMODE converted{nonNegative(mode.width), nonNegative(mode.height), nonNegative(mode.refreshRate),
                                       format};
        // Compared after conversion, so modes that differ only in refresh rates of -1 and 0 merge,
        // while rates of 60 and 75 stay two entries.
        const bool listed = std::any_of(result.begin(), result.end(),
                                        [&](const D3DDISPLAYMODE& known) { return sameMode(known, converted); });
        if (!listed) result.push_back(converted);
    }
    return result;
}

// Unlike displayModesOf it has to return a mode, so a width or height below zero comes back as 0
// and is not filtered out.
D3DDISPLAYMODE desktopDisplayMode(const display::DisplayMode& desktop) {
    D3DFORMAT format = displayFormatOfDepth(desktop.bitsPerPixel);
    if (format == D3DFMT_UNKNOWN) format = D3DFMT_X8R8G8B8;
    return {nonNegative(desktop.width), nonNegative(desktop.height), nonNegative(desktop.refreshRate), format};
}

display::DisplayMode backendModeOf(const D3DDISPLAYMODE& mode) {
    display::DisplayMode result;
    result.width = static_cast<int>(mode.Width);
    result.height = static_cast<int>(mode.Height);
    const int depth = depthOfDisplayFormat(mode.Format);
    // A format outside the table, such as D3DFMT_A8R8G8B8, has depth 0 and asks for 32 bits.
    result.bitsPerPixel = depth != 0 ? depth : 32;
    result.refreshRate = static_cast<int>(mode.RefreshRate);
    return result;
}

}  // namespace platform::d3d9

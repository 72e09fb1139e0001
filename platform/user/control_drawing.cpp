// The shapes and text of the controls' look (internal/control_drawing.h):
// shapes are written into the surface directly, text goes through GDI's
// DrawTextA on a device context over the same pixels.
#include "platform/user/internal/control_drawing.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/gdi/gdi.h"

namespace platform::user::look {
namespace {

// Writes one pixel and drops a point outside the surface, so the shapes may overhang its edges.
// The index is y * width + x: rows follow each other without a gap. The buffer's own size is not
// looked at here, which is why fill, dottedFrame, disc and ring ask drawable first.
void put(ClientSurface& surface, int x, int y, std::uint32_t pixel) {
    if (x < 0 || y < 0 || x >= surface.width || y >= surface.height) return;
    surface
        .pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(surface.width) + static_cast<std::size_t>(x)] =
        pixel;
}

// The signs are tested before the product because a negative width cast to size_t would turn into
// a huge number. A buffer larger than width * height passes.
bool drawable(const ClientSurface& surface) {
    return surface.width > 0 && surface.height > 0 &&
           surface.pixels.size() >= static_cast<std::size_t>(surface.width) * static_cast<std::size_t>(surface.height);
}

// A DC over the surface for the duration of one call.
class SurfaceDc {
public:
    explicit SurfaceDc(ClientSurface& surface) {
        // dc_ stays null for a surface that cannot be drawn on; text checks get() and gives up.
        if (!drawable(surface)) return;
        dc_ =
            gdi::createTargetDc(gdi::PixelTarget{surface.pixels.data(), surface.width, surface.height, surface.width});
    }
    // GDI measures without drawing when there is nothing to draw on.
    SurfaceDc() {
        // Static, so that the pixel outlives the DC that points at it.
        static std::uint32_t scratch = 0;
        dc_ = gdi::createTargetDc(gdi::PixelTarget{&scratch, 1, 1, 1});
    }
    ~SurfaceDc() {
        if (dc_) gdi::deleteTargetDc(dc_);
    }
    // A copy would delete the same DC a second time.
    SurfaceDc(const SurfaceDc&) = delete;
    SurfaceDc& operator=(const SurfaceDc&) = delete;
    HDC get() const { return dc_; }

private:
    HDC dc_ = nullptr;
};

}  // namespace

// The right and bottom edges are exclusive. Clipping comes before the loops, so an empty or
// inverted area draws nothing: on a 10 by 10 surface {-5, 0, 3, 2} becomes x 0 to 2 and y 0 to 1,
// six pixels.
void fill(ClientSurface& surface, const RECT& area, std::uint32_t pixel) {
    if (!drawable(surface)) return;
    const int left = std::max<int>(area.left, 0);
    const int top = std::max<int>(area.top, 0);
    const int right = std::min<int>(area.right, surface.width);
    const int bottom = std::min<int>(area.bottom, surface.height);
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) put(surface, x, y, pixel);
}

// The four strips lie inside the area and overlap at the corners. With {0, 0, 10, 10} and
// thickness 1 they are rows 0 and 9 and columns 0 and 9. A thickness greater than the area's width
// or height would reach outside it.
void frame(ClientSurface& surface, const RECT& area, std::uint32_t pixel, int thickness) {
    const int t = thickness;
    fill(surface, RECT{area.left, area.top, area.right, area.top + t}, pixel);
    fill(surface, RECT{area.left, area.bottom - t, area.right, area.bottom}, pixel);
    fill(surface, RECT{area.left, area.top, area.left + t, area.bottom}, pixel);
    fill(surface, RECT{area.right - t, area.top, area.right, area.bottom}, pixel);
}

// Dots start at the left and top edges and take every second pixel: {0, 0, 5, 5} gets x 0, 2 and 4
// on rows 0 and 4, and the same pattern down columns 0 and 4.
void dottedFrame(ClientSurface& surface, const RECT& area, std::uint32_t pixel) {
    if (!drawable(surface)) return;
    for (LONG x = area.left; x < area.right; x += 2) {
        put(surface, x, area.top, pixel);
        put(surface, x, area.bottom - 1, pixel);
    }
    for (LONG y = area.top; y < area.bottom; y += 2) {
        put(surface, area.left, y, pixel);
        put(surface, area.right - 1, y, pixel);
    }
}

// The centre is the corner where four pixels meet, hence the 0.5 added to reach each pixel's
// middle. Radius 1 gives a 2 by 2 block: the offsets -1 and 0 lie 0.71 away, while offset 1 is
// already 1.5 away.
void disc(ClientSurface& surface, int centreX, int centreY, double radius, std::uint32_t pixel) {
    if (!drawable(surface)) return;
    const int reach = static_cast<int>(std::ceil(radius));
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx)
            if (std::hypot(dx + 0.5, dy + 0.5) <= radius) put(surface, centreX + dx, centreY + dy, pixel);
}

void ring(ClientSurface& surface, int centreX, int centreY, double radius, std::uint32_t pixel) {
    if (!drawable(surface)) return;
    const int reach = static_cast<int>(std::ceil(radius));
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx) {
            // The same grid as disc, keeping the outermost band one pixel wide. For radius 2 the
            // distance 0.71 is too near, 1.58 is kept and 2.12 is too far, which leaves eight
            // pixels.
            const double d = std::hypot(dx + 0.5, dy + 0.5);
            if (d <= radius && d > radius - 1.0) put(surface, centreX + dx, centreY + dy, pixel);
        }
}

void downArrow(ClientSurface& surface, const RECT& area, std::uint32_t pixel) {
    const int cx = (area.left + area.right) / 2;
    const int top = (area.top + area.bottom) / 2 - 2;
    // The rows are 7, 5, 3 and 1 pixels wide whatever the area's size. For {0, 0, 16, 16} cx is 8
    // and top is 6, so the first row covers x 5 to 11 and the tip is at (8, 9).
    for (int row = 0; row < 4; ++row) fill(surface, RECT{cx - 3 + row, top + row, cx + 4 - row, top + row + 1}, pixel);
}

void checkMark(ClientSurface& surface, const RECT& box, std::uint32_t pixel) {
    // A tick: down from the left third to the bottom, then up to the right.
    const int left = box.left + 2;
    // Two pixels are left free on each side, and the width alone sets the size, so the box is
    // taken to be square. A box 13 wide gives size 9 and knee 3: the first stroke runs from (2, 4)
    // to (5, 7) within the box.
    const int size = box.right - box.left - 4;
    const int knee = size / 3;
    for (int i = 0; i <= knee; ++i)
        fill(surface, RECT{left + i, box.top + size / 2 + i, left + i + 1, box.top + size / 2 + i + 2}, pixel);
    // Starts again on the knee's column and row so that the strokes join; in a box 13 wide it
    // climbs from (5, 7) to (10, 2).
    for (int i = 0; i < size - knee; ++i) {
        const int x = left + knee + i;
        const int y = box.top + size / 2 + knee - i;
        fill(surface, RECT{x, y, x + 1, y + 2}, pixel);
    }
}

void text(ClientSurface& surface, HFONT font, std::string_view value, RECT area, UINT format, std::uint32_t pixel) {
    if (value.empty()) return;
    SurfaceDc dc(surface);
    if (!dc.get()) return;
    if (font) SelectObject(dc.get(), font);
    // Without this the text's background would cover what is already drawn beneath it.
    SetBkMode(dc.get(), TRANSPARENT);
    SetTextColor(dc.get(), gdi::colorFromPixel(pixel));
    // A string_view need not end in a null character, so the GDI call gets a terminated copy.
    const std::string copy(value);
    DrawTextA(dc.get(), copy.c_str(), static_cast<int>(copy.size()), &area, format);
}

SIZE textSize(HFONT font, std::string_view value) {
    SurfaceDc dc;
    // Stays zero when there is no DC, so a caller that divides by the result or rounds it must
    // allow for that.
    SIZE size{0, 0};
    if (!dc.get()) return size;
    if (font) SelectObject(dc.get(), font);
    const std::string copy(value);
    GetTextExtentPoint32A(dc.get(), copy.c_str(), static_cast<int>(copy.size()), &size);
    return size;
}

SIZE textBlockSize(HFONT font, std::string_view value, int maxWidth, UINT format) {
    SurfaceDc dc;
    if (!dc.get() || value.empty()) return SIZE{0, 0};
    if (font) SelectObject(dc.get(), font);
    const std::string copy(value);
    RECT area{0, 0, maxWidth, 0};
    // DT_CALCRECT makes DrawTextA fit the rectangle to the text instead of drawing. maxWidth is
    // where lines wrap if the format asks for word breaks; a single long word or line can still
    // come out wider.
    DrawTextA(dc.get(), copy.c_str(), static_cast<int>(copy.size()), &area, format | DT_CALCRECT);
    return SIZE{area.right - area.left, area.bottom - area.top};
}

int lineHeight(HFONT font) {
    SurfaceDc dc;
    TEXTMETRICA metrics{};
    // A fixed height stands in when measuring fails, so that layout does not work with zero.
    if (!dc.get()) return 13;
    if (font) SelectObject(dc.get(), font);
    if (!GetTextMetricsA(dc.get(), &metrics)) return 13;
    return metrics.tmHeight;
}

}  // namespace platform::user::look

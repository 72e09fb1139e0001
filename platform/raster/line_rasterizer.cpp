// The line rasteriser: which pixels of a tile a line lights by the
// diamond-exit rule, gathered into the tile's 8 x 2 cells and handed to the
// pixel stage as the triangle rasteriser hands its cells.
#include "platform/raster/internal/pipeline.h"

#include <algorithm>

namespace platform::raster::detail {
namespace {

std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
std::int64_t ceilDiv(std::int64_t a, std::int64_t b) { return -floorDiv(-a, b); }

}  // namespace

int lineMinorAt(const Line& line, int major) {
    // dMajor times the minor coordinate where the line crosses the column's
    // (row's) centre; exact on the grid, so the rule has no rounding to blur.
    const std::int64_t crossing = line.minorStart * line.dMajor +
                                  line.dMinor * (static_cast<std::int64_t>(major) * subPixelScale - line.majorStart);
    const std::int64_t divisor = line.dMajor * subPixelScale, half = line.dMajor * (subPixelScale / 2);
    // A column's points belong to the diamonds above them up to the bottom
    // corner; a row's to the diamonds from the left corner on.
    return static_cast<int>(line.xMajor ? ceilDiv(crossing - half, divisor) : floorDiv(crossing + half, divisor));
}

bool lineMissesRectangle(const Line& line, int x0, int y0, int x1, int y1) {
    auto inside = [&](int x, int y) { return x >= x0 && x <= x1 && y >= y0 && y <= y1; };
    if (line.startIn && inside(line.startX, line.startY)) return false;
    if (line.endIn && line.lastPixel && inside(line.endX, line.endY)) return false;
    const int lo = std::max(line.firstMajor, line.xMajor ? x0 : y0);
    const int hi = std::min(line.lastMajor, line.xMajor ? x1 : y1);
    if (lo > hi) return true;
    // Minor coordinates are monotonic along the line.
    const int a = lineMinorAt(line, lo), b = lineMinorAt(line, hi);
    const int minorLo = line.xMajor ? y0 : x0, minorHi = line.xMajor ? y1 : x1;
    return std::max(a, b) < minorLo || std::min(a, b) > minorHi;
}

void rasterizeLine(const DrawRecord& draw, const Line& line, int tileX0, int tileY0, int tileX1, int tileY1,
                   TileScratch& scratch) {
    static_assert(tileSize <= 32, "a tile row of pixels is one 32-bit word");
    const Triangle& box = line.shading;
    const int x0 = std::max({box.minX, tileX0}), x1 = std::min({box.maxX, tileX1 - 1, tileX0 + tileSize - 1});
    const int y0 = std::max({box.minY, tileY0}), y1 = std::min({box.maxY, tileY1 - 1, tileY0 + tileSize - 1});
    if (x0 > x1 || y0 > y1) return;
    const bool shortcuts = !draw.reference;
    if (shortcuts && lineMissesRectangle(line, x0, y0, x1, y1)) return;

    // The lit pixels of the tile, a bit each, relative to its corner.
    std::uint32_t rows[tileSize] = {};
    auto set = [&](int x, int y, bool lit) {
        if (x < x0 || x > x1 || y < y0 || y > y1) return;
        const std::uint32_t bit = 1u << (x - tileX0);
        if (lit)
            rows[y - tileY0] |= bit;
        else
            rows[y - tileY0] &= ~bit;
    };
    const int lo = std::max(line.firstMajor, line.xMajor ? x0 : y0);
    const int hi = std::min(line.lastMajor, line.xMajor ? x1 : y1);
    for (int m = lo; m <= hi; ++m) {
        const int minor = lineMinorAt(line, m);
        if (line.xMajor)
            set(m, minor, true);
        else
            set(minor, m, true);
    }
    // A segment that starts inside a diamond leaves it; one that ends inside
    // never does, so the end's pixel waits for the next segment.
    if (line.startIn) set(line.startX, line.startY, true);
    if (line.endIn) set(line.endX, line.endY, line.lastPixel);

    const int startX = x0 & ~(batchWidth - 1), startY = y0 & ~(batchHeight - 1);
    for (int by = startY; by <= y1; by += batchHeight) {
        const int row = by - tileY0;
        const std::uint32_t top = row >= 0 ? rows[row] : 0u;
        const std::uint32_t bottom = row + 1 < tileSize ? rows[row + 1] : 0u;
        if ((top | bottom) == 0) continue;
        for (int bx = startX; bx <= x1; bx += batchWidth) {
            shader::LaneMask mask = 0;
            for (int q = 0; q < 4; ++q) {
                const int shift = bx - tileX0 + 2 * q;
                const std::uint32_t upper = (top >> shift) & 3u, lower = (bottom >> shift) & 3u;
                mask |= static_cast<shader::LaneMask>(upper | (lower << 2)) << (4 * q);
            }
            if (mask) runCell(draw, box, bx, by, mask, shortcuts, scratch);
        }
    }
}

}  // namespace platform::raster::detail

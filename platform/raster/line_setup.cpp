// Line setup: snapping a segment's ends to the sub-pixel grid, the pixels
// whose diamonds hold them, the columns (or rows) it crosses, the pixels it
// may light within the scissor, and the planes its pixels interpolate.
#include "platform/raster/internal/pipeline.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace platform::raster::detail {
namespace {

constexpr std::int64_t half = subPixelScale / 2;

std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
std::int64_t ceilDiv(std::int64_t a, std::int64_t b) { return -floorDiv(-a, b); }

// The pixel whose diamond holds the grid point (x, y), if one does. The
// diamond has its lower edges, its bottom corner and its left corner, so the
// diamonds of a column share out its points, as those of a row do.
bool diamondOf(std::int64_t x, std::int64_t y, int& px, int& py) {
    const std::int64_t i0 = floorDiv(x, subPixelScale), j0 = floorDiv(y, subPixelScale);
    for (std::int64_t j = j0; j <= j0 + 1; ++j)
        for (std::int64_t i = i0; i <= i0 + 1; ++i) {
            const std::int64_t a = x - i * subPixelScale, b = y - j * subPixelScale;
            const std::int64_t d = std::llabs(a) + std::llabs(b);
            if (d < half || (d == half && b > 0) || (a == -half && b == 0)) {
                px = static_cast<int>(i);
                py = static_cast<int>(j);
                return true;
            }
        }
    return false;
}

}  // namespace

bool setupLine(const ScreenVertex& v0, const ScreenVertex& v1, const float* flat, const VaryingLayout& layout,
               const Scissor& scissor, bool lastPixel, Line& out, std::vector<Plane>& planes) {
    std::int64_t fx[2], fy[2];
    const ScreenVertex* v[2] = {&v0, &v1};
    for (int i = 0; i < 2; ++i) {
        const ScreenVertex& s = *v[i];
        if (!std::isfinite(s.x) || !std::isfinite(s.y) || !std::isfinite(s.z) || !std::isfinite(s.q) ||
            std::fabs(s.x) > guardBand * 2 || std::fabs(s.y) > guardBand * 2)
            return false;
        fx[i] = std::llround(s.x * subPixelScale);
        fy[i] = std::llround(s.y * subPixelScale);
    }
    const std::int64_t dx = fx[1] - fx[0], dy = fy[1] - fy[0];
    if (dx == 0 && dy == 0) return false;
    out = Line{};
    out.xMajor = std::llabs(dx) >= std::llabs(dy);
    out.lastPixel = lastPixel;
    const std::int64_t major0 = out.xMajor ? fx[0] : fy[0], major1 = out.xMajor ? fx[1] : fy[1];
    const std::int64_t dMajor = out.xMajor ? dx : dy, dMinor = out.xMajor ? dy : dx;
    out.majorStart = major0;
    out.minorStart = out.xMajor ? fy[0] : fx[0];
    // The same line through the start, stepped the other way: minor
    // coordinates then come from one division with a positive divisor.
    out.dMajor = dMajor > 0 ? dMajor : -dMajor;
    out.dMinor = dMajor > 0 ? dMinor : -dMinor;
    const std::int64_t firstMajor = ceilDiv(std::min(major0, major1), subPixelScale);
    const std::int64_t lastMajor = floorDiv(std::max(major0, major1), subPixelScale);
    out.firstMajor = static_cast<int>(firstMajor);
    out.lastMajor = static_cast<int>(lastMajor);
    out.startIn = diamondOf(fx[0], fy[0], out.startX, out.startY);
    out.endIn = diamondOf(fx[1], fy[1], out.endX, out.endY);

    // The pixels it may light: its columns' (rows') pixels run monotonically
    // from the first to the last, and the pixels of its ends.
    long long minX = std::numeric_limits<long long>::max(), minY = minX;
    long long maxX = std::numeric_limits<long long>::min(), maxY = maxX;
    auto include = [&](long long x, long long y) {
        minX = std::min(minX, x), maxX = std::max(maxX, x);
        minY = std::min(minY, y), maxY = std::max(maxY, y);
    };
    if (firstMajor <= lastMajor)
        for (const std::int64_t m : {firstMajor, lastMajor}) {
            const long long minor = lineMinorAt(out, static_cast<int>(m));
            if (out.xMajor)
                include(m, minor);
            else
                include(minor, m);
        }
    if (out.startIn) include(out.startX, out.startY);
    if (out.endIn && lastPixel) include(out.endX, out.endY);
    if (minX > maxX) return false;
    Triangle& box = out.shading;
    box.minX = static_cast<int>(std::max<long long>(minX, scissor.minX));
    box.maxX = static_cast<int>(std::min<long long>(maxX, scissor.maxX));
    box.minY = static_cast<int>(std::max<long long>(minY, scissor.minY));
    box.maxY = static_cast<int>(std::min<long long>(maxY, scissor.maxY));
    if (box.minX > box.maxX || box.minY > box.maxY) return false;
    for (int e = 0; e < 3; ++e) box.edgeA[e] = box.edgeB[e] = box.edgeC[e] = 0;

    // Values run along the major axis between the snapped ends; as on
    // triangles, depth is linear on the screen and the rest in clip space.
    const double m0 = static_cast<double>(major0) / subPixelScale;
    const double span = static_cast<double>(major1 - major0) / subPixelScale;
    auto along = [&](double f0, double f1) {
        const double slope = (f1 - f0) / span;
        Plane p;
        p.c = static_cast<float>(f0 - slope * m0);
        (out.xMajor ? p.dx : p.dy) = static_cast<float>(slope);
        return p;
    };
    box.z = along(v0.z, v1.z);
    box.q = along(v0.q, v1.q);
    box.planeOffset = static_cast<std::uint32_t>(planes.size());
    for (std::size_t k = 0; k < layout.varyings.size(); ++k) {
        const int offset = layout.offsets[k];
        for (int c = 0; c < layout.varyings[k].components; ++c) {
            if (layout.varyings[k].flat)
                planes.push_back(Plane{flat[offset + c], 0.0f, 0.0f});
            else
                planes.push_back(along(static_cast<double>(v0.varyings[offset + c]) * v0.q,
                                       static_cast<double>(v1.varyings[offset + c]) * v1.q));
        }
    }
    return true;
}

}  // namespace platform::raster::detail

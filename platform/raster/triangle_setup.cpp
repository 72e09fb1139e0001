// Triangle setup: the viewport mapping, snapping to the sub-pixel grid,
// culling, the edge functions with the top-left rule, and the planes that
// interpolate depth, 1/w and every varying over the screen.
#include "platform/raster/internal/pipeline.h"

#include <algorithm>
#include <cmath>

namespace platform::raster::detail {
namespace {

// Floor of a / subPixelScale for negative values too.
std::int64_t floorPixel(std::int64_t fixed) {
    return fixed >= 0 ? fixed / subPixelScale : -((-fixed + subPixelScale - 1) / subPixelScale);
}

std::int64_t ceilPixel(std::int64_t fixed) { return -floorPixel(-fixed); }

// llround without the library call, for |v| < 2^52: the fraction left by
// truncation is exact in a double, so halves go away from zero as there.
inline std::int64_t roundHalfAway(double v) {
    const auto whole = static_cast<std::int64_t>(v);
    const double fraction = v - static_cast<double>(whole);
    return whole + static_cast<std::int64_t>(fraction >= 0.5) - static_cast<std::int64_t>(fraction <= -0.5);
}

struct PlaneSolver {
    double x0, y0, x10, y10, x20, y20, det;
    Plane solve(double f0, double f1, double f2) const {
        const double f10 = f1 - f0, f20 = f2 - f0;
        const double dx = (f10 * y20 - f20 * y10) / det;
        const double dy = (f20 * x10 - f10 * x20) / det;
        Plane p;
        p.c = static_cast<float>(f0 - dx * x0 - dy * y0);
        p.dx = static_cast<float>(dx);
        p.dy = static_cast<float>(dy);
        return p;
    }
};

}  // namespace

ScreenMapping screenMappingFor(const Viewport& viewport, bool screenSpace) {
    ScreenMapping m;
    if (screenSpace) return m;
    m.scaleX = viewport.width * 0.5;
    m.offsetX = viewport.x + viewport.width * 0.5;
    // Clip-space y points up, screen rows down.
    m.scaleY = -viewport.height * 0.5;
    m.offsetY = viewport.y + viewport.height * 0.5;
    m.scaleZ = static_cast<double>(viewport.maxZ) - viewport.minZ;
    m.offsetZ = viewport.minZ;
    return m;
}

void addDepthBias(const PixelState& state, Plane& z) {
    if (state.depthBias == 0.0f && state.slopeScaleDepthBias == 0.0f) return;
    // The slope is the plane's own, so that every pixel of the triangle moves
    // by the same amount and its depth stays linear on the screen.
    const double slope = std::max(std::fabs(static_cast<double>(z.dx)), std::fabs(static_cast<double>(z.dy)));
    const double bias = static_cast<double>(state.depthBias) + static_cast<double>(state.slopeScaleDepthBias) * slope;
    // The bound keeps the sum within a float's range; a bias of that size
    // clamps every pixel of a depth anywhere near 0 to 1 just the same.
    z.c = static_cast<float>(static_cast<double>(z.c) + std::clamp(bias, -1e30, 1e30));
}

bool setupTriangle(const ScreenVertex& v0, const ScreenVertex& v1, const ScreenVertex& v2, D3DCULL cull,
                   const VaryingLayout& layout, const Scissor& scissor, Triangle& out, std::vector<Plane>& planes) {
    const ScreenVertex* v[3] = {&v0, &v1, &v2};
    std::int64_t fx[3], fy[3];
    for (int i = 0; i < 3; ++i) {
        const ScreenVertex& s = *v[i];
        if (!std::isfinite(s.x) || !std::isfinite(s.y) || !std::isfinite(s.z) || !std::isfinite(s.q) ||
            std::fabs(s.x) > guardBand * 2 || std::fabs(s.y) > guardBand * 2)
            return false;
        // Within twice the guard band: |x| * subPixelScale is far below 2^52.
        fx[i] = roundHalfAway(s.x * subPixelScale);
        fy[i] = roundHalfAway(s.y * subPixelScale);
    }
    // Positive area: clockwise on the screen (rows grow downwards).
    const std::int64_t area = (fx[1] - fx[0]) * (fy[2] - fy[0]) - (fy[1] - fy[0]) * (fx[2] - fx[0]);
    if (area == 0) return false;
    if ((cull == D3DCULL_CCW && area < 0) || (cull == D3DCULL_CW && area > 0)) return false;

    // Edges run around the triangle clockwise so that inside is positive for all three.
    int order[3] = {0, 1, 2};
    if (area < 0) std::swap(order[1], order[2]);
    for (int e = 0; e < 3; ++e) {
        const int a = order[e], b = order[(e + 1) % 3];
        const std::int64_t dx = fx[b] - fx[a], dy = fy[b] - fy[a];
        // Pixel centres sit on integer coordinates: sample (i, j) is (i * 256, j * 256).
        out.edgeA[e] = -dy * subPixelScale;
        out.edgeB[e] = dx * subPixelScale;
        out.edgeC[e] = dy * fx[a] - dx * fy[a];
        // Top-left rule: a centre exactly on an edge belongs to the triangle
        // only when the edge is a top edge (horizontal, interior below) or a
        // left edge (interior to its right).
        const bool topLeft = dy < 0 || (dy == 0 && dx > 0);
        if (!topLeft) out.edgeC[e] -= 1;
    }

    const std::int64_t minFx = std::min({fx[0], fx[1], fx[2]}), maxFx = std::max({fx[0], fx[1], fx[2]});
    const std::int64_t minFy = std::min({fy[0], fy[1], fy[2]}), maxFy = std::max({fy[0], fy[1], fy[2]});
    out.minX = static_cast<int>(std::max<std::int64_t>(ceilPixel(minFx), scissor.minX));
    out.maxX = static_cast<int>(std::min<std::int64_t>(floorPixel(maxFx), scissor.maxX));
    out.minY = static_cast<int>(std::max<std::int64_t>(ceilPixel(minFy), scissor.minY));
    out.maxY = static_cast<int>(std::min<std::int64_t>(floorPixel(maxFy), scissor.maxY));
    if (out.minX > out.maxX || out.minY > out.maxY) return false;

    // Planes come from the snapped positions, the ones coverage is decided on.
    PlaneSolver solver;
    solver.x0 = static_cast<double>(fx[0]) / subPixelScale;
    solver.y0 = static_cast<double>(fy[0]) / subPixelScale;
    solver.x10 = static_cast<double>(fx[1] - fx[0]) / subPixelScale;
    solver.y10 = static_cast<double>(fy[1] - fy[0]) / subPixelScale;
    solver.x20 = static_cast<double>(fx[2] - fx[0]) / subPixelScale;
    solver.y20 = static_cast<double>(fy[2] - fy[0]) / subPixelScale;
    solver.det = static_cast<double>(area) / (static_cast<double>(subPixelScale) * subPixelScale);

    // Depth is linear on the screen; everything else is linear in clip space,
    // so it is interpolated as value/w next to 1/w.
    out.z = solver.solve(v0.z, v1.z, v2.z);
    out.counterClockwise = area < 0;
    out.q = solver.solve(v0.q, v1.q, v2.q);
    const std::size_t first = planes.size();
    out.planeOffset = static_cast<std::uint32_t>(first);
    // Grown once for the triangle, the planes written in place.
    planes.resize(first + static_cast<std::size_t>(layout.floats));
    Plane* plane = planes.data() + first;
    for (std::size_t k = 0; k < layout.varyings.size(); ++k) {
        const int offset = layout.offsets[k];
        const int components = layout.varyings[k].components;
        const float *a0 = v0.varyings + offset, *a1 = v1.varyings + offset, *a2 = v2.varyings + offset;
        if (layout.varyings[k].flat) {
            for (int c = 0; c < components; ++c) *plane++ = Plane{a0[c], 0.0f, 0.0f};
            continue;
        }
        for (int c = 0; c < components; ++c)
            *plane++ = solver.solve(static_cast<double>(a0[c]) * v0.q, static_cast<double>(a1[c]) * v1.q,
                                    static_cast<double>(a2[c]) * v2.q);
    }
    return true;
}

}  // namespace platform::raster::detail

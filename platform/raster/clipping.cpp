// Clipping in homogeneous space: the near and far planes, w > 0 and a guard
// band far outside the screen. Within the guard band x and y are left to the
// rasteriser's scissor, so almost every triangle, line and point passes
// untouched. Points are kept or dropped whole, by their vertex.
#include "platform/raster/internal/pipeline.h"

#include <algorithm>
#include <cmath>

namespace platform::raster::detail {
namespace {

constexpr int planeCount = 7;
// Vertices closer than this to the eye plane are clipped away so that 1/w stays finite.
constexpr double minW = 1e-7;

// Signed distances of a vertex to the planes; inside where >= 0.
void distances(const float* v, const ScreenMapping& m, double d[planeCount]) {
    const double x = v[0], y = v[1], z = v[2], w = v[3];
    d[0] = w - minW;
    d[1] = z;
    d[2] = w - z;
    d[3] = (guardBand - m.offsetX) * w - m.scaleX * x;
    d[4] = (guardBand + m.offsetX) * w + m.scaleX * x;
    d[5] = (guardBand - m.offsetY) * w - m.scaleY * y;
    d[6] = (guardBand + m.offsetY) * w + m.scaleY * y;
}

unsigned outcode(const float* v, const ScreenMapping& m) {
    double d[planeCount];
    distances(v, m, d);
    unsigned code = 0;
    for (int p = 0; p < planeCount; ++p)
        // NaN distances count as outside every plane.
        if (!(d[p] >= 0.0)) code |= 1u << p;
    return code;
}

double distance(const float* v, const ScreenMapping& m, int plane) {
    double d[planeCount];
    distances(v, m, d);
    return d[plane];
}

// Each plane adds at most one vertex to a convex polygon.
std::size_t polygonCapacity(int stride) {
    return static_cast<std::size_t>(3 + planeCount) * static_cast<std::size_t>(stride);
}

}  // namespace

void reserveClipPolygon(ClipPolygon& polygon, int stride) { polygon.data.reserve(polygonCapacity(stride)); }

ClipResult clipTriangle(const float* a, const float* b, const float* c, int stride, const ScreenMapping& mapping,
                        ClipPolygon& out, ClipPolygon& scratch) {
    const unsigned ca = outcode(a, mapping), cb = outcode(b, mapping), cc = outcode(c, mapping);
    if ((ca | cb | cc) == 0) return ClipResult::Inside;
    if ((ca & cb & cc) != 0) return ClipResult::Outside;

    const std::size_t capacity = polygonCapacity(stride);
    out.stride = scratch.stride = stride;
    out.data.resize(capacity);
    scratch.data.resize(capacity);
    std::copy_n(a, stride, out.vertex(0));
    std::copy_n(b, stride, out.vertex(1));
    std::copy_n(c, stride, out.vertex(2));
    out.count = 3;

    const unsigned planes = ca | cb | cc;
    ClipPolygon* from = &out;
    ClipPolygon* to = &scratch;
    for (int p = 0; p < planeCount; ++p) {
        if (!(planes & (1u << p))) continue;
        to->count = 0;
        for (int i = 0; i < from->count; ++i) {
            const float* s = from->vertex(i);
            const float* e = from->vertex((i + 1) % from->count);
            const double ds = distance(s, mapping, p);
            const double de = distance(e, mapping, p);
            const bool sIn = ds >= 0.0, eIn = de >= 0.0;
            if (sIn) std::copy_n(s, stride, to->vertex(to->count++));
            if (sIn != eIn) {
                // The crossing is computed from the inside end so that a shared
                // edge clips to the same point in both of its triangles.
                const float* inside = sIn ? s : e;
                const float* outside = sIn ? e : s;
                const double di = sIn ? ds : de, dout = sIn ? de : ds;
                const double t = di / (di - dout);
                float* v = to->vertex(to->count++);
                for (int k = 0; k < stride; ++k)
                    v[k] = static_cast<float>(inside[k] + t * (static_cast<double>(outside[k]) - inside[k]));
            }
        }
        std::swap(from, to);
        if (from->count < 3) {
            out.count = 0;
            return ClipResult::Outside;
        }
    }
    if (from != &out) {
        std::copy_n(from->data.data(), static_cast<std::size_t>(from->count) * stride, out.data.data());
        out.count = from->count;
    }
    return ClipResult::Clipped;
}

bool insideClipVolume(const float* v, const ScreenMapping& mapping) { return outcode(v, mapping) == 0; }

ClipResult clipLine(const float* a, const float* b, int stride, const ScreenMapping& mapping, std::vector<float>& out) {
    const unsigned ca = outcode(a, mapping), cb = outcode(b, mapping);
    if ((ca | cb) == 0) return ClipResult::Inside;
    if ((ca & cb) != 0) return ClipResult::Outside;
    double da[planeCount], db[planeCount];
    distances(a, mapping, da);
    distances(b, mapping, db);
    // The part of the segment a + t (b - a) inside every plane.
    double enter = 0.0, leave = 1.0;
    for (int p = 0; p < planeCount; ++p) {
        if (!((ca | cb) & (1u << p))) continue;
        if (std::isnan(da[p]) || std::isnan(db[p])) return ClipResult::Outside;
        const double t = da[p] / (da[p] - db[p]);
        if (da[p] < 0.0)
            enter = std::max(enter, t);
        else
            leave = std::min(leave, t);
    }
    if (!(enter < leave)) return ClipResult::Outside;
    out.resize(2 * static_cast<std::size_t>(stride));
    for (int k = 0; k < stride; ++k) {
        const double from = a[k], step = static_cast<double>(b[k]) - a[k];
        out[static_cast<std::size_t>(k)] = static_cast<float>(from + enter * step);
        out[static_cast<std::size_t>(stride + k)] = static_cast<float>(from + leave * step);
    }
    return ClipResult::Clipped;
}

}  // namespace platform::raster::detail

// Setup of a draw's unfilled primitives: point lists, line lists and strips,
// and triangles drawn by their edges or corners under the fill mode, which
// are clipped and culled first as filled triangles are.
#include "platform/raster/internal/pipeline.h"

#include <algorithm>
#include <cmath>

namespace platform::raster::detail {
namespace {

// The varyings a corner's flat ones take from the primitive's first corner
// (`flat`), the others its own, in `scratch`.
const float* mixedVaryings(const VaryingLayout& layout, const float* own, const float* flat,
                           std::vector<float>& scratch) {
    // Holds for a triangle's first corner and for a point list's points, whose values are returned
    // in place. Any other result points into `scratch` and lasts only until the next call with the
    // same one.
    if (own == flat) return own;
    scratch.assign(own, own + layout.floats);
    for (std::size_t k = 0; k < layout.varyings.size(); ++k)
        if (layout.varyings[k].flat)
            std::copy_n(flat + layout.offsets[k], layout.varyings[k].components, scratch.begin() + layout.offsets[k]);
    return scratch.data();
}

// Positive areas are clockwise on the screen, negative ones counter-clockwise. An area of 0 is
// dropped under every cull mode, so snappedArea can return 0 to reject a triangle.
bool culled(std::int64_t area, D3DCULL cull) {
    return area == 0 || (cull == D3DCULL_CCW && area < 0) || (cull == D3DCULL_CW && area > 0);
}

}  // namespace

// Twice the signed area in squared sub-pixel units: with S for subPixelScale, corners (0, 0), (2,
// 0), (0, 2) give 2S * 2S - 0 = 4S², positive.
std::int64_t snappedArea(const ScreenVertex& v0, const ScreenVertex& v1, const ScreenVertex& v2) {
    std::int64_t fx[3], fy[3];
    const ScreenVertex* v[3] = {&v0, &v1, &v2};
    for (int i = 0; i < 3; ++i) {
        // Has to come before llround, whose result is unspecified for a NaN or a value too large
        // for its type.
        if (!std::isfinite(v[i]->x) || !std::isfinite(v[i]->y) || std::fabs(v[i]->x) > guardBand * 2 ||
            std::fabs(v[i]->y) > guardBand * 2)
            return 0;
        fx[i] = std::llround(v[i]->x * subPixelScale);
        fy[i] = std::llround(v[i]->y * subPixelScale);
    }
    return (fx[1] - fx[0]) * (fy[2] - fy[0]) - (fy[1] - fy[0]) * (fx[2] - fx[0]);
}

// Only decides whether the triangle is drawn and which way it faces. The callers go on with the
// original corners, so the cuts in `polygon` never become edges or points. `counterClockwise` is
// not written when the triangle lies outside.
bool triangleDrawn(const float* a, const float* b, const float* c, const PrimitiveSource& source, ClipPolygon& polygon,
                   ClipPolygon& scratch, bool& counterClockwise) {
    const ScreenMapping& m = source.mapping;
    const int stride = source.vertices->stride;
    std::int64_t area = 0;
    switch (clipTriangle(a, b, c, stride, m, polygon, scratch)) {
    case ClipResult::Outside: return false;
    case ClipResult::Inside: area = snappedArea(toScreen(m, a), toScreen(m, b), toScreen(m, c)); break;
    case ClipResult::Clipped:
        // The part left faces the way the triangle does; its fan's areas add up.
        for (int k = 1; k + 1 < polygon.count; ++k)
            area += snappedArea(toScreen(m, polygon.vertex(0)), toScreen(m, polygon.vertex(k)),
                                toScreen(m, polygon.vertex(k + 1)));
        break;
    }
    counterClockwise = area < 0;
    return !culled(area, source.state->cullMode);
}

// Appends to `out` and `planes`, keeping what they hold. `cornersPer` must be 2 or 3 here, as
// anything but 2 is read as triangles.
void setupLines(const PrimitiveSource& source, std::vector<Line>& out, std::vector<Plane>& planes) {
    const ProcessedVertices& vertices = *source.vertices;
    const ScreenMapping& m = source.mapping;
    // Shared by all lines: the two cut ends lie in it one stride apart, so each line must be set
    // up before the next is clipped.
    std::vector<float> clipped;
    // Lines of their own face the front; a triangle's edges face as it does.
    auto addLine = [&](const float* a, const float* b, const float* flat, bool lastPixel, bool counterClockwise) {
        const float* from = a;
        const float* to = b;
        switch (clipLine(a, b, vertices.stride, m, clipped)) {
        case ClipResult::Outside: return;
        case ClipResult::Inside: break;
        case ClipResult::Clipped:
            from = clipped.data();
            to = clipped.data() + vertices.stride;
            break;
        }
        Line line;
        // `flat` still points at the unclipped first vertex, so cutting a line's start does not
        // change its flat values.
        if (setupLine(toScreen(m, from), toScreen(m, to), flat, *source.layout, source.scissor, lastPixel, line,
                      planes)) {
            line.shading.counterClockwise = counterClockwise;
            addDepthBias(*source.state, line.shading.z);
            out.push_back(line);
        }
    };
    const std::size_t count = source.corners.size() / static_cast<std::size_t>(source.cornersPer);
    // An upper bound, since clipping and culling only remove lines: 10 triangles reserve room for
    // 30.
    const std::size_t most = source.cornersPer == 2 ? count : 3 * count;
    out.reserve(out.size() + most);
    planes.reserve(planes.size() + most * static_cast<std::size_t>(source.layout->floats));
    if (source.cornersPer == 2) {
        // With the state on, a strip of three segments passes false, false, true, while a list
        // passes true for each line.
        const bool lastPixel = source.state->lastPixel;
        for (std::size_t i = 0; i < count; ++i) {
            const float* a = vertices.vertex(source.corners[2 * i]);
            const float* b = vertices.vertex(source.corners[2 * i + 1]);
            // A strip's inner ends are the next segment's starts, lit by it.
            addLine(a, b, a + 4, lastPixel && (!source.strip || i + 1 == count), false);
        }
        return;
    }
    ClipPolygon polygon, scratch;
    for (std::size_t i = 0; i < count; ++i) {
        const float* v[3] = {vertices.vertex(source.corners[3 * i]), vertices.vertex(source.corners[3 * i + 1]),
                             vertices.vertex(source.corners[3 * i + 2])};
        bool counterClockwise = false;
        // Culling judges the whole triangle before any edge is clipped, so a culled face leaves no
        // outline.
        if (!triangleDrawn(v[0], v[1], v[2], source, polygon, scratch, counterClockwise)) continue;
        // A closed outline: every corner starts an edge, so none needs its end pixel.
        for (int e = 0; e < 3; ++e) addLine(v[e], v[(e + 1) % 3], v[0] + 4, false, counterClockwise);
    }
}

// `sizes` is indexed by vertex number, not by point, and needs an entry for every vertex the
// corners name.
void setupPoints(const PrimitiveSource& source, const VaryingLayout& pointLayout, std::span<const double> sizes,
                 std::vector<Triangle>& out, std::vector<Plane>& planes) {
    const ProcessedVertices& vertices = *source.vertices;
    const ScreenMapping& m = source.mapping;
    std::vector<float> mixed;
    auto addPoint = [&](int corner, const float* flat, bool counterClockwise) {
        const float* v = vertices.vertex(corner);
        // Points are kept or dropped whole by their vertex.
        if (!insideClipVolume(v, m)) return;
        Triangle t;
        // Mixing goes by the source layout's flat flags. `pointLayout` marks nearly everything
        // flat, and using it here would give all three corners the first one's values.
        const float* values = mixedVaryings(*source.layout, v + 4, flat, mixed);
        if (setupPoint(toScreen(m, v), sizes[static_cast<std::size_t>(corner)], values, pointLayout, source.scissor, t,
                       planes)) {
            t.counterClockwise = counterClockwise;
            addDepthBias(*source.state, t.z);
            out.push_back(t);
        }
    };
    out.reserve(out.size() + source.corners.size());
    planes.reserve(planes.size() + source.corners.size() * static_cast<std::size_t>(pointLayout.floats));
    if (source.cornersPer == 1) {
        // Each point is its own first corner, so its varyings are used without a copy.
        for (const int corner : source.corners) addPoint(corner, vertices.vertex(corner) + 4, false);
        return;
    }
    ClipPolygon polygon, scratch;
    const std::size_t count = source.corners.size() / 3;
    for (std::size_t i = 0; i < count; ++i) {
        const int* c = source.corners.data() + 3 * i;
        bool counterClockwise = false;
        // A triangle that is kept may still lose corners: addPoint drops those outside the clip
        // volume, and no point appears where an edge was cut.
        if (!triangleDrawn(vertices.vertex(c[0]), vertices.vertex(c[1]), vertices.vertex(c[2]), source, polygon,
                           scratch, counterClockwise))
            continue;
        for (int k = 0; k < 3; ++k) addPoint(c[k], vertices.vertex(c[0]) + 4, counterClockwise);
    }
}

VaryingLayout pointLayoutFor(const VaryingLayout& layout, bool sprite) {
    VaryingLayout points = layout;
    // Replaces the flag rather than adding to it: with `sprite` on, even a flat TEXCOORD varies
    // across the point. Offsets and sizes stay as copied, so values mixed by the source layout can
    // be read by this one.
    for (Varying& v : points.varyings) v.flat = !(sprite && v.semantic.name == "TEXCOORD");
    return points;
}

}  // namespace platform::raster::detail

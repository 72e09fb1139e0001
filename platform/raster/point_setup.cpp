// Point setup: a point's size in pixels from its vertex or the render
// state, and the square it covers, set up as a triangle whose edges take
// everything so that the triangle rasteriser walks it by its bounds.
#include "platform/raster/internal/pipeline.h"

#include <algorithm>
#include <cmath>

namespace platform::raster::detail {
namespace {

std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
std::int64_t ceilDiv(std::int64_t a, std::int64_t b) { return -floorDiv(-a, b); }

// Within [low, high], NaN taken as low.
double clampSize(double value, double low, double high) {
    if (!(value >= low)) return low;
    return value > high ? high : value;
}

}  // namespace

double pointSize(const PointState& state, double given, double eyeDistance, int viewportHeight) {
    const double high = clampSize(state.maxSize, 0.0, maxPointSize);
    const double low = clampSize(state.minSize, 0.0, high);
    double size = given;
    if (state.scale && eyeDistance >= 0.0) {
        const double d = eyeDistance;
        const double falloff = static_cast<double>(state.scaleA) + state.scaleB * d + state.scaleC * d * d;
        // A falloff of zero or less leaves no finite size: the largest is drawn.
        size = falloff > 0.0 ? viewportHeight * given * std::sqrt(1.0 / falloff) : high;
    }
    return clampSize(size, low, high);
}

void pointSizes(const VertexState& vs, const PixelState& ps, const ProcessedVertices& vertices,
                std::span<const int> numbers, int sizeOffset, std::vector<double>& out) {
    out.resize(numbers.size());
    const VertexElement* position = nullptr;
    if (ps.points.scale && !vs.vertexProgram && !vertices.screenSpace)
        for (const VertexElement& e : vs.elements)
            if (e.usage == D3DDECLUSAGE_POSITION && e.usageIndex == 0) position = &e;
    // Row vectors: the eye sees p * world * view.
    double worldView[4][4];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k) sum += static_cast<double>(vs.world.m[r][k]) * vs.view.m[k][c];
            worldView[r][c] = sum;
        }
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        const double given = sizeOffset >= 0 ? vertices.vertex(static_cast<int>(i))[4 + sizeOffset] : ps.points.size;
        double distance = -1.0;
        if (position) {
            // Vertex processing has checked that every vertex lies inside its streams.
            const StreamSource& stream = vs.streams[static_cast<std::size_t>(position->stream)];
            float p[4];
            fetchElement(position->type,
                         stream.data + static_cast<std::size_t>(numbers[i]) * static_cast<std::size_t>(stream.stride) +
                             static_cast<std::size_t>(position->offset),
                         p);
            double eye[3];
            for (int c = 0; c < 3; ++c)
                eye[c] =
                    p[0] * worldView[0][c] + p[1] * worldView[1][c] + p[2] * worldView[2][c] + p[3] * worldView[3][c];
            distance = std::sqrt(eye[0] * eye[0] + eye[1] * eye[1] + eye[2] * eye[2]);
        }
        out[i] = pointSize(ps.points, given, distance, ps.viewport.height);
    }
}

bool setupPoint(const ScreenVertex& v, double size, const float* flat, const VaryingLayout& layout,
                const Scissor& scissor, Triangle& out, std::vector<Plane>& planes) {
    if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z) || !std::isfinite(v.q) || !(v.q > 0.0) ||
        !std::isfinite(size) || std::fabs(v.x) > guardBand * 2 || std::fabs(v.y) > guardBand * 2)
        return false;
    const std::int64_t cx = std::llround(v.x * subPixelScale), cy = std::llround(v.y * subPixelScale);
    const std::int64_t side = std::llround(size * subPixelScale);
    if (side <= 0) return false;
    // The square's edges on a grid of half sub-pixels: centre -+ side / 2. A
    // pixel centre on its left or top edge is inside, on its right or bottom
    // edge outside (the top-left rule).
    const std::int64_t left = 2 * cx - side, right = 2 * cx + side, top = 2 * cy - side, bottom = 2 * cy + side;
    const std::int64_t unit = 2 * subPixelScale;
    out.minX = static_cast<int>(std::max<std::int64_t>(ceilDiv(left, unit), scissor.minX));
    out.maxX = static_cast<int>(std::min<std::int64_t>(ceilDiv(right, unit) - 1, scissor.maxX));
    out.minY = static_cast<int>(std::max<std::int64_t>(ceilDiv(top, unit), scissor.minY));
    out.maxY = static_cast<int>(std::min<std::int64_t>(ceilDiv(bottom, unit) - 1, scissor.maxY));
    if (out.minX > out.maxX || out.minY > out.maxY) return false;
    for (int e = 0; e < 3; ++e) out.edgeA[e] = out.edgeB[e] = out.edgeC[e] = 0;

    // Everything is constant over the point but the sprite coordinates,
    // which are linear on the screen: their planes are of value/w, as the
    // pixel stage divides by the point's constant 1/w (which fog reads too).
    out.z = Plane{static_cast<float>(v.z), 0.0f, 0.0f};
    out.q = Plane{static_cast<float>(v.q), 0.0f, 0.0f};
    out.planeOffset = static_cast<std::uint32_t>(planes.size());
    const double q = out.q.c;
    const double step = q * subPixelScale / static_cast<double>(side);
    const Plane u{static_cast<float>(-q * static_cast<double>(left) / (2.0 * side)), static_cast<float>(step), 0.0f};
    const Plane w{static_cast<float>(-q * static_cast<double>(top) / (2.0 * side)), 0.0f, static_cast<float>(step)};
    for (std::size_t k = 0; k < layout.varyings.size(); ++k) {
        const int offset = layout.offsets[k];
        for (int c = 0; c < layout.varyings[k].components; ++c) {
            if (layout.varyings[k].flat)
                planes.push_back(Plane{flat[offset + c], 0.0f, 0.0f});
            else if (c < 2)
                planes.push_back(c == 0 ? u : w);
            else
                planes.push_back(Plane{static_cast<float>(q * v.varyings[offset + c]), 0.0f, 0.0f});
        }
    }
    return true;
}

}  // namespace platform::raster::detail

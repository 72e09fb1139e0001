// Primitive assembly: the vertex numbers of a draw's triangles, from its
// indices (16 or 32 bits) or counted from its first vertex, checked against
// the index data; strips keep their winding.
#include "platform/raster/internal/pipeline.h"

#include <limits>

namespace platform::raster::detail {

// Vertex numbers (relative to the streams) of the draw's triangles, three a
// triangle in the order the primitive type gives them.
bool assembleTriangles(const DrawCall& call, std::vector<int>& corners, std::string* error) {
    corners.clear();
    const long long primitives = call.primitiveCount;
    long long needed = 0;
    switch (call.primitiveType) {
    case D3DPT_TRIANGLELIST: needed = primitives * 3; break;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: needed = primitives + 2; break;
    default: *error = "only triangle lists, strips and fans are drawn"; return false;
    }
    auto vertexOf = [&](long long k, long long& out) {
        long long index = k;
        if (call.indices) {
            const long long at = call.startIndex + k;
            index = call.indices32 ? static_cast<const std::uint32_t*>(call.indices)[at]
                                   : static_cast<const std::uint16_t*>(call.indices)[at];
        }
        out = index + call.baseVertex;
        return out >= 0 && out <= std::numeric_limits<int>::max();
    };
    if (call.indices &&
        (call.startIndex < 0 || static_cast<unsigned long long>(call.startIndex + needed) > call.indexCount)) {
        *error = "the indices run past the end of the index data";
        return false;
    }
    std::vector<int> vertices(static_cast<std::size_t>(needed));
    for (long long k = 0; k < needed; ++k) {
        long long v;
        if (!vertexOf(k, v)) {
            *error = "an index or vertex number is out of range";
            return false;
        }
        vertices[static_cast<std::size_t>(k)] = static_cast<int>(v);
    }
    corners.reserve(static_cast<std::size_t>(primitives) * 3);
    for (long long i = 0; i < primitives; ++i) {
        int a, b, c;
        const auto at = [&](long long k) { return vertices[static_cast<std::size_t>(k)]; };
        if (call.primitiveType == D3DPT_TRIANGLELIST) {
            a = at(3 * i), b = at(3 * i + 1), c = at(3 * i + 2);
        } else if (call.primitiveType == D3DPT_TRIANGLESTRIP) {
            // Every other triangle of a strip turns the other way; swapping
            // its last two keeps the winding and the first vertex.
            a = at(i);
            b = (i & 1) ? at(i + 2) : at(i + 1);
            c = (i & 1) ? at(i + 1) : at(i + 2);
        } else {
            a = at(i + 1), b = at(i + 2), c = at(0);
        }
        corners.push_back(a);
        corners.push_back(b);
        corners.push_back(c);
    }
    return true;
}

}  // namespace platform::raster::detail

// Primitive assembly: the vertex numbers of a draw's points, lines or
// triangles, from its indices (16 or 32 bits) or counted from its first
// vertex, checked against the index data; strips keep their winding.
#include "platform/raster/internal/pipeline.h"

#include <limits>

namespace platform::raster::detail {

int cornersPerPrimitive(D3DPRIMITIVETYPE type) {
    switch (type) {
    case D3DPT_POINTLIST: return 1;
    case D3DPT_LINELIST:
    case D3DPT_LINESTRIP: return 2;
    case D3DPT_TRIANGLELIST:
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return 3;
    default: return 0;
    }
}

// Vertex numbers (relative to the streams) of the draw's primitives, their
// corners in the order the primitive type gives them.
bool assemblePrimitives(const DrawCall& call, std::vector<int>& corners, std::string* error) {
    corners.clear();
    const long long primitives = call.primitiveCount;
    long long needed = 0;
    switch (call.primitiveType) {
    case D3DPT_POINTLIST: needed = primitives; break;
    case D3DPT_LINELIST: needed = primitives * 2; break;
    case D3DPT_LINESTRIP: needed = primitives + 1; break;
    case D3DPT_TRIANGLELIST: needed = primitives * 3; break;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: needed = primitives + 2; break;
    default:
        *error = "primitive type " + std::to_string(static_cast<int>(call.primitiveType)) + " does not exist";
        return false;
    }
    if (primitives == 0) return true;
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
    // A list's corners are its vertices in order, read straight into `corners`;
    // strips and fans go through storage each thread keeps from draw to draw.
    const bool list = call.primitiveType == D3DPT_POINTLIST || call.primitiveType == D3DPT_LINELIST ||
                      call.primitiveType == D3DPT_TRIANGLELIST;
    thread_local std::vector<int> keptVertices;
    std::vector<int>& vertices = list ? corners : keptVertices;
    vertices.resize(static_cast<std::size_t>(needed));
    for (long long k = 0; k < needed; ++k) {
        long long v;
        if (!vertexOf(k, v)) {
            corners.clear();
            *error = "an index or vertex number is out of range";
            return false;
        }
        vertices[static_cast<std::size_t>(k)] = static_cast<int>(v);
    }
    if (list) return true;
    const auto at = [&](long long k) { return vertices[static_cast<std::size_t>(k)]; };
    corners.reserve(static_cast<std::size_t>(primitives) * cornersPerPrimitive(call.primitiveType));
    for (long long i = 0; i < primitives; ++i) {
        switch (call.primitiveType) {
        case D3DPT_LINESTRIP:
            corners.push_back(at(i));
            corners.push_back(at(i + 1));
            break;
        case D3DPT_TRIANGLESTRIP:
            // Every other triangle of a strip turns the other way; swapping
            // its last two keeps the winding and the first vertex.
            corners.push_back(at(i));
            corners.push_back((i & 1) ? at(i + 2) : at(i + 1));
            corners.push_back((i & 1) ? at(i + 1) : at(i + 2));
            break;
        default:
            corners.push_back(at(i + 1));
            corners.push_back(at(i + 2));
            corners.push_back(at(0));
            break;
        }
    }
    return true;
}

}  // namespace platform::raster::detail

// Face adjacency of a merged X file mesh: triangles that share an edge by
// vertex position, as the mesh object's adjacency buffer reports them.
#include <algorithm>
#include <bit>
#include <tuple>
#include <unordered_map>

#include "platform/d3dx9/xfile_reader.h"

namespace platform::d3dx9 {

namespace {

struct PositionKey {
    std::uint32_t x, y, z;
    bool operator==(const PositionKey&) const = default;
};

struct PositionHash {
    std::size_t operator()(const PositionKey& k) const {
        return (static_cast<std::size_t>(k.x) * 73856093u) ^ (static_cast<std::size_t>(k.y) * 19349663u) ^
               (static_cast<std::size_t>(k.z) * 83492791u);
    }
};

// Bit patterns compare positions exactly; adding 0 folds -0 into +0.
PositionKey keyOf(const XVector3& p) {
    return {std::bit_cast<std::uint32_t>(p.x + 0.0f), std::bit_cast<std::uint32_t>(p.y + 0.0f),
            std::bit_cast<std::uint32_t>(p.z + 0.0f)};
}

struct Edge {
    std::uint32_t low, high;  // position ids, low < high
    std::uint32_t slot;       // triangle * 3 + edge
};

}  // namespace

std::vector<std::uint32_t> buildAdjacency(const XMeshData& mesh) {
    std::unordered_map<PositionKey, std::uint32_t, PositionHash> ids;
    std::vector<std::uint32_t> positionId(mesh.vertices.size());
    for (std::size_t v = 0; v < mesh.vertices.size(); ++v)
        positionId[v] =
            ids.try_emplace(keyOf(mesh.vertices[v].position), static_cast<std::uint32_t>(ids.size())).first->second;

    std::vector<Edge> edges;
    edges.reserve(mesh.triangles.size() * 3);
    for (std::size_t t = 0; t < mesh.triangles.size(); ++t) {
        for (std::uint32_t e = 0; e < 3; ++e) {
            std::uint32_t a = mesh.triangles[t].vertices[e];
            std::uint32_t b = mesh.triangles[t].vertices[(e + 1) % 3];
            if (a >= positionId.size() || b >= positionId.size()) continue;
            a = positionId[a];
            b = positionId[b];
            if (a == b) continue;  // a collapsed edge borders nothing
            edges.push_back({std::min(a, b), std::max(a, b), static_cast<std::uint32_t>(t * 3 + e)});
        }
    }
    std::sort(edges.begin(), edges.end(), [](const Edge& l, const Edge& r) {
        return std::tie(l.low, l.high, l.slot) < std::tie(r.low, r.high, r.slot);
    });

    // Faces on one edge pair up in face order; beyond two, a non-manifold
    // edge's later faces pair among themselves.
    std::vector<std::uint32_t> adjacency(mesh.triangles.size() * 3, kNoNeighbour);
    for (std::size_t i = 0; i < edges.size();) {
        std::size_t end = i;
        while (end < edges.size() && edges[end].low == edges[i].low && edges[end].high == edges[i].high) ++end;
        std::size_t open = end;  // an unpaired edge of the group, if any
        for (std::size_t j = i; j < end; ++j) {
            if (open == end) {
                open = j;
            } else if (edges[open].slot / 3 != edges[j].slot / 3) {
                adjacency[edges[open].slot] = edges[j].slot / 3;
                adjacency[edges[j].slot] = edges[open].slot / 3;
                open = end;
            }
        }
        i = end;
    }
    return adjacency;
}

}  // namespace platform::d3dx9

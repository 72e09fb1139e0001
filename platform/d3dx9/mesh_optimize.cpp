// Optimisation plans: attribute sort, vertex-cache order through
// meshoptimizer, compaction and vertex fetch order.
#include "platform/d3dx9/mesh_optimize.h"

#include <meshoptimizer.h>

#include <algorithm>
#include <array>
#include <map>
#include <numeric>

namespace platform::d3dx9 {
namespace {

constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// A face's vertices rotated so the smallest comes first: the same triangle
// with the same winding gives the same key whichever corner a reorderer
// starts it at.
std::array<std::uint32_t, 3> canonicalFace(const std::uint32_t* v) {
    std::size_t first = 0;
    if (v[1] < v[first]) first = 1;
    if (v[2] < v[first]) first = 2;
    return {v[first], v[(first + 1) % 3], v[(first + 2) % 3]};
}

// Reorders faces [begin, end) of `order` (old face numbers) for the vertex
// cache. meshoptimizer hands back an index list; each of its triangles is
// matched to the old face it came from, so the face remap stays exact even
// with repeated triangles.
void cacheOrder(std::span<const std::uint32_t> indices, std::uint32_t vertexCount, bool strip,
                std::vector<std::uint32_t>& order, std::size_t begin, std::size_t end) {
    const std::size_t faces = end - begin;
    if (faces < 2) return;
    std::vector<std::uint32_t> in(faces * 3), out(faces * 3);
    for (std::size_t f = 0; f < faces; ++f)
        for (int k = 0; k < 3; ++k) in[f * 3 + k] = indices[order[begin + f] * 3 + k];
    if (strip)
        meshopt_optimizeVertexCacheStrip(out.data(), in.data(), in.size(), vertexCount);
    else
        meshopt_optimizeVertexCache(out.data(), in.data(), in.size(), vertexCount);

    std::map<std::array<std::uint32_t, 3>, std::vector<std::uint32_t>> byFace;
    for (std::size_t f = faces; f-- > 0;) byFace[canonicalFace(&in[f * 3])].push_back(order[begin + f]);
    std::vector<std::uint32_t> reordered;
    reordered.reserve(faces);
    for (std::size_t f = 0; f < faces; ++f) {
        auto it = byFace.find(canonicalFace(&out[f * 3]));
        if (it == byFace.end() || it->second.empty()) return;  // not a reordering: keep the faces as they are
        reordered.push_back(it->second.back());
        it->second.pop_back();
    }
    std::copy(reordered.begin(), reordered.end(), order.begin() + static_cast<std::ptrdiff_t>(begin));
}

}  // namespace

std::vector<D3DXATTRIBUTERANGE> buildAttributeTable(std::span<const std::uint32_t> indices,
                                                    std::span<const DWORD> attributes) {
    std::vector<D3DXATTRIBUTERANGE> table;
    for (std::size_t f = 0; f < attributes.size(); ++f) {
        if (table.empty() || table.back().AttribId != attributes[f]) {
            D3DXATTRIBUTERANGE range{};
            range.AttribId = attributes[f];
            range.FaceStart = static_cast<DWORD>(f);
            range.VertexStart = kNone;
            table.push_back(range);
        }
        D3DXATTRIBUTERANGE& range = table.back();
        ++range.FaceCount;
        // VertexCount holds the highest index + 1 until the end.
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t v = indices[f * 3 + k];
            range.VertexStart = std::min<DWORD>(range.VertexStart, v);
            range.VertexCount = std::max<DWORD>(range.VertexCount, v + 1);
        }
    }
    for (D3DXATTRIBUTERANGE& range : table) range.VertexCount -= range.VertexStart;
    return table;
}

MeshPlan planOptimization(std::span<const std::uint32_t> indices, std::span<const DWORD> attributes,
                          std::uint32_t vertexCount, DWORD flags) {
    const std::size_t faceCount = attributes.size();
    const bool cache = (flags & (D3DXMESHOPT_VERTEXCACHE | D3DXMESHOPT_STRIPREORDER)) != 0;
    const bool sort = cache || (flags & D3DXMESHOPT_ATTRSORT) != 0;
    const bool compact = (flags & D3DXMESHOPT_COMPACT) != 0 && (flags & D3DXMESHOPT_IGNOREVERTS) == 0;

    MeshPlan plan;
    plan.faceRemap.resize(faceCount);
    std::iota(plan.faceRemap.begin(), plan.faceRemap.end(), 0u);
    if (sort) {
        std::stable_sort(plan.faceRemap.begin(), plan.faceRemap.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return attributes[a] < attributes[b]; });
    }
    if (cache) {
        const bool strip = (flags & D3DXMESHOPT_VERTEXCACHE) == 0;
        for (std::size_t begin = 0; begin < faceCount;) {
            std::size_t end = begin;
            while (end < faceCount && attributes[plan.faceRemap[end]] == attributes[plan.faceRemap[begin]]) ++end;
            cacheOrder(indices, vertexCount, strip, plan.faceRemap, begin, end);
            begin = end;
        }
    }

    // Old vertex → new vertex, kNone for a vertex no face uses once compacted.
    std::vector<std::uint32_t> newVertex(vertexCount, kNone);
    if (!compact) {
        std::iota(newVertex.begin(), newVertex.end(), 0u);
        plan.vertexRemap = newVertex;
    } else if (sort) {
        // Fetch order: vertices numbered as the reordered faces first use them.
        for (std::uint32_t face : plan.faceRemap)
            for (int k = 0; k < 3; ++k) {
                const std::uint32_t v = indices[face * 3 + k];
                if (newVertex[v] == kNone) {
                    newVertex[v] = static_cast<std::uint32_t>(plan.vertexRemap.size());
                    plan.vertexRemap.push_back(v);
                }
            }
    } else {
        std::vector<bool> used(vertexCount, false);
        for (std::uint32_t index : indices) used[index] = true;
        for (std::uint32_t v = 0; v < vertexCount; ++v)
            if (used[v]) {
                newVertex[v] = static_cast<std::uint32_t>(plan.vertexRemap.size());
                plan.vertexRemap.push_back(v);
            }
    }

    plan.indices.resize(faceCount * 3);
    plan.attributes.resize(faceCount);
    for (std::size_t f = 0; f < faceCount; ++f) {
        const std::uint32_t old = plan.faceRemap[f];
        plan.attributes[f] = attributes[old];
        for (int k = 0; k < 3; ++k) plan.indices[f * 3 + k] = newVertex[indices[old * 3 + k]];
    }
    if (sort) plan.attributeTable = buildAttributeTable(plan.indices, plan.attributes);
    return plan;
}

std::vector<std::uint32_t> remapAdjacency(std::span<const std::uint32_t> adjacency,
                                          std::span<const std::uint32_t> faceRemap) {
    std::vector<std::uint32_t> newFace(faceRemap.size(), kNone);
    for (std::size_t f = 0; f < faceRemap.size(); ++f) newFace[faceRemap[f]] = static_cast<std::uint32_t>(f);
    std::vector<std::uint32_t> out(faceRemap.size() * 3, kNone);
    for (std::size_t f = 0; f < faceRemap.size(); ++f)
        for (int e = 0; e < 3; ++e) {
            const std::uint32_t neighbour = adjacency[faceRemap[f] * 3 + e];
            out[f * 3 + e] = neighbour < newFace.size() ? newFace[neighbour] : kNone;
        }
    return out;
}

}  // namespace platform::d3dx9

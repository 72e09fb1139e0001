// The mesh object's optimisation plan, on plain index and attribute arrays:
// which face goes where (attribute sort, vertex-cache order) and which vertex
// goes where (compaction, fetch order). The mesh object applies the plan to
// its buffers; nothing here knows about devices.
#pragma once

#include <d3dx9mesh.h>

#include <cstdint>
#include <span>
#include <vector>

namespace platform::d3dx9 {

struct MeshPlan {
    std::vector<std::uint32_t> faceRemap;            // new face → old face
    std::vector<std::uint32_t> vertexRemap;          // new vertex → old vertex
    std::vector<std::uint32_t> indices;              // three per new face, in new vertex numbers
    std::vector<DWORD> attributes;                   // one per new face
    std::vector<D3DXATTRIBUTERANGE> attributeTable;  // filled when the faces were sorted
};

// Plans D3DXMESHOPT_* `flags` for a mesh of `vertexCount` vertices; every
// index must be below it. Vertex-cache order implies the attribute sort,
// since it works within each attribute's faces. Faces keep their own vertex
// order, so a face's edges stay where they were.
MeshPlan planOptimization(std::span<const std::uint32_t> indices, std::span<const DWORD> attributes,
                          std::uint32_t vertexCount, DWORD flags);

// One range per attribute present, in attribute order, for faces already
// sorted by attribute.
std::vector<D3DXATTRIBUTERANGE> buildAttributeTable(std::span<const std::uint32_t> indices,
                                                    std::span<const DWORD> attributes);

// Adjacency (three neighbours per face, 0xFFFFFFFF for none) of the faces in
// their new order, from the old adjacency and new face → old face.
std::vector<std::uint32_t> remapAdjacency(std::span<const std::uint32_t> adjacency,
                                          std::span<const std::uint32_t> faceRemap);

}  // namespace platform::d3dx9

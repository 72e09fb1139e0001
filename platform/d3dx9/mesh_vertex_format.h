// Flexible vertex formats as the mesh object sees them: the byte layout an
// FVF code implies, its vertex declaration, and copying vertices from one
// layout to another (shared components copied, new ones zeroed).
#pragma once

#include <d3d9.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace platform::d3dx9 {

struct VertexElement {
    BYTE type = D3DDECLTYPE_FLOAT3;  // D3DDECLTYPE_*
    BYTE usage = D3DDECLUSAGE_POSITION;
    BYTE usageIndex = 0;
    std::uint32_t offset = 0;
    std::uint32_t size = 0;  // bytes
};

struct VertexLayout {
    DWORD fvf = 0;
    std::uint32_t stride = 0;
    std::vector<VertexElement> elements;  // in memory order

    const VertexElement* find(BYTE usage, BYTE usageIndex) const;
};

// The layout of `fvf`, or nothing when the code is not a vertex format the
// mesh object can hold (no position, unknown bits, more than eight texture
// coordinate sets).
std::optional<VertexLayout> layoutFromFvf(DWORD fvf);

// Fills `out` with the layout's elements followed by the end marker.
void declarationFromLayout(const VertexLayout& layout, D3DVERTEXELEMENT9 out[MAXD3DDECLLENGTH]);

// Copies `count` vertices from `src` (layout `from`) into `dst` (layout `to`).
// Components both layouts have are copied, float vectors of different widths
// up to the shorter one; everything else in `dst` is zero.
void convertVertices(const VertexLayout& from, const std::byte* src, const VertexLayout& to, std::byte* dst,
                     std::size_t count);

}  // namespace platform::d3dx9

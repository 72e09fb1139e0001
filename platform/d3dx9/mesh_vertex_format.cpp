// Flexible vertex formats: layout, declaration and conversion between layouts.
#include "platform/d3dx9/mesh_vertex_format.h"

#include <algorithm>
#include <cstring>

namespace platform::d3dx9 {
namespace {

// Flags that say the last blend "weight" of an XYZBn position holds indices.
constexpr DWORD kLastBetaUbyte4 = 0x1000;
// With this bit set the indices are stored as a D3DCOLOR instead of a UBYTE4; a code that sets
// both bits is refused by layoutFromFvf.
constexpr DWORD kLastBetaColor = 0x8000;

// Bytes of each declaration type a vertex format uses: FLOAT1 to FLOAT4,
// D3DCOLOR and UBYTE4, in their enumeration order.
constexpr std::uint32_t kTypeSizes[] = {4, 8, 12, 16, 4, 4};

// The type indexes the table directly, so it must not lie beyond UBYTE4, the last entry.
std::uint32_t typeSize(BYTE type) { return kTypeSizes[type]; }

// Relies on FLOAT1 to FLOAT4 being the first four values of the enumeration.
bool isFloatType(BYTE type) { return type <= D3DDECLTYPE_FLOAT4; }

// The FVF's texture coordinate size codes, two bits per set from bit 16.
constexpr BYTE kTexCoordTypes[4] = {D3DDECLTYPE_FLOAT2, D3DDECLTYPE_FLOAT3, D3DDECLTYPE_FLOAT4, D3DDECLTYPE_FLOAT1};

}  // namespace

// The pointer leads into `elements`, so it is good only until that vector changes.
const VertexElement* VertexLayout::find(BYTE usage, BYTE usageIndex) const {
    for (const VertexElement& e : elements)
        if (e.usage == usage && e.usageIndex == usageIndex) return &e;
    return nullptr;
}

std::optional<VertexLayout> layoutFromFvf(DWORD fvf) {
    VertexLayout layout;
    layout.fvf = fvf;
    // Each element starts at the stride reached so far, so the order of the add calls is the
    // memory order and nothing is padded: a FLOAT3 position and a FLOAT3 normal put the normal at
    // offset 12 and end with a stride of 24.
    auto add = [&](BYTE type, BYTE usage, BYTE usageIndex) {
        VertexElement e;
        e.type = type;
        e.usage = usage;
        e.usageIndex = usageIndex;
        e.offset = layout.stride;
        e.size = typeSize(type);
        layout.stride += e.size;
        layout.elements.push_back(e);
    };

    const DWORD texCount = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    if (texCount > 8) return std::nullopt;
    DWORD known = D3DFVF_POSITION_MASK | kLastBetaUbyte4 | kLastBetaColor | D3DFVF_NORMAL | D3DFVF_PSIZE |
                  D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEXCOUNT_MASK;
    // Only the size codes of sets in use count as known: with two sets, bits 16 to 19 are
    // accepted, and a size code for a third set makes the format refused.
    for (DWORD i = 0; i < texCount; ++i) known |= 3u << (16 + 2 * i);
    if ((fvf & ~known) != 0) return std::nullopt;

    const DWORD position = fvf & D3DFVF_POSITION_MASK;
    const DWORD lastBeta = fvf & (kLastBetaUbyte4 | kLastBetaColor);
    if (lastBeta == (kLastBetaUbyte4 | kLastBetaColor)) return std::nullopt;
    if (position == D3DFVF_XYZ) {
        add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0);
    } else if (position == D3DFVF_XYZRHW) {
        add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITIONT, 0);
    } else if (position == D3DFVF_XYZW) {
        add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITION, 0);
    } else if (position >= D3DFVF_XYZB1 && position <= D3DFVF_XYZB5) {
        // The XYZBn codes rise in steps of two from XYZRHW, which is 4, so XYZB3 (10) gives (10 -
        // 4) / 2 = 3 betas.
        const DWORD betas = (position - D3DFVF_XYZRHW) / 2;
        const DWORD weights = lastBeta != 0 ? betas - 1 : betas;
        // XYZB5 passes only with a last-beta flag, as four weights and the indices; five weights
        // would not fit a FLOAT4.
        if (weights > 4) return std::nullopt;
        add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0);
        // Counts up from FLOAT1, so three weights become a FLOAT3. XYZB1 with a flag has no
        // weights and gets indices alone.
        if (weights > 0) add(static_cast<BYTE>(D3DDECLTYPE_FLOAT1 + weights - 1), D3DDECLUSAGE_BLENDWEIGHT, 0);
        if (lastBeta != 0)
            add(lastBeta == kLastBetaUbyte4 ? D3DDECLTYPE_UBYTE4 : D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_BLENDINDICES, 0);
    } else {
        return std::nullopt;
    }
    if (lastBeta != 0 && !(position >= D3DFVF_XYZB1 && position <= D3DFVF_XYZB5)) return std::nullopt;

    if (fvf & D3DFVF_NORMAL) add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0);
    if (fvf & D3DFVF_PSIZE) add(D3DDECLTYPE_FLOAT1, D3DDECLUSAGE_PSIZE, 0);
    if (fvf & D3DFVF_DIFFUSE) add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0);
    if (fvf & D3DFVF_SPECULAR) add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 1);
    for (DWORD i = 0; i < texCount; ++i)
        add(kTexCoordTypes[(fvf >> (16 + 2 * i)) & 3], D3DDECLUSAGE_TEXCOORD, static_cast<BYTE>(i));
    return layout;
}

// `out` needs room for one entry more than the layout has. A layout from layoutFromFvf has at most
// 15 elements, so 16 entries with the end marker.
void declarationFromLayout(const VertexLayout& layout, D3DVERTEXELEMENT9 out[MAXD3DDECLLENGTH]) {
    std::size_t n = 0;
    for (const VertexElement& e : layout.elements) {
        out[n++] =
            D3DVERTEXELEMENT9{0, static_cast<WORD>(e.offset), e.type, D3DDECLMETHOD_DEFAULT, e.usage, e.usageIndex};
    }
    out[n] = D3DVERTEXELEMENT9 D3DDECL_END();
}

void convertVertices(const VertexLayout& from, const std::byte* src, const VertexLayout& to, std::byte* dst,
                     std::size_t count) {
    // Clearing first is what zeroes components `from` lacks; it also means `src` and `dst` must
    // not overlap.
    std::memset(dst, 0, count * to.stride);
    for (const VertexElement& d : to.elements) {
        const VertexElement* s = from.find(d.usage, d.usageIndex);
        if (s == nullptr) continue;
        // FLOAT3 to FLOAT2 copies 8 bytes, and FLOAT2 to FLOAT3 copies 8 and leaves the third
        // float zero. Other mismatches, such as D3DCOLOR against UBYTE4, copy nothing.
        std::uint32_t bytes = 0;
        if (s->type == d.type)
            bytes = d.size;
        else if (isFloatType(s->type) && isFloatType(d.type))
            bytes = std::min(s->size, d.size);
        if (bytes == 0) continue;
        for (std::size_t v = 0; v < count; ++v)
            std::memcpy(dst + v * to.stride + d.offset, src + v * from.stride + s->offset, bytes);
    }
}

}  // namespace platform::d3dx9

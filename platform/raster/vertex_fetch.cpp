// Vertex fetch: the layouts FVF codes imply, and reading one element of one
// vertex from its stream as four floats.
#include "platform/raster/internal/pipeline.h"

#include <cmath>
#include <cstring>

namespace platform::raster {
namespace detail {
namespace {

// The index counts values of T, not bytes: load<std::int16_t>(data, 3) reads bytes 6 and 7. The
// copy through memcpy makes a read valid at an address that is not aligned for T, which a stream's
// stride and offset may give.
template <typename T>
T load(const std::byte* data, int index) {
    T value;
    std::memcpy(&value, data + index * static_cast<int>(sizeof(T)), sizeof(T));
    return value;
}

// Splits the half into sign, five exponent bits and ten mantissa bits, then scales the mantissa as
// an integer. For 0xC000 the exponent is 16 and the mantissa 0, so 1024 * 2^-9 = 2, and the sign
// makes it -2. Exponent 0 has no implicit leading bit, hence the separate scale of 2^-24.
float halfToFloat(std::uint16_t h) {
    const int exponent = (h >> 10) & 0x1f;
    const int mantissa = h & 0x3ff;
    float magnitude;
    if (exponent == 0)
        magnitude = std::ldexp(static_cast<float>(mantissa), -24);
    else if (exponent == 31)
        magnitude = mantissa ? NAN : INFINITY;
    else
        magnitude = std::ldexp(static_cast<float>(mantissa | 0x400), exponent - 25);
    // The sign goes on last, so that zero and infinity carry it too: 0x8000 gives -0.
    return (h & 0x8000) ? -magnitude : magnitude;
}

}  // namespace

// The bytes one element takes in its stream. Zero marks a type fetchElement has no case for, and
// the bounds checks rely on that, so a type added to one switch must be added to the other.
int elementSize(D3DDECLTYPE type) {
    switch (type) {
    case D3DDECLTYPE_FLOAT1: return 4;
    case D3DDECLTYPE_FLOAT2: return 8;
    case D3DDECLTYPE_FLOAT3: return 12;
    case D3DDECLTYPE_FLOAT4: return 16;
    case D3DDECLTYPE_D3DCOLOR:
    case D3DDECLTYPE_UBYTE4:
    case D3DDECLTYPE_UBYTE4N:
    case D3DDECLTYPE_SHORT2:
    case D3DDECLTYPE_SHORT2N:
    case D3DDECLTYPE_USHORT2N:
    case D3DDECLTYPE_FLOAT16_2: return 4;
    case D3DDECLTYPE_SHORT4:
    case D3DDECLTYPE_SHORT4N:
    case D3DDECLTYPE_USHORT4N:
    case D3DDECLTYPE_FLOAT16_4: return 8;
    default: return 0;
    }
}

// Reads without a bounds check: the caller must know that elementSize(type) bytes are there.
// Components the type lacks keep the defaults set first, so FLOAT2 yields (x, y, 0, 1), and an
// unknown type yields (0, 0, 0, 1).
void fetchElement(D3DDECLTYPE type, const std::byte* data, float out[4]) {
    out[0] = 0.0f;
    out[1] = 0.0f;
    out[2] = 0.0f;
    out[3] = 1.0f;
    auto bytes = [&](int i) { return static_cast<float>(std::to_integer<std::uint8_t>(data[i])); };
    // Signed normalised values map both -32768 and -32767 to -1.
    auto snorm16 = [](std::int16_t v) { return v <= -32767 ? -1.0f : static_cast<float>(v) / 32767.0f; };
    // The cases run from the widest type down: FLOAT3 enters at z, falls through y and x, and
    // leaves w at 1. The 16-bit types below do the same in pairs.
    switch (type) {
    case D3DDECLTYPE_FLOAT4: out[3] = load<float>(data, 3); [[fallthrough]];
    case D3DDECLTYPE_FLOAT3: out[2] = load<float>(data, 2); [[fallthrough]];
    case D3DDECLTYPE_FLOAT2: out[1] = load<float>(data, 1); [[fallthrough]];
    case D3DDECLTYPE_FLOAT1: out[0] = load<float>(data, 0); break;
    case D3DDECLTYPE_D3DCOLOR:
        // Stored as a little-endian ARGB word: blue first.
        out[0] = bytes(2) / 255.0f;
        out[1] = bytes(1) / 255.0f;
        out[2] = bytes(0) / 255.0f;
        out[3] = bytes(3) / 255.0f;
        break;
    // Both read the bytes in memory order, without the swap of red and blue above. A byte of 255
    // becomes 255 as UBYTE4 and 1 as UBYTE4N.
    case D3DDECLTYPE_UBYTE4:
    case D3DDECLTYPE_UBYTE4N:
        for (int i = 0; i < 4; ++i) out[i] = type == D3DDECLTYPE_UBYTE4N ? bytes(i) / 255.0f : bytes(i);
        break;
    case D3DDECLTYPE_SHORT4:
        out[2] = load<std::int16_t>(data, 2);
        out[3] = load<std::int16_t>(data, 3);
        [[fallthrough]];
    case D3DDECLTYPE_SHORT2:
        out[0] = load<std::int16_t>(data, 0);
        out[1] = load<std::int16_t>(data, 1);
        break;
    case D3DDECLTYPE_SHORT4N:
        out[2] = snorm16(load<std::int16_t>(data, 2));
        out[3] = snorm16(load<std::int16_t>(data, 3));
        [[fallthrough]];
    case D3DDECLTYPE_SHORT2N:
        out[0] = snorm16(load<std::int16_t>(data, 0));
        out[1] = snorm16(load<std::int16_t>(data, 1));
        break;
    case D3DDECLTYPE_USHORT4N:
        out[2] = load<std::uint16_t>(data, 2) / 65535.0f;
        out[3] = load<std::uint16_t>(data, 3) / 65535.0f;
        [[fallthrough]];
    case D3DDECLTYPE_USHORT2N:
        out[0] = load<std::uint16_t>(data, 0) / 65535.0f;
        out[1] = load<std::uint16_t>(data, 1) / 65535.0f;
        break;
    case D3DDECLTYPE_FLOAT16_4:
        out[2] = halfToFloat(load<std::uint16_t>(data, 2));
        out[3] = halfToFloat(load<std::uint16_t>(data, 3));
        [[fallthrough]];
    case D3DDECLTYPE_FLOAT16_2:
        out[0] = halfToFloat(load<std::uint16_t>(data, 0));
        out[1] = halfToFloat(load<std::uint16_t>(data, 1));
        break;
    default: break;
    }
}

}  // namespace detail

// Builds one packed layout in stream 0. A refused code returns no elements and a stride of 0, so
// the caller can tell it by the empty list.
std::vector<VertexElement> elementsFromFvf(DWORD fvf, int* stride) {
    std::vector<VertexElement> elements;
    int offset = 0;
    // Each element starts where the last one ended. XYZ, DIFFUSE and one texture coordinate set
    // land at offsets 0, 12 and 16, with a stride of 24.
    auto add = [&](D3DDECLTYPE type, D3DDECLUSAGE usage, int usageIndex, int size) {
        elements.push_back(VertexElement{0, offset, type, usage, usageIndex});
        offset += size;
    };
    // The position bits are one code and not separate flags, so they are compared whole: the codes
    // with blend weights share bits with XYZ and XYZRHW.
    const DWORD position = fvf & D3DFVF_POSITION_MASK;
    // Only the parts of the FVF vocabulary the engine reads; anything else
    // (blend weights, non-2D texture coordinates) is refused.
    const DWORD known =
        D3DFVF_POSITION_MASK | D3DFVF_NORMAL | D3DFVF_PSIZE | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEXCOUNT_MASK;
    // The field is four bits wide and can hold up to 15, hence the check against 8.
    const int texCount = static_cast<int>((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT);
    bool ok = (fvf & ~known) == 0 && texCount <= 8;
    if (ok) {
        if (position == D3DFVF_XYZ)
            add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0, 12);
        else if (position == D3DFVF_XYZRHW)
            add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITIONT, 0, 16);
        else if (position == D3DFVF_XYZW)
            add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITION, 0, 16);
        else
            ok = false;
    }
    // The order of these calls is the order the parts have in memory under an FVF code; moving one
    // would shift the offsets of those after it.
    if (ok) {
        if (fvf & D3DFVF_NORMAL) add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0, 12);
        if (fvf & D3DFVF_PSIZE) add(D3DDECLTYPE_FLOAT1, D3DDECLUSAGE_PSIZE, 0, 4);
        if (fvf & D3DFVF_DIFFUSE) add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0, 4);
        if (fvf & D3DFVF_SPECULAR) add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 1, 4);
        for (int t = 0; t < texCount; ++t) add(D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, t, 8);
    }
    if (!ok) {
        elements.clear();
        offset = 0;
    }
    if (stride) *stride = offset;
    return elements;
}

}  // namespace platform::raster

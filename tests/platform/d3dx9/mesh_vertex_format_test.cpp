// Vertex formats as the mesh object lays them out: offsets, sizes and
// declaration types for each FVF component, and the codes no mesh can hold.
#include <gtest/gtest.h>

#include <vector>

#include "platform/d3dx9/mesh_vertex_format.h"

namespace {

using platform::d3dx9::layoutFromFvf;

// Checks how FVF codes become vertex layouts, one table for codes that must be accepted and one
// for codes that must yield no layout. Each accepted code goes through layoutFromFvf, its elements
// are copied into Element values for comparison with the expected list, and the same layout is
// then passed to declarationFromLayout to check where the declaration ends.
struct Element {
    int type, usage, usageIndex, offset;
    bool operator==(const Element&) const = default;
};
// GoogleTest finds this operator by argument lookup and uses it to print both lists when they
// differ.
std::ostream& operator<<(std::ostream& os, const Element& e) {
    return os << "{type " << e.type << " usage " << e.usage << "/" << e.usageIndex << " at " << e.offset << "}";
}

TEST(MeshVertexFormatTest, EachComponentTakesItsPlace) {
    constexpr DWORD kLastBetaUbyte4 = 0x1000;
    struct Case {
        const char* what;
        DWORD fvf;
        DWORD stride;
        std::vector<Element> elements;
    };
    // Each offset is the sum of the sizes before it, and the stride is the total. Texture
    // coordinate sizes take two bits per set from bit 16, where 3 means one float, 0 two, 1 three
    // and 2 four, so the sizes 1, 3, 4 give 12 + 4 + 12 + 16 = 44. With the last beta as indices,
    // XYZB3 keeps two float weights and four index bytes: 12 + 8 + 4 = 24.
    const Case cases[] = {
        {"position", D3DFVF_XYZ, 12, {{D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0, 0}}},
        {"transformed position", D3DFVF_XYZRHW, 16, {{D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITIONT, 0, 0}}},
        {"everything in order",
         D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_PSIZE | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2,
         52,
         {{D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0, 0},
          {D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0, 12},
          {D3DDECLTYPE_FLOAT1, D3DDECLUSAGE_PSIZE, 0, 24},
          {D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0, 28},
          {D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 1, 32},
          {D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 0, 36},
          {D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 1, 44}}},
        {"coordinate sizes 1, 3, 4",
         D3DFVF_XYZ | D3DFVF_TEX3 | (3u << 16) | (1u << 18) | (2u << 20),
         44,
         {{D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0, 0},
          {D3DDECLTYPE_FLOAT1, D3DDECLUSAGE_TEXCOORD, 0, 12},
          {D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_TEXCOORD, 1, 16},
          {D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_TEXCOORD, 2, 28}}},
        {"two blend weights",
         D3DFVF_XYZB2,
         20,
         {{D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0, 0}, {D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_BLENDWEIGHT, 0, 12}}},
        {"three betas, the last one indices",
         D3DFVF_XYZB3 | kLastBetaUbyte4,
         24,
         {{D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0, 0},
          {D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_BLENDWEIGHT, 0, 12},
          {D3DDECLTYPE_UBYTE4, D3DDECLUSAGE_BLENDINDICES, 0, 20}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto layout = layoutFromFvf(c.fvf);
        // Fatal, because the lines below dereference the optional.
        ASSERT_TRUE(layout.has_value());
        EXPECT_EQ(layout->stride, c.stride);
        std::vector<Element> elements;
        for (const auto& e : layout->elements) elements.push_back({e.type, e.usage, e.usageIndex, int(e.offset)});
        EXPECT_EQ(elements, c.elements);
        D3DVERTEXELEMENT9 declaration[MAXD3DDECLLENGTH];
        platform::d3dx9::declarationFromLayout(*layout, declaration);
        // D3DDECL_END has stream 0xFF, so the marker belongs at the index just past the last
        // expected element.
        EXPECT_EQ(declaration[c.elements.size()].Stream, 0xFF) << "the end marker follows";
    }
}

TEST(MeshVertexFormatTest, CodesNoMeshCanHoldAreRefused) {
    // Several entries sit one step from a valid code: the set count is in bits 8 to 11, so 0x900
    // asks for nine where eight is the limit, and 1u << 18 sizes set 1 while TEX1 has only set 0.
    const DWORD refused[] = {
        0,                                      // no position
        D3DFVF_NORMAL | D3DFVF_TEX1,            // still no position
        D3DFVF_XYZ | D3DFVF_RESERVED0,          // reserved bit
        D3DFVF_XYZ | 0x900,                     // nine coordinate sets
        D3DFVF_XYZ | D3DFVF_TEX1 | (1u << 18),  // a size for a set that is not there
        D3DFVF_XYZ | 0x1000,                    // indices without blend weights
        D3DFVF_XYZB5,                           // five weights do not fit one element
        0x4004,                                 // a w component on a transformed position
    };
    // EXPECT keeps going after a failure, so one run reports each code wrongly accepted, in hex.
    for (DWORD fvf : refused) EXPECT_FALSE(layoutFromFvf(fvf).has_value()) << std::hex << fvf;
}

}  // namespace

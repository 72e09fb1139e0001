// D3DXLoadMeshFromXA: the program's own map.x, small text files for vertex
// formats, polygons, materials and subsets, the pools and index sizes the
// options ask for, and every way a load can fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "memory_device.h"
#include "mesh_readback.h"
#include "xfile_fixtures.h"

namespace {

using namespace d3dx9_test;

// Loads .x files through D3DXLoadMeshFromXA on an in-memory device and checks the mesh, adjacency,
// materials and buffers that come out. Most tests write a small text file, call load to collect
// the results in one Loaded, and read the mesh back through readMesh; the terrain test uses the
// program's own media instead. Loaded starts with values a successful call must replace, so an
// output left untouched is noticed. The failure tests also look at the debug text and at the
// resources still alive on the device.
struct Loaded {
    Ref<ID3DXMesh> mesh;
    Ref<ID3DXBuffer> adjacency, materials, instances;
    // An unlikely count, so the failure test can tell that the loader really wrote 0.
    DWORD materialCount = 0xDEAD;
    HRESULT status = E_FAIL;
};

// Asks for every optional output. The status goes into the result, not into a check here, so a
// test can also expect a failure.
void load(MemoryDevice& device, const std::string& path, DWORD options, Loaded& out) {
    out.status = D3DXLoadMeshFromXA(path.c_str(), options, &device, out.adjacency.put(), out.materials.put(),
                                    out.instances.put(), &out.materialCount, out.mesh.put());
}

// The records point at file names stored in the same buffer, so the result is usable just as long
// as the Loaded object holds that buffer.
const D3DXMATERIAL* materialsOf(const Loaded& l) {
    return static_cast<const D3DXMATERIAL*>(l.materials->GetBufferPointer());
}

std::string mediaPath(const char* name) { return std::string(COVERMAP_MEDIA_DIR) + "/" + name; }

TEST(MeshLoadTest, TheProgramsTerrainLoadsAsItsGrid) {
    MemoryDevice device;
    Loaded l;
    load(device, mediaPath("map.x"), D3DXMESH_SYSTEMMEM, l);
    ASSERT_EQ(l.status, S_OK);
    EXPECT_EQ(l.mesh->GetFVF(), DWORD(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1));
    EXPECT_EQ(l.mesh->GetNumBytesPerVertex(), 32u);
    // A grid of 128 by 128 cells has 129 points along each side, and each cell gives two
    // triangles.
    EXPECT_EQ(l.mesh->GetNumVertices(), 129u * 129u);
    EXPECT_EQ(l.mesh->GetNumFaces(), 2u * 128u * 128u);
    EXPECT_EQ(l.mesh->GetOptions(), DWORD(D3DXMESH_SYSTEMMEM));

    ASSERT_EQ(l.materialCount, 1u);
    // One record followed by its file name with the terminating zero, 12 bytes for "terrain.png".
    ASSERT_EQ(l.materials->GetBufferSize(), sizeof(D3DXMATERIAL) + sizeof("terrain.png"));
    const D3DXMATERIAL& m = materialsOf(l)[0];
    ASSERT_NE(m.pTextureFilename, nullptr);
    EXPECT_STREQ(m.pTextureFilename, "terrain.png");
    EXPECT_FLOAT_EQ(m.MatD3D.Diffuse.r, 1.0f);
    EXPECT_FLOAT_EQ(m.MatD3D.Power, 16.0f);
    EXPECT_FLOAT_EQ(m.MatD3D.Specular.g, 0.2f);

    const MeshContents c = readMesh(l.mesh.get());
    EXPECT_TRUE(std::all_of(c.attributes.begin(), c.attributes.end(), [](DWORD a) { return a == 0; }));
    // The first vertex and face as the file writes them.
    EXPECT_EQ(c.positions[0], (Position{-4.0f, 0.126393f, -4.0f}));
    // The first grid cell as two triangles. Vertex 129 is the first point of the second row, so
    // the cell's corners are 0, 1, 129 and 130.
    EXPECT_EQ(std::vector<std::uint32_t>(c.indices.begin(), c.indices.begin() + 6),
              (std::vector<std::uint32_t>{0, 129, 1, 1, 129, 130}));
    float normal[3], uv[2];
    // The normal of vertex 0 follows its 12-byte position.
    std::memcpy(normal, c.vertexBytes.data() + 12, 12);
    // Skips all of vertex 0 (32 bytes), then the position and normal of vertex 1 (24 bytes), to
    // reach the coordinates of vertex 1. Its first coordinate is one 128th as the file rounds it.
    std::memcpy(uv, c.vertexBytes.data() + 32 + 24, 8);
    EXPECT_FLOAT_EQ(normal[1], 0.999287f);
    EXPECT_FLOAT_EQ(uv[0], 0.007812f);

    // Adjacency of a grid: every edge but the 4 x 128 on the border has a
    // neighbour, and neighbours name each other.
    const std::vector<std::uint32_t> adjacency = bufferDwords(l.adjacency.get());
    ASSERT_EQ(adjacency.size(), 3u * l.mesh->GetNumFaces());
    EXPECT_EQ(std::count(adjacency.begin(), adjacency.end(), 0xFFFFFFFFu), 4 * 128);
    for (std::size_t i = 0; i < adjacency.size(); ++i) {
        if (adjacency[i] == 0xFFFFFFFFu) continue;
        const std::uint32_t other = adjacency[i];
        // Stops on a bad neighbour number, because the next line uses it to form iterators into
        // the list.
        ASSERT_LT(other, l.mesh->GetNumFaces());
        // Entry i belongs to face i / 3, so entry 7 belongs to face 2. The neighbour's own three
        // entries must name that face exactly once.
        EXPECT_EQ(std::count(adjacency.begin() + other * 3, adjacency.begin() + other * 3 + 3, i / 3), 1)
            << "face " << i / 3 << " and " << other;
    }
    // Loading makes just the mesh's two buffers, vertices first and then indices, with no
    // temporary ones on the device.
    ASSERT_EQ(device.creations.size(), 2u);
    EXPECT_EQ(device.creations[0].type, D3DRTYPE_VERTEXBUFFER);
    EXPECT_EQ(device.creations[0].size, 129u * 129u * 32u);
    EXPECT_EQ(device.creations[0].fvf, l.mesh->GetFVF());
    EXPECT_EQ(device.creations[1].format, D3DFMT_INDEX16);
    EXPECT_EQ(device.lockedResources(), 0);
}

TEST(MeshLoadTest, VertexFormatHoldsWhatTheFileHas) {
    // One pair for each of the cube's eight corners.
    const std::string uv =
        "  MeshTextureCoords { 8; 0.0;0.0;, 1.0;0.0;, 0.0;1.0;, 1.0;1.0;, 0.0;0.0;, 1.0;0.0;, "
        "0.0;1.0;, 0.25;0.75;; }\n";
    // Colours just two of the eight corners, 0 and 7, so the loader has to supply one for the
    // rest.
    const std::string colours = "  MeshVertexColors { 2; 0;1.0;0.0;0.0;1.0;;, 7;0.0;0.5;0.0;0.25;;; }\n";
    struct Case {
        const char* what;
        std::string children;
        DWORD fvf;
        DWORD stride;
        std::vector<D3DVERTEXELEMENT9> declaration;
    };
    // Components follow the fixed vertex format order whatever the order in the file. The last
    // case packs 12 + 12 + 4 + 8 = 36 bytes, which puts the colour at 24 and the coordinates at
    // 28.
    const Case cases[] = {
        {"positions only", "", D3DFVF_XYZ, 12, {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}}},
        {"normals",
         xfile_test::kCubeHardNormals,
         D3DFVF_XYZ | D3DFVF_NORMAL,
         24,
         {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
          {0, 12, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0}}},
        {"texture coordinates",
         uv,
         D3DFVF_XYZ | D3DFVF_TEX1,
         20,
         {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
          {0, 12, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0}}},
        {"colours and coordinates",
         colours + uv,
         D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1,
         24,
         {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
          {0, 12, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
          {0, 16, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0}}},
        {"everything",
         std::string(xfile_test::kCubeHardNormals) + colours + uv,
         D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1,
         36,
         {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
          {0, 12, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0},
          {0, 24, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
          {0, 28, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryDevice device;
        writeFile("format.x", xfile_test::cubeText(c.children));
        Loaded l;
        load(device, "format.x", D3DXMESH_MANAGED, l);
        ASSERT_EQ(l.status, S_OK);
        EXPECT_EQ(l.mesh->GetFVF(), c.fvf);
        EXPECT_EQ(l.mesh->GetNumBytesPerVertex(), c.stride);
        // The cube's six square faces are split into two triangles each.
        EXPECT_EQ(l.mesh->GetNumFaces(), 12u);
        D3DVERTEXELEMENT9 declaration[MAXD3DDECLLENGTH];
        ASSERT_EQ(l.mesh->GetDeclaration(declaration), S_OK);
        // Runs one step past the listed elements so that the end marker is compared too.
        for (std::size_t i = 0; i <= c.declaration.size(); ++i) {
            const D3DVERTEXELEMENT9 expected =
                i < c.declaration.size() ? c.declaration[i] : D3DVERTEXELEMENT9 D3DDECL_END();
            EXPECT_EQ(std::memcmp(&declaration[i], &expected, sizeof(expected)), 0) << "element " << i;
        }
        if (c.fvf & D3DFVF_DIFFUSE) {
            // Vertex 0 red, vertex 7 (0, 0.5, 0, 0.25), the rest white.
            const MeshContents m = readMesh(l.mesh.get());
            // The colour comes after the position, and after the normal when there is one.
            const std::uint32_t offset = (c.fvf & D3DFVF_NORMAL) ? 24 : 12;
            // One corner may be stored as several vertices when hard normals split it. A set
            // collects their colours, and a single entry means that the copies agree.
            std::set<DWORD> colourOfCorner[8];
            for (DWORD v = 0; v < l.mesh->GetNumVertices(); ++v) {
                DWORD colour;
                std::memcpy(&colour, m.vertexBytes.data() + v * m.stride + offset, 4);
                const Position& p = m.positions[v];
                // The signs of x, y and z become bits 0, 1 and 2: a corner with positive x and y
                // and negative z is number 3.
                colourOfCorner[(p[0] > 0) | (p[1] > 0) << 1 | (p[2] > 0) << 2].insert(colour);
            }
            EXPECT_EQ(colourOfCorner[0], (std::set<DWORD>{0xFFFF0000u}));
            // Packed as alpha, red, green, blue, with each part scaled to 255 and rounded: 0.25
            // gives 63.75, stored as 0x40, and 0.5 gives 127.5, stored as 0x80.
            EXPECT_EQ(colourOfCorner[7], (std::set<DWORD>{0x40008000u}));
            EXPECT_EQ(colourOfCorner[3], (std::set<DWORD>{0xFFFFFFFFu}));
        }
    }
}

TEST(MeshLoadTest, OptionsChooseThePoolsUsageAndIndexSize) {
    struct Case {
        DWORD options;
        D3DPOOL vertexPool, indexPool;
        DWORD vertexUsage, indexUsage;
        D3DFORMAT indexFormat;
    };
    // The plain pool options set both buffers alike, while the VB and IB forms set one each. In
    // the last case write-only reaches both buffers and dynamic just the vertex buffer.
    const Case cases[] = {
        {D3DXMESH_SYSTEMMEM, D3DPOOL_SYSTEMMEM, D3DPOOL_SYSTEMMEM, 0, 0, D3DFMT_INDEX16},
        {D3DXMESH_MANAGED, D3DPOOL_MANAGED, D3DPOOL_MANAGED, 0, 0, D3DFMT_INDEX16},
        {0, D3DPOOL_DEFAULT, D3DPOOL_DEFAULT, 0, 0, D3DFMT_INDEX16},
        {D3DXMESH_VB_MANAGED | D3DXMESH_IB_SYSTEMMEM | D3DXMESH_32BIT, D3DPOOL_MANAGED, D3DPOOL_SYSTEMMEM, 0, 0,
         D3DFMT_INDEX32},
        {D3DXMESH_WRITEONLY | D3DXMESH_VB_DYNAMIC, D3DPOOL_DEFAULT, D3DPOOL_DEFAULT,
         D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16},
    };
    writeFile("pools.x", xfile_test::cubeText());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        MemoryDevice device;
        Loaded l;
        load(device, "pools.x", c.options, l);
        ASSERT_EQ(l.status, S_OK);
        ASSERT_EQ(device.creations.size(), 2u);
        EXPECT_EQ(device.creations[0].pool, c.vertexPool);
        EXPECT_EQ(device.creations[0].usage, c.vertexUsage);
        EXPECT_EQ(device.creations[1].pool, c.indexPool);
        EXPECT_EQ(device.creations[1].usage, c.indexUsage);
        EXPECT_EQ(device.creations[1].format, c.indexFormat);
        // Twelve triangles have 36 indices, which take 72 bytes at 16 bits and 144 at 32.
        EXPECT_EQ(device.creations[1].size, 12u * 3u * (c.indexFormat == D3DFMT_INDEX32 ? 4u : 2u));
        EXPECT_EQ(l.mesh->GetOptions(), c.options);
        // The indices read back the same at either size.
        const MeshContents m = readMesh(l.mesh.get());
        // A square with corners 0, 2, 3, 1 split from its first corner: 0, 2, 3 and then 0, 3, 1.
        EXPECT_EQ(std::vector<std::uint32_t>(m.indices.begin(), m.indices.begin() + 6),
                  (std::vector<std::uint32_t>{0, 2, 3, 0, 3, 1}));
    }
}

// Two quads and a triangle in a strip, with materials given per face.
std::string stripText(const std::string& materialList) {
    // The material list goes inside the mesh's braces, after the faces. Neighbouring faces share
    // an edge: vertices 1 and 4 between the two quads, 2 and 5 between the second quad and the
    // triangle.
    return "xof 0303txt 0032\n"
           "Mesh Strip {\n 7;\n"
           " 0.0;0.0;0.0;, 1.0;0.0;0.0;, 2.0;0.0;0.0;, 0.0;1.0;0.0;, 1.0;1.0;0.0;, 2.0;1.0;0.0;, 3.0;0.0;0.0;;\n"
           " 3;\n 4;0,3,4,1;, 4;1,4,5,2;, 3;2,5,6;;\n" +
           materialList + "}\n";
}

TEST(MeshLoadTest, MaterialsBecomeRecordsAndFacesTheirAttributes) {
    // The list assigns materials 2, 0 and 2 to the three faces and leaves material 1 unused.
    // Material 0 has no texture, so the records cover both kinds.
    writeFile("strip.x", stripText(" MeshMaterialList {\n  3;\n  3;\n  2,\n  0,\n  2;;\n"
                                   "  Material { 1.0;0.0;0.0;0.5;; 4.0; 0.1;0.2;0.3;; 0.4;0.5;0.6;; }\n"
                                   "  Material { 0.0;1.0;0.0;1.0;; 1.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;;\n"
                                   "   TextureFilename { \"grass.png\"; } }\n"
                                   "  Material { 0.0;0.0;1.0;1.0;; 2.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;;\n"
                                   "   TextureFilename { \"textures\\rock.bmp\"; } }\n }\n"));
    MemoryDevice device;
    Loaded l;
    load(device, "strip.x", D3DXMESH_SYSTEMMEM, l);
    ASSERT_EQ(l.status, S_OK);
    ASSERT_EQ(l.materialCount, 3u);
    // Quads become two triangles each.
    ASSERT_EQ(l.mesh->GetNumFaces(), 5u);
    // Both halves of a quad take its material: 2 for the first quad, 0 for the second, 2 for the
    // triangle. The unused material 1 still has its record.
    EXPECT_EQ(readMesh(l.mesh.get()).attributes, (std::vector<DWORD>{2, 2, 0, 0, 2}));

    // The names are packed behind the three records, and the material without a texture adds no
    // bytes.
    ASSERT_EQ(l.materials->GetBufferSize(),
              3 * sizeof(D3DXMATERIAL) + sizeof("grass.png") + sizeof("textures\\rock.bmp"));
    const D3DXMATERIAL* m = materialsOf(l);
    const char* begin = static_cast<const char*>(l.materials->GetBufferPointer());
    const char* end = begin + l.materials->GetBufferSize();
    EXPECT_EQ(m[0].pTextureFilename, nullptr);
    ASSERT_NE(m[1].pTextureFilename, nullptr);
    ASSERT_NE(m[2].pTextureFilename, nullptr);
    EXPECT_STREQ(m[1].pTextureFilename, "grass.png");
    EXPECT_STREQ(m[2].pTextureFilename, "textures\\rock.bmp");
    for (int i = 1; i < 3; ++i) {
        // The name pointers must lie behind the records and inside the buffer, since the caller
        // releases one buffer and has no separate strings to free.
        EXPECT_GE(m[i].pTextureFilename, begin + 3 * sizeof(D3DXMATERIAL));
        EXPECT_LT(m[i].pTextureFilename, end);
    }
    const D3DMATERIAL9& first = m[0].MatD3D;
    EXPECT_EQ(std::vector<float>({first.Diffuse.r, first.Diffuse.g, first.Diffuse.b, first.Diffuse.a}),
              std::vector<float>({1.0f, 0.0f, 0.0f, 0.5f}));
    EXPECT_FLOAT_EQ(first.Power, 4.0f);
    EXPECT_EQ(std::vector<float>({first.Specular.r, first.Specular.g, first.Specular.b}),
              std::vector<float>({0.1f, 0.2f, 0.3f}));
    EXPECT_EQ(std::vector<float>({first.Emissive.r, first.Emissive.g, first.Emissive.b}),
              std::vector<float>({0.4f, 0.5f, 0.6f}));
    // The file format gives a material no ambient colour, so zero is expected.
    EXPECT_EQ(std::vector<float>({first.Ambient.r, first.Ambient.g, first.Ambient.b}),
              std::vector<float>({0.0f, 0.0f, 0.0f}));

    // One instance per material even though the file names no effects; each is an empty entry.
    ASSERT_EQ(l.instances->GetBufferSize(), 3 * sizeof(D3DXEFFECTINSTANCE));
    const auto* instances = static_cast<const D3DXEFFECTINSTANCE*>(l.instances->GetBufferPointer());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(instances[i].pEffectFilename, nullptr);
        EXPECT_EQ(instances[i].NumDefaults, 0u);
    }
    // The strip's quads share edges: face 1 (second half of quad 0) meets
    // quad 1, and the last triangle meets quad 1's second half.
    const std::vector<std::uint32_t> adjacency = bufferDwords(l.adjacency.get());
    ASSERT_EQ(adjacency.size(), 15u);
    // Four edges are shared: the two quads' diagonals, the edge between the quads and the edge to
    // the triangle. Each is named from both sides, so 8 of the 15 entries are filled and 7 stay
    // open.
    EXPECT_EQ(std::count(adjacency.begin(), adjacency.end(), 0xFFFFFFFFu), 15 - 2 * 4);
}

TEST(MeshLoadTest, PolygonsSplitIntoTrianglesThatKeepTheirMaterial) {
    // A pentagon (material 1) and a hexagon (material 0) side by side.
    writeFile("polygons.x",
              "xof 0303txt 0032\nMesh Polygons {\n 11;\n"
              " 0.0;0.0;0.0;, 2.0;0.0;0.0;, 2.5;1.5;0.0;, 1.0;2.5;0.0;, -0.5;1.5;0.0;,\n"
              " 10.0;0.0;0.0;, 12.0;0.0;0.0;, 13.0;1.0;0.0;, 12.0;2.0;0.0;, 10.0;2.0;0.0;, 9.0;1.0;0.0;;\n"
              " 2;\n 5;0,1,2,3,4;, 6;5,6,7,8,9,10;;\n"
              " MeshMaterialList { 2; 2; 1, 0;;\n"
              "  Material { 1.0;1.0;1.0;1.0;; 0.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;; }\n"
              "  Material { 0.5;0.5;0.5;1.0;; 0.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;; } }\n}\n");
    MemoryDevice device;
    Loaded l;
    load(device, "polygons.x", D3DXMESH_SYSTEMMEM, l);
    ASSERT_EQ(l.status, S_OK);
    // A polygon of n corners splits into n - 2 triangles, so five corners give 3 and six give 4.
    ASSERT_EQ(l.mesh->GetNumFaces(), 3u + 4u);
    const MeshContents m = readMesh(l.mesh.get());
    // The triangles stay in file order and repeat their polygon's material.
    EXPECT_EQ(m.attributes, (std::vector<DWORD>{1, 1, 1, 0, 0, 0, 0}));
    for (std::size_t f = 0; f < 7; ++f)
        for (int k = 0; k < 3; ++k) {
            // The pentagon ends at x = 2.5 and the hexagon starts at x = 9, so one coordinate
            // tells which polygon a corner came from. Triangles 0-2 belong to the first, 3-6 to
            // the second.
            const float x = m.positions[m.indices[f * 3 + k]][0];
            EXPECT_EQ(x >= 9.0f, f >= 3) << "triangle " << f << " uses a corner of the other polygon";
        }
}

TEST(MeshLoadTest, AFileWithoutMaterialsGetsOneWhiteUntexturedSubset) {
    writeFile("plain.x", stripText(""));
    MemoryDevice device;
    Loaded l;
    load(device, "plain.x", D3DXMESH_SYSTEMMEM, l);
    ASSERT_EQ(l.status, S_OK);
    ASSERT_EQ(l.materialCount, 1u);
    // Exactly one record, with no name bytes behind it.
    ASSERT_EQ(l.materials->GetBufferSize(), sizeof(D3DXMATERIAL));
    const D3DXMATERIAL& m = materialsOf(l)[0];
    EXPECT_EQ(m.pTextureFilename, nullptr);
    EXPECT_EQ(std::vector<float>({m.MatD3D.Diffuse.r, m.MatD3D.Diffuse.g, m.MatD3D.Diffuse.b, m.MatD3D.Diffuse.a}),
              std::vector<float>({1.0f, 1.0f, 1.0f, 1.0f}));
    // With no list in the file, all five triangles fall into subset 0, which matches the single
    // default material.
    EXPECT_EQ(readMesh(l.mesh.get()).attributes, (std::vector<DWORD>(5, 0)));
}

TEST(MeshLoadTest, OptionalOutputsMayBeLeftOut) {
    writeFile("plain.x", stripText(""));
    MemoryDevice device;
    Ref<ID3DXMesh> mesh;
    // Leaves out adjacency, materials, effect instances and the count; the mesh is the one output
    // asked for.
    ASSERT_EQ(
        D3DXLoadMeshFromXA("plain.x", D3DXMESH_SYSTEMMEM, &device, nullptr, nullptr, nullptr, nullptr, mesh.put()),
        S_OK);
    EXPECT_EQ(mesh->GetNumFaces(), 5u);
}

TEST(MeshLoadTest, MoreThan65535VerticesNeed32BitIndices) {
    // The highest index is then 65536, the first number that 16 bits cannot hold.
    const int count = 65537;
    std::string text = "xof 0303txt 0032\nMesh Big {\n " + std::to_string(count) + ";\n";
    for (int i = 0; i < count; ++i) {
        text += std::to_string(i);
        // Vertices are separated by a comma, and the last one closes the array with a second
        // semicolon.
        text += i + 1 == count ? ".0;0.0;0.0;;\n" : ".0;0.0;0.0;,\n";
    }
    // One triangle over the first, middle and last vertex: 0, 32768 and 65536. Cut to 16 bits, the
    // last index would turn into 0.
    text += " 1;\n 3;0," + std::to_string(count / 2) + "," + std::to_string(count - 1) + ";;\n}\n";
    writeFile("big.x", text);

    MemoryDevice device;
    DebugCapture debug;
    Loaded narrow;
    load(device, "big.x", D3DXMESH_SYSTEMMEM, narrow);
    EXPECT_EQ(narrow.status, D3DERR_INVALIDCALL);
    EXPECT_FALSE(narrow.mesh);
    // The message has to name the option that would make the load work.
    EXPECT_NE(debug.text().find("D3DXMESH_32BIT"), std::string::npos) << debug.text();

    Loaded wide;
    load(device, "big.x", D3DXMESH_SYSTEMMEM | D3DXMESH_32BIT, wide);
    ASSERT_EQ(wide.status, S_OK);
    const MeshContents m = readMesh(wide.mesh.get());
    // Reading back 65536 intact shows that the indices were stored at full width.
    EXPECT_EQ(m.indices, (std::vector<std::uint32_t>{0, count / 2, count - 1}));
    EXPECT_EQ(device.creations.back().format, D3DFMT_INDEX32);
}

TEST(MeshLoadTest, FailuresReportAStatusAndALineAndHandOutNothing) {
    // The bad word stands on the file's fourth line, which is where the expected message
    // "broken.x(4," gets its number.
    writeFile("broken.x", "xof 0303txt 0032\nMesh M {\n 3;\n 0.0;0.0;0.0;, 1.0;zero;0.0;;\n}\n");
    // Well-formed but without a mesh, so this failure differs from a parse error.
    writeFile("empty.x", "xof 0303txt 0032\nHeader { 1; 0; 1; }\n");
    writeFile("good.x", stripText(""));
    struct Case {
        const char* what;
        const char* file;
        bool device;
        HRESULT status;
        const char* message;  // part of the debug output
    };
    const Case cases[] = {
        {"missing file", "no_such_mesh.x", true, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), "no_such_mesh.x"},
        {"malformed file", "broken.x", true, D3DXERR_INVALIDDATA, "broken.x(4,"},
        {"file without a mesh", "empty.x", true, D3DXERR_LOADEDMESHHASNODATA, "empty.x"},
        {"null device", "good.x", false, D3DERR_INVALIDCALL, "null"},
        {"null file name", nullptr, true, D3DERR_INVALIDCALL, "null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryDevice device;
        DebugCapture debug;
        Loaded l;
        // Calls the loader directly because load always passes a device and a real string, and two
        // of the cases need null there.
        l.status = D3DXLoadMeshFromXA(c.file, D3DXMESH_SYSTEMMEM, c.device ? &device : nullptr, l.adjacency.put(),
                                      l.materials.put(), l.instances.put(), &l.materialCount, l.mesh.put());
        EXPECT_EQ(l.status, c.status);
        EXPECT_FALSE(l.mesh);
        EXPECT_FALSE(l.adjacency);
        EXPECT_FALSE(l.materials);
        EXPECT_FALSE(l.instances);
        // The count is cleared on failure too; it held 0xDEAD before the call.
        EXPECT_EQ(l.materialCount, 0u);
        EXPECT_NE(debug.text().find(c.message), std::string::npos) << debug.text();
        EXPECT_EQ(device.liveResources(), 0);
    }
}

TEST(MeshLoadTest, ADeviceThatRefusesABufferFailsTheLoadCleanly) {
    writeFile("good.x", stripText(""));
    // With 0 allowed the vertex buffer is refused, with 1 the index buffer.
    for (int allowed = 0; allowed < 2; ++allowed) {
        SCOPED_TRACE(allowed);
        MemoryDevice device;
        device.creationsBeforeFailure = allowed;
        DebugCapture debug;
        Loaded l;
        load(device, "good.x", D3DXMESH_MANAGED, l);
        EXPECT_EQ(l.status, D3DERR_OUTOFVIDEOMEMORY);
        EXPECT_FALSE(l.mesh);
        EXPECT_FALSE(l.materials);
        // In the second round the vertex buffer had already been created, so the failed load must
        // have released it.
        EXPECT_EQ(device.liveResources(), 0);
        EXPECT_NE(debug.text().find(allowed == 0 ? "vertex buffer" : "index buffer"), std::string::npos);
    }
}

TEST(MeshLoadTest, NamesResolveLikeTheRestOfThePlatform) {
    std::filesystem::create_directories("meshes");
    writeFile("meshes/strip.x", stripText(""));
    MemoryDevice device;
    Loaded l;
    // The path differs from the one on disk in its separator and in the case of both names, yet
    // must find the same file.
    load(device, "Meshes\\STRIP.x", D3DXMESH_SYSTEMMEM, l);
    ASSERT_EQ(l.status, S_OK);
    EXPECT_EQ(l.mesh->GetNumFaces(), 5u);
}

}  // namespace

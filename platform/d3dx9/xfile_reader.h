// The X file reader: text and binary X files read into one plain mesh, every
// frame's meshes merged with their frame transforms applied. The mesh loader
// turns the result into an ID3DXMesh; nothing here knows about devices.
//
// Usage: readXFile(bytes, "map.x") or readXFileFromPath("media\\map.x"); on
// XFileStatus::Ok the mesh is filled, otherwise `message` says what was wrong,
// located as "name(line,col): ..." for text and "name(offset N): ..." for binary.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::d3dx9 {

struct XVector3 {
    float x = 0, y = 0, z = 0;
    bool operator==(const XVector3&) const = default;
};
struct XTexCoord {
    float u = 0, v = 0;
    bool operator==(const XTexCoord&) const = default;
};
struct XColor {
    float r = 1, g = 1, b = 1, a = 1;
    bool operator==(const XColor&) const = default;
};

// Attributes a mesh of the file lacks while another has them stay at their
// defaults: normal (0,0,0), texture coordinate (0,0), colour opaque white.
struct XVertex {
    XVector3 position;
    XVector3 normal;
    XTexCoord texCoord;
    XColor color;
    bool operator==(const XVertex&) const = default;
};

struct XTriangle {
    std::uint32_t vertices[3] = {0, 0, 0};  // indices into XMeshData::vertices, in the file's winding
    std::uint32_t material = 0;             // index into XMeshData::materials (0 when there are none)
    bool operator==(const XTriangle&) const = default;
};

struct XMaterial {
    XColor diffuse;
    float power = 0;
    XVector3 specular;
    XVector3 emissive;
    std::string textureFileName;  // as written in the file; empty when none
    bool operator==(const XMaterial&) const = default;
};

// One merged mesh. Each position of the file keeps its vertex (in file order,
// mesh after mesh); a position used with a second normal gets one more vertex
// per extra normal. A file with no material list has no materials; when only
// some meshes have one, the others use an appended opaque white material.
// Top-level meshes are read untransformed; a frame's meshes, nested or named
// by reference, take the product of the transforms up to the root.
struct XMeshData {
    std::vector<XVertex> vertices;
    std::vector<XTriangle> triangles;
    std::vector<XMaterial> materials;
    bool hasNormals = false;
    bool hasTexCoords = false;
    bool hasColors = false;
};

enum class XFileStatus {
    Ok,
    NotFound,     // the file does not exist
    InvalidData,  // the bytes are not a readable X file
    OutOfMemory,
};

struct XFileResult {
    XFileStatus status = XFileStatus::InvalidData;
    std::string message;  // empty on success
    XMeshData mesh;
};

// Reads an X file held in memory; `name` only labels the messages.
XFileResult readXFile(std::span<const std::byte> bytes, std::string_view name);
XFileResult readXFile(std::string_view bytes, std::string_view name);

// Reads a file named the program's way (either separator, case-insensitive).
XFileResult readXFileFromPath(std::string_view path);

inline constexpr std::uint32_t kNoNeighbour = 0xFFFFFFFFu;

// Three neighbour triangle indices per triangle, for the edges (v0,v1),
// (v1,v2), (v2,v0); two triangles are neighbours when they share an edge by
// vertex position. kNoNeighbour where an edge has none.
std::vector<std::uint32_t> buildAdjacency(const XMeshData& mesh);

}  // namespace platform::d3dx9

// Test fixtures for the X file reader: small X files written as text, a
// loader that insists on success, and printers so failures show values.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/d3dx9/xfile_reader.h"

namespace platform::d3dx9 {
// The printers sit in the same namespace as the types, because GoogleTest finds operator<< by
// argument-dependent lookup. Moved to xfile_test, a failed comparison would show raw bytes instead
// of values.
inline std::ostream& operator<<(std::ostream& os, const XVector3& v) {
    return os << "(" << v.x << ", " << v.y << ", " << v.z << ")";
}
inline std::ostream& operator<<(std::ostream& os, const XVertex& v) {
    return os << "{p" << v.position << " n" << v.normal << " uv(" << v.texCoord.u << ", " << v.texCoord.v << ") c("
              << v.color.r << ", " << v.color.g << ", " << v.color.b << ", " << v.color.a << ")}";
}
inline std::ostream& operator<<(std::ostream& os, const XTriangle& t) {
    return os << "[" << t.vertices[0] << " " << t.vertices[1] << " " << t.vertices[2] << " m" << t.material << "]";
}
inline std::ostream& operator<<(std::ostream& os, const XMaterial& m) {
    return os << "{diffuse(" << m.diffuse.r << ", " << m.diffuse.g << ", " << m.diffuse.b << ", " << m.diffuse.a
              << ") power " << m.power << " specular" << m.specular << " emissive" << m.emissive << " texture \""
              << m.textureFileName << "\"}";
}
}  // namespace platform::d3dx9

namespace xfile_test {

using platform::d3dx9::XFileStatus;
using platform::d3dx9::XMeshData;

// Uses EXPECT, since ASSERT needs a function returning void. A failed read is therefore recorded
// and the mesh is still returned, so callers must assert its sizes before indexing. An Ok status
// must also come with an empty message.
inline XMeshData loadOk(const std::string& bytes, const char* name = "test.x") {
    auto result = platform::d3dx9::readXFile(std::string_view(bytes), name);
    EXPECT_EQ(result.status, XFileStatus::Ok) << result.message;
    EXPECT_EQ(result.message, "");
    return result.mesh;
}

// Eight corners: bit 0 of the index picks x, bit 1 y, bit 2 z (0 → -1, 1 → +1).
inline const char* kCubePositions =
    "  8;\n"
    "  -1.0;-1.0;-1.0;, 1.0;-1.0;-1.0;, -1.0;1.0;-1.0;, 1.0;1.0;-1.0;,\n"
    "  -1.0;-1.0;1.0;, 1.0;-1.0;1.0;, -1.0;1.0;1.0;, 1.0;1.0;1.0;;\n";

// Six quads in the order -z, +z, -x, +x, -y, +y.
inline const char* kCubeFaces =
    "  6;\n"
    "  4;0,2,3,1;, 4;4,5,7,6;, 4;0,4,6,2;, 4;1,3,7,5;, 4;0,1,5,4;, 4;2,6,7,3;;\n";

// One normal per face, used by all four of its corners.
inline const char* kCubeHardNormals =
    "  MeshNormals {\n"
    "    6;\n"
    "    0.0;0.0;-1.0;, 0.0;0.0;1.0;, -1.0;0.0;0.0;, 1.0;0.0;0.0;, 0.0;-1.0;0.0;, 0.0;1.0;0.0;;\n"
    "    6;\n"
    "    4;0,0,0,0;, 4;1,1,1,1;, 4;2,2,2,2;, 4;3,3,3,3;, 4;4,4,4,4;, 4;5,5,5,5;;\n"
    "  }\n";

// Holds declarations for both Vector and Mesh. They describe layouts and carry no mesh data, so a
// reader must get past them without producing any vertices.
inline const char* kVectorTemplate =
    "template Vector {\n"
    "  <3D82AB5E-62DA-11CF-AB39-0020AF71E433>\n"
    "  FLOAT x;\n  FLOAT y;\n  FLOAT z;\n"
    "}\n"
    "template Mesh {\n"
    "  <3D82AB44-62DA-11CF-AB39-0020AF71E433>\n"
    "  DWORD nVertices;\n  array Vector vertices[nVertices];\n"
    "  DWORD nFaces;\n  array MeshFace faces[nFaces];\n  [...]\n"
    "}\n";

// The children are spliced in after the face list and before the brace that closes the Mesh, so
// they must be complete objects. The header line has to stay 16 characters plus a newline: the
// encoding test replaces or cuts it by position.
inline std::string cubeText(const std::string& meshChildren = "") {
    return std::string("xof 0303txt 0032\n") + "// a cube of side 2\n" + kVectorTemplate +
           "Header {\n 1;\n 0;\n 1;\n}\n" + "Mesh Cube {\n" + kCubePositions + kCubeFaces + meshChildren + "}\n";
}

// A grid mesh of n x n quads inside two frames, with every kind of child the
// reader knows, some unknown ones, named and referenced materials: the
// medium-sized file the robustness tests mutate.
inline std::string mediumText(int n = 4) {
    // With the default n of 4 the grid has 25 positions and 16 quads. The fixed parts below set a
    // lower limit on n: the colour list names vertex 3, and the material list has three face
    // indices.
    std::string s = "xof 0303txt 0032\n";
    s += kVectorTemplate;
    s += "Material Rock {\n 0.5;0.4;0.3;1.0;;\n 8.0;\n 0.1;0.1;0.1;;\n 0.0;0.0;0.0;;\n"
         " TextureFilename { \"rock.png\"; }\n}\n";
    // Matrices are written row by row with the translation in the last row, so this one moves by
    // (1.5, 0, -2). The inner one turns x onto y and y onto -2x, which mixes a rotation with a
    // non-uniform scale.
    s += "Frame Root {\n FrameTransformMatrix {\n  "
         "1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0,0.0,1.5,0.0,-2.0,1.0;;\n }\n";
    s += " Frame Inner {\n  FrameTransformMatrix {\n   "
         "0.0,1.0,0.0,0.0,-2.0,0.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0;;\n  }\n";
    s += "  Mesh Grid {\n   " + std::to_string((n + 1) * (n + 1)) + ";\n";
    // Entries end in ";," except the last, which ends in ";;" to close the array. At x = 2, y = 2
    // the height is 4 % 3 = 1, giving "2.0;2.0;1.5;".
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x)
            s += "   " + std::to_string(x) + ".0;" + std::to_string(y) + ".0;" + std::to_string((x * y) % 3) + ".5;" +
                 (x == n && y == n ? ";\n" : ",\n");
    s += "   " + std::to_string(n * n) + ";\n";
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // A row holds n + 1 positions, so the corner above a is a + n + 1. For n = 4, x = 1, y
            // = 2 this gives a = 11 and the quad 11,12,17,16.
            int a = y * (n + 1) + x;
            s += "   4;" + std::to_string(a) + "," + std::to_string(a + 1) + "," + std::to_string(a + n + 2) + "," +
                 std::to_string(a + n + 1) + ";" + (x == n - 1 && y == n - 1 ? ";\n" : ",\n");
        }
    s += "   MeshNormals {\n    2;\n    0.0;0.0;1.0;, 0.0;0.6;0.8;;\n    " + std::to_string(n * n) + ";\n";
    for (int f = 0; f < n * n; ++f) {
        // Each quad uses both normals: face 0 gets 0,0,1,0 and face 1 gets 1,1,0,1. Neighbours
        // disagree at shared positions, so the reader has to split vertices; position 1 needs both
        // normals.
        int k = f % 2;
        s += "    4;" + std::to_string(k) + "," + std::to_string(k) + "," + std::to_string(1 - k) + "," +
             std::to_string(k) + ";" + (f == n * n - 1 ? ";\n" : ",\n");
    }
    s += "   }\n   MeshTextureCoords {\n    " + std::to_string((n + 1) * (n + 1)) + ";\n";
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x)
            s += "    " + std::to_string(x) + ".0;" + std::to_string(y) + ".5;" + (x == n && y == n ? ";\n" : ",\n");
    s += "   }\n   MeshVertexColors {\n    2;\n    0;1.0;0.0;0.0;1.0;;,\n    3;0.0;0.5;0.0;0.25;;;\n   }\n";
    s += "   VertexDuplicationIndices {\n    2;\n    2;\n    0,\n    1;\n   }\n";
    // Three indices serve n * n faces, so for the default grid this is also a short list, whose
    // last index stands for the remaining faces. One material is a reference and the other is
    // inline.
    s += "   MeshMaterialList {\n    2;\n    3;\n    0,\n    1,\n    0;;\n    { Rock }\n"
         "    Material {\n     1.0;1.0;1.0;0.5;;\n     0.0;\n     0.0;0.0;0.0;;\n     0.2;0.2;0.2;;\n"
         "     TextureFilename { \"textures\\\\grass.png\"; }\n    }\n   }\n";
    s += "  }\n }\n}\n";
    return s;
}

}  // namespace xfile_test

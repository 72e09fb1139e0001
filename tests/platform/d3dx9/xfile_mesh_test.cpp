// What the X file reader makes of well-formed files: both encodings, polygon
// triangulation, split vertices, frame transforms, materials, colours,
// texture coordinates and reading by the program's kind of path.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <vector>

#include "binary_xfile.h"
#include "xfile_fixtures.h"

namespace {

using namespace platform::d3dx9;
using namespace xfile_test;

// Compares each component with an absolute tolerance of 1e-5, because transformed and renormalised
// values carry rounding. The whole vector is printed on a failure, so one wrong component can be
// seen in context.
void expectNear(const XVector3& actual, const XVector3& expected, const char* what) {
    EXPECT_NEAR(actual.x, expected.x, 1e-5) << what << " " << actual;
    EXPECT_NEAR(actual.y, expected.y, 1e-5) << what << " " << actual;
    EXPECT_NEAR(actual.z, expected.z, 1e-5) << what << " " << actual;
}

// Follows the bit rule of kCubePositions: corner 5 is binary 101, giving (1, -1, 1). Both must
// change together, as the tests compare them exactly.
XVector3 cubeCorner(int i) { return {i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f}; }

// The plain text reading is the reference for the other encodings, so its counts are pinned first;
// otherwise two equally wrong meshes would pass. With hard normals, 6 faces of 4 corners give 24
// vertices, and 2 triangles per quad give 12. The numbers in this file are exact in both 32-bit
// and 64-bit floats, so the meshes can be compared with ==.
TEST(XFileEncodingTest, CubeReadsTheSameFromEveryEncoding) {
    const std::string text = cubeText(std::string(kCubeHardNormals) +
                                      "  MeshTextureCoords { 8; 0.0;0.0;, 1.0;0.0;, 0.0;1.0;, 1.0;1.0;, 0.0;0.0;, "
                                      "1.0;0.0;, 0.0;1.0;, 1.0;1.0;; }\n"
                                      "  MeshMaterialList { 1; 1; 0;; Material { 1.0;0.5;0.25;1.0;; 2.0; "
                                      "0.0;0.0;0.0;; 0.0;0.0;0.0;; TextureFilename { \"cube.png\"; } } }\n");
    const XMeshData fromText = loadOk(text);
    ASSERT_EQ(fromText.vertices.size(), 24u);
    ASSERT_EQ(fromText.triangles.size(), 12u);
    ASSERT_EQ(fromText.materials.size(), 1u);
    EXPECT_EQ(fromText.materials[0].textureFileName, "cube.png");

    struct Case {
        const char* what;
        std::string bytes;
    };
    // The new header has the same 16 characters as the old one, so the newline and the body stay
    // in place.
    std::string older = text;
    older.replace(0, 16, "xof 0302txt 0032");
    // Only the float size in the header changes. Text numbers are written in decimal either way,
    // so the result must not change.
    std::string wideFloats = text;
    wideFloats.replace(0, 16, "xof 0303txt 0064");
    // Skipping 17 characters drops the old header with its newline. The body keeps its "//"
    // comment, so this one file exercises both comment styles as well as the line ends.
    std::string crlf = "xof 0303txt 0032\r\n# a comment of the other kind\r\n";
    for (char ch : text.substr(17)) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    const Case cases[] = {
        {"text 0302", older},
        {"text with 64-bit floats", wideFloats},
        {"text with CRLF line ends and '#' comments", crlf},
        {"binary, number lists", toBinary(text, NumberStyle::Lists, 32)},
        {"binary, single integer tokens", toBinary(text, NumberStyle::SingleTokens, 32)},
        {"binary, 64-bit floats", toBinary(text, NumberStyle::Lists, 64)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const XMeshData mesh = loadOk(c.bytes);
        EXPECT_EQ(mesh.vertices, fromText.vertices);
        EXPECT_EQ(mesh.triangles, fromText.triangles);
        EXPECT_EQ(mesh.materials, fromText.materials);
        // The flags are compared separately because equal vertices don't show whether a value came
        // from the file or from a default.
        EXPECT_EQ(mesh.hasNormals, fromText.hasNormals);
        EXPECT_EQ(mesh.hasTexCoords, fromText.hasTexCoords);
        EXPECT_EQ(mesh.hasColors, fromText.hasColors);
    }
}

// Without normals nothing forces a split, so the vertices are the file's positions in file order,
// for both text and binary. This is the baseline for the split counts in the normals tests.
TEST(XFileEncodingTest, CubeWithoutNormalsKeepsItsEightCornersAndTwelveTriangles) {
    for (const std::string& bytes : {cubeText(), toBinary(cubeText())}) {
        const XMeshData mesh = loadOk(bytes);
        ASSERT_EQ(mesh.vertices.size(), 8u);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(mesh.vertices[i].position, cubeCorner(i)) << i;
        EXPECT_FALSE(mesh.hasNormals);
        EXPECT_FALSE(mesh.hasTexCoords);
        EXPECT_FALSE(mesh.hasColors);
        EXPECT_TRUE(mesh.materials.empty());
        // Each quad c0,c1,c2,c3 becomes c0,c1,c2 and c0,c2,c3: the first face 0,2,3,1 gives
        // {0,2,3} and {0,3,1}. Material 0 here does not point at an entry, as the material list is
        // empty.
        const std::vector<XTriangle> expected = {
            {{0, 2, 3}, 0}, {{0, 3, 1}, 0}, {{4, 5, 7}, 0}, {{4, 7, 6}, 0}, {{0, 4, 6}, 0}, {{0, 6, 2}, 0},
            {{1, 3, 7}, 0}, {{1, 7, 5}, 0}, {{0, 1, 5}, 0}, {{0, 5, 4}, 0}, {{2, 6, 7}, 0}, {{2, 7, 3}, 0},
        };
        EXPECT_EQ(mesh.triangles, expected);
    }
}

// Builds one binary file and then edits the bytes around its only string, so the cases differ in
// nothing but how that string ends.
TEST(XFileEncodingTest, BinaryStringsReadWithEveryTerminatorWritersUse) {
    const std::string text =
        "xof 0303txt 0032\nMesh { 3; 0.0;0.0;0.0;, 1.0;0.0;0.0;, 0.0;1.0;0.0;; 1; 3;0,1,2;;\n"
        " MeshMaterialList { 1; 1; 0;; Material { 1.0;1.0;1.0;1.0;; 0.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;;\n"
        "  TextureFilename { \"grass.png\"; } } } }\n";
    const std::string binary = toBinary(text);
    // The writer gives the string a 32-bit semicolon after its characters.
    const std::size_t chars = binary.find("grass.png");
    // The offsets below are all derived from this position, so the test has to stop here if the
    // name isn't found.
    ASSERT_NE(chars, std::string::npos);
    const std::size_t after = chars + 9;
    // The cases below cut out exactly these four bytes, so the test stops if the writer produced
    // anything else. The explicit length is needed because the literal contains zero bytes, which
    // would otherwise end it after the first character.
    ASSERT_EQ(binary.substr(after, 4), std::string("\x14\x00\x00\x00", 4));
    std::string withNul = binary;
    // The character count is a little-endian 32-bit number just before the characters, so its low
    // byte is at chars - 4. It lies ahead of the insertion point, so adding the NUL doesn't move
    // it.
    withNul[chars - 4] = 10;  // count 10: the NUL below is part of the string
    withNul.insert(after, 1, '\0');
    struct Case {
        const char* what;
        std::string bytes;
    };
    // Keeping after + 2 bytes leaves 14 00, the low half of the semicolon token, and resuming at
    // after + 4 drops the high half. The comma case puts 13 00 there instead, and the case without
    // a terminator runs straight on to the next token.
    const Case cases[] = {
        {"32-bit terminator", binary},
        {"16-bit terminator", binary.substr(0, after + 2) + binary.substr(after + 4)},
        {"16-bit comma", binary.substr(0, after) + std::string("\x13\x00", 2) + binary.substr(after + 4)},
        {"no terminator", binary.substr(0, after) + binary.substr(after + 4)},
        {"NUL counted into the string", withNul},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const XMeshData mesh = loadOk(c.bytes);
        ASSERT_EQ(mesh.materials.size(), 1u);
        // The counted NUL must not survive: std::string compares by length, so a ten-character
        // name would fail here.
        EXPECT_EQ(mesh.materials[0].textureFileName, "grass.png");
    }
}

// The caller supplies the face count and the faces, ending in ";;". Seven positions are defined,
// so valid corner indices run from 0 to 6.
std::string polygonFile(const std::string& faces) {
    return "xof 0303txt 0032\nMesh {\n 7;\n 0.0;0.0;0.0;, 1.0;0.0;0.0;, 2.0;1.0;0.0;, 1.0;2.0;0.0;, 0.0;2.0;0.0;, "
           "-1.0;1.0;0.0;, 0.0;3.0;0.0;;\n" +
           faces + "}\n";
}

// A polygon of k corners gives k - 2 triangles, each made of the first corner and two consecutive
// later ones, which keeps the winding. The fan starts at the first corner listed, not the lowest
// index: 5,0,1,2,3,4 starts with {5,0,1}. In the mixed case, triangles follow the order of the
// faces.
TEST(XFilePolygonTest, PolygonsBecomeFansAroundTheirFirstCorner) {
    struct Case {
        const char* what;
        std::string faces;
        std::vector<XTriangle> triangles;
    };
    const Case cases[] = {
        {"triangle", " 1;\n 3;0,1,2;;\n", {{{0, 1, 2}, 0}}},
        {"quad", " 1;\n 4;0,1,2,3;;\n", {{{0, 1, 2}, 0}, {{0, 2, 3}, 0}}},
        {"pentagon", " 1;\n 5;0,1,2,3,4;;\n", {{{0, 1, 2}, 0}, {{0, 2, 3}, 0}, {{0, 3, 4}, 0}}},
        {"hexagon starting elsewhere",
         " 1;\n 6;5,0,1,2,3,4;;\n",
         {{{5, 0, 1}, 0}, {{5, 1, 2}, 0}, {{5, 2, 3}, 0}, {{5, 3, 4}, 0}}},
        {"quad then triangle", " 2;\n 4;6,4,5,0;, 3;1,2,3;;\n", {{{6, 4, 5}, 0}, {{6, 5, 0}, 0}, {{1, 2, 3}, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(loadOk(polygonFile(c.faces)).triangles, c.triangles);
        EXPECT_EQ(loadOk(toBinary(polygonFile(c.faces))).triangles, c.triangles);
    }
}

// Vertices are keyed by position and normal together. Each hard cube corner touches three faces
// with different normals, so 8 * 3 = 24; the smooth cube uses one normal at each corner, so it
// stays at 8.
TEST(XFileNormalsTest, APositionGetsOneVertexPerDistinctNormal) {
    // These normals have a length of about 0.87, so the unit length check below passes only if the
    // reader renormalises them.
    const std::string smoothNormals =
        "  MeshNormals {\n    8;\n"
        "    -0.5;-0.5;-0.5;, 0.5;-0.5;-0.5;, -0.5;0.5;-0.5;, 0.5;0.5;-0.5;,\n"
        "    -0.5;-0.5;0.5;, 0.5;-0.5;0.5;, -0.5;0.5;0.5;, 0.5;0.5;0.5;;\n"
        "    6;\n    4;0,2,3,1;, 4;4,5,7,6;, 4;0,4,6,2;, 4;1,3,7,5;, 4;0,1,5,4;, 4;2,6,7,3;;\n  }\n";
    struct Case {
        const char* what;
        std::string normals;
        std::size_t vertexCount;
    };
    const Case cases[] = {
        {"hard edges: three normals at every corner", kCubeHardNormals, 24},
        {"smooth: one normal per corner", smoothNormals, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const XMeshData mesh = loadOk(cubeText(c.normals));
        EXPECT_TRUE(mesh.hasNormals);
        ASSERT_EQ(mesh.vertices.size(), c.vertexCount);
        ASSERT_EQ(mesh.triangles.size(), 12u);
        // Collects the distinct indices the triangles use. Its size must equal the vertex count,
        // so a split may not leave behind a vertex that no triangle refers to.
        std::set<std::uint32_t> used;
        for (const XTriangle& t : mesh.triangles)
            for (std::uint32_t v : t.vertices) used.insert(v);
        EXPECT_EQ(used.size(), c.vertexCount);
        for (std::size_t v = 0; v < mesh.vertices.size(); ++v) {
            const XVertex& vertex = mesh.vertices[v];
            // Every normal (renormalised) points away from the centre along
            // the signs of its position.
            const XVector3& p = vertex.position;
            const XVector3& n = vertex.normal;
            EXPECT_NEAR(std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z), 1.0, 1e-5) << v;
            // A product of zero is allowed because a hard normal has two zero components. A
            // negative one would mean the normal points inward along that axis.
            EXPECT_GE(p.x * n.x, 0) << v;
            EXPECT_GE(p.y * n.y, 0) << v;
            EXPECT_GE(p.z * n.z, 0) << v;
        }
    }
}

TEST(XFileNormalsTest, HardCubeTrianglesCarryTheirFaceNormalAtEveryCorner) {
    const XMeshData mesh = loadOk(cubeText(kCubeHardNormals));
    // Listed in the face order of kCubeFaces, which is what lets a triangle number be turned into
    // a face below.
    const XVector3 faceNormals[6] = {{0, 0, -1}, {0, 0, 1}, {-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}};
    ASSERT_EQ(mesh.triangles.size(), 12u);
    // Quads become two consecutive triangles, so t / 2 is the face: triangles 6 and 7 belong to
    // face 3, whose normal is +x.
    for (std::size_t t = 0; t < 12; ++t)
        for (std::uint32_t v : mesh.triangles[t].vertices) EXPECT_EQ(mesh.vertices[v].normal, faceNormals[t / 2]) << t;
    // The eight file positions keep their indices; the splits follow them.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(mesh.vertices[i].position, cubeCorner(i)) << i;
}

// Each matrix is passed as sixteen comma-separated numbers without an end mark, as ";;" is added
// here. The corners are the unit points on the axes, so each transformed corner shows one matrix
// row plus the translation, and a swapped row or column is easy to spot.
std::string framedTriangle(const std::string& outerMatrix, const std::string& innerMatrix) {
    return "xof 0303txt 0032\nFrame Outer {\n FrameTransformMatrix { " + outerMatrix + ";; }\n Frame Inner {\n" +
           "  FrameTransformMatrix { " + innerMatrix + ";; }\n" +
           "  Mesh { 3; 1.0;0.0;0.0;, 0.0;1.0;0.0;, 0.0;0.0;1.0;; 1; 3;0,1,2;;\n" +
           "   MeshNormals { 1; 0.70710678;0.70710678;0.0;; 1; 3;0,0,0;; }\n  }\n }\n}\n";
}

// Points act as row vectors, with the translation in the fourth row. In the rotation case (1,0,0)
// turns to (0,1,0) and then moves to (10,21,30); in the wrong order it would end at (-20,11,30).
TEST(XFileFrameTest, NestedFramesApplyInnerThenOuterTransforms) {
    // Written as floats: binary files hold negative numbers only in float lists.
    const std::string identity = "1.0,0.0,0.0,0.0, 0.0,1.0,0.0,0.0, 0.0,0.0,1.0,0.0, 0.0,0.0,0.0,1.0";
    const std::string translate = "1.0,0.0,0.0,0.0, 0.0,1.0,0.0,0.0, 0.0,0.0,1.0,0.0, 10.0,20.0,30.0,1.0";
    const std::string rotateZ90 = "0.0,1.0,0.0,0.0, -1.0,0.0,0.0,0.0, 0.0,0.0,1.0,0.0, 0.0,0.0,0.0,1.0";  // x onto y
    const std::string scaleX2 = "2.0,0.0,0.0,0.0, 0.0,1.0,0.0,0.0, 0.0,0.0,1.0,0.0, 0.0,0.0,0.0,1.0";
    const std::string mirrorX = "-1.0,0.0,0.0,0.0, 0.0,1.0,0.0,0.0, 0.0,0.0,1.0,0.0, 0.0,0.0,0.0,1.0";
    // The scale case halves the x of a normal with equal x and y, leaving the ratio 1 : 2. Its
    // length is then the square root of 5, so the unit normal is (r, 2r, 0), about (0.447, 0.894,
    // 0).
    const float r = 1 / std::sqrt(5.0f);
    struct Case {
        const char* what;
        std::string outer, inner;
        XVector3 positions[3];
        XVector3 normal;
    };
    const Case cases[] = {
        {"identity", identity, identity, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0.70710678f, 0.70710678f, 0}},
        {"translation moves points, not normals",
         translate,
         identity,
         {{11, 20, 30}, {10, 21, 30}, {10, 20, 31}},
         {0.70710678f, 0.70710678f, 0}},
        {"inner rotation, then outer translation",
         translate,
         rotateZ90,
         {{10, 21, 30}, {9, 20, 30}, {10, 20, 31}},
         {-0.70710678f, 0.70710678f, 0}},
        // Inverse transpose: stretching x by 2 halves the normal's x before renormalising.
        {"non-uniform scale", identity, scaleX2, {{2, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {r, 2 * r, 0}},
        {"mirror keeps the normal on the mirrored side",
         mirrorX,
         identity,
         {{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
         {-0.70710678f, 0.70710678f, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = framedTriangle(c.outer, c.inner);
        for (const std::string& bytes : {text, toBinary(text)}) {
            const XMeshData mesh = loadOk(bytes);
            // The face uses one normal throughout, so no vertex is split and index i still means
            // file position i.
            ASSERT_EQ(mesh.vertices.size(), 3u);
            for (int i = 0; i < 3; ++i) {
                expectNear(mesh.vertices[i].position, c.positions[i], "position");
                expectNear(mesh.vertices[i].normal, c.normal, "normal");
            }
        }
    }
}

// Shared is read once where it stands, without a transform, and again through the reference inside
// the frame. The reference adds a second copy and leaves the first in place, so three meshes of
// three vertices give 9.
TEST(XFileFrameTest, MeshesOfAllFramesMergeAndReferencedMeshesTakeTheFramesTransform) {
    const std::string text =
        "xof 0303txt 0032\n"
        "Mesh Shared { 3; 0.0;0.0;0.0;, 1.0;0.0;0.0;, 0.0;1.0;0.0;; 1; 3;0,1,2;; }\n"
        "Frame A {\n FrameTransformMatrix { 1.0,0.0,0.0,0.0, 0.0,1.0,0.0,0.0, 0.0,0.0,1.0,0.0, 5.0,0.0,0.0,1.0;; }\n { "
        "Shared }\n"
        " Mesh Own { 3; 0.0;0.0;1.0;, 1.0;0.0;1.0;, 0.0;1.0;1.0;; 1; 3;2,1,0;; }\n}\n";
    const XMeshData mesh = loadOk(text);
    ASSERT_EQ(mesh.vertices.size(), 9u);
    // The groups of three are Shared as defined, Shared moved by x + 5, and Own moved by x + 5, in
    // the order the reader meets them in the file.
    const XVector3 expected[9] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 0, 0}, {6, 0, 0},
                                  {5, 1, 0}, {5, 0, 1}, {6, 0, 1}, {5, 1, 1}};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(mesh.vertices[i].position, expected[i]) << i;
    // Each mesh's indices are shifted by the number of vertices before it. Own starts at 6, so its
    // reversed face 2,1,0 becomes 8,7,6.
    const std::vector<XTriangle> triangles = {{{0, 1, 2}, 0}, {{3, 4, 5}, 0}, {{8, 7, 6}, 0}};
    EXPECT_EQ(mesh.triangles, triangles);
}

std::string materialFile(const std::string& body) { return "xof 0303txt 0032\n" + body; }

// Four corners of a unit square with three triangles over them. Full per-face lists written for
// this mesh therefore need three entries, and the third triangle overlaps the first two.
const char* kTwoTriangles =
    " 4; 0.0;0.0;0.0;, 1.0;0.0;0.0;, 1.0;1.0;0.0;, 0.0;1.0;0.0;; 3; 3;0,1,2;, 3;0,2,3;, 3;1,2,3;;\n";

// Materials are numbered in the order the meshes' lists name them, not the order in which they are
// defined. With Red and Blue defined first but the list {Blue} { Red }, index 0 is Blue.
TEST(XFileMaterialTest, MaterialsInlineAndByReferenceWithTheirTextures) {
    const std::string red = "Material Red { 1.0;0.0;0.0;1.0;; 5.0; 0.5;0.5;0.5;; 0.0;0.1;0.0;; }\n";
    const std::string blue =
        "Material Blue { 0.0;0.0;1.0;0.5;; 0.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;; TextureFilename { \"water.bmp\"; } }\n";
    const XMaterial redMaterial{{1, 0, 0, 1}, 5, {0.5f, 0.5f, 0.5f}, {0, 0.1f, 0}, ""};
    const XMaterial blueMaterial{{0, 0, 1, 0.5f}, 0, {0, 0, 0}, {0, 0, 0}, "water.bmp"};
    // The file text really contains two backslashes here, and both are expected back: the reader
    // doesn't treat a backslash in a string as an escape.
    const XMaterial inlineMaterial{{0.25f, 0.5f, 0.75f, 1}, 1, {1, 1, 1}, {0, 0, 0}, "media\\\\tex.png"};
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::uint32_t> faceMaterials;
        std::vector<XMaterial> materials;
    };
    // When meshes merge, list indices are mapped to the shared table. In the sharing case the
    // first mesh makes Blue 0; the second lists Red, Blue, which map to 1 and 0, so its faces
    // 0,1,0 become 1,0,1. In the case without a list, the white material goes after the listed
    // ones, so the first mesh gets index 1 although it is read first.
    const Case cases[] = {
        {"one inline material with a texture",
         materialFile("Mesh {" + std::string(kTwoTriangles) +
                      " MeshMaterialList { 1; 3; 0,0,0;; Material { 0.25;0.5;0.75;1.0;; 1.0; 1.0;1.0;1.0;; "
                      "0.0;0.0;0.0;; TextureFilename { \"media\\\\tex.png\"; } } } }\n"),
         {0, 0, 0},
         {inlineMaterial}},
        {"two references, defined before the mesh",
         materialFile(red + blue + "Mesh {" + kTwoTriangles + " MeshMaterialList { 2; 3; 1,0,1;; {Blue} { Red } } }\n"),
         {1, 0, 1},
         {blueMaterial, redMaterial}},
        {"a reference defined after the mesh and an inline material",
         materialFile("Mesh {" + std::string(kTwoTriangles) +
                      " MeshMaterialList { 2; 3; 0,1,1;; { Red } Material { 0.25;0.5;0.75;1.0;; 1.0; "
                      "1.0;1.0;1.0;; 0.0;0.0;0.0;; TextureFilename { \"media\\\\tex.png\"; } } } }\n" +
                      red),
         {0, 1, 1},
         {redMaterial, inlineMaterial}},
        {"a short index list repeats its last index",
         materialFile(red + blue + "Mesh {" + kTwoTriangles + " MeshMaterialList { 2; 1; 1;; {Red} {Blue} } }\n"),
         {1, 1, 1},
         {redMaterial, blueMaterial}},
        {"two meshes naming the same material share it",
         materialFile(red + blue + "Mesh {" + kTwoTriangles + " MeshMaterialList { 1; 1; 0;; {Blue} } }\n" + "Mesh {" +
                      kTwoTriangles + " MeshMaterialList { 2; 3; 0,1,0;; {Red} {Blue} } }\n"),
         {0, 0, 0, 1, 0, 1},
         {blueMaterial, redMaterial}},
        {"a mesh without a list next to one with a list gets a white material",
         materialFile(red + "Mesh {" + kTwoTriangles + " }\nMesh {" + kTwoTriangles +
                      " MeshMaterialList { 1; 1; 0;; {Red} } }\n"),
         {1, 1, 1, 0, 0, 0},
         {redMaterial, XMaterial{}}},
        {"no material list at all: no materials",
         materialFile("Mesh {" + std::string(kTwoTriangles) + "}\n"),
         {0, 0, 0},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& bytes : {c.text, toBinary(c.text)}) {
            const XMeshData mesh = loadOk(bytes);
            // Checked with ASSERT because the loop below indexes the triangles by the expected
            // count.
            ASSERT_EQ(mesh.triangles.size(), c.faceMaterials.size());
            for (std::size_t t = 0; t < c.faceMaterials.size(); ++t)
                EXPECT_EQ(mesh.triangles[t].material, c.faceMaterials[t]) << t;
            EXPECT_EQ(mesh.materials, c.materials);
        }
    }
}

// The colour list names vertices 3 and 1, out of order, to show that its entries are matched by
// index and not by position in the list. Vertices 0 and 2 have no entry and get opaque white.
TEST(XFileAttributeTest, ColoursAndTextureCoordinatesFollowTheirPositions) {
    const std::string text =
        materialFile("Mesh {" + std::string(kTwoTriangles) +
                     " MeshVertexColors { 2; 3; 0.0;1.0;0.0;0.5;;, 1; 1.0;0.0;0.0;1.0;;; }\n"
                     " MeshTextureCoords { 4; 0.0;0.0;, 1.0;0.0;, 1.0;1.0;, 0.0;1.0;; }\n"
                     " MeshNormals { 2; 0.0;0.0;1.0;, 0.0;0.0;-1.0;; 3; 3;0,0,0;, 3;1,1,1;, 3;0,0,1;; }\n}\n");
    for (const std::string& bytes : {text, toBinary(text)}) {
        const XMeshData mesh = loadOk(bytes);
        EXPECT_TRUE(mesh.hasColors);
        EXPECT_TRUE(mesh.hasTexCoords);
        EXPECT_TRUE(mesh.hasNormals);
        // Positions 0 and 2 are used with both normals and are split; copies
        // keep the colour and texture coordinate of their position.
        const std::vector<XVertex> expected = {
            {{0, 0, 0}, {0, 0, 1}, {0, 0}, {1, 1, 1, 1}},  {{1, 0, 0}, {0, 0, 1}, {1, 0}, {1, 0, 0, 1}},
            {{1, 1, 0}, {0, 0, 1}, {1, 1}, {1, 1, 1, 1}},  {{0, 1, 0}, {0, 0, -1}, {0, 1}, {0, 1, 0, 0.5f}},
            {{0, 0, 0}, {0, 0, -1}, {0, 0}, {1, 1, 1, 1}}, {{1, 1, 0}, {0, 0, -1}, {1, 1}, {1, 1, 1, 1}},
        };
        EXPECT_EQ(mesh.vertices, expected);
        // The second face 0,2,3 becomes 4,5,3 through the splits. The third uses normal 0 at
        // position 2 again and finds the existing vertex 2, so no further copy is made.
        const std::vector<XTriangle> triangles = {{{0, 1, 2}, 0}, {{4, 5, 3}, 0}, {{1, 2, 3}, 0}};
        EXPECT_EQ(mesh.triangles, triangles);
    }
}

TEST(XFileAttributeTest, UnknownObjectsAndTheirChildrenAreSkipped) {
    // The unknown objects hold numbers, a string, a nested object and a reference to a name that
    // is defined nowhere, so skipping must match braces without interpreting the contents. The
    // Mesh also opens with an identifier that has to be passed over before its vertex count.
    const std::string text = materialFile(
        "Mystery { 1; 2.5; \"x\"; Nested Deep { { Missing <3D82AB5E-62DA-11CF-AB39-0020AF71E433> } 7; } }\n"
        "Mesh { <3D82AB44-62DA-11CF-AB39-0020AF71E433>" +
        std::string(kTwoTriangles) + " XSkinMeshHeader { 1; 2; 3; } }\n");
    // The reference inside the unknown object is never followed.
    EXPECT_EQ(loadOk(text).triangles.size(), 3u);
    EXPECT_EQ(loadOk(toBinary(text)).triangles.size(), 3u);
}

TEST(XFilePathTest, FilesAreFoundTheProgramsWayAndMissingOnesReportNotFound) {
    const std::filesystem::path dir = std::filesystem::current_path() / "xfile_path_test";
    // Clears what an interrupted earlier run may have left, so the missing-file cases start from a
    // known directory.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "Media");
    // The temporary stream is destroyed at the end of this statement, which closes the file and
    // writes it out before the reads below.
    std::ofstream(dir / "Media" / "Cube.X", std::ios::binary) << cubeText();
    struct Case {
        std::string name;
        XFileStatus status;
    };
    const std::string base = dir.string();
    // The second name uses backslashes and lower case against a file stored as Media/Cube.X, so it
    // must be found even where the file system is case-sensitive. A directory counts as not found,
    // although the path exists.
    const Case cases[] = {
        {base + "/Media/Cube.X", XFileStatus::Ok},          {base + "\\media\\cube.x", XFileStatus::Ok},
        {base + "/Media/missing.x", XFileStatus::NotFound}, {base + "/Nowhere/Cube.X", XFileStatus::NotFound},
        {base + "/Media", XFileStatus::NotFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const XFileResult result = readXFileFromPath(c.name);
        EXPECT_EQ(result.status, c.status) << result.message;
        // A failed read must return an empty mesh, not a partly filled one.
        EXPECT_EQ(result.mesh.triangles.size(), c.status == XFileStatus::Ok ? 12u : 0u);
        if (c.status == XFileStatus::NotFound) {
            // The message repeats the name exactly as it was passed in, with its own separators
            // and case.
            EXPECT_EQ(result.message, c.name + ": file not found");
        }
    }
    // A media search that found nothing may hand on an empty name; the message still says what happened.
    const XFileResult unnamed = readXFileFromPath("");
    EXPECT_EQ(unnamed.status, XFileStatus::NotFound);
    EXPECT_EQ(unnamed.message, "no file name given: file not found");
    std::filesystem::remove_all(dir);
}

}  // namespace

// Malformed X files: each fails with invalid data and a message that says
// where (line and column for text, byte offset for binary) and what is wrong.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "binary_xfile.h"
#include "xfile_fixtures.h"

namespace {

using namespace platform::d3dx9;
using namespace xfile_test;

// Feeds malformed X files, as text and as binary, to readXFile and compares the whole error
// message, position included. Each test lists BadFile cases and hands them to expectAllRejected,
// which does all the checking. Text cases are put together from shared pieces whose line counts
// are fixed, so changing a piece shifts the expected positions of the cases built on it. Binary
// cases are written token by token with binaryFile, or cut from a converted cube, and expect byte
// offsets.
struct BadFile {
    const char* what;
    std::string bytes;
    std::string message;
};

void expectAllRejected(const std::vector<BadFile>& cases) {
    for (const BadFile& c : cases) {
        SCOPED_TRACE(c.what);
        // The name passed here is the one that each expected message starts with. The view is made
        // from the std::string with its length, so zero bytes in binary files do not end it.
        const XFileResult result = readXFile(std::string_view(c.bytes), "bad.x");
        EXPECT_EQ(result.status, XFileStatus::InvalidData);
        EXPECT_EQ(result.message, c.message);
        // A failed read must not hand out the part of the mesh it had already read.
        EXPECT_TRUE(result.mesh.vertices.empty());
        EXPECT_TRUE(result.mesh.triangles.empty());
    }
}

const std::string kTxt = "xof 0303txt 0032\n";
// Lines 2 to 6 of a file: three vertices on line 4, one triangle on line 6.
const std::string kTriangle = "Mesh {\n 3;\n 0.0;0.0;0.0;, 1.0;0.0;0.0;, 0.0;1.0;0.0;;\n 1;\n 3;0,1,2;;\n";
const std::string kRed = "Material Red { 1.0;0.0;0.0;1.0;; 5.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;; }\n";

TEST(XFileErrorTest, BrokenHeadersAreRejected) {
    // The header is 16 characters in four fields of four, so the columns are fixed: signature at
    // 1, version at 5, format at 9 and float size at 13. The case cut short has 15 characters, one
    // too few, and is rejected for its length before any field is looked at.
    expectAllRejected({
        {"empty file", "", "bad.x(1,1): file too short for an X file header"},
        {"header cut short", "xof 0303txt 003", "bad.x(1,1): file too short for an X file header"},
        {"wrong signature", "abc 0303txt 0032\n", "bad.x(1,1): not an X file (no \"xof \" signature)"},
        {"unknown version", "xof 0202txt 0032\n", "bad.x(1,5): unsupported X file version \"0202\""},
        {"compressed", "xof 0303tzip0032", "bad.x(1,9): compressed X files are not supported"},
        {"unknown format", "xof 0303json0032", "bad.x(1,9): unknown X file format \"json\""},
        {"float size", "xof 0303txt 0016\n", "bad.x(1,13): unknown float size \"0016\""},
    });
}

TEST(XFileErrorTest, BrokenTextTokensAreRejected) {
    expectAllRejected({
        {"unknown character", kTxt + "Mesh {\n 3; @\n}\n", "bad.x(3,5): unexpected character '@'"},
        {"control byte", kTxt + "Mesh {\x01}\n", "bad.x(2,7): unexpected character byte 0x01"},
        {"unterminated string", kTxt + "TextureFilename {\n  \"rock.png;\n}\n", "bad.x(3,3): unterminated string"},
        {"string cut by the end of file", kTxt + "TextureFilename { \"rock", "bad.x(2,19): unterminated string"},
        {"malformed number", kTxt + "Mesh { 1.2.3; }", "bad.x(2,8): malformed number \"1.2.3\""},
        {"integer too large", kTxt + "Mesh { 99999999999; }", "bad.x(2,8): integer out of range \"99999999999\""},
        {"malformed GUID", kTxt + "Mesh { <1234-5678> }", "bad.x(2,8): malformed GUID"},
        {"GUID in the data", kTxt + "Mesh { 1; <3D82AB44-62DA-11CF-AB39-0020AF71E433> }",
         "bad.x(2,11): unexpected GUID in Mesh"},
        {"name where data belongs", kTxt + "Mesh {\n 3; Foo;\n}\n", "bad.x(3,5): unexpected name 'Foo' in Mesh"},
        {"data at the top level", kTxt + "42;\n", "bad.x(2,1): expected a template or a data object, found integer"},
        {"object without a brace", kTxt + "Mesh Cube 3;", "bad.x(2,11): expected '{' after Mesh, found integer"},
        {"reference without a name", kTxt + "Frame { { 3 } }",
         "bad.x(2,11): expected a name in a reference, found integer"},
        {"template inside data", kTxt + "Frame { template T { } }", "bad.x(2,9): unexpected template in Frame"},
    });
}

TEST(XFileErrorTest, MissingBracesAreRejected) {
    expectAllRejected({
        {"mesh never closed", kTxt + kTriangle, "bad.x(7,1): missing '}' to close Mesh opened at line 2"},
        {"file cut inside the vertices", kTxt + "Mesh {\n 3;\n 0.0;0.0;",
         "bad.x(4,10): missing '}' to close Mesh opened at line 2"},
        {"inner object never closed", kTxt + "Frame {\n Frame {\n Mesh {\n}\n}\n",
         "bad.x(7,1): missing '}' to close Frame opened at line 2"},
        {"template never closed", kTxt + "template Vector {\n <3D82AB5E-62DA-11CF-AB39-0020AF71E433>\n FLOAT x;\n",
         "bad.x(5,1): missing '}' to close template Vector opened at line 2"},
        {"reference never closed", kTxt + "Frame { { Red ",
         "bad.x(2,15): expected '}' to close a reference, found end of file"},
        {"nesting without end",
         kTxt +
             [] {
                 std::string s;
                 for (int i = 0; i < 100; ++i) s += "Frame {";
                 return s;
             }(),
         "bad.x(2,449): data objects nested too deeply"},
    });
}

TEST(XFileErrorTest, CountsAndIndicesAreCheckedAgainstTheData) {
    // Closes the Mesh that kTriangle leaves open, after the case has added its child object.
    const std::string meshEnd = "}\n";
    expectAllRejected({
        {"vertex count beyond the file", kTxt + "Mesh {\n 1000000;\n 0.0;0.0;0.0;;\n 1;\n 3;0,0,0;;\n}\n",
         "bad.x(3,2): Mesh: vertex count 1000000 is more than the object holds"},
        {"absurd vertex count", kTxt + "Mesh {\n 4294967295;\n}\n",
         "bad.x(3,2): Mesh: vertex count 4294967295 is more than the object holds"},
        {"face count beyond the file",
         kTxt + "Mesh {\n 3;\n 0.0;0.0;0.0;, 1.0;0.0;0.0;, 0.0;1.0;0.0;;\n 500;\n 3;0,1,2;;\n}\n",
         "bad.x(5,2): Mesh: face count 500 is more than the object holds"},
        {"face size beyond the file",
         kTxt + "Mesh {\n 3;\n 0.0;0.0;0.0;, 1.0;0.0;0.0;, 0.0;1.0;0.0;;\n 1;\n 30;0,1,2;;\n}\n",
         "bad.x(6,2): Mesh: face 0 size 30 is more than the object holds"},
        {"face index out of range",
         kTxt + "Mesh {\n 3;\n 0.0;0.0;0.0;, 1.0;0.0;0.0;, 0.0;1.0;0.0;;\n 1;\n 3;0,1,7;;\n}\n",
         "bad.x(6,8): Mesh: face index 7 out of range (3 available)"},
        {"face of two vertices",
         kTxt + "Mesh {\n 3;\n 0.0;0.0;0.0;, 1.0;0.0;0.0;, 0.0;1.0;0.0;;\n 2;\n 2;0,1;, 3;0,1,2;, 3;0,1,2;;\n}\n",
         "bad.x(6,2): face 0 has 2 vertices; a face needs at least 3"},
        {"more values than the counts say", kTxt + kTriangle + " 5;\n}\n",
         "bad.x(7,2): Mesh: 1 values more than its counts say"},
        {"vertex count one too many",
         kTxt + "Mesh {\n 4;\n 0.0;0.0;0.0;, 1.0;0.0;0.0;, 0.0;1.0;0.0;;\n 1;\n 3;0,1,2;;\n}\n",
         "bad.x(6,6): Mesh: face count 1 is more than the object holds"},
        {"negative count", kTxt + "Mesh {\n -3;\n}\n",
         "bad.x(3,2): Mesh: expected a non-negative integer for vertex count"},
        {"fractional count", kTxt + "Mesh {\n 3.0;\n}\n",
         "bad.x(3,2): Mesh: expected a non-negative integer for vertex count"},
        {"string for a coordinate", kTxt + "Mesh {\n 1;\n \"x\"; 0.0; 0.0;;\n}\n",
         "bad.x(4,2): Mesh: expected a number for vertex position, found a string"},
        {"mesh without faces", kTxt + "Mesh {\n 3;\n 0.0;0.0;0.0;, 1.0;0.0;0.0;, 0.0;1.0;0.0;;\n}\n",
         "bad.x(5,1): Mesh: data ends before face count"},
        {"normals for fewer faces",
         kTxt + kTriangle + " MeshNormals {\n  1;\n  0.0;0.0;1.0;;\n  2;\n  3;0,0,0;, 3;0,0,0;;\n }\n" + meshEnd,
         "bad.x(10,3): MeshNormals: 2 face normals for 1 faces"},
        {"normal index out of range",
         kTxt + kTriangle + " MeshNormals {\n  1;\n  0.0;0.0;1.0;;\n  1;\n  3;0,1,0;;\n }\n" + meshEnd,
         "bad.x(11,7): MeshNormals: face normal index 1 out of range (1 available)"},
        {"normal face of another size",
         kTxt + kTriangle + " MeshNormals {\n  1;\n  0.0;0.0;1.0;;\n  1;\n  4;0,0,0,0;;\n }\n" + meshEnd,
         "bad.x(7,2): MeshNormals: face 0 has 4 normals for 3 vertices"},
        {"texture coordinates for fewer vertices",
         kTxt + kTriangle + " MeshTextureCoords {\n  2;\n  0.0;0.0;, 1.0;1.0;;\n }\n" + meshEnd,
         "bad.x(8,3): MeshTextureCoords: 2 texture coordinates for 3 vertices"},
        {"vertex colour index out of range",
         kTxt + kTriangle + " MeshVertexColors {\n  1;\n  3;1.0;1.0;1.0;1.0;;;\n }\n" + meshEnd,
         "bad.x(9,3): MeshVertexColors: vertex colour index 3 out of range (3 available)"},
        {"material index out of range",
         kTxt + kRed + kTriangle + " MeshMaterialList {\n  1;\n  1;\n  3;;\n  { Red }\n }\n" + meshEnd,
         "bad.x(11,3): MeshMaterialList: face material 3 out of range (1 available)"},
        {"fewer materials than the count",
         kTxt + kRed + kTriangle + " MeshMaterialList {\n  2;\n  1;\n  0;;\n  { Red }\n }\n" + meshEnd,
         "bad.x(9,3): MeshMaterialList: names 2 materials but holds 1"},
        {"more materials than the count",
         kTxt + kRed + kTriangle + " MeshMaterialList {\n  1;\n  1;\n  0;;\n  { Red }\n  { Red }\n }\n" + meshEnd,
         "bad.x(13,3): MeshMaterialList: more materials than its count of 1"},
        {"more face materials than faces",
         kTxt + kRed + kTriangle + " MeshMaterialList {\n  1;\n  2;\n  0,0;;\n  { Red }\n }\n" + meshEnd,
         "bad.x(10,3): MeshMaterialList: 2 face materials for 1 faces"},
        {"material with too few values",
         kTxt + "Material M { 1.0;0.0;0.0;1.0;; 5.0; }\n" + kTriangle + " MeshMaterialList { 1; 1; 0;; { M } }\n" +
             meshEnd,
         "bad.x(2,37): Material: data ends before specular colour"},
        {"texture name that is not a string",
         kTxt +
             "Material M { 1.0;0.0;0.0;1.0;; 5.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;; "
             "TextureFilename { 7; } }\n" +
             kTriangle + " MeshMaterialList { 1; 1; 0;; { M } }\n" + meshEnd,
         "bad.x(2,83): TextureFilename: expected a string for texture file name"},
        {"reference to nothing", kTxt + "Frame {\n { Nothing }\n}\n",
         "bad.x(3,2): reference to unknown object 'Nothing'"},
        {"frames referencing each other", kTxt + "Frame A { { B } }\nFrame B { { A } }\n",
         "bad.x(2,1): frames nested too deeply (a reference cycle?)"},
        {"references doubling at every level",
         kTxt + "Frame F0 { Mesh { 3; 0.0;0.0;0.0;, 1.0;0.0;0.0;, 0.0;1.0;0.0;; 1; 3;0,1,2;; } }\n" +
             [] {
                 // Frame n names frame n-1 twice: 2^40 meshes if followed blindly.
                 std::string s;
                 for (int n = 1; n <= 40; ++n)
                     s += "Frame F" + std::to_string(n) + " { { F" + std::to_string(n - 1) + " } { F" +
                          std::to_string(n - 1) + " } }\n";
                 return s;
             }(),
         "bad.x(5,1): too many frame and mesh instances through references"},
        {"matrix too short", kTxt + "Frame { FrameTransformMatrix { 1.0, 0.0; } }\n",
         "bad.x(2,42): FrameTransformMatrix: data ends before matrix element"},
    });
}

// A binary file from a header and raw token bytes.
std::string binaryFile(std::initializer_list<std::uint32_t> words16, const std::string& tail = "") {
    // The 16 bytes of header put the first token at offset 16, which is the offset many of the
    // cases below expect.
    std::string s = "xof 0303bin 0032";
    // Words are written low byte first. A 32-bit value is passed as two words, low one first: {1,
    // 4, 0} is token 1, a name, with length 4.
    for (std::uint32_t w : words16) {
        s += static_cast<char>(w & 0xFF);
        s += static_cast<char>((w >> 8) & 0xFF);
    }
    // The tail follows without padding, so an odd number of bytes is possible and a list can be
    // cut in the middle of an item.
    return s + tail;
}

TEST(XFileErrorTest, BrokenBinaryFilesAreRejectedWithTheirOffset) {
    // A complete file from the text converter. Its last two bytes are the token for the closing
    // brace, so dropping them leaves the Mesh open exactly at the end of the file.
    const std::string cube = toBinary(cubeText(kCubeHardNormals));
    // The mesh's type name token: 6 bytes and "Mesh" before its name token's characters.
    const std::size_t cubeMeshAt = cube.find("Cube") - 16;
    // Joining two binaryFile results needs substr(16) to drop the second header. The name token
    // with "Mesh" takes 10 bytes, so the brace is at 26 and the token after it at 28. In the
    // vertex count case that token is an integer list: 2 bytes of token and 4 of length put its
    // first value at 34, and the message points to the value, not the list. The list of 0x40000000
    // integers would take 2^32 bytes, a size that wraps to 0 in 32 bits, so the length check must
    // not multiply in that width.
    expectAllRejected({
        {"unknown token", binaryFile({99}), "bad.x(offset 16): unknown token 99"},
        {"half a token", "xof 0303bin 0032" + std::string(1, '\x01'), "bad.x(offset 16): truncated token"},
        {"integer cut short", binaryFile({3, 7}), "bad.x(offset 16): truncated integer"},
        {"name longer than the file", binaryFile({1, 1000, 0}, "Mes"), "bad.x(offset 16): name longer than the file"},
        {"string longer than the file", binaryFile({1, 4, 0}, "Mesh") + binaryFile({10, 2, 50, 0}, "ab").substr(16),
         "bad.x(offset 28): string longer than the file"},
        {"integer list longer than the file", binaryFile({6, 0, 0x4000}, std::string(8, '\0')),
         "bad.x(offset 16): integer list of 1073741824 items longer than the file"},
        {"float list longer than the file", binaryFile({7, 3, 0}, std::string(11, '\0')),
         "bad.x(offset 16): float list of 3 items longer than the file"},
        {"GUID cut short", binaryFile({5, 1, 2, 3}), "bad.x(offset 16): truncated GUID"},
        {"file cut before the last brace", cube.substr(0, cube.size() - 2),
         "bad.x(offset " + std::to_string(cube.size() - 2) + "): missing '}' to close Mesh opened at offset " +
             std::to_string(cubeMeshAt)},
        {"absurd vertex count",
         binaryFile({1, 4, 0}, "Mesh") + binaryFile({10, 6, 1, 0, 0xFFFF, 0xFFFF, 11}).substr(16),
         "bad.x(offset 34): Mesh: vertex count 4294967295 is more than the object holds"},
    });
}

}  // namespace

// Writing the X file text. Array elements are separated by ',' and the last
// is closed by ';' after the element's own ';', the format's usual spelling.
// Numbers have six decimals, enough for a mesh a few units across.
#include "tools/terrain_generator/xfile_writer.h"

#include <cmath>
#include <cstdio>

namespace terrain {

namespace {

class TextOut {
public:
    void line(std::string_view text) {
        text_.append(text);
        text_.push_back('\n');
    }
    // A number with six decimals; values that round to zero print as 0, never -0.
    void number(double value) {
        if (std::fabs(value) < 5e-7) value = 0.0;
        char buffer[32];
        const int length = std::snprintf(buffer, sizeof buffer, "%.6f", value);
        text_.append(buffer, static_cast<std::size_t>(length));
    }
    void integer(std::uint64_t value) { text_.append(std::to_string(value)); }
    void raw(std::string_view text) { text_.append(text); }
    std::string take() { return std::move(text_); }

private:
    std::string text_;
};

// The separator after element index of count: ',' between, ';' after the last.
std::string_view after(std::size_t index, std::size_t count) { return index + 1 < count ? ",\n" : ";\n"; }

void writeFaces(TextOut& out, const std::vector<Face>& faces, std::string_view indent) {
    out.raw(indent);
    out.integer(faces.size());
    out.raw(";\n");
    for (std::size_t i = 0; i < faces.size(); ++i) {
        out.raw(indent);
        out.raw("3;");
        out.integer(faces[i].a);
        out.raw(",");
        out.integer(faces[i].b);
        out.raw(",");
        out.integer(faces[i].c);
        out.raw(";");
        out.raw(after(i, faces.size()));
    }
}

void writeVectors(TextOut& out, const std::vector<Vector3>& vectors, std::string_view indent) {
    out.raw(indent);
    out.integer(vectors.size());
    out.raw(";\n");
    for (std::size_t i = 0; i < vectors.size(); ++i) {
        out.raw(indent);
        out.number(vectors[i].x);
        out.raw(";");
        out.number(vectors[i].y);
        out.raw(";");
        out.number(vectors[i].z);
        out.raw(";");
        out.raw(after(i, vectors.size()));
    }
}

}  // namespace

std::string writeXFile(const TerrainMesh& mesh, std::string_view textureName) {
    TextOut out;
    out.line("xof 0303txt 0032");
    out.line("");
    out.line("Header {");
    out.line(" 1;");
    out.line(" 0;");
    out.line(" 1;");
    out.line("}");
    out.line("");
    out.line("Frame Terrain {");
    out.line(" Mesh TerrainMesh {");
    writeVectors(out, mesh.positions, "  ");
    writeFaces(out, mesh.faces, "  ");

    out.line("  MeshNormals {");
    writeVectors(out, mesh.normals, "   ");
    // One normal per vertex, so the normal faces are the mesh faces.
    writeFaces(out, mesh.faces, "   ");
    out.line("  }");

    out.line("  MeshTextureCoords {");
    out.raw("   ");
    out.integer(mesh.texCoords.size());
    out.raw(";\n");
    for (std::size_t i = 0; i < mesh.texCoords.size(); ++i) {
        out.raw("   ");
        out.number(mesh.texCoords[i].u);
        out.raw(";");
        out.number(mesh.texCoords[i].v);
        out.raw(";");
        out.raw(after(i, mesh.texCoords.size()));
    }
    out.line("  }");

    out.line("  MeshMaterialList {");
    out.line("   1;");
    out.raw("   ");
    out.integer(mesh.faces.size());
    out.raw(";\n");
    for (std::size_t i = 0; i < mesh.faces.size(); ++i) {
        out.raw("   0");
        out.raw(after(i, mesh.faces.size()));
    }
    out.line("   Material {");
    // White diffuse so the texture shows its own colours; a faint highlight.
    out.line("    1.000000;1.000000;1.000000;1.000000;;");
    out.line("    16.000000;");
    out.line("    0.200000;0.200000;0.200000;;");
    out.line("    0.000000;0.000000;0.000000;;");
    out.line("    TextureFilename {");
    out.raw("     \"");
    out.raw(textureName);
    out.raw("\";\n");
    out.line("    }");
    out.line("   }");
    out.line("  }");
    out.line(" }");
    out.line("}");
    return out.take();
}

}  // namespace terrain

// The reader is a token stream and a descent over the few templates the
// generator uses; separators are checked, not skipped, so a file with a
// missing ',' or ';' is rejected here as a strict loader would reject it.
#include "mesh_text_reader.h"

#include <cctype>
#include <charconv>
#include <cstdlib>

namespace terrain_test {

namespace {

// Turns the text of a mesh file into a ReadMesh in one forward pass, with no token list in
// between. A cursor over the text hands out tokens on demand, and the read functions call one
// another in the order the blocks appear in the file, each consuming its own part up to and
// including the closing brace or separator. The cursor is the state they share, so the order of
// the calls is the grammar. The first mismatch throws MeshTextError, and no partly filled mesh is
// returned.
class Tokens {
public:
    // Holds a view, not a copy: the text must outlive this object and the tokens taken from it.
    explicit Tokens(std::string_view text) : text_(text) {}

    // A word is a name or a number; symbols are single characters; strings keep their quotes.
    std::string_view next() {
        skipSpace();
        if (at_ >= text_.size()) throw MeshTextError("unexpected end of file");
        const std::size_t start = at_;
        const char c = text_[at_];
        if (c == '"') {
            const std::size_t close = text_.find('"', at_ + 1);
            if (close == std::string_view::npos) throw MeshTextError("unterminated string");
            at_ = close + 1;
        } else if (isWordChar(c)) {
            while (at_ < text_.size() && isWordChar(text_[at_])) ++at_;
        } else {
            // Any other character is a token by itself, so ";;" comes back as two ';' tokens that
            // must each be expected.
            ++at_;
        }
        return text_.substr(start, at_ - start);
    }

    // Reads the token with next() and puts the position back; at the end of the text it therefore
    // throws just as next() does.
    std::string_view peek() {
        const std::size_t saved = at_;
        const std::string_view token = next();
        at_ = saved;
        return token;
    }

    void expect(std::string_view wanted) {
        const std::string_view token = next();
        if (token != wanted)
            throw MeshTextError("expected '" + std::string(wanted) + "', found '" + std::string(token) + "'");
    }

    bool atEnd() {
        skipSpace();
        return at_ >= text_.size();
    }

    std::uint32_t integer() {
        const std::string_view token = next();
        std::uint32_t value = 0;
        // from_chars takes no sign for an unsigned type, so "-1" fails; "3.5" stops at the '.' and
        // fails the end check, and a value above 32 bits is reported as an error.
        const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
        if (error != std::errc() || end != token.data() + token.size())
            throw MeshTextError("not an integer: '" + std::string(token) + "'");
        return value;
    }

    double real() {
        // strtod needs a terminated string, while the token's view runs straight on into the rest
        // of the text, hence the copy.
        const std::string token(next());
        char* end = nullptr;
        const double value = std::strtod(token.c_str(), &end);
        if (token.empty() || end != token.c_str() + token.size()) throw MeshTextError("not a number: '" + token + "'");
        return value;
    }

private:
    // Signs and the point belong to words, so "-1.000000" and "1e-9" are single tokens. The cast
    // is needed because isalnum is undefined for negative char values.
    static bool isWordChar(char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '-' || c == '+';
    }
    void skipSpace() {
        while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

// After element index of count: ',' between elements, ';' closing the array.
void elementEnd(Tokens& tokens, std::size_t index, std::size_t count) { tokens.expect(index + 1 < count ? "," : ";"); }

// Every component has its own ';' and the element's separator follows it, so two 2-vectors read as
// "2;0.0;0.0;,1.0;0.0;;". A count of zero is complete after "0;".
template <std::size_t N>
std::vector<std::array<double, N>> readVectors(Tokens& tokens) {
    const std::uint32_t count = tokens.integer();
    tokens.expect(";");
    std::vector<std::array<double, N>> vectors(count);
    for (std::size_t i = 0; i < count; ++i) {
        for (double& component : vectors[i]) {
            component = tokens.real();
            tokens.expect(";");
        }
        elementEnd(tokens, i, count);
    }
    return vectors;
}

// A face is its corner count, the indices with ',' between them and a ';' after the last, then the
// element's separator: "3;0,2,1;," for a triangle with another face after it.
std::vector<std::vector<std::uint32_t>> readFaces(Tokens& tokens) {
    const std::uint32_t count = tokens.integer();
    tokens.expect(";");
    std::vector<std::vector<std::uint32_t>> faces(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t corners = tokens.integer();
        tokens.expect(";");
        for (std::uint32_t k = 0; k < corners; ++k) {
            faces[i].push_back(tokens.integer());
            tokens.expect(k + 1 < corners ? "," : ";");
        }
        elementEnd(tokens, i, count);
    }
    return faces;
}

// The loop takes the ';' of each channel and the extra one closes the colour, so three channels
// read as "0.0;0.0;0.0;;".
template <std::size_t N>
std::array<double, N> readColour(Tokens& tokens) {
    std::array<double, N> colour{};
    for (double& channel : colour) {
        channel = tokens.real();
        tokens.expect(";");
    }
    tokens.expect(";");
    return colour;
}

ReadMaterial readMaterial(Tokens& tokens) {
    tokens.expect("Material");
    tokens.expect("{");
    ReadMaterial material;
    material.diffuse = readColour<4>(tokens);
    material.power = tokens.real();
    tokens.expect(";");
    material.specular = readColour<3>(tokens);
    material.emissive = readColour<3>(tokens);
    // The texture block is optional and leaves textureName empty when absent; if it is repeated,
    // the last name stays.
    while (tokens.peek() != "}") {
        tokens.expect("TextureFilename");
        tokens.expect("{");
        const std::string_view name = tokens.next();
        // next() returns a string only with both its quotes, so a leading quote implies a closing
        // one; "" has size 2 and gives an empty name.
        if (name.size() < 2 || name.front() != '"') throw MeshTextError("texture name is not a string");
        material.textureName = std::string(name.substr(1, name.size() - 2));
        tokens.expect(";");
        tokens.expect("}");
    }
    tokens.expect("}");
    return material;
}

void readMaterialList(Tokens& tokens, ReadMesh& mesh) {
    tokens.expect("{");
    const std::uint32_t materialCount = tokens.integer();
    tokens.expect(";");
    const std::uint32_t faceCount = tokens.integer();
    tokens.expect(";");
    // The material index of each face comes before the materials themselves, which then follow one
    // another with no separator.
    for (std::size_t i = 0; i < faceCount; ++i) {
        mesh.faceMaterials.push_back(tokens.integer());
        elementEnd(tokens, i, faceCount);
    }
    for (std::uint32_t i = 0; i < materialCount; ++i) mesh.materials.push_back(readMaterial(tokens));
    tokens.expect("}");
}

// Positions and faces must come first, in that order. The blocks after them may come in any order
// or be absent, which leaves their vectors empty. The loop's own next() consumes the mesh's
// closing brace.
ReadMesh readMesh(Tokens& tokens) {
    tokens.expect("Mesh");
    // A name is required: without one, the '{' would be taken here and the next expect would
    // throw.
    tokens.next();  // the mesh's name
    tokens.expect("{");
    ReadMesh mesh;
    mesh.positions = readVectors<3>(tokens);
    mesh.faces = readFaces(tokens);
    for (std::string_view child = tokens.next(); child != "}"; child = tokens.next()) {
        if (child == "MeshNormals") {
            tokens.expect("{");
            mesh.normals = readVectors<3>(tokens);
            mesh.normalFaces = readFaces(tokens);
            tokens.expect("}");
        } else if (child == "MeshTextureCoords") {
            tokens.expect("{");
            mesh.texCoords = readVectors<2>(tokens);
            tokens.expect("}");
        } else if (child == "MeshMaterialList") {
            readMaterialList(tokens, mesh);
        } else {
            throw MeshTextError("unexpected '" + std::string(child) + "' in the mesh");
        }
    }
    return mesh;
}

}  // namespace

ReadMesh readMeshText(std::string_view text) {
    constexpr std::string_view kMagic = "xof 0303txt 0032";
    // A text shorter than the magic gives a shorter view, which compares unequal, so no length
    // check is needed.
    if (text.substr(0, kMagic.size()) != kMagic) throw MeshTextError("not a text X file");
    Tokens tokens(text.substr(kMagic.size()));
    tokens.expect("Header");
    tokens.expect("{");
    for (std::uint32_t expected : {1u, 0u, 1u}) {
        if (tokens.integer() != expected) throw MeshTextError("unexpected header field");
        tokens.expect(";");
    }
    tokens.expect("}");
    tokens.expect("Frame");
    tokens.next();  // the frame's name
    tokens.expect("{");
    ReadMesh mesh = readMesh(tokens);
    tokens.expect("}");
    // atEnd() skips white space first, so a final newline is accepted and anything else is not.
    if (!tokens.atEnd()) throw MeshTextError("text after the frame");
    return mesh;
}

}  // namespace terrain_test

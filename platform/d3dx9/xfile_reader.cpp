// Gives the data-object tree its meaning: frames and their transforms, meshes
// with normals, texture coordinates, colours and materials, merged into one
// XMeshData. Every count from the file is checked against the values its
// object really holds before anything is sized by it.
#include "platform/d3dx9/xfile_reader.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <new>
#include <unordered_map>

#include "platform/d3dx9/xfile_tree.h"
#include "platform/kernel/path_resolver.h"

namespace platform::d3dx9 {

namespace {

// Marks both a position that has no normal yet and a face without a material. Real values stay
// below it because each is an index into an array.
constexpr std::uint32_t kUnset = 0xFFFFFFFFu;
constexpr int kMaxFrameDepth = 64;

// Folds only the ASCII letters A to Z, so the result does not depend on the locale. Strings of
// different length differ at once, which also keeps b[i] in range.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Type names are matched without regard to case: exporters disagree on
// spellings such as "TextureFileName".
bool isType(const XDataObject& object, std::string_view type) { return equalsIgnoringCase(object.type, type); }

// A double outside float's range saturates to infinity, as the cast itself
// may not be relied on to do.
float narrow(double v) {
    // The limits are compared as doubles, before the conversion. A value such as 1e300 becomes
    // infinity, while NaN fails both comparisons and passes through the cast as NaN.
    constexpr double kMax = std::numeric_limits<float>::max();
    if (v > kMax) return std::numeric_limits<float>::infinity();
    if (v < -kMax) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(v);
}

// Row-vector convention: a point p becomes p * M.
struct Matrix {
    double m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

    // With row vectors, a * b applies a first and b second. The sum goes into a separate matrix,
    // so neither operand changes while it is still being read.
    Matrix operator*(const Matrix& b) const {
        Matrix r;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                double sum = 0;
                for (int k = 0; k < 4; ++k) sum += m[i][k] * b.m[k][j];
                r.m[i][j] = sum;
            }
        return r;
    }
};

// The point is taken as (x, y, z, 1), so row 3 of the matrix is the translation. With row 3 = (5,
// 0, 0, 1) and an otherwise unit matrix, (1, 2, 3) becomes (6, 2, 3).
XVector3 transformPoint(const Matrix& t, double x, double y, double z) {
    auto row = [&](int c) { return x * t.m[0][c] + y * t.m[1][c] + z * t.m[2][c] + t.m[3][c]; };
    double w = row(3);
    // A projective matrix can give a w other than 1, and the result is divided by it. A zero or
    // non-finite w is replaced by 1, which leaves the coordinates undivided.
    if (w == 0 || !std::isfinite(w)) w = 1;
    return {narrow(row(0) / w), narrow(row(1) / w), narrow(row(2) / w)};
}

// Normals go through the inverse transpose of the upper 3x3. The cofactor
// matrix is that up to the determinant's factor, and stays defined when the
// matrix is singular; only the determinant's sign is kept so normals keep
// their side under a mirroring transform.
struct NormalTransform {
    double c[3][3];

    explicit NormalTransform(const Matrix& t) {
        auto a = [&](int i, int j) { return t.m[i % 3][j % 3]; };
        // The indices wrap modulo 3, and this cyclic order already yields the alternating cofactor
        // signs. For i = 0, j = 1 it computes a(1,2) * a(2,0) - a(1,0) * a(2,2), with no separate
        // minus sign.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) c[i][j] = a(i + 1, j + 1) * a(i + 2, j + 2) - a(i + 1, j + 2) * a(i + 2, j + 1);
        // Expands the determinant along the first row, reusing its cofactors. Mirroring x,
        // diag(-1, 1, 1), gives cofactors diag(1, -1, -1) and determinant -1; after the flip they
        // are diag(-1, 1, 1), so normal (1, 0, 0) becomes (-1, 0, 0).
        double det = t.m[0][0] * c[0][0] + t.m[0][1] * c[0][1] + t.m[0][2] * c[0][2];
        if (det < 0)
            for (auto& row : c)
                for (double& v : row) v = -v;
    }

    // Translation plays no part, since only the 3x3 cofactors are used. For a scale of diag(2, 1,
    // 1) the cofactors are diag(1, 2, 2), so (1, 1, 0) turns into (1, 2, 0) before it is
    // normalised.
    XVector3 apply(double x, double y, double z) const {
        double r[3];
        for (int j = 0; j < 3; ++j) r[j] = x * c[0][j] + y * c[1][j] + z * c[2][j];
        // A zero normal has no direction and stays zero instead of being divided by zero. A length
        // that is not finite also skips the division.
        double length = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
        if (length > 0 && std::isfinite(length))
            for (double& v : r) v /= length;
        return {narrow(r[0]), narrow(r[1]), narrow(r[2])};
    }
};

// Reads one object's values in member order, checking kinds and counts.
class Members {
public:
    explicit Members(const XDataObject& object) : object_(object) {}

    // Values not yet consumed. next_ never passes the end, because take() refuses to advance on an
    // empty remainder, so the subtraction cannot wrap.
    std::size_t left() const { return object_.data.size() - next_; }

    // A count whose items need at least `valuesPerItem` values each.
    std::uint32_t count(const std::string& what, std::size_t valuesPerItem) {
        const XDatum& d = take(what);
        std::uint32_t value = integer(d, what);
        // The count itself is already consumed, so it is compared with what follows it. The
        // product is formed in 64 bits: a count of 0xFFFFFFFF with 5 values each would wrap in 32
        // bits and could look small enough.
        if (static_cast<std::uint64_t>(value) * valuesPerItem > left())
            throw XFileError(
                d.at, object_.type + ": " + what + " " + std::to_string(value) + " is more than the object holds");
        return value;
    }

    // The limit is exclusive, so a limit of 0 refuses every index. Callers rely on this check and
    // later subscript their arrays with the result unchecked.
    std::uint32_t index(const std::string& what, std::uint32_t limit) {
        const XDatum& d = take(what);
        std::uint32_t value = integer(d, what);
        if (value >= limit)
            throw XFileError(d.at, object_.type + ": " + what + " " + std::to_string(value) + " out of range (" +
                                       std::to_string(limit) + " available)");
        return value;
    }

    // Integers are accepted as well as floats, so a coordinate written as 1 reads the same as 1.0.
    double real(const std::string& what) {
        const XDatum& d = take(what);
        if (d.kind == XDatum::Kind::String)
            throw XFileError(d.at, object_.type + ": expected a number for " + what + ", found a string");
        return d.number;
    }

    float realf(const std::string& what) { return narrow(real(what)); }

    // The reference points into the object's own string table and is valid only as long as the
    // tree is. Callers that keep the text must copy it.
    const std::string& text(const std::string& what) {
        const XDatum& d = take(what);
        if (d.kind != XDatum::Kind::String) throw XFileError(d.at, object_.type + ": expected a string for " + what);
        return object_.strings[d.stringIndex];
    }

    // Gives the place of the value about to be read, for errors that are detected after it has
    // been consumed. With nothing left it falls back to the object's end.
    XSourceLocation nextLocation() const { return left() > 0 ? object_.data[next_].at : object_.end; }

    // To be called after the last member. Leftover values mean that a count and the data disagree,
    // and the object is rejected rather than partly used.
    void finish() {
        if (left() > 0)
            throw XFileError(object_.data[next_].at,
                             object_.type + ": " + std::to_string(left()) + " values more than its counts say");
    }

private:
    // The single point where next_ advances. Running out is reported at the object's end, where
    // the missing value would have stood.
    const XDatum& take(const std::string& what) {
        if (left() == 0) throw XFileError(object_.end, object_.type + ": data ends before " + what);
        return object_.data[next_++];
    }

    std::uint32_t integer(const XDatum& d, const std::string& what) const {
        // The kind decides, not the value: 3.0 is refused as a count even though it is whole.
        // Refusing negatives here also keeps the unsigned cast below well defined.
        if (d.kind != XDatum::Kind::Integer || d.number < 0)
            throw XFileError(d.at, object_.type + ": expected a non-negative integer for " + what);
        return static_cast<std::uint32_t>(d.number);
    }

    // Held by reference, so the object must outlive the reader.
    const XDataObject& object_;
    std::size_t next_ = 0;
};

struct Face {
    std::uint32_t first = 0;  // into the flat index array
    std::uint32_t size = 0;
};

// Faces as polygons: a count, then per face its size and that many indices.
void readFaces(Members& in, const std::string& what, std::uint32_t indexLimit, std::vector<Face>& faces,
               std::vector<std::uint32_t>& indices) {
    // Each face needs its size and at least three indices.
    std::uint32_t faceCount = in.count(what + " count", 4);
    // The count has been checked against the remaining values, so the reservation is bounded by
    // the size of the object and not by an arbitrary number in the file.
    faces.reserve(faceCount);
    for (std::uint32_t f = 0; f < faceCount; ++f) {
        XSourceLocation at = in.nextLocation();
        // One value per vertex is required, which guarantees that the index loop below has enough
        // values for this face.
        std::uint32_t size = in.count(what + " " + std::to_string(f) + " size", 1);
        if (size < 3)
            throw XFileError(at, what + " " + std::to_string(f) + " has " + std::to_string(size) +
                                     " vertices; a face needs at least 3");
        // Recorded before the indices are appended, so it is the face's start offset. A triangle
        // followed by a quad gives {0, 3} and {3, 4}.
        faces.push_back({static_cast<std::uint32_t>(indices.size()), size});
        for (std::uint32_t k = 0; k < size; ++k) indices.push_back(in.index(what + " index", indexLimit));
    }
}

class MeshBuilder {
public:
    // Keeps a reference to the tree, which must stay alive and unmoved while the builder works.
    // The budget grows with the file: 10 objects allow 10 * 8 + 256 = 336 visits.
    explicit MeshBuilder(const XFileTree& tree) : tree_(tree), visitsLeft_(tree.objects.size() * 8 + 256) {
        // emplace does not overwrite, so when several objects share a name, references lead to the
        // first one in the tree's object order.
        for (std::uint32_t i = 0; i < tree.objects.size(); ++i)
            if (!tree.objects[i].name.empty()) names_.emplace(tree.objects[i].name, i);
    }

    // Walks the top level with an identity transform and lets addFrame and addMesh append to out_.
    // It can be used once per builder, because the result is moved out at the end.
    XMeshData build() {
        for (std::uint32_t index : tree_.topLevel) {
            const XDataObject& object = tree_.objects[index];
            if (isType(object, "Frame"))
                addFrame(object, Matrix{}, 1);
            else if (isType(object, "Mesh"))
                addMesh(object, Matrix{});
        }
        // Done after all meshes are read, since only then is it known whether the material list is
        // empty. With 3 materials the fallback becomes slot 3; with none the triangles get 0 and
        // nothing is appended.
        if (missingMaterial_) {
            std::uint32_t fallback = 0;
            if (!out_.materials.empty()) {
                fallback = static_cast<std::uint32_t>(out_.materials.size());
                out_.materials.push_back(XMaterial{});
            }
            for (XTriangle& t : out_.triangles)
                if (t.material == kUnset) t.material = fallback;
        }
        return std::move(out_);
    }

private:
    // A child object, following a reference by name to the object it names.
    const XDataObject* resolve(const XChild& child) {
        if (child.object >= 0) return &tree_.objects[static_cast<std::size_t>(child.object)];
        if (child.reference.empty()) return nullptr;  // by GUID alone: nothing we can follow
        // The lookup is exact and case-sensitive, unlike the comparison of type names.
        auto found = names_.find(child.reference);
        if (found == names_.end()) throw XFileError(child.at, "reference to unknown object '" + child.reference + "'");
        return &tree_.objects[found->second];
    }

    // Pointer subtraction is valid only for objects stored in tree_.objects, which is where the
    // pointers from resolve() lead.
    std::uint32_t indexOf(const XDataObject* object) const {
        return static_cast<std::uint32_t>(object - tree_.objects.data());
    }

    // References can name one frame many times, so that a few lines of file
    // could ask for exponentially many instances; the budget stops that.
    void visit(const XDataObject& object) {
        // Frames and meshes draw on the same budget, once per instance, so an object reached twice
        // is charged twice. The depth limit alone bounds a chain but not the branching.
        if (visitsLeft_ == 0) throw XFileError(object.at, "too many frame and mesh instances through references");
        --visitsLeft_;
    }

    void addFrame(const XDataObject& frame, const Matrix& parent, int depth) {
        // Top-level frames start at depth 1, so 64 levels pass and the 65th throws. This also ends
        // the recursion when a frame reaches itself through a reference.
        if (depth > kMaxFrameDepth) throw XFileError(frame.at, "frames nested too deeply (a reference cycle?)");
        visit(frame);
        // The transform is looked for in a pass of its own, before any child is processed, so it
        // applies to meshes and frames listed ahead of it too. Without one, local stays the
        // identity.
        Matrix local;
        for (const XChild& child : frame.children) {
            const XDataObject* object = child.object >= 0 ? resolve(child) : nullptr;
            if (object && isType(*object, "FrameTransformMatrix")) local = readMatrix(*object);
        }
        // The order matters: the frame's own transform acts first, then its parent's. With a local
        // scale of 2 under a parent that shifts x by 10, x = 1 becomes 2 and then 12; swapped, it
        // would be 22.
        const Matrix world = local * parent;
        for (const XChild& child : frame.children) {
            const XDataObject* object = resolve(child);
            if (!object) continue;
            if (isType(*object, "Frame"))
                addFrame(*object, world, depth + 1);
            else if (isType(*object, "Mesh"))
                addMesh(*object, world);
        }
    }

    // Takes sixteen numbers row by row, matching the row-vector layout with the translation in the
    // last row. Fewer or more than sixteen is an error.
    static Matrix readMatrix(const XDataObject& object) {
        Members in(object);
        Matrix m;
        for (auto& row : m.m)
            for (double& v : row) v = in.real("matrix element");
        in.finish();
        return m;
    }

    // Reads and checks the mesh and its child objects first, then appends vertices and triangles
    // to out_. A mesh reached through several references is appended again for each, with that
    // path's transform.
    void addMesh(const XDataObject& mesh, const Matrix& world) {
        visit(mesh);
        Members in(mesh);
        std::uint32_t vertexCount = in.count("vertex count", 3);
        std::vector<double> positions(static_cast<std::size_t>(vertexCount) * 3);
        for (double& v : positions) v = in.real("vertex position");
        std::vector<Face> faces;
        std::vector<std::uint32_t> indices;
        // The vertex count serves as the index limit, so each index stored here can address
        // positions and the vertices built from them.
        readFaces(in, "face", vertexCount, faces, indices);
        in.finish();

        std::vector<XVector3> normals;
        std::vector<std::uint32_t> normalIndices;
        std::vector<XTexCoord> texCoords;
        std::vector<XColor> colors;
        std::vector<std::uint32_t> faceMaterials;
        bool hasMaterialList = false;
        const NormalTransform normalTransform(world);

        // Child objects may come in any order because they are only collected here and combined
        // below. If one type occurs twice, the later object replaces the earlier one's data.
        for (const XChild& child : mesh.children) {
            const XDataObject* object = resolve(child);
            if (!object) continue;
            if (isType(*object, "MeshNormals")) {
                readNormals(*object, faces, normalTransform, normals, normalIndices);
            } else if (isType(*object, "MeshTextureCoords")) {
                Members t(*object);
                XSourceLocation at = t.nextLocation();
                std::uint32_t count = t.count("texture coordinate count", 2);
                // One coordinate per vertex is required because the vertex loop below reads
                // texCoords[p] for every position.
                if (count != vertexCount)
                    throw XFileError(at, "MeshTextureCoords: " + std::to_string(count) + " texture coordinates for " +
                                             std::to_string(vertexCount) + " vertices");
                texCoords.resize(count);
                for (XTexCoord& uv : texCoords) {
                    uv.u = t.realf("u");
                    uv.v = t.realf("v");
                }
                t.finish();
            } else if (isType(*object, "MeshVertexColors")) {
                Members c(*object);
                // Five values per entry: a vertex index and four channels. Entries may be sparse
                // or in any order; vertices not named keep the default white, and a repeated index
                // takes the last colour.
                std::uint32_t count = c.count("vertex colour count", 5);
                colors.assign(vertexCount, XColor{});
                for (std::uint32_t i = 0; i < count; ++i) {
                    XColor& color = colors[c.index("vertex colour index", vertexCount)];
                    color.r = c.realf("red");
                    color.g = c.realf("green");
                    color.b = c.realf("blue");
                    color.a = c.realf("alpha");
                }
                c.finish();
            } else if (isType(*object, "MeshMaterialList")) {
                hasMaterialList = true;
                faceMaterials = readMaterialList(*object, static_cast<std::uint32_t>(faces.size()));
            }
        }

        // The flags accumulate over all merged meshes, so one mesh with the attribute is enough to
        // set them.
        out_.hasNormals |= !normals.empty();
        out_.hasTexCoords |= !texCoords.empty();
        out_.hasColors |= !colors.empty();

        // Position p of this mesh becomes vertex base + p of the merged one. All positions are
        // appended before any split copies, otherwise this simple mapping would not hold.
        const std::uint32_t base = static_cast<std::uint32_t>(out_.vertices.size());
        for (std::uint32_t p = 0; p < vertexCount; ++p) {
            XVertex v;
            v.position = transformPoint(world, positions[p * 3], positions[p * 3 + 1], positions[p * 3 + 2]);
            if (!texCoords.empty()) v.texCoord = texCoords[p];
            if (!colors.empty()) v.color = colors[p];
            out_.vertices.push_back(v);
        }

        // The first normal a position is used with stays on its own vertex;
        // each further normal gets a copy of the vertex.
        std::vector<std::uint32_t> firstNormal(normals.empty() ? 0 : vertexCount, kUnset);
        // The key packs position and normal index into 64 bits, so corners with the same pair
        // share one copy. Both are local to this mesh, which is why the map is not kept between
        // meshes.
        std::unordered_map<std::uint64_t, std::uint32_t> splits;
        std::vector<std::uint32_t> corner;
        for (std::size_t f = 0; f < faces.size(); ++f) {
            corner.clear();
            for (std::uint32_t k = 0; k < faces[f].size; ++k) {
                const std::uint32_t p = indices[faces[f].first + k];
                std::uint32_t vertex = base + p;
                if (!normals.empty()) {
                    const std::uint32_t n = normalIndices[faces[f].first + k];
                    if (firstNormal[p] == kUnset) {
                        firstNormal[p] = n;
                        out_.vertices[vertex].normal = normals[n];
                    } else if (firstNormal[p] != n) {
                        // The size is taken before the push, so it is the index the new copy will
                        // get. With 8 vertices, position 5 used first with normal 2 and then with
                        // 7 creates vertex 8; later corners with (5, 7) reuse it.
                        auto [it, added] = splits.try_emplace((static_cast<std::uint64_t>(p) << 32) | n,
                                                              static_cast<std::uint32_t>(out_.vertices.size()));
                        if (added) {
                            // The copy carries over position, texture coordinate and colour. Only
                            // the normal is replaced.
                            XVertex copy = out_.vertices[vertex];
                            copy.normal = normals[n];
                            out_.vertices.push_back(copy);
                        }
                        vertex = it->second;
                    }
                }
                corner.push_back(vertex);
            }
            // A mesh without a material list, or with one that names zero materials, leaves its
            // faces unset for build() to resolve.
            const std::uint32_t material = hasMaterialList && !faceMaterials.empty() ? faceMaterials[f] : kUnset;
            if (material == kUnset) missingMaterial_ = true;
            // Splits the polygon into a fan around its first corner, keeping the winding. A quad 0
            // 1 2 3 gives (0, 1, 2) and (0, 2, 3); n corners give n - 2 triangles.
            for (std::size_t k = 1; k + 1 < corner.size(); ++k)
                out_.triangles.push_back({{corner[0], corner[k], corner[k + 1]}, material});
        }
    }

    // Normals are transformed while being read, and each face gets its own list of indices into
    // them. These lists must match the mesh's faces in shape, which the checks at the end enforce.
    static void readNormals(const XDataObject& object, const std::vector<Face>& faces, const NormalTransform& transform,
                            std::vector<XVector3>& normals, std::vector<std::uint32_t>& normalIndices) {
        Members in(object);
        std::uint32_t count = in.count("normal count", 3);
        normals.clear();
        normals.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            double x = in.real("normal");
            double y = in.real("normal");
            double z = in.real("normal");
            normals.push_back(transform.apply(x, y, z));
        }
        std::vector<Face> normalFaces;
        normalIndices.clear();
        XSourceLocation at = in.nextLocation();
        readFaces(in, "face normal", count, normalFaces, normalIndices);
        in.finish();
        if (normalFaces.size() != faces.size())
            throw XFileError(at, "MeshNormals: " + std::to_string(normalFaces.size()) + " face normals for " +
                                     std::to_string(faces.size()) + " faces");
        // Equal sizes face by face mean equal start offsets too. addMesh depends on that: it reads
        // normalIndices with the offsets of the position faces.
        for (std::size_t f = 0; f < faces.size(); ++f)
            if (normalFaces[f].size != faces[f].size)
                throw XFileError(object.at, "MeshNormals: face " + std::to_string(f) + " has " +
                                                std::to_string(normalFaces[f].size) + " normals for " +
                                                std::to_string(faces[f].size) + " vertices");
    }

    // Per-face material slots in out_.materials.
    std::vector<std::uint32_t> readMaterialList(const XDataObject& list, std::uint32_t faceCount) {
        Members in(list);
        XSourceLocation countAt = in.nextLocation();
        // Materials are child objects and take up no values here, hence 0 per item. The number is
        // verified further down against the children found, and nothing is sized by it before
        // then.
        std::uint32_t materialCount = in.count("material count", 0);
        XSourceLocation indexCountAt = in.nextLocation();
        std::uint32_t indexCount = in.count("face material count", 1);
        if (indexCount > faceCount)
            throw XFileError(indexCountAt, "MeshMaterialList: " + std::to_string(indexCount) + " face materials for " +
                                               std::to_string(faceCount) + " faces");
        std::vector<std::uint32_t> local;
        local.reserve(indexCount);
        // These are positions within this list, not slots in out_.materials; the two are joined
        // through slots below.
        for (std::uint32_t i = 0; i < indexCount; ++i) local.push_back(in.index("face material", materialCount));
        in.finish();

        std::vector<std::uint32_t> slots;
        for (const XChild& child : list.children) {
            const XDataObject* object = resolve(child);
            if (!object || !isType(*object, "Material")) continue;
            // Checked before the extra material is read, so it never reaches out_.materials.
            if (slots.size() == materialCount)
                throw XFileError(child.at,
                                 "MeshMaterialList: more materials than its count of " + std::to_string(materialCount));
            slots.push_back(materialSlot(*object));
        }
        if (slots.size() != materialCount)
            throw XFileError(countAt, "MeshMaterialList: names " + std::to_string(materialCount) +
                                          " materials but holds " + std::to_string(slots.size()));

        // An empty result means no materials at all. With 5 faces and entries {0, 2}, the faces
        // use entries 0, 2, 2, 2, 2; with no entries, each face uses the first material.
        std::vector<std::uint32_t> faceMaterials;
        if (materialCount == 0) return faceMaterials;
        faceMaterials.reserve(faceCount);
        // A short list repeats its last entry over the remaining faces.
        for (std::uint32_t f = 0; f < faceCount; ++f)
            faceMaterials.push_back(slots[local.empty() ? 0 : local[std::min<std::size_t>(f, local.size() - 1)]]);
        return faceMaterials;
    }

    // A material object read once; meshes naming the same object share its slot.
    std::uint32_t materialSlot(const XDataObject& object) {
        // The slot number is fixed before the material is stored, so exactly one push_back must
        // follow on this path and nothing else may append in between.
        auto [it, added] =
            materialSlots_.try_emplace(indexOf(&object), static_cast<std::uint32_t>(out_.materials.size()));
        if (!added) return it->second;
        Members in(object);
        XMaterial m;
        // Elements of a braced list are evaluated left to right, so the channels are read in file
        // order. Function arguments in parentheses would not guarantee that.
        m.diffuse = {in.realf("face colour"), in.realf("face colour"), in.realf("face colour"),
                     in.realf("face colour")};
        m.power = in.realf("power");
        m.specular = {in.realf("specular colour"), in.realf("specular colour"), in.realf("specular colour")};
        m.emissive = {in.realf("emissive colour"), in.realf("emissive colour"), in.realf("emissive colour")};
        in.finish();
        for (const XChild& child : object.children) {
            const XDataObject* texture = resolve(child);
            if (!texture || !isType(*texture, "TextureFilename")) continue;
            Members t(*texture);
            m.textureFileName = t.text("texture file name");
            t.finish();
        }
        out_.materials.push_back(std::move(m));
        return it->second;
    }

    const XFileTree& tree_;
    std::unordered_map<std::string, std::uint32_t> names_;
    std::unordered_map<std::uint32_t, std::uint32_t> materialSlots_;
    XMeshData out_;
    bool missingMaterial_ = false;
    std::size_t visitsLeft_;
};

}  // namespace

XFileResult readXFile(std::string_view bytes, std::string_view name) {
    XFileResult result;
    try {
        XFileTree tree = parseXFileTree(bytes);
        // The mesh is moved out before the builder goes away and holds no references into the
        // tree, so it outlives both.
        result.mesh = MeshBuilder(tree).build();
        result.status = XFileStatus::Ok;
    } catch (const XFileError& error) {
        result.status = XFileStatus::InvalidData;
        result.message = formatLocated(name, error.where(), error.what());
        result.mesh = {};
    } catch (const std::bad_alloc&) {
        result.status = XFileStatus::OutOfMemory;
        result.mesh = {};
        // Building the message allocates too. An exception thrown inside a handler is not caught
        // by its sibling handlers, so it needs a try block of its own.
        try {
            result.message = std::string(name) + ": out of memory";
        } catch (const std::bad_alloc&) {
            // The status says it all when not even the message fits.
        }
    }
    return result;
}

XFileResult readXFile(std::span<const std::byte> bytes, std::string_view name) {
    return readXFile(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), name);
}

XFileResult readXFileFromPath(std::string_view path) {
    kernel::ResolvedPath resolved = kernel::resolvePath(path);
    std::error_code ignored;
    // The error_code overload returns false instead of throwing when the query fails, so such a
    // path, like a directory, is reported as not found.
    if (resolved.state != kernel::PathState::Exists || !std::filesystem::is_regular_file(resolved.nativePath, ignored))
        return {
            XFileStatus::NotFound,
            path.empty() ? std::string("no file name given: file not found") : std::string(path) + ": file not found",
            {}};
    // Binary mode keeps the bytes as stored. Newline translation would alter binary files and
    // shift the offsets given in messages.
    std::ifstream file(resolved.nativePath, std::ios::binary);
    if (!file) return {XFileStatus::NotFound, std::string(path) + ": file cannot be opened", {}};
    std::string bytes;
    try {
        bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    } catch (const std::bad_alloc&) {
        XFileResult result;
        result.status = XFileStatus::OutOfMemory;
        return result;
    }
    return readXFile(std::string_view(bytes), path);
}

}  // namespace platform::d3dx9

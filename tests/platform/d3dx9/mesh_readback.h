// What the mesh and texture tests share: a reference that releases itself,
// files written into the test's folder, captured debug output, and a mesh
// read back through its own locks as plain arrays and as a set of triangles
// by position, which optimisation must not change.
#pragma once

#include <d3dx9.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/kernel/debug_output.h"

namespace d3dx9_test {

// Holds COM references, captures debug output, and copies a mesh into plain arrays that outlive
// its locks. readMesh fills a MeshContents through the vertex, index and attribute locks in turn;
// trianglesByPosition then passes each face through faceByPosition, so two meshes compare equal
// whatever their vertex and face order. Ref takes over the reference it is given without AddRef,
// and put() releases the held object before lending out its slot.
template <typename T>
class Ref {
public:
    Ref() = default;
    explicit Ref(T* object) : object_(object) {}
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    Ref(Ref&& other) noexcept : object_(other.object_) { other.object_ = nullptr; }
    // Swapping leaves the old object in other, which releases it when reset or destroyed.
    Ref& operator=(Ref&& other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~Ref() { reset(); }
    void reset() {
        if (object_ != nullptr) object_->Release();
        object_ = nullptr;
    }
    T** put() {
        reset();
        return &object_;
    }
    T* get() const { return object_; }
    T* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    T* object_ = nullptr;
};

inline void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // ASSERT_TRUE returns only from this function, so the caller carries on after a failed write.
    ASSERT_TRUE(out.good()) << path;
}

// Collects OutputDebugStringA lines while alive.
class DebugCapture {
public:
    DebugCapture() {
        // The sink keeps this pointer; the mutex member rules out copying and moving, so it stays
        // valid until the destructor replaces the sink.
        platform::kernel::setDebugOutputSink([this](std::string_view line) {
            std::lock_guard<std::mutex> hold(mutex_);
            text_ += std::string(line) + "\n";
        });
    }
    // Sets an empty sink, not the one that was there before, so captures do not nest.
    ~DebugCapture() { platform::kernel::setDebugOutputSink({}); }
    std::string text() {
        std::lock_guard<std::mutex> hold(mutex_);
        return text_;
    }

private:
    std::mutex mutex_;
    std::string text_;
};

using Position = std::array<float, 3>;

// Holds one position per vertex, three indices per face and one attribute per face; an early
// return from readMesh leaves the later arrays empty.
struct MeshContents {
    DWORD fvf = 0;
    DWORD stride = 0;
    std::vector<std::byte> vertexBytes;
    std::vector<Position> positions;
    std::vector<std::uint32_t> indices;
    std::vector<DWORD> attributes;
};

inline MeshContents readMesh(ID3DXMesh* mesh) {
    MeshContents c;
    c.fvf = mesh->GetFVF();
    c.stride = mesh->GetNumBytesPerVertex();
    const DWORD vertices = mesh->GetNumVertices(), faces = mesh->GetNumFaces();
    void* data = nullptr;
    EXPECT_EQ(mesh->LockVertexBuffer(D3DLOCK_READONLY, &data), S_OK);
    if (data == nullptr) return c;
    c.vertexBytes.assign(static_cast<std::byte*>(data),
                         static_cast<std::byte*>(data) + std::size_t(vertices) * c.stride);
    mesh->UnlockVertexBuffer();
    for (DWORD v = 0; v < vertices; ++v) {
        Position p;
        // Takes the first 12 bytes of each vertex as x, y, z, so the stride must be at least 12.
        std::memcpy(p.data(), c.vertexBytes.data() + std::size_t(v) * c.stride, sizeof(p));
        c.positions.push_back(p);
    }
    EXPECT_EQ(mesh->LockIndexBuffer(D3DLOCK_READONLY, &data), S_OK);
    if (data == nullptr) return c;
    // The option decides the element width in the locked buffer; 16-bit indices are widened so
    // callers see one type.
    const bool wide = (mesh->GetOptions() & D3DXMESH_32BIT) != 0;
    for (std::size_t i = 0; i < std::size_t(faces) * 3; ++i) {
        if (wide) {
            c.indices.push_back(static_cast<const std::uint32_t*>(data)[i]);
        } else {
            c.indices.push_back(static_cast<const std::uint16_t*>(data)[i]);
        }
    }
    mesh->UnlockIndexBuffer();
    DWORD* attributes = nullptr;
    EXPECT_EQ(mesh->LockAttributeBuffer(D3DLOCK_READONLY, &attributes), S_OK);
    if (attributes == nullptr) return c;
    c.attributes.assign(attributes, attributes + faces);
    mesh->UnlockAttributeBuffer();
    return c;
}

// A triangle by its corner positions, started at its smallest corner so the
// same triangle with the same winding compares equal however it is numbered.
using PositionTriangle = std::tuple<DWORD, Position, Position, Position>;

inline PositionTriangle faceByPosition(const MeshContents& c, std::size_t face) {
    Position p[3];
    for (int k = 0; k < 3; ++k) p[k] = c.positions.at(c.indices.at(face * 3 + k));
    int first = 0;
    if (p[1] < p[first]) first = 1;
    if (p[2] < p[first]) first = 2;
    // Rotation keeps the winding: corners (c, a, b) with a smallest give first = 1 and so (a, b,
    // c), while the reversed (a, c, b) stays different. The attribute is part of the key, so a
    // face moved to another subset no longer matches.
    return {c.attributes.at(face), p[first], p[(first + 1) % 3], p[(first + 2) % 3]};
}

// A multiset counts repeated triangles, so losing one of two equal faces still shows.
inline std::multiset<PositionTriangle> trianglesByPosition(const MeshContents& c) {
    std::multiset<PositionTriangle> out;
    for (std::size_t f = 0; f < c.attributes.size(); ++f) out.insert(faceByPosition(c, f));
    return out;
}

inline std::vector<std::uint32_t> bufferDwords(ID3DXBuffer* buffer) {
    const auto* p = static_cast<const std::uint32_t*>(buffer->GetBufferPointer());
    // Whole dwords only: a 10-byte buffer gives 2 values.
    return std::vector<std::uint32_t>(p, p + buffer->GetBufferSize() / 4);
}

}  // namespace d3dx9_test

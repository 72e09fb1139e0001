// The ID3DXMesh object: creation, queries, locks, drawing, cloning and
// in-place optimisation.
#include "platform/d3dx9/mesh_object.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "platform/d3dx9/dx_buffer.h"
#include "platform/d3dx9/mesh_optimize.h"
#include "platform/d3dx9/mesh_vertex_format.h"
#include "platform/d3dx9/xfile_reader.h"
#include "platform/kernel/call_boundary.h"
#include "platform/kernel/interface_query.h"

namespace platform::d3dx9 {
namespace {

// 16-bit indices keep 0xFFFF free, as the platform has it.
constexpr DWORD kMaxIndex16Vertices = 0xFFFF;
// Option bits a mesh accepts: index size, clipping and patch hints, and the
// vertex/index buffer pools and usages, including the share and
// software-processing bits the platform defines next to them.
constexpr DWORD kKnownOptions = 0x1FFFF;
// Asks for a cache order good on any device; the vertex-cache order already is.
constexpr DWORD kOptimizeDeviceIndependent = 0x00400000;
// Bits outside this set make optimize() fail before it reads or changes a buffer.
// D3DXMESHOPT_DONOTSPLIT is accepted without any effect on the plan, because planOptimization maps
// each old vertex to at most one new vertex and so has no split to hold back.
constexpr DWORD kKnownOptimizeFlags = D3DXMESHOPT_COMPACT | D3DXMESHOPT_ATTRSORT | D3DXMESHOPT_VERTEXCACHE |
                                      D3DXMESHOPT_STRIPREORDER | D3DXMESHOPT_IGNOREVERTS | D3DXMESHOPT_DONOTSPLIT |
                                      kOptimizeDeviceIndependent;

// The text goes to the debugger's output only; the program learns of a failure from the HRESULT.
// Joining the strings allocates, so this can throw std::bad_alloc.
void report(const char* caller, const std::string& what) {
    OutputDebugStringA((std::string(caller) + ": " + what).c_str());
}

struct BufferPlacement {
    D3DPOOL pool;
    DWORD usage;
};

// The pool and usage one kind of buffer gets from the mesh options; `shift`
// is 0 for the vertex buffer's bits and 4 for the index buffer's.
BufferPlacement placement(DWORD options, int shift) {
    // The index buffer's bits sit four places above the vertex buffer's, so after the shift the
    // D3DXMESH_VB_* names test either kind. D3DXMESH_IB_MANAGED is 0x200; shifted by 4 it becomes
    // 0x20, which is D3DXMESH_VB_MANAGED.
    const DWORD bits = (options >> shift) & 0xF0;
    BufferPlacement p{D3DPOOL_DEFAULT, 0};
    if (bits & D3DXMESH_VB_SYSTEMMEM) p.pool = D3DPOOL_SYSTEMMEM;
    // Managed would win if both pool bits were set, but createMesh rejects that pair before a mesh
    // exists.
    if (bits & D3DXMESH_VB_MANAGED) p.pool = D3DPOOL_MANAGED;
    if (bits & D3DXMESH_VB_WRITEONLY) p.usage |= D3DUSAGE_WRITEONLY;
    if (bits & D3DXMESH_VB_DYNAMIC) p.usage |= D3DUSAGE_DYNAMIC;
    // Clipping and point hints have one bit for the whole mesh, so they are tested on the
    // unshifted options and reach both buffers.
    if (options & D3DXMESH_DONOTCLIP) p.usage |= D3DUSAGE_DONOTCLIP;
    if (options & D3DXMESH_POINTS) p.usage |= D3DUSAGE_POINTS;
    return p;
}

// A buffer lock released at scope exit.
template <typename Buffer>
class ScopedLock {
public:
    // Offset 0 and size 0 lock the whole buffer. Callers must test status() before they use
    // bytes(), which is null after a failed lock.
    explicit ScopedLock(Buffer* buffer) : buffer_(buffer) {
        status_ = buffer_->Lock(0, 0, &data_, 0);
        locked_ = SUCCEEDED(status_);
        if (!locked_) data_ = nullptr;
        // A lock that succeeds without giving an address counts as a failure for the caller, yet
        // locked_ stays true so that the destructor still pairs it with an Unlock.
        if (locked_ && data_ == nullptr) status_ = E_FAIL;
    }
    ~ScopedLock() {
        if (locked_) buffer_->Unlock();
    }
    // A copy would unlock the same buffer a second time.
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;
    HRESULT status() const { return status_; }
    std::byte* bytes() const { return static_cast<std::byte*>(data_); }

private:
    Buffer* buffer_;
    void* data_ = nullptr;
    HRESULT status_ = E_FAIL;
    bool locked_ = false;
};

// Construction has two steps: the constructor only stores values, and createBuffers must succeed
// before other methods run, since they use both buffers without a null test. The mesh holds one
// reference to the device and one to each buffer. faces_ and options_ keep their values for life
// and attributes_ has one entry per face; vertices_ can shrink when optimize() compacts.
class Mesh final : public ID3DXMesh {
public:
    Mesh(IDirect3DDevice9* device, DWORD options, VertexLayout layout, DWORD faces, DWORD vertices)
        : device_(device),
          options_(options),
          layout_(std::move(layout)),
          faces_(faces),
          vertices_(vertices),
          attributes_(faces, 0) {
        // The reference is taken after the members are built. If the allocation of attributes_
        // throws, the destructor does not run and the device's count is still untouched.
        device_->AddRef();
    }

    // The byte sizes are 32-bit products; createMesh has already checked in 64 bits that neither
    // overflows. When the index buffer fails, the vertex buffer stays in its member and is
    // released by the destructor.
    HRESULT createBuffers(const char* caller) {
        const BufferPlacement vb = placement(options_, 0);
        HRESULT hr = device_->CreateVertexBuffer(vertices_ * layout_.stride, vb.usage, layout_.fvf, vb.pool,
                                                 &vertexBuffer_, nullptr);
        if (FAILED(hr)) {
            report(caller, "the device refused the vertex buffer");
            return hr;
        }
        const BufferPlacement ib = placement(options_, 4);
        hr = device_->CreateIndexBuffer(faces_ * 3 * indexSize(), ib.usage, indexFormat(), ib.pool, &indexBuffer_,
                                        nullptr);
        if (FAILED(hr)) report(caller, "the device refused the index buffer");
        return hr;
    }

    // IUnknown
    HRESULT QueryInterface(REFIID riid, void** ppvObj) override {
        return kernel::answerQuery("ID3DXMesh::QueryInterface", static_cast<IUnknown*>(this),
                                   {kernel::answer(IID_ID3DXMesh, static_cast<ID3DXMesh*>(this)),
                                    kernel::answer(IID_ID3DXBaseMesh, static_cast<ID3DXBaseMesh*>(this))},
                                   riid, ppvObj);
    }
    // Relaxed order is enough here, because a caller can only add a reference through one that
    // already keeps the object alive.
    ULONG AddRef() override { return references_.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG Release() override {
        // The release half publishes this thread's writes and the acquire half lets the last owner
        // see everyone else's before it deletes. The count is kept in a local because members are
        // gone after the delete.
        const ULONG left = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) delete this;
        return left;
    }

    // ID3DXMesh
    HRESULT DrawSubset(DWORD attribId) override;
    DWORD GetNumFaces() override { return faces_; }
    DWORD GetNumVertices() override { return vertices_; }
    DWORD GetFVF() override { return layout_.fvf; }
    HRESULT GetDeclaration(D3DVERTEXELEMENT9 declaration[MAXD3DDECLLENGTH]) override {
        if (declaration == nullptr) {
            report("ID3DXMesh::GetDeclaration", "null declaration array");
            return D3DERR_INVALIDCALL;
        }
        declarationFromLayout(layout_, declaration);
        return S_OK;
    }
    DWORD GetNumBytesPerVertex() override { return layout_.stride; }
    DWORD GetOptions() override { return options_; }
    HRESULT GetDevice(LPDIRECT3DDEVICE9* ppDevice) override {
        if (ppDevice == nullptr) {
            report("ID3DXMesh::GetDevice", "null device pointer");
            return D3DERR_INVALIDCALL;
        }
        // The caller receives its own reference and must release it.
        device_->AddRef();
        *ppDevice = device_;
        return S_OK;
    }
    HRESULT CloneMeshFVF(DWORD options, DWORD fvf, LPDIRECT3DDEVICE9 device, LPD3DXMESH* ppCloneMesh) override {
        try {
            return clone(options, fvf, device, ppCloneMesh);
        } catch (const std::bad_alloc&) {
            kernel::reportOutOfMemory("ID3DXMesh::CloneMeshFVF");
            return E_OUTOFMEMORY;
        }
    }
    HRESULT GetVertexBuffer(LPDIRECT3DVERTEXBUFFER9* ppVB) override {
        if (ppVB == nullptr) {
            report("ID3DXMesh::GetVertexBuffer", "null buffer pointer");
            return D3DERR_INVALIDCALL;
        }
        // The caller owns this reference. An OptimizeInplace that drops vertices gives the mesh a
        // new vertex buffer, so a pointer fetched earlier then still refers to a live buffer, but
        // no longer to the mesh's.
        vertexBuffer_->AddRef();
        *ppVB = vertexBuffer_;
        return S_OK;
    }
    HRESULT GetIndexBuffer(LPDIRECT3DINDEXBUFFER9* ppIB) override {
        if (ppIB == nullptr) {
            report("ID3DXMesh::GetIndexBuffer", "null buffer pointer");
            return D3DERR_INVALIDCALL;
        }
        indexBuffer_->AddRef();
        *ppIB = indexBuffer_;
        return S_OK;
    }
    HRESULT LockVertexBuffer(DWORD flags, LPVOID* ppData) override {
        if (ppData == nullptr) {
            report("ID3DXMesh::LockVertexBuffer", "null data pointer");
            return D3DERR_INVALIDCALL;
        }
        return vertexBuffer_->Lock(0, 0, ppData, flags);
    }
    HRESULT UnlockVertexBuffer() override { return vertexBuffer_->Unlock(); }
    HRESULT LockIndexBuffer(DWORD flags, LPVOID* ppData) override {
        if (ppData == nullptr) {
            report("ID3DXMesh::LockIndexBuffer", "null data pointer");
            return D3DERR_INVALIDCALL;
        }
        return indexBuffer_->Lock(0, 0, ppData, flags);
    }
    HRESULT UnlockIndexBuffer() override { return indexBuffer_->Unlock(); }
    HRESULT GetAttributeTable(D3DXATTRIBUTERANGE* pAttribTable, DWORD* pAttribTableSize) override {
        // A caller can pass a null table first to learn the entry count, then call again with an
        // array of that size. The count is output only: the copy below writes the full table
        // whatever value was passed in.
        if (pAttribTableSize != nullptr) *pAttribTableSize = static_cast<DWORD>(attributeTable_.size());
        if (pAttribTable != nullptr && !attributeTable_.empty())
            std::memcpy(pAttribTable, attributeTable_.data(), attributeTable_.size() * sizeof(D3DXATTRIBUTERANGE));
        return S_OK;
    }
    HRESULT LockAttributeBuffer(DWORD, DWORD** ppData) override {
        if (ppData == nullptr) {
            report("ID3DXMesh::LockAttributeBuffer", "null data pointer");
            return D3DERR_INVALIDCALL;
        }
        // Locks do not nest: one lock must be matched by one unlock before the next.
        if (attributesLocked_) {
            report("ID3DXMesh::LockAttributeBuffer", "the attribute buffer is already locked");
            return D3DERR_INVALIDCALL;
        }
        // The caller gets the vector's own storage, so its writes take effect at once. optimize()
        // replaces that storage, which is why it refuses to run while this flag is set.
        attributesLocked_ = true;
        *ppData = attributes_.data();
        return S_OK;
    }
    HRESULT UnlockAttributeBuffer() override {
        if (!attributesLocked_) {
            report("ID3DXMesh::UnlockAttributeBuffer", "the attribute buffer is not locked");
            return D3DERR_INVALIDCALL;
        }
        attributesLocked_ = false;
        return S_OK;
    }
    HRESULT OptimizeInplace(DWORD flags, const DWORD* pAdjacencyIn, DWORD* pAdjacencyOut, DWORD* pFaceRemap,
                            LPD3DXBUFFER* ppVertexRemap) override {
        // The plan, the copies and the adjacency all live in vectors that may throw; an exception
        // must not cross the COM interface, so it becomes an HRESULT here.
        try {
            return optimize(flags, pAdjacencyIn, pAdjacencyOut, pFaceRemap, ppVertexRemap);
        } catch (const std::bad_alloc&) {
            kernel::reportOutOfMemory("ID3DXMesh::OptimizeInplace");
            return E_OUTOFMEMORY;
        }
    }

private:
    HRESULT clone(DWORD options, DWORD fvf, IDirect3DDevice9* device, ID3DXMesh** ppCloneMesh);
    HRESULT optimize(DWORD flags, const DWORD* pAdjacencyIn, DWORD* pAdjacencyOut, DWORD* pFaceRemap,
                     ID3DXBuffer** ppVertexRemap);

    // Private, so the object can only end through Release. Either buffer may still be null when
    // createBuffers failed part of the way.
    ~Mesh() override {
        if (indexBuffer_ != nullptr) indexBuffer_->Release();
        if (vertexBuffer_ != nullptr) vertexBuffer_->Release();
        device_->Release();
    }

    // The index width comes from the creation options, which do not change later, so it matches
    // the format the index buffer was created with.
    bool index32() const { return (options_ & D3DXMESH_32BIT) != 0; }
    UINT indexSize() const { return index32() ? 4 : 2; }
    D3DFORMAT indexFormat() const { return index32() ? D3DFMT_INDEX32 : D3DFMT_INDEX16; }

    // Indices are widened to 32 bits whatever the buffer's format, so the optimiser and the clone
    // need only one code path. The result holds three entries per face.
    HRESULT readIndices(std::vector<std::uint32_t>& out) {
        ScopedLock<IDirect3DIndexBuffer9> lock(indexBuffer_);
        if (FAILED(lock.status())) return lock.status();
        out.resize(std::size_t(faces_) * 3);
        for (std::size_t i = 0; i < out.size(); ++i) {
            if (index32()) {
                std::memcpy(&out[i], lock.bytes() + i * 4, 4);
            } else {
                std::uint16_t v;
                std::memcpy(&v, lock.bytes() + i * 2, 2);
                out[i] = v;
            }
        }
        return S_OK;
    }
    // The buffer and its width are parameters and must agree: `wide` for a 32-bit buffer. The
    // buffer must also have room for the whole span, since no size is checked here.
    HRESULT writeIndices(IDirect3DIndexBuffer9* buffer, bool wide, std::span<const std::uint32_t> indices) {
        ScopedLock<IDirect3DIndexBuffer9> lock(buffer);
        if (FAILED(lock.status())) return lock.status();
        for (std::size_t i = 0; i < indices.size(); ++i) {
            if (wide) {
                std::memcpy(lock.bytes() + i * 4, &indices[i], 4);
            } else {
                // The cast drops the high bits: 70000 would be stored as 4464. The limit
                // createMesh puts on 16-bit meshes keeps any index below the vertex count clear of
                // this.
                const std::uint16_t v = static_cast<std::uint16_t>(indices[i]);
                std::memcpy(lock.bytes() + i * 2, &v, 2);
            }
        }
        return S_OK;
    }

    // The count starts at one, which is the reference createMesh hands to its caller.
    std::atomic<ULONG> references_{1};
    IDirect3DDevice9* device_;
    DWORD options_;
    VertexLayout layout_;
    DWORD faces_;
    DWORD vertices_;
    IDirect3DVertexBuffer9* vertexBuffer_ = nullptr;
    HRESULT drawSubset(DWORD attribId);

    IDirect3DIndexBuffer9* indexBuffer_ = nullptr;
    std::vector<DWORD> attributes_;
    // Empty until an optimisation sorts by attribute or a clone copies a table. drawSubset chooses
    // its method by whether this is empty.
    std::vector<D3DXATTRIBUTERANGE> attributeTable_;
    bool attributesLocked_ = false;
};

HRESULT Mesh::DrawSubset(DWORD attribId) {
    return kernel::guardCall("ID3DXMesh::DrawSubset", [&] { return drawSubset(attribId); });
}

// With attributes 0, 1, 1, 0, 1 and no table, subset 1 gives two runs: faces 1 to 2 and face 4,
// drawn from index 3 and index 12. A table also narrows the vertex range passed to the device to
// the vertices each range uses.
HRESULT Mesh::drawSubset(DWORD attribId) {
    // Without an attribute table each run of faces with the attribute is one
    // draw over the whole vertex range; with one, each range is one draw.
    std::vector<D3DXATTRIBUTERANGE> runs;
    if (!attributeTable_.empty()) {
        for (const D3DXATTRIBUTERANGE& range : attributeTable_)
            if (range.AttribId == attribId && range.FaceCount > 0) runs.push_back(range);
    } else {
        for (DWORD f = 0; f < faces_;) {
            if (attributes_[f] != attribId) {
                ++f;
                continue;
            }
            // The fields are attribute, first face, face count, first vertex and vertex count; the
            // face count starts at zero and grows as the run is walked.
            D3DXATTRIBUTERANGE run{attribId, f, 0, 0, vertices_};
            while (f < faces_ && attributes_[f] == attribId) ++f, ++run.FaceCount;
            runs.push_back(run);
        }
    }
    // An attribute no face carries is a success that leaves the device state untouched.
    if (runs.empty()) return S_OK;

    // The stream, indices and vertex format set here remain on the device after the call. Each
    // step runs only if the one before succeeded, and the first failed draw ends the loop.
    HRESULT hr = device_->SetStreamSource(0, vertexBuffer_, 0, layout_.stride);
    if (SUCCEEDED(hr)) hr = device_->SetIndices(indexBuffer_);
    if (SUCCEEDED(hr)) hr = device_->SetFVF(layout_.fvf);
    for (const D3DXATTRIBUTERANGE& run : runs) {
        if (FAILED(hr)) break;
        hr = device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, run.VertexStart, run.VertexCount, run.FaceStart * 3,
                                           run.FaceCount);
    }
    return hr;
}

HRESULT Mesh::clone(DWORD options, DWORD fvf, IDirect3DDevice9* device, ID3DXMesh** ppCloneMesh) {
    const char* caller = "ID3DXMesh::CloneMeshFVF";
    if (ppCloneMesh == nullptr) {
        report(caller, "null mesh pointer");
        return D3DERR_INVALIDCALL;
    }
    *ppCloneMesh = nullptr;
    ID3DXMesh* copy = nullptr;
    // Going through createMesh applies the same option, format and size checks to the clone. It
    // may have another device, index width or vertex format, but the face and vertex counts are
    // equal, so attributes and table can be copied unchanged.
    HRESULT hr = createMesh(faces_, vertices_, options, fvf, device, &copy, caller);
    if (FAILED(hr)) return hr;
    // The cast holds because createMesh makes no other type than Mesh.
    Mesh* target = static_cast<Mesh*>(copy);

    try {
        std::vector<std::uint32_t> indices;
        hr = readIndices(indices);
        // The target's own index width is used, so a 16-bit mesh can be cloned to 32-bit and back.
        // Going back works only up to 65535 vertices, or createMesh has already failed.
        if (SUCCEEDED(hr)) hr = target->writeIndices(target->indexBuffer_, target->index32(), indices);
        if (SUCCEEDED(hr)) {
            // Both buffers stay locked together while vertices are converted from one layout to
            // the other; the block's end releases both before the clone is handed out.
            ScopedLock<IDirect3DVertexBuffer9> from(vertexBuffer_);
            ScopedLock<IDirect3DVertexBuffer9> to(target->vertexBuffer_);
            hr = FAILED(from.status()) ? from.status() : to.status();
            if (SUCCEEDED(hr)) convertVertices(layout_, from.bytes(), target->layout_, to.bytes(), vertices_);
        }
        if (SUCCEEDED(hr)) {
            target->attributes_ = attributes_;
            target->attributeTable_ = attributeTable_;
        }
    } catch (...) {
        // The clone is not yet visible to the caller, so its only reference is dropped here before
        // CloneMeshFVF turns the exception into a result.
        copy->Release();
        throw;
    }
    if (FAILED(hr)) {
        report(caller, "the buffers could not be locked");
        copy->Release();
        return hr;
    }
    *ppCloneMesh = copy;
    return S_OK;
}

// The work runs in order: check the input, plan on copies, prepare the outputs, rewrite the
// buffers, then update the members and fill the caller's arrays. Both remaps run from new to old:
// entry n names the old face or vertex that now has number n.
HRESULT Mesh::optimize(DWORD flags, const DWORD* pAdjacencyIn, DWORD* pAdjacencyOut, DWORD* pFaceRemap,
                       ID3DXBuffer** ppVertexRemap) {
    const char* caller = "ID3DXMesh::OptimizeInplace";
    if (ppVertexRemap != nullptr) *ppVertexRemap = nullptr;
    if ((flags & ~kKnownOptimizeFlags) != 0) {
        report(caller, "unknown optimisation flags");
        return D3DERR_INVALIDCALL;
    }
    if ((flags & D3DXMESHOPT_VERTEXCACHE) && (flags & D3DXMESHOPT_STRIPREORDER)) {
        report(caller, "D3DXMESHOPT_VERTEXCACHE and D3DXMESHOPT_STRIPREORDER exclude each other");
        return D3DERR_INVALIDCALL;
    }
    if (attributesLocked_) {
        report(caller, "the attribute buffer is locked");
        return D3DERR_INVALIDCALL;
    }

    std::vector<std::uint32_t> indices;
    HRESULT hr = readIndices(indices);
    if (FAILED(hr)) {
        report(caller, "the index buffer could not be locked");
        return hr;
    }
    // planOptimization uses these values as subscripts into arrays of vertices_ entries, so an
    // index out of range has to stop here. Entry 7 belongs to face 2, as 7 / 3 is 2.
    for (std::size_t i = 0; i < indices.size(); ++i)
        if (indices[i] >= vertices_) {
            report(caller, "face " + std::to_string(i / 3) + " uses vertex " + std::to_string(indices[i]) +
                               " of a mesh with " + std::to_string(vertices_) + " vertices");
            return D3DERR_INVALIDCALL;
        }
    std::vector<std::uint32_t> adjacencyIn;
    if (pAdjacencyIn != nullptr) {
        // The input is copied before any output is written, so pAdjacencyIn and pAdjacencyOut may
        // point to the same array.
        adjacencyIn.assign(pAdjacencyIn, pAdjacencyIn + std::size_t(faces_) * 3);
        for (std::size_t i = 0; i < adjacencyIn.size(); ++i)
            if (adjacencyIn[i] != kNoNeighbour && adjacencyIn[i] >= faces_) {
                report(caller, "adjacency of face " + std::to_string(i / 3) + " names face " +
                                   std::to_string(adjacencyIn[i]) + " of " + std::to_string(faces_));
                return D3DERR_INVALIDCALL;
            }
    }

    // Take 5 vertices and one face using 4, 2, 0. D3DXMESHOPT_COMPACT alone keeps the old order:
    // vertexRemap is 0, 2, 4 and the face becomes 2, 1, 0. With D3DXMESHOPT_ATTRSORT added,
    // vertices are numbered by first use: vertexRemap is 4, 2, 0 and the face becomes 0, 1, 2.
    MeshPlan plan = planOptimization(indices, attributes_, vertices_, flags);
    // This is at most vertices_, and equal to it when nothing is compacted, so the new byte size
    // and the new indices fit wherever the old ones did.
    const DWORD newVertices = static_cast<DWORD>(plan.vertexRemap.size());

    // Everything that can fail comes before the mesh changes.
    std::vector<std::byte> oldVertices(std::size_t(vertices_) * layout_.stride);
    {
        // The copy is needed because the same buffer may be rewritten in a new order, which would
        // overwrite vertices not yet moved. The block ends this lock before that buffer is locked
        // again.
        ScopedLock<IDirect3DVertexBuffer9> lock(vertexBuffer_);
        hr = lock.status();
        if (SUCCEEDED(hr)) std::memcpy(oldVertices.data(), lock.bytes(), oldVertices.size());
    }
    if (FAILED(hr)) {
        report(caller, "the vertex buffer could not be locked");
        return hr;
    }
    // Adjacency and the table are worked out before the mesh changes, so an
    // allocation that fails leaves it as it was.
    std::vector<std::uint32_t> adjacencyOut;
    if (pAdjacencyOut != nullptr && pAdjacencyIn != nullptr) {
        adjacencyOut = remapAdjacency(adjacencyIn, plan.faceRemap);
    } else if (pAdjacencyOut != nullptr) {
        // No adjacency given: faces that share an edge by position are neighbours.
        XMeshData shape;
        // The temporary shape uses the new vertex and face numbers, so its adjacency needs no
        // remapping. The first three floats of each vertex are taken as its position.
        shape.vertices.resize(newVertices);
        for (DWORD v = 0; v < newVertices; ++v)
            std::memcpy(&shape.vertices[v].position,
                        oldVertices.data() + std::size_t(plan.vertexRemap[v]) * layout_.stride, sizeof(float) * 3);
        shape.triangles.resize(faces_);
        for (DWORD f = 0; f < faces_; ++f)
            for (int k = 0; k < 3; ++k) shape.triangles[f].vertices[k] = plan.indices[f * 3 + k];
        adjacencyOut = buildAdjacency(shape);
    }
    // A table built earlier stays true to the faces, which kept their order.
    if (plan.attributeTable.empty() && !attributeTable_.empty())
        plan.attributeTable = buildAttributeTable(plan.indices, plan.attributes);

    ID3DXBuffer* remapBuffer = nullptr;
    if (ppVertexRemap != nullptr) {
        // The caller's remap buffer is made before the mesh's buffers are written, so running out
        // of memory here returns with the mesh unchanged.
        hr = createBuffer(std::max<DWORD>(newVertices, 1) * sizeof(DWORD), &remapBuffer);
        if (FAILED(hr)) {
            report(caller, "out of memory for the vertex remap");
            return hr;
        }
        std::memcpy(remapBuffer->GetBufferPointer(), plan.vertexRemap.data(), newVertices * sizeof(DWORD));
    }
    IDirect3DVertexBuffer9* targetVertices = vertexBuffer_;
    // An unchanged vertex count reuses the existing buffer. Otherwise a new one of the smaller
    // size is made with the same pool, usage and format, and the old one stays in place until all
    // writes have succeeded.
    if (newVertices != vertices_) {
        const BufferPlacement vb = placement(options_, 0);
        hr = device_->CreateVertexBuffer(newVertices * layout_.stride, vb.usage, layout_.fvf, vb.pool, &targetVertices,
                                         nullptr);
    }
    if (SUCCEEDED(hr)) {
        ScopedLock<IDirect3DVertexBuffer9> lock(targetVertices);
        hr = lock.status();
        if (SUCCEEDED(hr))
            for (DWORD v = 0; v < newVertices; ++v)
                std::memcpy(lock.bytes() + std::size_t(v) * layout_.stride,
                            oldVertices.data() + std::size_t(plan.vertexRemap[v]) * layout_.stride, layout_.stride);
    }
    // The face count does not change, so the index buffer keeps its size and is rewritten in
    // place.
    if (SUCCEEDED(hr)) hr = writeIndices(indexBuffer_, index32(), plan.indices);
    if (FAILED(hr)) {
        report(caller, "the mesh's buffers could not be rewritten");
        // Only a buffer created in this call is released; when the pointers are equal it is still
        // the mesh's own.
        if (targetVertices != vertexBuffer_ && targetVertices != nullptr) targetVertices->Release();
        if (remapBuffer != nullptr) remapBuffer->Release();
        return hr;
    }
    if (targetVertices != vertexBuffer_) {
        vertexBuffer_->Release();
        vertexBuffer_ = targetVertices;
    }
    // The count, attributes and table change together because drawSubset relies on them agreeing.
    // Moving the vectors does not allocate, so this step cannot fail halfway.
    vertices_ = newVertices;
    attributes_ = std::move(plan.attributes);
    attributeTable_ = std::move(plan.attributeTable);

    if (pAdjacencyOut != nullptr) std::memcpy(pAdjacencyOut, adjacencyOut.data(), adjacencyOut.size() * sizeof(DWORD));
    // The array needs one entry per face. Attributes 2, 1, 2, 1 sorted with D3DXMESHOPT_ATTRSORT
    // give 1, 3, 0, 2: faces of equal attribute keep their relative order.
    if (pFaceRemap != nullptr) std::memcpy(pFaceRemap, plan.faceRemap.data(), plan.faceRemap.size() * sizeof(DWORD));
    if (ppVertexRemap != nullptr) *ppVertexRemap = remapBuffer;
    return S_OK;
}

}  // namespace

// All argument checks come before the first allocation. Once the pointers have passed, `out` is
// null on every failure and holds one reference for the caller on success.
HRESULT createMesh(DWORD faces, DWORD vertices, DWORD options, DWORD fvf, IDirect3DDevice9* device, ID3DXMesh** out,
                   const char* caller) {
    if (out == nullptr || device == nullptr) {
        report(caller, "null device or mesh pointer");
        return D3DERR_INVALIDCALL;
    }
    *out = nullptr;
    if (faces == 0 || vertices == 0) {
        report(caller, "a mesh needs at least one face and one vertex");
        return D3DERR_INVALIDCALL;
    }
    if ((options & ~kKnownOptions) != 0) {
        report(caller, "unknown mesh options");
        return D3DERR_INVALIDCALL;
    }
    // placement() would quietly let managed win, so the conflict is refused here; the index
    // buffer's pair gets the same check.
    if ((options & D3DXMESH_VB_SYSTEMMEM) && (options & D3DXMESH_VB_MANAGED)) {
        report(caller, "the vertex buffer cannot be both in system memory and managed");
        return D3DERR_INVALIDCALL;
    }
    if ((options & D3DXMESH_IB_SYSTEMMEM) && (options & D3DXMESH_IB_MANAGED)) {
        report(caller, "the index buffer cannot be both in system memory and managed");
        return D3DERR_INVALIDCALL;
    }
    std::optional<VertexLayout> layout = layoutFromFvf(fvf);
    if (!layout) {
        report(caller, "vertex format " + std::to_string(fvf) + " is not one a mesh can hold");
        return D3DERR_INVALIDCALL;
    }
    // With 65535 vertices the highest index is 65534, or 0xFFFE, so the reserved value stays
    // unused; 65536 vertices are refused unless 32-bit indices are asked for.
    if (!(options & D3DXMESH_32BIT) && vertices > kMaxIndex16Vertices) {
        report(caller, std::to_string(vertices) + " vertices need 32-bit indices (D3DXMESH_32BIT)");
        return D3DERR_INVALIDCALL;
    }
    // The products are formed in 64 bits because they can wrap in 32: 400,000,000 faces with
    // 4-byte indices need 4,800,000,000 bytes, which would wrap to 505,032,704 and pass as a valid
    // size. createBuffers relies on this check.
    const std::uint64_t indexBytes = std::uint64_t(faces) * 3 * ((options & D3DXMESH_32BIT) ? 4 : 2);
    const std::uint64_t vertexBytes = std::uint64_t(vertices) * layout->stride;
    if (indexBytes > std::numeric_limits<UINT>::max() || vertexBytes > std::numeric_limits<UINT>::max()) {
        report(caller, "the mesh is too large for one buffer");
        return E_OUTOFMEMORY;
    }
    Mesh* mesh = nullptr;
    try {
        mesh = new Mesh(device, options, std::move(*layout), faces, vertices);
    } catch (const std::bad_alloc&) {
        mesh = nullptr;
    }
    if (mesh == nullptr) {
        kernel::reportOutOfMemory(caller);
        return E_OUTOFMEMORY;
    }
    // Released on every way out but success, a report that cannot be written included.
    std::unique_ptr<Mesh, void (*)(Mesh*)> owned(mesh, [](Mesh* m) { m->Release(); });
    // Failure releases the mesh through `owned`, along with any buffer already made and the device
    // reference.
    const HRESULT hr = owned->createBuffers(caller);
    if (FAILED(hr)) return hr;
    *out = owned.release();
    return S_OK;
}

}  // namespace platform::d3dx9

HRESULT WINAPI D3DXCreateMeshFVF(DWORD NumFaces, DWORD NumVertices, DWORD Options, DWORD FVF,
                                 LPDIRECT3DDEVICE9 pD3DDevice, LPD3DXMESH* ppMesh) {
    // The checks are all in createMesh. It is given this function's name so that debug messages
    // show the call the program made, just as CloneMeshFVF passes its own.
    return platform::kernel::guardCall("D3DXCreateMeshFVF", [&] {
        return platform::d3dx9::createMesh(NumFaces, NumVertices, Options, FVF, pD3DDevice, ppMesh,
                                           "D3DXCreateMeshFVF");
    });
}

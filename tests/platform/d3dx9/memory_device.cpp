// The in-memory test device and its buffers and textures.
#include "memory_device.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace d3dx9_test {
namespace {

// What every resource of the memory device shares: a count of references
// and the device's tally of live and locked resources.
template <typename Interface>
class MemoryResource : public Interface {
public:
    // Construction does not touch the device's live tally; the Create call that makes the resource
    // raises it, and the destructor lowers it again.
    MemoryResource(MemoryDevice& device, D3DPOOL pool) : device_(device), pool_(pool) {}

    // Refuses every interface, IUnknown included, and takes no reference.
    HRESULT QueryInterface(REFIID, void** ppvObj) override {
        if (ppvObj != nullptr) *ppvObj = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++references_; }
    ULONG Release() override {
        // The new count is kept in a local because the member no longer exists after `delete
        // this`.
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override {
        // The caller receives a reference of its own and must release it, or the device's
        // destructor reports it.
        device_.AddRef();
        *ppDevice = &device_;
        return S_OK;
    }
    DWORD SetPriority(DWORD) override { return 0; }
    DWORD GetPriority() override { return 0; }
    void PreLoad() override {}

protected:
    // Runs from Release at count zero. A resource still locked fails the test, but its lock is
    // taken off the device's tally all the same, so later draw calls are not recorded as made
    // under a lock.
    ~MemoryResource() override {
        EXPECT_EQ(locks_, 0) << "a resource was released while locked";
        device_.lockChanged(-locks_);
        device_.resourceGone();
    }
    // Allows one lock at a time per resource and keeps the device's tally in step. A second lock
    // fails the test and also returns an error, leaving both counts as they were.
    HRESULT lock() {
        if (locks_ > 0) {
            ADD_FAILURE() << "a resource was locked twice";
            return D3DERR_INVALIDCALL;
        }
        ++locks_;
        device_.lockChanged(1);
        return S_OK;
    }
    HRESULT unlock() {
        // An unlock without a lock changes no count, so locks_ stays 0 or 1.
        if (locks_ == 0) return D3DERR_INVALIDCALL;
        --locks_;
        device_.lockChanged(-1);
        return S_OK;
    }

    // Used until the destructor ends, so the device must outlive its resources.
    MemoryDevice& device_;
    D3DPOOL pool_;
    // The first reference belongs to whoever called the Create method.
    ULONG references_ = 1;
    int locks_ = 0;
};

template <typename Interface, typename Desc>
class MemoryBuffer final : public MemoryResource<Interface> {
public:
    MemoryBuffer(MemoryDevice& device, const Desc& desc) : MemoryResource<Interface>(device, desc.Pool), desc_(desc) {
        bytes_.resize(desc.Size, std::byte{0xCD});  // not zero, so unwritten bytes show
    }
    D3DRESOURCETYPE GetType() override { return desc_.Type; }
    HRESULT Lock(UINT offset, UINT size, void** ppbData, DWORD) override {
        // Comparing with the bytes left after `offset` avoids the overflow that offset + size
        // could have. With 64 bytes, offset 48 and size 32, 32 > 16 is refused; size 16 is
        // accepted, and so is size 0.
        if (ppbData == nullptr || offset > bytes_.size() || size > bytes_.size() - offset) return D3DERR_INVALIDCALL;
        // `this->` is required: the base class depends on a template parameter, so a plain lock()
        // would not be looked up there.
        const HRESULT hr = this->lock();
        if (FAILED(hr)) return hr;
        *ppbData = bytes_.data() + offset;
        return S_OK;
    }
    HRESULT Unlock() override { return this->unlock(); }
    HRESULT GetDesc(Desc* pDesc) override {
        *pDesc = desc_;
        return S_OK;
    }

private:
    Desc desc_;
    std::vector<std::byte> bytes_;
};

using MemoryVertexBuffer = MemoryBuffer<IDirect3DVertexBuffer9, D3DVERTEXBUFFER_DESC>;
using MemoryIndexBuffer = MemoryBuffer<IDirect3DIndexBuffer9, D3DINDEXBUFFER_DESC>;

class MemoryTexture final : public MemoryResource<IDirect3DTexture9> {
public:
    MemoryTexture(MemoryDevice& device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                  D3DPOOL pool, UINT padding)
        : MemoryResource(device, pool), usage_(usage), format_(format) {
        // Each level halves both sides but never goes below 1: 8 x 2 is followed by 4 x 1, 2 x 1
        // and 1 x 1.
        for (UINT i = 0; i < levels; ++i) {
            Level level;
            level.width = std::max(1u, width >> i);
            level.height = std::max(1u, height >> i);
            // Four bytes a pixel plus the padding: a row of 4 pixels with 12 bytes of padding has
            // a pitch of 28.
            level.pitch = static_cast<INT>(level.width * 4 + padding);
            level.bytes.resize(std::size_t(level.pitch) * level.height, std::byte{0xCD});
            levels_.push_back(std::move(level));
        }
    }
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
    DWORD SetLOD(DWORD) override { return 0; }
    DWORD GetLOD() override { return 0; }
    DWORD GetLevelCount() override { return static_cast<DWORD>(levels_.size()); }
    void GenerateMipSubLevels() override {}
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* pDesc) override {
        if (level >= levels_.size() || pDesc == nullptr) return D3DERR_INVALIDCALL;
        *pDesc = D3DSURFACE_DESC{format_,
                                 D3DRTYPE_SURFACE,
                                 usage_,
                                 pool_,
                                 D3DMULTISAMPLE_NONE,
                                 0,
                                 levels_[level].width,
                                 levels_[level].height};
        return S_OK;
    }
    // Levels are not available as surfaces; their pixels are reached through LockRect or
    // MemoryDevice::textureLevel.
    HRESULT GetSurfaceLevel(UINT, IDirect3DSurface9**) override { return D3DERR_INVALIDCALL; }
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD) override {
        // Only whole levels can be locked, so a rectangle is refused.
        if (level >= levels_.size() || pLockedRect == nullptr || pRect != nullptr) return D3DERR_INVALIDCALL;
        // The lock belongs to the texture, not to the level: locking level 1 while level 0 is
        // locked counts as locking twice.
        const HRESULT hr = lock();
        if (FAILED(hr)) return hr;
        pLockedRect->Pitch = levels_[level].pitch;
        // Stays valid as long as the texture, since the level's bytes are not resized after
        // construction.
        pLockedRect->pBits = levels_[level].bytes.data();
        return S_OK;
    }
    HRESULT UnlockRect(UINT level) override {
        if (level >= levels_.size()) return D3DERR_INVALIDCALL;
        return unlock();
    }
    HRESULT AddDirtyRect(const RECT*) override { return S_OK; }

    // Reads without a lock and without a range check; `i` must be below the level count and
    // `pitch` must not be null.
    const std::vector<std::byte>& level(UINT i, INT* pitch) const {
        *pitch = levels_[i].pitch;
        return levels_[i].bytes;
    }

private:
    struct Level {
        UINT width, height;
        INT pitch;
        std::vector<std::byte> bytes;
    };
    DWORD usage_;
    D3DFORMAT format_;
    std::vector<Level> levels_;
};

}  // namespace

MemoryDevice::~MemoryDevice() {
    // Each successful Create must have been matched by a final Release of its resource.
    EXPECT_EQ(live_, 0) << "resources of the memory device were never released";
    // The count starts at 1, so 1 means each AddRef, including those made by GetDevice, was
    // matched by a Release.
    EXPECT_EQ(references_, 1u) << "references to the memory device were never released";
}

const std::vector<std::byte>& MemoryDevice::textureLevel(IDirect3DTexture9* texture, UINT level, INT* pitch) {
    // The cast is unchecked, so the texture must come from a MemoryDevice. The bytes belong to the
    // texture and go with it.
    return static_cast<MemoryTexture*>(texture)->level(level, pitch);
}

HRESULT MemoryDevice::QueryInterface(REFIID, void** ppvObj) {
    if (ppvObj != nullptr) *ppvObj = nullptr;
    return E_NOINTERFACE;
}

// Counts down a positive allowance and leaves a negative one alone. With creationsBeforeFailure at
// 2, two creations pass (2, 1, 0), and the third and later ones fail until a test sets it again.
bool MemoryDevice::mayCreate() {
    if (creationsBeforeFailure == 0) return false;
    if (creationsBeforeFailure > 0) --creationsBeforeFailure;
    return true;
}

// The lock state is read now, since a later unlock would hide that the call was made under a lock.
void MemoryDevice::record(DeviceCall::Kind kind, std::vector<long long> values, const void* object) {
    calls.push_back(DeviceCall{kind, std::move(values), object, locked_ > 0});
}

HRESULT MemoryDevice::CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                    IDirect3DTexture9** ppTexture, HANDLE*) {
    // Past this check the result pointer is set to null first, so every later failure leaves it
    // null.
    if (ppTexture == nullptr || Width == 0 || Height == 0) return D3DERR_INVALIDCALL;
    *ppTexture = nullptr;
    // Length of the full mip chain, from the larger side: 8 x 2 halves 8, 4, 2 down to 1, which
    // gives 4 levels.
    UINT full = 1;
    for (UINT size = std::max(Width, Height); size > 1; size /= 2) ++full;
    // Zero requests the whole chain. It is replaced before recording, so the creation shows the
    // real level count.
    if (Levels == 0) Levels = full;
    if (Levels > full) return D3DERR_INVALIDCALL;
    // Recorded before the outcome is known, so failed attempts appear in `creations` too. An
    // unsupported format is rejected only after this and after using up one allowed creation.
    creations.push_back(Creation{D3DRTYPE_TEXTURE, Width, Height, Levels, Usage, Format, 0, Pool});
    if (!mayCreate()) return D3DERR_OUTOFVIDEOMEMORY;
    if (Format != D3DFMT_A8R8G8B8 && Format != D3DFMT_X8R8G8B8) return D3DERR_INVALIDCALL;
    *ppTexture = new MemoryTexture(*this, Width, Height, Levels, Usage, Format, Pool, pitchPadding);
    ++live_;
    return S_OK;
}

HRESULT MemoryDevice::CreateVertexBuffer(UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool,
                                         IDirect3DVertexBuffer9** ppVertexBuffer, HANDLE*) {
    if (ppVertexBuffer == nullptr || Length == 0) return D3DERR_INVALIDCALL;
    *ppVertexBuffer = nullptr;
    creations.push_back(Creation{D3DRTYPE_VERTEXBUFFER, Length, 0, 0, Usage, D3DFMT_VERTEXDATA, FVF, Pool});
    if (!mayCreate()) return D3DERR_OUTOFVIDEOMEMORY;
    *ppVertexBuffer = new MemoryVertexBuffer(
        *this, D3DVERTEXBUFFER_DESC{D3DFMT_VERTEXDATA, D3DRTYPE_VERTEXBUFFER, Usage, Pool, Length, FVF});
    // Counted only once the buffer exists; its destructor takes it off through resourceGone.
    ++live_;
    return S_OK;
}

HRESULT MemoryDevice::CreateIndexBuffer(UINT Length, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                        IDirect3DIndexBuffer9** ppIndexBuffer, HANDLE*) {
    if (ppIndexBuffer == nullptr || Length == 0) return D3DERR_INVALIDCALL;
    *ppIndexBuffer = nullptr;
    // Tested before recording, unlike the texture format: a wrong index format leaves no entry and
    // uses up no allowance.
    if (Format != D3DFMT_INDEX16 && Format != D3DFMT_INDEX32) return D3DERR_INVALIDCALL;
    creations.push_back(Creation{D3DRTYPE_INDEXBUFFER, Length, 0, 0, Usage, Format, 0, Pool});
    if (!mayCreate()) return D3DERR_OUTOFVIDEOMEMORY;
    *ppIndexBuffer =
        new MemoryIndexBuffer(*this, D3DINDEXBUFFER_DESC{Format, D3DRTYPE_INDEXBUFFER, Usage, Pool, Length});
    ++live_;
    return S_OK;
}

HRESULT MemoryDevice::SetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9* pStreamData, UINT OffsetInBytes,
                                      UINT Stride) {
    // Binding only records the pointer and takes no reference, so the buffer's count does not
    // change.
    record(DeviceCall::Kind::SetStreamSource, {StreamNumber, OffsetInBytes, Stride}, pStreamData);
    return S_OK;
}

HRESULT MemoryDevice::SetIndices(IDirect3DIndexBuffer9* pIndexData) {
    record(DeviceCall::Kind::SetIndices, {}, pIndexData);
    return S_OK;
}

HRESULT MemoryDevice::SetFVF(DWORD FVF) {
    record(DeviceCall::Kind::SetFVF, {FVF}, nullptr);
    return S_OK;
}

// The call is recorded but not checked against the bound buffers. Values are stored as long long,
// so a negative base vertex keeps its sign beside the unsigned arguments.
HRESULT MemoryDevice::DrawIndexedPrimitive(D3DPRIMITIVETYPE PrimitiveType, INT BaseVertexIndex, UINT MinVertexIndex,
                                           UINT NumVertices, UINT startIndex, UINT primCount) {
    record(DeviceCall::Kind::DrawIndexedPrimitive,
           {PrimitiveType, BaseVertexIndex, MinVertexIndex, NumVertices, startIndex, primCount}, nullptr);
    return S_OK;
}

}  // namespace d3dx9_test

// Vertex and index buffers: bytes in shared storage, locked by offset and
// size. The engine copies the vertices and indices a draw needs when the draw
// is recorded, so a lock never waits for queued work; D3DLOCK_DISCARD still
// hands out fresh storage whenever anything else holds the old one.
#pragma once

#include <d3d9.h>

#include <cstddef>
#include <memory>
#include <vector>

#include "platform/d3d9/device_object.h"

namespace platform::d3d9 {

using BufferBytes = std::shared_ptr<std::vector<std::byte>>;

// What both kinds of buffer share: storage, the lock and its checks.
class BufferStorage {
public:
    explicit BufferStorage(UINT length);
    const std::vector<std::byte>& bytes() const { return *bytes_; }
    HRESULT lock(const char* function, UINT offset, UINT size, void** data, DWORD flags);
    HRESULT unlock(const char* function);

private:
    BufferBytes bytes_;
    bool locked_ = false;
};

class VertexBuffer final : public IDirect3DVertexBuffer9, public DeviceObject {
public:
    VertexBuffer(Device& device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool);
    const std::vector<std::byte>& bytes() const { return storage_.bytes(); }

    HRESULT QueryInterface(REFIID riid, void** ppvObj) override;
    ULONG AddRef() override { return addExternalRef(); }
    ULONG Release() override { return releaseExternalRef(); }
    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override;
    DWORD SetPriority(DWORD PriorityNew) override;
    DWORD GetPriority() override { return priority_; }
    void PreLoad() override {}
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
    HRESULT Lock(UINT OffsetToLock, UINT SizeToLock, void** ppbData, DWORD Flags) override;
    HRESULT Unlock() override;
    HRESULT GetDesc(D3DVERTEXBUFFER_DESC* pDesc) override;

private:
    D3DVERTEXBUFFER_DESC desc_;
    BufferStorage storage_;
    DWORD priority_ = 0;
};

class IndexBuffer final : public IDirect3DIndexBuffer9, public DeviceObject {
public:
    IndexBuffer(Device& device, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool);
    const std::vector<std::byte>& bytes() const { return storage_.bytes(); }
    bool is32Bit() const { return desc_.Format == D3DFMT_INDEX32; }

    HRESULT QueryInterface(REFIID riid, void** ppvObj) override;
    ULONG AddRef() override { return addExternalRef(); }
    ULONG Release() override { return releaseExternalRef(); }
    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override;
    DWORD SetPriority(DWORD PriorityNew) override;
    DWORD GetPriority() override { return priority_; }
    void PreLoad() override {}
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_INDEXBUFFER; }
    HRESULT Lock(UINT OffsetToLock, UINT SizeToLock, void** ppbData, DWORD Flags) override;
    HRESULT Unlock() override;
    HRESULT GetDesc(D3DINDEXBUFFER_DESC* pDesc) override;

private:
    D3DINDEXBUFFER_DESC desc_;
    BufferStorage storage_;
    DWORD priority_ = 0;
};

}  // namespace platform::d3d9

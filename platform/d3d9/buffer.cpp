// Buffer locks. A size of 0 locks from the offset to the end, as the
// platform has it; a range past the end is a wrong call.
#include "platform/d3d9/buffer.h"

#include <string>
#include <utility>

#include "platform/d3d9/call_report.h"
#include "platform/kernel/call_boundary.h"
#include "platform/kernel/interface_query.h"

namespace platform::d3d9 {
namespace {

// Gives vertex and index buffers their memory and hands out pointers into it under a lock. Both
// classes pass Lock and Unlock on to their own BufferStorage, adding the function name that
// failure reports carry. The storage keeps a single locked flag, so a successful Lock must be
// followed by Unlock before the next one. Its bytes sit behind a shared pointer, which lets a
// discarding lock move to a new block while other holders keep the old one.
constexpr DWORD kBufferLockFlags = D3DLOCK_READONLY | D3DLOCK_DISCARD | D3DLOCK_NOOVERWRITE | D3DLOCK_NOSYSLOCK;

}  // namespace

// The vector value-initialises its bytes, so a new buffer reads as zeros.
BufferStorage::BufferStorage(UINT length) : bytes_(std::make_shared<std::vector<std::byte>>(length)) {}

HRESULT BufferStorage::lock(const char* function, UINT offset, UINT size, void** data, DWORD flags) {
    return kernel::guardCall(function, [&]() -> HRESULT {
        // This check must precede the write through data; the pointer is then cleared, so the
        // failures below leave the caller with null.
        if (data == nullptr) return failCall(D3DERR_INVALIDCALL, function, "null data pointer");
        *data = nullptr;
        if (locked_) return failCall(D3DERR_INVALIDCALL, function, "the buffer is locked already");
        if ((flags & ~kBufferLockFlags) != 0) {
            return failCall(D3DERR_INVALIDCALL, function, "unknown lock flags " + std::to_string(flags));
        }
        const std::size_t length = bytes_->size();
        // Testing offset first keeps length - offset from wrapping, and comparing size with that
        // remainder avoids a 32-bit sum: offset 16 plus size 0xFFFFFFF8 would wrap to 8 and seem
        // to fit. In a 100-byte buffer, offset 60 with size 50 fails because 50 > 40, while offset
        // 100 with size 0 passes as an empty range.
        if (offset > length || (size != 0 && size > length - offset)) {
            return failCall(D3DERR_INVALIDCALL, function,
                            "range at " + std::to_string(offset) + " of " + std::to_string(size) +
                                " bytes lies outside the " + std::to_string(length) + "-byte buffer");
        }
        // A discard swaps in a zeroed block when someone else shares the current one, so their
        // bytes stay as they were. The whole buffer is replaced, whatever range was asked for. A
        // sole owner keeps its block and contents.
        if ((flags & D3DLOCK_DISCARD) != 0 && bytes_.use_count() > 1) {
            bytes_ = std::make_shared<std::vector<std::byte>>(length);
        }
        // Set after the allocation above, which can throw, so a failed lock does not leave the
        // buffer marked as locked.
        locked_ = true;
        *data = bytes_->data() + offset;
        return D3D_OK;
    });
}

HRESULT BufferStorage::unlock(const char* function) {
    if (!locked_) return failCall(D3DERR_INVALIDCALL, function, "the buffer is not locked");
    // Nothing is copied back, as the caller wrote straight into the block.
    locked_ = false;
    return D3D_OK;
}

VertexBuffer::VertexBuffer(Device& device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool)
    : DeviceObject(device, pool == D3DPOOL_DEFAULT, 1), storage_(length) {
    // Vertex data has no single element format, so this fixed marker is reported and the layout
    // goes in FVF.
    desc_.Format = D3DFMT_VERTEXDATA;
    desc_.Type = D3DRTYPE_VERTEXBUFFER;
    desc_.Usage = usage;
    desc_.Pool = pool;
    desc_.Size = length;
    desc_.FVF = fvf;
}

HRESULT VertexBuffer::QueryInterface(REFIID riid, void** ppvObj) {
    // COM expects one IUnknown pointer per object whichever interface is asked, so the cast goes
    // through one fixed base.
    return kernel::answerQuery("IDirect3DVertexBuffer9::QueryInterface",
                               static_cast<IUnknown*>(static_cast<IDirect3DVertexBuffer9*>(this)),
                               {kernel::answer(IID_IDirect3DVertexBuffer9, static_cast<IDirect3DVertexBuffer9*>(this)),
                                kernel::answer(IID_IDirect3DResource9, static_cast<IDirect3DResource9*>(this))},
                               riid, ppvObj);
}

HRESULT VertexBuffer::GetDevice(IDirect3DDevice9** ppDevice) {
    return getDevice(ppDevice, "IDirect3DVertexBuffer9::GetDevice");
}

// The exchange stores the new priority and returns the previous one.
DWORD VertexBuffer::SetPriority(DWORD PriorityNew) { return std::exchange(priority_, PriorityNew); }

HRESULT VertexBuffer::Lock(UINT OffsetToLock, UINT SizeToLock, void** ppbData, DWORD Flags) {
    return storage_.lock("IDirect3DVertexBuffer9::Lock", OffsetToLock, SizeToLock, ppbData, Flags);
}

HRESULT VertexBuffer::Unlock() { return storage_.unlock("IDirect3DVertexBuffer9::Unlock"); }

HRESULT VertexBuffer::GetDesc(D3DVERTEXBUFFER_DESC* pDesc) {
    if (pDesc == nullptr) {
        return failCall(D3DERR_INVALIDCALL, "IDirect3DVertexBuffer9::GetDesc", "null description pointer");
    }
    *pDesc = desc_;
    return D3D_OK;
}

IndexBuffer::IndexBuffer(Device& device, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : DeviceObject(device, pool == D3DPOOL_DEFAULT, 1), storage_(length) {
    // Here the format is the caller's, since it tells the width of an index.
    desc_.Format = format;
    desc_.Type = D3DRTYPE_INDEXBUFFER;
    desc_.Usage = usage;
    desc_.Pool = pool;
    desc_.Size = length;
}

HRESULT IndexBuffer::QueryInterface(REFIID riid, void** ppvObj) {
    return kernel::answerQuery("IDirect3DIndexBuffer9::QueryInterface",
                               static_cast<IUnknown*>(static_cast<IDirect3DIndexBuffer9*>(this)),
                               {kernel::answer(IID_IDirect3DIndexBuffer9, static_cast<IDirect3DIndexBuffer9*>(this)),
                                kernel::answer(IID_IDirect3DResource9, static_cast<IDirect3DResource9*>(this))},
                               riid, ppvObj);
}

HRESULT IndexBuffer::GetDevice(IDirect3DDevice9** ppDevice) {
    return getDevice(ppDevice, "IDirect3DIndexBuffer9::GetDevice");
}

DWORD IndexBuffer::SetPriority(DWORD PriorityNew) { return std::exchange(priority_, PriorityNew); }

HRESULT IndexBuffer::Lock(UINT OffsetToLock, UINT SizeToLock, void** ppbData, DWORD Flags) {
    return storage_.lock("IDirect3DIndexBuffer9::Lock", OffsetToLock, SizeToLock, ppbData, Flags);
}

HRESULT IndexBuffer::Unlock() { return storage_.unlock("IDirect3DIndexBuffer9::Unlock"); }

HRESULT IndexBuffer::GetDesc(D3DINDEXBUFFER_DESC* pDesc) {
    if (pDesc == nullptr) {
        return failCall(D3DERR_INVALIDCALL, "IDirect3DIndexBuffer9::GetDesc", "null description pointer");
    }
    *pDesc = desc_;
    return D3D_OK;
}

}  // namespace platform::d3d9

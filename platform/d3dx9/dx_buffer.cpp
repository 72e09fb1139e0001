// The D3DX byte buffer: one allocation, freed with the last reference.
#include "platform/d3dx9/dx_buffer.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <new>

#include "platform/kernel/interface_query.h"

namespace platform::d3dx9 {
namespace {

// Implements ID3DXBuffer as a reference-counted object owning a zeroed byte array whose size is
// fixed when it is made. createBuffer allocates the bytes and then the object, and reports failure
// through its result, leaving the caller's pointer null. createTextBuffer builds on it and copies
// text in.
class Buffer final : public ID3DXBuffer {
public:
    explicit Buffer(std::unique_ptr<std::byte[]> bytes, DWORD size) : bytes_(std::move(bytes)), size_(size) {}

    HRESULT QueryInterface(REFIID riid, void** ppvObj) override {
        return kernel::answerQuery("ID3DXBuffer::QueryInterface", static_cast<IUnknown*>(this),
                                   {kernel::answer(IID_ID3DXBuffer, static_cast<ID3DXBuffer*>(this))}, riid, ppvObj);
    }
    ULONG AddRef() override { return ++references_; }
    ULONG Release() override {
        // The count is kept in a local because no member may be read once the object has deleted
        // itself.
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }
    LPVOID GetBufferPointer() override { return bytes_.get(); }
    DWORD GetBufferSize() override { return size_; }

private:
    // Private, so outside code cannot delete a buffer or put one on the stack; it goes only
    // through Release.
    ~Buffer() override = default;

    std::unique_ptr<std::byte[]> bytes_;
    DWORD size_;
    // Starts at 1: that reference belongs to whoever called createBuffer, who needs no AddRef.
    std::atomic<ULONG> references_{1};
};

}  // namespace

HRESULT createBuffer(DWORD size, ID3DXBuffer** out) {
    if (out == nullptr) {
        OutputDebugStringA("D3DX: createBuffer: null result pointer");
        return D3DERR_INVALIDCALL;
    }
    *out = nullptr;
    // An empty buffer still hands out a valid pointer, so callers may read 0 bytes from it.
    std::unique_ptr<std::byte[]> bytes(new (std::nothrow) std::byte[size == 0 ? 1 : size]());
    if (!bytes) {
        OutputDebugStringA("D3DX: out of memory for a buffer");
        return E_OUTOFMEMORY;
    }
    // If this allocation fails, the bytes are still freed by their unique_ptr.
    auto* buffer = new (std::nothrow) Buffer(std::move(bytes), size);
    if (buffer == nullptr) return E_OUTOFMEMORY;
    *out = buffer;
    return D3D_OK;
}

HRESULT createTextBuffer(const char* text, DWORD length, ID3DXBuffer** out) {
    const HRESULT hr = createBuffer(length + 1, out);
    if (FAILED(hr)) return hr;
    // No terminator is written, because the buffer starts zeroed: "abc" with length 3 gives 4
    // bytes, the last one 0. A null text leaves it all zero.
    if (length != 0 && text != nullptr) std::memcpy((*out)->GetBufferPointer(), text, length);
    return D3D_OK;
}

}  // namespace platform::d3dx9

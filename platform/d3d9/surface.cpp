// Surface locking: the engine finishes every queued draw first, so that the
// bytes handed out are final and no queued draw reads what the caller writes.
#include "platform/d3d9/surface.h"

#include <new>
#include <string>

#include "platform/d3d9/call_report.h"
#include "platform/kernel/call_boundary.h"
#include "platform/d3d9/device.h"
#include "platform/kernel/interface_query.h"

namespace platform::d3d9 {

// A surface with its own counts and pixels. Only one in the default pool stands in the way of a
// device reset.
Surface::Surface(Device& device, const D3DSURFACE_DESC& desc, bool lockable, ULONG external)
    : DeviceObject(device, desc.Pool == D3DPOOL_DEFAULT, external),
      desc_(desc),
      lockable_(lockable),
      image_(raster::makeImage(desc.Format, static_cast<int>(desc.Width), static_cast<int>(desc.Height))) {
    // The sizes were checked by the caller, so no image means no memory for it.
    if (!image_) throw std::bad_alloc();
}

// The image is shared with the texture, so writes through this surface are writes to the texture's
// level.
Surface::Surface(Device& device, DeviceObject& texture, const D3DSURFACE_DESC& desc, bool lockable,
                 raster::ImagePtr image)
    : DeviceObject(device, texture), desc_(desc), lockable_(lockable), image_(std::move(image)) {}

// Hands out a pointer straight into the image, not a copy, so unlock has nothing to write back.
// Each check comes before the flush, so a refused lock does not wait for the engine.
HRESULT Surface::lock(const char* function, D3DLOCKED_RECT* lockedRect, const RECT* rect, DWORD flags) {
    return kernel::guardCall(function, [&]() -> HRESULT {
        if (lockedRect == nullptr) return failCall(D3DERR_INVALIDCALL, function, "null locked-rectangle pointer");
        // Cleared before the remaining checks, so a caller that ignores the error finds null and
        // not a stale pointer.
        lockedRect->pBits = nullptr;
        lockedRect->Pitch = 0;
        if (!lockable_) return failCall(D3DERR_INVALIDCALL, function, "the surface is not lockable");
        if (locked_) return failCall(D3DERR_INVALIDCALL, function, "the surface is locked already");
        // Flags are checked but change nothing below: even a read-only lock flushes.
        if ((flags & ~kImageLockFlags) != 0) {
            return failCall(D3DERR_INVALIDCALL, function, "unknown lock flags " + std::to_string(flags));
        }
        LONG left = 0, top = 0;
        if (rect != nullptr) {
            const LONG width = static_cast<LONG>(desc_.Width), height = static_cast<LONG>(desc_.Height);
            // Right and bottom are exclusive: on a 64x64 surface (0, 0, 64, 64) passes, while (8,
            // 8, 8, 16) is empty and fails.
            if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right || rect->top >= rect->bottom ||
                rect->right > width || rect->bottom > height) {
                return failCall(D3DERR_INVALIDCALL, function,
                                "rectangle (" + std::to_string(rect->left) + ", " + std::to_string(rect->top) + ", " +
                                    std::to_string(rect->right) + ", " + std::to_string(rect->bottom) +
                                    ") is empty or outside the " + std::to_string(width) + "x" +
                                    std::to_string(height) + " surface");
            }
            left = rect->left;
            top = rect->top;
        }
        device().flushEngine();
        // Set only after the flush has returned, so an exception from it would not leave the
        // surface marked as locked.
        locked_ = true;
        const int bytes = raster::bytesPerPixel(image_->format);
        lockedRect->Pitch = image_->pitch;
        // The pointer addresses the rectangle's first pixel, while Pitch remains that of the whole
        // image. With a pitch of 256 and 4 bytes per pixel, left 3 and top 2 give 2 * 256 + 3 * 4
        // = 524.
        lockedRect->pBits = image_->bytes.data() +
                            static_cast<std::size_t>(top) * static_cast<std::size_t>(image_->pitch) +
                            static_cast<std::size_t>(left) * static_cast<std::size_t>(bytes);
        return D3D_OK;
    });
}

// Only ends the lock; the bytes are already in the image. Without a lock it fails, so calls must
// come in pairs.
HRESULT Surface::unlock(const char* function) {
    if (!locked_) return failCall(D3DERR_INVALIDCALL, function, "the surface is not locked");
    locked_ = false;
    return D3D_OK;
}

HRESULT Surface::QueryInterface(REFIID riid, void** ppvObj) {
    return kernel::answerQuery("IDirect3DSurface9::QueryInterface",
                               static_cast<IUnknown*>(static_cast<IDirect3DSurface9*>(this)),
                               {kernel::answer(IID_IDirect3DSurface9, static_cast<IDirect3DSurface9*>(this)),
                                kernel::answer(IID_IDirect3DResource9, static_cast<IDirect3DResource9*>(this))},
                               riid, ppvObj);
}

HRESULT Surface::GetDevice(IDirect3DDevice9** ppDevice) { return getDevice(ppDevice, "IDirect3DSurface9::GetDevice"); }

// Returns the previous priority; in this class the value is only stored and reported.
DWORD Surface::SetPriority(DWORD PriorityNew) { return std::exchange(priority_, PriorityNew); }

HRESULT Surface::GetDesc(D3DSURFACE_DESC* pDesc) {
    if (pDesc == nullptr) return failCall(D3DERR_INVALIDCALL, "IDirect3DSurface9::GetDesc", "null description pointer");
    *pDesc = desc_;
    return D3D_OK;
}

HRESULT Surface::LockRect(D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) {
    return lock("IDirect3DSurface9::LockRect", pLockedRect, pRect, Flags);
}

HRESULT Surface::UnlockRect() { return unlock("IDirect3DSurface9::UnlockRect"); }

}  // namespace platform::d3d9

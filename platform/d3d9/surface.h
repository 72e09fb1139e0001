// A surface: render targets, depth/stencil buffers, offscreen plain surfaces,
// the swap chain's back buffer and the levels of textures. Its pixels are a
// raster::Image the engine reads and writes directly; a level of a texture
// counts its references on the texture.
#pragma once

#include <d3d9.h>

#include "platform/d3d9/device_object.h"
#include "platform/raster/raster.h"

namespace platform::d3d9 {

class Surface final : public IDirect3DSurface9, public DeviceObject {
public:
    // A surface of its own. `external` is 1 for one the program creates, 0
    // for one the device keeps for itself (back buffer, automatic depth buffer).
    Surface(Device& device, const D3DSURFACE_DESC& desc, bool lockable, ULONG external);
    // Level of a texture, sharing the texture's counts and its storage.
    Surface(Device& device, DeviceObject& texture, const D3DSURFACE_DESC& desc, bool lockable, raster::ImagePtr image);

    const raster::ImagePtr& image() const { return image_; }
    const D3DSURFACE_DESC& desc() const { return desc_; }
    bool isRenderTarget() const { return (desc_.Usage & D3DUSAGE_RENDERTARGET) != 0; }
    bool isDepthStencil() const { return (desc_.Usage & D3DUSAGE_DEPTHSTENCIL) != 0; }

    // The lock of this surface, reported for `function` when it fails.
    HRESULT lock(const char* function, D3DLOCKED_RECT* lockedRect, const RECT* rect, DWORD flags);
    HRESULT unlock(const char* function);

    HRESULT QueryInterface(REFIID riid, void** ppvObj) override;
    ULONG AddRef() override { return addExternalRef(); }
    ULONG Release() override { return releaseExternalRef(); }

    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override;
    DWORD SetPriority(DWORD PriorityNew) override;
    DWORD GetPriority() override { return priority_; }
    void PreLoad() override {}
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }

    HRESULT GetDesc(D3DSURFACE_DESC* pDesc) override;
    HRESULT LockRect(D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) override;
    HRESULT UnlockRect() override;

private:
    D3DSURFACE_DESC desc_;
    bool lockable_;
    bool locked_ = false;
    DWORD priority_ = 0;
    raster::ImagePtr image_;
};

// Lock flags a surface or texture level takes.
inline constexpr DWORD kImageLockFlags = D3DLOCK_READONLY | D3DLOCK_DISCARD | D3DLOCK_NOOVERWRITE | D3DLOCK_NOSYSLOCK;

}  // namespace platform::d3d9

// A 2D texture with its mip chain: one surface object per level, made once,
// so GetSurfaceLevel hands out the same object each time. The levels' images
// form the raster::Texture the engine samples.
#pragma once

#include <d3d9.h>

#include <memory>
#include <vector>

#include "platform/d3d9/device_object.h"
#include "platform/d3d9/sampled_texture.h"
#include "platform/d3d9/surface.h"
#include "platform/raster/raster.h"

namespace platform::d3d9 {

class Texture final : public IDirect3DTexture9, public SampledTexture {
public:
    // `levels` is the number of levels to make (at least 1, at most the full chain).
    Texture(Device& device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool);
    ~Texture() override;

    const raster::TexturePtr& storage() const override { return storage_; }
    IDirect3DBaseTexture9* baseTexture() override { return this; }
    Surface& level(UINT index) const { return *levels_[index]; }
    UINT levelCount() const { return static_cast<UINT>(levels_.size()); }
    DWORD lod() const override { return lod_; }

    // The number of levels of a full chain down to 1 x 1.
    static UINT fullChainLength(UINT width, UINT height);

    HRESULT QueryInterface(REFIID riid, void** ppvObj) override;
    ULONG AddRef() override { return addExternalRef(); }
    ULONG Release() override { return releaseExternalRef(); }

    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override;
    DWORD SetPriority(DWORD PriorityNew) override;
    DWORD GetPriority() override { return priority_; }
    void PreLoad() override {}
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }

    DWORD SetLOD(DWORD LODNew) override;
    DWORD GetLOD() override { return lod(); }
    DWORD GetLevelCount() override { return levelCount(); }
    void GenerateMipSubLevels() override {}

    HRESULT GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) override;
    HRESULT GetSurfaceLevel(UINT Level, IDirect3DSurface9** ppSurfaceLevel) override;
    HRESULT LockRect(UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) override;
    HRESULT UnlockRect(UINT Level) override;
    HRESULT AddDirtyRect(const RECT* pDirtyRect) override;

private:
    HRESULT checkLevel(const char* function, UINT level) const;
    void makeLevels(Device& device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                    bool lockable, raster::Texture& storage);

    std::vector<Surface*> levels_;  // owned; they share this texture's counts
    raster::TexturePtr storage_;
    D3DPOOL pool_;
    DWORD priority_ = 0;
    DWORD lod_ = 0;
};

}  // namespace platform::d3d9

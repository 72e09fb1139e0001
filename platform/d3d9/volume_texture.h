// A volume texture: a mip chain of volumes (each level half the width,
// height and depth of the last), one volume object per level made once.
// Each level's image holds its slices one after the other, as the engine
// samples them.
#pragma once

#include <d3d9.h>

#include <vector>

#include "platform/d3d9/sampled_texture.h"

namespace platform::d3d9 {

class Volume final : public IDirect3DVolume9, public DeviceObject {
public:
    // A level of a volume texture, sharing the texture's counts and its storage.
    Volume(Device& device, DeviceObject& texture, const D3DVOLUME_DESC& desc, bool lockable, raster::ImagePtr image);

    const D3DVOLUME_DESC& desc() const { return desc_; }
    HRESULT lock(const char* function, D3DLOCKED_BOX* lockedBox, const D3DBOX* box, DWORD flags);
    HRESULT unlock(const char* function);

    HRESULT QueryInterface(REFIID riid, void** ppvObj) override;
    ULONG AddRef() override { return addExternalRef(); }
    ULONG Release() override { return releaseExternalRef(); }
    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override;
    HRESULT GetDesc(D3DVOLUME_DESC* pDesc) override;
    HRESULT LockBox(D3DLOCKED_BOX* pLockedVolume, const D3DBOX* pBox, DWORD Flags) override;
    HRESULT UnlockBox() override;

private:
    D3DVOLUME_DESC desc_;
    bool lockable_;
    bool locked_ = false;
    raster::ImagePtr image_;
};

class VolumeTexture final : public IDirect3DVolumeTexture9, public SampledTexture {
public:
    // `levels`: at least 1, at most the full chain of the largest edge.
    VolumeTexture(Device& device, UINT width, UINT height, UINT depth, UINT levels, DWORD usage, D3DFORMAT format,
                  D3DPOOL pool);
    ~VolumeTexture() override;

    const raster::TexturePtr& storage() const override { return storage_; }
    IDirect3DBaseTexture9* baseTexture() override { return this; }
    DWORD lod() const override { return lod_; }

    HRESULT QueryInterface(REFIID riid, void** ppvObj) override;
    ULONG AddRef() override { return addExternalRef(); }
    ULONG Release() override { return releaseExternalRef(); }

    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override;
    DWORD SetPriority(DWORD PriorityNew) override;
    DWORD GetPriority() override { return priority_; }
    void PreLoad() override {}
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_VOLUMETEXTURE; }

    DWORD SetLOD(DWORD LODNew) override;
    DWORD GetLOD() override { return lod_; }
    DWORD GetLevelCount() override { return static_cast<DWORD>(levels_.size()); }
    void GenerateMipSubLevels() override {}

    HRESULT GetLevelDesc(UINT Level, D3DVOLUME_DESC* pDesc) override;
    HRESULT GetVolumeLevel(UINT Level, IDirect3DVolume9** ppVolumeLevel) override;
    HRESULT LockBox(UINT Level, D3DLOCKED_BOX* pLockedVolume, const D3DBOX* pBox, DWORD Flags) override;
    HRESULT UnlockBox(UINT Level) override;
    HRESULT AddDirtyBox(const D3DBOX* pDirtyBox) override;

private:
    Volume* level(const char* function, UINT index) const;

    std::vector<Volume*> levels_;  // owned; they share this texture's counts
    raster::TexturePtr storage_;
    D3DPOOL pool_;
    DWORD priority_ = 0;
    DWORD lod_ = 0;
};

}  // namespace platform::d3d9

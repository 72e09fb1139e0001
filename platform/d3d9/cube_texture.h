// A cube texture: six square faces, each with the same mip chain, one surface
// object per face and level made once. The faces' images, face by face, form
// the raster::Texture the engine samples as a cube.
#pragma once

#include <d3d9.h>

#include <vector>

#include "platform/d3d9/sampled_texture.h"
#include "platform/d3d9/surface.h"

namespace platform::d3d9 {

class CubeTexture final : public IDirect3DCubeTexture9, public SampledTexture {
public:
    // `levels`: at least 1, at most the full chain of `edge`.
    CubeTexture(Device& device, UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool);
    ~CubeTexture() override;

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
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_CUBETEXTURE; }

    DWORD SetLOD(DWORD LODNew) override;
    DWORD GetLOD() override { return lod_; }
    DWORD GetLevelCount() override { return levels_; }
    void GenerateMipSubLevels() override {}

    HRESULT GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) override;
    HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES FaceType, UINT Level, IDirect3DSurface9** ppCubeMapSurface) override;
    HRESULT LockRect(D3DCUBEMAP_FACES FaceType, UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect,
                     DWORD Flags) override;
    HRESULT UnlockRect(D3DCUBEMAP_FACES FaceType, UINT Level) override;
    HRESULT AddDirtyRect(D3DCUBEMAP_FACES FaceType, const RECT* pDirtyRect) override;

private:
    // The surface of a face and level, or null after reporting why not.
    Surface* surface(const char* function, D3DCUBEMAP_FACES face, UINT level) const;

    std::vector<Surface*> surfaces_;  // owned, face by face; they share this texture's counts
    raster::TexturePtr storage_;
    UINT levels_;
    D3DPOOL pool_;
    DWORD priority_ = 0;
    DWORD lod_ = 0;
};

}  // namespace platform::d3d9

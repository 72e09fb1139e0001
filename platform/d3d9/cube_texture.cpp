// Cube textures: the faces' levels are made with the texture and live as long
// as it does; locking follows the rules of 2D texture levels.
#include "platform/d3d9/cube_texture.h"

#include <algorithm>
#include <new>
#include <string>
#include <utility>

#include "platform/d3d9/call_report.h"
#include "platform/d3d9/device.h"
#include "platform/kernel/call_boundary.h"
#include "platform/kernel/interface_query.h"

namespace platform::d3d9 {

// Makes all six mip chains at construction and fills two lists in the same order: the images in a
// raster::Texture for sampling, and one Surface per image for the program's calls. Surface and
// texture hold the same image. Calls that need a surface go through surface(), which checks face
// and level and finds the object; locking is then the Surface's own work. The constructor does not
// check `levels`, so its range must be settled beforehand.
CubeTexture::CubeTexture(Device& device, UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : SampledTexture(device, pool == D3DPOOL_DEFAULT, 1), levels_(levels), pool_(pool) {
    // A default-pool texture can be locked only when made with D3DUSAGE_DYNAMIC; in the other
    // pools the usage does not matter.
    const bool lockable = pool != D3DPOOL_DEFAULT || (usage & D3DUSAGE_DYNAMIC) != 0;
    auto storage = std::make_shared<raster::Texture>();
    storage->kind = raster::TextureKind::Cube;
    storage->levelsPerFace = static_cast<int>(levels);
    // With the room reserved, push_back below cannot reallocate and throw, which would lose the
    // Surface just allocated. Four levels need 6 * 4 = 24 entries.
    surfaces_.reserve(6 * levels);
    storage->levels.reserve(6 * levels);
    try {
        for (UINT face = 0; face < 6; ++face) {
            for (UINT i = 0; i < levels; ++i) {
                // Halves the edge per level and stops at 1: an edge of 6 gives 6, 3, 1.
                const UINT size = std::max(1u, edge >> i);
                raster::ImagePtr image = raster::makeImage(format, static_cast<int>(size), static_cast<int>(size));
                if (!image) throw std::bad_alloc();
                // Copied here before the move below empties `image`; both lists must end up with
                // it.
                storage->levels.push_back(image);
                D3DSURFACE_DESC desc{};
                desc.Format = format;
                desc.Type = D3DRTYPE_SURFACE;
                desc.Usage = usage;
                desc.Pool = pool;
                desc.MultiSampleType = D3DMULTISAMPLE_NONE;
                desc.Width = size;
                desc.Height = size;
                surfaces_.push_back(new Surface(device, *this, desc, lockable, std::move(image)));
            }
        }
    } catch (...) {
        // The destructor does not run for an object whose constructor threw, so the surfaces made
        // so far are deleted here.
        for (Surface* s : surfaces_) delete s;
        throw;
    }
    storage_ = std::move(storage);
}

CubeTexture::~CubeTexture() {
    // Deleted outright, not released: the surfaces have no counts of their own.
    for (Surface* s : surfaces_) delete s;
}

Surface* CubeTexture::surface(const char* function, D3DCUBEMAP_FACES face, UINT level) const {
    // The cast turns a negative face into a large number, so one comparison catches both ends.
    if (static_cast<UINT>(face) > 5) {
        failCall(D3DERR_INVALIDCALL, function, "face " + std::to_string(static_cast<UINT>(face)) + " does not exist");
        return nullptr;
    }
    if (level >= levels_) {
        failCall(D3DERR_INVALIDCALL, function,
                 "level " + std::to_string(level) + " does not exist (" + std::to_string(levels_) + " levels)");
        return nullptr;
    }
    // The index matches the order the constructor filled: with 4 levels, face 2 level 1 is entry 2
    // * 4 + 1 = 9.
    return surfaces_[static_cast<std::size_t>(face) * levels_ + level];
}

HRESULT CubeTexture::QueryInterface(REFIID riid, void** ppvObj) {
    return kernel::answerQuery("IDirect3DCubeTexture9::QueryInterface",
                               static_cast<IUnknown*>(static_cast<IDirect3DCubeTexture9*>(this)),
                               {kernel::answer(IID_IDirect3DCubeTexture9, static_cast<IDirect3DCubeTexture9*>(this)),
                                kernel::answer(IID_IDirect3DBaseTexture9, static_cast<IDirect3DBaseTexture9*>(this)),
                                kernel::answer(IID_IDirect3DResource9, static_cast<IDirect3DResource9*>(this))},
                               riid, ppvObj);
}

HRESULT CubeTexture::GetDevice(IDirect3DDevice9** ppDevice) {
    return getDevice(ppDevice, "IDirect3DCubeTexture9::GetDevice");
}

DWORD CubeTexture::SetPriority(DWORD PriorityNew) { return std::exchange(priority_, PriorityNew); }

DWORD CubeTexture::SetLOD(DWORD LODNew) {
    if (pool_ != D3DPOOL_MANAGED) return 0;
    // Clamped to the smallest level, with the old value returned: with 4 levels, asking for 9
    // stores 3. levels_ is at least 1, so the subtraction cannot wrap.
    return std::exchange(lod_, std::min<DWORD>(LODNew, levels_ - 1));
}

HRESULT CubeTexture::GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) {
    static constexpr const char* kFunction = "IDirect3DCubeTexture9::GetLevelDesc";
    return kernel::guardCall(kFunction, [&]() -> HRESULT {
        // Any face would do, since all six have the same sizes and format.
        const Surface* s = surface(kFunction, D3DCUBEMAP_FACE_POSITIVE_X, Level);
        if (s == nullptr) return D3DERR_INVALIDCALL;
        if (pDesc == nullptr) return failCall(D3DERR_INVALIDCALL, kFunction, "null description pointer");
        *pDesc = s->desc();
        return D3D_OK;
    });
}

HRESULT CubeTexture::GetCubeMapSurface(D3DCUBEMAP_FACES FaceType, UINT Level, IDirect3DSurface9** ppCubeMapSurface) {
    static constexpr const char* kFunction = "IDirect3DCubeTexture9::GetCubeMapSurface";
    return kernel::guardCall(kFunction, [&]() -> HRESULT {
        if (ppCubeMapSurface == nullptr) return failCall(D3DERR_INVALIDCALL, kFunction, "null surface pointer");
        *ppCubeMapSurface = nullptr;
        Surface* s = surface(kFunction, FaceType, Level);
        if (s == nullptr) return D3DERR_INVALIDCALL;
        // The caller's reference. It counts on the texture, so a held surface keeps the whole
        // texture alive.
        s->AddRef();
        *ppCubeMapSurface = s;
        return D3D_OK;
    });
}

HRESULT CubeTexture::LockRect(D3DCUBEMAP_FACES FaceType, UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect,
                              DWORD Flags) {
    static constexpr const char* kFunction = "IDirect3DCubeTexture9::LockRect";
    return kernel::guardCall(kFunction, [&]() -> HRESULT {
        // Cleared before the lookup, so a bad face or level leaves a null pointer and zero pitch
        // rather than old values.
        if (pLockedRect != nullptr) *pLockedRect = D3DLOCKED_RECT{};
        Surface* s = surface(kFunction, FaceType, Level);
        return s == nullptr ? D3DERR_INVALIDCALL : s->lock(kFunction, pLockedRect, pRect, Flags);
    });
}

HRESULT CubeTexture::UnlockRect(D3DCUBEMAP_FACES FaceType, UINT Level) {
    static constexpr const char* kFunction = "IDirect3DCubeTexture9::UnlockRect";
    return kernel::guardCall(kFunction, [&]() -> HRESULT {
        Surface* s = surface(kFunction, FaceType, Level);
        return s == nullptr ? D3DERR_INVALIDCALL : s->unlock(kFunction);
    });
}

HRESULT CubeTexture::AddDirtyRect(D3DCUBEMAP_FACES FaceType, const RECT*) {
    if (static_cast<UINT>(FaceType) > 5)
        return failCall(D3DERR_INVALIDCALL, "IDirect3DCubeTexture9::AddDirtyRect", "the face does not exist");
    // Every texture is sampled from its own storage: there is no copy to update.
    return D3D_OK;
}

}  // namespace platform::d3d9

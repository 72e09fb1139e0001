// Textures: the levels are made with the texture and live as long as it does.
// A default-pool texture is device memory the program cannot map, unless it
// was made dynamic; managed and system-memory textures always lock.
#include "platform/d3d9/texture.h"

#include <algorithm>
#include <new>
#include <string>

#include "platform/d3d9/call_report.h"
#include "platform/kernel/call_boundary.h"
#include "platform/d3d9/device.h"
#include "platform/kernel/interface_query.h"

namespace platform::d3d9 {

// Gives each mip level one image that is reached in two ways: through the raster::Texture returned
// by storage(), and through a Surface that the program locks or describes. The constructor decides
// whether the levels can be locked, makeLevels fills both lists side by side, and the finished
// storage is put in place last. After that the list of levels stays the same until the destructor.
// Calls that take a level number pass it through checkLevel before they touch the list, then leave
// the work to the Surface.
UINT Texture::fullChainLength(UINT width, UINT height) {
    UINT levels = 1;
    for (UINT size = std::max(width, height); size > 1; size /= 2) ++levels;
    return levels;
}

Texture::Texture(Device& device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : SampledTexture(device, pool == D3DPOOL_DEFAULT, 1), pool_(pool) {
    const bool lockable = pool != D3DPOOL_DEFAULT || (usage & D3DUSAGE_DYNAMIC) != 0;
    auto storage = std::make_shared<raster::Texture>();
    // With room set aside first, push_back in makeLevels does not reallocate, so a Surface just
    // created with new cannot be lost to a failed growth of the list.
    levels_.reserve(levels);
    storage->levels.reserve(levels);
    // Levels made before one that cannot be had go with the texture that never was.
    try {
        makeLevels(device, width, height, levels, usage, format, pool, lockable, *storage);
    } catch (...) {
        // The destructor does not run for a constructor that throws, and the vector frees only its
        // pointers, so the surfaces have to be deleted here.
        for (Surface* level : levels_) delete level;
        throw;
    }
    storage_ = std::move(storage);
}

void Texture::makeLevels(Device& device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                         D3DPOOL pool, bool lockable, raster::Texture& storage) {
    for (UINT i = 0; i < levels; ++i) {
        // Each edge halves on its own and stops at 1: an 8x2 texture has the levels 8x2, 4x1, 2x1
        // and 1x1.
        const UINT levelWidth = std::max(1u, width >> i), levelHeight = std::max(1u, height >> i);
        raster::ImagePtr image = raster::makeImage(format, static_cast<int>(levelWidth), static_cast<int>(levelHeight));
        if (!image) throw std::bad_alloc();
        // The storage takes a copy of the pointer and the Surface below takes the original, so
        // both work on the same pixels.
        storage.levels.push_back(image);
        D3DSURFACE_DESC desc{};
        desc.Format = format;
        desc.Type = D3DRTYPE_SURFACE;
        desc.Usage = usage;
        desc.Pool = pool;
        desc.MultiSampleType = D3DMULTISAMPLE_NONE;
        desc.Width = levelWidth;
        desc.Height = levelHeight;
        levels_.push_back(new Surface(device, *this, desc, lockable, std::move(image)));
    }
}

Texture::~Texture() {
    for (Surface* level : levels_) delete level;
}

// Reports a bad index under the name of the public call that received it, so callers just pass the
// result on. With 4 levels, 0 to 3 pass and 4 fails.
HRESULT Texture::checkLevel(const char* function, UINT level) const {
    if (level < levels_.size()) return D3D_OK;
    return failCall(
        D3DERR_INVALIDCALL, function,
        "level " + std::to_string(level) + " does not exist (" + std::to_string(levels_.size()) + " levels)");
}

HRESULT Texture::QueryInterface(REFIID riid, void** ppvObj) {
    return kernel::answerQuery("IDirect3DTexture9::QueryInterface",
                               static_cast<IUnknown*>(static_cast<IDirect3DTexture9*>(this)),
                               {kernel::answer(IID_IDirect3DTexture9, static_cast<IDirect3DTexture9*>(this)),
                                kernel::answer(IID_IDirect3DBaseTexture9, static_cast<IDirect3DBaseTexture9*>(this)),
                                kernel::answer(IID_IDirect3DResource9, static_cast<IDirect3DResource9*>(this))},
                               riid, ppvObj);
}

HRESULT Texture::GetDevice(IDirect3DDevice9** ppDevice) { return getDevice(ppDevice, "IDirect3DTexture9::GetDevice"); }

DWORD Texture::SetPriority(DWORD PriorityNew) { return std::exchange(priority_, PriorityNew); }

DWORD Texture::SetLOD(DWORD LODNew) {
    // Only managed textures have a level of detail to set.
    if (pool_ != D3DPOOL_MANAGED) return 0;
    // Stores the value clamped to the last level and returns the previous one: with 4 levels,
    // SetLOD(9) stores 3. The subtraction needs at least one level, or it would wrap around.
    return std::exchange(lod_, std::min<DWORD>(LODNew, levelCount() - 1));
}

HRESULT Texture::GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) {
    static constexpr const char* kFunction = "IDirect3DTexture9::GetLevelDesc";
    return kernel::guardCall(kFunction, [&]() -> HRESULT {
        if (HRESULT hr = checkLevel(kFunction, Level); FAILED(hr)) return hr;
        if (pDesc == nullptr) return failCall(D3DERR_INVALIDCALL, kFunction, "null description pointer");
        *pDesc = levels_[Level]->desc();
        return D3D_OK;
    });
}

HRESULT Texture::GetSurfaceLevel(UINT Level, IDirect3DSurface9** ppSurfaceLevel) {
    static constexpr const char* kFunction = "IDirect3DTexture9::GetSurfaceLevel";
    return kernel::guardCall(kFunction, [&]() -> HRESULT {
        // The pointer is checked before the level so that it can be cleared: a call with a bad
        // level leaves null behind, not an old value.
        if (ppSurfaceLevel == nullptr) return failCall(D3DERR_INVALIDCALL, kFunction, "null surface pointer");
        *ppSurfaceLevel = nullptr;
        if (HRESULT hr = checkLevel(kFunction, Level); FAILED(hr)) return hr;
        // The caller gets a reference of its own. Levels share the texture's counts, so holding
        // one keeps the texture alive too.
        levels_[Level]->AddRef();
        *ppSurfaceLevel = levels_[Level];
        return D3D_OK;
    });
}

HRESULT Texture::LockRect(UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) {
    static constexpr const char* kFunction = "IDirect3DTexture9::LockRect";
    return kernel::guardCall(kFunction, [&]() -> HRESULT {
        if (HRESULT hr = checkLevel(kFunction, Level); FAILED(hr)) return hr;
        return levels_[Level]->lock(kFunction, pLockedRect, pRect, Flags);
    });
}

HRESULT Texture::UnlockRect(UINT Level) {
    static constexpr const char* kFunction = "IDirect3DTexture9::UnlockRect";
    return kernel::guardCall(kFunction, [&]() -> HRESULT {
        if (HRESULT hr = checkLevel(kFunction, Level); FAILED(hr)) return hr;
        return levels_[Level]->unlock(kFunction);
    });
}

HRESULT Texture::AddDirtyRect(const RECT*) {
    // Every texture is sampled from its own storage: there is no copy to update.
    return D3D_OK;
}

}  // namespace platform::d3d9

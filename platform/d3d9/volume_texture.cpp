// Volume textures and their levels: made with the texture, locked by boxes
// with the rules of surface locks (the engine finishes its queued work first).
#include "platform/d3d9/volume_texture.h"

#include <algorithm>
#include <new>
#include <string>
#include <utility>

#include "platform/d3d9/call_report.h"
#include "platform/d3d9/device.h"
#include "platform/d3d9/surface.h"
#include "platform/kernel/call_boundary.h"
#include "platform/kernel/interface_query.h"

namespace platform::d3d9 {

// Keeps each mip level of a volume texture as one image with its slices stacked, shared between
// the raster::Texture the engine samples and the Volume the program locks. VolumeTexture makes all
// levels in its constructor, owns them and deletes them; its level calls find the Volume through
// level() and forward to it. Volume::lock and Volume::unlock serve both the texture's LockBox and
// UnlockBox and the volume's own, so the two routes share one locked state. The function name
// passed along makes a failure name the call the program made.
Volume::Volume(Device& device, DeviceObject& texture, const D3DVOLUME_DESC& desc, bool lockable, raster::ImagePtr image)
    : DeviceObject(device, texture), desc_(desc), lockable_(lockable), image_(std::move(image)) {}

// Turns a box into a pointer to its first texel. The result is cleared before the other checks, so
// a refused lock leaves a null pointer and zero pitches. A null box means the whole volume.
HRESULT Volume::lock(const char* function, D3DLOCKED_BOX* lockedBox, const D3DBOX* box, DWORD flags) {
    return kernel::guardCall(function, [&]() -> HRESULT {
        if (lockedBox == nullptr) return failCall(D3DERR_INVALIDCALL, function, "null locked-box pointer");
        *lockedBox = D3DLOCKED_BOX{};
        if (!lockable_) return failCall(D3DERR_INVALIDCALL, function, "the volume is not lockable");
        // One lock at a time, even for boxes that do not overlap: the state is a single flag for
        // the whole level.
        if (locked_) return failCall(D3DERR_INVALIDCALL, function, "the volume is locked already");
        if ((flags & ~kImageLockFlags) != 0)
            return failCall(D3DERR_INVALIDCALL, function, "unknown lock flags " + std::to_string(flags));
        UINT left = 0, top = 0, front = 0;
        if (box != nullptr) {
            // Right, Bottom and Back are exclusive, so in a volume 8 wide, Left 0 and Right 8
            // covers the full width, while Left 3 and Right 3 is empty. Since each start must lie
            // below its end, checking the ends against the size bounds the starts as well.
            if (box->Left >= box->Right || box->Top >= box->Bottom || box->Front >= box->Back ||
                box->Right > desc_.Width || box->Bottom > desc_.Height || box->Back > desc_.Depth) {
                return failCall(D3DERR_INVALIDCALL, function,
                                "box (" + std::to_string(box->Left) + ", " + std::to_string(box->Top) + ", " +
                                    std::to_string(box->Front) + ") to (" + std::to_string(box->Right) + ", " +
                                    std::to_string(box->Bottom) + ", " + std::to_string(box->Back) +
                                    ") is empty or outside the " + std::to_string(desc_.Width) + "x" +
                                    std::to_string(desc_.Height) + "x" + std::to_string(desc_.Depth) + " volume");
            }
            left = box->Left;
            top = box->Top;
            front = box->Front;
        }
        // Queued work may still use this image, so it has to finish before the program gets a
        // pointer to write through. The flag is set afterwards, so an exception from the flush
        // does not leave the volume marked as locked.
        device().flushEngine();
        locked_ = true;
        const std::size_t pitch = static_cast<std::size_t>(image_->pitch);
        // This relies on the image's height being that of one slice, as the VolumeTexture
        // constructor sets it, not the number of rows allocated.
        const std::size_t slicePitch = pitch * static_cast<std::size_t>(image_->height);
        lockedBox->RowPitch = image_->pitch;
        lockedBox->SlicePitch = static_cast<INT>(slicePitch);
        // Whole slices come first, then rows, then texels. With 4 bytes per pixel, a pitch of 32
        // and a height of 8, a slice takes 256 bytes, and a box starting at left 2, top 1, front 3
        // begins at 768 + 32 + 8 = 808.
        lockedBox->pBits = image_->bytes.data() + front * slicePitch + top * pitch +
                           left * static_cast<std::size_t>(raster::bytesPerPixel(image_->format));
        return D3D_OK;
    });
}

// Only clears the flag: writes through the lock went straight into the image, so there is nothing
// to copy back.
HRESULT Volume::unlock(const char* function) {
    if (!locked_) return failCall(D3DERR_INVALIDCALL, function, "the volume is not locked");
    locked_ = false;
    return D3D_OK;
}

HRESULT Volume::QueryInterface(REFIID riid, void** ppvObj) {
    return kernel::answerQuery(
        "IDirect3DVolume9::QueryInterface", static_cast<IUnknown*>(static_cast<IDirect3DVolume9*>(this)),
        {kernel::answer(IID_IDirect3DVolume9, static_cast<IDirect3DVolume9*>(this))}, riid, ppvObj);
}

HRESULT Volume::GetDevice(IDirect3DDevice9** ppDevice) { return getDevice(ppDevice, "IDirect3DVolume9::GetDevice"); }

HRESULT Volume::GetDesc(D3DVOLUME_DESC* pDesc) {
    if (pDesc == nullptr) return failCall(D3DERR_INVALIDCALL, "IDirect3DVolume9::GetDesc", "null description pointer");
    *pDesc = desc_;
    return D3D_OK;
}

HRESULT Volume::LockBox(D3DLOCKED_BOX* pLockedVolume, const D3DBOX* pBox, DWORD Flags) {
    return lock("IDirect3DVolume9::LockBox", pLockedVolume, pBox, Flags);
}

HRESULT Volume::UnlockBox() { return unlock("IDirect3DVolume9::UnlockBox"); }

VolumeTexture::VolumeTexture(Device& device, UINT width, UINT height, UINT depth, UINT levels, DWORD usage,
                             D3DFORMAT format, D3DPOOL pool)
    : SampledTexture(device, pool == D3DPOOL_DEFAULT, 1), pool_(pool) {
    // Default-pool levels can be locked only with dynamic usage; the other pools always can. All
    // levels get the same answer.
    const bool lockable = pool != D3DPOOL_DEFAULT || (usage & D3DUSAGE_DYNAMIC) != 0;
    auto storage = std::make_shared<raster::Texture>();
    storage->kind = raster::TextureKind::Volume;
    // Reserving first means that adding a level does not reallocate, so a new Volume cannot leak
    // between its creation and its place in the list.
    levels_.reserve(levels);
    storage->levels.reserve(levels);
    try {
        for (UINT i = 0; i < levels; ++i) {
            // Depth shrinks along with the other edges, and each stops at 1: 8x4x2 is followed by
            // 4x2x1, 2x1x1 and 1x1x1.
            const UINT w = std::max(1u, width >> i), h = std::max(1u, height >> i), d = std::max(1u, depth >> i);
            // One image of all the slices' rows; then its height is one slice's.
            raster::ImagePtr image = raster::makeImage(format, static_cast<int>(w), static_cast<int>(h * d));
            if (!image) throw std::bad_alloc();
            // An 8x8x4 level is allocated as 8x32 and then described as height 8, depth 4. Lock's
            // slice pitch depends on this change.
            image->height = static_cast<int>(h);
            image->depth = static_cast<int>(d);
            storage->levels.push_back(image);
            D3DVOLUME_DESC desc{};
            desc.Format = format;
            desc.Type = D3DRTYPE_VOLUME;
            desc.Usage = usage;
            desc.Pool = pool;
            desc.Width = w;
            desc.Height = h;
            desc.Depth = d;
            levels_.push_back(new Volume(device, *this, desc, lockable, std::move(image)));
        }
    } catch (...) {
        // The destructor does not run when the constructor throws, so the levels made so far are
        // deleted here.
        for (Volume* v : levels_) delete v;
        throw;
    }
    storage_ = std::move(storage);
}

VolumeTexture::~VolumeTexture() {
    for (Volume* v : levels_) delete v;
}

// Returns null for a bad index after reporting it, so callers return D3DERR_INVALIDCALL without a
// second report.
Volume* VolumeTexture::level(const char* function, UINT index) const {
    if (index < levels_.size()) return levels_[index];
    failCall(D3DERR_INVALIDCALL, function,
             "level " + std::to_string(index) + " does not exist (" + std::to_string(levels_.size()) + " levels)");
    return nullptr;
}

HRESULT VolumeTexture::QueryInterface(REFIID riid, void** ppvObj) {
    return kernel::answerQuery(
        "IDirect3DVolumeTexture9::QueryInterface", static_cast<IUnknown*>(static_cast<IDirect3DVolumeTexture9*>(this)),
        {kernel::answer(IID_IDirect3DVolumeTexture9, static_cast<IDirect3DVolumeTexture9*>(this)),
         kernel::answer(IID_IDirect3DBaseTexture9, static_cast<IDirect3DBaseTexture9*>(this)),
         kernel::answer(IID_IDirect3DResource9, static_cast<IDirect3DResource9*>(this))},
        riid, ppvObj);
}

HRESULT VolumeTexture::GetDevice(IDirect3DDevice9** ppDevice) {
    return getDevice(ppDevice, "IDirect3DVolumeTexture9::GetDevice");
}

DWORD VolumeTexture::SetPriority(DWORD PriorityNew) { return std::exchange(priority_, PriorityNew); }

DWORD VolumeTexture::SetLOD(DWORD LODNew) {
    if (pool_ != D3DPOOL_MANAGED) return 0;
    // The level is clamped to the last one and the previous value returned: with 3 levels, setting
    // 7 stores 2. Textures outside the managed pool keep 0.
    return std::exchange(lod_, std::min<DWORD>(LODNew, static_cast<DWORD>(levels_.size()) - 1));
}

HRESULT VolumeTexture::GetLevelDesc(UINT Level, D3DVOLUME_DESC* pDesc) {
    static constexpr const char* kFunction = "IDirect3DVolumeTexture9::GetLevelDesc";
    return kernel::guardCall(kFunction, [&]() -> HRESULT {
        const Volume* v = level(kFunction, Level);
        if (v == nullptr) return D3DERR_INVALIDCALL;
        if (pDesc == nullptr) return failCall(D3DERR_INVALIDCALL, kFunction, "null description pointer");
        *pDesc = v->desc();
        return D3D_OK;
    });
}

HRESULT VolumeTexture::GetVolumeLevel(UINT Level, IDirect3DVolume9** ppVolumeLevel) {
    static constexpr const char* kFunction = "IDirect3DVolumeTexture9::GetVolumeLevel";
    return kernel::guardCall(kFunction, [&]() -> HRESULT {
        // Cleared before the level is looked up, so a bad level leaves null in the caller's
        // pointer.
        if (ppVolumeLevel == nullptr) return failCall(D3DERR_INVALIDCALL, kFunction, "null volume pointer");
        *ppVolumeLevel = nullptr;
        Volume* v = level(kFunction, Level);
        if (v == nullptr) return D3DERR_INVALIDCALL;
        // This reference belongs to the caller. The volume shares the texture's counts, so it
        // keeps the whole texture alive.
        v->AddRef();
        *ppVolumeLevel = v;
        return D3D_OK;
    });
}

HRESULT VolumeTexture::LockBox(UINT Level, D3DLOCKED_BOX* pLockedVolume, const D3DBOX* pBox, DWORD Flags) {
    static constexpr const char* kFunction = "IDirect3DVolumeTexture9::LockBox";
    return kernel::guardCall(kFunction, [&]() -> HRESULT {
        // Volume::lock clears the box too, but it is not reached when the level is bad. A null
        // pointer is left for it to report.
        if (pLockedVolume != nullptr) *pLockedVolume = D3DLOCKED_BOX{};
        Volume* v = level(kFunction, Level);
        return v == nullptr ? D3DERR_INVALIDCALL : v->lock(kFunction, pLockedVolume, pBox, Flags);
    });
}

HRESULT VolumeTexture::UnlockBox(UINT Level) {
    static constexpr const char* kFunction = "IDirect3DVolumeTexture9::UnlockBox";
    return kernel::guardCall(kFunction, [&]() -> HRESULT {
        Volume* v = level(kFunction, Level);
        return v == nullptr ? D3DERR_INVALIDCALL : v->unlock(kFunction);
    });
}

HRESULT VolumeTexture::AddDirtyBox(const D3DBOX*) {
    // Every texture is sampled from its own storage: there is no copy to update.
    return D3D_OK;
}

}  // namespace platform::d3d9

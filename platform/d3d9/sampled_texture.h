// What the device binds to a sampler: any of its texture objects (flat, cube
// or volume), with the engine's view of its images and the interface the
// program knows it by.
#pragma once

#include <d3d9.h>

#include "platform/d3d9/device_object.h"
#include "platform/raster/raster.h"

namespace platform::d3d9 {

class SampledTexture : public DeviceObject {
public:
    virtual const raster::TexturePtr& storage() const = 0;
    virtual IDirect3DBaseTexture9* baseTexture() = 0;
    // The most detailed level a draw may sample (SetLOD; 0 unless managed).
    virtual DWORD lod() const = 0;

protected:
    SampledTexture(Device& device, bool blocksReset, ULONG external) : DeviceObject(device, blocksReset, external) {}
    ~SampledTexture() override = default;
};

}  // namespace platform::d3d9

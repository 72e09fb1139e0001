// A state block: a mask saying which states it holds and their values.
// Capture refreshes exactly the held states from the device; Apply sets them.
// The program keeps blocks across frames but releases them before a reset,
// like default-pool resources, so the device counts them the same way.
#pragma once

#include <d3d9.h>

#include <memory>

#include "platform/d3d9/device_object.h"
#include "platform/d3d9/device_state.h"

namespace platform::d3d9 {

class StateBlock final : public IDirect3DStateBlock9, public DeviceObject {
public:
    StateBlock(Device& device, const StateMask& mask, const DeviceState& values);

    const StateMask& mask() const { return *mask_; }
    const DeviceState& values() const { return *values_; }
    DeviceState& values() { return *values_; }

    HRESULT QueryInterface(REFIID riid, void** ppvObj) override;
    ULONG AddRef() override { return addExternalRef(); }
    ULONG Release() override { return releaseExternalRef(); }
    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override;
    HRESULT Capture() override;
    HRESULT Apply() override;

private:
    std::unique_ptr<StateMask> mask_;
    std::unique_ptr<DeviceState> values_;
};

}  // namespace platform::d3d9

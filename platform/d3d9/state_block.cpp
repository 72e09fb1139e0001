// State blocks hold only the masked parts meaningfully; the rest of their
// DeviceState is never read.
#include "platform/d3d9/state_block.h"

#include "platform/d3d9/device.h"

namespace platform::d3d9 {

StateBlock::StateBlock(Device& device, const StateMask& mask, const DeviceState& values)
    : DeviceObject(device, true, 1),
      mask_(std::make_unique<StateMask>(mask)),
      values_(std::make_unique<DeviceState>()) {
    copyMasked(values, *values_, *mask_);
}

HRESULT StateBlock::QueryInterface(REFIID, void** ppvObj) {
    if (ppvObj != nullptr) *ppvObj = nullptr;
    return E_NOINTERFACE;
}

HRESULT StateBlock::GetDevice(IDirect3DDevice9** ppDevice) {
    return getDevice(ppDevice, "IDirect3DStateBlock9::GetDevice");
}

HRESULT StateBlock::Capture() { return device().captureStateBlock(*this); }

HRESULT StateBlock::Apply() { return device().applyStateBlock(*this); }

}  // namespace platform::d3d9

// State blocks hold only the masked parts meaningfully; the rest of their
// DeviceState is never read.
#include "platform/d3d9/state_block.h"

#include "platform/d3d9/device.h"
#include "platform/kernel/interface_query.h"

namespace platform::d3d9 {

// Starts with one reference for the program and counts among the objects that must be released
// before a reset. The mask is copied, so the caller may reuse its own.
StateBlock::StateBlock(Device& device, const StateMask& mask, const DeviceState& values)
    : DeviceObject(device, true, 1),
      mask_(std::make_unique<StateMask>(mask)),
      values_(std::make_unique<DeviceState>()) {
    // Only the states named in the mask are taken over.
    copyMasked(values, *values_, *mask_);
}

HRESULT StateBlock::QueryInterface(REFIID riid, void** ppvObj) {
    return kernel::answerQuery(
        "IDirect3DStateBlock9::QueryInterface", static_cast<IUnknown*>(static_cast<IDirect3DStateBlock9*>(this)),
        {kernel::answer(IID_IDirect3DStateBlock9, static_cast<IDirect3DStateBlock9*>(this))}, riid, ppvObj);
}

HRESULT StateBlock::GetDevice(IDirect3DDevice9** ppDevice) {
    return getDevice(ppDevice, "IDirect3DStateBlock9::GetDevice");
}

// The live state belongs to the device, so both directions are carried out there, through mask()
// and values().
HRESULT StateBlock::Capture() { return device().captureStateBlock(*this); }

HRESULT StateBlock::Apply() { return device().applyStateBlock(*this); }

}  // namespace platform::d3d9

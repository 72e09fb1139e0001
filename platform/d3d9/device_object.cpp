// Counting for the device's objects. The order in releaseExternalRef matters:
// the device reference goes last, because releasing it may end the device,
// and the device's end releases its own references to this very object.
#include "platform/d3d9/device_object.h"

#include "platform/d3d9/call_report.h"
#include "platform/d3d9/device.h"

namespace platform::d3d9 {

DeviceObject::DeviceObject(Device& device, bool blocksReset, ULONG external)
    : device_(&device), blocksReset_(blocksReset) {
    if (external > 0) {
        external_ = external;
        device_->AddRef();
        if (blocksReset_) device_->countResetBlocker(+1);
    }
}

DeviceObject::DeviceObject(Device& device, DeviceObject& container) : device_(&device), container_(&container) {}

DeviceObject::~DeviceObject() {
    if (container_ != nullptr || external_ == 0) return;
    if (blocksReset_) device_->countResetBlocker(-1);
    device_->Release();
}

void DeviceObject::addInternalRef() {
    if (container_ != nullptr) return container_->addInternalRef();
    ++internal_;
}

void DeviceObject::releaseInternalRef() {
    if (container_ != nullptr) return container_->releaseInternalRef();
    if (--internal_ == 0 && external_ == 0) delete this;
}

ULONG DeviceObject::addExternalRef() {
    if (container_ != nullptr) return container_->addExternalRef();
    if (external_++ == 0) {
        device_->AddRef();
        if (blocksReset_) device_->countResetBlocker(+1);
    }
    return external_;
}

ULONG DeviceObject::releaseExternalRef() {
    if (container_ != nullptr) return container_->releaseExternalRef();
    if (external_ == 0) return 0;  // a release too many: nothing left to give back
    const ULONG remaining = --external_;
    if (remaining == 0) {
        Device* device = device_;
        if (blocksReset_) device->countResetBlocker(-1);
        if (internal_ == 0) delete this;
        device->Release();
    }
    return remaining;
}

HRESULT DeviceObject::getDevice(IDirect3DDevice9** ppDevice, const char* function) {
    if (ppDevice == nullptr) return failCall(D3DERR_INVALIDCALL, function, "null device pointer");
    device_->AddRef();
    *ppDevice = device_;
    return D3D_OK;
}

}  // namespace platform::d3d9

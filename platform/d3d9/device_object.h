// The lifetime every object a device makes shares: a count of the program's
// references (AddRef/Release) and a count of the device's own (bindings in the
// device state and in state blocks). While the program holds an object, the
// object holds its device; the object goes away when both counts are zero.
// Sub-objects (the surfaces of a texture's levels) count on their container.
#pragma once

#include <d3d9.h>

#include <utility>

namespace platform::d3d9 {

class Device;

class DeviceObject {
public:
    DeviceObject(const DeviceObject&) = delete;
    DeviceObject& operator=(const DeviceObject&) = delete;

    Device& device() const { return *device_; }

    // The device's references: they keep the object, not the device, alive.
    void addInternalRef();
    void releaseInternalRef();

protected:
    // `external` starts the program's count at 1 (a created object) or 0 (an
    // object the device makes for itself, such as the back buffer). An object
    // that `blocksReset` is counted by the device while the program holds it.
    DeviceObject(Device& device, bool blocksReset, ULONG external);
    // A sub-object: every count is the container's.
    DeviceObject(Device& device, DeviceObject& container);
    // Gives back the program's count only when a constructor failed after
    // this base was made; every other end comes with both counts at zero.
    virtual ~DeviceObject();

    ULONG addExternalRef();
    ULONG releaseExternalRef();
    HRESULT getDevice(IDirect3DDevice9** ppDevice, const char* function);

private:
    Device* device_;
    DeviceObject* container_ = nullptr;
    bool blocksReset_ = false;
    ULONG external_ = 0;
    ULONG internal_ = 0;
};

// The device's reference to one of its objects, as held by the device state
// and state blocks. Null is a valid value.
template <typename T>
class Bound {
public:
    Bound() = default;
    explicit Bound(T* object) : object_(object) {
        if (object_ != nullptr) object_->addInternalRef();
    }
    Bound(const Bound& other) : Bound(other.object_) {}
    Bound(Bound&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    Bound& operator=(Bound other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~Bound() {
        if (object_ != nullptr) object_->releaseInternalRef();
    }

    T* get() const { return object_; }
    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }
    explicit operator bool() const { return object_ != nullptr; }
    bool operator==(const Bound& other) const { return object_ == other.object_; }

private:
    T* object_ = nullptr;
};

}  // namespace platform::d3d9

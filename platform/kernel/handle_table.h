// The process's table of kernel objects: files and opened registry keys live
// here behind opaque HANDLE values. Used by the file and registry functions;
// other modules of the platform never see the objects themselves.
#pragma once

#include <windef.h>

#include <memory>

namespace platform::kernel {

// Anything a HANDLE can name. Objects are shared so that a call in progress
// keeps its object alive while another thread closes the handle.
class KernelObject {
public:
    virtual ~KernelObject() = default;
};

// Returns a new handle for the object. Handle values are never reused, never
// NULL and never INVALID_HANDLE_VALUE, so a stale handle fails cleanly.
HANDLE insertHandle(std::shared_ptr<KernelObject> object);

// The object behind a handle, or null when the handle is unknown.
std::shared_ptr<KernelObject> lookupHandle(HANDLE handle);

// The object behind a handle if it has type T, else null.
template <class T>
std::shared_ptr<T> lookupHandleAs(HANDLE handle) {
    return std::dynamic_pointer_cast<T>(lookupHandle(handle));
}

// Removes a handle from the table; false when it was not there.
bool removeHandle(HANDLE handle);

}  // namespace platform::kernel

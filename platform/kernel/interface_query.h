// QueryInterface as every COM-style object of the platform answers it: a
// table of the interfaces the object has, IUnknown answered by the object's
// one identity pointer, a reference taken for what is handed out.
#pragma once

#include <unknwn.h>

#include <initializer_list>

namespace platform::kernel {

struct InterfaceAnswer {
    const IID& iid;
    void* pointer;  // the object as that interface, as the caller will use it
};

// An answer that keeps the pointer of the interface's own type.
template <typename Interface>
InterfaceAnswer answer(const IID& iid, Interface* object) {
    return InterfaceAnswer{iid, static_cast<void*>(object)};
}

// `identity` is the object as IUnknown (AddRef is called on it). A null
// out-pointer is E_POINTER with a debug line naming `function`; an interface
// the object does not have is E_NOINTERFACE with *ppvObj null and no
// reference taken.
HRESULT answerQuery(const char* function, IUnknown* identity, std::initializer_list<InterfaceAnswer> answers,
                    REFIID riid, void** ppvObj);

}  // namespace platform::kernel

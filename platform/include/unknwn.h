// The base of every COM-style interface: reference counting and the query
// for an object's other interfaces.
#pragma once

#include "windef.h"
#include "winerror.h"

DEFINE_GUID(IID_IUnknown, 0x00000000, 0x0000, 0x0000, 0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

// Reference counting as the platform's component model has it: Release
// returns the count that remains and the object goes away at zero.
// QueryInterface answers each interface the object has, IUnknown always
// with the same pointer, and takes a reference for what it hands out.
struct IUnknown {
    virtual HRESULT QueryInterface(REFIID riid, void** ppvObj) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    virtual ~IUnknown() = default;
};
typedef IUnknown* LPUNKNOWN;

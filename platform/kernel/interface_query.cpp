// The shared QueryInterface body; see interface_query.h.
#include "platform/kernel/interface_query.h"

#include <windows.h>

#include <cstdio>

namespace platform::kernel {

HRESULT answerQuery(const char* function, IUnknown* identity, std::initializer_list<InterfaceAnswer> answers,
                    REFIID riid, void** ppvObj) {
    if (ppvObj == nullptr) {
        // No allocation: a query must not throw, even when memory is short.
        char line[256];
        std::snprintf(line, sizeof line, "%s: null interface pointer", function);
        OutputDebugStringA(line);
        return E_POINTER;
    }
    *ppvObj = nullptr;
    // IUnknown is always the identity, whichever interface the query came through.
    if (IsEqualIID(riid, IID_IUnknown)) {
        *ppvObj = identity;
    } else {
        for (const InterfaceAnswer& candidate : answers) {
            if (IsEqualIID(riid, candidate.iid)) {
                *ppvObj = candidate.pointer;
                break;
            }
        }
    }
    if (*ppvObj == nullptr) return E_NOINTERFACE;
    identity->AddRef();
    return S_OK;
}

}  // namespace platform::kernel

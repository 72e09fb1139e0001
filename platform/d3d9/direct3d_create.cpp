// Entry point of Direct3D 9: makes the Direct3D object over the adapters of
// the active display, for programs built against this SDK version.
#include <d3d9.h>

#include <new>
#include <string>

#include "platform/d3d9/direct3d_object.h"
#include "platform/kernel/call_boundary.h"

IDirect3D9* WINAPI Direct3DCreate9(UINT SDKVersion) {
    if (SDKVersion != D3D_SDK_VERSION) try {
            const std::string line = "Direct3DCreate9: program built for SDK version " + std::to_string(SDKVersion) +
                                     ", this platform provides version " + std::to_string(D3D_SDK_VERSION);
            OutputDebugStringA(line.c_str());
            return nullptr;
        } catch (const std::bad_alloc&) {
            OutputDebugStringA("Direct3DCreate9: wrong SDK version");
            return nullptr;
        }
    try {
        // A COM-style object owns itself: its last Release deletes it.
        return new platform::d3d9::Direct3DObject(platform::d3d9::adaptersOfActiveDisplay());
    } catch (const std::bad_alloc&) {
        platform::kernel::reportOutOfMemory("Direct3DCreate9");
        return nullptr;
    }
}

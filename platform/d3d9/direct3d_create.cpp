// Entry point of Direct3D 9: makes the Direct3D object over the adapters of
// the active display, for programs built against this SDK version.
#include <d3d9.h>

#include <string>

#include "platform/d3d9/direct3d_object.h"

IDirect3D9* WINAPI Direct3DCreate9(UINT SDKVersion) {
    if (SDKVersion != D3D_SDK_VERSION) {
        const std::string line = "Direct3DCreate9: program built for SDK version " + std::to_string(SDKVersion) +
                                 ", this platform provides version " + std::to_string(D3D_SDK_VERSION);
        OutputDebugStringA(line.c_str());
        return nullptr;
    }
    // A COM-style object owns itself: its last Release deletes it.
    return new platform::d3d9::Direct3DObject(platform::d3d9::adaptersOfActiveDisplay());
}

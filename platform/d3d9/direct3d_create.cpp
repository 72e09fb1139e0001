// Entry point of Direct3D 9: makes the Direct3D object. No rendering engine
// is built into the platform yet, so no object can be made; callers see the
// documented null result and a line on the debug output says why.
#include <d3d9.h>

#include <string>

IDirect3D9* WINAPI Direct3DCreate9(UINT SDKVersion) {
    if (SDKVersion != D3D_SDK_VERSION) {
        std::string line = "Direct3DCreate9: program built for SDK version " + std::to_string(SDKVersion) +
                           ", this platform provides version " + std::to_string(D3D_SDK_VERSION);
        OutputDebugStringA(line.c_str());
        return nullptr;
    }
    OutputDebugStringA("Direct3DCreate9: this platform has no Direct3D 9 device engine yet");
    return nullptr;
}

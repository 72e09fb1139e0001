// The one line a wrong Direct3D call leaves on the debug output. Used by the
// Direct3D object and the device so that every failure reads the same way.
#pragma once

#include <windows.h>

#include <string_view>

namespace platform::d3d9 {

// Writes "<function>: <problem>" through OutputDebugStringA and returns
// `result`, so a failing path reads `return failCall(D3DERR_..., ...)`.
HRESULT failCall(HRESULT result, std::string_view function, std::string_view problem);

}  // namespace platform::d3d9

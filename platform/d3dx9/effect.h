// The effect object behind ID3DXEffect: a compiled effect description bound
// to one device. D3DXCreateEffectFromFileA compiles and then calls this; tests
// may build effects from source through it too.
#pragma once

#include <d3dx9.h>

#include <string>

#include "platform/shader/shader_compiler.h"

namespace platform::d3dx9 {

// Makes the effect with one reference; it holds a reference to `device`.
// Fails with D3DXERR_INVALIDDATA, and the reason in `error`, when a pass's
// programs cannot run or read parameters the description lacks.
HRESULT createEffect(IDirect3DDevice9* device, shader::EffectDescription description, ID3DXEffect** effect,
                     std::string* error);

}  // namespace platform::d3dx9

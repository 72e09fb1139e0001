// Shader objects that carry programs compiled by our shader module. The
// effect framework makes them; any device accepts them in SetVertexShader
// and SetPixelShader, and ours runs them.
#pragma once

#include "d3d9.h"
#include "platform/shader/shader_executor.h"

#include <memory>

namespace platform::d3d9 {

// The object holds one reference to `device` (may be null for tests) and
// returns it from GetDevice. Fails with D3DERR_INVALIDCALL for a program of
// the wrong kind or one the executor cannot run.
HRESULT createVertexShader(IDirect3DDevice9* device, std::shared_ptr<const shader::Program> program,
                           IDirect3DVertexShader9** shader);
HRESULT createPixelShader(IDirect3DDevice9* device, std::shared_ptr<const shader::Program> program,
                          IDirect3DPixelShader9** shader);

// The executable of a shader object made above, or null for any other object.
std::shared_ptr<const shader::Executable> executableOf(IDirect3DVertexShader9* shader);
std::shared_ptr<const shader::Executable> executableOf(IDirect3DPixelShader9* shader);

}  // namespace platform::d3d9

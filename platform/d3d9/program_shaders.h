// Shader objects that carry programs compiled by our shader module, with the
// token stream they came from or were written as. The device makes them from
// byte code and the effect framework from its compiled passes; the device
// they were made for accepts them in SetVertexShader and SetPixelShader, and
// runs them.
#pragma once

#include "d3d9.h"
#include "platform/shader/shader_executor.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace platform::d3d9 {

// Like every object bound to a device, a shader counts the program's
// references apart from the device's: while the program holds it, it holds
// `device` (may be null for tests) and returns it from GetDevice; a device
// that binds it keeps the object alive, not its device. Fails with D3DERR_INVALIDCALL for a program of
// the wrong kind or one the executor cannot run. GetFunction hands out `function`
// (empty: the program has no token stream, and its size is 0).
HRESULT createVertexShader(IDirect3DDevice9* device, std::shared_ptr<const shader::Program> program,
                           IDirect3DVertexShader9** shader, std::vector<std::uint32_t> function = {});
HRESULT createPixelShader(IDirect3DDevice9* device, std::shared_ptr<const shader::Program> program,
                          IDirect3DPixelShader9** shader, std::vector<std::uint32_t> function = {});

// A shader object from a token stream the application hands the device
// (CreateVertexShader, CreatePixelShader): the stream is read up to its end
// token, checked against the device's shader models and translated.
HRESULT createVertexShaderFromTokens(IDirect3DDevice9* device, const DWORD* function, IDirect3DVertexShader9** shader);
HRESULT createPixelShaderFromTokens(IDirect3DDevice9* device, const DWORD* function, IDirect3DPixelShader9** shader);

// What the shader objects made above share, as a device binding sees it.
class ProgramShaderObject {
public:
    ProgramShaderObject(const ProgramShaderObject&) = delete;
    ProgramShaderObject& operator=(const ProgramShaderObject&) = delete;

    const std::shared_ptr<const shader::Executable>& executable() const { return executable_; }
    // The device the object was made for (null for tests): the only one
    // that binds it, since a binding does not keep that device alive.
    IDirect3DDevice9* device() const { return device_; }
    const std::vector<std::uint32_t>& function() const { return function_; }

    // The device's references (see Bound): they keep the object, not its
    // device, alive.
    void addInternalRef();
    void releaseInternalRef();

protected:
    ProgramShaderObject(IDirect3DDevice9* device, std::shared_ptr<const shader::Program> program,
                        std::shared_ptr<const shader::Executable> executable, std::vector<std::uint32_t> function);
    virtual ~ProgramShaderObject() = default;

    ULONG addExternalRef();
    ULONG releaseExternalRef();

private:
    // Both counts in one word, so that exactly one release sees them both end.
    static constexpr std::uint64_t kExternal = 1;
    static constexpr std::uint64_t kInternal = std::uint64_t{1} << 32;

    IDirect3DDevice9* device_;
    std::shared_ptr<const shader::Program> program_;
    std::shared_ptr<const shader::Executable> executable_;
    std::vector<std::uint32_t> function_;
    std::atomic<std::uint64_t> counts_{kExternal};
};

// The shader object made above behind an interface, or null for any other object.
ProgramShaderObject* programShaderOf(IDirect3DVertexShader9* shader);
ProgramShaderObject* programShaderOf(IDirect3DPixelShader9* shader);

// The executable of a shader object made above, or null for any other object.
std::shared_ptr<const shader::Executable> executableOf(IDirect3DVertexShader9* shader);
std::shared_ptr<const shader::Executable> executableOf(IDirect3DPixelShader9* shader);

}  // namespace platform::d3d9

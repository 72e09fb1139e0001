// Shader objects around compiled programs. Each holds its program and the
// executable built from it once, at creation, so a device that binds the
// object runs it without further work.
#include "platform/d3d9/program_shaders.h"

#include <atomic>
#include <new>
#include <string>
#include <utility>

#include "platform/d3d9/call_report.h"
#include "platform/kernel/call_boundary.h"

namespace platform::d3d9 {
namespace {

template <typename Interface, shader::ProgramKind Kind>
class ProgramShader final : public Interface {
public:
    ProgramShader(IDirect3DDevice9* device, std::shared_ptr<const shader::Program> program,
                  std::shared_ptr<const shader::Executable> executable)
        : device_(device), program_(std::move(program)), executable_(std::move(executable)) {
        if (device_ != nullptr) device_->AddRef();
    }

    HRESULT QueryInterface(REFIID, void** ppvObj) override {
        if (ppvObj != nullptr) *ppvObj = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++references_; }
    ULONG Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override {
        if (ppDevice == nullptr) return failCall(D3DERR_INVALIDCALL, functionName("GetDevice"), "null pointer");
        *ppDevice = device_;
        if (device_ == nullptr) return failCall(D3DERR_INVALIDCALL, functionName("GetDevice"), "no device");
        device_->AddRef();
        return D3D_OK;
    }

    // The programs are not token streams: there is no byte code to hand out,
    // so the function's size is 0.
    HRESULT GetFunction(void* pData, UINT* pSizeOfData) override {
        if (pSizeOfData == nullptr) {
            return failCall(D3DERR_INVALIDCALL, functionName("GetFunction"), "null size pointer");
        }
        (void)pData;
        *pSizeOfData = 0;
        return D3D_OK;
    }

    const std::shared_ptr<const shader::Executable>& executable() const { return executable_; }

private:
    ~ProgramShader() override {
        if (device_ != nullptr) device_->Release();
    }

    static std::string functionName(const char* method) {
        return std::string(Kind == shader::ProgramKind::Vertex ? "IDirect3DVertexShader9::" : "IDirect3DPixelShader9::") +
               method;
    }

    IDirect3DDevice9* device_;
    std::shared_ptr<const shader::Program> program_;
    std::shared_ptr<const shader::Executable> executable_;
    std::atomic<ULONG> references_{1};
};

using VertexShader = ProgramShader<IDirect3DVertexShader9, shader::ProgramKind::Vertex>;
using PixelShader = ProgramShader<IDirect3DPixelShader9, shader::ProgramKind::Pixel>;

template <typename Object, typename Interface>
HRESULT createShader(const char* function, shader::ProgramKind kind, IDirect3DDevice9* device,
                     std::shared_ptr<const shader::Program> program, Interface** shader) {
    if (shader == nullptr) return failCall(D3DERR_INVALIDCALL, function, "null shader pointer");
    *shader = nullptr;
    if (!program) return failCall(D3DERR_INVALIDCALL, function, "null program");
    if (program->kind != kind) {
        return failCall(D3DERR_INVALIDCALL, function,
                        "program '" + program->entryPoint + "' (" + program->profile + ") is of the other kind");
    }
    std::string error;
    std::shared_ptr<const shader::Executable> executable = shader::Executable::build(*program, &error);
    if (!executable) {
        return failCall(D3DERR_INVALIDCALL, function,
                        "program '" + program->entryPoint + "' cannot run: " + error);
    }
    auto* object = new (std::nothrow) Object(device, std::move(program), std::move(executable));
    if (object == nullptr) return failCall(E_OUTOFMEMORY, function, "out of memory");
    *shader = object;
    return D3D_OK;
}

}  // namespace

HRESULT createVertexShader(IDirect3DDevice9* device, std::shared_ptr<const shader::Program> program,
                           IDirect3DVertexShader9** shader) {
    return kernel::guardCall("createVertexShader", [&] {
        return createShader<VertexShader>("createVertexShader", shader::ProgramKind::Vertex, device, std::move(program), shader);
    });
}

HRESULT createPixelShader(IDirect3DDevice9* device, std::shared_ptr<const shader::Program> program,
                          IDirect3DPixelShader9** shader) {
    return kernel::guardCall("createPixelShader", [&] {
        return createShader<PixelShader>("createPixelShader", shader::ProgramKind::Pixel, device, std::move(program), shader);
    });
}

std::shared_ptr<const shader::Executable> executableOf(IDirect3DVertexShader9* shader) {
    auto* ours = dynamic_cast<VertexShader*>(shader);
    return ours != nullptr ? ours->executable() : nullptr;
}

std::shared_ptr<const shader::Executable> executableOf(IDirect3DPixelShader9* shader) {
    auto* ours = dynamic_cast<PixelShader*>(shader);
    return ours != nullptr ? ours->executable() : nullptr;
}

}  // namespace platform::d3d9

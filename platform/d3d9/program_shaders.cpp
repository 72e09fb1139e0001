// Shader objects around compiled programs. Each holds its program, its token
// stream, and the executable built from it once, at creation, so a device that binds the
// object runs it without further work. The order in releaseExternalRef
// matters, as in the device's own objects.
#include "platform/d3d9/program_shaders.h"

#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "platform/d3d9/call_report.h"
#include "platform/kernel/call_boundary.h"
#include "platform/kernel/interface_query.h"
#include "platform/shader/shader_bytecode.h"

namespace platform::d3d9 {
namespace {

// One class body serves both shader interfaces: Kind picks the IID and the names in messages,
// while the counts and the stored parts live in ProgramShaderObject. The COM methods only forward
// to that base, so a change to lifetime rules belongs there and reaches both kinds.
template <typename Interface, shader::ProgramKind Kind>
class ProgramShader final : public Interface, public ProgramShaderObject {
public:
    ProgramShader(IDirect3DDevice9* device, std::shared_ptr<const shader::Program> program,
                  std::shared_ptr<const shader::Executable> executable, std::vector<std::uint32_t> function)
        : ProgramShaderObject(device, std::move(program), std::move(executable), std::move(function)) {}

    HRESULT QueryInterface(REFIID riid, void** ppvObj) override {
        constexpr const IID& iid =
            Kind == shader::ProgramKind::Vertex ? IID_IDirect3DVertexShader9 : IID_IDirect3DPixelShader9;
        constexpr const char* function = Kind == shader::ProgramKind::Vertex ? "IDirect3DVertexShader9::QueryInterface"
                                                                             : "IDirect3DPixelShader9::QueryInterface";
        // COM expects the same IUnknown pointer from each query on an object, so the identity is
        // taken along one fixed path, through Interface.
        return kernel::answerQuery(function, static_cast<IUnknown*>(static_cast<Interface*>(this)),
                                   {kernel::answer(iid, static_cast<Interface*>(this))}, riid, ppvObj);
    }
    ULONG AddRef() override { return addExternalRef(); }
    ULONG Release() override { return releaseExternalRef(); }

    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override {
        // The out pointer is written before the device is tested, so a shader made without a
        // device hands back null along with the error.
        if (ppDevice == nullptr) return failCall(D3DERR_INVALIDCALL, functionName("GetDevice"), "null pointer");
        *ppDevice = device();
        if (device() == nullptr) return failCall(D3DERR_INVALIDCALL, functionName("GetDevice"), "no device");
        // The caller gets a reference of its own and must release it, apart from the hold the
        // shader itself has on the device.
        device()->AddRef();
        return D3D_OK;
    }

    // A null pData asks for the size; otherwise the tokens are copied when they fit.
    HRESULT GetFunction(void* pData, UINT* pSizeOfData) override {
        if (pSizeOfData == nullptr) {
            return failCall(D3DERR_INVALIDCALL, functionName("GetFunction"), "null size pointer");
        }
        // Sizes are in bytes at this interface but in tokens inside: a stream of 30 tokens is
        // reported as 120.
        const auto bytes = static_cast<UINT>(function().size() * sizeof(std::uint32_t));
        if (pData == nullptr) {
            *pSizeOfData = bytes;
            return D3D_OK;
        }
        // A buffer that is too small gets nothing, not a part of the stream, and the caller's size
        // stays as it was. A larger one is accepted, and the size is then set to the bytes really
        // written.
        if (*pSizeOfData < bytes) {
            return failCall(D3DERR_INVALIDCALL, functionName("GetFunction"),
                            "the buffer holds " + std::to_string(*pSizeOfData) + " bytes, the function takes " +
                                std::to_string(bytes));
        }
        // An empty vector may have a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (bytes != 0) std::memcpy(pData, function().data(), bytes);
        *pSizeOfData = bytes;
        return D3D_OK;
    }

private:
    // Private, so the object cannot live on the stack or be deleted from outside. It ends through
    // the base's virtual destructor when a release brings both counts to zero.
    ~ProgramShader() override = default;

    // Builds a new string at each call, which is why the methods above call it only on their
    // failure paths.
    static std::string functionName(const char* method) {
        return std::string(Kind == shader::ProgramKind::Vertex ? "IDirect3DVertexShader9::"
                                                               : "IDirect3DPixelShader9::") +
               method;
    }
};

using VertexShader = ProgramShader<IDirect3DVertexShader9, shader::ProgramKind::Vertex>;
using PixelShader = ProgramShader<IDirect3DPixelShader9, shader::ProgramKind::Pixel>;

// The last step of creation for both kinds and both sources, a compiled program or a token stream.
// The out pointer is cleared before the other checks, so a failure after that leaves null in it.
// On success the caller owns the one external reference the object starts with.
template <typename Object, typename Interface>
HRESULT createShader(const char* function, shader::ProgramKind kind, IDirect3DDevice9* device,
                     std::shared_ptr<const shader::Program> program, Interface** shader,
                     std::vector<std::uint32_t> tokens) {
    if (shader == nullptr) return failCall(D3DERR_INVALIDCALL, function, "null shader pointer");
    *shader = nullptr;
    if (!program) return failCall(D3DERR_INVALIDCALL, function, "null program");
    // The kind is data in the program, so the compiler cannot check it against Object. Without
    // this test a pixel program could end up behind a vertex shader interface.
    if (program->kind != kind) {
        return failCall(D3DERR_INVALIDCALL, function,
                        "program '" + program->entryPoint + "' (" + program->profile + ") is of the other kind");
    }
    std::string error;
    // Must come before the object is made: build reads *program, and the allocation below moves
    // that pointer away.
    std::shared_ptr<const shader::Executable> executable = shader::Executable::build(*program, &error);
    if (!executable) {
        return failCall(D3DERR_INVALIDCALL, function, "program '" + program->entryPoint + "' cannot run: " + error);
    }
    // With nothrow, a failed allocation yields null and the constructor does not run, so no device
    // reference has been taken that would need returning.
    auto* object = new (std::nothrow) Object(device, std::move(program), std::move(executable), std::move(tokens));
    if (object == nullptr) return failCall(E_OUTOFMEMORY, function, "out of memory");
    *shader = object;
    return D3D_OK;
}

}  // namespace

ProgramShaderObject::ProgramShaderObject(IDirect3DDevice9* device, std::shared_ptr<const shader::Program> program,
                                         std::shared_ptr<const shader::Executable> executable,
                                         std::vector<std::uint32_t> function)
    : device_(device),
      program_(std::move(program)),
      executable_(std::move(executable)),
      function_(std::move(function)) {
    // counts_ starts at one external reference, and external references as a group hold the device
    // once. This AddRef is that hold, and releaseExternalRef returns it when the last of them
    // goes.
    if (device_ != nullptr) device_->AddRef();
}

// Relaxed order is enough for counting up, but the object must already be kept alive by some
// reference during the call.
void ProgramShaderObject::addInternalRef() { counts_.fetch_add(kInternal, std::memory_order_relaxed); }

void ProgramShaderObject::releaseInternalRef() {
    // fetch_sub returns the word as it was. Exactly kInternal means one device reference and no
    // program reference, so nothing is left and the object goes; kInternal + 1 means the program
    // still holds it. The device is not released here, since that hold belongs to the external
    // count.
    if (counts_.fetch_sub(kInternal, std::memory_order_acq_rel) == kInternal) delete this;
}

ULONG ProgramShaderObject::addExternalRef() {
    // The low 32 bits are the external count and the high ones the internal count. A word of 2 *
    // kInternal has two bindings and no program reference: the device is held again and the result
    // is 1. A word of 3 returns 4 and leaves the device alone.
    const std::uint64_t before = counts_.fetch_add(kExternal, std::memory_order_relaxed);
    // The program's hold on the object comes back (a Get of a bound shader): so does its hold on the device.
    if ((before & (kInternal - 1)) == 0 && device_ != nullptr) device_->AddRef();
    return static_cast<ULONG>((before & (kInternal - 1)) + 1);
}

// Gives back one program reference, and with the last one the hold on the device. The object
// itself goes only if no internal reference is left either.
ULONG ProgramShaderObject::releaseExternalRef() {
    std::uint64_t before = counts_.load(std::memory_order_relaxed);
    do {
        // A plain subtraction at zero would borrow from the internal count: kInternal - 1 reads as
        // no bindings and 4294967295 program references. A failed exchange reloads `before`, so
        // this test runs again on the fresh value.
        if ((before & (kInternal - 1)) == 0) return 0;  // a release too many: nothing left to give back
    } while (!counts_.compare_exchange_weak(before, before - kExternal, std::memory_order_acq_rel,
                                            std::memory_order_relaxed));
    // From kInternal + 1 this gives kInternal: the device is let go but the bound object stays.
    // From 1 it gives 0, and both the object and its hold go.
    const std::uint64_t after = before - kExternal;
    const ULONG remaining = static_cast<ULONG>(after & (kInternal - 1));
    if (remaining == 0) {
        // The device goes last: its end may release the device's own
        // references to this very object.
        IDirect3DDevice9* device = device_;
        // The decision rests on the word this thread wrote, not on a new read of counts_, so only
        // one release can see zero. The device pointer was copied beforehand because the member
        // dies here.
        if (after == 0) delete this;
        if (device != nullptr) device->Release();
    }
    // The object may be gone by now, deleted above or by the device's end, so only locals may be
    // used from here on.
    return remaining;
}

HRESULT createVertexShader(IDirect3DDevice9* device, std::shared_ptr<const shader::Program> program,
                           IDirect3DVertexShader9** shader, std::vector<std::uint32_t> function) {
    // The lambda captures by reference and moves from the parameters, so it must run at most once
    // and before this function returns.
    return kernel::guardCall("createVertexShader", [&] {
        return createShader<VertexShader>("createVertexShader", shader::ProgramKind::Vertex, device, std::move(program),
                                          shader, std::move(function));
    });
}

HRESULT createPixelShader(IDirect3DDevice9* device, std::shared_ptr<const shader::Program> program,
                          IDirect3DPixelShader9** shader, std::vector<std::uint32_t> function) {
    return kernel::guardCall("createPixelShader", [&] {
        return createShader<PixelShader>("createPixelShader", shader::ProgramKind::Pixel, device, std::move(program),
                                         shader, std::move(function));
    });
}

namespace {

// The largest stream the device reads looking for the end token.
constexpr std::size_t kMaxFunctionTokens = std::size_t{1} << 20;

// Turns the application's raw tokens into a program and passes it to createShader. The stream
// comes without a length, so its end must be found before anything else can be read from it.
template <typename Object, typename Interface>
HRESULT createFromTokens(const char* function, shader::ProgramKind kind, IDirect3DDevice9* device, const DWORD* tokens,
                         Interface** shader) {
    if (shader == nullptr) return failCall(D3DERR_INVALIDCALL, function, "null shader pointer");
    *shader = nullptr;
    if (tokens == nullptr) return failCall(D3DERR_INVALIDCALL, function, "null function");
    const auto* stream = reinterpret_cast<const std::uint32_t*>(tokens);
    std::string error;
    // The length counts tokens, and 0 means failure with the reason in `error`. The limit of
    // 1048576 tokens keeps a stream without an end token from being scanned on and on.
    const std::size_t length = shader::bytecodeLength(stream, kMaxFunctionTokens, &error);
    if (length == 0) return failCall(D3DERR_INVALIDCALL, function, error);
    // The first token carries the shader's kind and version; a nonzero length means it is there to
    // read.
    const std::optional<shader::ProgramKind> streamKind = shader::bytecodeKind(stream[0]);
    if (!streamKind || *streamKind != kind) {
        return failCall(D3DERR_INVALIDCALL, function,
                        kind == shader::ProgramKind::Vertex ? "the function is not a vertex shader"
                                                            : "the function is not a pixel shader");
    }
    // The caps advertise vs_2_0 and ps_2_0: later models are not taken.
    if (shader::bytecodeMajor(stream[0]) > 2 || (stream[0] & 0xFFFFu) > 0x0200u) {
        // The low 16 bits hold the major version in the upper byte and the minor in the lower.
        // 0x0200 passes; 0x0201 has major 2 but fails the second test, and 0x0300 fails both.
        return failCall(D3DERR_INVALIDCALL, function, "the shader's version is above the device's 2.0");
    }
    std::optional<shader::Program> program = shader::programFromBytecode(std::span(stream, length), &error);
    if (!program) return failCall(D3DERR_INVALIDCALL, function, error);
    if (kind == shader::ProgramKind::Vertex && !program->samplers.empty()) {
        return failCall(D3DERR_INVALIDCALL, function, "vertex shaders do not read textures on this device");
    }
    auto shared = std::make_shared<const shader::Program>(std::move(*program));
    // The tokens are copied, so the application may free its array after the call, and GetFunction
    // can return the same stream later.
    return createShader<Object>(function, kind, device, std::move(shared), shader,
                                std::vector<std::uint32_t>(stream, stream + length));
}

}  // namespace

HRESULT createVertexShaderFromTokens(IDirect3DDevice9* device, const DWORD* function, IDirect3DVertexShader9** shader) {
    // Failures are reported under the device method the application called, not under this
    // helper's name.
    static constexpr const char* kFunction = "IDirect3DDevice9::CreateVertexShader";
    return kernel::guardCall(kFunction, [&] {
        return createFromTokens<VertexShader>(kFunction, shader::ProgramKind::Vertex, device, function, shader);
    });
}

HRESULT createPixelShaderFromTokens(IDirect3DDevice9* device, const DWORD* function, IDirect3DPixelShader9** shader) {
    static constexpr const char* kFunction = "IDirect3DDevice9::CreatePixelShader";
    return kernel::guardCall(kFunction, [&] {
        return createFromTokens<PixelShader>(kFunction, shader::ProgramKind::Pixel, device, function, shader);
    });
}

// The cast checks the real class: a shader object of another make, or a null pointer, gives null.
// The result then converts to the shared base, which sits at another address than the interface,
// so a reinterpret_cast would not do.
ProgramShaderObject* programShaderOf(IDirect3DVertexShader9* shader) { return dynamic_cast<VertexShader*>(shader); }

ProgramShaderObject* programShaderOf(IDirect3DPixelShader9* shader) { return dynamic_cast<PixelShader*>(shader); }

// Returns a shared pointer by value, so the caller can keep the executable after the shader object
// is gone.
std::shared_ptr<const shader::Executable> executableOf(IDirect3DVertexShader9* shader) {
    ProgramShaderObject* ours = programShaderOf(shader);
    return ours != nullptr ? ours->executable() : nullptr;
}

std::shared_ptr<const shader::Executable> executableOf(IDirect3DPixelShader9* shader) {
    ProgramShaderObject* ours = programShaderOf(shader);
    return ours != nullptr ? ours->executable() : nullptr;
}

}  // namespace platform::d3d9

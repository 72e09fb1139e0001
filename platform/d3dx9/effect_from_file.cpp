// Effects compiled from effect files. The file and its includes are read
// through the platform's file API, so names resolve as every other file name
// does (relative to the current directory, backslashes, letter case).
// Compile errors come back as D3DXERR_INVALIDDATA with the compiler's located
// messages in the error buffer and on the debug output.
#include <d3dx9.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/d3dx9/dx_buffer.h"
#include "platform/d3dx9/effect.h"
#include "platform/kernel/call_boundary.h"
#include "platform/shader/shader_compiler.h"

namespace {

// Larger files are not effects anyone writes; refusing them keeps a stray
// multi-gigabyte file from being read into memory.
constexpr DWORD kMaxEffectFileBytes = 64u << 20;

struct FileText {
    std::optional<std::string> text;
    HRESULT status = D3D_OK;
    std::string problem;
};

FileText readFile(const std::string& path) {
    FileText out;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        out.status = HRESULT_FROM_WIN32(error != 0 ? static_cast<long>(error) : ERROR_FILE_NOT_FOUND);
        out.problem = error == ERROR_PATH_NOT_FOUND || error == ERROR_FILE_NOT_FOUND || error == 0
                          ? "file not found"
                          : "cannot open the file (error " + std::to_string(error) + ")";
        return out;
    }
    // Closed on every way out, a failed allocation of the text included.
    struct Closer {
        HANDLE file;
        ~Closer() { CloseHandle(file); }
    } closer{file};
    DWORD high = 0;
    const DWORD size = GetFileSize(file, &high);
    if (size == INVALID_FILE_SIZE || high != 0 || size > kMaxEffectFileBytes) {
        out.status = D3DXERR_INVALIDDATA;
        out.problem = "the file is too large for an effect, or its size cannot be read";
        return out;
    }
    std::string text(size, '\0');
    DWORD done = 0;
    while (done < size) {
        DWORD read = 0;
        if (!ReadFile(file, text.data() + done, size - done, &read, nullptr)) {
            const DWORD error = GetLastError();
            out.status = HRESULT_FROM_WIN32(static_cast<long>(error != 0 ? error : ERROR_CANTREAD));
            out.problem = "cannot read the file (error " + std::to_string(error) + ")";
            return out;
        }
        if (read == 0) break;
        done += read;
    }
    text.resize(done);
    out.text = std::move(text);
    return out;
}

// Includes come from the handler the caller gave, or else from files.
class IncludeLoader final : public platform::shader::FileLoader {
public:
    explicit IncludeLoader(LPD3DXINCLUDE handler) : handler_(handler) {}

    std::optional<std::string> load(const std::string& path) override {
        if (handler_ != nullptr) {
            LPCVOID data = nullptr;
            UINT bytes = 0;
            if (FAILED(handler_->Open(D3DXINC_LOCAL, path.c_str(), nullptr, &data, &bytes)) || data == nullptr) {
                return std::nullopt;
            }
            std::string text(static_cast<const char*>(data), bytes);
            handler_->Close(data);
            return text;
        }
        return readFile(path).text;
    }

private:
    LPD3DXINCLUDE handler_;
};

void returnText(const std::string& text, LPD3DXBUFFER* buffer) {
    if (buffer == nullptr) return;
    platform::d3dx9::createTextBuffer(text.data(), static_cast<DWORD>(text.size()), buffer);
}

HRESULT createEffectFromFile(LPDIRECT3DDEVICE9 pDevice, LPCSTR pSrcFile, const D3DXMACRO* pDefines,
                             LPD3DXINCLUDE pInclude, LPD3DXEFFECTPOOL pPool, LPD3DXEFFECT* ppEffect,
                             LPD3DXBUFFER* ppCompilationErrors);

}  // namespace

HRESULT WINAPI D3DXCreateEffectFromFileA(LPDIRECT3DDEVICE9 pDevice, LPCSTR pSrcFile, const D3DXMACRO* pDefines,
                                         LPD3DXINCLUDE pInclude, DWORD, LPD3DXEFFECTPOOL pPool, LPD3DXEFFECT* ppEffect,
                                         LPD3DXBUFFER* ppCompilationErrors) {
    if (ppEffect) *ppEffect = nullptr;
    if (ppCompilationErrors) *ppCompilationErrors = nullptr;
    const HRESULT result = platform::kernel::guardCall("D3DXCreateEffectFromFileA", [&] {
        return createEffectFromFile(pDevice, pSrcFile, pDefines, pInclude, pPool, ppEffect, ppCompilationErrors);
    });
    if (result == E_OUTOFMEMORY && ppCompilationErrors != nullptr && *ppCompilationErrors != nullptr) {
        // Warnings handed back before the shortage belong to no effect.
        (*ppCompilationErrors)->Release();
        *ppCompilationErrors = nullptr;
    }
    return result;
}

namespace {

HRESULT createEffectFromFile(LPDIRECT3DDEVICE9 pDevice, LPCSTR pSrcFile, const D3DXMACRO* pDefines,
                             LPD3DXINCLUDE pInclude, LPD3DXEFFECTPOOL pPool, LPD3DXEFFECT* ppEffect,
                             LPD3DXBUFFER* ppCompilationErrors) {
    if (!pDevice || !pSrcFile || !ppEffect) {
        OutputDebugStringA("D3DXCreateEffectFromFileA: null device, file name or effect pointer");
        return D3DERR_INVALIDCALL;
    }
    const std::string fileName = pSrcFile;
    if (pPool != nullptr) {
        OutputDebugStringA(("D3DXCreateEffectFromFileA(\"" + fileName + "\"): effect pools are not supported").c_str());
        return E_NOTIMPL;
    }

    FileText source = readFile(fileName);
    if (!source.text) {
        const std::string message = fileName + ": " + source.problem;
        OutputDebugStringA(("D3DXCreateEffectFromFileA: " + message).c_str());
        returnText(message, ppCompilationErrors);
        return source.status;
    }

    platform::shader::CompileOptions options;
    options.fileName = fileName;
    IncludeLoader loader(pInclude);
    options.loader = &loader;
    for (const D3DXMACRO* macro = pDefines; macro != nullptr && macro->Name != nullptr; ++macro) {
        options.macros.push_back({macro->Name, macro->Definition != nullptr ? macro->Definition : ""});
    }
    // The compile flags (debug information, skipped validation or
    // optimisation) change nothing here: programs are always checked.
    platform::shader::CompileResult compiled = platform::shader::compileEffect(*source.text, options);
    if (!compiled.messages.empty()) OutputDebugStringA(compiled.messages.c_str());
    if (!compiled.success) {
        std::string messages =
            compiled.messages.empty() ? fileName + ": error: the effect does not compile" : compiled.messages;
        returnText(messages, ppCompilationErrors);
        return D3DXERR_INVALIDDATA;
    }

    std::string problem;
    const HRESULT hr = platform::d3dx9::createEffect(pDevice, std::move(compiled.effect), ppEffect, &problem);
    if (FAILED(hr)) {
        returnText(fileName + ": error: " + problem, ppCompilationErrors);
        return hr;
    }
    // Warnings of an effect that compiled are handed back as well.
    if (!compiled.messages.empty()) returnText(compiled.messages, ppCompilationErrors);
    return D3D_OK;
}

}  // namespace

// D3DXAssembleShader and D3DXCompileShader: shader assembly or one HLSL
// function into a byte code buffer. The compiler is the effect compiler run
// over the function with a pass that compiles it; the byte code is the
// shader module's writer's.
#include <d3dx9.h>

#include <cctype>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform/d3dx9/dx_buffer.h"
#include "platform/kernel/call_boundary.h"
#include "platform/shader/shader_bytecode.h"
#include "platform/shader/shader_compiler.h"

namespace {

// Turns shader text into a buffer of byte code tokens by two paths that meet in returnTokens.
// Assembly, from memory or from a file, goes through assemble; HLSL goes through compile, which
// appends a technique to the source, runs the effect compiler and has the program of that
// technique's pass written as tokens. The exported functions null their outputs first and do the
// rest inside guardCall. Refused arguments are reported only as debugger output, while failed
// reads, assembly and compilation also fill the error buffer if the caller gave one.
constexpr DWORD kMaxSourceBytes = 16u << 20;

// Hands back the status it was given, so a refusal is reported and returned in one statement.
HRESULT fail(const char* function, HRESULT status, const std::string& problem) {
    OutputDebugStringA((std::string(function) + ": " + problem).c_str());
    return status;
}

// The message buffer is optional, and a failure to create it is ignored so that the caller still
// gets the status of the real problem.
void returnText(const std::string& text, LPD3DXBUFFER* buffer) {
    if (buffer != nullptr) platform::d3dx9::createTextBuffer(text.data(), static_cast<DWORD>(text.size()), buffer);
}

// `buffer` must not be null here; the exported functions and compile check that first. Ten tokens
// make a buffer of 40 bytes, which the caller then owns.
HRESULT returnTokens(const std::vector<std::uint32_t>& tokens, LPD3DXBUFFER* buffer) {
    const auto bytes = static_cast<DWORD>(tokens.size() * sizeof(std::uint32_t));
    if (HRESULT hr = platform::d3dx9::createBuffer(bytes, buffer); FAILED(hr)) return hr;
    std::memcpy((*buffer)->GetBufferPointer(), tokens.data(), bytes);
    return D3D_OK;
}

HRESULT assemble(const char* function, std::string_view source, const std::string& fileName, const D3DXMACRO* pDefines,
                 LPD3DXBUFFER* ppShader, LPD3DXBUFFER* ppErrorMsgs) {
    // A list whose first entry has a null name is empty and is accepted like no list at all.
    if (pDefines != nullptr && pDefines->Name != nullptr)
        return fail(function, D3DERR_INVALIDCALL, "the assembler takes no macros");
    const platform::shader::AssembleResult result = platform::shader::assembleShader(source, fileName);
    if (!result.success) {
        OutputDebugStringA(result.messages.c_str());
        returnText(result.messages, ppErrorMsgs);
        return D3DXERR_INVALIDDATA;
    }
    return returnTokens(result.tokens, ppShader);
}

std::optional<std::string> readFile(const char* path, std::string& problem) {
    HANDLE file =
        CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        problem = "file not found";
        return std::nullopt;
    }
    // Closes the handle on every return below, and also when allocating the text throws.
    struct Closer {
        HANDLE file;
        ~Closer() { CloseHandle(file); }
    } closer{file};
    DWORD high = 0;
    const DWORD size = GetFileSize(file, &high);
    // A nonzero high half means a file of 4 GB or more, whose low half alone could look small
    // enough.
    if (size == INVALID_FILE_SIZE || high != 0 || size > kMaxSourceBytes) {
        problem = "the file is too large for shader source, or its size cannot be read";
        return std::nullopt;
    }
    std::string text(size, '\0');
    DWORD done = 0;
    // ReadFile may deliver less than asked, so each turn continues after the bytes already in. A
    // read of zero bytes is the end of the file, and the text is then cut to what arrived.
    while (done < size) {
        DWORD read = 0;
        if (!ReadFile(file, text.data() + done, size - done, &read, nullptr)) {
            problem = "cannot read the file";
            return std::nullopt;
        }
        if (read == 0) break;
        done += read;
    }
    text.resize(done);
    return text;
}

// Answers the compiler's include requests from the caller's handler, or straight from disk when
// there is none. The handler is borrowed, neither counted nor released, so it must outlive the
// loader.
class IncludeLoader final : public platform::shader::FileLoader {
public:
    explicit IncludeLoader(LPD3DXINCLUDE handler) : handler_(handler) {}
    std::optional<std::string> load(const std::string& path) override {
        if (handler_ == nullptr) {
            std::string problem;
            return readFile(path.c_str(), problem);
        }
        LPCVOID data = nullptr;
        UINT bytes = 0;
        if (FAILED(handler_->Open(D3DXINC_LOCAL, path.c_str(), nullptr, &data, &bytes)) || data == nullptr)
            return std::nullopt;
        // The text is copied before Close, after which the handler may free its data.
        std::string text(static_cast<const char*>(data), bytes);
        handler_->Close(data);
        return text;
    }

private:
    LPD3DXINCLUDE handler_;
};

// compile pastes these names into source text, so a space, bracket or semicolon in one would
// change the technique it builds: `vs_2_0` passes, `main()` does not. The casts keep negative char
// values out of the ctype functions, which do not accept them.
bool identifier(std::string_view s) {
    if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
    for (char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return true;
}

HRESULT compile(LPCSTR pSrcData, UINT SrcDataLen, const D3DXMACRO* pDefines, LPD3DXINCLUDE pInclude,
                LPCSTR pFunctionName, LPCSTR pProfile, LPD3DXBUFFER* ppShader, LPD3DXBUFFER* ppErrorMsgs,
                LPD3DXCONSTANTTABLE* ppConstantTable) {
    static constexpr const char* kFunction = "D3DXCompileShader";
    if (pSrcData == nullptr || pFunctionName == nullptr || pProfile == nullptr || ppShader == nullptr)
        return fail(kFunction, D3DERR_INVALIDCALL, "null source, function name, profile or shader pointer");
    if (ppConstantTable != nullptr) return fail(kFunction, D3DERR_INVALIDCALL, "constant tables are not made");
    const std::string profile = pProfile, entry = pFunctionName;
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    const bool vertex = profile.rfind("vs_", 0) == 0;
    if ((!vertex && profile.rfind("ps_", 0) != 0) || !identifier(profile) || !identifier(entry))
        return fail(kFunction, D3DERR_INVALIDCALL,
                    "'" + profile + "' and '" + entry + "' name no profile and function");
    // The function compiled the way an effect pass compiles it; the pass
    // comes after the source, so every message points into the source.
    std::string source(pSrcData, SrcDataLen);
    // For `vs_2_0` and `main` this adds `technique D3DXCompileShader_ { pass { VertexShader =
    // compile vs_2_0 main(); } }`. The leading line break keeps it from being swallowed when the
    // source ends in a line comment.
    source += "\ntechnique D3DXCompileShader_ { pass { ";
    source += vertex ? "VertexShader" : "PixelShader";
    source += " = compile " + profile + " " + entry + "(); } }\n";
    platform::shader::CompileOptions options;
    options.fileName = "shader.fx";
    IncludeLoader loader(pInclude);
    // The options hold only a pointer, so the loader has to stay alive until compileEffect
    // returns.
    options.loader = &loader;
    // An entry with a null name ends the list; a null definition counts as an empty one.
    for (const D3DXMACRO* macro = pDefines; macro != nullptr && macro->Name != nullptr; ++macro)
        options.macros.push_back({macro->Name, macro->Definition != nullptr ? macro->Definition : ""});
    const platform::shader::CompileResult compiled = platform::shader::compileEffect(source, options);
    if (!compiled.success) {
        OutputDebugStringA(compiled.messages.c_str());
        returnText(compiled.messages, ppErrorMsgs);
        return D3DXERR_INVALIDDATA;
    }
    // The appended technique comes last, so back() finds it even when the source declares
    // techniques of its own.
    const platform::shader::Pass& pass = compiled.effect.techniques.back().passes.front();
    const auto& program = vertex ? pass.vertexShader : pass.pixelShader;
    const platform::shader::WriteResult written = platform::shader::bytecodeFromProgram(*program);
    // The writer can refuse a program that the compiler accepted, so this is a second point of
    // failure with a message put together here.
    if (!written.success) {
        const std::string message =
            options.fileName + ": error: '" + entry + "' as " + profile + ": " + written.error + "\n";
        OutputDebugStringA(message.c_str());
        returnText(message, ppErrorMsgs);
        return D3DXERR_INVALIDDATA;
    }
    // Messages of a successful compilation use the same buffer, so a filled error buffer does not
    // by itself mean failure.
    if (!compiled.messages.empty()) returnText(compiled.messages, ppErrorMsgs);
    return returnTokens(written.tokens, ppShader);
}

// Called ahead of the argument checks, so a refused call leaves null instead of whatever the
// caller's pointers held.
void clear(LPD3DXBUFFER* a, LPD3DXBUFFER* b) {
    if (a != nullptr) *a = nullptr;
    if (b != nullptr) *b = nullptr;
}

}  // namespace

HRESULT WINAPI D3DXAssembleShader(LPCSTR pSrcData, UINT SrcDataLen, const D3DXMACRO* pDefines, LPD3DXINCLUDE, DWORD,
                                  LPD3DXBUFFER* ppShader, LPD3DXBUFFER* ppErrorMsgs) {
    clear(ppShader, ppErrorMsgs);
    return platform::kernel::guardCall("D3DXAssembleShader", [&]() -> HRESULT {
        if (pSrcData == nullptr || ppShader == nullptr)
            return fail("D3DXAssembleShader", D3DERR_INVALIDCALL, "null source or shader pointer");
        return assemble("D3DXAssembleShader", std::string_view(pSrcData, SrcDataLen), "shader.asm", pDefines, ppShader,
                        ppErrorMsgs);
    });
}

HRESULT WINAPI D3DXAssembleShaderFromFileA(LPCSTR pSrcFile, const D3DXMACRO* pDefines, LPD3DXINCLUDE, DWORD,
                                           LPD3DXBUFFER* ppShader, LPD3DXBUFFER* ppErrorMsgs) {
    static constexpr const char* kFunction = "D3DXAssembleShaderFromFileA";
    clear(ppShader, ppErrorMsgs);
    return platform::kernel::guardCall(kFunction, [&]() -> HRESULT {
        if (pSrcFile == nullptr || ppShader == nullptr)
            return fail(kFunction, D3DERR_INVALIDCALL, "null file name or shader pointer");
        std::string problem;
        const std::optional<std::string> text = readFile(pSrcFile, problem);
        if (!text) {
            // The reason goes both to the caller's buffer and, through fail, to the debugger.
            returnText(std::string(pSrcFile) + ": " + problem, ppErrorMsgs);
            return fail(kFunction, D3DXERR_INVALIDDATA, std::string(pSrcFile) + ": " + problem);
        }
        return assemble(kFunction, *text, pSrcFile, pDefines, ppShader, ppErrorMsgs);
    });
}

HRESULT WINAPI D3DXCompileShader(LPCSTR pSrcData, UINT SrcDataLen, const D3DXMACRO* pDefines, LPD3DXINCLUDE pInclude,
                                 LPCSTR pFunctionName, LPCSTR pProfile, DWORD, LPD3DXBUFFER* ppShader,
                                 LPD3DXBUFFER* ppErrorMsgs, LPD3DXCONSTANTTABLE* ppConstantTable) {
    clear(ppShader, ppErrorMsgs);
    // A caller that asks for a constant table gets null here and then a refusal from compile.
    if (ppConstantTable != nullptr) *ppConstantTable = nullptr;
    const HRESULT hr = platform::kernel::guardCall("D3DXCompileShader", [&] {
        return compile(pSrcData, SrcDataLen, pDefines, pInclude, pFunctionName, pProfile, ppShader, ppErrorMsgs,
                       ppConstantTable);
    });
    // A failed call must leave no shader behind, so a buffer already created by then is released
    // and the pointer nulled again.
    if (FAILED(hr) && ppShader != nullptr && *ppShader != nullptr) {
        (*ppShader)->Release();
        *ppShader = nullptr;
    }
    return hr;
}

// The shader assembler on arbitrary text: located messages for every
// refusal, and otherwise a stream the reader takes and measures to its end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/shader/shader_bytecode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view source(reinterpret_cast<const char*>(data), size);
    const platform::shader::AssembleResult result = platform::shader::assembleShader(source, "fuzz.asm");
    if (!result.success) {
        if (result.messages.rfind("fuzz.asm(", 0) != 0) std::abort();  // located, as every message is
        return 0;
    }
    if (platform::shader::bytecodeLength(result.tokens.data(), result.tokens.size(), nullptr) != result.tokens.size())
        std::abort();
    std::string reason;
    if (!platform::shader::programFromBytecode(result.tokens, &reason) && reason.empty()) std::abort();
    return 0;
}

// The shader byte code reader and translator on arbitrary tokens: a reason
// for every refusal, and a program that passes the IR's verifier, builds,
// runs once and, written back as byte code, reads again otherwise. The input's bytes are the tokens, little end first.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/shader/shader_bytecode.h"
#include "platform/shader/shader_executor.h"
#include "platform/shader/shader_interpreter.h"

namespace {

class FlatSource final : public platform::shader::SamplerSource {
public:
    std::array<float, 4> sample(int, float u, float v, std::optional<float>) override { return {u, v, 0.5f, 1.0f}; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint32_t> tokens(size / 4);
    if (!tokens.empty()) std::memcpy(tokens.data(), data, tokens.size() * 4);
    std::string reason;
    const std::size_t length = platform::shader::bytecodeLength(tokens.data(), tokens.size(), &reason);
    if (length > tokens.size()) std::abort();
    if (length == 0 && reason.empty()) std::abort();
    reason.clear();
    const std::optional<platform::shader::Program> program = platform::shader::programFromBytecode(tokens, &reason);
    if (!program) {
        if (reason.empty()) std::abort();  // a refusal must say why
        return 0;
    }
    if (!platform::shader::verifyProgram(*program).empty()) std::abort();
    if (!platform::shader::Executable::build(*program)) std::abort();
    const std::vector<float> inputs(static_cast<std::size_t>(program->inputRegisterCount) * 4, 0.25f);
    const std::vector<float> uniforms(static_cast<std::size_t>(program->uniformRegisterCount) * 4, 0.5f);
    FlatSource source;
    const platform::shader::InterpreterResult result = platform::shader::interpret(*program, inputs, uniforms, &source);
    if (result.outputs.size() != program->outputs.size()) std::abort();
    // What the writer writes, the reader reads back.
    const platform::shader::WriteResult written = platform::shader::bytecodeFromProgram(*program);
    if (!written.success) {
        if (written.error.empty()) std::abort();
        return 0;
    }
    reason.clear();
    if (!platform::shader::programFromBytecode(written.tokens, &reason)) std::abort();
    return 0;
}

// Helpers for the byte code tests: assemble a listing, translate it, and run
// the program through the interpreter with inputs and outputs by semantic.
#pragma once

#include "platform/shader/shader_bytecode.h"
#include "platform/shader/shader_interpreter.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace bytecode_test {

using namespace platform::shader;

using Float4 = std::array<float, 4>;

// A failed assembly is reported but does not stop the test, so the caller still gets whatever
// tokens came back and has to cope with an empty vector, as translated() does.
inline std::vector<std::uint32_t> assembled(const std::string& source) {
    AssembleResult result = assembleShader(source, "test.asm");
    EXPECT_TRUE(result.success) << result.messages << source;
    return result.tokens;
}

// With no tokens this returns nullopt before translating, and *error keeps what the caller put
// there. Otherwise *error is overwritten, even when the translation succeeds.
inline std::optional<Program> translated(const std::string& source, std::string* error = nullptr) {
    const std::vector<std::uint32_t> tokens = assembled(source);
    if (tokens.empty()) return std::nullopt;
    std::string problem;
    std::optional<Program> program = programFromBytecode(tokens, &problem);
    if (error) *error = problem;
    return program;
}

struct ProgramRun {
    std::map<std::string, std::vector<float>> outputs;  // "COLOR0" -> components
    bool killed = false;
};

// inputs by semantic ("TEXCOORD0"); uniforms c0, c1, ... in order.
inline ProgramRun runProgram(const Program& program, const std::map<std::string, Float4>& inputs,
                             const std::vector<Float4>& constants, SamplerSource* sampler = nullptr) {
    // Registers are four floats wide and start at zero, so an input the caller leaves out of the
    // map reads as (0, 0, 0, 0).
    std::vector<float> in(static_cast<std::size_t>(program.inputRegisterCount) * 4, 0.0f);
    for (const InputBinding& b : program.inputs) {
        auto it = inputs.find(b.semantic.name + std::to_string(b.semantic.index));
        if (it == inputs.end()) continue;
        for (int c = 0; c < 4; ++c)
            in[static_cast<std::size_t>(b.reg * 4 + c)] = it->second[static_cast<std::size_t>(c)];
    }
    std::vector<float> uniforms(static_cast<std::size_t>(program.uniformRegisterCount) * 4, 0.0f);
    // Surplus constants are dropped and registers without a constant stay zero. With 2 uniform
    // registers the vector holds 8 floats, so r = 2 ends the loop because 2 * 4 is not below 8.
    for (std::size_t r = 0; r < constants.size() && r * 4 < uniforms.size(); ++r)
        for (std::size_t c = 0; c < 4; ++c) uniforms[r * 4 + c] = constants[r][c];
    const InterpreterResult result = interpret(program, in, uniforms, sampler);
    ProgramRun run;
    run.killed = result.killed;
    // Index o joins a value to its semantic, so result.outputs has to run parallel to
    // program.outputs.
    for (std::size_t o = 0; o < program.outputs.size(); ++o)
        run.outputs[program.outputs[o].semantic.name + std::to_string(program.outputs[o].semantic.index)] =
            result.outputs[o];
    return run;
}

}  // namespace bytecode_test

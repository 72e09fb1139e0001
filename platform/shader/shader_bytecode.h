// The platform's shader byte code (DWORD token streams, vs_1_1 ... ps_3_0):
// reading and checking a stream, turning it into our IR (shader_ir.h) so
// that the executors run it, writing a stream from a compiled program, and
// assembling the textual form. The device takes streams from applications;
// D3DX assembles and compiles into them.
#pragma once

#include "platform/shader/shader_ir.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::shader {

// The length in tokens of a stream, up to and including its end token, for
// callers handed a bare pointer; 0 and the reason when there is no end token
// within maxTokens or the stream's layout is broken before it.
std::size_t bytecodeLength(const std::uint32_t* tokens, std::size_t maxTokens, std::string* error);

// The program a stream describes, as the executors run it. Nothing, with the
// reason ("token 12 (texld): ..."), for a malformed stream or one that uses
// what the IR cannot express exactly (inputs and outputs indexed by a
// computed a0, loop counts and conditions that only the device's integer and
// boolean registers could give, ...).
std::optional<Program> programFromBytecode(std::span<const std::uint32_t> tokens, std::string* error);

// The version token's kind, or nothing for a token that is no version.
std::optional<ProgramKind> bytecodeKind(std::uint32_t versionToken);
// The version token's major number (1, 2, 3), or 0 for a token that is no version.
int bytecodeMajor(std::uint32_t versionToken);

struct WriteResult {
    bool success = false;
    // Whether the stream runs exactly as the program: false when an operation
    // was written as the instruction set's approximation (a / b as a * rcp(b),
    // sqrt as rcp(rsq), floor through frc, logarithms and powers of
    // magnitudes, comparisons in pixel models, selections in vs_2_0).
    bool exact = true;
    std::vector<std::uint32_t> tokens;
    std::string error;
};

// The program as a stream of its profile's model (2 or 3). Operations the
// instruction set lacks (tan, atan2, integer arithmetic, ...) are refused.
WriteResult bytecodeFromProgram(const Program& program);

struct AssembleResult {
    bool success = false;
    std::vector<std::uint32_t> tokens;
    std::string messages;  // "file(line): error: ..." one a line
};

// Assembles the textual form: a version line (vs_2_0, ps_1_4, ...), dcl_*,
// def/defi/defb, instructions with their modifiers, masks and swizzles,
// comments after // or ;.
AssembleResult assembleShader(std::string_view source, std::string_view fileName = "shader.asm");

}  // namespace platform::shader

// The compile targets (vs_1_1 ... ps_3_0) and what each model's stages can
// receive, write and hold: input and output semantics, constant registers and
// samplers. Programs are compiled alike for every target; these limits are
// what a target adds.
#pragma once

#include "platform/shader/internal/front_end.h"
#include "platform/shader/shader_ir.h"

#include <optional>
#include <string_view>
#include <vector>

namespace platform::shader::internal {

struct ShaderModel {
    ProgramKind kind = ProgramKind::Vertex;
    int major = 2;
    int minor = 0;
};

// Nothing for a name that is no target.
std::optional<ShaderModel> shaderModelNamed(std::string_view profile);

// Where the lowering found each input register and output binding declared.
struct BindingLocations {
    std::vector<SourceLocation> inputs;   // by register
    std::vector<SourceLocation> outputs;  // by output binding
};

// Reports, located, what the program does that its target cannot: inputs it
// reads that no stage of its model supplies (declared but unread ones are
// fine), outputs the stage cannot write, more constant registers or samplers
// than the model has, and more instruction slots: the optimised IR is counted
// the way byte code would spend slots (vector operations four components to a
// slot, scalar-only and expanded functions at their cost, uniform-only work
// left to the preshader, loops unrolled), a fair estimate rather than the
// byte code's exact count. Returns whether all is well.
bool checkShaderModel(const Program& program, const ShaderModel& model, const BindingLocations& where,
                      SourceLocation entry, Diagnostics& diag);

}  // namespace platform::shader::internal

// The scalar reference interpreter of shader_ir.h programs: runs one vertex or
// one pixel at a time, each instruction exactly as its definition says. Slow
// and plain on purpose; tests and the device's reference checks trust it.
#pragma once

#include "platform/shader/shader_ir.h"

#include <array>
#include <optional>
#include <span>
#include <vector>

namespace platform::shader {

// Texture reads: the interpreter knows no textures, its caller does.
class SamplerSource {
public:
    virtual ~SamplerSource() = default;
    // lod is set for explicit-level reads (tex2Dlod), empty otherwise.
    virtual std::array<float, 4> sample(int slot, float u, float v, std::optional<float> lod) = 0;
};

struct InterpreterResult {
    // Per output binding, its components in order.
    std::vector<std::vector<float>> outputs;
    bool killed = false;
};

// inputs: inputRegisterCount * 4 floats; uniforms: uniformRegisterCount * 4 floats.
// Missing entries read as zero. samplers may be null when the program has none.
InterpreterResult interpret(const Program& program, std::span<const float> inputs, std::span<const float> uniforms,
                            SamplerSource* samplers);

// The four pixels of a 2 x 2 quad in step (pixel 2 * dy + dx), as the
// derivatives need; interpret() runs a pixel as a quad of four alike, whose
// derivatives are v - v.
std::array<InterpreterResult, 4> interpretQuad(const Program& program,
                                               const std::array<std::span<const float>, 4>& inputs,
                                               std::span<const float> uniforms, SamplerSource* samplers);

// One operation on scalars, shared with constant folding so both agree.
struct ScalarValue {
    ValueType type = ValueType::Float;
    float f = 0.0f;
    int i = 0;
    bool b = false;
};
std::optional<ScalarValue> evaluateScalarOp(Op op, ValueType resultType, std::span<const ScalarValue> args);

}  // namespace platform::shader

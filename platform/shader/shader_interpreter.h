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

// One TextureRead as the interpreter hands it over. For the implicit and
// biased levels the gradients are the quad's differences of the coordinates
// (as Ddx and Ddy compute them: zeros for a pixel run alone); for Gradients
// they are the program's.
struct TextureReadRequest {
    float u = 0.0f, v = 0.0f, w = 0.0f;
    SampleLevel level = SampleLevel::Implicit;
    float levelValue = 0.0f;           // the bias or the explicit level
    std::array<float, 6> gradients{};  // ddx u, v, w, ddy u, v, w
};

// Texture reads: the interpreter knows no textures, its caller does.
class SamplerSource {
public:
    virtual ~SamplerSource() = default;
    // lod is set for explicit-level reads (tex2Dlod), empty otherwise.
    virtual std::array<float, 4> sample(int slot, float u, float v, std::optional<float> lod) = 0;
    // Every other read. A source that knows only flat textures at implicit
    // or explicit levels need not override it: it is then read at (u, v).
    virtual std::array<float, 4> read(int slot, const TextureReadRequest& r) {
        return sample(slot, r.u, r.v,
                      r.level == SampleLevel::Explicit ? std::optional<float>(r.levelValue) : std::nullopt);
    }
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

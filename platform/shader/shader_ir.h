// The typed IR of one compiled shader entry point, as the compiler hands it to
// executors: a straight-line list of scalar instructions (no control flow), the
// program's inputs and outputs by semantic, the uniforms it reads and its samplers.
//
// Design: every instruction defines one value, named by its index in `code`;
// operands always name earlier instructions (so the list is in SSA form and in
// execution order). Values are scalars of type Float, Int or Bool, except that a
// texture sample defines a Texel (four floats) that Extract instructions read.
// Vectors, matrices and structs exist only in the front end: they are split into
// components, branches become Select, loops are unrolled and calls inlined.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::shader {

enum class ValueType : std::uint8_t { Float, Int, Bool, Texel };

enum class Op : std::uint8_t {
    Const,    // immediate: constFloat, constInt or constBool by type
    Input,    // component `index` of the input registers (register * 4 + component)
    Uniform,  // component `index` of the uniform registers (register * 4 + component)
    Add,
    Sub,
    Mul,
    Div,
    Mod,
    Neg,
    Min,
    Max,
    Abs,  // Float or Int by type
    Floor,
    Ceil,
    Frac,
    Sqrt,
    Rsqrt,
    Exp,
    Exp2,
    Log,
    Log2,
    Pow,
    Sin,
    Cos,
    Saturate,
    // Float only, each one libm function (scalar_ops.h): the trigonometric
    // and hyperbolic functions the language has no exact lowering for, and
    // Round, to the nearest integer with halves to even.
    Tan,
    Asin,
    Acos,
    Atan,
    Atan2,
    Sinh,
    Cosh,
    Tanh,
    Round,  // Atan2(y, x) is binary
    Less,
    LessEqual,
    Greater,
    GreaterEqual,
    Equal,
    NotEqual,  // operands Float or Int; Bool result
    And,
    Or,
    Not,      // Bool
    Select,   // a ? b : c, a Bool
    Convert,  // operand converted to the instruction's type (float->int truncates)
    // Float, pixel programs only: the operand's difference across the pixel's
    // 2 x 2 quad, right column minus left (Ddx) or bottom row minus top (Ddy),
    // the same for all four pixels. A value the quad shares gives v - v.
    Ddx,
    Ddy,
    Sample,     // Texel from sampler `index` at (a, b), level of detail from the executor
    SampleLod,  // Texel from sampler `index` at (a, b) with explicit level c
    Extract,    // component `index` (0..3) of a Texel
    Kill,       // discard the pixel when the Bool operand is true; defines nothing usable
    // Texel from sampler `index` in any form: coordinates (a, b, more[0]),
    // the third one read by cube and volume textures only; `constInt` the
    // SampleLevel; c the bias or the level; more[1..6] the gradients (ddx of
    // u, v, w, then ddy of u, v, w). Operands a form does not use are zeros.
    TextureRead,
};

// How a TextureRead finds its level of detail.
enum class SampleLevel : std::uint8_t {
    Implicit,   // from the quad's differences of the coordinates
    Bias,       // the same plus the bias operand
    Explicit,   // the level operand
    Gradients,  // from the gradient operands instead of the quad's differences
};

constexpr std::uint32_t noValue = 0xffffffffu;

struct Instruction {
    Op op = Op::Const;
    ValueType type = ValueType::Float;
    std::array<std::uint32_t, 3> args{noValue, noValue, noValue};
    std::array<std::uint32_t, 7> more{noValue, noValue, noValue, noValue, noValue, noValue, noValue};  // TextureRead
    std::uint32_t index = 0;  // input/uniform component, sampler slot, texel component
    float constFloat = 0.0f;
    std::int32_t constInt = 0;
    bool constBool = false;
};

// Operand k of an instruction: args, then more (only TextureRead has more than three).
inline std::uint32_t operandOf(const Instruction& ins, int k) {
    return k < 3 ? ins.args[static_cast<std::size_t>(k)] : ins.more[static_cast<std::size_t>(k - 3)];
}
inline std::uint32_t& operandOf(Instruction& ins, int k) {
    return k < 3 ? ins.args[static_cast<std::size_t>(k)] : ins.more[static_cast<std::size_t>(k - 3)];
}

// Semantic names are upper case without the index ("TEXCOORD", 1).
struct Semantic {
    std::string name;
    int index = 0;
    bool operator==(const Semantic&) const = default;
};

// An input occupies one register; its components are Input indices register * 4 + c.
struct InputBinding {
    Semantic semantic;
    int reg = 0;
    int components = 4;
};

struct OutputBinding {
    Semantic semantic;
    std::vector<std::uint32_t> values;  // one value per component written
};

// A uniform occupies registerCount float4 registers from firstRegister. Element
// e, row r, column c of the parameter is component c of register
// firstRegister + e * rows + r; the parameter's flattened value lists elements,
// then rows, then columns. A structure parameter has one binding per numeric
// member, all under the parameter's name, each reading the parameter's
// flattened value from component `offset`.
struct UniformBinding {
    std::string name;
    int offset = 0;
    int firstRegister = 0;
    int registerCount = 0;
    int rows = 1;
    int columns = 1;
    int elements = 1;
};

struct SamplerBinding {
    std::string name;  // the sampler parameter; empty for a slot below the highest that the program leaves unread
    int slot = 0;
};

enum class ProgramKind : std::uint8_t { Vertex, Pixel };

struct Program {
    ProgramKind kind = ProgramKind::Vertex;
    std::string entryPoint;
    std::string profile;  // "vs_2_0", "ps_3_0", ...
    std::vector<Instruction> code;
    std::vector<InputBinding> inputs;
    std::vector<OutputBinding> outputs;
    std::vector<UniformBinding> uniforms;
    std::vector<SamplerBinding> samplers;
    int inputRegisterCount = 0;
    int uniformRegisterCount = 0;
};

// Checks the invariants above; returns an empty string or the first violation.
std::string verifyProgram(const Program& program);

// Rewrites instructions whose operands are constants, and simple identities.
void foldConstants(Program& program);

// Drops instructions that no output or Kill depends on, renumbering the rest.
void removeDeadCode(Program& program);

// A readable listing of the program, one instruction a line (for tests and debugging).
std::string printProgram(const Program& program);

}  // namespace platform::shader

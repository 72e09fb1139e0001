// The compile targets and their limits, as tables.
#include "platform/shader/internal/shader_models.h"

#include <string>

namespace platform::shader::internal {
namespace {

// Decides whether a compiled program fits the shader profile it was compiled for. shaderModelNamed
// turns the profile string into a kind and version, and checkShaderModel holds the program's
// inputs, outputs, uniforms, instructions and samplers against that model's limits. The limits
// come from small functions that branch on kind, major and minor; the two that judge semantics
// return a reason, with an empty string meaning allowed. Breaches go to the diagnostics without
// ending the check, so one call can report several. Instruction use is an estimate, summed in
// quarter slots.
struct Target {
    const char* name;
    ShaderModel model;
};

// The minor number is not always the digit in the name: for the 2_x profiles 1 marks the extended
// ones and 2 the software ones, and slotLimits relies on that. ps_2_a and ps_2_b share one model
// and therefore the same limits.
constexpr Target targets[] = {
    {"vs_1_1", {ProgramKind::Vertex, 1, 1}}, {"vs_2_0", {ProgramKind::Vertex, 2, 0}},
    {"vs_2_a", {ProgramKind::Vertex, 2, 1}}, {"vs_2_sw", {ProgramKind::Vertex, 2, 2}},
    {"vs_3_0", {ProgramKind::Vertex, 3, 0}}, {"ps_1_1", {ProgramKind::Pixel, 1, 1}},
    {"ps_1_2", {ProgramKind::Pixel, 1, 2}},  {"ps_1_3", {ProgramKind::Pixel, 1, 3}},
    {"ps_1_4", {ProgramKind::Pixel, 1, 4}},  {"ps_2_0", {ProgramKind::Pixel, 2, 0}},
    {"ps_2_a", {ProgramKind::Pixel, 2, 1}},  {"ps_2_b", {ProgramKind::Pixel, 2, 1}},
    {"ps_2_sw", {ProgramKind::Pixel, 2, 2}}, {"ps_3_0", {ProgramKind::Pixel, 3, 0}},
};

bool isPixel(const ShaderModel& m) { return m.kind == ProgramKind::Pixel; }

// Texture coordinate sets a model's pixel stage receives.
int pixelTexcoords(const ShaderModel& m) {
    if (m.major == 1) return m.minor == 4 ? 6 : 4;
    return m.major == 2 ? 8 : 10;
}

// Counted in float4 registers, the unit of uniformRegisterCount.
int constantRegisters(const ShaderModel& m) {
    if (!isPixel(m)) return m.major == 1 ? 96 : 256;
    if (m.major == 1) return 8;
    return m.major == 2 ? 32 : 224;
}

// Vertex programs can sample only in model 3, so a single sampler is already too many for vs_2_0.
int samplerCount(const ShaderModel& m) {
    if (!isPixel(m)) return m.major == 3 ? 4 : 0;
    if (m.major == 1) return m.minor == 4 ? 6 : 4;
    return 16;
}

// Empty when the pixel stage of the model can receive the input, else why not.
std::string pixelInputProblem(const ShaderModel& m, const Semantic& s) {
    // This has to come before the general model 3 rule below, which would accept both names.
    if (s.name == "VPOS" || s.name == "VFACE")
        return m.major == 3 ? "the device does not supply it yet" : "only shader model 3 pixel shaders receive it";
    if (m.major == 3) return s.name == "POSITION" ? "pixel shaders receive no POSITION" : "";
    if (s.name == "COLOR") return s.index < 2 ? "" : "this model's pixel shaders receive COLOR0 and COLOR1 only";
    if (s.name == "TEXCOORD") {
        // For ps_1_1 this is 4, so TEXCOORD4 is refused and the message names TEXCOORD0 to
        // TEXCOORD3.
        const int sets = pixelTexcoords(m);
        return s.index < sets
                   ? ""
                   : "this model's pixel shaders receive TEXCOORD0 to TEXCOORD" + std::to_string(sets - 1) + " only";
    }
    return "this model's pixel shaders receive only COLOR and TEXCOORD inputs";
}

std::string outputProblem(const ShaderModel& m, const Semantic& s) {
    if (isPixel(m)) {
        if (s.name == "DEPTH") return s.index == 0 ? "" : "a pixel shader writes DEPTH0 only";
        if (s.name == "COLOR") {
            // This local hides the profile table of the same name.
            const int targets = m.major == 1 ? 1 : 4;
            return s.index < targets
                       ? ""
                       : "this model's pixel shaders write COLOR0 to COLOR" + std::to_string(targets - 1) + " only";
        }
        return "a pixel shader writes only COLOR and DEPTH (is this a vertex shader entry point?)";
    }
    // Model 3 vertex outputs may carry any semantic and index, so the fixed lists below concern
    // the older models only.
    if (m.major == 3) return "";
    if (s.name == "POSITION" || s.name == "FOG" || s.name == "PSIZE")
        return s.index == 0 ? "" : "this output has index 0 only";
    if (s.name == "COLOR") return s.index < 2 ? "" : "this model's vertex shaders write COLOR0 and COLOR1 only";
    if (s.name == "TEXCOORD") return s.index < 8 ? "" : "this model's vertex shaders write TEXCOORD0 to TEXCOORD7 only";
    return "this model's vertex shaders write only POSITION, COLOR, TEXCOORD, FOG and PSIZE";
}

std::string semanticName(const Semantic& s) { return s.name + std::to_string(s.index); }

// Instruction slots: arithmetic and texture, or one shared budget (texture 0).
struct SlotLimits {
    int arithmetic;
    int texture;
};

// A texture limit of 0 does not forbid texture reads: it tells checkShaderModel to add them to the
// arithmetic count and compare the sum with the first number.
SlotLimits slotLimits(const ShaderModel& m) {
    if (isPixel(m)) {
        if (m.major == 1) return m.minor == 4 ? SlotLimits{16, 12} : SlotLimits{8, 4};
        if (m.major == 2) return m.minor == 0 ? SlotLimits{64, 32} : SlotLimits{512, 0};
        return {32768, 0};
    }
    if (m.major == 1) return {128, 0};
    if (m.major == 2) return {m.minor == 2 ? 32768 : 256, 0};
    return {32768, 0};
}

// What one IR operation costs in byte-code slots, in quarters: operations a
// vector instruction does for four components at once cost 1 (a quarter
// slot), the scalar-only ones (reciprocal, exponent, logarithm) cost a whole
// slot each, and functions the byte code expands into sequences (sincos,
// arc tangents) cost those sequences. Register reads, swizzles and source or
// result modifiers (negation, saturation) are free, and so is a choice
// between constants (a constant array read at a run-time index, which byte
// code does by relative addressing).
int arithmeticQuarters(Op op) {
    // Texture reads and Kill are free here because checkShaderModel counts them separately, one
    // slot each.
    switch (op) {
    case Op::Const:
    case Op::Input:
    case Op::Uniform:
    case Op::Extract:
    case Op::Neg:
    case Op::Saturate:
    case Op::Convert:
    case Op::Sample:
    case Op::SampleLod:
    case Op::TextureRead:
    case Op::Kill: return 0;
    case Op::Floor:
    case Op::Ceil:
    case Op::Round: return 2;
    case Op::Mod: return 4 + 2;
    // A reciprocal at a whole slot plus a multiplication at a quarter: 5 quarters.
    case Op::Div: return 4 + 1;
    case Op::Rsqrt:
    case Op::Exp2:
    case Op::Log2: return 4;
    case Op::Sqrt:
    case Op::Exp:
    case Op::Log: return 8;
    case Op::Pow: return 4 * 3;
    case Op::Sin:
    case Op::Cos: return 4 * 4;  // half of the sincos that yields both
    case Op::Tan:
    case Op::Asin:
    case Op::Acos:
    case Op::Atan:
    case Op::Atan2:
    case Op::Sinh:
    case Op::Cosh:
    // That is 64 quarters, or 16 whole slots, for each of these functions.
    case Op::Tanh: return 4 * 16;
    // Additions, comparisons, Select and the like. An operation newly added to Op also lands here
    // and costs a quarter until it gets a case.
    default: return 1;
    }
}

}  // namespace

// The match is exact and case-sensitive; an unknown profile gives nullopt, and reporting it is
// left to the caller.
std::optional<ShaderModel> shaderModelNamed(std::string_view profile) {
    for (const Target& t : targets)
        if (profile == t.name) return t.model;
    return std::nullopt;
}

bool checkShaderModel(const Program& program, const ShaderModel& model, const BindingLocations& where,
                      SourceLocation entry, Diagnostics& diag) {
    // Diagnostics may already hold errors from elsewhere, so the result depends only on whether
    // this call added some.
    const int before = diag.errorCount();
    // Locations are optional: when a list is too short, the error points at the entry point
    // instead.
    auto at = [&](const std::vector<SourceLocation>& list, std::size_t k) { return k < list.size() ? list[k] : entry; };
    // Marks whole registers that the code reads: component index 6 marks register 1. An input that
    // is declared but never read may have a semantic the model lacks.
    std::vector<bool> read(static_cast<std::size_t>(program.inputRegisterCount), false);
    for (const Instruction& ins : program.code)
        if (ins.op == Op::Input && ins.index / 4 < read.size()) read[ins.index / 4] = true;
    if (isPixel(model)) {
        for (const InputBinding& in : program.inputs) {
            // The sign is tested before the cast, and registers beyond the declared count are
            // passed over like unread ones.
            if (in.reg < 0 || static_cast<std::size_t>(in.reg) >= read.size() ||
                !read[static_cast<std::size_t>(in.reg)])
                continue;
            const std::string problem = pixelInputProblem(model, in.semantic);
            if (!problem.empty())
                diag.error(
                    at(where.inputs, static_cast<std::size_t>(in.reg)),
                    "'" + program.profile + "' cannot read input '" + semanticName(in.semantic) + "': " + problem);
        }
    }
    // Unlike inputs, outputs are checked without asking whether they are used.
    for (std::size_t o = 0; o < program.outputs.size(); ++o) {
        const std::string problem = outputProblem(model, program.outputs[o].semantic);
        if (!problem.empty())
            diag.error(at(where.outputs, o), "'" + program.profile + "' cannot write output '" +
                                                 semanticName(program.outputs[o].semantic) + "': " + problem);
    }
    if (program.uniformRegisterCount > constantRegisters(model))
        diag.error(entry, "'" + program.entryPoint + "' needs " + std::to_string(program.uniformRegisterCount) +
                              " constant registers, '" + program.profile + "' has " +
                              std::to_string(constantRegisters(model)));
    // Work that reads only constants and uniforms runs once per draw, outside
    // the program (the byte code's preshader): only the rest takes slots.
    std::vector<bool> varying(program.code.size(), false), constantChoice(program.code.size(), false);
    // Costs are added up in quarters and rounded once at the end; rounding per instruction would
    // charge four additions as four slots instead of one.
    int quarters = 0, textureReads = 0;
    for (std::size_t n = 0; n < program.code.size(); ++n) {
        const Instruction& ins = program.code[n];
        // Variation starts at inputs and derivatives and spreads through operands. A texture read
        // at constant coordinates stays non-varying, yet it is still counted as a read below.
        bool v = ins.op == Op::Input || ins.op == Op::Ddx || ins.op == Op::Ddy;
        // Ten is the three args plus the seven in more. Testing against n skips noValue and
        // ensures that the operand's own flag is already settled.
        for (int k = 0; k < 10; ++k) v = v || (operandOf(ins, k) < n && varying[operandOf(ins, k)]);
        varying[n] = v;
        auto constantLike = [&](std::uint32_t a) { return a < n && (!varying[a] || constantChoice[a]); };
        // Choices may nest: in a ? 1 : (b ? 2 : 3) the inner Select qualifies, so the outer one
        // does too and the chain is free. Computing a and b is still charged.
        constantChoice[n] = ins.op == Op::Select && constantLike(ins.args[1]) && constantLike(ins.args[2]);
        const bool texture =
            ins.op == Op::Sample || ins.op == Op::SampleLod || ins.op == Op::TextureRead || ins.op == Op::Kill;
        if (texture) ++textureReads;
        // A constant choice remains varying, so arithmetic done on its result is charged normally.
        if (v && !constantChoice[n]) quarters += arithmeticQuarters(ins.op);
    }
    const SlotLimits limits = slotLimits(model);
    // Rounds up: 5 quarters make (5 + 3) / 4 = 2 slots.
    const int arithmetic = (quarters + 3) / 4;
    auto tooLong = [&](int used, const char* what, int limit) {
        diag.error(entry, "'" + program.entryPoint + "' needs about " + std::to_string(used) + (*what ? " " : "") +
                              what + " instruction slots, '" + program.profile + "' has " + std::to_string(limit));
    };
    // One shared budget: under ps_2_a, 500 arithmetic slots and 13 reads make 513, one over the
    // 512.
    if (limits.texture == 0 && arithmetic + textureReads > limits.arithmetic)
        tooLong(arithmetic + textureReads, "", limits.arithmetic);
    // With separate budgets each is judged alone, so a program can get both errors.
    if (limits.texture > 0 && arithmetic > limits.arithmetic) tooLong(arithmetic, "arithmetic", limits.arithmetic);
    if (limits.texture > 0 && textureReads > limits.texture) tooLong(textureReads, "texture", limits.texture);
    // The list also has entries for unread slots below the highest one used, so a program that
    // reads only slot 4 counts as five samplers and fails under ps_1_1.
    if (static_cast<int>(program.samplers.size()) > samplerCount(model))
        diag.error(entry, "'" + program.entryPoint + "' reads " + std::to_string(program.samplers.size()) +
                              " samplers, '" + program.profile + "' has " + std::to_string(samplerCount(model)));
    return diag.errorCount() == before;
}

}  // namespace platform::shader::internal

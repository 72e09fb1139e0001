// Compiles effect source (the HLSL subset effect files use) into a description
// the effect framework binds: parameters with types, defaults and annotations,
// samplers with their state, and techniques whose passes carry state
// assignments and compiled vertex/pixel programs (shader_ir.h). The effect
// framework calls it; function bodies are type-checked as the entry points
// that a pass compiles reach them.
#pragma once

#include "platform/shader/shader_ir.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::shader {

// Supplies the text of included files. `path` is the include's name joined to
// the including file's directory ("dir/inc.fxh"); nothing means not found.
class FileLoader {
public:
    virtual ~FileLoader() = default;
    virtual std::optional<std::string> load(const std::string& path) = 0;
};

struct Macro {
    std::string name;
    std::string value;
};

enum class ParameterClass : std::uint8_t { Scalar, Vector, Matrix, Object, Struct };
enum class ParameterBase : std::uint8_t { Bool, Int, Float, Texture, Sampler, String, Struct };

struct Annotation {
    std::string name;
    ParameterBase base = ParameterBase::Float;
    std::vector<float> values;  // numeric annotations
    std::string text;           // string annotations
};

// A state assignment in a pass or a sampler_state block. Names keep the case
// the table uses ("ZEnable"); values are the platform's documented numbers
// (CullMode None = 1, Linear = 2, Clamp = 3, ColorWriteEnable Red | Green = 3).
struct StateAssignment {
    std::string name;
    std::uint32_t value = 0;
    std::string textureName;  // Texture = <t> in a sampler_state or a pass
    std::string samplerName;  // Sampler[n] = <s> in a pass
    int index = -1;           // the sampler or texture stage of an indexed pass state, else -1
    int line = 0;
    // Matrix and register states (WorldTransform[n], VertexShaderConstant[n]):
    // constant floats, row by row, or the numeric parameter read when the
    // pass is applied.
    std::vector<float> values;
    std::string parameterName;
};

struct Parameter {
    std::string name;
    std::string semantic;  // as written, may be empty
    ParameterClass cls = ParameterClass::Scalar;
    ParameterBase base = ParameterBase::Float;
    int rows = 1;
    int columns = 1;
    int elements = 0;                 // 0: not an array
    std::vector<float> defaultValue;  // flattened (elements, rows, columns); zeros when none
    std::vector<Annotation> annotations;
    std::vector<StateAssignment> samplerStates;  // for samplers
};

struct Pass {
    std::string name;
    std::vector<Annotation> annotations;
    std::vector<StateAssignment> states;          // render states, in source order
    std::shared_ptr<const Program> vertexShader;  // null: none assigned
    std::shared_ptr<const Program> pixelShader;
    // The programs' token streams where the pass has them (asm blocks), for GetFunction.
    std::vector<std::uint32_t> vertexFunction;
    std::vector<std::uint32_t> pixelFunction;
};

struct Technique {
    std::string name;
    std::vector<Annotation> annotations;
    std::vector<Pass> passes;
};

struct EffectDescription {
    std::vector<Parameter> parameters;  // uniforms, textures and samplers in source order
    std::vector<Technique> techniques;
};

struct CompileOptions {
    std::string fileName = "effect.fx";  // used in messages and to resolve includes
    std::vector<Macro> macros;
    FileLoader* loader = nullptr;  // null: every #include fails
};

struct CompileResult {
    bool success = false;
    std::string messages;  // "file(line,col): error: ..." and warnings, one a line
    EffectDescription effect;
    // Work done by every stage (tokens, parse steps, lowering steps); the
    // compiler stops itself with an error long before this gets large.
    std::uint64_t workUnits = 0;
};

CompileResult compileEffect(std::string_view source, const CompileOptions& options = {});

}  // namespace platform::shader

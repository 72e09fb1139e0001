// The state names a pass or a sampler_state block may assign, and the named
// values each kind of state accepts, as tables.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform::shader::internal {

enum class StateKind : std::uint8_t {
    Bool,
    Int,
    Float,
    ZBuffer,
    Cull,
    Blend,
    BlendOp,
    Compare,
    Fill,
    Shade,
    StencilOp,
    ColorMask,
    Filter,
    Address,
    Shader,
    Texture,
    Color,      // a packed colour: a number, or a constant float4 / float3 (alpha 1)
    FilterSet,  // Filter = MIN_MAG_MIP_LINEAR: sets the three filters
    StageOp,
    StageArg,     // texture stage operations and arguments
    SamplerRef,   // Sampler[n] = <s> in a pass
    Matrix,       // a float4x4: a constant, or a parameter read when the pass is applied
    Registers,    // one or more float4 registers (a float4 or a float4x4), constant or a parameter
    Unsupported,  // known, but nothing here applies it yet
};

// Where a pass state goes on the device.
// Transform: WorldTransform[n] and the other transforms; VertexConstant and
// PixelConstant: the program constant registers from the index on.
enum class StateTarget : std::uint8_t { Render, Sampler, Stage, Transform, VertexConstant, PixelConstant };

struct StateInfo {
    const char* name;
    StateKind kind;
    StateTarget target = StateTarget::Render;
    const char* why = nullptr;  // for Unsupported states
};

// Names match without regard to case; the result carries the table's spelling.
const StateInfo* findPassState(std::string_view name);
const StateInfo* findSamplerState(std::string_view name);
std::optional<std::uint32_t> namedStateValue(StateKind kind, std::string_view name);

}  // namespace platform::shader::internal

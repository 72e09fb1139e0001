// The state names a pass or a sampler_state block may assign, and the named
// values each kind of state accepts, as tables.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform::shader::internal {

enum class StateKind : std::uint8_t {
    Bool, Int, Float, ZBuffer, Cull, Blend, BlendOp, Compare, Fill, Shade, StencilOp, ColorMask, Filter, Address,
    Shader, Texture,
};

struct StateInfo {
    const char* name;
    StateKind kind;
};

// Names match without regard to case; the result carries the table's spelling.
const StateInfo* findPassState(std::string_view name);
const StateInfo* findSamplerState(std::string_view name);
std::optional<std::uint32_t> namedStateValue(StateKind kind, std::string_view name);

}  // namespace platform::shader::internal

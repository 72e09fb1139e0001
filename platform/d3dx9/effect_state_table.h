// The device states an effect's state assignments name: pass states map to
// render states and sampler_state entries to sampler states. The compiler
// already turned the values into the platform's numbers; only the names are
// left to translate.
#pragma once

#include <d3d9.h>

#include <optional>
#include <string_view>

namespace platform::d3dx9 {

// Names match without regard to case. Empty for names that are not render
// states (VertexShader, PixelShader) or that this platform does not know.
std::optional<D3DRENDERSTATETYPE> renderStateNamed(std::string_view name);
// Empty for "Texture" (the effect binds it separately) and unknown names.
std::optional<D3DSAMPLERSTATETYPE> samplerStateNamed(std::string_view name);
// Texture stage states (ColorOp, AlphaArg1, ...).
std::optional<D3DTEXTURESTAGESTATETYPE> stageStateNamed(std::string_view name);

}  // namespace platform::d3dx9

// Fog: the factor formulas shared by vertex and pixel ("table") fog, and the
// blend towards the fog colour that ends the pixel stage's colour, before
// the output merger. The alpha is left as it is.
#include "platform/raster/internal/fixed_function.h"
#include "platform/raster/texel_formats.h"

#include <cmath>

namespace platform::raster::detail {
namespace {

// Clamps to 0..1, NaN becoming 0 (all fog) rather than leaking into the colour.
float unit(float value) { return value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f; }

}  // namespace

float fogFactor(D3DFOGMODE mode, float start, float end, float density, float distance) {
    switch (mode) {
    case D3DFOG_LINEAR:
        // A zero-length ramp is a step at its end.
        if (end == start) return distance < end ? 1.0f : 0.0f;
        return unit((end - distance) / (end - start));
    case D3DFOG_EXP: return unit(std::exp(-density * distance));
    case D3DFOG_EXP2: {
        const float d = density * distance;
        return unit(std::exp(-(d * d)));
    }
    default: return 1.0f;
    }
}

void applyFog(const PixelFog& fog, const float* value, float* color) {
    constexpr int lanes = shader::batchLanes;
    const float fogColor[3] = {unormToFloat((fog.color >> 16) & 0xffu, 8), unormToFloat((fog.color >> 8) & 0xffu, 8),
                               unormToFloat(fog.color & 0xffu, 8)};
    const bool table = fog.tableMode != D3DFOG_NONE;
    for (int l = 0; l < lanes; ++l) {
        const float f = table ? fogFactor(fog.tableMode, fog.start, fog.end, fog.density, value[l]) : unit(value[l]);
        for (int c = 0; c < 3; ++c) {
            float& channel = color[c * lanes + l];
            channel = f * channel + (1.0f - f) * fogColor[c];
        }
    }
}

}  // namespace platform::raster::detail

// Fixed-function lighting: the platform's per-vertex model in camera space.
// Colour = emissive + ambient material * (global ambient + each light's
// attenuated ambient) + diffuse material * each light's attenuated diffuse
// times N.L, and a specular colour from each light's N.H to the material's
// power; both clamped to 0..1, alpha from the diffuse and specular materials.
#include "platform/raster/internal/fixed_function.h"

#include <cmath>

namespace platform::raster::detail {
namespace {

double dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Scales v to unit length; a zero vector stays zero.
void normalize(double v[3]) {
    const double length = std::sqrt(dot(v, v));
    if (length > 0.0)
        for (int c = 0; c < 3; ++c) v[c] /= length;
}

void color3(const D3DCOLORVALUE& c, double out[3]) {
    out[0] = c.r;
    out[1] = c.g;
    out[2] = c.b;
}

// Row vectors: a point by the whole matrix, a direction by its upper 3 x 3.
void transformPoint(const D3DMATRIX& m, const D3DVECTOR& v, double out[3]) {
    for (int c = 0; c < 3; ++c)
        out[c] = static_cast<double>(v.x) * m.m[0][c] + static_cast<double>(v.y) * m.m[1][c] +
                 static_cast<double>(v.z) * m.m[2][c] + m.m[3][c];
}
void transformDirection(const D3DMATRIX& m, const D3DVECTOR& v, double out[3]) {
    for (int c = 0; c < 3; ++c)
        out[c] = static_cast<double>(v.x) * m.m[0][c] + static_cast<double>(v.y) * m.m[1][c] +
                 static_cast<double>(v.z) * m.m[2][c];
}

// The material colour a source names: the vertex's colour when the state
// asks for it and the vertex has it, else the material's own.
const float* sourceColor(const VertexLighting& state, D3DMATERIALCOLORSOURCE source, const float* diffuse,
                         const float* specular) {
    if (!state.colorVertex) return nullptr;
    if (source == D3DMCS_COLOR1) return diffuse;
    if (source == D3DMCS_COLOR2) return specular;
    return nullptr;
}

void materialColor(const VertexLighting& state, D3DMATERIALCOLORSOURCE source, const D3DCOLORVALUE& own,
                   const float* diffuse, const float* specular, double out[4]) {
    if (const float* vertex = sourceColor(state, source, diffuse, specular)) {
        for (int c = 0; c < 4; ++c) out[c] = vertex[c];
        return;
    }
    out[0] = own.r;
    out[1] = own.g;
    out[2] = own.b;
    out[3] = own.a;
}

// Clamps to 0..1; NaN (from a NaN normal or colour in the vertex data) becomes 0.
float saturate(double value) { return value > 0.0 ? (value < 1.0 ? static_cast<float>(value) : 1.0f) : 0.0f; }

}  // namespace

LightingSetup prepareLighting(const VertexLighting& lighting, const D3DMATRIX& view) {
    LightingSetup setup;
    setup.state = &lighting;
    setup.globalAmbient[0] = ((lighting.ambient >> 16) & 0xffu) / 255.0;
    setup.globalAmbient[1] = ((lighting.ambient >> 8) & 0xffu) / 255.0;
    setup.globalAmbient[2] = (lighting.ambient & 0xffu) / 255.0;
    for (const D3DLIGHT9& light : lighting.lights) {
        LightingSetup::CameraLight l{};
        l.type = light.Type;
        color3(light.Diffuse, l.diffuse);
        color3(light.Specular, l.specular);
        color3(light.Ambient, l.ambient);
        // Lights are given in world space; the vertices are lit in camera space.
        transformPoint(view, light.Position, l.position);
        double direction[3];
        transformDirection(view, light.Direction, direction);
        normalize(direction);
        for (int c = 0; c < 3; ++c) {
            l.direction[c] = direction[c];
            l.toLight[c] = -direction[c];
        }
        l.range = light.Range;
        l.falloff = light.Falloff;
        l.attenuation[0] = light.Attenuation0;
        l.attenuation[1] = light.Attenuation1;
        l.attenuation[2] = light.Attenuation2;
        l.cosHalfTheta = std::cos(light.Theta / 2.0);
        l.cosHalfPhi = std::cos(light.Phi / 2.0);
        setup.lights.push_back(l);
    }
    return setup;
}

void lightVertex(const LightingSetup& setup, const double position[3], const double normal[3], const float* diffuse,
                 const float* specular, float outDiffuse[4], float outSpecular[4]) {
    const VertexLighting& state = *setup.state;
    double cd[4], ca[4], cs[4], ce[4];
    materialColor(state, state.diffuseSource, state.material.Diffuse, diffuse, specular, cd);
    materialColor(state, state.ambientSource, state.material.Ambient, diffuse, specular, ca);
    materialColor(state, state.specularSource, state.material.Specular, diffuse, specular, cs);
    materialColor(state, state.emissiveSource, state.material.Emissive, diffuse, specular, ce);

    double toEye[3] = {0.0, 0.0, -1.0};  // a distant viewer looks along +z
    if (state.localViewer) {
        for (int c = 0; c < 3; ++c) toEye[c] = -position[c];
        normalize(toEye);
    }
    double ambientSum[3] = {}, diffuseSum[3] = {}, specularSum[3] = {};
    for (const LightingSetup::CameraLight& light : setup.lights) {
        double toLight[3];
        double factor = 1.0;  // attenuation times the spot factor
        if (light.type == D3DLIGHT_DIRECTIONAL) {
            for (int c = 0; c < 3; ++c) toLight[c] = light.toLight[c];
        } else {
            for (int c = 0; c < 3; ++c) toLight[c] = light.position[c] - position[c];
            const double distance = std::sqrt(dot(toLight, toLight));
            // Beyond its range a light gives nothing, not even ambient.
            if (distance > light.range) continue;
            normalize(toLight);
            const double denominator =
                light.attenuation[0] + light.attenuation[1] * distance + light.attenuation[2] * distance * distance;
            factor = denominator > 0.0 ? 1.0 / denominator : 0.0;
            if (light.type == D3DLIGHT_SPOT) {
                const double rho = -dot(toLight, light.direction);
                if (rho <= light.cosHalfPhi) {
                    factor = 0.0;
                } else if (rho <= light.cosHalfTheta) {
                    const double t = (rho - light.cosHalfPhi) / (light.cosHalfTheta - light.cosHalfPhi);
                    factor *= light.falloff == 1.0 ? t : std::pow(t, light.falloff);
                }
            }
        }
        for (int c = 0; c < 3; ++c) ambientSum[c] += light.ambient[c] * factor;
        const double nDotL = dot(normal, toLight);
        if (nDotL <= 0.0) continue;
        for (int c = 0; c < 3; ++c) diffuseSum[c] += light.diffuse[c] * nDotL * factor;
        if (state.specular) {
            double half[3];
            for (int c = 0; c < 3; ++c) half[c] = toEye[c] + toLight[c];
            normalize(half);
            const double nDotH = dot(normal, half);
            if (nDotH > 0.0) {
                const double power = std::pow(nDotH, static_cast<double>(state.material.Power));
                for (int c = 0; c < 3; ++c) specularSum[c] += light.specular[c] * power * factor;
            }
        }
    }
    for (int c = 0; c < 3; ++c) {
        outDiffuse[c] = saturate(ce[c] + ca[c] * (setup.globalAmbient[c] + ambientSum[c]) + cd[c] * diffuseSum[c]);
        outSpecular[c] = state.specular ? saturate(cs[c] * specularSum[c]) : 0.0f;
    }
    outDiffuse[3] = saturate(cd[3]);
    outSpecular[3] = saturate(cs[3]);
}

}  // namespace platform::raster::detail

// The fixed-function vertex and pixel steps beyond the transform and the
// texture stages: lighting, fog and texture-coordinate generation. The vertex
// stage calls the per-vertex parts, the pixel stage the fog blend; each is a
// plain function of its inputs so that tests can hold it against a model.
#pragma once

#include "platform/raster/raster.h"

#include <vector>

namespace platform::raster::detail {

// A draw's lights and material, prepared once: lights in camera space.
struct LightingSetup {
    struct CameraLight {
        D3DLIGHTTYPE type;
        double diffuse[3], specular[3], ambient[3];
        double position[3];   // point and spot lights
        double toLight[3];    // directional: unit vector from the vertices towards the light
        double direction[3];  // spot: unit vector the light points along
        double range, falloff, attenuation[3];
        double cosHalfTheta, cosHalfPhi;
    };
    std::vector<CameraLight> lights;
    const VertexLighting* state = nullptr;
    double globalAmbient[3] = {};
};
LightingSetup prepareLighting(const VertexLighting& lighting, const D3DMATRIX& view);

// The lit colours of one vertex (each 0 to 1). position and normal are in
// camera space; diffuse and specular are the vertex's own colours, null when
// it has none.
void lightVertex(const LightingSetup& setup, const double position[3], const double normal[3], const float* diffuse,
                 const float* specular, float outDiffuse[4], float outSpecular[4]);

// The fog factor (1: no fog, 0: all fog) at `distance` for a fog mode.
float fogFactor(D3DFOGMODE mode, float start, float end, float density, float distance);

// Stage coordinates as four components: `generation` from the camera-space
// position and normal, or the vertex's set (`components` of `set`, null when
// the vertex has no such set), then the stage's transform. The first missing
// component of a shorter vector reads 1, the rest 0, so that a 2D transform
// keeps its translation in the third row as the platform's matrices do.
void stageCoordinates(const TexCoordProcessing& processing, bool localViewer, const double position[3],
                      const double normal[3], const float* set, int components, float out[4]);

// Components an element of this type provides (0 for a type the engine does not read).
int elementComponents(D3DDECLTYPE type);

// The component stage coordinates are divided by per pixel (D3DTTFF_PROJECTED
// with a count), or -1.
int projectionComponent(DWORD transformFlags);

// Blends the rgb rows of `color` (four rows of batchLanes) towards the fog
// colour by the fog factor: `value` holds the factor per lane, or, with
// table fog, the depth or w each lane's factor is computed from.
void applyFog(const PixelFog& fog, const float* value, float* color);

}  // namespace platform::raster::detail

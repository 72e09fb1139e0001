// Texture coordinates of the fixed-function vertex stage: generated from the
// camera-space normal, position or reflection vector, or read from a set,
// then multiplied by the stage's texture transform.
#include "platform/raster/internal/fixed_function.h"

#include <cmath>

namespace platform::raster::detail {

// Produces the four texture coordinates of one fixed-function stage, in double precision until the
// final conversion to float. stageCoordinates first fills a four-component vector from the
// camera-space inputs or a vertex set, then multiplies it by the stage matrix if the flags ask for
// that. elementComponents gives the component count of a declaration type, 0 for types it does not
// list, and projectionComponent picks the divisor's index.
int elementComponents(D3DDECLTYPE type) {
    switch (type) {
    case D3DDECLTYPE_FLOAT1: return 1;
    case D3DDECLTYPE_FLOAT2:
    case D3DDECLTYPE_SHORT2:
    case D3DDECLTYPE_SHORT2N:
    case D3DDECLTYPE_USHORT2N:
    case D3DDECLTYPE_FLOAT16_2: return 2;
    case D3DDECLTYPE_FLOAT3:
    case D3DDECLTYPE_UDEC3:
    case D3DDECLTYPE_DEC3N: return 3;
    case D3DDECLTYPE_FLOAT4:
    case D3DDECLTYPE_D3DCOLOR:
    case D3DDECLTYPE_UBYTE4:
    case D3DDECLTYPE_SHORT4:
    case D3DDECLTYPE_UBYTE4N:
    case D3DDECLTYPE_SHORT4N:
    case D3DDECLTYPE_USHORT4N:
    case D3DDECLTYPE_FLOAT16_4: return 4;
    default: return 0;
    }
}

// The divisor is the last component the transform outputs: a count of 3 with the projected flag
// gives index 2. Returns -1 when nothing is to be divided.
int projectionComponent(DWORD transformFlags) {
    const DWORD count = transformFlags & 0xffu;
    if ((transformFlags & D3DTTFF_PROJECTED) == 0 || count < 2 || count > 4) return -1;
    return static_cast<int>(count) - 1;
}

void stageCoordinates(const TexCoordProcessing& processing, bool localViewer, const double position[3],
                      const double normal[3], const float* set, int components, float out[4]) {
    double v[4] = {0.0, 0.0, 0.0, 1.0};
    switch (processing.generation) {
    case D3DTSS_TCI_CAMERASPACENORMAL:
        for (int c = 0; c < 3; ++c) v[c] = normal[c];
        break;
    case D3DTSS_TCI_CAMERASPACEPOSITION:
        for (int c = 0; c < 3; ++c) v[c] = position[c];
        break;
    case D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR: {
        // The view ray mirrored about the unit normal; a distant viewer's
        // rays all run along +z.
        double in[3] = {0.0, 0.0, 1.0}, n[3] = {normal[0], normal[1], normal[2]};
        const auto unitLength = [](double* x) {
            const double length = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
            // A zero vector stays zero instead of becoming NaN; with a zero normal the reflection
            // is then just the incoming ray.
            if (length > 0.0)
                for (int c = 0; c < 3; ++c) x[c] /= length;
        };
        if (localViewer) {
            for (int c = 0; c < 3; ++c) in[c] = position[c];
            unitLength(in);
        }
        unitLength(n);
        const double d = in[0] * n[0] + in[1] * n[1] + in[2] * n[2];
        // With in = (0, 0, 1) and n = (0, 0, -1), d is -1 and the result is (0, 0, -1), straight
        // back at the viewer.
        for (int c = 0; c < 3; ++c) v[c] = in[c] - 2.0 * d * n[c];
        break;
    }
    default: {
        // A set the vertex lacks reads as (0, 0).
        if (!set) components = 2;
        // The 1 follows the last component supplied, so a two-component set (s, t) becomes (s, t,
        // 1, 0) and the matrix's third row, not its fourth, translates it.
        for (int c = 0; c < 4; ++c) v[c] = c < components ? (set ? set[c] : 0.0f) : (c == components ? 1.0 : 0.0);
        break;
    }
    }
    const DWORD count = processing.transformFlags & 0xffu;
    // A count outside 1 to 4 passes the coordinates through without the matrix.
    if (count < 1 || count > 4) {
        for (int c = 0; c < 4; ++c) out[c] = static_cast<float>(v[c]);
        return;
    }
    const D3DMATRIX& m = processing.transform;
    for (int c = 0; c < 4; ++c)
        out[c] = c < static_cast<int>(count)
                     ? static_cast<float>(v[0] * m.m[0][c] + v[1] * m.m[1][c] + v[2] * m.m[2][c] + v[3] * m.m[3][c])
                     : 0.0f;
}

}  // namespace platform::raster::detail

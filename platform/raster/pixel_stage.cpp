// The pixel stage: interpolates a batch's varyings (perspective-correct, from
// the triangle's planes) and shades it with the pixel program or the
// fixed-function texture stages. Helper lanes of partly covered quads are
// shaded too, so that the quads' differences stay meaningful.
#include "platform/raster/internal/fixed_function.h"
#include "platform/raster/internal/pipeline.h"
#include "platform/raster/texture_stages.h"

#include <algorithm>
#include <cstring>

namespace platform::raster::detail {
namespace {
constexpr int lanes = shader::batchLanes;
}

void TileScratch::reserveFor(const DrawRecord& draw) {
    sampler.bind(draw.state.get(), draw.reference);
    const std::size_t varyingFloats = static_cast<std::size_t>(draw.layout.floats) * lanes;
    if (varyings.size() < varyingFloats) varyings.resize(varyingFloats);
    const shader::Executable* program = draw.state->pixelProgram.get();
    if (!program) return;
    const std::size_t inputFloats = static_cast<std::size_t>(program->program().inputRegisterCount) * 4 * lanes;
    if (inputs.size() < inputFloats) inputs.resize(inputFloats);
    // Components no varying feeds read (0, 0, 0, 1).
    for (std::size_t row = 0; row * lanes < inputFloats; ++row)
        std::fill_n(inputs.data() + row * lanes, lanes, row % 4 == 3 ? 1.0f : 0.0f);
    const std::size_t outputFloats = static_cast<std::size_t>(program->outputRowCount()) * lanes;
    if (outputs.size() < outputFloats) outputs.resize(outputFloats);
    const std::size_t scratchFloats = program->scratchFloats() + 16;
    if (scratchStorage.size() < scratchFloats) {
        scratchStorage.resize(scratchFloats);
    }
    scratch = scratchStorage.data();
    while (reinterpret_cast<std::uintptr_t>(scratch) % 64 != 0) ++scratch;
}

void interpolateDepth(PixelBatch& batch) {
    for (int l = 0; l < lanes; ++l) {
        const Plane& z = batch.triangle[l >> 2]->z;
        const float x = static_cast<float>(pixelX(batch, l));
        const float y = static_cast<float>(pixelY(batch, l));
        batch.depth[l] = z.c + z.dx * x + z.dy * y;
    }
}

// The colour of a batch before fog: the pixel program's or the texture stages'.
void shadeColor(const DrawRecord& draw, PixelBatch& batch, TileScratch& scratch);

namespace {

// Fog ends the pixel stage: blended into the colour rows, which move to the
// batch's own storage when they are a program's output rows.
void fogBatch(const DrawRecord& draw, PixelBatch& batch, const float* fogVarying, const float* w) {
    const PixelFog& fog = draw.state->fog;
    alignas(64) float value[lanes];
    if (fog.tableMode == D3DFOG_NONE) {
        if (fogVarying)
            std::memcpy(value, fogVarying, sizeof value);
        else
            std::fill_n(value, lanes, 1.0f);
    } else if (fog.useW) {
        std::memcpy(value, w, sizeof value);
    } else {
        for (int l = 0; l < lanes; ++l) {
            const Plane& z = batch.triangle[l >> 2]->z;
            value[l] = z.c + z.dx * static_cast<float>(pixelX(batch, l)) + z.dy * static_cast<float>(pixelY(batch, l));
        }
    }
    if (batch.color != batch.storage) {
        std::memcpy(batch.storage, batch.color, sizeof batch.storage);
        batch.color = batch.storage;
    }
    applyFog(fog, value, batch.storage);
}

}  // namespace

void shadeBatch(const DrawRecord& draw, PixelBatch& batch, TileScratch& scratch) {
    shadeColor(draw, batch, scratch);
    if (!draw.state->fog.enable) return;
    // The per-pixel w and the interpolated fog factor, as shadeColor's planes give them.
    alignas(64) float w[lanes], factor[lanes];
    const Plane* fogPlane = nullptr;
    for (int l = 0; l < lanes; ++l) {
        const Triangle& tri = *batch.triangle[l >> 2];
        const float x = static_cast<float>(pixelX(batch, l)), y = static_cast<float>(pixelY(batch, l));
        w[l] = 1.0f / (tri.q.c + tri.q.dx * x + tri.q.dy * y);
        if (draw.layout.fog >= 0) {
            fogPlane =
                draw.planes.data() + tri.planeOffset + draw.layout.offsets[static_cast<std::size_t>(draw.layout.fog)];
            factor[l] = (fogPlane->c + fogPlane->dx * x + fogPlane->dy * y) * w[l];
        }
    }
    fogBatch(draw, batch, fogPlane ? factor : nullptr, w);
}

void shadeColor(const DrawRecord& draw, PixelBatch& batch, TileScratch& scratch) {
    const PixelState& state = *draw.state;
    // Four lanes a step in the compiler's vector types, whatever the
    // optimisation level: each lane gets the scalar formula's operations in
    // its order, (c + dx * x + dy * y) * (1 / q). A quad's four lanes are one
    // step, over the planes of its own triangle.
    using Float4 = float __attribute__((vector_size(16)));
    constexpr int quads = lanes / 4;
    Float4 x[quads], y[quads], invQ[quads];
    const Plane* planes[quads];
    const Float4 one = {1.0f, 1.0f, 1.0f, 1.0f};
    // Pixel coordinates are small integers: the sums below are exact.
    const Float4 quadDx = {0.0f, 1.0f, 0.0f, 1.0f}, quadDy = {0.0f, 0.0f, 1.0f, 1.0f};
    for (int q = 0; q < quads; ++q) {
        x[q] = static_cast<float>(batch.quadX[q]) + quadDx;
        y[q] = static_cast<float>(batch.quadY[q]) + quadDy;
        const Triangle& tri = *batch.triangle[q];
        if (tri.q.dx == 0.0f && tri.q.dy == 0.0f) {
            // 1/w constant over the triangle: every lane's sum has the same
            // bits (the products are zeros of dx's and dy's signs, as pixel
            // coordinates are not negative), so one lane's quotient serves all.
            if (q > 0 && batch.triangle[q - 1] == &tri) {
                invQ[q] = invQ[q - 1];
            } else {
                const float quotient = 1.0f / (tri.q.c + tri.q.dx * x[q][0] + tri.q.dy * y[q][0]);
                invQ[q] = Float4{quotient, quotient, quotient, quotient};
            }
        } else {
            invQ[q] = one / (tri.q.c + tri.q.dx * x[q] + tri.q.dy * y[q]);
        }
        planes[q] = draw.planes.data() + tri.planeOffset;
    }
    // Interpolates varying k into `rows` (one row a component).
    auto interpolate = [&](std::size_t k, float* rows) {
        const int offset = draw.layout.offsets[k];
        const bool flat = draw.layout.varyings[k].flat;
        for (int c = 0; c < draw.layout.varyings[k].components; ++c) {
            float* row = rows + static_cast<std::size_t>(c) * lanes;
            for (int q = 0; q < quads; ++q) {
                const Plane p = planes[q][offset + c];
                if (flat) {
                    std::fill_n(row + 4 * q, 4, p.c);
                    continue;
                }
                const Float4 value = (p.c + p.dx * x[q] + p.dy * y[q]) * invQ[q];
                std::memcpy(row + 4 * q, &value, sizeof value);
            }
        }
    };

    if (const shader::Executable* program = state.pixelProgram.get()) {
        // Straight into the program's input registers.
        for (const DrawRecord::ProgramInput& in : draw.programInputs)
            interpolate(static_cast<std::size_t>(in.varying),
                        scratch.inputs.data() + static_cast<std::size_t>(in.reg) * 4 * lanes);
        shader::BatchIo io;
        io.inputs = scratch.inputs.data();
        io.uniforms = draw.uniforms.data();
        io.outputs = scratch.outputs.data();
        io.scratch = scratch.scratch;
        io.sampler = &scratch.sampler;
        io.lanes = batch.covered;
        batch.covered &= ~program->run(io);
        if (draw.colorComponents == 4) {
            batch.color = scratch.outputs.data() + static_cast<std::size_t>(draw.colorRow) * lanes;
            return;
        }
        for (int c = 0; c < 4; ++c) {
            float* out = batch.storage + c * lanes;
            if (c < draw.colorComponents)
                std::memcpy(out, scratch.outputs.data() + static_cast<std::size_t>(draw.colorRow + c) * lanes,
                            sizeof(float) * lanes);
            else
                std::fill_n(out, lanes, c == 3 ? 1.0f : 0.0f);
        }
        batch.color = batch.storage;
        return;
    }

    float* rows = scratch.varyings.data();
    for (std::size_t k = 0; k < draw.layout.varyings.size(); ++k)
        interpolate(k, rows + static_cast<std::size_t>(draw.layout.offsets[k]) * lanes);

    StageInputs inputs;
    inputs.diffuse =
        rows + static_cast<std::size_t>(draw.layout.offsets[static_cast<std::size_t>(draw.layout.diffuse)]) * lanes;
    inputs.specular =
        rows + static_cast<std::size_t>(draw.layout.offsets[static_cast<std::size_t>(draw.layout.specular)]) * lanes;
    for (int set = 0; set < maxTextureStages; ++set) {
        const int k = draw.layout.texCoords[static_cast<std::size_t>(set)];
        if (k >= 0)
            inputs.texCoords[static_cast<std::size_t>(set)] =
                rows + static_cast<std::size_t>(draw.layout.offsets[static_cast<std::size_t>(k)]) * lanes;
        const int own = draw.layout.stageCoords[static_cast<std::size_t>(set)];
        if (own >= 0) {
            inputs.stageCoords[static_cast<std::size_t>(set)] =
                rows + static_cast<std::size_t>(draw.layout.offsets[static_cast<std::size_t>(own)]) * lanes;
            inputs.stageProjection[static_cast<std::size_t>(set)] =
                draw.layout.stageProjection[static_cast<std::size_t>(set)];
        }
    }
    runTextureStages(state, inputs, batch.covered, draw.reference, batch.storage, &scratch.sampler);
    batch.color = batch.storage;
}

}  // namespace platform::raster::detail

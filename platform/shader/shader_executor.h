// Runs compiled programs (shader_ir.h) over batches of lanes: every operation
// is applied to all lanes of the batch before the next one, so one dispatch
// does batchLanes pieces of work. Pixel batches are four 2 x 2 quads; lane
// 4 * q + 2 * dy + dx is pixel (dx, dy) of quad q, and implicit texture levels
// come from the differences within each quad. Vertex batches are simply
// batchLanes vertices.
//
// Running allocates nothing, takes no lock and makes one sampler call per
// sample instruction per batch; one Executable may run on many threads at
// once, each with its own scratch. Results are the reference interpreter's,
// bit for bit (a NaN may come out with another sign or payload). Work that
// depends only on uniforms is done once per batch, and when it is long, once
// per thread until the uniforms it reads change.
#pragma once

#include "platform/shader/shader_ir.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform::shader {

inline constexpr int batchLanes = 16;
using LaneMask = std::uint32_t;  // bit l: lane l
inline constexpr LaneMask allLanes = (1u << batchLanes) - 1;

// One TextureRead over a batch: rows of batchLanes values. w is read by cube
// and volume textures; levelValue is the bias (Bias) or the level (Explicit),
// null otherwise; gradients (ddx u, v, w, ddy u, v, w) are set for Gradients
// only, the implicit and biased levels come from the quads' differences.
struct BatchTextureRead {
    const float* u = nullptr;
    const float* v = nullptr;
    const float* w = nullptr;
    SampleLevel level = SampleLevel::Implicit;
    const float* levelValue = nullptr;
    std::array<const float*, 6> gradients{};
};

// Texture reads, supplied by whoever binds textures to sampler slots.
class BatchSampler {
public:
    // u, v: batchLanes coordinates. lod: batchLanes explicit levels, or null
    // for levels from the quads' derivatives of u and v. out: four rows of
    // batchLanes floats (r, g, b, a). Lanes outside `lanes` may hold anything
    // on entry and on return.
    virtual void sample(int slot, const float* u, const float* v, const float* lod, LaneMask lanes, float* out) = 0;
    // The same read when only some of the rows are used: bit c of `channels`
    // asks for row c, the other rows may hold anything on return. The
    // executor calls this one with the components the program reads; a
    // sampler that gains nothing from the mask need not override it.
    virtual void sampleChannels(int slot, const float* u, const float* v, const float* lod, LaneMask lanes,
                                unsigned channels, float* out) {
        (void)channels;
        sample(slot, u, v, lod, lanes, out);
    }
    // Every other read, with the rows of `channels` as above. A sampler that
    // knows only flat textures at implicit or explicit levels need not
    // override it: it is then read at (u, v).
    virtual void read(int slot, const BatchTextureRead& r, LaneMask lanes, unsigned channels, float* out) {
        sampleChannels(slot, r.u, r.v, r.level == SampleLevel::Explicit ? r.levelValue : nullptr, lanes, channels, out);
    }

protected:
    ~BatchSampler() = default;
};

// Where a batch's data lives. All arrays are lane-minor: row r, lane l is
// element r * batchLanes + l.
struct BatchIo {
    const float* inputs = nullptr;    // inputRegisterCount * 4 rows
    const float* uniforms = nullptr;  // uniformRegisterCount * 4 values, the same for every lane
    float* outputs = nullptr;         // outputRowCount() rows, see outputRow()
    float* scratch = nullptr;         // scratchFloats() floats, 64-byte aligned
    BatchSampler* sampler = nullptr;  // may be null when the program samples nothing
    LaneMask lanes = allLanes;        // lanes that carry work (others are helpers or unused)
};

class Executable {
public:
    // The program must pass verifyProgram; a program that does not yields
    // null and the reason in `error`.
    static std::shared_ptr<const Executable> build(const Program& program, std::string* error = nullptr);

    const Program& program() const { return program_; }

    // Output binding o, component c is row outputRow(o) + c of BatchIo::outputs.
    int outputRow(std::size_t binding) const;
    int outputRowCount() const;
    std::size_t scratchFloats() const;

    // Runs one batch; returns the lanes that a Kill discarded.
    LaneMask run(const BatchIo& io) const;

    ~Executable();

private:
    explicit Executable(const Program& program);
    struct Plan;
    Program program_;
    std::unique_ptr<Plan> plan_;
};

}  // namespace platform::shader

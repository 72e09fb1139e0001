// Pixel routines built at run time: for a draw whose whole pixel state the
// builder covers (interpolation, pixel program, samplers, alpha test, blend,
// write mask, target format), one machine-code routine shades and merges
// runs of 8 x 2 cells straight into the target. Routines are cached by the
// state they were made for, uniforms and bound images being arguments; a
// state the builder does not cover gets no routine and the draw takes the
// general path. Internal to platform/raster.
#pragma once

#include "platform/raster/internal/pipeline.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::raster::jit {

using detail::DrawRecord;
using detail::TileScratch;
using detail::Triangle;

// What a routine reads besides its state: the draw's images and constants.
struct RoutineTexture {
    const std::byte* data = nullptr;
    std::int32_t width = 0, height = 0, pitch = 0;
};
struct RoutineArgs {
    std::byte* target = nullptr;
    std::int32_t targetPitch = 0;
    std::int32_t alphaRef = 0;
    std::byte* depth = nullptr;
    std::int32_t depthPitch = 0;
    float blendConstant[4] = {};
    RoutineTexture textures[maxSamplers];
    // Of a mip-mapped slot: every readable level, level 0 first.
    const RoutineTexture* levels[maxSamplers] = {};
};

// Shades `cells` cells of 8 x 2 pixels from (x, y), lane l being pixel
// (x + l % 8, y + l / 8) of a cell; `mask` is the covered lanes, all of them
// when cells > 1. `planes` are the triangle's varying planes, `depthAndQ`
// its depth plane then its 1/w plane.
using RoutineEntry = void (*)(const RoutineArgs* args, const float* uniforms, const float* planes,
                              const float* depthAndQ, std::int32_t x, std::int32_t y, std::int32_t cells,
                              std::uint32_t mask);

class Routine;

// A draw's routine and its arguments.
struct DrawRoutine {
    std::shared_ptr<const Routine> routine;
    RoutineEntry entry = nullptr;
    RoutineArgs args;
    std::vector<RoutineTexture> levels;  // what args.levels point into
};

// The routine for a recorded draw (its state, layout, program inputs and
// depth choice set), or null when the builder declines the state or fails
// to build; `why` then says why.
std::shared_ptr<const DrawRoutine> routineFor(const DrawRecord& draw, std::string* why = nullptr);

// Rasterises one triangle of a draw that has a routine, within a tile.
void rasterizeWithRoutine(const DrawRecord& draw, const Triangle& triangle, int tileX0, int tileY0, int tileX1,
                          int tileY1, TileScratch& scratch);

// The cache, for tests and benchmarks.
struct CacheStats {
    std::uint64_t builds = 0;     // routines built
    std::uint64_t hits = 0;       // draws that found their routine cached
    std::uint64_t declines = 0;   // states the builder does not cover
    std::uint64_t failures = 0;   // builds that failed
    std::uint64_t evictions = 0;  // routines dropped to stay within capacity
    std::size_t cached = 0;
};
CacheStats cacheStats();
// At least 1; a smaller capacity evicts the least recently used at once.
void setCacheCapacity(std::size_t routines);
std::size_t cacheCapacity();
void clearCache();
// Makes every build fail as a code generator error would, to test the fallback.
void failBuildsForTesting(bool fail);
// The widest instruction set later routines are built for: the host's, or
// the host's with AVX-512 (Avx2) or everything past SSE2 (Sse2) switched
// off, so that each code path can be compared with the reference.
enum class Isa { Host, Avx2, Sse2 };
void limitIsaForTesting(Isa isa);

}  // namespace platform::raster::jit

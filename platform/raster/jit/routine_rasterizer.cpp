// The rasteriser of draws that have a pixel routine: walks a triangle's
// 8 x 2 cells within a tile with the same edge functions as the general
// rasteriser, and hands the routine runs of fully covered cells in one call
// and each partly covered cell on its own. Cells run in order and each once,
// so no queue is needed to keep a pixel's triangles in order. Triangles of a
// few pixels, which would leave most of a cell's lanes idle, go to the
// general rasteriser instead, whose queue packs their quads with those of
// the draw's next small triangles and hands its batches to the routine's
// entry of packed quads; what it holds runs before the next triangle the
// routine draws, so a pixel's triangles still run in order.
#include "platform/raster/jit/pixel_routines.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>

namespace platform::raster::jit {

using namespace detail;

namespace {
constexpr int lanes = shader::batchLanes;
// The bounding-box area up to which the general rasteriser packs quads.
constexpr long long packedArea = 256;
std::atomic<bool> packedBroken{false};
}  // namespace

void breakPackedQuadsForTesting(bool broken) { packedBroken.store(broken, std::memory_order_relaxed); }

namespace {
// True when every pixel centre of the rectangle (inclusive bounds) is inside the triangle.
bool insideRectangle(const Triangle& tri, int x0, int y0, int x1, int y1) {
    for (int e = 0; e < 3; ++e) {
        auto at = [&](int x, int y) { return tri.edgeA[e] * x + tri.edgeB[e] * y + tri.edgeC[e]; };
        if ((at(x0, y0) | at(x1, y0) | at(x0, y1) | at(x1, y1)) < 0) return false;
    }
    return true;
}
}  // namespace

void rasterizeWithRoutine(const DrawRecord& draw, const Triangle& tri, int tileX0, int tileY0, int tileX1, int tileY1,
                          TileScratch& scratch) {
    static_assert(sizeof(Plane) == 3 * sizeof(float));
    if (static_cast<long long>(tri.maxX - tri.minX + 1) * (tri.maxY - tri.minY + 1) <= packedArea) {
        rasterizeTriangle(draw, tri, tileX0, tileY0, tileX1, tileY1, scratch);
        return;
    }
    if (scratch.quads.count > 0) finishQuads(draw, scratch);
    const DrawRoutine& routine = *draw.routine;
    const int x0 = std::max(tri.minX, tileX0), x1 = std::min(tri.maxX, tileX1 - 1);
    const int y0 = std::max(tri.minY, tileY0), y1 = std::min(tri.maxY, tileY1 - 1);
    if (x0 > x1 || y0 > y1 || missesRectangle(tri, x0, y0, x1, y1)) return;
    const int startX = x0 & ~(batchWidth - 1);
    const int startY = y0 & ~(batchHeight - 1);
    const float* planes = reinterpret_cast<const float*>(draw.planes.data() + tri.planeOffset);
    static_assert(offsetof(Triangle, q) == offsetof(Triangle, z) + sizeof(Plane));
    const float* q = reinterpret_cast<const float*>(&tri.z);
    const float* uniforms = draw.uniforms.data();

    // Lane l is pixel (l % 8, l / 8) of its cell.
    std::int64_t offset[3][lanes];
    for (int e = 0; e < 3; ++e)
        for (int l = 0; l < lanes; ++l) offset[e][l] = tri.edgeA[e] * (l % 8) + tri.edgeB[e] * (l / 8);
    const std::int64_t stepX[3] = {tri.edgeA[0] * batchWidth, tri.edgeA[1] * batchWidth, tri.edgeA[2] * batchWidth};
    std::uint64_t covered = 0, cells = 0;
    // Bit 16 of the mask tells the routine the triangle's face.
    const std::uint32_t face = tri.counterClockwise ? 1u << 16 : 0u;

    // Whole cells wholly inside the triangle (the edge functions are linear,
    // so the rectangle's corners decide) run a row a call with no test of
    // each cell: the calls the loop below would make, without its work.
    if (x0 % batchWidth == 0 && (x1 + 1) % batchWidth == 0 && y0 % batchHeight == 0 && (y1 + 1) % batchHeight == 0 &&
        insideRectangle(tri, x0, y0, x1, y1)) {
        const int run = (x1 - x0 + 1) / batchWidth;
        for (int by = y0; by <= y1; by += batchHeight)
            routine.entry(&routine.args, uniforms, planes, q, x0, by, run, 0xffffu | face);
        const auto pixels = static_cast<std::uint64_t>(x1 - x0 + 1) * static_cast<std::uint64_t>(y1 - y0 + 1);
        scratch.coveredPixels += pixels;
        scratch.routinePixels += pixels;
        scratch.shadedBatches += pixels / lanes;
        return;
    }

    for (int by = startY; by <= y1; by += batchHeight) {
        std::uint32_t rowMask = 0;
        if (by >= y0) rowMask |= 0x00ffu;
        if (by + 1 <= y1) rowMask |= 0xff00u;
        std::int64_t base[3];
        for (int e = 0; e < 3; ++e) base[e] = tri.edgeA[e] * startX + tri.edgeB[e] * by + tri.edgeC[e];
        int runX = 0, run = 0;
        auto flushRun = [&] {
            if (run == 0) return;
            routine.entry(&routine.args, uniforms, planes, q, runX, by, run, 0xffffu | face);
            run = 0;
        };
        for (int bx = startX; bx <= x1; bx += batchWidth) {
            // The cell's corners are lanes 0 (0, 0), 7 (7, 0), 8 (0, 1) and 15 (7, 1).
            bool outside = false, inside = true;
            for (int e = 0; e < 3; ++e) {
                const std::int64_t c0 = base[e], c1 = base[e] + offset[e][7];
                const std::int64_t c2 = base[e] + offset[e][8], c3 = base[e] + offset[e][15];
                outside = outside || (c0 < 0 && c1 < 0 && c2 < 0 && c3 < 0);
                inside = inside && (c0 | c1 | c2 | c3) >= 0;
            }
            std::uint32_t mask = 0;
            if (inside) {
                mask = 0xffffu;
            } else if (!outside) {
                for (int l = 0; l < lanes; ++l) {
                    const std::int64_t e0 = base[0] + offset[0][l];
                    const std::int64_t e1 = base[1] + offset[1][l];
                    const std::int64_t e2 = base[2] + offset[2][l];
                    mask |= static_cast<std::uint32_t>((e0 | e1 | e2) >= 0) << l;
                }
            }
            for (int e = 0; e < 3; ++e) base[e] += stepX[e];
            mask &= rowMask;
            if (bx < x0 || bx + batchWidth - 1 > x1) {
                std::uint32_t columns = 0;
                for (int c = 0; c < batchWidth; ++c)
                    if (bx + c >= x0 && bx + c <= x1) columns |= 0x0101u << c;
                mask &= columns;
            }
            if (mask == 0) {
                flushRun();
                continue;
            }
            ++cells;
            if (mask == 0xffffu) {
                covered += lanes;
                if (run == 0) runX = bx;
                ++run;
                continue;
            }
            covered += static_cast<std::uint64_t>(std::popcount(mask));
            flushRun();
            routine.entry(&routine.args, uniforms, planes, q, bx, by, 1, mask | face);
        }
        flushRun();
    }
    scratch.coveredPixels += covered;
    scratch.routinePixels += covered;
    scratch.shadedBatches += cells;
}

void runBatchWithRoutine(const DrawRecord& draw, const PixelBatch& batch, TileScratch& scratch) {
    const DrawRoutine& routine = *draw.routine;
    // The pixel stage's lane 4q + x + 2y is the routine's lane 2q + x + 8y.
    std::uint32_t mask = 0;
    for (int q = 0; q < 4; ++q) {
        const std::uint32_t quad = (batch.covered >> (4 * q)) & 0xfu;
        mask |= (quad & 3u) << (2 * q) | (quad >> 2) << (8 + 2 * q);
    }
    static_assert(offsetof(Triangle, q) == offsetof(Triangle, z) + sizeof(Plane));
    // Counted as the general path counts them: batches its early depth test
    // drops whole are not shaded. (A cell of one triangle counts as shaded.)
    bool shaded = true;
    if (batch.row) {
        const Triangle& tri = *batch.triangle[0];
        const std::uint32_t face = tri.counterClockwise ? 1u << 16 : 0u;
        routine.entry(&routine.args, draw.uniforms.data(),
                      reinterpret_cast<const float*>(draw.planes.data() + tri.planeOffset),
                      reinterpret_cast<const float*>(&tri.z), batch.quadX[0], batch.quadY[0], 1, mask | face);
    } else {
        PackedQuads quads;
        const bool broken = packedBroken.load(std::memory_order_relaxed);
        for (int q = 0; q < 4; ++q) {
            const Triangle& tri = *batch.triangle[q];
            quads.planes[q] = reinterpret_cast<const float*>(draw.planes.data() + tri.planeOffset);
            quads.depthAndQ[q] = reinterpret_cast<const float*>(broken ? &batch.triangle[0]->z : &tri.z);
            quads.x[q] = batch.quadX[q];
            quads.y[q] = batch.quadY[q];
            if (tri.counterClockwise) mask |= 1u << (16 + q);
        }
        quads.mask = mask;
        if (routine.packed(&routine.args, draw.uniforms.data(), &quads) == 0) shaded = false;
    }
    scratch.routinePixels += static_cast<std::uint64_t>(std::popcount(batch.covered));
    if (shaded) ++scratch.shadedBatches;
}

}  // namespace platform::raster::jit

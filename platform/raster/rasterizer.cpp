// The rasteriser: walks a triangle's pixels within one tile in cells of
// four 2 x 2 quads (8 x 2 pixels), tests coverage with the edge functions and
// hands the covered quads in batches to the pixel stage and the merger, or to
// the draw's pixel routine when it has one. A cell
// with every quad covered is a batch of its own; the quads of cells only
// partly covered are packed with those of the draw's next triangles, as the
// terrain's triangles of a few pixels would otherwise leave most lanes idle.
#include "platform/raster/internal/pipeline.h"
#include "platform/raster/jit/pixel_routines.h"

#include <algorithm>
#include <bit>

namespace platform::raster::detail {

namespace {

void runBatch(const DrawRecord& draw, PixelBatch& batch, TileScratch& scratch) {
    scratch.coveredPixels += static_cast<std::uint64_t>(std::popcount(batch.covered));
    // A draw's routine runs the same steps in the same order (the early
    // depth test, then shading, then the merger) on the batch's lanes.
    if (draw.routine) {
        jit::runBatchWithRoutine(draw, batch, scratch);
        return;
    }
    if (draw.depthTest) interpolateDepth(batch);
    if (draw.earlyDepth) {
        batch.covered = testDepth(draw, batch, batch.covered);
        if (!batch.covered) return;
    }
    ++scratch.shadedBatches;
    shadeBatch(draw, batch, scratch);
    if (batch.covered) mergeBatch(draw, batch);
}

// Runs the queue's oldest batch. Its empty places repeat its first quad,
// uncovered, so that every lane interpolates values of a real triangle.
void runOldest(const DrawRecord& draw, TileScratch& scratch) {
    QuadQueue& queue = scratch.quads;
    const int slot = queue.first;
    PixelBatch& batch = queue.batches[slot];
    for (int q = 0; q < queue.filled[slot]; ++q) --queue.held[QuadQueue::place(batch.quadX[q], batch.quadY[q])];
    for (int q = queue.filled[slot]; q < 4; ++q) {
        batch.quadX[q] = batch.quadX[0];
        batch.quadY[q] = batch.quadY[0];
        batch.triangle[q] = batch.triangle[0];
    }
    batch.row = false;
    queue.filled[slot] = 0;
    queue.first = (queue.first + 1) % QuadQueue::open;
    --queue.count;
    runBatch(draw, batch, scratch);
}

// The position of the open batch (0 the oldest) holding the quad at (x, y), -1 for none.
int lastHolding(const QuadQueue& queue, int x, int y) {
    if (queue.held[QuadQueue::place(x, y)] == 0) return -1;
    for (int i = queue.count - 1; i >= 0; --i) {
        const int slot = (queue.first + i) % QuadQueue::open;
        const PixelBatch& batch = queue.batches[slot];
        for (int q = 0; q < queue.filled[slot]; ++q)
            if (batch.quadX[q] == x && batch.quadY[q] == y) return i;
    }
    return -1;
}

// Queues one covered quad: into the oldest batch with room after every batch
// that already holds the quad's pixels, so those run first.
void queueQuad(const DrawRecord& draw, const Triangle& tri, int x, int y, shader::LaneMask lanes,
               TileScratch& scratch) {
    QuadQueue& queue = scratch.quads;
    int after = lastHolding(queue, x, y);
    for (;;) {
        for (int i = after + 1; i < queue.count; ++i) {
            const int slot = (queue.first + i) % QuadQueue::open;
            const int q = queue.filled[slot];
            if (q == 4) continue;
            PixelBatch& batch = queue.batches[slot];
            batch.quadX[q] = x;
            batch.quadY[q] = y;
            batch.triangle[q] = &tri;
            batch.covered |= lanes << (4 * q);
            queue.filled[slot] = q + 1;
            ++queue.held[QuadQueue::place(x, y)];
            // A full oldest batch has nothing left to wait for.
            while (queue.count > 0 && queue.filled[queue.first] == 4) runOldest(draw, scratch);
            return;
        }
        if (queue.count < QuadQueue::open) {
            const int slot = (queue.first + queue.count) % QuadQueue::open;
            queue.batches[slot].covered = 0;
            queue.filled[slot] = 0;
            ++queue.count;
            continue;
        }
        runOldest(draw, scratch);
        after = std::max(after - 1, -1);
    }
}

}  // namespace

void finishQuads(const DrawRecord& draw, TileScratch& scratch) {
    while (scratch.quads.count > 0) runOldest(draw, scratch);
}

bool missesRectangle(const Triangle& tri, int x0, int y0, int x1, int y1) {
    auto edgeAt = [&](int e, int x, int y) { return tri.edgeA[e] * x + tri.edgeB[e] * y + tri.edgeC[e]; };
    for (int e = 0; e < 3; ++e)
        if (edgeAt(e, x0, y0) < 0 && edgeAt(e, x1, y0) < 0 && edgeAt(e, x0, y1) < 0 && edgeAt(e, x1, y1) < 0)
            return true;
    return false;
}

void rasterizeTriangle(const DrawRecord& draw, const Triangle& tri, int tileX0, int tileY0, int tileX1, int tileY1,
                       TileScratch& scratch) {
    constexpr int lanes = shader::batchLanes;
    const int x0 = std::max(tri.minX, tileX0), x1 = std::min(tri.maxX, tileX1 - 1);
    const int y0 = std::max(tri.minY, tileY0), y1 = std::min(tri.maxY, tileY1 - 1);
    if (x0 > x1 || y0 > y1) return;
    // Batches sit on multiples of 8 x 2 so that quads are the screen's 2 x 2
    // blocks whatever the triangle; tiles are multiples of batches.
    const int startX = x0 & ~(batchWidth - 1);
    const int startY = y0 & ~(batchHeight - 1);

    // The reference engine tests every lane: the shortcuts below must not
    // change a pixel, and comparing the engines shows they do not.
    const bool shortcuts = !draw.reference;
    // Only small triangles leave most of their cells' lanes idle; a large
    // one's partly covered cells are few and run as they stand, as the
    // reference engine runs every cell, without the queue's bookkeeping.
    constexpr long long packedArea = 256;
    const bool packs =
        shortcuts && static_cast<long long>(tri.maxX - tri.minX + 1) * (tri.maxY - tri.minY + 1) <= packedArea;
    if (shortcuts && missesRectangle(tri, x0, y0, x1, y1)) return;

    std::int64_t offset[3][lanes];
    for (int e = 0; e < 3; ++e)
        for (int l = 0; l < lanes; ++l) offset[e][l] = tri.edgeA[e] * laneX[l] + tri.edgeB[e] * laneY[l];
    const std::int64_t stepX[3] = {tri.edgeA[0] * batchWidth, tri.edgeA[1] * batchWidth, tri.edgeA[2] * batchWidth};

    for (int by = startY; by <= y1; by += batchHeight) {
        shader::LaneMask rowMask = 0;
        for (int l = 0; l < lanes; ++l) {
            const int y = by + laneY[l];
            if (y >= y0 && y <= y1) rowMask |= 1u << l;
        }
        std::int64_t base[3];
        for (int e = 0; e < 3; ++e) base[e] = tri.edgeA[e] * startX + tri.edgeB[e] * by + tri.edgeC[e];
        for (int bx = startX; bx <= x1; bx += batchWidth) {
            // The batch's corners are lanes 0 (0, 0), 13 (7, 0), 2 (0, 1) and 15 (7, 1).
            bool outside = false, inside = shortcuts;
            for (int e = 0; e < 3 && shortcuts; ++e) {
                const std::int64_t c0 = base[e], c1 = base[e] + offset[e][13];
                const std::int64_t c2 = base[e] + offset[e][2], c3 = base[e] + offset[e][15];
                outside = outside || (c0 < 0 && c1 < 0 && c2 < 0 && c3 < 0);
                inside = inside && (c0 | c1 | c2 | c3) >= 0;
            }
            shader::LaneMask mask = 0;
            if (inside) {
                mask = shader::allLanes;
            } else if (!outside) {
                for (int l = 0; l < lanes; ++l) {
                    const std::int64_t e0 = base[0] + offset[0][l];
                    const std::int64_t e1 = base[1] + offset[1][l];
                    const std::int64_t e2 = base[2] + offset[2][l];
                    // All three non-negative: the sign bit of their OR is clear.
                    mask |= static_cast<shader::LaneMask>((e0 | e1 | e2) >= 0) << l;
                }
            }
            for (int e = 0; e < 3; ++e) base[e] += stepX[e];
            mask &= rowMask;
            if (bx < x0 || bx + batchWidth - 1 > x1) {
                for (int l = 0; l < lanes; ++l) {
                    const int x = bx + laneX[l];
                    if (x < x0 || x > x1) mask &= ~(1u << l);
                }
            }
            if (mask != 0) runCell(draw, tri, bx, by, mask, packs, scratch);
        }
    }
}

void runCell(const DrawRecord& draw, const Triangle& tri, int bx, int by, shader::LaneMask mask, bool packs,
             TileScratch& scratch) {
    // The reference engine shades every cell as it stands.
    bool everyQuad = !packs;
    if (packs) {
        everyQuad = true;
        for (int q = 0; q < 4; ++q) everyQuad = everyQuad && ((mask >> (4 * q)) & 0xfu) != 0;
    }
    if (!everyQuad) {
        for (int q = 0; q < 4; ++q)
            if (const shader::LaneMask lanesOfQuad = (mask >> (4 * q)) & 0xfu)
                queueQuad(draw, tri, bx + 2 * q, by, lanesOfQuad, scratch);
        return;
    }
    // Quads queued from earlier triangles at these pixels run first.
    int last = -1;
    if (scratch.quads.count > 0)
        for (int q = 0; q < 4; ++q)
            if (scratch.quads.held[QuadQueue::place(bx + 2 * q, by)] != 0)
                last = std::max(last, lastHolding(scratch.quads, bx + 2 * q, by));
    for (; last >= 0; --last) runOldest(draw, scratch);
    PixelBatch batch;
    for (int q = 0; q < 4; ++q) {
        batch.quadX[q] = bx + 2 * q;
        batch.quadY[q] = by;
        batch.triangle[q] = &tri;
    }
    batch.row = true;
    batch.covered = mask;
    runBatch(draw, batch, scratch);
}

}  // namespace platform::raster::detail

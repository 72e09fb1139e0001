// The rasteriser: walks a triangle's pixels within one tile in batches of
// four 2 x 2 quads (8 x 2 pixels), tests coverage with the edge functions and
// hands every batch with a covered pixel to the pixel stage and the merger.
#include "platform/raster/internal/pipeline.h"

#include <algorithm>

namespace platform::raster::detail {

// A rectangle lies outside the triangle when one edge is negative at all four
// of its corners: edge functions are linear.
bool missesRectangle(const Triangle& tri, int x0, int y0, int x1, int y1)
{
    auto edgeAt = [&](int e, int x, int y) { return tri.edgeA[e] * x + tri.edgeB[e] * y + tri.edgeC[e]; };
    for (int e = 0; e < 3; ++e)
        if (edgeAt(e, x0, y0) < 0 && edgeAt(e, x1, y0) < 0 && edgeAt(e, x0, y1) < 0 && edgeAt(e, x1, y1) < 0)
            return true;
    return false;
}

void rasterizeTriangle(const DrawRecord& draw, const Triangle& tri, int tileX0, int tileY0, int tileX1, int tileY1,
                       TileScratch& scratch)
{
    constexpr int lanes = shader::batchLanes;
    const int x0 = std::max(tri.minX, tileX0), x1 = std::min(tri.maxX, tileX1 - 1);
    const int y0 = std::max(tri.minY, tileY0), y1 = std::min(tri.maxY, tileY1 - 1);
    if (x0 > x1 || y0 > y1)
        return;
    // Batches sit on multiples of 8 x 2 so that quads are the screen's 2 x 2
    // blocks whatever the triangle; tiles are multiples of batches.
    const int startX = x0 & ~(batchWidth - 1);
    const int startY = y0 & ~(batchHeight - 1);

    // The reference engine tests every lane: the shortcuts below must not
    // change a pixel, and comparing the engines shows they do not.
    const bool shortcuts = !draw.reference;
    if (shortcuts && missesRectangle(tri, x0, y0, x1, y1))
        return;

    std::int64_t offset[3][lanes];
    for (int e = 0; e < 3; ++e)
        for (int l = 0; l < lanes; ++l)
            offset[e][l] = tri.edgeA[e] * laneX[l] + tri.edgeB[e] * laneY[l];
    const std::int64_t stepX[3] = {tri.edgeA[0] * batchWidth, tri.edgeA[1] * batchWidth, tri.edgeA[2] * batchWidth};

    PixelBatch batch;
    for (int by = startY; by <= y1; by += batchHeight) {
        shader::LaneMask rowMask = 0;
        for (int l = 0; l < lanes; ++l) {
            const int y = by + laneY[l];
            if (y >= y0 && y <= y1)
                rowMask |= 1u << l;
        }
        std::int64_t base[3];
        for (int e = 0; e < 3; ++e)
            base[e] = tri.edgeA[e] * startX + tri.edgeB[e] * by + tri.edgeC[e];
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
            for (int e = 0; e < 3; ++e)
                base[e] += stepX[e];
            mask &= rowMask;
            if (bx < x0 || bx + batchWidth - 1 > x1) {
                for (int l = 0; l < lanes; ++l) {
                    const int x = bx + laneX[l];
                    if (x < x0 || x > x1)
                        mask &= ~(1u << l);
                }
            }
            if (mask == 0)
                continue;
            batch.x = bx;
            batch.y = by;
            batch.covered = mask;
            if (draw.depthTest)
                interpolateDepth(tri, batch);
            if (draw.earlyDepth) {
                batch.covered = testDepth(draw, batch, mask);
                if (!batch.covered)
                    continue;
            }
            shadeBatch(draw, tri, batch, scratch);
            if (batch.covered)
                mergeBatch(draw, batch);
        }
    }
}

}  // namespace platform::raster::detail

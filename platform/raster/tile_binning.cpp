// Tile binning: the grid of screen tiles and which of them a triangle or a
// line may cover.
#include "platform/raster/internal/engine_queue.h"

#include <algorithm>

namespace platform::raster {

using namespace detail;

void Engine::Impl::ensureGrid(int width, int height) {
    const int tx = (width + tileSize - 1) / tileSize, ty = (height + tileSize - 1) / tileSize;
    if (tx > gridX || ty > gridY) {
        // A tile keeps its number in the common grid across the batches out.
        finishRunning();
        const int gx = std::max(tx, gridX), gy = std::max(ty, gridY);
        std::vector<TileTurns> grownTurns(static_cast<std::size_t>(gx) * gy);
        std::lock_guard lock(executorMutex);
        turns = std::move(grownTurns);
        gridX = gx;
        gridY = gy;
    }
    if (tx <= tilesX && ty <= tilesY) return;
    const int nx = std::max(tx, tilesX), ny = std::max(ty, tilesY);
    std::vector<std::vector<TileItem>> grown(static_cast<std::size_t>(nx) * ny);
    busy.reserve(grown.size());
    for (int y = 0; y < tilesY; ++y)
        for (int x = 0; x < tilesX; ++x)
            grown[static_cast<std::size_t>(y) * nx + x] = std::move(tiles[static_cast<std::size_t>(y) * tilesX + x]);
    tiles = std::move(grown);
    tilesX = nx;
    tilesY = ny;
}

// Into every tile the triangle may cover; tiles of its bounding box that
// it misses (half of them for a screen-sized one) get nothing, except in
// the reference engine, which takes no shortcut.
void Engine::Impl::bin(const Triangle& tri, TileItem item) {
    for (int ty = tri.minY / tileSize; ty <= tri.maxY / tileSize; ++ty)
        for (int tx = tri.minX / tileSize; tx <= tri.maxX / tileSize; ++tx) {
            const int x0 = std::max(tri.minX, tx * tileSize), x1 = std::min(tri.maxX, tx * tileSize + tileSize - 1);
            const int y0 = std::max(tri.minY, ty * tileSize), y1 = std::min(tri.maxY, ty * tileSize + tileSize - 1);
            if (options.referenceMode || !missesRectangle(tri, x0, y0, x1, y1))
                tiles[static_cast<std::size_t>(ty) * tilesX + tx].push_back(item);
        }
}

// As triangles are: every tile of its bounds but those it lights nothing of.
void Engine::Impl::bin(const Line& line, TileItem item) {
    const Triangle& box = line.shading;
    for (int ty = box.minY / tileSize; ty <= box.maxY / tileSize; ++ty)
        for (int tx = box.minX / tileSize; tx <= box.maxX / tileSize; ++tx) {
            const int x0 = std::max(box.minX, tx * tileSize), x1 = std::min(box.maxX, tx * tileSize + tileSize - 1);
            const int y0 = std::max(box.minY, ty * tileSize), y1 = std::min(box.maxY, ty * tileSize + tileSize - 1);
            if (options.referenceMode || !lineMissesRectangle(line, x0, y0, x1, y1))
                tiles[static_cast<std::size_t>(ty) * tilesX + tx].push_back(item);
        }
}

// A large draw is binned by rows of tiles on the threads: each row takes the
// triangles that reach it in the draw's order, and no two rows share a list.
void Engine::Impl::binDraw(const DrawRecord& draw, std::uint32_t index) {
    if (!draw.lines.empty()) {
        for (std::size_t l = 0; l < draw.lines.size(); ++l)
            bin(draw.lines[l], TileItem{index, static_cast<std::uint32_t>(l)});
        return;
    }
    constexpr std::size_t parallelFrom = 2048;
    const std::size_t count = draw.triangles.size();
    if (pool.size() < 2 || count < parallelFrom || tilesY < 2 || !poolFree()) {
        for (std::size_t t = 0; t < count; ++t) bin(draw.triangles[t], TileItem{index, static_cast<std::uint32_t>(t)});
        return;
    }
    pool.run(tilesY, [&](int row, int) {
        for (std::size_t t = 0; t < count; ++t) {
            const Triangle& tri = draw.triangles[t];
            if (tri.minY / tileSize > row || tri.maxY / tileSize < row) continue;
            const int y0 = std::max(tri.minY, row * tileSize), y1 = std::min(tri.maxY, row * tileSize + tileSize - 1);
            for (int tx = tri.minX / tileSize; tx <= tri.maxX / tileSize; ++tx) {
                const int x0 = std::max(tri.minX, tx * tileSize), x1 = std::min(tri.maxX, tx * tileSize + tileSize - 1);
                if (options.referenceMode || !missesRectangle(tri, x0, y0, x1, y1))
                    tiles[static_cast<std::size_t>(row) * tilesX + tx].push_back(
                        TileItem{index, static_cast<std::uint32_t>(t)});
            }
        }
    });
}

void Engine::Impl::unbin(TileItem item) {
    for (std::vector<TileItem>& list : tiles)
        while (!list.empty() && list.back().record == item.record &&
               (list.back().triangle == clearItem) == (item.triangle == clearItem))
            list.pop_back();
}

}  // namespace platform::raster

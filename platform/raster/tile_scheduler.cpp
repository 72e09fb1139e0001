// The tile scheduler: runs the queue, threads taking whole tiles and each tile
// its commands in recording order, so the pixels never depend on how many
// threads there are.
#include "platform/raster/internal/engine_queue.h"
#include "platform/raster/jit/pixel_routines.h"

namespace platform::raster {

using namespace detail;

void Engine::Impl::runTile(int tile, TileScratch& s) {
    const int x0 = (tile % tilesX) * tileSize, y0 = (tile / tilesX) * tileSize;
    const int x1 = x0 + tileSize, y1 = y0 + tileSize;
    const DrawRecord* current = nullptr;
    for (const TileItem& item : tiles[static_cast<std::size_t>(tile)]) {
        if (item.triangle == clearItem) {
            if (current) finishQuads(*current, s);
            current = nullptr;
            runClear(*clears[item.record], x0, y0, x1, y1);
            continue;
        }
        const DrawRecord& draw = *draws[item.record];
        if (&draw != current) {
            if (current) finishQuads(*current, s);
            s.reserveFor(draw);
            current = &draw;
        }
        // Routines rasterise triangles (points among them); lines take their own rasteriser.
        if (!draw.lines.empty())
            rasterizeLine(draw, draw.lines[item.triangle], x0, y0, x1, y1, s);
        else if (draw.routine)
            jit::rasterizeWithRoutine(draw, draw.triangles[item.triangle], x0, y0, x1, y1, s);
        else
            rasterizeTriangle(draw, draw.triangles[item.triangle], x0, y0, x1, y1, s);
    }
    if (current) finishQuads(*current, s);
}

void Engine::Impl::flush() {
    if (!queued()) return;
    busy.clear();
    for (std::size_t t = 0; t < tiles.size(); ++t)
        if (!tiles[t].empty()) busy.push_back(static_cast<int>(t));
    pool.run(static_cast<int>(busy.size()), [&](int item, int thread) {
        runTile(busy[static_cast<std::size_t>(item)], scratch[static_cast<std::size_t>(thread)]);
    });
    for (std::vector<TileItem>& list : tiles) list.clear();
    draws.clear();
    clears.clear();
    written.clear();
    sampled.clear();
}

}  // namespace platform::raster

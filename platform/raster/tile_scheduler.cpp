// The tile scheduler: runs the queue, threads taking whole tiles and each tile
// its commands in recording order, so the pixels never depend on how many
// threads there are.
#include "platform/raster/internal/engine_queue.h"

namespace platform::raster {

using namespace detail;

void Engine::Impl::runTile(int tile, TileScratch& s)
{
    const int x0 = (tile % tilesX) * tileSize, y0 = (tile / tilesX) * tileSize;
    const int x1 = x0 + tileSize, y1 = y0 + tileSize;
    const DrawRecord* current = nullptr;
    for (const TileItem& item : tiles[static_cast<std::size_t>(tile)]) {
        if (item.triangle == clearItem) {
            if (current)
                finishQuads(*current, s);
            current = nullptr;
            runClear(*clears[item.record], x0, y0, x1, y1);
            continue;
        }
        const DrawRecord& draw = *draws[item.record];
        if (&draw != current) {
            if (current)
                finishQuads(*current, s);
            s.reserveFor(draw);
            current = &draw;
        }
        rasterizeTriangle(draw, draw.triangles[item.triangle], x0, y0, x1, y1, s);
    }
    if (current)
        finishQuads(*current, s);
}

std::unique_ptr<DrawRecord> Engine::Impl::takeDrawRecord()
{
    if (spareDraws.empty())
        return std::make_unique<DrawRecord>();
    std::unique_ptr<DrawRecord> record = std::move(spareDraws.back());
    spareDraws.pop_back();
    return record;
}

std::unique_ptr<ClearRecord> Engine::Impl::takeClearRecord()
{
    if (spareClears.empty())
        return std::make_unique<ClearRecord>();
    std::unique_ptr<ClearRecord> record = std::move(spareClears.back());
    spareClears.pop_back();
    return record;
}

void Engine::Impl::recycle(std::unique_ptr<DrawRecord> record)
{
    DrawRecord& r = *record;
    r.state.reset();
    r.triangles.clear();
    r.planes.clear();
    r.uniforms.clear();
    r.programInputs.clear();
    r.reference = r.earlyDepth = r.depthTest = false;
    r.colorRow = -1;
    r.colorComponents = 0;
    spareDraws.push_back(std::move(record));
}

void Engine::Impl::flush()
{
    if (!queued())
        return;
    busy.clear();
    for (std::size_t t = 0; t < tiles.size(); ++t)
        if (!tiles[t].empty())
            busy.push_back(static_cast<int>(t));
    pool.run(static_cast<int>(busy.size()), [&](int item, int thread) {
        runTile(busy[static_cast<std::size_t>(item)], scratch[static_cast<std::size_t>(thread)]);
    });
    for (std::vector<TileItem>& list : tiles)
        list.clear();
    // Back to their first state, storage kept; the images they hold go now.
    for (std::unique_ptr<DrawRecord>& record : draws)
        recycle(std::move(record));
    for (std::unique_ptr<ClearRecord>& record : clears) {
        ClearRecord& r = *record;
        r.colorTarget.reset();
        r.depthTarget.reset();
        r.colorRects.clear();
        r.depthRects.clear();
        r.target = r.zbuffer = r.stencil = false;
        r.color = 0;
        r.z = 1.0f;
        r.stencilValue = 0;
        spareClears.push_back(std::move(record));
    }
    draws.clear();
    clears.clear();
    written.clear();
    sampled.clear();
}

}  // namespace platform::raster

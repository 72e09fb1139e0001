// The tile scheduler: runs the queue, threads taking whole tiles and each tile
// its commands in recording order, so the pixels never depend on how many
// threads there are. The queue goes to the workers in batches, one at a time,
// while the caller records the next.
#include "platform/raster/internal/engine_queue.h"
#include "platform/raster/jit/pixel_routines.h"

#include <algorithm>
#include <utility>

namespace platform::raster {

using namespace detail;

namespace {

// Estimated pixels a batch should hold per thread before it is handed over:
// enough that waking the workers is a small part of its time.
constexpr std::size_t batchPixelsPerThread = std::size_t{1} << 20;

}  // namespace

void Engine::Impl::runTile(const Batch& batch, int tile, TileScratch& s) {
    const int x0 = (tile % batch.tilesX) * tileSize, y0 = (tile / batch.tilesX) * tileSize;
    const int x1 = x0 + tileSize, y1 = y0 + tileSize;
    const DrawRecord* current = nullptr;
    for (const TileItem& item : batch.tiles[static_cast<std::size_t>(tile)]) {
        if (item.triangle == clearItem) {
            if (current) finishQuads(*current, s);
            current = nullptr;
            runClear(*batch.clears[item.record], x0, y0, x1, y1);
            continue;
        }
        const DrawRecord& draw = *batch.draws[item.record];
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

void Engine::Impl::finishRunning() {
    if (!inFlight) return;
    inFlight = false;
    struct Reset {
        Batch& batch;
        // Whatever the batch's end, its records go: the storage stays for reuse.
        ~Reset() {
            for (std::vector<TileItem>& list : batch.tiles) list.clear();
            batch.draws.clear();
            batch.clears.clear();
            batch.written.clear();
            batch.sampled.clear();
        }
    } reset{running};
    pool.wait();
}

bool Engine::Impl::poolFree() {
    if (inFlight && pool.startedJobDone()) finishRunning();
    return !inFlight;
}

void Engine::Impl::submit() {
    finishRunning();
    if (!queued()) return;
    // The queue's storage and the finished batch's change places: no copy,
    // and the queue goes on in storage already grown.
    std::swap(running.draws, draws);
    std::swap(running.clears, clears);
    std::swap(running.tiles, tiles);
    std::swap(running.written, written);
    std::swap(running.sampled, sampled);
    std::swap(running.busy, busy);
    std::swap(running.tilesX, tilesX);
    std::swap(running.tilesY, tilesY);
    queuedPixels = 0;
    std::vector<int>& order = running.busy;
    order.clear();
    for (std::size_t t = 0; t < running.tiles.size(); ++t)
        if (!running.tiles[t].empty()) order.push_back(static_cast<int>(t));
    // Long tiles first, so that the last ones to end are short.
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        const std::size_t na = running.tiles[static_cast<std::size_t>(a)].size();
        const std::size_t nb = running.tiles[static_cast<std::size_t>(b)].size();
        return na != nb ? na > nb : a < b;
    });
    inFlight = true;
    pool.start(static_cast<int>(order.size()), [this](int item, int thread) {
        runTile(running, running.busy[static_cast<std::size_t>(item)], scratch[static_cast<std::size_t>(thread)]);
    });
}

void Engine::Impl::submitIfFull() {
    const std::size_t perThread = options.batchPixelsPerThread ? options.batchPixelsPerThread : batchPixelsPerThread;
    if (pool.size() > 1 && queuedPixels >= perThread * static_cast<std::size_t>(pool.size())) submit();
}

void Engine::Impl::flush() {
    submit();
    finishRunning();
}

}  // namespace platform::raster

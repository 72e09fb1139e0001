// The tile scheduler: runs the queue, threads taking whole tiles and each tile
// its commands in recording order, so the pixels never depend on how many
// threads there are. The queue goes to the workers in batches while the
// caller records on; a thread that ends a tile of one batch may go on to any
// tile of the next whose turn it is, so a slow thread holds up only its tile.
#include "platform/raster/internal/engine_queue.h"
#include "platform/raster/jit/pixel_routines.h"

#include <algorithm>
#include <utility>

namespace platform::raster {

using namespace detail;

namespace {

// Estimated pixels a batch should hold per thread before it is handed over:
// enough that handing it over is a small part of its time, and that the
// batches out hold more work than a thread that the system sets aside for a
// while leaves undone.
constexpr std::size_t batchPixelsPerThread = std::size_t{1} << 22;

void resetBatch(Batch& batch) {
    for (std::vector<TileItem>& list : batch.tiles) list.clear();
    batch.draws.clear();
    batch.clears.clear();
    batch.written.clear();
    batch.sampled.clear();
    batch.busy.clear();
    batch.cursor = batch.remaining = 0;
}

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

bool Engine::Impl::takeTile(int& slot, int& tile) {
    // Oldest batch first, so a tile's turns are taken in batch order.
    for (int k = 0; k < batchCount; ++k) {
        const int s = (firstBatch + k) % batchSlots;
        Batch& batch = batches[static_cast<std::size_t>(s)];
        while (batch.cursor < batch.busy.size()) {
            const int t = batch.busy[batch.cursor++];
            TileTurns& turn = turns[static_cast<std::size_t>(turnIndex(batch, t))];
            if (!turn.running) {
                turn.running = true;
                slot = s;
                tile = t;
                return true;
            }
            // The thread at this tile runs this turn after its own.
            turn.waiting[(turn.first + turn.count) % batchSlots] = static_cast<std::uint8_t>(s);
            ++turn.count;
        }
    }
    return false;
}

void Engine::Impl::runTurns(int slot, int tile, int thread, std::unique_lock<std::mutex>& lock) {
    const int index = turnIndex(batches[static_cast<std::size_t>(slot)], tile);
    for (;;) {
        Batch& batch = batches[static_cast<std::size_t>(slot)];
        // After a failure the rest is only counted off.
        const bool skip = executorFailure != nullptr;
        lock.unlock();
        std::exception_ptr failure;
        try {
            if (!skip) runTile(batch, tile, scratch[static_cast<std::size_t>(thread)]);
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        if (failure && !executorFailure) executorFailure = failure;
        if (--batch.remaining == 0) batchDone.notify_all();
        TileTurns& turn = turns[static_cast<std::size_t>(index)];
        if (turn.count == 0) {
            turn.running = false;
            return;
        }
        slot = turn.waiting[turn.first];
        turn.first = static_cast<std::uint8_t>((turn.first + 1) % batchSlots);
        --turn.count;
        // The same screen tile, numbered in that batch's grid.
        const Batch& next = batches[static_cast<std::size_t>(slot)];
        tile = (index / gridX) * next.tilesX + index % gridX;
    }
}

void Engine::Impl::executorLoop(int thread) {
    std::unique_lock lock(executorMutex);
    for (;;) {
        int slot = 0, tile = 0;
        if (takeTile(slot, tile)) {
            runTurns(slot, tile, thread, lock);
            continue;
        }
        if (executorStop) return;
        workReady.wait(lock);
    }
}

template <typename Done>
void Engine::Impl::helpUntil(Done done) {
    std::unique_lock lock(executorMutex);
    while (!done()) {
        int slot = 0, tile = 0;
        if (takeTile(slot, tile))
            runTurns(slot, tile, 0, lock);
        else
            batchDone.wait(lock);
    }
}

void Engine::Impl::retireBatches() {
    for (;;) {
        int slot = 0;
        {
            std::lock_guard lock(executorMutex);
            if (batchCount == 0 || batches[static_cast<std::size_t>(firstBatch)].remaining != 0) return;
            slot = firstBatch;
            firstBatch = (firstBatch + 1) % batchSlots;
            // With none out the next batch takes the first slot again: a flush a
            // frame then cycles through two sets of storage, both kept warm.
            if (--batchCount == 0) firstBatch = 0;
        }
        // Out of the batches the threads look at: its records go here.
        resetBatch(batches[static_cast<std::size_t>(slot)]);
    }
}

bool Engine::Impl::batchesHold(const Image* image, bool written) const {
    // Only the recording thread reads or resets these sets.
    for (int k = 0; k < batchCount; ++k) {
        const Batch& batch = batches[static_cast<std::size_t>((firstBatch + k) % batchSlots)];
        if (contains(written ? batch.written : batch.sampled, image)) return true;
    }
    return false;
}

void Engine::Impl::finishRunning() {
    helpUntil([&] {
        for (int k = 0; k < batchCount; ++k)
            if (batches[static_cast<std::size_t>((firstBatch + k) % batchSlots)].remaining != 0) return false;
        return true;
    });
    retireBatches();
    std::exception_ptr failure;
    {
        std::lock_guard lock(executorMutex);
        failure = std::exchange(executorFailure, nullptr);
    }
    if (failure) std::rethrow_exception(failure);
}

void Engine::Impl::stopExecutor() {
    if (!executorStarted) return;
    {
        std::lock_guard lock(executorMutex);
        executorStop = true;
    }
    workReady.notify_all();
    // Nothing the loops run can throw out of them.
    pool.wait();
    executorStarted = false;
}

bool Engine::Impl::poolFree() {
    {
        std::lock_guard lock(executorMutex);
        for (int k = 0; k < batchCount; ++k)
            if (batches[static_cast<std::size_t>((firstBatch + k) % batchSlots)].remaining != 0) return false;
    }
    finishRunning();
    stopExecutor();
    return true;
}

void Engine::Impl::submit() {
    if (!queued()) return;
    retireBatches();
    if (queueAfterBatches) {
        finishRunning();
        queueAfterBatches = false;
    }
    if (batchCount == batchSlots) {
        helpUntil([&] { return batches[static_cast<std::size_t>(firstBatch)].remaining == 0; });
        retireBatches();
    }
    const int slot = (firstBatch + batchCount) % batchSlots;
    Batch& batch = batches[static_cast<std::size_t>(slot)];
    // The queue's storage and the free batch's change places: no copy, and
    // the queue goes on in storage already grown.
    std::swap(batch.draws, draws);
    std::swap(batch.clears, clears);
    std::swap(batch.tiles, tiles);
    std::swap(batch.written, written);
    std::swap(batch.sampled, sampled);
    std::swap(batch.busy, busy);
    std::swap(batch.tilesX, tilesX);
    std::swap(batch.tilesY, tilesY);
    queuedPixels = 0;
    std::vector<int>& order = batch.busy;
    order.clear();
    for (std::size_t t = 0; t < batch.tiles.size(); ++t)
        if (!batch.tiles[t].empty()) order.push_back(static_cast<int>(t));
    // Long tiles first, so that the last ones to end are short.
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        const std::size_t na = batch.tiles[static_cast<std::size_t>(a)].size();
        const std::size_t nb = batch.tiles[static_cast<std::size_t>(b)].size();
        return na != nb ? na > nb : a < b;
    });
    if (pool.size() < 2) {
        // Nobody to hand it to: the caller runs it now.
        struct Reset {
            Batch& batch;
            ~Reset() { resetBatch(batch); }
        } reset{batch};
        for (const int tile : order) runTile(batch, tile, scratch[0]);
        return;
    }
    {
        std::lock_guard lock(executorMutex);
        batch.cursor = 0;
        batch.remaining = order.size();
        ++batchCount;
        executorStop = false;
    }
    // As many workers as the batch has tiles for; the rest sleep on.
    const std::size_t wake = std::min(order.size(), static_cast<std::size_t>(pool.size() - 1));
    for (std::size_t k = 0; k < wake; ++k) workReady.notify_one();
    if (!executorStarted) {
        executorStarted = true;
        pool.start(pool.size() - 1, [this](int, int thread) { executorLoop(thread); });
    }
}

void Engine::Impl::submitIfFull() {
    const std::size_t perThread = options.batchPixelsPerThread ? options.batchPixelsPerThread : batchPixelsPerThread;
    if (pool.size() > 1 && queuedPixels / static_cast<std::size_t>(pool.size()) >= perThread) submit();
}

// The workers stay in the executor, asleep, until the pool is wanted for
// something else: a flush a frame then wakes only those it has tiles for.
void Engine::Impl::flush() {
    submit();
    finishRunning();
}

}  // namespace platform::raster

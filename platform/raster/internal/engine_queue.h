// The engine's queue: draws and clears recorded since the last flush, binned
// into screen tiles. Draw recording, clear recording, binning and the tile
// scheduler each fill or drain a part of it; internal to platform/raster.
// A queue that holds enough work is handed to the workers as a batch while
// recording goes on in the storage of a batch that has run. A tile of a batch
// runs only once the same tile of every batch before it has: every tile takes
// its items in recording order, and no thread waits at the end of a batch for
// the others.
#pragma once

#include "platform/raster/internal/pipeline.h"
#include "platform/raster/internal/thread_pool.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <limits>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

namespace platform::raster {

namespace detail {

constexpr std::uint32_t clearItem = std::numeric_limits<std::uint32_t>::max();

struct TileItem {
    std::uint32_t record;  // draw index, or clear index when triangle is clearItem
    std::uint32_t triangle;
};

// Storage that holds the image its sizes describe: anything else is refused
// rather than written out of bounds.
bool wellFormed(const Image& image);
long long viewportEnd(int start, int extent);

// A draw that samples its own colour or depth target reads a copy of the
// image as it was before the draw (target_snapshot.cpp): sampled live, texels
// across tile edges would be read while other threads write them.
bool samplesOwnTarget(const PixelState& ps);
// The state with every sampled target level replaced by a copy; queued work
// must have run first.
PixelState withTargetSnapshots(const PixelState& ps);

// Work handed to the workers: what the queue held when it was handed over.
struct Batch {
    std::vector<std::unique_ptr<DrawRecord>> draws;
    std::vector<std::unique_ptr<ClearRecord>> clears;
    std::vector<std::vector<TileItem>> tiles;
    int tilesX = 0, tilesY = 0;
    std::vector<const Image*> written, sampled;
    std::vector<int> busy;  // the tiles with items, those with more first
    // Handed out so far, and not yet run (under the executor's lock).
    std::size_t cursor = 0, remaining = 0;
};

// Batches handed over and not yet taken back for reuse.
constexpr int batchSlots = 4;

// A screen tile across batches: whether a thread runs it, and the batches
// whose turn at it comes next, in order.
struct TileTurns {
    bool running = false;
    std::uint8_t first = 0, count = 0;
    std::array<std::uint8_t, batchSlots> waiting{};
};

// The largest sizes the workers' scratch has been made for, so that a draw
// that needs no more does not touch scratch a running batch uses.
struct ScratchSizes {
    int varyings = 0, inputs = 0, outputs = 0;
    std::size_t programScratch = 0;
};

}  // namespace detail

struct Engine::Impl {
    EngineOptions options;
    detail::ThreadPool pool;
    std::vector<std::unique_ptr<detail::DrawRecord>> draws;
    std::vector<std::unique_ptr<detail::ClearRecord>> clears;
    std::vector<std::vector<detail::TileItem>> tiles;
    int tilesX = 0, tilesY = 0;
    // Images queued commands write and read: a draw that reads one written,
    // or writes one read, must wait for the queue to run.
    std::vector<const Image*> written, sampled;
    std::vector<detail::TileScratch> scratch;
    // The tiles a flush runs; sized with the grid, so a flush never allocates.
    std::vector<int> busy;
    // Pixels the queue's triangles' bounds hold, a guess at its work.
    std::size_t queuedPixels = 0;
    detail::ScratchSizes scratchSizes;

    // Batches handed over, oldest first from slot `firstBatch`; the
    // executor's state below is under `executorMutex`.
    std::array<detail::Batch, detail::batchSlots> batches;
    int firstBatch = 0, batchCount = 0;
    // Every batch's grid is within this one, so that a tile has one number
    // across batches; it grows only while no batch is out.
    int gridX = 0, gridY = 0;
    std::vector<detail::TileTurns> turns;
    std::mutex executorMutex;
    std::condition_variable workReady, batchDone;
    bool executorStarted = false, executorStop = false;
    // The queue holds a draw or clear that reads or writes what a batch out
    // writes or reads: it waits for every batch out before it is handed over.
    bool queueAfterBatches = false;
    std::exception_ptr executorFailure;

    ~Impl();

    // Reused by every draw.
    struct SetupPart {
        std::vector<detail::Triangle> triangles;
        std::vector<detail::Plane> planes;
        std::size_t firstTriangle = 0, firstPlane = 0;  // where the part goes in the draw's
    };
    std::vector<SetupPart> setupParts;
    std::vector<detail::ClipPolygon> clipScratches;  // two a thread
    std::vector<int> corners, numbers, vertexSlots;
    std::vector<double> sizes;  // of a draw's points
    detail::ProcessedVertices vertices;
    detail::ClipPolygon clipped, clipScratch;

    std::string lastError;
    std::uint64_t routineDraws = 0;

    explicit Impl(EngineOptions o);

    // Recording (draw_recording.cpp, clear_recording.cpp).
    DrawStatus draw(const VertexState& vs, const PixelState& ps, const DrawCall& call);
    void clear(const ClearCall& call, const ImagePtr& colorTarget, const ImagePtr& depthTarget,
               const Viewport& viewport);
    DrawStatus reject(std::string why) {
        lastError = std::move(why);
        return DrawStatus::InvalidCall;
    }

    // Binning (tile_binning.cpp).
    void ensureGrid(int width, int height);
    void bin(const detail::Triangle& tri, detail::TileItem item);
    void bin(const detail::Line& line, detail::TileItem item);
    // Every triangle of the draw (record number `index`) into its tiles, in order.
    void binDraw(const detail::DrawRecord& draw, std::uint32_t index);
    // Takes back the items of the record being added (the last ones of their
    // tiles) when the memory to queue it all runs out.
    void unbin(detail::TileItem item);
    // Room for one more record in `records`, grown geometrically.
    template <typename Records>
    static void reserveOneMore(Records& records) {
        if (records.size() == records.capacity()) records.reserve(records.size() * 2 + 16);
    }

    static void note(std::vector<const Image*>& set, const Image* image) {
        if (image && std::find(set.begin(), set.end(), image) == set.end()) set.push_back(image);
    }

    static bool contains(const std::vector<const Image*>& set, const Image* image) {
        return image && std::find(set.begin(), set.end(), image) != set.end();
    }

    bool queued() const { return !draws.empty() || !clears.empty(); }

    // Scheduling (tile_scheduler.cpp).
    void runTile(const detail::Batch& batch, int tile, detail::TileScratch& s);
    // Hands the queue to the workers as a batch; recording goes on at once.
    void submit();
    // Hands the queue over once it holds enough work to be worth a batch.
    void submitIfFull();
    // Waits until every batch handed over has run, the caller working too,
    // and takes their storage back; rethrows a failure of theirs.
    void finishRunning();
    // Whether the pool can take a job now: true once every batch has run
    // (the workers then leave the executor), false while one runs.
    bool poolFree();
    void stopExecutor();
    void executorLoop(int thread);
    // Under the executor's lock: a tile of a batch whose turn it is.
    bool takeTile(int& slot, int& tile);
    // Runs it, then the turns of later batches at that tile left to it.
    void runTurns(int slot, int tile, int thread, std::unique_lock<std::mutex>& lock);
    // Runs tiles on the caller until `done` holds (checked under the lock).
    template <typename Done>
    void helpUntil(Done done);
    // Takes back the storage of the oldest batches that have run.
    void retireBatches();
    // Whether a batch out writes `image` (written) or samples it.
    bool batchesHold(const Image* image, bool written) const;
    int turnIndex(const detail::Batch& batch, int tile) const {
        return (tile / batch.tilesX) * gridX + tile % batch.tilesX;
    }
    // Scratch big enough for the draw; a draw that needs more waits for the
    // running batch first.
    void reserveScratch(const detail::DrawRecord& draw);
    void flush();
};

}  // namespace platform::raster

// The engine's queue: draws and clears recorded since the last flush, binned
// into screen tiles. Draw recording, clear recording, binning and the tile
// scheduler each fill or drain a part of it; internal to platform/raster.
#pragma once

#include "platform/raster/internal/pipeline.h"
#include "platform/raster/internal/thread_pool.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace platform::raster {

namespace detail {

constexpr std::uint32_t clearItem = std::numeric_limits<std::uint32_t>::max();

struct TileItem {
    std::uint32_t record;    // draw index, or clear index when triangle is clearItem
    std::uint32_t triangle;
};

// Storage that holds the image its sizes describe: anything else is refused
// rather than written out of bounds.
bool wellFormed(const Image& image);
long long viewportEnd(int start, int extent);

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

    // Records of earlier flushes, emptied but keeping their storage, so that
    // a frame like the last allocates nothing.
    std::vector<std::unique_ptr<detail::DrawRecord>> spareDraws;
    std::vector<std::unique_ptr<detail::ClearRecord>> spareClears;
    std::unique_ptr<detail::DrawRecord> takeDrawRecord();
    std::unique_ptr<detail::ClearRecord> takeClearRecord();
    std::vector<int> busyTiles;
    std::vector<char> touchedTiles;
    // Empties a record, keeping its storage, and keeps it for the next draw.
    void recycle(std::unique_ptr<detail::DrawRecord> record);

    // Reused by every draw.
    struct SetupPart {
        std::vector<detail::Triangle> triangles;
        std::vector<detail::Plane> planes;
    };
    std::vector<SetupPart> setupParts;
    std::vector<detail::ClipPolygon> clipScratches;  // two a thread
    std::vector<int> corners, numbers;
    detail::ProcessedVertices vertices;
    detail::ClipPolygon clipped, clipScratch;

    std::string lastError;

    explicit Impl(EngineOptions o);

    // Recording (draw_recording.cpp, clear_recording.cpp).
    DrawStatus draw(const VertexState& vs, const PixelState& ps, const DrawCall& call);
    void clear(const ClearCall& call, const ImagePtr& colorTarget, const ImagePtr& depthTarget,
               const Viewport& viewport);
    DrawStatus reject(std::string why)
    {
        lastError = std::move(why);
        return DrawStatus::InvalidCall;
    }

    // Binning (tile_binning.cpp).
    void ensureGrid(int width, int height);
    void bin(const detail::Triangle& tri, detail::TileItem item);
    // Every triangle of the draw (record number `index`) into its tiles, in order.
    void binDraw(const detail::DrawRecord& draw, std::uint32_t index);

    static void note(std::vector<const Image*>& set, const Image* image)
    {
        if (image && std::find(set.begin(), set.end(), image) == set.end())
            set.push_back(image);
    }

    static bool contains(const std::vector<const Image*>& set, const Image* image)
    {
        return image && std::find(set.begin(), set.end(), image) != set.end();
    }


    bool queued() const { return !draws.empty() || !clears.empty(); }

    // Scheduling (tile_scheduler.cpp).
    void runTile(int tile, detail::TileScratch& s);
    void flush();
};

}  // namespace platform::raster

// Clear recording: a clear reduced to rectangles within its targets, queued
// once in every tile the rectangles touch.
#include "platform/raster/internal/engine_queue.h"

#include <algorithm>

namespace platform::raster {

using namespace detail;

namespace {

// Boxes that don't overlap come out inverted rather than as zeros: x ranges 0 to 10 and 20 to 30
// give x1 = 20, x2 = 10. Test the result with empty() before taking its size.
D3DRECT intersect(const D3DRECT& a, const D3DRECT& b) {
    return D3DRECT{std::max(a.x1, b.x1), std::max(a.y1, b.y1), std::min(a.x2, b.x2), std::min(a.y2, b.y2)};
}

bool empty(const D3DRECT& r) { return r.x1 >= r.x2 || r.y1 >= r.y2; }

}  // namespace

void Engine::Impl::clear(const ClearCall& call, const ImagePtr& colorTarget, const ImagePtr& depthTarget,
                         const Viewport& viewport) {
    auto record = std::make_unique<ClearRecord>();
    // A target that is absent, of an unknown format or malformed only drops its own part of the
    // clear; the other part still goes ahead.
    record->target = call.target && colorTarget && findPixelLayout(colorTarget->format) && wellFormed(*colorTarget);
    const bool depthOk = depthTarget && depthLayoutOf(depthTarget->format).bytes && wellFormed(*depthTarget);
    record->zbuffer = call.zbuffer && depthOk;
    record->stencil = call.stencil && depthOk;
    if (!record->target && !record->zbuffer && !record->stencil) return;
    record->color = call.color;
    if (record->target) {
        // The colour goes through the format's own conversion once.
        Image one;
        one.format = colorTarget->format;
        one.width = one.height = 1;
        one.pitch = bytesPerPixel(one.format);
        one.bytes.assign(static_cast<std::size_t>(one.pitch), std::byte{0});
        writeColor(one, 0, 0, call.color);
        // The smaller of the two sizes bounds the copy, so neither a narrow nor a wide pixel
        // format runs past either buffer.
        std::copy_n(one.bytes.begin(), std::min(one.bytes.size(), record->colorPixel.size()),
                    record->colorPixel.begin());
    }
    record->z = call.z;
    record->stencilValue = call.stencilValue;
    // The ends are capped at 2^30 while still 64-bit, so a huge viewport cannot overflow the
    // narrowing to LONG.
    D3DRECT view{viewport.x, viewport.y,
                 static_cast<LONG>(std::min<long long>(viewportEnd(viewport.x, viewport.width), 1 << 30)),
                 static_cast<LONG>(std::min<long long>(viewportEnd(viewport.y, viewport.height), 1 << 30))};
    if (call.scissorEnable) view = intersect(view, call.scissorRect);
    auto rectsFor = [&](const Image& image, std::vector<D3DRECT>& out) {
        // Each target is clipped to its own size, as the two may differ. This also removes
        // negative coordinates, which the tile arithmetic below relies on.
        const D3DRECT bounds = intersect(view, D3DRECT{0, 0, image.width, image.height});
        if (call.rects.empty()) {
            if (!empty(bounds)) out.push_back(bounds);
            return;
        }
        for (const D3DRECT& r : call.rects) {
            const D3DRECT clipped = intersect(bounds, r);
            if (!empty(clipped)) out.push_back(clipped);
        }
    };
    if (record->target) {
        record->colorTarget = colorTarget;
        rectsFor(*colorTarget, record->colorRects);
    }
    if (record->zbuffer || record->stencil) {
        record->depthTarget = depthTarget;
        rectsFor(*depthTarget, record->depthRects);
    }
    // Overwriting what queued work reads sends that work to run first, and
    // the clear's batch waits for every batch out; so it does for a batch out
    // that reads it.
    const bool mustFlush = contains(sampled, colorTarget.get()) || contains(sampled, depthTarget.get());
    if (mustFlush) submit();
    if (mustFlush || batchesHold(colorTarget.get(), false) || batchesHold(depthTarget.get(), false))
        queueAfterBatches = true;

    // The slot the record gets when it is pushed at the end, so clears must not change size
    // between here and there.
    const auto index = static_cast<std::uint32_t>(clears.size());
    bool any = false;
    for (const std::vector<D3DRECT>* rects : {&record->colorRects, &record->depthRects}) {
        for (const D3DRECT& r : *rects) {
            // The grid has to cover every rectangle before touched is sized from tiles and indexed
            // by tilesX.
            ensureGrid(r.x2, r.y2);
            any = true;
        }
    }
    if (!any) return;
    // One item per tile the rectangles touch, however many of them do.
    std::vector<char> touched(tiles.size(), 0);
    // x2 and y2 are exclusive, hence the - 1: were tileSize 64, x from 60 to 128 would touch
    // columns 0 and 1, not 2.
    for (const std::vector<D3DRECT>* rects : {&record->colorRects, &record->depthRects})
        for (const D3DRECT& r : *rects)
            for (int ty = r.y1 / tileSize; ty <= (r.y2 - 1) / tileSize; ++ty)
                for (int tx = r.x1 / tileSize; tx <= (r.x2 - 1) / tileSize; ++tx)
                    touched[static_cast<std::size_t>(ty) * tilesX + tx] = 1;
    // Room is made before any tile refers to the new index, so the final push_back need not
    // allocate once the tiles are filled.
    reserveOneMore(clears);
    if (record->target) note(written, colorTarget.get());
    if (record->zbuffer || record->stencil) note(written, depthTarget.get());
    // Short of memory the clear is taken back whole.
    try {
        for (std::size_t t = 0; t < touched.size(); ++t)
            if (touched[t]) tiles[t].push_back(TileItem{index, clearItem});
    } catch (...) {
        unbin(TileItem{index, clearItem});
        throw;
    }
    // This measures work, not distinct pixels: overlapping rectangles count repeatedly, and colour
    // and depth add up separately. Empty rectangles were dropped earlier, so the differences are
    // positive.
    for (const std::vector<D3DRECT>* rects : {&record->colorRects, &record->depthRects})
        for (const D3DRECT& r : *rects)
            queuedPixels += static_cast<std::size_t>(r.x2 - r.x1) * static_cast<std::size_t>(r.y2 - r.y1);
    clears.push_back(std::move(record));
    submitIfFull();
}

}  // namespace platform::raster

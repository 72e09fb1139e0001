// The engine: records draws (vertex stage, assembly, clipping and setup at
// once) and clears, bins them into screen tiles, and runs the tiles on the
// thread pool when flushed. Each tile runs its commands in recording order,
// so the pixels never depend on how many threads there are.
#include "platform/raster/internal/pipeline.h"
#include "platform/raster/internal/thread_pool.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <thread>

namespace platform::raster {

using namespace detail;

namespace {

constexpr std::uint32_t clearItem = std::numeric_limits<std::uint32_t>::max();
// Just above what the device's caps admit (0xFFFFF); keeps a bad count from
// asking for gigabytes before the stream checks can refuse it.
constexpr int maxPrimitives = 1 << 20;

struct TileItem {
    std::uint32_t record;    // draw index, or clear index when triangle is clearItem
    std::uint32_t triangle;
};

int engineThreads(const EngineOptions& options)
{
    if (options.referenceMode)
        return 1;
    if (options.threads > 0)
        return options.threads;
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

bool sameSampler(const SamplerBinding& a, const SamplerBinding& b)
{
    const SamplerState &x = a.state, &y = b.state;
    return a.texture == b.texture && x.addressU == y.addressU && x.addressV == y.addressV &&
           x.magFilter == y.magFilter && x.minFilter == y.minFilter && x.mipFilter == y.mipFilter &&
           x.borderColor == y.borderColor && x.maxMipLevel == y.maxMipLevel && x.mipLodBias == y.mipLodBias;
}

bool sameStage(const TextureStage& a, const TextureStage& b)
{
    return a.colorOp == b.colorOp && a.colorArg1 == b.colorArg1 && a.colorArg2 == b.colorArg2 &&
           a.alphaOp == b.alphaOp && a.alphaArg1 == b.alphaArg1 && a.alphaArg2 == b.alphaArg2 &&
           a.texCoordIndex == b.texCoordIndex;
}

// Everything but the pixel uniforms, which each draw keeps apart: the
// program's ray steps change nothing else from one draw to the next.
bool sameExceptUniforms(const PixelState& a, const PixelState& b)
{
    const Viewport &u = a.viewport, &v = b.viewport;
    if (a.colorTarget != b.colorTarget || a.depthTarget != b.depthTarget || u.x != v.x || u.y != v.y ||
        u.width != v.width || u.height != v.height || u.minZ != v.minZ || u.maxZ != v.maxZ ||
        a.cullMode != b.cullMode || a.shadeMode != b.shadeMode || a.zEnable != b.zEnable ||
        a.zWriteEnable != b.zWriteEnable || a.zFunc != b.zFunc || a.alphaTestEnable != b.alphaTestEnable ||
        a.alphaFunc != b.alphaFunc || a.alphaRef != b.alphaRef || a.alphaBlendEnable != b.alphaBlendEnable ||
        a.srcBlend != b.srcBlend || a.destBlend != b.destBlend || a.blendOp != b.blendOp ||
        a.blendFactor != b.blendFactor || a.colorWriteEnable != b.colorWriteEnable ||
        a.textureFactor != b.textureFactor || a.pixelProgram != b.pixelProgram)
        return false;
    for (std::size_t s = 0; s < a.stages.size(); ++s)
        if (!sameStage(a.stages[s], b.stages[s]))
            return false;
    for (std::size_t s = 0; s < a.samplers.size(); ++s)
        if (!sameSampler(a.samplers[s], b.samplers[s]))
            return false;
    return true;
}

bool discards(const shader::Executable* program)
{
    if (!program)
        return false;
    for (const shader::Instruction& ins : program->program().code)
        if (ins.op == shader::Op::Kill)
            return true;
    return false;
}

long long viewportEnd(int start, int extent)
{
    return static_cast<long long>(start) + std::max(0, extent);
}

// Storage that holds the image its sizes describe: anything else is refused
// rather than written out of bounds.
bool wellFormed(const Image& image)
{
    const int bytes = bytesPerPixel(image.format);
    return bytes > 0 && image.width > 0 && image.height > 0 &&
           static_cast<long long>(image.pitch) >= static_cast<long long>(image.width) * bytes &&
           static_cast<long long>(image.bytes.size()) >=
               static_cast<long long>(image.pitch) * (image.height - 1) + static_cast<long long>(image.width) * bytes;
}

D3DRECT intersect(const D3DRECT& a, const D3DRECT& b)
{
    return D3DRECT{std::max(a.x1, b.x1), std::max(a.y1, b.y1), std::min(a.x2, b.x2), std::min(a.y2, b.y2)};
}

bool empty(const D3DRECT& r)
{
    return r.x1 >= r.x2 || r.y1 >= r.y2;
}

}  // namespace

struct Engine::Impl {
    EngineOptions options;
    ThreadPool pool;
    std::vector<std::unique_ptr<DrawRecord>> draws;
    std::vector<std::unique_ptr<ClearRecord>> clears;
    std::vector<std::vector<TileItem>> tiles;
    int tilesX = 0, tilesY = 0;
    // Images queued commands write and read: a draw that reads one written,
    // or writes one read, must wait for the queue to run.
    std::vector<const Image*> written, sampled;
    std::vector<TileScratch> scratch;

    // Reused by every draw.
    std::vector<int> corners, numbers;
    ProcessedVertices vertices;
    ClipPolygon clipped, clipScratch;

    explicit Impl(EngineOptions o) : options(o), pool(engineThreads(o)), scratch(static_cast<std::size_t>(pool.size())) {}

    void ensureGrid(int width, int height)
    {
        const int tx = (width + tileSize - 1) / tileSize, ty = (height + tileSize - 1) / tileSize;
        if (tx <= tilesX && ty <= tilesY)
            return;
        const int nx = std::max(tx, tilesX), ny = std::max(ty, tilesY);
        std::vector<std::vector<TileItem>> grown(static_cast<std::size_t>(nx) * ny);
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
    void bin(const Triangle& tri, TileItem item)
    {
        for (int ty = tri.minY / tileSize; ty <= tri.maxY / tileSize; ++ty)
            for (int tx = tri.minX / tileSize; tx <= tri.maxX / tileSize; ++tx) {
                const int x0 = std::max(tri.minX, tx * tileSize), x1 = std::min(tri.maxX, tx * tileSize + tileSize - 1);
                const int y0 = std::max(tri.minY, ty * tileSize), y1 = std::min(tri.maxY, ty * tileSize + tileSize - 1);
                if (options.referenceMode || !missesRectangle(tri, x0, y0, x1, y1))
                    tiles[static_cast<std::size_t>(ty) * tilesX + tx].push_back(item);
            }
    }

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

    void runTile(int tile, TileScratch& s)
    {
        const int x0 = (tile % tilesX) * tileSize, y0 = (tile / tilesX) * tileSize;
        const int x1 = x0 + tileSize, y1 = y0 + tileSize;
        const DrawRecord* current = nullptr;
        for (const TileItem& item : tiles[static_cast<std::size_t>(tile)]) {
            if (item.triangle == clearItem) {
                runClear(*clears[item.record], x0, y0, x1, y1);
                continue;
            }
            const DrawRecord& draw = *draws[item.record];
            if (&draw != current) {
                s.reserveFor(draw);
                current = &draw;
            }
            rasterizeTriangle(draw, draw.triangles[item.triangle], x0, y0, x1, y1, s);
        }
    }

    void flush()
    {
        if (!queued())
            return;
        std::vector<int> busy;
        for (std::size_t t = 0; t < tiles.size(); ++t)
            if (!tiles[t].empty())
                busy.push_back(static_cast<int>(t));
        pool.run(static_cast<int>(busy.size()), [&](int item, int thread) {
            runTile(busy[static_cast<std::size_t>(item)], scratch[static_cast<std::size_t>(thread)]);
        });
        for (std::vector<TileItem>& list : tiles)
            list.clear();
        draws.clear();
        clears.clear();
        written.clear();
        sampled.clear();
    }

    DrawStatus draw(const VertexState& vs, const PixelState& ps, const DrawCall& call);

    std::string lastError;
    DrawStatus reject(std::string why)
    {
        lastError = std::move(why);
        return DrawStatus::InvalidCall;
    }
};

DrawStatus Engine::Impl::draw(const VertexState& vs, const PixelState& ps, const DrawCall& call)
{
    std::string error;
    lastError.clear();
    if (!ps.colorTarget || !findPixelLayout(ps.colorTarget->format) || !wellFormed(*ps.colorTarget))
        return reject("no colour target, or one in a format the engine cannot draw to");
    if (ps.depthTarget && !wellFormed(*ps.depthTarget))
        return reject("the depth target's storage does not match its size");
    if (call.primitiveCount < 0 || call.primitiveCount > maxPrimitives)
        return reject("primitive count " + std::to_string(call.primitiveCount) + " out of range");
    if (!assembleTriangles(call, corners, &error))
        return reject(error);
    if (corners.empty())
        return DrawStatus::Ok;

    // Only the vertices the triangles use are processed, so a few indices far
    // apart cost no more than a few vertices.
    numbers.assign(corners.begin(), corners.end());
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    const bool contiguous =
        static_cast<long long>(numbers.back()) - numbers.front() + 1 == static_cast<long long>(numbers.size());
    for (int& corner : corners)
        corner = contiguous ? corner - numbers.front()
                            : static_cast<int>(std::lower_bound(numbers.begin(), numbers.end(), corner) - numbers.begin());
    const VaryingLayout layout = varyingLayoutFor(ps);
    if (!processVertices(vs, layout, numbers, vertices, &error))
        return reject(error);

    // Reading what queued work writes, or writing what it reads, waits for it.
    bool mustFlush = contains(sampled, ps.colorTarget.get()) || contains(sampled, ps.depthTarget.get());
    for (const SamplerBinding& binding : ps.samplers)
        if (binding.texture)
            for (const ImagePtr& level : binding.texture->levels)
                mustFlush = mustFlush || contains(written, level.get());
    if (mustFlush)
        flush();

    auto record = std::make_unique<DrawRecord>();
    if (!draws.empty() && sameExceptUniforms(*draws.back()->state, ps))
        record->state = draws.back()->state;
    else
        record->state = std::make_shared<const PixelState>(ps);
    record->layout = layout;
    record->reference = options.referenceMode;
    if (const shader::Executable* program = ps.pixelProgram.get()) {
        const shader::Program& ir = program->program();
        record->uniforms.assign(static_cast<std::size_t>(ir.uniformRegisterCount) * 4, 0.0f);
        std::copy_n(ps.pixelUniforms.begin(), std::min(record->uniforms.size(), ps.pixelUniforms.size()),
                    record->uniforms.begin());
        for (std::size_t b = 0; b < ir.inputs.size(); ++b) {
            const shader::InputBinding& in = ir.inputs[b];
            if (in.reg < 0 || in.reg >= ir.inputRegisterCount)
                continue;
            for (std::size_t k = 0; k < layout.varyings.size(); ++k)
                if (layout.varyings[k].semantic == in.semantic)
                    record->programInputs.push_back({static_cast<int>(k), in.reg});
        }
        for (std::size_t o = 0; o < ir.outputs.size(); ++o)
            if (ir.outputs[o].semantic == shader::Semantic{"COLOR", 0}) {
                record->colorRow = program->outputRow(o);
                record->colorComponents = std::min<int>(4, static_cast<int>(ir.outputs[o].values.size()));
            }
    }

    // The viewport is the scissor, within the targets.
    const Image& target = *ps.colorTarget;
    const bool depthUsed = ps.depthTarget && ps.zEnable && depthLayoutOf(ps.depthTarget->format).bytes != 0;
    Scissor scissor;
    scissor.minX = std::max(0, ps.viewport.x);
    scissor.minY = std::max(0, ps.viewport.y);
    scissor.maxX = static_cast<int>(std::min<long long>(target.width, viewportEnd(ps.viewport.x, ps.viewport.width)) - 1);
    scissor.maxY = static_cast<int>(std::min<long long>(target.height, viewportEnd(ps.viewport.y, ps.viewport.height)) - 1);
    if (depthUsed) {
        scissor.maxX = std::min(scissor.maxX, ps.depthTarget->width - 1);
        scissor.maxY = std::min(scissor.maxY, ps.depthTarget->height - 1);
    }
    if (scissor.minX > scissor.maxX || scissor.minY > scissor.maxY)
        return DrawStatus::Ok;
    record->depthTest = depthUsed;
    record->earlyDepth = !options.referenceMode && depthUsed && !ps.alphaTestEnable && !discards(ps.pixelProgram.get());

    const ScreenMapping mapping = screenMappingFor(ps.viewport, vertices.screenSpace);
    auto toScreen = [&](const float* v) {
        const double q = 1.0 / v[3];
        return ScreenVertex{mapping.scaleX * (v[0] * q) + mapping.offsetX, mapping.scaleY * (v[1] * q) + mapping.offsetY,
                            mapping.scaleZ * (v[2] * q) + mapping.offsetZ, q, v + 4};
    };
    auto addTriangle = [&](const float* a, const float* b, const float* c) {
        Triangle t;
        if (setupTriangle(toScreen(a), toScreen(b), toScreen(c), ps.cullMode, layout, scissor, t, record->planes))
            record->triangles.push_back(t);
    };
    for (std::size_t i = 0; i < corners.size(); i += 3) {
        const float* a = vertices.vertex(corners[i]);
        const float* b = vertices.vertex(corners[i + 1]);
        const float* c = vertices.vertex(corners[i + 2]);
        switch (clipTriangle(a, b, c, vertices.stride, mapping, clipped, clipScratch)) {
        case ClipResult::Inside: addTriangle(a, b, c); break;
        case ClipResult::Outside: break;
        case ClipResult::Clipped:
            for (int k = 1; k + 1 < clipped.count; ++k)
                addTriangle(clipped.vertex(0), clipped.vertex(k), clipped.vertex(k + 1));
            break;
        }
    }
    if (record->triangles.empty())
        return DrawStatus::Ok;

    ensureGrid(scissor.maxX + 1, scissor.maxY + 1);
    const auto index = static_cast<std::uint32_t>(draws.size());
    for (std::size_t t = 0; t < record->triangles.size(); ++t) {
        bin(record->triangles[t], TileItem{index, static_cast<std::uint32_t>(t)});
    }
    note(written, ps.colorTarget.get());
    if (depthUsed)
        note(written, ps.depthTarget.get());
    for (const SamplerBinding& binding : ps.samplers)
        if (binding.texture)
            for (const ImagePtr& level : binding.texture->levels)
                note(sampled, level.get());
    draws.push_back(std::move(record));
    return DrawStatus::Ok;
}

Engine::Engine(EngineOptions options) : impl_(std::make_unique<Impl>(options)) {}

// Queued work still runs: the images it draws into may outlive the engine.
Engine::~Engine()
{
    impl_->flush();
}

DrawStatus Engine::draw(const VertexState& vertices, const PixelState& pixels, const DrawCall& call)
{
    return impl_->draw(vertices, pixels, call);
}

void Engine::clear(const ClearCall& call, const ImagePtr& colorTarget, const ImagePtr& depthTarget,
                   const Viewport& viewport)
{
    auto record = std::make_unique<ClearRecord>();
    record->target = call.target && colorTarget && findPixelLayout(colorTarget->format) && wellFormed(*colorTarget);
    const bool depthOk = depthTarget && depthLayoutOf(depthTarget->format).bytes && wellFormed(*depthTarget);
    record->zbuffer = call.zbuffer && depthOk;
    record->stencil = call.stencil && depthOk;
    if (!record->target && !record->zbuffer && !record->stencil)
        return;
    record->color = call.color;
    record->z = call.z;
    record->stencilValue = call.stencilValue;
    const D3DRECT view{viewport.x, viewport.y,
                       static_cast<LONG>(std::min<long long>(viewportEnd(viewport.x, viewport.width), 1 << 30)),
                       static_cast<LONG>(std::min<long long>(viewportEnd(viewport.y, viewport.height), 1 << 30))};
    auto rectsFor = [&](const Image& image, std::vector<D3DRECT>& out) {
        const D3DRECT bounds = intersect(view, D3DRECT{0, 0, image.width, image.height});
        if (call.rects.empty()) {
            if (!empty(bounds))
                out.push_back(bounds);
            return;
        }
        for (const D3DRECT& r : call.rects) {
            const D3DRECT clipped = intersect(bounds, r);
            if (!empty(clipped))
                out.push_back(clipped);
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
    if (Impl::contains(impl_->sampled, colorTarget.get()) || Impl::contains(impl_->sampled, depthTarget.get()))
        impl_->flush();

    const auto index = static_cast<std::uint32_t>(impl_->clears.size());
    bool any = false;
    for (const std::vector<D3DRECT>* rects : {&record->colorRects, &record->depthRects}) {
        for (const D3DRECT& r : *rects) {
            impl_->ensureGrid(r.x2, r.y2);
            any = true;
        }
    }
    if (!any)
        return;
    // One item per tile the rectangles touch, however many of them do.
    std::vector<char> touched(impl_->tiles.size(), 0);
    for (const std::vector<D3DRECT>* rects : {&record->colorRects, &record->depthRects})
        for (const D3DRECT& r : *rects)
            for (int ty = r.y1 / tileSize; ty <= (r.y2 - 1) / tileSize; ++ty)
                for (int tx = r.x1 / tileSize; tx <= (r.x2 - 1) / tileSize; ++tx)
                    touched[static_cast<std::size_t>(ty) * impl_->tilesX + tx] = 1;
    for (std::size_t t = 0; t < touched.size(); ++t)
        if (touched[t])
            impl_->tiles[t].push_back(TileItem{index, clearItem});
    if (record->target)
        Impl::note(impl_->written, colorTarget.get());
    if (record->zbuffer || record->stencil)
        Impl::note(impl_->written, depthTarget.get());
    impl_->clears.push_back(std::move(record));
}

void Engine::flush()
{
    impl_->flush();
}

const std::string& Engine::lastError() const
{
    return impl_->lastError;
}

int Engine::threadCount() const
{
    return impl_->pool.size();
}

}  // namespace platform::raster

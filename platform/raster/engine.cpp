// The engine's surface: records draws and clears into its queue and runs the
// queue on the thread pool when flushed (see internal/engine_queue.h for the
// stages behind it).
#include "platform/raster/internal/engine_queue.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace platform::raster {

using namespace detail;

namespace {

EngineOptions withEnvironment(EngineOptions options) {
    if (const char* jit = std::getenv("COVERMAP_JIT"); jit && std::string_view(jit) == "0") options.jit = false;
    if (options.referenceMode) options.jit = false;
    return options;
}

int engineThreads(const EngineOptions& options) {
    if (options.referenceMode) return 1;
    if (options.threads > 0) return options.threads;
    return usableCpuCount();
}

}  // namespace

namespace detail {

long long viewportEnd(int start, int extent) { return static_cast<long long>(start) + std::max(0, extent); }

// Storage that holds the image its sizes describe: anything else is refused
// rather than written out of bounds.
bool wellFormed(const Image& image) {
    const int bytes = bytesPerPixel(image.format);
    return bytes > 0 && image.width > 0 && image.height > 0 &&
           static_cast<long long>(image.pitch) >= static_cast<long long>(image.width) * bytes &&
           static_cast<long long>(image.bytes.size()) >=
               static_cast<long long>(image.pitch) * (image.height - 1) + static_cast<long long>(image.width) * bytes;
}

}  // namespace detail

Engine::Impl::Impl(EngineOptions o)
    : options(withEnvironment(o)), pool(engineThreads(o)), scratch(static_cast<std::size_t>(pool.size())) {}

// The workers leave the executor before the pool ends them.
Engine::Impl::~Impl() {
    try {
        finishRunning();
    } catch (...) {
    }
    stopExecutor();
}

Engine::Engine(EngineOptions options) : impl_(std::make_unique<Impl>(options)) {}

// Queued work still runs: the images it draws into may outlive the engine.
// A failure of its own can reach no caller here.
Engine::~Engine() {
    try {
        impl_->flush();
    } catch (...) {
    }
}

DrawStatus Engine::draw(const VertexState& vertices, const PixelState& pixels, const DrawCall& call) {
    return impl_->draw(vertices, pixels, call);
}

void Engine::clear(const ClearCall& call, const ImagePtr& colorTarget, const ImagePtr& depthTarget,
                   const Viewport& viewport) {
    impl_->clear(call, colorTarget, depthTarget, viewport);
}

void Engine::flush() { impl_->flush(); }

const std::string& Engine::lastError() const { return impl_->lastError; }

EngineCounters Engine::counters() const {
    // The workers' counts are theirs until their batch has run.
    impl_->finishRunning();
    EngineCounters total;
    for (const TileScratch& s : impl_->scratch) {
        total.coveredPixels += s.coveredPixels;
        total.shadedBatches += s.shadedBatches;
        total.routinePixels += s.routinePixels;
    }
    total.routineDraws = impl_->routineDraws;
    return total;
}

int Engine::threadCount() const { return impl_->pool.size(); }

}  // namespace platform::raster

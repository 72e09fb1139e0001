// Draw recording: validates a draw, runs its vertex stage, clipping and
// triangle setup at once (the caller's vertex data need not outlive the call),
// and queues the set-up triangles in the tiles they touch.
#include "platform/raster/internal/engine_queue.h"
#include "platform/raster/jit/pixel_routines.h"

#include <algorithm>
#include <cmath>

namespace platform::raster {

using namespace detail;

namespace {

// Just above what the device's caps admit (0xFFFFF); keeps a bad count from
// asking for gigabytes before the stream checks can refuse it.
constexpr int maxPrimitives = 1 << 20;

bool sameSampler(const SamplerBinding& a, const SamplerBinding& b) {
    const SamplerState &x = a.state, &y = b.state;
    return a.texture == b.texture && x.addressU == y.addressU && x.addressV == y.addressV && x.addressW == y.addressW &&
           x.magFilter == y.magFilter && x.minFilter == y.minFilter && x.mipFilter == y.mipFilter &&
           x.borderColor == y.borderColor && x.maxMipLevel == y.maxMipLevel && x.mipLodBias == y.mipLodBias;
}

bool sameStage(const TextureStage& a, const TextureStage& b) {
    return a.colorOp == b.colorOp && a.colorArg1 == b.colorArg1 && a.colorArg2 == b.colorArg2 &&
           a.alphaOp == b.alphaOp && a.alphaArg1 == b.alphaArg1 && a.alphaArg2 == b.alphaArg2 &&
           a.texCoordIndex == b.texCoordIndex;
}

bool sameFog(const PixelFog& a, const PixelFog& b) {
    return a.enable == b.enable && a.tableMode == b.tableMode && a.useW == b.useW && a.start == b.start &&
           a.end == b.end && a.density == b.density && a.color == b.color;
}

bool sameFace(const StencilFace& a, const StencilFace& b) {
    return a.func == b.func && a.fail == b.fail && a.zFail == b.zFail && a.pass == b.pass;
}

bool sameStencilScissorAndBias(const PixelState& a, const PixelState& b) {
    const D3DRECT &r = a.scissorRect, &t = b.scissorRect;
    return a.stencilEnable == b.stencilEnable && a.twoSidedStencil == b.twoSidedStencil &&
           sameFace(a.stencil, b.stencil) && sameFace(a.stencilCcw, b.stencilCcw) && a.stencilRef == b.stencilRef &&
           a.stencilMask == b.stencilMask && a.stencilWriteMask == b.stencilWriteMask && a.depthBias == b.depthBias &&
           a.slopeScaleDepthBias == b.slopeScaleDepthBias && a.scissorEnable == b.scissorEnable && r.x1 == t.x1 &&
           r.y1 == t.y1 && r.x2 == t.x2 && r.y2 == t.y2;
}

// Everything but the pixel uniforms, which each draw keeps apart: the
// program's ray steps change nothing else from one draw to the next.
bool sameExceptUniforms(const PixelState& a, const PixelState& b) {
    const Viewport &u = a.viewport, &v = b.viewport;
    if (a.colorTarget != b.colorTarget || a.depthTarget != b.depthTarget || u.x != v.x || u.y != v.y ||
        u.width != v.width || u.height != v.height || u.minZ != v.minZ || u.maxZ != v.maxZ ||
        a.cullMode != b.cullMode || a.shadeMode != b.shadeMode || a.zEnable != b.zEnable ||
        a.zWriteEnable != b.zWriteEnable || a.zFunc != b.zFunc || a.alphaTestEnable != b.alphaTestEnable ||
        a.alphaFunc != b.alphaFunc || a.alphaRef != b.alphaRef || a.alphaBlendEnable != b.alphaBlendEnable ||
        a.srcBlend != b.srcBlend || a.destBlend != b.destBlend || a.blendOp != b.blendOp ||
        a.blendFactor != b.blendFactor || a.colorWriteEnable != b.colorWriteEnable ||
        a.textureFactor != b.textureFactor || a.pixelProgram != b.pixelProgram || !sameStencilScissorAndBias(a, b) ||
        a.specularEnable != b.specularEnable || !sameFog(a.fog, b.fog) || a.fillMode != b.fillMode ||
        a.lastPixel != b.lastPixel || a.points.sprite != b.points.sprite)
        return false;
    for (std::size_t s = 0; s < a.stages.size(); ++s)
        if (!sameStage(a.stages[s], b.stages[s])) return false;
    for (std::size_t s = 0; s < a.samplers.size(); ++s)
        if (!sameSampler(a.samplers[s], b.samplers[s])) return false;
    return true;
}

bool hasPointSize(const std::vector<VertexElement>& elements) {
    for (const VertexElement& e : elements)
        if (e.usage == D3DDECLUSAGE_PSIZE && e.usageIndex == 0) return true;
    return false;
}

bool writesPointSize(const shader::Executable& program) {
    for (const shader::OutputBinding& output : program.program().outputs)
        if (output.semantic == shader::Semantic{"PSIZE", 0} && !output.values.empty()) return true;
    return false;
}

std::size_t boundsPixels(const Triangle& t) {
    return static_cast<std::size_t>(std::max(0, t.maxX - t.minX + 1)) *
           static_cast<std::size_t>(std::max(0, t.maxY - t.minY + 1));
}

bool discards(const shader::Executable* program) {
    if (!program) return false;
    for (const shader::Instruction& ins : program->program().code)
        if (ins.op == shader::Op::Kill) return true;
    return false;
}

}  // namespace

namespace detail {

void numberVertices(std::vector<int>& corners, std::vector<int>& numbers, std::vector<int>& slots) {
    const auto [low, high] = std::minmax_element(corners.begin(), corners.end());
    const int first = *low;
    const auto span = static_cast<std::size_t>(static_cast<long long>(*high) - first + 1);
    // A mark per number in the range when the range is not much wider than
    // the corners (a mesh's indices): linear, where sorting costs a log factor.
    if (span <= 4 * corners.size() + 4096) {
        slots.assign(span, -1);
        for (const int corner : corners) slots[static_cast<std::size_t>(corner - first)] = 0;
        numbers.clear();
        for (std::size_t i = 0; i < span; ++i)
            if (slots[i] == 0) {
                slots[i] = static_cast<int>(numbers.size());
                numbers.push_back(first + static_cast<int>(i));
            }
        for (int& corner : corners) corner = slots[static_cast<std::size_t>(corner - first)];
        return;
    }
    numbers.assign(corners.begin(), corners.end());
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    for (int& corner : corners)
        corner = static_cast<int>(std::lower_bound(numbers.begin(), numbers.end(), corner) - numbers.begin());
}

}  // namespace detail

DrawStatus Engine::Impl::draw(const VertexState& vs, const PixelState& given, const DrawCall& call) {
    std::string error;
    lastError.clear();
    PixelState snapshot;
    const bool ownTarget = samplesOwnTarget(given);
    if (ownTarget) {
        flush();
        snapshot = withTargetSnapshots(given);
    }
    const PixelState& ps = ownTarget ? snapshot : given;
    if (!ps.colorTarget || !findPixelLayout(ps.colorTarget->format) || !wellFormed(*ps.colorTarget))
        return reject("no colour target, or one in a format the engine cannot draw to");
    if (ps.depthTarget && !wellFormed(*ps.depthTarget))
        return reject("the depth target's storage does not match its size");
    if (!std::isfinite(ps.depthBias) || !std::isfinite(ps.slopeScaleDepthBias))
        return reject("the depth bias is not a finite number");
    if (call.primitiveCount < 0 || call.primitiveCount > maxPrimitives)
        return reject("primitive count " + std::to_string(call.primitiveCount) + " out of range");
    if (!assemblePrimitives(call, corners, &error)) return reject(error);
    if (corners.empty()) return DrawStatus::Ok;

    // Only the vertices the triangles use are processed, so a few indices far
    // apart cost no more than a few vertices.
    numberVertices(corners, numbers, vertexSlots);
    const VaryingLayout layout = varyingLayoutFor(ps, &vs);
    // Points and lines, and triangles not filled, take their own setup.
    const int cornersPer = cornersPerPrimitive(call.primitiveType);
    const bool points = cornersPer == 1 || (cornersPer == 3 && ps.fillMode == D3DFILL_POINT);
    const bool lines = cornersPer == 2 || (cornersPer == 3 && ps.fillMode == D3DFILL_WIREFRAME);
    // Points read their vertices' sizes after the pixel stage's varyings.
    VaryingLayout vertexLayout = layout;
    int sizeOffset = -1;
    if (points && (vs.vertexProgram ? writesPointSize(*vs.vertexProgram) : hasPointSize(vs.elements)))
        sizeOffset = vertexLayout.offsets[static_cast<std::size_t>(vertexLayout.add({"PSIZE", 0}, 1, true))];
    // While a batch runs the workers are its own: the vertices take one
    // thread. Only a draw the vertex stage would split (from 2048 vertices)
    // asks for them.
    const bool vertexThreads = numbers.size() >= 2048 && poolFree();
    if (!processVertices(vs, vertexLayout, numbers, vertices, &error, vertexThreads ? &pool : nullptr))
        return reject(error);

    // Reading what queued work writes, or writing what it reads, sends the
    // queue to run first, and this draw's batch waits for every batch out;
    // so it does for a batch out it conflicts with.
    bool mustFlush = contains(sampled, ps.colorTarget.get()) || contains(sampled, ps.depthTarget.get());
    bool mustWait = batchesHold(ps.colorTarget.get(), false) || batchesHold(ps.depthTarget.get(), false);
    for (const SamplerBinding& binding : ps.samplers)
        if (binding.texture)
            for (const ImagePtr& level : binding.texture->levels) {
                mustFlush = mustFlush || contains(written, level.get());
                mustWait = mustWait || batchesHold(level.get(), true);
            }
    if (mustFlush) submit();
    if (mustFlush || mustWait) queueAfterBatches = true;

    auto record = std::make_unique<DrawRecord>();
    if (!draws.empty() && sameExceptUniforms(*draws.back()->state, ps))
        record->state = draws.back()->state;
    else
        record->state = std::make_shared<const PixelState>(ps);
    record->layout = points ? pointLayoutFor(layout, ps.points.sprite) : layout;
    record->reference = options.referenceMode;
    if (const shader::Executable* program = ps.pixelProgram.get()) {
        const shader::Program& ir = program->program();
        record->uniforms.assign(static_cast<std::size_t>(ir.uniformRegisterCount) * 4, 0.0f);
        std::copy_n(ps.pixelUniforms.begin(), std::min(record->uniforms.size(), ps.pixelUniforms.size()),
                    record->uniforms.begin());
        for (std::size_t b = 0; b < ir.inputs.size(); ++b) {
            const shader::InputBinding& in = ir.inputs[b];
            if (in.reg < 0 || in.reg >= ir.inputRegisterCount) continue;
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

    // The viewport is the scissor, within the targets (and the scissor
    // rectangle when its test is on).
    const Image& target = *ps.colorTarget;
    const DepthLayout depthLayout = ps.depthTarget ? depthLayoutOf(ps.depthTarget->format) : DepthLayout{};
    const bool stencilUsed = ps.stencilEnable && depthLayout.stencilBits > 0;
    const bool depthUsed = depthLayout.bytes != 0 && (ps.zEnable || stencilUsed);
    Scissor scissor;
    scissor.minX = std::max(0, ps.viewport.x);
    scissor.minY = std::max(0, ps.viewport.y);
    scissor.maxX =
        static_cast<int>(std::min<long long>(target.width, viewportEnd(ps.viewport.x, ps.viewport.width)) - 1);
    scissor.maxY =
        static_cast<int>(std::min<long long>(target.height, viewportEnd(ps.viewport.y, ps.viewport.height)) - 1);
    if (depthUsed) {
        scissor.maxX = std::min(scissor.maxX, ps.depthTarget->width - 1);
        scissor.maxY = std::min(scissor.maxY, ps.depthTarget->height - 1);
    }
    if (ps.scissorEnable) {
        const D3DRECT& r = ps.scissorRect;
        scissor.minX = std::max<int>(scissor.minX, r.x1);
        scissor.minY = std::max<int>(scissor.minY, r.y1);
        scissor.maxX = static_cast<int>(std::min<long long>(scissor.maxX, static_cast<long long>(r.x2) - 1));
        scissor.maxY = static_cast<int>(std::min<long long>(scissor.maxY, static_cast<long long>(r.y2) - 1));
    }
    if (scissor.minX > scissor.maxX || scissor.minY > scissor.maxY) return DrawStatus::Ok;
    record->depthTest = depthUsed;
    record->stencilTest = depthUsed && stencilUsed;
    record->earlyDepth = !options.referenceMode && depthUsed && !ps.alphaTestEnable && !discards(ps.pixelProgram.get());
    if (options.jit && !lines && (record->routine = jit::routineFor(*record))) ++routineDraws;

    const ScreenMapping mapping = screenMappingFor(ps.viewport, vertices.screenSpace);
    auto toScreen = [&](const float* v) { return detail::toScreen(mapping, v); };
    // Clips and sets up triangles [first, last) of the draw into `out` and `planes`.
    auto setupRange = [&](std::size_t first, std::size_t last, std::vector<Triangle>& out, std::vector<Plane>& planes,
                          ClipPolygon& polygon, ClipPolygon& polygonScratch) {
        auto addTriangle = [&](const float* a, const float* b, const float* c) {
            Triangle t;
            if (setupTriangle(toScreen(a), toScreen(b), toScreen(c), ps.cullMode, layout, scissor, t, planes)) {
                addDepthBias(ps, t.z);
                out.push_back(t);
            }
        };
        for (std::size_t i = 3 * first; i < 3 * last; i += 3) {
            const float* a = vertices.vertex(corners[i]);
            const float* b = vertices.vertex(corners[i + 1]);
            const float* c = vertices.vertex(corners[i + 2]);
            switch (clipTriangle(a, b, c, vertices.stride, mapping, polygon, polygonScratch)) {
            case ClipResult::Inside: addTriangle(a, b, c); break;
            case ClipResult::Outside: break;
            case ClipResult::Clipped:
                for (int k = 1; k + 1 < polygon.count; ++k)
                    addTriangle(polygon.vertex(0), polygon.vertex(k), polygon.vertex(k + 1));
                break;
            }
        }
    };
    const std::size_t triangleCount = corners.size() / 3;
    // Large draws in parts on the threads, the parts the same on any thread
    // count and joined in order, so the triangles are those one pass makes.
    constexpr std::size_t setupPart = 1024;
    if (points || lines) {
        PrimitiveSource source;
        source.state = &ps;
        source.layout = &layout;
        source.vertices = &vertices;
        source.corners = corners;
        source.cornersPer = cornersPer;
        source.strip = call.primitiveType == D3DPT_LINESTRIP;
        source.mapping = mapping;
        source.scissor = scissor;
        if (lines) {
            setupLines(source, record->lines, record->planes);
        } else {
            pointSizes(vs, ps, vertices, numbers, sizeOffset, sizes);
            setupPoints(source, record->layout, sizes, record->triangles, record->planes);
        }
    } else if (pool.size() < 2 || triangleCount < 2 * setupPart || !poolFree()) {
        // Room for every triangle unclipped, had at once rather than by
        // doubling: only a clipped triangle that becomes several can outgrow it.
        record->triangles.reserve(triangleCount);
        record->planes.reserve(triangleCount * static_cast<std::size_t>(layout.floats));
        setupRange(0, triangleCount, record->triangles, record->planes, clipped, clipScratch);
    } else {
        const auto parts = static_cast<int>((triangleCount + setupPart - 1) / setupPart);
        if (setupParts.size() < static_cast<std::size_t>(parts)) setupParts.resize(static_cast<std::size_t>(parts));
        if (clipScratches.size() < 2 * static_cast<std::size_t>(pool.size()))
            clipScratches.resize(2 * static_cast<std::size_t>(pool.size()));
        for (ClipPolygon& polygon : clipScratches) reserveClipPolygon(polygon, vertices.stride);
        pool.run(parts, [&](int item, int thread) {
            SetupPart& part = setupParts[static_cast<std::size_t>(item)];
            part.triangles.clear();
            part.planes.clear();
            const std::size_t first = static_cast<std::size_t>(item) * setupPart;
            setupRange(first, std::min(triangleCount, first + setupPart), part.triangles, part.planes,
                       clipScratches[2 * static_cast<std::size_t>(thread)],
                       clipScratches[2 * static_cast<std::size_t>(thread) + 1]);
        });
        // The parts joined in order, each copied by a thread to where the
        // parts before it end.
        std::size_t triangleTotal = 0, planeTotal = 0;
        for (int item = 0; item < parts; ++item) {
            SetupPart& part = setupParts[static_cast<std::size_t>(item)];
            part.firstTriangle = triangleTotal;
            part.firstPlane = planeTotal;
            triangleTotal += part.triangles.size();
            planeTotal += part.planes.size();
        }
        record->triangles.resize(triangleTotal);
        record->planes.resize(planeTotal);
        pool.run(parts, [&](int item, int) {
            const SetupPart& part = setupParts[static_cast<std::size_t>(item)];
            std::copy(part.planes.begin(), part.planes.end(),
                      record->planes.begin() + static_cast<std::ptrdiff_t>(part.firstPlane));
            Triangle* out = record->triangles.data() + part.firstTriangle;
            const auto base = static_cast<std::uint32_t>(part.firstPlane);
            for (const Triangle& t : part.triangles) {
                *out = t;
                out->planeOffset += base;
                ++out;
            }
        });
    }
    if (record->triangles.empty() && record->lines.empty()) return DrawStatus::Ok;

    // What the queue needs for this draw is had before it changes, and the
    // workers' scratch is sized here, so that running out of memory fails this
    // draw alone and no flush allocates on a worker.
    ensureGrid(scissor.maxX + 1, scissor.maxY + 1);
    reserveOneMore(draws);
    reserveScratch(*record);
    // A note too many only costs a flush.
    note(written, ps.colorTarget.get());
    if (depthUsed) note(written, ps.depthTarget.get());
    for (const SamplerBinding& binding : ps.samplers)
        if (binding.texture)
            for (const ImagePtr& level : binding.texture->levels) note(sampled, level.get());
    const auto index = static_cast<std::uint32_t>(draws.size());
    try {
        binDraw(*record, index);
    } catch (...) {
        unbin(TileItem{index, 0});
        throw;
    }
    for (const Triangle& t : record->triangles) queuedPixels += boundsPixels(t);
    for (const Line& l : record->lines) queuedPixels += boundsPixels(l.shading);
    draws.push_back(std::move(record));
    submitIfFull();
    return DrawStatus::Ok;
}

void Engine::Impl::reserveScratch(const DrawRecord& draw) {
    ScratchSizes need = scratchSizes;
    need.varyings = std::max(need.varyings, draw.layout.floats);
    if (const shader::Executable* program = draw.state->pixelProgram.get()) {
        need.inputs = std::max(need.inputs, program->program().inputRegisterCount);
        need.outputs = std::max(need.outputs, program->outputRowCount());
        need.programScratch = std::max(need.programScratch, program->scratchFloats());
    }
    if (need.varyings == scratchSizes.varyings && need.inputs == scratchSizes.inputs &&
        need.outputs == scratchSizes.outputs && need.programScratch == scratchSizes.programScratch)
        return;
    // Scratch only grows, each part to the most any draw asked of it.
    finishRunning();
    for (TileScratch& s : scratch) s.reserveFor(draw);
    scratchSizes = need;
}

}  // namespace platform::raster

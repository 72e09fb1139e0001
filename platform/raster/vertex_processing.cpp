// The vertex stage: what the pixel stage will read (the varying layout), and
// every vertex of a draw fetched and transformed, by the vertex program in
// batches of lanes or by the fixed-function transform, lighting, fog factor
// and texture coordinates (fixed_function.h).
#include "platform/raster/internal/fixed_function.h"
#include "platform/raster/internal/pipeline.h"
#include "platform/raster/internal/thread_pool.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>

namespace platform::raster::detail {
namespace {

// Ties the semantic names of shader programs to the usages of vertex elements. A name missing from
// the table finds no element, and what reads it gets its default.
struct UsageName {
    const char* name;
    D3DDECLUSAGE usage;
};
constexpr UsageName usageNames[] = {
    {"POSITION", D3DDECLUSAGE_POSITION},
    {"BLENDWEIGHT", D3DDECLUSAGE_BLENDWEIGHT},
    {"BLENDINDICES", D3DDECLUSAGE_BLENDINDICES},
    {"NORMAL", D3DDECLUSAGE_NORMAL},
    {"PSIZE", D3DDECLUSAGE_PSIZE},
    {"TEXCOORD", D3DDECLUSAGE_TEXCOORD},
    {"TANGENT", D3DDECLUSAGE_TANGENT},
    {"BINORMAL", D3DDECLUSAGE_BINORMAL},
    {"POSITIONT", D3DDECLUSAGE_POSITIONT},
    {"COLOR", D3DDECLUSAGE_COLOR},
    {"FOG", D3DDECLUSAGE_FOG},
    {"DEPTH", D3DDECLUSAGE_DEPTH},
};

// The first match wins. The pointer goes into the caller's vector and holds only while that vector
// is unchanged.
const VertexElement* findElement(const std::vector<VertexElement>& elements, D3DDECLUSAGE usage, int index) {
    for (const VertexElement& e : elements)
        if (e.usage == usage && e.usageIndex == index) return &e;
    return nullptr;
}

const VertexElement* findElement(const std::vector<VertexElement>& elements, const shader::Semantic& semantic) {
    for (const UsageName& u : usageNames)
        if (semantic.name == u.name) {
            const VertexElement* e = findElement(elements, u.usage, semantic.index);
            // A program reading POSITION from pre-transformed vertices gets them as they are.
            if (!e && u.usage == D3DDECLUSAGE_POSITION)
                e = findElement(elements, D3DDECLUSAGE_POSITIONT, semantic.index);
            // The search ends at the first matching name, even when no element has the usage; null
            // then means that the layout does not supply it.
            return e;
        }
    return nullptr;
}

// What a varying reads when nothing provides it: the fixed-function stage's
// white diffuse and black specular, no fog (a factor of 1), (0, 0, 0, 1)
// otherwise.
void defaultValue(const shader::Semantic& semantic, float out[4]) {
    float value[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    if (semantic.name == "COLOR" && semantic.index == 0)
        value[0] = value[1] = value[2] = 1.0f;
    else if (semantic.name == "COLOR")
        value[3] = 0.0f;
    else if (semantic.name == "FOG")
        value[0] = 1.0f;
    std::memcpy(out, value, sizeof value);
}

// The bytes of element `e` of vertex `v` are inside its stream.
bool elementFits(const VertexState& state, const VertexElement& e, long long v, std::string* error) {
    // Size 0 is refused here, while streamsHold passes over such elements. So an unreadable type
    // fails a draw only when this is called for an element the draw reads.
    const int size = elementSize(e.type);
    if (size == 0) {
        if (error) *error = "vertex element type " + std::to_string(static_cast<int>(e.type)) + " is not supported";
        return false;
    }
    if (e.stream < 0 || e.stream >= maxStreams || e.offset < 0) {
        if (error)
            *error = "vertex element in stream " + std::to_string(e.stream) + " at offset " + std::to_string(e.offset) +
                     " is invalid";
        return false;
    }
    const StreamSource& s = state.streams[static_cast<std::size_t>(e.stream)];
    // Computed in 64 bits so that a large vertex number does not wrap. With stride 24, offset 16
    // and size 8, vertex 2 ends at 48 + 16 + 8 = 72, which the stream's size must reach. A stride
    // of 0 is allowed and has every vertex read the same bytes.
    const long long end = v * std::max(0, s.stride) + e.offset + size;
    if (!s.data || s.stride < 0 || v < 0 || end > static_cast<long long>(s.size)) {
        if (error) *error = "vertex " + std::to_string(v) + " lies outside stream " + std::to_string(e.stream);
        return false;
    }
    return true;
}

// Plain address arithmetic with no checks: elementFits must have accepted the element for a range
// that holds v, or the casts and the sum mean nothing.
const std::byte* elementData(const VertexState& state, const VertexElement& e, int v) {
    const StreamSource& s = state.streams[static_cast<std::size_t>(e.stream)];
    return s.data + static_cast<std::size_t>(v) * static_cast<std::size_t>(s.stride) +
           static_cast<std::size_t>(e.offset);
}

// Every element of the vertices first..last lies inside its stream; elements
// of types the engine cannot read only matter when something reads them.
bool streamsHold(const VertexState& state, long long first, long long last, std::string* error) {
    for (const VertexElement& e : state.elements) {
        if (elementSize(e.type) == 0) continue;
        // The two ends are enough because the stride is not negative, so an element's end never
        // falls as the vertex number rises. This needs first to be the lowest number and last the
        // highest.
        for (long long v : {first, last})
            if (!elementFits(state, e, v, error)) return false;
    }
    return true;
}

// Sums in double, so that chained products lose little to rounding. With row vectors the transform
// in a applies before the one in b.
void multiply(const D3DMATRIX& a, const D3DMATRIX& b, double out[4][4]) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k) sum += static_cast<double>(a.m[r][k]) * b.m[k][c];
            out[r][c] = sum;
        }
}

// A varying's source in the vertex stage's results.
struct VaryingSource {
    const VertexElement* element = nullptr;  // fixed function
    int outputRow = -1;                      // vertex program
    int components = 0;                      // components the source provides
    // Read when there is no element, and for the components of a varying beyond those that a
    // program's output provides.
    float fallback[4];
};

// The inverse transpose of m's upper 3 x 3, which carries normals as m
// carries positions; zero for a singular matrix.
void normalMatrix(const double m[4][4], double out[3][3]) {
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    // Also catches a determinant that has overflowed or become NaN. Zero normals then reach the
    // later steps in place of infinities.
    if (det == 0.0 || !std::isfinite(det)) {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) out[r][c] = 0.0;
        return;
    }
    // The cofactor matrix over the determinant is the inverse transposed.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            // Taking the indices cyclically builds the cofactor's sign in. For r = 0, c = 1 this
            // gives m12 * m20 - m10 * m22, already the negated minor.
            const int r1 = (r + 1) % 3, r2 = (r + 2) % 3, c1 = (c + 1) % 3, c2 = (c + 2) % 3;
            out[r][c] = (m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1]) / det;
        }
}

// Varyings the fixed-function stage computes rather than reads: the lit
// colours, the fog factor and processed stage coordinates.
enum class Computed { None, Diffuse, Specular, Fog, StageCoords };

// A vertex program's input register and the element that feeds it.
struct ProgramInput {
    // Null when the layout has no element for the semantic; the register then reads (0, 0, 0, 1)
    // in all lanes.
    const VertexElement* element;
    int reg;
};

// The working storage of one thread's part of a draw. Sized by the thread
// that records the draw before any part runs (reserveScratch), so that a
// frame's draws allocate nothing here once the largest has been seen, and
// never on a worker.
struct VertexScratch {
    // The first three vectors run parallel to the layout's varyings, one entry for each. They hold
    // leftovers from the last draw until the processing routine assigns them anew.
    std::vector<VaryingSource> sources;
    std::vector<Computed> computed;
    // The texture stage for a StageCoords entry, -1 for the others.
    std::vector<int> computedStage;
    std::vector<ProgramInput> inputs;
    // Inputs and outputs are stored as rows of one component across all lanes; uniforms are four
    // floats a register, shared by the lanes.
    std::vector<float> inputRows, uniforms, outputs, scratch;
};

// The sizes here must cover what processFixedFunction and processProgram assign later. If one of
// those grows, this has to follow, or the vector allocates on a worker after all.
void reserveScratch(VertexScratch& kept, const VertexState& state, const VaryingLayout& layout) {
    const std::size_t varyings = layout.varyings.size();
    kept.sources.reserve(varyings);
    kept.computed.reserve(varyings);
    kept.computedStage.reserve(varyings);
    if (!state.vertexProgram) return;
    const shader::Executable& program = *state.vertexProgram;
    const shader::Program& ir = program.program();
    constexpr std::size_t lanes = shader::batchLanes;
    kept.inputs.reserve(ir.inputs.size());
    kept.inputRows.reserve(static_cast<std::size_t>(std::max(0, ir.inputRegisterCount)) * 4 * lanes);
    kept.uniforms.reserve(static_cast<std::size_t>(std::max(0, ir.uniformRegisterCount)) * 4);
    kept.outputs.reserve(static_cast<std::size_t>(program.outputRowCount()) * lanes);
    // The 16 extra floats are 64 bytes, room for processProgram to move the start up to a 64-byte
    // boundary.
    kept.scratch.reserve(program.scratchFloats() + 16);
}

// Vertex i of `numbers` goes to data + i * stride, in both routines.
bool processFixedFunction(const VertexState& state, const VaryingLayout& layout, std::span<const int> numbers,
                          float* data, int stride, std::string* error, VertexScratch& kept) {
    // A POSITIONT element wins over a POSITION one and switches the whole routine to
    // pre-transformed vertices: no matrices, no lighting, no fog computed from distance.
    const VertexElement* position = findElement(state.elements, D3DDECLUSAGE_POSITIONT, 0);
    const bool screenSpace = position != nullptr;
    if (!position) position = findElement(state.elements, D3DDECLUSAGE_POSITION, 0);
    if (!position) {
        if (error) *error = "the vertex layout has no position";
        return false;
    }
    const VertexElement* normalElement = findElement(state.elements, D3DDECLUSAGE_NORMAL, 0);
    const VertexElement* diffuseElement = findElement(state.elements, D3DDECLUSAGE_COLOR, 0);
    const VertexElement* specularElement = findElement(state.elements, D3DDECLUSAGE_COLOR, 1);
    const bool lit = state.lighting.enable && !screenSpace;
    const bool fogged = layout.fog >= 0;
    const bool vertexFog = fogged && !screenSpace && state.fog.mode != D3DFOG_NONE;

    std::vector<VaryingSource>& sources = kept.sources;
    std::vector<Computed>& computed = kept.computed;
    std::vector<int>& computedStage = kept.computedStage;
    // Assigning, rather than resizing, clears what the last draw left in the kept storage.
    sources.assign(layout.varyings.size(), VaryingSource{});
    computed.assign(layout.varyings.size(), Computed::None);
    computedStage.assign(layout.varyings.size(), -1);
    // Eye-space position and normal are worked out only if something reads them: lighting, vertex
    // fog, or a stage that generates its coordinates.
    bool needsCamera = lit || vertexFog;
    for (std::size_t k = 0; k < layout.varyings.size(); ++k) {
        // Each varying starts out as a plain read of the element with its semantic. The tests
        // below then turn some into computed ones.
        sources[k].element = findElement(state.elements, layout.varyings[k].semantic);
        defaultValue(layout.varyings[k].semantic, sources[k].fallback);
        const int index = static_cast<int>(k);
        if (lit && index == layout.diffuse) computed[k] = Computed::Diffuse;
        if (lit && index == layout.specular) computed[k] = Computed::Specular;
        if (fogged && index == layout.fog) computed[k] = Computed::Fog;
        for (int s = 0; s < maxTextureStages; ++s)
            if (layout.stageCoords[static_cast<std::size_t>(s)] == index) {
                computed[k] = Computed::StageCoords;
                computedStage[k] = s;
                if (!screenSpace && state.texCoordProcessing[static_cast<std::size_t>(s)].generation != 0)
                    needsCamera = true;
            }
        // A computed varying gives up its element, so neither the checks below nor the fetch in
        // the vertex loop treat it as a plain read.
        if (computed[k] != Computed::None) sources[k].element = nullptr;
    }
    // Takes the numbers to be in ascending order and not empty: front and back stand for the whole
    // range in the stream checks.
    const long long first = numbers.front(), last = numbers.back();
    const int count = static_cast<int>(numbers.size());
    if (!streamsHold(state, first, last, error)) return false;
    // streamsHold let unreadable types pass; the elements named here are read, so for them such a
    // type is an error.
    for (long long v : {first, last}) {
        if (!elementFits(state, *position, v, error)) return false;
        for (const VaryingSource& s : sources)
            if (s.element && !elementFits(state, *s.element, v, error)) return false;
        for (const VertexElement* e : {normalElement, diffuseElement, specularElement})
            if (e && !elementFits(state, *e, v, error)) return false;
    }

    // Row vectors: v' = v * world * view * projection.
    double wv[4][4], wvp[4][4], normals[3][3];
    // The world-view product is kept apart from the full one because lighting, fog and generated
    // coordinates work in eye space, before projection.
    multiply(state.world, state.view, wv);
    // Written out because multiply takes float matrices; going through one would round the
    // world-view product to float first.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k) sum += wv[r][k] * state.projection.m[k][c];
            wvp[r][c] = sum;
        }
    normalMatrix(wv, normals);
    LightingSetup lighting;
    // Done once for the whole span, ahead of the vertex loop, since nothing in it depends on the
    // vertex.
    if (lit) lighting = prepareLighting(state.lighting, state.view);

    for (int i = 0; i < count; ++i) {
        // v says where to read, i where to write: the output is packed even when the numbers skip
        // vertices.
        const int v = numbers[static_cast<std::size_t>(i)];
        float* dst = data + static_cast<std::size_t>(i) * static_cast<std::size_t>(stride);
        float p[4];
        fetchElement(position->type, elementData(state, *position, v), p);
        if (screenSpace) {
            // x, y are pixels and rhw = 1/w: kept homogeneous so that clipping
            // and perspective-correct interpolation treat them like the rest.
            const float w = 1.0f / p[3];
            // Position (100, 50, 0.5) with rhw 0.5 gives w = 2 and is stored as (200, 100, 1, 2);
            // dividing by w later brings back the pixel position.
            dst[0] = p[0] * w;
            dst[1] = p[1] * w;
            dst[2] = p[2] * w;
            dst[3] = w;
        } else {
            for (int c = 0; c < 4; ++c)
                dst[c] = static_cast<float>(p[0] * wvp[0][c] + p[1] * wvp[1][c] + p[2] * wvp[2][c] + p[3] * wvp[3][c]);
        }
        // Both stay zero when nothing needs the camera, and the normal also when the layout has
        // none.
        double eye[3] = {}, normal[3] = {};
        if (needsCamera) {
            for (int c = 0; c < 3; ++c) eye[c] = p[0] * wv[0][c] + p[1] * wv[1][c] + p[2] * wv[2][c] + p[3] * wv[3][c];
            if (normalElement) {
                float n[4];
                fetchElement(normalElement->type, elementData(state, *normalElement, v), n);
                for (int c = 0; c < 3; ++c)
                    normal[c] = n[0] * normals[0][c] + n[1] * normals[1][c] + n[2] * normals[2][c];
                if (state.lighting.normalizeNormals) {
                    const double length =
                        std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
                    // A normal of zero length, as a singular matrix produces, stays zero instead
                    // of being divided by zero.
                    if (length > 0.0)
                        for (double& n2 : normal) n2 /= length;
                }
            }
        }
        float litDiffuse[4] = {}, litSpecular[4] = {};
        if (lit) {
            float diffuse[4], specular[4];
            if (diffuseElement) fetchElement(diffuseElement->type, elementData(state, *diffuseElement, v), diffuse);
            if (specularElement) fetchElement(specularElement->type, elementData(state, *specularElement, v), specular);
            // Null tells the lighting that the vertex has no such colour; the arrays above are
            // left unset in that case and must not be read.
            lightVertex(lighting, eye, normal, diffuseElement ? diffuse : nullptr, specularElement ? specular : nullptr,
                        litDiffuse, litSpecular);
        }
        for (std::size_t k = 0; k < sources.size(); ++k) {
            float value[4];
            switch (computed[k]) {
            case Computed::Diffuse: std::memcpy(value, litDiffuse, sizeof value); break;
            case Computed::Specular: std::memcpy(value, litSpecular, sizeof value); break;
            case Computed::Fog:
                if (vertexFog) {
                    // Range fog takes the straight distance from the eye, otherwise the depth
                    // along z. For a vertex at (3, 0, 4) that is 5 against 4.
                    const double distance =
                        state.fog.range ? std::sqrt(eye[0] * eye[0] + eye[1] * eye[1] + eye[2] * eye[2]) : eye[2];
                    value[0] = fogFactor(state.fog.mode, state.fog.start, state.fog.end, state.fog.density,
                                         static_cast<float>(distance));
                } else if (lit) {
                    // With lighting on, the factor comes from the alpha of the lit specular
                    // colour, not straight from the vertex.
                    value[0] = litSpecular[3];
                } else if (specularElement) {
                    // Without vertex fog the factor travels in the specular alpha.
                    float specular[4];
                    fetchElement(specularElement->type, elementData(state, *specularElement, v), specular);
                    value[0] = specular[3];
                } else {
                    value[0] = 1.0f;
                }
                // Filled to four components because the copy below takes as many as the varying
                // has, and a pixel program may declare FOG wider than one.
                value[1] = value[2] = 0.0f;
                value[3] = 1.0f;
                break;
            case Computed::StageCoords: {
                const std::size_t s = static_cast<std::size_t>(computedStage[k]);
                // stageSet names the coordinate set the stage reads. The set may be absent from
                // the layout; the stage is then handed null and a count of 0.
                const VertexElement* e = findElement(state.elements, D3DDECLUSAGE_TEXCOORD, layout.stageSet[s]);
                float raw[4];
                if (e) fetchElement(e->type, elementData(state, *e, v), raw);
                // Pre-transformed vertices skip the vertex stage: only the
                // per-pixel projection still applies to their coordinates.
                TexCoordProcessing processing = state.texCoordProcessing[s];
                if (screenSpace) processing = TexCoordProcessing{};
                stageCoordinates(processing, state.lighting.localViewer, eye, normal, e ? raw : nullptr,
                                 e ? elementComponents(e->type) : 0, value);
                break;
            }
            case Computed::None:
                if (sources[k].element)
                    fetchElement(sources[k].element->type, elementData(state, *sources[k].element, v), value);
                else
                    std::memcpy(value, sources[k].fallback, sizeof value);
                break;
            }
            // The first four floats of a vertex are its position, so offsets count from there. A
            // varying at offset 8 begins at dst[12].
            std::memcpy(dst + 4 + layout.offsets[k], value,
                        sizeof(float) * static_cast<std::size_t>(layout.varyings[k].components));
        }
    }
    return true;
}

// Transposes the fetched vertices into rows of lanes, runs the program once for each batch, and
// transposes position and varyings back out. Inputs and outputs are matched by semantic once,
// before the loop.
bool processProgram(const VertexState& state, const VaryingLayout& layout, std::span<const int> numbers, float* data,
                    int stride, std::string* error, VertexScratch& kept) {
    const shader::Executable& program = *state.vertexProgram;
    const shader::Program& ir = program.program();
    constexpr int lanes = shader::batchLanes;

    std::vector<ProgramInput>& inputs = kept.inputs;
    inputs.clear();
    for (const shader::InputBinding& binding : ir.inputs) {
        // The register number indexes inputRows below, so a binding outside the declared registers
        // is dropped here.
        if (binding.reg < 0 || binding.reg >= ir.inputRegisterCount) continue;
        inputs.push_back(ProgramInput{findElement(state.elements, binding.semantic), binding.reg});
    }
    const long long first = numbers.front(), last = numbers.back();
    const int count = static_cast<int>(numbers.size());
    if (!streamsHold(state, first, last, error)) return false;
    // Only elements bound to an input must have a readable type; others in the layout may be of
    // types the engine cannot fetch.
    for (long long v : {first, last})
        for (const ProgramInput& in : inputs)
            if (in.element && !elementFits(state, *in.element, v, error)) return false;

    int positionRow = -1;
    std::vector<VaryingSource>& sources = kept.sources;
    sources.assign(layout.varyings.size(), VaryingSource{});
    for (std::size_t k = 0; k < layout.varyings.size(); ++k)
        defaultValue(layout.varyings[k].semantic, sources[k].fallback);
    // Joins the program's outputs to the varyings the pixel stage reads. A varying with no
    // matching output keeps outputRow -1 and 0 components and so takes its fallback throughout.
    for (std::size_t o = 0; o < ir.outputs.size(); ++o) {
        const shader::OutputBinding& binding = ir.outputs[o];
        if (binding.semantic == shader::Semantic{"POSITION", 0} && binding.values.size() == 4)
            positionRow = program.outputRow(o);
        for (std::size_t k = 0; k < layout.varyings.size(); ++k)
            if (layout.varyings[k].semantic == binding.semantic) {
                sources[k].outputRow = program.outputRow(o);
                sources[k].components = static_cast<int>(binding.values.size());
            }
    }
    if (positionRow < 0) {
        if (error) *error = "the vertex program writes no four-component POSITION";
        return false;
    }

    std::vector<float>& inputRows = kept.inputRows;
    inputRows.assign(static_cast<std::size_t>(ir.inputRegisterCount) * 4 * lanes, 0.0f);
    std::vector<float>& uniforms = kept.uniforms;
    uniforms.assign(static_cast<std::size_t>(ir.uniformRegisterCount) * 4, 0.0f);
    // Registers beyond the constants supplied stay zero, and constants beyond the program's
    // registers are not copied.
    std::copy_n(state.vertexUniforms.begin(), std::min(uniforms.size(), state.vertexUniforms.size()), uniforms.begin());
    std::vector<float>& outputs = kept.outputs;
    outputs.assign(static_cast<std::size_t>(program.outputRowCount()) * lanes, 0.0f);
    std::vector<float>& scratchStorage = kept.scratch;
    scratchStorage.assign(program.scratchFloats() + 16, 0.0f);
    // The loop below moves this up to the next 64-byte boundary, at most 15 floats on, which the
    // 16 extra ones cover.
    float* scratch = scratchStorage.data();
    while (reinterpret_cast<std::uintptr_t>(scratch) % 64 != 0) ++scratch;

    for (int base = 0; base < count; base += lanes) {
        // The last batch may be partial: with 8 lanes, 20 vertices would run as 8, 8 and 4.
        const int n = std::min(lanes, count - base);
        for (const ProgramInput& in : inputs) {
            float* rows = inputRows.data() + static_cast<std::size_t>(in.reg) * 4 * lanes;
            // Lanes past n are filled with (0, 0, 0, 1) too, so they do not keep vertices of the
            // batch before.
            for (int l = 0; l < lanes; ++l) {
                float value[4] = {0.0f, 0.0f, 0.0f, 1.0f};
                if (in.element && l < n)
                    fetchElement(in.element->type,
                                 elementData(state, *in.element, numbers[static_cast<std::size_t>(base + l)]), value);
                for (int c = 0; c < 4; ++c) rows[c * lanes + l] = value[c];
            }
        }
        shader::BatchIo io;
        io.inputs = inputRows.data();
        io.uniforms = uniforms.data();
        io.outputs = outputs.data();
        io.scratch = scratch;
        io.sampler = nullptr;
        // One bit for each live lane: n = 3 gives 0b111. The full batch is kept out of the shift,
        // which would be undefined if n reached the width of the integer.
        io.lanes = n == lanes ? shader::allLanes : ((1u << n) - 1u);
        program.run(io);
        for (int l = 0; l < n; ++l) {
            float* dst = data + static_cast<std::size_t>(base + l) * static_cast<std::size_t>(stride);
            // The position's four components are consecutive rows, each holding one float for
            // every lane.
            for (int c = 0; c < 4; ++c) dst[c] = outputs[static_cast<std::size_t>(positionRow + c) * lanes + l];
            for (std::size_t k = 0; k < sources.size(); ++k) {
                float* varying = dst + 4 + layout.offsets[k];
                // A program that writes two components to a varying of four leaves the rest to the
                // fallback: z = 0 and w = 1 for a texture coordinate. With 0 components the row of
                // -1 is never used as an index.
                for (int c = 0; c < layout.varyings[k].components; ++c)
                    varying[c] = c < sources[k].components
                                     ? outputs[static_cast<std::size_t>(sources[k].outputRow + c) * lanes + l]
                                     : sources[k].fallback[c];
            }
        }
    }
    return true;
}

}  // namespace

// A semantic is stored once. Asking for it again returns the first index, and the first call's
// component count and flatness stand, so the order of calls matters.
int VaryingLayout::add(const shader::Semantic& semantic, int components, bool flat) {
    for (std::size_t k = 0; k < varyings.size(); ++k)
        if (varyings[k].semantic == semantic) return static_cast<int>(k);
    varyings.push_back(Varying{semantic, components, flat});
    // The running total is this varying's offset and must be stored before it grows. Components of
    // 4, 4 and 2 get offsets 0, 4 and 8.
    offsets.push_back(floats);
    floats += components;
    return static_cast<int>(varyings.size()) - 1;
}

// With a pixel program, its inputs decide the varyings. Without one, they are the two colours and
// the coordinates of each active stage. The vertex state matters only in that second case, and may
// be null.
VaryingLayout varyingLayoutFor(const PixelState& state, const VertexState* vertices) {
    VaryingLayout layout;
    const bool flat = state.shadeMode == D3DSHADE_FLAT;
    // With a table mode set, no fog varying is requested here.
    const bool vertexFog = state.fog.enable && state.fog.tableMode == D3DFOG_NONE;
    if (state.pixelProgram) {
        for (const shader::InputBinding& binding : state.pixelProgram->program().inputs) {
            const int k = layout.add(binding.semantic, std::clamp(binding.components, 1, 4),
                                     flat && binding.semantic.name == "COLOR");
            // The colours the fixed-function vertex stage lights, should it run.
            if (binding.semantic == shader::Semantic{"COLOR", 0}) layout.diffuse = k;
            if (binding.semantic == shader::Semantic{"COLOR", 1}) layout.specular = k;
        }
        // If the program already reads FOG 0, this finds that varying instead of adding a second
        // one.
        if (vertexFog) layout.fog = layout.add({"FOG", 0}, 1, false);
        return layout;
    }
    layout.diffuse = layout.add({"COLOR", 0}, 4, flat);
    layout.specular = layout.add({"COLOR", 1}, 4, flat);
    // Only the fixed-function vertex stage can compute coordinates for a stage; a vertex program's
    // outputs are taken by set as they are.
    const bool processed = vertices && !vertices->vertexProgram;
    const bool screenSpace = processed && findElement(vertices->elements, D3DDECLUSAGE_POSITIONT, 0) != nullptr;
    for (int s = 0; s < maxTextureStages; ++s) {
        const TextureStage& stage = state.stages[static_cast<std::size_t>(s)];
        // The first disabled stage ends the chain; stages after it get no coordinates even if they
        // are set up.
        if (stage.colorOp == D3DTOP_DISABLE) break;
        const int set = stage.texCoordIndex;
        if (processed) {
            const TexCoordProcessing& p = vertices->texCoordProcessing[static_cast<std::size_t>(s)];
            const DWORD count = p.transformFlags & 0xffu;
            const int divisor = projectionComponent(p.transformFlags);
            // A stage needs a varying of its own when its coordinates are divided per pixel,
            // generated or transformed. Pre-transformed vertices leave only the first reason.
            const bool own = divisor >= 0 || (!screenSpace && (p.generation != 0 || (count >= 1 && count <= 4)));
            if (own) {
                layout.stageSet[static_cast<std::size_t>(s)] = set;
                layout.stageProjection[static_cast<std::size_t>(s)] = divisor;
                // Indices from maxTextureStages up keep these apart from the real sets. The width
                // must take in the divisor: component 2 needs three floats, and with no divisor
                // (-1) two remain.
                layout.stageCoords[static_cast<std::size_t>(s)] =
                    layout.add({"TEXCOORD", maxTextureStages + s}, std::max(2, divisor + 1), false);
                continue;
            }
        }
        // Stages that read the same set unchanged share one varying.
        if (set >= 0 && set < maxTextureStages && layout.texCoords[static_cast<std::size_t>(set)] < 0)
            layout.texCoords[static_cast<std::size_t>(set)] = layout.add({"TEXCOORD", set}, 2, false);
    }
    if (vertexFog) layout.fog = layout.add({"FOG", 0}, 1, false);
    return layout;
}

// Fills out with one packed vertex for each entry of numbers, in that order. The numbers must
// ascend, since the stream checks look only at the ends of a span. On failure it returns false,
// and the data in out is not to be used.
bool processVertices(const VertexState& state, const VaryingLayout& layout, std::span<const int> numbers,
                     ProcessedVertices& out, std::string* error, ThreadPool* pool) {
    out.stride = 4 + layout.floats;
    out.screenSpace = !state.vertexProgram && findElement(state.elements, D3DDECLUSAGE_POSITIONT, 0) != nullptr;
    // Every float of every vertex is written below.
    out.data.resize(numbers.size() * static_cast<std::size_t>(out.stride));
    // Must come before processing, which calls front() and back() on the span.
    if (numbers.empty()) return true;
    // One scratch per thread of the run, kept by the recording thread from
    // draw to draw and sized here, before any part runs.
    thread_local std::vector<VertexScratch> keptScratch;
    // Bound here so that parts on other threads reach the recording thread's storage and not a
    // thread-local of their own.
    std::vector<VertexScratch>& scratches = keptScratch;
    const std::size_t threads = pool ? static_cast<std::size_t>(std::max(1, pool->size())) : 1;
    // Grows but never shrinks, so a draw with fewer threads keeps the storage of the others for
    // later.
    if (scratches.size() < threads) scratches.resize(threads);
    for (std::size_t t = 0; t < threads; ++t) reserveScratch(scratches[t], state, layout);
    auto process = [&](std::span<const int> part, float* data, std::string* why, int thread) {
        VertexScratch& kept = scratches[static_cast<std::size_t>(thread)];
        return state.vertexProgram ? processProgram(state, layout, part, data, out.stride, why, kept)
                                   : processFixedFunction(state, layout, part, data, out.stride, why, kept);
    };
    // Large draws in parts across the threads, each vertex still once. The
    // parts are the same whatever the thread count, so a bad vertex is
    // reported alike on any; each starts on a whole batch of lanes.
    constexpr std::size_t part = 64 * shader::batchLanes;
    // Draws too small for two full parts run on the calling thread, with scratch 0 and the
    // caller's own error string.
    if (!pool || pool->size() < 2 || numbers.size() < 2 * part) return process(numbers, out.data.data(), error, 0);
    // Rounds up, so the last part takes whatever remains and may be shorter.
    const int parts = static_cast<int>((numbers.size() + part - 1) / part);
    // Kept from draw to draw; a part's error is only written when it fails.
    thread_local std::vector<std::string> keptErrors;
    // Chars and not bools: std::vector<bool> packs its flags into shared words, and parts writing
    // neighbouring flags at once would race.
    thread_local std::vector<char> keptFailed;
    // Named here: inside the parts a thread-local name would be the worker's own.
    std::vector<std::string>& errors = keptErrors;
    std::vector<char>& failed = keptFailed;
    if (errors.size() < static_cast<std::size_t>(parts)) errors.resize(static_cast<std::size_t>(parts));
    // The flags are cleared for each draw but the strings are not, so a string means something
    // only where its flag is set.
    failed.assign(static_cast<std::size_t>(parts), 0);
    // The call must have finished every part before the flags are read below. Parts need no lock
    // among themselves: each writes its own stretch of the output, its own error and flag, and the
    // scratch of its thread.
    pool->run(parts, [&](int item, int thread) {
        const std::size_t begin = static_cast<std::size_t>(item) * part;
        const std::size_t count = std::min(part, numbers.size() - begin);
        if (!process(numbers.subspan(begin, count), out.data.data() + begin * static_cast<std::size_t>(out.stride),
                     &errors[static_cast<std::size_t>(item)], thread))
            failed[static_cast<std::size_t>(item)] = 1;
    });
    // Looks in part order, not in order of completion, so the failure nearest the start of the
    // draw is the one reported.
    for (int item = 0; item < parts; ++item)
        if (failed[static_cast<std::size_t>(item)]) {
            if (error) *error = errors[static_cast<std::size_t>(item)];
            return false;
        }
    return true;
}

}  // namespace platform::raster::detail

// The fixed-function vertex stage: vertices a second through the transform
// alone, with one directional light, with eight point lights and specular,
// and with fog and generated coordinates on top. The triangles lie behind the
// camera, so clipping drops them and the figure is the vertex work. Engine
// threads by the argument (0: one per usable CPU); reported per vertex.
#include "platform/raster/raster.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

using namespace platform::raster;

// Field order follows the fvf constant below; the draw reads these 36-byte records directly.
struct Vertex {
    float x, y, z, nx, ny, nz;
    std::uint32_t diffuse;
    float u, v;
};
constexpr DWORD fvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1;
// A multiple of three, since the unindexed draw takes each three consecutive vertices as a
// triangle.
constexpr int vertexCount = 3 * 20000;

D3DMATRIX identity() {
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    return m;
}

// Built once from a fixed seed and shared by all four benchmarks, so they differ only in state. z
// falls between -3 and -1, never in front of the camera.
const std::vector<Vertex>& vertices() {
    static const std::vector<Vertex> data = [] {
        std::mt19937 r(7);
        std::uniform_real_distribution<float> any(-1.0f, 1.0f);
        std::vector<Vertex> v(vertexCount);
        for (Vertex& x : v) x = {any(r), any(r), -2.0f + any(r), any(r), any(r), any(r), 0xff808080u, any(r), any(r)};
        return v;
    }();
    return data;
}

// Kinds build on each other: a higher kind runs the blocks of the lower ones first, then adds to
// or replaces their settings.
void vertexStage(benchmark::State& state, int kind) {
    Engine engine(EngineOptions{static_cast<int>(state.range(0)), false});
    VertexState vs;
    int stride = 0;
    vs.elements = elementsFromFvf(fvf, &stride);
    vs.streams[0] =
        StreamSource{reinterpret_cast<const std::byte*>(vertices().data()), vertices().size() * sizeof(Vertex), stride};
    vs.world = vs.view = vs.projection = identity();
    // With _34 = 1 and _44 = 0, w becomes the view-space z: a vertex at z = -2 gets w = -2. Every
    // w is therefore negative, which puts all triangles behind the camera.
    vs.projection._34 = 1.0f;
    vs.projection._44 = 0.0f;
    PixelState ps;
    ps.colorTarget = makeImage(D3DFMT_A8R8G8B8, 64, 64);
    ps.viewport = Viewport{0, 0, 64, 64, 0.0f, 1.0f};
    ps.stages[0] = {D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT, 0};
    if (kind >= 1) {
        vs.lighting.enable = true;
        vs.lighting.material.Diffuse = D3DCOLORVALUE{1, 1, 1, 1};
        D3DLIGHT9 light{};
        light.Type = D3DLIGHT_DIRECTIONAL;
        light.Diffuse = D3DCOLORVALUE{1, 1, 1, 1};
        light.Direction = D3DVECTOR{0.3f, -0.5f, 1.0f};
        vs.lighting.lights.push_back(light);
    }
    if (kind >= 2) {
        // Drops the directional light added by the block above, leaving exactly eight point
        // lights.
        vs.lighting.lights.clear();
        vs.lighting.specular = ps.specularEnable = true;
        vs.lighting.material.Power = 12.0f;
        for (int i = 0; i < 8; ++i) {
            D3DLIGHT9 light{};
            light.Type = D3DLIGHT_POINT;
            light.Diffuse = light.Specular = D3DCOLORVALUE{0.2f, 0.2f, 0.2f, 1};
            light.Position = D3DVECTOR{float(i) - 4.0f, 1.0f, 0.5f};
            // The farthest vertex is about 6.4 units from a light, well inside this range, so no
            // light is cut off by distance and every vertex has all eight to evaluate.
            light.Range = 20.0f;
            light.Attenuation0 = 1.0f;
            light.Attenuation1 = 0.1f;
            vs.lighting.lights.push_back(light);
        }
    }
    if (kind >= 3) {
        ps.fog.enable = true;
        vs.fog.mode = D3DFOG_EXP;
        vs.fog.density = 0.2f;
        // The coordinates come from the camera-space position and normal, in place of the u and v
        // stored in the vertex.
        vs.texCoordProcessing[0].generation = D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR;
        vs.texCoordProcessing[0].transformFlags = D3DTTFF_COUNT3 | D3DTTFF_PROJECTED;
        vs.texCoordProcessing[0].transform = identity();
    }
    DrawCall call;
    call.primitiveCount = vertexCount / 3;
    for (auto _ : state) {
        if (engine.draw(vs, ps, call) != DrawStatus::Ok) state.SkipWithError(engine.lastError().c_str());
        engine.flush();
    }
    // Counts vertices as items, so the library's items per second is the vertex rate.
    state.SetItemsProcessed(state.iterations() * vertexCount);
    state.counters["threads"] = engine.threadCount();
}

void transformOnly(benchmark::State& state) { vertexStage(state, 0); }
void oneDirectionalLight(benchmark::State& state) { vertexStage(state, 1); }
void eightPointLightsSpecular(benchmark::State& state) { vertexStage(state, 2); }
void lightsFogAndTexgen(benchmark::State& state) { vertexStage(state, 3); }

}  // namespace

// Wall time is used because CPU time of the calling thread would miss work done on engine threads.
BENCHMARK(transformOnly)->ArgName("threads")->Arg(1)->Arg(0)->UseRealTime();
BENCHMARK(oneDirectionalLight)->ArgName("threads")->Arg(1)->Arg(0)->UseRealTime();
BENCHMARK(eightPointLightsSpecular)->ArgName("threads")->Arg(1)->Arg(0)->UseRealTime();
BENCHMARK(lightsFogAndTexgen)->ArgName("threads")->Arg(1)->Arg(0)->UseRealTime();

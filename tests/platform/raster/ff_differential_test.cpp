// HAL against REF over random fixed-function vertex states: lights of every
// type, materials and their sources, specular, vertex and per-pixel fog,
// generated and transformed (also projected) texture coordinates, stages
// with and without textures, through a perspective projection. Every case
// must give REF's bytes on one, two and all threads.
#include "raster_test_support.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include <thread>

namespace raster_test {
namespace {

// D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2
struct FfVertex {
    // The members stand in the order the vertex format prescribes: position, normal, the two
    // packed colours, then the texture sets. Each set holds two floats, so a vertex takes 24 + 8 +
    // 16 = 48 bytes, and a member moved or added here must be matched in ffFvf.
    float x, y, z, nx, ny, nz;
    std::uint32_t diffuse, specular;
    float u0, v0, u1, v1;
};
constexpr DWORD ffFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2;

using Random = std::mt19937;

// The standard fixes the numbers mt19937 produces but not how a distribution uses them, so a seed
// names the same case only under the same standard library.
float uniform(Random& r, float low, float high) { return std::uniform_real_distribution<float>(low, high)(r); }
// Gives 0 to count - 1; count must be above zero, since it is the divisor.
int pick(Random& r, int count) { return static_cast<int>(r() % static_cast<unsigned>(count)); }
bool chance(Random& r, int percent) { return pick(r, 100) < percent; }
// Only red, green and blue are limited by high; alpha is drawn from 0 to 1 whatever the limit.
// Braces evaluate from left to right, which keeps the order of the draws fixed.
D3DCOLORVALUE randomColor(Random& r, float high = 1.0f) {
    return D3DCOLORVALUE{uniform(r, 0, high), uniform(r, 0, high), uniform(r, 0, high), uniform(r, 0, 1)};
}

struct FfCase {
    std::vector<FfVertex> vertices;
    VertexState vertexState;
    PixelState pixelState;
    std::string description;
};

D3DMATRIX perspective() {
    // Left-handed, 60 degrees, near 1, far 20: w is the camera-space z.
    D3DMATRIX m{};
    // 0.5236 is half the field of view in radians, so f is about 1.732.
    const float f = 1.0f / std::tan(0.5236f);
    m._11 = f;
    m._22 = f;
    // With _43 this maps the near plane to 20/19 - 20/19 = 0, and the far plane to (400 - 20)/19 =
    // 20, which becomes depth 1 after the division by w = 20.
    m._33 = 20.0f / 19.0f;
    m._34 = 1.0f;
    m._43 = -20.0f / 19.0f;
    return m;
}

// Built for row vectors: the pitch about x is applied first, then the yaw about y, both times one
// uniform scale. The translation sits in the fourth row and is not scaled.
D3DMATRIX rotation(float yaw, float pitch, float scale, float tx, float ty, float tz) {
    const float cy = std::cos(yaw), sy = std::sin(yaw), cp = std::cos(pitch), sp = std::sin(pitch);
    D3DMATRIX m{};
    m._11 = scale * cy;
    m._13 = -scale * sy;
    m._21 = scale * sy * sp;
    m._22 = scale * cp;
    m._23 = scale * cy * sp;
    m._31 = scale * sy * cp;
    m._32 = -scale * sp;
    m._33 = scale * cy * cp;
    m._41 = tx;
    m._42 = ty;
    m._43 = tz;
    m._44 = 1.0f;
    return m;
}

// Fills in every field whatever the type, so each light consumes its position, cone and
// attenuation draws even if its type has no use for them.
D3DLIGHT9 randomLight(Random& r, std::ostringstream& text) {
    D3DLIGHT9 l{};
    // The light types are numbered from 1: point, spot, directional.
    l.Type = static_cast<D3DLIGHTTYPE>(1 + pick(r, 3));
    l.Diffuse = randomColor(r);
    l.Specular = randomColor(r);
    l.Ambient = randomColor(r, 0.3f);
    l.Position = D3DVECTOR{uniform(r, -4, 4), uniform(r, -4, 4), uniform(r, 0, 8)};
    // z stays at 0.2 or more, so the direction can't have zero length.
    l.Direction = D3DVECTOR{uniform(r, -1, 1), uniform(r, -1, 1), uniform(r, 0.2f, 1)};
    l.Range = uniform(r, 3, 30);
    // At least 0.2, which keeps the attenuation's divisor above zero even when the other two terms
    // are 0.
    l.Attenuation0 = uniform(r, 0.2f, 1);
    l.Attenuation1 = chance(r, 50) ? uniform(r, 0, 0.3f) : 0.0f;
    l.Attenuation2 = chance(r, 50) ? uniform(r, 0, 0.05f) : 0.0f;
    l.Theta = uniform(r, 0, 1.2f);
    // The outer cone is never narrower than the inner one, and at most 1.2 + 1.5 = 2.7 radians,
    // below the limit of pi.
    l.Phi = l.Theta + uniform(r, 0, 1.5f);
    l.Falloff = chance(r, 50) ? 1.0f : uniform(r, 0, 4);
    text << " light" << l.Type;
    return l;
}

TexturePtr randomTexture(Random& r) {
    // 2, 4 or 8 texels a side, so coordinates from -2 to 2 cross texel edges often.
    const int size = 1 << (1 + pick(r, 3));
    auto image = makeImage(D3DFMT_A8R8G8B8, size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) writeColor(*image, x, y, static_cast<std::uint32_t>(r()));
    auto texture = std::make_shared<Texture>();
    texture->levels.push_back(image);
    return texture;
}

// A pixel program the fogged and lit colours feed, compiled once.
std::shared_ptr<const platform::shader::Executable> litProgram() {
    // The texture coordinates are multiplied into the second colour, so errors in either of them
    // reach the target. Alpha comes from the first product alone, as the last factor is 0.
    static const auto program = pixelProgram(R"(
sampler S0;
float4 PS(float4 c : COLOR0, float4 s : COLOR1, float2 t : TEXCOORD0) : COLOR0
{
    return c * tex2D(S0, t) + s * float4(t, 0.5, 0.0);
}
technique T { pass P { PixelShader = compile ps_2_0 PS(); } }
)");
    return program;
}

// All choices come from one generator in a fixed order. Adding, removing or moving a single draw
// changes everything after it, and the seeds then name different cases.
FfCase makeCase(unsigned seed) {
    Random r(seed);
    FfCase c;
    std::ostringstream text;
    // Triangles around the camera's line of sight, some crossing the near plane.
    const int triangles = chance(r, 5) ? 1200 : 1 + pick(r, 6);
    // Three fresh vertices per triangle with nothing shared, so both windings occur.
    for (int t = 0; t < 3 * triangles; ++t) {
        FfVertex v{};
        v.x = uniform(r, -3, 3);
        v.y = uniform(r, -3, 3);
        v.z = uniform(r, -1, 3);
        v.nx = uniform(r, -1, 1);
        v.ny = uniform(r, -1, 1);
        v.nz = uniform(r, -1, 1);
        v.diffuse = static_cast<std::uint32_t>(r());
        v.specular = static_cast<std::uint32_t>(r());
        v.u0 = uniform(r, -2, 2);
        v.v0 = uniform(r, -2, 2);
        v.u1 = uniform(r, -2, 2);
        v.v1 = uniform(r, -2, 2);
        c.vertices.push_back(v);
    }
    c.vertexState = vertexState(c.vertices, ffFvf);
    VertexState& vs = c.vertexState;
    // The world's scale of 0.5 to 2 changes the length of the normals, which gives
    // normalizeNormals something to do.
    vs.world = rotation(uniform(r, -3, 3), uniform(r, -1, 1), uniform(r, 0.5f, 2), 0, 0, uniform(r, 3, 6));
    vs.view = rotation(uniform(r, -0.3f, 0.3f), uniform(r, -0.3f, 0.3f), 1, uniform(r, -1, 1), 0, 0);
    vs.projection = perspective();

    VertexLighting& lighting = vs.lighting;
    lighting.enable = chance(r, 80);
    // From 0 to 4 lights; with none, a lit case still has its ambient and emissive parts.
    const int lights = pick(r, 5);
    for (int i = 0; i < lights; ++i) lighting.lights.push_back(randomLight(r, text));
    // The members are diffuse, ambient, specular, emissive and power. One case in five gets power
    // 0, where the highlight's power term is 1 at any angle.
    lighting.material = D3DMATERIAL9{randomColor(r), randomColor(r), randomColor(r), randomColor(r, 0.3f),
                                     chance(r, 20) ? 0.0f : uniform(r, 1, 40)};
    lighting.ambient = static_cast<std::uint32_t>(r());
    lighting.colorVertex = chance(r, 70);
    const D3DMATERIALCOLORSOURCE sources[] = {D3DMCS_MATERIAL, D3DMCS_COLOR1, D3DMCS_COLOR2};
    lighting.diffuseSource = sources[pick(r, 3)];
    lighting.ambientSource = sources[pick(r, 3)];
    lighting.specularSource = sources[pick(r, 3)];
    lighting.emissiveSource = sources[pick(r, 3)];
    lighting.specular = chance(r, 50);
    lighting.localViewer = chance(r, 50);
    lighting.normalizeNormals = chance(r, 50);
    text << (lighting.enable ? " lit" : " unlit") << (lighting.specular ? " specular" : "")
         << (lighting.localViewer ? " local" : "") << (lighting.normalizeNormals ? " normalized" : "");

    c.pixelState = pixelState(makeImage(chance(r, 50) ? D3DFMT_A8R8G8B8 : D3DFMT_R5G6B5, 32, 32));
    PixelState& ps = c.pixelState;
    // One render state switches both the computing of specular in the lighting and its addition to
    // the pixel, so the two flags must agree.
    ps.specularEnable = lighting.specular;
    ps.shadeMode = chance(r, 15) ? D3DSHADE_FLAT : D3DSHADE_GOURAUD;
    const D3DFOGMODE modes[] = {D3DFOG_NONE, D3DFOG_EXP, D3DFOG_EXP2, D3DFOG_LINEAR};
    ps.fog.enable = chance(r, 60);
    ps.fog.tableMode = chance(r, 50) ? D3DFOG_NONE : modes[pick(r, 4)];
    ps.fog.useW = chance(r, 50);
    ps.fog.color = static_cast<std::uint32_t>(r());
    // Table fog by z measures depth from 0 to 1, while w and vertex fog measure camera-space
    // units. The ranges below follow that, or most ramps would lie wholly outside the scene.
    const bool tableUnits = ps.fog.tableMode != D3DFOG_NONE && !ps.fog.useW;
    ps.fog.start = tableUnits ? uniform(r, 0, 0.9f) : uniform(r, 0, 4);
    // The end lies at least 0.01 or 0.5 past the start, so no ramp here has zero length.
    ps.fog.end = ps.fog.start + (tableUnits ? uniform(r, 0.01f, 0.3f) : uniform(r, 0.5f, 6));
    ps.fog.density = tableUnits ? uniform(r, 0.5f, 8) : uniform(r, 0.05f, 0.6f);
    // A vertex mode is set only where no table mode replaces it. It may still come out as
    // D3DFOG_NONE, and the factor is then the vertex's specular alpha.
    vs.fog.mode = ps.fog.enable && ps.fog.tableMode == D3DFOG_NONE ? modes[pick(r, 4)] : D3DFOG_NONE;
    vs.fog.range = chance(r, 50);
    vs.fog.start = ps.fog.start;
    vs.fog.end = ps.fog.end;
    vs.fog.density = ps.fog.density;
    if (ps.fog.enable) text << " fog v" << vs.fog.mode << " t" << ps.fog.tableMode << (ps.fog.useW ? "w" : "z");

    const D3DTEXTUREOP ops[] = {D3DTOP_MODULATE, D3DTOP_SELECTARG1, D3DTOP_ADD, D3DTOP_MODULATE2X};
    const DWORD generations[] = {D3DTSS_TCI_PASSTHRU, D3DTSS_TCI_CAMERASPACENORMAL, D3DTSS_TCI_CAMERASPACEPOSITION,
                                 D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR};
    const DWORD flags[] = {D3DTTFF_DISABLE, D3DTTFF_COUNT2, D3DTTFF_COUNT3 | D3DTTFF_PROJECTED,
                           D3DTTFF_COUNT4 | D3DTTFF_PROJECTED, D3DTTFF_COUNT1};
    const int stages = 1 + pick(r, 2);
    for (int s = 0; s < stages; ++s) {
        TextureStage& stage = ps.stages[static_cast<std::size_t>(s)];
        // The first stage combines with the diffuse colour and the second with the first one's
        // result, so an error in stage 0 carries through.
        stage = {ops[pick(r, 4)], D3DTA_TEXTURE, s == 0 ? DWORD{D3DTA_DIFFUSE} : DWORD{D3DTA_CURRENT},
                 ops[pick(r, 4)], D3DTA_TEXTURE, D3DTA_CURRENT,
                 pick(r, 2)};
        if (chance(r, 30)) stage.colorArg2 = D3DTA_SPECULAR;
        if (chance(r, 75)) {
            ps.samplers[static_cast<std::size_t>(s)].texture = randomTexture(r);
            ps.samplers[static_cast<std::size_t>(s)].state.magFilter =
                ps.samplers[static_cast<std::size_t>(s)].state.minFilter =
                    chance(r, 50) ? D3DTEXF_LINEAR : D3DTEXF_POINT;
        }
        TexCoordProcessing& coords = vs.texCoordProcessing[static_cast<std::size_t>(s)];
        // Passing through is also one of the four picks, so it covers 50 + 12.5 percent of the
        // stages.
        coords.generation = chance(r, 50) ? DWORD{0} : generations[pick(r, 4)];
        coords.transformFlags = chance(r, 40) ? DWORD{0} : flags[pick(r, 5)];
        // Identity with up to 0.5 added to or taken from each element: the diagonal stays between
        // 0.5 and 1.5, and the fourth column gives projected stages a divisor that varies.
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) coords.transform.m[i][j] = (i == j ? 1.0f : 0.0f) + uniform(r, -0.5f, 0.5f);
        // The generation modes live in the upper 16 bits, so the shift prints them as small
        // numbers.
        text << " stage" << s << " op" << stage.colorOp << " gen" << (coords.generation >> 16) << " tt"
             << coords.transformFlags << (ps.samplers[static_cast<std::size_t>(s)].texture ? "" : " untextured");
    }
    if (chance(r, 20)) {
        ps.pixelProgram = litProgram();
        ps.pixelUniforms.assign(static_cast<std::size_t>(ps.pixelProgram->program().uniformRegisterCount) * 4, 0.0f);
        text << " pixel program";
    }
    c.description = text.str();
    return c;
}

// Draws into a new target of the case's format, so one const case can be rendered by several
// engines without any seeing another's pixels. A failed draw is reported but still returns the
// image.
ImagePtr render(Engine& engine, const FfCase& c) {
    PixelState state = c.pixelState;
    state.colorTarget = makeImage(c.pixelState.colorTarget->format, 32, 32);
    EXPECT_EQ(engine.draw(c.vertexState, state, listCall(static_cast<int>(c.vertices.size() / 3))), DrawStatus::Ok)
        << engine.lastError();
    engine.flush();
    return state.colorTarget;
}

TEST(FixedFunctionDifferential, RandomVertexStatesGiveReferenceBytesOnAnyThreadCount) {
    Engine reference(EngineOptions{0, true});
    // hardware_concurrency may return 0; the floor of 3 also keeps this engine distinct from those
    // with one and two threads.
    const int all = static_cast<int>(std::max(3u, std::thread::hardware_concurrency()));
    Engine one(EngineOptions{1, false}), two(EngineOptions{2, false}), every(EngineOptions{all, false});
    int failures = 0, drawn = 0, routineCases = 0, foggedRoutineCases = 0, projectedRoutineCases = 0;
    constexpr unsigned cases = 400;
    // The limit is tested once per seed, and a seed can fail on two engines, so at most six
    // failures are listed.
    for (unsigned seed = 1; seed <= cases && failures < 5; ++seed) {
        const FfCase c = makeCase(seed);
        const ImagePtr expected = render(reference, c);
        // Adds 1 when the reference changed at least one byte of a blank target.
        drawn += expected->bytes != makeImage(expected->format, 32, 32)->bytes;
        // Each seed runs on all threads and on one further engine: odd seeds on one thread, even
        // seeds on two.
        for (Engine* engine : {&every, seed % 2 ? &one : &two}) {
            // The counter runs on from draw to draw, so a case used routines only if it grew
            // during this render. Only the all-thread engine is counted, or a case could count
            // twice.
            const std::uint64_t routinePixels = engine->counters().routinePixels;
            const ImagePtr got = render(*engine, c);
            if (engine == &every && engine->counters().routinePixels > routinePixels) {
                ++routineCases;
                foggedRoutineCases += c.pixelState.fog.enable;
                bool projected = false;
                for (const TexCoordProcessing& p : c.vertexState.texCoordProcessing)
                    projected = projected || (p.transformFlags & D3DTTFF_PROJECTED) != 0;
                // A pixel program takes the place of the stages, so such a case says nothing about
                // projected stages.
                projectedRoutineCases += projected && !c.pixelState.pixelProgram;
            }
            if (got->bytes == expected->bytes) continue;
            ++failures;
            ADD_FAILURE() << "seed " << seed << " on " << engine->threadCount() << " threads:" << c.description;
        }
    }
    // Most cases must reach the screen, or they compare nothing; the
    // stages (and per-vertex fog) must have been drawn by pixel routines
    // too, or only the general path was compared.
    EXPECT_GT(drawn, static_cast<int>(cases) / 2);
    std::printf("%d of %u cases drawn by pixel routines, %d of them fogged, %d with projected stages\n", routineCases,
                cases, foggedRoutineCases, projectedRoutineCases);
    EXPECT_GT(routineCases, static_cast<int>(cases) / 8);
    EXPECT_GT(foggedRoutineCases, 0);
    EXPECT_GT(projectedRoutineCases, 0);
}

TEST(FixedFunctionDifferential, LightingAndFogChangeWhatIsDrawn) {
    // The states the cases draw with must matter: lit against unlit and
    // fogged against clear differ in most drawn cases.
    Engine reference(EngineOptions{0, true});
    int lightingMatters = 0, fogMatters = 0, lit = 0, fogged = 0;
    for (unsigned seed = 1; seed <= 100; ++seed) {
        FfCase c = makeCase(seed);
        const ImagePtr base = render(reference, c);
        // A case that draws nothing looks the same under any state, so it counts for neither
        // share.
        if (base->bytes == makeImage(base->format, 32, 32)->bytes) continue;
        if (c.vertexState.lighting.enable) {
            ++lit;
            FfCase unlit = c;
            // Only this flag differs from the base case, so a changed byte can only come from
            // lighting.
            unlit.vertexState.lighting.enable = false;
            lightingMatters += render(reference, unlit)->bytes != base->bytes;
        }
        if (c.pixelState.fog.enable) {
            ++fogged;
            FfCase clear = c;
            clear.pixelState.fog.enable = false;
            fogMatters += render(reference, clear)->bytes != base->bytes;
        }
    }
    // Strictly more than half, so this also fails if no lit case was drawn at all: 0 is not
    // greater than 0.
    EXPECT_GT(lightingMatters, lit / 2);
    EXPECT_GT(fogMatters, fogged / 2);
}

}  // namespace
}  // namespace raster_test

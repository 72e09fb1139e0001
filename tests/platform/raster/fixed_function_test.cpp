// The fixed-function vertex stage's lighting, fog and texture coordinates
// against a double-precision model of the platform's formulas written here
// on its own, then the same through whole draws: lit, fogged and projected
// pixels, and an untextured stage that shows the vertex colour.
#include "raster_test_support.h"

#include "platform/raster/internal/fixed_function.h"

#include <cmath>

namespace raster_test {
namespace {

using namespace platform::raster::detail;

// Doubles keep the model's own rounding far below the tolerances the float results are compared
// with.
struct Vec {
    double x, y, z;
};
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec operator*(double s, Vec a) { return {s * a.x, s * a.y, s * a.z}; }
double dotOf(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double lengthOf(Vec a) { return std::sqrt(dotOf(a, a)); }
// A zero vector comes back unchanged instead of being divided by its length; the model relies on
// this where the eye and light directions cancel out.
Vec unit(Vec a) { return lengthOf(a) > 0 ? (1.0 / lengthOf(a)) * a : a; }
Vec vec(const D3DVECTOR& v) { return {v.x, v.y, v.z}; }

struct Rgba {
    double r, g, b, a;
};

D3DCOLORVALUE colorValue(float r, float g, float b, float a = 1.0f) { return D3DCOLORVALUE{r, g, b, a}; }

// Range and attenuation stay 0, which the model never reads for this type. Mind the order of the
// colours: specular comes before ambient here, the other way round in point().
D3DLIGHT9 directional(Vec direction, D3DCOLORVALUE diffuse, D3DCOLORVALUE specular = {}, D3DCOLORVALUE ambient = {}) {
    D3DLIGHT9 l{};
    l.Type = D3DLIGHT_DIRECTIONAL;
    l.Diffuse = diffuse;
    l.Specular = specular;
    l.Ambient = ambient;
    l.Direction = D3DVECTOR{float(direction.x), float(direction.y), float(direction.z)};
    return l;
}

// Ambient comes before specular in the optional arguments, so a caller that wants only specular
// passes {} first.
D3DLIGHT9 point(Vec position, D3DCOLORVALUE diffuse, float range, float a0, float a1, float a2,
                D3DCOLORVALUE ambient = {}, D3DCOLORVALUE specular = {}) {
    D3DLIGHT9 l{};
    l.Type = D3DLIGHT_POINT;
    l.Diffuse = diffuse;
    l.Ambient = ambient;
    l.Specular = specular;
    l.Position = D3DVECTOR{float(position.x), float(position.y), float(position.z)};
    l.Range = range;
    l.Attenuation0 = a0;
    l.Attenuation1 = a1;
    l.Attenuation2 = a2;
    return l;
}

// Starts from a point light with range 100 and constant attenuation 1, so within that range its
// weight is the cone factor alone. Theta and phi are the full angles of the cones, in radians.
D3DLIGHT9 spot(Vec position, Vec direction, D3DCOLORVALUE diffuse, float theta, float phi, float falloff) {
    D3DLIGHT9 l = point(position, diffuse, 100.0f, 1.0f, 0.0f, 0.0f);
    l.Type = D3DLIGHT_SPOT;
    l.Direction = D3DVECTOR{float(direction.x), float(direction.y), float(direction.z)};
    l.Theta = theta;
    l.Phi = phi;
    l.Falloff = falloff;
    return l;
}

// The model: each light's attenuation a, spot factor s, direction L towards
// it; diffuse = Ce + Ca (Ga + sum a s La) + Cd sum a s Ld max(N.L, 0);
// specular = Cs sum a s Ls (N.H)^P where N.L > 0; both saturated.
struct ModelInput {
    std::vector<D3DLIGHT9> lights;  // camera space (the view is the identity)
    D3DMATERIAL9 material{};
    Rgba ambient{0, 0, 0, 0};
    // By default a vertex five units ahead of the camera, with its normal pointing back at it. The
    // model uses the normal as given, so cases must supply unit length themselves.
    Vec position{0, 0, 5}, normal{0, 0, -1};
    // Null means the vertex has no such colour. The arrays belong to the caller and must outlive
    // the check.
    const float* vertexDiffuse = nullptr;
    const float* vertexSpecular = nullptr;
    D3DMATERIALCOLORSOURCE diffuseSource = D3DMCS_MATERIAL, ambientSource = D3DMCS_MATERIAL,
                           specularSource = D3DMCS_MATERIAL, emissiveSource = D3DMCS_MATERIAL;
    bool specular = false, localViewer = true, colorVertex = true;
};

// Falls back to the material's own colour in three cases: colorVertex is off, the source is the
// material, or the vertex lacks the colour the source names.
Rgba pickColor(const ModelInput& in, D3DMATERIALCOLORSOURCE source, D3DCOLORVALUE own) {
    const float* c = !in.colorVertex           ? nullptr
                     : source == D3DMCS_COLOR1 ? in.vertexDiffuse
                     : source == D3DMCS_COLOR2 ? in.vertexSpecular
                                               : nullptr;
    return c ? Rgba{c[0], c[1], c[2], c[3]} : Rgba{own.r, own.g, own.b, own.a};
}

// NaN fails both comparisons and would come back as NaN, so the model is for ordinary numbers
// only.
double clamp01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

// Works in camera space with the eye at the origin. Ambient, diffuse and specular are summed over
// the lights first; the material colours are applied and the result clamped only at the end, so
// several lights can saturate together.
void model(const ModelInput& in, double diffuse[4], double specular[4]) {
    const Rgba cd = pickColor(in, in.diffuseSource, in.material.Diffuse);
    const Rgba ca = pickColor(in, in.ambientSource, in.material.Ambient);
    const Rgba cs = pickColor(in, in.specularSource, in.material.Specular);
    const Rgba ce = pickColor(in, in.emissiveSource, in.material.Emissive);
    Rgba amb{in.ambient.r, in.ambient.g, in.ambient.b, 0}, dif{0, 0, 0, 0}, spe{0, 0, 0, 0};
    // A local viewer gets its own direction from the vertex to the origin; a distant one looks
    // along +z, so the direction towards it is (0, 0, -1) for each vertex.
    const Vec eye = in.localViewer ? unit(Vec{0, 0, 0} - in.position) : Vec{0, 0, -1};
    for (const D3DLIGHT9& l : in.lights) {
        Vec toLight;
        double weight = 1.0;
        if (l.Type == D3DLIGHT_DIRECTIONAL) {
            toLight = unit(-1.0 * vec(l.Direction));
        } else {
            const Vec d = vec(l.Position) - in.position;
            const double distance = lengthOf(d);
            // Leaves before the ambient sum, so a light out of range adds no ambient either. A
            // vertex exactly at the range is still lit.
            if (distance > l.Range) continue;
            toLight = unit(d);
            // For a vertex at (0, 0, 4) and a light at (2, 1, 0) with factors 0.5, 0.25 and 0.125
            // the squared distance is 21, and the weight is 1 / (0.5 + 1.146 + 2.625), about
            // 0.234.
            weight = 1.0 / (l.Attenuation0 + l.Attenuation1 * distance + l.Attenuation2 * distance * distance);
            if (l.Type == D3DLIGHT_SPOT) {
                // The cosine of the angle between the spot's axis and the line from the light to
                // the vertex; it is 1 on the axis and falls outwards.
                const double rho = dotOf(unit(vec(l.Direction)), -1.0 * toLight);
                // Halved because theta and phi span the whole cone, while rho is measured from the
                // axis.
                const double inner = std::cos(l.Theta / 2.0), outer = std::cos(l.Phi / 2.0);
                // The outer cone must be tested first: when both cones are equal it catches the
                // value that would otherwise divide by inner - outer = 0. For theta 0.2, phi 1,
                // falloff 2 and a vertex at (1.5, 0, 5), rho is 0.9578, the ratio 0.683 and the
                // factor 0.467.
                if (rho <= outer)
                    weight = 0;
                else if (rho <= inner)
                    weight *= std::pow((rho - outer) / (inner - outer), l.Falloff);
            }
        }
        // Added before the test of N.L, so a surface turned away still receives the light's
        // ambient, reduced by distance and cone.
        amb = {amb.r + weight * l.Ambient.r, amb.g + weight * l.Ambient.g, amb.b + weight * l.Ambient.b, 0};
        const double nl = dotOf(in.normal, toLight);
        // A light behind the surface adds neither diffuse nor specular, even where N.H would be
        // positive.
        if (nl <= 0) continue;
        dif = {dif.r + weight * nl * l.Diffuse.r, dif.g + weight * nl * l.Diffuse.g, dif.b + weight * nl * l.Diffuse.b,
               0};
        // The half vector between the eye and light directions. If they are exactly opposite the
        // sum is zero, nh becomes 0 and no highlight is added.
        const double nh = dotOf(in.normal, unit(eye + toLight));
        if (in.specular && nh > 0) {
            // Power 0 gives 1 for any positive nh, which is a highlight of full strength rather
            // than none.
            const double p = std::pow(nh, in.material.Power);
            spe = {spe.r + weight * p * l.Specular.r, spe.g + weight * p * l.Specular.g,
                   spe.b + weight * p * l.Specular.b, 0};
        }
    }
    diffuse[0] = clamp01(ce.r + ca.r * amb.r + cd.r * dif.r);
    diffuse[1] = clamp01(ce.g + ca.g * amb.g + cd.g * dif.g);
    diffuse[2] = clamp01(ce.b + ca.b * amb.b + cd.b * dif.b);
    // Alpha is the chosen diffuse colour's own; no light or ambient term enters it.
    diffuse[3] = clamp01(cd.a);
    specular[0] = in.specular ? clamp01(cs.r * spe.r) : 0;
    specular[1] = in.specular ? clamp01(cs.g * spe.g) : 0;
    specular[2] = in.specular ? clamp01(cs.b * spe.b) : 0;
    // Unlike the three colours above, specular alpha does not depend on the specular switch.
    specular[3] = clamp01(cs.a);
}

// Runs one input through prepareLighting and lightVertex and through the model, then compares all
// eight channels. The identity view makes world and camera space the same, so the lights can be
// handed to both sides unchanged.
void expectLighting(const ModelInput& in, const char* name) {
    VertexLighting state;
    state.enable = true;
    state.lights = in.lights;
    state.material = in.material;
    // The state holds the ambient colour as 8-bit channels, so fractions are rounded here: 0.5
    // becomes 128.
    state.ambient = (std::uint32_t(std::lround(in.ambient.r * 255)) << 16) |
                    (std::uint32_t(std::lround(in.ambient.g * 255)) << 8) |
                    std::uint32_t(std::lround(in.ambient.b * 255));
    state.diffuseSource = in.diffuseSource;
    state.ambientSource = in.ambientSource;
    state.specularSource = in.specularSource;
    state.emissiveSource = in.emissiveSource;
    state.specular = in.specular;
    state.localViewer = in.localViewer;
    state.colorVertex = in.colorVertex;
    const LightingSetup setup = prepareLighting(state, identity());
    const double position[3] = {in.position.x, in.position.y, in.position.z};
    const double normal[3] = {in.normal.x, in.normal.y, in.normal.z};
    float diffuse[4], specular[4];
    lightVertex(setup, position, normal, in.vertexDiffuse, in.vertexSpecular, diffuse, specular);
    double wantDiffuse[4], wantSpecular[4];
    ModelInput quantized = in;
    // The model gets the rounded ambient back. For 0.5 that is 128 / 255 = 0.50196, and the
    // difference of 0.002 would be far above the tolerance of 1e-6.
    quantized.ambient = {((state.ambient >> 16) & 0xff) / 255.0, ((state.ambient >> 8) & 0xff) / 255.0,
                         (state.ambient & 0xff) / 255.0, 0};
    model(quantized, wantDiffuse, wantSpecular);
    for (int c = 0; c < 4; ++c) {
        EXPECT_NEAR(diffuse[c], wantDiffuse[c], 1e-6) << name << " diffuse " << c;
        EXPECT_NEAR(specular[c], wantSpecular[c], 1e-6) << name << " specular " << c;
    }
}

// The arguments follow D3DMATERIAL9's member order, with each colour that is left out at zero,
// alpha included.
D3DMATERIAL9 material(D3DCOLORVALUE diffuse, D3DCOLORVALUE ambient = {}, D3DCOLORVALUE specular = {},
                      D3DCOLORVALUE emissive = {}, float power = 0.0f) {
    return D3DMATERIAL9{diffuse, ambient, specular, emissive, power};
}

TEST(FixedFunctionLighting, EachLightTypeMatchesTheModel) {
    const D3DCOLORVALUE white = colorValue(1, 1, 1), warm = colorValue(0.9f, 0.6f, 0.3f);
    const D3DMATERIAL9 grey = material(colorValue(0.8f, 0.7f, 0.6f, 0.5f), colorValue(0.25f, 0.5f, 0.75f));
    // Normalized because the model takes the normal as it is.
    const Vec slanted = unit(Vec{0.3, -0.4, -1.0});
    struct Case {
        const char* name;
        std::vector<D3DLIGHT9> lights;
        Vec position, normal;
        Rgba ambient;
    };
    // Expected values come from the model, but some can be followed by hand. Outside the cone, a
    // vertex at (3, 0, 5) has a cosine of 0.857 against the outer limit of 0.980. In the last case
    // red and blue pass 1 and are clamped, while green stays at 0.5 * 0.502 + 0.7 * (0.9 + 0.1) =
    // 0.951, so both the sum and the clamp are seen.
    const Case cases[] = {
        {"no lights: emissive and global ambient only", {}, {0, 0, 5}, {0, 0, -1}, {0.2, 0.4, 0.6, 0}},
        {"directional head-on", {directional({0, 0, 1}, white)}, {0, 0, 5}, {0, 0, -1}, {0, 0, 0, 0}},
        {"directional slanted", {directional({1, -2, 3}, warm)}, {1, 2, 5}, slanted, {0.1, 0.1, 0.1, 0}},
        {"directional from behind gives no diffuse",
         {directional({0, 0, -1}, white)},
         {0, 0, 5},
         {0, 0, -1},
         {0, 0, 0, 0}},
        {"point, constant attenuation", {point({0, 0, 0}, white, 50, 1, 0, 0)}, {0, 0, 5}, {0, 0, -1}, {0, 0, 0, 0}},
        {"point, linear and quadratic attenuation",
         {point({2, 1, 0}, warm, 50, 0.5f, 0.25f, 0.125f, colorValue(0.2f, 0.2f, 0.2f))},
         {0, 0, 4},
         slanted,
         {0, 0, 0, 0}},
        {"point beyond its range gives nothing, ambient too",
         {point({0, 0, 0}, white, 4.0f, 1, 0, 0, colorValue(1, 1, 1))},
         {0, 0, 5},
         {0, 0, -1},
         {0, 0, 0, 0}},
        {"spot, inside the inner cone",
         {spot({0, 0, 0}, {0, 0, 1}, white, 0.5f, 1.0f, 1.0f)},
         {0.1, 0, 5},
         {0, 0, -1},
         {0, 0, 0, 0}},
        {"spot, between the cones, falloff 2",
         {spot({0, 0, 0}, {0, 0, 1}, white, 0.2f, 1.0f, 2.0f)},
         {1.5, 0, 5},
         {0, 0, -1},
         {0, 0, 0, 0}},
        {"spot, outside the outer cone",
         {spot({0, 0, 0}, {0, 0, 1}, white, 0.2f, 0.4f, 1.0f)},
         {3, 0, 5},
         {0, 0, -1},
         {0, 0, 0, 0}},
        {"two lights sum and saturate",
         {directional({0, 0, 1}, colorValue(0.9f, 0.9f, 0.9f)),
          point({0, 0, 0}, colorValue(0.9f, 0.1f, 0.1f), 50, 1, 0, 0)},
         {0, 0, 5},
         {0, 0, -1},
         {0.5, 0.5, 0.5, 0}},
    };
    for (const Case& c : cases) {
        ModelInput in;
        in.lights = c.lights;
        in.material = grey;
        // A small emissive part is in every case, so even those whose light gives nothing have a
        // nonzero colour to check. Head-on, red is 0.05 + 0.8 = 0.85.
        in.material.Emissive = colorValue(0.05f, 0.0f, 0.1f);
        in.position = c.position;
        in.normal = c.normal;
        in.ambient = c.ambient;
        expectLighting(in, c.name);
    }
}

TEST(FixedFunctionLighting, MaterialSourcesPickVertexColoursOrTheMaterial) {
    // The two vertex colours and the material differ in every channel, so reading the wrong source
    // shows up at once.
    const float diffuse[4] = {0.9f, 0.2f, 0.1f, 0.75f}, specular[4] = {0.1f, 0.3f, 0.8f, 0.25f};
    const D3DMATERIAL9 own = material(colorValue(0.5f, 0.5f, 0.5f, 1.0f), colorValue(0.3f, 0.2f, 0.1f),
                                      colorValue(0.4f, 0.4f, 0.4f, 0.5f), colorValue(0.1f, 0.1f, 0.1f), 8.0f);
    struct Case {
        const char* name;
        D3DMATERIALCOLORSOURCE diffuse, ambient, specular, emissive;
        // hasDiffuse and hasSpecular say whether the vertex carries the colour at all, which is a
        // separate question from colorVertex allowing its use.
        bool colorVertex, hasDiffuse, hasSpecular;
    };
    const Case cases[] = {
        {"defaults: diffuse from colour 1, specular from colour 2", D3DMCS_COLOR1, D3DMCS_MATERIAL, D3DMCS_COLOR2,
         D3DMCS_MATERIAL, true, true, true},
        {"everything from the material", D3DMCS_MATERIAL, D3DMCS_MATERIAL, D3DMCS_MATERIAL, D3DMCS_MATERIAL, true, true,
         true},
        {"ambient and emissive from the colours", D3DMCS_MATERIAL, D3DMCS_COLOR2, D3DMCS_MATERIAL, D3DMCS_COLOR1, true,
         true, true},
        {"COLORVERTEX off ignores the sources", D3DMCS_COLOR1, D3DMCS_COLOR1, D3DMCS_COLOR2, D3DMCS_COLOR2, false, true,
         true},
        {"a colour the vertex lacks falls back to the material", D3DMCS_COLOR1, D3DMCS_COLOR2, D3DMCS_COLOR2,
         D3DMCS_COLOR1, true, false, false},
    };
    for (const Case& c : cases) {
        ModelInput in;
        // The light has diffuse, specular and ambient parts and hits the surface from the front,
        // so all four material sources contribute to the result.
        in.lights = {directional(unit({0.2, -0.3, 1}), colorValue(0.8f, 0.8f, 0.8f), colorValue(1, 1, 1),
                                 colorValue(0.3f, 0.3f, 0.3f))};
        in.material = own;
        in.ambient = {0.2, 0.2, 0.2, 0};
        in.diffuseSource = c.diffuse;
        in.ambientSource = c.ambient;
        in.specularSource = c.specular;
        in.emissiveSource = c.emissive;
        in.colorVertex = c.colorVertex;
        // A missing colour is passed as null both to lightVertex and to the model.
        in.vertexDiffuse = c.hasDiffuse ? diffuse : nullptr;
        in.vertexSpecular = c.hasSpecular ? specular : nullptr;
        in.specular = true;
        expectLighting(in, c.name);
    }
}

TEST(FixedFunctionLighting, SpecularFollowsTheViewerAndThePower) {
    struct Case {
        const char* name;
        bool localViewer;
        float power;
        Vec position, normal;
    };
    const Case cases[] = {
        {"local viewer, power 10", true, 10.0f, {1, 0.5, 4}, unit({0.1, 0.2, -1})},
        {"distant viewer, power 10", false, 10.0f, {1, 0.5, 4}, unit({0.1, 0.2, -1})},
        {"local viewer, power 0 (N.H to the power 0)", true, 0.0f, {-2, 1, 6}, unit({-0.3, 0.1, -1})},
        {"distant viewer, power 50", false, 50.0f, {0, 0, 3}, unit({0.05, 0, -1})},
    };
    for (const Case& c : cases) {
        ModelInput in;
        // The light sits above the camera with a linear attenuation of 0.1; the empty argument is
        // its ambient, which keeps the highlight apart from other terms.
        in.lights = {point({0, 2, 0}, colorValue(0.5f, 0.5f, 0.5f), 100, 1, 0.1f, 0, {}, colorValue(0.9f, 0.8f, 0.7f))};
        in.material = material(colorValue(0.5f, 0.5f, 0.5f), {}, colorValue(1, 1, 1, 0.5f), {}, c.power);
        in.localViewer = c.localViewer;
        in.position = c.position;
        in.normal = c.normal;
        in.specular = true;
        expectLighting(in, c.name);
        // SPECULARENABLE off: no specular colour at all.
        in.specular = false;
        // Alpha is still compared: the material's specular alpha of 0.5 is expected even with
        // specular off.
        expectLighting(in, c.name);
    }
}

TEST(FixedFunctionLighting, LightsAreGivenInWorldSpaceAndLitInCameraSpace) {
    // A view turning +x into +z: a light pointing along world +x points along camera +z.
    D3DMATRIX view{};
    // With row vectors the first row is where world +x goes, here (0, 0, 1), and the third row
    // sends world +z to -x.
    view._13 = 1.0f;
    view._22 = 1.0f;
    view._31 = -1.0f;
    view._44 = 1.0f;
    VertexLighting state;
    state.enable = true;
    state.lights = {directional({1, 0, 0}, colorValue(1, 1, 1))};
    state.material = material(colorValue(0.5f, 0.5f, 0.5f));
    const LightingSetup setup = prepareLighting(state, view);
    // The position and both normals are already in camera space; only the light passes through the
    // view. Were it left in world space, the two results below would swap: 0 for the facing normal
    // and 0.5 for the sideways one.
    const double position[3] = {0, 0, 5}, facing[3] = {0, 0, -1}, sideways[3] = {-1, 0, 0};
    float diffuse[4], specular[4];
    lightVertex(setup, position, facing, nullptr, nullptr, diffuse, specular);
    // N.L is 1, so the result is the material's 0.5 times the light's 1.
    EXPECT_FLOAT_EQ(diffuse[0], 0.5f);
    lightVertex(setup, position, sideways, nullptr, nullptr, diffuse, specular);
    EXPECT_FLOAT_EQ(diffuse[0], 0.0f);
}

// No exact colours are expected here, only that each channel ends up between 0 and 1 whatever the
// vertex holds.
TEST(FixedFunctionLighting, BadVertexDataGivesColoursInRange) {
    VertexLighting state;
    state.enable = true;
    state.specular = true;
    state.lights = {directional({0, 0, 1}, colorValue(1, 1, 1), colorValue(1, 1, 1)),
                    point({0, 0, 0}, colorValue(1, 1, 1), 50, 1, 0, 0)};
    state.material = material(colorValue(1, 1, 1), colorValue(1, 1, 1), colorValue(1, 1, 1), {}, 4.0f);
    const LightingSetup setup = prepareLighting(state, identity());
    const double nan = std::nan("");
    // The origin is where both the point light and the eye are, so the light's distance and both
    // direction vectors have length zero there.
    const double position[3] = {0, 0, 5}, nanNormal[3] = {nan, 0, -1}, zero[3] = {0, 0, 0}, origin[3] = {0, 0, 0};
    // One colour covers NaN, a value above 1 and one below 0.
    const float nanColor[4] = {std::nanf(""), 2.0f, -1.0f, std::nanf("")};
    float diffuse[4], specular[4];
    for (const double* normal : {nanNormal, zero})
        for (const double* where : {position, origin}) {
            lightVertex(setup, where, normal, nanColor, nanColor, diffuse, specular);
            for (int c = 0; c < 4; ++c) {
                // Written as two comparisons because NaN fails both of them, so it can't slip
                // through as it might through a test for being out of range.
                EXPECT_TRUE(diffuse[c] >= 0.0f && diffuse[c] <= 1.0f) << "diffuse " << c << ": " << diffuse[c];
                EXPECT_TRUE(specular[c] >= 0.0f && specular[c] <= 1.0f) << "specular " << c << ": " << specular[c];
            }
        }
}

// Without a mode the factor stays 1, which is no fog. Linear fog divides by end - start, so the
// two must differ. From 2 to 10 at distance 5 it gives 5 / 8 = 0.625; distances before the start
// or past the end are clamped to 1 or 0.
float fogModel(D3DFOGMODE mode, double start, double end, double density, double d) {
    double f = 1.0;
    if (mode == D3DFOG_LINEAR) f = (end - d) / (end - start);
    if (mode == D3DFOG_EXP) f = std::exp(-density * d);
    if (mode == D3DFOG_EXP2) f = std::exp(-(density * d) * (density * d));
    return static_cast<float>(clamp01(f));
}

TEST(FixedFunctionFog, FactorsMatchTheScalarModel) {
    struct Case {
        D3DFOGMODE mode;
        float start, end, density;
    };
    const Case cases[] = {
        {D3DFOG_LINEAR, 2.0f, 10.0f, 0.0f}, {D3DFOG_LINEAR, 0.25f, 0.75f, 0.0f}, {D3DFOG_EXP, 0, 0, 0.3f},
        {D3DFOG_EXP, 0, 0, 2.0f},           {D3DFOG_EXP2, 0, 0, 0.3f},           {D3DFOG_EXP2, 0, 0, 1.5f},
    };
    // The distances reach from behind the eye to past the end of both ramps, so the clamps are
    // tested as well as the curves. The tolerance is only a few steps of a float near 1.
    for (const Case& c : cases)
        for (float d : {-1.0f, 0.0f, 0.1f, 0.5f, 1.0f, 2.0f, 5.0f, 9.0f, 10.0f, 20.0f})
            EXPECT_NEAR(fogFactor(c.mode, c.start, c.end, c.density, d), fogModel(c.mode, c.start, c.end, c.density, d),
                        2e-7)
                << "mode " << c.mode << " at " << d;
    // No mode: no fog. A zero-length ramp: a step at its end. NaN: all fog.
    EXPECT_EQ(fogFactor(D3DFOG_NONE, 0, 1, 1, 0.5f), 1.0f);
    // Start equals end, which the model can't compute, so the expected values are written out:
    // clear just before 3, full fog from 3 on.
    EXPECT_EQ(fogFactor(D3DFOG_LINEAR, 3, 3, 0, 2.9f), 1.0f);
    EXPECT_EQ(fogFactor(D3DFOG_LINEAR, 3, 3, 0, 3.0f), 0.0f);
    EXPECT_EQ(fogFactor(D3DFOG_EXP, 0, 0, 1, std::nanf("")), 0.0f);
}

TEST(FixedFunctionTexCoords, GenerationAndTransformsMatchTheModel) {
    const double position[3] = {1.0, -2.0, 4.0};
    const double normal[3] = {0.0, 0.6, -0.8};
    // All four values are here, but each case says through its component count how many of them
    // the vertex is taken to have.
    const float set[4] = {0.25f, 0.75f, 0.5f, 2.0f};
    // A 2D set is padded to (u, v, 1, 0), which is why the third row acts as the translation: 2 *
    // 0.25 + 0.1 = 0.6 and 3 * 0.75 - 0.2 = 2.05.
    D3DMATRIX scaleShift = identity();  // 2D: u' = 2u + 0.1, v' = 3v - 0.2 (translation in the third row)
    scaleShift._11 = 2.0f;
    scaleShift._22 = 3.0f;
    scaleShift._31 = 0.1f;
    scaleShift._32 = -0.2f;
    // The fourth column adds z to w: the 4D set gives 0.5 + 2 = 2.5, and the camera-space
    // position, whose w is 1, gives 4 + 1 = 5.
    D3DMATRIX projector = identity();  // q = z + w
    projector._34 = 1.0f;
    // The unit vector from the eye to the position; its length before scaling is sqrt(1 + 4 + 16)
    // = sqrt(21).
    const double eyeRay[3] = {1 / std::sqrt(21.0), -2 / std::sqrt(21.0), 4 / std::sqrt(21.0)};
    // Used in the reflection r = e - 2 (e.n) n. It comes to -4.4 / sqrt(21), about -0.96, negative
    // because the surface faces the eye.
    const double d = eyeRay[0] * normal[0] + eyeRay[1] * normal[1] + eyeRay[2] * normal[2];
    // With the ray (0, 0, 1) the dot product is just the normal's z of -0.8, and the reflection
    // becomes (0, 0.96, -0.28).
    const double dz = normal[2];  // a distant viewer's ray is (0, 0, 1)
    struct Case {
        const char* name;
        DWORD generation, flags;
        D3DMATRIX transform;
        bool localViewer;
        // How many floats the vertex's set holds; the rest are padded with a single 1 and then
        // zeros, so a 1D set becomes (u, 1, 0, 0).
        int components;
        double want[4];
    };
    // With the transform off all four padded components come through, while a count keeps that
    // many and zeroes the rest. That is why the camera-space position with count 3 ends in 0
    // although its own w is 1.
    const Case cases[] = {
        {"set passed through", 0, D3DTTFF_DISABLE, identity(), true, 2, {0.25, 0.75, 1, 0}},
        {"2D set scaled and shifted", 0, D3DTTFF_COUNT2, scaleShift, true, 2, {0.6, 2.05, 0, 0}},
        {"1D set: v is 1 then 0", 0, D3DTTFF_COUNT2, identity(), true, 1, {0.25, 1, 0, 0}},
        {"4D set, count 4", 0, D3DTTFF_COUNT4, projector, true, 4, {0.25, 0.75, 0.5, 2.5}},
        {"camera-space normal", D3DTSS_TCI_CAMERASPACENORMAL, D3DTTFF_DISABLE, identity(), true, 2, {0, 0.6, -0.8, 1}},
        {"camera-space position, count 3",
         D3DTSS_TCI_CAMERASPACEPOSITION,
         D3DTTFF_COUNT3,
         identity(),
         true,
         2,
         {1, -2, 4, 0}},
        {"reflection, local viewer",
         D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR,
         D3DTTFF_DISABLE,
         identity(),
         true,
         2,
         {eyeRay[0] - 2 * d * normal[0], eyeRay[1] - 2 * d * normal[1], eyeRay[2] - 2 * d * normal[2], 1}},
        {"reflection, distant viewer",
         D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR,
         D3DTTFF_DISABLE,
         identity(),
         false,
         2,
         {-2 * dz * normal[0], -2 * dz * normal[1], 1 - 2 * dz * normal[2], 1}},
        {"position projected: count 4 with q = z + w",
         D3DTSS_TCI_CAMERASPACEPOSITION,
         D3DTTFF_COUNT4 | D3DTTFF_PROJECTED,
         projector,
         true,
         2,
         {1, -2, 4, 5}},
    };
    for (const Case& c : cases) {
        TexCoordProcessing p;
        p.generation = c.generation;
        p.transformFlags = c.flags;
        p.transform = c.transform;
        float out[4];
        stageCoordinates(p, c.localViewer, position, normal, set, c.components, out);
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(out[k], c.want[k], 1e-6) << c.name << " component " << k;
    }
    // The divisor is the last component counted: index 2 for count 3 and index 3 for count 4. -1
    // means no division, either because the flag is missing or because count 1 leaves nothing to
    // divide.
    EXPECT_EQ(projectionComponent(D3DTTFF_COUNT3 | D3DTTFF_PROJECTED), 2);
    EXPECT_EQ(projectionComponent(D3DTTFF_COUNT4 | D3DTTFF_PROJECTED), 3);
    EXPECT_EQ(projectionComponent(D3DTTFF_COUNT3), -1);
    EXPECT_EQ(projectionComponent(D3DTTFF_COUNT1 | D3DTTFF_PROJECTED), -1);
}

// Whole draws ------------------------------------------------------------

// D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1
struct LitVertex {
    // 24 + 8 + 8 = 40 bytes in the order of the vertex format. drawOne divides the stream's size
    // by this to find the number of triangles, so the two must stay in step.
    float x, y, z, nx, ny, nz;
    std::uint32_t diffuse, specular;
    float u, v;
};
constexpr DWORD litFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1;

// A quad at depth z facing the camera, covering the whole 8 x 8 target
// through an orthographic projection (x, y in -1..1 to the screen, z 0..10 to depth 0..1).
std::vector<LitVertex> facingQuad(float z, std::uint32_t diffuse, std::uint32_t specular = 0) {
    // The corners run clockwise from the top left, with texture coordinates from 0 to 1 to match
    // and each normal pointing back at the camera.
    const LitVertex a{-1, 1, z, 0, 0, -1, diffuse, specular, 0, 0}, b{1, 1, z, 0, 0, -1, diffuse, specular, 1, 0},
        c{1, -1, z, 0, 0, -1, diffuse, specular, 1, 1}, d{-1, -1, z, 0, 0, -1, diffuse, specular, 0, 1};
    // Two triangles that share the diagonal from a to c.
    return {a, b, c, a, c, d};
}

VertexState orthographic(const std::vector<LitVertex>& vertices) {
    VertexState state = vertexState(vertices, litFvf);
    // Only z is scaled: 5 becomes depth 0.5.
    state.projection._33 = 0.1f;
    return state;
}

// Each call uses its own engine but draws into the target held by pixels, which is not cleared
// here. Tests that call it repeatedly with one PixelState count on the full-screen quad
// overwriting the earlier result.
std::uint32_t drawOne(const VertexState& vertices, const PixelState& pixels, bool reference = true) {
    Engine engine(EngineOptions{1, reference});
    EXPECT_EQ(
        engine.draw(vertices, pixels, listCall(static_cast<int>(vertices.streams[0].size / sizeof(LitVertex) / 3))),
        DrawStatus::Ok)
        << engine.lastError();
    engine.flush();
    // One pixel near the middle stands for the whole quad, so the quads should be uniform over the
    // target.
    return readColor(*pixels.colorTarget, 3, 3);
}

int channel(std::uint32_t color, int shift) { return static_cast<int>((color >> shift) & 0xffu); }

void expectNearColor(std::uint32_t got, const double want[4], const char* what) {
    // The wanted colours are in the order red, green, blue, alpha, while the packed colour keeps
    // alpha in the top byte.
    const int shifts[4] = {16, 8, 0, 24};
    // Rounding to 8 bits may move a channel by half a step; the extra 0.01 allows for float error
    // on exact halves.
    for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(channel(got, shifts[c]), want[c] * 255.0, 0.51)
            << what << " channel " << c << " of " << std::hex << got;
}

// At stage 0 the current colour is the diffuse colour. No texture is set, so the stage's texture
// argument reads opaque white and the modulation leaves the diffuse colour as it is.
PixelState untexturedState() {
    PixelState pixels = pixelState(makeImage(D3DFMT_A8R8G8B8, 8, 8));
    // The platform's default stage 0: MODULATE texture by diffuse, alpha from the texture.
    pixels.stages[0] = {
        D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, 0};
    return pixels;
}

TEST(FixedFunctionDraws, AnUntexturedDefaultStageShowsTheDiffuseColour) {
    // Four different channel values, so a swapped or dropped channel can't go unnoticed.
    const std::vector<LitVertex> quad = facingQuad(5, 0x80336699u);
    PixelState pixels = untexturedState();
    // The default takes alpha from the texture, which would give 0xff here instead of the vertex's
    // 0x80.
    pixels.stages[0].alphaArg1 = D3DTA_DIFFUSE;
    EXPECT_EQ(drawOne(orthographic(quad), pixels), 0x80336699u);
    // A texture argument on its own reads opaque white.
    pixels.stages[0] = {
        D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, 0};
    EXPECT_EQ(drawOne(orthographic(quad), pixels), 0xffffffffu);
}

TEST(FixedFunctionDraws, LitVerticesShowTheModelsColour) {
    const std::vector<LitVertex> quad = facingQuad(5, 0xff808080u, 0xff000000u);
    VertexState vertices = orthographic(quad);
    vertices.lighting.enable = true;
    vertices.lighting.material = material(colorValue(1, 1, 1), colorValue(0.5f, 0.5f, 0.5f));
    vertices.lighting.ambient = 0x00202020u;
    // Shines down and into the screen. Against the normal (0, 0, -1) N.L is 0.8, so red should be
    // 0.5 * 32/255 + 128/255 * 0.8 = 0.464, or about 118 of 255.
    vertices.lighting.lights = {directional(unit({0.0, -0.6, 0.8}), colorValue(1.0f, 0.5f, 0.25f))};
    PixelState pixels = untexturedState();
    ModelInput in;
    in.lights = vertices.lighting.lights;
    in.material = vertices.lighting.material;
    in.ambient = {0x20 / 255.0, 0x20 / 255.0, 0x20 / 255.0, 0};
    const float grey[4] = {128 / 255.0f, 128 / 255.0f, 128 / 255.0f, 1.0f};
    in.vertexDiffuse = grey;
    // The draw leaves its diffuse source at the default, which is expected to be the vertex
    // colour. ModelInput defaults to the material instead, so the source has to be named for the
    // two to agree.
    in.diffuseSource = D3DMCS_COLOR1;
    double diffuse[4], specular[4];
    model(in, diffuse, specular);
    const std::uint32_t lit = drawOne(vertices, pixels);
    expectNearColor(lit, diffuse, "lit");
    // Held to the exact colour the reference gave, not to the model's tolerance.
    EXPECT_EQ(drawOne(vertices, pixels, false), lit) << "HAL";
    // Lighting off: the vertex colour again.
    vertices.lighting.enable = false;
    EXPECT_EQ(drawOne(vertices, pixels), 0xff808080u);
}

TEST(FixedFunctionDraws, SpecularIsAddedWhenEnabled) {
    // The sum is taken per channel: 0x40 + 0x30, 0x20 and 0x10 give 0x70, 0x60 and 0x50. None
    // reaches 0xff, so nothing is hidden by saturation.
    const std::vector<LitVertex> quad = facingQuad(5, 0xff404040u, 0x00302010u);
    PixelState pixels = untexturedState();
    EXPECT_EQ(drawOne(orthographic(quad), pixels), 0xff404040u);
    pixels.specularEnable = true;
    EXPECT_EQ(drawOne(orthographic(quad), pixels), 0xff706050u);
}

TEST(FixedFunctionDraws, FogBlendsTowardsItsColourByEachMode) {
    // Depth 5 of 0..10: camera z 5 for vertex fog, depth 0.5 (z) or w 1 for table fog.
    const std::vector<LitVertex> quad = facingQuad(5, 0xffc08040u);
    struct Case {
        const char* name;
        D3DFOGMODE vertexMode, tableMode;
        float start, end, density;
        // In camera units for the vertex modes, as depth from 0 to 1 for the table modes.
        double distance;  // what the factor is computed from
        D3DFOGMODE modelMode;
    };
    const Case cases[] = {
        {"vertex linear", D3DFOG_LINEAR, D3DFOG_NONE, 2, 12, 0, 5, D3DFOG_LINEAR},
        {"vertex exp", D3DFOG_EXP, D3DFOG_NONE, 0, 1, 0.1f, 5, D3DFOG_EXP},
        {"vertex exp2", D3DFOG_EXP2, D3DFOG_NONE, 0, 1, 0.15f, 5, D3DFOG_EXP2},
        {"table linear by depth", D3DFOG_NONE, D3DFOG_LINEAR, 0.2f, 0.9f, 0, 0.5, D3DFOG_LINEAR},
        {"table exp by depth", D3DFOG_NONE, D3DFOG_EXP, 0, 1, 1.5f, 0.5, D3DFOG_EXP},
        {"table exp2 by depth, over vertex fog", D3DFOG_LINEAR, D3DFOG_EXP2, 0, 1, 1.2f, 0.5, D3DFOG_EXP2},
    };
    for (const Case& c : cases) {
        VertexState vertices = orthographic(quad);
        vertices.fog.mode = c.tableMode == D3DFOG_NONE ? c.vertexMode : D3DFOG_NONE;
        vertices.fog.start = c.start;
        vertices.fog.end = c.end;
        vertices.fog.density = c.density;
        PixelState pixels = untexturedState();
        // In order: enabled, table mode, use of w, start, end, density and colour. With w off, the
        // table modes read depth.
        pixels.fog = PixelFog{true, c.tableMode, false, c.start, c.end, c.density, 0x00204080u};
        // For the first case f = (12 - 5) / 10 = 0.7, so red is 0.7 * 192 + 0.3 * 32 = 144.
        const double f = fogModel(c.modelMode, c.start, c.end, c.density, c.distance);
        const double color[3] = {0xc0 / 255.0, 0x80 / 255.0, 0x40 / 255.0},
                     fog[3] = {0x20 / 255.0, 0x40 / 255.0, 0x80 / 255.0};
        // f is the share of the surface colour that remains, so 1 is clear and 0 is all fog. Alpha
        // is not fogged and stays at 1.
        const double want[4] = {f * color[0] + (1 - f) * fog[0], f * color[1] + (1 - f) * fog[1],
                                f * color[2] + (1 - f) * fog[2], 1.0};
        const std::uint32_t got = drawOne(vertices, pixels);
        expectNearColor(got, want, c.name);
        EXPECT_EQ(drawOne(vertices, pixels, false), got) << c.name << " on HAL";
    }
}

TEST(FixedFunctionDraws, TableFogByWReadsTheEyeDistance) {
    // Pre-transformed: w = 1 / rhw = 4.
    std::vector<ScreenVertex> quad = rectangle(0, 0, 8, 8, 0xffffffffu);
    // The factor should be (7 - 4) / (7 - 3) = 0.75, and 0.75 * 255 rounds to 191, or 0xbf. If
    // depth were read instead, a value from 0 to 1 would lie before the start and leave the quad
    // white.
    for (ScreenVertex& v : quad) v.rhw = 0.25f;
    PixelState pixels = untexturedState();
    pixels.fog = PixelFog{true, D3DFOG_LINEAR, true, 3.0f, 7.0f, 0.0f, 0x00000000u};
    Engine engine(EngineOptions{1, true});
    ASSERT_EQ(drawList(engine, quad, screenFvf, pixels), DrawStatus::Ok);
    engine.flush();
    EXPECT_EQ(readColor(*pixels.colorTarget, 3, 3), 0xffbfbfbfu);  // a quarter of the way from 3 to 7
}

TEST(FixedFunctionDraws, FogWithoutVertexModeTakesTheSpecularAlpha) {
    // Without a vertex fog mode the vertices carry their own fog factor in the specular alpha.
    const std::vector<LitVertex> quad = facingQuad(5, 0xffffffffu, 0x40000000u);
    PixelState pixels = untexturedState();
    pixels.fog = PixelFog{true, D3DFOG_NONE, false, 0, 1, 1, 0x00000000u};
    const std::uint32_t got = drawOne(orthographic(quad), pixels);
    EXPECT_EQ(got, 0xff404040u);
}

TEST(FixedFunctionDraws, ProjectedCoordinatesAreDividedPerPixel) {
    // A 2 x 1 texture, left texel red, right blue; coordinates (x, y, z, w) = (1.25, 0.5, 0, 2)
    // divided by w read u = 0.625: the blue texel. Undivided u wraps to 0.25, the red one.
    PixelState pixels = untexturedState();
    auto image = makeImage(D3DFMT_A8R8G8B8, 2, 1);
    writeColor(*image, 0, 0, 0xffff0000u);
    writeColor(*image, 1, 0, 0xff0000ffu);
    auto texture = std::make_shared<Texture>();
    texture->levels.push_back(image);
    pixels.samplers[0].texture = texture;
    pixels.stages[0] = {
        D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, 0};
    // All corners get the same coordinates, so each pixel reads the same texel and the result does
    // not depend on interpolation.
    std::vector<LitVertex> quad = facingQuad(5, 0xffffffffu);
    for (LitVertex& v : quad) {
        v.u = 1.25f;
        v.v = 0.5f;
    }
    VertexState vertices = orthographic(quad);
    D3DMATRIX toW = identity();  // (u, v, 1, 0) -> (u, v, 0, 2): w = 2 from the padded 1
    toW._33 = 0.0f;
    // The set is padded to (u, v, 1, 0), so this puts 2 into w. Clearing _33 keeps the padded 1
    // out of z, and _44 has only a 0 to multiply.
    toW._34 = 2.0f;
    toW._44 = 0.0f;
    vertices.texCoordProcessing[0].transformFlags = D3DTTFF_COUNT4 | D3DTTFF_PROJECTED;
    vertices.texCoordProcessing[0].transform = toW;
    EXPECT_EQ(drawOne(vertices, pixels), 0xff0000ffu);
    // The same matrix without the projected flag: w is still 2 but must be ignored.
    vertices.texCoordProcessing[0].transformFlags = D3DTTFF_COUNT4;
    EXPECT_EQ(drawOne(vertices, pixels), 0xffff0000u) << "not projected";
}

TEST(FixedFunctionDraws, GeneratedCoordinatesReadTheCameraSpaceNormal) {
    // Normals (0, 0, -1) turned by the world into (0.75, ...): u from the
    // normal's x picks the right texel of a 2 x 1 texture.
    PixelState pixels = untexturedState();
    auto image = makeImage(D3DFMT_A8R8G8B8, 2, 1);
    writeColor(*image, 0, 0, 0xffff0000u);
    writeColor(*image, 1, 0, 0xff00ff00u);
    auto texture = std::make_shared<Texture>();
    texture->levels.push_back(image);
    pixels.samplers[0].texture = texture;
    pixels.stages[0] = {
        D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, 0};
    std::vector<LitVertex> quad = facingQuad(5, 0xffffffffu);
    for (LitVertex& v : quad) {
        // The world stays as orthographic() leaves it, so this x reaches camera space as 0.75, the
        // middle of the right texel. Lighting plays no part; the normal serves only as a
        // coordinate.
        v.nx = 0.75f;
        v.nz = 0.0f;
        v.u = 0.25f;  // the set's own u reads the left texel
    }
    VertexState vertices = orthographic(quad);
    EXPECT_EQ(drawOne(vertices, pixels), 0xffff0000u);
    // Only the source of the coordinates changes between the two draws, so the switch from red to
    // green must come from the generation.
    vertices.texCoordProcessing[0].generation = D3DTSS_TCI_CAMERASPACENORMAL;
    EXPECT_EQ(drawOne(vertices, pixels), 0xff00ff00u);
}

TEST(FixedFunctionDraws, RangeFogReadsTheDistanceRatherThanTheDepth) {
    // Every corner of the quad lies at (+-1, +-1, 5): distance sqrt(27), depth 5.
    const std::vector<LitVertex> quad = facingQuad(5, 0xffffffffu);
    VertexState vertices = orthographic(quad);
    // Mode, range flag, start, end and density. The range flag starts out false, so the first draw
    // fogs by depth: (10 - 5) / 10 = 0.5.
    vertices.fog = VertexFog{D3DFOG_LINEAR, false, 0.0f, 10.0f, 0.0f};
    PixelState pixels = untexturedState();
    // Fog is enabled here without a table mode, which leaves the factor to the vertex stage.
    pixels.fog = PixelFog{true, D3DFOG_NONE, false, 0.0f, 10.0f, 0.0f, 0x00000000u};
    const std::uint32_t byDepth = drawOne(vertices, pixels);
    vertices.fog.range = true;
    const std::uint32_t byRange = drawOne(vertices, pixels);
    EXPECT_NEAR(channel(byDepth, 16), 0.5 * 255, 0.51);
    // The factor is computed at the vertices and interpolated. As all corners are equally far away
    // it is constant over the quad, about 0.48, even at the middle, where the true distance is
    // smaller.
    EXPECT_NEAR(channel(byRange, 16), (10 - std::sqrt(27.0)) / 10 * 255, 0.51);
}

TEST(FixedFunctionDraws, AVertexProgramsFogOutputFogs) {
    // The program writes a constant position depth, colour and fog factor, so neither the quad's
    // colour nor a fog mode can explain the result.
    const char* const effect = R"(
struct VOut { float4 pos : POSITION; float4 color : COLOR0; float fog : FOG; };
VOut VS(float3 pos : POSITION)
{
    VOut o;
    o.pos = float4(pos.xy, 0.5, 1.0);
    o.color = float4(1.0, 1.0, 1.0, 1.0);
    o.fog = 0.25;
    return o;
}
technique T { pass P { VertexShader = compile vs_2_0 VS(); } }
)";
    auto program = vertexProgram(effect);
    // Stops the test if the effect did not compile, before the program is used.
    ASSERT_TRUE(program);
    const std::vector<LitVertex> quad = facingQuad(5, 0xffffffffu);
    VertexState vertices = orthographic(quad);
    vertices.vertexProgram = program;
    PixelState pixels = untexturedState();
    // No table mode, so the program's output is the factor: 0.25 * 255 rounds to 64, or 0x40.
    pixels.fog = PixelFog{true, D3DFOG_NONE, false, 0.0f, 1.0f, 1.0f, 0x00000000u};
    EXPECT_EQ(drawOne(vertices, pixels), 0xff404040u);  // a quarter of white, three quarters of black
    EXPECT_EQ(drawOne(vertices, pixels, false), 0xff404040u) << "HAL";
}

TEST(FixedFunctionDraws, APixelProgramReadsAnUnboundSamplerAsOpaqueBlack) {
    auto program = pixelProgram(R"(
sampler S0;
float4 PS(float2 t : TEXCOORD0) : COLOR0 { return tex2D(S0, t) + float4(0.25, 0.0, 0.0, 0.0); }
technique T { pass P { PixelShader = compile ps_2_0 PS(); } }
)");
    ASSERT_TRUE(program);
    PixelState pixels = untexturedState();
    pixels.pixelProgram = program;
    // Four floats for each register the program declares, all zero.
    pixels.pixelUniforms.assign(static_cast<std::size_t>(program->program().uniformRegisterCount) * 4, 0.0f);
    const std::vector<LitVertex> quad = facingQuad(5, 0xffffffffu);
    EXPECT_EQ(drawOne(orthographic(quad), pixels), 0xff400000u);
    EXPECT_EQ(drawOne(orthographic(quad), pixels, false), 0xff400000u) << "HAL";
}

TEST(FixedFunctionDraws, NormalsFollowTheWorldAndAreNormalizedOnRequest) {
    // A light straight at the camera-facing quad; normals of length 0.5.
    std::vector<LitVertex> quad = facingQuad(5, 0xffffffffu);
    // Half length gives N.L = 0.5 when the normals are used as they are, so normalizing shows as a
    // doubled brightness.
    for (LitVertex& v : quad) v.nz = -0.5f;
    VertexState vertices = orthographic(quad);
    vertices.lighting.enable = true;
    vertices.lighting.material = material(colorValue(1, 1, 1));
    vertices.lighting.diffuseSource = D3DMCS_MATERIAL;
    vertices.lighting.lights = {directional({0, 0, 1}, colorValue(1, 1, 1))};
    PixelState pixels = untexturedState();
    struct Case {
        const char* name;
        float scaleZ;  // the world's scale of z, which scales normals by its inverse
        bool normalize;
        double want;
    };
    const Case cases[] = {
        {"as given", 1.0f, false, 0.5},
        {"normalized", 1.0f, true, 1.0},
        {"world scale 4 in z shrinks the normal 4 times", 4.0f, false, 0.125},
        {"world scale 0.25 in z grows it, saturated", 0.25f, false, 1.0},
        {"world scale 4, normalized", 4.0f, true, 1.0},
    };
    for (const Case& c : cases) {
        // Starts again from identity in each case, so no scale carries over from the one before.
        vertices.world = identity();
        vertices.world._33 = c.scaleZ;
        // For scale 4 the shift is 5 * (1 - 4) = -15, and 5 * 4 - 15 = 5. With the depth
        // unchanged, only the normals differ between cases.
        vertices.world._43 = 5.0f * (1.0f - c.scaleZ);  // the quad stays at depth 5
        vertices.lighting.normalizeNormals = c.normalize;
        // Light and material are white, so any colour channel would do. Scale 4 gives 0.5 / 4 =
        // 0.125, or about 32 of 255; scale 0.25 gives 2, which is clamped to 1.
        EXPECT_NEAR(channel(drawOne(vertices, pixels), 8), c.want * 255, 0.51) << c.name;
    }
}

TEST(FixedFunctionDraws, ARotatedWorldTurnsTheNormals) {
    // Normals along model +x under a light shining along +z.
    std::vector<LitVertex> quad = facingQuad(5, 0xffffffffu);
    for (LitVertex& v : quad) {
        v.nx = 1.0f;
        v.nz = 0.0f;
    }
    VertexState vertices = orthographic(quad);
    vertices.lighting.enable = true;
    vertices.lighting.material = material(colorValue(1, 1, 1));
    vertices.lighting.diffuseSource = D3DMCS_MATERIAL;
    vertices.lighting.lights = {directional({0, 0, 1}, colorValue(1, 1, 1))};
    PixelState pixels = untexturedState();
    // N.L is 0 for normals at right angles to the light, and nothing else lights the quad.
    EXPECT_EQ(channel(drawOne(vertices, pixels), 8), 0) << "unturned, the normals face sideways";

    // A world turning (x, y, z) into (z, y, -x): model corners (-5, y, x) land
    // on the same screen quad at depth 5, and the normals turn towards the camera.
    D3DMATRIX turn{};
    // With row vectors this sends model +x to -z, so the normals (1, 0, 0) become (0, 0, -1),
    // facing the light head-on.
    turn._13 = -1.0f;
    turn._22 = 1.0f;
    turn._31 = 1.0f;
    turn._44 = 1.0f;
    std::vector<LitVertex> turned = quad;
    for (LitVertex& v : turned) {
        // z must take the old x before x is overwritten. The world then turns (-5, y, x) into (x,
        // y, 5), the original corner.
        v.z = v.x;
        v.x = -5.0f;
    }
    VertexState turnedVertices = orthographic(turned);
    turnedVertices.world = turn;
    // The same lighting as in the first draw, so the brightness can only come from the turned
    // normals.
    turnedVertices.lighting = vertices.lighting;
    EXPECT_EQ(channel(drawOne(turnedVertices, pixels), 8), 255) << "turned, the normals face the light";
}

}  // namespace
}  // namespace raster_test

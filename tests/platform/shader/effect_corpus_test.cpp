// Our own effect files, one per common style (lighting, shadow map,
// skinning, post-process chain, water, particles, sky, sky box), each compiled whole.
// Every pass's programs run through the batch executor and the interpreter
// over varied lanes (the two must agree bit for bit), and at chosen inputs
// the interpreter's outputs are held against values worked out here in
// double precision from the effect's own formulas.
#include "executor_test_support.h"

#include <cmath>

namespace {

using namespace executor_test;
using shader_test::findParameter;
using shader_test::setInput;
using shader_test::setUniform;

// Expected values are kept in double, apart from the float arithmetic under test. Components left
// out of a braced list are 0, so V4{3, 4, 5} has w = 0.
struct V4 {
    double x = 0, y = 0, z = 0, w = 0;
};
// Leaves w out, so a position with w = 1 and a direction with w = 0 give the same result.
double dot3(V4 a, V4 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Drops w to 0 and divides by the length without a check: a zero vector would give NaN, so callers
// pass nonzero ones.
V4 normalize3(V4 a) {
    const double l = std::sqrt(dot3(a, a));
    return {a.x / l, a.y / l, a.z / l, 0};
}
// This and the two helpers below also work on w, which the blends of four-component texels rely
// on.
V4 scale(V4 a, double s) { return {a.x * s, a.y * s, a.z * s, a.w * s}; }
V4 add(V4 a, V4 b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
V4 sub(V4 a, V4 b) { return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w}; }
// The value expected from a read at (u, v) of a sampler slot. The third component is a constant
// -1, the place where texel3 carries the level. For example slot 0 at (1, 0.5) gives (1, 0.5, -1,
// 0.5). The formula has to stay in step with the scripted source that run() hands to the
// interpreter.
V4 texel(int slot, double u, double v) { return {u * 0.5 + v, u - v * (slot + 1), -1, slot + u * v}; }
// executor_test_support's scripted reads of three coordinates; `level` is the third component.
V4 texel3(int slot, double u, double v, double w, double level) {
    return {u * 0.5 + v + w * 0.125, u - v * (slot + 1) + w, level, slot + u * v + w};
}

// A test calls load() first, since program() and uniforms() both read the effect it leaves in
// result_. Programs are returned by reference into that effect, so they should not be used after
// another load().
class Corpus : public ::testing::Test {
protected:
    const CompileResult& load(const std::string& file) {
        // Binary mode passes the bytes on unchanged, line endings included. A file that cannot be
        // opened shows up as empty text, which the check below reports by name.
        std::ifstream in(std::string(COVERMAP_CORPUS_DIR) + "/" + file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        EXPECT_FALSE(text.str().empty()) << file;
        CompileOptions options;
        options.fileName = file;
        result_ = compileEffect(text.str(), options);
        EXPECT_TRUE(result_.success) << result_.messages;
        return result_;
    }
    const Program& program(const std::string& technique, std::size_t pass, bool vertex) {
        // Stands in when the pass or its shader is not there: the test is marked as failed and
        // goes on with an empty program instead of dereferencing null.
        static const Program none;
        const Pass* p = findPass(result_.effect, technique, pass);
        const auto& which = p ? (vertex ? p->vertexShader : p->pixelShader) : nullptr;
        EXPECT_TRUE(which) << technique << " pass " << pass << (vertex ? " vertex" : " pixel");
        return which ? *which : none;
    }
    // The uniform registers from the parameters' defaults, with overrides.
    std::vector<float> uniforms(const Program& p, const std::map<std::string, std::vector<float>>& set = {}) {
        std::vector<float> registers(static_cast<std::size_t>(p.uniformRegisterCount) * 4, 0.0f);
        // Walks the program's own bindings, so a name in set that the program does not bind has no
        // effect. An override wins over the parameter's default, and a binding with neither gets
        // an empty value.
        for (const UniformBinding& b : p.uniforms) {
            auto it = set.find(b.name);
            const Parameter* param = findParameter(result_.effect, b.name);
            setUniform(p, registers, b.name,
                       it != set.end() ? it->second
                       : param         ? param->defaultValue
                                       : std::vector<float>{});
        }
        return registers;
    }
    // Runs one input set in lane 0 (varied values in the others) through
    // both executors, and returns the interpreter's result for lane 0.
    InterpreterResult run(const Program& p, const std::vector<std::pair<Semantic, std::vector<float>>>& inputs,
                          const std::vector<float>& registers) {
        std::vector<float> laneZero;
        for (const auto& [semantic, value] : inputs) setInput(p, laneZero, semantic.name, semantic.index, value);
        // Brings the inputs to the full four floats per register, so components no semantic filled
        // are zero and the interpreter gets a complete register file.
        laneZero.resize(static_cast<std::size_t>(p.inputRegisterCount) * 4, 0.0f);
        std::vector<float> lanes = laneValues(laneZero.size(), 41 + laneZero.size());
        // The batch layout keeps all lanes of one component together, so lane 0 of component r
        // sits at r * batchLanes. The other lanes keep their varied values.
        for (std::size_t r = 0; r < laneZero.size(); ++r) lanes[r * batchLanes] = laneZero[r];
        // The comparison covers all lanes and only yields a verdict, so lane 0 is interpreted once
        // more below to get outputs for the caller's numeric checks.
        EXPECT_TRUE(matchesInterpreter(p, lanes, registers)) << p.entryPoint;
        ScriptedSource source;
        return interpret(p, laneZero, registers, &source);
    }
    CompileResult result_;
};

// The count is the exact size wanted, not an upper limit: a two-component output checked with the
// default count fails. The tolerance is absolute.
void expectNear(const std::vector<float>& got, V4 want, int count = 4, double tolerance = 1e-5) {
    // Has to be an ASSERT, as the loop below indexes up to count. It leaves only this helper, and
    // the calling test continues.
    ASSERT_EQ(static_cast<int>(got.size()), count);
    const double w[4] = {want.x, want.y, want.z, want.w};
    for (int k = 0; k < count; ++k) EXPECT_NEAR(got[static_cast<std::size_t>(k)], w[k], tolerance) << "component " << k;
}

// As a view or projection matrix this leaves the position unchanged, so the expected clip position
// can be read straight from the input. Being symmetric, it means the same by rows or by columns.
const std::vector<float> identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

TEST_F(Corpus, LightingPass) {
    load("lighting.fx");
    const Program& vs = program("Lit", 0, true);
    // mWorld scales by 2 and moves by (1, 2, 3), with the translation in the last row: (1, 1, 1)
    // becomes (3, 4, 5). The normal takes the scale but not the move and leaves the vertex program
    // as (0, 2, 0), not normalized.
    const auto vsOut =
        run(vs, {{{"POSITION", 0}, {1, 1, 1, 1}}, {{"NORMAL", 0}, {0, 1, 0}}, {{"TEXCOORD", 0}, {0.25f, 0.75f}}},
            uniforms(vs, {{"mWorld", {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1}}, {"mWVP", identity}}));
    ASSERT_EQ(vsOut.outputs.size(), 4u);
    expectNear(vsOut.outputs[0], {1, 1, 1, 1});
    expectNear(vsOut.outputs[1], {0.25, 0.75}, 2);
    expectNear(vsOut.outputs[2], {0, 2, 0}, 3);
    expectNear(vsOut.outputs[3], {3, 4, 5}, 3);

    const Program& ps = program("Lit", 0, false);
    // Fed by hand with the vertex results above. The normal goes in with length 2 while the
    // expectation uses length 1, so the pixel program has to normalize it.
    const auto out =
        run(ps, {{{"TEXCOORD", 0}, {0.25f, 0.75f}}, {{"TEXCOORD", 1}, {0, 2, 0}}, {{"TEXCOORD", 2}, {3, 4, 5}}},
            uniforms(ps));
    const V4 world{3, 4, 5}, n{0, 1, 0};
    // The light is at (0, 10, 0) and the eye at (0, 0, -10). The vector to the light is (-3, 6,
    // -5), so diffuse is 6 / sqrt(70), about 0.717. Both dot products are positive here, so no
    // clamping comes into play.
    const V4 l = normalize3(sub({0, 10, 0}, world));
    const V4 h = normalize3(add(l, normalize3(sub({0, 0, -10}, world))));
    const double diffuse = dot3(n, l), specular = std::pow(dot3(n, h), 16);
    V4 base = texel(0, 0.25, 0.75);
    // The tint leaves w alone, and so do diffuse and specular below: alpha is the texture's own.
    // The texel (0.875, -0.5, -1, 0.1875) becomes (0.875, -0.25, -0.25, 0.1875), negative values
    // kept.
    base = {base.x * 1, base.y * 0.5, base.z * 0.25, base.w};
    expectNear(out.outputs.at(0),
               {base.x * diffuse + specular, base.y * diffuse + specular, base.z * diffuse + specular, base.w});
}

TEST_F(Corpus, ShadowMapPasses) {
    load("shadow_map.fx");
    // Applied to a row vector, this takes (1, 2, 3, 1) to z = 3 * 0.5 + 0.25 = 1.75 and w = 3, so
    // the perspective divide is a real one and not a division by 1.
    const std::vector<float> light = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.5f, 1, 0, 0, 0.25f, 0};
    // Maps clip space to texture space before the divide, with y flipped: x = 1 * 0.5 + 3 * 0.5 =
    // 2 and y = 2 * -0.5 + 3 * 0.5 = 0.5, with z and w passed through.
    const std::vector<float> toTexture = {0.5f, 0, 0, 0, 0, -0.5f, 0, 0, 0, 0, 1, 0, 0.5f, 0.5f, 0, 1};
    // Depth pass: light-space depth, z over w.
    const Program& depthVs = program("Shadow", 0, true);
    const auto d = run(depthVs, {{{"POSITION", 0}, {1, 2, 3, 1}}}, uniforms(depthVs, {{"mLightWVP", light}}));
    expectNear(d.outputs.at(0), {1, 2, 1.75, 3});
    expectNear(d.outputs.at(1), {1.75, 3}, 2);
    const Program& depthPs = program("Shadow", 0, false);
    expectNear(run(depthPs, {{{"TEXCOORD", 0}, {1.75f, 3}}}, uniforms(depthPs)).outputs.at(0),
               {1.75 / 3, 1.75 / 3, 1.75 / 3, 1.75 / 3});

    // Receiving pass: the map read where the light projects the point.
    const Program& vs = program("Shadow", 1, true);
    const auto v = run(vs, {{{"POSITION", 0}, {1, 2, 3, 1}}},
                       uniforms(vs, {{"mLightWVP", light}, {"mWVP", identity}, {"mShadowTex", toTexture}}));
    expectNear(v.outputs.at(0), {1, 2, 3, 1});
    expectNear(v.outputs.at(1), {2, 0.5, 1.75, 3});
    expectNear(v.outputs.at(2), {1.75 / 3}, 1);
    const Program& ps = program("Shadow", 1, false);
    struct Case {
        std::vector<float> map;
        float depth;
        bool killed;
        double lit;
    };
    const double stored = texel(0, 2.0 / 3, 0.5 / 3).x;  // 0.5
    // The first depth, 1.75 / 3 less the bias of 0.005, is about 0.578 and above the stored 0.5,
    // so the point is in shadow and gets 0.25. Depth 0.3 is in front and gets 1. A projected w of
    // -1 and a depth of 1.5 must both discard the pixel, and then no colour is compared.
    for (const Case& c :
         std::vector<Case>{{{2, 0.5f, 1.75f, 3}, 1.75f / 3, false, 1.75 / 3 - 0.005 <= stored ? 1 : 0.25},
                           {{2, 0.5f, 1.75f, 3}, 0.3f, false, 1},
                           {{2, 0.5f, 1.75f, -1}, 0.3f, true, 0},
                           {{2, 0.5f, 1.75f, 3}, 1.5f, true, 0}}) {
        SCOPED_TRACE(c.depth);
        const auto out = run(ps, {{{"TEXCOORD", 0}, c.map}, {{"TEXCOORD", 1}, {c.depth}}}, uniforms(ps));
        EXPECT_EQ(out.killed, c.killed);
        if (!c.killed) expectNear(out.outputs.at(0), {c.lit, c.lit, c.lit, 1});
    }
}

TEST_F(Corpus, SkinningPass) {
    load("skinning.fx");
    const Program& vs = program("Skin", 0, true);
    // This pass sets no pixel shader, which has to show as null and not as an empty program.
    EXPECT_EQ(findPass(result_.effect, "Skin", 0)->pixelShader, nullptr);
    std::vector<float> palette(26 * 12, 0.0f);
    // A bone is 12 floats, four rows of three with the translation last, so bone 5 moves by 10
    // along x. The palette holds 26 bones; b has to stay below that, as the copy does not check.
    auto bone = [&](int b, std::vector<float> rows) { std::copy(rows.begin(), rows.end(), palette.begin() + b * 12); };
    bone(0, {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0});
    bone(5, {1, 0, 0, 0, 1, 0, 0, 0, 1, 10, 0, 0});
    bone(7, {2, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0});
    const auto out = run(vs,
                         {{{"POSITION", 0}, {1, 1, 1, 1}},
                          {{"BLENDWEIGHT", 0}, {0.5f, 0.25f, 0.25f}},
                          {{"BLENDINDICES", 0}, {5, 7, 0, 3}},
                          {{"NORMAL", 0}, {0, 0, 1}}},
                         uniforms(vs, {{"mPalette", palette}, {"mViewProj", identity}}));
    // 0.5 (11, 1, 1) + 0.25 (2, 2, 2) + 0.25 (1, 1, 1) + 0 (bone 3, all zero)
    expectNear(out.outputs.at(0), {6.25, 1.25, 1.25, 1});
    // Blended with the same weights as the position, the normal would be (0, 0, 0.5 + 0.5 + 0.25)
    // = (0, 0, 1.25); the expected length of 1 calls for a normalize after the blend.
    expectNear(out.outputs.at(1), {0, 0, 1}, 3);
    expectNear(out.outputs.at(2), {0.5, 0.25, 0.25, 0});
}

TEST_F(Corpus, PostProcessChain) {
    load("post_process.fx");
    for (std::size_t pass = 0; pass < 3; ++pass) {
        const Program& vs = program("Chain", pass, true);
        const auto q = run(vs, {{{"POSITION", 0}, {-1, 1, 0.5f, 1}}, {{"TEXCOORD", 0}, {0, 1}}}, uniforms(vs));
        expectNear(q.outputs.at(0), {-1, 1, 0.5, 1});
        expectNear(q.outputs.at(1), {0, 1}, 2);
    }
    const Program& bright = program("Chain", 0, false);
    // The texel read here is (1, 0.5, -1, 0.5), and of it only the first component may get
    // through.
    expectNear(run(bright, {{{"TEXCOORD", 0}, {1, 0.5f}}}, uniforms(bright)).outputs.at(0), {1, 0, 0, 0});

    const Program& blur = program("Chain", 1, false);
    // The count is a uniform, so one program has to serve every length: 0 leaves the centre tap
    // alone, and -1 skips the loop altogether.
    for (int taps : {3, 1, 0, -1}) {
        SCOPED_TRACE(taps);
        V4 sum;
        double weight = 0;
        for (int k = -taps; k <= taps; ++k) {
            // The weight halves with each step from the centre: one tap to a side gives 0.5 + 1 +
            // 0.5 = 2, three give 2.75. Dividing by that sum keeps the brightness.
            const double w = std::exp2(-std::abs(k));
            sum = add(sum, scale(texel(0, 0.5 + k * 0.25, 0.5 + k * 0.125), w));
            weight += w;
        }
        const auto out =
            run(blur, {{{"TEXCOORD", 0}, {0.5f, 0.5f}}}, uniforms(blur, {{"iTaps", {static_cast<float>(taps)}}}));
        // Comparing with exact zero works because nothing was ever added to weight when the loop
        // did not run.
        if (weight == 0) {
            // No taps: zero over zero.
            for (float c : out.outputs.at(0)) EXPECT_TRUE(std::isnan(c));
        } else {
            expectNear(out.outputs.at(0), scale(sum, 1 / weight));
        }
    }

    const Program& combine = program("Chain", 2, false);
    const double u = 0.75, v = 0.25;
    // The sums are (1.25, 0.75, -2, 1.375), so the clamp is tried at both ends. The vignette is 1
    // - 0.125 * 0.5 = 0.9375 and multiplies after the clamp, giving (0.9375, 0.703125, 0, 0.9375).
    const V4 a = texel(0, u, v), b = texel(1, u, v);
    auto sat = [](double x) { return std::clamp(x, 0.0, 1.0); };
    const double vignette = sat(1 - ((u - 0.5) * (u - 0.5) + (v - 0.5) * (v - 0.5)) * 0.5);
    expectNear(
        run(combine, {{{"TEXCOORD", 0}, {0.75f, 0.25f}}}, uniforms(combine)).outputs.at(0),
        {sat(a.x + b.x) * vignette, sat(a.y + b.y) * vignette, sat(a.z + b.z) * vignette, sat(a.w + b.w) * vignette});
}

TEST_F(Corpus, WaterPass) {
    load("water.fx");
    const Program& vs = program("Water", 0, true);
    const double time = 0.5;
    const auto v = run(vs, {{{"POSITION", 0}, {1, 0, 2, 1}}}, uniforms(vs, {{"mWVP", identity}, {"fTime", {0.5f}}}));
    // One wave runs along x and one along z, with x = 1 and z = 2 here, so the phases are 2.5 and
    // 6.5.
    const double phaseA = 1 * 2 + time, phaseB = 2 * 3 + time;
    const double h = 0.5 * std::sin(phaseA) + 0.25 * std::sin(phaseB);
    // The derivatives of the height: 0.5 sin(2x + t) gives cos along x, and 0.25 sin(3z + t) gives
    // 0.75 cos along z. The y member holds the slope along z, hence the order in the normal below.
    const V4 slope{std::cos(phaseA), 0.75 * std::cos(phaseB)};
    const V4 normal = normalize3({-slope.x, 1, -slope.y});
    // Texture coordinates before the divide, from the clip position (1, h, 2, 1): (x + w) / 2 and
    // (w - y) / 2. As w is 1, the pixel checks below can use x and y directly.
    const V4 proj{0.5 * (1 + 1), 0.5 * (1 - h), 2, 1};
    // Eye minus displaced point, with the eye at (0, 5, -5).
    const V4 view{-1, 5 - h, -7};
    expectNear(v.outputs.at(0), {1, h, 2, 1});
    expectNear(v.outputs.at(1), proj);
    expectNear(v.outputs.at(2), normal, 3);
    expectNear(v.outputs.at(3), view, 3);

    const Program& ps = program("Water", 0, false);
    const auto out = run(
        ps,
        {{{"TEXCOORD", 0}, {static_cast<float>(proj.x), static_cast<float>(proj.y), 2, 1}},
         {{"TEXCOORD", 1}, {static_cast<float>(normal.x), static_cast<float>(normal.y), static_cast<float>(normal.z)}},
         {{"TEXCOORD", 2}, {static_cast<float>(view.x), static_cast<float>(view.y), static_cast<float>(view.z)}}},
        uniforms(ps));
    // e points from the surface to the eye, while reflection and refraction take the direction of
    // travel towards the surface, so i is its negative.
    const V4 n = normal, e = normalize3(view), i = scale(e, -1);
    const V4 r = sub(i, scale(n, 2 * dot3(i, n)));
    // A negative k would mean total reflection and a zero vector. With eta below 1, k is at least
    // 1 - eta * eta, about 0.43, so the refracted branch is the one taken here.
    const double eta = 1.0 / 1.33, d = dot3(n, i), k = 1 - eta * eta * (1 - d * d);
    const V4 t = k < 0 ? V4{} : sub(scale(i, eta), scale(n, eta * d + std::sqrt(k)));
    // Schlick's approximation: looking straight down only 0.02 of the reflection shows, and at a
    // grazing angle the weight rises to 1.
    const double fresnel = 0.02 + 0.98 * std::pow(1 - std::clamp(dot3(n, e), 0.0, 1.0), 5);
    // The x and z of each bent direction shift the lookup by a tenth. Slot 0 is read for the
    // reflection and slot 1 for the refraction.
    const V4 above = texel(0, proj.x + r.x * 0.1, proj.y + r.z * 0.1),
             below = texel(1, proj.x + t.x * 0.1, proj.y + t.z * 0.1);
    expectNear(out.outputs.at(0), add(below, scale(sub(above, below), fresnel)), 4, 1e-4);
}

TEST_F(Corpus, ParticlePass) {
    load("particles.fx");
    const Program& vs = program("Particles", 0, true);
    // Coordinates 1 to 4 carry the rows of a per-particle matrix whose last row moves by 5 along
    // x, which takes the corner (-1, 1, 0) to (4, 1, 0).
    const auto v = run(vs,
                       {{{"POSITION", 0}, {-1, 1, 0, 1}},
                        {{"TEXCOORD", 1}, {1, 0, 0, 0}},
                        {{"TEXCOORD", 2}, {0, 1, 0, 0}},
                        {{"TEXCOORD", 3}, {0, 0, 1, 0}},
                        {{"TEXCOORD", 4}, {5, 0, 0, 1}},
                        {{"TEXCOORD", 5}, {1}}},
                       uniforms(vs, {{"mViewProj", identity}}));
    ASSERT_EQ(v.outputs.size(), 4u);
    // Pins the output order, as the checks below go by position.
    EXPECT_EQ(vs.outputs[1].semantic, (Semantic{"PSIZE", 0}));
    expectNear(v.outputs[0], {4, 1, 0, 1});
    expectNear(v.outputs[1], {16}, 1);  // 600 * 0.05 * 1.5 = 45, held to 64 / 4
    expectNear(v.outputs[2], {1, 0.5, 0.25, 0.75});
    expectNear(v.outputs[3], {0, 1}, 2);

    const Program& ps = program("Particles", 0, false);
    struct Case {
        float u, v;
        bool killed;
        double alpha;
    };
    // A smoothstep with falling edges, from 1 at 0.5 down to 0 at 1, over the squared distance
    // from the centre in -1 to 1 coordinates. For u = 0.9 that is 0.8 * 0.8 = 0.64, so t = 0.72
    // and the alpha is about 0.607. The point (0.5, 0.75) has 0.25 and keeps the full alpha, and
    // the corner has 2 and is discarded.
    const double t = (0.64 - 1) / (0.5 - 1);
    for (const Case& c : std::vector<Case>{
             {0.5f, 0.75f, false, 0.75}, {0.9f, 0.5f, false, 0.75 * t * t * (3 - 2 * t)}, {1, 1, true, 0}}) {
        SCOPED_TRACE(c.u);
        const auto out =
            run(ps, {{{"COLOR", 0}, {1, 0.5f, 0.25f, 0.75f}}, {{"TEXCOORD", 0}, {c.u, c.v}}}, uniforms(ps));
        EXPECT_EQ(out.killed, c.killed);
        if (!c.killed) expectNear(out.outputs.at(0), {1, 0.5, 0.25, c.alpha});
    }
}

TEST_F(Corpus, SkyPass) {
    load("sky.fx");
    const Program& vs = program("Sky", 0, true);
    const auto v = run(vs, {{{"POSITION", 0}, {0, 1, 1}}}, uniforms(vs, {{"mViewProj", identity}}));
    // The point goes in as a direction, with w = 0. Its z of 1 does not come through: the output z
    // equals w, which for a perspective matrix puts the sky on the far plane.
    expectNear(v.outputs.at(0), {0, 1, 0, 0});
    expectNear(v.outputs.at(1), {0, 1, 1}, 3);

    const Program& ps = program("Sky", 0, false);
    const double pi = 3.14159265;
    // Straight at the sun: the panorama plus the full sun.
    const V4 sky = texel(0, std::atan2(0.0, 0.8) / (2 * pi) + 0.5, 0.5 - std::asin(0.6) / pi);
    expectNear(run(ps, {{{"TEXCOORD", 0}, {0, 0.6f, 0.8f}}}, uniforms(ps)).outputs.at(0), add(sky, {1, 1, 1, 1}), 4,
               1e-4);
    // Below the horizon, facing away: the ground alone.
    expectNear(run(ps, {{{"TEXCOORD", 0}, {1, -1, 0}}}, uniforms(ps)).outputs.at(0), {0.2, 0.15, 0.1, 1});
    // Off to one side above the horizon: the panorama where the direction points.
    const V4 d = normalize3({-1, 0.5, -1});
    const V4 side = texel(0, std::atan2(d.x, d.z) / (2 * pi) + 0.5, 0.5 - std::asin(d.y) / pi);
    expectNear(run(ps, {{{"TEXCOORD", 0}, {-1, 0.5f, -1}}}, uniforms(ps)).outputs.at(0), side, 4, 1e-4);
}

TEST_F(Corpus, SkyBoxPasses) {
    load("sky_cube.fx");
    const Program& vs = program("SkyBox", 0, true);
    const auto v = run(vs, {{{"POSITION", 0}, {0, 1, 1}}}, uniforms(vs, {{"mViewProj", identity}}));
    expectNear(v.outputs.at(0), {0, 1, 0, 0});
    expectNear(v.outputs.at(1), {0, 1, 1}, 3);

    const Program& ps = program("SkyBox", 0, false);
    // The texture reads take the direction as given, since the scripted values depend on its
    // length, while horizon and sun use the normalized one. The haze share is 0.5 at or below the
    // horizon and falls to 0 straight up; at a height of 0.6 it is 0.2.
    auto skyAt = [&](V4 dir) {
        const V4 d = normalize3(dir), sunDir = normalize3({0, 0.6, 0.8});
        const V4 sky = texel3(0, dir.x, dir.y, dir.z, -1), haze = texel3(0, dir.x, dir.y, dir.z, 103);
        const double h = 0.5 * (1 - std::clamp(d.y, 0.0, 1.0));
        const double sun = std::pow(std::clamp(dot3(d, sunDir), 0.0, 1.0), 256);
        return add(add(sky, scale(sub(haze, sky), h)), {sun, sun, sun, sun});
    };
    // In turn: straight at the sun, below the horizon, facing away from the sun, and a long steep
    // vector that shows whether the lengths are handled as above.
    for (V4 dir : {V4{0, 0.6, 0.8}, V4{1, -1, 0}, V4{-1, 0.5, -1}, V4{0.25, 2, -0.5}}) {
        SCOPED_TRACE(dir.y);
        const auto out = run(
            ps, {{{"TEXCOORD", 0}, {static_cast<float>(dir.x), static_cast<float>(dir.y), static_cast<float>(dir.z)}}},
            uniforms(ps));
        expectNear(out.outputs.at(0), skyAt(dir), 4, 1e-4);
    }

    // The mirror: the reflected direction at level 1, and with the
    // footprint's gradients (their sum shows in the third component).
    const Program& mirror = program("SkyBox", 1, false);
    const V4 n = normalize3({0, 1, 0.5}), e = normalize3({1, 2, -3});
    const V4 i = scale(e, -1), r = sub(i, scale(n, 2 * dot3(i, n)));
    // The gradients come from the raw normal and view vectors, not the normalized ones: 0.01 * 1.5
    // + 0.01 * 0 = 0.015, so the second read carries 200.015. Averaged with level 1, the third
    // component should be about 100.51.
    const double gradients = 0.01 * (0 + 1 + 0.5) + 0.01 * (1 + 2 - 3);
    const auto out = run(mirror, {{{"TEXCOORD", 0}, {0, 1, 0.5f}}, {{"TEXCOORD", 1}, {1, 2, -3}}}, uniforms(mirror));
    expectNear(out.outputs.at(0),
               add(scale(texel3(0, r.x, r.y, r.z, 1), 0.5), scale(texel3(0, r.x, r.y, r.z, 200 + gradients), 0.5)), 4,
               1e-4);
}

}  // namespace

// Cube and volume texture reads, and flat reads with a bias or gradients:
// face selection against a double-precision model of the platform's face
// orientation, texel-exact point and linear reads, face edges clamped, mip
// levels chosen from explicit levels, biases and gradients, ADDRESSW, and the
// general and fast routes giving the same bytes over random reads.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "sampling_test_support.h"

namespace sampling_test {
namespace {

using platform::shader::BatchTextureRead;
using platform::shader::SampleLevel;

// The platform's cube orientation as a table in double precision: per face,
// the major axis and the direction components that s and t follow.
struct FaceModel {
    int face;
    double s, t;
};
FaceModel cubeModel(double x, double y, double z) {
    const double ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
    int face;
    double sc, tc, ma;
    if (ax >= ay && ax >= az) {
        face = x < 0 ? 1 : 0;
        ma = ax;
        sc = x < 0 ? z : -z;
        tc = -y;
    } else if (ay >= az) {
        face = y < 0 ? 3 : 2;
        ma = ay;
        sc = x;
        tc = y < 0 ? -z : z;
    } else {
        face = z < 0 ? 5 : 4;
        ma = az;
        sc = z < 0 ? -x : x;
        tc = -y;
    }
    return {face, (sc / ma + 1) / 2, (tc / ma + 1) / 2};
}

TEST(CubeFaces, EachAxisEdgeAndTieFindsTheModelsFaceAndPlace) {
    const double cases[][3] = {
        {1, 0, 0},     {-1, 0, 0},    {0, 1, 0},      {0, -1, 0},      {0, 0, 1},     {0, 0, -1},
        {2, 0.5, -1},  {-2, -0.5, 1}, {0.25, 3, 0.5}, {0.5, -3, -0.5}, {0.1, 0.2, 4}, {-0.3, 0.9, -1},
        {1, 1, 0},     {1, 0, 1},     {0, 1, 1},      {-1, -1, -1},    {1, -1, 1},    {0.5, 0.5, -0.5},
        {1, 0.999, 0}, {0.999, 1, 0}, {1, 1, 0.999},  {0, 0.999, -1},  {-1, 1e-8, 0}, {3, -3, 2.999},
    };
    for (const auto& d : cases) {
        const FaceModel want = cubeModel(d[0], d[1], d[2]);
        const CubeFaceCoords got =
            cubeFaceOf(static_cast<float>(d[0]), static_cast<float>(d[1]), static_cast<float>(d[2]));
        EXPECT_EQ(got.face, want.face) << d[0] << ", " << d[1] << ", " << d[2];
        EXPECT_NEAR(got.s, want.s, 1e-6) << d[0] << ", " << d[1] << ", " << d[2];
        EXPECT_NEAR(got.t, want.t, 1e-6) << d[0] << ", " << d[1] << ", " << d[2];
    }
}

// Texel (x, y) of face f, level m: every texel of every face and level differs.
std::uint32_t cubeTexel(int f, int m, int x, int y) {
    return 0xff000000u | static_cast<std::uint32_t>(f * 40 + m * 7) << 16 | static_cast<std::uint32_t>(x * 60) << 8 |
           static_cast<std::uint32_t>(y * 60 + m);
}

TexturePtr cubeTexture(int edge, int levels) {
    auto t = std::make_shared<Texture>();
    t->kind = TextureKind::Cube;
    t->levelsPerFace = levels;
    for (int f = 0; f < 6; ++f)
        for (int m = 0; m < levels; ++m)
            t->levels.push_back(filledImage(D3DFMT_A8R8G8B8, std::max(1, edge >> m), std::max(1, edge >> m),
                                            [&](int x, int y) { return cubeTexel(f, m, x, y); }));
    return t;
}

struct Read {
    Lanes u{}, v{}, w{}, value{};
    std::array<Lanes, 6> g{};
    SampleLevel level = SampleLevel::Implicit;
    Rows run(const SamplerBinding& binding, bool reference, LaneMask lanes = platform::shader::allLanes) const {
        BatchTextureRead r;
        r.u = u.data();
        r.v = v.data();
        r.w = w.data();
        r.level = level;
        if (level == SampleLevel::Bias || level == SampleLevel::Explicit) r.levelValue = value.data();
        if (level == SampleLevel::Gradients)
            for (std::size_t k = 0; k < 6; ++k) r.gradients[k] = g[k].data();
        Rows out{};
        readTexture(binding, r, lanes, reference, out.data());
        return out;
    }
};

// The direction that points at the centre of texel (x, y) of face f of an edge-n cube.
std::array<float, 3> towards(int f, int x, int y, int n) {
    const double s = (x + 0.5) / n * 2 - 1, t = (y + 0.5) / n * 2 - 1;
    double d[3] = {};
    switch (f) {
    case 0: d[0] = 1, d[2] = -s, d[1] = -t; break;
    case 1: d[0] = -1, d[2] = s, d[1] = -t; break;
    case 2: d[1] = 1, d[0] = s, d[2] = t; break;
    case 3: d[1] = -1, d[0] = s, d[2] = -t; break;
    case 4: d[2] = 1, d[0] = s, d[1] = -t; break;
    default: d[2] = -1, d[0] = -s, d[1] = -t; break;
    }
    return {static_cast<float>(d[0] * 3), static_cast<float>(d[1] * 3), static_cast<float>(d[2] * 3)};
}

void expectTexel(const Rows& out, int lane, std::uint32_t argb) {
    const auto want = decoded(argb);
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(out[static_cast<std::size_t>(c * batchLanes + lane)], want[static_cast<std::size_t>(c)])
            << "lane " << lane << " channel " << c;
}

TEST(CubeReads, TexelCentresOfEveryFaceReadThatTexelWithEitherFilter) {
    constexpr int n = 4;
    for (D3DTEXTUREFILTERTYPE filter : {D3DTEXF_POINT, D3DTEXF_LINEAR}) {
        SamplerBinding binding{cubeTexture(n, 1), {}};
        binding.state.magFilter = binding.state.minFilter = filter;
        for (int f = 0; f < 6; ++f) {
            Read r;
            r.level = SampleLevel::Explicit;  // level 0: the magnification filter
            for (int l = 0; l < batchLanes; ++l) {
                const auto d = towards(f, l % n, l / n, n);
                r.u[static_cast<std::size_t>(l)] = d[0];
                r.v[static_cast<std::size_t>(l)] = d[1];
                r.w[static_cast<std::size_t>(l)] = d[2];
            }
            const Rows out = r.run(binding, true);
            for (int l = 0; l < batchLanes; ++l) expectTexel(out, l, cubeTexel(f, 0, l % n, l / n));
            EXPECT_EQ(out, r.run(binding, false));
        }
    }
}

TEST(CubeReads, BilinearReadsClampAtTheFaceEdgeWhateverTheAddressing) {
    constexpr int n = 4;
    SamplerBinding binding{cubeTexture(n, 1), {}};
    binding.state.magFilter = binding.state.minFilter = D3DTEXF_LINEAR;
    binding.state.addressU = binding.state.addressV = D3DTADDRESS_WRAP;
    Read r;
    r.level = SampleLevel::Explicit;
    // On +X at s = 0 (z = 1) and t at texel row 2's centre: half of column 0
    // beyond the edge clamps to column 0 itself, so the read is that texel.
    const double t = (2 + 0.5) / n * 2 - 1;
    r.u = same(1.0f);
    r.v = same(static_cast<float>(-t));
    r.w = same(1.0f);
    const Rows out = r.run(binding, true);
    expectTexel(out, 0, cubeTexel(0, 0, 0, 2));
}

TEST(CubeReads, LevelsComeFromExplicitLevelsBiasesAndGradients) {
    constexpr int n = 8;
    SamplerBinding binding{cubeTexture(n, 2), {}};
    binding.state.mipFilter = D3DTEXF_POINT;
    auto level1Texel = [&](const std::array<float, 3>&) { return cubeTexel(4, 1, 2, 1); };
    // Texel (2, 1) of level 1 of +Z covers texels (4..5, 2..3) of level 0.
    const auto d = towards(4, 5, 3, n);
    Read base;
    base.u = same(d[0]);
    base.v = same(d[1]);
    base.w = same(d[2]);

    Read lod = base;
    lod.level = SampleLevel::Explicit;
    lod.value = same(1.0f);
    expectTexel(lod.run(binding, true), 3, level1Texel(d));

    // A quad whose right and lower neighbours step 2 level-0 texels on +Z
    // (a face 6 units wide at |ma| = 3, 8 texels across): level 1.
    const float texel = 6.0f / n;
    auto quadStepping = [&](float texels) {
        Read q = base;
        for (int l = 0; l < batchLanes; ++l) {
            q.u[static_cast<std::size_t>(l)] = d[0] + ((l & 1) ? texels * texel : 0.0f);
            q.v[static_cast<std::size_t>(l)] = d[1] - ((l & 2) ? texels * texel : 0.0f);
        }
        return q;
    };
    expectTexel(quadStepping(2).run(binding, true), 0, level1Texel(d));
    // One texel a pixel is level 0; a bias of 1 on top makes it level 1.
    Read biased = quadStepping(1);
    biased.level = SampleLevel::Bias;
    biased.value = same(0.0f);
    expectTexel(biased.run(binding, true), 0, cubeTexel(4, 0, 5, 3));
    biased.value = same(1.0f);
    expectTexel(biased.run(binding, true), 0, level1Texel(d));

    Read grad = base;
    grad.level = SampleLevel::Gradients;
    grad.g[0] = same(2 * texel);  // ddx of x
    grad.g[4] = same(2 * texel);  // ddy of y
    expectTexel(grad.run(binding, true), 5, level1Texel(d));
}

// Texel (x, y, z) of level m of a volume texture.
std::uint32_t volumeTexel(int m, int x, int y, int z) {
    return 0xff000000u | static_cast<std::uint32_t>(z * 50 + m) << 16 | static_cast<std::uint32_t>(x * 50) << 8 |
           static_cast<std::uint32_t>(y * 50);
}

TexturePtr volumeTexture(int edge, int levels) {
    auto t = std::make_shared<Texture>();
    t->kind = TextureKind::Volume;
    for (int m = 0; m < levels; ++m) {
        const int e = std::max(1, edge >> m);
        ImagePtr image =
            filledImage(D3DFMT_A8R8G8B8, e, e * e, [&](int x, int row) { return volumeTexel(m, x, row % e, row / e); });
        image->height = e;
        image->depth = e;
        t->levels.push_back(image);
    }
    return t;
}

TEST(VolumeReads, PointAndTrilinearReadsWithTheThirdAxisAddressed) {
    constexpr int n = 4;
    SamplerBinding binding{volumeTexture(n, 1), {}};
    Read r;
    r.level = SampleLevel::Explicit;
    for (int l = 0; l < batchLanes; ++l) {
        r.u[static_cast<std::size_t>(l)] = (l % n + 0.5f) / n;
        r.v[static_cast<std::size_t>(l)] = 0.625f;  // row 2
        r.w[static_cast<std::size_t>(l)] = (l / n + 0.5f) / n;
    }
    const Rows point = r.run(binding, true);
    for (int l = 0; l < batchLanes; ++l) expectTexel(point, l, volumeTexel(0, l % n, 2, l / n));

    // Halfway between slices 1 and 2: the mean of the two texels.
    binding.state.magFilter = binding.state.minFilter = D3DTEXF_LINEAR;
    r.w = same(0.5f);
    const Rows between = r.run(binding, true);
    const auto a = decoded(volumeTexel(0, 1, 2, 1)), b = decoded(volumeTexel(0, 1, 2, 2));
    for (int c = 0; c < 4; ++c)
        EXPECT_FLOAT_EQ(between[static_cast<std::size_t>(c * batchLanes + 1)],
                        a[static_cast<std::size_t>(c)] * 0.5f + b[static_cast<std::size_t>(c)] * 0.5f);

    // Below the first slice: wrap reads the last one, clamp the first, border the border colour.
    binding.state.magFilter = binding.state.minFilter = D3DTEXF_POINT;
    r.w = same(-0.1f);
    binding.state.addressW = D3DTADDRESS_WRAP;
    expectTexel(r.run(binding, true), 1, volumeTexel(0, 1, 2, 3));
    binding.state.addressW = D3DTADDRESS_CLAMP;
    expectTexel(r.run(binding, true), 1, volumeTexel(0, 1, 2, 0));
    binding.state.addressW = D3DTADDRESS_BORDER;
    binding.state.borderColor = 0x80ff0000u;
    expectTexel(r.run(binding, true), 1, 0x80ff0000u);
}

TEST(VolumeReads, LevelsComeFromAllThreeAxes) {
    constexpr int n = 8;
    SamplerBinding binding{volumeTexture(n, 2), {}};
    binding.state.mipFilter = D3DTEXF_POINT;
    Read r;
    r.u = same(0.3f);
    r.v = same(0.3f);
    r.w = same(0.3f);
    // Only w moves across the quad, two texels a pixel: level 1.
    for (int l = 0; l < batchLanes; ++l) r.w[static_cast<std::size_t>(l)] += (l & 1) ? 2.0f / n : 0.0f;
    expectTexel(r.run(binding, true), 0, volumeTexel(1, 1, 1, 1));
    Read g = r;
    g.w = same(0.3f);
    g.level = SampleLevel::Gradients;
    g.g[5] = same(2.0f / n);  // ddy of w
    expectTexel(g.run(binding, true), 7, volumeTexel(1, 1, 1, 1));
}

TEST(FlatReads, BiasAndGradientsChooseTheLevel) {
    auto texture = textureOf({filledImage(D3DFMT_A8R8G8B8, 8, 8, [](int, int) { return 0xff102030u; }),
                              filledImage(D3DFMT_A8R8G8B8, 4, 4, [](int, int) { return 0xff405060u; })});
    SamplerBinding binding{texture, {}};
    binding.state.mipFilter = D3DTEXF_POINT;
    Read r;
    // The quads step one texel a pixel: level 0 before any bias.
    for (int l = 0; l < batchLanes; ++l) r.u[static_cast<std::size_t>(l)] = 0.4f + ((l & 1) ? 1.0f / 8 : 0.0f);
    r.v = same(0.6f);
    r.level = SampleLevel::Bias;
    r.value = same(0.0f);
    expectTexel(r.run(binding, true), 2, 0xff102030u);
    r.value = same(1.0f);
    expectTexel(r.run(binding, true), 2, 0xff405060u);
    binding.state.mipLodBias = -1.0f;  // the sampler's bias counts too
    expectTexel(r.run(binding, true), 2, 0xff102030u);
    binding.state.mipLodBias = 0.0f;
    r.level = SampleLevel::Gradients;
    r.g[1] = same(2.0f / 8);  // ddx of v: two texels
    expectTexel(r.run(binding, true), 9, 0xff405060u);
    r.g[1] = same(0.5f / 8);
    expectTexel(r.run(binding, true), 9, 0xff102030u);
}

// splitmix64, so every run sees the same cases.
struct Random {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    float between(float lo, float hi) { return lo + (hi - lo) * static_cast<float>(next() >> 40) / 16777216.0f; }
};

TEST(TextureReads, GeneralAndFastRoutesGiveTheSameBytesOverRandomReadsAndStates) {
    Random random{42};
    const TexturePtr textures[] = {
        cubeTexture(8, 4), volumeTexture(8, 4),
        textureOf({filledImage(D3DFMT_A8R8G8B8, 8, 8, indexColor), filledImage(D3DFMT_A8R8G8B8, 4, 4, indexColor),
                   filledImage(D3DFMT_A8R8G8B8, 2, 2, indexColor), filledImage(D3DFMT_A8R8G8B8, 1, 1, indexColor)})};
    const D3DTEXTUREFILTERTYPE filters[] = {D3DTEXF_NONE, D3DTEXF_POINT, D3DTEXF_LINEAR};
    const D3DTEXTUREADDRESS modes[] = {D3DTADDRESS_WRAP, D3DTADDRESS_MIRROR, D3DTADDRESS_CLAMP, D3DTADDRESS_BORDER,
                                       D3DTADDRESS_MIRRORONCE};
    for (int round = 0; round < 600; ++round) {
        SamplerBinding binding{textures[random.next() % 3], {}};
        SamplerState& s = binding.state;
        s.magFilter = filters[1 + random.next() % 2];
        s.minFilter = filters[1 + random.next() % 2];
        s.mipFilter = filters[random.next() % 3];
        s.addressU = modes[random.next() % 5];
        s.addressV = modes[random.next() % 5];
        s.addressW = modes[random.next() % 5];
        s.borderColor = static_cast<std::uint32_t>(random.next());
        s.maxMipLevel = static_cast<int>(random.next() % 3);
        s.mipLodBias = random.between(-1, 1);
        Read r;
        r.level = static_cast<SampleLevel>(random.next() % 4);
        const float spread = random.between(0.001f, 0.5f);
        for (int l = 0; l < batchLanes; ++l) {
            for (Lanes* c : {&r.u, &r.v, &r.w})
                (*c)[static_cast<std::size_t>(l)] = random.between(-1.5f, 1.5f) * (l % 4 == 0 ? 1.0f : spread);
            r.value[static_cast<std::size_t>(l)] = random.between(-2, 4);
            for (Lanes& g : r.g) g[static_cast<std::size_t>(l)] = random.between(-0.3f, 0.3f);
        }
        const LaneMask lanes = static_cast<LaneMask>(random.next()) & platform::shader::allLanes;
        const Rows reference = r.run(binding, true, lanes), fast = r.run(binding, false, lanes);
        for (int l = 0; l < batchLanes; ++l) {
            if (!((lanes >> l) & 1u)) continue;
            for (int c = 0; c < 4; ++c) {
                const std::size_t k = static_cast<std::size_t>(c * batchLanes + l);
                ASSERT_EQ(std::bit_cast<std::uint32_t>(reference[k]), std::bit_cast<std::uint32_t>(fast[k]))
                    << "round " << round << " lane " << l << " channel " << c;
            }
        }
    }
}

}  // namespace
}  // namespace sampling_test

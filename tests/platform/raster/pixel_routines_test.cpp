// Pixel routines built at run time: one routine per state, reused when only
// uniforms change, evicted beyond the cache's capacity, declined for states
// it does not cover and replaced by the general path when a build fails;
// every draw gives REF's bytes whichever path it took.
#include "platform/raster/jit/pixel_routines.h"
#include "raster_test_support.h"

#include <cstdlib>
#include <thread>

namespace raster_test {
namespace {

namespace jit = platform::raster::jit;

// The added uv term makes the result depend on the interpolated coordinates directly as well as
// through the texture, so an error in interpolation shows even where the texels are alike.
const char* const tintEffect = R"(
texture Tex;
sampler S = sampler_state { Texture = <Tex>; MinFilter = LINEAR; MagFilter = LINEAR; };
float4 tint;
float4 PS(float2 uv : TEXCOORD0) : COLOR0 { return tex2D(S, uv) * tint + uv.xyxy * 0.25; }
technique T { pass P { PixelShader = compile ps_2_0 PS(); } }
)";

// Fills an image with noise that depends only on the arguments. Tests rely on this: two calls with
// the same seed, format and size give the same picture.
ImagePtr patterned(D3DFORMAT format, int width, int height, std::uint32_t seed) {
    ImagePtr image = makeImage(format, width, height);
    std::uint32_t x = seed;
    for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i) {
            // The unsigned arithmetic wraps modulo 2^32 by definition. The multiplier is one more
            // than a multiple of 4 and the increment is odd, which gives the sequence its full
            // period, so no value repeats within an image. The state carries on from one row to
            // the next.
            x = x * 1664525u + 1013904223u;
            writeColor(*image, i, j, x);
        }
    return image;
}

// Holds the program and texture that the cases of a test share. state() returns a new PixelState
// each time, so a case can change its copy without affecting the next one.
struct Scene {
    std::shared_ptr<const platform::shader::Executable> program = pixelProgram(tintEffect);
    ImagePtr texture = patterned(D3DFMT_A8R8G8B8, 8, 8, 3);

    PixelState state(const ImagePtr& target) const {
        PixelState s = pixelState(target);
        s.pixelProgram = program;
        s.samplers[0].texture = textureOf(texture);
        s.samplers[0].state.magFilter = s.samplers[0].state.minFilter = D3DTEXF_LINEAR;
        s.samplers[0].state.addressU = s.samplers[0].state.addressV = D3DTADDRESS_CLAMP;
        // Every uniform component starts at 0.5, which makes tint a plain halving unless a test
        // overwrites it.
        s.pixelUniforms.assign(static_cast<std::size_t>(program->program().uniformRegisterCount) * 4, 0.5f);
        return s;
    }
};

// Draws a rectangle and a triangle with `state` into a copy of `start` (and
// of the state's depth target) and returns the colour bytes, then the depth bytes.
std::vector<std::byte> render(Engine& engine, PixelState state, const ImagePtr& start) {
    // Drawing into a copy leaves `start` as it was, so the same image can seed both engines and
    // every later case. The state comes in by value, so replacing its targets doesn't reach the
    // caller.
    ImagePtr target = makeImage(start->format, start->width, start->height);
    target->bytes = start->bytes;
    state.colorTarget = target;
    ImagePtr depth;
    if (state.depthTarget) {
        // The depth image is copied for the same reason: a draw that writes depth would otherwise
        // change what the second engine tests against.
        depth = makeImage(state.depthTarget->format, state.depthTarget->width, state.depthTarget->height);
        depth->bytes = state.depthTarget->bytes;
        state.depthTarget = depth;
    }
    state.viewport = Viewport{0, 0, target->width, target->height, 0.0f, 1.0f};
    // u runs from -0.2 to 1.3, past both edges of the texture, so the addressing mode affects the
    // result.
    std::vector<ScreenVertex> v = rectangle(1.0f, 2.0f, 21.0f, 15.0f, 0xff808080u, -0.2f, 0.1f, 1.3f, 0.9f);
    // The triangle's corners have different 1/w values (1, 2 and 0.5), which calls for
    // perspective-correct interpolation. It overlaps the rectangle in the same draw, so blending,
    // depth and stencil also work on values that draw has just written.
    v.push_back({3.5f, 0.0f, 0.3f, 1.0f, 0u, 0.0f, 0.0f});
    v.push_back({23.0f, 9.0f, 0.3f, 2.0f, 0u, 1.0f, 0.5f});
    v.push_back({5.0f, 17.0f, 0.3f, 0.5f, 0u, 0.2f, 1.0f});
    // This is an EXPECT because googletest's ASSERT macros return without a value and can't be
    // used in a function that returns one.
    EXPECT_EQ(drawList(engine, v, screenFvf, state), DrawStatus::Ok) << engine.lastError();
    engine.flush();
    std::vector<std::byte> bytes = bytesOf(*target);
    // Appending the depth bytes lets a single comparison of two results cover colour and depth
    // together.
    if (depth) bytes.insert(bytes.end(), depth->bytes.begin(), depth->bytes.end());
    return bytes;
}

// Three draws differ only in uniform values. The first builds the routine, the other two find it
// in the cache, and each result must equal the reference engine's.
TEST(PixelRoutines, UniformChangesReuseTheRoutineAndMatchReference) {
    const Scene scene;
    const ImagePtr start = patterned(D3DFMT_A8R8G8B8, 24, 18, 9);
    Engine hal(EngineOptions{2, false}), reference(EngineOptions{0, true});
    // The cache is shared by all engines in the process, so it is emptied first; a routine left by
    // another test would turn the expected build into a hit. The counts are compared as
    // differences for the same reason.
    jit::clearCache();
    const jit::CacheStats before = jit::cacheStats();
    // The values go below 0 and above 1, so the saturation on writing is exercised along with the
    // arithmetic.
    const float tints[][4] = {{1.0f, 0.5f, 0.25f, 1.0f}, {0.1f, 0.9f, 2.0f, 0.5f}, {-1.0f, 3.0f, 0.0f, 0.75f}};
    for (const auto& tint : tints) {
        PixelState s = scene.state(start);
        // tint is the effect's only numeric uniform, so its four components are the first four
        // floats.
        std::copy(std::begin(tint), std::end(tint), s.pixelUniforms.begin());
        const std::uint64_t routines = hal.counters().routineDraws;
        EXPECT_EQ(render(hal, s, start), render(reference, s, start));
        // The rectangle and the triangle go in as one list, so a call of render adds one routine
        // draw, not two.
        EXPECT_EQ(hal.counters().routineDraws, routines + 1);
    }
    const jit::CacheStats after = jit::cacheStats();
    EXPECT_EQ(after.builds, before.builds + 1);
    EXPECT_EQ(after.hits, before.hits + 2);
    // The reference engine must never take a routine; if it did, the comparisons would only test
    // the routines against themselves.
    EXPECT_EQ(reference.counters().routineDraws, 0u);
}

// Each case changes one part of the scene's state. The draw must take a routine, match the
// reference, and cost a build of its own except where two states come to the same thing.
TEST(PixelRoutines, EachStateGetsItsOwnRoutine) {
    const Scene scene;
    const ImagePtr start = patterned(D3DFMT_A8R8G8B8, 24, 18, 5);
    Engine hal(EngineOptions{1, false}), reference(EngineOptions{0, true});
    struct Case {
        const char* name;
        // The lambdas capture nothing, so they convert to this plain function pointer.
        void (*change)(PixelState&);
    };
    const Case cases[] = {
        {"plain", [](PixelState&) {}},
        {"red and alpha only",
         [](PixelState& s) { s.colorWriteEnable = D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_ALPHA; }},
        {"multiplicative blend",
         [](PixelState& s) {
             // ZERO and SRCCOLOR give target * output, the blend used for the cover maps.
             s.alphaBlendEnable = true;
             s.srcBlend = D3DBLEND_ZERO;
             s.destBlend = D3DBLEND_SRCCOLOR;
         }},
        {"alpha blend",
         [](PixelState& s) {
             s.alphaBlendEnable = true;
             s.srcBlend = D3DBLEND_SRCALPHA;
             s.destBlend = D3DBLEND_INVSRCALPHA;
         }},
        {"alpha test",
         [](PixelState& s) {
             // The program's alpha is half the texel's alpha plus a quarter of v, so over a noise
             // texture it can fall on either side of 0x60, and the test can both keep and reject
             // pixels.
             s.alphaTestEnable = true;
             s.alphaFunc = D3DCMP_GREATER;
             s.alphaRef = 0x60;
         }},
        {"wrapped point reads",
         [](PixelState& s) {
             // Point reads with wrapping take the texel at the far side for the parts of the
             // rectangle where u is below 0 or above 1.
             s.samplers[0].state.magFilter = s.samplers[0].state.minFilter = D3DTEXF_POINT;
             s.samplers[0].state.addressU = s.samplers[0].state.addressV = D3DTADDRESS_WRAP;
         }},
        {"mirrored reads",
         [](PixelState& s) { s.samplers[0].state.addressU = s.samplers[0].state.addressV = D3DTADDRESS_MIRROR; }},
        {"X8R8G8B8 texture",
         [](PixelState& s) { s.samplers[0].texture = textureOf(patterned(D3DFMT_X8R8G8B8, 5, 7, 1)); }},
        {"two-byte texels", [](PixelState& s) { s.samplers[0].texture = textureOf(patterned(D3DFMT_A8L8, 9, 4, 1)); }},
        {"one-byte texels", [](PixelState& s) { s.samplers[0].texture = textureOf(patterned(D3DFMT_L8, 3, 6, 1)); }},
        {"three-byte texels",
         [](PixelState& s) { s.samplers[0].texture = textureOf(patterned(D3DFMT_R8G8B8, 7, 5, 1)); }},
        {"mip filter on a single level", [](PixelState& s) { s.samplers[0].state.mipFilter = D3DTEXF_LINEAR; }},
        {"R5G6B5 target, blended",
         [](PixelState& s) {
             // A case that brings its own target also brings the starting pixels: the loop below
             // passes this image to render as the one to copy.
             s.colorTarget = patterned(D3DFMT_R5G6B5, 24, 18, 2);
             s.alphaBlendEnable = true;
             s.srcBlend = D3DBLEND_SRCALPHA;
             s.destBlend = D3DBLEND_INVSRCALPHA;
         }},
        {"A4R4G4B4 target, blended",
         [](PixelState& s) {
             s.colorTarget = patterned(D3DFMT_A4R4G4B4, 24, 18, 2);
             s.alphaBlendEnable = true;
             s.srcBlend = D3DBLEND_DESTCOLOR;
             s.destBlend = D3DBLEND_ONE;
         }},
        {"R8G8B8 target, blended",
         [](PixelState& s) {
             s.colorTarget = patterned(D3DFMT_R8G8B8, 24, 18, 2);
             s.alphaBlendEnable = true;
             s.srcBlend = D3DBLEND_ONE;
             s.destBlend = D3DBLEND_ONE;
         }},
        {"A8 target", [](PixelState& s) { s.colorTarget = patterned(D3DFMT_A8, 24, 18, 2); }},
        {"two-sided stencil test",
         [](PixelState& s) {
             // The depth image is noise as well, so the stencil and depth tests meet varied stored
             // values instead of one cleared value.
             s.depthTarget = patterned(D3DFMT_D24S8, 24, 18, 21);
             s.stencilEnable = true;
             s.twoSidedStencil = true;
             s.stencil = StencilFace{D3DCMP_LESSEQUAL, D3DSTENCILOP_ZERO, D3DSTENCILOP_INCR, D3DSTENCILOP_INVERT};
             // The counterclockwise face has another comparison and other operations, so using the
             // wrong face's settings changes the stored stencil.
             s.stencilCcw =
                 StencilFace{D3DCMP_GREATER, D3DSTENCILOP_DECRSAT, D3DSTENCILOP_REPLACE, D3DSTENCILOP_INCRSAT};
             s.stencilRef = 0x80;
             s.stencilMask = 0xf0;
             // Only bits 2 to 5 of the stencil may change. Since 0x80 has none of those bits, a
             // REPLACE with this reference clears them and leaves the other four as they were.
             s.stencilWriteMask = 0x3c;
         }},
        {"stencil test without depth test",
         [](PixelState& s) {
             s.depthTarget = patterned(D3DFMT_D24S8, 24, 18, 22);
             // Stencil must work with the depth test off, when no pixel can fail on depth.
             s.zEnable = false;
             s.stencilEnable = true;
             s.stencil = StencilFace{D3DCMP_NOTEQUAL, D3DSTENCILOP_DECR, D3DSTENCILOP_KEEP, D3DSTENCILOP_REPLACE};
             s.stencilRef = 0x33;
         }},
    };
    // Starting from an empty cache makes the number of builds at the end depend on these cases
    // alone.
    jit::clearCache();
    const jit::CacheStats before = jit::cacheStats();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PixelState s = scene.state(start);
        c.change(s);
        // For cases that leave the target alone this is `start`; for the others it is the
        // patterned image in the new format, which render then copies.
        const ImagePtr from = s.colorTarget ? s.colorTarget : start;
        const std::uint64_t routines = hal.counters().routineDraws;
        EXPECT_EQ(render(hal, s, from), render(reference, s, from));
        // Checked for every case, because a draw that quietly took the general path would match
        // the reference without testing any routine.
        EXPECT_EQ(hal.counters().routineDraws, routines + 1);
    }
    // A mip filter over a single level reads as the plain state does, and shares its routine.
    EXPECT_EQ(jit::cacheStats().builds, before.builds + std::size(cases) - 1);
}

// A full chain of levels from `size` down to 1 x 1, each its own pattern.
std::shared_ptr<Texture> mipChain(D3DFORMAT format, int size) {
    // Each level has its own seed, so reading the wrong level gives different texels. A size of 64
    // gives edges 64, 32, 16, 8, 4, 2 and 1, seven levels with seeds 1 to 7; the loop ends when
    // halving 1 gives 0.
    auto texture = std::make_shared<Texture>();
    for (int edge = size, k = 1; edge >= 1; edge /= 2, ++k)
        texture->levels.push_back(patterned(format, edge, edge, static_cast<std::uint32_t>(k)));
    return texture;
}

// Runs level selection through routines for both mip filters, biases of either sign, a first level
// above 0 and levels named by the program, each compared with the reference.
TEST(PixelRoutines, MipMappedReadsMatchReference) {
    const Scene scene;
    const ImagePtr start = patterned(D3DFMT_A8R8G8B8, 24, 18, 12);
    // The level is computed per pixel, which takes tex2Dlod and so the ps_3_0 profile. With tint
    // at 0.75, u from -0.2 to 1.3 asks for levels from -1.95 to 7.05, beyond both ends of the
    // six-level chain of a 32-texel texture.
    const char* const lodEffect = R"(
texture Tex;
sampler S = sampler_state { Texture = <Tex>; MinFilter = LINEAR; MagFilter = LINEAR; MipFilter = LINEAR; };
float4 tint;
float4 PS(float2 uv : TEXCOORD0) : COLOR0 { return tex2Dlod(S, float4(uv, 0, uv.x * 6 - tint.x)) * tint; }
technique T { pass P { PixelShader = compile ps_3_0 PS(); } }
)";
    const std::shared_ptr<const platform::shader::Executable> lodProgram = pixelProgram(lodEffect);
    ASSERT_TRUE(lodProgram);
    struct Case {
        const char* name;
        D3DTEXTUREFILTERTYPE mip, filter;
        int size;  // of level 0
        float bias;
        int firstLevel;
        D3DTEXTUREADDRESS address;
        D3DFORMAT format;
        bool explicitLod;
    };
    // The sizes set how far the texture is minified. The rectangle spreads 1.5 texture widths over
    // 20 pixels, so 64 texels give 4.8 a pixel, a level of about 2.3, while 8 texels give 0.6 a
    // pixel and a negative level, which is magnification.
    const Case cases[] = {
        {"linear mip filter, minified", D3DTEXF_LINEAR, D3DTEXF_LINEAR, 64, 0.0f, 0, D3DTADDRESS_WRAP, D3DFMT_A8R8G8B8,
         false},
        {"point mip filter", D3DTEXF_POINT, D3DTEXF_LINEAR, 64, 0.0f, 0, D3DTADDRESS_CLAMP, D3DFMT_A8R8G8B8, false},
        {"point reads, linear mip filter", D3DTEXF_LINEAR, D3DTEXF_POINT, 32, 0.0f, 0, D3DTADDRESS_MIRROR,
         D3DFMT_A8R8G8B8, false},
        {"negative bias, magnified", D3DTEXF_LINEAR, D3DTEXF_LINEAR, 8, -0.75f, 0, D3DTADDRESS_CLAMP, D3DFMT_A8R8G8B8,
         false},
        {"positive bias", D3DTEXF_LINEAR, D3DTEXF_LINEAR, 64, 1.4f, 0, D3DTADDRESS_WRAP, D3DFMT_A8R8G8B8, false},
        {"first level 2", D3DTEXF_LINEAR, D3DTEXF_LINEAR, 128, 0.0f, 2, D3DTADDRESS_WRAP, D3DFMT_A8R8G8B8, false},
        {"first level past the last", D3DTEXF_POINT, D3DTEXF_LINEAR, 16, 0.0f, 9, D3DTADDRESS_WRAP, D3DFMT_A8R8G8B8,
         false},
        {"two-byte texels", D3DTEXF_LINEAR, D3DTEXF_LINEAR, 64, 0.3f, 0, D3DTADDRESS_WRAP, D3DFMT_R5G6B5, false},
        {"explicit level of detail", D3DTEXF_LINEAR, D3DTEXF_LINEAR, 32, 0.0f, 0, D3DTADDRESS_WRAP, D3DFMT_A8R8G8B8,
         true},
        {"explicit level, point mip filter", D3DTEXF_POINT, D3DTEXF_POINT, 32, 0.0f, 1, D3DTADDRESS_CLAMP,
         D3DFMT_A8R8G8B8, true},
    };
    Engine hal(EngineOptions{1, false}), reference(EngineOptions{0, true});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PixelState s = scene.state(start);
        if (c.explicitLod) {
            s.pixelProgram = lodProgram;
            // The replacement program has its own register count, so the uniforms are sized again
            // from it.
            s.pixelUniforms.assign(static_cast<std::size_t>(lodProgram->program().uniformRegisterCount) * 4, 0.75f);
        }
        SamplerBinding& sampler = s.samplers[0];
        sampler.texture = mipChain(c.format, c.size);
        sampler.state.mipFilter = c.mip;
        sampler.state.magFilter = sampler.state.minFilter = c.filter;
        sampler.state.mipLodBias = c.bias;
        // In Direct3D 9 this state names the largest level that may be read, counted from 0 at the
        // full size, so 2 rules out levels 0 and 1. One case asks for 9 although a 16-texel chain
        // ends at level 4.
        sampler.state.maxMipLevel = c.firstLevel;
        sampler.state.addressU = sampler.state.addressV = c.address;
        const EngineCounters before = hal.counters();
        const std::vector<std::byte> routine = render(hal, s, start);
        EXPECT_EQ(routine, render(reference, s, start));
        EXPECT_EQ(hal.counters().routineDraws, before.routineDraws + 1);
        // Counting pixels as well as draws shows that the routine really shaded something.
        EXPECT_GT(hal.counters().routinePixels, before.routinePixels);
        // The levels were read: a draw of level 0 alone differs.
        PixelState single = s;
        auto levelZero = std::make_shared<Texture>();
        levelZero->levels = {sampler.texture->levels[0]};
        single.samplers[0].texture = levelZero;
        // A magnified texture with a negative bias reads level 0 anyway, so no difference can be
        // expected there. The cases with a first level above 0 are left out as well.
        if (c.firstLevel == 0 && c.bias >= 0.0f) {
            EXPECT_NE(routine, render(reference, single, start));
        }
    }
}

// For each depth format, with depth writes off and on, both engines draw over the same colour and
// depth noise, and the results must agree in both.
TEST(PixelRoutines, DepthTestedDrawsMatchReference) {
    const Scene scene;
    const ImagePtr start = patterned(D3DFMT_A8R8G8B8, 24, 18, 6);
    const D3DFORMAT formats[] = {D3DFMT_D16, D3DFMT_D24S8, D3DFMT_D32, D3DFMT_D32F_LOCKABLE};
    for (D3DFORMAT format : formats) {
        for (bool write : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "depth format " << format << " write " << write);
            std::vector<std::byte> color[2];
            // New engines for each combination start their counters at zero, so the routine count
            // below can be compared with exactly 1.
            Engine hal(EngineOptions{1, false}), reference(EngineOptions{0, true});
            Engine* engines[2] = {&hal, &reference};
            for (int e = 0; e < 2; ++e) {
                ImagePtr depthImage = patterned(format, 24, 18, 11);
                // Noise bits read as floats could be NaN or far outside the depth range, so this
                // format gets its own values.
                if (format == D3DFMT_D32F_LOCKABLE)  // depths from 0 to 1
                    for (std::size_t i = 0; i + 4 <= depthImage->bytes.size(); i += 4) {
                        // i goes up in steps of 4, which shares no factor with 97, so the
                        // remainders run through all of 0 to 96 and the depths through 0 to 1 with
                        // both ends included. At i = 4 the depth is 4 / 96, about 0.042.
                        const float z = static_cast<float>(i % 97) / 96.0f;
                        // Copying the bytes avoids reading the byte buffer through a float
                        // pointer, which alignment and aliasing rules don't allow in general.
                        std::memcpy(depthImage->bytes.data() + i, &z, sizeof z);
                    }
                PixelState s = scene.state(start);
                s.depthTarget = depthImage;
                s.zEnable = true;
                s.zWriteEnable = write;
                // Against varied stored depths some pixels pass and others fail. With writes on,
                // the triangle is also tested against depths the rectangle has just stored.
                s.zFunc = D3DCMP_LESSEQUAL;
                color[e] = render(*engines[e], s, start);
            }
            // render returns the depth bytes too, so with writes off this also compares the
            // untouched depth images.
            EXPECT_EQ(color[0], color[1]);
            EXPECT_EQ(hal.counters().routineDraws, 1u);
        }
    }
}

TEST(PixelRoutines, CacheEvictsBeyondItsCapacity) {
    const Scene scene;
    const ImagePtr start = patterned(D3DFMT_A8R8G8B8, 24, 18, 7);
    Engine hal(EngineOptions{1, false}), reference(EngineOptions{0, true});
    // The capacity belongs to the process, not to an engine, so the old value is kept here and put
    // back at the end. The checks between are EXPECTs, which don't leave the test early and skip
    // that step.
    const std::size_t capacity = jit::cacheCapacity();
    jit::clearCache();
    jit::setCacheCapacity(2);
    // The write mask is part of what tells routines apart, so three masks make three routines for
    // two places, and the repeated 1 asks for one that has gone.
    const std::uint32_t masks[] = {1, 2, 4, 1};
    const jit::CacheStats before = jit::cacheStats();
    for (std::uint32_t mask : masks) {
        PixelState s = scene.state(start);
        s.colorWriteEnable = mask;
        EXPECT_EQ(render(hal, s, start), render(reference, s, start));
    }
    const jit::CacheStats after = jit::cacheStats();
    // The third state evicts the first, which is then built again.
    EXPECT_EQ(after.builds, before.builds + 4);
    // Four builds into two places push out two routines: one when mask 4 arrives and one when mask
    // 1 comes back.
    EXPECT_EQ(after.evictions, before.evictions + 2);
    EXPECT_EQ(after.cached, 2u);
    EXPECT_EQ(hal.counters().routineDraws, 4u);
    jit::setCacheCapacity(capacity);
}

// Each case has one feature the routines don't cover. The draw must still succeed and match the
// reference, with one decline counted and no routine draw.
TEST(PixelRoutines, UncoveredStatesTakeTheGeneralPath) {
    const Scene scene;
    const ImagePtr start = patterned(D3DFMT_A8R8G8B8, 24, 18, 8);
    struct Case {
        const char* name;
        void (*change)(PixelState&);
    };
    const Case cases[] = {
        {"fixed-function stages",
         [](PixelState& s) {
             // Without a program the colour comes from the fixed-function texture stages.
             s.pixelProgram = nullptr;
             s.stages[0].colorOp = D3DTOP_MODULATE;
         }},
        {"border addressing", [](PixelState& s) { s.samplers[0].state.addressU = D3DTADDRESS_BORDER; }},
        {"mip levels of different formats",
         [](PixelState& s) {
             auto texture = std::make_shared<Texture>();
             // Both formats take four bytes a texel, but X8R8G8B8 has no alpha and reads it as
             // one, so a single way of decoding texels can't serve both levels.
             texture->levels = {patterned(D3DFMT_A8R8G8B8, 8, 8, 1), patterned(D3DFMT_X8R8G8B8, 4, 4, 2)};
             s.samplers[0].texture = texture;
             s.samplers[0].state.mipFilter = D3DTEXF_LINEAR;
         }},
        {"fog",
         [](PixelState& s) {
             s.fog.enable = true;
             s.fog.tableMode = D3DFOG_LINEAR;
             s.fog.color = 0x00ff8040u;
         }},
        {"luminance target", [](PixelState& s) { s.colorTarget = patterned(D3DFMT_L8, 24, 18, 2); }},
        {"magnifying and minifying filters that differ",
         [](PixelState& s) { s.samplers[0].state.magFilter = D3DTEXF_POINT; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // New engines keep the count of routine draws at an absolute zero. The decline count is
        // shared by the process and is therefore compared with its value just before.
        Engine hal(EngineOptions{1, false}), reference(EngineOptions{0, true});
        PixelState s = scene.state(start);
        c.change(s);
        const ImagePtr from = s.colorTarget == start ? start : s.colorTarget;
        const std::uint64_t declines = jit::cacheStats().declines;
        EXPECT_EQ(render(hal, s, from), render(reference, s, from));
        EXPECT_EQ(hal.counters().routineDraws, 0u);
        // Two draws were made but only one decline is expected, so the reference engine must not
        // add to this count.
        EXPECT_EQ(jit::cacheStats().declines, declines + 1);
    }
}

TEST(PixelRoutines, FailedBuildFallsBackToTheGeneralPath) {
    const Scene scene;
    const ImagePtr start = patterned(D3DFMT_A8R8G8B8, 24, 18, 10);
    // A routine already cached for this state would be used without a build, and the forced
    // failure would never happen.
    jit::clearCache();
    jit::failBuildsForTesting(true);
    Engine hal(EngineOptions{1, false}), reference(EngineOptions{0, true});
    const jit::CacheStats before = jit::cacheStats();
    PixelState s = scene.state(start);
    EXPECT_EQ(render(hal, s, start), render(reference, s, start));
    // The failure is remembered: the second draw does not try again.
    EXPECT_EQ(render(hal, s, start), render(reference, s, start));
    EXPECT_EQ(hal.counters().routineDraws, 0u);
    EXPECT_EQ(jit::cacheStats().failures, before.failures + 1);
    // Failed attempts are counted apart and don't add to the builds.
    EXPECT_EQ(jit::cacheStats().builds, before.builds);
    // The switch is global, so it has to be turned off before the test ends or later tests would
    // fail to build too.
    jit::failBuildsForTesting(false);
    // Turning the switch off isn't enough, because the failed state is remembered; clearing the
    // cache forgets it, so the next draw builds and uses a routine.
    jit::clearCache();
    EXPECT_EQ(render(hal, s, start), render(reference, s, start));
    EXPECT_EQ(hal.counters().routineDraws, 1u);
}

// Three engines draw the same state, two with routines turned off in different ways and one with
// them on, and all must produce the reference's bytes.
TEST(PixelRoutines, SwitchedOffByOptionOrEnvironment) {
    const Scene scene;
    const ImagePtr start = patterned(D3DFMT_A8R8G8B8, 24, 18, 12);
    Engine reference(EngineOptions{0, true});
    EngineOptions off{1, false};
    off.jit = false;
    Engine byOption(off);
    ::setenv("COVERMAP_JIT", "0", 1);
    // The variable is set only while this engine is constructed and is gone before any draw, so
    // the engine has to read it in its constructor and keep the answer.
    Engine byEnvironment(EngineOptions{1, false});
    ::unsetenv("COVERMAP_JIT");
    Engine on(EngineOptions{1, false});
    const PixelState s = scene.state(start);
    const std::vector<std::byte> expected = render(reference, s, start);
    for (Engine* engine : {&byOption, &byEnvironment, &on}) EXPECT_EQ(render(*engine, s, start), expected);
    EXPECT_EQ(byOption.counters().routineDraws, 0u);
    EXPECT_EQ(byEnvironment.counters().routineDraws, 0u);
    // This is the control: the state does take a routine when nothing turns it off, which gives
    // the two zeros above their meaning.
    EXPECT_EQ(on.counters().routineDraws, 1u);
}

// Four threads ask for the same missing routine at about the same time. The cache they share must
// build it once and serve the others from that build.
TEST(PixelRoutines, EnginesOnManyThreadsBuildAStateOnce) {
    const Scene scene;
    const ImagePtr start = patterned(D3DFMT_A8R8G8B8, 24, 18, 13);
    jit::clearCache();
    const jit::CacheStats before = jit::cacheStats();
    Engine reference(EngineOptions{0, true});
    const std::vector<std::byte> expected = render(reference, scene.state(start), start);
    constexpr int threads = 4;
    // The vector has its full size before the threads start, so each thread writes its own element
    // and nothing is reallocated under them.
    std::vector<std::vector<std::byte>> results(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            // Each thread has an engine of its own, leaving the routine cache as what the engines
            // share. The scene is only read.
            Engine engine(EngineOptions{1, false});
            results[static_cast<std::size_t>(t)] = render(engine, scene.state(start), start);
        });
    // All threads must have finished before their results or the counts are read.
    for (std::thread& w : workers) w.join();
    for (const std::vector<std::byte>& r : results) EXPECT_EQ(r, expected);
    const jit::CacheStats after = jit::cacheStats();
    EXPECT_EQ(after.builds, before.builds + 1);
    // Whichever thread comes first does the build, and the other three count as hits, even if they
    // had to wait for it.
    EXPECT_EQ(after.hits, before.hits + threads - 1);
}

// Builds for the instruction set of its scope, the host's again after it.
struct IsaLimit {
    // The limit applies to the whole process, so two of these shouldn't overlap: the first to end
    // would lift the limit for both.
    explicit IsaLimit(jit::Isa isa) { jit::limitIsaForTesting(isa); }
    ~IsaLimit() { jit::limitIsaForTesting(jit::Isa::Host); }
    // A copy's destructor would restore the host's instruction set while the original was still in
    // scope.
    IsaLimit(const IsaLimit&) = delete;
    IsaLimit& operator=(const IsaLimit&) = delete;
};

// All four output channels hold the same value, so every write mask has something to show and
// alpha equals the colour. A rise of up to 0.05 between the reads, with height at 0.05, gives 1; a
// rise of 0.30 or more gives 0.
const char* const twoReadsEffect = R"(
texture Tex;
sampler S = sampler_state { Texture = <Tex>; MinFilter = LINEAR; MagFilter = LINEAR;
                            AddressU = CLAMP; AddressV = CLAMP; };
float2 offset;
float height;
float4 PS(float2 uv : TEXCOORD0) : COLOR0
{
    float h0 = tex2D(S, uv).r;
    float h = tex2D(S, uv + offset).r;
    return saturate(1.0 - (h - h0 - height) * 4.0).xxxx;
}
technique T { pass P { PixelShader = compile ps_2_0 PS(); } }
)";

// Two bilinear reads of one channel blended into the target through each
// write mask and pair of blend factors, on each instruction set: texels one
// to one with pixels, magnified, minified, and clamped past the edges, in
// either direction; 1/w constant along the rows or not.
TEST(PixelRoutines, TwoReadBlendsMatchReferenceOnEachInstructionSet) {
    const auto program = pixelProgram(twoReadsEffect);
    ASSERT_TRUE(program);
    constexpr int width = 40, height = 24;
    const ImagePtr start = patterned(D3DFMT_A8R8G8B8, width, height, 21);
    struct Mapping {
        const char* name;
        int textureWidth, textureHeight;
        float u0, v0, u1, v1;
    };
    // The coordinates are those at the target's left, top, right and bottom edges. In the mirrored
    // case they fall from left to right and from top to bottom, so texels are walked backwards.
    const Mapping mappings[] = {{"one to one", width, height, 0.0f, 0.0f, 1.0f, 1.0f},
                                {"magnified", 8, 8, 0.1f, 0.0f, 0.9f, 1.0f},
                                {"past the edges", 16, 12, -0.3f, -0.2f, 1.4f, 1.25f},
                                {"mirrored past the edges", 16, 12, 1.2f, 1.1f, -0.1f, -0.2f},
                                {"minified twice", 2 * width, 2 * height, 0.0f, 0.0f, 1.0f, 1.0f},
                                {"minified four times", 4 * width, 4 * height, 0.0f, 0.0f, 1.0f, 1.0f}};
    // As the output's channels are all equal to some s, these pairs give target * s, s * s, plain
    // zero, and s + target * (1 - s).
    const std::pair<D3DBLEND, D3DBLEND> blends[] = {{D3DBLEND_ZERO, D3DBLEND_SRCCOLOR},
                                                    {D3DBLEND_SRCALPHA, D3DBLEND_ZERO},
                                                    {D3DBLEND_ZERO, D3DBLEND_ZERO},
                                                    {D3DBLEND_ONE, D3DBLEND_INVSRCCOLOR}};
    const DWORD masks[] = {D3DCOLORWRITEENABLE_RED, D3DCOLORWRITEENABLE_GREEN, D3DCOLORWRITEENABLE_BLUE,
                           D3DCOLORWRITEENABLE_ALPHA, 0xf};
    // In the second row the corners differ, so 1/w changes along each row of pixels and the
    // coordinates need a division per pixel.
    const float rhws[2][4] = {{1.0f, 1.0f, 1.0f, 1.0f}, {1.0f, 2.0f, 0.5f, 1.5f}};
    Engine reference(EngineOptions{0, true});
    for (const jit::Isa isa : {jit::Isa::Host, jit::Isa::Avx2, jit::Isa::Sse2}) {
        // Declared before the engine and so destroyed after it: the engine is gone by the time the
        // limit is lifted. Each instruction set runs 6 * 4 * 5 * 2 = 240 draws.
        const IsaLimit limit(isa);
        Engine hal(EngineOptions{1, false});
        for (const Mapping& m : mappings) {
            const TexturePtr texture = textureOf(patterned(D3DFMT_A8R8G8B8, m.textureWidth, m.textureHeight, 4));
            for (const auto& [src, dest] : blends)
                for (const DWORD mask : masks)
                    for (const auto& rhw : rhws) {
                        SCOPED_TRACE(::testing::Message()
                                     << "isa " << static_cast<int>(isa) << ", " << m.name << ", blend " << src << "/"
                                     << dest << ", mask " << mask << ", rhw " << rhw[1]);
                        PixelState state = pixelState(start);
                        state.pixelProgram = program;
                        state.samplers[0].texture = texture;
                        state.samplers[0].state.magFilter = state.samplers[0].state.minFilter = D3DTEXF_LINEAR;
                        state.samplers[0].state.addressU = state.samplers[0].state.addressV = D3DTADDRESS_CLAMP;
                        state.alphaBlendEnable = true;
                        state.srcBlend = src;
                        state.destBlend = dest;
                        state.colorWriteEnable = mask;
                        state.pixelUniforms.assign(
                            static_cast<std::size_t>(program->program().uniformRegisterCount) * 4, 0.0f);
                        // The registers are looked up by name, so the test doesn't depend on the
                        // order in which the compiler places the two uniforms.
                        for (const platform::shader::UniformBinding& u : program->program().uniforms) {
                            const auto at = static_cast<std::size_t>(u.firstRegister) * 4;
                            if (u.name == "offset") {
                                // The offset is 3.7 texels across and -1.3 down whatever the
                                // texture's size. The fractions give the second read other filter
                                // weights than the first; on a 40-texel width it is 0.0925.
                                state.pixelUniforms[at] = 3.7f / static_cast<float>(m.textureWidth);
                                state.pixelUniforms[at + 1] = -1.3f / static_cast<float>(m.textureHeight);
                            }
                            if (u.name == "height") state.pixelUniforms[at] = 0.05f;
                        }
                        const float w = width, h = height;
                        // The quad isn't moved by half a pixel, so in the one to one case with
                        // equal 1/w, pixel x reads at u = x / 40, halfway between two texels, and
                        // the filter has to mix neighbours evenly.
                        const std::vector<ScreenVertex> quad = {
                            {0, 0, 0.5f, rhw[0], 0u, m.u0, m.v0}, {w, 0, 0.5f, rhw[1], 0u, m.u1, m.v0},
                            {w, h, 0.5f, rhw[2], 0u, m.u1, m.v1}, {0, 0, 0.5f, rhw[0], 0u, m.u0, m.v0},
                            {w, h, 0.5f, rhw[2], 0u, m.u1, m.v1}, {0, h, 0.5f, rhw[3], 0u, m.u0, m.v1}};
                        // Gives each engine its own copy of the starting pixels. The shared state
                        // is changed through the reference, but each call sets a new target before
                        // drawing, so the order of the two calls below doesn't matter.
                        auto draw = [&](Engine& engine) {
                            ImagePtr target = makeImage(start->format, width, height);
                            target->bytes = start->bytes;
                            state.colorTarget = target;
                            state.viewport = Viewport{0, 0, width, height, 0.0f, 1.0f};
                            EXPECT_EQ(drawList(engine, quad, screenFvf, state), DrawStatus::Ok) << engine.lastError();
                            engine.flush();
                            return bytesOf(*target);
                        };
                        const std::uint64_t routines = hal.counters().routineDraws;
                        EXPECT_EQ(draw(hal), draw(reference));
                        // Requiring a routine draw for every combination and instruction set rules
                        // out a match that came from the general path.
                        EXPECT_EQ(hal.counters().routineDraws, routines + 1);
                    }
        }
    }
}

}  // namespace
}  // namespace raster_test

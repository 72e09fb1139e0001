// D3DXCreateTextureFromFileA on well-formed files: every format and layout
// the loader reads gives the same texels, the mip chain is complete and each
// level is the box filter of the one above, and the program's terrain.png loads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "mesh_readback.h"
#include "texture_image_files.h"

namespace {

using namespace d3dx9_test;

// Four columns, two rows, every channel different, alpha varying.
Picture smallPicture(bool opaque) {
    Picture p;
    p.width = 4;
    p.height = 2;
    // The casts wrap at 256: alpha is 245 for i = 6, but 285 becomes 29 for i = 7. The colours
    // stay in range, ending at red 220, green 110 and blue 147.
    for (std::uint8_t i = 0; i < 8; ++i)
        p.pixels.push_back(Rgba{std::uint8_t(10 + 30 * i), std::uint8_t(250 - 20 * i), std::uint8_t(i * i * 3),
                                opaque ? std::uint8_t(255) : std::uint8_t(40 * i + 5)});
    return p;
}

// Works on its own copy, so the caller's picture keeps its alpha. It gives the expected texels for
// files that carry no usable alpha.
Picture opaque(Picture p) {
    for (Rgba& c : p.pixels) c.a = 255;
    return p;
}

// A wrong status is recorded but does not stop the test, so callers assert the returned texture
// before using it. They declare the device before the texture, which makes the texture go first
// when the scope ends.
Ref<IDirect3DTexture9> loadTexture(MemoryDevice& device, const std::string& path, HRESULT expected = S_OK) {
    Ref<IDirect3DTexture9> texture;
    EXPECT_EQ(D3DXCreateTextureFromFileA(&device, path.c_str(), texture.put()), expected) << path;
    return texture;
}

TEST(TextureLoadTest, EveryFormatGivesTheSameTexels) {
    const Picture alpha = smallPicture(false), solid = smallPicture(true);
    Picture odd = solid;  // three columns, for BMP row padding
    odd.width = 3;
    // Taken from solid, which is still four columns wide; at() on odd would already index with the
    // new width of 3.
    odd.pixels = {solid.at(0, 0), solid.at(1, 0), solid.at(2, 0), solid.at(0, 1), solid.at(1, 1), solid.at(2, 1)};
    Picture grey = solid;
    // A grey file stores one channel, and the loader is expected to spread it over red, green and
    // blue.
    for (Rgba& c : grey.pixels) c.g = c.b = c.r;
    struct Case {
        const char* file;
        std::string bytes;
        Picture expected;
    };
    // Where the file cannot carry alpha, or marks the fourth byte as unused, the expected picture
    // has alpha 255.
    const Case cases[] = {
        {"rgba.png", pngFile(alpha, PngKind::Rgba), alpha},
        {"rgb.png", pngFile(solid, PngKind::Rgb), solid},
        {"grey.png", pngFile(grey, PngKind::Grey), grey},
        {"bottom_up24.bmp", bmpFile(odd, BmpKind::Rgb24BottomUp), odd},
        {"top_down32.bmp", bmpFile(alpha, BmpKind::Rgb32TopDown), opaque(alpha)},
        {"masked32.bmp", bmpFile(alpha, BmpKind::Masked32V4), alpha},
        {"bottom_left24.tga", tgaFile(alpha, TgaKind::Rgb24BottomLeft), opaque(alpha)},
        {"top_left32.tga", tgaFile(alpha, TgaKind::Rgba32TopLeft), alpha},
        {"rle32.tga", tgaFile(alpha, TgaKind::Rle32TopLeft), alpha},
        {"grey8.tga", tgaFile(grey, TgaKind::Grey8BottomLeft), grey},
        {"right_to_left.tga", tgaFile(solid, TgaKind::Rgb24RightToLeftWithId), solid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        writeFile(c.file, c.bytes);
        MemoryDevice device;
        Ref<IDirect3DTexture9> texture = loadTexture(device, c.file);
        ASSERT_TRUE(texture);
        ASSERT_EQ(device.creations.size(), 1u);
        EXPECT_EQ(device.creations[0].format, D3DFMT_A8R8G8B8);
        EXPECT_EQ(device.creations[0].pool, D3DPOOL_MANAGED);
        // 4 x 2 goes through 2 x 1 to 1 x 1 and has three levels; 3 x 2 halves straight to 1 x 1,
        // as 3 / 2 rounds down, and has two.
        EXPECT_EQ(texture->GetLevelCount(), c.expected.width == 3 ? 2u : 3u);
        const Picture level0 = textureTexels(texture.get(), 0);
        ASSERT_EQ(level0.width, c.expected.width);
        ASSERT_EQ(level0.height, c.expected.height);
        EXPECT_EQ(level0.pixels, c.expected.pixels);
        // The loader must have unlocked each level it filled.
        EXPECT_EQ(device.lockedResources(), 0);
    }
}

TEST(TextureLoadTest, RunLengthPacketsMayCrossRows) {
    // A 3 x 2 image of one colour is a single run packet over both rows.
    Picture p;
    p.width = 3;
    p.height = 2;
    p.pixels.assign(6, Rgba{1, 2, 3, 4});
    const std::string bytes = tgaFile(p, TgaKind::Rle32TopLeft);
    // 18 bytes of header, one packet byte and one 4-byte pixel: the size proves that the writer
    // made a single packet, so the load really tests a run that crosses rows.
    ASSERT_EQ(bytes.size(), 18u + 1u + 4u);
    writeFile("one_run.tga", bytes);
    MemoryDevice device;
    Ref<IDirect3DTexture9> texture = loadTexture(device, "one_run.tga");
    ASSERT_TRUE(texture);
    EXPECT_EQ(textureTexels(texture.get(), 0).pixels, p.pixels);
}

TEST(TextureLoadTest, JpegTexelsComeCloseToTheColours) {
    struct Case {
        const char* file;
        bool grey;
        Rgba colour;
    };
    const Case cases[] = {
        {"orange.jpg", false, {200, 100, 50, 255}},
        {"grey.jpg", true, {128, 128, 128, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Picture p;
        p.width = 16;
        p.height = 8;
        p.pixels.assign(16 * 8, c.colour);
        writeFile(c.file, jpegFile(p, c.grey));
        MemoryDevice device;
        Ref<IDirect3DTexture9> texture = loadTexture(device, c.file);
        ASSERT_TRUE(texture);
        EXPECT_EQ(texture->GetLevelCount(), 5u);
        // Level 0 is the decoded image and level 4 the last one, 1 x 1. A flat colour must survive
        // all the averaging in between.
        for (UINT level : {0u, 4u}) {
            const Picture texels = textureTexels(texture.get(), level);
            for (const Rgba& t : texels.pixels) {
                // JPEG converts and rounds the colours, so a difference of 3 is accepted. Alpha is
                // not in the file and must be exactly 255.
                EXPECT_NEAR(t.r, c.colour.r, 3);
                EXPECT_NEAR(t.g, c.colour.g, 3);
                EXPECT_NEAR(t.b, c.colour.b, 3);
                EXPECT_EQ(t.a, 255);
            }
        }
    }
}

TEST(TextureLoadTest, EachMipLevelIsTheBoxFilterOfTheOneAbove) {
    struct Case {
        const char* what;
        std::uint32_t width, height;
        // A plain function pointer is enough because the lambdas below capture nothing.
        std::uint8_t (*red)(std::uint32_t x, std::uint32_t y);
        std::vector<std::vector<std::uint8_t>> levels;  // red channel of each level, row by row
    };
    // In the 4 x 4 case the first block is (0 + 16 + 64 + 80) / 4 = 40. With an odd width the last
    // block is three wide: in the 5 x 2 case columns 2 to 4 give (20 + 30 + 40 + 120 + 130 + 140)
    // / 6 = 80. Its last level is (55 + 80) / 2 = 67.5, which has to round up to 68. Each level is
    // computed from the rounded values of the one above.
    const Case cases[] = {
        {"4 x 4",
         4,
         4,
         [](std::uint32_t x, std::uint32_t y) { return std::uint8_t(16 * (y * 4 + x)); },
         {{0, 16, 32, 48, 64, 80, 96, 112, 128, 144, 160, 176, 192, 208, 224, 240}, {40, 72, 168, 200}, {120}}},
        {"a row of three",
         3,
         1,
         [](std::uint32_t x, std::uint32_t) {
             return std::uint8_t(x == 0 ? 0 : x == 1 ? 30 : 90);
         },
         {{0, 30, 90}, {40}}},
        {"5 x 2: the odd column joins the last block",
         5,
         2,
         [](std::uint32_t x, std::uint32_t y) { return std::uint8_t(x * 10 + y * 100); },
         {{0, 10, 20, 30, 40, 100, 110, 120, 130, 140}, {55, 80}, {68}}},
        {"1 x 4",
         1,
         4,
         [](std::uint32_t, std::uint32_t y) { return std::uint8_t(y * 50); },
         {{0, 50, 100, 150}, {25, 125}, {75}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Picture p;
        p.width = c.width;
        p.height = c.height;
        for (std::uint32_t y = 0; y < c.height; ++y)
            for (std::uint32_t x = 0; x < c.width; ++x) {
                const std::uint8_t r = c.red(x, y);
                // Each channel follows a different rule, so swapped or mixed channels show up.
                // Blue is constant and must stay exactly 7 on each level.
                p.pixels.push_back(Rgba{r, std::uint8_t(255 - r), 7, std::uint8_t(r / 2)});
            }
        writeFile("mips.png", pngFile(p, PngKind::Rgba));
        MemoryDevice device;
        Ref<IDirect3DTexture9> texture = loadTexture(device, "mips.png");
        ASSERT_TRUE(texture);
        ASSERT_EQ(texture->GetLevelCount(), c.levels.size());
        for (UINT level = 0; level < c.levels.size(); ++level) {
            SCOPED_TRACE(level);
            const Picture texels = textureTexels(texture.get(), level);
            ASSERT_EQ(texels.pixels.size(), c.levels[level].size());
            for (std::size_t i = 0; i < texels.pixels.size(); ++i) {
                EXPECT_EQ(texels.pixels[i].r, c.levels[level][i]) << "texel " << i;
                // Channels are rounded separately, so green need not be the exact complement of
                // red. In the 5 x 2 case the last green is (200 + 175) / 2 = 187.5, rounded to
                // 188, while 255 - 68 is 187.
                EXPECT_NEAR(texels.pixels[i].g, 255 - c.levels[level][i], 1) << "texel " << i;
                EXPECT_EQ(texels.pixels[i].b, 7);
            }
        }
    }
}

TEST(TextureLoadTest, TheProgramsTerrainTextureLoadsWithItsFullChain) {
    const std::string path = std::string(COVERMAP_MEDIA_DIR) + "/terrain.png";
    MemoryDevice device;
    Ref<IDirect3DTexture9> texture = loadTexture(device, path);
    ASSERT_TRUE(texture);
    // 512 is 2 to the 9th, so the chain has levels 0 to 9 and the last one is a single texel wide.
    EXPECT_EQ(texture->GetLevelCount(), 10u);
    D3DSURFACE_DESC desc{};
    ASSERT_EQ(texture->GetLevelDesc(9, &desc), S_OK);
    EXPECT_EQ(desc.Width, 1u);

    // Level 0 is the file's pixels as libpng reads them on its own.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()));
    ASSERT_EQ(image.width, 512u);
    // The format is set between the two read calls: the first fills the image from the file's
    // header, the second converts to whatever is asked for here. PNG_IMAGE_SIZE depends on it too,
    // so the buffer is sized afterwards.
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
    const Picture level0 = textureTexels(texture.get(), 0);
    ASSERT_EQ(level0.pixels.size(), 512u * 512u);
    // Differences are counted and checked once; a check for each of the 262144 texels could flood
    // the output.
    std::size_t differences = 0;
    for (std::size_t i = 0; i < level0.pixels.size(); ++i) {
        const Rgba expected{pixels[i * 4], pixels[i * 4 + 1], pixels[i * 4 + 2], pixels[i * 4 + 3]};
        differences += !(level0.pixels[i] == expected);
    }
    EXPECT_EQ(differences, 0u);
}

TEST(TextureLoadTest, NamesResolveLikeTheRestOfThePlatform) {
    std::filesystem::create_directories("textures");
    writeFile("textures/small.png", pngFile(smallPicture(true), PngKind::Rgb));
    MemoryDevice device;
    // The name differs from the file on disk in its backslash and in the case of both parts, as
    // Windows would accept it.
    Ref<IDirect3DTexture9> texture = loadTexture(device, "Textures\\Small.PNG");
    ASSERT_TRUE(texture);
    EXPECT_EQ(textureTexels(texture.get(), 0).pixels, smallPicture(true).pixels);
}

}  // namespace

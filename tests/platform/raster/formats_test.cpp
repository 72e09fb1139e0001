// Pixel formats: sizes, images, 8-bit ARGB reads and writes of every colour
// format with their rounding, the exact float decode and encode, and whole
// image conversion.
#include "platform/raster/raster.h"
#include "platform/raster/texel_formats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

using namespace platform::raster;

// Builds the value with the lowest byte first, so byte 0 of a pixel lands in bits 0 to 7 and the
// result compares directly with the hex constants in the case tables. It bypasses readColor, which
// lets a test see padding bits and depth pixels that readColor does not report. There is no range
// check, so x and y must lie inside the image.
std::uint32_t rawPixel(const Image& image, int x, int y) {
    const int bytes = bytesPerPixel(image.format);
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= static_cast<std::uint32_t>(image.bytes[y * image.pitch + x * bytes + i]) << (8 * i);
    return value;
}

// The inverse of rawPixel: it places exact bits without the rounding and padding that writeColor
// applies, such as an X8R8G8B8 pixel whose top byte is zero. Bits of value above the pixel size
// are dropped, and the caller must keep x and y in range.
void setRawPixel(Image& image, int x, int y, std::uint32_t value) {
    const int bytes = bytesPerPixel(image.format);
    for (int i = 0; i < bytes; ++i)
        image.bytes[y * image.pitch + x * bytes + i] = static_cast<std::byte>((value >> (8 * i)) & 0xff);
}

TEST(PixelFormats, SizesAndDepthFormats) {
    struct Case {
        D3DFORMAT format;
        int bytes;
        bool depth;
    };
    // A size of 0 stands for a format that has no plain pixel layout here, which covers
    // block-compressed and float formats as well as D3DFMT_UNKNOWN. Depth formats do have a size,
    // so a nonzero size alone does not mean that colour can be read or written.
    const Case cases[] = {
        {D3DFMT_A8R8G8B8, 4, false}, {D3DFMT_X8R8G8B8, 4, false},
        {D3DFMT_R5G6B5, 2, false},   {D3DFMT_X1R5G5B5, 2, false},
        {D3DFMT_A1R5G5B5, 2, false}, {D3DFMT_A2R10G10B10, 4, false},
        {D3DFMT_A4R4G4B4, 2, false}, {D3DFMT_A8, 1, false},
        {D3DFMT_R8G8B8, 3, false},   {D3DFMT_D16, 2, true},
        {D3DFMT_D24S8, 4, true},     {D3DFMT_D24X8, 4, true},
        {D3DFMT_D32, 4, true},       {D3DFMT_UNKNOWN, 0, false},
        {D3DFMT_DXT1, 0, false},     {D3DFMT_A32B32G32R32F, 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bytesPerPixel(c.format), c.bytes) << c.format;
        EXPECT_EQ(isDepthFormat(c.format), c.depth) << c.format;
    }
}

TEST(PixelFormats, MakeImageIsZeroFilledWithTightPitch) {
    struct Case {
        D3DFORMAT format;
        int width, height;
        int expectedWidth, expectedHeight, expectedPitch;
    };
    // Pitch is width times bytes per pixel with no row alignment: 5 * 4 = 20, and three A8 pixels
    // take 3 bytes. Width 0 and height -4 are both raised to 1, giving one 4-byte pixel instead of
    // a null image.
    const Case cases[] = {
        {D3DFMT_A8R8G8B8, 5, 3, 5, 3, 20}, {D3DFMT_R5G6B5, 7, 2, 7, 2, 14},   {D3DFMT_A8, 3, 3, 3, 3, 3},
        {D3DFMT_D24S8, 2, 2, 2, 2, 8},     {D3DFMT_A8R8G8B8, 0, -4, 1, 1, 4},
    };
    for (const Case& c : cases) {
        ImagePtr image = makeImage(c.format, c.width, c.height);
        // An ASSERT rather than an EXPECT, because the lines below dereference the pointer and
        // must not run when it is null.
        ASSERT_TRUE(image);
        EXPECT_EQ(image->format, c.format);
        EXPECT_EQ(image->width, c.expectedWidth);
        EXPECT_EQ(image->height, c.expectedHeight);
        EXPECT_EQ(image->pitch, c.expectedPitch);
        ASSERT_EQ(image->bytes.size(), static_cast<std::size_t>(c.expectedPitch * c.expectedHeight));
        for (std::byte b : image->bytes) EXPECT_EQ(b, std::byte{0});
    }
}

// What writing a colour stores, and what reading it back gives: narrowing
// rounds to nearest, widening repeats the bits.
TEST(PixelFormats, MakeImageRefusesImagesBeyondIntOffsets) {
    // Here a single row is already too long: 1073741823 pixels of 4 bytes are 4294967292 bytes,
    // about twice what an int holds. The next case does the same with 2 bytes per pixel.
    EXPECT_EQ(makeImage(D3DFMT_A8R8G8B8, std::numeric_limits<int>::max() / 2, 1), nullptr);
    EXPECT_EQ(makeImage(D3DFMT_R5G6B5, std::numeric_limits<int>::max(), 1), nullptr);
    // 2^31 bytes: one past the largest offset an int holds.
    EXPECT_EQ(makeImage(D3DFMT_A8R8G8B8, 1 << 16, 1 << 13), nullptr);
    // At one byte per pixel the same 2^31 bytes take 2^16 by 2^15 pixels, four times as many as in
    // the case above, so the limit counts bytes and not pixels.
    EXPECT_EQ(makeImage(D3DFMT_A8, 1 << 16, 1 << 15), nullptr);
}

TEST(PixelFormats, WriteColorStoresRoundedChannelsAndReadColorWidens) {
    struct Case {
        D3DFORMAT format;
        std::uint32_t written;
        std::uint32_t stored;
        std::uint32_t readBack;
    };
    // Every channel is rounded on its own. In the X1R5G5B5 case blue 128 becomes round(15.56) =
    // 16, the padding bit is stored as 1, and 16 widens to (16 << 3) | (16 >> 2) = 132, or 0x84.
    // One-bit alpha switches between 0x7f, which gives 0, and 0x80, which gives 1.
    const Case cases[] = {
        {D3DFMT_A8R8G8B8, 0x80402010u, 0x80402010u, 0x80402010u},
        // The X byte is written as ones and alpha reads opaque.
        {D3DFMT_X8R8G8B8, 0x12345678u, 0xff345678u, 0xff345678u},
        // 255 -> 31, 128 -> round(31.6) = 32 of 63; 32 widens to 130.
        {D3DFMT_R5G6B5, 0xffff8000u, 0xfc00u, 0xffff8200u},
        // 5 -> round(0.61) = 1, 4 -> round(0.99) = 1 of 63, 4 -> round(0.49) = 0 of 31.
        {D3DFMT_R5G6B5, 0x00050404u, 0x0820u, 0xff080400u},
        {D3DFMT_X1R5G5B5, 0x00ff0080u, 0xfc10u, 0xffff0084u},
        {D3DFMT_A1R5G5B5, 0x7f00ff00u, 0x03e0u, 0x0000ff00u},
        {D3DFMT_A1R5G5B5, 0x80ff0000u, 0xfc00u, 0xffff0000u},
        // 136 -> 8.0, 119 -> 7.0, 8 -> round(0.47) = 0, 247 -> round(14.53) = 15; 4 bits widen by 17.
        {D3DFMT_A4R4G4B4, 0x887708f7u, 0x870fu, 0x887700ffu},
        {D3DFMT_A8, 0x5a123456u, 0x5au, 0x5a000000u},
        // Alpha 64 -> round(0.75) = 1 of 3 (reads 85); colours widen to 10 bits
        // by repetition and round back to the same 8 bits.
        {D3DFMT_A2R10G10B10, 0x40ff8001u, 0x7ff80804u, 0x55ff8001u},
        {D3DFMT_A2R10G10B10, 0xff000000u, 0xc0000000u, 0xff000000u},
    };
    for (const Case& c : cases) {
        // The last pixel of a 2 by 2 image has both a row and a column offset, so a mistake in
        // either the pitch or the pixel size moves the write and shows up in the checks below.
        ImagePtr image = makeImage(c.format, 2, 2);
        writeColor(*image, 1, 1, c.written);
        EXPECT_EQ(rawPixel(*image, 1, 1), c.stored) << std::hex << c.format << " " << c.written;
        EXPECT_EQ(rawPixel(*image, 0, 0), 0u) << "neighbour untouched";
        EXPECT_EQ(readColor(*image, 1, 1), c.readBack) << std::hex << c.format << " " << c.written;
    }
}

TEST(PixelFormats, ReadColorOfStoredPixels) {
    struct Case {
        D3DFORMAT format;
        std::uint32_t stored;
        std::uint32_t read;
    };
    // In the second case alpha 2 of 3 reads as 2 * 85 = 170 (0xaa), and red 1019 gives
    // round(254.003) = 254 (0xfe). In the second R5G6B5 case red 16 widens to 132 (0x84), green 1
    // to 4 and blue 1 to 8. Formats without alpha bits read as opaque, and A8 reads with black
    // colour.
    const Case cases[] = {
        // 10-bit channels round to nearest: 2 -> round(0.499) = 0, 3 -> 1, 1021 -> 255 (254.5..).
        {D3DFMT_A2R10G10B10, (2u << 20) | (3u << 10) | 1021u, 0x000001ffu},
        {D3DFMT_A2R10G10B10, (2u << 30) | (1019u << 20), 0xaafe0000u},
        {D3DFMT_R5G6B5, 0xffffu, 0xffffffffu},
        {D3DFMT_R5G6B5, (16u << 11) | (1u << 5) | 1u, 0xff840408u},
        {D3DFMT_X1R5G5B5, 0x0000u, 0xff000000u},
        {D3DFMT_A4R4G4B4, 0x1234u, 0x11223344u},
        {D3DFMT_A8, 0xffu, 0xff000000u},
        {D3DFMT_X8R8G8B8, 0x00abcdefu, 0xffabcdefu},
    };
    for (const Case& c : cases) {
        ImagePtr image = makeImage(c.format, 1, 1);
        // The bits are set directly so that the read is tested apart from writeColor, which could
        // not produce some of them, such as a clear X byte.
        setRawPixel(*image, 0, 0, c.stored);
        EXPECT_EQ(readColor(*image, 0, 0), c.read) << std::hex << c.format << " " << c.stored;
    }
}

// Any stored 16-bit pixel read as 8-bit ARGB and written back is unchanged
// (padding bits aside), and every 8-bit colour survives 8- and 10-bit formats.
TEST(PixelFormats, ReadWriteRoundTripsEveryFormat) {
    for (D3DFORMAT format : {D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4}) {
        // writeColor stores the unused bit of X1R5G5B5 as 1 whatever it was before, so a raw value
        // with that bit clear comes back with it set.
        const std::uint32_t padding = format == D3DFMT_X1R5G5B5 ? 0x8000u : 0u;
        ImagePtr image = makeImage(format, 1, 1);
        for (std::uint32_t raw = 0; raw < 0x10000u; ++raw) {
            setRawPixel(*image, 0, 0, raw);
            writeColor(*image, 0, 0, readColor(*image, 0, 0));
            ASSERT_EQ(rawPixel(*image, 0, 0), raw | padding) << format << " " << raw;
        }
    }
    for (D3DFORMAT format : {D3DFMT_A8R8G8B8, D3DFMT_A2R10G10B10, D3DFMT_X8R8G8B8, D3DFMT_A8}) {
        ImagePtr image = makeImage(format, 1, 1);
        for (std::uint32_t c = 0; c < 256; ++c) {
            // Over the loop each channel takes all 256 values. Red, green and blue differ from one
            // another for every c, so swapped colour channels cannot pass: c = 0 gives 0x0000ff5a.
            const std::uint32_t argb = (c << 24) | (c << 16) | ((255 - c) << 8) | (c ^ 0x5a);
            writeColor(*image, 0, 0, argb);
            std::uint32_t expected = argb;
            if (format == D3DFMT_X8R8G8B8) expected |= 0xff000000u;
            // Two-bit alpha is rounded to 0 to 3 in integers and widened by 85: c = 42 gives 253 /
            // 255 = 0, while c = 43 gives 256 / 255 = 1 and reads back as 85. Colour is expected
            // unchanged because 10 bits hold any 8-bit value.
            if (format == D3DFMT_A2R10G10B10) expected = (expected & 0x00ffffffu) | (((c * 3 + 127) / 255) * 85u << 24);
            if (format == D3DFMT_A8) expected &= 0xff000000u;
            ASSERT_EQ(readColor(*image, 0, 0), expected) << format << " " << c;
        }
    }
}

TEST(PixelFormats, OutOfRangePixelsAndUnknownFormatsAreIgnored) {
    ImagePtr image = makeImage(D3DFMT_A8R8G8B8, 2, 2);
    // The pairs step just past each of the four edges. The last is far outside: multiplying 2^30
    // by the pitch of 8 would overflow an int, so such coordinates must be rejected without
    // relying on that offset.
    for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {2, 0}, {0, 2}, {1 << 30, 1 << 30}}) {
        writeColor(*image, x, y, 0xffffffffu);
        EXPECT_EQ(readColor(*image, x, y), 0u);
    }
    for (std::byte b : image->bytes) EXPECT_EQ(b, std::byte{0});

    Image shortStorage = *image;
    // The header still describes 2 by 2 pixels, but pixel (1, 1) occupies bytes 12 to 15 and only
    // 5 remain. Access must therefore be checked against the real storage size as well as width
    // and height.
    shortStorage.bytes.resize(5);
    writeColor(shortStorage, 1, 1, 0xffffffffu);
    EXPECT_EQ(readColor(shortStorage, 1, 1), 0u);

    // D24S8 has 4 bytes per pixel like A8R8G8B8, yet colour access must leave it alone. rawPixel
    // confirms that nothing was stored, which a zero from readColor alone would not show.
    ImagePtr depth = makeImage(D3DFMT_D24S8, 1, 1);
    writeColor(*depth, 0, 0, 0xffffffffu);
    EXPECT_EQ(rawPixel(*depth, 0, 0), 0u);
    EXPECT_EQ(readColor(*depth, 0, 0), 0u);
}

TEST(TexelFormats, DecodeIsExactUnorm) {
    struct Case {
        D3DFORMAT format;
        std::uint32_t stored;
        float r, g, b, a;
    };
    // Each expected value is the stored integer divided by the channel maximum, and the checks use
    // plain equality, so a decode that is off by one float step fails. The output order is r, g,
    // b, a, although blue sits in the lowest bits. Absent alpha decodes to 1 and the absent colour
    // of A8 to 0.
    const Case cases[] = {
        {D3DFMT_A8R8G8B8, 0x80ff0001u, 1.0f, 0.0f, 1.0f / 255.0f, 128.0f / 255.0f},
        {D3DFMT_X8R8G8B8, 0x00336699u, 51.0f / 255.0f, 102.0f / 255.0f, 153.0f / 255.0f, 1.0f},
        {D3DFMT_R5G6B5, 0x0821u, 1.0f / 31.0f, 1.0f / 63.0f, 1.0f / 31.0f, 1.0f},
        {D3DFMT_A1R5G5B5, 0x8000u | (30u << 10) | 31u, 30.0f / 31.0f, 0.0f, 1.0f, 1.0f},
        {D3DFMT_A4R4G4B4, 0x5a0fu, 10.0f / 15.0f, 0.0f, 1.0f, 5.0f / 15.0f},
        {D3DFMT_A8, 0x40u, 0.0f, 0.0f, 0.0f, 64.0f / 255.0f},
        {D3DFMT_A2R10G10B10, (1u << 30) | (1023u << 20) | (512u << 10) | 1u, 1.0f, 512.0f / 1023.0f, 1.0f / 1023.0f,
         1.0f / 3.0f},
    };
    for (const Case& c : cases) {
        const PixelLayout* layout = findPixelLayout(c.format);
        ASSERT_NE(layout, nullptr) << c.format;
        // Four bytes hold the widest of these layouts. Narrower formats leave the rest unset, so
        // decoding must read no more than the layout's own bytes.
        std::byte texel[4];
        storePixel(*layout, c.stored, texel);
        float rgba[4];
        ASSERT_TRUE(decodeTexel(c.format, texel, rgba));
        EXPECT_EQ(rgba[0], c.r) << c.format;
        EXPECT_EQ(rgba[1], c.g) << c.format;
        EXPECT_EQ(rgba[2], c.b) << c.format;
        EXPECT_EQ(rgba[3], c.a) << c.format;
    }
    // Depth and compressed formats have no pixel layout, and the calls that take a format report
    // this by returning false.
    float rgba[4] = {};
    std::byte texel[4] = {};
    EXPECT_FALSE(decodeTexel(D3DFMT_D24S8, texel, rgba));
    EXPECT_FALSE(encodeTexel(D3DFMT_DXT1, rgba, texel));
    EXPECT_EQ(findPixelLayout(D3DFMT_D16), nullptr);
}

TEST(TexelFormats, EncodeRoundsClampedValues) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        D3DFORMAT format;
        float rgba[4];
        std::uint32_t stored;
    };
    // Values are clamped to 0..1 before scaling; NaN becomes 0 and infinity 1. In the A2R10G10B10
    // case blue 0.25 * 1023 = 255.75 rounds to 256 (0x100) and alpha 0.5 * 3 = 1.5 rounds up to 2,
    // which sets bit 31.
    const Case cases[] = {
        // 0.5 of 31 and 63 rounds up to 16 and 32.
        {D3DFMT_R5G6B5, {0.5f, 0.5f, 0.5f, 1.0f}, 0x8410u},
        {D3DFMT_R5G6B5, {2.0f, -1.0f, nan, 0.0f}, 0xf800u},
        {D3DFMT_A8R8G8B8, {0.5f, 1.0f / 255.0f, 0.499f / 255.0f, inf}, 0xff800100u},
        {D3DFMT_A8R8G8B8, {-inf, 0.51f / 255.0f, 254.6f / 255.0f, nan}, 0x000001ffu},
        {D3DFMT_X8R8G8B8, {0.0f, 0.0f, 0.0f, 0.0f}, 0xff000000u},
        {D3DFMT_A2R10G10B10, {1.0f, 0.0f, 0.25f, 0.5f}, 0xbff00100u},
        {D3DFMT_A1R5G5B5, {0.0f, 0.0f, 0.0f, 0.49f}, 0x0000u},
        {D3DFMT_A1R5G5B5, {0.0f, 0.0f, 0.0f, 0.51f}, 0x8000u},
        {D3DFMT_A8, {1.0f, 1.0f, 1.0f, 0.2f}, 51u},
    };
    for (const Case& c : cases) {
        std::byte texel[4] = {};
        ASSERT_TRUE(encodeTexel(c.format, c.rgba, texel));
        EXPECT_EQ(loadPixel(*findPixelLayout(c.format), texel), c.stored) << std::hex << c.format;
    }
}

// The conversion rounds the float product exactly as the library's round
// does, at the halves and one float either side of them, for every channel
// width a format has.
TEST(TexelFormats, UnormConversionRoundsAsTheLibraryDoes) {
    std::mt19937 random(11);
    // The range reaches past both ends so that the clamp is exercised along with the rounding. The
    // fixed seed keeps a failing input repeatable.
    std::uniform_real_distribution<float> unit(-0.1f, 1.1f);
    for (int bits : {1, 2, 3, 4, 5, 6, 8, 10, 16}) {
        const float max = static_cast<float>((1u << bits) - 1u);
        auto expected = [&](float x) {
            // The order of the comparisons matters: x > 0 is false for NaN, so NaN would fall
            // through to 0 instead of reaching the multiplication.
            const float clamped = x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f;
            return static_cast<std::uint32_t>(std::round(clamped * max));
        };
        std::vector<float> inputs;
        // For each step this adds the point halfway to the next value, its two neighbouring floats
        // and the exact value. With 5 bits, v = 0 gives 0.5 / 31, where rounding changes from 0 to
        // 1. The cap of 300 keeps the 10- and 16-bit widths short.
        for (std::uint32_t v = 0; v < (1u << bits) && v < 300; ++v) {
            const float half = (static_cast<float>(v) + 0.5f) / max;
            for (float x : {half, std::nextafter(half, 0.0f), std::nextafter(half, 2.0f), static_cast<float>(v) / max})
                inputs.push_back(x);
        }
        for (int i = 0; i < 20000; ++i) inputs.push_back(unit(random));
        for (const float x : inputs) ASSERT_EQ(floatToUnorm(x, bits), expected(x)) << bits << " bits, " << x;
    }
}

// Decoding then encoding gives back every stored value: the float of each
// channel value rounds to that value.
TEST(TexelFormats, DecodeEncodeRoundTrip) {
    std::mt19937 random(7);
    for (D3DFORMAT format : {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5,
                             D3DFMT_A4R4G4B4, D3DFMT_A8, D3DFMT_A2R10G10B10}) {
        const PixelLayout& layout = *findPixelLayout(format);
        // Needs 64 bits: a 4-byte layout shifts by 32, which is undefined for a 32-bit integer.
        const std::uint64_t all = std::uint64_t{1} << (8 * layout.bytes);
        std::uint32_t padding = 0;
        if (format == D3DFMT_X8R8G8B8) padding = 0xff000000u;
        if (format == D3DFMT_X1R5G5B5) padding = 0x8000u;
        // Layouts of one or two bytes are tested with every possible value, 256 or 65536 of them;
        // four-byte layouts get 100000 random samples instead.
        const int count = all <= 0x10000u ? static_cast<int>(all) : 100000;
        for (int i = 0; i < count; ++i) {
            const std::uint32_t raw =
                all <= 0x10000u ? static_cast<std::uint32_t>(i) : static_cast<std::uint32_t>(random());
            std::byte texel[4];
            storePixel(layout, raw, texel);
            float rgba[4];
            decodeTexel(layout, texel, rgba);
            std::byte encoded[4] = {};
            encodeTexel(layout, rgba, encoded);
            // Padding bits are not carried through the floats. The X formats decode to alpha 1 and
            // encode their unused bits as ones, so the expected value has them set.
            ASSERT_EQ(loadPixel(layout, encoded), raw | padding) << format << " " << raw;
        }
    }
}

// The display's pixels of an image: every destination pixel is the source
// pixel (2d + 1) * from / (2 * to) along each axis, as readColor gives it,
// with the top byte kept for the 32-bit formats and all ones for the others.
TEST(PixelFormats, CopyToDisplayPixelsConvertsAndStretchesInOnePass) {
    struct Case {
        D3DFORMAT format;
        int sourceWidth, sourceHeight, width, height;
    };
    // The sizes cover an unscaled copy, enlarging, shrinking, and one axis growing while the other
    // shrinks. The single-pixel source must fill the whole output.
    const Case cases[] = {
        {D3DFMT_X8R8G8B8, 17, 9, 17, 9},  {D3DFMT_A8R8G8B8, 17, 9, 40, 23}, {D3DFMT_A8R8G8B8, 40, 23, 17, 9},
        {D3DFMT_R5G6B5, 13, 11, 13, 11},  {D3DFMT_R5G6B5, 13, 11, 31, 7},   {D3DFMT_X1R5G5B5, 7, 30, 3, 61},
        {D3DFMT_A2R10G10B10, 5, 5, 9, 4}, {D3DFMT_L8, 6, 3, 6, 3},          {D3DFMT_X8R8G8B8, 1, 1, 5, 3},
    };
    std::mt19937 random(21);
    for (const Case& c : cases) {
        ImagePtr source = makeImage(c.format, c.sourceWidth, c.sourceHeight);
        // Random bytes also fill the X byte and the alpha bits, so the checks can tell a top byte
        // that is kept from one that is forced to ones.
        for (std::byte& b : source->bytes) b = static_cast<std::byte>(random());
        // A padded output row shows that the pitch is kept and nothing is written past the width.
        const int pitch = c.width + 3;
        std::vector<std::uint32_t> out(static_cast<std::size_t>(pitch) * c.height, 0x12345678u);
        ASSERT_TRUE(copyToDisplayPixels(*source, out.data(), c.width, c.height, pitch)) << c.format;
        const bool words = c.format == D3DFMT_X8R8G8B8 || c.format == D3DFMT_A8R8G8B8;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < pitch; ++x) {
                const std::uint32_t got = out[static_cast<std::size_t>(y) * pitch + x];
                if (x >= c.width) {
                    ASSERT_EQ(got, 0x12345678u) << c.format << " " << x << ", " << y;
                    continue;
                }
                // This samples at the centre of each destination pixel. Shrinking 40 columns to 17
                // takes column 1 * 40 / 34 = 1 for x = 0 and 33 * 40 / 34 = 38 for x = 16. With
                // equal sizes the formula reduces to x itself.
                const int sx = std::min((2 * x + 1) * c.sourceWidth / (2 * c.width), c.sourceWidth - 1);
                const int sy = std::min((2 * y + 1) * c.sourceHeight / (2 * c.height), c.sourceHeight - 1);
                std::uint32_t expected = readColor(*source, sx, sy) | 0xff000000u;
                // The stored word is taken as it is, because readColor would replace the X byte
                // with ones.
                if (words) std::memcpy(&expected, source->bytes.data() + sy * source->pitch + sx * 4, 4);
                ASSERT_EQ(got, expected) << c.format << " " << x << ", " << y;
            }
    }
    ImagePtr depth = makeImage(D3DFMT_D24S8, 4, 4);
    std::uint32_t pixels[16];
    EXPECT_FALSE(copyToDisplayPixels(*depth, pixels, 4, 4, 4));
    ImagePtr color = makeImage(D3DFMT_X8R8G8B8, 4, 4);
    // An output pitch of 3 is shorter than the 4-pixel row, so rows would overlap; the call must
    // refuse it. The last check shrinks the source to 20 of its 64 bytes, which must also be
    // refused.
    EXPECT_FALSE(copyToDisplayPixels(*color, pixels, 4, 4, 3));
    color->bytes.resize(20);
    EXPECT_FALSE(copyToDisplayPixels(*color, pixels, 4, 4, 4));
}

TEST(PixelFormats, ConvertImage) {
    ImagePtr source = makeImage(D3DFMT_A8R8G8B8, 2, 2);
    const std::uint32_t colors[4] = {0xffff0000u, 0x8000ff00u, 0x000000ffu, 0x40808080u};
    // Index i walks the image row by row: i % 2 is the column and i / 2 the row, so colors[1] is
    // the pixel at (1, 0).
    for (int i = 0; i < 4; ++i) writeColor(*source, i % 2, i / 2, colors[i]);

    ImagePtr packed = makeImage(D3DFMT_R5G6B5, 2, 2);
    ASSERT_TRUE(convertImage(*source, *packed));
    EXPECT_EQ(rawPixel(*packed, 0, 0), 0xf800u);
    EXPECT_EQ(rawPixel(*packed, 1, 0), 0x07e0u);
    EXPECT_EQ(rawPixel(*packed, 0, 1), 0x001fu);
    // Each channel of 0x40808080 is 128, which gives round(15.56) = 16 of 31 and round(31.6) = 32
    // of 63. Alpha is dropped.
    EXPECT_EQ(rawPixel(*packed, 1, 1), (16u << 11) | (32u << 5) | 16u);

    // The same format with a wider destination pitch copies rows.
    Image wide;
    wide.format = D3DFMT_A8R8G8B8;
    wide.width = 2;
    wide.height = 2;
    // Two pixels need 8 bytes, so each row has 4 bytes of padding. The image is filled in by hand
    // because makeImage gives a tight pitch. Copying the storage as one block would put the second
    // row at byte 8 instead of 12.
    wide.pitch = 12;
    wide.bytes.assign(24, std::byte{0xee});
    ASSERT_TRUE(convertImage(*source, wide));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(readColor(wide, i % 2, i / 2), colors[i]);
    EXPECT_EQ(wide.bytes[8], std::byte{0xee}) << "row padding untouched";

    ImagePtr opaque = makeImage(D3DFMT_X8R8G8B8, 2, 2);
    ASSERT_TRUE(convertImage(*source, *opaque));
    // The source alpha of 0x80 is lost, since the X format reads as opaque.
    EXPECT_EQ(readColor(*opaque, 1, 0), 0xff00ff00u);

    ImagePtr other = makeImage(D3DFMT_A8R8G8B8, 3, 2);
    EXPECT_FALSE(convertImage(*source, *other)) << "size mismatch";
    ImagePtr depth = makeImage(D3DFMT_D24S8, 2, 2);
    EXPECT_FALSE(convertImage(*source, *depth)) << "colour into depth";
    Image unknown = *source;
    // Only the format changes, so size and storage still match and the refusal must come from the
    // format.
    unknown.format = D3DFMT_DXT1;
    EXPECT_FALSE(convertImage(unknown, *packed));
    Image truncated = *source;
    // Ten bytes hold the first 8-byte row and part of the second, so the conversion must check the
    // source storage against its size.
    truncated.bytes.resize(10);
    EXPECT_FALSE(convertImage(truncated, *packed));
}

}  // namespace

// The pixel formats the engine stores: their sizes, the channel layout of the
// colour formats, and conversions of pixels to and from 8-bit ARGB and floats.
// One table describes every format; the conversions walk it.
#include "platform/raster/raster.h"
#include "platform/raster/texel_formats.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

namespace platform::raster {
namespace {

// Zero bits marks a channel the format lacks: decoding puts a default in its place and encoding
// skips it.
constexpr ChannelField none{};
constexpr ChannelField field(int shift, int bits) {
    return ChannelField{static_cast<std::uint8_t>(shift), static_cast<std::uint8_t>(bits)};
}

// Each row gives the format, bytes per pixel, then red, green, blue and alpha as shift and width,
// then the luminance flag. In R5G6B5 red fills bits 11 to 15, green 5 to 10 and blue 0 to 4.
// Luminance formats keep their value in the red field. The array size must match the rows: a
// larger one would add zeroed entries that match format value 0.
constexpr std::array<PixelLayout, 19> colorLayouts{{
    {D3DFMT_A8R8G8B8, 4, field(16, 8), field(8, 8), field(0, 8), field(24, 8), false},
    {D3DFMT_X8R8G8B8, 4, field(16, 8), field(8, 8), field(0, 8), none, false},
    {D3DFMT_R8G8B8, 3, field(16, 8), field(8, 8), field(0, 8), none, false},
    {D3DFMT_R5G6B5, 2, field(11, 5), field(5, 6), field(0, 5), none, false},
    {D3DFMT_X1R5G5B5, 2, field(10, 5), field(5, 5), field(0, 5), none, false},
    {D3DFMT_A1R5G5B5, 2, field(10, 5), field(5, 5), field(0, 5), field(15, 1), false},
    {D3DFMT_A4R4G4B4, 2, field(8, 4), field(4, 4), field(0, 4), field(12, 4), false},
    {D3DFMT_X4R4G4B4, 2, field(8, 4), field(4, 4), field(0, 4), none, false},
    {D3DFMT_R3G3B2, 1, field(5, 3), field(2, 3), field(0, 2), none, false},
    {D3DFMT_A8R3G3B2, 2, field(5, 3), field(2, 3), field(0, 2), field(8, 8), false},
    {D3DFMT_A8, 1, none, none, none, field(0, 8), false},
    {D3DFMT_A2R10G10B10, 4, field(20, 10), field(10, 10), field(0, 10), field(30, 2), false},
    {D3DFMT_A2B10G10R10, 4, field(0, 10), field(10, 10), field(20, 10), field(30, 2), false},
    {D3DFMT_A8B8G8R8, 4, field(0, 8), field(8, 8), field(16, 8), field(24, 8), false},
    {D3DFMT_X8B8G8R8, 4, field(0, 8), field(8, 8), field(16, 8), none, false},
    {D3DFMT_G16R16, 4, field(0, 16), field(16, 16), none, none, false},
    {D3DFMT_L8, 1, field(0, 8), none, none, none, true},
    {D3DFMT_A8L8, 2, field(0, 8), none, none, field(8, 8), true},
    {D3DFMT_L16, 2, field(0, 16), none, none, none, true},
}};

// Depth formats have a size but no channel layout, which is why findPixelLayout returns null for
// them and the colour conversions refuse them.
struct DepthFormat {
    D3DFORMAT format;
    int bytes;
};
constexpr std::array<DepthFormat, 9> depthFormats{{
    {D3DFMT_D16_LOCKABLE, 2},
    {D3DFMT_D16, 2},
    {D3DFMT_D15S1, 2},
    {D3DFMT_D32, 4},
    {D3DFMT_D24S8, 4},
    {D3DFMT_D24X8, 4},
    {D3DFMT_D24X4S4, 4},
    {D3DFMT_D32F_LOCKABLE, 4},
    {D3DFMT_D24FS8, 4},
}};

// A field of 6 bits at shift 5 gives 63 << 5, or 0x7e0.
std::uint32_t fieldMask(ChannelField f) { return f.bits == 0 ? 0u : (((1u << f.bits) - 1u) << f.shift); }

// Widening repeats the value's bits from the top down (so all ones stays all
// ones); narrowing rounds to nearest, which never ties for odd maxima.
std::uint32_t rescale(std::uint32_t value, int fromBits, int toBits) {
    if (fromBits == toBits) return value;
    if (fromBits < toBits) {
        // Widening 5 bits to 8 takes two rounds: 10110 becomes 1011010110, ten bits, and dropping
        // the lowest two leaves 10110101, so 22 becomes 181. A width of zero would never end the
        // loop, so callers must skip absent channels first.
        std::uint32_t repeated = 0;
        int filled = 0;
        while (filled < toBits) {
            repeated = (repeated << fromBits) | value;
            filled += fromBits;
        }
        return repeated >> (filled - toBits);
    }
    // Adding half the divisor turns the truncating division into rounding. From 8 bits to 5, 128
    // gives (128 * 31 + 127) / 255 = 16.
    const std::uint32_t fromMax = (1u << fromBits) - 1u;
    const std::uint32_t toMax = (1u << toBits) - 1u;
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(value) * toMax + fromMax / 2) / fromMax);
}

// The bits of a pixel that no channel owns; both encoders set them to ones. X1R5G5B5 uses 0x7fff
// of 0xffff, which leaves 0x8000. Four-byte formats take the constant because shifting a 32-bit
// value by 32 is undefined.
std::uint32_t paddingBits(const PixelLayout& layout) {
    const std::uint32_t all = layout.bytes >= 4 ? 0xffffffffu : ((1u << (8 * layout.bytes)) - 1u);
    const std::uint32_t used =
        fieldMask(layout.red) | fieldMask(layout.green) | fieldMask(layout.blue) | fieldMask(layout.alpha);
    return all & ~used;
}

// The address of pixel (x, y), or null when it lies outside the image or its storage.
template <typename ImageT, typename Byte>
Byte* pixelAddress(ImageT& image, int x, int y, int bytes) {
    // Negative coordinates and pitches must be turned away before the casts below, which would
    // make huge offsets of them.
    if (bytes <= 0 || x < 0 || y < 0 || x >= image.width || y >= image.height || image.pitch < 0) return nullptr;
    const std::size_t offset = static_cast<std::size_t>(y) * static_cast<std::size_t>(image.pitch) +
                               static_cast<std::size_t>(x) * static_cast<std::size_t>(bytes);
    // The pixel's last byte must lie in the storage too, so an image whose buffer is shorter than
    // its sizes claim gives null here.
    if (offset + static_cast<std::size_t>(bytes) > image.bytes.size()) return nullptr;
    return image.bytes.data() + offset;
}

}  // namespace

// The result points into a constant table, so callers may keep it for as long as they like.
const PixelLayout* findPixelLayout(D3DFORMAT format) {
    for (const PixelLayout& layout : colorLayouts)
        if (layout.format == format) return &layout;
    return nullptr;
}

// Covers both tables; 0 means that the engine doesn't store the format, and callers test for it.
int bytesPerPixel(D3DFORMAT format) {
    if (const PixelLayout* layout = findPixelLayout(format)) return layout->bytes;
    for (const DepthFormat& depth : depthFormats)
        if (depth.format == format) return depth.bytes;
    return 0;
}

bool isDepthFormat(D3DFORMAT format) {
    for (const DepthFormat& depth : depthFormats)
        if (depth.format == format) return true;
    return false;
}

ImagePtr makeImage(D3DFORMAT format, int width, int height) {
    // Sizes below 1 become 1, so a caller may get a larger image than it asked for and should read
    // the size back from it.
    width = width < 1 ? 1 : width;
    height = height < 1 ? 1 : height;
    const int bytes = bytesPerPixel(format);
    // Byte offsets within an image fit an int (so y * pitch + x * bytes never
    // wraps); a larger image, or storage that cannot be had, gives no image.
    constexpr std::int64_t maxBytes = std::numeric_limits<int>::max();
    if (static_cast<std::int64_t>(width) * bytes * height > maxBytes) return nullptr;
    try {
        auto image = std::make_shared<Image>();
        image->format = format;
        image->width = width;
        image->height = height;
        image->pitch = width * bytes;
        // Rows are packed without padding and every byte starts at zero, alpha included. A format
        // of unknown size gives an image with pitch 0 and no storage, not null; wellFormed refuses
        // such an image.
        image->bytes.assign(static_cast<std::size_t>(image->pitch) * static_cast<std::size_t>(height), std::byte{0});
        return image;
    } catch (const std::bad_alloc&) {
        return nullptr;
    } catch (const std::length_error&) {
        return nullptr;
    }
}

namespace {

// round(clamp(x, 0, 1) * max), halves away from zero, without the library
// call: the scaled value is below 2^24, so its fraction is exact in a float.
inline std::uint32_t scaledUnorm(float x, float max) {
    // Written so that NaN fails both comparisons and lands on 0.
    const float clamped = x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f;
    const float scaled = clamped * max;
    // The cast drops the fraction, and the next line adds one if that fraction is at least a half.
    // For x = 0.5 and max = 255 the scaled value is 127.5, so the result is 128.
    const auto whole = static_cast<std::uint32_t>(scaled);
    return whole + static_cast<std::uint32_t>(scaled - static_cast<float>(whole) >= 0.5f);
}

}  // namespace

// The exact fraction relied on above holds for up to 24 bits, and a width of 32 would make the
// shift undefined.
std::uint32_t floatToUnorm(float x, int bits) { return scaledUnorm(x, static_cast<float>((1u << bits) - 1u)); }

// Missing colour channels read as 0 and missing alpha as 1. So A8 decodes to black with its own
// alpha, and X8R8G8B8 is opaque whatever its top byte holds.
void decodeTexel(const PixelLayout& layout, const std::byte* texel, float rgba[4]) {
    const std::uint32_t pixel = loadPixel(layout, texel);
    auto channel = [&](ChannelField f, float absent) {
        return f.bits == 0 ? absent : unormToFloat(extractChannel(pixel, f), f.bits);
    };
    rgba[0] = channel(layout.red, 0.0f);
    // The single stored value is repeated as grey; the layout's green and blue fields are empty
    // and must not be read as 0.
    if (layout.luminance) {
        rgba[1] = rgba[0];
        rgba[2] = rgba[0];
    } else {
        rgba[1] = channel(layout.green, 0.0f);
        rgba[2] = channel(layout.blue, 0.0f);
    }
    rgba[3] = channel(layout.alpha, 1.0f);
}

void encodeTexel(const PixelLayout& layout, const float rgba[4], std::byte* texel) {
    // Four bytes of 8-bit channels (the 32-bit colour formats, with or without
    // alpha): the same rounding, four channels at once and no field walk.
    if (layout.bytes == 4 && layout.red.bits == 8 && layout.green.bits == 8 && layout.blue.bits == 8 &&
        (layout.alpha.bits == 8 || layout.alpha.bits == 0)) {
        // The fourth value is computed even for formats without alpha, but goes into the pixel
        // only when the layout has an alpha field.
        std::uint32_t value[4];
        for (int c = 0; c < 4; ++c) value[c] = scaledUnorm(rgba[c], 255.0f);
        // The shifts come from the layout, so the same code serves both the ARGB and the ABGR byte
        // orders.
        std::uint32_t pixel =
            (value[0] << layout.red.shift) | (value[1] << layout.green.shift) | (value[2] << layout.blue.shift);
        const std::uint32_t used =
            (0xffu << layout.red.shift) | (0xffu << layout.green.shift) | (0xffu << layout.blue.shift);
        // Without alpha the fourth byte is padding, written as ones.
        pixel |= layout.alpha.bits != 0 ? value[3] << layout.alpha.shift : ~used;
        storePixel(layout, pixel, texel);
        return;
    }
    // Starting from the padding bits writes unused bits as ones, which matches the four-byte path
    // above. For a luminance format only red and, where present, alpha are stored; green and blue
    // are dropped.
    std::uint32_t pixel = paddingBits(layout);
    auto put = [&](ChannelField f, float x) {
        if (f.bits != 0) pixel |= scaledUnorm(x, static_cast<float>((1u << f.bits) - 1u)) << f.shift;
    };
    put(layout.red, rgba[0]);
    put(layout.green, rgba[1]);
    put(layout.blue, rgba[2]);
    put(layout.alpha, rgba[3]);
    storePixel(layout, pixel, texel);
}

// Returns false and leaves rgba untouched when the format has no colour layout, as with depth
// formats. The table is searched on each call, so loops over many pixels do better to look the
// layout up once and use the other overload.
bool decodeTexel(D3DFORMAT format, const std::byte* texel, float rgba[4]) {
    const PixelLayout* layout = findPixelLayout(format);
    if (!layout) return false;
    decodeTexel(*layout, texel, rgba);
    return true;
}

// On false the texel is left unwritten.
bool encodeTexel(D3DFORMAT format, const float rgba[4], std::byte* texel) {
    const PixelLayout* layout = findPixelLayout(format);
    if (!layout) return false;
    encodeTexel(*layout, rgba, texel);
    return true;
}

namespace {

// Works in integers throughout, with each channel rescaled to 8 bits. R5G6B5 value 0xf800 has red
// 31, which widens to 255, and no alpha, which reads as 255, so the result is 0xffff0000.
std::uint32_t argbOf(const PixelLayout& layout, std::uint32_t pixel) {
    auto channel = [&](ChannelField f, std::uint32_t absent) {
        return f.bits == 0 ? absent : rescale(extractChannel(pixel, f), f.bits, 8);
    };
    const std::uint32_t r = channel(layout.red, 0);
    const std::uint32_t g = layout.luminance ? r : channel(layout.green, 0);
    const std::uint32_t b = layout.luminance ? r : channel(layout.blue, 0);
    const std::uint32_t a = channel(layout.alpha, 255);
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// The source indices of destination indices 0, 1, ... when `from` pixels
// are spread over `to`: (2d + 1) * from / (2 * to), kept as a quotient and
// remainder so that a row costs no division per pixel.
class PointSampler {
public:
    // Each destination pixel takes the source pixel under its centre. Shrinking 4 to 2 gives
    // indices 1 and 3; stretching 2 to 4 gives 0, 0, 1, 1. Both sizes must be at least 1, since
    // `to` is part of the divisor.
    PointSampler(int from, int to) : from_(from), den_(2LL * to) {
        quotient_ = from / den_;
        remainder_ = from % den_;
        stepQuotient_ = 2LL * from / den_;
        stepRemainder_ = 2LL * from % den_;
    }
    // For destination indices below `to` the quotient is already at most from - 1; the clamp only
    // matters once next() has stepped past the last one.
    int index() const { return static_cast<int>(std::min<long long>(quotient_, from_ - 1)); }
    void next() {
        quotient_ += stepQuotient_;
        remainder_ += stepRemainder_;
        // Both remainders are below den_, so their sum is below twice that and one subtraction
        // restores the range.
        if (remainder_ >= den_) {
            remainder_ -= den_;
            ++quotient_;
        }
    }

private:
    long long from_, den_, quotient_, remainder_, stepQuotient_, stepRemainder_;
};

}  // namespace

// A format without colour or a position outside the image gives 0, which a caller can't tell from
// a transparent black pixel.
std::uint32_t readColor(const Image& image, int x, int y) {
    const PixelLayout* layout = findPixelLayout(image.format);
    if (!layout) return 0;
    const std::byte* at = pixelAddress<const Image, const std::byte>(image, x, y, layout->bytes);
    if (!at) return 0;
    return argbOf(*layout, loadPixel(*layout, at));
}

// Scales by nearest pixel to width x height. outPitch counts 32-bit pixels, not bytes. The checks
// all come before the first write, so a false result leaves the output as it was.
bool copyToDisplayPixels(const Image& source, std::uint32_t* out, int width, int height, int outPitch) {
    const PixelLayout* layout = findPixelLayout(source.format);
    if (!layout || out == nullptr || width < 1 || height < 1 || outPitch < width || source.width < 1 ||
        source.height < 1 || source.pitch < source.width * layout->bytes)
        return false;
    // The last row needs only its pixels, not a full pitch, so storage that ends right after them
    // is accepted.
    const std::size_t needed = static_cast<std::size_t>(source.height - 1) * static_cast<std::size_t>(source.pitch) +
                               static_cast<std::size_t>(source.width) * static_cast<std::size_t>(layout->bytes);
    if (source.bytes.size() < needed) return false;
    // The display's own layout is copied word for word, its top byte as it is.
    const bool words = source.format == D3DFMT_A8R8G8B8 || source.format == D3DFMT_X8R8G8B8;
    // At equal widths the column sampler would give each index back unchanged, so whole rows can
    // be copied. The heights may still differ, because the row sampler picks the source row.
    const bool sameWidth = width == source.width;
    PointSampler row(source.height, height);
    for (int y = 0; y < height; ++y, row.next()) {
        const std::byte* in = source.bytes.data() + static_cast<std::size_t>(row.index()) * source.pitch;
        std::uint32_t* to = out + static_cast<std::size_t>(y) * static_cast<std::size_t>(outPitch);
        if (words && sameWidth) {
            std::memcpy(to, in, static_cast<std::size_t>(width) * 4);
            continue;
        }
        // The column sampler only moves forward, so each row starts a new one.
        PointSampler column(source.width, width);
        for (int x = 0; x < width; ++x, column.next()) {
            const std::byte* at = in + static_cast<std::size_t>(column.index()) * layout->bytes;
            if (words) {
                // Copying bytes avoids reading a 32-bit word through a byte pointer, which would
                // need aligned storage.
                std::memcpy(&to[x], at, 4);
            } else {
                // The display has no alpha: the converted pixel's top byte is all ones.
                to[x] = argbOf(*layout, loadPixel(*layout, at)) | 0xff000000u;
            }
        }
    }
    return true;
}

// Does nothing for a depth format or a position outside the image, and reports neither.
void writeColor(Image& image, int x, int y, std::uint32_t argb) {
    const PixelLayout* layout = findPixelLayout(image.format);
    if (!layout) return;
    std::byte* at = pixelAddress<Image, std::byte>(image, x, y, layout->bytes);
    if (!at) return;
    // White written to X1R5G5B5 gives 0x7fff from the channels and 0x8000 from here, so 0xffff is
    // stored.
    std::uint32_t pixel = paddingBits(*layout);
    auto put = [&](ChannelField f, std::uint32_t value8) {
        if (f.bits != 0) pixel |= rescale(value8, 8, f.bits) << f.shift;
    };
    // A luminance format keeps the red channel.
    put(layout->red, (argb >> 16) & 0xffu);
    put(layout->green, (argb >> 8) & 0xffu);
    put(layout->blue, argb & 0xffu);
    put(layout->alpha, argb >> 24);
    storePixel(*layout, pixel, at);
}

// Copies between images of equal size, without scaling. The checks come before any write, so on
// false the destination is unchanged.
bool convertImage(const Image& source, Image& destination) {
    if (source.width != destination.width || source.height != destination.height || source.width < 1 ||
        source.height < 1)
        return false;
    // Sizes come from both tables, so depth images pass this test and can be copied to the same
    // format below.
    const int sourceBytes = bytesPerPixel(source.format);
    const int destinationBytes = bytesPerPixel(destination.format);
    if (sourceBytes == 0 || destinationBytes == 0) return false;
    auto fits = [](const Image& image, int bytes) {
        if (image.pitch < image.width * bytes) return false;
        const std::size_t needed = static_cast<std::size_t>(image.height - 1) * static_cast<std::size_t>(image.pitch) +
                                   static_cast<std::size_t>(image.width) * static_cast<std::size_t>(bytes);
        return image.bytes.size() >= needed;
    };
    if (!fits(source, sourceBytes) || !fits(destination, destinationBytes)) return false;

    if (source.format == destination.format) {
        // Only pixel bytes are copied, row by row, so the two pitches may differ and the
        // destination's row padding is kept. The two images must not share storage, since memcpy
        // forbids overlap.
        const std::size_t row = static_cast<std::size_t>(source.width) * static_cast<std::size_t>(sourceBytes);
        for (int y = 0; y < source.height; ++y)
            std::memcpy(destination.bytes.data() + static_cast<std::size_t>(y) * destination.pitch,
                        source.bytes.data() + static_cast<std::size_t>(y) * source.pitch, row);
        return true;
    }
    // Depth values have no colour to convert through.
    if (!findPixelLayout(source.format) || !findPixelLayout(destination.format)) return false;
    // Every pixel passes through 8-bit ARGB, so wider channels lose their low bits even between
    // two 16-bit formats: an L16 value of 0x1234 narrows to 0x12 and arrives in the red of G16R16
    // as 0x1212.
    for (int y = 0; y < source.height; ++y)
        for (int x = 0; x < source.width; ++x) writeColor(destination, x, y, readColor(source, x, y));
    return true;
}

}  // namespace platform::raster

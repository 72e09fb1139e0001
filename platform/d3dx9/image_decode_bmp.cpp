// BMP images: 24-bit and 32-bit uncompressed bitmaps (32-bit ones also with
// channel masks), bottom-up or top-down, with the Windows info headers.
#include <bit>
#include <cstring>

#include "platform/d3dx9/image_decode.h"

namespace platform::d3dx9 {
namespace {

// Turns the bytes of a bitmap file into top-down RGBA rows. The headers are read at fixed offsets
// and checked first, then the pixel layout becomes four Channel values, and one loop runs each
// pixel through them. No pixel memory is allocated until the header fields, the size and the
// amount of pixel data have all passed, so the loop itself needs no bounds checks. Failures return
// early with the byte offset of the offending field.
constexpr std::uint32_t kRgb = 0;
constexpr std::uint32_t kBitFields = 3;
constexpr std::uint32_t kAlphaBitFields = 6;

// Little-endian read, assembled byte by byte so that neither alignment nor the host's byte order
// matters. There is no bounds check: the caller must know that the bytes exist.
std::uint32_t read16(std::span<const std::byte> b, std::size_t at) {
    return std::to_integer<std::uint32_t>(b[at]) | std::to_integer<std::uint32_t>(b[at + 1]) << 8;
}
std::uint32_t read32(std::span<const std::byte> b, std::size_t at) { return read16(b, at) | read16(b, at + 2) << 16; }

// One channel of a masked pixel, scaled to 8 bits; `absent` when the mask is empty.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    int bits = 0;

    // Derives the shift and width from the mask and returns false when its set bits have a gap.
    // 0x7C00 gives shift 10 and 5 bits. An empty mask is valid and must return early, since get
    // treats it as a missing channel.
    static bool make(std::uint32_t mask, Channel& out) {
        out.mask = mask;
        if (mask == 0) return true;
        out.shift = std::countr_zero(mask);
        out.bits = std::popcount(mask);
        return std::countr_one(mask >> out.shift) == out.bits;  // contiguous
    }
    std::uint8_t get(std::uint32_t pixel, std::uint8_t absent) const {
        if (mask == 0) return absent;
        const std::uint32_t v = (pixel & mask) >> shift;
        // Wide channels keep their top 8 bits: 1023 in a 10-bit channel becomes 1023 >> 2 = 255.
        if (bits >= 8) return static_cast<std::uint8_t>(v >> (bits - 8));
        // Narrow channels are scaled with rounding so that full intensity reaches 255. In 5 bits,
        // 16 becomes (4080 + 15) / 31 = 132 and 31 becomes 255.
        return static_cast<std::uint8_t>((v * 255 + ((1u << bits) - 1) / 2) / ((1u << bits) - 1));
    }
};

std::string at(std::size_t offset) { return "(offset " + std::to_string(offset) + ")"; }

}  // namespace

ImageResult decodeBmp(std::span<const std::byte> bytes, std::string_view name) {
    const std::string label(name);
    auto fail = [&](std::size_t offset, const std::string& message) {
        ImageResult r;
        r.message = label + at(offset) + ": BMP: " + message;
        return r;
    };
    // Enough for the fields up to the bit count. The compression field at offset 30 is covered by
    // the two header size checks below, which guarantee at least 54 bytes.
    if (bytes.size() < 14 + 16) return fail(bytes.size(), "the file ends inside its headers");
    const std::uint32_t dataOffset = read32(bytes, 10);
    const std::uint32_t headerSize = read32(bytes, 14);
    if (headerSize < 40) return fail(14, "info header of " + std::to_string(headerSize) + " bytes is not supported");
    if (bytes.size() < 14 + std::uint64_t(headerSize)) return fail(bytes.size(), "the file ends inside its headers");
    const std::int32_t width = static_cast<std::int32_t>(read32(bytes, 18));
    const std::int32_t rawHeight = static_cast<std::int32_t>(read32(bytes, 22));
    const std::uint32_t planes = read16(bytes, 26);
    const std::uint32_t bitCount = read16(bytes, 28);
    const std::uint32_t compression = read32(bytes, 30);
    if (planes != 1) return fail(26, std::to_string(planes) + " planes");
    // INT32_MIN is refused because its negation below would overflow a signed 32-bit integer.
    if (width <= 0 || rawHeight == 0 || rawHeight == INT32_MIN)
        return fail(18, "bad size " + std::to_string(width) + " x " + std::to_string(rawHeight));
    const bool topDown = rawHeight < 0;
    const std::uint32_t height = static_cast<std::uint32_t>(topDown ? -rawHeight : rawHeight);
    const std::string size = checkImageSize(std::uint32_t(width), height);
    if (!size.empty()) return fail(18, size);
    if (bitCount != 24 && bitCount != 32)
        return fail(28, std::to_string(bitCount) + "-bit images are not supported (24 or 32 only)");

    Channel red, green, blue, alpha;
    bool useAlpha = false;
    if (compression == kRgb) {
        // Without masks the fourth byte of a 32-bit pixel is unused.
        Channel::make(0x00FF0000, red);
        Channel::make(0x0000FF00, green);
        Channel::make(0x000000FF, blue);
    } else if ((compression == kBitFields || compression == kAlphaBitFields) && bitCount == 32) {
        // Masks follow a 40-byte header and sit inside the larger ones.
        const std::size_t masks = 14 + 40;
        // The alpha mask is the fourth one, so it exists only if the header is long enough to
        // contain it or the compression value announces it.
        const bool hasAlphaMask = compression == kAlphaBitFields || headerSize >= 56;
        if (bytes.size() < masks + (hasAlphaMask ? 16 : 12)) return fail(masks, "the file ends inside its masks");
        if (!Channel::make(read32(bytes, masks), red) || !Channel::make(read32(bytes, masks + 4), green) ||
            !Channel::make(read32(bytes, masks + 8), blue) ||
            !Channel::make(hasAlphaMask ? read32(bytes, masks + 12) : 0, alpha))
            return fail(masks, "channel masks are not contiguous");
        // An alpha mask of zero means the image has no alpha, and every pixel is then written as
        // 255.
        useAlpha = alpha.mask != 0;
    } else {
        return fail(30, "compression " + std::to_string(compression) + " is not supported");
    }

    const std::uint64_t pixelBytes = bitCount / 8;
    // Rows are padded to a multiple of 4 bytes: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 *
    // 4 = 12 bytes, of which 9 hold pixels.
    const std::uint64_t stride = (std::uint64_t(width) * bitCount + 31) / 32 * 4;
    // The last row may lack its padding.
    const std::uint64_t needed = stride * (height - 1) + std::uint64_t(width) * pixelBytes;
    // The offset is compared with the file size before the subtraction, which would otherwise wrap
    // around for an offset past the end.
    if (dataOffset < 14 + headerSize || dataOffset > bytes.size() || bytes.size() - dataOffset < needed)
        return fail(dataOffset, "the pixel data needs " + std::to_string(needed) + " bytes, the file has " +
                                    std::to_string(dataOffset <= bytes.size() ? bytes.size() - dataOffset : 0));

    ImageResult result;
    Image& image = result.image;
    image.width = std::uint32_t(width);
    image.height = height;
    image.rgba.resize(std::size_t(width) * height * 4);
    for (std::uint32_t row = 0; row < height; ++row) {
        // Row 0 of a bottom-up file is the lowest line of the picture, so it lands in the last
        // output row.
        const std::size_t y = topDown ? row : height - 1 - row;
        const std::size_t source = dataOffset + row * stride;
        std::uint8_t* out = image.rgba.data() + y * std::size_t(width) * 4;
        for (std::int32_t x = 0; x < width; ++x) {
            const std::size_t p = source + std::size_t(x) * pixelBytes;
            // A 24-bit pixel is read as 2 + 1 bytes, because a 4-byte read would run past the end
            // of the file on the last pixel.
            const std::uint32_t pixel = bitCount == 32
                                            ? read32(bytes, p)
                                            : read16(bytes, p) | std::to_integer<std::uint32_t>(bytes[p + 2]) << 16;
            out[x * 4 + 0] = red.get(pixel, 0);
            out[x * 4 + 1] = green.get(pixel, 0);
            out[x * 4 + 2] = blue.get(pixel, 0);
            out[x * 4 + 3] = useAlpha ? alpha.get(pixel, 255) : 255;
        }
    }
    markOpacity(image);
    result.status = ImageStatus::Ok;
    return result;
}

}  // namespace platform::d3dx9

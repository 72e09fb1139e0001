// TGA images: true-colour (24/32-bit) and grey (8-bit), uncompressed or
// run-length encoded, with either origin. Colour-mapped files are refused.
#include "platform/d3dx9/image_decode.h"

namespace platform::d3dx9 {
namespace {

// Decodes a TGA file by validating its 18-byte header, locating the pixel data behind the optional
// id and colour map, and then feeding pixels in file order to the put lambda. That lambda alone
// knows about origin and channel order, so the raw and run-length paths differ only in which
// source offset they pass. Raw data is bounds-checked once before the allocation, while run-length
// data is checked again at each packet.
std::uint32_t byteAt(std::span<const std::byte> b, std::size_t at) { return std::to_integer<std::uint32_t>(b[at]); }
std::uint32_t read16(std::span<const std::byte> b, std::size_t at) { return byteAt(b, at) | byteAt(b, at + 1) << 8; }

}  // namespace

ImageResult decodeTga(std::span<const std::byte> bytes, std::string_view name) {
    const std::string label(name);
    auto fail = [&](std::size_t offset, const std::string& message) {
        ImageResult r;
        r.message = label + "(offset " + std::to_string(offset) + "): TGA: " + message;
        return r;
    };
    if (bytes.size() < 18) return fail(bytes.size(), "the file ends inside its header");
    const std::uint32_t idLength = byteAt(bytes, 0);
    const std::uint32_t colorMapType = byteAt(bytes, 1);
    const std::uint32_t imageType = byteAt(bytes, 2);
    const std::uint32_t mapLength = read16(bytes, 5);
    const std::uint32_t mapEntryBits = byteAt(bytes, 7);
    const std::uint32_t width = read16(bytes, 12);
    const std::uint32_t height = read16(bytes, 14);
    const std::uint32_t depth = byteAt(bytes, 16);
    const std::uint32_t descriptor = byteAt(bytes, 17);

    // Run-length types are the plain types plus 8: 10 becomes kind 2 (true colour) and 11 kind 3
    // (grey). Other values, such as 0 or 12, match no accepted kind and are refused below.
    const bool rle = imageType >= 9;
    const std::uint32_t kind = rle ? imageType - 8 : imageType;
    if (kind == 1) return fail(2, "colour-mapped images are not supported");
    if (kind == 2 && depth != 24 && depth != 32)
        return fail(16, std::to_string(depth) + "-bit true-colour images are not supported (24 or 32 only)");
    if (kind == 3 && depth != 8) return fail(16, std::to_string(depth) + "-bit grey images are not supported");
    if (kind != 2 && kind != 3) return fail(2, "image type " + std::to_string(imageType) + " is not supported");
    const std::string size = checkImageSize(width, height);
    if (!size.empty()) return fail(12, size);

    const std::size_t pixelBytes = depth / 8;
    // The low four descriptor bits count the alpha bits. If they are zero, the fourth byte of a
    // 32-bit pixel is ignored and the pixel is opaque.
    const bool hasAlpha = depth == 32 && (descriptor & 0x0F) != 0;
    const bool topDown = (descriptor & 0x20) != 0;
    const bool rightToLeft = (descriptor & 0x10) != 0;
    std::size_t pos = 18 + idLength;
    // A true-colour or grey file may still carry a colour map, which has to be skipped. Entry
    // sizes round up to whole bytes, so 15-bit entries take 2 bytes each.
    if (colorMapType == 1) pos += std::size_t(mapLength) * ((mapEntryBits + 7) / 8);
    if (pos > bytes.size()) return fail(bytes.size(), "the file ends before the pixel data");

    const std::size_t pixels = std::size_t(width) * height;
    // A packet covers at most 128 pixels, so a file too short for even that is
    // refused before anything is allocated.
    const std::size_t minimum = rle ? (pixels + 127) / 128 * (1 + pixelBytes) : pixels * pixelBytes;
    if (bytes.size() - pos < minimum)
        return fail(bytes.size(), "the pixel data needs " + std::string(rle ? "at least " : "") +
                                      std::to_string(minimum) + " bytes, the file has " +
                                      std::to_string(bytes.size() - pos));

    ImageResult result;
    Image& image = result.image;
    image.width = width;
    image.height = height;
    image.rgba.resize(pixels * 4);
    // Writes the pixel numbered `index` in file order from the bytes at `from`, flipping rows and
    // columns as the origin bits demand. For a 4 x 2 image with the origin at bottom left, index 5
    // is file row 1, column 1, and goes to output row 0, column 1. The caller guarantees that both
    // positions are in range.
    auto put = [&](std::size_t index, std::size_t from) {
        const std::size_t row = index / width, column = index % width;
        const std::size_t y = topDown ? row : height - 1 - row;
        const std::size_t x = rightToLeft ? width - 1 - column : column;
        std::uint8_t* out = image.rgba.data() + (y * width + x) * 4;
        if (pixelBytes == 1) {
            out[0] = out[1] = out[2] = static_cast<std::uint8_t>(byteAt(bytes, from));
            out[3] = 255;
        } else {
            // True-colour pixels are stored as blue, green, red and then alpha.
            out[0] = static_cast<std::uint8_t>(byteAt(bytes, from + 2));
            out[1] = static_cast<std::uint8_t>(byteAt(bytes, from + 1));
            out[2] = static_cast<std::uint8_t>(byteAt(bytes, from));
            out[3] = hasAlpha ? static_cast<std::uint8_t>(byteAt(bytes, from + 3)) : 255;
        }
    };
    if (!rle) {
        for (std::size_t i = 0; i < pixels; ++i) put(i, pos + i * pixelBytes);
    } else {
        // `done` is a running pixel index over the whole image, so a packet may continue from one
        // row into the next.
        for (std::size_t done = 0; done < pixels;) {
            if (pos >= bytes.size())
                return fail(pos, "the run-length data ends after " + std::to_string(done) + " of " +
                                     std::to_string(pixels) + " pixels");
            const std::uint32_t header = byteAt(bytes, pos++);
            // The low seven bits hold the count minus one, and the top bit marks a run. 0x83
            // repeats one pixel 4 times; 0x02 is followed by 3 separate pixels.
            const std::size_t count = (header & 0x7F) + 1;
            // Keeps put inside the pixel buffer. The reported offset is that of the packet header,
            // which pos has already passed.
            if (count > pixels - done) return fail(pos - 1, "a packet runs past the end of the image");
            const std::size_t need = header & 0x80 ? pixelBytes : count * pixelBytes;
            if (bytes.size() - pos < need) return fail(pos, "the file ends inside a packet");
            for (std::size_t i = 0; i < count; ++i) put(done + i, header & 0x80 ? pos : pos + i * pixelBytes);
            pos += need;
            done += count;
        }
    }
    markOpacity(image);
    result.status = ImageStatus::Ok;
    return result;
}

}  // namespace platform::d3dx9

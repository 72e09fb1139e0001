// Icon file reading (see icon_file.h). The file is ICONDIR (reserved 0,
// type 1, count) and `count` 16-byte ICONDIRENTRYs pointing at the images.
#include "tools/resource_compiler/icon_file.h"

#include <cstdint>
#include <string>

namespace resource_compiler {
namespace {

constexpr std::size_t kDirectorySize = 6;
constexpr std::size_t kEntrySize = 16;
constexpr std::size_t kInfoHeaderSize = 40;
constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";

// Goes from the last byte down so that the first ends up lowest: bytes 34 12 give 0x1234. The
// caller must have checked that offset + size lies within `bytes`, and size may be at most 4.
std::uint32_t readLe(std::string_view bytes, std::size_t offset, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[offset + i]);
    return value;
}

}  // namespace

IconGroup parseIconFile(std::string_view bytes) {
    if (bytes.size() < kDirectorySize) throw IconFormatError("the file is too short for an icon directory");
    if (readLe(bytes, 0, 2) != 0) throw IconFormatError("the icon directory's reserved word is not 0");
    const std::uint32_t type = readLe(bytes, 2, 2);
    if (type == 2) throw IconFormatError("it is a cursor file, not an icon file");
    if (type != 1) throw IconFormatError("the icon directory's type is " + std::to_string(type) + ", not 1");
    const std::uint32_t count = readLe(bytes, 4, 2);
    if (count == 0) throw IconFormatError("the icon file holds no images");
    // The count comes from a 16-bit field, so the product stays near 1 MB and cannot overflow.
    // Past this check each entry can be read without further bounds tests.
    if (bytes.size() < kDirectorySize + kEntrySize * count)
        throw IconFormatError("the icon directory lists " + std::to_string(count) + " images but the file ends before");
    IconGroup group;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t entry = kDirectorySize + kEntrySize * i;
        const std::uint32_t size = readLe(bytes, entry + 8, 4);
        const std::uint32_t offset = readLe(bytes, entry + 12, 4);
        const std::string which = "image " + std::to_string(i + 1);
        // Written as a subtraction because offset + size could wrap in 32 bits: 0xFFFFFFF0 + 0x20
        // would come out as 0x10 and pass. The offset test has to come first, as it keeps the
        // difference from going below zero.
        if (size == 0 || offset > bytes.size() || size > bytes.size() - offset)
            throw IconFormatError(which + " lies outside the file");
        IconImage image{static_cast<std::uint8_t>(bytes[entry]),
                        static_cast<std::uint8_t>(bytes[entry + 1]),
                        static_cast<std::uint8_t>(bytes[entry + 2]),
                        static_cast<std::uint16_t>(readLe(bytes, entry + 4, 2)),
                        static_cast<std::uint16_t>(readLe(bytes, entry + 6, 2)),
                        std::string(bytes.substr(offset, size))};
        // An image shorter than the signature just compares unequal; compare clamps the length.
        const bool png = image.data.compare(0, kPngSignature.size(), kPngSignature) == 0;
        if (!png) {
            // The size test runs first so that the header reads below stay inside the image. The
            // bitmap's first field is its header's own length; longer headers pass too, since they
            // begin with the same fields.
            if (size < kInfoHeaderSize || readLe(image.data, 0, 4) < kInfoHeaderSize)
                throw IconFormatError(which + " is neither a bitmap with a BITMAPINFOHEADER nor a PNG");
            // Writers may leave the directory's planes and depth 0; the bitmap has them.
            if (image.planes == 0) image.planes = static_cast<std::uint16_t>(readLe(image.data, 12, 2));
            // A nonzero depth in the directory wins even if the bitmap's differs. PNG images keep
            // their zeros.
            if (image.bitCount == 0) image.bitCount = static_cast<std::uint16_t>(readLe(image.data, 14, 2));
        }
        group.images.push_back(std::move(image));
    }
    return group;
}

}  // namespace resource_compiler

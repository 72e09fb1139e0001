// Image decoding: the choice of decoder by signature, and what the decoders share.
#include "platform/d3dx9/image_decode.h"

#include <new>

namespace platform::d3dx9 {
namespace {

// Picks an image decoder from the leading bytes of the data, never from the file name, and passes
// the bytes on whole. The name serves only to prefix messages. The helpers for errors, size limits
// and opacity give a common form to results, and running out of memory becomes a status instead of
// an exception.
bool startsWith(std::span<const std::byte> bytes, std::initializer_list<unsigned> signature) {
    if (bytes.size() < signature.size()) return false;
    std::size_t i = 0;
    for (unsigned b : signature)
        if (std::to_integer<unsigned>(bytes[i++]) != b) return false;
    return true;
}

// TGA files have no signature; their header has to make sense instead.
bool looksLikeTga(std::span<const std::byte> bytes) {
    // A TGA header is 18 bytes; this check also covers the reads at offsets 1, 2 and 16.
    if (bytes.size() < 18) return false;
    const unsigned colorMapType = std::to_integer<unsigned>(bytes[1]);
    const unsigned imageType = std::to_integer<unsigned>(bytes[2]);
    const unsigned depth = std::to_integer<unsigned>(bytes[16]);
    const bool knownType =
        imageType == 1 || imageType == 2 || imageType == 3 || imageType == 9 || imageType == 10 || imageType == 11;
    // Types 1 to 3 are colour-mapped, true-colour and grey images, and 9 to 11 their run-length
    // forms.
    return colorMapType <= 1 && knownType && (depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32);
}

}  // namespace

ImageResult imageError(std::string_view name, const std::string& message) {
    ImageResult result;
    result.status = ImageStatus::InvalidData;
    result.message = std::string(name) + ": " + message;
    return result;
}

std::string checkImageSize(std::uint64_t width, std::uint64_t height) {
    if (width == 0 || height == 0)
        return "the image is empty (" + std::to_string(width) + " x " + std::to_string(height) + ")";
    // The product is reached only when both sides are within the limit, so huge 64-bit values are
    // never multiplied.
    if (width > kMaxImageDimension || height > kMaxImageDimension || width * height > kMaxImagePixels)
        return "the image is too large (" + std::to_string(width) + " x " + std::to_string(height) + ")";
    // An empty string means the size is acceptable.
    return {};
}

void markOpacity(Image& image) {
    image.opaque = true;
    // Alpha is every fourth byte: two pixels take 8 bytes, and offsets 3 and 7 are tested. An
    // image without pixels stays opaque.
    for (std::size_t i = 3; i < image.rgba.size(); i += 4)
        if (image.rgba[i] != 255) {
            image.opaque = false;
            return;
        }
}

ImageResult decodeImage(std::span<const std::byte> bytes, std::string_view name) {
    try {
        if (startsWith(bytes, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) return decodePng(bytes, name);
        if (startsWith(bytes, {0xFF, 0xD8, 0xFF})) return decodeJpeg(bytes, name);
        if (startsWith(bytes, {'B', 'M'})) return decodeBmp(bytes, name);
        // Tried last because plausible header fields are much weaker evidence than a signature.
        if (looksLikeTga(bytes)) return decodeTga(bytes, name);
        return imageError(name, bytes.empty() ? "the file is empty" : "not a PNG, JPEG, BMP or TGA image");
    } catch (const std::bad_alloc&) {
        ImageResult result;
        result.status = ImageStatus::OutOfMemory;
        // Building the message allocates too, and a second bad_alloc would otherwise leave the
        // function.
        try {
            result.message = std::string(name) + ": out of memory";
        } catch (const std::bad_alloc&) {
            // The status says it all when not even the message fits.
        }
        return result;
    }
}

}  // namespace platform::d3dx9

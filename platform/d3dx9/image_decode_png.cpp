// PNG images through libpng's simplified reader, which turns every colour
// type and bit depth into 8-bit RGBA and reports damage as an error message.
#include <png.h>

#include "platform/d3dx9/image_decode.h"

namespace platform::d3dx9 {

ImageResult decodePng(std::span<const std::byte> bytes, std::string_view name) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) {
        ImageResult error = imageError(name, std::string("PNG: ") + png.message);
        png_image_free(&png);
        return error;
    }
    const std::string size = checkImageSize(png.width, png.height);
    if (!size.empty()) {
        png_image_free(&png);
        return imageError(name, "PNG: " + size);
    }
    // Deflate packs at most about 1032 bytes into one, and a row takes at
    // least its filter byte and one bit per pixel.
    const std::uint64_t leastRaw = std::uint64_t(png.height) * (1 + (std::uint64_t(png.width) + 7) / 8);
    if (leastRaw > std::uint64_t(bytes.size()) * 1032) {
        png_image_free(&png);
        return imageError(name, "PNG: the image is too large for its " + std::to_string(bytes.size()) + " bytes");
    }
    png.format = PNG_FORMAT_RGBA;
    ImageResult result;
    result.image.width = png.width;
    result.image.height = png.height;
    try {
        result.image.rgba.resize(PNG_IMAGE_SIZE(png));
    } catch (...) {
        png_image_free(&png);
        throw;
    }
    if (!png_image_finish_read(&png, nullptr, result.image.rgba.data(), 0, nullptr)) {
        ImageResult error = imageError(name, std::string("PNG: ") + png.message);
        png_image_free(&png);
        return error;
    }
    png_image_free(&png);
    markOpacity(result.image);
    result.status = ImageStatus::Ok;
    return result;
}

}  // namespace platform::d3dx9

// libpng's simplified interface keeps its state in png_image::opaque; the
// guard frees it on every path out, including the failed ones.
#include "tools/terrain_generator/png_image.h"

#include <png.h>

#include <cstring>

namespace terrain {

namespace {

// Converts between RgbImage and PNG bytes in memory. Each direction creates its own guard, asks
// for PNG_FORMAT_RGB and gives up at the first libpng call that fails, encodePng with an empty
// vector and decodePng with nullopt. The guard owns the png_image, so the pointer from get() must
// not outlive it.
class ImageGuard {
public:
    ImageGuard() {
        // libpng requires opaque to be null before the first call.
        std::memset(&image_, 0, sizeof image_);
        image_.version = PNG_IMAGE_VERSION;
    }
    ~ImageGuard() { png_image_free(&image_); }
    // A copy would share opaque and free it twice.
    ImageGuard(const ImageGuard&) = delete;
    ImageGuard& operator=(const ImageGuard&) = delete;
    png_image* get() { return &image_; }

private:
    png_image image_;
};

}  // namespace

std::vector<std::uint8_t> encodePng(const RgbImage& image) {
    // libpng reads through a bare pointer, so the length must match exactly: 2 by 2 pixels need 12
    // bytes.
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 3)
        return {};
    ImageGuard guard;
    png_image* png = guard.get();
    png->width = static_cast<png_uint_32>(image.width);
    png->height = static_cast<png_uint_32>(image.height);
    png->format = PNG_FORMAT_RGB;
    // First pass asks for the size, the second writes.
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(png, nullptr, &size, 0, image.pixels.data(), 0, nullptr)) return {};
    std::vector<std::uint8_t> bytes(size);
    if (!png_image_write_to_memory(png, bytes.data(), &size, 0, image.pixels.data(), 0, nullptr)) return {};
    bytes.resize(size);
    return bytes;
}

std::optional<RgbImage> decodePng(std::span<const std::uint8_t> bytes) {
    ImageGuard guard;
    png_image* png = guard.get();
    if (!png_image_begin_read_from_memory(png, bytes.data(), bytes.size())) return std::nullopt;
    // Set after the header is read, which fills in the file's own format, and before
    // PNG_IMAGE_SIZE, which depends on it.
    png->format = PNG_FORMAT_RGB;
    RgbImage image;
    image.width = static_cast<int>(png->width);
    image.height = static_cast<int>(png->height);
    image.pixels.resize(PNG_IMAGE_SIZE(*png));
    if (!png_image_finish_read(png, nullptr, image.pixels.data(), 0, nullptr)) return std::nullopt;
    return image;
}

}  // namespace terrain

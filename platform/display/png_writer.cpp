// PNG encoding through libpng. libpng reports errors by longjmp, so the part
// that calls it is a plain function whose frame holds nothing with a
// destructor; everything owned (rows, the file) lives in the caller.
#include "platform/display/png_writer.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

namespace platform::display {
namespace {

struct ErrorSink {
    char message[256] = "";
};

void onError(png_structp png, png_const_charp message) {
    auto* sink = static_cast<ErrorSink*>(png_get_error_ptr(png));
    std::snprintf(sink->message, sizeof sink->message, "%s", message != nullptr ? message : "libpng error");
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

// Returns false with sink.message set when libpng gave up.
bool encode(std::FILE* file, png_bytep* rows, int width, int height, ErrorSink& sink) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, onError, onWarning);
    if (png == nullptr) {
        std::snprintf(sink.message, sizeof sink.message, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        std::snprintf(sink.message, sizeof sink.message, "out of memory");
        return false;
    }
    // png and info are not changed after this point, so they survive the jump.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

bool writePng(const std::string& path, const ImageView& image, std::string& error) {
    const auto fail = [&](const std::string& reason) {
        error = "cannot write " + path + ": " + reason;
        return false;
    };
    if (image.pixels == nullptr || image.width <= 0 || image.height <= 0 || image.pitch < image.width)
        return fail("the image is empty or its pitch is shorter than a row");

    const std::size_t width = static_cast<std::size_t>(image.width);
    const std::size_t height = static_cast<std::size_t>(image.height);
    std::vector<png_byte> rgb(width * height * 3);
    std::vector<png_bytep> rows(height);
    for (std::size_t y = 0; y < height; ++y) {
        const std::uint32_t* source = image.pixels + y * static_cast<std::size_t>(image.pitch);
        png_byte* target = rgb.data() + y * width * 3;
        rows[y] = target;
        for (std::size_t x = 0; x < width; ++x) {
            target[3 * x + 0] = static_cast<png_byte>(source[x] >> 16);
            target[3 * x + 1] = static_cast<png_byte>(source[x] >> 8);
            target[3 * x + 2] = static_cast<png_byte>(source[x]);
        }
    }

    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file) return fail(std::strerror(errno));
    ErrorSink sink;
    bool written = encode(file.get(), rows.data(), image.width, image.height, sink);
    std::string reason = sink.message;
    // Buffered data may only fail to reach the disk when the file is closed.
    if (written && std::fflush(file.get()) != 0) {
        written = false;
        reason = std::strerror(errno);
    }
    if (std::fclose(file.release()) != 0 && written) {
        written = false;
        reason = std::strerror(errno);
    }
    if (written) return true;
    // Only an ordinary file is ours to take away; a device such as /dev/full is not.
    std::error_code ignored;
    if (std::filesystem::is_regular_file(path, ignored)) std::filesystem::remove(path, ignored);
    return fail(reason);
}

}  // namespace platform::display

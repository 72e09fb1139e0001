// Reads a captured frame and prints what the end-to-end checks look at: the
// image size, and for each rectangle given (x0 y0 x1 y1, end exclusive) the
// mean colour, the number of pixels that are not black and of those that
// are yellow as the status text is.
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

struct Image {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    std::vector<png_byte> rgba;
};

bool load(const char* path, Image& image) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path)) {
        std::fprintf(stderr, "png_probe: %s: %s\n", path, png.message);
        return false;
    }
    png.format = PNG_FORMAT_RGBA;
    image.width = png.width;
    image.height = png.height;
    image.rgba.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, image.rgba.data(), 0, nullptr)) {
        std::fprintf(stderr, "png_probe: %s: %s\n", path, png.message);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || (argc - 2) % 4 != 0) {
        std::fprintf(stderr, "usage: png_probe FILE [X0 Y0 X1 Y1]...\n");
        return 2;
    }
    Image image;
    if (!load(argv[1], image)) return 1;
    std::printf("size %u %u\n", image.width, image.height);
    for (int i = 2; i + 3 < argc; i += 4) {
        const long x0 = std::strtol(argv[i], nullptr, 10), y0 = std::strtol(argv[i + 1], nullptr, 10);
        const long x1 = std::strtol(argv[i + 2], nullptr, 10), y1 = std::strtol(argv[i + 3], nullptr, 10);
        double sum[3] = {0, 0, 0};
        long count = 0, lit = 0, yellow = 0;
        for (long y = y0; y < y1; ++y) {
            for (long x = x0; x < x1; ++x) {
                if (x < 0 || y < 0 || x >= static_cast<long>(image.width) || y >= static_cast<long>(image.height))
                    continue;
                const png_byte* p =
                    &image.rgba[(static_cast<std::size_t>(y) * image.width + static_cast<std::size_t>(x)) * 4];
                for (int c = 0; c < 3; ++c) sum[c] += p[c];
                ++count;
                if (p[0] + p[1] + p[2] > 24) ++lit;
                if (p[0] > 180 && p[1] > 180 && p[2] < 100) ++yellow;
            }
        }
        const double n = count ? static_cast<double>(count) : 1.0;
        std::printf("rect %ld %ld %ld %ld mean %.0f %.0f %.0f lit %ld yellow %ld\n", x0, y0, x1, y1, sum[0] / n,
                    sum[1] / n, sum[2] / n, lit, yellow);
    }
    return 0;
}

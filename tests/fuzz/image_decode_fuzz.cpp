// The image decoders (PNG, JPEG, BMP, TGA, chosen by signature) on arbitrary
// bytes: a clean status and message, or an image whose pixels fill its size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/d3dx9/image_decode.h"

using namespace platform::d3dx9;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ImageResult result = decodeImage(std::span(reinterpret_cast<const std::byte*>(data), size), "fuzz.img");
    if (result.status != ImageStatus::Ok) {
        if (result.message.empty()) std::abort();  // a failure must say why
        return 0;
    }
    const Image& image = result.image;
    if (image.width == 0 || image.height == 0 || image.width > kMaxImageDimension || image.height > kMaxImageDimension)
        std::abort();
    if (image.rgba.size() != std::size_t(image.width) * image.height * 4) std::abort();
    bool opaque = true;
    for (std::size_t i = 3; i < image.rgba.size(); i += 4) opaque = opaque && image.rgba[i] == 255;
    if (opaque != image.opaque) std::abort();
    return 0;
}

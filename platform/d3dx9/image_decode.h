// Image files decoded into plain 8-bit RGBA pixels for textures: PNG
// (libpng), JPEG (libjpeg), uncompressed BMP and uncompressed or RLE TGA.
// The texture loader calls decodeImage; nothing here knows about devices.
// Every decoder checks sizes against the bytes it has before allocating, and
// reports a bad file as "name: message" (or "name(offset N): message").
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::d3dx9 {

struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;  // rows top to bottom, 4 bytes per pixel: R, G, B, A
    bool opaque = true;              // every alpha is 255
};

enum class ImageStatus {
    Ok,
    InvalidData,  // not an image file this platform reads, or a broken one
    OutOfMemory,
};

struct ImageResult {
    ImageStatus status = ImageStatus::InvalidData;
    std::string message;  // empty on success
    Image image;
};

// Larger images are refused as broken rather than allocated.
inline constexpr std::uint32_t kMaxImageDimension = 16384;
inline constexpr std::uint64_t kMaxImagePixels = std::uint64_t(1) << 26;

// Picks the decoder by the file's signature (TGA, which has none, by a
// plausible header); `name` only labels the messages.
ImageResult decodeImage(std::span<const std::byte> bytes, std::string_view name);

ImageResult decodePng(std::span<const std::byte> bytes, std::string_view name);
ImageResult decodeJpeg(std::span<const std::byte> bytes, std::string_view name);
ImageResult decodeBmp(std::span<const std::byte> bytes, std::string_view name);
ImageResult decodeTga(std::span<const std::byte> bytes, std::string_view name);

// Shared by the decoders.
ImageResult imageError(std::string_view name, const std::string& message);
// Empty when width x height is a size the decoders accept, else the reason.
std::string checkImageSize(std::uint64_t width, std::uint64_t height);
void markOpacity(Image& image);

}  // namespace platform::d3dx9

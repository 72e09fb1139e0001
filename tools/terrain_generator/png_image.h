// PNG encoding and decoding of 8-bit RGB images through libpng's simplified
// interface. The encoder writes no time or text chunks, so equal images give
// equal files.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tools/terrain_generator/terrain_texture.h"

namespace terrain {

// Empty when libpng refuses the image.
std::vector<std::uint8_t> encodePng(const RgbImage& image);
// Any PNG, converted to 8-bit RGB; nothing when the bytes are not a readable PNG.
std::optional<RgbImage> decodePng(std::span<const std::uint8_t> bytes);

}  // namespace terrain

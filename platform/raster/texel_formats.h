// How the colour formats the engine stores lay out their channels, and the
// exact conversion of one texel to and from four floats (r, g, b, a, 0 to 1).
// Texture sampling decodes through these; the output merger encodes through
// them for targets other than A8R8G8B8.
#pragma once

#include "d3d9types.h"

#include <cstddef>
#include <cstdint>

namespace platform::raster {

// One channel of a packed pixel: `bits` wide at bit `shift`; 0 bits: absent.
struct ChannelField {
    std::uint8_t shift = 0;
    std::uint8_t bits = 0;
};

struct PixelLayout {
    D3DFORMAT format = D3DFMT_UNKNOWN;
    int bytes = 0;  // little-endian pixel of this many bytes
    ChannelField red, green, blue, alpha;
    bool luminance = false;  // `red` holds a luminance that green and blue repeat
};

// The layout of a colour format, or null for depth formats and formats the
// engine does not store.
const PixelLayout* findPixelLayout(D3DFORMAT format);

// The pixel at `pixel` (layout.bytes bytes) as an unsigned integer.
inline std::uint32_t loadPixel(const PixelLayout& layout, const std::byte* pixel) {
    std::uint32_t value = 0;
    for (int i = 0; i < layout.bytes; ++i) value |= static_cast<std::uint32_t>(pixel[i]) << (8 * i);
    return value;
}

inline void storePixel(const PixelLayout& layout, std::uint32_t value, std::byte* pixel) {
    for (int i = 0; i < layout.bytes; ++i) pixel[i] = static_cast<std::byte>((value >> (8 * i)) & 0xffu);
}

// The stored value of one channel of a loaded pixel.
inline std::uint32_t extractChannel(std::uint32_t pixel, ChannelField field) {
    return (pixel >> field.shift) & ((1u << field.bits) - 1u);
}

// Decoded channels are value / (2^bits - 1) exactly; an absent colour channel
// reads 0 and an absent alpha 1.
void decodeTexel(const PixelLayout& layout, const std::byte* texel, float rgba[4]);
// Each channel becomes round(clamp(x, 0, 1) * (2^bits - 1)) (NaN counts as 0);
// bits of no channel (the X of X8R8G8B8) are written as ones.
void encodeTexel(const PixelLayout& layout, const float rgba[4], std::byte* texel);

// The same by format; false (and nothing read or written) for a format
// findPixelLayout does not know.
bool decodeTexel(D3DFORMAT format, const std::byte* texel, float rgba[4]);
bool encodeTexel(D3DFORMAT format, const float rgba[4], std::byte* texel);

// The float an n-bit unorm channel value stands for, as decodeTexel computes it.
constexpr float unormToFloat(std::uint32_t value, int bits) {
    return static_cast<float>(value) / static_cast<float>((1u << bits) - 1u);
}

// round(clamp(x, 0, 1) * (2^bits - 1)), NaN giving 0.
std::uint32_t floatToUnorm(float x, int bits);

}  // namespace platform::raster

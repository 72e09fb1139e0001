// Small image files made in the texture tests: PNG and JPEG through the
// libraries' writers, BMP and TGA by hand, from plain RGBA pixels; and the
// texels a loaded texture level holds, read back as RGBA.
#pragma once

#include <d3d9.h>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "memory_device.h"

namespace d3dx9_test {

// Builds image files in memory from plain RGBA pixels and reads loaded texels back into the same
// form, so that a test can compare what went in with what came out. A Picture goes into pngFile,
// jpegFile, bmpFile or tgaFile, which return the file's bytes as a string; writing them to disk is
// left to the caller. After the load, textureTexels turns one texture level into a Picture again.
// Formats that lack alpha or colour drop those channels, so the caller has to adjust the expected
// picture.
struct Rgba {
    std::uint8_t r, g, b, a;
    bool operator==(const Rgba&) const = default;
};
// The casts to int make a failed comparison print numbers; a std::uint8_t would be streamed as a
// character.
inline std::ostream& operator<<(std::ostream& os, const Rgba& c) {
    return os << "(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << "," << int(c.a) << ")";
}

// The pixel list must hold width * height entries. at() does not check its arguments and indexes
// with this picture's own width.
struct Picture {
    std::uint32_t width = 0, height = 0;
    std::vector<Rgba> pixels;  // rows top to bottom
    Rgba at(std::uint32_t x, std::uint32_t y) const { return pixels[y * width + x]; }
};

enum class PngKind { Rgba, Rgb, Grey };

// Grey files take the red channel.
inline std::string pngFile(const Picture& p, PngKind kind) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = p.width;
    image.height = p.height;
    image.format = kind == PngKind::Rgba ? PNG_FORMAT_RGBA : kind == PngKind::Rgb ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
    std::vector<std::uint8_t> rows;
    for (const Rgba& c : p.pixels) {
        if (kind == PngKind::Grey) {
            rows.push_back(c.r);
            continue;
        }
        rows.insert(rows.end(), {c.r, c.g, c.b});
        if (kind == PngKind::Rgba) rows.push_back(c.a);
    }
    png_alloc_size_t size = 0;
    // The first call, with no buffer, only reports the size needed; the second one writes. A row
    // stride of 0 tells libpng that the rows are packed without gaps, as they are built above.
    EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, rows.data(), 0, nullptr));
    std::string out(size, '\0');
    EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, rows.data(), 0, nullptr));
    out.resize(size);
    return out;
}

inline std::string jpegFile(const Picture& p, bool grey) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    // The error handler has to be in place before jpeg_create_compress, which may already report
    // through it. The standard handler ends the process on a fatal error.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Starting from a null buffer, libjpeg allocates the memory itself and may replace it as the
    // data grows. Pointer and size are final only after jpeg_finish_compress, and the buffer is
    // then ours to free.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = p.width;
    info.image_height = p.height;
    info.input_components = grey ? 1 : 3;
    info.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults depend on in_color_space, so that is set first. The quality comes afterwards
    // because the defaults would overwrite its tables.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row;
    for (std::uint32_t y = 0; y < p.height; ++y) {
        row.clear();
        for (std::uint32_t x = 0; x < p.width; ++x) {
            const Rgba c = p.at(x, y);
            if (grey)
                row.push_back(c.r);
            else
                row.insert(row.end(), {c.r, c.g, c.b});
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    std::string out(reinterpret_cast<const char*>(buffer), size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return out;
}

inline void put16(std::string& s, std::uint32_t v) {
    s += char(v & 0xFF);
    s += char((v >> 8) & 0xFF);
}
// Low half first, so the whole value is little-endian: 0x000186A0 becomes A0 86 01 00.
inline void put32(std::string& s, std::uint32_t v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

enum class BmpKind { Rgb24BottomUp, Rgb32TopDown, Masked32V4 };

// Rgb32TopDown writes 0x7F in the unused fourth byte; Masked32V4 stores the
// channels in R, G, B, A byte order behind a V4 header's masks.
inline std::string bmpFile(const Picture& p, BmpKind kind) {
    const std::uint32_t bits = kind == BmpKind::Rgb24BottomUp ? 24 : 32;
    const std::uint32_t header = kind == BmpKind::Masked32V4 ? 108 : 40;
    // Rows are rounded up to whole 32-bit units: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32
    // is 3, so the stride is 12 bytes, 9 of colour and 3 of padding.
    const std::uint32_t stride = (p.width * bits + 31) / 32 * 4;
    const std::uint32_t offset = 14 + header;
    std::string s = "BM";
    put32(s, offset + stride * p.height);
    put32(s, 0);
    put32(s, offset);
    put32(s, header);
    put32(s, p.width);
    // A negative height tells the reader that the top row comes first; 2 rows are written as
    // 0xFFFFFFFE.
    put32(s, kind == BmpKind::Rgb32TopDown ? std::uint32_t(-std::int32_t(p.height)) : p.height);
    put16(s, 1);
    put16(s, bits);
    // 3 is BI_BITFIELDS, which makes the reader use the channel masks; 0 is plain uncompressed
    // BGR.
    put32(s, kind == BmpKind::Masked32V4 ? 3 : 0);
    put32(s, stride * p.height);
    put32(s, 2835);
    put32(s, 2835);
    put32(s, 0);
    put32(s, 0);
    if (kind == BmpKind::Masked32V4) {
        // The masks apply to a little-endian 32-bit value, so 0x000000FF picks the first byte in
        // the file, which is red here.
        put32(s, 0x000000FF);
        put32(s, 0x0000FF00);
        put32(s, 0x00FF0000);
        put32(s, 0xFF000000);
        // 40 bytes of basic header and 16 of masks are already written; 52 zero bytes fill the V4
        // header up to 108.
        s.append(108 - 56, '\0');
    }
    for (std::uint32_t row = 0; row < p.height; ++row) {
        const std::uint32_t y = kind == BmpKind::Rgb32TopDown ? row : p.height - 1 - row;
        std::string line;
        for (std::uint32_t x = 0; x < p.width; ++x) {
            const Rgba c = p.at(x, y);
            if (kind == BmpKind::Masked32V4) {
                line += {char(c.r), char(c.g), char(c.b), char(c.a)};
            } else {
                line += {char(c.b), char(c.g), char(c.r)};
                // A loader that took this byte for alpha would give 127, where an opaque 255 is
                // expected.
                if (bits == 32) line += char(0x7F);
            }
        }
        line.resize(stride, '\0');
        s += line;
    }
    return s;
}

enum class TgaKind { Rgb24BottomLeft, Rgba32TopLeft, Rle32TopLeft, Grey8BottomLeft, Rgb24RightToLeftWithId };

inline std::string tgaFile(const Picture& p, TgaKind kind) {
    const bool rle = kind == TgaKind::Rle32TopLeft;
    const std::uint32_t depth = kind == TgaKind::Grey8BottomLeft ? 8 : kind == TgaKind::Rgba32TopLeft || rle ? 32 : 24;
    const bool topLeft = kind == TgaKind::Rgba32TopLeft || rle;
    const bool rightToLeft = kind == TgaKind::Rgb24RightToLeftWithId;
    const std::string id = rightToLeft ? "made by a test" : "";
    std::string s;
    s += char(id.size());
    s += char(0);  // no colour map
    // Image types: 2 is true colour, 3 is greyscale and 10 is run-length encoded true colour.
    s += char(kind == TgaKind::Grey8BottomLeft ? 3 : rle ? 10 : 2);
    s.append(5, '\0');
    put16(s, 0);
    put16(s, 0);
    put16(s, p.width);
    put16(s, p.height);
    s += char(depth);
    // The low four bits give the number of alpha bits, 0x20 puts the first row at the top and 0x10
    // the first column at the right. A 32-bit top-left file gets 0x28.
    s += char((depth == 32 ? 8 : 0) | (topLeft ? 0x20 : 0) | (rightToLeft ? 0x10 : 0));
    s += id;
    auto pixel = [&](const Rgba& c) {
        std::string px;
        if (depth == 8) return std::string(1, char(c.r));
        px += {char(c.b), char(c.g), char(c.r)};
        if (depth == 32) px += char(c.a);
        return px;
    };
    // Encoded pixels in the order the file stores them. Flipping happens here once, so the packet
    // code below only looks at neighbours in this list.
    std::vector<std::string> order;
    for (std::uint32_t row = 0; row < p.height; ++row)
        for (std::uint32_t column = 0; column < p.width; ++column) {
            const std::uint32_t y = topLeft ? row : p.height - 1 - row;
            const std::uint32_t x = rightToLeft ? p.width - 1 - column : column;
            order.push_back(pixel(p.at(x, y)));
        }
    if (!rle) {
        for (const std::string& px : order) s += px;
        return s;
    }
    // Runs of equal pixels become run packets, the rest raw packets; packets
    // may cross rows, as the format allows.
    for (std::size_t i = 0; i < order.size();) {
        std::size_t run = 1;
        while (i + run < order.size() && run < 128 && order[i + run] == order[i]) ++run;
        if (run > 1) {
            // The high bit marks a run and the low seven bits hold its length minus one, hence the
            // limit of 128. Six equal pixels give 0x85 and one pixel.
            s += char(0x80 | (run - 1));
            s += order[i];
            i += run;
            continue;
        }
        // A pixel joins the raw packet only if it is the last one or differs from its successor;
        // otherwise it starts a run. For A B C C the packet takes A and B, stops at the first C,
        // and the next round writes a run of two.
        std::size_t raw = 1;
        while (i + raw < order.size() && raw < 128 &&
               (i + raw + 1 >= order.size() || order[i + raw + 1] != order[i + raw]))
            ++raw;
        s += char(raw - 1);
        for (std::size_t k = 0; k < raw; ++k) s += order[i + k];
        i += raw;
    }
    return s;
}

// The RGBA texels of one level of an A8R8G8B8 texture on the memory device.
inline Picture textureTexels(IDirect3DTexture9* texture, UINT level) {
    D3DSURFACE_DESC desc{};
    EXPECT_EQ(texture->GetLevelDesc(level, &desc), S_OK);
    EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
    INT pitch = 0;
    const std::vector<std::byte>& bytes = MemoryDevice::textureLevel(texture, level, &pitch);
    Picture p;
    p.width = desc.Width;
    p.height = desc.Height;
    for (UINT y = 0; y < desc.Height; ++y)
        for (UINT x = 0; x < desc.Width; ++x) {
            // Rows are pitch bytes apart, which may be more than width * 4. A8R8G8B8 is a
            // little-endian 32-bit value, so its bytes lie in memory as B, G, R, A.
            const std::byte* t = bytes.data() + y * pitch + x * 4;
            p.pixels.push_back(Rgba{std::to_integer<std::uint8_t>(t[2]), std::to_integer<std::uint8_t>(t[1]),
                                    std::to_integer<std::uint8_t>(t[0]), std::to_integer<std::uint8_t>(t[3])});
        }
    return p;
}

}  // namespace d3dx9_test

// D3DXCreateTextureFromFileA on files that are missing, not images, cut
// short, damaged or lying about their size, and on a device that refuses the
// texture: each fails with its status and a line, and hands out nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "mesh_readback.h"
#include "texture_image_files.h"

namespace {

using namespace d3dx9_test;

// Feeds D3DXCreateTextureFromFileA with bad files and bad arguments and checks the status, the
// debug text and that no texture comes back. Small pictures from gradient() are encoded by the
// writers in texture_image_files.h, then cut, overwritten or given false sizes. Most cases go
// through load(), which writes the bytes to disk, loads them on a fresh memory device and returns
// an Outcome to compare. Tests that must look at the device's recorded creations build their own
// device instead.
Picture gradient(std::uint32_t width, std::uint32_t height) {
    Picture p;
    p.width = width;
    p.height = height;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            p.pixels.push_back(
                Rgba{std::uint8_t(x * 37), std::uint8_t(y * 59), std::uint8_t(x ^ y), std::uint8_t(200 + x)});
    return p;
}

struct Sample {
    const char* file;
    std::string bytes;
};

std::vector<Sample> samples() {
    // An odd width of 5 gives the 24-bit BMP rows of 15 bytes and one byte of padding, so cuts and
    // damage can hit padding too.
    const Picture p = gradient(5, 3);
    return {
        {"sample.png", pngFile(p, PngKind::Rgba)},
        {"sample.jpg", jpegFile(p, false)},
        {"sample24.bmp", bmpFile(p, BmpKind::Rgb24BottomUp)},
        {"sample32.bmp", bmpFile(p, BmpKind::Masked32V4)},
        {"sample.tga", tgaFile(p, TgaKind::Rgba32TopLeft)},
        {"sample_rle.tga", tgaFile(p, TgaKind::Rle32TopLeft)},
    };
}

// The texels stay empty when no texture was handed out, so an empty list marks a failed load.
struct Outcome {
    HRESULT status;
    std::vector<Rgba> texels;
    std::string debug;
};

// Overwrites the file on each call and uses a new device and debug capture, so nothing carries
// over from one load to the next. The checks on failure sit here so that each caller gets them: no
// texture and no resource left alive on the device.
Outcome load(const std::string& file, const std::string& bytes) {
    writeFile(file, bytes);
    MemoryDevice device;
    DebugCapture debug;
    Ref<IDirect3DTexture9> texture;
    Outcome o;
    o.status = D3DXCreateTextureFromFileA(&device, file.c_str(), texture.put());
    if (texture) o.texels = textureTexels(texture.get(), 0).pixels;
    if (FAILED(o.status)) {
        EXPECT_FALSE(texture);
        EXPECT_EQ(device.liveResources(), 0);
    }
    o.debug = debug.text();
    return o;
}

TEST(TextureErrorsTest, FilesThatAreNoImagesFailWithAMessage) {
    // When write is false the file is not created, and bytes is ignored. The message is only a
    // part of the expected debug text.
    struct Case {
        const char* what;
        const char* file;
        std::string bytes;
        bool write;
        HRESULT status;
        const char* message;
    };
    const Case cases[] = {
        {"missing", "no_such_texture.png", "", false, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), "no_such_texture.png"},
        {"a directory", "a_directory.png", "", false, E_ACCESSDENIED, "cannot be opened"},
        {"empty", "empty.png", "", true, D3DXERR_INVALIDDATA, "empty"},
        {"text", "notes.png", "this is not an image\n", true, D3DXERR_INVALIDDATA, "not a PNG, JPEG, BMP or TGA"},
        {"colour-mapped TGA", "mapped.tga", std::string("\0\1\1\0\0\2\0\30\0\0\0\0\1\0\1\0\10\0", 18) + "abcdef\1",
         true, D3DXERR_INVALIDDATA, "colour-mapped"},
        {"8-bit BMP", "palette.bmp",
         [] {
             std::string s = bmpFile(gradient(2, 2), BmpKind::Rgb24BottomUp);
             // The bit count sits at offset 28: 14 bytes of file header, then 4 of header size, 4
             // of width, 4 of height and 2 of planes. Changing its low byte turns 24 into 8 and
             // leaves the rest of the file as it was.
             s[28] = 8;
             return s;
         }(),
         true, D3DXERR_INVALIDDATA, "8-bit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what an earlier run may have left under this name. It also removes an empty
        // directory and is content when nothing is there.
        if (!c.write) std::filesystem::remove(c.file);
        // Must follow the removal above, which would otherwise delete the directory again.
        if (std::string(c.what) == "a directory") std::filesystem::create_directories(c.file);
        MemoryDevice device;
        DebugCapture debug;
        Ref<IDirect3DTexture9> texture;
        if (c.write) writeFile(c.file, c.bytes);
        EXPECT_EQ(D3DXCreateTextureFromFileA(&device, c.file, texture.put()), c.status);
        EXPECT_FALSE(texture);
        // The file has to be rejected before the device is asked for a texture at all.
        EXPECT_TRUE(device.creations.empty());
        EXPECT_NE(debug.text().find(c.message), std::string::npos) << debug.text();
        EXPECT_NE(debug.text().find("D3DXCreateTextureFromFileA"), std::string::npos) << debug.text();
    }
}

TEST(TextureErrorsTest, EveryTruncationFailsOrStillGivesTheWholeImage) {
    for (const Sample& s : samples()) {
        SCOPED_TRACE(s.file);
        const Outcome whole = load(s.file, s.bytes);
        ASSERT_EQ(whole.status, S_OK) << whole.debug;
        // Tries each length from 0 up to one byte short of the whole file.
        for (std::size_t length = 0; length < s.bytes.size(); ++length) {
            const Outcome cut = load(s.file, s.bytes.substr(0, length));
            if (cut.status == S_OK) {
                // The cut file is compared with what the whole file loaded as, not with the source
                // picture, because JPEG does not give back the exact input colours.
                EXPECT_EQ(cut.texels, whole.texels) << "cut to " << length << " of " << s.bytes.size();
            } else {
                ASSERT_EQ(cut.status, D3DXERR_INVALIDDATA) << "cut to " << length;
                ASSERT_NE(cut.debug.find(s.file), std::string::npos) << cut.debug;
            }
            // Half a file is never enough.
            if (length == s.bytes.size() / 2) {
                EXPECT_EQ(cut.status, D3DXERR_INVALIDDATA);
            }
        }
    }
}

TEST(TextureErrorsTest, DamagedBytesNeverCrashTheLoader) {
    // The fixed seed makes each run damage the same bytes, so a failing round can be repeated.
    std::mt19937 random(20261221);
    for (const Sample& s : samples()) {
        SCOPED_TRACE(s.file);
        for (int round = 0; round < 150; ++round) {
            std::string damaged = s.bytes;
            // Rounds 0, 1, 2, 3 make 1, 2, 3, 4 changes and then the cycle starts over. Two
            // changes may hit the same byte, or write the value already there.
            const int changes = 1 + round % 4;
            for (int k = 0; k < changes; ++k) damaged[random() % damaged.size()] = static_cast<char>(random() & 0xFF);
            const Outcome o = load(s.file, damaged);
            ASSERT_TRUE(o.status == S_OK || o.status == D3DXERR_INVALIDDATA) << std::hex << o.status;
            if (o.status == S_OK) {
                EXPECT_FALSE(o.texels.empty());
            }
        }
    }
}

TEST(TextureErrorsTest, ClaimedSizesAreCheckedBeforeAnythingIsAllocated) {
    std::string bmp = bmpFile(gradient(2, 2), BmpKind::Rgb24BottomUp);
    // Width is at offset 18 and height at 22, each four bytes with the low byte first: A0 86 01 00
    // is 0x000186A0, or 100000. The explicit length of 8 keeps the zero bytes, at which a plain C
    // string would end.
    bmp.replace(18, 8, std::string("\xA0\x86\x01\x00\xA0\x86\x01\x00", 8));  // 100000 x 100000
    std::string tga = tgaFile(gradient(2, 2), TgaKind::Rle32TopLeft);
    // TGA keeps width at offset 12 and height at 14, two bytes each: 40 1F is 0x1F40, or 8000. One
    // packet covers at most 128 pixels, so 64,000,000 pixels need at least 500,000 packets.
    tga.replace(12, 4, std::string("\x40\x1F\x40\x1F", 4));  // 8000 x 8000 from a few packets
    std::string tgaRaw = tgaFile(gradient(2, 2), TgaKind::Rgba32TopLeft);
    // 256 x 256 pixels of 4 bytes make the 262144 bytes named in the expected message.
    tgaRaw.replace(12, 4, std::string("\x00\x01\x00\x01", 4));  // 256 x 256 with 16 bytes of pixels
    std::string jpeg = jpegFile(gradient(8, 8), false);
    const std::size_t frame = jpeg.find("\xFF\xC0");
    ASSERT_NE(frame, std::string::npos);
    // After the two marker bytes come two of segment length and one of precision, so height and
    // width start at frame + 5. JPEG stores the high byte first, hence FF 00 is 0xFF00, or 65280.
    jpeg.replace(frame + 5, 4, std::string("\xFF\x00\xFF\x00", 4));  // 65280 x 65280
    struct Case {
        const char* file;
        std::string bytes;
        const char* message;
    };
    const Case cases[] = {
        {"huge.bmp", bmp, "too large"},
        {"huge.tga", tga, "needs at least"},
        {"short.tga", tgaRaw, "needs 262144 bytes"},
        {"huge.jpg", jpeg, "too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Outcome o = load(c.file, c.bytes);
        EXPECT_EQ(o.status, D3DXERR_INVALIDDATA);
        EXPECT_NE(o.debug.find(c.message), std::string::npos) << o.debug;
    }
}

TEST(TextureErrorsTest, ADeviceThatRefusesTheTextureFailsTheLoad) {
    writeFile("refused.png", pngFile(gradient(8, 4), PngKind::Rgba));
    MemoryDevice device;
    // With 0 the first creation already fails. The device still records the attempt, which is why
    // one entry is expected below.
    device.creationsBeforeFailure = 0;
    DebugCapture debug;
    Ref<IDirect3DTexture9> texture;
    EXPECT_EQ(D3DXCreateTextureFromFileA(&device, "refused.png", texture.put()), D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_FALSE(texture);
    ASSERT_EQ(device.creations.size(), 1u);
    EXPECT_EQ(device.creations[0].size, 8u);
    EXPECT_EQ(device.creations[0].height, 4u);
    // 8 x 4 shrinks through 4 x 2 and 2 x 1 to 1 x 1, so the loader must have asked for four
    // levels.
    EXPECT_EQ(device.creations[0].levels, 4u);
    EXPECT_NE(debug.text().find("8 x 4"), std::string::npos) << debug.text();
}

TEST(TextureErrorsTest, NullArgumentsAreRefused) {
    // The file is a valid one, so the null argument is the only thing that can make each call
    // below fail.
    writeFile("null.png", pngFile(gradient(2, 2), PngKind::Rgba));
    MemoryDevice device;
    DebugCapture debug;
    Ref<IDirect3DTexture9> texture;
    EXPECT_EQ(D3DXCreateTextureFromFileA(nullptr, "null.png", texture.put()), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXCreateTextureFromFileA(&device, nullptr, texture.put()), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXCreateTextureFromFileA(&device, "null.png", nullptr), D3DERR_INVALIDCALL);
    EXPECT_FALSE(texture);
    EXPECT_TRUE(device.creations.empty());
}

}  // namespace

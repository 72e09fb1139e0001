// PNG capture files: what is written reads back as the same 8-bit RGB pixels,
// and a path or image that cannot be written gives a message, not a file.
#include "platform/display/png_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "display_test_support.h"

namespace platform::display {
namespace {

TEST(PngWriter, WritesRgbThatReadsBackAsPresented) {
    display_test::ScratchDirectory scratch;
    // 3 x 2 in rows of 4, with a different top byte on each pixel: it is dropped.
    const std::vector<std::uint32_t> pixels{0x00FF0000, 0x1200FF00, 0xFF0000FF, 0x55555555,
                                            0x80123456, 0x00ABCDEF, 0x7F000000, 0x66666666};
    const std::string path = scratch / "small.png";
    std::string error;
    ASSERT_TRUE(writePng(path, ImageView{pixels.data(), 3, 2, 4}, error)) << error;
    const auto image = display_test::readPng(path);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, 3);
    EXPECT_EQ(image->height, 2);
    // Three 8-bit channels without alpha. A file with an alpha channel would fail here even if its
    // colours matched.
    EXPECT_EQ(image->fileFormat, static_cast<png_uint_32>(PNG_FORMAT_RGB));
    // 18 bytes, 3 x 2 pixels of three bytes each: 0x80123456 becomes 12 34 56, and the 0x55 and
    // 0x66 padding pixels do not appear.
    EXPECT_EQ(image->rgb, (std::vector<std::uint8_t>{0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0x12, 0x34, 0x56, 0xAB, 0xCD,
                                                     0xEF, 0, 0, 0}));
}

struct FailureCase {
    const char* name;
    const char* relativePath;  // below the scratch directory
    ImageView image;
    const char* reason;
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

// The cases keep a pointer to this pixel until the tests run, so it needs static storage.
const std::uint32_t kOnePixel[1] = {0x00FFFFFF};

class PngWriterFailures : public testing::TestWithParam<FailureCase> {};

TEST_P(PngWriterFailures, NameThePathAndTheReason) {
    const FailureCase& c = GetParam();
    display_test::ScratchDirectory scratch;
    // A plain file named "file", so that the path "file/a.png" passes through something that is
    // not a directory.
    scratch.write("file", "not a directory");
    const std::string path = scratch / c.relativePath;
    std::string error;
    EXPECT_FALSE(writePng(path, c.image, error));
    EXPECT_EQ(error.rfind("cannot write " + path + ": ", 0), 0u) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    // exists() returns false, without throwing, when a parent is missing or is a plain file, so
    // the check suits every row.
    EXPECT_FALSE(std::filesystem::exists(path)) << "nothing half-written is left";
}

// ShortPitch claims a width of 2 over a single pixel, so it has to be refused before pixels are
// read. The name of a row becomes part of the test name and must be unique, with letters, digits
// or underscores only.
INSTANTIATE_TEST_SUITE_P(
    Table, PngWriterFailures,
    testing::Values(FailureCase{"MissingDirectory", "no/such/dir/a.png", {kOnePixel, 1, 1, 1}, "No such file"},
                    FailureCase{"UnderAFile", "file/a.png", {kOnePixel, 1, 1, 1}, "Not a directory"},
                    FailureCase{"NoPixels", "a.png", {nullptr, 1, 1, 1}, "empty"},
                    FailureCase{"NoWidth", "a.png", {kOnePixel, 0, 1, 1}, "empty"},
                    FailureCase{"ShortPitch", "a.png", {kOnePixel, 2, 1, 1}, "pitch"}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST(PngWriter, ReportsAFullDisk) {
    // On Linux this device can be opened, but writes to it fail for lack of space.
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here to fill";
    // A single colour compresses to very little, so buffered output may meet the error only when
    // it is flushed or closed; writePng must report it even then.
    const std::vector<std::uint32_t> pixels(64 * 64, 0x00123456);
    std::string error;
    EXPECT_FALSE(writePng("/dev/full", ImageView{pixels.data(), 64, 64, 64}, error));
    EXPECT_EQ(error.rfind("cannot write /dev/full: ", 0), 0u) << error;
}

}  // namespace
}  // namespace platform::display

// The GROUP_ICON directory of an icon (see encoders.h).
#include "tools/resource_compiler/byte_writer.h"
#include "tools/resource_compiler/encoders.h"

namespace resource_compiler {

std::vector<std::uint8_t> encodeIconDirectory(const IconGroup& group, std::uint16_t firstId) {
    ByteWriter out;
    out.word(0);
    out.word(1);
    out.word(static_cast<std::uint16_t>(group.images.size()));
    for (std::size_t i = 0; i < group.images.size(); ++i) {
        const IconImage& image = group.images[i];
        // Width and height go out as the file's bytes; in this format 0 stands for 256.
        out.byte(image.width);
        out.byte(image.height);
        out.byte(image.colorCount);
        out.byte(0);
        out.word(image.planes);
        out.word(image.bitCount);
        out.dword(static_cast<std::uint32_t>(image.data.size()));
        // Ids replace the file offsets of an .ico directory, so the ICON resources must be
        // numbered in this same order: with firstId 5, the third image is 7.
        out.word(static_cast<std::uint16_t>(firstId + i));
    }
    return out.take();
}

}  // namespace resource_compiler

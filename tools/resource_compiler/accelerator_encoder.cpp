// Accelerator tables in their compiled layout (see encoders.h).
#include "tools/resource_compiler/byte_writer.h"
#include "tools/resource_compiler/encoders.h"

namespace resource_compiler {

// Writes each accelerator as four words and adds the 0x80 flag to the last one's flags, so the
// table carries its own end; an empty list gives no bytes at all.
std::vector<std::uint8_t> encodeAccelerators(const std::vector<AcceleratorEntry>& entries) {
    constexpr std::uint16_t kLastEntry = 0x80;
    ByteWriter out;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const AcceleratorEntry& entry = entries[i];
        out.word(static_cast<std::uint16_t>(entry.flags | (i + 1 == entries.size() ? kLastEntry : 0)));
        out.word(entry.key);
        out.word(entry.command);
        out.word(0);
    }
    return out.take();
}

}  // namespace resource_compiler

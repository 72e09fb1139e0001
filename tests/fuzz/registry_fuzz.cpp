// The registry file parser on arbitrary text, then the lookups the program's
// registry calls make, on keys and names taken from the input as well.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <windows.h>

#include "platform/kernel/debug_output.h"
#include "platform/kernel/registry_file.h"

using namespace platform::kernel;

// Quiets the debug output once, then parses each input and makes six lookups: two keys, each with
// three names. The input's first line serves as key and as name, so the text can name its own
// entries; without a newline it is the whole text.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setDebugOutputSink([](std::string_view) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const RegistryFile registry = RegistryFile::parse(text, "fuzz.ini");
    const std::string firstLine(text.substr(0, text.find('\n')));
    for (const std::string& key : {foldKeyPath("HKEY_LOCAL_MACHINE\\Software\\Graphics SDK"), foldKeyPath(firstLine)}) {
        registry.hasKey(key);
        for (std::string_view name : {std::string_view(""), std::string_view("Value"), std::string_view(firstLine)}) {
            const RegistryValue* value = registry.findValue(key, name);
            if (value == nullptr) continue;
            if (value->type != REG_SZ && value->type != REG_DWORD) std::abort();
            // Readers of a found value rely on its shape: a REG_DWORD has exactly four bytes, and
            // a REG_SZ is never empty because it ends in a zero byte.
            if (value->type == REG_DWORD && value->data.size() != 4) std::abort();
            if (value->type == REG_SZ && (value->data.empty() || value->data.back() != 0)) std::abort();
        }
    }
    foldedRootName(firstLine);
    return 0;
}

// The named constants a script gets from the platform's headers
// (<windows.h> and its resource-script relatives): window, dialog and control
// styles, virtual keys, dialog command ids, font weights and character sets,
// with the platform's documented values.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace resource_compiler {

struct SystemSymbol {
    std::string_view name;
    std::uint32_t value;
};

// Whether `<name>` is one of the platform headers whose constants are built in.
bool isSystemHeader(std::string_view name);
const std::vector<SystemSymbol>& systemSymbols();

}  // namespace resource_compiler

// The resource tables of the program's module: typed entries, found by an
// integer id or a name (letter case ignored, "#101" is id 101). The resource
// compiler's output is registered here; LoadIconA, LoadCursorA, LoadMenuA
// and LoadAcceleratorsA read from it. Data keeps the platform's compiled
// layout for its type (an accelerator table is a run of 8-byte entries:
// WORD flags, WORD key, WORD command, WORD padding; 0x80 in the flags ends it).
#pragma once

#include <cstddef>
#include <vector>

#include <windows.h>

namespace platform::user {

// The platform's numeric resource types.
enum class ResourceType : WORD {
    Cursor = 1,
    Icon = 3,
    Menu = 4,
    Dialog = 5,
    String = 6,
    Accelerator = 9,
    GroupCursor = 12,
    GroupIcon = 14,
};

// Adds or replaces an entry.
void registerResource(ResourceType type, LPCSTR name, std::vector<std::byte> data);
// The entry's data, or null when the table has no such entry.
const std::vector<std::byte>* findResource(ResourceType type, LPCSTR name);
void clearResources();

}  // namespace platform::user

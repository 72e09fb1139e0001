// Inputs for interfaces that take a file name: the bytes written to a file in
// a folder of this process's own, removed when the process ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace covermap_fuzz {

// Writes the bytes to `name` in the process's scratch folder and returns the
// file's full path; aborts when the file cannot be written (a broken fuzz
// set-up, not a finding).
std::string writeScratchFile(std::string_view name, const std::uint8_t* data, std::size_t size);

}  // namespace covermap_fuzz

// Writes a presented image as an 8-bit RGB PNG file (the X byte is dropped).
// Used by the facade for the launcher's --capture and --capture-dir options.
#pragma once

#include <string>

#include "platform/display/display_backend.h"

namespace platform::display {

// False with a message naming the path and the reason; a partly written
// ordinary file is removed.
bool writePng(const std::string& path, const ImageView& image, std::string& error);

}  // namespace platform::display

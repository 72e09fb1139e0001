// Reads an icon file (.ico): its directory of images and each image's bytes,
// which become the ICON resources of a GROUP_ICON.
#pragma once

#include <stdexcept>
#include <string_view>

#include "tools/resource_compiler/resource_model.h"

namespace resource_compiler {

class IconFormatError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Throws IconFormatError saying what is wrong with the file.
IconGroup parseIconFile(std::string_view bytes);

}  // namespace resource_compiler

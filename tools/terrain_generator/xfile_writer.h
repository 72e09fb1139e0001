// The terrain mesh as a text X file: a header, one frame holding the mesh
// with its normals, texture coordinates and a single textured white material.
#pragma once

#include <string>
#include <string_view>

#include "tools/terrain_generator/height_field.h"

namespace terrain {

std::string writeXFile(const TerrainMesh& mesh, std::string_view textureName);

}  // namespace terrain

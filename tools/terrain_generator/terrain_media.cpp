// The whole generation in one call: shape, grid, mesh text and texture.
#include "tools/terrain_generator/terrain_media.h"

#include "tools/terrain_generator/height_field.h"
#include "tools/terrain_generator/png_image.h"
#include "tools/terrain_generator/terrain_texture.h"
#include "tools/terrain_generator/xfile_writer.h"

namespace terrain {

TerrainMedia makeTerrainMedia(std::string_view textureName) {
    const TerrainShape shape = TerrainShape::standard();
    TerrainMedia media;
    media.mapText = writeXFile(buildMesh(sampleHeightField(shape, kGridSize)), textureName);
    media.texturePng = encodePng(paintTerrain(shape, kTextureSize));
    return media;
}

}  // namespace terrain

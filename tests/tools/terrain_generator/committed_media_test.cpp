// The media committed under media/ are the tool's output: the mesh byte for
// byte, the texture pixel for pixel (its compressed bytes may differ between
// zlib versions, its pixels may not). Regenerate with the tool when they drift.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "mesh_text_reader.h"
#include "tools/terrain_generator/png_image.h"
#include "tools/terrain_generator/terrain_media.h"
#include "tools/terrain_generator/terrain_texture.h"

namespace terrain {
namespace {

std::string readFile(const std::string& path) {
    // Binary mode keeps line ends as they are on disk. Translating them would spoil the
    // byte-for-byte comparison.
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty string, which the tests below take to mean that
    // it is missing.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const TerrainMedia& generated() {
    // Built on first use and then shared, because the tests only read it. The argument is the
    // texture name, not a path to write to.
    static const TerrainMedia instance = makeTerrainMedia("terrain.png");
    return instance;
}

TEST(CommittedMedia, GenerationIsByteForByteRepeatable) {
    const TerrainMedia again = makeTerrainMedia("terrain.png");
    // Comparing inside EXPECT_TRUE keeps a failure from printing both whole files.
    EXPECT_TRUE(again.mapText == generated().mapText);
    EXPECT_TRUE(again.texturePng == generated().texturePng);
    EXPECT_FALSE(generated().texturePng.empty());
}

TEST(CommittedMedia, MapIsWhatTheToolWrites) {
    const std::string committed = readFile(std::string(TERRAIN_MEDIA_DIR) + "/map.x");
    ASSERT_FALSE(committed.empty()) << "media/map.x is missing";
    // Checked apart from the content so that a failure shows both lengths.
    EXPECT_EQ(committed.size(), generated().mapText.size());
    EXPECT_TRUE(committed == generated().mapText)
        << "media/map.x differs from the tool's output; run terrain_generator media/map.x media/terrain.png";
}

TEST(CommittedMedia, TextureIsWhatTheToolPaints) {
    const std::string committed = readFile(std::string(TERRAIN_MEDIA_DIR) + "/terrain.png");
    ASSERT_FALSE(committed.empty()) << "media/terrain.png is missing";
    // The span only points into `committed`, which must stay alive while it is decoded.
    const std::optional<RgbImage> committedImage =
        decodePng(std::span(reinterpret_cast<const std::uint8_t*>(committed.data()), committed.size()));
    const std::optional<RgbImage> generatedImage = decodePng(generated().texturePng);
    // Both must have decoded before the lines below dereference them.
    ASSERT_TRUE(committedImage.has_value());
    ASSERT_TRUE(generatedImage.has_value());
    EXPECT_EQ(committedImage->width, kTextureSize);
    EXPECT_EQ(committedImage->height, kTextureSize);
    EXPECT_TRUE(committedImage->pixels == generatedImage->pixels)
        << "media/terrain.png differs from the tool's output; run terrain_generator media/map.x media/terrain.png";
}

TEST(CommittedMedia, MapNamesTheCommittedTexture) {
    const terrain_test::ReadMesh mesh = terrain_test::readMeshText(readFile(std::string(TERRAIN_MEDIA_DIR) + "/map.x"));
    ASSERT_EQ(mesh.materials.size(), 1u);
    // The material's texture name is resolved against the media directory, so a renamed texture
    // fails here even if the mesh itself is unchanged.
    std::ifstream texture(std::string(TERRAIN_MEDIA_DIR) + "/" + mesh.materials[0].textureName, std::ios::binary);
    EXPECT_TRUE(texture.good()) << mesh.materials[0].textureName;
}

}  // namespace
}  // namespace terrain

// The program's cover maps as the real software device builds them: checked
// texel by texel against the scalar model, and rebuilt identically after a
// device reset and after a window resize that changes the back buffer.
#include <array>
#include <cstdint>
#include <set>
#include <vector>

#include "cover_map_model.h"
#include "model_comparison.h"
#include "running_scene.h"

namespace {

using cover_model::kDirections;
using cover_model::kMapSize;

TEST_F(RunningSceneTest, CoverMapsEqualTheScalarModelAtSampledTexels) {
    startProgram();
    if (HasFatalFailure()) return;
    const SurfacePixels source = sourceImage();
    ASSERT_EQ(source.width, static_cast<UINT>(kMapSize));
    ASSERT_EQ(source.height, static_cast<UINT>(kMapSize));
    const cover_model::HeightImage heights = heightsOf(source);
    const std::set<std::uint8_t> levels(heights.red.begin(), heights.red.end());
    ASSERT_GT(levels.size(), 32u) << "the terrain's heights must vary for the model to follow them";

    // The model keeps its own direction table; the program's must be the same floats.
    for (int k = 0; k < kDirections; ++k) {
        const std::array<float, 2> dir = cover_model::direction(k);
        EXPECT_EQ(g_DirectionTable[k][0], dir[0]) << "cos of direction " << k;
        EXPECT_EQ(g_DirectionTable[k][1], dir[1]) << "sin of direction " << k;
    }

    const std::vector<SurfacePixels> maps = coverMaps();
    ASSERT_EQ(maps.size(), 8u);
    for (const SurfacePixels& map : maps) ASSERT_EQ(map.words.size(), static_cast<std::size_t>(kMapSize * kMapSize));

    ModelComparison comparison;
    for (int k = 0; k < kDirections; ++k) comparison.add(heights, k, maps[static_cast<std::size_t>(k / 4)], k % 4);
    EXPECT_EQ(comparison.compared, kDirections * 64);
    EXPECT_EQ(comparison.mismatches, 0) << "of " << comparison.compared << " sampled texels:\n"
                                        << comparison.firstMismatches;
    // The sample must reach fully shadowed, partly shadowed and unshadowed texels.
    EXPECT_GT(comparison.dark, 0);
    EXPECT_GT(comparison.partial, 0);
    EXPECT_GT(comparison.lit, 0);
    EXPECT_TRUE(boxes.empty()) << reports();
}

// Builds the maps, rebuilds them the program's way and compares every texel.
class RebuiltCoverMapsTest : public RunningSceneTest {
protected:
    void SetUp() override {
        RunningSceneTest::SetUp();
        if (HasFatalFailure()) return;
        startProgram();
        if (HasFatalFailure()) return;
        firstSource = sourceImage();
        firstMaps = coverMaps();
        ASSERT_EQ(firstMaps.size(), 8u);
    }

    void expectSameMaps() {
        ASSERT_TRUE(app->bResourcesRestored) << reports();
        for (IDirect3DTexture9* texture : app->pCoverTex) {
            ASSERT_NE(texture, nullptr);
            D3DSURFACE_DESC desc{};
            ASSERT_EQ(texture->GetLevelDesc(0, &desc), D3D_OK);
            EXPECT_EQ(desc.Width, static_cast<UINT>(kMapSize));
            EXPECT_EQ(desc.Height, static_cast<UINT>(kMapSize));
            EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
            EXPECT_EQ(desc.Usage, static_cast<DWORD>(D3DUSAGE_RENDERTARGET));
            EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT);
        }
        EXPECT_TRUE(sourceImage() == firstSource) << "the source image changed";
        const std::vector<SurfacePixels> maps = coverMaps();
        ASSERT_EQ(maps.size(), firstMaps.size());
        for (std::size_t m = 0; m < maps.size(); ++m) {
            const SurfacePixels& before = firstMaps[m];
            const SurfacePixels& after = maps[m];
            ASSERT_EQ(after.width, before.width) << "cover map " << m;
            ASSERT_EQ(after.height, before.height) << "cover map " << m;
            ASSERT_EQ(after.words.size(), before.words.size()) << "cover map " << m;
            std::size_t differing = 0;
            for (std::size_t i = 0; i < after.words.size(); ++i) differing += after.words[i] != before.words[i];
            EXPECT_EQ(differing, 0u) << "texels of cover map " << m << " changed";
        }
        EXPECT_TRUE(boxes.empty()) << reports();
    }

    SurfacePixels firstSource;
    std::vector<SurfacePixels> firstMaps;
};

TEST_F(RebuiltCoverMapsTest, ADeviceResetRebuildsTheSameMaps) {
    // The shell's reset: the scene's invalidate hook, the device's Reset, the restore hook.
    ASSERT_EQ(app->ResetDevice(), S_OK) << reports();
    expectSameMaps();
}

TEST_F(RebuiltCoverMapsTest, AWindowResizeChangesTheBackBufferButNotTheMaps) {
    const UINT width = 700, height = 300;
    ASSERT_NE(app->backBufferDesc.Width, width);
    RECT outer{0, 0, (LONG)width, (LONG)height};
    AdjustWindowRect(&outer, (DWORD)GetWindowLongA(app->hMainWnd, GWL_STYLE), TRUE);
    // A border drag: the shell applies the new size when the drag ends.
    SendMessageA(app->hMainWnd, WM_ENTERSIZEMOVE, 0, 0);
    SetWindowPos(app->hMainWnd, NULL, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                 SWP_NOMOVE | SWP_NOZORDER);
    SendMessageA(app->hMainWnd, WM_EXITSIZEMOVE, 0, 0);
    EXPECT_EQ(app->backBufferDesc.Width, width);
    EXPECT_EQ(app->backBufferDesc.Height, height);
    expectSameMaps();
}

}  // namespace

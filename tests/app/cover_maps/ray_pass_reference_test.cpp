// The HAL device against the reference device on the program's effect. The
// whole generation on the reference device would take minutes, so the source
// pass and the ray passes of single directions are drawn on both devices as
// the scene draws them, over the same source image on both, with every
// eighth step and the last: offsets from one texel to past the image's edge
// and ray heights from the lowest to above the highest terrain. The targets
// must agree byte for byte, and with the model for those steps.
#include <cstdint>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "cover_map_model.h"
#include "model_comparison.h"
#include "running_scene.h"
#include "support/mesh_object.h"

namespace {

using cover_model::kMapSize;
using cover_model::kSteps;

// A device with the program's effect, drawing into fresh 512 x 512 targets.
class EffectOnDevice {
public:
    explicit EffectOnDevice(IDirect3DDevice9* device) : device_(device) {
        ID3DXBuffer* errors = nullptr;
        const HRESULT hr =
            D3DXCreateEffectFromFileA(device, "hlsl.fx", NULL, NULL, D3DXSHADER_DEBUG, NULL, &effect_, &errors);
        const std::string text = errors != nullptr ? static_cast<const char*>(errors->GetBufferPointer()) : "";
        if (errors != nullptr) errors->Release();
        EXPECT_EQ(hr, D3D_OK) << text;
    }
    ~EffectOnDevice() {
        if (effect_ != nullptr) effect_->Release();
    }
    EffectOnDevice(const EffectOnDevice&) = delete;
    EffectOnDevice& operator=(const EffectOnDevice&) = delete;

    // Pass 0 over every subset of the program's mesh, into a target cleared to transparent black.
    SurfacePixels drawSourceImage() {
        CMeshObject mesh;
        EXPECT_EQ(mesh.Create(device_, "map.x"), S_OK);
        EXPECT_EQ(mesh.RestoreDeviceResources(device_), S_OK);
        SurfacePixels image;
        if (mesh.pDeviceMesh != nullptr)
            image = drawInto(0x00000000, [&] {
                EXPECT_EQ(effect_->Pass(0), D3D_OK);
                for (DWORD i = 0; i < mesh.dwMaterialCount; ++i) {
                    effect_->SetTexture("SrcTex", mesh.ppTextureArray != nullptr ? mesh.ppTextureArray[i] : nullptr);
                    EXPECT_EQ(mesh.pDeviceMesh->DrawSubset(i), D3D_OK);
                }
            });
        mesh.InvalidateDeviceResources();
        mesh.Destroy();
        return image;
    }

    // Pass 1 for direction k over `source` at the given steps, into a target
    // cleared to white: the scene's quad, parameters, blend and channel mask.
    SurfacePixels replayRayPasses(const SurfacePixels& source, int k, const std::vector<int>& steps) {
        IDirect3DTexture9* sourceTexture = upload(source);
        if (sourceTexture == nullptr) return {};
        SurfacePixels image = drawInto(0xFFFFFFFF, [&] {
            static const float quad[4][5] = {
                {-1.0f, -1.0f, 0.1f, 0.0f, 1.0f},
                {1.0f, -1.0f, 0.1f, 1.0f, 1.0f},
                {1.0f, 1.0f, 0.1f, 1.0f, 0.0f},
                {-1.0f, 1.0f, 0.1f, 0.0f, 0.0f},
            };
            device_->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
            effect_->SetTexture("SrcTex", sourceTexture);
            device_->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
            device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO);
            device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_SRCCOLOR);
            EXPECT_EQ(effect_->Pass(1), D3D_OK);
            device_->SetRenderState(D3DRS_COLORWRITEENABLE, (DWORD)1 << (k % 4));
            for (const int j : steps) {
                const float rayHeight = (float)(j + j) / 512.0f + 0.0001f;
                const D3DXVECTOR4 offset((float)j * g_DirectionTable[k][0] / 512.0f,
                                         (float)j * g_DirectionTable[k][1] / 512.0f, 0.0f, 0.0f);
                effect_->SetFloat("fRayHeight", rayHeight);
                effect_->SetVector("vOffset", &offset);
                device_->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(quad[0]));
            }
            device_->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
            device_->SetRenderState(D3DRS_COLORWRITEENABLE, 0x0F);
            effect_->SetTexture("SrcTex", nullptr);
        });
        sourceTexture->Release();
        return image;
    }

private:
    // A managed texture holding the image's words.
    IDirect3DTexture9* upload(const SurfacePixels& image) {
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(device_->CreateTexture(image.width, image.height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture,
                                         nullptr),
                  D3D_OK);
        if (texture == nullptr) return nullptr;
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
        if (locked.pBits != nullptr) {
            for (UINT y = 0; y < image.height; ++y)
                std::memcpy(static_cast<std::byte*>(locked.pBits) + static_cast<std::size_t>(y) * locked.Pitch,
                            image.words.data() + static_cast<std::size_t>(y) * image.width,
                            static_cast<std::size_t>(image.width) * 4);
            texture->UnlockRect(0);
        }
        return texture;
    }

    // Runs `draw` inside the effect's technique with a new render target set
    // up as the scene sets up its targets (no depth buffer, depth test and
    // culling off); the device's target, depth buffer and viewport are put back.
    SurfacePixels drawInto(D3DCOLOR clearColor, const std::function<void()>& draw) {
        SurfacePixels image;
        IDirect3DTexture9* texture = nullptr;
        IDirect3DSurface9* target = nullptr;
        EXPECT_EQ(device_->CreateTexture(kMapSize, kMapSize, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                         &texture, nullptr),
                  D3D_OK);
        if (texture != nullptr) {
            EXPECT_EQ(texture->GetSurfaceLevel(0, &target), D3D_OK);
        }
        if (effect_ != nullptr && target != nullptr && device_->BeginScene() == D3D_OK) {
            IDirect3DSurface9* oldTarget = nullptr;
            IDirect3DSurface9* oldDepth = nullptr;
            D3DVIEWPORT9 oldViewport{};
            device_->GetRenderTarget(0, &oldTarget);
            device_->GetDepthStencilSurface(&oldDepth);
            device_->GetViewport(&oldViewport);
            device_->SetRenderTarget(0, target);
            device_->SetDepthStencilSurface(NULL);
            const D3DVIEWPORT9 viewport{0, 0, kMapSize, kMapSize, 0.0f, 1.0f};
            device_->SetViewport(&viewport);
            EXPECT_EQ(device_->Clear(0, NULL, D3DCLEAR_TARGET, clearColor, 1.0f, 0), D3D_OK);
            device_->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
            device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
            EXPECT_EQ(effect_->SetTechnique("TShader"), D3D_OK);
            EXPECT_EQ(effect_->Begin(NULL, 0), D3D_OK);
            draw();
            EXPECT_EQ(effect_->End(), D3D_OK);
            device_->SetRenderTarget(0, oldTarget);
            device_->SetDepthStencilSurface(oldDepth);
            device_->SetViewport(&oldViewport);
            if (oldTarget != nullptr) oldTarget->Release();
            if (oldDepth != nullptr) oldDepth->Release();
            EXPECT_EQ(device_->EndScene(), D3D_OK);
            image = readRenderTarget(device_, target);
        } else {
            ADD_FAILURE() << "nothing could be drawn";
        }
        if (target != nullptr) target->Release();
        if (texture != nullptr) texture->Release();
        return image;
    }

    IDirect3DDevice9* device_;
    ID3DXEffect* effect_ = nullptr;
};

// Texels whose channel c differs between two images of one size, the first few named.
int differingTexels(const SurfacePixels& a, const SurfacePixels& b, int c, std::string& first) {
    std::ostringstream text;
    int count = 0;
    for (UINT y = 0; y < a.height; ++y)
        for (UINT x = 0; x < a.width; ++x) {
            const int va = channelOf(a.at(x, y), c), vb = channelOf(b.at(x, y), c);
            if (va != vb && ++count <= 8) text << " (" << x << "," << y << "): " << va << " vs " << vb;
        }
    first = text.str();
    return count;
}

// The parameter is the direction replayed.
class ReferenceDeviceTest : public MediaDisplayTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        MediaDisplayTest::SetUp();
        if (HasFatalFailure()) return;
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.lpszClassName = "EngineComparisonWindow";
        ASSERT_NE(RegisterClassA(&windowClass), 0);
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
        hal = createDevice(D3DDEVTYPE_HAL);
        ref = createDevice(D3DDEVTYPE_REF);
        ASSERT_NE(hal, nullptr);
        ASSERT_NE(ref, nullptr);
    }

    void TearDown() override {
        for (IDirect3DDevice9* device : {hal, ref})
            if (device != nullptr) {
                EXPECT_EQ(device->Release(), 0u) << "a reference was left on a device";
            }
        if (d3d != nullptr) d3d->Release();
        MediaDisplayTest::TearDown();
    }

    // A windowed device with a depth buffer, as the shell asks for, on a window of its own.
    IDirect3DDevice9* createDevice(D3DDEVTYPE type) {
        HWND window = CreateWindowExA(0, "EngineComparisonWindow", "engine", WS_POPUP | WS_VISIBLE, 0, 0, 64, 64, NULL,
                                      NULL, NULL, NULL);
        EXPECT_NE(window, nullptr);
        D3DPRESENT_PARAMETERS params{};
        params.BackBufferWidth = 64;
        params.BackBufferHeight = 64;
        params.BackBufferFormat = D3DFMT_X8R8G8B8;
        params.BackBufferCount = 1;
        params.SwapEffect = D3DSWAPEFFECT_DISCARD;
        params.Windowed = TRUE;
        params.EnableAutoDepthStencil = TRUE;
        params.AutoDepthStencilFormat = D3DFMT_D24S8;
        params.hDeviceWindow = window;
        IDirect3DDevice9* device = nullptr;
        EXPECT_EQ(d3d->CreateDevice(0, type, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &device), D3D_OK)
            << reports();
        return device;
    }

    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* hal = nullptr;
    IDirect3DDevice9* ref = nullptr;
};

// Every eighth step from the first, and the last.
std::vector<int> sampledSteps() {
    std::vector<int> steps;
    for (int j = 1; j < kSteps; j += 8) steps.push_back(j);
    steps.push_back(kSteps);
    return steps;
}

TEST_P(ReferenceDeviceTest, SourceAndRayPassesAgreeByteForByteOnHalAndRef) {
    const int k = GetParam();
    const std::vector<int> steps = sampledSteps();
    EffectOnDevice onHal(hal), onRef(ref);
    const SurfacePixels halSource = onHal.drawSourceImage();
    const SurfacePixels refSource = onRef.drawSourceImage();
    ASSERT_EQ(halSource.words.size(), static_cast<std::size_t>(kMapSize * kMapSize));
    ASSERT_EQ(refSource.words.size(), halSource.words.size());
    for (int c = 0; c < 4; ++c) {
        std::string first;
        EXPECT_EQ(differingTexels(halSource, refSource, c, first), 0) << "source channel " << c << ":" << first;
    }

    // Both replays read the HAL's source image, so only the ray passes can differ.
    const SurfacePixels halRays = onHal.replayRayPasses(halSource, k, steps);
    const SurfacePixels refRays = onRef.replayRayPasses(halSource, k, steps);
    ASSERT_EQ(halRays.words.size(), static_cast<std::size_t>(kMapSize * kMapSize));
    ASSERT_EQ(refRays.words.size(), halRays.words.size());
    for (int c = 0; c < 4; ++c) {
        std::string first;
        EXPECT_EQ(differingTexels(halRays, refRays, c, first), 0) << "ray channel " << c << ":" << first;
    }

    // The replay is the scene's drawing: where the model is asked, it agrees.
    const cover_model::HeightImage heights = heightsOf(halSource);
    ModelComparison comparison;
    comparison.steps = steps;
    comparison.add(heights, k, refRays, k % 4);
    EXPECT_EQ(comparison.mismatches, 0) << comparison.firstMismatches;
    EXPECT_GT(comparison.dark + comparison.partial, 0) << "the replayed direction must shade some texels";
    // The other three channels are never written here and keep the clear's white.
    int touched = 0;
    for (std::uint32_t word : refRays.words)
        for (int c = 0; c < 4; ++c) touched += c != k % 4 && channelOf(word, c) != 255;
    EXPECT_EQ(touched, 0);
    EXPECT_TRUE(boxes.empty()) << reports();
}

// Two directions, each a test of its own (the reference device is slow): one in
// the first quadrant, one in the third, whose offsets run off the low edges of
// the image; written to the green and the blue channel.
INSTANTIATE_TEST_SUITE_P(Directions, ReferenceDeviceTest, ::testing::Values(5, 22),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "direction" + std::to_string(info.param);
                         });

}  // namespace

// D3DX's empty cube and volume textures on the platform's device: the sizes,
// levels (the default meaning the full chain), pool and format asked for,
// and the device's refusals passed on.
#include <d3dx9.h>

#include "tests/platform/d3d9/device_fixture.h"

namespace {

using d3d9_device_test::Ref;

// Creates cube and volume textures through D3DX on a device from the shared fixture, then reads
// level counts and level descriptions back from the texture itself. The successful calls come
// first, and the refused ones follow on the same device. A refusal has to return
// D3DERR_INVALIDCALL.
class TextureCreateTest : public d3d9_device_test::DeviceTest {};

TEST_F(TextureCreateTest, CubeAndVolumeTexturesAreMadeAsAskedOrRefusedAsTheDeviceDoes) {
    Ref<IDirect3DDevice9> device(createDevice());
    ASSERT_NE(device.get(), nullptr);
    Ref<IDirect3DCubeTexture9> cube;
    // With D3DX_DEFAULT the edge halves down to one texel: 16, 8, 4, 2, 1, which makes the five
    // levels expected below.
    ASSERT_EQ(D3DXCreateCubeTexture(device.get(), 16, D3DX_DEFAULT, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, cube.out()),
              D3D_OK);
    EXPECT_EQ(cube->GetLevelCount(), 5u);
    D3DSURFACE_DESC desc{};
    ASSERT_EQ(cube->GetLevelDesc(1, &desc), D3D_OK);
    EXPECT_EQ(desc.Width, 8u);
    EXPECT_EQ(desc.Format, D3DFMT_X8R8G8B8);
    EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);

    Ref<IDirect3DVolumeTexture9> volume;
    // A full chain for a longest side of 8 would have four levels, so getting 2 shows that an
    // explicit count is kept. Level 1 halves each side of 4 x 8 x 2 to 2 x 4 x 1.
    ASSERT_EQ(D3DXCreateVolumeTexture(device.get(), 4, 8, 2, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, volume.out()),
              D3D_OK);
    EXPECT_EQ(volume->GetLevelCount(), 2u);
    D3DVOLUME_DESC volumeDesc{};
    ASSERT_EQ(volume->GetLevelDesc(1, &volumeDesc), D3D_OK);
    EXPECT_EQ(volumeDesc.Width, 2u);
    EXPECT_EQ(volumeDesc.Height, 4u);
    EXPECT_EQ(volumeDesc.Depth, 1u);

    Ref<IDirect3DCubeTexture9> none;
    EXPECT_EQ(D3DXCreateCubeTexture(device.get(), 0, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, none.out()),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(none.get(), nullptr);
    EXPECT_EQ(D3DXCreateCubeTexture(nullptr, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, none.out()),
              D3DERR_INVALIDCALL);
    Ref<IDirect3DVolumeTexture9> noVolume;
    // Direct3D 9 allows render targets only in the default pool, so this usage and the managed
    // pool exclude each other.
    EXPECT_EQ(D3DXCreateVolumeTexture(device.get(), 4, 4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                      noVolume.out()),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXCreateVolumeTexture(device.get(), 4, 4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, nullptr),
              D3DERR_INVALIDCALL);
}

}  // namespace

// The program's mesh path on the platform's own device over the virtual
// display: map.x loaded into system memory, optimised, cloned into the
// default pool, its texture loaded, and the terrain drawn over the target.
#include <gtest/gtest.h>

#include <d3dx9.h>

#include "tests/platform/d3d9/device_fixture.h"

namespace {

using d3d9_device_test::DeviceTest;
using d3d9_device_test::pixelAt;
using d3d9_device_test::Ref;

class MeshOnDeviceTest : public DeviceTest {};

TEST_F(MeshOnDeviceTest, TheTerrainLoadsClonesAndDraws) {
    D3DPRESENT_PARAMETERS p = windowed();
    p.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    Ref<IDirect3DDevice9> device(createDevice(p));
    ASSERT_NE(device.get(), nullptr);

    Ref<ID3DXMesh> source;
    Ref<ID3DXBuffer> adjacency, materials;
    DWORD materialCount = 0;
    ASSERT_EQ(D3DXLoadMeshFromXA(COVERMAP_MEDIA_DIR "/map.x", D3DXMESH_SYSTEMMEM, device.get(), adjacency.out(),
                                 materials.out(), nullptr, &materialCount, source.out()),
              S_OK)
        << joinedLines();
    ASSERT_EQ(materialCount, 1u);
    ASSERT_EQ(
        source->OptimizeInplace(D3DXMESHOPT_COMPACT | D3DXMESHOPT_ATTRSORT | D3DXMESHOPT_VERTEXCACHE,
                                static_cast<const DWORD*>(adjacency->GetBufferPointer()), nullptr, nullptr, nullptr),
        S_OK)
        << joinedLines();
    Ref<ID3DXMesh> deviceMesh;
    ASSERT_EQ(source->CloneMeshFVF(0, source->GetFVF(), device.get(), deviceMesh.out()), S_OK) << joinedLines();
    Ref<IDirect3DVertexBuffer9> vb;
    ASSERT_EQ(deviceMesh->GetVertexBuffer(vb.out()), S_OK);
    D3DVERTEXBUFFER_DESC desc{};
    ASSERT_EQ(vb->GetDesc(&desc), S_OK);
    EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT);
    EXPECT_EQ(desc.Size, 129u * 129u * 32u);

    Ref<IDirect3DTexture9> texture;
    ASSERT_EQ(D3DXCreateTextureFromFileA(device.get(), COVERMAP_MEDIA_DIR "/terrain.png", texture.out()), S_OK)
        << joinedLines();
    EXPECT_EQ(texture->GetLevelCount(), 10u);

    // The terrain's x-z plane turned to face the viewer and scaled to fill
    // the target, untextured white over black.
    D3DMATRIX world{};
    world._11 = 0.25f;
    world._23 = 0.1f;
    world._32 = 0.25f;
    world._43 = 0.5f;
    world._44 = 1.0f;
    D3DMATRIX identity{};
    identity._11 = identity._22 = identity._33 = identity._44 = 1.0f;
    ASSERT_EQ(device->BeginScene(), S_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0), S_OK);
    device->SetTransform(D3DTS_WORLD, &world);
    device->SetTransform(D3DTS_VIEW, &identity);
    device->SetTransform(D3DTS_PROJECTION, &identity);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    EXPECT_EQ(deviceMesh->DrawSubset(0), S_OK) << joinedLines();
    ASSERT_EQ(device->EndScene(), S_OK);

    Ref<IDirect3DSurface9> backBuffer;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, backBuffer.out()), S_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(backBuffer->LockRect(&locked, nullptr, D3DLOCK_READONLY), S_OK) << joinedLines();
    int lit = 0;
    for (int y = 0; y < d3d9_device_test::kClientHeight; ++y)
        for (int x = 0; x < d3d9_device_test::kClientWidth; ++x) lit += (pixelAt(locked, x, y) & 0xFFFFFF) == 0xFFFFFF;
    backBuffer->UnlockRect();
    // Every pixel is inside the terrain; allow for the border rows the fill rule may leave.
    EXPECT_GE(lit, (d3d9_device_test::kClientWidth - 1) * (d3d9_device_test::kClientHeight - 1));

    deviceMesh.reset();
    texture.reset();
    vb.reset();
    backBuffer.reset();
}

}  // namespace

// The device's life and its objects' counts: creation with completed
// presentation parameters, references the objects hold on the device,
// surfaces of texture levels, and Reset with the pool rules.
#include <cstring>

#include "device_fixture.h"

namespace d3d9_device_test {
namespace {

// Follows a device from CreateDevice to its last Release: which presentation parameters are
// completed or refused, who holds a reference on whom, and what Reset demands, keeps and throws
// away. Raw pointers are used where a test checks the number a Release returns, while Ref lets go
// of what it holds at the end of the scope. Where a refused call leaves a debug line, a check
// takes it before the next one is counted. A Reset that fails leaves the device waiting until a
// later one succeeds.
TEST_F(DeviceTest, CreateDeviceCompletesWindowedParametersFromTheWindow) {
    D3DPRESENT_PARAMETERS p = windowed(0, 0, D3DFMT_UNKNOWN);
    p.BackBufferCount = 0;
    Ref<IDirect3DDevice9> device;
    // Calls CreateDevice directly, because createDevice() takes the parameters by value and the
    // values filled in would be lost with its copy.
    ASSERT_EQ(d3d()->CreateDevice(0, D3DDEVTYPE_HAL, window(), D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, device.out()),
              D3D_OK);
    EXPECT_EQ(p.BackBufferWidth, static_cast<UINT>(kClientWidth));
    EXPECT_EQ(p.BackBufferHeight, static_cast<UINT>(kClientHeight));
    EXPECT_EQ(p.BackBufferFormat, D3DFMT_X8R8G8B8);  // the desktop's
    EXPECT_EQ(p.BackBufferCount, 1u);

    Ref<IDirect3DSurface9> back;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.out()), D3D_OK);
    D3DSURFACE_DESC desc{};
    ASSERT_EQ(back->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Width, static_cast<UINT>(kClientWidth));
    EXPECT_EQ(desc.Height, static_cast<UINT>(kClientHeight));
    EXPECT_EQ(desc.Format, D3DFMT_X8R8G8B8);
    EXPECT_EQ(desc.Usage, static_cast<DWORD>(D3DUSAGE_RENDERTARGET));
    EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT);

    Ref<IDirect3DSurface9> depth;
    ASSERT_EQ(device->GetDepthStencilSurface(depth.out()), D3D_OK);
    ASSERT_EQ(depth->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Format, D3DFMT_D24S8);
    EXPECT_EQ(desc.Usage, static_cast<DWORD>(D3DUSAGE_DEPTHSTENCIL));
    expectNoLines();
}

TEST_F(DeviceTest, CreateDeviceRejectsWhatTheDeviceCannotDo) {
    struct Case {
        const char* what;
        void (*change)(D3DPRESENT_PARAMETERS&);
    };
    // Each entry alters the valid set from windowed() in one respect, so the refusal has one
    // cause. The fixture's desktop is 32 bits deep, which is what makes the 16-bit back buffer
    // wrong.
    const Case cases[] = {
        {"two back buffers", [](D3DPRESENT_PARAMETERS& p) { p.BackBufferCount = 2; }},
        {"multisampling", [](D3DPRESENT_PARAMETERS& p) { p.MultiSampleType = D3DMULTISAMPLE_4_SAMPLES; }},
        {"a 16-bit back buffer on a 32-bit desktop",
         [](D3DPRESENT_PARAMETERS& p) { p.BackBufferFormat = D3DFMT_R5G6B5; }},
        {"a depth format that is a colour",
         [](D3DPRESENT_PARAMETERS& p) { p.AutoDepthStencilFormat = D3DFMT_A8R8G8B8; }},
        {"a refresh rate while windowed", [](D3DPRESENT_PARAMETERS& p) { p.FullScreen_RefreshRateInHz = 60; }},
        {"interval two", [](D3DPRESENT_PARAMETERS& p) { p.PresentationInterval = D3DPRESENT_INTERVAL_TWO; }},
        {"a swap effect that does not exist", [](D3DPRESENT_PARAMETERS& p) { p.SwapEffect = D3DSWAPEFFECT(9); }},
        {"a fullscreen size no mode has",
         [](D3DPRESENT_PARAMETERS& p) {
             p.Windowed = FALSE;
             // The virtual display lists 640 x 480, 800 x 600 and 1024 x 768; 700 x 500 is not
             // among them.
             p.BackBufferWidth = 700;
             p.BackBufferHeight = 500;
         }},
        {"a fullscreen refresh rate no mode has",
         [](D3DPRESENT_PARAMETERS& p) {
             p.Windowed = FALSE;
             p.BackBufferWidth = 640;
             p.BackBufferHeight = 480;
             // 640 x 480 at 32 bits is in the list, but at 60 Hz only, so the rate alone is at
             // fault.
             p.FullScreen_RefreshRateInHz = 75;
         }},
    };
    for (const Case& c : cases) {
        D3DPRESENT_PARAMETERS p = windowed();
        c.change(p);
        // Not a device, just a pointer that is not null and is never followed: CreateDevice has to
        // overwrite it with nullptr even when it fails.
        IDirect3DDevice9* device = reinterpret_cast<IDirect3DDevice9*>(&p);
        EXPECT_EQ(d3d()->CreateDevice(0, D3DDEVTYPE_HAL, window(), D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device),
                  D3DERR_INVALIDCALL)
            << c.what;
        EXPECT_EQ(device, nullptr) << c.what;
        expectOneLineFrom("IDirect3D9::CreateDevice");
    }
}

TEST_F(DeviceTest, CreateDeviceNeedsAWindowAndOneKindOfVertexProcessing) {
    D3DPRESENT_PARAMETERS p = windowed();
    IDirect3DDevice9* device = nullptr;
    // Neither the focus window nor p.hDeviceWindow is given here, so the device has no window at
    // all to use.
    EXPECT_EQ(d3d()->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device),
              D3DERR_INVALIDCALL);
    expectOneLineFrom("IDirect3D9::CreateDevice");
    // The behaviour flags must name one kind of vertex processing: none at all and two at once are
    // both refused.
    const DWORD behaviours[] = {0, D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_SOFTWARE_VERTEXPROCESSING};
    for (DWORD behaviour : behaviours) {
        EXPECT_EQ(d3d()->CreateDevice(0, D3DDEVTYPE_HAL, window(), behaviour, &p, &device), D3DERR_INVALIDCALL);
        expectOneLineFrom("IDirect3D9::CreateDevice");
    }
    EXPECT_EQ(device, nullptr);
}

TEST_F(DeviceTest, ObjectsHoldTheDeviceAndItsReleaseSaysHowManyReferencesAreLeft) {
    // Held by a raw pointer, since the test gives up this reference itself further down and the
    // device then lives on through its objects.
    IDirect3DDevice9* device = createDevice();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(countOf(device), 1u);
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    IDirect3DVertexBuffer9* buffer = nullptr;
    ASSERT_EQ(
        device->CreateVertexBuffer(64, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, 0, D3DPOOL_DEFAULT, &buffer, nullptr),
        D3D_OK);
    EXPECT_EQ(countOf(device), 3u);
    EXPECT_EQ(texture->AddRef(), 2u);
    EXPECT_EQ(texture->Release(), 1u);
    EXPECT_EQ(countOf(device), 3u);  // a second reference to one object is not a second hold on the device

    IDirect3DDevice9* owner = nullptr;
    ASSERT_EQ(texture->GetDevice(&owner), D3D_OK);
    EXPECT_EQ(owner, device);
    // GetDevice added a reference. Without this Release the device would report 3 instead of 2
    // below.
    owner->Release();

    // Released while objects remain: the device says so and stays alive for them.
    EXPECT_EQ(device->Release(), 2u);
    // From here on the device is held by its objects alone, so the device pointer must not be used
    // once both have been released.
    EXPECT_EQ(buffer->Release(), 0u);
    EXPECT_EQ(texture->Release(), 0u);  // the last object ends the device
}

TEST_F(DeviceTest, ABoundTextureReleasedByTheProgramNoLongerHoldsTheDevice) {
    IDirect3DDevice9* device = createDevice();
    ASSERT_NE(device, nullptr);
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    ASSERT_EQ(device->SetTexture(0, texture), D3D_OK);
    // The binding in stage 0 is not part of the count the program sees: the count falls to 0, yet
    // the device keeps the texture.
    EXPECT_EQ(texture->Release(), 0u);
    IDirect3DBaseTexture9* bound = nullptr;
    ASSERT_EQ(device->GetTexture(0, &bound), D3D_OK);
    EXPECT_EQ(bound, static_cast<IDirect3DBaseTexture9*>(texture));  // still alive for the device
    // GetTexture took the count from 0 back to 1, and this Release returns it to 0 with the
    // texture still bound.
    EXPECT_EQ(bound->Release(), 0u);
    // Zero shows that a bound texture holds no reference on the device; otherwise the two would
    // keep each other alive.
    EXPECT_EQ(device->Release(), 0u);
}

TEST_F(DeviceTest, TextureLevelsAreOneSurfaceEachThatKeepsTheTextureAlive) {
    Ref<IDirect3DDevice9> device(createDevice());
    ASSERT_NE(device.get(), nullptr);
    IDirect3DTexture9* texture = nullptr;
    // Asking for 0 levels means the full chain. Each side is halved down to 1 and then stays
    // there, so 8 x 4 needs four levels.
    ASSERT_EQ(device->CreateTexture(8, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    EXPECT_EQ(texture->GetLevelCount(), 4u);  // 8x4, 4x2, 2x1, 1x1

    const UINT expected[][2] = {{8, 4}, {4, 2}, {2, 1}, {1, 1}};
    for (UINT level = 0; level < 4; ++level) {
        D3DSURFACE_DESC desc{};
        ASSERT_EQ(texture->GetLevelDesc(level, &desc), D3D_OK);
        EXPECT_EQ(desc.Width, expected[level][0]) << level;
        EXPECT_EQ(desc.Height, expected[level][1]) << level;
        EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
    }
    IDirect3DSurface9* first = nullptr;
    IDirect3DSurface9* again = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(1, &first), D3D_OK);
    ASSERT_EQ(texture->GetSurfaceLevel(1, &again), D3D_OK);
    // The same pointer twice: a level has one surface that is handed out again, with one more
    // reference each time.
    EXPECT_EQ(first, again);
    again->Release();
    EXPECT_EQ(texture->Release(), 1u);  // the surface still holds it
    D3DSURFACE_DESC desc{};
    ASSERT_EQ(first->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Width, 4u);
    // The surface was what kept the texture alive, so this ends both and first must not be used
    // again.
    EXPECT_EQ(first->Release(), 0u);

    IDirect3DSurface9* none = reinterpret_cast<IDirect3DSurface9*>(&desc);
    Ref<IDirect3DTexture9> other;
    // Four levels again, numbered 0 to 3, which makes 4 the first index out of range.
    ASSERT_EQ(device->CreateTexture(8, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, other.out(), nullptr), D3D_OK);
    EXPECT_EQ(other->GetSurfaceLevel(4, &none), D3DERR_INVALIDCALL);
    EXPECT_EQ(none, nullptr);
    expectOneLineFrom("IDirect3DTexture9::GetSurfaceLevel");
}

TEST_F(DeviceTest, ResetFailsWhileDefaultPoolObjectsOrStateBlocksExist) {
    Ref<IDirect3DDevice9> device(createDevice());
    ASSERT_NE(device.get(), nullptr);
    Ref<IDirect3DTexture9> target;
    ASSERT_EQ(device->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, target.out(),
                                    nullptr),
              D3D_OK);
    // The same parameters serve for each Reset below, so the failures come from objects still
    // alive and not from the values asked for.
    D3DPRESENT_PARAMETERS p = windowed();
    EXPECT_EQ(device->Reset(&p), D3DERR_INVALIDCALL);
    expectOneLineFrom("IDirect3DDevice9::Reset");
    // A refused Reset is not without effect: a device that worked until then now waits for a
    // successful one.
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    // Each obstacle is removed before the next is made, so one object at a time stands in the way.
    target.reset();

    Ref<IDirect3DStateBlock9> block;
    // Creating objects still works while the device waits for a good Reset.
    ASSERT_EQ(device->CreateStateBlock(D3DSBT_ALL, block.out()), D3D_OK);
    EXPECT_EQ(device->Reset(&p), D3DERR_INVALIDCALL);
    expectOneLineFrom("IDirect3DDevice9::Reset");
    block.reset();

    Ref<IDirect3DSurface9> back;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.out()), D3D_OK);
    EXPECT_EQ(device->Reset(&p), D3DERR_INVALIDCALL);  // the program still holds the old back buffer
    expectOneLineFrom("IDirect3DDevice9::Reset");
    back.reset();

    // Managed and system-memory objects do not stand in the way.
    Ref<IDirect3DTexture9> managed;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, managed.out(), nullptr), D3D_OK);
    Ref<IDirect3DSurface9> system;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, system.out(), nullptr),
              D3D_OK);
    // Both objects above are still alive here, and the device leaves its waiting state.
    EXPECT_EQ(device->Reset(&p), D3D_OK);
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
    expectNoLines();
}

TEST_F(DeviceTest, AResetWithWrongParametersLeavesTheDeviceWaitingForAGoodOne) {
    Ref<IDirect3DDevice9> device(createDevice());
    ASSERT_NE(device.get(), nullptr);
    D3DPRESENT_PARAMETERS bad = windowed();
    bad.AutoDepthStencilFormat = D3DFMT_L8;
    EXPECT_EQ(device->Reset(&bad), D3DERR_INVALIDCALL);
    expectOneLineFrom("IDirect3DDevice9::Reset");
    EXPECT_EQ(device->Reset(nullptr), D3DERR_INVALIDCALL);
    expectOneLineFrom("IDirect3DDevice9::Reset");
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    // While it waits for a Reset the device refuses to present, with D3DERR_DEVICELOST where
    // TestCooperativeLevel says D3DERR_DEVICENOTRESET.
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    // Width and height of 0 are taken from the window again, and Reset writes them back to the
    // structure.
    D3DPRESENT_PARAMETERS good = windowed(0, 0);
    ASSERT_EQ(device->Reset(&good), D3D_OK);
    EXPECT_EQ(good.BackBufferWidth, static_cast<UINT>(kClientWidth));  // completed as at creation
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

TEST_F(DeviceTest, ResetKeepsManagedContentsAndMakesANewBackBufferWithDefaultState) {
    Ref<IDirect3DDevice9> device(createDevice());
    ASSERT_NE(device.get(), nullptr);
    Ref<IDirect3DTexture9> managed;
    ASSERT_EQ(device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, managed.out(), nullptr), D3D_OK);
    const std::uint32_t texels[4] = {0x11223344u, 0x55667788u, 0x99aabbccu, 0xddeeff00u};
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(managed->LockRect(0, &locked, nullptr, 0), D3D_OK);
    // Copied a row at a time, because Pitch may be larger than the 8 bytes of a row. Row 1 starts
    // at texels + 2.
    for (int y = 0; y < 2; ++y)
        std::memcpy(static_cast<std::byte*>(locked.pBits) + y * locked.Pitch, texels + 2 * y, 8);
    ASSERT_EQ(managed->UnlockRect(0), D3D_OK);
    // These two settings differ from the defaults, so the checks after Reset can see them go.
    ASSERT_EQ(device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
    ASSERT_EQ(device->SetTexture(0, managed.get()), D3D_OK);

    // Size, format and depth buffer all differ from the first parameters, so a back buffer left
    // over from before would be noticed below.
    D3DPRESENT_PARAMETERS p = windowed(32, 16, D3DFMT_A8R8G8B8, false);
    ASSERT_EQ(device->Reset(&p), D3D_OK);

    ASSERT_EQ(managed->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(pixelAt(locked, i % 2, i / 2), texels[i]) << i;
    ASSERT_EQ(managed->UnlockRect(0), D3D_OK);

    Ref<IDirect3DSurface9> back;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.out()), D3D_OK);
    D3DSURFACE_DESC desc{};
    ASSERT_EQ(back->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Width, 32u);
    EXPECT_EQ(desc.Height, 16u);
    EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);

    DWORD value = 0;
    ASSERT_EQ(device->GetRenderState(D3DRS_CULLMODE, &value), D3D_OK);
    EXPECT_EQ(value, static_cast<DWORD>(D3DCULL_CCW));
    ASSERT_EQ(device->GetRenderState(D3DRS_ZENABLE, &value), D3D_OK);
    EXPECT_EQ(value, static_cast<DWORD>(D3DZB_FALSE));  // no automatic depth buffer any more
    // Filled with a pointer that is not null, so the nullptr expected below must have been written
    // by the call.
    IDirect3DBaseTexture9* bound = reinterpret_cast<IDirect3DBaseTexture9*>(&desc);
    ASSERT_EQ(device->GetTexture(0, &bound), D3D_OK);
    // Reset unbinds the texture but does not destroy it: managed was locked and read just above.
    EXPECT_EQ(bound, nullptr);
    IDirect3DSurface9* depth = reinterpret_cast<IDirect3DSurface9*>(&desc);
    EXPECT_EQ(device->GetDepthStencilSurface(&depth), D3DERR_NOTFOUND);
    EXPECT_EQ(depth, nullptr);
    D3DVIEWPORT9 viewport{};
    ASSERT_EQ(device->GetViewport(&viewport), D3D_OK);
    EXPECT_EQ(viewport.Width, 32u);
    EXPECT_EQ(viewport.Height, 16u);
    // GetDepthStencilSurface returned D3DERR_NOTFOUND above, yet that counts as an answer and
    // leaves no debug line.
    expectNoLines();
}

TEST_F(DeviceTest, CreateCallsCheckTheirArguments) {
    Ref<IDirect3DDevice9> device(createDevice());
    ASSERT_NE(device.get(), nullptr);
    struct Case {
        const char* function;
        HRESULT (*call)(IDirect3DDevice9*);
    };
    const Case cases[] = {
        {"IDirect3DDevice9::CreateTexture",
         [](IDirect3DDevice9* d) {
             return d->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, nullptr, nullptr);
         }},
        {"IDirect3DDevice9::CreateTexture",
         [](IDirect3DDevice9* d) {
             IDirect3DTexture9* t = nullptr;
             return d->CreateTexture(0, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr);
         }},
        {"IDirect3DDevice9::CreateTexture",
         [](IDirect3DDevice9* d) {
             IDirect3DTexture9* t = nullptr;
             return d->CreateTexture(4, 4, 4, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr);  // 3 levels at most
         }},
        {"IDirect3DDevice9::CreateTexture",
         [](IDirect3DDevice9* d) {
             IDirect3DTexture9* t = nullptr;
             return d->CreateTexture(4, 4, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &t, nullptr);
         }},
        {"IDirect3DDevice9::CreateTexture",
         [](IDirect3DDevice9* d) {
             IDirect3DTexture9* t = nullptr;
             return d->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr);
         }},
        {"IDirect3DDevice9::CreateTexture",
         [](IDirect3DDevice9* d) {
             IDirect3DTexture9* t = nullptr;
             // Here the pool is right, but A4R4G4B4 is not a format this device renders to.
             return d->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A4R4G4B4, D3DPOOL_DEFAULT, &t, nullptr);
         }},
        {"IDirect3DDevice9::CreateVertexBuffer",
         [](IDirect3DDevice9* d) {
             IDirect3DVertexBuffer9* b = nullptr;
             return d->CreateVertexBuffer(0, 0, 0, D3DPOOL_MANAGED, &b, nullptr);
         }},
        {"IDirect3DDevice9::CreateIndexBuffer",
         [](IDirect3DDevice9* d) {
             IDirect3DIndexBuffer9* b = nullptr;
             // Index buffers take only the 16-bit and 32-bit index formats.
             return d->CreateIndexBuffer(64, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &b, nullptr);
         }},
        {"IDirect3DDevice9::CreateRenderTarget",
         [](IDirect3DDevice9* d) {
             IDirect3DSurface9* s = nullptr;
             return d->CreateRenderTarget(8, 8, D3DFMT_D16, D3DMULTISAMPLE_NONE, 0, FALSE, &s, nullptr);
         }},
        {"IDirect3DDevice9::CreateDepthStencilSurface",
         [](IDirect3DDevice9* d) {
             IDirect3DSurface9* s = nullptr;
             return d->CreateDepthStencilSurface(8, 8, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &s, nullptr);
         }},
        {"IDirect3DDevice9::CreateOffscreenPlainSurface",
         [](IDirect3DDevice9* d) {
             IDirect3DSurface9* s = nullptr;
             return d->CreateOffscreenPlainSurface(8, 8, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &s, nullptr);
         }},
        {"IDirect3DDevice9::CreateStateBlock",
         [](IDirect3DDevice9* d) {
             IDirect3DStateBlock9* b = nullptr;
             // The block types run from 1 to 3.
             return d->CreateStateBlock(D3DSTATEBLOCKTYPE(7), &b);
         }},
        {"IDirect3DDevice9::CreateVertexShader",
         [](IDirect3DDevice9* d) {
             const DWORD tokens[] = {D3DVS_VERSION(2, 0), 0x0000FFFF};
             IDirect3DVertexShader9* s = nullptr;
             return d->CreateVertexShader(tokens, &s);
         }},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(device.get()), D3DERR_INVALIDCALL) << c.function;
        expectOneLineFrom(c.function);
    }
    // Objects hold the device, so a leftover from a failed call would raise this count above 1.
    EXPECT_EQ(countOf(device.get()), 1u);  // nothing was made
}

TEST_F(DeviceTest, VertexDeclarationsGiveBackTheirElements) {
    Ref<IDirect3DDevice9> device(createDevice());
    ASSERT_NE(device.get(), nullptr);
    // The FLOAT3 position takes 12 bytes, which is why the colour starts at offset 12.
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                                          {0, 12, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
                                          D3DDECL_END()};
    Ref<IDirect3DVertexDeclaration9> declaration;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, declaration.out()), D3D_OK);
    UINT count = 0;
    // With a null array the call only reports the number of elements, the end marker included: 2 +
    // 1 = 3.
    ASSERT_EQ(declaration->GetDeclaration(nullptr, &count), D3D_OK);
    EXPECT_EQ(count, 3u);
    D3DVERTEXELEMENT9 back[3];
    ASSERT_EQ(declaration->GetDeclaration(back, &count), D3D_OK);
    EXPECT_EQ(std::memcmp(back, elements, sizeof elements), 0);

    ASSERT_EQ(device->SetVertexDeclaration(declaration.get()), D3D_OK);
    Ref<IDirect3DVertexDeclaration9> bound;
    ASSERT_EQ(device->GetVertexDeclaration(bound.out()), D3D_OK);
    EXPECT_EQ(bound.get(), declaration.get());
    // Starts as 1 so that the 0 has to be written: a declaration made by hand has no FVF code.
    DWORD fvf = 1;
    ASSERT_EQ(device->GetFVF(&fvf), D3D_OK);
    EXPECT_EQ(fvf, 0u);

    // POSITION 0 appears twice, and a usage with its index may appear once only.
    const D3DVERTEXELEMENT9 twice[] = {{0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                                       {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                                       D3DDECL_END()};
    // 40 lies beyond the last D3DDECLTYPE value, 17.
    const D3DVERTEXELEMENT9 badType[] = {{0, 0, 40, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
    // Both arrays decay to pointers, so their different lengths do not matter; the end marker
    // tells where each stops.
    for (const D3DVERTEXELEMENT9* bad : {twice, badType}) {
        IDirect3DVertexDeclaration9* made = nullptr;
        EXPECT_EQ(device->CreateVertexDeclaration(bad, &made), D3DERR_INVALIDCALL);
        EXPECT_EQ(made, nullptr);
        expectOneLineFrom("IDirect3DDevice9::CreateVertexDeclaration");
    }
}

TEST_F(DeviceTest, QueriesAnswerForTheDeviceAsMade) {
    // A reference device, so that the type read back cannot be the D3DDEVTYPE_HAL that
    // createDevice() uses by default.
    Ref<IDirect3DDevice9> device(createDevice(windowed(), D3DDEVTYPE_REF));
    ASSERT_NE(device.get(), nullptr);
    D3DDEVICE_CREATION_PARAMETERS creation{};
    ASSERT_EQ(device->GetCreationParameters(&creation), D3D_OK);
    EXPECT_EQ(creation.DeviceType, D3DDEVTYPE_REF);
    EXPECT_EQ(creation.hFocusWindow, window());
    EXPECT_EQ(creation.BehaviorFlags, static_cast<DWORD>(D3DCREATE_HARDWARE_VERTEXPROCESSING));

    D3DCAPS9 caps{}, objectCaps{};
    ASSERT_EQ(device->GetDeviceCaps(&caps), D3D_OK);
    ASSERT_EQ(d3d()->GetDeviceCaps(0, D3DDEVTYPE_REF, &objectCaps), D3D_OK);
    EXPECT_EQ(std::memcmp(&caps, &objectCaps, sizeof caps), 0);

    D3DDISPLAYMODE mode{};
    ASSERT_EQ(device->GetDisplayMode(0, &mode), D3D_OK);
    // The desktop's mode as the fixture set it, not the size of the 64 x 48 back buffer.
    EXPECT_EQ(mode.Width, 1024u);
    EXPECT_EQ(mode.Height, 768u);
    EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);

    Ref<IDirect3D9> object;
    ASSERT_EQ(device->GetDirect3D(object.out()), D3D_OK);
    EXPECT_EQ(object.get(), d3d());
    EXPECT_GT(device->GetAvailableTextureMem(), 64u * 1024u * 1024u);
    EXPECT_EQ(device->EvictManagedResources(), D3D_OK);
    expectNoLines();
}

}  // namespace
}  // namespace d3d9_device_test

// Cube and volume textures at the device: creation and its validation, faces,
// levels and volumes with their locks, the caps that announce them, and reads
// of them by pixel programs on HAL and REF, texel by texel, with HAL's bytes
// the same as REF's.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "device_fixture.h"
#include "platform/d3d9/program_shaders.h"
#include "platform/shader/shader_compiler.h"

namespace d3d9_device_test {
namespace {

// Adds nothing to DeviceTest. It exists to give these tests a suite name of their own in reports
// and filters.
class CubeVolumeTest : public DeviceTest {};

// Asks the device and not the IDirect3D9 object, so this covers the second way a program can reach
// the record.
TEST_F(CubeVolumeTest, CapsAnnounceCubeAndVolumeTextures) {
    Ref<IDirect3DDevice9> device(createDevice());
    ASSERT_NE(device.get(), nullptr);
    D3DCAPS9 caps{};
    ASSERT_EQ(device->GetDeviceCaps(&caps), D3D_OK);
    for (DWORD bit :
         {D3DPTEXTURECAPS_CUBEMAP, D3DPTEXTURECAPS_MIPCUBEMAP, D3DPTEXTURECAPS_VOLUMEMAP, D3DPTEXTURECAPS_MIPVOLUMEMAP})
        EXPECT_NE(caps.TextureCaps & bit, 0u) << bit;
    EXPECT_EQ(caps.MaxVolumeExtent, 256u);
    // Cube textures must offer exactly the filters of flat textures, and volumes exactly their
    // address modes. Comparing the fields with each other avoids repeating the flag lists here.
    EXPECT_EQ(caps.CubeTextureFilterCaps, caps.TextureFilterCaps);
    EXPECT_EQ(caps.VolumeTextureAddressCaps, caps.TextureAddressCaps);
}

TEST_F(CubeVolumeTest, CubeFacesAndLevelsAreSurfacesThatLockAndCountOnTheTexture) {
    Ref<IDirect3DDevice9> device(createDevice());
    ASSERT_NE(device.get(), nullptr);
    Ref<IDirect3DCubeTexture9> cube;
    // A level count of 0 asks for the full chain. For an edge of 8 that is 8, 4, 2 and 1, hence
    // the four levels expected below.
    ASSERT_EQ(device->CreateCubeTexture(8, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, cube.out(), nullptr), D3D_OK);
    EXPECT_EQ(cube->GetLevelCount(), 4u);
    EXPECT_EQ(cube->GetType(), D3DRTYPE_CUBETEXTURE);
    D3DSURFACE_DESC desc{};
    // Level 2 has an edge of 8 >> 2 = 2 texels.
    ASSERT_EQ(cube->GetLevelDesc(2, &desc), D3D_OK);
    EXPECT_EQ(desc.Width, 2u);
    EXPECT_EQ(desc.Height, 2u);
    EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);

    Ref<IDirect3DSurface9> face;
    // The face is fetched before the lock so that the same storage can be reached by two routes:
    // through the texture with a face and a level, and through the surface.
    ASSERT_EQ(cube->GetCubeMapSurface(D3DCUBEMAP_FACE_NEGATIVE_Y, 1, face.out()), D3D_OK);
    EXPECT_EQ(countOf(cube.get()), 2u);  // the face counts on its cube
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(cube->LockRect(D3DCUBEMAP_FACE_NEGATIVE_Y, 1, &locked, nullptr, 0), D3D_OK);
    // Level 1 is 4 texels wide at 4 bytes each, so a row takes 16 bytes.
    EXPECT_EQ(locked.Pitch, 16);
    // Fills just the first texel. Byte 3, read back through the face further down, is the last
    // byte of that texel.
    std::memset(locked.pBits, 0x5a, 4);
    // The face is the same storage, so its own lock is refused while the texture's holds.
    D3DLOCKED_RECT again{};
    EXPECT_EQ(face->LockRect(&again, nullptr, 0), D3DERR_INVALIDCALL);
    // Unlocking through the texture must release the face as well, or the lock through the surface
    // on the next line would be refused like the one before it.
    ASSERT_EQ(cube->UnlockRect(D3DCUBEMAP_FACE_NEGATIVE_Y, 1), D3D_OK);
    ASSERT_EQ(face->LockRect(&again, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(static_cast<const unsigned char*>(again.pBits)[3], 0x5a);
    ASSERT_EQ(face->UnlockRect(), D3D_OK);
    // The refused nested lock was not checked for its line. Taking the pending lines here lets
    // each check below count only what its own call produced.
    takeLines();

    // Faces and levels out of range.
    Ref<IDirect3DSurface9> none;
    // The six faces are numbered 0 to 5, so 6 is the first value past the end.
    EXPECT_EQ(cube->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(6), 0, none.out()), D3DERR_INVALIDCALL);
    expectOneLineFrom("IDirect3DCubeTexture9::GetCubeMapSurface");
    // The chain has levels 0 to 3, so 4 is the first level that does not exist.
    EXPECT_EQ(cube->GetCubeMapSurface(D3DCUBEMAP_FACE_POSITIVE_X, 4, none.out()), D3DERR_INVALIDCALL);
    expectOneLineFrom("IDirect3DCubeTexture9::GetCubeMapSurface");
    EXPECT_EQ(cube->LockRect(D3DCUBEMAP_FACE_POSITIVE_Z, 9, &locked, nullptr, 0), D3DERR_INVALIDCALL);
    expectOneLineFrom("IDirect3DCubeTexture9::LockRect");
    // Face and level are both valid here, which leaves the missing lock as the reason for the
    // refusal.
    EXPECT_EQ(cube->UnlockRect(D3DCUBEMAP_FACE_POSITIVE_Z, 0), D3DERR_INVALIDCALL);  // not locked
    expectOneLineFrom("IDirect3DCubeTexture9::UnlockRect");
    // The face holds a reference on the cube and must go first, otherwise the cube's last Release
    // could not return 0.
    face.reset();
    // release() hands the raw pointer out of the holder, so the explicit Release is the only one
    // made and its result can be checked.
    EXPECT_EQ(cube.release()->Release(), 0u);
}

// Checks the layout of a locked volume by writing one texel through a partial box and finding it
// again in a lock of the whole level.
TEST_F(CubeVolumeTest, VolumeLevelsLockByBoxes) {
    Ref<IDirect3DDevice9> device(createDevice());
    ASSERT_NE(device.get(), nullptr);
    Ref<IDirect3DVolumeTexture9> volume;
    ASSERT_EQ(device->CreateVolumeTexture(8, 4, 2, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, volume.out(), nullptr),
              D3D_OK);
    EXPECT_EQ(volume->GetLevelCount(), 4u);  // 8x4x2, 4x2x1, 2x1x1, 1x1x1
    D3DVOLUME_DESC desc{};
    ASSERT_EQ(volume->GetLevelDesc(1, &desc), D3D_OK);
    // Each dimension is halved separately and stops at 1. The chain goes on until the largest one
    // has reached 1, so a depth of 2 is used up at level 1 while the width still has two levels to
    // go.
    EXPECT_EQ(desc.Width, 4u);
    EXPECT_EQ(desc.Height, 2u);
    EXPECT_EQ(desc.Depth, 1u);
    EXPECT_EQ(desc.Type, D3DRTYPE_VOLUME);

    D3DLOCKED_BOX box{};
    // D3DBOX lists left, top, right, bottom, front, back, with the upper bounds excluded. This box
    // covers columns 1 and 2, rows 2 and 3, and slice 1.
    const D3DBOX part{1, 2, 3, 4, 1, 2};
    ASSERT_EQ(volume->LockBox(0, &box, &part, 0), D3D_OK);
    // The pitches describe the whole level and not the box: 8 texels * 4 bytes = 32 for a row and
    // 32 * 4 rows = 128 for a slice. A box two texels wide would otherwise suggest 8.
    EXPECT_EQ(box.RowPitch, 32);
    EXPECT_EQ(box.SlicePitch, 128);
    // pBits points at the first texel of the box, not of the level, so these four bytes land on
    // texel (1, 2, 1).
    std::memset(box.pBits, 0x33, 4);
    ASSERT_EQ(volume->UnlockBox(0), D3D_OK);
    Ref<IDirect3DVolume9> level;
    ASSERT_EQ(volume->GetVolumeLevel(0, level.out()), D3D_OK);
    ASSERT_EQ(level->LockBox(&box, nullptr, D3DLOCK_READONLY), D3D_OK);
    // Texel (1, 2, 1): slice 1, row 2, column 1.
    EXPECT_EQ(static_cast<const unsigned char*>(box.pBits)[128 + 2 * 32 + 4], 0x33);
    // The level's first texel was never written. It must still hold the zero it was created with,
    // which would fail if the partial lock had returned the start of the level.
    EXPECT_EQ(static_cast<const unsigned char*>(box.pBits)[0], 0);
    ASSERT_EQ(level->UnlockBox(), D3D_OK);
    takeLines();

    // The first box ends at column 9 of a level 8 texels wide. The second has left equal to right,
    // so it holds no texel.
    const D3DBOX outside{0, 0, 0, 9, 1, 1}, empty{2, 0, 0, 2, 1, 1};
    EXPECT_EQ(volume->LockBox(0, &box, &outside, 0), D3DERR_INVALIDCALL);
    expectOneLineFrom("IDirect3DVolumeTexture9::LockBox");
    EXPECT_EQ(volume->LockBox(0, &box, &empty, 0), D3DERR_INVALIDCALL);
    expectOneLineFrom("IDirect3DVolumeTexture9::LockBox");
    // Levels run from 0 to 3, and with a null box the level is the only thing that can be wrong.
    EXPECT_EQ(volume->LockBox(4, &box, nullptr, 0), D3DERR_INVALIDCALL);
    expectOneLineFrom("IDirect3DVolumeTexture9::LockBox");
    Ref<IDirect3DVolume9> none;
    EXPECT_EQ(volume->GetVolumeLevel(7, none.out()), D3DERR_INVALIDCALL);
    expectOneLineFrom("IDirect3DVolumeTexture9::GetVolumeLevel");
}

// Walks the interface chain of a cube texture, a volume texture and a volume level. Each object
// must answer for its own interfaces and bases and refuse those of its siblings.
TEST_F(CubeVolumeTest, QueriesAnswerEachObjectsInterfaceChain) {
    Ref<IDirect3DDevice9> device(createDevice());
    ASSERT_NE(device.get(), nullptr);
    Ref<IDirect3DCubeTexture9> cube;
    ASSERT_EQ(device->CreateCubeTexture(4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, cube.out(), nullptr), D3D_OK);
    Ref<IDirect3DVolumeTexture9> volume;
    ASSERT_EQ(device->CreateVolumeTexture(4, 4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, volume.out(), nullptr),
              D3D_OK);
    Ref<IDirect3DVolume9> level;
    ASSERT_EQ(volume->GetVolumeLevel(0, level.out()), D3D_OK);
    struct Query {
        IUnknown* object;
        const IID* iid;
        void* expected;  // null: no such interface
    };
    // IDirect3DVolume9 derives straight from IUnknown and is no surface, and a cube texture is no
    // IDirect3DTexture9 although both share IDirect3DBaseTexture9. The null rows pin down those
    // differences.
    const Query queries[] = {
        {cube.get(), &IID_IDirect3DCubeTexture9, static_cast<IDirect3DCubeTexture9*>(cube.get())},
        {cube.get(), &IID_IDirect3DBaseTexture9, static_cast<IDirect3DBaseTexture9*>(cube.get())},
        {cube.get(), &IID_IUnknown, static_cast<IUnknown*>(cube.get())},
        {cube.get(), &IID_IDirect3DTexture9, nullptr},
        {volume.get(), &IID_IDirect3DVolumeTexture9, static_cast<IDirect3DVolumeTexture9*>(volume.get())},
        {volume.get(), &IID_IDirect3DResource9, static_cast<IDirect3DResource9*>(volume.get())},
        {volume.get(), &IID_IDirect3DCubeTexture9, nullptr},
        {level.get(), &IID_IDirect3DVolume9, static_cast<IDirect3DVolume9*>(level.get())},
        {level.get(), &IID_IDirect3DSurface9, nullptr},
    };
    for (const Query& q : queries) {
        // Starts as a non-null value that is never dereferenced, so finding null after a refusal
        // proves that QueryInterface cleared the pointer.
        void* got = reinterpret_cast<void*>(1);
        const HRESULT hr = q.object->QueryInterface(*q.iid, &got);
        EXPECT_EQ(hr, q.expected ? S_OK : E_NOINTERFACE);
        EXPECT_EQ(got, q.expected);
        // A successful query adds a reference that belongs to the caller. Without this Release the
        // objects would outlive their holders.
        if (got != nullptr) static_cast<IUnknown*>(got)->Release();
    }
    takeLines();
}

// Drives both creation calls through tables of bad arguments. Every refusal must leave exactly one
// line, so the lines of device creation are taken first.
TEST_F(CubeVolumeTest, BadCreationsAreInvalidCalls) {
    Ref<IDirect3DDevice9> device(createDevice());
    ASSERT_NE(device.get(), nullptr);
    takeLines();
    Ref<IDirect3DCubeTexture9> cube;
    Ref<IDirect3DVolumeTexture9> volume;
    struct CubeCase {
        UINT edge, levels;
        DWORD usage;
        D3DFORMAT format;
        D3DPOOL pool;
    };
    // An edge of 8 has a chain of four levels, so 5 is one too many. The edge of 8192 lies beyond
    // the 4096 that the caps report as the largest texture.
    const CubeCase cubes[] = {
        {0, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED},                      // no size
        {8192, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED},                   // too large
        {8, 5, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED},                      // more levels than the chain
        {8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED},  // render target outside the default pool
        {8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT},  // not a render target here
        {8, 1, 0, D3DFMT_D16, D3DPOOL_MANAGED},                           // not sampled
        {8, 1, 0, D3DFMT_A8R8G8B8, static_cast<D3DPOOL>(9)},              // no such pool
    };
    for (const CubeCase& c : cubes) {
        EXPECT_EQ(device->CreateCubeTexture(c.edge, c.levels, c.usage, c.format, c.pool, cube.out(), nullptr),
                  D3DERR_INVALIDCALL)
            << c.edge << " " << c.levels << " " << c.usage;
        // The holder has to be null after every refusal, which also lets the next row reuse it.
        EXPECT_EQ(cube.get(), nullptr);
        expectOneLineFrom("IDirect3DDevice9::CreateCubeTexture");
    }
    // The arguments are otherwise those of a creation that works, so only the null result pointer
    // can be refused.
    EXPECT_EQ(device->CreateCubeTexture(8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, nullptr, nullptr),
              D3DERR_INVALIDCALL);
    expectOneLineFrom("IDirect3DDevice9::CreateCubeTexture");
    // Width, height, depth and levels. In order: no width, a depth one past the extent of 256,
    // four levels where an edge of 4 allows three (4, 2, 1), and a width past the extent.
    const UINT volumes[][4] = {{0, 4, 4, 1}, {4, 4, 257, 1}, {4, 4, 4, 4}, {512, 1, 1, 1}};
    for (const auto& v : volumes) {
        EXPECT_EQ(device->CreateVolumeTexture(v[0], v[1], v[2], v[3], 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, volume.out(),
                                              nullptr),
                  D3DERR_INVALIDCALL)
            << v[0] << "x" << v[1] << "x" << v[2] << " " << v[3];
        expectOneLineFrom("IDirect3DDevice9::CreateVolumeTexture");
    }
    EXPECT_EQ(device->CreateVolumeTexture(4, 4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                          volume.out(), nullptr),
              D3DERR_INVALIDCALL);
    expectOneLineFrom("IDirect3DDevice9::CreateVolumeTexture");
}

// The colour of texel (x, y) of face f, or of texel (x, y, z) of a volume.
DWORD faceTexel(int f, int x, int y) { return 0xff000000u | DWORD(f * 40) << 16 | DWORD(x * 60) << 8 | DWORD(y * 60); }
// The coordinates stay below 4, so the largest channel value is 3 * 60 + 3 = 183 and none spills
// into its neighbour. The extra 3 in blue keeps volume texels apart from cube texels, whose blue
// is a multiple of 60.
DWORD volumeTexel(int x, int y, int z) {
    return 0xff000000u | DWORD(z * 60) << 16 | DWORD(x * 60) << 8 | DWORD(y * 60 + 3);
}

// Adds a drawing helper and runs once for each device type given to the suite below.
class CubeVolumeDrawTest : public DeviceTest, public ::testing::WithParamInterface<D3DDEVTYPE> {
protected:
    // Edge of the textures and of the target alike. Having them equal gives one texel per pixel,
    // which the texel-by-texel comparison depends on.
    static constexpr UINT kSize = 4;

    // Draws a 4 x 4 target with `pixelProgram` (uv 0..1 across it, texel centres
    // at the pixel centres) and returns its pixels.
    std::vector<std::uint32_t> draw(IDirect3DDevice9* device, const char* body, IDirect3DBaseTexture9* texture,
                                    D3DTEXTUREFILTERTYPE filter) {
        // The body becomes the whole pixel program, with s as its only sampler. The texture bound
        // to sampler 0 below is the one it reads.
        const std::string source = std::string("sampler s;\nfloat4 PS(float2 uv : TEXCOORD0) : COLOR0 { ") + body +
                                   " }\ntechnique T { pass { PixelShader = compile ps_3_0 PS(); } }";
        platform::shader::CompileResult compiled = platform::shader::compileEffect(source, {});
        EXPECT_TRUE(compiled.success) << compiled.messages;
        std::vector<std::uint32_t> pixels;
        // This function returns a value, so it cannot use the ASSERT macros. It returns an empty
        // vector instead, and the caller's size check stops the test.
        if (!compiled.success) return pixels;
        Ref<IDirect3DPixelShader9> shader;
        EXPECT_EQ(platform::d3d9::createPixelShader(device, compiled.effect.techniques[0].passes[0].pixelShader,
                                                    shader.out()),
                  D3D_OK);
        Ref<IDirect3DTexture9> target;
        // The drawing goes to a default-pool render target, and the pixels come back through a
        // system-memory surface that can be locked.
        EXPECT_EQ(device->CreateTexture(kSize, kSize, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                        target.out(), nullptr),
                  D3D_OK);
        Ref<IDirect3DSurface9> surface;
        EXPECT_EQ(target->GetSurfaceLevel(0, surface.out()), D3D_OK);
        EXPECT_EQ(device->SetRenderTarget(0, surface.get()), D3D_OK);
        device->SetRenderState(D3DRS_ZENABLE, FALSE);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetTexture(0, texture);
        device->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
        device->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
        device->SetSamplerState(0, D3DSAMP_ADDRESSW, D3DTADDRESS_CLAMP);
        device->SetPixelShader(shader.get());
        // D3DFVF_XYZRHW says that positions are already in pixels, so no vertex program or
        // transform is needed.
        device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
        struct Vertex {
            float x, y, z, w, u, v;
        };
        // The quad runs from -0.5 to 3.5, which puts u = (x + 0.5) / 4 at pixel x. Pixel 1 gets
        // 0.375, the centre of texel 1, so the point filter never has to choose between two
        // texels.
        const float e = static_cast<float>(kSize) - 0.5f;
        const Vertex quad[] = {
            {-0.5f, -0.5f, 0, 1, 0, 0}, {e, -0.5f, 0, 1, 1, 0}, {-0.5f, e, 0, 1, 0, 1}, {e, e, 0, 1, 1, 1}};
        EXPECT_EQ(device->BeginScene(), D3D_OK);
        EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK);
        EXPECT_EQ(device->EndScene(), D3D_OK);
        Ref<IDirect3DSurface9> copy;
        EXPECT_EQ(
            device->CreateOffscreenPlainSurface(kSize, kSize, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, copy.out(), nullptr),
            D3D_OK);
        // Copies the finished target into the lockable surface. It comes after EndScene so that
        // the draw is part of what is copied.
        EXPECT_EQ(device->GetRenderTargetData(surface.get(), copy.get()), D3D_OK);
        D3DLOCKED_RECT locked{};
        if (copy->LockRect(&locked, nullptr, D3DLOCK_READONLY) != D3D_OK) return pixels;
        for (UINT y = 0; y < kSize; ++y)
            for (UINT x = 0; x < kSize; ++x)
                pixels.push_back(pixelAt(locked, static_cast<int>(x), static_cast<int>(y)));
        copy->UnlockRect();
        // Clears the bindings so that the device does not keep this texture and shader bound into
        // the next draw.
        device->SetTexture(0, nullptr);
        device->SetPixelShader(nullptr);
        return pixels;
    }
};

TEST_P(CubeVolumeDrawTest, PixelProgramsReadEveryCubeFaceAndVolumeSliceTexelByTexel) {
    // One entry per device, each holding the pixels of all draws in the same order, so a single
    // comparison at the end covers everything.
    std::vector<std::vector<std::uint32_t>> results;
    // The type under test comes first and REF second. When the parameter is REF itself, the
    // comparison shows that two REF devices repeat each other.
    for (D3DDEVTYPE type : {GetParam(), D3DDEVTYPE_REF}) {
        Ref<IDirect3DDevice9> device(createDevice(windowed(), type));
        ASSERT_NE(device.get(), nullptr);
        Ref<IDirect3DCubeTexture9> cube;
        ASSERT_EQ(device->CreateCubeTexture(kSize, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, cube.out(), nullptr),
                  D3D_OK);
        for (int f = 0; f < 6; ++f) {
            D3DLOCKED_RECT locked{};
            ASSERT_EQ(cube->LockRect(static_cast<D3DCUBEMAP_FACES>(f), 0, &locked, nullptr, 0), D3D_OK);
            for (int y = 0; y < static_cast<int>(kSize); ++y)
                for (int x = 0; x < static_cast<int>(kSize); ++x) {
                    const DWORD c = faceTexel(f, x, y);
                    // Rows are addressed through the pitch the lock returned and not through width
                    // * 4, since a level may have padded rows.
                    std::memcpy(static_cast<std::byte*>(locked.pBits) + y * locked.Pitch + x * 4, &c, 4);
                }
            ASSERT_EQ(cube->UnlockRect(static_cast<D3DCUBEMAP_FACES>(f), 0), D3D_OK);
        }
        Ref<IDirect3DVolumeTexture9> volume;
        ASSERT_EQ(device->CreateVolumeTexture(kSize, kSize, kSize, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, volume.out(),
                                              nullptr),
                  D3D_OK);
        D3DLOCKED_BOX box{};
        ASSERT_EQ(volume->LockBox(0, &box, nullptr, 0), D3D_OK);
        for (int z = 0; z < static_cast<int>(kSize); ++z)
            for (int y = 0; y < static_cast<int>(kSize); ++y)
                for (int x = 0; x < static_cast<int>(kSize); ++x) {
                    const DWORD c = volumeTexel(x, y, z);
                    // Offset of a texel in a locked volume: whole slices, then whole rows, then 4
                    // bytes per texel.
                    std::memcpy(static_cast<std::byte*>(box.pBits) + z * box.SlicePitch + y * box.RowPitch + x * 4, &c,
                                4);
                }
        ASSERT_EQ(volume->UnlockBox(0), D3D_OK);

        // Each face from its centre outwards: s runs with uv.x, t with uv.y.
        struct FaceDraw {
            int face;
            const char* body;
        };
        // Each direction undoes the axis rule of its face. For face 0, s follows -z and t follows
        // -y, so pixel (3, 0) with p = (0.75, -0.75) looks along (1, 0.75, -0.75) and gives s =
        // (0.75 + 1) / 2 = 0.875, its own uv.x. The last three faces go through the bias, lod and
        // grad forms as well. The cube has one level, so the bias of 2 has no smaller level to
        // move to.
        const FaceDraw faces[] = {
            {0, "float2 p = uv * 2 - 1; return texCUBE(s, float3(1, -p.y, -p.x));"},
            {1, "float2 p = uv * 2 - 1; return texCUBE(s, float3(-1, -p.y, p.x));"},
            {2, "float2 p = uv * 2 - 1; return texCUBE(s, float3(p.x, 1, p.y));"},
            {3, "float2 p = uv * 2 - 1; return texCUBEbias(s, float4(p.x, -1, -p.y, 2));"},
            {4, "float2 p = uv * 2 - 1; return texCUBElod(s, float4(p.x, -p.y, 1, 0));"},
            {5, "float2 p = uv * 2 - 1; return texCUBEgrad(s, float3(-p.x, -p.y, -1), 0, 0);"},
        };
        std::vector<std::uint32_t> all;
        for (const FaceDraw& d : faces) {
            SCOPED_TRACE(d.body);
            const auto pixels = draw(device.get(), d.body, cube.get(), D3DTEXF_POINT);
            // Catches the empty result of a failed draw before the loops below index into it.
            ASSERT_EQ(pixels.size(), kSize * kSize);
            for (int y = 0; y < static_cast<int>(kSize); ++y)
                for (int x = 0; x < static_cast<int>(kSize); ++x)
                    EXPECT_EQ(pixels[static_cast<std::size_t>(y * kSize + x)], faceTexel(d.face, x, y))
                        << "pixel " << x << ", " << y;
            all.insert(all.end(), pixels.begin(), pixels.end());
        }
        // Slice 2 of the volume; then halfway between slices 1 and 2 with the linear filter.
        const auto slice = draw(device.get(), "return tex3D(s, float3(uv, 0.625));", volume.get(), D3DTEXF_POINT);
        // With four slices, w = 0.625 is 2.5 slices in, the centre of slice 2, so the point filter
        // picks that slice without a tie.
        ASSERT_EQ(slice.size(), kSize * kSize);
        for (int y = 0; y < static_cast<int>(kSize); ++y)
            for (int x = 0; x < static_cast<int>(kSize); ++x)
                EXPECT_EQ(slice[static_cast<std::size_t>(y * kSize + x)], volumeTexel(x, y, 2));
        const auto between =
            draw(device.get(), "return tex3Dlod(s, float4(uv, 0.5, 0));", volume.get(), D3DTEXF_LINEAR);
        // w = 0.5 is the border between slices 1 and 2, so the linear filter weighs them equally.
        // u and v still fall on texel centres and add no blending of their own.
        ASSERT_EQ(between.size(), kSize * kSize);
        // Red is z * 60: (60 + 120) / 2 = 90 on every pixel.
        for (std::uint32_t p : between) EXPECT_EQ((p >> 16) & 0xff, 90u);
        // A flat read of a cube texture (the direction (u, v, 0)): HAL and REF alike.
        const auto flat = draw(device.get(), "return tex2D(s, uv * 2 - 1);", cube.get(), D3DTEXF_POINT);
        // No expected colours are given for this draw. On the diagonals, such as pixel (0, 0) with
        // (-0.75, -0.75), the direction lies equally close to two faces, so the test only asks
        // that both devices decide alike.
        ASSERT_EQ(flat.size(), kSize * kSize);
        all.insert(all.end(), flat.begin(), flat.end());
        all.insert(all.end(), slice.begin(), slice.end());
        all.insert(all.end(), between.begin(), between.end());
        results.push_back(all);
    }
    // A failed ASSERT above returns from the test, so both entries exist when this line is
    // reached. The comparison is exact, with no tolerance for rounding.
    EXPECT_EQ(results[0], results[1]);
}

// Without an instantiation the TEST_P above would have no parameter to run with.
INSTANTIATE_TEST_SUITE_P(HalAndRef, CubeVolumeDrawTest, ::testing::Values(D3DDEVTYPE_HAL, D3DDEVTYPE_REF));

}  // namespace
}  // namespace d3d9_device_test

// Device types and capabilities: HAL and REF report one record that differs
// only in DeviceType; every other type is not available anywhere; the record
// holds what a vs_2_0/ps_2_0 software device needs and nothing it lacks.
#include <d3d9.h>

#include <gtest/gtest.h>

#include <string_view>

#include <cstring>
#include <functional>

#include "direct3d_fixture.h"

namespace d3d9_test {
namespace {

// The 0xcd fill gives any byte that GetDeviceCaps leaves alone a known value: a skipped DWORD
// reads as 0xcdcdcdcd and fails a comparison with 0 or 8, and such bytes are still equal in two
// records compared with memcmp. A failed call is reported but does not stop the test, which then
// goes on with the filled record.
D3DCAPS9 capsOf(IDirect3D9* d3d, D3DDEVTYPE type) {
    D3DCAPS9 caps;
    std::memset(&caps, 0xcd, sizeof caps);
    EXPECT_EQ(d3d->GetDeviceCaps(0, type, &caps), D3D_OK);
    return caps;
}

TEST_F(Direct3DTest, HalAndRefReportTheSameCapsButTheirType) {
    const D3DCAPS9 hal = capsOf(d3d(), D3DDEVTYPE_HAL);
    // Not const like its counterpart, because its type field is overwritten before the two records
    // are compared.
    D3DCAPS9 ref = capsOf(d3d(), D3DDEVTYPE_REF);
    EXPECT_EQ(hal.DeviceType, D3DDEVTYPE_HAL);
    EXPECT_EQ(ref.DeviceType, D3DDEVTYPE_REF);
    // The types were checked one by one just above, so levelling them here loses nothing. Without
    // this line the byte comparison below would fail on the one field that has to differ.
    ref.DeviceType = D3DDEVTYPE_HAL;
    EXPECT_EQ(std::memcmp(&hal, &ref, sizeof hal), 0);
    expectNoLines();
}

// Puts each unavailable type through each of the six entry points that take a device type, 24
// combinations in all, and expects D3DERR_NOTAVAILABLE from every one. The calls are wrapped in
// lambdas of one signature so that a single loop can drive interfaces with different argument
// lists.
TEST_F(Direct3DTest, OtherDeviceTypesAreNotAvailableToAnyQuery) {
    struct TypeCall {
        const char* function;
        std::function<HRESULT(IDirect3D9*, D3DDEVTYPE)> call;
    };
    const TypeCall calls[] = {
        {"IDirect3D9::GetDeviceCaps",
         [](IDirect3D9* d3d, D3DDEVTYPE t) {
             D3DCAPS9 caps;
             return d3d->GetDeviceCaps(0, t, &caps);
         }},
        {"IDirect3D9::CheckDeviceType",
         [](IDirect3D9* d3d, D3DDEVTYPE t) {
             return d3d->CheckDeviceType(0, t, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, TRUE);
         }},
        {"IDirect3D9::CheckDeviceFormat",
         [](IDirect3D9* d3d, D3DDEVTYPE t) {
             return d3d->CheckDeviceFormat(0, t, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8);
         }},
        {"IDirect3D9::CheckDeviceMultiSampleType",
         [](IDirect3D9* d3d, D3DDEVTYPE t) {
             // Starts at a value the call would not leave by chance. Reading 0 afterwards shows
             // that the level count is written even when the answer is a refusal.
             DWORD levels = 7;
             const HRESULT hr =
                 d3d->CheckDeviceMultiSampleType(0, t, D3DFMT_X8R8G8B8, TRUE, D3DMULTISAMPLE_NONE, &levels);
             EXPECT_EQ(levels, 0u);
             return hr;
         }},
        {"IDirect3D9::CheckDepthStencilMatch",
         [](IDirect3D9* d3d, D3DDEVTYPE t) {
             return d3d->CheckDepthStencilMatch(0, t, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_D16);
         }},
        {"IDirect3D9::CreateDevice",
         [](IDirect3D9* d3d, D3DDEVTYPE t) {
             // Neither a focus window nor a device window is given, and the expected answer is
             // still the one about the type, not D3DERR_INVALIDCALL.
             D3DPRESENT_PARAMETERS parameters{};
             parameters.Windowed = TRUE;
             IDirect3DDevice9* device = nullptr;
             return d3d->CreateDevice(0, t, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &parameters, &device);
         }},
    };
    // The first two are declared enumerators that this implementation does not offer. 0 and 77 are
    // not enumerators at all, so they cover values below and above the declared range.
    const D3DDEVTYPE unavailable[] = {D3DDEVTYPE_SW, D3DDEVTYPE_NULLREF, static_cast<D3DDEVTYPE>(0),
                                      static_cast<D3DDEVTYPE>(77)};
    for (D3DDEVTYPE type : unavailable) {
        for (const TypeCall& entry : calls) {
            EXPECT_EQ(entry.call(d3d(), type), D3DERR_NOTAVAILABLE) << entry.function << " type " << type;
            // Queries answer "no" silently; only making a device says what failed.
            if (std::string_view(entry.function) == "IDirect3D9::CreateDevice") {
                // The lines are checked after each call and not once at the end, so a line is tied
                // to the entry point and type that caused it. The name is compared as a
                // string_view because comparing two const char pointers would compare addresses.
                expectOneLineFrom(entry.function);
            } else {
                expectNoLines();
            }
        }
    }
}

// Only the HAL record is read, which is enough because HalAndRefReportTheSameCapsButTheirType
// holds REF to the same bytes. Each value must match exactly, so raising a limit in the device
// means changing this table too.
TEST_F(Direct3DTest, CapsCarryTheLimitsOfTheDevice) {
    const D3DCAPS9 caps = capsOf(d3d(), D3DDEVTYPE_HAL);
    struct Limit {
        const char* name;
        DWORD actual;
        DWORD expected;
    };
    // The casts bring the signed and floating-point fields to the DWORD of the table. For
    // MaxPointSize the cast drops any fraction before the comparison. The version entries use the
    // header's macros since a shader version carries a marker in its high word: D3DVS_VERSION(2,
    // 0) is 0xFFFE0200, not 0x0200.
    const Limit limits[] = {
        {"VertexShaderVersion", caps.VertexShaderVersion, D3DVS_VERSION(2, 0)},
        {"PixelShaderVersion", caps.PixelShaderVersion, D3DPS_VERSION(2, 0)},
        {"MaxVertexShaderConst", caps.MaxVertexShaderConst, 256},
        {"VS20Caps.NumTemps", static_cast<DWORD>(caps.VS20Caps.NumTemps), 12},
        {"VS20Caps.StaticFlowControlDepth", static_cast<DWORD>(caps.VS20Caps.StaticFlowControlDepth), 1},
        {"PS20Caps.NumTemps", static_cast<DWORD>(caps.PS20Caps.NumTemps), 12},
        {"PS20Caps.NumInstructionSlots", static_cast<DWORD>(caps.PS20Caps.NumInstructionSlots), 96},
        {"PresentationIntervals", caps.PresentationIntervals, D3DPRESENT_INTERVAL_IMMEDIATE | D3DPRESENT_INTERVAL_ONE},
        {"MaxTextureWidth", caps.MaxTextureWidth, 4096},
        {"MaxTextureHeight", caps.MaxTextureHeight, 4096},
        {"MaxSimultaneousTextures", caps.MaxSimultaneousTextures, 8},
        {"MaxTextureBlendStages", caps.MaxTextureBlendStages, 8},
        {"MaxStreams", caps.MaxStreams, 4},
        {"MaxPointSize", static_cast<DWORD>(caps.MaxPointSize), 256},
        {"MaxPrimitiveCount", caps.MaxPrimitiveCount, 0xFFFFF},
        {"MaxVertexIndex", caps.MaxVertexIndex, 0xFFFFF},
        {"NumSimultaneousRTs", caps.NumSimultaneousRTs, 1},
        {"CursorCaps", caps.CursorCaps, 0},
        {"AdapterOrdinal", caps.AdapterOrdinal, 0},
        {"MasterAdapterOrdinal", caps.MasterAdapterOrdinal, 0},
        {"AdapterOrdinalInGroup", caps.AdapterOrdinalInGroup, 0},
        {"NumberOfAdaptersInGroup", caps.NumberOfAdaptersInGroup, 1},
    };
    for (const Limit& limit : limits) EXPECT_EQ(limit.actual, limit.expected) << limit.name;
}

// Flag words are checked through two masks instead of by equality. A bit in neither mask may have
// either value without failing the test, so a new capability needs its bit moved into the right
// column to be covered.
TEST_F(Direct3DTest, CapFlagsClaimWhatIsImplementedAndNothingElse) {
    const D3DCAPS9 caps = capsOf(d3d(), D3DDEVTYPE_HAL);
    // The eight comparison flags together. The depth test and the alpha test both have to offer
    // the full set.
    constexpr DWORD kAllComparisons = D3DPCMPCAPS_NEVER | D3DPCMPCAPS_LESS | D3DPCMPCAPS_EQUAL | D3DPCMPCAPS_LESSEQUAL |
                                      D3DPCMPCAPS_GREATER | D3DPCMPCAPS_NOTEQUAL | D3DPCMPCAPS_GREATEREQUAL |
                                      D3DPCMPCAPS_ALWAYS;
    // The blend factors required of both the source and the destination side.
    // D3DPBLENDCAPS_SRCALPHASAT is not among them, so the table says nothing about it.
    constexpr DWORD kCommonBlendFactors =
        D3DPBLENDCAPS_ZERO | D3DPBLENDCAPS_ONE | D3DPBLENDCAPS_SRCCOLOR | D3DPBLENDCAPS_INVSRCCOLOR |
        D3DPBLENDCAPS_SRCALPHA | D3DPBLENDCAPS_INVSRCALPHA | D3DPBLENDCAPS_DESTALPHA | D3DPBLENDCAPS_INVDESTALPHA |
        D3DPBLENDCAPS_DESTCOLOR | D3DPBLENDCAPS_INVDESTCOLOR;
    struct Flags {
        const char* name;
        DWORD actual;
        DWORD present;  // every one of these bits is set
        DWORD absent;   // none of these is
    };
    const Flags flags[] = {
        {"Caps2", caps.Caps2, D3DCAPS2_DYNAMICTEXTURES, D3DCAPS2_CANAUTOGENMIPMAP},
        {"DevCaps", caps.DevCaps, D3DDEVCAPS_HWTRANSFORMANDLIGHT, D3DDEVCAPS_PUREDEVICE},
        {"PrimitiveMiscCaps", caps.PrimitiveMiscCaps,
         D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW | D3DPMISCCAPS_CULLCCW | D3DPMISCCAPS_COLORWRITEENABLE |
             D3DPMISCCAPS_MASKZ | D3DPMISCCAPS_BLENDOP,
         D3DPMISCCAPS_NULLREFERENCE | D3DPMISCCAPS_SEPARATEALPHABLEND | D3DPMISCCAPS_CLIPPLANESCALEDPOINTS},
        {"TextureCaps", caps.TextureCaps,
         D3DPTEXTURECAPS_MIPMAP | D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_PROJECTED,
         D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_NONPOW2CONDITIONAL | D3DPTEXTURECAPS_SQUAREONLY},
        {"TextureFilterCaps", caps.TextureFilterCaps,
         D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFPOINT |
             D3DPTFILTERCAPS_MAGFLINEAR | D3DPTFILTERCAPS_MIPFPOINT | D3DPTFILTERCAPS_MIPFLINEAR,
         0},
        {"TextureAddressCaps", caps.TextureAddressCaps,
         D3DPTADDRESSCAPS_WRAP | D3DPTADDRESSCAPS_MIRROR | D3DPTADDRESSCAPS_CLAMP | D3DPTADDRESSCAPS_BORDER, 0},
        {"ZCmpCaps", caps.ZCmpCaps, kAllComparisons, 0},
        {"AlphaCmpCaps", caps.AlphaCmpCaps, kAllComparisons, 0},
        {"SrcBlendCaps", caps.SrcBlendCaps, kCommonBlendFactors, 0},
        {"DestBlendCaps", caps.DestBlendCaps, kCommonBlendFactors, 0},
        {"RasterCaps", caps.RasterCaps,
         D3DPRASTERCAPS_ZTEST | D3DPRASTERCAPS_SCISSORTEST | D3DPRASTERCAPS_DEPTHBIAS |
             D3DPRASTERCAPS_SLOPESCALEDEPTHBIAS | D3DPRASTERCAPS_FOGVERTEX | D3DPRASTERCAPS_FOGTABLE |
             D3DPRASTERCAPS_FOGRANGE | D3DPRASTERCAPS_WFOG | D3DPRASTERCAPS_ZFOG,
         D3DPRASTERCAPS_DITHER},
        {"StencilCaps", caps.StencilCaps, D3DSTENCILCAPS_INCR | D3DSTENCILCAPS_DECR | D3DSTENCILCAPS_TWOSIDED, 0},
        {"TextureOpCaps", caps.TextureOpCaps,
         D3DTEXOPCAPS_DISABLE | D3DTEXOPCAPS_SELECTARG1 | D3DTEXOPCAPS_SELECTARG2 | D3DTEXOPCAPS_MODULATE, 0},
        {"VertexProcessingCaps", caps.VertexProcessingCaps,
         D3DVTXPCAPS_TEXGEN | D3DVTXPCAPS_MATERIALSOURCE7 | D3DVTXPCAPS_DIRECTIONALLIGHTS |
             D3DVTXPCAPS_POSITIONALLIGHTS | D3DVTXPCAPS_LOCALVIEWER,
         D3DVTXPCAPS_TEXGEN_SPHEREMAP},
        {"ShadeCaps", caps.ShadeCaps, D3DPSHADECAPS_SPECULARGOURAUDRGB | D3DPSHADECAPS_FOGGOURAUD, 0},
        {"LineCaps", caps.LineCaps,
         D3DLINECAPS_TEXTURE | D3DLINECAPS_ZTEST | D3DLINECAPS_BLEND | D3DLINECAPS_ALPHACMP | D3DLINECAPS_FOG,
         D3DLINECAPS_ANTIALIAS},
        {"FVFCaps", caps.FVFCaps, D3DFVFCAPS_PSIZE, 0},
    };
    for (const Flags& f : flags) {
        // Comparing with the whole mask requires every bit of it. With present = 3 and actual = 1
        // the result is 1, which differs from 3 and fails, where a test for non-zero would pass.
        EXPECT_EQ(f.actual & f.present, f.present) << f.name;
        // An absent mask of 0 makes this check hold for any value, which is how a row says that it
        // excludes nothing.
        EXPECT_EQ(f.actual & f.absent, 0u) << f.name;
    }
    // The low 16 bits of FVFCaps are a number of texture coordinate sets and not flags, so they
    // are masked out and compared as a count. More than eight sets would pass too.
    EXPECT_GE(caps.FVFCaps & D3DFVFCAPS_TEXCOORDCOUNTMASK, 8u);
    EXPECT_EQ(caps.MaxActiveLights, 8u);
    EXPECT_EQ(caps.MaxUserClipPlanes, 0u);
    EXPECT_EQ(caps.MaxVertexBlendMatrices, 0u);
}

}  // namespace
}  // namespace d3d9_test

// The format table as the Check* calls report it: back buffers per adapter
// format, resources by (usage, resource type, format), depth/stencil matches
// and multisampling (none but one sample, with its single quality level).
#include <d3d9.h>

#include <gtest/gtest.h>

#include "direct3d_fixture.h"

namespace d3d9_test {
namespace {

// The tests that loop over these expect the same answers from HAL and REF.
constexpr D3DDEVTYPE kDeviceTypes[] = {D3DDEVTYPE_HAL, D3DDEVTYPE_REF};
constexpr BOOL kWindowedValues[] = {FALSE, TRUE};

// Each row is asked for both device types, in full screen and windowed, so the 12 rows make 48
// calls. The answer may depend only on the pair of formats: a 32-bit X8R8G8B8 display takes a back
// buffer with or without alpha, and R5G6B5 takes only itself among the formats listed.
TEST_F(Direct3DTest, BackBufferFormatsFollowTheAdapterFormat) {
    struct Case {
        D3DFORMAT adapter;
        D3DFORMAT backBuffer;
        HRESULT expected;
    };
    // The rows that say no include a known display format with a back buffer of another layout,
    // such as X8R8G8B8 with R5G6B5. No conversion between the two is offered, even in a window.
    const Case cases[] = {
        {D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, D3D_OK},
        {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3D_OK},
        {D3DFMT_R5G6B5, D3DFMT_R5G6B5, D3D_OK},
        {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DERR_NOTAVAILABLE},
        {D3DFMT_X8R8G8B8, D3DFMT_A2R10G10B10, D3DERR_NOTAVAILABLE},
        {D3DFMT_X8R8G8B8, D3DFMT_UNKNOWN, D3DERR_NOTAVAILABLE},
        {D3DFMT_R5G6B5, D3DFMT_X8R8G8B8, D3DERR_NOTAVAILABLE},
        {D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DERR_NOTAVAILABLE},
        {D3DFMT_R5G6B5, D3DFMT_A1R5G5B5, D3DERR_NOTAVAILABLE},
        // Not display formats at all.
        {D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, D3DERR_NOTAVAILABLE},
        {D3DFMT_X1R5G5B5, D3DFMT_X1R5G5B5, D3DERR_NOTAVAILABLE},
        {D3DFMT_A2R10G10B10, D3DFMT_A2R10G10B10, D3DERR_NOTAVAILABLE},
    };
    for (D3DDEVTYPE type : kDeviceTypes) {
        for (BOOL windowed : kWindowedValues) {
            for (const Case& c : cases) {
                EXPECT_EQ(d3d()->CheckDeviceType(0, type, c.adapter, c.backBuffer, windowed), c.expected)
                    << "type " << type << " windowed " << windowed << " adapter " << c.adapter << " back buffer "
                    << c.backBuffer;
                // A "no" is an answer, not a wrong call: it leaves no line.
                expectNoLines();
            }
        }
    }
}

TEST_F(Direct3DTest, AnAdapterFormatWithoutModesIsNotAvailable) {
    // Replaces the fixture's display with one that has a single 32-bit mode and so nothing for
    // R5G6B5. The object under test is created after this, over the new display; TearDown resets
    // the display as usual.
    installDisplay({{800, 600, 32, 60}}, {800, 600, 32, 60});
    IDirect3D9* thirtyTwoBitOnly = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(thirtyTwoBitOnly, nullptr);
    // Drops whatever was collected so far, so the checks below see only lines from their own
    // calls.
    takeLines();
    // The control: the 32-bit format still works on this display, so the refusals below are due to
    // the missing 16-bit modes.
    EXPECT_EQ(thirtyTwoBitOnly->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, TRUE), D3D_OK);
    // The same pair is accepted in the test above, where knownModes() has 16-bit entries. Only the
    // mode list differs here.
    EXPECT_EQ(thirtyTwoBitOnly->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_R5G6B5, D3DFMT_R5G6B5, FALSE),
              D3DERR_NOTAVAILABLE);
    expectNoLines();
    // The resource format itself is supported. The adapter format alone decides the refusal, and
    // it must be checked for resources as well as for back buffers.
    EXPECT_EQ(
        thirtyTwoBitOnly->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_R5G6B5, 0, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8),
        D3DERR_NOTAVAILABLE);
    expectNoLines();
    // R5G6B5 with D16 is a valid match when the adapter has 16-bit modes, as the depth format test
    // below shows.
    EXPECT_EQ(thirtyTwoBitOnly->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_R5G6B5, D3DFMT_R5G6B5, D3DFMT_D16),
              D3DERR_NOTAVAILABLE);
    expectNoLines();
    // The fixture releases only its own object, so this one has to be released here.
    thirtyTwoBitOnly->Release();
}

// Asks CheckDeviceFormat about each row for both device types and both adapter formats. The table
// is the contract between the query and what the device can create, so a format added to the
// device needs its row changed here too.
TEST_F(Direct3DTest, ResourceFormatsAreThoseTheDeviceImplements) {
    struct Case {
        DWORD usage;
        D3DRESOURCETYPE type;
        D3DFORMAT format;
        // One of four results: D3D_OK, D3DOK_NOAUTOGEN, D3DERR_NOTAVAILABLE or D3DERR_INVALIDCALL.
        // The last is the only one that must leave a debug line.
        HRESULT expected;
    };
    const HRESULT ok = D3D_OK;
    const HRESULT no = D3DERR_NOTAVAILABLE;
    // Support is decided by the whole triple and not by the format alone. L8, for example, is
    // accepted as a texture and as a plain surface but refused as a render target, and D24S8 is
    // accepted only as a surface with the depth/stencil usage.
    const Case cases[] = {
        // Textures the stages and shaders sample.
        {0, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, ok},
        {0, D3DRTYPE_TEXTURE, D3DFMT_X8R8G8B8, ok},
        {0, D3DRTYPE_TEXTURE, D3DFMT_R5G6B5, ok},
        {0, D3DRTYPE_TEXTURE, D3DFMT_A1R5G5B5, ok},
        {0, D3DRTYPE_TEXTURE, D3DFMT_X1R5G5B5, ok},
        {0, D3DRTYPE_TEXTURE, D3DFMT_A4R4G4B4, ok},
        {0, D3DRTYPE_TEXTURE, D3DFMT_A8, ok},
        {0, D3DRTYPE_TEXTURE, D3DFMT_L8, ok},
        {0, D3DRTYPE_TEXTURE, D3DFMT_A8L8, ok},
        {D3DUSAGE_DYNAMIC, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, ok},
        {D3DUSAGE_DYNAMIC, D3DRTYPE_TEXTURE, D3DFMT_L8, ok},
        {0, D3DRTYPE_TEXTURE, D3DFMT_DXT1, no},
        {0, D3DRTYPE_TEXTURE, D3DFMT_R8G8B8, no},
        {0, D3DRTYPE_TEXTURE, D3DFMT_A2R10G10B10, no},
        {0, D3DRTYPE_TEXTURE, D3DFMT_A16B16G16R16F, no},
        {0, D3DRTYPE_TEXTURE, D3DFMT_R32F, no},
        {0, D3DRTYPE_TEXTURE, D3DFMT_P8, no},
        {0, D3DRTYPE_TEXTURE, D3DFMT_UNKNOWN, no},
        {0, D3DRTYPE_TEXTURE, D3DFMT_D16, no},
        // Plain surfaces hold what textures hold.
        {0, D3DRTYPE_SURFACE, D3DFMT_L8, ok},
        {0, D3DRTYPE_SURFACE, D3DFMT_X8R8G8B8, ok},
        {0, D3DRTYPE_SURFACE, D3DFMT_D24S8, no},
        {D3DUSAGE_DYNAMIC, D3DRTYPE_SURFACE, D3DFMT_A8R8G8B8, no},
        // Render targets.
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, ok},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_X8R8G8B8, ok},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_R5G6B5, ok},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, D3DFMT_A8R8G8B8, ok},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, D3DFMT_R5G6B5, ok},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_A1R5G5B5, no},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_A4R4G4B4, no},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_A8, no},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_L8, no},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_A16B16G16R16F, no},
        {D3DUSAGE_RENDERTARGET | D3DUSAGE_DYNAMIC, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, no},
        // Depth/stencil buffers are surfaces.
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D16, ok},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D24X8, ok},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D24S8, ok},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D32, ok},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D15S1, no},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D24X4S4, no},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D16_LOCKABLE, no},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D24FS8, no},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_X8R8G8B8, no},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE, D3DFMT_D24S8, no},
        {D3DUSAGE_DEPTHSTENCIL | D3DUSAGE_DYNAMIC, D3DRTYPE_SURFACE, D3DFMT_D24S8, no},
        {D3DUSAGE_DEPTHSTENCIL | D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, D3DFMT_D24S8, no},
        // Usable textures whose mip levels are never generated automatically.
        {D3DUSAGE_AUTOGENMIPMAP, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, D3DOK_NOAUTOGEN},
        {D3DUSAGE_AUTOGENMIPMAP | D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_X8R8G8B8, D3DOK_NOAUTOGEN},
        {D3DUSAGE_AUTOGENMIPMAP, D3DRTYPE_TEXTURE, D3DFMT_DXT1, no},
        {D3DUSAGE_AUTOGENMIPMAP, D3DRTYPE_SURFACE, D3DFMT_A8R8G8B8, no},
        // Questions about a format.
        {D3DUSAGE_QUERY_FILTER, D3DRTYPE_TEXTURE, D3DFMT_A8L8, ok},
        {D3DUSAGE_QUERY_WRAPANDMIP, D3DRTYPE_TEXTURE, D3DFMT_R5G6B5, ok},
        {D3DUSAGE_RENDERTARGET | D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, ok},
        {D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING, D3DRTYPE_TEXTURE, D3DFMT_L8, no},
        {D3DUSAGE_QUERY_SRGBREAD, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, no},
        {D3DUSAGE_QUERY_SRGBWRITE, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, no},
        {D3DUSAGE_QUERY_VERTEXTEXTURE, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, no},
        // Cube and volume textures are sampled, not drawn into; volumes exist only as their levels.
        {0, D3DRTYPE_CUBETEXTURE, D3DFMT_A8R8G8B8, ok},
        {D3DUSAGE_DYNAMIC, D3DRTYPE_VOLUMETEXTURE, D3DFMT_L8, ok},
        {D3DUSAGE_QUERY_FILTER, D3DRTYPE_CUBETEXTURE, D3DFMT_A8L8, ok},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_CUBETEXTURE, D3DFMT_A8R8G8B8, no},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_VOLUMETEXTURE, D3DFMT_A8R8G8B8, no},
        {0, D3DRTYPE_CUBETEXTURE, D3DFMT_D16, no},
        {0, D3DRTYPE_VOLUME, D3DFMT_A8R8G8B8, no},
        // Buffers.
        {0, D3DRTYPE_VERTEXBUFFER, D3DFMT_VERTEXDATA, ok},
        {D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DRTYPE_VERTEXBUFFER, D3DFMT_VERTEXDATA, ok},
        {0, D3DRTYPE_INDEXBUFFER, D3DFMT_INDEX16, ok},
        {D3DUSAGE_WRITEONLY, D3DRTYPE_INDEXBUFFER, D3DFMT_INDEX32, ok},
        {0, D3DRTYPE_INDEXBUFFER, D3DFMT_VERTEXDATA, no},
        {0, D3DRTYPE_VERTEXBUFFER, D3DFMT_INDEX16, no},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_VERTEXBUFFER, D3DFMT_VERTEXDATA, no},
        {D3DUSAGE_WRITEONLY, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, no},
        // Usage bits the platform does not define.
        {0x40000000, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, D3DERR_INVALIDCALL},
    };
    // The answers are the same for both device types and both adapter formats.
    for (D3DDEVTYPE type : kDeviceTypes) {
        // The adapter format is only the display setting for the question and does not have to
        // match the resource: an A8R8G8B8 texture is expected to work on an R5G6B5 display as
        // well.
        for (D3DFORMAT adapter : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5}) {
            for (const Case& c : cases) {
                // std::hex stays in force on the stream, so std::dec has to follow the usage or
                // the resource type and format would be printed in hexadecimal too.
                EXPECT_EQ(d3d()->CheckDeviceFormat(0, type, adapter, c.usage, c.type, c.format), c.expected)
                    << "type " << type << " adapter " << adapter << " usage 0x" << std::hex << c.usage << std::dec
                    << " resource " << c.type << " format " << c.format;
                // SUCCEEDED is used instead of a comparison with D3D_OK because D3DOK_NOAUTOGEN is
                // also a success code. Of the rows above, only the one with an undefined usage bit
                // reaches the else branch.
                if (c.expected == D3DERR_NOTAVAILABLE || SUCCEEDED(c.expected)) {
                    expectNoLines();
                } else {
                    expectOneLineFrom("IDirect3D9::CheckDeviceFormat");
                }
            }
        }
    }
}

// The same three formats that the resource table accepts with D3DUSAGE_RENDERTARGET. The two lists
// have to change together.
constexpr D3DFORMAT kRenderTargetFormats[] = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5};
// The four formats that the resource table accepts as depth/stencil surfaces.
constexpr D3DFORMAT kDepthFormats[] = {D3DFMT_D16, D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_D32};

// Tries the full product: 2 device types, 2 adapter formats, 3 targets and 4 depth formats make 48
// calls. Colour and depth sizes need not agree, so R5G6B5 with D32 matches just as A8R8G8B8 with
// D16 does.
TEST_F(Direct3DTest, EveryDepthFormatMatchesEveryRenderTargetFormat) {
    for (D3DDEVTYPE type : kDeviceTypes) {
        for (D3DFORMAT adapter : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5}) {
            for (D3DFORMAT target : kRenderTargetFormats) {
                for (D3DFORMAT depth : kDepthFormats) {
                    EXPECT_EQ(d3d()->CheckDepthStencilMatch(0, type, adapter, target, depth), D3D_OK)
                        << "target " << target << " depth " << depth;
                }
            }
        }
    }
    // One check after all the loops is enough, since a line from any of the calls would still be
    // waiting here.
    expectNoLines();
}

TEST_F(Direct3DTest, OtherDepthStencilPairsDoNotMatch) {
    struct Case {
        D3DFORMAT target;
        D3DFORMAT depth;
    };
    // Each row has exactly one side that is wrong. Either the depth format is not offered or is a
    // colour format, as in X8R8G8B8 with D15S1, or the target cannot be rendered to, as in A8L8
    // with D16. A check that looked at only one side would let some of them through.
    const Case cases[] = {
        {D3DFMT_X8R8G8B8, D3DFMT_D15S1},        {D3DFMT_X8R8G8B8, D3DFMT_D24X4S4},
        {D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8},     {D3DFMT_A8L8, D3DFMT_D16},
        {D3DFMT_A1R5G5B5, D3DFMT_D24S8},        {D3DFMT_D16, D3DFMT_D16},
        {D3DFMT_A8R8G8B8, D3DFMT_D16_LOCKABLE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(d3d()->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, c.target, c.depth),
                  D3DERR_NOTAVAILABLE)
            << "target " << c.target << " depth " << c.depth;
        // A pair that does not match is an ordinary answer, so it must stay silent like the other
        // unavailable cases.
        expectNoLines();
    }
}

TEST_F(Direct3DTest, OnlyOneSamplePerPixelWithOneQualityLevel) {
    // The three render target formats and the four depth formats together, since a device needs
    // the same sample count for both kinds of surface.
    constexpr D3DFORMAT kSurfaces[] = {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_R5G6B5, D3DFMT_D16,
                                       D3DFMT_D24X8,    D3DFMT_D24S8,    D3DFMT_D32};
    for (D3DDEVTYPE type : kDeviceTypes) {
        for (BOOL windowed : kWindowedValues) {
            for (D3DFORMAT format : kSurfaces) {
                // Counts with an unsigned because an enum has no ++. It runs from 0 for
                // D3DMULTISAMPLE_NONE to 16 inclusive, so 17 types are tried for each format.
                for (unsigned samples = D3DMULTISAMPLE_NONE; samples <= D3DMULTISAMPLE_16_SAMPLES; ++samples) {
                    const auto msType = static_cast<D3DMULTISAMPLE_TYPE>(samples);
                    // Starts at a value that is never expected, so both the 1 and the 0 checked
                    // below must have been written by the call.
                    DWORD levels = 99;
                    const HRESULT hr = d3d()->CheckDeviceMultiSampleType(0, type, format, windowed, msType, &levels);
                    if (msType == D3DMULTISAMPLE_NONE) {
                        EXPECT_EQ(hr, D3D_OK) << "format " << format;
                        EXPECT_EQ(levels, 1u) << "format " << format;
                        expectNoLines();
                    } else {
                        EXPECT_EQ(hr, D3DERR_NOTAVAILABLE) << "format " << format << " type " << samples;
                        // The level count is written on refusal too, so a caller that ignores the
                        // result reads 0 levels and not an old value.
                        EXPECT_EQ(levels, 0u) << "format " << format << " type " << samples;
                        expectNoLines();
                    }
                }
            }
        }
    }
}

TEST_F(Direct3DTest, MultisampleChecksOfOtherSurfacesAndTypes) {
    struct Case {
        D3DFORMAT format;
        // Kept as a plain unsigned so that the table can hold numbers with no enumerator in the 0
        // to 16 range; the cast is made just before the call.
        unsigned type;
        HRESULT expected;
    };
    // Separates two kinds of refusal. L8, DXT1 and D15S1 are real formats that cannot serve as a
    // target or depth buffer here, so even one sample is not available. 17 is the first number
    // past D3DMULTISAMPLE_16_SAMPLES, so it makes the call itself invalid although the format is
    // fine.
    const Case cases[] = {
        {D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, D3D_OK},
        {D3DFMT_L8, D3DMULTISAMPLE_NONE, D3DERR_NOTAVAILABLE},
        {D3DFMT_DXT1, D3DMULTISAMPLE_NONE, D3DERR_NOTAVAILABLE},
        {D3DFMT_D15S1, D3DMULTISAMPLE_NONE, D3DERR_NOTAVAILABLE},
        {D3DFMT_X8R8G8B8, 17, D3DERR_INVALIDCALL},
        {D3DFMT_X8R8G8B8, 0x7fffffff, D3DERR_INVALIDCALL},
    };
    for (const Case& c : cases) {
        const auto msType = static_cast<D3DMULTISAMPLE_TYPE>(c.type);
        // The level count is optional.
        EXPECT_EQ(d3d()->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, c.format, TRUE, msType, nullptr), c.expected)
            << "format " << c.format << " type " << c.type;
        // Only a type that does not exist is a wrong call.
        if (c.expected == D3DERR_INVALIDCALL) {
            expectOneLineFrom("IDirect3D9::CheckDeviceMultiSampleType");
        } else {
            expectNoLines();
        }
    }
}

}  // namespace
}  // namespace d3d9_test

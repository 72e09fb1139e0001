// Display modes through the Direct3D object: the backend's 32-bit modes as
// X8R8G8B8, its 16-bit modes as R5G6B5, nothing in any other format, and
// the desktop mode in its own format.
#include <d3d9.h>

#include <gtest/gtest.h>

#include <vector>

#include "direct3d_fixture.h"
#include "platform/d3d9/display_modes.h"

namespace d3d9_test {
namespace {

// Checks the modes an application sees against the display the fixture installs, and the
// conversion functions directly. The tests through the object compare whole mode lists in order,
// so a missing, extra or moved mode fails. Installing another display in mid-test separates what
// an object keeps from what it asks for anew: the mode list stays, the desktop mode follows.
std::vector<D3DDISPLAYMODE> listModes(IDirect3D9* d3d, D3DFORMAT format) {
    std::vector<D3DDISPLAYMODE> modes(d3d->GetAdapterModeCount(0, format));
    for (UINT i = 0; i < modes.size(); ++i) EXPECT_EQ(d3d->EnumAdapterModes(0, format, i, &modes[i]), D3D_OK);
    return modes;
}

TEST_F(Direct3DTest, ModesAreListedPerFormatInTheBackendsOrder) {
    struct Case {
        D3DFORMAT format;
        std::vector<D3DDISPLAYMODE> modes;
    };
    const Case cases[] = {
        // The repeated 800 x 600 at 60 Hz appears once.
        {D3DFMT_X8R8G8B8,
         {{640, 480, 60, D3DFMT_X8R8G8B8},
          {800, 600, 60, D3DFMT_X8R8G8B8},
          {800, 600, 75, D3DFMT_X8R8G8B8},
          {1920, 1080, 60, D3DFMT_X8R8G8B8}}},
        {D3DFMT_R5G6B5, {{1024, 768, 60, D3DFMT_R5G6B5}, {640, 480, 60, D3DFMT_R5G6B5}}},
        {D3DFMT_A8R8G8B8, {}},
        {D3DFMT_X1R5G5B5, {}},
        {D3DFMT_A2R10G10B10, {}},
        {D3DFMT_R8G8B8, {}},
        {D3DFMT_UNKNOWN, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(listModes(d3d(), c.format), c.modes) << "format " << c.format;
    }
    expectNoLines();
}

TEST_F(Direct3DTest, AModeIndexPastTheListIsAnInvalidCall) {
    struct Case {
        D3DFORMAT format;
        UINT index;
    };
    // The lists hold four and two modes, so 4 and 2 are the first indices past them; index 0
    // already fails for a format without modes, and the largest UINT must not wrap round to a
    // valid entry.
    const Case cases[] = {
        {D3DFMT_X8R8G8B8, 4}, {D3DFMT_X8R8G8B8, 0xFFFFFFFFu}, {D3DFMT_R5G6B5, 2}, {D3DFMT_A8R8G8B8, 0}};
    for (const Case& c : cases) {
        D3DDISPLAYMODE mode{};
        EXPECT_EQ(d3d()->EnumAdapterModes(0, c.format, c.index, &mode), D3DERR_INVALIDCALL)
            << "format " << c.format << " index " << c.index;
        expectOneLineFrom("IDirect3D9::EnumAdapterModes");
    }
}

TEST_F(Direct3DTest, TheDisplayModeIsTheDesktopInItsFormat) {
    // The two structures order their fields differently: the backend gives width, height, bits,
    // rate, and Direct3D gives width, height, rate, format. So {1024, 768, 16, 75} becomes {1024,
    // 768, 75, R5G6B5}.
    struct Case {
        DisplayMode desktop;
        D3DDISPLAYMODE expected;
    };
    const Case cases[] = {
        {{1920, 1080, 32, 60}, {1920, 1080, 60, D3DFMT_X8R8G8B8}},
        {{1024, 768, 16, 75}, {1024, 768, 75, D3DFMT_R5G6B5}},
    };
    for (const Case& c : cases) {
        // The object already exists here, so the desktop mode must be read from the display at
        // each call.
        installDisplay(knownModes(), c.desktop);
        D3DDISPLAYMODE mode{};
        ASSERT_EQ(d3d()->GetAdapterDisplayMode(0, &mode), D3D_OK);
        EXPECT_EQ(mode, c.expected);
    }
    expectNoLines();
}

TEST_F(Direct3DTest, TheModeListIsTheOneSeenWhenTheObjectWasMade) {
    installDisplay({{320, 240, 16, 60}}, {320, 240, 16, 60});
    EXPECT_EQ(d3d()->GetAdapterModeCount(0, D3DFMT_X8R8G8B8), 4u);
    EXPECT_EQ(d3d()->GetAdapterModeCount(0, D3DFMT_R5G6B5), 2u);

    // An object made after the change sees only the new display: no 32-bit mode and one 16-bit
    // mode.
    IDirect3D9* later = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(later->GetAdapterModeCount(0, D3DFMT_X8R8G8B8), 0u);
    EXPECT_EQ(listModes(later, D3DFMT_R5G6B5), (std::vector<D3DDISPLAYMODE>{{320, 240, 60, D3DFMT_R5G6B5}}));
    later->Release();
}

// The conversions the device uses when it goes fullscreen.
TEST(DisplayModeConversionTest, BackendModesBecomeAdapterModesAndBack) {
    using platform::d3d9::backendModeOf;
    using platform::d3d9::displayModesOf;
    // Of five modes two remain: the 8-bit one has no format, the one of width 0 is dropped, and
    // the last repeats the first. The others keep their order.
    const std::vector<DisplayMode> backendModes = {
        {800, 600, 32, 60}, {800, 600, 8, 60}, {0, 600, 32, 60}, {800, 600, 16, 60}, {800, 600, 32, 60}};
    const std::vector<D3DDISPLAYMODE> adapterModes = displayModesOf(backendModes);
    const std::vector<D3DDISPLAYMODE> expected = {{800, 600, 60, D3DFMT_X8R8G8B8}, {800, 600, 60, D3DFMT_R5G6B5}};
    EXPECT_EQ(adapterModes, expected);
    EXPECT_EQ(backendModeOf(expected[0]), (DisplayMode{800, 600, 32, 60}));
    EXPECT_EQ(backendModeOf(expected[1]), (DisplayMode{800, 600, 16, 60}));
}

// Only 16 and 32 bits have a format in the mode lists, but the desktop must always be given one,
// so 24 bits is reported as X8R8G8B8.
TEST(DisplayModeConversionTest, ADesktopDepthWithoutAFormatCountsAsThirtyTwoBits) {
    using platform::d3d9::desktopDisplayMode;
    const D3DDISPLAYMODE desktop = desktopDisplayMode({1280, 1024, 24, 60});
    EXPECT_EQ(desktop, (D3DDISPLAYMODE{1280, 1024, 60, D3DFMT_X8R8G8B8}));
}

}  // namespace
}  // namespace d3d9_test

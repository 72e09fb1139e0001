// Present shows the back buffer in the device window (converted to 32-bit
// pixels, stretched to a windowed client area), fullscreen devices take the
// display's mode, and the lost / needs-reset sequence.
#include "device_fixture.h"
#include "platform/d3d9/device_test_hooks.h"

namespace d3d9_device_test {
namespace {

using platform::d3d9::forceDeviceLoss;

// Two Clears of different size make a picture that can't pass by accident. The background fills
// the buffer, and a small white patch in the top-left corner would land elsewhere if rows were
// flipped or x and y were swapped.
TEST_F(DeviceTest, PresentShowsTheBackBufferInTheWindow) {
    Ref<IDirect3DDevice9> device(createDevice());
    // A fatal assertion, because the lines after it dereference the device. A null one ends this
    // test instead of crashing the whole run.
    ASSERT_NE(device.get(), nullptr);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699, 1.0f, 0), D3D_OK);
    // D3DRECT holds x1, y1, x2, y2 with the right and bottom edges excluded, so this covers just
    // pixels (0,0) and (1,0). That is the y < 1 && x < 2 case in the loop below.
    const D3DRECT corner{0, 0, 2, 1};
    ASSERT_EQ(device->Clear(1, &corner, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0), D3D_OK);
    // Taken just before Present and compared as a difference, so the test does not depend on how
    // many images the window was shown earlier.
    const long before = backend().presentCount(windowId());
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(backend().presentCount(windowId()), before + 1);
    const auto image = backend().lastImage(windowId());
    // The size must hold before the loops run, since they index pixels with kClientWidth as the
    // row length.
    ASSERT_EQ(image.width, kClientWidth);
    ASSERT_EQ(image.height, kClientHeight);
    for (int y = 0; y < kClientHeight; ++y) {
        for (int x = 0; x < kClientWidth; ++x) {
            const std::uint32_t expected = y < 1 && x < 2 ? 0xFFFFFFu : 0x336699u;
            // The mask drops the top byte, so only red, green and blue are compared here.
            ASSERT_EQ(image.pixels[y * kClientWidth + x] & 0xFFFFFF, expected) << x << ", " << y;
        }
    }
    expectNoLines();
}

TEST_F(DeviceTest, AWindowedBackBufferOfAnotherSizeIsStretchedToTheClientArea) {
    Ref<IDirect3DDevice9> device(createDevice(windowed(kClientWidth / 2, kClientHeight / 2)));
    ASSERT_NE(device.get(), nullptr);
    // Each rectangle fills one half of the smaller back buffer. Their shared edge at kClientWidth
    // / 4 doubles to kClientWidth / 2 when stretched to the client area.
    const D3DRECT left{0, 0, kClientWidth / 4, kClientHeight / 2};
    const D3DRECT right{kClientWidth / 4, 0, kClientWidth / 2, kClientHeight / 2};
    ASSERT_EQ(device->Clear(1, &left, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->Clear(1, &right, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    const auto image = backend().lastImage(windowId());
    ASSERT_EQ(image.width, kClientWidth);
    ASSERT_EQ(image.height, kClientHeight);
    for (int x = 0; x < kClientWidth; ++x) {
        // Exact colours are expected on both sides of the seam, so a stretch that blends
        // neighbouring pixels would fail here. One row is enough, as the picture does not change
        // with y.
        EXPECT_EQ(image.pixels[10 * kClientWidth + x] & 0xFFFFFF, x < kClientWidth / 2 ? 0xFF0000u : 0x0000FFu) << x;
    }
}

class SixteenBitDesktopTest : public DeviceTest {
protected:
    // Google Test constructs the fixture before it calls SetUp, and the base constructor has
    // already run by then. This mode therefore replaces the base's own in time for SetUp and the
    // test body.
    SixteenBitDesktopTest() { desktop_ = {1024, 768, 16, 60}; }
};

TEST_F(SixteenBitDesktopTest, A16BitBackBufferIsShownAs32BitPixels) {
    Ref<IDirect3DDevice9> device(createDevice(windowed(kClientWidth, kClientHeight, D3DFMT_R5G6B5)));
    ASSERT_NE(device.get(), nullptr);
    // 0x808080 is stored as red 16 of 31, green 32 of 63, blue 16 of 31; shown
    // again each channel repeats its top bits: 0x84, 0x82, 0x84.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF808080, 1.0f, 0), D3D_OK);
    const D3DRECT corner{0, 0, 1, 1};
    ASSERT_EQ(device->Clear(1, &corner, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    const auto image = backend().lastImage(windowId());
    ASSERT_EQ(image.width, kClientWidth);
    // Full red is stored as 31 and widens to 31 * 8 + 31 / 4 = 255, so a full channel stays full
    // rather than stopping at 0xF8.
    EXPECT_EQ(image.pixels[0] & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(image.pixels[1] & 0xFFFFFF, 0x848284u);
    // The very last pixel shows that the conversion reaches the end of the bottom row.
    EXPECT_EQ(image.pixels[kClientWidth * kClientHeight - 1] & 0xFFFFFF, 0x848284u);
}

// Converted and stretched at once: each shown pixel is the 16-bit pixel
// point-sampled under it, widened to 8 bits a channel.
TEST_F(SixteenBitDesktopTest, A16BitBackBufferOfAnotherSizeIsConvertedAndStretched) {
    // The width is halved, but the height is a third plus one, so the vertical scale is not a
    // whole number and rounding errors in the row choice become visible.
    Ref<IDirect3DDevice9> device(createDevice(windowed(kClientWidth / 2, kClientHeight / 3 + 1, D3DFMT_R5G6B5)));
    ASSERT_NE(device.get(), nullptr);
    const int backWidth = kClientWidth / 2, backHeight = kClientHeight / 3 + 1;
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF808080, 1.0f, 0), D3D_OK);
    const D3DRECT column{3, 0, 4, backHeight};
    ASSERT_EQ(device->Clear(1, &column, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0), D3D_OK);
    // Cleared after the column, so blue wins where the two cross. The expected value below tests
    // sy == 2 before sx == 3 for the same reason.
    const D3DRECT row{0, 2, backWidth, 3};
    ASSERT_EQ(device->Clear(1, &row, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0), D3D_OK);
    // Nothing is drawn between the two Presents, so the second must show the same picture. It
    // fails if converting or stretching disturbs the back buffer.
    for (int frame = 0; frame < 2; ++frame) {
        ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        const auto image = backend().lastImage(windowId());
        ASSERT_EQ(image.width, kClientWidth);
        ASSERT_EQ(image.height, kClientHeight);
        for (int y = 0; y < kClientHeight; ++y)
            for (int x = 0; x < kClientWidth; ++x) {
                // Integer form of the back buffer pixel under the centre of the shown pixel, (x +
                // 0.5) * backWidth / kClientWidth rounded down. At half width, x = 6 gives 13 / 4
                // = 3 and x = 7 gives 15 / 4 = 3, while x = 8 gives 17 / 4 = 4, so column 3
                // appears twice.
                const int sx = (2 * x + 1) * backWidth / (2 * kClientWidth);
                const int sy = (2 * y + 1) * backHeight / (2 * kClientHeight);
                const std::uint32_t expected = sy == 2 ? 0xFF0000FFu : sx == 3 ? 0xFFFF0000u : 0xFF848284u;
                // Unmasked, unlike the other tests: R5G6B5 stores no alpha, and the widened pixel
                // must still come out with 0xFF in the top byte.
                ASSERT_EQ(image.pixels[y * kClientWidth + x], expected) << x << ", " << y << " frame " << frame;
            }
    }
}

TEST_F(DeviceTest, AFullscreenDeviceTakesTheModeAndGivesItBack) {
    {
        Ref<IDirect3DDevice9> device(createDevice(fullscreen(640, 480, D3DFMT_R5G6B5)));
        ASSERT_NE(device.get(), nullptr);
        EXPECT_TRUE(backend().windowState(windowId()).fullscreen);
        D3DDISPLAYMODE mode{};
        ASSERT_EQ(device->GetDisplayMode(0, &mode), D3D_OK);
        EXPECT_EQ(mode.Width, 640u);
        EXPECT_EQ(mode.Format, D3DFMT_R5G6B5);
        ASSERT_EQ(device->TestCooperativeLevel(), D3D_OK);
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0), D3D_OK);
        ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        const auto image = backend().lastImage(windowId());
        EXPECT_EQ(image.width, 640);
        EXPECT_EQ(image.height, 480);
        ASSERT_FALSE(image.pixels.empty());
        // Index 640 * 479 is the first pixel of the last row. Full green is stored as 63 and
        // widens to 63 * 4 + 63 / 16 = 255.
        EXPECT_EQ(image.pixels[640 * 479] & 0xFFFFFF, 0x00FF00u);

        // Back to a window through Reset.
        D3DPRESENT_PARAMETERS p = windowed();
        ASSERT_EQ(device->Reset(&p), D3D_OK);
        EXPECT_FALSE(backend().windowState(windowId()).fullscreen);
        ASSERT_EQ(device->GetDisplayMode(0, &mode), D3D_OK);
        EXPECT_EQ(mode.Width, 1024u);
    }
    {
        // The first device was already windowed when it was released, so it could not show that
        // release leaves fullscreen. This one is still fullscreen when its Ref goes out of scope.
        Ref<IDirect3DDevice9> device(createDevice(fullscreen(800, 600, D3DFMT_X8R8G8B8)));
        ASSERT_NE(device.get(), nullptr);
        EXPECT_TRUE(backend().windowState(windowId()).fullscreen);
    }
    EXPECT_FALSE(backend().windowState(windowId()).fullscreen);  // the released device let go
    expectNoLines();
}

TEST_F(DeviceTest, ALostDeviceNeedsAResetOnceItMayHaveOne) {
    Ref<IDirect3DDevice9> device(createDevice());
    ASSERT_NE(device.get(), nullptr);
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
    forceDeviceLoss(device.get(), true);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    D3DPRESENT_PARAMETERS p = windowed();
    // A Reset is refused while the loss lasts; the same parameters succeed further down once it
    // has ended.
    EXPECT_EQ(device->Reset(&p), D3DERR_DEVICELOST);
    expectOneLineFrom("IDirect3DDevice9::Reset");

    // Ending the loss does not revive the device, it only moves it to the state where Reset may
    // succeed.
    forceDeviceLoss(device.get(), false);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    // Present keeps answering DEVICELOST in this state, and only TestCooperativeLevel tells the
    // two apart. It is asked again afterwards to show that the failed Present changed nothing.
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    ASSERT_EQ(device->Reset(&p), D3D_OK);
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
    const long before = backend().presentCount(windowId());
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(backend().presentCount(windowId()), before + 1);
}

TEST_F(DeviceTest, AFullscreenDeviceIsLostWhileItsWindowIsMinimised) {
    Ref<IDirect3DDevice9> device(createDevice(fullscreen(640, 480, D3DFMT_X8R8G8B8)));
    ASSERT_NE(device.get(), nullptr);
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
    ShowWindow(window(), SW_MINIMIZE);
    // Makes sure the window really is minimised, so that a failure below points at the device and
    // not at the window.
    ASSERT_TRUE(IsIconic(window()));
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
    ShowWindow(window(), SW_RESTORE);
    // Restoring the window is not enough: the device stays unusable until the Reset below, even
    // though the mode asked for is the same.
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    D3DPRESENT_PARAMETERS p = fullscreen(640, 480, D3DFMT_X8R8G8B8);
    ASSERT_EQ(device->Reset(&p), D3D_OK);
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
}

// Lets the window layer take the display's events, as a message loop would.
void pumpMessages() {
    // The null window takes messages for every window of this thread. PeekMessageA returns at once
    // when none is left, so the loop ends where GetMessageA would wait.
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
}

TEST_F(DeviceTest, AFullscreenDeviceIsLostWhileAnotherApplicationHasTheFocus) {
    Ref<IDirect3DDevice9> device(createDevice(fullscreen(640, 480, D3DFMT_X8R8G8B8)));
    ASSERT_NE(device.get(), nullptr);
    platform::display::Event event;
    event.kind = platform::display::EventKind::FocusLost;
    event.window = windowId();
    backend().inject(event);
    // The messages are pumped before the device is asked, so that the window layer has had its
    // chance to take the injected event.
    pumpMessages();
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    // The same event is sent again with only its kind changed; it still names this window.
    event.kind = platform::display::EventKind::FocusGained;
    backend().inject(event);
    pumpMessages();
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    D3DPRESENT_PARAMETERS p = fullscreen(640, 480, D3DFMT_X8R8G8B8);
    ASSERT_EQ(device->Reset(&p), D3D_OK);
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
}

TEST_F(DeviceTest, AWindowedDeviceIsNotLostWhenItsWindowIsMinimised) {
    Ref<IDirect3DDevice9> device(createDevice());
    ASSERT_NE(device.get(), nullptr);
    ShowWindow(window(), SW_MINIMIZE);
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
    // Present must succeed as well, though the window is minimised; the fullscreen device above is
    // lost in the same situation.
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

TEST_F(DeviceTest, ShowCursorReachesTheDisplayAndTellsThePreviousState) {
    Ref<IDirect3DDevice9> device(createDevice());
    ASSERT_NE(device.get(), nullptr);
    // The return value is the state before the call, so TRUE here means a new device starts with
    // its cursor shown, and FALSE from the next call reflects this one.
    EXPECT_EQ(device->ShowCursor(FALSE), TRUE);
    EXPECT_FALSE(backend().cursorVisible());
    EXPECT_EQ(device->ShowCursor(TRUE), FALSE);
    EXPECT_TRUE(backend().cursorVisible());
    device->SetCursorPosition(3, 4, 0);  // nothing to move, and nothing breaks
}

TEST_F(DeviceTest, PresentTakesNoRectanglesAndAStereoBackBufferDoesNotExist) {
    Ref<IDirect3DDevice9> device(createDevice());
    ASSERT_NE(device.get(), nullptr);
    const RECT rect{0, 0, 4, 4};
    EXPECT_EQ(device->Present(&rect, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL);
    expectOneLineFrom("IDirect3DDevice9::Present");
    // Starts as null and is checked at the end, so neither refused call may have stored a surface
    // in it.
    IDirect3DSurface9* surface = nullptr;
    EXPECT_EQ(device->GetBackBuffer(0, 1, D3DBACKBUFFER_TYPE_MONO, &surface), D3DERR_INVALIDCALL);
    expectOneLineFrom("IDirect3DDevice9::GetBackBuffer");
    // Index 0 is the one that exists, so this refusal can only come from the stereo type, whereas
    // the call before it failed on index 1.
    EXPECT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_LEFT, &surface), D3DERR_INVALIDCALL);
    expectOneLineFrom("IDirect3DDevice9::GetBackBuffer");
    EXPECT_EQ(surface, nullptr);
}

}  // namespace
}  // namespace d3d9_device_test

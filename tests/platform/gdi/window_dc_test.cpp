// Window device contexts: GetDC and ReleaseDC with wrong windows and DCs, and
// text drawn through a real window on the virtual display.
#include <gtest/gtest.h>

#include <algorithm>

#include "canvas.h"
#include "platform/display/display.h"
#include "platform/display/virtual_backend.h"
#include "platform/user/reset.h"
#include "platform/user/window_backend.h"

// Exercises the life of a window's DC: it is obtained from a window, drawn on, and released, at
// which point the drawing is presented. The first tests pass handles that fit no window or no
// window DC and expect one debug line for each refusal, null included. The fixture's tests run on
// a virtual display that counts presents and keeps the last image, so they can tell whether a
// release showed something. DebugCapture objects are scoped tightly so that a count covers one
// call.
TEST(WindowDc, NoDcForSomethingThatIsNotAWindow) {
    const HWND notWindows[] = {nullptr, reinterpret_cast<HWND>(std::uintptr_t{0x4321})};
    for (HWND hWnd : notWindows) {
        gdi_test::DebugCapture capture;
        EXPECT_EQ(GetDC(hWnd), nullptr);
        ASSERT_EQ(capture.lines.size(), 1u);
        EXPECT_EQ(capture.lines[0].rfind("GetDC", 0), 0u);
    }
}

// The canvas DC is a working DC that came from no window, so ReleaseDC has to refuse it for its
// origin rather than for being invalid.
TEST(WindowDc, ReleaseDcRefusesDcsThatAreNotTheWindows) {
    gdi_test::Canvas canvas(4, 4);
    const HDC notWindowDcs[] = {nullptr, canvas.dc(), reinterpret_cast<HDC>(std::uintptr_t{0x8765})};
    for (HDC hdc : notWindowDcs) {
        gdi_test::DebugCapture capture;
        EXPECT_EQ(ReleaseDC(nullptr, hdc), 0);
        EXPECT_EQ(capture.lines.size(), 1u);
    }
    // The target DC survived the attempt.
    EXPECT_EQ(GetDeviceCaps(canvas.dc(), HORZRES), 4);
}

namespace {

constexpr const char* kClassName = "GdiTestWindow";

class WindowDcOnTheVirtualDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        auto backend = std::make_unique<platform::display::VirtualBackend>();
        // The raw pointer is taken before the move, since the unique_ptr is empty afterwards.
        display_ = backend.get();
        platform::display::installBackend(std::move(backend));
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.lpszClassName = kClassName;
        windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
        // Each test registers the same class name again, so this succeeds only if the reset in
        // TearDown has dropped the earlier registration.
        ASSERT_NE(RegisterClassA(&windowClass), 0);
    }
    // Windows are shown on the display backend, so the window state is cleared first, while that
    // backend is still installed.
    void TearDown() override {
        platform::user::resetForTests();
        platform::display::reset();
    }

    HWND createWindow() {
        HWND hWnd = CreateWindowExA(0, kClassName, "gdi", WS_OVERLAPPEDWINDOW, 0, 0, 240, 120, nullptr, nullptr,
                                    nullptr, nullptr);
        EXPECT_NE(hWnd, nullptr);
        ShowWindow(hWnd, SW_SHOW);
        return hWnd;
    }
    platform::display::VirtualBackend::Image shown(HWND hWnd) const {
        return display_->lastImage(platform::user::backendWindow(hWnd));
    }

    // Not owned: ownership went to installBackend in SetUp, so the pointer must not be used after
    // TearDown resets the display.
    platform::display::VirtualBackend* display_ = nullptr;
};

}  // namespace

TEST_F(WindowDcOnTheVirtualDisplay, TextDrawnThroughGetDcIsShownOnRelease) {
    HWND hWnd = createWindow();
    RECT client{};
    ASSERT_TRUE(GetClientRect(hWnd, &client));
    HDC dc = GetDC(hWnd);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), client.right);
    EXPECT_EQ(GetDeviceCaps(dc, VERTRES), client.bottom);

    // With an opaque background mode the text would fill its own cells with the background colour;
    // transparent leaves the class brush visible around the glyphs.
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 255, 0));
    // Creating and showing the window may already have presented something, so the test compares
    // against this count instead of zero.
    long before = display_->presentCount(platform::user::backendWindow(hWnd));
    EXPECT_GT(DrawTextA(dc, "Hello", -1, &client, DT_CENTER | DT_VCENTER | DT_SINGLELINE), 0);
    EXPECT_EQ(ReleaseDC(hWnd, dc), 1);
    EXPECT_EQ(display_->presentCount(platform::user::backendWindow(hWnd)), before + 1);

    auto image = shown(hWnd);
    ASSERT_EQ(image.width, client.right);
    ASSERT_EQ(image.height, client.bottom);
    // The class's grey brush erased the background; the text is yellow on it.
    EXPECT_EQ(image.pixels.front(), 0x808080u);
    // Pixels are 0xRRGGBB while a COLORREF keeps red in its low byte, so RGB(255, 255, 0) is
    // 0x00FFFF as a COLORREF but 0xFFFF00 here.
    EXPECT_NE(std::find(image.pixels.begin(), image.pixels.end(), 0xFFFF00u), image.pixels.end());
    // Released once, the DC is gone.
    EXPECT_EQ(ReleaseDC(hWnd, dc), 0);
    DestroyWindow(hWnd);
}

// Nothing is drawn between GetDC and ReleaseDC, so the release succeeds but must not add a
// present.
TEST_F(WindowDcOnTheVirtualDisplay, ReleasingAnUnusedDcShowsNothingNew) {
    HWND hWnd = createWindow();
    long before = display_->presentCount(platform::user::backendWindow(hWnd));
    HDC dc = GetDC(hWnd);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(ReleaseDC(hWnd, dc), 1);
    EXPECT_EQ(display_->presentCount(platform::user::backendWindow(hWnd)), before);
    DestroyWindow(hWnd);
}

TEST_F(WindowDcOnTheVirtualDisplay, ADcBelongsToItsWindow) {
    HWND first = createWindow();
    HWND second = createWindow();
    HDC dc = GetDC(first);
    ASSERT_NE(dc, nullptr);
    // A refused release must leave the DC valid, or the correct release on the next line would
    // fail.
    EXPECT_EQ(ReleaseDC(second, dc), 0);
    EXPECT_EQ(ReleaseDC(first, dc), 1);
    DestroyWindow(second);
    DestroyWindow(first);
}

TEST_F(WindowDcOnTheVirtualDisplay, DrawingAfterTheWindowIsGoneFails) {
    HWND hWnd = createWindow();
    HDC dc = GetDC(hWnd);
    ASSERT_NE(dc, nullptr);
    DestroyWindow(hWnd);
    // Capturing starts after DestroyWindow and the count is read before ReleaseDC, so the one
    // expected line comes from DrawTextA.
    gdi_test::DebugCapture capture;
    RECT rect{0, 0, 50, 20};
    EXPECT_EQ(DrawTextA(dc, "late", -1, &rect, 0), 0);
    EXPECT_EQ(capture.lines.size(), 1u);
    ReleaseDC(hWnd, dc);
}

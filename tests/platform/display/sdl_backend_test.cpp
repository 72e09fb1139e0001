// The SDL2 backend on whatever video driver SDL finds (the tests run with
// SDL's dummy driver): a window can be made, shown into, sized and asked
// where it is. Skipped where SDL's video cannot start at all.
#include "platform/display/sdl_backend.h"

#include <gtest/gtest.h>

#include <vector>

namespace platform::display {
namespace {

TEST(SdlBackend, MakesAWindowPresentsIntoItAndReportsItsGeometry) {
    std::string reason;
    std::unique_ptr<SdlBackend> display = SdlBackend::open(reason);
    if (!display) GTEST_SKIP() << "SDL video is not available here: " << reason;
    EXPECT_EQ(display->name(), "sdl2");
    const DisplayMode desktop = display->desktopMode();
    EXPECT_GT(desktop.width, 0);
    EXPECT_GT(desktop.height, 0);
    for (const DisplayMode& mode : display->modes())
        EXPECT_TRUE(mode.bitsPerPixel == 32 || mode.bitsPerPixel == 16) << mode.bitsPerPixel;

    WindowDesc desc;
    desc.title = "smoke";
    desc.clientWidth = 64;
    desc.clientHeight = 48;
    const WindowId id = display->createWindow(desc);
    ASSERT_NE(id, 0u);
    WindowGeometry geometry = display->geometry(id);
    EXPECT_EQ(geometry.clientWidth, 64);
    EXPECT_EQ(geometry.clientHeight, 48);

    const std::vector<std::uint32_t> pixels(64 * 48, 0x00336699);
    display->present(id, ImageView{pixels.data(), 64, 48, 64});
    // A new size gives the window a new surface; presenting must still work.
    display->setClientSize(id, 80, 60);
    geometry = display->geometry(id);
    EXPECT_EQ(geometry.clientWidth, 80);
    EXPECT_EQ(geometry.clientHeight, 60);
    display->present(id, ImageView{pixels.data(), 64, 48, 64});

    // Our own resize is not echoed back as a user's.
    Event event;
    while (display->pollEvent(event)) {
        if (event.kind == EventKind::Resized) ADD_FAILURE() << "echoed resize " << event.width << "x" << event.height;
    }
    EXPECT_FALSE(display->isKeyDown('A'));
    display->destroyWindow(id);
    EXPECT_EQ(display->geometry(id).clientWidth, 0);
}

}  // namespace
}  // namespace platform::display

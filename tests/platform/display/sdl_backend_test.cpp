// The SDL2 backend on whatever video driver SDL finds (the tests run with
// SDL's dummy driver): a window can be made, shown into, sized and asked
// where it is; frames go through a renderer that waits for the refresh only
// when the window asks for it, scaled to the window. Skipped where SDL's
// video cannot start at all.
#include "platform/display/sdl_backend.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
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

// Whether the window's renderer presents in step with the display, or -1
// when the window has no renderer.
int rendererSyncs(SdlBackend& display, WindowId id) {
    SDL_Renderer* renderer = SDL_GetRenderer(display.sdlWindow(id));
    SDL_RendererInfo info{};
    if (renderer == nullptr || SDL_GetRendererInfo(renderer, &info) != 0) return -1;
    return (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0 ? 1 : 0;
}

TEST(SdlBackend, FramesWaitForTheRefreshOnlyWhileTheWindowAsks) {
    std::string reason;
    std::unique_ptr<SdlBackend> display = SdlBackend::open(reason);
    if (!display) GTEST_SKIP() << "SDL video is not available here: " << reason;
    WindowDesc desc;
    desc.title = "paced";
    desc.clientWidth = 32;
    desc.clientHeight = 24;
    const std::vector<std::uint32_t> pixels(32 * 24, 0x00102030);
    const ImageView image{pixels.data(), 32, 24, 32};

    // A window asking from the start gets a renderer made that way; the
    // others start at once and follow every change.
    for (const bool syncFirst : {true, false}) {
        SCOPED_TRACE(syncFirst ? "asked before the first frame" : "presents at once first");
        const WindowId id = display->createWindow(desc);
        ASSERT_NE(id, 0u);
        EXPECT_EQ(rendererSyncs(*display, id), -1) << "a renderer before any frame";
        display->setSyncToRefresh(id, syncFirst);
        display->present(id, image);
        ASSERT_NE(rendererSyncs(*display, id), -1) << "frames did not go through a renderer";
        EXPECT_EQ(rendererSyncs(*display, id), syncFirst ? 1 : 0);
        for (const bool sync : {!syncFirst, syncFirst, false, true}) {
            display->setSyncToRefresh(id, sync);
            display->present(id, image);
            EXPECT_EQ(rendererSyncs(*display, id), sync ? 1 : 0) << "after asking for " << sync;
        }
        display->destroyWindow(id);
        EXPECT_EQ(display->sdlWindow(id), nullptr);
    }
}

TEST(SdlBackend, TheRendererScalesTheFrameToTheWindow) {
    std::string reason;
    std::unique_ptr<SdlBackend> display = SdlBackend::open(reason);
    if (!display) GTEST_SKIP() << "SDL video is not available here: " << reason;
    WindowDesc desc;
    desc.title = "scaled";
    desc.clientWidth = 8;
    desc.clientHeight = 8;
    const WindowId id = display->createWindow(desc);
    ASSERT_NE(id, 0u);
    // Two by two texels, the top byte (unused in X8R8G8B8) set to show it is ignored.
    const std::uint32_t texels[4] = {0xAAFF0000, 0x5500FF00, 0x000000FF, 0xFFFFFFFF};
    display->present(id, ImageView{texels, 2, 2, 2});
    SDL_Renderer* renderer = SDL_GetRenderer(display->sdlWindow(id));
    ASSERT_NE(renderer, nullptr);
    SDL_RendererInfo info{};
    ASSERT_EQ(SDL_GetRendererInfo(renderer, &info), 0);
    // Only the software renderer keeps the shown frame where it can be read.
    if (std::strcmp(info.name, "software") != 0) GTEST_SKIP() << "renderer " << info.name;
    std::uint32_t shown[8 * 8] = {};
    ASSERT_EQ(SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_RGB888, shown, 8 * 4), 0) << SDL_GetError();
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(shown[y * 8 + x] & 0xFFFFFF, texels[(y / 4) * 2 + x / 4] & 0xFFFFFF) << x << ", " << y;
    display->destroyWindow(id);
}

TEST(SdlBackend, WithoutARendererFramesGoToTheWindowSurface) {
    std::string reason;
    std::unique_ptr<SdlBackend> display = SdlBackend::open(reason);
    if (!display) GTEST_SKIP() << "SDL video is not available here: " << reason;
    WindowDesc desc;
    desc.title = "surface";
    desc.clientWidth = 4;
    desc.clientHeight = 4;
    const WindowId id = display->createWindow(desc);
    ASSERT_NE(id, 0u);
    // A window has one renderer at most: with another's in place, the
    // backend can make none of its own.
    SDL_Renderer* other = SDL_CreateRenderer(display->sdlWindow(id), -1, SDL_RENDERER_SOFTWARE);
    if (other == nullptr) GTEST_SKIP() << "no software renderer: " << SDL_GetError();
    display->setSyncToRefresh(id, true);
    const std::uint32_t texels[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00FFFFFF};
    ::testing::internal::CaptureStderr();
    display->present(id, ImageView{texels, 2, 2, 2});
    display->present(id, ImageView{texels, 2, 2, 2});
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(SDL_GetRenderer(display->sdlWindow(id)), other);
    EXPECT_NE(said.find("no renderer for the window"), std::string::npos) << said;
    EXPECT_EQ(said.find("no renderer", said.find("no renderer") + 1), std::string::npos) << "said twice: " << said;
    // Unscaled at the top left, black around it.
    SDL_Surface* surface = SDL_GetWindowSurface(display->sdlWindow(id));
    ASSERT_NE(surface, nullptr);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            Uint32 value = 0;
            SDL_ConvertPixels(1, 1, surface->format->format,
                              static_cast<const std::uint8_t*>(surface->pixels) + y * surface->pitch +
                                  x * surface->format->BytesPerPixel,
                              surface->pitch, SDL_PIXELFORMAT_RGB888, &value, 4);
            const std::uint32_t expected = x < 2 && y < 2 ? texels[y * 2 + x] : 0;
            EXPECT_EQ(value & 0xFFFFFF, expected) << x << ", " << y;
        }
    }
    SDL_DestroyRenderer(other);
    display->destroyWindow(id);
}

}  // namespace
}  // namespace platform::display

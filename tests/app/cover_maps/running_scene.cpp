// The scene's test environment, and the program started and closed in it.
#include "running_scene.h"

#include <commctrl.h>

#include <cstring>
#include <system_error>

#include "platform/display/display.h"
#include "platform/display/virtual_backend.h"
#include "platform/kernel/debug_output.h"
#include "platform/user/message_box.h"
#include "platform/user/reset.h"
#include "tools/resource_compiler/compiled_resources.h"

// GetRenderTargetData needs a system-memory surface of the target's own size and format, so the
// copy is made from its description. The expectations only record failures; the returns decide the
// result, and a caller sees a failed step as an image with no words.
SurfacePixels readRenderTarget(IDirect3DDevice9* device, IDirect3DSurface9* surface) {
    SurfacePixels pixels;
    D3DSURFACE_DESC desc{};
    EXPECT_EQ(surface->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
    IDirect3DSurface9* copy = nullptr;
    HRESULT hr =
        device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr);
    EXPECT_EQ(hr, D3D_OK);
    if (FAILED(hr)) return pixels;
    D3DLOCKED_RECT locked{};
    // hr keeps the first failure of the two calls, so the one expectation after the block covers
    // both.
    if ((hr = device->GetRenderTargetData(surface, copy)) == D3D_OK &&
        (hr = copy->LockRect(&locked, nullptr, D3DLOCK_READONLY)) == D3D_OK) {
        pixels.width = desc.Width;
        pixels.height = desc.Height;
        pixels.words.resize(static_cast<std::size_t>(desc.Width) * desc.Height);
        // Pitch is the byte distance between locked rows and may be more than width * 4, so the
        // rows are copied one by one and end up packed: at 512 wide, row 2 starts at word 1024
        // whatever the pitch.
        for (UINT y = 0; y < desc.Height; ++y)
            std::memcpy(pixels.words.data() + static_cast<std::size_t>(y) * desc.Width,
                        static_cast<const std::byte*>(locked.pBits) + static_cast<std::size_t>(y) * locked.Pitch,
                        static_cast<std::size_t>(desc.Width) * 4);
        copy->UnlockRect();
    }
    EXPECT_EQ(hr, D3D_OK);
    copy->Release();
    return pixels;
}

void MediaDisplayTest::SetUp() {
    // The shell's process-wide state as at program start.
    nPauseCount = 0;
    bFatalShown = FALSE;
    platform::user::resetForTests();
    compiled_resources::registerAll();
    platform::display::reset();
    platform::display::installBackend(std::make_unique<platform::display::VirtualBackend>());
    // This callback and the next capture the fixture, so TearDown has to detach both before the
    // fixture is destroyed.
    platform::user::setMessageBoxObserver([this](std::string_view caption, std::string_view text, UINT) {
        boxes.push_back(std::string(caption) + ": " + std::string(text));
    });
    platform::kernel::setDebugOutputSink([this](std::string_view line) {
        // The mutex is shared with reports(), so a line can arrive from another thread while the
        // list is being read.
        const std::lock_guard<std::mutex> lock(linesMutex_);
        debugLines_.emplace_back(line);
    });

    // Remembered before the change, because gtest runs TearDown even when the assertion below
    // fails.
    previousDirectory_ = std::filesystem::current_path();
    std::error_code error;
    std::filesystem::current_path(COVERMAP_MEDIA_DIR, error);
    ASSERT_FALSE(error) << "cannot enter " << COVERMAP_MEDIA_DIR << ": " << error.message();
}

void MediaDisplayTest::TearDown() {
    std::error_code error;
    std::filesystem::current_path(previousDirectory_, error);
    platform::kernel::setDebugOutputSink({});
    platform::user::setMessageBoxObserver({});
    platform::user::resetForTests();
    platform::display::reset();
}

// The program is closed while the virtual display and the message box observer are still in place,
// so a box shown on closing is still recorded. A test that has closed it already loses nothing:
// closeProgram returns at once when app is empty.
void RunningSceneTest::TearDown() {
    closeProgram();
    MediaDisplayTest::TearDown();
}

// A failing ASSERT leaves only this function, so a caller must check HasFatalFailure before using
// the scene. app stays set in that case and TearDown still closes it.
void RunningSceneTest::startProgram() {
    app = std::make_unique<CCoverMapApp>();
    InitCommonControls();
    ASSERT_EQ(app->Create(GetModuleHandleA(NULL)), S_OK) << reports();
    ASSERT_NE(app->pDevice, nullptr);
    // The shell can fall back to the reference device and still succeed, so S_OK alone does not
    // prove a HAL device.
    ASSERT_EQ(app->devSettings.CurrentDevType(), D3DDEVTYPE_HAL) << app->szDeviceLine;
    ASSERT_TRUE(app->bResourcesRestored);
    ASSERT_NE(app->pSourceSurface, nullptr);
    for (IDirect3DSurface9* surface : app->pCoverSurface) ASSERT_NE(surface, nullptr);
}

void RunningSceneTest::closeProgram() {
    if (!app) return;
    // WM_CLOSE stops the device; a reference left over shows a fatal box.
    if (app->hMainWnd != NULL) SendMessageA(app->hMainWnd, WM_CLOSE, 0, 0);
    // SendMessage returns after the window procedure has run, so the device must be gone by now,
    // before the application object is destroyed.
    EXPECT_EQ(app->pDevice, nullptr);
    app.reset();
}

SurfacePixels RunningSceneTest::sourceImage() { return readRenderTarget(app->pDevice, app->pSourceSurface); }

// The maps keep the order of pCoverSurface. A surface that cannot be read leaves an empty entry,
// so the indexes of the others hold.
std::vector<SurfacePixels> RunningSceneTest::coverMaps() {
    std::vector<SurfacePixels> maps;
    for (IDirect3DSurface9* surface : app->pCoverSurface) maps.push_back(readRenderTarget(app->pDevice, surface));
    return maps;
}

// All boxes come before all debug lines, so the text does not show how the two were interleaved in
// time.
std::string MediaDisplayTest::reports() const {
    std::string text;
    for (const std::string& box : boxes) text += "message box " + box + "\n";
    const std::lock_guard<std::mutex> lock(linesMutex_);
    for (const std::string& line : debugLines_) text += line + "\n";
    return text;
}

// The display facade as the launcher uses it: which backend configure picks,
// the frame and time limits, the capture directory and the capture file.
#include "platform/display/display.h"
#include "platform/display/frame_pacing.h"

#include <gtest/gtest.h>
#include <winuser.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "display_test_support.h"
#include "tests/support/allocation_failure.h"
#include "platform/display/virtual_backend.h"

namespace platform::display {
namespace {

namespace fs = std::filesystem;

// A solid image of the given size; `seed` makes images tell apart.
std::vector<std::uint32_t> imageOf(int width, int height, std::uint32_t seed) {
    // Each factor is widened before the multiplication, so the product is formed in size_t and not
    // in int.
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    // Pixel i is opaque, with the seed and the index added in every colour channel. Seed 1 gives
    // 0xFF010203 for pixel 0 and 0xFF0B0D0F for pixel 1. At the sizes and seeds used here (at most
    // 12 pixels, seeds up to 9) no channel carries into the next, so two seeds differ at every
    // pixel and a mixed-up image cannot pass a comparison.
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = 0xFF000000u | (seed * 0x010203u + static_cast<std::uint32_t>(i) * 0x0A0B0Cu);
    return pixels;
}

// The view only points into the vector, which must outlive every use of the view. The last field
// repeats the width because the rows from imageOf follow each other without a gap.
ImageView viewOf(const std::vector<std::uint32_t>& pixels, int width, int height) {
    return ImageView{pixels.data(), width, height, width};
}

// The facade is a set of free functions over shared state, so it is reset both before and after
// each test. Otherwise a limit, a main window or a backend left by one test would reach the next.
class DisplayFacade : public testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }

    // Installs a fresh virtual display and returns it with one window.
    VirtualBackend& install(const LaunchSettings& launch) {
        // The reference is taken before the move because the pointer must not be used after it.
        // The object itself stays where it is, so tests can go on inspecting the display that the
        // facade now owns.
        auto display = std::make_unique<VirtualBackend>();
        VirtualBackend& result = *display;
        installBackend(std::move(display), launch);
        WindowDesc desc;
        desc.clientWidth = 4;
        desc.clientHeight = 3;
        window_ = result.createWindow(desc);
        // Naming the window here keeps the choice independent of which window presents first.
        setMainWindow(window_);
        return result;
    }

    // googletest builds a new fixture for each test, so each gets its own directory. Members are
    // destroyed after TearDown, so the facade is reset while the directory still exists.
    display_test::ScratchDirectory scratch_;
    // Zero means no window; install fills it in, and tests that build their own display leave it
    // alone.
    WindowId window_ = 0;
};

TEST_F(DisplayFacade, FrameLimitAsksForCloseExactlyOnceAndOnlyCountsFrames) {
    LaunchSettings launch;
    launch.maxFrames = 3;
    install(launch);
    const std::vector<std::uint32_t> pixels = imageOf(4, 3, 1);
    // Five paints are more than the limit of three, so counting them by mistake would already
    // raise the request.
    for (int i = 0; i < 5; ++i) present(window_, viewOf(pixels, 4, 3), PresentKind::Paint);
    EXPECT_FALSE(takeCloseRequest()) << "GDI paints are not frames";
    present(window_, viewOf(pixels, 4, 3), PresentKind::Frame);
    present(window_, viewOf(pixels, 4, 3), PresentKind::Frame);
    EXPECT_FALSE(takeCloseRequest());
    EXPECT_EQ(msUntilDeadline(), -1) << "no time limit and the frames are not done";
    present(window_, viewOf(pixels, 4, 3), PresentKind::Frame);
    // The third frame meets the limit, and the deadline reads 0 from then until the request is
    // taken.
    EXPECT_EQ(msUntilDeadline(), 0) << "a waiting loop should wake up to close";
    // Taking the request also clears it, which is why the same call gives false straight
    // afterwards.
    EXPECT_TRUE(takeCloseRequest());
    EXPECT_FALSE(takeCloseRequest());
    // A fourth frame is past the limit as well, but it must not raise the request again or bring
    // the deadline back to 0.
    present(window_, viewOf(pixels, 4, 3), PresentKind::Frame);
    EXPECT_FALSE(takeCloseRequest()) << "one request is all the launcher makes";
    EXPECT_EQ(msUntilDeadline(), -1);
}

TEST_F(DisplayFacade, TimeLimitAsksForCloseOnceItHasPassed) {
    LaunchSettings launch;
    launch.maxSeconds = 3600;
    install(launch);
    EXPECT_FALSE(takeCloseRequest());
    const int left = msUntilDeadline();
    // The limit is 3,600,000 ms. The lower bound of 3,000,000 leaves ten minutes of slack for a
    // slow machine, while the upper bound holds because time can only have been used up.
    EXPECT_GT(left, 3000 * 1000);
    EXPECT_LE(left, 3600 * 1000);

    // Installing again starts a new run with its own limit, here one millisecond.
    launch.maxSeconds = 0.001;
    install(launch);
    bool asked = false;
    // Polls for up to about ten seconds (1000 tries of 10 ms) instead of trusting one sleep. The
    // loop stops at the first true, so that call has consumed the request and the check after the
    // loop must see false.
    for (int tries = 0; tries < 1000 && !asked; ++tries) {
        asked = takeCloseRequest();
        if (!asked) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(asked);
    EXPECT_FALSE(takeCloseRequest());
}

TEST_F(DisplayFacade, TimeLimitWaitsForTheFirstFrameOfAStartedDevice) {
    LaunchSettings launch;
    launch.maxSeconds = 0.001;
    install(launch);
    deviceStarted(window_);
    // Twenty times the limit, so the time has surely run out before anything is presented.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::vector<std::uint32_t> pixels = imageOf(4, 3, 1);
    // Paints (the loading message) do not end the wait; the device's first frame does.
    present(window_, viewOf(pixels, 4, 3), PresentKind::Paint);
    EXPECT_FALSE(takeCloseRequest()) << "the time is up, but the device has not shown a frame yet";
    // The deadline is -1 and not 0 here: a loop told to wake at once would spin until the device
    // shows its first frame.
    EXPECT_EQ(msUntilDeadline(), -1);
    present(window_, viewOf(pixels, 4, 3), PresentKind::Frame);
    EXPECT_TRUE(takeCloseRequest());

    // Once frames were shown, a later device (a reset or a replacement) holds nothing up.
    install(launch);
    // The order matters: the frame comes before deviceStarted, so the device starts in a run that
    // has already shown one.
    present(window_, viewOf(pixels, 4, 3), PresentKind::Frame);
    deviceStarted(window_);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(takeCloseRequest());
}

TEST_F(DisplayFacade, CaptureDirectoryGetsOneFilePerFrameAndNoneForPaints) {
    LaunchSettings launch;
    launch.captureDir = scratch_ / "frames/run";  // made on the first frame
    install(launch);
    const std::vector<std::uint32_t> first = imageOf(4, 3, 1);
    const std::vector<std::uint32_t> painted = imageOf(4, 3, 2);
    const std::vector<std::uint32_t> second = imageOf(4, 3, 3);
    present(window_, viewOf(first, 4, 3), PresentKind::Frame);
    present(window_, viewOf(painted, 4, 3), PresentKind::Paint);
    present(window_, viewOf(second, 4, 3), PresentKind::Frame);

    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(launch.captureDir))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no defined order. The numbers are padded with zeros, so sorting by
    // name also sorts by frame.
    std::sort(names.begin(), names.end());
    // The paint between the two frames takes no number, so the second frame is 000002 and leaves
    // no gap.
    EXPECT_EQ(names, (std::vector<std::string>{"frame-000001.png", "frame-000002.png"}));

    const auto firstFile = display_test::readPng(launch.captureDir + "/frame-000001.png");
    const auto secondFile = display_test::readPng(launch.captureDir + "/frame-000002.png");
    ASSERT_TRUE(firstFile && secondFile);
    EXPECT_EQ(firstFile->rgb, display_test::rgbOf(first));
    EXPECT_EQ(secondFile->rgb, display_test::rgbOf(second));
}

TEST_F(DisplayFacade, CaptureDirectoryFailureIsReportedOnceAndTheRunGoesOn) {
    LaunchSettings launch;
    // A plain file stands where a parent directory is needed, so creating the directory fails
    // whatever rights the user running the test has.
    launch.captureDir = scratch_.write("plain-file", "x") + "/frames";
    launch.maxFrames = 2;
    VirtualBackend& display = install(launch);
    const std::vector<std::uint32_t> pixels = imageOf(4, 3, 1);
    testing::internal::CaptureStderr();
    present(window_, viewOf(pixels, 4, 3), PresentKind::Frame);
    present(window_, viewOf(pixels, 4, 3), PresentKind::Frame);
    const std::string written = testing::internal::GetCapturedStderr();
    EXPECT_NE(written.find(launch.captureDir), std::string::npos) << written;
    // Both frames fail to be captured, yet one newline means one report.
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 1) << written;
    EXPECT_EQ(display.presentCount(window_), 2) << "the frames still reach the window";
    EXPECT_TRUE(takeCloseRequest()) << "and still count";
}

TEST_F(DisplayFacade, FinishCapturesTheLastImageOfTheMainWindowWhateverItsKind) {
    LaunchSettings launch;
    launch.captureFile = scratch_ / "last.png";
    VirtualBackend& display = install(launch);
    WindowDesc other;
    other.clientWidth = 2;
    other.clientHeight = 2;
    // The dialog presents last and with another size, so capturing the latest image of any window
    // would show up as 2 by 2 instead of 4 by 3.
    const WindowId dialog = display.createWindow(other);
    const std::vector<std::uint32_t> frame = imageOf(4, 3, 5);
    const std::vector<std::uint32_t> paint = imageOf(4, 3, 6);
    const std::vector<std::uint32_t> elsewhere = imageOf(2, 2, 7);
    present(window_, viewOf(frame, 4, 3), PresentKind::Frame);
    present(window_, viewOf(paint, 4, 3), PresentKind::Paint);
    present(dialog, viewOf(elsewhere, 2, 2), PresentKind::Frame);

    std::string message;
    ASSERT_TRUE(finish(message)) << message;
    EXPECT_EQ(message, "captured the last frame to " + launch.captureFile);
    const auto file = display_test::readPng(launch.captureFile);
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->width, 4);
    EXPECT_EQ(file->height, 3);
    // The paint replaced the frame in the main window, so its pixels (seed 6) are expected and not
    // those of the frame (seed 5).
    EXPECT_EQ(file->rgb, display_test::rgbOf(paint));
}

TEST_F(DisplayFacade, FinishWithNothingPresentedSaysSoAndWritesNothing) {
    LaunchSettings launch;
    launch.captureFile = scratch_ / "never.png";
    install(launch);
    std::string message;
    EXPECT_FALSE(finish(message));
    EXPECT_NE(message.find("no frame was presented"), std::string::npos) << message;
    EXPECT_NE(message.find(launch.captureFile), std::string::npos) << message;
    // A failed finish must not leave an empty file behind that looks like a capture.
    EXPECT_FALSE(fs::exists(launch.captureFile));
}

TEST_F(DisplayFacade, FinishWithoutACaptureFileHasNothingToSay) {
    install(LaunchSettings{});
    const std::vector<std::uint32_t> pixels = imageOf(4, 3, 1);
    present(window_, viewOf(pixels, 4, 3), PresentKind::Frame);
    // Filled beforehand to show that finish clears the message itself and does not just leave it
    // untouched.
    std::string message = "stale";
    EXPECT_TRUE(finish(message));
    EXPECT_TRUE(message.empty()) << message;
}

TEST_F(DisplayFacade, FinishNamesACaptureFileThatCannotBeWritten) {
    LaunchSettings launch;
    // Unlike the capture directory, the parent directory of the capture file is not created, so
    // writing fails.
    launch.captureFile = scratch_ / "missing-dir/last.png";
    install(launch);
    const std::vector<std::uint32_t> pixels = imageOf(4, 3, 1);
    present(window_, viewOf(pixels, 4, 3), PresentKind::Frame);
    std::string message;
    EXPECT_FALSE(finish(message));
    EXPECT_NE(message.find(launch.captureFile), std::string::npos) << message;
}

TEST_F(DisplayFacade, FirstWindowToPresentIsMainUntilOneIsNamed) {
    // This test does not use install, because that names a main window and would hide the rule
    // under test.
    auto owned = std::make_unique<VirtualBackend>();
    VirtualBackend& display = *owned;
    LaunchSettings launch;
    launch.captureFile = scratch_ / "first.png";
    installBackend(std::move(owned), launch);
    const WindowId first = display.createWindow(WindowDesc{});
    const WindowId second = display.createWindow(WindowDesc{});
    // Creating windows is not enough to make one of them main; presenting is, and a paint counts
    // for that as much as a frame.
    EXPECT_EQ(mainWindow(), 0u);
    const std::vector<std::uint32_t> a = imageOf(4, 3, 1);
    const std::vector<std::uint32_t> b = imageOf(4, 3, 2);
    present(first, viewOf(a, 4, 3), PresentKind::Paint);
    present(second, viewOf(b, 4, 3), PresentKind::Paint);
    EXPECT_EQ(mainWindow(), first);
    std::string message;
    ASSERT_TRUE(finish(message)) << message;
    const auto file = display_test::readPng(launch.captureFile);
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->rgb, display_test::rgbOf(a));
}

// Band rows over the client image, the overlay on top of both, as the
// backend would show them.
std::vector<std::uint32_t> composed(const std::vector<std::uint32_t>& band, int bandRows,
                                    const std::vector<std::uint32_t>& client, int width, int clientRows,
                                    const std::vector<std::uint32_t>* overlay = nullptr, int ox = 0, int oy = 0,
                                    int ow = 0, int oh = 0) {
    // The band's rows come first and the client's rows follow, so client row 0 lands at row
    // bandRows of the result.
    std::vector<std::uint32_t> out(band.begin(), band.begin() + bandRows * width);
    out.insert(out.end(), client.begin(), client.begin() + clientRows * width);
    // The overlay's origin is counted from the top of the band, not of the client, and the overlay
    // must fit inside the result since nothing is clipped. With width 4 and a 2 by 2 overlay at
    // 1,1 it covers indices 5, 6, 9 and 10. With two band rows, the first pair is in the band and
    // the second in the client, so the overlay crosses the seam.
    if (overlay != nullptr)
        for (int y = 0; y < oh; ++y)
            for (int x = 0; x < ow; ++x) out[(oy + y) * width + ox + x] = (*overlay)[y * ow + x];
    return out;
}

// A decorated window shows band and client together; what it shows is
// composed again from its last client image whenever the band or the overlay
// changes, also after the backend was handed the composite of a frame.
TEST_F(DisplayFacade, ADecoratedWindowIsComposedAgainFromTheClientImageItShows) {
    VirtualBackend& display = install(LaunchSettings{});
    const int width = 4, rows = 3, bandRows = 2;
    const std::vector<std::uint32_t> band = imageOf(width, bandRows, 7);
    const std::vector<std::uint32_t> otherBand = imageOf(width, bandRows, 8);
    const std::vector<std::uint32_t> overlay = imageOf(2, 2, 9);
    setWindowBand(window_, viewOf(band, width, bandRows));
    std::vector<std::uint32_t> client;
    for (std::uint32_t frame = 1; frame <= 3; ++frame) {
        client = imageOf(width, rows, frame);
        present(window_, viewOf(client, width, rows), PresentKind::Frame);
        const VirtualBackend::Image shown = display.lastImage(window_);
        ASSERT_EQ(shown.width, width);
        ASSERT_EQ(shown.height, bandRows + rows);
        EXPECT_EQ(shown.pixels, composed(band, bandRows, client, width, rows)) << "frame " << frame;
    }
    setWindowBand(window_, viewOf(otherBand, width, bandRows));
    // Setting a band or an overlay does not show anything by itself; the refresh composes and
    // presents, with no new client image passed in.
    refreshWindow(window_);
    EXPECT_EQ(display.lastImage(window_).pixels, composed(otherBand, bandRows, client, width, rows));
    setWindowOverlay(window_, viewOf(overlay, 2, 2), 1, 1);
    refreshWindow(window_);
    EXPECT_EQ(display.lastImage(window_).pixels,
              composed(otherBand, bandRows, client, width, rows, &overlay, 1, 1, 2, 2));
    // A frame under the overlay, then the overlay gone: the frame shows whole.
    client = imageOf(width, rows, 4);
    present(window_, viewOf(client, width, rows), PresentKind::Frame);
    EXPECT_EQ(display.lastImage(window_).pixels,
              composed(otherBand, bandRows, client, width, rows, &overlay, 1, 1, 2, 2));
    // An empty view takes the overlay away.
    setWindowOverlay(window_, ImageView{}, 0, 0);
    refreshWindow(window_);
    // The client pixels that were under the overlay are back, which is only possible if the client
    // image is kept apart from the composite.
    EXPECT_EQ(display.lastImage(window_).pixels, composed(otherBand, bandRows, client, width, rows));
    // Four frames (three in the loop and one under the overlay) and three refreshes; the calls
    // that set the band and the overlay add none.
    EXPECT_EQ(display.presentCount(window_), 4 + 3);
}

// Frames of the same size, to a window with a band or without, allocate
// nothing once the first has been shown: the storage is kept or passed round.
TEST_F(DisplayFacade, FramesInTheSteadyStateAllocateNothing) {
    for (const bool banded : {false, true}) {
        install(LaunchSettings{});
        const std::vector<std::uint32_t> band = imageOf(4, 2, 5);
        if (banded) setWindowBand(window_, viewOf(band, 4, 2));
        const std::vector<std::uint32_t> a = imageOf(4, 3, 1), b = imageOf(4, 3, 2);
        // Two warm-up frames, b and then a, let storage that is passed round settle before the
        // count begins.
        for (int warm = 0; warm < 2; ++warm) present(window_, viewOf(warm ? a : b, 4, 3), PresentKind::Frame);
        // All images exist by now and viewOf allocates nothing, so any allocation from here to
        // disarm comes from present.
        allocation_failure::arm(0);
        // Starts with b because the warm-up ended with a, so every frame differs from the one
        // shown before it.
        for (int frame = 0; frame < 4; ++frame) present(window_, viewOf(frame % 2 ? a : b, 4, 3), PresentKind::Frame);
        EXPECT_EQ(allocation_failure::disarm(), 0) << (banded ? "with a band" : "without");
        reset();
    }
}

TEST_F(DisplayFacade, HeadlessScriptIsPlayedOnTheVirtualDisplay) {
    LaunchSettings launch;
    launch.headless = true;
    // The first line is a comment; the other two both fall at time 0 and must arrive in the order
    // written.
    launch.scriptFile = scratch_.write("play.txt", "# quit at once\n0 keydown Escape\n0 close\n");
    std::string error;
    ASSERT_TRUE(configure(launch, error)) << error;
    Backend& display = backend();
    EXPECT_EQ(display.name(), "virtual");
    EXPECT_EQ(settings().scriptFile, launch.scriptFile);
    const WindowId id = display.createWindow(WindowDesc{});
    std::vector<EventKind> kinds;
    Event event;
    // The size is tested first, so the loop does not wait for a third event that the script never
    // sends. A wait that runs out ends it too, and the comparison below then fails.
    while (kinds.size() < 2 && display.waitEvent(event, 10000)) {
        EXPECT_EQ(event.window, id);
        kinds.push_back(event.kind);
    }
    EXPECT_EQ(kinds, (std::vector<EventKind>{EventKind::KeyDown, EventKind::CloseRequested}));
    // The script presses the key and never releases it, so it still reads as down.
    EXPECT_TRUE(display.isKeyDown(VK_ESCAPE));
}

struct ConfigureFailure {
    const char* name;
    const char* script;   // written to the scratch directory, or nothing
    const char* modes;    // the mode variable, or nothing
    const char* message;  // part of the error
};

// googletest finds this by argument lookup and prints the case's name in place of the struct's raw
// bytes.
void PrintTo(const ConfigureFailure& c, std::ostream* out) { *out << c.name; }

class DisplayConfigureFailures : public testing::TestWithParam<ConfigureFailure> {
protected:
    void TearDown() override { reset(); }
};

TEST_P(DisplayConfigureFailures, ReportWhatCannotBeHonoured) {
    const ConfigureFailure& c = GetParam();
    reset();
    display_test::ScratchDirectory scratch;
    // The variable is cleared when a case gives no modes, so a value from the caller's environment
    // cannot change the outcome. The old value returns when the scope ends.
    display_test::ScopedEnvironment modes(kVirtualModesVariable,
                                          c.modes != nullptr ? std::optional<std::string>(c.modes) : std::nullopt);
    LaunchSettings launch;
    launch.headless = true;
    if (c.script != nullptr) launch.scriptFile = scratch.write("play.txt", c.script);
    std::string error;
    EXPECT_FALSE(configure(launch, error));
    // Only a part is compared because the script's path begins with a random scratch directory.
    // The 2 in play.txt(2) is the line of the unknown action.
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Table, DisplayConfigureFailures,
    testing::Values(ConfigureFailure{"BadScriptLine", "0 close\n1 dance\n", nullptr, "play.txt(2): unknown action"},
                    ConfigureFailure{"BadModeList", nullptr, "big", "WINLAYER_VIRTUAL_MODES: display mode 1 'big'"}),
    [](const testing::TestParamInfo<ConfigureFailure>& info) { return std::string(info.param.name); });

TEST_F(DisplayFacade, UnreadableScriptIsAnError) {
    LaunchSettings launch;
    launch.scriptFile = scratch_ / "absent.txt";
    std::string error;
    EXPECT_FALSE(configure(launch, error));
    // Searching backwards from position 0 can only match at the start, so this checks that the
    // error begins with the path.
    EXPECT_EQ(error.rfind(launch.scriptFile + ": cannot read", 0), 0u) << error;
}

TEST_F(DisplayFacade, WithoutADisplayConfigureFallsBackToVirtualAndSaysWhy) {
    // Both variables are cleared so that the result is the same on a desktop and on a machine
    // without one.
    display_test::ScopedEnvironment x11("DISPLAY", std::nullopt);
    display_test::ScopedEnvironment wayland("WAYLAND_DISPLAY", std::nullopt);
    std::string error;
    testing::internal::CaptureStderr();
    const bool configured = configure(LaunchSettings{}, error);
    // The capture is ended before the assertion, which would otherwise return from the test with
    // stderr still redirected.
    const std::string written = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(configured) << error;
    EXPECT_EQ(backend().name(), "virtual");
    EXPECT_EQ(written,
              "no display available (neither DISPLAY nor WAYLAND_DISPLAY is set); using the virtual display\n");
}

TEST_F(DisplayFacade, BackendOnFirstUseIsTheVirtualDisplay) {
    Backend& display = backend();
    EXPECT_EQ(display.name(), "virtual");
    EXPECT_EQ(&backend(), &display) << "the same one every time";
    // A run that was never configured has no frame limit, which is written as -1.
    EXPECT_EQ(settings().maxFrames, -1);
    reset();
    EXPECT_EQ(mainWindow(), 0u);
}

// Frame pacing on a display that refreshes every 16 ms (times in ns).
TEST(FramePacing, WaitsForTheRefreshAfterTheLastFrameButNeverCatchesUp) {
    constexpr std::int64_t period = 16'000'000;
    const struct {
        const char* what;
        std::int64_t last, now, due;
    } cases[] = {
        {"first frame shows at once", 0, 5'000'000, 5'000'000},
        {"early: waits for the next refresh", 100'000'000, 104'000'000, 116'000'000},
        {"exactly on time", 100'000'000, 116'000'000, 116'000'000},
        {"late: at once, no burst of catch-up frames", 100'000'000, 150'000'000, 150'000'000},
    };
    // The expected time is the later of now and last plus period: 100 ms plus 16 ms gives 116 ms,
    // but at 150 ms the frame is due at 150 ms. A last of 0 means no frame yet; taken as a real
    // time it would delay the first case from 5 ms to 16 ms.
    for (const auto& c : cases) EXPECT_EQ(nextRefresh(c.last, c.now, period), c.due) << c.what;
    EXPECT_EQ(nextRefresh(100, 200, 0), 200) << "no known refresh rate: no wait";
}

}  // namespace
}  // namespace platform::display

// The shell's window over the virtual display, driven by timed input as a
// user would drive it: dragging the border or the caption, minimising,
// maximising, the File menu and the ways to close. The device is the test
// double; what the shell asks of it (resets and their sizes, presents) and
// the messages it handles are recorded in order.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/display/display.h"
#include "platform/display/virtual_backend.h"
#include "recording_shell.h"

namespace {

using platform::display::Event;
using platform::display::EventKind;

// Runs the shell's real message loop against a virtual display, with each user action injected
// beforehand at a set time. A test calls startShell first, because injected events are addressed
// to the main window, then queues its script and calls run, which returns the exit code. The shell
// and the fake device write to one shared log, so a test can cut out the stretch between two
// messages and check what happened inside it. A run that no script closes is ended by the
// display's time limit.
constexpr int kBar = 20;  // the menu bar above the client area
constexpr int kDesktopWidth = 1024;
constexpr int kDesktopHeight = 768;

// Notes the chosen messages before the base class handles them, so each log entry stands ahead of
// whatever the shell does in answer. Clock readings and pause counts go to side vectors, since the
// log holds plain strings that tests compare exactly.
class ScriptedShell : public RecordingShell {
public:
    using RecordingShell::RecordingShell;
    std::vector<float> appTimes;    // fAppTime of each UpdateFrame
    std::vector<double> wallTimes;  // the steady clock at each UpdateFrame, seconds
    // Runs parallel to the entries made by note, not to the whole log: frames, resets and
    // WM_DESTROY have no element here. An index into the log must therefore be converted before it
    // is used on this vector.
    std::vector<int> pauseCounts;   // the pause count at each of the recorded messages
    // Wall-clock seconds of the latest WM_SIZE of each sort. A maximised size also counts as
    // restored, and a later message overwrites the earlier time.
    double minimizedAt = 0, restoredAt = 0;

    static double wallNow() {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
    // Both clocks are read before the base class runs the frame, so element i of the two vectors
    // describes the same moment and their differences can be compared.
    HRESULT UpdateFrame() override {
        appTimes.push_back(fAppTime);
        wallTimes.push_back(wallNow());
        return RecordingShell::UpdateFrame();
    }
    LRESULT HandleMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
        case WM_ENTERSIZEMOVE: note("WM_ENTERSIZEMOVE"); break;
        case WM_EXITSIZEMOVE: note("WM_EXITSIZEMOVE"); break;
        case WM_ENTERMENULOOP: note("WM_ENTERMENULOOP"); break;
        case WM_EXITMENULOOP: note("WM_EXITMENULOOP"); break;
        case WM_CLOSE: note("WM_CLOSE"); break;
        case WM_SYSCOMMAND:
            // The low four bits of wParam are used by the system itself in WM_SYSCOMMAND, so they
            // are masked off before the comparison. Other system commands leave no entry.
            if ((wParam & 0xFFF0) == SC_CLOSE) note("WM_SYSCOMMAND SC_CLOSE");
            break;
        case WM_PAINT: note("WM_PAINT"); break;
        case WM_COMMAND: note("WM_COMMAND " + std::to_string(LOWORD(wParam))); break;
        case WM_SIZE:
            (wParam == SIZE_MINIMIZED ? minimizedAt : restoredAt) = wallNow();
            note(wParam == SIZE_MINIMIZED   ? "WM_SIZE minimized"
                 : wParam == SIZE_MAXIMIZED ? "WM_SIZE maximized"
                                            : "WM_SIZE restored");
            break;
        default: break;
        }
        return RecordingShell::HandleMessage(hWnd, message, wParam, lParam);
    }

private:
    // Pushes to both containers together; a message logged without its pause count would shift the
    // later indices. The count is the one in force before the shell has reacted to the message.
    void note(const std::string& what) {
        log.push_back(what);
        pauseCounts.push_back(nPauseCount);
    }
};

class WindowScriptTest : public ShellEnvironmentTest {
protected:
    // The base class has already installed a display without these settings; this one replaces it.
    // The raw pointer is taken before the move, because ownership passes to the platform while the
    // scripts still need the object for injecting events.
    void SetUp() override {
        ShellEnvironmentTest::SetUp();
        platform::display::LaunchSettings settings;
        // Script times must stay below this limit to take effect; the latest one here is 0.8 s.
        settings.maxSeconds = 1.2;  // the run ends by itself if a script does not close it
        auto display = std::make_unique<platform::display::VirtualBackend>();
        display_ = display.get();
        platform::display::installBackend(std::move(display), settings);
    }

    // Starts the shell with a working windowed device, as after a successful start.
    void startShell() {
        // Made here, after the environment's reset of the shell's globals: a new shell holds a pause.
        shellObject_ = std::make_unique<ScriptedShell>(log);
        ScriptedShell& shell_ = *shellObject_;
        shell_.CreateMainWindow(GetModuleHandleA(NULL));
        ASSERT_NE(shell_.hMainWnd, nullptr);
        shell_.bWindowedDevice = TRUE;
        // Both rectangles start from the window as created, before any event, so a test that reads
        // them after the run sees either these values or what the shell refreshed.
        GetWindowRect(shell_.hMainWnd, &shell_.rcWindowOuter);
        GetClientRect(shell_.hMainWnd, &shell_.rcClientArea);
        shell_.pDevice = &device_;
        shell_.pDirect3D = &d3d_;
        shell_.bResourcesCreated = TRUE;
        shell_.bResourcesRestored = TRUE;
        device_.onReset = [](D3DPRESENT_PARAMETERS*) { return S_OK; };
        // Frames whose clock reading equals the last one are skipped; keep them apart.
        device_.onPresent = [] { Sleep(1); };
        // Comes last, when device, resources and callbacks are in place: it gives back the pause a
        // new shell holds, and frames can start from then on.
        shell_.SetPaused(FALSE);
    }

    // The meaning of a and b depends on the kind: width and height for Resized, a position for the
    // rest. Kinds such as Minimized leave them at 0.
    void at(double seconds, EventKind kind, int a = 0, int b = 0) {
        Event event;
        event.kind = kind;
        event.window = backendId();
        if (kind == EventKind::Resized)
            event.width = a, event.height = b;
        else
            event.x = a, event.y = b;
        display_->injectAt(seconds, event);
    }
    // The release follows 0.02 s after the press, so two keys meant to be separate need a wider
    // gap than that, as with 0.6 and 0.7 in the menu test.
    void key(double seconds, int vk) {
        Event event;
        event.window = backendId();
        event.vk = vk;
        event.kind = EventKind::KeyDown;
        display_->injectAt(seconds, event);
        event.kind = EventKind::KeyUp;
        display_->injectAt(seconds + 0.02, event);
    }
    // The move is queued ahead of the press and carries the same time, so that the pointer is
    // already at the spot when the button goes down. Coordinates count from the top of the menu
    // bar: y = 10 lies on the bar, which is 20 high.
    void click(double seconds, int x, int y) {
        at(seconds, EventKind::MouseMove, x, y);
        Event event;
        event.window = backendId();
        event.x = x;
        event.y = y;
        event.kind = EventKind::MouseButtonDown;
        display_->injectAt(seconds, event);
        event.kind = EventKind::MouseButtonUp;
        display_->injectAt(seconds + 0.02, event);
    }
    platform::display::WindowId backendId() const { return platform::display::mainWindow(); }

    int run() { return shellObject_->Run(); }
    ScriptedShell& shell() { return *shellObject_; }

    // Searching backwards from position 0 can match only at the start, which makes rfind a prefix
    // test. The whole log is covered, so a reset outside the drag or menu under test shows up as
    // well.
    std::vector<std::string> resets() const {
        std::vector<std::string> found;
        std::copy_if(log.begin(), log.end(), std::back_inserter(found),
                     [](const std::string& e) { return e.rfind("Reset(", 0) == 0; });
        return found;
    }
    // The entries of the log from `first` to `last` (inclusive), or empty.
    std::vector<std::string> between(const std::string& first, const std::string& last) const {
        // Takes the first occurrence of `first` and the nearest `last` from there on. With A, B,
        // C, B, the call between(A, B) gives A, B. If either is missing the result is empty, so
        // tests check for that before they trust a count of zero.
        auto from = std::find(log.begin(), log.end(), first);
        auto to = std::find(from, log.end(), last);
        if (from == log.end() || to == log.end()) return {};
        return std::vector<std::string>(from, to + 1);
    }
    long count(const std::vector<std::string>& entries, const std::string& what) const {
        return std::count(entries.begin(), entries.end(), what);
    }

    // Not owned: the installed backend belongs to the platform layer.
    platform::display::VirtualBackend* display_ = nullptr;
    std::unique_ptr<ScriptedShell> shellObject_;
    // Given the same log as the shell, so resets and presents fall into one sequence with the
    // messages.
    FakeDevice device_{&log};
    FakeDirect3D d3d_{&log};
};

// The size in between, 600x420, must cause no reset of its own. The final 640x500 is the outer
// size; less the bar of 20 it gives Reset(640x480).
TEST_F(WindowScriptTest, ABorderDragResetsOnceWithTheFinalSizeWhenItEnds) {
    startShell();
    at(0.2, EventKind::SizeMoveStarted);
    at(0.25, EventKind::Resized, 600, 420);
    at(0.3, EventKind::Resized, 640, 500);
    at(0.35, EventKind::SizeMoveEnded);
    EXPECT_EQ(run(), 0);
    const std::vector<std::string> drag = between("WM_ENTERSIZEMOVE", "WM_EXITSIZEMOVE");
    ASSERT_FALSE(drag.empty());
    EXPECT_EQ(count(drag, "WM_SIZE restored"), 2);
    EXPECT_EQ(count(drag, "UpdateFrame"), 0) << "paused while dragging";
    EXPECT_THAT(resets(), ::testing::ElementsAre("Reset(640x" + std::to_string(500 - kBar) + ")"));
    EXPECT_EQ(shell().rcClientArea.right, 640);
    EXPECT_EQ(shell().rcClientArea.bottom, 500 - kBar);
}

TEST_F(WindowScriptTest, ADragThatEndsAtTheStartingSizeResetsNothing) {
    startShell();
    RECT outer;
    GetWindowRect(shell().hMainWnd, &outer);
    at(0.2, EventKind::SizeMoveStarted);
    at(0.25, EventKind::Resized, 600, 420);
    // The starting size is read from the window instead of being written as a number. The detour
    // through 600x420 makes the size really change, so the missing reset comes from the final size
    // matching the first.
    at(0.3, EventKind::Resized, outer.right - outer.left, outer.bottom - outer.top);
    at(0.35, EventKind::SizeMoveEnded);
    EXPECT_EQ(run(), 0);
    EXPECT_FALSE(between("WM_ENTERSIZEMOVE", "WM_EXITSIZEMOVE").empty());
    EXPECT_TRUE(resets().empty());
}

TEST_F(WindowScriptTest, MovingWithoutResizingRefreshesTheRectanglesAndResetsNothing) {
    startShell();
    at(0.2, EventKind::SizeMoveStarted);
    at(0.25, EventKind::Moved, 300, 200);
    at(0.3, EventKind::SizeMoveEnded);
    EXPECT_EQ(run(), 0);
    EXPECT_FALSE(between("WM_ENTERSIZEMOVE", "WM_EXITSIZEMOVE").empty());
    EXPECT_TRUE(resets().empty());
    EXPECT_EQ(shell().rcWindowOuter.left, 300);
    EXPECT_EQ(shell().rcWindowOuter.top, 200);
}

// Compares differences between the first and last frame of each clock, so neither clock's origin
// matters. If the window is iconic for 0.5 s in a run of 1.2 s, the application's clock should
// advance about 0.7 s; the lag of 0.5 s then passes the bound of 0.45 s.
TEST_F(WindowScriptTest, MinimisingPausesTheClockAndRestoringResumesItWithoutAReset) {
    startShell();
    at(0.3, EventKind::Minimized);
    at(0.8, EventKind::Restored);
    EXPECT_EQ(run(), 0);
    const std::vector<std::string> iconic = between("WM_SIZE minimized", "WM_SIZE restored");
    ASSERT_FALSE(iconic.empty());
    EXPECT_EQ(count(iconic, "UpdateFrame"), 0);
    EXPECT_TRUE(resets().empty());
    // The application's clock stood still while the window was iconic: over the run it fell behind the
    // wall clock by at least that long, however slowly the frames came.
    ASSERT_GE(shell().appTimes.size(), 2u);
    // Measured from the messages as they arrived, not from the scripted 0.3 and 0.8, so late
    // delivery does not upset the bound.
    const double iconicSeconds = shell().restoredAt - shell().minimizedAt;
    ASSERT_GT(iconicSeconds, 0.0) << "the window was restored after it was minimised";
    const double wall = shell().wallTimes.back() - shell().wallTimes.front();
    const double app = shell().appTimes.back() - shell().appTimes.front();
    EXPECT_GE(wall - app, 0.9 * iconicSeconds) << "wall " << wall << " s, application " << app << " s";
    EXPECT_GT(app, 0.0) << "the clock ran before and after";
}

TEST_F(WindowScriptTest, MaximisingResetsToTheMaximisedSizeWithoutAPause) {
    startShell();
    at(0.2, EventKind::Maximized);
    EXPECT_EQ(run(), 0);
    const auto maximized = std::find(log.begin(), log.end(), "WM_SIZE maximized");
    ASSERT_NE(maximized, log.end());
    // Turns a log position into an index of pauseCounts by counting the WM_ entries before it.
    // With two such entries ahead, the maximised message has index 2. This holds while those
    // earlier entries all come from note.
    const std::size_t index =
        std::count_if(log.begin(), maximized, [](const std::string& e) { return e.rfind("WM_", 0) == 0; });
    ASSERT_LT(index, shell().pauseCounts.size());
    EXPECT_EQ(shell().pauseCounts[index], 0) << "no pause is held when the maximised size arrives";
    // The desktop of 1024x768 less the bar of 20 gives Reset(1024x748). No sizing loop surrounds
    // the message, so the reset has to come without WM_EXITSIZEMOVE.
    EXPECT_THAT(resets(), ::testing::ElementsAre("Reset(" + std::to_string(kDesktopWidth) + "x" +
                                                 std::to_string(kDesktopHeight - kBar) + ")"));
    EXPECT_TRUE(between("WM_ENTERSIZEMOVE", "WM_EXITSIZEMOVE").empty());
}

TEST_F(WindowScriptTest, TheFileMenuStopsTheAnimationWhilePaintsKeepTheImage) {
    startShell();
    click(0.2, 12, 10);           // "File" on the menu bar
    at(0.4, EventKind::Exposed);  // the window must be redrawn meanwhile
    key(0.6, VK_ESCAPE);          // closes the popup
    key(0.7, VK_ESCAPE);          // leaves the menu
    EXPECT_EQ(run(), 0);
    const std::vector<std::string> menu = between("WM_ENTERMENULOOP", "WM_EXITMENULOOP");
    ASSERT_FALSE(menu.empty());
    EXPECT_EQ(count(menu, "UpdateFrame"), 0);
    // The paint must be followed directly by a render and a present: the picture is drawn again
    // from the state it had, with no update in between.
    const auto paint = std::find(menu.begin(), menu.end(), "WM_PAINT");
    ASSERT_NE(paint, menu.end());
    EXPECT_THAT(std::vector<std::string>(paint, std::min(paint + 3, menu.end())),
                ::testing::ElementsAre("WM_PAINT", "RenderFrame", "Present"));
    EXPECT_EQ(count(log, "WM_CLOSE"), 1) << "the time limit, not the menu, ended the run";
    // The frames went on after the menu closed.
    const auto exited = std::find(log.begin(), log.end(), "WM_EXITMENULOOP");
    EXPECT_NE(std::find(exited, log.end(), "UpdateFrame"), log.end());
}

// The script takes the base fixture because the derived one needs this struct as its parameter
// type and is declared after it. Lambdas without captures convert to the plain function pointer.
struct CloseCase {
    const char* name;
    void (*script)(WindowScriptTest&);
    const char* request;  // what asks the window to close, before WM_CLOSE
};

// Gives the scripts public ways to the input helpers, which are protected in the base fixture and
// out of reach for lambdas that are not members.
class WindowCloseTest : public WindowScriptTest, public ::testing::WithParamInterface<CloseCase> {
public:
    void pressKey(double seconds, int vk) { key(seconds, vk); }
    // The key's press and release both fall while Alt is held. For 0.3 the order is Alt down 0.30,
    // key down 0.31, key up 0.33, Alt up 0.35.
    void pressAltKey(double seconds, int vk) {
        Event event;
        event.window = backendId();
        event.kind = EventKind::KeyDown;
        event.vk = VK_MENU;
        display_->injectAt(seconds, event);
        key(seconds + 0.01, vk);
        event.kind = EventKind::KeyUp;
        display_->injectAt(seconds + 0.05, event);
    }
    void clickAt(double seconds, int x, int y) { click(seconds, x, y); }
    void event(double seconds, EventKind kind) { at(seconds, kind); }
};

TEST_P(WindowCloseTest, ClosesThroughWmCloseWithExitCodeZeroBeforeTheTimeLimit) {
    startShell();
    GetParam().script(*this);
    EXPECT_EQ(run(), 0);
    // Entries are compared whole, so "WM_SYSCOMMAND SC_CLOSE" does not add to this count.
    EXPECT_EQ(count(log, "WM_CLOSE"), 1);
    EXPECT_EQ(count(log, "WM_DESTROY"), 1);
    // The close came from the input, not from the run's time limit (which posts WM_CLOSE alone).
    const auto request = std::find(log.begin(), log.end(), GetParam().request);
    ASSERT_NE(request, log.end());
    EXPECT_NE(std::find(request, log.end(), "WM_CLOSE"), log.end());
}

// The casts down hold because the test body passes its own fixture, a WindowCloseTest. Three of
// the ways meet in the same command, while the close box arrives as a system command. The case
// names become part of the test names, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Ways, WindowCloseTest,
    ::testing::Values(
        CloseCase{"Escape", [](WindowScriptTest& t) { static_cast<WindowCloseTest&>(t).pressKey(0.3, VK_ESCAPE); },
                  "WM_COMMAND 40006"},
        CloseCase{"AltX", [](WindowScriptTest& t) { static_cast<WindowCloseTest&>(t).pressAltKey(0.3, 'X'); },
                  "WM_COMMAND 40006"},
        CloseCase{"MenuExit",
                  [](WindowScriptTest& t) {
                      auto& test = static_cast<WindowCloseTest&>(t);
                      test.clickAt(0.2, 12, 10);
                      // The sum is 64, counted from the top of the bar like the first click; the
                      // 0.2 s between the clicks let the popup open.
                      test.clickAt(0.4, 30, kBar + 2 + 22 + 9 + 11);  // "Exit", below the separator
                  },
                  "WM_COMMAND 40006"},
        CloseCase{"CloseBox",
                  [](WindowScriptTest& t) { static_cast<WindowCloseTest&>(t).event(0.3, EventKind::CloseRequested); },
                  "WM_SYSCOMMAND SC_CLOSE"}),
    [](const ::testing::TestParamInfo<CloseCase>& info) { return info.param.name; });

// A request for 40x30 is raised to 100x100 on the outer window, so the client height, and with it
// the reset, is 100 - 20 = 80.
TEST_F(WindowScriptTest, TheWindowKeepsItsMinimumTrackingSize) {
    startShell();
    at(0.2, EventKind::SizeMoveStarted);
    at(0.25, EventKind::Resized, 40, 30);
    at(0.3, EventKind::SizeMoveEnded);
    EXPECT_EQ(run(), 0);
    const RECT& outer = shell().rcWindowOuter;
    EXPECT_EQ(outer.right - outer.left, 100);
    EXPECT_EQ(outer.bottom - outer.top, 100);
    EXPECT_THAT(resets(), ::testing::ElementsAre("Reset(100x" + std::to_string(100 - kBar) + ")"));
}

}  // namespace

// The virtual display as a window manager: its mode list, where windows go,
// input that changes window state before it is delivered, timed delivery,
// and the copies it keeps of what was presented and noticed.
#include "platform/display/virtual_backend.h"

#include <gtest/gtest.h>
#include <winuser.h>

#include <chrono>
#include <thread>
#include <vector>

#include "display_test_support.h"

namespace platform::display {
namespace {

using Clock = std::chrono::steady_clock;

// Window 0 leaves the choice of target to the display. The remaining fields keep their defaults,
// and callers set those that their kind needs.
Event eventOf(EventKind kind, WindowId window = 0) {
    Event event;
    event.kind = kind;
    event.window = window;
    return event;
}

// Takes out what is due now and returns without waiting. Events injected for a later time stay
// queued, so an empty result does not mean that nothing is pending.
std::vector<Event> drain(VirtualBackend& display) {
    std::vector<Event> events;
    Event event;
    while (display.pollEvent(event)) events.push_back(event);
    return events;
}

// Reduces events to their kinds so that a whole delivery order can be compared in one check.
std::vector<EventKind> kindsOf(const std::vector<Event>& events) {
    std::vector<EventKind> kinds;
    for (const Event& event : events) kinds.push_back(event.kind);
    return kinds;
}

// Turns default placement off, so the window lands exactly at x, y; a WindowDesc left at its
// defaults is cascaded from 40, 40 instead. The size is that of the client area.
WindowDesc placed(int x, int y, int width, int height) {
    WindowDesc desc;
    desc.title = "test";
    desc.defaultPosition = false;
    desc.x = x;
    desc.y = y;
    desc.clientWidth = width;
    desc.clientHeight = height;
    return desc;
}

TEST(VirtualModes, DefaultListHasEachSizeInBothDepths) {
    VirtualBackend display;
    const std::vector<DisplayMode> modes = display.modes();
    const int sizes[][2] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 720}, {1280, 1024}, {1920, 1080}};
    // Six sizes in two depths. Together with the search below, which finds twelve different modes,
    // this count leaves no room for duplicates or extra entries.
    ASSERT_EQ(modes.size(), 12u);
    for (const auto& size : sizes)
        for (int bits : {32, 16})
            EXPECT_NE(std::find(modes.begin(), modes.end(), DisplayMode{size[0], size[1], bits, 60}), modes.end())
                << size[0] << "x" << size[1] << "x" << bits;
    // This is also the area a maximised window fills in the tests further down, so changing the
    // default desktop changes their numbers too.
    EXPECT_EQ(display.desktopMode(), (DisplayMode{1024, 768, 32, 60}));
}

// A mode list and either the modes it must give or the message it must cause.
struct ModeListCase {
    const char* text;
    std::vector<DisplayMode> modes;  // empty: the text is malformed
    const char* problem = "";        // part of the message when malformed
};

void PrintTo(const ModeListCase& c, std::ostream* out) { *out << display_test::oneLine(c.text); }

class VirtualModeLists : public testing::TestWithParam<ModeListCase> {};

TEST_P(VirtualModeLists, ParseOrReportTheBadEntry) {
    const ModeListCase& c = GetParam();
    // A placeholder that no case lists. A successful parse has to replace it, not add to it,
    // because the result is compared as a whole.
    std::vector<DisplayMode> modes{DisplayMode{1, 1, 32, 1}};
    DisplayMode desktop;
    std::string error;
    const bool parsed = parseModeList(c.text, modes, desktop, error);
    // An empty expectation doubles as the sign of a malformed text. That works because even an
    // empty text is an error, so no valid list has zero modes.
    if (c.modes.empty()) {
        EXPECT_FALSE(parsed);
        EXPECT_NE(error.find(c.problem), std::string::npos) << error;
        // After a failure the list still has its one entry: it was neither cleared nor extended
        // with modes read before the bad one.
        EXPECT_EQ(modes.size(), 1u);
    } else {
        ASSERT_TRUE(parsed) << error;
        EXPECT_EQ(modes, c.modes);
        // The first mode of the list becomes the desktop mode, so the order in the text matters.
        EXPECT_EQ(desktop, c.modes.front());
    }
}

// The rate may be left out and is then 60, and spaces around an entry are ignored. A repeated mode
// is kept once, at its first place. Zero sizes, zero rates and a depth of 24 are refused. Entries
// are counted from 1, and an empty one is an error too: "800x600x16,," fails at mode 2 with the
// text ''.
INSTANTIATE_TEST_SUITE_P(
    Table, VirtualModeLists,
    testing::Values(ModeListCase{"1024x768x32@60,800x600x16@75", {{1024, 768, 32, 60}, {800, 600, 16, 75}}},
                    ModeListCase{" 640x480x16 , 640x480x32@85", {{640, 480, 16, 60}, {640, 480, 32, 85}}},
                    ModeListCase{"800x600x32@60,800x600x32@60,640x480x32", {{800, 600, 32, 60}, {640, 480, 32, 60}}},
                    ModeListCase{"", {}, "mode 1 ''"}, ModeListCase{"1024x768", {}, "mode 1 '1024x768'"},
                    ModeListCase{"1024x768x32,1024x768x24@60", {}, "mode 2 '1024x768x24@60'"},
                    ModeListCase{"axbxc", {}, "'axbxc'"}, ModeListCase{"1024x768x32@0", {}, "'1024x768x32@0'"},
                    ModeListCase{"0x768x32", {}, "'0x768x32'"}, ModeListCase{"800x600x16,,", {}, "mode 2 ''"}));

// Each block holds its ScopedEnvironment for one setting of the variable only, so the three
// settings do not overlap.
TEST(VirtualModes, EnvironmentReplacesTheListOrFailsByName) {
    {
        display_test::ScopedEnvironment modes(kVirtualModesVariable, "800x600x16@60,640x480x32@60");
        std::string error;
        const auto display = VirtualBackend::fromEnvironment(error);
        // Has to stop the test on null, because display is dereferenced next.
        ASSERT_NE(display, nullptr) << error;
        EXPECT_EQ(display->desktopMode(), (DisplayMode{800, 600, 16, 60}));
        EXPECT_EQ(display->modes().size(), 2u);
    }
    {
        display_test::ScopedEnvironment modes(kVirtualModesVariable, "800by600");
        std::string error;
        EXPECT_EQ(VirtualBackend::fromEnvironment(error), nullptr);
        // The message starts with the name of the variable, so a user can tell which setting to
        // correct; the quoted entry follows somewhere after it.
        EXPECT_EQ(error.rfind(std::string(kVirtualModesVariable) + ": ", 0), 0u) << error;
        EXPECT_NE(error.find("'800by600'"), std::string::npos) << error;
    }
    {
        // nullopt rather than an empty string: parseModeList treats an empty text as a bad entry,
        // while here the default modes are expected.
        display_test::ScopedEnvironment modes(kVirtualModesVariable, std::nullopt);
        std::string error;
        const auto display = VirtualBackend::fromEnvironment(error);
        ASSERT_NE(display, nullptr) << error;
        EXPECT_EQ(display->modes(), VirtualBackend::defaultModes());
    }
}

// The first two windows share one description, so a difference in their positions can come only
// from the cascade.
TEST(VirtualWindows, DefaultPlacesCascadeAndExplicitPlacesStay) {
    VirtualBackend display;
    WindowDesc desc;
    desc.clientWidth = 320;
    desc.clientHeight = 200;
    const WindowId first = display.createWindow(desc);
    const WindowId second = display.createWindow(desc);
    const WindowId third = display.createWindow(placed(-5, 7, 10, 20));
    EXPECT_NE(first, 0u);
    EXPECT_NE(first, second);
    const WindowGeometry a = display.geometry(first);
    const WindowGeometry b = display.geometry(second);
    EXPECT_EQ(a.x, 40);
    EXPECT_EQ(a.y, 40);
    // Only the direction of the cascade is fixed, right and down; the size of the step is left
    // open.
    EXPECT_GT(b.x, a.x);
    EXPECT_GT(b.y, a.y);
    EXPECT_EQ(a.clientWidth, 320);
    EXPECT_EQ(a.clientHeight, 200);
    const WindowGeometry c = display.geometry(third);
    // A negative position is kept as given, not moved back onto the screen.
    EXPECT_EQ(c.x, -5);
    EXPECT_EQ(c.y, 7);
    EXPECT_EQ(c.clientWidth, 10);
    EXPECT_EQ(c.clientHeight, 20);
    display.destroyWindow(second);
    // Asking about a window that is gone is allowed and gives a width of 0, so callers can use
    // that as the sign.
    EXPECT_EQ(display.geometry(second).clientWidth, 0) << "a destroyed window has no geometry";
}

// Requests made by the program itself change the state at once. In contrast to injected input,
// they queue no events, which the final drain confirms for the whole chain of calls.
TEST(VirtualWindows, ProgramRequestsChangeStateWithoutEchoingEvents) {
    VirtualBackend display;
    const WindowId id = display.createWindow(placed(100, 50, 400, 300));
    display.setPosition(id, 10, 20);
    display.setClientSize(id, 500, 350);
    display.setTitle(id, "renamed");
    display.maximize(id);
    VirtualBackend::WindowState state = display.windowState(id);
    EXPECT_TRUE(state.maximized);
    // Maximising replaces the 500 x 350 client area with the full 1024 x 768 desktop.
    EXPECT_EQ(state.geometry.clientWidth, 1024);
    EXPECT_EQ(state.geometry.clientHeight, 768);
    EXPECT_EQ(state.title, "renamed");
    display.restore(id);
    state = display.windowState(id);
    EXPECT_FALSE(state.maximized);
    // Restoring returns to the place the program set last, 10 and 500 wide, not to the 100 and 400
    // the window was created with.
    EXPECT_EQ(state.geometry.x, 10);
    EXPECT_EQ(state.geometry.clientWidth, 500);
    display.minimize(id);
    EXPECT_TRUE(display.windowState(id).minimized);
    display.setVisible(id, false);
    EXPECT_FALSE(display.windowState(id).visible);
    EXPECT_TRUE(drain(display).empty());
}

TEST(VirtualWindows, FullscreenTakesAListedModeAndGivesTheWindowBack) {
    VirtualBackend display;
    const WindowId id = display.createWindow(placed(100, 50, 400, 300));
    // 1000 x 700 is not in the default list, so the request is refused and the window must stay as
    // it was.
    EXPECT_FALSE(display.setFullscreen(id, true, DisplayMode{1000, 700, 32, 60}));
    EXPECT_FALSE(display.windowState(id).fullscreen);
    ASSERT_TRUE(display.setFullscreen(id, true, DisplayMode{800, 600, 16, 60}));
    VirtualBackend::WindowState state = display.windowState(id);
    EXPECT_TRUE(state.fullscreen);
    // Fullscreen moves the window from 100, 50 to the origin and gives it the size of the mode.
    EXPECT_EQ(state.geometry.x, 0);
    EXPECT_EQ(state.geometry.clientWidth, 800);
    EXPECT_EQ(state.geometry.clientHeight, 600);
    // Leaving fullscreen works with a default DisplayMode, so callers need not remember the mode
    // they entered. The old position and size come back.
    ASSERT_TRUE(display.setFullscreen(id, false, DisplayMode{}));
    state = display.windowState(id);
    EXPECT_FALSE(state.fullscreen);
    EXPECT_EQ(state.geometry.x, 100);
    EXPECT_EQ(state.geometry.clientWidth, 400);
    // The mode is a listed one, so the refusal here is due to the window id, which does not exist.
    EXPECT_FALSE(display.setFullscreen(99, true, DisplayMode{800, 600, 16, 60}));
}

// An injected event, the state the window manager leaves before it is seen,
// and the events that come out.
struct InputCase {
    const char* name;
    Event input;
    // In the order of delivery; one input can give more than one event.
    std::vector<EventKind> delivered;
    WindowGeometry geometry;  // afterwards
    bool minimized;
    bool maximized;
};

void PrintTo(const InputCase& c, std::ostream* out) { *out << c.name; }

// The width and height are those of the client area. The window is left at 0, the focused one.
Event resizeTo(int width, int height) {
    Event event = eventOf(EventKind::Resized);
    event.width = width;
    event.height = height;
    return event;
}

// The position is in screen coordinates, so it may be negative.
Event moveTo(int x, int y) {
    Event event = eventOf(EventKind::Moved);
    event.x = x;
    event.y = y;
    return event;
}

class VirtualInput : public testing::TestWithParam<InputCase> {};

// The window starts at 100, 50 with 400 x 300 in every case, so a row that repeats these numbers
// says that its input leaves the geometry alone.
TEST_P(VirtualInput, ChangesWindowStateBeforeTheEventArrives) {
    const InputCase& c = GetParam();
    VirtualBackend display;
    const WindowId id = display.createWindow(placed(100, 50, 400, 300));
    // Nothing polls between this call and windowState, so the new state cannot depend on the
    // program having read the event.
    display.inject(c.input);
    // The state is already there when the program first looks.
    const VirtualBackend::WindowState state = display.windowState(id);
    EXPECT_EQ(state.geometry.x, c.geometry.x);
    EXPECT_EQ(state.geometry.y, c.geometry.y);
    EXPECT_EQ(state.geometry.clientWidth, c.geometry.clientWidth);
    EXPECT_EQ(state.geometry.clientHeight, c.geometry.clientHeight);
    EXPECT_EQ(state.minimized, c.minimized);
    EXPECT_EQ(state.maximized, c.maximized);
    const std::vector<Event> events = drain(display);
    EXPECT_EQ(kindsOf(events), c.delivered);
    for (const Event& event : events) {
        EXPECT_EQ(event.window, id) << "window 0 means the focused window";
        // The size is checked on Resized events only. For Maximize the injected event carried no
        // size, so the 1024 x 768 must have been filled in by the display.
        if (event.kind != EventKind::Resized) continue;
        EXPECT_EQ(event.width, c.geometry.clientWidth);
        EXPECT_EQ(event.height, c.geometry.clientHeight);
    }
}

// Maximize gives two events, with Resized first, so a program knows the new size by the time it
// hears of the maximising. Minimize keeps the geometry and sends no Resized. Restoring a window
// that is already normal still delivers Restored, but without a resize, as nothing changed size.
INSTANTIATE_TEST_SUITE_P(
    ScriptedActions, VirtualInput,
    testing::Values(
        InputCase{"Resize", resizeTo(640, 480), {EventKind::Resized}, {100, 50, 640, 480}, false, false},
        InputCase{"Move", moveTo(-20, 30), {EventKind::Moved}, {-20, 30, 400, 300}, false, false},
        InputCase{"Minimize", eventOf(EventKind::Minimized), {EventKind::Minimized}, {100, 50, 400, 300}, true, false},
        InputCase{"Maximize",
                  eventOf(EventKind::Maximized),
                  {EventKind::Resized, EventKind::Maximized},
                  {0, 0, 1024, 768},
                  false,
                  true},
        InputCase{
            "RestoreNormal", eventOf(EventKind::Restored), {EventKind::Restored}, {100, 50, 400, 300}, false, false},
        InputCase{"Close",
                  eventOf(EventKind::CloseRequested),
                  {EventKind::CloseRequested},
                  {100, 50, 400, 300},
                  false,
                  false},
        InputCase{"Expose", eventOf(EventKind::Exposed), {EventKind::Exposed}, {100, 50, 400, 300}, false, false}),
    [](const testing::TestParamInfo<InputCase>& info) { return std::string(info.param.name); });

// Minimising a maximised window keeps the maximised state underneath, so it takes two restores to
// get back to the normal place.
TEST(VirtualInputSequences, MaximizeThenRestoreGoesBackAndSaysSo) {
    VirtualBackend display;
    const WindowId id = display.createWindow(placed(100, 50, 400, 300));
    display.inject(eventOf(EventKind::Maximized));
    display.inject(eventOf(EventKind::Minimized));
    display.inject(eventOf(EventKind::Restored));  // back to maximised, no new size
    EXPECT_TRUE(display.windowState(id).maximized);
    display.inject(eventOf(EventKind::Restored));  // back to the old place
    const VirtualBackend::WindowState state = display.windowState(id);
    EXPECT_FALSE(state.maximized);
    EXPECT_EQ(state.geometry.x, 100);
    EXPECT_EQ(state.geometry.clientWidth, 400);
    const std::vector<Event> events = drain(display);
    // The first Restored stands alone because the window is still maximised at the same size. The
    // second follows a Resized, as the client area shrinks from 1024 x 768 back to 400 x 300.
    EXPECT_EQ(kindsOf(events), (std::vector<EventKind>{EventKind::Resized, EventKind::Maximized, EventKind::Minimized,
                                                       EventKind::Restored, EventKind::Resized, EventKind::Restored}));
    // Guards the indexing below: the comparison of kinds above reports a difference but does not
    // stop the test.
    ASSERT_EQ(events.size(), 6u);
    // Index 5 is the Restored event, not the Resized one before it, so Restored has to carry the
    // new size as well.
    EXPECT_EQ(events[5].width, 400);
    EXPECT_EQ(events[5].height, 300);
}

TEST(VirtualInputSequences, KeysAndButtonsTrackTheirStateWithRepeats) {
    VirtualBackend display;
    display.createWindow(placed(100, 50, 400, 300));
    Event down = eventOf(EventKind::KeyDown);
    down.vk = VK_SHIFT;
    display.inject(down);
    EXPECT_TRUE(display.isKeyDown(VK_SHIFT));
    EXPECT_TRUE(display.isKeyDown(VK_LSHIFT)) << "the sided code follows the generic one";
    EXPECT_FALSE(display.isKeyDown(VK_CONTROL));
    // The same press again with no release between, as a held key produces. It must still be
    // delivered, marked as a repeat.
    display.inject(down);
    Event up = eventOf(EventKind::KeyUp);
    up.vk = VK_SHIFT;
    display.inject(up);
    EXPECT_FALSE(display.isKeyDown(VK_SHIFT));

    Event press = eventOf(EventKind::MouseButtonDown);
    // Button 1 is the right one, which is why the state is then asked for with VK_RBUTTON: mouse
    // buttons share the key table.
    press.button = 1;
    press.x = 7;
    press.y = 9;
    display.inject(press);
    EXPECT_TRUE(display.isKeyDown(VK_RBUTTON));
    int x = 0, y = 0;
    display.cursorPosition(x, y);
    // The window lies at 100, 50 and the press at 7, 9 inside it, so the cursor is at 107, 59 on
    // the screen.
    EXPECT_EQ(x, 107) << "client coordinates shifted to the screen";
    EXPECT_EQ(y, 59);

    const std::vector<Event> events = drain(display);
    // One event for each of the four injections, in order: press, repeated press, release, mouse
    // button.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_FALSE(events[0].repeat);
    EXPECT_TRUE(events[1].repeat) << "a second press without release repeats";
    EXPECT_FALSE(events[2].repeat);
    EXPECT_EQ(events[3].kind, EventKind::MouseButtonDown);

    // Changes the state without an event, in contrast to injecting KeyDown, which does both.
    display.setKeyDown('Q', true);
    EXPECT_TRUE(display.isKeyDown('Q'));
    EXPECT_TRUE(drain(display).empty()) << "setting key state is silent";
    // Codes that stand for no key read as not pressed, so callers may ask about such a number
    // without checking it first.
    EXPECT_FALSE(display.isKeyDown(0));
    EXPECT_FALSE(display.isKeyDown(4096));
}

TEST(VirtualInputSequences, InputForNoWindowGoesToTheTopVisibleOne) {
    VirtualBackend display;
    // Where an event for window 0 lands right now; 0 when it is dropped.
    const auto target = [&display](WindowId window) {
        // An Exposed event leaves the window's state as it was, so asking for the target does not
        // disturb what is being tested.
        display.inject(eventOf(EventKind::Exposed, window));
        const std::vector<Event> events = drain(display);
        // The drain empties the queue on each call, so the count refers to this one event. 0 is
        // free to mean "dropped" because created windows have other ids.
        return events.size() == 1 ? events[0].window : WindowId{0};
    };
    const WindowId main = display.createWindow(placed(0, 0, 100, 100));
    WindowDesc hiddenDesc = placed(0, 0, 50, 50);
    // Created after main, so it would be on top if it were visible; the first check relies on
    // that.
    hiddenDesc.visible = false;
    const WindowId hidden = display.createWindow(hiddenDesc);
    EXPECT_EQ(target(0), main) << "a hidden window gets no input";
    const WindowId dialog = display.createWindow(placed(0, 0, 50, 50));
    EXPECT_EQ(target(0), dialog) << "a new window comes up on top";
    // With the top window gone, input falls back to the next visible one. The hidden window is
    // still passed over.
    display.destroyWindow(dialog);
    EXPECT_EQ(target(0), main);
    display.setVisible(hidden, true);
    EXPECT_EQ(target(0), hidden) << "showing a window raises it";
    display.activate(main);
    EXPECT_EQ(target(0), main) << "activating a window raises it";
    display.activate(999);
    EXPECT_EQ(target(0), main) << "activating no window changes nothing";
    // An id that matches no window is not redirected to the focused one; only 0 has that meaning.
    EXPECT_EQ(target(999), 0u) << "no such window: dropped";
}

TEST(VirtualInputSequences, PendingEventsOfADestroyedWindowAreDropped) {
    VirtualBackend display;
    const WindowId a = display.createWindow(placed(0, 0, 100, 100));
    const WindowId b = display.createWindow(placed(0, 0, 100, 100));
    display.inject(eventOf(EventKind::Exposed, a));
    display.inject(eventOf(EventKind::Exposed, b));
    // Both events are already queued at this point. Destroying a window takes its own events out
    // of the queue and leaves those of the other windows, so a program does not receive input for
    // an id it has given up.
    display.destroyWindow(a);
    const std::vector<Event> events = drain(display);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].window, b);
}

TEST(VirtualTimedInput, ComesOutInTimeOrderAndNotBeforeItIsDue) {
    VirtualBackend display;
    const WindowId id = display.createWindow(placed(0, 0, 100, 100));
    // Given out of order on purpose of the check: the later time comes first, so first-in,
    // first-out delivery would yield 1, 2, 3.
    display.injectAt(0.02, moveTo(1, 1));
    display.injectAt(0.01, moveTo(2, 2));
    display.injectAt(0.01, moveTo(3, 3));  // same time: after the one given first
    display.injectAt(3600, eventOf(EventKind::CloseRequested));
    // moveTo puts a different x into each event, which serves as its label here. The 10000 ms
    // limit for each wait ends the loop if an event fails to arrive.
    std::vector<int> order;
    Event event;
    while (order.size() < 3 && display.waitEvent(event, 10000)) order.push_back(event.x);
    EXPECT_EQ(order, (std::vector<int>{2, 3, 1}));
    // The move due last, at 0.02 s, also decides where the window ends up, so state changes follow
    // the time order and not the order of the calls.
    EXPECT_EQ(display.geometry(id).x, 1);
    EXPECT_FALSE(display.pollEvent(event)) << "an hour from now is not due yet";
}

TEST(VirtualTimedInput, WaitWakesWhenTheNextEventFallsDue) {
    VirtualBackend display;
    display.createWindow(placed(0, 0, 100, 100));
    // injectAt counts in seconds while waitEvent counts in milliseconds, so this event is due
    // after 50 ms of a 60000 ms limit.
    display.injectAt(0.05, eventOf(EventKind::CloseRequested));
    const Clock::time_point begin = Clock::now();
    Event event;
    ASSERT_TRUE(display.waitEvent(event, 60000));
    EXPECT_EQ(event.kind, EventKind::CloseRequested);
    // Well before the wait's own limit: it slept until the event, not the timeout.
    EXPECT_LT(Clock::now() - begin, std::chrono::seconds(30));
}

TEST(VirtualTimedInput, WaitGivesUpAtItsTimeoutWhenNothingIsDue) {
    VirtualBackend display;
    display.createWindow(placed(0, 0, 100, 100));
    // Something is queued but an hour away, so the wait must end at its own limit rather than at
    // the next event.
    display.injectAt(3600, eventOf(EventKind::CloseRequested));
    const Clock::time_point begin = Clock::now();
    Event event;
    EXPECT_FALSE(display.waitEvent(event, 20));
    // Measured on a steady clock, so a change of the system time cannot shorten the interval. Only
    // the lower bound is checked, as a busy machine may wake late.
    EXPECT_GE(Clock::now() - begin, std::chrono::milliseconds(20));
    // A limit of 0 returns with no event instead of being taken for an endless wait; that is what
    // -1 means.
    EXPECT_FALSE(display.waitEvent(event, 0));
}

TEST(VirtualTimedInput, InjectionFromAnotherThreadWakesAnEndlessWait) {
    VirtualBackend display;
    const WindowId id = display.createWindow(placed(0, 0, 100, 100));
    // The thread uses display and id by reference, so it must be joined before they go out of
    // scope.
    std::thread user([&] {
        // Gives the main thread time to enter the wait first. The test passes in either order,
        // because an event injected earlier is simply found in the queue.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        display.inject(eventOf(EventKind::FocusLost, id));
    });
    Event event;
    // No limit: only the injection can end this wait.
    const bool woke = display.waitEvent(event, -1);
    // Joined before the assertion, which returns from the test when it fails: destroying a thread
    // that is still joinable ends the whole program.
    user.join();
    ASSERT_TRUE(woke);
    EXPECT_EQ(event.kind, EventKind::FocusLost);
    // Losing the focus is applied to the window's state as well as being delivered.
    EXPECT_FALSE(display.windowState(id).focused);
}

TEST(VirtualTimedInput, DueInputIsAppliedEvenWhenNobodyReadsEvents) {
    VirtualBackend display;
    display.createWindow(placed(0, 0, 100, 100));
    Event press = eventOf(EventKind::KeyDown);
    press.vk = VK_ESCAPE;
    // Due at once. No poll or wait follows, so isKeyDown itself has to apply input that has fallen
    // due; otherwise a program that only asks for key states would not see it.
    display.injectAt(0, press);
    EXPECT_TRUE(display.isKeyDown(VK_ESCAPE));
}

TEST(VirtualPresent, KeepsACopyOfTheLastImageOfEachWindow) {
    VirtualBackend display;
    const WindowId a = display.createWindow(placed(0, 0, 3, 2));
    const WindowId b = display.createWindow(placed(0, 0, 3, 2));
    // 3 x 2 pixels in rows of 4: the fourth column is not part of the image.
    std::vector<std::uint32_t> pixels{1, 2, 3, 0xDEAD, 4, 5, 6, 0xBEEF};
    display.present(a, ImageView{pixels.data(), 3, 2, 4});
    // Changed between two presents, so the 100 expected later shows that the second image replaced
    // the first.
    pixels[0] = 100;
    display.present(a, ImageView{pixels.data(), 3, 2, 4});
    display.present(a, ImageView{nullptr, 3, 2, 4});  // ignored
    // Changed after the last present. The stored image must still begin with 100; a 7 would mean
    // that it refers to the caller's memory instead of a copy.
    pixels[0] = 7;
    const VirtualBackend::Image image = display.lastImage(a);
    EXPECT_EQ(image.width, 3);
    EXPECT_EQ(image.height, 2);
    // Stored without the padding: rows of 4 become rows of 3, so 0xDEAD and 0xBEEF are gone and
    // six pixels remain.
    EXPECT_EQ(image.pixels, (std::vector<std::uint32_t>{100, 2, 3, 4, 5, 6}));
    // The call with a null image is not counted, and presenting to a leaves the count of b at 0.
    EXPECT_EQ(display.presentCount(a), 2);
    EXPECT_EQ(display.presentCount(b), 0);
    EXPECT_TRUE(display.lastImage(b).pixels.empty());
}

TEST(VirtualNotices, AreRecordedAndWrittenToStandardError) {
    VirtualBackend display;
    // Has to come before the first notice and be ended by GetCapturedStderr, which also returns
    // the text.
    testing::internal::CaptureStderr();
    display.showNotice("Covermap", "Could not find\nthe media", true);
    display.showNotice("Info", "done", false);
    const std::string written = testing::internal::GetCapturedStderr();
    // The last argument of showNotice chooses between [error] and [notice]. Each line of the text
    // is indented by four spaces, also after a line break inside it, so a long notice stays
    // recognisable as one block.
    EXPECT_EQ(written, "[error] Covermap\n    Could not find\n    the media\n[notice] Info\n    done\n");
    const std::vector<VirtualBackend::Notice> notices = display.notices();
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].caption, "Covermap");
    // The recorded text keeps its line break and has no indent; the layout applies only to what is
    // written out.
    EXPECT_EQ(notices[0].text, "Could not find\nthe media");
    EXPECT_TRUE(notices[0].error);
    EXPECT_FALSE(notices[1].error);
}

// The cursor starts out visible, so a program that does not call showCursor has one.
TEST(VirtualCursor, RemembersWhetherItIsShown) {
    VirtualBackend display;
    EXPECT_TRUE(display.cursorVisible());
    display.showCursor(false);
    EXPECT_FALSE(display.cursorVisible());
}

}  // namespace
}  // namespace platform::display

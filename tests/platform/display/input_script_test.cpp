// The --script reader: each action turns into the events a user would cause,
// key names map to virtual keys, and every kind of mistake is reported with
// its file and line.
#include "platform/display/input_script.h"

#include <gtest/gtest.h>
#include <winuser.h>

#include <string>
#include <vector>

#include "display_test_support.h"

namespace platform::display {
namespace {

// The fields of an event that a script sets, with its time.
struct Expected {
    // Times are in seconds as written at the start of a script line, so a fraction such as 0.5 is
    // allowed.
    double seconds;
    EventKind kind;
    // This field and those below default to 0, and the test compares each of them. An event that
    // should carry no key, position or size must therefore come out of the parser with zeros
    // there.
    int vk = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    // 0 stands for a click with no button named, 1 for "right".
    int button = 0;
};

// Position, size and button stay 0, so a key case also checks that the parser leaves them alone.
Expected key(double seconds, EventKind kind, int vk) { return {seconds, kind, vk}; }
// The values are positional: the 0 after the kind is vk and the two after y are width and height.
// These neighbours are all ints, so reordering the fields of Expected would still compile and put
// the numbers in the wrong places.
Expected point(double seconds, EventKind kind, int x, int y, int button = 0) {
    return {seconds, kind, 0, x, y, 0, 0, button};
}
Expected size(double seconds, int width, int height) { return {seconds, EventKind::Resized, 0, 0, 0, width, height}; }
Expected bare(double seconds, EventKind kind) { return {seconds, kind}; }

// One script and the complete list of events it must give, in delivery order.
struct ActionCase {
    const char* text;
    std::vector<Expected> events;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ActionCase. Without it a failing case would be shown as raw bytes.
void PrintTo(const ActionCase& c, std::ostream* out) { *out << display_test::oneLine(c.text); }

class ScriptActions : public testing::TestWithParam<ActionCase> {};

// The vector starts empty here, so the sizes can be compared directly; ScriptErrors covers a
// vector that already holds something.
TEST_P(ScriptActions, BecomeTheEventsAUserWouldCause) {
    const ActionCase& c = GetParam();
    std::vector<TimedEvent> events;
    std::string error;
    ASSERT_TRUE(parseScript(c.text, "input.txt", events, error)) << error;
    // This has to stop the test on a mismatch: the loop runs to events.size() but also indexes
    // c.events, and a surplus event would read past the end of the expected list.
    ASSERT_EQ(events.size(), c.events.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
        const Expected& want = c.events[i];
        const Event& got = events[i].event;
        // Puts the index into the message of whichever check below fails, since the checks
        // themselves do not show which event they looked at.
        SCOPED_TRACE(testing::Message() << "event " << i);
        // Compared with a few units of rounding to spare, because a release time such as 1 + 0.05
        // need not equal the literal 1.05 to the last bit.
        EXPECT_DOUBLE_EQ(events[i].seconds, want.seconds);
        EXPECT_EQ(got.kind, want.kind);
        EXPECT_EQ(got.window, 0u) << "script input goes to the focused window";
        EXPECT_EQ(got.vk, want.vk);
        EXPECT_EQ(got.x, want.x);
        EXPECT_EQ(got.y, want.y);
        EXPECT_EQ(got.width, want.width);
        EXPECT_EQ(got.height, want.height);
        EXPECT_EQ(got.button, want.button);
    }
}

using K = EventKind;

// The cases fix these rules. A press lasts 0.05 s, so "1 key Return" goes down at 1 and up at
// 1.05. Modifiers go down in the order written and come up in reverse: ctrl, shift, S, then S,
// shift, ctrl. A click first moves the pointer to its place, and that move carries the button
// number too. Words match in either case, as "FOCUS Out" shows. Events are sorted by time, and
// those with equal times keep the order of the script. An empty script succeeds with no events.
INSTANTIATE_TEST_SUITE_P(
    EachAction, ScriptActions,
    testing::Values(
        ActionCase{"0 keydown Escape", {key(0, K::KeyDown, VK_ESCAPE)}},
        ActionCase{"0.5 keyup F5", {key(0.5, K::KeyUp, VK_F5)}},
        ActionCase{"1 key Return", {key(1, K::KeyDown, VK_RETURN), key(1.05, K::KeyUp, VK_RETURN)}},
        ActionCase{"1 key alt+Enter",
                   {key(1, K::KeyDown, VK_MENU), key(1, K::KeyDown, VK_RETURN), key(1.05, K::KeyUp, VK_RETURN),
                    key(1.05, K::KeyUp, VK_MENU)}},
        ActionCase{"2 key ctrl+shift+S",
                   {key(2, K::KeyDown, VK_CONTROL), key(2, K::KeyDown, VK_SHIFT), key(2, K::KeyDown, 'S'),
                    key(2.05, K::KeyUp, 'S'), key(2.05, K::KeyUp, VK_SHIFT), key(2.05, K::KeyUp, VK_CONTROL)}},
        ActionCase{"2 mousemove 10 -20", {point(2, K::MouseMove, 10, -20)}},
        ActionCase{
            "2 click 5 6",
            {point(2, K::MouseMove, 5, 6), point(2, K::MouseButtonDown, 5, 6), point(2.05, K::MouseButtonUp, 5, 6)}},
        ActionCase{"2 click 5 6 right",
                   {point(2, K::MouseMove, 5, 6, 1), point(2, K::MouseButtonDown, 5, 6, 1),
                    point(2.05, K::MouseButtonUp, 5, 6, 1)}},
        ActionCase{"3 resize 800 600", {size(3, 800, 600)}}, ActionCase{"3 move -10 20", {point(3, K::Moved, -10, 20)}},
        ActionCase{"4 minimize", {bare(4, K::Minimized)}}, ActionCase{"4 maximize", {bare(4, K::Maximized)}},
        ActionCase{"4 restore", {bare(4, K::Restored)}}, ActionCase{"4 close", {bare(4, K::CloseRequested)}},
        ActionCase{"5 focus in", {bare(5, K::FocusGained)}}, ActionCase{"5 FOCUS Out", {bare(5, K::FocusLost)}},
        // Comments, blank lines, tabs and CR line ends are all ignored.
        ActionCase{"# a comment\n\n   \n\t1\tclose   # and a trailing one\r\n", {bare(1, K::CloseRequested)}},
        // A press's release lands after a later line's action.
        ActionCase{
            "1 key A\n1.01 keydown B\n1.01 keyup B",
            {key(1, K::KeyDown, 'A'), key(1.01, K::KeyDown, 'B'), key(1.01, K::KeyUp, 'B'), key(1.05, K::KeyUp, 'A')}},
        ActionCase{"", {}}));

struct KeyCase {
    const char* name;
    // 0 marks a name that has to be refused; no case expects 0 as a real key code.
    int vk;
};

void PrintTo(const KeyCase& c, std::ostream* out) { *out << display_test::oneLine(c.name); }

class ScriptKeyNames : public testing::TestWithParam<KeyCase> {};

TEST_P(ScriptKeyNames, MapToVirtualKeys) {
    const KeyCase& c = GetParam();
    const std::optional<int> vk = keyFromName(c.name);
    if (c.vk == 0) {
        EXPECT_FALSE(vk.has_value()) << c.name << " gave " << vk.value_or(0);
    } else {
        // Must be an ASSERT, since the next line dereferences the optional and that is undefined
        // when it is empty.
        ASSERT_TRUE(vk.has_value()) << c.name;
        EXPECT_EQ(*vk, c.vk) << c.name;
    }
}

// Case is ignored and some keys have two names, such as "esc" and "Escape". The whole name has to
// match, so "AB" and "Escapee" fail although they begin like valid names. Function keys are
// checked at both ends, F1 and F12 against F0 and F13, and their number takes no leading zero or
// sign.
INSTANTIATE_TEST_SUITE_P(Table, ScriptKeyNames,
                         testing::Values(KeyCase{"Escape", VK_ESCAPE}, KeyCase{"esc", VK_ESCAPE},
                                         KeyCase{"Return", VK_RETURN}, KeyCase{"ENTER", VK_RETURN},
                                         KeyCase{"Space", VK_SPACE}, KeyCase{"Tab", VK_TAB}, KeyCase{"Left", VK_LEFT},
                                         KeyCase{"Right", VK_RIGHT}, KeyCase{"Up", VK_UP}, KeyCase{"Down", VK_DOWN},
                                         KeyCase{"F1", VK_F1}, KeyCase{"f10", VK_F10}, KeyCase{"F12", VK_F12},
                                         KeyCase{"A", 'A'}, KeyCase{"z", 'Z'}, KeyCase{"0", '0'}, KeyCase{"9", '9'},
                                         KeyCase{"Alt", VK_MENU}, KeyCase{"Shift", VK_SHIFT},
                                         KeyCase{"Control", VK_CONTROL}, KeyCase{"ctrl", VK_CONTROL},
                                         // Not keys of the script.
                                         KeyCase{"F13", 0}, KeyCase{"F0", 0}, KeyCase{"F01", 0}, KeyCase{"F-1", 0},
                                         KeyCase{"AB", 0}, KeyCase{"", 0}, KeyCase{"!", 0}, KeyCase{"Escapee", 0}));

// A script with one mistake and the two parts of the message that are checked, so the wording
// between them is free to change.
struct ErrorCase {
    const char* text;
    const char* location;  // the start of the message
    const char* detail;    // somewhere in the message
};

void PrintTo(const ErrorCase& c, std::ostream* out) { *out << display_test::oneLine(c.text); }

class ScriptErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(ScriptErrors, AreLocatedAndExplained) {
    const ErrorCase& c = GetParam();
    // One event is already in the vector, so a failed parse that cleared it or appended to it
    // would change the count checked at the end.
    std::vector<TimedEvent> events{TimedEvent{9, Event{}}};
    std::string error;
    ASSERT_FALSE(parseScript(c.text, "play.txt", events, error)) << c.text;
    // With a start position of 0, rfind can match only at the very beginning, so a result of 0
    // means "starts with"; a location further into the message gives npos.
    EXPECT_EQ(error.rfind(c.location, 0), 0u) << error;
    EXPECT_NE(error.find(c.detail), std::string::npos) << error;
    // The case "2 key A\n1 key B" depends on this: its first line is valid and stands for two
    // events, and neither may reach the caller once the second line fails.
    EXPECT_EQ(events.size(), 1u) << "a failed parse leaves the output alone";
}

// Line numbers start at 1 and count comments and blank lines, hence play.txt(3) after a header and
// an empty line. A number must be used up to its last character, so "80x" is bad rather than 80.
// "nan" needs a refusal of its own because comparisons with it are false, which would let it slip
// past a check for negative or earlier times. A size of 0 is a readable number but not a valid
// size. "alt+" leaves an empty key name, which is quoted as ''.
INSTANTIATE_TEST_SUITE_P(EachMistake, ScriptErrors,
                         testing::Values(ErrorCase{"1 jump", "play.txt(1): ", "unknown action 'jump'"},
                                         ErrorCase{"# header\n\n1 keydown Foo", "play.txt(3): ", "unknown key 'Foo'"},
                                         ErrorCase{"1 key meta+A", "play.txt(1): ", "unknown modifier 'meta'"},
                                         ErrorCase{"1 key alt+", "play.txt(1): ", "unknown key ''"},
                                         ErrorCase{"1 resize 80x 60", "play.txt(1): ", "bad number '80x'"},
                                         ErrorCase{"1 mousemove 5 y", "play.txt(1): ", "bad number 'y'"},
                                         ErrorCase{"1 resize 0 60", "play.txt(1): ", "not positive"},
                                         ErrorCase{"soon key A", "play.txt(1): ", "bad time 'soon'"},
                                         ErrorCase{"-1 key A", "play.txt(1): ", "bad time '-1'"},
                                         ErrorCase{"nan key A", "play.txt(1): ", "bad time 'nan'"},
                                         ErrorCase{"2 key A\n1 key B", "play.txt(2): ", "earlier"},
                                         ErrorCase{"1", "play.txt(1): ", "missing action"},
                                         ErrorCase{"1 minimize now", "play.txt(1): ", "unexpected 'now'"},
                                         ErrorCase{"1 mousemove 5", "play.txt(1): ", "'mousemove' needs X Y"},
                                         ErrorCase{"1 keydown", "play.txt(1): ", "'keydown' needs <key>"},
                                         ErrorCase{"1 click 1 2 middle", "play.txt(1): ", "unknown button 'middle'"},
                                         ErrorCase{"1 click 1 2 left 4", "play.txt(1): ", "unexpected '4'"},
                                         ErrorCase{"1 focus sideways", "play.txt(1): ", "in or out"},
                                         ErrorCase{"1 close\n2 close\n3 resize 10",
                                                   "play.txt(3): ", "'resize' needs"}));

TEST(ScriptFiles, AreReadAndLocatedByTheirPath) {
    display_test::ScratchDirectory scratch;
    std::vector<TimedEvent> events;
    std::string error;

    const std::string good = scratch.write("good.txt", "0.25 key Space\n");
    ASSERT_TRUE(loadScript(good, events, error)) << error;
    // One "key" line gives two events, the press at 0.25 and the release 0.05 s later.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].event.vk, VK_SPACE);

    const std::string bad = scratch.write("bad.txt", "0 close\n0 explode\n");
    EXPECT_FALSE(loadScript(bad, events, error));
    EXPECT_EQ(error.rfind(bad + "(2): unknown action 'explode'", 0), 0u) << error;

    const std::string missing = scratch / "missing.txt";
    EXPECT_FALSE(loadScript(missing, events, error));
    // A file that cannot be read has no line to point at, so the colon follows the path directly
    // instead of a number in brackets.
    EXPECT_EQ(error.rfind(missing + ": cannot read", 0), 0u) << error;
    // This part is the system's own text for a file that does not exist.
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
}

}  // namespace
}  // namespace platform::display

// The script reader: a table of actions (name, argument shape, event) and a
// table of key names, walked by one line parser. Every problem is reported
// with its file and line and stops the parse.
#include "platform/display/input_script.h"

#include <winuser.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <span>
#include <sstream>

namespace platform::display {
namespace {

// Turns a script's text into a list of timed events. loadScript reads the file and passes its
// content to parseScript, which takes each line apart, checks its time, finds its action in
// kActions and lets a LineParser append the events. An action's Shape selects the parsing method,
// which may add several events with different delays, so the list is sorted at the end. The
// caller's vector is replaced only once the whole script has parsed; a failed parse leaves it as
// it was. Words and arguments are views into the text, which must stay alive during the parse.
enum class Shape {
    Key,       // <key>
    KeyPress,  // [modifier+]...<key>, pressed and released
    Point,     // X Y
    Size,      // W H, positive
    Click,     // X Y [left|right]
    Bare,      // nothing
    Focus,     // in|out
    DragSize,  // W H: a border drag ending at that size
    DragMove,  // X Y: a caption drag ending there
};

// The argument limits are checked before a shape's method runs, so that method indexes its
// arguments without checking again. `kind` is used by the Key, Point, Size, Bare and drag shapes;
// KeyPress, Click and Focus set their event kinds themselves.
struct ActionEntry {
    std::string_view name;
    std::string_view arguments;  // as the error messages show them
    Shape shape;
    EventKind kind;
    std::size_t minArguments;
    std::size_t maxArguments;
};

// Names must be lower case, because the script's word is lowered and then compared exactly. A
// row's minimum must cover each argument its shape's method reads unconditionally, such as two for
// Point and Size. The error messages list the actions in this order.
constexpr ActionEntry kActions[] = {
    {"keydown", "<key>", Shape::Key, EventKind::KeyDown, 1, 1},
    {"keyup", "<key>", Shape::Key, EventKind::KeyUp, 1, 1},
    {"key", "[alt+|shift+|ctrl+]<key>", Shape::KeyPress, EventKind::KeyDown, 1, 1},
    {"mousemove", "X Y", Shape::Point, EventKind::MouseMove, 2, 2},
    {"click", "X Y [left|right]", Shape::Click, EventKind::MouseButtonDown, 2, 3},
    {"resize", "WIDTH HEIGHT", Shape::Size, EventKind::Resized, 2, 2},
    {"move", "X Y", Shape::Point, EventKind::Moved, 2, 2},
    {"minimize", "", Shape::Bare, EventKind::Minimized, 0, 0},
    {"maximize", "", Shape::Bare, EventKind::Maximized, 0, 0},
    {"restore", "", Shape::Bare, EventKind::Restored, 0, 0},
    {"close", "", Shape::Bare, EventKind::CloseRequested, 0, 0},
    {"focus", "in|out", Shape::Focus, EventKind::FocusGained, 1, 1},
    {"dragstart", "", Shape::Bare, EventKind::SizeMoveStarted, 0, 0},
    {"dragend", "", Shape::Bare, EventKind::SizeMoveEnded, 0, 0},
    {"drag", "WIDTH HEIGHT", Shape::DragSize, EventKind::Resized, 2, 2},
    {"dragmove", "X Y", Shape::DragMove, EventKind::Moved, 2, 2},
};

struct KeyName {
    std::string_view name;
    int vk;
};

// Lower case for the same reason as the action names. Synonyms such as "esc" and "escape" simply
// share a code.
constexpr KeyName kKeyNames[] = {
    {"escape", VK_ESCAPE}, {"esc", VK_ESCAPE},  {"return", VK_RETURN},   {"enter", VK_RETURN}, {"space", VK_SPACE},
    {"tab", VK_TAB},       {"left", VK_LEFT},   {"right", VK_RIGHT},     {"up", VK_UP},        {"down", VK_DOWN},
    {"alt", VK_MENU},      {"shift", VK_SHIFT}, {"control", VK_CONTROL}, {"ctrl", VK_CONTROL},
};

// Keys named by a prefix and a number: F1..F12.
struct KeyRange {
    std::string_view prefix;
    int first;
    int last;
    // The code of number `first`; the codes of the range must be consecutive, since the others are
    // reached by adding an offset.
    int firstVk;
};

constexpr KeyRange kKeyRanges[] = {{"f", 1, 12, VK_F1}};

// The modifiers a "key" action may hold around its key.
constexpr KeyName kModifiers[] = {{"alt", VK_MENU}, {"shift", VK_SHIFT}, {"ctrl", VK_CONTROL}, {"control", VK_CONTROL}};

// These follow the numbering of Event::button. A click can't name the middle button.
constexpr int kButtonLeft = 0;
constexpr int kButtonRight = 1;

// The cast to unsigned char matters: std::tolower is undefined for negative values, which a plain
// char outside ASCII can have.
std::string lower(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return result;
}

// The whole text must be consumed, so "12px" fails although its digits parse. A minus sign is
// accepted, a leading plus is not, and a value too large for int is an error.
bool parseInt(std::string_view text, int& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// from_chars also accepts "inf" and "nan", hence the isfinite test; either would upset the time
// order and the sort.
bool parseSeconds(std::string_view text, double& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && std::isfinite(value) && value >= 0;
}

std::vector<std::string_view> splitWords(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        const std::size_t begin = i;
        while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        // Trailing white space ends the inner loops with i equal to begin, and this test keeps an
        // empty word from being added.
        if (i > begin) words.push_back(line.substr(begin, i - begin));
    }
    return words;
}

// Stream output keeps the number short in messages, "1.5" where std::to_string would give
// "1.500000".
std::string formatSeconds(double seconds) {
    std::ostringstream out;
    out << seconds;
    return out.str();
}

// Parses one line's arguments into events; a message (without location) on failure.
class LineParser {
public:
    // Keeps references to the action and the event list and a view of the arguments, so it must
    // not outlive them; parseScript uses it as a temporary within one statement.
    LineParser(double seconds, const ActionEntry& action, std::span<const std::string_view> arguments,
               std::vector<TimedEvent>& events)
        : seconds_(seconds), action_(action), arguments_(arguments), events_(events) {}

    // An empty result means success. After a failure, events added earlier for the line may remain
    // in the list, which is harmless because parseScript then drops that list.
    std::optional<std::string> parse() {
        if (arguments_.size() < action_.minArguments) return usage("needs");
        if (arguments_.size() > action_.maxArguments)
            return "unexpected '" + std::string(arguments_[action_.maxArguments]) + "' after '" +
                   std::string(action_.name) + "'" +
                   (action_.arguments.empty() ? std::string(", which takes nothing") : "; " + usage("takes"));

        switch (action_.shape) {
        case Shape::Key: return parseKey();
        case Shape::KeyPress: return parseKeyPress();
        case Shape::Point: return parsePoint();
        case Shape::Size: return parseSize();
        case Shape::Click: return parseClick();
        case Shape::Bare: add(0, make(action_.kind)); return std::nullopt;
        case Shape::Focus: return parseFocus();
        case Shape::DragSize: return bracket(&LineParser::parseSize);
        case Shape::DragMove: return bracket(&LineParser::parsePoint);
        }
        // Each Shape returns from its case, so only a value outside the enum gets here.
        return std::nullopt;
    }

private:
    std::string usage(std::string_view verb) const {
        return "'" + std::string(action_.name) + "' " + std::string(verb) + " " + std::string(action_.arguments);
    }

    // The window stays 0, which addresses the event to the focused window.
    Event make(EventKind kind) const {
        Event event;
        event.kind = kind;
        return event;
    }

    // Events may be added out of time order, because parseScript sorts them afterwards.
    void add(double delay, const Event& event) { events_.push_back(TimedEvent{seconds_ + delay, event}); }

    std::optional<std::string> key(std::string_view name, int& vk) const {
        if (auto found = keyFromName(name)) {
            vk = *found;
            return std::nullopt;
        }
        return "unknown key '" + std::string(name) + "'";
    }

    std::optional<std::string> number(std::string_view text, std::string_view what, int& value) const {
        if (parseInt(text, value)) return std::nullopt;
        return "bad number '" + std::string(text) + "' for " + std::string(what) + " of '" + std::string(action_.name) +
               "'";
    }

    // Adds a single event: after "keydown" the script has to write its own "keyup" to release the
    // key.
    std::optional<std::string> parseKey() {
        Event event = make(action_.kind);
        if (auto problem = key(arguments_[0], event.vk)) return problem;
        add(0, event);
        return std::nullopt;
    }

    // For "1 key alt+shift+f4" the downs of alt, shift and F4 come at 1, then the ups of F4, shift
    // and alt at 1.05.
    std::optional<std::string> parseKeyPress() {
        std::vector<int> held;
        std::string_view rest = arguments_[0];
        // Each pass strips one modifier and its plus sign, until the rest is the key itself.
        // "alt+" leaves an empty key name, and a leading plus gives an empty modifier; both are
        // reported as unknown.
        for (std::size_t plus = rest.find('+'); plus != std::string_view::npos; plus = rest.find('+')) {
            const std::string modifier = lower(rest.substr(0, plus));
            const auto found = std::find_if(std::begin(kModifiers), std::end(kModifiers),
                                            [&](const KeyName& entry) { return entry.name == modifier; });
            if (found == std::end(kModifiers))
                return "unknown modifier '" + std::string(rest.substr(0, plus)) + "' (alt, shift or ctrl)";
            held.push_back(found->vk);
            rest.remove_prefix(plus + 1);
        }
        int vk = 0;
        if (auto problem = key(rest, vk)) return problem;

        Event down = make(EventKind::KeyDown);
        Event up = make(EventKind::KeyUp);
        // These events share one time, so the order of adding them is what puts the modifiers
        // before the key; the stable sort preserves it.
        for (int modifier : held) {
            down.vk = modifier;
            add(0, down);
        }
        down.vk = vk;
        add(0, down);
        up.vk = vk;
        add(kPressSeconds, up);
        // Modifiers let go in reverse order, after the key.
        for (auto it = held.rbegin(); it != held.rend(); ++it) {
            up.vk = *it;
            add(kPressSeconds, up);
        }
        return std::nullopt;
    }

    // Negative coordinates are accepted. Also serves "dragmove", through bracket.
    std::optional<std::string> parsePoint() {
        Event event = make(action_.kind);
        if (auto problem = number(arguments_[0], "X", event.x)) return problem;
        if (auto problem = number(arguments_[1], "Y", event.y)) return problem;
        add(0, event);
        return std::nullopt;
    }

    std::optional<std::string> parseSize() {
        Event event = make(action_.kind);
        if (auto problem = number(arguments_[0], "WIDTH", event.width)) return problem;
        if (auto problem = number(arguments_[1], "HEIGHT", event.height)) return problem;
        if (event.width <= 0 || event.height <= 0)
            return "size " + std::to_string(event.width) + " x " + std::to_string(event.height) + " is not positive";
        add(0, event);
        return std::nullopt;
    }

    // "2 click 10 20" gives a move and a button press at 2 and the release at 2.05, all at the
    // same point. One event is changed and added again, which works because the list stores
    // copies.
    std::optional<std::string> parseClick() {
        Event event = make(EventKind::MouseMove);
        if (auto problem = number(arguments_[0], "X", event.x)) return problem;
        if (auto problem = number(arguments_[1], "Y", event.y)) return problem;
        event.button = kButtonLeft;
        if (arguments_.size() == 3) {
            const std::string button = lower(arguments_[2]);
            if (button == "right")
                event.button = kButtonRight;
            else if (button != "left")
                return "unknown button '" + std::string(arguments_[2]) + "' (left or right)";
        }
        // The pointer gets there before it presses.
        add(0, event);
        event.kind = EventKind::MouseButtonDown;
        add(0, event);
        event.kind = EventKind::MouseButtonUp;
        add(kPressSeconds, event);
        return std::nullopt;
    }

    // A drag as the window manager reports it: start, the change, and the release.
    std::optional<std::string> bracket(std::optional<std::string> (LineParser::*change)()) {
        // "3 drag 800 600" gives the start at 3, the new size at 3.05 and the end at 3.1.
        add(0, make(EventKind::SizeMoveStarted));
        // Shifting the base time delays the change without its method knowing about drags; the end
        // is then counted from the shifted time.
        seconds_ += kPressSeconds;
        if (auto problem = (this->*change)()) return problem;
        add(kPressSeconds, make(EventKind::SizeMoveEnded));
        return std::nullopt;
    }

    std::optional<std::string> parseFocus() {
        const std::string which = lower(arguments_[0]);
        if (which != "in" && which != "out") return "'focus' takes in or out, not '" + std::string(arguments_[0]) + "'";
        add(0, make(which == "in" ? EventKind::FocusGained : EventKind::FocusLost));
        return std::nullopt;
    }

    double seconds_;
    const ActionEntry& action_;
    std::span<const std::string_view> arguments_;
    std::vector<TimedEvent>& events_;
};

std::string actionNames() {
    std::string names;
    for (const ActionEntry& action : kActions) names += (names.empty() ? "" : ", ") + std::string(action.name);
    return names;
}

}  // namespace

// Tries the named keys, then single letters and digits, then the numbered ranges. "f" alone is
// therefore the letter key, while "f5" falls through to the range and gives VK_F1 + 4. An empty
// name matches nothing.
std::optional<int> keyFromName(std::string_view name) {
    const std::string key = lower(name);
    for (const KeyName& entry : kKeyNames)
        if (entry.name == key) return entry.vk;
    if (key.size() == 1 && std::isalnum(static_cast<unsigned char>(key[0])))
        return std::toupper(static_cast<unsigned char>(key[0]));  // letters and digits are their own codes
    for (const KeyRange& range : kKeyRanges) {
        int number = 0;
        // The number must fill the rest of the name and lie within the range, so "f13" and "f1x"
        // fail. The test for '0' refuses leading zeros as in "f05".
        if (key.size() > range.prefix.size() && key.starts_with(range.prefix) &&
            parseInt(std::string_view(key).substr(range.prefix.size()), number) && number >= range.first &&
            number <= range.last && key[range.prefix.size()] != '0')
            return range.firstVk + (number - range.first);
    }
    return std::nullopt;
}

bool parseScript(std::string_view text, std::string_view fileName, std::vector<TimedEvent>& events,
                 std::string& error) {
    std::vector<TimedEvent> parsed;
    double previous = 0;
    int lineNumber = 0;
    std::size_t begin = 0;
    while (begin < text.size()) {
        // A last line without a newline ends at the end of the text; begin then passes the size
        // and the loop stops.
        const std::size_t end = std::min(text.find('\n', begin), text.size());
        std::string_view line = text.substr(begin, end - begin);
        begin = end + 1;
        // Counted before blank and comment lines are skipped, so that messages give the line's
        // real number in the file.
        ++lineNumber;
        // A '#' starts a comment anywhere, even inside a word; without one, find returns npos and
        // the whole line is kept.
        line = line.substr(0, line.find('#'));
        const std::vector<std::string_view> words = splitWords(line);
        if (words.empty()) continue;

        const auto fail = [&](const std::string& message) {
            error = std::string(fileName) + "(" + std::to_string(lineNumber) + "): " + message;
            return false;
        };
        double seconds = 0;
        if (!parseSeconds(words[0], seconds))
            return fail("bad time '" + std::string(words[0]) + "' (seconds from the start, 0 or more)");
        // Equal times are allowed. The comparison is with the time written on the line before, not
        // with a release that line scheduled later.
        if (seconds < previous)
            return fail("time " + formatSeconds(seconds) + " is earlier than the line before (" +
                        formatSeconds(previous) + "); lines must be in time order");
        previous = seconds;
        if (words.size() < 2) return fail("missing action after the time (one of " + actionNames() + ")");

        const std::string name = lower(words[1]);
        const auto action = std::find_if(std::begin(kActions), std::end(kActions),
                                         [&](const ActionEntry& entry) { return entry.name == name; });
        if (action == std::end(kActions))
            return fail("unknown action '" + std::string(words[1]) + "' (one of " + actionNames() + ")");
        // The check for two words above makes this offset valid; an action without arguments gets
        // an empty span.
        const std::span<const std::string_view> arguments(words.data() + 2, words.size() - 2);
        if (auto problem = LineParser(seconds, *action, arguments, parsed).parse()) return fail(*problem);
    }
    // A press's release may fall after a later line's action.
    std::stable_sort(parsed.begin(), parsed.end(),
                     [](const TimedEvent& a, const TimedEvent& b) { return a.seconds < b.seconds; });
    // A script with nothing but blank lines and comments succeeds and leaves the caller an empty
    // list.
    events = std::move(parsed);
    return true;
}

bool loadScript(const std::string& path, std::vector<TimedEvent>& events, std::string& error) {
    // Binary mode leaves carriage returns in the text; splitWords treats them as white space, so
    // lines ending in CR LF parse the same.
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = path + ": cannot read the script (" + std::strerror(errno) + ")";
        return false;
    }
    std::ostringstream content;
    // For an empty file this sets the fail state of `content`, not of `file`; the string is then
    // empty and parses as a script without events.
    content << file.rdbuf();
    if (file.bad()) {
        error = path + ": cannot read the script (read error)";
        return false;
    }
    return parseScript(content.str(), path, events, error);
}

}  // namespace platform::display

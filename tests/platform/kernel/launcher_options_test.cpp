// The launcher's options: every accepted form, and a clear message for each
// kind of bad input.
#include "platform/kernel/launcher_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::kernel::LauncherOptions;
using platform::kernel::parseLauncherOptions;

// Holds the expected result of parsing a launcher command line, with defaults equal to what the
// parser must produce when no option is given. A case names just the fields it changes, and the
// test compares each one with the parsed options. The other tests cover rejected input, where the
// returned message matters, and the usage text. Arguments go in as a list of string views; the
// result is a success flag plus filled options or an error string.
struct Expected {
    bool headless = false;
    long maxFrames = -1;
    double maxSeconds = -1.0;
    std::string captureFile = {};
    std::string captureDir = {};
    std::string scriptFile = {};
    bool showHelp = false;
    std::string commandLine = {};
};

TEST(LauncherOptionsTest, AcceptedFormsFillTheSettings) {
    struct Case {
        std::vector<std::string_view> args;
        Expected expected;
    };
    // A repeated option takes its last value, so 3 then 7 gives 7. Help ends parsing at once,
    // which is why the unknown option after -h does no harm. Everything after "--" becomes the
    // command line, even "--headless", joined by spaces; an argument that is empty or holds a
    // space or quote is quoted, with inner quotes escaped by a backslash.
    const Case cases[] = {
        {{}, {}},
        {{"--headless"}, {.headless = true}},
        {{"--frames", "10"}, {.maxFrames = 10}},
        {{"--frames=3", "--frames", "7"}, {.maxFrames = 7}},
        {{"--seconds", "2.5"}, {.maxSeconds = 2.5}},
        {{"--seconds=1e1"}, {.maxSeconds = 10.0}},
        {{"--capture", "out.png"}, {.captureFile = "out.png"}},
        {{"--capture=shots/Last.PNG"}, {.captureFile = "shots/Last.PNG"}},
        {{"--capture-dir", "frames"}, {.captureDir = "frames"}},
        {{"--script=input.txt"}, {.scriptFile = "input.txt"}},
        {{"--script", "-dash.txt"}, {.scriptFile = "-dash.txt"}},
        {{"--help"}, {.showHelp = true}},
        {{"-h", "--no-such-option"}, {.showHelp = true}},
        {{"--", "--headless", "a b", "", "say \"hi\""}, {.commandLine = "--headless \"a b\" \"\" \"say \\\"hi\\\"\""}},
        {{"--headless", "--frames", "5", "--capture", "x.png", "--", "-x"},
         {.headless = true, .maxFrames = 5, .captureFile = "x.png", .commandLine = "-x"}},
    };
    for (const Case& c : cases) {
        std::string trace;
        // Brackets keep argument boundaries and empty arguments visible in a failure message.
        for (std::string_view arg : c.args) trace += "[" + std::string(arg) + "]";
        SCOPED_TRACE(trace);
        LauncherOptions options;
        options.settings.maxFrames = 99;  // earlier contents must not leak through
        std::string error;
        ASSERT_TRUE(parseLauncherOptions(c.args, options, error)) << error;
        // On success the message stays empty, so a caller can tell the outcomes apart by it as
        // well.
        EXPECT_EQ(error, "");
        EXPECT_EQ(options.settings.headless, c.expected.headless);
        EXPECT_EQ(options.settings.maxFrames, c.expected.maxFrames);
        EXPECT_DOUBLE_EQ(options.settings.maxSeconds, c.expected.maxSeconds);
        EXPECT_EQ(options.settings.captureFile, c.expected.captureFile);
        EXPECT_EQ(options.settings.captureDir, c.expected.captureDir);
        EXPECT_EQ(options.settings.scriptFile, c.expected.scriptFile);
        EXPECT_EQ(options.showHelp, c.expected.showHelp);
        EXPECT_EQ(options.commandLine, c.expected.commandLine);
    }
}

TEST(LauncherOptionsTest, BadInputGetsAMessageNamingTheProblem) {
    struct Case {
        std::vector<std::string_view> args;
        // Compared as a prefix, so some cases leave out the "got" part at the end.
        std::string message;  // the start of the message
    };
    // An unknown option is named without its "=value" part, and a lone "-" counts as a stray
    // argument. A following word that starts with two dashes is not taken as a value, whereas "-3"
    // is and then fails as a number. The whole text must be numeric, so "12abc" fails, as does a
    // number too large for the type. "inf" and "nan" are refused although they can be read as
    // floating point. A bare ".png" has no name before its extension.
    const Case cases[] = {
        {{"--foo"}, "unknown option '--foo'; see --help"},
        {{"--foo=1"}, "unknown option '--foo'; see --help"},
        {{"-x"}, "unknown option '-x'; see --help"},
        {{"--headless", "stray"}, "unexpected argument 'stray'"},
        {{"-"}, "unexpected argument '-'"},
        {{"--headless=yes"}, "option '--headless' takes no value"},
        {{"--help=1"}, "option '--help' takes no value"},
        {{"--frames"}, "option '--frames' needs a value (N)"},
        {{"--frames", "--headless"}, "option '--frames' needs a value (N)"},
        {{"--capture="}, "option '--capture' needs a value (FILE.png)"},
        {{"--script"}, "option '--script' needs a value (FILE)"},
        {{"--frames=0"}, "option '--frames' needs a positive whole number; got '0'"},
        {{"--frames", "-3"}, "option '--frames' needs a positive whole number; got '-3'"},
        {{"--frames", "2.5"}, "option '--frames' needs a positive whole number"},
        {{"--frames", "12abc"}, "option '--frames' needs a positive whole number"},
        {{"--frames", "99999999999999999999999"}, "option '--frames' needs a positive whole number"},
        {{"--seconds", "0"}, "option '--seconds' needs a positive number of seconds; got '0'"},
        {{"--seconds", "abc"}, "option '--seconds' needs a positive number of seconds"},
        {{"--seconds=inf"}, "option '--seconds' needs a positive number of seconds"},
        {{"--seconds=nan"}, "option '--seconds' needs a positive number of seconds"},
        {{"--capture", "out.jpg"}, "option '--capture' needs a .png file name; got 'out.jpg'"},
        {{"--capture", ".png"}, "option '--capture' needs a .png file name"},
    };
    for (const Case& c : cases) {
        std::string trace;
        for (std::string_view arg : c.args) trace += "[" + std::string(arg) + "]";
        SCOPED_TRACE(trace);
        LauncherOptions options;
        std::string error;
        EXPECT_FALSE(parseLauncherOptions(c.args, options, error));
        // substr shortens safely when the error is shorter than expected; the strings then just
        // differ.
        EXPECT_EQ(error.substr(0, c.message.size()), c.message);
    }
}

TEST(LauncherOptionsTest, UsageListsEveryOption) {
    const std::string usage = platform::kernel::launcherUsage("covermap");
    // rfind with position 0 tests for a prefix, so the usage must open with the program name it
    // was given.
    EXPECT_EQ(usage.rfind("usage: covermap ", 0), 0u);
    // A new option has to be added to this list by hand, together with its value name, for its
    // help text to be checked.
    for (const char* option : {"--headless", "--frames N", "--seconds S", "--capture FILE.png", "--capture-dir DIR",
                               "--script FILE", "--help, -h"}) {
        SCOPED_TRACE(option);
        EXPECT_NE(usage.find(option), std::string::npos);
    }
}

}  // namespace

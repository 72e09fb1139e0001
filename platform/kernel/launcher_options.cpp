// Parsing of the launcher's options, driven by one table: each option's name,
// the kind of value it takes and where that value goes in LaunchSettings.
#include "platform/kernel/launcher_options.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <optional>

namespace platform::kernel {
namespace {

// Turns the launcher's argument list into LauncherOptions and builds the help text from the same
// table. parseLauncherOptions walks the arguments once, finds each name in kOptions, takes the
// value from behind '=' or from the next argument, and passes it to applyValue, which checks it by
// kind and writes it into the settings. Arguments after a lone "--" bypass the table and are
// joined by appendArgument into one command line. Problems travel back as text: applyValue returns
// a message, and the parser hands it on through error and returns false.
enum class ValueKind { Headless, Help, Count, Seconds, PngFile, Path };

using platform::display::LaunchSettings;

// For the kinds PngFile and Path, text must be set, because applyValue dereferences it without a
// test. An empty help string keeps a row out of the usage text while the option still parses.
struct OptionSpec {
    std::string_view name;  // with its dashes
    ValueKind kind;
    std::string_view valueName;
    std::string_view help;
    std::string LaunchSettings::*text = nullptr;  // where a file or directory value goes
};

constexpr OptionSpec kOptions[] = {
    {"--headless", ValueKind::Headless, "", "use the virtual display even where a real one exists"},
    {"--frames", ValueKind::Count, "N", "close the main window after N presented frames"},
    {"--seconds", ValueKind::Seconds, "S", "close the main window after S seconds (not before the first frame)"},
    {"--capture", ValueKind::PngFile, "FILE.png", "write the last presented frame to FILE.png",
     &LaunchSettings::captureFile},
    {"--capture-dir", ValueKind::Path, "DIR", "write every presented frame into DIR", &LaunchSettings::captureDir},
    {"--script", ValueKind::Path, "FILE", "play the timed input (keys, resizes) in FILE", &LaunchSettings::scriptFile},
    {"--help", ValueKind::Help, "", "show this text and exit"},
    {"-h", ValueKind::Help, "", ""},
};

// Names must match exactly, case included, so "--frame" does not find "--frames". The pointer
// refers to the static table and stays valid; null means unknown.
const OptionSpec* findOption(std::string_view name) {
    for (const OptionSpec& option : kOptions)
        if (option.name == name) return &option;
    return nullptr;
}

std::optional<long> parseCount(std::string_view text) {
    long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that does not fit, so "12x" is caught only by the
    // end test. Overflow sets error, and "0" and "-3" fail the sign test.
    if (error != std::errc() || end != text.data() + text.size() || value <= 0) return std::nullopt;
    return value;
}

std::optional<double> parseSeconds(std::string_view text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars also reads "inf" and "nan"; isfinite rejects both, and "nan" would otherwise slip
    // past value <= 0.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value) || value <= 0)
        return std::nullopt;
    return value;
}

bool endsWithPng(std::string_view name) {
    constexpr std::string_view kExtension = ".png";
    // A bare ".png" is refused, and the subtraction below cannot wrap around.
    if (name.size() <= kExtension.size()) return false;
    const std::string_view tail = name.substr(name.size() - kExtension.size());
    for (std::size_t i = 0; i < tail.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(tail[i])) != kExtension[i]) return false;
    return true;
}

// Stores one option's value; a message when the value does not fit the option.
std::optional<std::string> applyValue(const OptionSpec& option, std::string_view value, LaunchSettings& settings) {
    const std::string got = " got '" + std::string(value) + "'";
    switch (option.kind) {
    // The parser handles these two kinds itself before it looks for a value, so they do not reach
    // this call from there.
    case ValueKind::Headless:
    case ValueKind::Help: break;
    case ValueKind::Count:
        if (auto count = parseCount(value)) {
            settings.maxFrames = *count;
            return std::nullopt;
        }
        return "option '" + std::string(option.name) + "' needs a positive whole number;" + got;
    case ValueKind::Seconds:
        if (auto seconds = parseSeconds(value)) {
            settings.maxSeconds = *seconds;
            return std::nullopt;
        }
        return "option '" + std::string(option.name) + "' needs a positive number of seconds;" + got;
    case ValueKind::PngFile:
        if (!endsWithPng(value)) return "option '" + std::string(option.name) + "' needs a .png file name;" + got;
        // Once the extension is accepted, a PNG name is stored just like any other path.
        [[fallthrough]];
    // The member pointer from the table picks the field, so "--capture-dir out" sets
    // settings.captureDir to "out". A repeated option overwrites the earlier value.
    case ValueKind::Path: settings.*option.text = std::string(value); return std::nullopt;
    }
    return std::nullopt;
}

// The platform's command-line convention: arguments apart by spaces, quoted
// when they hold whitespace or are empty.
void appendArgument(std::string& commandLine, std::string_view argument) {
    if (!commandLine.empty()) commandLine += ' ';
    // Arguments x, an empty one and a b become x "" "a b". Without the quotes the empty argument
    // would vanish and the last would split in two.
    const bool quote = argument.empty() || argument.find_first_of(" \t") != std::string_view::npos;
    if (quote) commandLine += '"';
    for (char c : argument) {
        if (c == '"') commandLine += '\\';
        commandLine += c;
    }
    if (quote) commandLine += '"';
}

}  // namespace

bool parseLauncherOptions(std::span<const std::string_view> args, LauncherOptions& options, std::string& error) {
    // Results of an earlier call are dropped first. After a failure, options still holds whatever
    // was parsed before the bad argument.
    options = LauncherOptions{};
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        // This test must come before the table lookup, which would report "--" as an unknown
        // option. What follows is not parsed, even if it looks like a launcher option.
        if (arg == "--") {
            for (++i; i < args.size(); ++i) appendArgument(options.commandLine, args[i]);
            break;
        }
        if (!arg.starts_with("-") || arg == "-") {
            error = "unexpected argument '" + std::string(arg) + "'; program arguments go after '--'";
            return false;
        }
        const std::size_t equals = arg.find('=');
        // Without '=' the count is npos and the name is the whole argument. Only the first '='
        // splits, so "--script=a=b" gives the value "a=b".
        const std::string_view name = arg.substr(0, equals);
        const OptionSpec* option = findOption(name);
        if (option == nullptr) {
            error = "unknown option '" + std::string(name) + "'; see --help";
            return false;
        }
        // Handled before the value is fetched, so that "--headless" does not swallow the argument
        // after it.
        if (option->kind == ValueKind::Headless || option->kind == ValueKind::Help) {
            if (equals != std::string_view::npos) {
                error = "option '" + std::string(name) + "' takes no value";
                return false;
            }
            if (option->kind == ValueKind::Help) {
                options.showHelp = true;
                // An error in an earlier argument has already returned false, so "--bogus --help"
                // reports the unknown option instead of showing help.
                return true;
            }
            options.settings.headless = true;
            continue;
        }
        std::string_view value;
        // The '=' form accepts a value that starts with "--". The separate form refuses only two
        // dashes, so "--frames -5" takes "-5" and gets the more precise message from parseCount's
        // check.
        if (equals != std::string_view::npos) {
            value = arg.substr(equals + 1);
        } else if (i + 1 < args.size() && !args[i + 1].starts_with("--")) {
            // A following option is a forgotten value, not a file named "--headless".
            value = args[++i];
        }
        // Covers "--frames=", an option at the end of the list, one followed by another "--"
        // option, and an empty next argument.
        if (value.empty()) {
            error = "option '" + std::string(name) + "' needs a value (" + std::string(option->valueName) + ")";
            return false;
        }
        if (auto problem = applyValue(*option, value, options.settings)) {
            error = *problem;
            return false;
        }
    }
    return true;
}

std::string launcherUsage(std::string_view programName) {
    std::string usage = "usage: " + std::string(programName) + " [options] [-- program arguments]\n\noptions:\n";
    for (const OptionSpec& option : kOptions) {
        if (option.help.empty()) continue;
        std::string left = "  " + std::string(option.name);
        // The "-h" row has no help text and is skipped above, so the short form is shown here
        // instead.
        if (option.name == "--help") left += ", -h";
        if (!option.valueName.empty()) left += " " + std::string(option.valueName);
        // Help texts start at column 24: "  --frames N" has 12 characters and gets 12 spaces. A
        // left part of 24 or more still gets one space to keep it apart from the help.
        if (left.size() < 24)
            left.resize(24, ' ');
        else
            left += ' ';
        usage += left + std::string(option.help) + "\n";
    }
    usage += "\nEvery option with a value also takes the form --option=value.\n";
    return usage;
}

}  // namespace platform::kernel

// The process entry: main reads the launcher's options, opens the display,
// runs the program's WinMain with its own command line and writes the captures
// asked for. Lives in platform_entry so that test executables keep their own main.
#include <windows.h>

#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/display/display.h"
#include "platform/kernel/launcher_options.h"

namespace {

std::string programName(int argc, char** argv) {
    if (argc < 1 || argv[0] == nullptr || argv[0][0] == '\0') return "program";
    const std::string_view path = argv[0];
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

int main(int argc, char** argv) {
    const std::string name = programName(argc, argv);
    std::vector<std::string_view> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] != nullptr ? argv[i] : "");

    platform::kernel::LauncherOptions options;
    std::string error;
    if (!platform::kernel::parseLauncherOptions(args, options, error)) {
        std::cerr << name << ": " << error << '\n';
        return 2;
    }
    if (options.showHelp) {
        std::cout << platform::kernel::launcherUsage(name);
        return 0;
    }
    if (!platform::display::configure(options.settings, error)) {
        std::cerr << name << ": " << error << '\n';
        return 2;
    }

    // WinMain takes a writable command line, as the platform hands it one.
    std::vector<char> commandLine(options.commandLine.begin(), options.commandLine.end());
    commandLine.push_back('\0');
    const int result = WinMain(GetModuleHandleA(nullptr), nullptr, commandLine.data(), SW_SHOWDEFAULT);

    std::string message;
    const bool finished = platform::display::finish(message);
    if (!message.empty()) (finished ? std::cout : std::cerr) << message << '\n';
    return result;
}

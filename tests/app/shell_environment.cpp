// The per-test environment of the program's tests: a fresh virtual display,
// no windows left from earlier tests, the shell's process-wide state back at
// its start values, and message boxes and debug lines captured for reading.
#include <memory>

#include "fake_d3dx.h"
#include "platform/display/display.h"
#include "platform/display/virtual_backend.h"
#include "platform/kernel/debug_output.h"
#include "platform/user/message_box.h"
#include "platform/user/reset.h"
#include "recording_shell.h"
#include "tools/resource_compiler/compiled_resources.h"

namespace {

platform::display::VirtualBackend* g_virtualDisplay = nullptr;

}  // namespace

ShownImage mainWindowImage() {
    ShownImage shown;
    if (!g_virtualDisplay) return shown;
    platform::display::VirtualBackend::Image image = g_virtualDisplay->lastImage(platform::display::mainWindow());
    shown.width = image.width;
    shown.height = image.height;
    shown.pixels = std::move(image.pixels);
    return shown;
}

int mainWindowPresentCount() {
    if (!g_virtualDisplay) return 0;
    return (int)g_virtualDisplay->presentCount(platform::display::mainWindow());
}

void ShellEnvironmentTest::SetUp() {
    nPauseCount = 0;
    bFatalShown = FALSE;
    g_pFakeDirect3D = nullptr;
    g_nDirect3DCreateCalls = 0;

    platform::user::resetForTests();
    // The program's module has its resources (icon, menu, accelerators, dialog) as a real run does.
    compiled_resources::registerAll();
    platform::display::reset();
    auto display = std::make_unique<platform::display::VirtualBackend>();
    g_virtualDisplay = display.get();
    platform::display::installBackend(std::move(display));

    platform::user::setMessageBoxObserver([this](std::string_view caption, std::string_view text, UINT type) {
        boxes.push_back({std::string(caption), std::string(text), type});
    });
    platform::kernel::setDebugOutputSink([this](std::string_view line) { debugLines.emplace_back(line); });
}

void ShellEnvironmentTest::TearDown() {
    platform::kernel::setDebugOutputSink({});
    platform::user::setMessageBoxObserver({});
    platform::user::resetForTests();
    platform::display::reset();
    g_virtualDisplay = nullptr;
}

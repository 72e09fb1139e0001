// MessageBoxA: on a real display that someone attends, a modal window
// answered with the button the user chose; on the virtual display or in an
// unattended run, the display's notice answered with the default button.
#include <algorithm>
#include <array>
#include <span>
#include <string>

#include "platform/display/display.h"
#include "platform/user/internal/message_box_window.h"
#include "platform/user/internal/report.h"
#include "platform/user/internal/user_objects.h"
#include "platform/user/internal/window.h"
#include "platform/user/message_box.h"

namespace platform::user {
namespace {

struct ButtonSet {
    UINT type;
    std::array<int, 3> buttons;  // left to right; 0 past the last
};
constexpr std::array<ButtonSet, 6> kButtonSets{{
    {MB_OK, {IDOK, 0, 0}},
    {MB_OKCANCEL, {IDOK, IDCANCEL, 0}},
    {MB_ABORTRETRYIGNORE, {IDABORT, IDRETRY, IDIGNORE}},
    {MB_YESNOCANCEL, {IDYES, IDNO, IDCANCEL}},
    {MB_YESNO, {IDYES, IDNO, 0}},
    {MB_RETRYCANCEL, {IDRETRY, IDCANCEL, 0}},
}};

struct MessageBoxRequest {
    HWND owner = nullptr;
    std::string caption;
    std::string text;
    UINT type = MB_OK;
    const ButtonSet* buttons = nullptr;
    int defaultButton = IDOK;
};

bool& windowsForced() {
    static bool forced = false;
    return forced;
}

MessageBoxObserver& observer() {
    static MessageBoxObserver instance;
    return instance;
}

const ButtonSet* buttonSet(UINT type) {
    for (const ButtonSet& set : kButtonSets)
        if (set.type == (type & MB_TYPEMASK)) return &set;
    return nullptr;
}

int defaultButton(const ButtonSet& set, UINT type) {
    const std::size_t index = (type & MB_DEFMASK) >> 8;
    // A default past the last button falls back to the first, as on the platform.
    if (index < set.buttons.size() && set.buttons[index] != 0) return set.buttons[index];
    return set.buttons[0];
}

// Only a real desktop with nobody's limits on the run gets a window: the
// virtual display and unattended runs have no one to press a button.
bool showsWindow() {
    if (windowsForced()) return true;
    const display::LaunchSettings& limits = display::settings();
    if (limits.maxFrames > 0 || limits.maxSeconds > 0) return false;
    return display::backend().name() == "sdl2";
}

int presentBox(const MessageBoxRequest& request) {
    if (showsWindow()) {
        MessageBoxContent content;
        content.caption = request.caption;
        content.text = request.text;
        content.type = request.type;
        content.buttons = std::span<const int>(
            request.buttons->buttons.data(),
            static_cast<std::size_t>(std::count_if(request.buttons->buttons.begin(), request.buttons->buttons.end(),
                                                   [](int id) { return id != 0; })));
        content.defaultButton = request.defaultButton;
        return runMessageBoxWindow(request.owner, content);
    }
    const bool error = (request.type & MB_ICONMASK) == MB_ICONERROR;
    display::showNotice(request.caption, request.text, error);
    return request.defaultButton;
}

}  // namespace

void setMessageBoxObserver(MessageBoxObserver newObserver) { observer() = std::move(newObserver); }

void setMessageBoxWindowsForTests(bool windows) { windowsForced() = windows; }

void resetMessageBoxState() {
    observer() = nullptr;
    windowsForced() = false;
}

}  // namespace platform::user

int WINAPI MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
    if (hWnd && !platform::user::requireWindow(hWnd, "MessageBoxA")) return 0;
    const platform::user::ButtonSet* buttons = platform::user::buttonSet(uType);
    if (!buttons) {
        platform::user::reportFailure("MessageBoxA", ERROR_INVALID_PARAMETER, "unknown button set");
        return 0;
    }
    platform::user::MessageBoxRequest request;
    request.owner = hWnd;
    request.caption = lpCaption ? lpCaption : "Error";
    request.text = lpText ? lpText : "";
    request.type = uType;
    request.buttons = buttons;
    request.defaultButton = platform::user::defaultButton(*buttons, uType);
    if (const auto& watch = platform::user::observer()) watch(request.caption, request.text, uType);
    return platform::user::presentBox(request);
}

// MessageBoxA. The box is shown as the display's notice and answered with
// its default button; a modal window with its own message loop replaces
// presentBox later, returning the button the user chose.
#include <array>
#include <string>

#include "platform/display/display.h"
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

int presentBox(const MessageBoxRequest& request) {
    const bool error = (request.type & MB_ICONMASK) == MB_ICONERROR;
    display::showNotice(request.caption, request.text, error);
    return request.defaultButton;
}

}  // namespace

void setMessageBoxObserver(MessageBoxObserver newObserver) { observer() = std::move(newObserver); }

void resetMessageBoxState() { observer() = nullptr; }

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

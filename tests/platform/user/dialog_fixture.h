// Dialog tests' helpers: compiled templates built in code (either layout),
// and a fixture whose dialog procedure records what it is sent and lets a
// test answer messages.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/user/internal/dialog.h"
#include "user_test.h"

namespace platform::user::testing {

class TemplateBuilder {
public:
    TemplateBuilder(DWORD style, short cx, short cy, std::string caption = "Dialog", int pointSize = 8,
                    std::string face = "MS Shell Dlg");
    // `windowClass` is an ordinal class (0x80 button, 0x82 static, 0x85 combo box) or 0 for `className`.
    TemplateBuilder& control(WORD windowClass, std::string text, int id, DWORD style, short x, short y, short cx,
                             short cy, std::string className = {});
    TemplateBuilder& at(short x, short y);
    std::vector<std::byte> build(bool extended = true) const;

private:
    struct Control {
        WORD windowClass;
        std::string className;
        std::string text;
        int id;
        DWORD style;
        short x, y, cx, cy;
    };
    DWORD style_;
    short x_ = 0, y_ = 0, cx_, cy_;
    std::string caption_;
    int pointSize_;
    std::string face_;
    std::vector<Control> controls_;
};

inline constexpr WORD kButton = 0x80;
inline constexpr WORD kStatic = 0x82;
inline constexpr WORD kCombo = 0x85;
inline constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

struct DialogCall {
    HWND hDlg;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

class DialogTest : public UserTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Registers the template as dialog `id` of the module.
    void registerTemplate(int id, const std::vector<std::byte>& bytes);
    // Creates a dialog without a modal loop, for tests that drive it by hand.
    HWND createFrom(const TemplateBuilder& builder, HWND owner = nullptr, LPARAM init = 0);
    INT_PTR runModal(int id, HWND owner, LPARAM init = 0);

    // Sends a key as the modal loop would hand it to IsDialogMessageA.
    void pressKey(HWND hDlg, UINT vk, bool alt = false);
    // The WM_COMMAND codes the dialog procedure received, as (id, code) pairs.
    std::vector<std::pair<int, int>> commands() const;

    std::vector<DialogCall> calls;
    std::function<std::optional<INT_PTR>(HWND, UINT, WPARAM, LPARAM)> dialogHandler;

    static INT_PTR CALLBACK dialogProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam);

private:
    static DialogTest* active_;
};

}  // namespace platform::user::testing

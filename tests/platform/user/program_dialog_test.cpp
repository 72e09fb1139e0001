// The program's own settings dialog (template 144 of app/resource.rc,
// compiled in process as the build compiles it): every control is made,
// the radio buttons form one group, and Tab walks the boxes top to bottom.
#include "dialog_fixture.h"

#include <cstdlib>

#include "platform/display/png_writer.h"
#include "platform/display/virtual_backend.h"
#include "platform/user/window_backend.h"
#include "tools/resource_compiler/resource_compiler.h"

namespace platform::user::testing {
namespace {

constexpr int kSettingsDialog = 144;
// The program's control ids, as app/resource.h gives them.
enum : int {
    kWindowedRadio = 1016,
    kFullscreenRadio = 1018,
};

std::optional<std::vector<std::byte>> programDialog() {
    const resource_compiler::CompileResult result =
        resource_compiler::compileScript(std::string(COVERMAP_SOURCE_DIR) + "/app/resource.rc");
    for (const resource_compiler::CompiledResource& r : result.resources) {
        if (r.type != resource_compiler::ResourceType::Dialog || r.name.id != kSettingsDialog) continue;
        std::vector<std::byte> bytes;
        for (std::uint8_t b : r.data) bytes.push_back(static_cast<std::byte>(b));
        return bytes;
    }
    return std::nullopt;
}

class ProgramDialogTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        auto backend = std::make_unique<display::VirtualBackend>();
        virtualDisplay = backend.get();
        display::installBackend(std::move(backend));
    }
    display::VirtualBackend* virtualDisplay = nullptr;
};

TEST_F(ProgramDialogTest, TheSettingsDialogIsBuiltWithItsControls) {
    const std::optional<std::vector<std::byte>> bytes = programDialog();
    ASSERT_TRUE(bytes.has_value());
    const std::optional<DialogTemplate> tmpl = parseDialogTemplate(*bytes);
    ASSERT_TRUE(tmpl.has_value());
    EXPECT_EQ(tmpl->caption, "Direct3D Settings");
    HWND dlg = createDialog(*tmpl, nullptr, &DialogTest::dialogProc, 0);
    ASSERT_NE(dlg, nullptr);
    int combos = 0;
    for (const DialogItemTemplate& item : tmpl->items) {
        if (item.id == -1) continue;
        HWND control = GetDlgItem(dlg, item.id);
        ASSERT_NE(control, nullptr) << item.id;
        if (controlKind(control) == ControlKind::ComboBox) ++combos;
    }
    EXPECT_EQ(combos, 11);
    // The two radio buttons are one group, closed by the label after them.
    HWND windowed = GetDlgItem(dlg, kWindowedRadio);
    HWND fullscreen = GetDlgItem(dlg, kFullscreenRadio);
    EXPECT_EQ(groupMembers(windowed), (std::vector<HWND>{windowed, fullscreen}));
    // From the first box, Tab visits the boxes in the template's order.
    SetFocus(GetDlgItem(dlg, tmpl->items[2].id));
    std::vector<int> visited;
    for (int i = 0; i < 4; ++i) {
        pressKey(dlg, VK_TAB);
        visited.push_back(GetDlgCtrlID(GetFocus()));
    }
    EXPECT_EQ(visited, (std::vector<int>{tmpl->items[4].id, kWindowedRadio, kFullscreenRadio, tmpl->items[9].id}));

    // Filled as the program fills it: a checked radio, a disabled box, a long list opened.
    CheckRadioButton(dlg, kWindowedRadio, kFullscreenRadio, kFullscreenRadio);
    HWND resolution = GetDlgItem(dlg, tmpl->items[11].id);
    for (int i = 0; i < 30; ++i) {
        const std::string text = std::to_string(640 + 32 * i) + " by " + std::to_string(480 + 24 * i);
        SendMessageA(resolution, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
    SendMessageA(resolution, CB_SETCURSEL, 4, 0);
    EnableWindow(GetDlgItem(dlg, tmpl->items[13].id), FALSE);
    ShowWindow(dlg, SW_SHOW);
    SetFocus(resolution);
    SendMessageA(resolution, CB_SHOWDROPDOWN, TRUE, 0);
    UpdateWindow(dlg);
    const display::VirtualBackend::Image image = virtualDisplay->lastImage(backendWindow(dlg));
    RECT client{};
    GetClientRect(dlg, &client);
    EXPECT_EQ(image.width, client.right);
    EXPECT_EQ(image.height, client.bottom);
    // The open list shows the selected item highlighted, within the dialog.
    RECT list = comboListRect(resolution);
    POINT origin{0, 0};
    ClientToScreen(resolution, &origin);
    ScreenToClient(dlg, &origin);
    EXPECT_LE(origin.y + list.bottom, client.bottom);
    int highlighted = 0;
    for (LONG y = origin.y + list.top; y < origin.y + list.bottom; ++y)
        for (LONG x = origin.x + list.left; x < origin.x + list.right; ++x)
            if ((image.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                              static_cast<std::size_t>(x)] &
                 0xFFFFFF) == 0x0078D7)
                ++highlighted;
    EXPECT_GT(highlighted, (list.right - list.left) * 5);
    // A look at the dialog, when asked for.
    if (const char* path = std::getenv("DIALOG_TEST_CAPTURE")) {
        std::string error;
        display::writePng(path, display::ImageView{image.pixels.data(), image.width, image.height, image.width}, error);
    }
}

}  // namespace
}  // namespace platform::user::testing

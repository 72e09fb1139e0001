// The program's compiled resources as the platform sees them: the build's
// generated registration puts exactly the compiler's bytes into the module's
// tables, and LoadAcceleratorsA, TranslateAcceleratorA, LoadMenuA and
// LoadIconA work from them as the program's shell uses them.
#include <gtest/gtest.h>

#include "memory_files.h"
#include "platform/user/resource_table.h"
#include "tools/resource_compiler/compiled_resources.h"
#include "user_test.h"

namespace resource_compiler::testing {
namespace {

const HINSTANCE kModule = reinterpret_cast<HINSTANCE>(static_cast<std::uintptr_t>(0x400000));

// The user module's fixture empties the tables after each test; the
// generated registration fills them again, as a fresh process would have them.
class ProgramResources : public platform::user::testing::UserTest {
protected:
    void SetUp() override {
        UserTest::SetUp();
        compiled_resources::registerAll();
    }
};

TEST_F(ProgramResources, RegisteredBytesAreTheCompilersOutput) {
    const CompileResult compiled = compileScript(std::string(COVERMAP_SOURCE_DIR) + "/app/resource.rc");
    ASSERT_FALSE(compiled.error) << compiled.error->text();
    ASSERT_FALSE(compiled.resources.empty());
    for (const CompiledResource& resource : compiled.resources) {
        ASSERT_TRUE(resource.name.id);
        const std::vector<std::byte>* registered = platform::user::findResource(
            static_cast<platform::user::ResourceType>(resource.type), MAKEINTRESOURCEA(*resource.name.id));
        ASSERT_NE(registered, nullptr) << "type " << static_cast<int>(resource.type) << " id " << *resource.name.id;
        const std::vector<std::uint8_t> bytes(
            reinterpret_cast<const std::uint8_t*>(registered->data()),
            reinterpret_cast<const std::uint8_t*>(registered->data()) + registered->size());
        EXPECT_EQ(bytes, resource.data) << "type " << static_cast<int>(resource.type) << " id " << *resource.name.id;
    }
}

TEST_F(ProgramResources, AcceleratorsTurnTheProgramsKeysIntoCommands) {
    HACCEL accelerators = LoadAcceleratorsA(kModule, MAKEINTRESOURCEA(113));
    ASSERT_NE(accelerators, nullptr);
    HWND hWnd = createWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    ASSERT_NE(hWnd, nullptr);
    constexpr LPARAM kAltDown = LPARAM{1} << 29;  // the context bit of a key pressed with Alt
    struct Case {
        const char* what;
        UINT message;
        WPARAM key;
        LPARAM lParam;
        WORD command;  // 0: not an accelerator
    };
    const Case cases[] = {
        {"Esc", WM_KEYDOWN, VK_ESCAPE, 1, 40006},
        {"F2", WM_KEYDOWN, VK_F2, 1, 40002},
        {"Alt+Enter", WM_SYSKEYDOWN, VK_RETURN, 1 | kAltDown, 40003},
        {"Alt+X", WM_SYSKEYDOWN, 'X', 1 | kAltDown, 40006},
        {"Enter without Alt", WM_KEYDOWN, VK_RETURN, 1, 0},
        {"X without Alt", WM_KEYDOWN, 'X', 1, 0},
        {"Alt+Esc", WM_SYSKEYDOWN, VK_ESCAPE, 1 | kAltDown, 0},
        {"Esc released", WM_KEYUP, VK_ESCAPE, 1, 0},
        {"typed x", WM_CHAR, 'x', 1, 0},
    };
    for (const Case& c : cases) {
        log.clear();
        MSG msg{hWnd, c.message, c.key, c.lParam, 0, {0, 0}};
        EXPECT_EQ(TranslateAcceleratorA(hWnd, accelerators, &msg), c.command ? 1 : 0) << c.what;
        const std::vector<UINT> commands = messagesOf(hWnd, {WM_COMMAND});
        ASSERT_EQ(commands.size(), c.command ? 1u : 0u) << c.what;
        if (c.command) {
            EXPECT_EQ(log.back().message, static_cast<UINT>(WM_COMMAND)) << c.what;
            EXPECT_EQ(log.back().wParam, MAKEWPARAM(c.command, 1)) << c.what;
        }
    }
    EXPECT_TRUE(DestroyAcceleratorTable(accelerators));
}

TEST_F(ProgramResources, MenuAndIconLoad) {
    HMENU menu = LoadMenuA(kModule, MAKEINTRESOURCEA(141));
    ASSERT_NE(menu, nullptr);
    HWND hWnd = createWindow(WS_OVERLAPPEDWINDOW, 200, 100, nullptr, menu);
    EXPECT_EQ(GetMenu(hWnd), menu);
    HICON icon = LoadIconA(kModule, MAKEINTRESOURCEA(101));
    EXPECT_NE(icon, nullptr);
    EXPECT_EQ(LoadIconA(kModule, MAKEINTRESOURCEA(101)), icon);  // one icon, shared
    // The ids the program does not use stay unknown.
    SetLastError(0);
    EXPECT_EQ(LoadMenuA(kModule, MAKEINTRESOURCEA(142)), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
    EXPECT_EQ(LoadIconA(kModule, MAKEINTRESOURCEA(102)), nullptr);
}

}  // namespace
}  // namespace resource_compiler::testing

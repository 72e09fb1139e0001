// GetModuleHandleA: the program's one module, and no other.
#include <windows.h>

#include <gtest/gtest.h>

namespace {

// Asks twice for the null name and expects the same non-null handle, then expects three other
// names, even an empty one, to fail with error 126.
TEST(ModuleHandleTest, TheProgramIsTheOnlyModule) {
    const HMODULE program = GetModuleHandleA(nullptr);
    EXPECT_NE(program, nullptr);
    EXPECT_EQ(GetModuleHandleA(nullptr), program);
    for (const char* name : {"user32.dll", "kernel32", ""}) {
        SCOPED_TRACE(name);
        SetLastError(0);
        EXPECT_EQ(GetModuleHandleA(name), nullptr);
        EXPECT_EQ(GetLastError(), 126u);
    }
}

}  // namespace

// GetFullPathNameA and GetCurrentDirectoryA: lexical folding against the
// current directory, native separators, the file part and the buffer contract.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "temp_directory.h"

namespace {

using kernel_test::CurrentDirectoryScope;
using kernel_test::TempDirectory;

// Runs each test inside a fresh scratch directory made current, so relative names have a known
// base to fold against. Expected paths are built from that directory's canonical path, and tables
// of names or buffer lengths are then passed to the calls under test. Member order matters: the
// directory is created before it is entered and, on teardown, left before it is removed.
class PathNameTest : public ::testing::Test {
protected:
    TempDirectory dir;
    CurrentDirectoryScope cwd{dir.path()};
    // For /tmp/kernel_test_ab the parent is /tmp and the leaf kernel_test_ab. Names that climb out
    // with .. or fold to the directory itself need them.
    std::string parent = dir.path().substr(0, dir.path().rfind('/'));
    std::string leaf = dir.path().substr(dir.path().rfind('/') + 1);
};

TEST_F(PathNameTest, FullPathFoldsLexicallyAgainstTheCurrentDirectory) {
    struct Case {
        std::string name;
        std::string full;
        std::string filePart;  // empty: *lpFilePart is NULL
    };
    // A trailing separator survives folding and leaves no file part, while media/./.. folds to the
    // directory, whose own last component becomes the file part. Climbing above the root stays at
    // the root.
    const Case cases[] = {
        {"map.x", dir / "map.x", "map.x"},
        {"media\\map.x", dir / "media/map.x", "map.x"},
        {"Missing\\Dir\\File.X", dir / "Missing/Dir/File.X", "File.X"},
        {"..\\other\\.\\map.x", parent + "/other/map.x", "map.x"},
        {"a\\\\b//c", dir / "a/b/c", "c"},
        {"media\\", dir / "media/", ""},
        {"media/./..", dir.path(), leaf},
        {".", dir.path(), leaf},
        {"\\abs\\.\\p\\..\\q.txt", "/abs/q.txt", "q.txt"},
        {"/../../x", "/x", "x"},
        {"/..", "/", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char buffer[MAX_PATH * 4];
        // Starting at a non-null value shows that the call really stores NULL when there is no
        // file part.
        char* filePart = buffer;  // must be overwritten
        const DWORD length = GetFullPathNameA(c.name.c_str(), sizeof buffer, buffer, &filePart);
        ASSERT_EQ(length, c.full.size());
        EXPECT_EQ(std::string(buffer), c.full);
        if (c.filePart.empty()) {
            EXPECT_EQ(filePart, nullptr);
        } else {
            ASSERT_NE(filePart, nullptr);
            EXPECT_GE(filePart, buffer);
            EXPECT_LT(filePart, buffer + length);
            EXPECT_EQ(std::string(filePart), c.filePart);
        }
    }
}

TEST_F(PathNameTest, FullPathReportsTheSizeItNeedsWhenTheBufferIsShort) {
    const std::string full = dir / "media/map.x";
    const DWORD length = static_cast<DWORD>(full.size());
    struct Case {
        DWORD bufferLength;
        DWORD result;
    };
    const Case cases[] = {
        {length + 1, length},                         // exact fit: the terminator just fits
        {length + 50, length}, {length, length + 1},  // one short: the size needed, terminator included
        {1, length + 1},       {0, length + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bufferLength);
        // The extra byte keeps data() a usable pointer when the stated length is 0.
        std::vector<char> buffer(c.bufferLength + 1, '#');
        char* filePart = nullptr;
        EXPECT_EQ(GetFullPathNameA("media\\map.x", c.bufferLength, buffer.data(), &filePart), c.result);
        // Only a complete copy returns length itself; a short buffer returns length + 1, and its
        // contents are left unchecked.
        if (c.result == length) {
            EXPECT_EQ(std::string(buffer.data()), full);
            EXPECT_EQ(std::string(filePart), "map.x");
        }
    }
    EXPECT_EQ(GetFullPathNameA("media\\map.x", 0, nullptr, nullptr), length + 1);
    EXPECT_EQ(GetFullPathNameA("media\\map.x", sizeof(char[MAX_PATH * 4]), nullptr, nullptr), length + 1)
        << "a null buffer holds nothing, whatever its stated length";
}

TEST_F(PathNameTest, FullPathRefusesNullAndEmptyNames) {
    for (const char* name : {static_cast<const char*>(nullptr), ""}) {
        char buffer[16] = "unchanged";
        // Non-null at the start, so the last check proves that a refused call clears it too.
        char* filePart = buffer;
        SetLastError(0);
        EXPECT_EQ(GetFullPathNameA(name, sizeof buffer, buffer, &filePart), 0u);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        EXPECT_EQ(filePart, nullptr);
    }
}

TEST_F(PathNameTest, CurrentDirectoryFollowsTheSameBufferContract) {
    const DWORD length = static_cast<DWORD>(dir.path().size());
    std::vector<char> buffer(length + 1);
    EXPECT_EQ(GetCurrentDirectoryA(length + 1, buffer.data()), length);
    EXPECT_EQ(std::string(buffer.data()), dir.path());
    // The text would fit in length bytes but its terminator would not, so the result is one more
    // than on success.
    EXPECT_EQ(GetCurrentDirectoryA(length, buffer.data()), length + 1);
    EXPECT_EQ(GetCurrentDirectoryA(0, nullptr), length + 1);
}

}  // namespace

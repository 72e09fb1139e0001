// CreateFileA, ReadFile, WriteFile, GetFileSize, CloseHandle and
// GetFileAttributesA on files made in a scratch directory.
#include <windows.h>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "temp_directory.h"

namespace {

using kernel_test::CurrentDirectoryScope;
using kernel_test::TempDirectory;

// Runs the Win32 file calls against real files in a scratch directory and compares the outcome
// with what the host's file system holds. Files are placed natively and opened through
// CreateFileA, or written through WriteFile and read back natively, so that a mistake shared by
// both sides of the API cannot hide. Names resolve against the scratch directory, which the
// fixture makes current. Failure tests check the last-error code as well as the return value.
std::string readAll(HANDLE file) {
    std::string text;
    char buffer[7];  // small, so that reads loop
    // Text of 11 bytes takes reads of 7 and 4, then a successful read of 0 ends the loop. A failed
    // read ends it too, so callers see an error only as shorter text.
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
    return text;
}

// Reads through the standard library in binary mode, independent of the calls under test and
// without newline translation. A file that cannot be opened gives an empty string, the same as an
// empty file.
std::string nativeContent(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class FileTest : public ::testing::Test {
protected:
    // Declared before cwd, which is built from its path. Members are destroyed in reverse order,
    // so cwd goes first and the directory it points to second.
    TempDirectory dir;
    CurrentDirectoryScope cwd{dir.path()};
};

// The file is stored under one spelling and each name must reach it, including dot segments,
// doubled or mixed separators and an absolute path that joins a native part to a backslash part.
TEST_F(FileTest, NamesMatchIgnoringCaseAndEitherSeparator) {
    dir.write("Media/Sub Dir/Map.X", "xof 0303txt");
    const std::string names[] = {
        "Media/Sub Dir/Map.X",     "media\\sub dir\\map.x",
        "MEDIA/SUB DIR/MAP.X",     "Media\\..\\media\\Sub Dir\\.\\map.x",
        "media//sub dir\\\\Map.x", dir.path() + "\\MEDIA\\Sub Dir\\map.X",
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        HANDLE file = CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
        EXPECT_EQ(readAll(file), "xof 0303txt");
        EXPECT_TRUE(CloseHandle(file));
    }
}

TEST_F(FileTest, FailedOpensGiveThePlatformsErrorCodes) {
    dir.write("Media/Map.x", "old");
    struct Case {
        const char* name;
        DWORD disposition;
        DWORD error;
    };
    // The code tells which part of the name failed. A missing last component is
    // ERROR_FILE_NOT_FOUND; a missing directory, or a file used as one, is ERROR_PATH_NOT_FOUND; a
    // directory itself is ERROR_ACCESS_DENIED. Dispositions 0 and 6 lie just outside the valid
    // range of 1 to 5 and fail although the file exists.
    const Case cases[] = {
        {"missing.txt", OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
        {"media\\missing.txt", TRUNCATE_EXISTING, ERROR_FILE_NOT_FOUND},
        {"nodir\\missing.txt", OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
        {"nodir/new.txt", CREATE_ALWAYS, ERROR_PATH_NOT_FOUND},
        {"media/map.x/inner", OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
        {"", OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
        {"Media", OPEN_EXISTING, ERROR_ACCESS_DENIED},
        {"media\\", OPEN_ALWAYS, ERROR_ACCESS_DENIED},
        {".", OPEN_EXISTING, ERROR_ACCESS_DENIED},
        {"MEDIA/MAP.X", CREATE_NEW, ERROR_FILE_EXISTS},
        {"media/map.x", 0, ERROR_INVALID_PARAMETER},
        {"media/map.x", 6, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("'") + c.name + "' disposition " + std::to_string(c.disposition));
        // Cleared so that a code left by the previous case cannot satisfy the check.
        SetLastError(0);
        HANDLE file = CreateFileA(c.name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, c.disposition, 0, nullptr);
        EXPECT_EQ(file, INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), c.error);
    }
    SetLastError(0);
    // A null name is a bad parameter, unlike the empty name above, which is a path that is not
    // found.
    EXPECT_EQ(CreateFileA(nullptr, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(nativeContent(dir / "Media/Map.x"), "old") << "a failed open leaves the file alone";
}

TEST_F(FileTest, DispositionsCreateTruncateAndReportExistingFiles) {
    struct Case {
        DWORD disposition;
        bool fileExists;
        std::string contentAfter;
        DWORD lastError;
    };
    // CREATE_ALWAYS and OPEN_ALWAYS both succeed on an existing file and still report
    // ERROR_ALREADY_EXISTS; they differ in that the first empties it and the second keeps "old".
    const Case cases[] = {
        {CREATE_NEW, false, "", ERROR_SUCCESS},          {CREATE_ALWAYS, false, "", ERROR_SUCCESS},
        {CREATE_ALWAYS, true, "", ERROR_ALREADY_EXISTS}, {OPEN_EXISTING, true, "old", ERROR_SUCCESS},
        {OPEN_ALWAYS, false, "", ERROR_SUCCESS},         {OPEN_ALWAYS, true, "old", ERROR_ALREADY_EXISTS},
        {TRUNCATE_EXISTING, true, "", ERROR_SUCCESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("disposition " + std::to_string(c.disposition) + (c.fileExists ? " on a file" : " on nothing"));
        // Each case needs a known start: no file, or one named with a capital D that is then
        // opened in lower case.
        std::filesystem::remove(dir / "Data.bin");
        if (c.fileExists) dir.write("Data.bin", "old");
        // An arbitrary non-zero code, so the cases expecting ERROR_SUCCESS prove that a successful
        // open resets the last error.
        SetLastError(12345);
        HANDLE file = CreateFileA("data.bin", GENERIC_READ | GENERIC_WRITE, 0, nullptr, c.disposition, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
        EXPECT_EQ(GetLastError(), c.lastError);
        EXPECT_EQ(readAll(file), c.contentAfter);
        EXPECT_TRUE(CloseHandle(file));
        // A created file takes the name as written; an existing one keeps its own.
        EXPECT_TRUE(std::filesystem::exists(dir / (c.fileExists ? "Data.bin" : "data.bin")));
        // The check above would also pass if a second file had been made beside the old one, so
        // its absence is tested separately.
        if (c.fileExists) {
            EXPECT_FALSE(std::filesystem::exists(dir / "data.bin"));
        }
        std::filesystem::remove(dir / "Data.bin");
        std::filesystem::remove(dir / "data.bin");
    }
}

TEST_F(FileTest, WrittenBytesReadBackWithTheirSize) {
    dir.makeDirectory("Out");
    // A zero byte, both newline characters and 0xff would expose string handling or text-mode
    // translation on the way through.
    const std::vector<char> bytes = {'a', '\0', 'b', '\n', '\r', '\xff', 'z'};
    HANDLE file = CreateFileA("out\\New.bin", GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    EXPECT_EQ(written, bytes.size());
    ASSERT_TRUE(CloseHandle(file));
    EXPECT_EQ(nativeContent(dir / "Out/New.bin"), std::string(bytes.begin(), bytes.end()));

    file = CreateFileA("OUT/new.BIN", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
    // Starts non-zero to show that GetFileSize writes the high half even when it is 0.
    DWORD high = 99;
    EXPECT_EQ(GetFileSize(file, &high), bytes.size());
    EXPECT_EQ(high, 0u);
    // Ten bytes more than the file holds, so the read asks for 17 and must succeed with 7.
    std::vector<char> back(bytes.size() + 10, '?');
    DWORD got = 0;
    ASSERT_TRUE(ReadFile(file, back.data(), static_cast<DWORD>(back.size()), &got, nullptr));
    ASSERT_EQ(got, bytes.size());
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), back.begin()));
    // A read at the end of the file is a success that stores 0, which is the condition that stops
    // readAll.
    got = 99;
    EXPECT_TRUE(ReadFile(file, back.data(), static_cast<DWORD>(back.size()), &got, nullptr)) << "end of file";
    EXPECT_EQ(got, 0u);
    EXPECT_TRUE(CloseHandle(file));
}

// The access requested at open decides what a handle may do, whatever the file itself permits.
TEST_F(FileTest, AccessNotAskedForIsRefused) {
    dir.write("data.txt", "abc");
    char buffer[4];
    DWORD count = 0;

    HANDLE reader = CreateFileA("data.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(WriteFile(reader, "x", 1, &count, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    CloseHandle(reader);

    // OPEN_EXISTING keeps the content even for writing, which the final check for "abc" depends
    // on.
    HANDLE writer = CreateFileA("data.txt", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(ReadFile(writer, buffer, sizeof buffer, &count, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    CloseHandle(writer);

    // Truncation asked through a read-only handle is a caller error, and leaves the file whole.
    EXPECT_EQ(CreateFileA("data.txt", GENERIC_READ, 0, nullptr, TRUNCATE_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(nativeContent(dir / "data.txt"), "abc");
}

TEST_F(FileTest, BadHandlesFailWithInvalidHandle) {
    dir.write("data.txt", "abc");
    // Kept after closing to show that a once valid value is refused like one that was never a
    // handle, also on a second CloseHandle.
    HANDLE closed = CreateFileA("data.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(closed, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(CloseHandle(closed));

    HKEY key = nullptr;  // a kernel object of another kind
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "", 0, KEY_READ, &key), ERROR_SUCCESS);

    const HANDLE handles[] = {nullptr, INVALID_HANDLE_VALUE, reinterpret_cast<HANDLE>(0x1234), closed,
                              reinterpret_cast<HANDLE>(key)};
    for (HANDLE handle : handles) {
        SCOPED_TRACE(handle);
        char buffer[4];
        // Starts non-zero because ReadFile has to store 0 even when it fails on the handle.
        DWORD count = 7;
        SetLastError(0);
        EXPECT_FALSE(ReadFile(handle, buffer, sizeof buffer, &count, nullptr));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        EXPECT_EQ(count, 0u);
        SetLastError(0);
        EXPECT_FALSE(WriteFile(handle, "x", 1, &count, nullptr));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        SetLastError(0);
        EXPECT_EQ(GetFileSize(handle, nullptr), INVALID_FILE_SIZE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        // The key is left out here because it must stay open for the remaining checks and for
        // RegCloseKey after the loop.
        if (handle != reinterpret_cast<HANDLE>(key)) {
            SetLastError(0);
            EXPECT_FALSE(CloseHandle(handle));
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        }
    }
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

// The handle has both access rights, so the refusals can come only from the null count pointer or
// the null buffer with a length of 4.
TEST_F(FileTest, ReadAndWriteRefuseMissingArguments) {
    dir.write("data.txt", "abc");
    HANDLE file = CreateFileA("data.txt", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    char buffer[4];
    DWORD count = 0;
    EXPECT_FALSE(ReadFile(file, buffer, sizeof buffer, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(ReadFile(file, nullptr, 4, &count, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(WriteFile(file, nullptr, 4, &count, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_TRUE(CloseHandle(file));
    EXPECT_EQ(nativeContent(dir / "data.txt"), "abc");
}

TEST_F(FileTest, AttributesDescribeWhatIsThere) {
    dir.write("Media/Map.x", "x");
    // The native path is kept because chmod takes it; clearing the write bits is what should make
    // the file report as read-only.
    const std::string readOnly = dir.write("locked.txt", "x");
    ::chmod(readOnly.c_str(), 0444);
    struct Case {
        const char* name;
        DWORD attributes;
        DWORD error;
    };
    // FILE_ATTRIBUTE_NORMAL stands alone, for a file with no other attribute, so the read-only
    // file and the directory do not carry it.
    const Case cases[] = {
        {"media", FILE_ATTRIBUTE_DIRECTORY, 0},
        {"MEDIA\\MAP.X", FILE_ATTRIBUTE_NORMAL, 0},
        {"locked.txt", FILE_ATTRIBUTE_READONLY, 0},
        {"media\\none.x", INVALID_FILE_ATTRIBUTES, ERROR_FILE_NOT_FOUND},
        {"none\\map.x", INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
        {"", INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetLastError(0);
        EXPECT_EQ(GetFileAttributesA(c.name), c.attributes);
        EXPECT_EQ(GetLastError(), c.error);
    }
}

}  // namespace

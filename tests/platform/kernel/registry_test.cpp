// The read-only registry over a text file named by WINLAYER_REGISTRY: keys,
// values and their types, the size contract, malformed lines and edits.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/kernel/debug_output.h"
#include "platform/kernel/registry_file.h"
#include "temp_directory.h"

namespace {

using kernel_test::TempDirectory;

// Feeds a registry text file to the key and value calls and checks what they return. A fixture
// writes this sample to a scratch directory and points WINLAYER_REGISTRY at it for one test, which
// then opens keys, queries values and closes the keys. Some tests rewrite the file or redirect the
// variable midway and rely on the next open reading it afresh. The last test does without the
// fixture and checks only how environment variables choose the path.
const char kRegistry[] =
    "; the graphics SDK's place\n"
    "# another comment\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Graphics SDK]\n"
    "Samples Path = /opt/graphics-sdk\n"
    "  Count=dword:0000002a  \n"
    "Quoted = \"  spaced  \"\n"
    "Looks Like Dword = \"dword:1\"\n"
    "@ = default value of the key\n"
    "Windows Path = C:\\SDK\\Media\n"
    "\n"
    "[hklm\\Software\\Deep\\Leaf\\Node]\n"
    "Name = deep\n"
    "[HKCU\\Software\\App]\r\n"
    "Level = DWORD:FFFFFFFF\r\n";

// Sets an environment variable for one scope and puts the old value back.
class EnvironmentScope {
public:
    // The old value is copied before the change, because the pointer from getenv may not survive
    // setenv. A null value unsets the variable, while "" sets it to an empty string.
    EnvironmentScope(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    // Scopes on the same variable may nest: the inner one ends first and brings back the outer
    // one's value.
    ~EnvironmentScope() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }
    EnvironmentScope(const EnvironmentScope&) = delete;
    EnvironmentScope& operator=(const EnvironmentScope&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the scope; the callers here pass string
    // literals.
    const char* name_;
    // Has no value when the variable was unset at entry, and holds an empty string when it was set
    // to "", so the two are restored differently.
    std::optional<std::string> old_;
};

class RegistryTest : public ::testing::Test {
protected:
    TempDirectory dir;
    std::string file = dir.write("registry.ini", kRegistry);
    // Must stay declared after file, whose path it reads while being constructed. On teardown the
    // variable is restored before the directory goes away.
    EnvironmentScope registry{"WINLAYER_REGISTRY", file.c_str()};

    // Asks for the size with a null buffer, then reads into a buffer of exactly that size; both
    // calls must succeed and agree. A failed check is recorded without ending the test.
    std::vector<BYTE> query(HKEY key, const char* name, DWORD* type) {
        DWORD size = 0;
        EXPECT_EQ(RegQueryValueExA(key, name, nullptr, type, nullptr, &size), ERROR_SUCCESS);
        std::vector<BYTE> data(size);
        EXPECT_EQ(RegQueryValueExA(key, name, nullptr, type, data.data(), &size), ERROR_SUCCESS);
        EXPECT_EQ(size, data.size());
        return data;
    }
    // Keeps every stored byte, the terminator included, which is why callers compare against text
    // with '\0' appended.
    std::string queryString(HKEY key, const char* name) {
        DWORD type = 0;
        const std::vector<BYTE> data = query(key, name, &type);
        EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
        return std::string(data.begin(), data.end());
    }
};

// A std::string made from a literal ends before the literal's terminator, so the expected REG_SZ
// data adds '\0' explicitly.
std::vector<BYTE> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

TEST_F(RegistryTest, AKeyExistsWhenItOrASectionBelowItDoes) {
    struct Case {
        HKEY root;
        const char* subKey;
        LSTATUS status;
    };
    // Software has no section of its own and exists through those below it. Matching goes by whole
    // components, so Software\Graphics is not found although Graphics SDK begins with it. Each
    // root has its own tree: App is found only under HKEY_CURRENT_USER.
    const Case cases[] = {
        {HKEY_LOCAL_MACHINE, "Software\\Graphics SDK", ERROR_SUCCESS},
        {HKEY_LOCAL_MACHINE, "SOFTWARE\\graphics sdk\\", ERROR_SUCCESS},
        {HKEY_LOCAL_MACHINE, "Software", ERROR_SUCCESS},
        {HKEY_LOCAL_MACHINE, "Software\\Deep\\Leaf", ERROR_SUCCESS},
        {HKEY_LOCAL_MACHINE, "", ERROR_SUCCESS},
        {HKEY_LOCAL_MACHINE, nullptr, ERROR_SUCCESS},
        {HKEY_LOCAL_MACHINE, "Software\\Graphics", ERROR_FILE_NOT_FOUND},
        {HKEY_LOCAL_MACHINE, "Software\\Deep\\Leaf\\Node\\Below", ERROR_FILE_NOT_FOUND},
        {HKEY_LOCAL_MACHINE, "Software\\App", ERROR_FILE_NOT_FOUND},
        {HKEY_CURRENT_USER, "software\\app", ERROR_SUCCESS},
        {HKEY_CURRENT_USER, "Software\\Graphics SDK", ERROR_FILE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subKey ? c.subKey : "(null)");
        // A non-null start value shows that a failed open sets the handle to null.
        HKEY key = reinterpret_cast<HKEY>(1);
        EXPECT_EQ(RegOpenKeyExA(c.root, c.subKey, 0, KEY_READ, &key), c.status);
        if (c.status == ERROR_SUCCESS) {
            EXPECT_NE(key, nullptr);
            EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
        } else {
            EXPECT_EQ(key, nullptr);
        }
    }
}

TEST_F(RegistryTest, ValuesKeepTheirTypesAndTextIgnoringNameCase) {
    HKEY software = nullptr, sdk = nullptr, app = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software", 0, KEY_READ, &software), ERROR_SUCCESS);
    // Opened from the software handle instead of a root, so the path continues from a key that is
    // already open.
    ASSERT_EQ(RegOpenKeyExA(software, "Graphics SDK", 0, KEY_QUERY_VALUE, &sdk), ERROR_SUCCESS);
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\App", 0, KEY_READ, &app), ERROR_SUCCESS);
    struct Case {
        HKEY key;
        const char* name;
        DWORD type;
        std::vector<BYTE> data;
    };
    // DWORD data is little-endian, so 0000002a becomes the bytes 2a 00 00 00. Quotes keep the
    // outer spaces and make dword:1 plain text. A null name and an empty one both reach the @
    // line.
    const Case cases[] = {
        {sdk, "Samples Path", REG_SZ, bytesOf(std::string("/opt/graphics-sdk") + '\0')},
        {sdk, "SAMPLES PATH", REG_SZ, bytesOf(std::string("/opt/graphics-sdk") + '\0')},
        {sdk, "count", REG_DWORD, {0x2a, 0, 0, 0}},
        {sdk, "Quoted", REG_SZ, bytesOf(std::string("  spaced  ") + '\0')},
        {sdk, "Looks Like Dword", REG_SZ, bytesOf(std::string("dword:1") + '\0')},
        {sdk, "Windows Path", REG_SZ, bytesOf(std::string("C:\\SDK\\Media") + '\0')},
        {sdk, nullptr, REG_SZ, bytesOf(std::string("default value of the key") + '\0')},
        {sdk, "", REG_SZ, bytesOf(std::string("default value of the key") + '\0')},
        {app, "Level", REG_DWORD, {0xff, 0xff, 0xff, 0xff}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        DWORD type = 0;
        EXPECT_EQ(query(c.key, c.name, &type), c.data);
        EXPECT_EQ(type, c.type);
    }
    DWORD size = 4;
    BYTE data[4];
    EXPECT_EQ(RegQueryValueExA(sdk, "Missing", nullptr, nullptr, data, &size), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegQueryValueExA(software, "Samples Path", nullptr, nullptr, data, &size), ERROR_FILE_NOT_FOUND)
        << "values belong to their own key only";
    for (HKEY key : {software, sdk, app}) EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(RegistryTest, AShortBufferGetsMoreDataAndTheSizeNeeded) {
    HKEY sdk = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Graphics SDK", 0, KEY_READ, &sdk), ERROR_SUCCESS);
    // sizeof counts the terminator: 17 characters plus 1 make 18. A capacity of 17 must therefore
    // fail although the visible text would fit.
    const DWORD needed = sizeof("/opt/graphics-sdk");
    struct Case {
        DWORD capacity;
        LSTATUS status;
    };
    const Case cases[] = {
        {needed + 8, ERROR_SUCCESS}, {needed, ERROR_SUCCESS}, {needed - 1, ERROR_MORE_DATA}, {0, ERROR_MORE_DATA}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capacity);
        // The real buffer is large enough in each case and only the stated capacity varies.
        // Capacity 0 with a non-null buffer is a read that fails, unlike the null buffer in query,
        // which only asks for the size.
        std::vector<BYTE> buffer(needed + 8, '#');
        DWORD size = c.capacity;
        DWORD type = 0;
        EXPECT_EQ(RegQueryValueExA(sdk, "Samples Path", nullptr, &type, buffer.data(), &size), c.status);
        // The size is set on success as well: a stated capacity of 26 comes back as 18.
        EXPECT_EQ(size, needed);
        EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
        if (c.status == ERROR_SUCCESS) {
            EXPECT_STREQ(reinterpret_cast<char*>(buffer.data()), "/opt/graphics-sdk");
        }
    }
    BYTE data[4];
    // With a buffer but no size pointer, the call has no capacity to respect and refuses.
    EXPECT_EQ(RegQueryValueExA(sdk, "Samples Path", nullptr, nullptr, data, nullptr), ERROR_INVALID_PARAMETER);
    // Count exists and fits in four bytes, so the non-null reserved pointer is the only reason for
    // refusal.
    DWORD reserved = 0, size = sizeof data;
    EXPECT_EQ(RegQueryValueExA(sdk, "Count", &reserved, nullptr, data, &size), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegCloseKey(sdk), ERROR_SUCCESS);
}

TEST_F(RegistryTest, BadKeysAndRequestsAreRefused) {
    HKEY sdk = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Graphics SDK", 0, KEY_READ, &sdk), ERROR_SUCCESS);
    // Closed on purpose, so that the stale handle can serve as one of the bad keys.
    ASSERT_EQ(RegCloseKey(sdk), ERROR_SUCCESS);
    // The local handle hides the fixture's path of the same name, hence this->file.
    HANDLE file = CreateFileA(this->file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);

    // A null, a closed key, a made-up value and an open handle of another kind: all three registry
    // calls must refuse each of them.
    const HKEY badKeys[] = {nullptr, sdk, reinterpret_cast<HKEY>(0x1238), reinterpret_cast<HKEY>(file)};
    for (HKEY bad : badKeys) {
        SCOPED_TRACE(bad);
        HKEY key = nullptr;
        DWORD size = 0;
        EXPECT_EQ(RegOpenKeyExA(bad, "Graphics SDK", 0, KEY_READ, &key), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegQueryValueExA(bad, "Count", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegCloseKey(bad), ERROR_INVALID_HANDLE);
    }
    // Succeeds only if RegCloseKey refused the file handle without closing it.
    EXPECT_TRUE(CloseHandle(file));

    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, KEY_READ, nullptr), ERROR_INVALID_PARAMETER);
    // KEY_ALL_ACCESS includes write rights beside the read ones, so it is refused like the pure
    // write masks, even though the key exists.
    for (REGSAM write :
         {static_cast<REGSAM>(KEY_WRITE), static_cast<REGSAM>(KEY_ALL_ACCESS), static_cast<REGSAM>(KEY_SET_VALUE)}) {
        EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, write, &key), ERROR_ACCESS_DENIED);
    }
    EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS) << "closing a root is allowed and does nothing";
}

TEST_F(RegistryTest, EachOpenReadsTheFileAgain) {
    HKEY before = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Graphics SDK", 0, KEY_READ, &before), ERROR_SUCCESS);
    // Replaces the file while before is still open. The new text also drops the HKCU section,
    // which the last open in this test depends on.
    dir.write("registry.ini", "[HKLM\\Software\\Graphics SDK]\nSamples Path = /usr/share/sdk\n");

    HKEY after = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Graphics SDK", 0, KEY_READ, &after), ERROR_SUCCESS);
    EXPECT_EQ(queryString(after, "Samples Path"), std::string("/usr/share/sdk") + '\0');
    EXPECT_EQ(queryString(before, "Samples Path"), std::string("/opt/graphics-sdk") + '\0')
        << "a key already open keeps the file as it was read at its opening";
    EXPECT_EQ(RegCloseKey(before), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(after), ERROR_SUCCESS);

    HKEY gone = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\App", 0, KEY_READ, &gone), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, WithoutAFileNoKeyExists) {
    // Overrides the fixture's variable until the test ends. The temporary path may die after this
    // statement because setenv copies the value.
    EnvironmentScope missing{"WINLAYER_REGISTRY", (dir / "absent.ini").c_str()};
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Graphics SDK", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    DWORD size = 0;
    // A predefined root can be queried without being opened first, and here it has no values to
    // find.
    EXPECT_EQ(RegQueryValueExA(HKEY_LOCAL_MACHINE, "Samples Path", nullptr, nullptr, nullptr, &size),
              ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, MalformedLinesAreSkippedWithOneLineEach) {
    // Lost gets no message of its own, since the report on its unknown root covers the section.
    // The unclosed header is reported once, and the header after it starts a good section again.
    dir.write("registry.ini",
              "Orphan = before any section\n"      // 1
              "[HKLM\\Software\\Graphics SDK]\n"   // 2
              "no equals sign here\n"              // 3
              "Bad = dword:xyz\n"                  // 4
              "Long = dword:123456789\n"           // 5
              "Open = \"unterminated\n"            // 6
              " = no name\n"                       // 7
              "Good = kept\n"                      // 8
              "[HKEY_NOWHERE\\Software]\n"         // 9
              "Lost = dropped with its section\n"  // 10
              "[HKLM\\Software\\Unclosed\n"        // 11
              "[HKLM\\Software\\Later]\n"          // 12
              "Also = kept\n");                    // 13
    std::vector<std::string> lines;
    // The sink holds a reference to lines, so it must be removed before lines goes out of scope.
    platform::kernel::setDebugOutputSink([&](std::string_view text) { lines.emplace_back(text); });
    HKEY sdk = nullptr, later = nullptr;
    // This open reads the file and produces the messages. Its status is kept and checked only
    // after the sink is removed, because a failing ASSERT returns at once and would leave the sink
    // installed.
    const LSTATUS openedSdk = RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Graphics SDK", 0, KEY_READ, &sdk);
    platform::kernel::setDebugOutputSink({});
    ASSERT_EQ(openedSdk, ERROR_SUCCESS);

    const int expectedLines[] = {1, 3, 4, 5, 6, 7, 9, 11};
    // Must stop the test on a mismatch, as the loop uses one index for both lists.
    ASSERT_EQ(lines.size(), std::size(expectedLines));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        // A find result of 0 means the message starts with the path and line, such as
        // registry.ini(4): at the end of the path. The wording after that is left free.
        EXPECT_EQ(lines[i].find(file + "(" + std::to_string(expectedLines[i]) + "): "), 0u);
    }
    EXPECT_EQ(queryString(sdk, "Good"), std::string("kept") + '\0');
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Later", 0, KEY_READ, &later), ERROR_SUCCESS);
    EXPECT_EQ(queryString(later, "Also"), std::string("kept") + '\0');
    DWORD size = 0;
    // A dword that cannot be parsed drops the value altogether; it does not fall back to text.
    EXPECT_EQ(RegQueryValueExA(sdk, "Bad", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegCloseKey(sdk), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(later), ERROR_SUCCESS);
}

TEST(RegistryLocationTest, EnvironmentNamesTheFile) {
    struct Case {
        const char* registry;
        const char* xdgConfig;
        const char* home;
        std::string path;
    };
    // An empty WINLAYER_REGISTRY counts as unset, a relative XDG_CONFIG_HOME is passed over in
    // favour of HOME, and with nothing set the path is empty.
    const Case cases[] = {
        {"/etc/reg.ini", "/xdg", "/home/u", "/etc/reg.ini"},
        {nullptr, "/xdg", "/home/u", "/xdg/winlayer/registry.ini"},
        {"", "/xdg", "/home/u", "/xdg/winlayer/registry.ini"},
        {nullptr, nullptr, "/home/u", "/home/u/.config/winlayer/registry.ini"},
        {nullptr, "relative", "/home/u", "/home/u/.config/winlayer/registry.ini"},
        {nullptr, nullptr, nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // All three variables are set or unset in each round, so the environment of the machine
        // running the test cannot affect the result.
        EnvironmentScope registry{"WINLAYER_REGISTRY", c.registry};
        EnvironmentScope xdg{"XDG_CONFIG_HOME", c.xdgConfig};
        EnvironmentScope home{"HOME", c.home};
        EXPECT_EQ(platform::kernel::registryFilePath(), c.path);
    }
}

}  // namespace

// The media search and the bounded string copy: probe order, the bare-name
// fallback, the SDK directory from the registry and the exact length limits.
#include "support/media_search.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// One row of the copy table. The capacity counts the terminator, so at most capacity - 1
// characters of text survive.
struct CopyCase {
    const char* text;
    int capacity;
    const char* expected;
};

class CopyStringCases : public ::testing::TestWithParam<CopyCase> {};

TEST_P(CopyStringCases, CopiesAndAlwaysTerminates) {
    const CopyCase& c = GetParam();
    // Larger than the largest capacity in the table, 10, so every row leaves guard bytes behind
    // the part that may be written.
    char buffer[16];
    // The filler is neither a terminator nor a character of any source text, which makes both
    // missing padding and overruns visible.
    memset(buffer, 'x', sizeof buffer);
    ASSERT_EQ(CopyString(buffer, c.text, c.capacity), S_OK);
    EXPECT_STREQ(buffer, c.expected);
    // The rest of the capacity is filled with terminators; nothing past it is touched.
    for (int i = (int)strlen(c.expected); i < c.capacity; i++) EXPECT_EQ(buffer[i], '\0') << i;
    // Guard bytes: with capacity 4, indexes 4 to 15 must still hold the filler.
    for (int i = c.capacity; i < (int)sizeof buffer; i++) EXPECT_EQ(buffer[i], 'x') << i;
}

// Covers a capacity of 1 with room for the terminator only, one character too few, an exact fit,
// padding, empty text, and a ten-character text cut to nine.
INSTANTIATE_TEST_SUITE_P(Table, CopyStringCases,
                         ::testing::Values(CopyCase{"abc", 1, ""}, CopyCase{"abc", 3, "ab"}, CopyCase{"abc", 4, "abc"},
                                           CopyCase{"abc", 8, "abc"}, CopyCase{"", 5, ""},
                                           CopyCase{"abcdefghij", 10, "abcdefghi"}));

// A refused call must also leave the destination as it was, which the last check confirms.
TEST(CopyString, RejectsNullBuffersAndZeroCapacity) {
    char buffer[4] = "zz";
    EXPECT_EQ(CopyString(nullptr, "a", 4), E_INVALIDARG);
    EXPECT_EQ(CopyString(buffer, nullptr, 4), E_INVALIDARG);
    EXPECT_EQ(CopyString(buffer, "a", 0), E_INVALIDARG);
    EXPECT_EQ(CopyString(buffer, "a", -3), E_INVALIDARG);
    EXPECT_STREQ(buffer, "zz");
}

// A scratch directory as the current directory, with a registry file of its own.
class MediaSearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name keep tests that run at the same time out of each other's
        // directories.
        root = fs::temp_directory_path() / ("media-search-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears leftovers of an earlier run that ended before TearDown.
        fs::remove_all(root);
        fs::create_directories(root / "cwd");
        fs::create_directories(root / "sdk" / "media");
        // The current directory belongs to the whole process, so it is saved here for TearDown to
        // restore.
        previous = fs::current_path();
        fs::current_path(root / "cwd");
        registryFile = (root / "registry.ini").string();
        // Set for each test even though the file does not exist yet; until writeSamplesPath runs,
        // lookups find no key.
        setenv("WINLAYER_REGISTRY", registryFile.c_str(), 1);
    }
    void TearDown() override {
        // Leaves the scratch directory before it is deleted.
        fs::current_path(previous);
        unsetenv("WINLAYER_REGISTRY");
        fs::remove_all(root);
    }
    // The temporary stream closes at the end of the statement, so the file is complete when the
    // search looks for it. The parent directory must already exist.
    static void touch(const fs::path& p) { std::ofstream(p) << "data"; }
    // Replaces the whole file, so the last value written is the only one present.
    void writeSamplesPath(const std::string& value) {
        std::ofstream(registryFile) << "[HKEY_LOCAL_MACHINE\\Software\\Graphics SDK]\n"
                                    << "Samples Path = \"" << value << "\"\n";
    }

    fs::path root;
    fs::path previous;
    std::string registryFile;
};

TEST_F(MediaSearchTest, NameInCurrentDirectoryIsFoundAsFullPath) {
    touch("map.x");
    char result[MAX_PATH];
    ASSERT_EQ(FindMediaFile(result, MAX_PATH, "map.x"), S_OK);
    EXPECT_EQ(fs::path(result), root / "cwd" / "map.x");
}

// There is no media directory here, so the first probe fails. The second drops the directory part,
// and its result is the bare name, not a full path.
TEST_F(MediaSearchTest, NameWithMissingDirectoryFallsBackToBareName) {
    touch("map.x");
    char result[MAX_PATH];
    ASSERT_EQ(FindMediaFile(result, MAX_PATH, "media\\map.x"), S_OK);
    EXPECT_STREQ(result, "map.x");
}

TEST_F(MediaSearchTest, NameWithExistingDirectoryIsFoundByTheFirstProbe) {
    fs::create_directories("textures");
    touch("textures/ground.png");
    char result[MAX_PATH];
    ASSERT_EQ(FindMediaFile(result, MAX_PATH, "textures\\ground.png"), S_OK);
    EXPECT_EQ(fs::path(result), root / "cwd" / "textures" / "ground.png");
}

// A directory with the wanted name must not satisfy either of the probes in the current directory.
TEST_F(MediaSearchTest, DirectoryNeverMatches) {
    fs::create_directories("map.x");
    char result[MAX_PATH];
    EXPECT_EQ(FindMediaFile(result, MAX_PATH, "map.x"), E_FAIL);  // and no registry key
    EXPECT_STREQ(result, "");
}

// Only the last component of the name is joined to the SDK directory: "art" disappears from the
// result.
TEST_F(MediaSearchTest, FileInSdkMediaDirectoryIsFoundByTheThirdProbe) {
    writeSamplesPath((root / "sdk").string());
    touch(root / "sdk" / "media" / "ground.png");  // "Media" differs by case only
    char result[MAX_PATH];
    ASSERT_EQ(FindMediaFile(result, MAX_PATH, "art\\ground.png"), S_OK);
    EXPECT_EQ(std::string(result), (root / "sdk").string() + "\\Media\\ground.png");
}

// Presetting the buffer proves that the failure empties it instead of leaving old text.
TEST_F(MediaSearchTest, MissingFileWithoutRegistryKeyFailsWithEmptyResult) {
    char result[MAX_PATH] = "unchanged";
    EXPECT_EQ(FindMediaFile(result, MAX_PATH, "missing.x"), E_FAIL);
    EXPECT_STREQ(result, "");
}

// With the key present the search runs to its end, which changes both the error code and the
// buffer: it holds the name as requested.
TEST_F(MediaSearchTest, MissingFileWithRegistryKeyReturnsNotFoundAndTheName) {
    writeSamplesPath((root / "sdk").string());
    char result[MAX_PATH];
    EXPECT_EQ(FindMediaFile(result, MAX_PATH, "media\\missing.x"), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_STREQ(result, "media\\missing.x");
}

// The name has 19 characters; a capacity of 16 keeps 15 of them plus the terminator. The short
// samples path matters too, as the SDK candidate has to fit the same buffer.
TEST_F(MediaSearchTest, NotFoundNameIsCutToTheCapacity) {
    writeSamplesPath("/s");
    // The name folds to the short full path "/m.x", so it passes the first
    // length check while being longer than the buffer itself.
    const char* name = "/tmp/aaaa/../../m.x";
    char result[16];
    EXPECT_EQ(FindMediaFile(result, 16, name), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_STREQ(result, "/tmp/aaaa/../..");
}

// The file exists, so only the length decides: a capacity equal to the path length lacks room for
// the terminator, and one more succeeds.
TEST_F(MediaSearchTest, FullPathThatDoesNotFitFailsBeforeAnyProbe) {
    touch("map.x");
    std::string full = (root / "cwd" / "map.x").string();
    char result[MAX_PATH];
    EXPECT_EQ(FindMediaFile(result, (int)full.size(), "map.x"), E_FAIL);
    EXPECT_EQ(FindMediaFile(result, (int)full.size() + 1, "map.x"), S_OK);
}

// The path in the current directory is shorter than the SDK path, so the first length check passes
// and the refusal comes from the SDK step.
TEST_F(MediaSearchTest, SdkPathPlusNameThatDoesNotFitIsRefused) {
    std::string sdk = (root / "sdk").string();
    writeSamplesPath(sdk);
    touch(root / "sdk" / "media" / "abc.x");
    int exact = (int)(sdk.size() + strlen("\\Media\\abc.x"));
    char result[MAX_PATH];
    EXPECT_EQ(FindMediaFile(result, exact, "abc.x"), E_INVALIDARG);
    EXPECT_EQ(FindMediaFile(result, exact + 1, "abc.x"), S_OK);
}

TEST_F(MediaSearchTest, BadArgumentsLeaveTheBufferUntouched) {
    char result[8] = "keep";
    EXPECT_EQ(FindMediaFile(result, 8, nullptr), E_INVALIDARG);
    EXPECT_EQ(FindMediaFile(nullptr, 8, "a"), E_INVALIDARG);
    EXPECT_EQ(FindMediaFile(result, 0, "a"), E_INVALIDARG);
    EXPECT_STREQ(result, "keep");
    EXPECT_EQ(GetSdkMediaPath(nullptr, 8), E_INVALIDARG);
    EXPECT_EQ(GetSdkMediaPath(result, 0), E_INVALIDARG);
    EXPECT_STREQ(result, "keep");
}

TEST_F(MediaSearchTest, SdkMediaPathAppendsTheSuffixAsItStands) {
    struct Case {
        const char* value;
        const char* expected;
    } cases[] = {
        {"/opt/sdk", "/opt/sdk\\Media\\"},
        {"C:\\SDK\\", "C:\\SDK\\\\Media\\"},  // a trailing separator is doubled, not folded
    };
    for (const Case& c : cases) {
        writeSamplesPath(c.value);
        char result[MAX_PATH];
        EXPECT_EQ(GetSdkMediaPath(result, MAX_PATH), S_OK) << c.value;
        EXPECT_STREQ(result, c.expected);
    }
}

// Eight characters plus the seven of "\Media\" make 15, so 16 is the smallest capacity that also
// holds the terminator.
TEST_F(MediaSearchTest, SdkMediaPathExactLengthLimit) {
    writeSamplesPath("/opt/sdk");  // 8 characters; with the suffix 15
    char result[MAX_PATH];
    EXPECT_EQ(GetSdkMediaPath(result, 15), E_INVALIDARG);
    EXPECT_STREQ(result, "/opt/sdk");  // the value stays, without the suffix
    EXPECT_EQ(GetSdkMediaPath(result, 16), S_OK);
    EXPECT_STREQ(result, "/opt/sdk\\Media\\");
}

TEST_F(MediaSearchTest, SdkMediaPathFailsWithoutKeyOrWhenTheValueDoesNotFit) {
    char result[MAX_PATH] = "unchanged";
    EXPECT_EQ(GetSdkMediaPath(result, MAX_PATH), E_FAIL);  // no registry file at all
    EXPECT_STREQ(result, "");

    // The value name matches but sits under another key, so it must not be picked up.
    std::ofstream(registryFile) << "[HKEY_LOCAL_MACHINE\\Software\\Other]\nSamples Path = /x\n";
    EXPECT_EQ(GetSdkMediaPath(result, MAX_PATH), E_FAIL);

    writeSamplesPath("/a/very/long/samples/path");
    char small[8];
    EXPECT_EQ(GetSdkMediaPath(small, 8), E_FAIL);
    // Checks only that the buffer is terminated within its 8 bytes, not what it contains.
    EXPECT_LT(strlen(small), 8u);
}

}  // namespace

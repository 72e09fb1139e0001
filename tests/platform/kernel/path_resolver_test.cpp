// The internal path resolver other modules open files through: how far a
// name can be followed, and which entry wins when letter case is ambiguous.
#include "platform/kernel/path_resolver.h"

#include <gtest/gtest.h>

#include "temp_directory.h"

namespace {

using kernel_test::TempDirectory;
using platform::kernel::PathState;
using platform::kernel::resolvePath;

// Resolves names against real files in a scratch directory and compares the native path and the
// state that come back. Components that exist take their spelling on disk, and from the first one
// that cannot be followed the rest keeps the caller's spelling. The second test puts three
// spellings of one name side by side, which needs a file system that tells case apart.
TEST(PathResolverTest, ResolvesEachComponentAndSaysWhereItStopped) {
    TempDirectory dir;
    dir.write("Media/Map.x", "x");
    struct Case {
        std::string name;
        std::string nativePath;
        PathState state;
    };
    // Map.x is a file, so a name going through it stops there with ParentMissing, just as with a
    // missing directory.
    const Case cases[] = {
        {dir / "media\\MAP.X", dir / "Media/Map.x", PathState::Exists},
        {dir / "MEDIA\\", dir / "Media/", PathState::Exists},
        {dir / "media\\New.x", dir / "Media/New.x", PathState::LeafMissing},
        {dir / "media\\sub\\New.x", dir / "Media/sub/New.x", PathState::ParentMissing},
        {dir / "media\\map.x\\inner", dir / "Media/Map.x/inner", PathState::ParentMissing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto resolved = resolvePath(c.name);
        EXPECT_EQ(resolved.nativePath, c.nativePath);
        EXPECT_EQ(resolved.state, c.state);
    }
}

TEST(PathResolverTest, AnExactNameWinsAndOtherwiseTheByteWiseSmallest) {
    TempDirectory dir;
    dir.write("data.txt", "lower");
    dir.write("Data.txt", "mixed");
    dir.write("DATA.TXT", "upper");
    struct Case {
        const char* name;
        const char* chosen;
    };
    // dAtA.tXt matches no entry exactly. 'D' is 0x44 and 'd' 0x64, so DATA.TXT sorts before
    // Data.txt, and both before data.txt.
    const Case cases[] = {
        {"data.txt", "data.txt"},
        {"Data.txt", "Data.txt"},
        {"DATA.TXT", "DATA.TXT"},
        {"dAtA.tXt", "DATA.TXT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(resolvePath(dir / c.name).nativePath, dir / c.chosen);
    }
}

}  // namespace

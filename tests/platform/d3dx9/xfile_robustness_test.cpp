// The reader over damaged files: every truncation and thousands of seeded
// random byte mutations of a medium file, in text and binary, end in a
// result (never a crash), and what is accepted is a consistent mesh.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "binary_xfile.h"
#include "xfile_fixtures.h"

namespace {

using namespace platform::d3dx9;
using namespace xfile_test;

// A consistent result: an accepted mesh only refers to what it holds; a
// rejected one is empty and says where it broke.
void expectConsistent(const XFileResult& result, const std::string& context) {
    if (result.status == XFileStatus::Ok) {
        EXPECT_TRUE(result.message.empty()) << context;
        for (const XTriangle& t : result.mesh.triangles) {
            for (std::uint32_t v : t.vertices) ASSERT_LT(v, result.mesh.vertices.size()) << context;
            if (result.mesh.materials.empty())
                ASSERT_EQ(t.material, 0u) << context;
            else
                ASSERT_LT(t.material, result.mesh.materials.size()) << context;
        }
    } else {
        ASSERT_EQ(result.status, XFileStatus::InvalidData) << context << ": " << result.message;
        EXPECT_EQ(result.message.rfind("medium.x(", 0), 0u) << context << ": " << result.message;
        EXPECT_NE(result.message.find("): "), std::string::npos) << context << ": " << result.message;
        EXPECT_TRUE(result.mesh.vertices.empty() && result.mesh.triangles.empty()) << context;
    }
}

XFileResult read(const std::string& bytes) { return readXFile(std::string_view(bytes), "medium.x"); }

TEST(XFileRobustnessTest, TheMediumFileReadsInBothEncodings) {
    const std::string text = mediumText();
    const XMeshData mesh = loadOk(text, "medium.x");
    EXPECT_EQ(mesh.triangles.size(), 32u);
    EXPECT_TRUE(mesh.hasNormals && mesh.hasTexCoords && mesh.hasColors);
    ASSERT_EQ(mesh.materials.size(), 2u);
    EXPECT_EQ(mesh.materials[0].textureFileName, "rock.png");
    EXPECT_EQ(mesh.materials[1].textureFileName, "textures\\\\grass.png");
    const XMeshData binary = loadOk(toBinary(text), "medium.x");
    EXPECT_EQ(binary.vertices, mesh.vertices);
    EXPECT_EQ(binary.triangles, mesh.triangles);
    EXPECT_EQ(binary.materials, mesh.materials);
}

TEST(XFileRobustnessTest, EveryTruncationIsRejectedOnceTheFrameHasBegun) {
    struct Case {
        const char* what;
        std::string bytes;
        std::size_t frameStart;  // truncations past this point cut the one frame
    };
    const std::string text = mediumText();
    const std::string binary = toBinary(text);
    const Case cases[] = {
        {"text", text, text.find("Frame Root")},
        {"binary", binary, binary.find("Frame") - 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t lastBrace = c.bytes.rfind(c.bytes.back() == '\n' ? "}" : std::string("\x0b\x00", 2));
        for (std::size_t n = 0; n < c.bytes.size(); ++n) {
            const XFileResult result = read(c.bytes.substr(0, n));
            const std::string context = std::string(c.what) + " cut at " + std::to_string(n);
            expectConsistent(result, context);
            if (n > c.frameStart && n <= lastBrace) {
                ASSERT_EQ(result.status, XFileStatus::InvalidData) << context;
            }
        }
    }
}

// SplitMix64: a fixed seed gives the same mutations on every run.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }

private:
    std::uint64_t state_;
};

std::string mutate(std::string bytes, Random& random, bool textual) {
    // Bytes that mean something to the text format, so that mutations reach
    // past the tokenizer as often as they stop in it.
    static const std::string meaningful = "{};,\"<>0123456789-.e \n#/abMXZ";
    const std::size_t count = 1 + random.below(4);
    for (std::size_t i = 0; i < count && !bytes.empty(); ++i) {
        const std::size_t at = random.below(bytes.size());
        const char value = textual && random.below(2) == 0 ? meaningful[random.below(meaningful.size())]
                                                           : static_cast<char>(random.below(256));
        switch (random.below(3)) {
        case 0: bytes[at] = value; break;
        case 1: bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), value); break;
        default: bytes.erase(at, 1); break;
        }
    }
    return bytes;
}

TEST(XFileRobustnessTest, RandomMutationsGiveAResultNeverACrash) {
    struct Case {
        const char* what;
        std::string bytes;
        bool textual;
        std::uint64_t seed;
    };
    const std::string text = mediumText();
    const Case cases[] = {
        {"text", text, true, 1},
        {"binary with lists", toBinary(text), false, 2},
        {"binary with single tokens", toBinary(text, NumberStyle::SingleTokens, 64), false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Random random(c.seed);
        int accepted = 0;
        int rejected = 0;
        for (int trial = 0; trial < 3000; ++trial) {
            const XFileResult result = read(mutate(c.bytes, random, c.textual));
            expectConsistent(result, std::string(c.what) + " trial " + std::to_string(trial));
            (result.status == XFileStatus::Ok ? accepted : rejected)++;
        }
        // Mutations both break the file and leave it readable; otherwise the
        // mutator would not be exercising the reader at all.
        EXPECT_GT(accepted, 0);
        EXPECT_GT(rejected, 0);
    }
}

}  // namespace

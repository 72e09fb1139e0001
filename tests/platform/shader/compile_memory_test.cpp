// How much memory a compile takes on its way to rejecting a huge effect.
// Every allocation of this test program goes through the counting operators
// below, so a test reads the peak of live bytes one compile reached. An
// allocation that would pass kRefusedBytes fails instead, so a compile that
// runs away ends in bad_alloc rather than taking the machine's memory.
#include "shader_test_support.h"

#include <malloc.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <new>
#include <string>

namespace {

constexpr std::size_t kRefusedBytes = std::size_t{1} << 30;

std::atomic<std::size_t> liveBytes{0};
std::atomic<std::size_t> peakBytes{0};

void* countedAllocation(std::size_t size) noexcept {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) return nullptr;
    const std::size_t usable = malloc_usable_size(p);
    const std::size_t live = liveBytes.fetch_add(usable, std::memory_order_relaxed) + usable;
    if (live > kRefusedBytes) {
        liveBytes.fetch_sub(usable, std::memory_order_relaxed);
        std::free(p);
        return nullptr;
    }
    std::size_t peak = peakBytes.load(std::memory_order_relaxed);
    while (live > peak && !peakBytes.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
    }
    return p;
}

void countedRelease(void* p) noexcept {
    if (p == nullptr) return;
    liveBytes.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
    std::free(p);
}

}  // namespace

void* operator new(std::size_t size) {
    if (void* p = countedAllocation(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = countedAllocation(size)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return countedAllocation(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return countedAllocation(size); }
void operator delete(void* p) noexcept { countedRelease(p); }
void operator delete[](void* p) noexcept { countedRelease(p); }
void operator delete(void* p, std::size_t) noexcept { countedRelease(p); }
void operator delete[](void* p, std::size_t) noexcept { countedRelease(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { countedRelease(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { countedRelease(p); }

namespace {

using namespace shader_test;

// What any rejected effect may take above what the caller already holds.
constexpr std::size_t kAllowedBytes = std::size_t{256} << 20;

std::string repeated(std::string_view unit, std::size_t count) {
    std::string out;
    out.reserve(unit.size() * count);
    for (std::size_t k = 0; k < count; ++k) out += unit;
    return out;
}

// A file every include names, whatever the name.
class OneFileLoader : public FileLoader {
public:
    explicit OneFileLoader(std::string text) : text_(std::move(text)) {}
    std::optional<std::string> load(const std::string&) override { return text_; }

private:
    std::string text_;
};

struct Outcome {
    CompileResult result;
    std::size_t peakAboveStart = 0;
};

Outcome compileCounted(const std::string& source, FileLoader* loader) {
    CompileOptions options;
    options.fileName = "big.fx";
    options.loader = loader;
    Outcome out;
    const std::size_t start = liveBytes.load();
    peakBytes.store(start);
    try {
        out.result = compileEffect(source, options);
    } catch (const std::bad_alloc&) {
        out.result.messages = "the compile reached the test's allocation cap";
    }
    out.peakAboveStart = peakBytes.load() - start;
    return out;
}

// "file(line,col): error: text" (by hand: a message may be megabytes long).
bool isLocatedError(const std::string& line) {
    const std::size_t open = line.find('(');
    if (open == 0 || open == std::string::npos) return false;
    std::size_t p = open + 1;
    const auto digits = [&] {
        const std::size_t from = p;
        while (p < line.size() && std::isdigit(static_cast<unsigned char>(line[p]))) ++p;
        return p > from;
    };
    if (!digits() || p >= line.size() || line[p++] != ',' || !digits()) return false;
    return line.compare(p, 10, "): error: ") == 0 && line.size() > p + 10;
}

// Doubling macros: each level expands to two of the level below.
std::string macroBomb(int levels, const std::string& use, const std::string& base = "x") {
    std::string text = "#define M0 " + base + "\n";
    for (int k = 1; k <= levels; ++k) {
        text += "#define M" + std::to_string(k) + " M" + std::to_string(k - 1) + " M" + std::to_string(k - 1) + "\n";
    }
    return text + use + "\n";
}

// A chain of macros, each naming the next, ending in a doubling macro: every
// token of the expansion carries the whole chain as macros it may not expand.
std::string chainedMacroBomb(int chain, int levels) {
    std::string text;
    for (int k = 0; k < chain; ++k) text += "#define C" + std::to_string(k) + " C" + std::to_string(k + 1) + "\n";
    text += "#define C" + std::to_string(chain) + " M" + std::to_string(levels) + "\n";
    return macroBomb(levels, text + "C0");
}

TEST(CompileMemoryTest, AHugeEffectIsRejectedWithALocatedMessageWithinBoundedMemory) {
    struct Case {
        const char* what;
        std::string source;
        std::string include;  // the text every #include reads
        const char* message;  // part of the first error
    };
    const std::string body = "float4 PS() : COLOR { return ";
    const std::string tail = "1; }\ntechnique T { pass P { PixelShader = compile ps_2_0 PS(); } }\n";
    const Case cases[] = {
        {"a 50 MB one-line expression", body + repeated("1+", 25'000'000) + tail, "", "work limit"},
        {"17 MB of semicolons", std::string(17'000'000, ';'), "", "work limit"},
        {"50 MB of a multi-line expression", body + repeated("a +\n", 12'500'000) + tail, "", "work limit"},
        {"includes nested as deep as they go, each of 4 MB of tokens", "#include \"self.fx\"\n",
         "#include \"self.fx\"\n" + repeated("x ", 2'000'000), "work limit"},
        {"a doubling macro used", macroBomb(40, "M40"), "", "too large"},
        {"a doubling macro as a macro's argument", "#define F(a) a a a a\n" + macroBomb(40, "F(F(F(M40)))"), "",
         "too large"},
        {"a doubling macro at the end of a long chain", chainedMacroBomb(4000, 17), "", "too large"},
        {"a doubling macro of a long identifier", macroBomb(20, "M20", std::string(10'000, 'x')), "", "too large"},
        {"a long identifier made a string many times",
         "#define S(a) #a #a #a #a #a #a #a #a\n" + macroBomb(20, "M20", "S(" + std::string(10'000, 'x') + ")"), "",
         "too large"},
    };
    for (const Case& c : cases) {
        OneFileLoader loader(c.include);
        const Outcome out = compileCounted(c.source, &loader);
        EXPECT_FALSE(out.result.success) << c.what;
        const std::string first = out.result.messages.substr(0, out.result.messages.find('\n'));
        EXPECT_TRUE(isLocatedError(first)) << c.what << ": " << first;
        EXPECT_NE(first.find(c.message), std::string::npos) << c.what << ": " << first;
        EXPECT_LT(out.peakAboveStart, kAllowedBytes) << c.what << ": " << (out.peakAboveStart >> 20) << " MB";
    }
}

// Messages quote tokens in part: fifty megabyte-long identifiers where types
// should be give a short text.
TEST(CompileMemoryTest, MessagesQuoteLongTokensInPart) {
    const Outcome out = compileCounted(repeated(std::string(1'000'000, 'a') + " ; ", 50), nullptr);
    EXPECT_FALSE(out.result.success);
    EXPECT_TRUE(isLocatedError(out.result.messages.substr(0, out.result.messages.find('\n'))));
    EXPECT_NE(out.result.messages.find("aaaa..."), std::string::npos) << out.result.messages.substr(0, 200);
    EXPECT_LT(out.result.messages.size(), std::size_t{200'000});
}

// The limit sits far above what a real effect holds: the three-pass fixture
// grown with many more declarations still compiles.
TEST(CompileMemoryTest, ALargeRealisticEffectStillCompiles) {
    std::string source = threePassEffect;
    for (int k = 0; k < 20'000; ++k) source += "float4 vExtra" + std::to_string(k) + " = {1, 2, 3, 4};\n";
    const Outcome out = compileCounted(source, nullptr);
    EXPECT_TRUE(out.result.success) << out.result.messages.substr(0, 400);
}

}  // namespace

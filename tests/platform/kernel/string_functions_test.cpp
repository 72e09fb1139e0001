// The ANSI string helpers and MulDiv, as tables of inputs and results.
#include <windows.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

namespace {

// Reduces a comparison result to -1, 0 or 1, because the compare tests fix only the sign and not
// the size of what comes back. The tests that follow share no state: each runs a table or a few
// direct calls over copying, joining, comparing, measuring or scaling. Null arguments are part of
// the tested behaviour and have definite results.
int sign(int value) { return (value > 0) - (value < 0); }

TEST(StringFunctionsTest, CopyNCopiesAtMostOneLessThanTheLimit) {
    struct Case {
        int maxLength;
        const char* copied;
    };
    // The limit counts the terminator: 5 leaves room for four characters, and 1 only for an empty
    // string.
    const Case cases[] = {{10, "hello"}, {6, "hello"}, {5, "hell"}, {3, "he"}, {1, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maxLength);
        char buffer[12];
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(lstrcpynA(buffer, "hello", c.maxLength), buffer);
        EXPECT_STREQ(buffer, c.copied);
        // With limit 3, he and its terminator take three bytes, so the other nine of the twelve
        // must still be '#'.
        const std::size_t end = std::strlen(c.copied) + 1;
        EXPECT_EQ(std::string(buffer + end, sizeof buffer - end), std::string(sizeof buffer - end, '#'))
            << "nothing is written past the terminator";
    }
    char untouched[4] = "abc";
    // A limit of 0 leaves no room even for a terminator, so the destination stays as it was. A
    // null source with room to write gives an empty string instead.
    EXPECT_EQ(lstrcpynA(untouched, "xyz", 0), untouched);
    EXPECT_STREQ(untouched, "abc");
    EXPECT_EQ(lstrcpynA(untouched, nullptr, 4), untouched);
    EXPECT_STREQ(untouched, "");
    EXPECT_EQ(lstrcpynA(nullptr, "xyz", 4), nullptr);
}

TEST(StringFunctionsTest, CopyAndConcatenateReturnTheDestination) {
    char buffer[16] = "";
    EXPECT_EQ(lstrcpyA(buffer, "map"), buffer);
    EXPECT_EQ(lstrcatA(buffer, ".x"), buffer);
    EXPECT_EQ(lstrcatA(buffer, ""), buffer);
    EXPECT_STREQ(buffer, "map.x");
    // A null on either side returns null, and the final comparison shows that the destination
    // keeps its text.
    EXPECT_EQ(lstrcpyA(nullptr, "x"), nullptr);
    EXPECT_EQ(lstrcpyA(buffer, nullptr), nullptr);
    EXPECT_EQ(lstrcatA(nullptr, "x"), nullptr);
    EXPECT_EQ(lstrcatA(buffer, nullptr), nullptr);
    EXPECT_STREQ(buffer, "map.x");
}

TEST(StringFunctionsTest, CompareOrdersBytesWithNullFirst) {
    struct Case {
        const char* a;
        const char* b;
        int exact;   // sign of lstrcmpA
        int folded;  // sign of lstrcmpiA
    };
    // As an unsigned byte \xe9 is 233 and sorts after 'z' at 122; as a signed one it would be
    // negative and come first. '[' is 0x5b, between 'Z' and 'a', so folding to upper case would
    // put it after 'A'.
    const Case cases[] = {
        {"abc", "abc", 0, 0},  {"abc", "abd", -1, -1},   {"ABC", "abc", -1, 0}, {"Graphics SDK", "GRAPHICS sdk", 1, 0},
        {"a", "ab", -1, -1},   {"", "", 0, 0},           {"\xe9", "z", 1, 1},  // bytes compare unsigned
        {"[", "a", -1, -1},  // folding goes to lower case: '[' sorts before 'a' and 'A'
        {nullptr, "", -1, -1}, {nullptr, nullptr, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a ? c.a : "(null)") + " vs " + (c.b ? c.b : "(null)"));
        EXPECT_EQ(sign(lstrcmpA(c.a, c.b)), c.exact);
        // Swapping the arguments must flip the sign, which also covers null as the second
        // argument.
        EXPECT_EQ(sign(lstrcmpA(c.b, c.a)), -c.exact);
        EXPECT_EQ(sign(lstrcmpiA(c.a, c.b)), c.folded);
        EXPECT_EQ(sign(lstrcmpiA(c.b, c.a)), -c.folded);
    }
    EXPECT_LT(lstrcmpiA("[", "A"), 0);
}

TEST(StringFunctionsTest, LengthOfNullIsZero) {
    EXPECT_EQ(lstrlenA(nullptr), 0);
    EXPECT_EQ(lstrlenA(""), 0);
    EXPECT_EQ(lstrlenA("map.x"), 5);
}

TEST(StringFunctionsTest, MulDivRoundsHalfAwayFromZeroInSixtyFourBits) {
    struct Case {
        int number, numerator, denominator, result;
    };
    // 5 * 1 / 2 is 2.5 and rounds to 3, and -2.5 rounds to -3; 7 / 3 goes down to 2 and 8 / 3 up
    // to 3. INT_MIN * -1 is one more than INT_MAX, so it gives -1, as a zero denominator does.
    // Since -1 can also be a true quotient, the value alone does not prove failure.
    const Case cases[] = {
        {10, 3, 2, 15},
        {5, 1, 2, 3},
        {-5, 1, 2, -3},
        {5, -1, 2, -3},
        {5, 1, -2, -3},
        {-5, -1, 2, 3},
        {7, 1, 3, 2},
        {8, 1, 3, 3},
        {-8, 1, 3, -3},
        {0, 5, -3, 0},
        {12, 96, 72, 16},                      // a point size at 96 dots per inch
        {INT_MAX, INT_MAX, INT_MAX, INT_MAX},  // the product needs 62 bits
        {INT_MIN, INT_MIN, INT_MIN, INT_MIN},
        {INT_MIN, 1, 1, INT_MIN},
        {INT_MAX, 2, 1, -1},  // result outside int
        {INT_MIN, -1, 1, -1},
        {1, 1, 0, -1},  // no denominator
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.number) + " * " + std::to_string(c.numerator) + " / " +
                     std::to_string(c.denominator));
        EXPECT_EQ(MulDiv(c.number, c.numerator, c.denominator), c.result);
    }
}

}  // namespace

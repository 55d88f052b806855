/*
 * Checks how version texts are parsed, ordered and judged as newer. Parsing gives an empty result
 * for malformed text, so the comparison test first asserts that both sides parsed before it
 * dereferences them.
 */
#include "update/VersionNumber.h"

#include <gtest/gtest.h>

namespace {

struct Comparison {
    const char* a;
    const char* b;
    int order;  // sign of compare(a, b)
};

// Reduces a result to -1, 0 or 1, so the tests depend on the sign of compare and not on its size.
int sign(int value) { return (value > 0) - (value < 0); }

TEST(VersionNumber, ComparesNumberByNumberWithMissingNumbersAsZero) {
    // The first number that differs decides: 10.3 beats 10.2.99 because 3 > 2, and 99 is not
    // reached. Leading zeros change nothing, so 010 equals 10.
    const Comparison table[] = {
        {"10.3", "10.2.99", 1},
        {"10.2.100", "10.2.99", 1},
        {"10.2.99", "10.2.99", 0},
        {"10.2", "10.2.0", 0},
        {"10.2.0.0", "10.2", 0},
        {"10.2.0.1", "10.2", 1},
        {"9.99.99", "10", -1},
        {"010.2.99", "10.2.99", 0},
        {"0", "0.0.0", 0},
        {"1", "0.999", 1},
        {"2", "10", -1},
        // Beyond every integer type: still compared by value.
        {"123456789012345678901234567890", "123456789012345678901234567889", 1},
        {"10.2.99", "10.2.99.0.0.1", -1},
    };
    for (const Comparison& c : table) {
        const auto a = VersionNumber::parse(c.a);
        const auto b = VersionNumber::parse(c.b);
        ASSERT_TRUE(a && b) << c.a << " " << c.b;
        EXPECT_EQ(sign(VersionNumber::compare(*a, *b)), c.order) << c.a << " vs " << c.b;
        // The swapped call must give the opposite sign, which catches an order that depends on the
        // argument position.
        EXPECT_EQ(sign(VersionNumber::compare(*b, *a)), -c.order) << c.b << " vs " << c.a;
    }
}

TEST(VersionNumber, AcceptsOnlyDotSeparatedDecimalNumbers) {
    for (const char* bad : {"", ".", "10.", ".10", "10..2", "10.2a", "v10", "10,2", " 10", "10 ", "-1", "+1", "1e3",
                            "10.2.99-beta", "\xef\xbc\x91"}) {
        EXPECT_FALSE(VersionNumber::parse(bad)) << '"' << bad << '"';
    }
    for (const char* good : {"0", "10.2.99", "1.2.3.4.5.6", "00.000"})
        EXPECT_TRUE(VersionNumber::parse(good)) << good;
}

// The offered version comes first and the present one second. If either cannot be parsed the
// answer is no, so even 11 is not newer than banana.
TEST(VersionNumber, IsNewerOnlyForAValidStrictlyNewerVersion) {
    EXPECT_TRUE(VersionNumber::isNewer("10.3", "10.2.99"));
    EXPECT_FALSE(VersionNumber::isNewer("10.2.99", "10.2.99"));
    EXPECT_FALSE(VersionNumber::isNewer("10.2.98", "10.2.99"));
    EXPECT_FALSE(VersionNumber::isNewer("banana", "10.2.99"));
    EXPECT_FALSE(VersionNumber::isNewer("11", "banana"));
}

}  // namespace

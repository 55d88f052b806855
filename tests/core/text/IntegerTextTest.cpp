#include "core/text/IntegerText.h"

#include <gtest/gtest.h>

namespace {

TEST(IntegerText, AcceptsDecimalAndPrefixedHexOnly) {
    struct Case {
        const char* text;
        std::optional<std::int32_t> value;
    };
    const Case cases[] = {
        {"23460", 23460}, {"-12", -12}, {"+7", 7}, {"0x10", 16}, {"0X1f", 31}, {"$10", 16}, {"0x0A", 10},
        {"0x0", 0}, {"$FFFFFFFF", -1}, {"2147483647", 2147483647}, {"-2147483648", INT32_MIN},
        {"2147483648", std::nullopt}, {"0x1FFFFFFFF", std::nullopt}, {"", std::nullopt}, {"abc", std::nullopt},
        {" 1", std::nullopt}, {"1 ", std::nullopt}, {"0x", std::nullopt}, {"$", std::nullopt}, {"-", std::nullopt},
        {"1e3", std::nullopt}, {"0xG", std::nullopt}, {"12a", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(toInteger(c.text), c.value) << c.text;
}

TEST(IntegerText, MessageNamesTheText) {
    EXPECT_EQ(notAnIntegerMessage("abc"), "'abc' is not a valid integer value");
}

}  // namespace

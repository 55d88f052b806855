/*
 * Checks the helpers for numbers in text: strict 32-bit parsing, its error message, counted nouns
 * and the range of a TCP port.
 */
#include "core/text/IntegerText.h"

#include <gtest/gtest.h>

#include <limits>
#include <utility>

namespace {

TEST(IntegerText, AcceptsDecimalAndPrefixedHexOnly) {
    struct Case {
        const char* text;
        std::optional<std::int32_t> value;
    };
    // Hex may fill all 32 bits and is read as two's complement, so $FFFFFFFF is -1, while decimal
    // must fit the signed range and 2147483648 is refused. Spaces and trailing characters are
    // refused, not skipped.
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

TEST(IntegerText, ACountTakesTheSingularForOneOnly) {
    const std::pair<qint64, const char*> cases[] = {{0, "0 codes"}, {1, "1 code"}, {2, "2 codes"}, {-1, "-1 codes"}};
    for (const auto& [count, text] : cases)
        EXPECT_EQ(counted(count, "code", "codes"), text) << count;
}

TEST(IntegerText, TcpPortsAreOneTo65535) {
    // Values out of range must give nullopt instead of being cut to 16 bits, where 65536 would
    // become 0 and -1 would become 65535.
    const std::pair<std::int32_t, std::optional<quint16>> cases[] = {
        {0, std::nullopt}, {1, 1}, {23460, 23460}, {65535, 65535}, {65536, std::nullopt}, {-1, std::nullopt},
        {std::numeric_limits<std::int32_t>::min(), std::nullopt},
    };
    for (const auto& [value, port] : cases)
        EXPECT_EQ(tcpPort(value), port) << value;
}

}  // namespace

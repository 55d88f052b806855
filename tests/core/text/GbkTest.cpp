#include "core/text/Gbk.h"

#include <gtest/gtest.h>

namespace {

using namespace std::string_view_literals;

QByteArray bytes(std::string_view text) { return QByteArray(text.data(), static_cast<qsizetype>(text.size())); }

struct Pair {
    const char* what;
    std::string_view gbk;
    std::string_view utf8;
};

// Both directions, ASCII (which takes a shortcut) and GBK text (which does not).
TEST(Gbk, ConvertsBothWays) {
    const Pair pairs[] = {
        {"empty", ""sv, ""sv},
        {"ASCII with a NUL and control bytes", "QR00\0" "01\r\n\x7f"sv, "QR00\0" "01\r\n\x7f"sv},
        {"Chinese", "\xd6\xd0\xce\xc4"sv, "\xe4\xb8\xad\xe6\x96\x87"sv},
        {"mixed", "Gate \xc3\xc5 1"sv, "Gate \xe9\x97\xa8 1"sv},
    };
    for (const Pair& pair : pairs) {
        EXPECT_EQ(gbk::toUtf8(bytes(pair.gbk)), bytes(pair.utf8)) << pair.what;
        EXPECT_EQ(gbk::fromUtf8(bytes(pair.utf8)), bytes(pair.gbk)) << pair.what;
    }
}

TEST(Gbk, ReplacesWhatCannotBeConverted) {
    // A lone lead byte, and one followed by a byte no GBK character has.
    EXPECT_EQ(gbk::toUtf8(bytes("A\xd6"sv)), bytes("A\xef\xbf\xbd"sv));
    EXPECT_EQ(gbk::toUtf8(bytes("\xd6\x0a" "B"sv)), bytes("\xef\xbf\xbd\x0a" "B"sv));
    // A character GBK lacks, and malformed UTF-8.
    EXPECT_EQ(gbk::fromUtf8(bytes("x\xf0\x9f\x98\x80y"sv)), bytes("x?y"sv));
    EXPECT_EQ(gbk::fromUtf8(bytes("x\xe4\xb8z"sv)), bytes("x?z"sv));
}

}  // namespace

/*
 * Checks that terminalSafe turns GBK bytes into UTF-8 that cannot steer the terminal.
 */
#include "console/TerminalText.h"
#include "core/text/Gbk.h"

#include <gtest/gtest.h>

namespace {

TEST(TerminalText, ControlBytesAreEscapedAndGbkBecomesUtf8) {
    struct Case {
        QByteArray gbk;
        QByteArray shown;
    };
    // Where a length is given, it counts every byte: the 10 includes the zero byte, at which a
    // plain literal would end.
    const Case cases[] = {
        {"plain text", "plain text"},
        {QByteArray("\x1B[2J\x07\r\n\x7F\x00!", 10), "\\x1B[2J\\x07\\x0D\\x0A\\x7F\\x00!"},
        {gbk::fromUtf8("--没有设备连接！"), "--没有设备连接！"},
        {QByteArray("ok\xFF", 3), "ok\xEF\xBF\xBD"},  // not GBK: the replacement character
    };
    for (const Case& c : cases)
        EXPECT_EQ(terminalSafe(c.gbk), c.shown) << c.gbk.toHex().toStdString();
}

}  // namespace

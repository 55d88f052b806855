/*
 * Pins the layout of the 64-byte frame with fixed vectors: the CRC over all but the last four
 * bytes, the reply skeleton, the header fields and the hex text of the panes. Each test builds its
 * own bytes and shares no state with the others, so they run in any order.
 */
#include "core/frames/Crc32.h"
#include "core/frames/DeviceFrame.h"
#include "core/frames/TextForms.h"

#include <gtest/gtest.h>

namespace {

// Takes ints so that values above 127, such as 0xEC, can be listed without a narrowing error.
QByteArray bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values)
        out.append(static_cast<char>(v));
    return out;
}

TEST(Crc32, MatchesTheStandardCheckValueAndTable) {
    const QByteArray check = "123456789";
    EXPECT_EQ(crc32(reinterpret_cast<const std::uint8_t*>(check.data()), 9), 0xCBF43926U);
    EXPECT_EQ(kCrcTable[1], 0x77073096U);
    EXPECT_EQ(kCrcTable[255], 0x2D02EF8DU);
}

TEST(Crc32, StampPutsMostSignificantByteFirstAfterTheCoveredBytes) {
    QByteArray f = "123456789" + QByteArray(4, '\x55');
    // The size passed in counts the four CRC bytes too: 13 here, so the CRC covers 9 and replaces
    // the 0x55 filler.
    StampFrameCrc(frame::data(f), static_cast<std::int16_t>(f.size()));
    EXPECT_EQ(f.right(4), bytes({0xCB, 0xF4, 0x39, 0x26}));
    EXPECT_EQ(f.left(9), "123456789");
}

TEST(Crc32, SixtyFourByteFrameCoversBytesZeroToFiftyNine) {
    QByteArray f(64, '\x00');
    f[59] = 'x';
    f[60] = 'y';  // overwritten, not covered
    frame::stamp(f);
    const std::uint32_t expected = crc32(frame::data(f), 60);
    EXPECT_EQ(frame::byteAt(f, 60), expected >> 24);
    EXPECT_EQ(frame::byteAt(f, 63), expected & 0xFF);
}

TEST(ReplySkeleton, SwapsSerialsClearsBitZeroOfByte17AndKeepsTheRest) {
    QByteArray f(70, '\x00');
    // Byte i holds i + 1, so a byte copied from the wrong place shows up. The six bytes past 64
    // check that the skeleton is cut to one frame.
    for (int i = 0; i < 70; ++i)
        f[i] = static_cast<char>(i + 1);
    f.replace(4, 8, bytes({0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}));
    f[17] = 0x03;
    const QByteArray r = frame::replySkeleton(f);
    ASSERT_EQ(r.size(), 64);
    EXPECT_EQ(r.mid(4, 8), bytes({0x55, 0x66, 0x77, 0x88, 0x11, 0x22, 0x33, 0x44}));
    EXPECT_EQ(frame::byteAt(r, 17), 0x02);
    EXPECT_EQ(r.left(4), f.left(4));
    EXPECT_EQ(r.mid(12, 5), f.mid(12, 5));
    // The range runs to byte 63, so the skeleton still carries the request's CRC bytes; stamping
    // is a separate step.
    EXPECT_EQ(r.mid(18, 46), f.mid(18, 46));

    f[17] = 0x02;
    EXPECT_EQ(frame::byteAt(frame::replySkeleton(f), 17), 0x02);
}

TEST(HeaderReading, TakesWhatTheReadHolds) {
    struct Case {
        QByteArray read;
        QByteArray devSn;
        int headType;
    };
    const QByteArray full = bytes({0xEC, 0xEC, 0x40, 0x01, 0, 0, 0, 0, 0x01, 0x2A, 0xB0, 0xFF}) + QByteArray(52, '\0');
    // The serial is read from bytes 8 to 11 as far as they arrived: a read of 10 bytes yields
    // 012A.
    const Case cases[] = {
        {full, "012AB0FF", 1},
        {full.left(10), "012A", 1},
        {full.left(9), "01", 1},
        {full.left(8), "", 1},
        {full.left(3), "", 0},
        {bytes({0xEC, 0xED}) + full.mid(2), "", 0},
        {QByteArray(), "", 0},
    };
    for (const Case& c : cases) {
        const frame::Header h = frame::readHeader(c.read);
        EXPECT_EQ(h.devSn, c.devSn) << c.read.toHex().toStdString();
        EXPECT_EQ(h.headType, c.headType) << c.read.toHex().toStdString();
    }
}

TEST(TextForms, UpperCaseHexWithoutSeparators) {
    EXPECT_EQ(textforms::hexText(bytes({0x01, 0x2A, 0xB0, 0xFF})), "012AB0FF");
    EXPECT_EQ(textforms::codeText(0x0E), "0E");
    EXPECT_EQ(textforms::hexText(QByteArray(64, '\xAB')).size(), 128);
}

}  // namespace

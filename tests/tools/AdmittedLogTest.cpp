/*
 * Checks which gateway replies count as admissions and how they are logged. scanReply builds reply
 * frames with a matching CRC; the first tests pass them straight to admittedLine, the later ones
 * go through AdmittedLog and read the resulting file.
 */
#include "AdmittedLog.h"

#include "core/frames/Crc32.h"
#include "core/frames/DeviceFrame.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// A scan reply as the gateway sends it: result in byte 28, display text from byte 44.
QByteArray scanReply(std::uint8_t type, std::uint8_t result, QByteArrayView text) {
    // Zero-filled, so a text under 16 bytes is padded with zeros; a longer one is cut at 16.
    QByteArray f(frame::kSize, '\0');
    f[0] = '\xEC';
    f[1] = '\xEC';
    f[frame::kFrameType] = static_cast<char>(type);
    f[28] = static_cast<char>(result);
    std::memcpy(f.data() + 44, text.data(), static_cast<std::size_t>(qMin<qsizetype>(text.size(), 16)));
    // Stamped last, because a later change to the frame would leave the CRC wrong.
    StampFrameCrc(reinterpret_cast<std::uint8_t*>(f.data()), frame::kSize);
    return f;
}

TEST(AdmittedLine, OnlyAnOpeningScanReplyWithAGoodCrcCounts) {
    const QByteArray opening = scanReply(frame::kTypeScan, 0, "Have a good time");
    QByteArray badCrc = opening;
    // One flipped bit leaves type and result as in the opening reply, so only the CRC can be the
    // reason for refusal.
    badCrc[63] = static_cast<char>(badCrc[63] ^ 1);
    // The housekeeping case has a good CRC and a zero in byte 28, which shows that the frame type
    // must be checked as well.
    const struct {
        const char* name;
        QByteArray reply;
        bool counts;
    } cases[] = {
        {"opening scan reply", opening, true},
        {"refused", scanReply(frame::kTypeScan, 1, "QRCode invalid  "), false},
        {"already used", scanReply(frame::kTypeScan, 2, "QRCode have used"), false},
        {"service error 0xF4", scanReply(frame::kTypeScan, 0xF4, "API ERROR"), false},
        {"housekeeping reply with byte 28 zero", scanReply(frame::kTypeHousekeeping, 0, ""), false},
        {"bad CRC", badCrc, false},
        {"short frame", opening.left(63), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gatesim::admittedLine("10000000000001", c.reply).has_value(), c.counts);
    }
}

TEST(AdmittedLine, CodeAndDisplayTextUpToItsFirstZeroEscaped) {
    EXPECT_EQ(gatesim::admittedLine("90000000000042", scanReply(frame::kTypeScan, 0, "Have a good time")),
              QByteArray("90000000000042\tHave a good time"));
    // The length 6 is given because the zero after "Hi" would otherwise end the literal; "xyz"
    // must not appear in the line.
    const QByteArray cutAtZero = scanReply(frame::kTypeScan, 0, QByteArrayView("Hi\0xyz", 6));
    // The tab inside the code becomes \x09, so the one real tab left is the separator before the
    // text.
    EXPECT_EQ(gatesim::admittedLine(QByteArrayView("A\tB\x01", 4), cutAtZero), QByteArray("A\\x09B\\x01\tHi"));
}

TEST(AdmittedLogFile, AppendsEachOpeningReplyAtOnce) {
    QTemporaryDir dir;
    const QString path = dir.filePath("admitted.txt");
    {
        // The inner block closes this file, so its line is on disk before the log opens; it must
        // still be there at the end.
        QFile earlier(path);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("C0\tearlier run\n");
    }
    AdmittedLog log;
    ASSERT_TRUE(log.open(path));
    log.record("C1", scanReply(frame::kTypeScan, 0, "Have a good time"));
    log.record("C2", scanReply(frame::kTypeScan, 1, "QRCode invalid  "));
    log.record("C3", scanReply(frame::kTypeScan, 0, "Thank you, bye !"));
    // Read while the log is still open: nothing may wait in a buffer.
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // C2 is absent because its result byte is 1.
    EXPECT_EQ(written.readAll(), QByteArray("C0\tearlier run\nC1\tHave a good time\nC3\tThank you, bye !\n"));
}

TEST(AdmittedLogFile, OpenFailsForAPathThatCannotBeWritten) {
    QTemporaryDir dir;
    AdmittedLog log;
    // The missing parent directory makes this fail even for root, whom file permissions would not
    // stop.
    EXPECT_FALSE(log.open(dir.filePath("missing/admitted.txt")));
}

}  // namespace

/*
 * Checks, byte by byte, the 32-byte body that writeBody puts into a 64-byte reply for each
 * sub-kind it knows, built from the gate's direction, number, name and time. Sub-kinds it does not
 * know must be refused with the reply left as it was.
 */
#include "core/admission/HousekeepingReplies.h"
#include "core/frames/DeviceFrame.h"

#include <gtest/gtest.h>

namespace {

QByteArray hex(const char* digits) { return QByteArray::fromHex(digits); }

QByteArray bodyFor(std::uint8_t sub, const housekeeping::GateFacts& facts) {
    // The filler makes stray writes visible: only bytes 28 to 59 may change.
    QByteArray reply(64, '\x77');
    EXPECT_TRUE(housekeeping::writeBody(reply, sub, facts));
    EXPECT_EQ(reply.left(28), QByteArray(28, '\x77'));
    EXPECT_EQ(reply.mid(60), QByteArray(4, '\x77'));
    return reply.mid(28, 32);
}

// Single-digit month, day and clock values show whether zeros are padded in.
const QDateTime kSevenMarch(QDate(2026, 3, 7), QTime(9, 5, 3));

TEST(HousekeepingReplies, ParametersCarryTheDirection) {
    const QByteArray tail = hex("0A0014141414" "64C77FEFE64CB4C701000001000001" "0000000000000000");
    EXPECT_EQ(bodyFor(0x00, {0, "", "", kSevenMarch}), hex("000003") + tail);
    EXPECT_EQ(bodyFor(0x00, {1, "", "", kSevenMarch}), hex("000004") + tail);
}

TEST(HousekeepingReplies, FixedBlock) {
    EXPECT_EQ(bodyFor(0x01, {0, "", "", kSevenMarch}),
              QByteArray(16, '\0') + hex("0100000400000401043000010000" "0005"));
}

TEST(HousekeepingReplies, IdentityPadsGateNumberWithZerosAndNameWithNul) {
    // "Gate0001" is filled up to ten characters with the digit 0, and the twelve of "Gate00019999"
    // are cut to ten. The name field holds 16 bytes.
    EXPECT_EQ(bodyFor(0x31, {0, "Gate0001", "", kSevenMarch}),
              hex("0000") + "001" + QByteArray(1, '\0') + "Gate000100" + QByteArray(16, '\0'));
    EXPECT_EQ(bodyFor(0x31, {1, "Gate00019999", "TestGame", kSevenMarch}),
              hex("0000") + "002" + QByteArray(1, '\0') + "Gate000199" + "TestGame" + QByteArray(8, '\0'));
    EXPECT_EQ(bodyFor(0x31, {0, "", "A name longer than 16", kSevenMarch}).mid(6),
              "0000000000" + QByteArray("A name longer th"));
}

TEST(HousekeepingReplies, TimeIsMonthDayAndClockWithTrailingBlank) {
    // 17 zero bytes and 15 characters, the closing blank included, fill the 32.
    EXPECT_EQ(bodyFor(0x32, {0, "", "", kSevenMarch}), QByteArray(17, '\0') + "03/07 09:05:03 ");
}

TEST(HousekeepingReplies, OtherSubKindsLeaveTheBodyForAnEcho) {
    QByteArray reply(64, '\x77');
    for (const std::uint8_t sub : std::initializer_list<std::uint8_t>{0x02, 0x05, 0x30, 0x33, 0xFF})
        EXPECT_FALSE(housekeeping::writeBody(reply, sub, {0, "", "", kSevenMarch}));
    EXPECT_EQ(reply, QByteArray(64, '\x77'));
}

}  // namespace

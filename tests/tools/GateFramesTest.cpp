/*
 * Checks gate request frames byte by byte, the text descriptions of replies, and the latency
 * summary. Command words go through parsed and buildRequest with the fixed address from gate();
 * reply carries the same chain on to a gateway answer with a matching CRC, so the serials in the
 * expected strings come from that one address.
 */
#include "GateFrames.h"
#include "LatencyStats.h"

#include "core/frames/DeviceFrame.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {

using gatesim::Request;
using gatesim::RequestKind;

// The two serials differ so that a mix-up shows: requests carry 012AB0FF as sender, replies
// describe it as the receiver.
gatesim::GateAddress gate() {
    gatesim::GateAddress g;
    g.senderSn = QByteArray::fromHex("012AB0FF");
    g.receiverSn = QByteArray::fromHex("00000000");
    g.headType = 7;
    return g;
}

Request parsed(const char* word) {
    QString error;
    const auto request = gatesim::parseRequest(QString::fromLatin1(word), error);
    EXPECT_TRUE(request) << word << ": " << error.toStdString();
    // A word that does not parse is reported above, and the test goes on with a default Request
    // instead of reading an empty optional.
    return request.value_or(Request{});
}

TEST(GateRequest, HeaderAndKindAsTheGateSendsThem) {
    const struct {
        const char* word;
        int type;
        int sub;
    } cases[] = {{"params", 0x01, 0x00}, {"fixed", 0x01, 0x01}, {"identity", 0x01, 0x31},
                 {"time", 0x01, 0x32},   {"qr=ABC", 0x04, 0x1E}, {"card=2A01B3C4D5", 0x04, 0x0E}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        const QByteArray f = gatesim::buildRequest(gate(), parsed(c.word));
        ASSERT_EQ(f.size(), frame::kSize);
        // The last of these four bytes, 07, is the headType set in gate().
        EXPECT_EQ(f.left(4), QByteArray::fromHex("ECEC4007"));
        EXPECT_EQ(frame::readHeader(f).devSn, "012AB0FF");
        EXPECT_EQ(f.mid(frame::kReceiverSn, 4), QByteArray(4, '\0'));
        EXPECT_EQ(frame::byteAt(f, frame::kFrameType), c.type);
        EXPECT_EQ(frame::byteAt(f, frame::kFrameTypeSub), c.sub);
        EXPECT_TRUE(frame::crcValid(f));
        QByteArray reply = frame::replySkeleton(f);
        EXPECT_EQ(frame::byteAt(reply, frame::kControl17), 0x02);  // the request asks for a reply
    }
}

TEST(GateRequest, ScanBodies) {
    Request qr = parsed("qr=ABC123");
    QByteArray f = gatesim::buildRequest(gate(), qr);
    // The code field has 14 bytes from offset 32: six characters are followed by eight zeros.
    EXPECT_EQ(f.mid(32, 14), QByteArray("ABC123") + QByteArray(8, '\0'));
    EXPECT_EQ(frame::byteAt(f, 29), 0x00);
    EXPECT_EQ(f.mid(46, 14), QByteArray(14, '\0'));

    qr.qrMarker = true;
    // Fourteen characters fill bytes 32 to 45 exactly, so byte 46 must still be zero.
    qr.code = "ABCDEFGHIJKLMN";
    f = gatesim::buildRequest(gate(), qr);
    EXPECT_EQ(frame::byteAt(f, 29), 0xCC);
    EXPECT_EQ(f.mid(32, 14), "ABCDEFGHIJKLMN");
    EXPECT_EQ(frame::byteAt(f, 46), 0x00);

    f = gatesim::buildRequest(gate(), parsed("card=2a01b3c4d5"));
    // Five card bytes are padded with zeros to seven, and lower-case digits are accepted; the
    // seven-byte card below is used unchanged.
    EXPECT_EQ(f.mid(29, 7), QByteArray::fromHex("2A01B3C4D50000"));
    f = gatesim::buildRequest(gate(), parsed("card=3A01B3C4D50001"));
    EXPECT_EQ(f.mid(29, 7), QByteArray::fromHex("3A01B3C4D50001"));
}

TEST(GateRequest, RejectsWhatNoGateCouldSend) {
    // These include a code of 15 characters (one over the field), a card of only four bytes, a
    // digit that is not hex, an odd count of 13 digits, an empty key and an unknown key.
    for (const char* word : {"", "tim", "qr=ABCDEFGHIJKLMNO", "card=2A01B3C4", "card=2A01B3C4DZ", "card=2A01B3C4D5000",
                             "=ABC", "scan=ABC"}) {
        QString error;
        EXPECT_FALSE(gatesim::parseRequest(QString::fromLatin1(word), error)) << word;
        EXPECT_FALSE(error.isEmpty()) << word;
    }
    EXPECT_FALSE(gatesim::parseSerial(u"1234567"));
    // Eight characters, but G is not a hex digit; the case before is one digit short.
    EXPECT_FALSE(gatesim::parseSerial(u"1234567G"));
    EXPECT_EQ(gatesim::parseSerial(u"0a0B0c0D"), QByteArray::fromHex("0A0B0C0D"));
    // The increment carries from the last byte into the next, and the highest serial wraps to
    // zero.
    EXPECT_EQ(gatesim::nextSerial(QByteArray::fromHex("100000FF")), QByteArray::fromHex("10000100"));
    EXPECT_EQ(gatesim::nextSerial(QByteArray::fromHex("FFFFFFFF")), QByteArray::fromHex("00000000"));
}

// A reply as the gateway builds it: skeleton of the request, then the body bytes.
QByteArray reply(const char* word, std::initializer_list<std::pair<int, QByteArray>> body) {
    // The pairs give an offset and the bytes to put there. Replacing equal lengths keeps the frame
    // size, and stamping comes after the body so that the CRC matches it.
    QByteArray f = frame::replySkeleton(gatesim::buildRequest(gate(), parsed(word)));
    for (const auto& [at, bytes] : body)
        f.replace(at, bytes.size(), bytes);
    frame::stamp(f);
    return f;
}

TEST(GateReply, DescribedFieldByField) {
    // Text fields are shown in full with zeros escaped: "Hall" fills 4 of 16 bytes and is followed
    // by twelve \x00. The identity direction is the character "1", hence 31, while params uses the
    // plain byte 03 or 04. "CardSN invalid" needs an explicit length of 16 to keep its two zeros.
    const struct {
        QByteArray frame;
        QByteArray expected;
    } cases[] = {
        {reply("params", {{30, "\x04"}}), "01/00 from=00000000 to=012AB0FF crc=ok direction=exit(04)"},
        {reply("params", {{30, "\x03"}}), "01/00 from=00000000 to=012AB0FF crc=ok direction=entry(03)"},
        {reply("identity", {{32, "1"}, {34, "Gate000100"}, {44, "Hall"}}),
         "01/31 from=00000000 to=012AB0FF crc=ok direction=entry(31) gate_no=\"Gate000100\" "
         "gate_name=\"Hall\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\""},
        {reply("time", {{45, "03/07 09:05:03 "}}), "01/32 from=00000000 to=012AB0FF crc=ok time=\"03/07 09:05:03 \""},
        {reply("qr=AB", {{28, "\x02"}, {44, "QRCode have used"}}),
         "04/1E from=00000000 to=012AB0FF crc=ok result=2 text=\"QRCode have used\""},
        {reply("card=2A01B3C4D5", {{28, "\x01"}, {44, QByteArray("CardSN invalid\0\0", 16)}}),
         "04/0E from=00000000 to=012AB0FF crc=ok result=1 text=\"CardSN invalid\\x00\\x00\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gatesim::describeReply(c.frame), c.expected);
}

TEST(GateReply, WrongCrcAndShortFramesAreSaid) {
    // The time text ends in a control byte, which must come out as the escape \x1B.
    QByteArray f = reply("time", {{45, "12/31 23:59:07\x1b"}});
    EXPECT_TRUE(gatesim::describeReply(f).endsWith("crc=ok time=\"12/31 23:59:07\\x1B\""));
    // One flipped bit breaks the CRC but not the length, so the frame is still described, with
    // crc=BAD; a frame of 63 bytes gets only the short-frame message.
    f[63] = static_cast<char>(f[63] ^ 1);
    EXPECT_FALSE(frame::crcValid(f));
    EXPECT_TRUE(gatesim::describeReply(f).contains(" crc=BAD "));
    EXPECT_FALSE(frame::crcValid(f.left(63)));
    EXPECT_EQ(gatesim::describeReply(f.left(63)), "short frame of 63 bytes");
}

TEST(LatencyStats, NearestRankPercentilesInMicroseconds) {
    // The samples become 1000 to 100000 ns, that is 1 to 100 microseconds.
    std::vector<std::int64_t> ns(100);
    std::iota(ns.begin(), ns.end(), 1);
    for (auto& v : ns)
        v *= 1000;
    // The largest value now comes first and the smallest last, so taking percentiles by position
    // without ordering would give a wrong maximum.
    std::swap(ns[0], ns[99]);  // order of arrival does not matter
    const gatesim::LatencySummary s = gatesim::summarise(ns);
    EXPECT_EQ(s.count, 100U);
    // With 100 samples the nearest rank for p50 is the 50th smallest, 50 microseconds, with no
    // interpolation towards 51.
    EXPECT_DOUBLE_EQ(s.p50Us, 50.0);
    EXPECT_DOUBLE_EQ(s.p90Us, 90.0);
    EXPECT_DOUBLE_EQ(s.p99Us, 99.0);
    EXPECT_DOUBLE_EQ(s.maxUs, 100.0);

    // A single sample is both median and maximum: 2500 ns is 2.5 microseconds. An empty list gives
    // a count of 0.
    const gatesim::LatencySummary one = gatesim::summarise({2500});
    EXPECT_DOUBLE_EQ(one.p50Us, 2.5);
    EXPECT_DOUBLE_EQ(one.maxUs, 2.5);
    EXPECT_EQ(gatesim::summarise({}).count, 0U);

    // The rate is printed without decimals, 1234.4 as 1234, while the latencies keep one.
    EXPECT_EQ(gatesim::resultLine("echo", s, 1234.4, 2),
              "label=echo count=100 p50_us=50.0 p90_us=90.0 p99_us=99.0 max_us=100.0 rps=1234 errors=2");
}

}  // namespace

/*
 * Scans codes and cards through ScanAdmission and checks the reply bytes, the lists, the saved
 * list file and the daily log. The main table gives the expected outcome for each combination of
 * gate, list membership and code kind, and a separate test proves that no combination is missing.
 * The other tests take up how a frame is read as a card or a QR text, how the reply is laid out
 * and when the validation service is asked. The scripted validator answers inside the call, so
 * scan() and scanQr() return a finished Outcome.
 */
#include "ScanFixture.h"

#include <QBuffer>
#include <QFileInfo>

#include <set>

namespace {

// The first five fields are the situation before the scan, the rest what must hold after it. The
// two counts can reach 2, because an exit with a multi code puts it back in the allowed list even
// when an entry is already there.
struct DecisionRow {
    int gate;
    bool used, allowed, staff, multi;
    std::uint8_t r;
    const char* message;
    int allowedAfter;  // entries of the code in mmoQRCodeAllow afterwards
    int usedAfter;     // entries of the code in mmoQRCodeIN afterwards
    bool saved;        // gate_qrcode.txt rewritten
    bool logged;       // code appended to the daily log
};

constexpr int E = 0;  // entry gate
constexpr int X = 1;  // exit gate

// Every combination of gate, membership and code kind, before the remote
// check and the administrator override.
const DecisionRow kDecisions[] = {
    // gate used allowed staff multi  r  message             allowed used saved  logged
    {E, true, false, false, false, 2, "QRCode have used", 0, 1, false, false},
    {E, true, false, false, true, 2, "QRCode have used", 0, 1, false, false},
    {E, true, true, false, false, 2, "QRCode have used", 1, 1, false, false},
    {E, true, true, false, true, 2, "QRCode have used", 1, 1, false, false},
    {E, false, false, false, false, 1, "QRCode invalid  ", 0, 0, false, false},
    {E, false, false, false, true, 1, "QRCode invalid  ", 0, 0, false, false},
    {E, false, false, true, false, 1, "QRCode invalid  ", 0, 0, false, false},
    {E, false, false, true, true, 1, "QRCode invalid  ", 0, 0, false, false},
    {E, true, false, true, false, 1, "QRCode invalid  ", 0, 1, false, false},
    {E, true, false, true, true, 1, "QRCode invalid  ", 0, 1, false, false},
    {E, false, true, false, false, 0, "Have a good time", 0, 1, true, true},
    {E, false, true, false, true, 0, "Have a good time", 0, 1, true, true},
    {E, false, true, true, false, 0, "Have a good time", 1, 1, true, true},
    {E, false, true, true, true, 0, "Have a good time", 1, 1, true, true},
    {E, true, true, true, false, 0, "Have a good time", 1, 1, true, true},
    {E, true, true, true, true, 0, "Have a good time", 1, 1, true, true},
    {X, true, false, false, false, 0, "Thank you, bye !", 0, 1, false, false},
    {X, true, true, false, false, 0, "Thank you, bye !", 1, 1, false, false},
    {X, true, false, true, false, 0, "Thank you, bye !", 0, 1, false, false},
    {X, true, true, true, false, 0, "Thank you, bye !", 1, 1, false, false},
    {X, true, false, false, true, 0, "Thank you, bye !", 1, 0, false, false},
    {X, true, true, false, true, 0, "Thank you, bye !", 2, 0, false, false},
    {X, true, false, true, true, 0, "Thank you, bye !", 1, 0, false, false},
    {X, true, true, true, true, 0, "Thank you, bye !", 2, 0, false, false},
    {X, false, false, false, false, 1, "No Enter Found! ", 0, 0, false, false},
    {X, false, true, false, false, 1, "No Enter Found! ", 1, 0, false, false},
    {X, false, false, true, false, 1, "No Enter Found! ", 0, 0, false, false},
    {X, false, true, true, false, 1, "No Enter Found! ", 1, 0, false, false},
    {X, false, false, false, true, 1, "No Enter Found! ", 0, 0, false, false},
    {X, false, true, false, true, 1, "No Enter Found! ", 1, 0, false, false},
    {X, false, false, true, true, 1, "No Enter Found! ", 0, 0, false, false},
    {X, false, true, true, true, 1, "No Enter Found! ", 1, 0, false, false},
};

// The five inputs are packed into one number from 0 to 31, so 32 different values mean that no
// combination is missing. Exit, used and multi, for example, give 16 + 8 + 1 = 25. A row written
// twice in place of another would leave the set smaller.
TEST(ScanDecisionTable, CoversEveryCombinationOnce) {
    std::set<int> seen;
    for (const DecisionRow& d : kDecisions)
        seen.insert(d.gate * 16 + d.used * 8 + d.allowed * 4 + d.staff * 2 + d.multi);
    EXPECT_EQ(seen.size(), 32u);
}

TEST_F(ScanTest, DecisionTable) {
    const QByteArray code = "TICKET00000042";
    const QByteArray stale = "stale\r\n";
    for (const DecisionRow& d : kDecisions) {
        SCOPED_TRACE(testing::Message() << "gate " << d.gate << " used " << d.used << " allowed " << d.allowed
                                        << " staff " << d.staff << " multi " << d.multi);
        // The lists hold the code in other letter cases than the scan, so each row also depends on
        // a lookup that ignores case. A1, A2 and U1 are neighbours that the scan must leave alone.
        lists.mmoQRCodeAllow.setText(d.allowed ? "A1\r\nticket00000042\r\nA2\r\n" : "A1\r\nA2\r\n");
        lists.mmoQRCodeIN.setText(d.used ? "U1\r\nTicket00000042\r\n" : "U1\r\n");
        // "TICK" and "TICKET" are prefixes of the scanned code. "9" is not, and an empty multi
        // prefix marks no code as multi.
        state.StaffCode = d.staff ? "TICK" : "9";
        state.MulitCode = d.multi ? "TICKET" : "";
        // The file starts with text that no save would produce, so a row without a save is
        // recognised by the stale text still being there. The log is removed so that it holds
        // codes of this row only.
        writeFile(allowedFile(), stale);
        QFile::remove(state.LogFileName);

        const Outcome o = scanQr(code, d.gate);

        EXPECT_EQ(o.r(), d.r);
        EXPECT_EQ(o.display(), QByteArray(d.message));
        EXPECT_EQ(count(lists.mmoQRCodeAllow, code), d.allowedAfter);
        EXPECT_EQ(count(lists.mmoQRCodeIN, code), d.usedAfter);
        EXPECT_EQ(lists.mmoQRCodeAllow.at(0), "A1");
        EXPECT_EQ(lists.mmoQRCodeIN.at(0), "U1");
        // The list is written to memory to get the exact bytes a save should have put in the file,
        // title or line ends included, without spelling them out for each row.
        QBuffer current;
        current.open(QIODevice::WriteOnly);
        lists.mmoQRCodeAllow.write(current);
        // savedAllowedFile() finishes the pending save before it reads; reading the file directly
        // could still find the stale text.
        EXPECT_EQ(savedAllowedFile(), d.saved ? current.data() : stale);
        EXPECT_EQ(loggedCodes(), d.logged ? QByteArrayList{code} : QByteArrayList{});
        EXPECT_TRUE(validator.calls.empty());
    }
}

// A raw scan carries 7 bytes. It is a card when the first byte has high nibble 2 and the last two
// bytes are zero, and then the first 5 bytes in hex are the card number: 2A01B3C4D50000 gives
// 2A01B3C4D5. Otherwise all 14 hex digits are looked up as a QR code.
TEST_F(ScanTest, RawScanIsACardOnlyWithHighNibbleTwoAndTwoZeroBytes) {
    const struct {
        const char* raw;
        QByteArray qr;
        QByteArray card;
    } cases[] = {
        {"2A01B3C4D50000", "", "2A01B3C4D5"},
        {"20000000000000", "", "2000000000"},
        {"3A01B3C4D50000", "3A01B3C4D50000", ""},
        {"2A01B3C4D50001", "2A01B3C4D50001", ""},
        {"2A01B3C4D50100", "2A01B3C4D50100", ""},
        {"122233445566FF", "122233445566FF", ""},
    };
    for (const auto& c : cases) {
        // Clearing the pane for each case lets the check below demand exactly two lines, an empty
        // one and the scan line.
        state.mmDebugTo.clear();
        const Outcome o = scan(rawFrame(c.raw), kEntry);
        EXPECT_EQ(o.s, 0x0E);
        const std::vector<QByteArray> lines(state.mmDebugTo.lines().begin(), state.mmDebugTo.lines().end());
        EXPECT_EQ(lines, (std::vector<QByteArray>{"", "Scan...  QRCode=" + c.qr + ",CardSN=" + c.card + ", Frame=04,0E"}));
        // "CardSN invalid" has 14 characters, so two zero bytes fill the 16-byte display field.
        // The length is passed explicitly because the text would otherwise end at the first zero.
        EXPECT_EQ(o.display(), c.card.isEmpty() ? QByteArray("QRCode invalid  ") : QByteArray("CardSN invalid\0\0", 16));
    }
}

// Admitting a card neither takes it off the card list nor adds it to the used list, so the same
// card passes three times in a row, at entry and at exit, and is logged each time.
TEST_F(ScanTest, CardsAreCheckedAgainstTheCardListWhateverTheDirection) {
    lists.mmoQRCard.setText("2a01b3c4d5\r\n");
    lists.mmoQRCodeIN.setText("2A01B3C4D5\r\n");  // the used list plays no part for cards
    for (int gate : {kEntry, kExit, kEntry}) {
        const Outcome o = scan(rawFrame("2A01B3C4D50000"), gate);
        EXPECT_EQ(o.r(), 0);
        EXPECT_EQ(o.display(), "Have a good time");
    }
    // The log takes the number as scanned, in upper case, although the card list holds it in lower
    // case.
    EXPECT_EQ(loggedCodes(), (QByteArrayList{"2A01B3C4D5", "2A01B3C4D5", "2A01B3C4D5"}));
    EXPECT_EQ(lists.mmoQRCard.entries(), QByteArrayList{"2a01b3c4d5"});
    EXPECT_EQ(lists.mmoQRCodeIN.entries(), QByteArrayList{"2A01B3C4D5"});
    EXPECT_FALSE(QFileInfo::exists(allowedFile()));

    // One digit differs from the listed card, and the refusal adds no line to the log.
    const Outcome refused = scan(rawFrame("2A01B3C4D60000"), kExit);
    EXPECT_EQ(refused.r(), 1);
    EXPECT_EQ(loggedCodes().size(), 3);
}

// The frame is sent as a 0x0E raw scan, but 0xCC in byte 29 makes it count as 0x1E, which is also
// the kind handed back with the reply. The QR text then starts at byte 32 and overwrites the last
// four of the seven raw bytes.
TEST_F(ScanTest, MarkerByteMakesAnyScanAQrScan) {
    QByteArray f = rawFrame("CC01B3C4D50000");
    f.replace(32, 14, "QRCODE-ABCDEFG");
    lists.mmoQRCodeAllow.setText("QRCODE-ABCDEFG\r\n");
    const Outcome o = scan(f, kEntry);
    EXPECT_EQ(o.s, 0x1E);
    EXPECT_EQ(state.mmDebugTo.lines().back(), "Scan...  QRCode=QRCODE-ABCDEFG,CardSN=, Frame=04,1E");
    EXPECT_EQ(o.r(), 0);
    EXPECT_EQ(o.display(), "Have a good time");
}

// Kind 0x2E is neither a raw nor a QR scan. Although the frame holds an allowed code, both fields
// of the scan line stay empty, the reply is the unchanged skeleton and the code is not used up.
TEST_F(ScanTest, OtherSubKindsAreShownButLeaveTheReplyAnEcho) {
    QByteArray f = frameOf(0x2E);
    f.replace(32, 14, "QRCODE-ABCDEFG");
    lists.mmoQRCodeAllow.setText("QRCODE-ABCDEFG\r\n");
    const Outcome o = scan(f, kEntry);
    EXPECT_EQ(o.s, 0x2E);
    EXPECT_EQ(o.reply, frame::replySkeleton(f));
    EXPECT_EQ(state.mmDebugTo.lines().back(), "Scan...  QRCode=,CardSN=, Frame=04,2E");
    EXPECT_EQ(lists.mmoQRCodeAllow.size(), 1);
}

TEST_F(ScanTest, ReplyBodyLayoutAndDisplayPadding) {
    lists.mmoQRCodeAllow.setText("QRCODE-ABCDEFG\r\n");
    const Outcome raw = scan(rawFrame("2A01B3C4D50000"), kEntry);
    const Outcome qr = scanQr("QRCODE-ABCDEFG", kEntry);
    // Both kinds share one layout: bytes 0 to 27 come from the skeleton, 28 is the result, 29 to
    // 39 are zero, 40 is 1, 41 to 43 are zero, and 44 to 59 hold the display text.
    for (const Outcome& o : {raw, qr}) {
        EXPECT_EQ(o.reply.left(28), frame::replySkeleton(o.received).left(28));
        EXPECT_EQ(o.reply.mid(29, 11), QByteArray(11, '\0'));
        EXPECT_EQ(o.reply[40], '\x01');
        EXPECT_EQ(o.reply.mid(41, 3), QByteArray(3, '\0'));
        EXPECT_EQ(o.reply.mid(60), o.received.mid(60));  // the CRC is stamped later
    }
    EXPECT_EQ(raw.display(), QByteArray("CardSN invalid\0\0", 16));
    EXPECT_EQ(qr.display(), "Have a good time");
}

// Zero bytes are dropped before the lookup and from the used list, so ten letters and four zeros
// match a ten-letter entry. The log still gets all 14 bytes. Four blanks belong to the code and
// make it a different, unknown one.
TEST_F(ScanTest, ZeroBytesAreIgnoredButBlanksCount) {
    lists.mmoQRCodeAllow.setText("ABCDEFGHIJ\r\n");
    const QByteArray zeros("ABCDEFGHIJ\0\0\0\0", 14);
    const Outcome blank = scanQr("ABCDEFGHIJ    ", kEntry);
    EXPECT_EQ(blank.r(), 1);
    const Outcome admitted = scanQr(zeros, kEntry);
    EXPECT_EQ(admitted.r(), 0);
    // The used list was not filled by this test, so its own title line stands before the new
    // entry.
    EXPECT_EQ(lists.mmoQRCodeIN.entries(), (QByteArrayList{"QRCode Log", "ABCDEFGHIJ"}));
    EXPECT_EQ(loggedCodes(), QByteArrayList{zeros});
    EXPECT_EQ(scanQr(QByteArray("abcdefghij\0\0\0\0", 14), kEntry).r(), 2);
}

// The staff prefix is compared with the text as scanned, not with the list entry: "A" fits the
// entry ABC... but not the scanned abc..., so the code is treated as an ordinary one and used up.
TEST_F(ScanTest, ListsIgnoreCaseButPrefixesDoNot) {
    state.StaffCode = "A";
    lists.mmoQRCodeAllow.setText("ABC123DEFGHIJK\r\n");
    EXPECT_EQ(scanQr("abc123defghijk", kEntry).r(), 0);
    EXPECT_EQ(lists.mmoQRCodeAllow.size(), 0);  // not a staff code: its entry went
    EXPECT_EQ(scanQr("abc123defghijk", kEntry).r(), 2);

    // The code is still in the used list from the scans above. As a staff code that is also
    // allowed it gets in all the same.
    state.StaffCode = "a";
    lists.mmoQRCodeAllow.setText("ABC123DEFGHIJK\r\n");
    EXPECT_EQ(scanQr("abc123defghijk", kEntry).r(), 0);
    EXPECT_EQ(lists.mmoQRCodeAllow.size(), 1);  // a staff code keeps its entry
}

// The service is a second opinion on local refusals: with the switch off it is not asked at all,
// and with it on a code admitted locally still does not reach it.
TEST_F(ScanTest, RemoteCheckOnlyForRefusalsWhenSwitchedOn) {
    lists.mmoQRCodeAllow.setText("VALID-00000001\r\n");
    EXPECT_EQ(scanQr("UNKNOWN-000001", kEntry).r(), 1);
    EXPECT_TRUE(validator.calls.empty());

    state.chkUseAPI.set(true);
    EXPECT_EQ(scanQr("VALID-00000001", kEntry).r(), 0);
    EXPECT_EQ(scanQr("VALID-00000001", kExit).r(), 0);
    EXPECT_TRUE(validator.calls.empty());
}

TEST_F(ScanTest, RemoteCheckReplacesResultAndMessage) {
    state.chkUseAPI.set(true);
    state.GateNo.set("Gate0007");
    validator.status = 3;
    validator.message = "Sorry";

    // A message shorter than 16 bytes leaves the rest of the field as it was in a QR scan: "Sorry"
    // fills bytes 44 to 48, and 49 to 59 stay as received. In the card scan below the rest is
    // zero.
    const Outcome qr = scan(qrFrame("UNKNOWN-000001"), kEntry, "11223344");
    EXPECT_EQ(qr.r(), 3);
    EXPECT_EQ(qr.reply.mid(44, 5), "Sorry");
    EXPECT_EQ(qr.reply.mid(49, 11), qr.received.mid(49, 11));

    const Outcome card = scan(rawFrame("2A01B3C4D50000"), kEntry, "55667788");
    EXPECT_EQ(card.r(), 3);
    EXPECT_EQ(card.display(), QByteArray("Sorry") + QByteArray(11, '\0'));

    validator.message = "X";
    const Outcome shortText = scanQr("UNKNOWN-000001", kEntry);
    EXPECT_EQ(shortText.display().left(2), "X1");  // byte 45 still holds the QR text's last character

    // The result is one byte and keeps the low 8 bits of the status: 500 is 0x1F4 and gives 0xF4,
    // 0x1234 gives 0x34.
    validator.status = 500;
    validator.message = "API ERROR";
    EXPECT_EQ(scanQr("UNKNOWN-000001", kExit).r(), 0xF4);

    validator.status = 0x1234;
    validator.message = "A service message longer than sixteen";
    const Outcome longText = scanQr("UNKNOWN-000001", kEntry);
    EXPECT_EQ(longText.r(), 0x34);
    EXPECT_EQ(longText.display(), "A service messag");

    // Five scans were refused locally, so there are five questions, in scan order. Each carries
    // the serial number the scan was addressed to; a card is asked about by its 10-digit number.
    ASSERT_EQ(validator.calls.size(), 5u);
    const auto& first = validator.calls[0];
    EXPECT_EQ(first.machNo, "Gate0007");
    EXPECT_EQ(first.machSn, "11223344");
    EXPECT_EQ(first.code, "UNKNOWN-000001");
    EXPECT_EQ(first.xid, 0);
    EXPECT_EQ(validator.calls[1].code, "2A01B3C4D5");
    EXPECT_EQ(validator.calls[1].machSn, "55667788");
}

// Neither the used list, the log nor the allowed file changes when the service admits a code. The
// second round is therefore asked again instead of being refused as used, which makes three calls
// in all.
TEST_F(ScanTest, CodeAcceptedByTheServiceOpensButIsNotRecorded) {
    state.chkUseAPI.set(true);
    lists.mmoQRCodeIN.setText("USED-000000001\r\n");
    validator.accept = true;
    validator.status = 0;
    validator.message = "Welcome, guest";
    for (int round = 0; round < 2; ++round) {
        const Outcome o = scanQr("REMOTE-0000001", kEntry);
        EXPECT_EQ(o.r(), 0);
        EXPECT_EQ(o.display().left(14), "Welcome, guest");
    }
    EXPECT_EQ(scanQr("USED-000000001", kEntry).r(), 0);  // a used code can be let in again by the service
    EXPECT_EQ(validator.calls.size(), 3u);
    EXPECT_EQ(lists.mmoQRCodeIN.entries(), QByteArrayList{"USED-000000001"});
    EXPECT_TRUE(loggedCodes().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(allowedFile()));
}

}  // namespace

#include "ScanFixture.h"

namespace {

enum class Way { Entry, Exit, Card };

struct HeadingRow {
    QByteArray code;
    Way way;
    bool opens;
};

// Scanned at every gate, the headings that stand in the lists never open one;
// a code in the same list does.
const HeadingRow kRows[] = {
    {"QRCode Log", Way::Exit, false},
    {"qrcode LOG", Way::Exit, false},
    {QByteArray("QRCode Log\0\0\0", 13), Way::Exit, false},
    {"QRCode Log", Way::Entry, false},
    {"Valid QRCode List", Way::Entry, false},
    {"Valid Card List", Way::Card, false},
    {"*******======================*****", Way::Exit, false},
    {"GENERATE LOG IN COMPUTER:  Version=10.2.99", Way::Exit, false},
    {"ABC123", Way::Exit, true},
    {"XYZ789", Way::Entry, true},
    {"2A01B3C4D5", Way::Card, true},
};

class ListHeadingsTest : public ScanTest {
protected:
    // Whether the gate opens: through a scan frame when the code fits one
    // (14 bytes of QR text), else through the lists the scan decision asks.
    bool opens(const HeadingRow& row) {
        if (row.way != Way::Card && row.code.size() <= 14) {
            QByteArray text = row.code;
            text.resize(14, '\0');
            return scanQr(text, row.way == Way::Exit ? kExit : kEntry).r() == 0;
        }
        CodeStore& store = lists;
        CodeStore::Outcome outcome = CodeStore::Outcome::Invalid;
        const auto keep = [&outcome](CodeStore::Outcome o) { outcome = o; };
        if (row.way == Way::Card)
            store.admitCard({}, row.code, nullptr, keep);
        else if (row.way == Way::Exit)
            store.leaveExit({}, row.code, false, nullptr, keep);
        else
            store.admitEntry({}, row.code, false, nullptr, keep);
        return outcome == CodeStore::Outcome::Admitted || outcome == CodeStore::Outcome::Left;
    }
};

TEST_F(ListHeadingsTest, NoHeadingOfAListOrOfTheDailyLogOpensAGate) {
    // First as the lists start, with their captions; then loaded from files
    // whose first lines are the captions and the log's two header lines.
    for (const bool loaded : {false, true}) {
        SCOPED_TRACE(loaded ? "loaded" : "as started");
        if (loaded) {
            writeFile(allowedFile(), "Valid QRCode List\r\nXYZ789\r\n");
            writeFile(fake.path("gate_card.txt"), "Valid Card List\r\n2A01B3C4D5\r\n");
            ASSERT_TRUE(lists.AppendUsedCode("ABC123"));
            lists.reload();
            lists.finishLoad();
            ASSERT_EQ(lists.mmoQRCodeIN.size(), 3);
        } else {
            lists.mmoQRCodeAllow.add("XYZ789");
            lists.mmoQRCard.add("2A01B3C4D5");
            lists.mmoQRCodeIN.add("ABC123");
        }
        for (const HeadingRow& row : kRows) {
            SCOPED_TRACE(row.code.toStdString());
            const QByteArrayList before = lists.mmoQRCodeAllow.entries() + lists.mmoQRCodeIN.entries();
            EXPECT_EQ(opens(row), row.opens);
            if (!row.opens) {
                EXPECT_EQ(lists.mmoQRCodeAllow.entries() + lists.mmoQRCodeIN.entries(), before);
            }
        }
        // The QR text as the frame held it, its 0x00 padding included.
        const QByteArray xyz("XYZ789\0\0\0\0\0\0\0\0", 14);
        EXPECT_EQ(loggedCodes(), loaded ? (QByteArrayList{"ABC123", xyz, "2A01B3C4D5"})
                                        : (QByteArrayList{xyz, "2A01B3C4D5"}));
        // The headings are still where they stand: first lines of the lists and files.
        EXPECT_EQ(lists.mmoQRCard.at(0), "Valid Card List");
        EXPECT_TRUE(savedAllowedFile().startsWith("Valid QRCode List\r\n"));
        if (!loaded)
            QFile::remove(state.LogFileName);
    }
}

}  // namespace

#include "console/Gateway.h"
#include "support/FakeContext.h"
#include "support/Loopback.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

void writeFile(const QString& path, const QByteArray& content) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

TEST(GatewayStartup, CreationStepsPrepareEverythingButStartNothing) {
    FakeContext fake;
    const quint16 port = loopback::freePort();
    const QByteArray ini = "[RemoteSocket]\r\nLocalPort=" + QByteArray::number(port) +
                           "\r\n[Gate]\r\nGateC=0000000C\r\nGateCExit=1\r\n";
    writeFile(fake.path("QelmTcpGate.ini"), ini);
    writeFile(fake.path("gate_qrcode.txt"), "CODE1\r\nCODE2\r\n");
    Gateway gateway(fake.context);
    gateway.state.startEnabled.set(false);
    gateway.state.gates.claim("0000000A", 0, 0);

    gateway.FormCreate();

    gateway.lists.finishLoad();

    EXPECT_EQ(gateway.state.LogFileName, fake.path("Log/log_260307.txt"));
    EXPECT_TRUE(QDir(fake.path("Log")).exists());
    EXPECT_TRUE(gateway.state.startEnabled.on());
    EXPECT_FALSE(gateway.state.stopEnabled.on());
    EXPECT_EQ(gateway.state.gates.at(0).OnlineCountdown, 0);
    EXPECT_EQ(gateway.state.gates.at(2).DevSn, "0000000C");
    EXPECT_EQ(gateway.state.gates.at(2).IsExit, 1);
    EXPECT_EQ(gateway.lists.mmoQRCodeAllow.entries(), (QByteArrayList{"CODE1", "CODE2"}));
    EXPECT_EQ(gateway.lists.mmoQRCodeIN.entries(), QByteArrayList{"QRCode Log"});
    EXPECT_FALSE(gateway.listener.isListening());
    // The settings are read, never written, at start: the file is as it was
    // and nothing new (no temporary file either) stands beside it.
    EXPECT_EQ(readFile(fake.path("QelmTcpGate.ini")), ini);
    QStringList entries = QDir(fake.dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    entries.sort();
    EXPECT_EQ(entries, (QStringList{"Log", "QelmTcpGate.ini", "gate_qrcode.txt"}));

    // The service starts with the watchdog's first tick.
    gateway.service.tmr1Timer();
    EXPECT_TRUE(loopback::connectTo(port) != nullptr);
}

TEST(GatewayStartup, OrderlyEndWritesTheSettingsAndClosesTheListener) {
    FakeContext fake;
    Gateway gateway(fake.context);
    gateway.FormCreate();
    gateway.lists.finishLoad();
    EXPECT_FALSE(QFile::exists(fake.path("QelmTcpGate.ini")));
    gateway.state.edtLocalPort.set(QByteArray::number(loopback::freePort()));
    gateway.service.tmr1Timer();
    ASSERT_TRUE(gateway.listener.isListening());
    gateway.state.GateName.set("Renamed");

    gateway.orderlyEnd("test");

    EXPECT_FALSE(gateway.listener.isListening());
    EXPECT_TRUE(readFile(fake.path("QelmTcpGate.ini")).contains("GateName=Renamed"));
}

// Codes that start with the staff prefix are never used up: a list load that
// finds some says so once, in the operator journal; "..." says it again.
TEST(GatewayStartup, ListLoadWarnsOfValidCodesWithTheStaffPrefix) {
    struct Case {
        QByteArray staffSetting;  // "[Gate]" lines
        std::vector<QByteArray> warnings;
    } cases[] = {
        {"", {"2 valid codes start with the staff prefix \"9\" and are never used up"}},
        {"StaffCode=92\r\n", {"1 valid code starts with the staff prefix \"92\" and is never used up"}},
        {"StaffCode=\r\n", {}},
        {"StaffCode=7\r\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.staffSetting.constData());
        FakeContext fake;
        writeFile(fake.path("QelmTcpGate.ini"), "[CtrlAPI]\r\n" + c.staffSetting);
        writeFile(fake.path("gate_qrcode.txt"), "9100\r\nA9\r\n9200\r\n");
        Gateway gateway(fake.context);
        gateway.FormCreate();
        gateway.lists.finishLoad();
        const auto staffWarnings = [&gateway] {
            std::vector<QByteArray> found;
            for (const QByteArray& line : gateway.state.journal.lines())
                if (line.contains("staff prefix"))
                    found.push_back(line);
            return found;
        };
        EXPECT_EQ(staffWarnings(), c.warnings);
        gateway.lists.btnLoadFileClick();
        gateway.lists.finishLoad();
        EXPECT_EQ(staffWarnings().size(), 2 * c.warnings.size());
    }
}

// Every load tells the journal what it holds, and names a list file that was
// not there: without gate_card.txt every card is refused.
TEST(GatewayStartup, ListLoadCountsTheListsAndNamesAMissingFile) {
    struct Case {
        const char* what;
        QByteArray qr;    // gate_qrcode.txt; empty: none
        QByteArray card;  // gate_card.txt; empty: none
        std::vector<QByteArray> lines;  // after the start line; "DIR" stands for the site
    } cases[] = {
        {"both lists", "Valid QRCode List\r\nA1\r\nB2\r\n", "2A01B3C4D5\r\n",
         {"lists: 2 valid codes, 1 card, 0 used today"}},
        {"no card file", "A1\r\n", "",
         {"warning: list file DIR/gate_card.txt is missing: its list stays as it was",
          "lists: 1 valid code, 0 cards, 0 used today"}},
        {"no files", "", "",
         {"warning: list file DIR/gate_qrcode.txt is missing: its list stays as it was",
          "warning: list file DIR/gate_card.txt is missing: its list stays as it was",
          "lists: 0 valid codes, 0 cards, 0 used today"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeContext fake;
        writeFile(fake.path("QelmTcpGate.ini"), "[CtrlAPI]\r\nStaffCode=\r\n");
        if (!c.qr.isEmpty())
            writeFile(fake.path("gate_qrcode.txt"), c.qr);
        if (!c.card.isEmpty())
            writeFile(fake.path("gate_card.txt"), c.card);
        Gateway gateway(fake.context);
        gateway.FormCreate();
        gateway.lists.finishLoad();
        std::vector<QByteArray> expected;
        for (const QByteArray& line : c.lines)
            expected.push_back(QByteArray(line).replace("DIR", fake.context.baseDir.toUtf8()));
        const auto& lines = gateway.state.journal.lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(std::vector<QByteArray>(lines.begin() + 1, lines.end()), expected);
    }
}

}  // namespace

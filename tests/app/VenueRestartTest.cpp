// A gateway killed right after an online admission, before its copy of the
// lists reached the disk: at the restart the ticket is used, whether the store
// can be reached then or not.
#include "GatewayProcess.h"
#include "core/frames/DeviceFrame.h"
#include "support/Frames.h"
#include "support/Loopback.h"
#include "support/PgServer.h"

#include <QTemporaryDir>

#include <csignal>

namespace {

QByteArray qrScan(const QByteArray& code14) {
    QByteArray f = testframes::gateFrame("0000000A", 0x04, 0x1E);
    f.replace(32, 14, code14);
    frame::stamp(f);
    return f;
}

// The result byte of the reply to one scan, or -1 without a reply.
int scanResult(quint16 port, const QByteArray& code14) {
    std::unique_ptr<QTcpSocket> gate;
    loopback::waitUntil([&] { return (gate = loopback::connectTo(port, 500)) != nullptr; }, 15000);
    if (!gate)
        return -1;
    gate->write(qrScan(code14));
    const QByteArray reply = loopback::readAtLeast(*gate, 64, 15000);
    return reply.size() >= 64 ? static_cast<unsigned char>(reply[28]) : -1;
}

class VenueRestart : public ::testing::TestWithParam<bool> {};

TEST_P(VenueRestart, AKillRightAfterAnOnlineAdmissionNeverReadmitsIt) {
    const bool storeUpAtRestart = GetParam();
    PgServer server;
    ASSERT_TRUE(server.failure().isEmpty()) << server.failure().toStdString();
    QTemporaryDir site;
    const quint16 port = loopback::freePort();
    {
        QFile ini(site.filePath("QelmTcpGate.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[RemoteSocket]\r\nLocalPort=" + QByteArray::number(port) + "\r\n[Venue]\r\nDatabase=" +
                  server.conninfo() + "\r\nStoreTimeoutMs=5000\r\n");
    }
    GatewayProcess first(site.path());
    first.start();
    // The gateway makes the schema; the ticket is imported after it.
    ASSERT_TRUE(loopback::waitUntil(
        [&] { return server.value("SELECT count(*) FROM pg_tables WHERE tablename = 'qelm_lists'") == "1"; }, 30000));
    server.query("INSERT INTO qelm_valid (match_key, code) VALUES ('kill00000001', 'KILL00000001');"
                 "UPDATE qelm_lists SET generation = generation + 1");
    const QByteArray ticket("KILL00000001\0\0", 14);
    // Admitted online; killed before the copy's next write.
    ASSERT_TRUE(loopback::waitUntil(
        [&] { return server.value("SELECT count(*) FROM qelm_admission") != "0" || scanResult(port, ticket) == 0; },
        15000));
    first.signal(SIGKILL);
    first.finish();
    ASSERT_EQ(server.value("SELECT count(*) FROM qelm_admission WHERE code = 'KILL00000001'"), "1");
    if (!storeUpAtRestart) {
        ASSERT_TRUE(server.stopImmediately());
    }

    GatewayProcess second(site.path());
    second.start();
    EXPECT_EQ(scanResult(port, ticket), 2);
    EXPECT_EQ(scanResult(port, ticket), 2);
}

INSTANTIATE_TEST_SUITE_P(StoreUpOrDown, VenueRestart, ::testing::Bool());

}  // namespace

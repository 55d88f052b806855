#include "console/Gateway.h"
#include "support/FakeContext.h"
#include "support/Frames.h"
#include "support/Loopback.h"
#include "support/PgServer.h"

#include <QFile>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using loopback::readAtLeast;
using loopback::waitUntil;


// A fifth gate on a venue gateway: answered with gate A's direction, recorded
// by the shared store under its own serial and no slot letter.
TEST(SlotlessVenueScanTest, AFifthGateIsAnsweredAsGateAButRecordedAsItself) {
    PgServer server;
    ASSERT_TRUE(server.failure().isEmpty()) << server.failure().toStdString();
    FakeContext fake;
    {
        QFile ini(fake.path("QelmTcpGate.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[Venue]\r\nDatabase=" + server.conninfo() + "\r\nStoreTimeoutMs=5000\r\n");
    }
    Gateway gateway(fake.context);
    gateway.FormCreate();
    gateway.lists.finishLoad();
    const quint16 port = loopback::freePort();
    gateway.state.edtLocalPort.set(QByteArray::number(port));
    gateway.service.tmr1Timer();
    ASSERT_TRUE(waitUntil([&] { return gateway.venue.online(); }, 30000));
    server.query("INSERT INTO qelm_valid (match_key, code) VALUES ('fifth0000001', 'FIFTH0000001');"
                 "UPDATE qelm_lists SET generation = generation + 1");
    ASSERT_TRUE(waitUntil([&] { return gateway.codes.contains(CodeStore::List::Valid, "FIFTH0000001"); }));

    std::vector<std::unique_ptr<QTcpSocket>> gates;
    for (const char* serial : {"0000000A", "0000000B", "0000000C", "0000000D", "0000000E"}) {
        gates.push_back(loopback::connectTo(port));
        ASSERT_TRUE(gates.back());
        gates.back()->write(testframes::gateFrame(serial, 0x01, 0x32));
        ASSERT_EQ(readAtLeast(*gates.back(), 64).size(), 64) << serial;
    }
    gates.back()->write(testframes::qrScan("0000000E", QByteArray("FIFTH0000001\0\0", 14)));
    const QByteArray reply = readAtLeast(*gates.back(), 64);
    ASSERT_EQ(reply.size(), 64);
    EXPECT_EQ(reply[28], 0);
    EXPECT_EQ(server.value("SELECT gate || '/' || serial FROM qelm_admission WHERE code = 'FIFTH0000001'"),
              "/0000000E");
}

}  // namespace

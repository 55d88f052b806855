#include "console/Gateway.h"
#include "support/FakeContext.h"
#include "support/Loopback.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

void writeFile(const QString& path, const QByteArray& content) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

TEST(GatewayStartup, CreationStepsPrepareEverythingButStartNothing) {
    FakeContext fake;
    const quint16 port = loopback::freePort();
    writeFile(fake.path("QelmTcpGate.ini"), "[RemoteSocket]\r\nLocalPort=" + QByteArray::number(port) +
                                                "\r\n[Gate]\r\nGateC=0000000C\r\nGateCExit=1\r\n");
    writeFile(fake.path("gate_qrcode.txt"), "CODE1\r\nCODE2\r\n");
    Gateway gateway(fake.context);
    gateway.state.startEnabled.set(false);
    gateway.state.gateSlots[2].OnlineCountdown = 5;

    gateway.FormCreate();

    EXPECT_EQ(gateway.state.LogFileName, fake.path("Log/log_260307.txt"));
    EXPECT_TRUE(QDir(fake.path("Log")).exists());
    EXPECT_TRUE(gateway.state.startEnabled.on());
    EXPECT_FALSE(gateway.state.stopEnabled.on());
    EXPECT_EQ(gateway.state.gateSlots[2].OnlineCountdown, 0);
    EXPECT_EQ(gateway.state.gateSlots[2].DevSn, "0000000C");
    EXPECT_EQ(gateway.state.gateSlots[2].IsExit, 1);
    EXPECT_EQ(gateway.lists.mmoQRCodeAllow.entries(), (QByteArrayList{"CODE1", "CODE2"}));
    EXPECT_EQ(gateway.lists.mmoQRCodeIN.entries(), QByteArrayList{"QRCode Log"});
    EXPECT_FALSE(gateway.listener.isListening());
    EXPECT_FALSE(QFile::exists(fake.path("QelmTcpGate.ini.tmp")));

    // The service starts with the watchdog's first tick.
    gateway.service.tmr1Timer();
    EXPECT_TRUE(loopback::connectTo(port) != nullptr);
}

TEST(GatewayStartup, OrderlyEndWritesTheSettingsAndClosesTheListener) {
    FakeContext fake;
    Gateway gateway(fake.context);
    gateway.FormCreate();
    gateway.state.edtLocalPort.set(QByteArray::number(loopback::freePort()));
    gateway.service.tmr1Timer();
    ASSERT_TRUE(gateway.listener.isListening());
    gateway.state.GateName.set("Renamed");

    gateway.orderlyEnd();

    EXPECT_FALSE(gateway.listener.isListening());
    QFile ini(fake.path("QelmTcpGate.ini"));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_TRUE(ini.readAll().contains("GateName=Renamed"));
}

}  // namespace

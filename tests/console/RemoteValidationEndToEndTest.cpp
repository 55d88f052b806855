#include "console/Gateway.h"
#include "support/FakeContext.h"
#include "support/Frames.h"
#include "support/Loopback.h"
#include "support/ValidationTestServer.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

QByteArray qrScan(const QByteArray& code14) {
    QByteArray f = testframes::gateFrame("0012AB34", 0x04, 0x1E, 1, "012AB0FF");
    f.replace(32, 14, code14);
    return f;
}

// A gateway in local mode with the validation service on, and a gate on it.
class RemoteValidationEndToEnd : public ::testing::Test {
protected:
    FakeContext fake;
    TestHttpServer service{httpAnswer("200 OK", R"({"status":0,"message":"Welcome"})")};
    std::unique_ptr<Gateway> gateway;
    std::unique_ptr<QTcpSocket> gate;

    void SetUp() override {
        QFile allowed(fake.path("gate_qrcode.txt"));
        ASSERT_TRUE(allowed.open(QIODevice::WriteOnly));
        allowed.write("VALID000000001\r\n");
        allowed.close();
        gateway = std::make_unique<Gateway>(fake.context);
        gateway->FormCreate();
        const quint16 port = loopback::freePort();
        gateway->state.edtLocalPort.set(QByteArray::number(port));
        gateway->state.PathAPI.set(service.url());
        gateway->state.chkUseAPI.set(true);
        gateway->service.tmr1Timer();
        gate = loopback::connectTo(port);
        ASSERT_TRUE(gate);
    }

    QByteArray scan(const QByteArray& code14) {
        gate->write(qrScan(code14));
        return loopback::readAtLeast(*gate, 64, 15000);
    }
};

TEST_F(RemoteValidationEndToEnd, ARefusedCodeAdmittedByTheServiceOpensTheGateAndChangesNoList) {
    const QByteArray reply = scan("UNKNOWN0000001");
    ASSERT_EQ(reply.size(), 64);
    EXPECT_EQ(reply[28], 0x00);
    EXPECT_EQ(reply.mid(44, 7), "Welcome");
    EXPECT_EQ(reply.mid(51, 9), qrScan("UNKNOWN0000001").mid(51, 9));  // the rest of the display keeps the frame's bytes
    ASSERT_EQ(service.requests().size(), 1u);
    EXPECT_TRUE(service.requests()[0].body.contains(R"("qrcode":"UNKNOWN0000001")"));
    EXPECT_TRUE(service.requests()[0].body.contains(R"("mach_sn":"012AB0FF")"));

    EXPECT_EQ(gateway->lists.mmoQRCodeAllow.entries(), QByteArrayList{"VALID000000001"});
    EXPECT_EQ(gateway->lists.mmoQRCodeIN.entries(), QByteArrayList{"QRCode Log"});
    EXPECT_FALSE(QFile::exists(gateway->state.LogFileName));

    // Not remembered: the next scan of it asks the service again.
    scan("UNKNOWN0000001");
    EXPECT_EQ(service.requests().size(), 2u);
}

TEST_F(RemoteValidationEndToEnd, AValidCodeNeverReachesTheService) {
    const QByteArray reply = scan("VALID000000001");
    ASSERT_EQ(reply.size(), 64);
    EXPECT_EQ(reply[28], 0x00);
    EXPECT_EQ(reply.mid(44, 16), "Have a good time");
    EXPECT_TRUE(service.requests().empty());
}

TEST(RemoteValidationUnreachable, MeansResultF4AndApiErrorNeverAnOpenGate) {
    FakeContext fake;
    Gateway gateway(fake.context);
    gateway.FormCreate();
    const quint16 port = loopback::freePort();
    gateway.state.edtLocalPort.set(QByteArray::number(port));
    gateway.state.PathAPI.set("http://127.0.0.1:" + QByteArray::number(loopback::freePort()) + "/checkvalid");
    gateway.state.chkUseAPI.set(true);
    gateway.service.tmr1Timer();
    auto gate = loopback::connectTo(port);
    ASSERT_TRUE(gate);
    gate->write(qrScan("UNKNOWN0000001"));
    const QByteArray reply = loopback::readAtLeast(*gate, 64, 15000);
    ASSERT_EQ(reply.size(), 64);
    EXPECT_EQ(static_cast<unsigned char>(reply[28]), 0xF4);
    EXPECT_EQ(reply.mid(44, 9), "API ERROR");
}

}  // namespace

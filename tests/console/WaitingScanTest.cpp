#include "console/Gateway.h"
#include "support/FakeContext.h"
#include "support/Frames.h"
#include "support/Loopback.h"
#include "support/ValidationTestServer.h"

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

using loopback::readAtLeast;
using loopback::waitUntil;

using testframes::qrScan;
QByteArray timeRequest(const char* gateSn) { return testframes::gateFrame(gateSn, 0x01, 0x32); }
QByteArray paramsRequest(const char* gateSn) { return testframes::gateFrame(gateSn, 0x01, 0x00); }

// A plain char may be signed, and a byte such as 0xF4 would then compare as a negative number.
std::uint8_t at(const QByteArray& f, int i) { return static_cast<std::uint8_t>(f[i]); }

// A gateway in local mode whose validation service answers a refused code
// only after a while, and two gates on it.
class WaitingScanTest : public ::testing::Test {
protected:
    // Members are destroyed in reverse order: the sockets and the gateway go before the service
    // and the context they work with.
    FakeContext fake;
    std::unique_ptr<TestHttpServer> service;
    std::unique_ptr<Gateway> gateway;
    std::unique_ptr<QTcpSocket> first;
    std::unique_ptr<QTcpSocket> second;

    // The service answers every request with `answer` after `pauseMs`.
    void start(int pauseMs, const QByteArray& answer) {
        // Both values are captured by copy, because the requests arrive after start() has
        // returned.
        service = std::make_unique<TestHttpServer>(
            [pauseMs, answer](const HttpRequest&, int) { return Reply{{pauseMs, answer}}; });
        gateway = std::make_unique<Gateway>(fake.context);
        gateway->FormCreate();
        const quint16 port = loopback::freePort();
        gateway->state.edtLocalPort.set(QByteArray::number(port));
        gateway->state.PathAPI.set(service->url());
        gateway->state.chkUseAPI.set(true);
        // Called by hand instead of waiting for the timer. The port and the service settings must
        // be in place before it, and the gates can connect after it.
        gateway->service.tmr1Timer();
        first = loopback::connectTo(port);
        second = loopback::connectTo(port);
        // A failed ASSERT leaves only this helper; the calling test still goes on.
        ASSERT_TRUE(first && second);
    }

    static void send(QTcpSocket& gate, const QByteArray& bytes) {
        gate.write(bytes);
        gate.flush();
    }

    // Sends a scan that no list knows from the first gate and waits until the
    // service has the question.
    void askTheService() {
        // The code has the 14 characters that qrScan needs: 7 letters and 7 digits.
        send(*first, qrScan("0000000A", "UNKNOWN0000001"));
        ASSERT_TRUE(waitUntil([&] { return service->requests().size() == 1; }));
    }

    std::vector<QByteArray> replyLines() const {
        std::vector<QByteArray> lines;
        for (const QByteArray& line : gateway->state.mmDebugTo.lines())
            if (line.startsWith("Reply DevSN"))
                lines.push_back(line);
        return lines;
    }
    bool paneFromHas(const QByteArray& prefix) const {
        const auto& lines = gateway->state.mmDebugFrom.lines();
        return std::any_of(lines.begin(), lines.end(), [&](const QByteArray& l) { return l.startsWith(prefix); });
    }
};

TEST_F(WaitingScanTest, AnotherGateIsAnsweredWhileAScanWaitsForTheService) {
    start(1500, httpAnswer("200 OK", R"({"status":0,"message":"Welcome"})"));
    askTheService();

    send(*second, timeRequest("0000000B"));
    const QByteArray other = readAtLeast(*second, 64);
    ASSERT_EQ(other.size(), 64);
    EXPECT_EQ(at(other, 27), 0x32);
    // Must be checked before the 1500 ms pause is over; a reply here would mean that the scan had
    // not waited.
    EXPECT_EQ(first->bytesAvailable(), 0);  // still waiting for the service
    EXPECT_FALSE(paneFromHas("Http Reply:"));

    const QByteArray scan = readAtLeast(*first, 64, 10000);
    ASSERT_EQ(scan.size(), 64);
    EXPECT_EQ(at(scan, 28), 0x00);
    EXPECT_EQ(scan.mid(44, 7), "Welcome");
}

TEST_F(WaitingScanTest, LaterFramesOfTheWaitingGateAreAnsweredInOrderAfterIt) {
    start(800, httpAnswer("200 OK", R"({"status":3,"message":"Sorry"})"));
    askTheService();
    send(*first, timeRequest("0000000A"));
    // Lets the frame arrive by itself, so that the two later frames reach the gateway in separate
    // reads.
    loopback::spin(50);
    send(*first, paramsRequest("0000000A"));
    loopback::spin(100);
    EXPECT_EQ(first->bytesAvailable(), 0);
    EXPECT_TRUE(replyLines().empty());

    const QByteArray replies = readAtLeast(*first, 3 * 64, 10000);
    ASSERT_EQ(replies.size(), 3 * 64);
    EXPECT_EQ(at(replies, 26), 0x04);
    EXPECT_EQ(at(replies, 28), 3);
    EXPECT_EQ(replies.mid(44, 5), "Sorry");
    // The three replies lie end to end, so the second starts at byte 64 and its subtype is at 64 +
    // 27 = 91.
    EXPECT_EQ(at(replies, 64 + 27), 0x32);
    EXPECT_EQ(at(replies, 128 + 27), 0x00);
    EXPECT_EQ(replyLines(), (std::vector<QByteArray>{"Reply DevSN00000000,Frame=04, nFrameTypeSub=1E",
                                                     "Reply DevSN00000000,Frame=01, nFrameTypeSub=32",
                                                     "Reply DevSN00000000,Frame=01, nFrameTypeSub=00"}));
}

TEST_F(WaitingScanTest, AGateThatClosesWhileItsScanWaitsDropsTheQuestion) {
    start(3000, httpAnswer("200 OK", R"({"status":0,"message":"Welcome"})"));
    askTheService();
    first->abort();

    // The gateway closes its connection to the service long before the answer.
    ASSERT_TRUE(waitUntil([&] { return service->closedEarly() == 1; }, 2500));
    EXPECT_EQ(gateway->validator.waiting(), 0);
    loopback::spin(100);
    EXPECT_FALSE(paneFromHas("Http Reply:"));
    EXPECT_TRUE(replyLines().empty());

    // The other gate is served as ever.
    send(*second, timeRequest("0000000B"));
    EXPECT_EQ(readAtLeast(*second, 64).size(), 64);
}

struct LateEnd {
    const char* name;
    // A pause longer than the gateway's 5000 ms read limit makes a time-out: at 7000 the failure
    // comes first, and still within the 10000 ms that the test waits for the reply.
    int pauseMs;
    QByteArray answer;
    QByteArray error;  // what the error line says
};

class LateFailureTest : public WaitingScanTest, public ::testing::WithParamInterface<LateEnd> {};

TEST_P(LateFailureTest, ArrivesAsApiErrorWhileOtherGatesAreServed) {
    const LateEnd& c = GetParam();
    start(c.pauseMs, c.answer);
    askTheService();

    send(*second, timeRequest("0000000B"));
    EXPECT_EQ(readAtLeast(*second, 64).size(), 64);
    EXPECT_EQ(first->bytesAvailable(), 0);

    const QByteArray scan = readAtLeast(*first, 64, 10000);
    ASSERT_EQ(scan.size(), 64);
    // Both failures give the gate the same code and text; only the debug pane tells them apart.
    EXPECT_EQ(at(scan, 28), 0xF4);
    EXPECT_EQ(scan.mid(44, 9), "API ERROR");
    EXPECT_TRUE(paneFromHas("--SendMassageHttp Error=" + c.error));
}

INSTANTIATE_TEST_SUITE_P(
    Late, LateFailureTest,
    ::testing::Values(LateEnd{"ServerError", 800, httpAnswer("500 Internal Server Error", "{}"),
                              "HTTP/1.0 500 Internal Server Error"},
                      LateEnd{"ReadTimeOut", 7000, httpAnswer("200 OK", R"({"status":0})"),
                              "Read timed out: no data for 5000 ms"}),
    [](const ::testing::TestParamInfo<LateEnd>& p) { return std::string(p.param.name); });

TEST_F(WaitingScanTest, TheOrderlyEndDropsWaitingQuestionsAtOnce) {
    start(3000, httpAnswer("200 OK", R"({"status":0,"message":"Welcome"})"));
    askTheService();

    gateway->orderlyEnd("test");
    EXPECT_EQ(gateway->validator.waiting(), 0);
    ASSERT_TRUE(waitUntil([&] { return service->closedEarly() == 1; }, 2500));
    loopback::spin(100);
    EXPECT_FALSE(paneFromHas("Http Reply:"));
    EXPECT_TRUE(replyLines().empty());
}

// --- The valid list's file at the end -----------------------------------------

QByteArray readFile(const QString& path) {
    QFile f(path);
    // A file that cannot be opened reads as empty, which fails the comparison below.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(ListSaveAtTheEnd, TheOrderlyEndWaitsForThePendingWrite) {
    FakeContext fake;
    QByteArray text;
    for (int i = 0; i < 300000; ++i)
        text += "C" + QByteArray::number(i).rightJustified(13, '0') + "\r\n";
    {
        QFile file(fake.path("gate_qrcode.txt"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    Gateway gateway(fake.context);
    gateway.FormCreate();
    gateway.lists.finishLoad();
    for (int i = 0; i < 20; ++i) {
        gateway.lists.mmoQRCodeAllow.remove(0);
        gateway.lists.SaveAllowedList();
    }
    gateway.orderlyEnd("test");
    // 20 lines of 16 bytes fewer, read before anything else could finish the write.
    EXPECT_EQ(readFile(fake.path("gate_qrcode.txt")), text.mid(20 * 16));
}

}  // namespace

/*
 * Runs an update and gate traffic on one event loop to show that neither holds up the other. The
 * update site sends one file slowly, the test waits for the first progress, then makes gate round
 * trips while the updater is still busy, and finally lets the download finish.
 */
#include "console/Gateway.h"
#include "support/FakeContext.h"
#include "support/Frames.h"
#include "support/Loopback.h"
#include "support/MinisignTool.h"
#include "support/UpdateSite.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// A large download runs in the background while the gateway answers a gate on
// the same event loop.
TEST(UpdateWhileServing, GatesAreAnsweredWhileALargeDownloadRuns) {
    FakeContext fake;
    Gateway gateway(fake.context);
    gateway.FormCreate();
    const quint16 port = loopback::freePort();
    gateway.state.edtLocalPort.set(QByteArray::number(port));
    gateway.service.tmr1Timer();
    auto gate = loopback::connectTo(port);
    ASSERT_TRUE(gate);

    // 4 MiB served in 16 pieces, a pause before each.
    const QByteArray big(4 << 20, 'b');
    MinisignKey key;
    UpdateSite site;
    site.publish(key, "10.3", {{"big.bin", big, -1, {}}});
    // The headers go out at once, then 16 pieces of 4194304 / 16 = 262144 bytes, 100 ms apart.
    // That stretches the download to at least 1.6 s, time enough for the five round trips.
    Reply slow{{0, "HTTP/1.0 200 OK\r\nContent-Length: " + QByteArray::number(big.size()) + "\r\n\r\n"}};
    for (int i = 0; i < 16; ++i)
        slow.push_back({100, big.mid(i * (big.size() / 16), big.size() / 16)});
    site.serve("/riraviz_gate/files/big.bin", slow);

    UpdateSettings settings{site.server(), 0};
    CloseMode closeMode = CloseMode::Minimise;
    Updater updater(settings, closeMode, fake.dialogs, [] {},
                    Updater::Setup{fake.path("QelmTcpGate"), "10.2.99", key.publicKey()});
    int overall = 0;
    bool finished = false;
    QObject::connect(&updater, &Updater::progressChanged, [&](int, int percent) { overall = percent; });
    QObject::connect(&updater, &Updater::finished, [&](bool) { finished = true; });
    fake.dialogs.answers = {true, false};
    updater.btnUpgradeClick();
    // Without this wait the round trips could all be over before any of the file had arrived.
    ASSERT_TRUE(loopback::waitUntil([&] { return overall > 0; }, 20000));

    for (int i = 0; i < 5; ++i) {
        gate->write(testframes::gateFrame("0012AB34", 0x01, 0x01));
        const QByteArray reply = loopback::readAtLeast(*gate, 64, 5000);
        ASSERT_EQ(reply.size(), 64) << "round trip " << i;
        // This makes the round trip count: an answer that came after the download would prove
        // nothing.
        EXPECT_TRUE(updater.busy()) << "the download ended before round trip " << i;
    }
    EXPECT_LT(overall, 100);

    ASSERT_TRUE(loopback::waitUntil([&] { return finished; }, 30000));
    QFile placed(fake.path("big.bin"));
    ASSERT_TRUE(placed.open(QIODevice::ReadOnly));
    EXPECT_EQ(placed.size(), big.size());
    EXPECT_TRUE(fake.dialogs.errors.empty());
}

}  // namespace

#pragma once

#include "console/StateFaces.h"
#include "core/admission/FrameProcessor.h"
#include "core/gates/DeviceListener.h"
#include "support/FakeContext.h"
#include "support/Loopback.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

// The byte count of what a pane line shows: its own size, or the full count its
// cut-off marker gives.
inline qsizetype paneLineBytes(const QByteArray& line) {
    const qsizetype marker = line.lastIndexOf(" ...[");
    if (!line.endsWith(" bytes]") || marker < 0)
        return line.size();
    return line.mid(marker + 5, line.size() - marker - 5 - 7).toLongLong();
}

// Stands in for the scan decision: marks the reply so tests can see it ran.
// With `hold` the decisions wait in `held` until a test runs them, as a scan
// that asks the validation service does.
class MarkingScans final : public ScanHandler {
public:
    int calls = 0;
    bool hold = false;
    std::vector<std::function<void()>> held;
    void HandleScan(const QByteArray&, QByteArray reply, int, int isExit, const QByteArray&, std::uint8_t s, PaneSink&,
                    QObject*, Decided decided) override {
        ++calls;
        reply[28] = static_cast<char>(0x50 + isExit);
        if (hold)
            held.push_back([decided, reply, s] { decided(reply, s); });
        else
            decided(reply, s);
    }
};

class RecordingForwarder final : public CloudForwarder {
public:
    struct Call {
        int slot;
        QByteArray bytes;
        bool holdsSlot;
    };
    std::vector<Call> calls;
    void ForwardToCloud(int slot, const QByteArray& bytes, bool holdsSlot) override {
        calls.push_back({slot, bytes, holdsSlot});
    }
};

// A real listener on a loopback port with gates connecting to it.
class ListenerTest : public ::testing::Test {
protected:
    FakeContext fake;
    GatewayState state{fake.context};
    MarkingScans scans;
    FrameProcessor processor{processorFaces(state), scans};
    DeviceListener listener{listenerFaces(state), processor};
    RecordingForwarder cloud;
    quint16 port = 0;

    void SetUp() override {
        port = loopback::freePort();
        listener.setPort(port);
        listener.setCloudForwarder(&cloud);
        ASSERT_TRUE(listener.open());
    }

    std::unique_ptr<QTcpSocket> gate() {
        const int before = listener.connectionCount();
        auto socket = loopback::connectTo(port);
        EXPECT_TRUE(socket);
        EXPECT_TRUE(loopback::waitUntil([&] { return listener.connectionCount() == before + 1; }));
        return socket;
    }

    // Sends `bytes` in one write and waits until the listener has logged the read.
    void send(QTcpSocket& g, const QByteArray& bytes) {
        const std::size_t before = state.mmDebugFrom.lines().size();
        g.write(bytes);
        g.flush();
        EXPECT_TRUE(loopback::waitUntil([&] { return state.mmDebugFrom.lines().size() > before; }));
    }

    std::vector<QByteArray> paneTo() const { return {state.mmDebugTo.lines().begin(), state.mmDebugTo.lines().end()}; }
    std::vector<QByteArray> paneFrom() const {
        return {state.mmDebugFrom.lines().begin(), state.mmDebugFrom.lines().end()};
    }
};

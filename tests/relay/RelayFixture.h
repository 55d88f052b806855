#pragma once

#include "core/gates/ListenerFixture.h"
#include "core/text/Gbk.h"
#include "relay/CloudRelay.h"

#include <QTcpServer>

#include <deque>

// A cloud server on loopback: accepts the relay's links and records what
// arrives on each. Stalled, it lets connects hang: its accept queue is kept
// full, so the system drops further connection requests until it resumes.
class CloudServer {
public:
    struct Link {
        QTcpSocket* socket;
        QByteArray got;
    };
    std::deque<Link> links;

    CloudServer();
    bool listen(quint16 port = 0, const QHostAddress& address = QHostAddress(QHostAddress::LocalHost));
    bool listenStalled();
    // Takes the waiting connections, which then count among `links`, and accepts from now on.
    void resume();
    quint16 port() const { return server_.serverPort(); }

    // The link that has received exactly `bytes` so far, waiting for it; null if none does.
    Link* linkCarrying(const QByteArray& bytes, int timeoutMs = 5000);
    // Links that carried anything.
    std::size_t busyLinks() const;

private:
    void accept();

    QTcpServer server_;
    bool stalled_ = false;
    std::unique_ptr<QTcpSocket> fillers_[2];
};

// A real listener, a real relay and a real cloud server, all on loopback.
class RelayTest : public ListenerTest {
protected:
    CloudServer server;
    std::unique_ptr<CloudRelay> relay;

    ~RelayTest() override { listener.setCloudForwarder(nullptr); }
    void SetUp() override;
    // Replaces the relay by one whose connect attempts may take `boundMs`.
    void useRelay(int boundMs);
    void pointAt(quint16 cloudPort) { state.edtRemotePort.set(QByteArray::number(cloudPort)); }

    // The cloud server listening, and the relay pointed at it.
    bool serve();
    struct RelayedGate {
        std::unique_ptr<QTcpSocket> gate;
        CloudServer::Link* link;  // the cloud's end of the gate's relay link; null if the frame never arrived
    };
    // A gate with serial `sn` whose first frame has reached the cloud.
    RelayedGate relayedGate(const char* sn);

    std::size_t count(const std::vector<QByteArray>& lines, const QByteArray& line) const;
};

inline const QByteArray& notConnectedLine() {
    static const QByteArray line = gbk::fromUtf8("  转发的服务器没连接!");
    return line;
}

inline const QByteArray& noGateLine() {
    static const QByteArray line = gbk::fromUtf8("--没有设备连接！");
    return line;
}

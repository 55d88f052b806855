/*
 * Puts a cloud server, the relay under test and a gate listener on loopback. Each accepted
 * connection becomes an entry of `links`, whose readyRead handler gathers its bytes in `got`, and
 * linkCarrying() finds a link by those bytes. While stalled, accept() leaves connections pending
 * until resume() drains them.
 */
#include "console/StateFaces.h"
#include "RelayFixture.h"

#include "support/Frames.h"

CloudServer::CloudServer() { QObject::connect(&server_, &QTcpServer::newConnection, [this] { accept(); }); }

bool CloudServer::listen(quint16 port, const QHostAddress& address) { return server_.listen(address, port); }

bool CloudServer::listenStalled() {
    // One connection waits in the server's own list, one in the system's accept
    // queue (backlog 0): the queue is full.
    stalled_ = true;
    // Takes effect only when set before listen().
    server_.setListenBacklogSize(0);
    server_.setMaxPendingConnections(1);
    if (!listen())
        return false;
    fillers_[0] = loopback::connectTo(port());
    // The first filler must have left the system's queue before the second connects, or the second
    // would find no room there.
    if (!fillers_[0] || !loopback::waitUntil([&] { return server_.hasPendingConnections(); }))
        return false;
    fillers_[1] = loopback::connectTo(port());
    return fillers_[1] != nullptr;
}

void CloudServer::resume() {
    stalled_ = false;
    server_.setMaxPendingConnections(30);
    // The pending connection's newConnection signal was already ignored while stalled, so it is
    // fetched by hand.
    accept();
    // Both waiting connections taken: the accept queue has room again.
    loopback::waitUntil([&] { return links.size() >= 2; });
}

void CloudServer::accept() {
    if (stalled_)
        return;
    while (QTcpSocket* s = server_.nextPendingConnection()) {
        links.push_back({s, {}});
        // A deque's push_back leaves its elements in place, so the handler may keep this pointer
        // while `links` grows.
        Link* link = &links.back();
        QObject::connect(s, &QTcpSocket::readyRead, s, [link] { link->got += link->socket->readAll(); });
    }
}

CloudServer::Link* CloudServer::linkCarrying(const QByteArray& bytes, int timeoutMs) {
    Link* found = nullptr;
    loopback::waitUntil([&] {
        for (Link& l : links)
            if (l.got == bytes)
                found = &l;
        return found != nullptr;
    }, timeoutMs);
    return found;
}

std::size_t CloudServer::busyLinks() const {
    return static_cast<std::size_t>(std::count_if(links.begin(), links.end(), [](const Link& l) { return !l.got.isEmpty(); }));
}

void RelayTest::SetUp() {
    ListenerTest::SetUp();
    state.chkUseCloud.set(true);
    state.edtServer.set("127.0.0.1");
    useRelay(CloudRelay::kConnectBoundMs);
}

void RelayTest::useRelay(int boundMs) {
    relay = std::make_unique<CloudRelay>(relayFaces(state), listener, boundMs);
    // Must follow each replacement: the assignment above destroyed the previous relay, whose
    // pointer the listener had been given.
    listener.setCloudForwarder(relay.get());
}

bool RelayTest::serve() {
    if (!server.listen())
        return false;
    pointAt(server.port());
    return true;
}

RelayTest::RelayedGate RelayTest::relayedGate(const char* sn) {
    auto g = gate();
    const QByteArray first = testframes::gateFrame(sn, 0x01, 0x00);
    send(*g, first);
    return {std::move(g), server.linkCarrying(first)};
}

std::size_t RelayTest::count(const std::vector<QByteArray>& lines, const QByteArray& line) const {
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

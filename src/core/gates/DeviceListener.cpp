#include "core/gates/DeviceListener.h"

#include "core/frames/DeviceFrame.h"
#include "core/frames/TextForms.h"
#include "core/gates/ConnectionLines.h"
#include "core/gates/GateConnection.h"
#include "core/gates/SocketErrors.h"
#include "core/state/TrafficPane.h"
#include "core/text/Gbk.h"
#include "core/text/IntegerText.h"
#include "core/gates/WriteNow.h"
#include "core/text/TimeStamps.h"

#include <QHostAddress>

#include <algorithm>
#include <utility>

namespace {

QByteArray dotted(const QHostAddress& address) {
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString().toLatin1() : address.toString().toLatin1();
}

}  // namespace

DeviceListener::DeviceListener(Faces faces, FrameProcessor& processor, QObject* parent)
    : QObject(parent), faces_(faces), processor_(processor) {
    connect(&server_, &QTcpServer::newConnection, this, &DeviceListener::onNewConnection);
    sweepTimer_.setInterval(kSweepMs);
    connect(&sweepTimer_, &QTimer::timeout, this, &DeviceListener::sweep);
    // The gate moves with its connection.
    connect(&faces_.gates, &GateTable::slotsExchanged, this, [this](int left, int right) {
        std::swap(slotConnections_.at(static_cast<std::size_t>(left)), slotConnections_.at(static_cast<std::size_t>(right)));
    });
}

DeviceListener::~DeviceListener() {
    // The connections die with the server member; their last signals must not reach a half-destroyed listener.
    for (QTcpSocket* c : std::as_const(connections_))
        c->disconnect(this);
}

Result DeviceListener::open() {
    if (server_.isListening())
        return Result::success();
    const auto port = tcpPort(port_);
    if (!port)
        return Result::failure(QStringLiteral("outside 1..65535"));
    const auto address = gateaddresses::listenAddress(faces_.ListenAddress);
    if (!address)
        return Result::failure("ListenAddress " + QString::fromLatin1(faces_.ListenAddress) + " is not an address");
    const auto allowed = gateaddresses::parseAllowed(faces_.AllowedGates);
    if (!allowed)
        return Result::failure("AllowedGates " + QString::fromLatin1(faces_.AllowedGates) +
                               " is not a list of addresses and networks");
    allowed_ = *allowed;
    if (server_.listen(*address, *port)) {
        sweepTimer_.start();
        emit listening(server_.serverAddress().toString().toLatin1(), server_.serverPort());
        return Result::success();
    }
    return Result::failure(server_.errorString());
}

void DeviceListener::close() {
    server_.close();
    sweepTimer_.stop();
    for (QTcpSocket* c : std::exchange(connections_, {})) {
        c->disconnect(this);
        forget(c, GateTraffic::Closed::Stopped);
        c->abort();
    }
}

int DeviceListener::indexOf(const QTcpSocket* c) const {
    const qsizetype i = connections_.indexOf(c);
    return static_cast<int>(i < 0 ? connections_.size() : i);
}

bool DeviceListener::sendToGate(int slot, const QByteArray& bytes) {
    QTcpSocket* c = slotConnections_.at(static_cast<std::size_t>(slot));
    if (!c || !connections_.contains(c) || c->state() != QAbstractSocket::ConnectedState) {
        static const QByteArray noDevice = gbk::fromUtf8("--没有设备连接！");
        faces_.to.add(noDevice);
        return false;
    }
    writeNow(*c, bytes);
    return true;
}

void DeviceListener::onNewConnection() {
    while (QTcpSocket* c = server_.nextPendingConnection())
        admit(c);
}

void DeviceListener::admit(QTcpSocket* c) {
    const Peer newcomer{dotted(c->peerAddress()), c->peerPort(), faces_.clock.now(), false, {}};
    if (!gateaddresses::allows(allowed_, c->peerAddress())) {
        refuse(c, newcomer.address);
        return;
    }
    sweep();
    const auto fromAddress = std::count_if(connections_.cbegin(), connections_.cend(), [&](const QTcpSocket* other) {
        return peers_.at(other).address == newcomer.address;
    });
    if (fromAddress >= kMaxPerAddress)
        makeRoom(newcomer.address, newcomer);
    else if (connections_.size() >= kMaxConnections)
        makeRoom({}, newcomer);
    connections_.append(c);
    peers_[c] = newcomer;
    connect(c, &QTcpSocket::readyRead, this, [this, c] { sReceFramesReceFrame(c); });
    connect(c, &QTcpSocket::disconnected, this, [this, c] { ServerSocket1ClientDisconnect(c); });
    connect(c, &QTcpSocket::errorOccurred, this,
            [this, c](QAbstractSocket::SocketError e) { ServerSocket1ClientError(c, e); });
    if (auto* gc = qobject_cast<GateConnection*>(c)) {
        // Queued: the overflow is found inside a write, whose caller still holds the connection.
        // With the connection as context the call is dropped if it is gone first.
        connect(gc, &GateConnection::unsentOverflow, gc, [this, c](qint64 unsent) { dropNonReader(c, unsent); },
                Qt::QueuedConnection);
    }
    ServerSocket1ClientConnect(c);
    ServerSocket1Accept(c);
}

void DeviceListener::refuse(QTcpSocket* c, const QByteArray& address) {
    constexpr qint64 kShownOncePerMs = 60'000;
    // Bounds what a scan from many addresses can leave behind.
    constexpr qsizetype kAddressesKept = 1024;
    const QDateTime now = faces_.clock.now();
    if (refusalsShown_.size() >= kAddressesKept)
        refusalsShown_.removeIf([&](const auto& shown) { return shown.value().msecsTo(now) >= kShownOncePerMs; });
    const auto shown = refusalsShown_.constFind(address);
    const bool due = shown == refusalsShown_.cend() ? refusalsShown_.size() < kAddressesKept
                                                     : shown->msecsTo(now) >= kShownOncePerMs;
    if (due) {
        refusalsShown_.insert(address, now);
        faces_.from.add("--" + address + " is not an allowed gate address: closed" + stamps::paneTime(now));
    }
    traffic_.countClosed(GateTraffic::Closed::AllowList);
    c->abort();
    c->deleteLater();
}

void DeviceListener::makeRoom(const QByteArray& address, const Peer& newcomer) {
    QTcpSocket* victim = nullptr;
    for (QTcpSocket* c : std::as_const(connections_)) {
        const Peer& p = peers_.at(c);
        if ((!address.isEmpty() && p.address != address) || holdsSlot(c))
            continue;
        // Only when every such connection has sent a frame does a gate beyond
        // the four slots give way.
        if (!victim || (peers_.at(victim).framed && !p.framed))
            victim = c;
        if (!p.framed)
            break;
    }
    if (victim)
        closeWith(victim, "closed to make room for " + newcomer.address + " " + QByteArray::number(newcomer.port),
                  GateTraffic::Closed::Cap);
}

bool DeviceListener::holdsSlot(const QTcpSocket* c) const {
    return std::find(slotConnections_.cbegin(), slotConnections_.cend(), c) != slotConnections_.cend();
}

void DeviceListener::sweep() {
    const QDateTime now = faces_.clock.now();
    const QList<QTcpSocket*> all = connections_;
    for (QTcpSocket* c : all) {
        Peer& p = peers_.at(c);
        tellHidden(p);
        const qint64 waited = p.acceptedAt.msecsTo(now);
        // A clock set back must not give a silent peer hours more.
        if (waited < 0)
            p.acceptedAt = now;
        else if (!p.framed && waited >= kFirstFrameWithinMs)
            closeWith(c, "sent no frame within " + QByteArray::number(kFirstFrameWithinMs / 1000) + " s: closed",
                      GateTraffic::Closed::Idle);
    }
}

void DeviceListener::tellHidden(Peer& p, bool ended) {
    if (const qint64 hidden = p.pane.takeHidden(faces_.clock.now(), ended))
        faces_.from.add(counted(hidden, "frame", "frames") + " from " + p.address + " not shown");
}

void DeviceListener::closeWith(QTcpSocket* c, const QByteArray& why, GateTraffic::Closed reason) {
    const Peer& p = peers_.at(c);
    faces_.from.add("--" + p.address + " " + QByteArray::number(p.port) + " " + why +
                    stamps::paneTime(faces_.clock.now()));
    // Out of the list first, so that the abort's own disconnect is not counted as the peer's.
    c->disconnect(this);
    if (connections_.removeOne(c))
        forget(c, reason);
    // A plain close would wait for bytes that a peer may never read.
    c->abort();
}

void DeviceListener::dropNonReader(QTcpSocket* c, qint64 unsent) {
    if (peers_.contains(c))
        closeWith(c, "reads no replies, " + QByteArray::number(unsent) + " bytes unsent: aborted",
                  GateTraffic::Closed::UnsentBacklog);
}

void DeviceListener::ServerSocket1ClientConnect(QTcpSocket* c) {
    const Peer& p = peers_[c];
    const QByteArray port = QByteArray::number(p.port);
    faces_.from.add(connectionlines::connected(p.address, p.port, faces_.clock.now()));
    faces_.LabelFrom.set("Rece" + p.address + ":" + port);
}

void DeviceListener::ServerSocket1Accept(QTcpSocket* c) {
    const Peer& p = peers_[c];
    const QByteArray port = QByteArray::number(p.port);
    faces_.from.add("Accept " + p.address + " " + port + stamps::paneTime(faces_.clock.now()));
    faces_.LabelFrom.set("Rece:" + p.address + "/" + port);
}

void DeviceListener::ServerSocket1ClientDisconnect(QTcpSocket* c) {
    if (connections_.removeOne(c))
        forget(c, GateTraffic::Closed::Peer);
}

void DeviceListener::forget(QTcpSocket* c, GateTraffic::Closed reason) {
    traffic_.countClosed(reason);
    const auto found = peers_.find(c);
    Peer p = found != peers_.end() ? found->second : Peer{};
    tellHidden(p, true);
    peers_.erase(c);
    // Its unanswered reads go, and a question to the service for it is dropped.
    inputs_.erase(c);
    faces_.from.add(connectionlines::disconnected(p.address, p.port, faces_.clock.now()));
    for (int slot = 0; slot < kGateCount; ++slot)
        if (slotConnections_.at(static_cast<std::size_t>(slot)) == c)
            faces_.gates.connectionClosed(slot);
    c->deleteLater();
}

void DeviceListener::ServerSocket1ClientError(QTcpSocket* c, QAbstractSocket::SocketError error) {
    if (isOrderlyClose(error))
        return;
    const auto found = peers_.find(c);
    const QByteArray address = found != peers_.end() ? found->second.address : QByteArray();
    faces_.from.add(connectionlines::error(address, error, faces_.clock.now()));
}

void DeviceListener::sReceFramesReceFrame(QTcpSocket* c) {
    if (c->bytesAvailable() <= 0)
        return;
    takeReads(c, inputOf(c));
    drive(c);
}

void DeviceListener::takeReads(QTcpSocket* c, GateInput& in) {
    if (in.waitingBytes >= GateInput::kWaitingBound)
        return;
    const QByteArray r = c->readAll();
    if (r.isEmpty())
        return;
    in.waitingBytes += r.size();
    in.waiting.push_back({r, faces_.clock.now(), std::chrono::steady_clock::now()});
}

GateInput& DeviceListener::inputOf(QTcpSocket* c) {
    const auto [at, added] = inputs_.try_emplace(c);
    // A connection that never joined the list (or left it unnoticed) still
    // takes its input with it.
    if (added)
        connect(c, &QObject::destroyed, this, [this, c] { inputs_.erase(c); });
    return at->second;
}

int DeviceListener::takeSlot(QTcpSocket* c, const frame::Header& header) {
    int chosen = -1;
    if (!header.devSn.isEmpty()) {
        chosen = faces_.gates.claim(header.devSn, indexOf(c), header.headType);
        if (chosen >= 0)
            slotConnections_.at(static_cast<std::size_t>(chosen)) = c;
    }
    // No slot from this read's header: the connection's own slot, if its gate holds one.
    for (int i = 0; i < kGateCount && chosen < 0; ++i)
        if (slotConnections_.at(static_cast<std::size_t>(i)) == c)
            chosen = i;
    return chosen;
}

void DeviceListener::drive(QTcpSocket* c) {
    const auto found = inputs_.find(c);
    if (found == inputs_.end() || found->second.driving)
        return;
    GateInput& in = found->second;
    if (in.resumeQueued)
        return;
    in.driving = true;
    int answered = 0;
    while (!in.frameOut) {
        if (!in.inHand) {
            // Bytes left in the socket while the reads were at their bound.
            if (in.waiting.empty())
                takeReads(c, in);
            if (in.waiting.empty())
                break;
            const GateInput::Read read = std::move(in.waiting.front());
            in.waiting.pop_front();
            in.waitingBytes -= read.bytes.size();
            beginRead(c, in, read);
            continue;
        }
        GateInput::InHand& hand = *in.inHand;
        // TCP keeps no message boundaries: frames that piled up arrive in one
        // read, and each of them is owed its own reply.
        if (hand.next + frame::kSize <= hand.frames.size()) {
            if (answered++ == kFramesPerTurn) {
                in.resumeQueued = true;
                // With the input as context the turn is dropped if the connection goes first.
                QMetaObject::invokeMethod(
                    in.waits.get(),
                    [this, c] {
                        inputs_.at(c).resumeQueued = false;
                        drive(c);
                    },
                    Qt::QueuedConnection);
                break;
            }
            const QByteArray f = hand.frames.mid(hand.next, frame::kSize);
            hand.next += frame::kSize;
            in.frameOut = true;
            in.scanOut = frame::byteAt(f, frame::kFrameType) == frame::kTypeScan;
            processor_.ProcessDeviceFrame(hand.g, f, in.waits.get(),
                                          [this, c](const QByteArray& reply) { frameAnswered(c, reply); });
            // A failed reply write may have closed the connection.
            if (!inputs_.contains(c))
                return;
            continue;
        }
        in.assembler.keepTail(hand.frames, hand.read.at);
        const GateInput::InHand done = std::move(hand);
        in.inHand.reset();
        // The gate has its replies before the read's own pane lines are made.
        // A failed write may close the connection, so `in` is looked up again.
        c->flush();
        logRead(c, done.devSn, done.read.bytes);
        if (!inputs_.contains(c))
            return;
    }
    in.driving = false;
    // The replies written on this turn go out together: one system call for a
    // read of a thousand frames rather than a thousand. A failed write may
    // close the connection, so `in` is not touched after this.
    c->flush();
}

void DeviceListener::beginRead(QTcpSocket* c, GateInput& in, const GateInput::Read& read) {
    const bool local = !faces_.chkUseCloud.on();
    if (!local)
        in.assembler.drop();
    const QByteArray frames = local ? in.assembler.join(read.bytes, read.at) : read.bytes;
    const frame::Header header = frame::readHeader(frames);
    if (frames.size() >= frame::kSize && !header.devSn.isEmpty())
        peers_.at(c).framed = true;
    const int chosen = takeSlot(c, header);
    const bool holdsSlot = chosen >= 0;
    const int g = holdsSlot ? chosen : 0;
    if (holdsSlot)
        traffic_.frames[static_cast<std::size_t>(g)] += static_cast<quint64>(frames.size() / frame::kSize);
    if (local) {
        in.inHand = GateInput::InHand{frames, read, header.devSn, g, 0};
        return;
    }
    if (cloud_)
        cloud_->ForwardToCloud(g, read.bytes, holdsSlot);
    logRead(c, header.devSn, read.bytes);
}

void DeviceListener::frameAnswered(QTcpSocket* c, const QByteArray& reply) {
    const auto found = inputs_.find(c);
    if (found == inputs_.end())
        return;
    GateInput& in = found->second;
    // Left in the connection's buffer: the replies of one turn leave in one write.
    if (!reply.isEmpty()) {
        c->write(reply);
        if (in.inHand)
            traffic_.countReply(in.scanOut ? GateTraffic::ReplyKind::Scan : GateTraffic::ReplyKind::Housekeeping,
                                std::chrono::steady_clock::now() - in.inHand->read.arrived);
    }
    in.frameOut = false;
    drive(c);
}

void DeviceListener::logRead(QTcpSocket* c, const QByteArray& devSn, const QByteArray& r) {
    const bool str = faces_.readLines.str.on();
    const bool hex = faces_.readLines.hex.on();
    const auto found = peers_.find(c);
    if ((!str && !hex) || found == peers_.end())
        return;
    Peer& p = found->second;
    tellHidden(p);
    // What the lines below take in the pane, without making them first: the
    // read's own lines are cut there, and the headings take some 40 bytes.
    constexpr qsizetype kHeadings = 40;
    const qsizetype bytes = (str ? kHeadings + std::min(2 + r.size(), TrafficPane::kLineCap) : 0) +
                            (hex ? kHeadings + std::min(2 + 2 * r.size(), TrafficPane::kLineCap) : 0);
    if (!p.pane.show(bytes, (r.size() + frame::kSize - 1) / frame::kSize, faces_.clock.now()))
        return;
    if (str) {
        faces_.from.add("--From device" + stamps::paneTimeMs(faces_.clock.now()));
        faces_.from.add("  --string");
        faces_.from.add("  " + r);
    }
    if (hex) {
        faces_.from.add("  --Hex, DevSN=" + devSn);
        faces_.from.add("  " + textforms::hexText(r));
    }
}

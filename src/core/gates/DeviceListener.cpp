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

// A scan's own lines, within its connection's pane budget like its reply: a
// peer flooding scans would otherwise fill the pane with them.
class LinkLines final : public PaneSink {
public:
    LinkLines(PaneBudget& budget, PaneSink& to, const Clock& clock) : budget_(budget), to_(to), clock_(clock) {}
    void add(const QByteArray& line) override {
        if (budget_.showLine(line.size(), clock_.now()))
            to_.add(line);
    }

private:
    PaneBudget& budget_;
    PaneSink& to_;
    const Clock& clock_;
};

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
    connect(&server_, &GateServer::acceptsPaused, this, &DeviceListener::acceptFailed);
    acceptRetry_.setSingleShot(true);
    acceptRetry_.setInterval(kAcceptRetryMs);
    connect(&acceptRetry_, &QTimer::timeout, &server_, &GateServer::resume);
    // The gate moves with its connection.
    connect(&faces_.gates, &GateTable::slotsExchanged, this, [this](int left, int right) {
        std::swap(slotLinks_.at(static_cast<std::size_t>(left)), slotLinks_.at(static_cast<std::size_t>(right)));
    });
}

DeviceListener::~DeviceListener() {
    // The connections die with the server member; their last signals must not
    // reach a half-destroyed listener, and go with their links.
    qDeleteAll(std::exchange(links_, {}));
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
    if (server_.open(*address, *port)) {
        sweepTimer_.start();
        emit listening(server_.serverAddress().toString().toLatin1(), server_.serverPort());
        return Result::success();
    }
    return Result::failure(server_.errorString());
}

void DeviceListener::close() {
    server_.stop();
    sweepTimer_.stop();
    acceptRetry_.stop();
    acceptsFailing_ = false;
    for (GateLink* link : std::exchange(links_, {})) {
        QTcpSocket& c = link->socket;
        forget(*link, GateTraffic::Closed::Stopped);
        c.abort();
    }
}

int DeviceListener::indexOf(const GateLink& link) const {
    const qsizetype i = links_.indexOf(&link);
    return static_cast<int>(i < 0 ? links_.size() : i);
}

const QTcpSocket* DeviceListener::connectionOf(int slot) const {
    const GateLink* link = slotLinks_.at(static_cast<std::size_t>(slot));
    return link ? &link->socket : nullptr;
}

bool DeviceListener::sendToGate(int slot, const QByteArray& bytes) {
    GateLink* link = slotLinks_.at(static_cast<std::size_t>(slot));
    if (!link || link->socket.state() != QAbstractSocket::ConnectedState) {
        static const QByteArray noDevice = gbk::fromUtf8("--没有设备连接！");
        faces_.to.add(noDevice);
        return false;
    }
    writeNow(link->socket, bytes);
    return true;
}

void DeviceListener::onNewConnection() {
    acceptsFailing_ = false;
    while (QTcpSocket* c = server_.nextPendingConnection())
        admit(c);
}

void DeviceListener::acceptFailed(const QByteArray& why) {
    if (!std::exchange(acceptsFailing_, true)) {
        faces_.from.add("error port " + QByteArray::number(port_) + ": a connection cannot be accepted: " + why +
                        "; trying again every " + QByteArray::number(kAcceptRetryMs) + " ms" +
                        stamps::paneTime(faces_.clock.now()));
        emit acceptsFailing(why);
    }
    acceptRetry_.start();
}

void DeviceListener::admit(QTcpSocket* c) {
    const QByteArray address = dotted(c->peerAddress());
    if (!gateaddresses::allows(allowed_, c->peerAddress())) {
        refuse(c, address);
        return;
    }
    sweep();
    const QByteArray newcomer = address + " " + QByteArray::number(c->peerPort());
    const auto fromAddress = std::count_if(links_.cbegin(), links_.cend(),
                                           [&](const GateLink* other) { return other->address == address; });
    if (fromAddress >= kMaxPerAddress)
        makeRoom(address, newcomer);
    else if (links_.size() >= kMaxConnections)
        makeRoom({}, newcomer);
    auto* link = new GateLink(*c, address, c->peerPort(), faces_.clock.now(), this);
    links_.append(link);
    // With the link as context, what comes after the link is gone is dropped.
    connect(c, &QTcpSocket::readyRead, link, [this, link] { sReceFramesReceFrame(*link); });
    connect(c, &QTcpSocket::disconnected, link, [this, link] { ServerSocket1ClientDisconnect(*link); });
    connect(c, &QTcpSocket::errorOccurred, link,
            [this, link](QAbstractSocket::SocketError e) { ServerSocket1ClientError(*link, e); });
    connect(link, &GateLink::turnFree, this, [this, link] { drive(*link); });
    if (auto* gc = qobject_cast<GateConnection*>(c)) {
        // Queued: the overflow is found inside a write, whose caller still holds the connection.
        connect(gc, &GateConnection::unsentOverflow, link, [this, link](qint64 unsent) { dropNonReader(*link, unsent); },
                Qt::QueuedConnection);
    }
    ServerSocket1ClientConnect(*link);
    ServerSocket1Accept(*link);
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

void DeviceListener::makeRoom(const QByteArray& address, const QByteArray& newcomer) {
    GateLink* victim = nullptr;
    for (GateLink* link : std::as_const(links_)) {
        if ((!address.isEmpty() && link->address != address) || holdsSlot(*link))
            continue;
        // Only when every such connection has sent a frame does a gate beyond
        // the four slots give way.
        if (!victim || (victim->framed && !link->framed))
            victim = link;
        if (!link->framed)
            break;
    }
    if (victim)
        closeWith(*victim, "closed to make room for " + newcomer, GateTraffic::Closed::Cap);
}

bool DeviceListener::holdsSlot(const GateLink& link) const {
    return std::find(slotLinks_.cbegin(), slotLinks_.cend(), &link) != slotLinks_.cend();
}

void DeviceListener::sweep() {
    const QDateTime now = faces_.clock.now();
    const QList<GateLink*> all = links_;
    for (GateLink* link : all) {
        tellHidden(*link);
        const qint64 waited = link->acceptedAt.msecsTo(now);
        // A clock set back must not give a silent peer hours more.
        if (waited < 0)
            link->acceptedAt = now;
        else if (!link->framed && waited >= kFirstFrameWithinMs)
            closeWith(*link, "sent no frame within " + QByteArray::number(kFirstFrameWithinMs / 1000) + " s: closed",
                      GateTraffic::Closed::Idle);
    }
}

void DeviceListener::tellHidden(GateLink& link, bool ended) {
    const PaneBudget::Hidden hidden = link.pane.takeHidden(faces_.clock.now(), ended);
    if (hidden.frames > 0)
        faces_.from.add(counted(hidden.frames, "frame", "frames") + " from " + link.address + " not shown");
    if (hidden.replies > 0)
        faces_.to.add(counted(hidden.replies, "reply", "replies") + " to " + link.address + " not shown");
}

void DeviceListener::closeWith(GateLink& link, const QByteArray& why, GateTraffic::Closed reason) {
    faces_.from.add("--" + link.address + " " + QByteArray::number(link.port) + " " + why +
                    stamps::paneTime(faces_.clock.now()));
    QTcpSocket& c = link.socket;
    // Out of the list first, so that the abort's own disconnect is not counted as the peer's.
    if (links_.removeOne(&link))
        forget(link, reason);
    // A plain close would wait for bytes that a peer may never read.
    c.abort();
}

void DeviceListener::dropNonReader(GateLink& link, qint64 unsent) {
    closeWith(link, "reads no replies, " + QByteArray::number(unsent) + " bytes unsent: aborted",
              GateTraffic::Closed::UnsentBacklog);
}

void DeviceListener::ServerSocket1ClientConnect(GateLink& link) {
    faces_.from.add(connectionlines::connected(link.address, link.port, faces_.clock.now()));
    faces_.LabelFrom.set("Rece" + link.address + ":" + QByteArray::number(link.port));
}

void DeviceListener::ServerSocket1Accept(GateLink& link) {
    const QByteArray port = QByteArray::number(link.port);
    faces_.from.add("Accept " + link.address + " " + port + stamps::paneTime(faces_.clock.now()));
    faces_.LabelFrom.set("Rece:" + link.address + "/" + port);
}

void DeviceListener::ServerSocket1ClientDisconnect(GateLink& link) {
    if (links_.removeOne(&link))
        forget(link, GateTraffic::Closed::Peer);
}

void DeviceListener::forget(GateLink& link, GateTraffic::Closed reason) {
    traffic_.countClosed(reason);
    tellHidden(link, true);
    faces_.from.add(connectionlines::disconnected(link.address, link.port, faces_.clock.now()));
    // The socket may be inside one of its own signals.
    link.socket.deleteLater();
    // Its unanswered reads go, and a question to the service for it is dropped.
    for (int slot = 0; slot < kGateCount; ++slot)
        if (slotLinks_.at(static_cast<std::size_t>(slot)) == &link)
            faces_.gates.connectionClosed(slot);
    delete &link;
}

void DeviceListener::ServerSocket1ClientError(GateLink& link, QAbstractSocket::SocketError error) {
    if (isOrderlyClose(error))
        return;
    faces_.from.add(connectionlines::error(link.address, error, faces_.clock.now()));
}

void DeviceListener::sReceFramesReceFrame(GateLink& link) {
    if (link.socket.bytesAvailable() <= 0)
        return;
    takeReads(link);
    drive(link);
}

void DeviceListener::takeReads(GateLink& link) {
    GateInput& in = link.input;
    if (in.waitingBytes >= GateInput::kWaitingBound)
        return;
    const QByteArray r = link.socket.readAll();
    if (r.isEmpty())
        return;
    in.waitingBytes += r.size();
    in.waiting.push_back({r, faces_.clock.now(), std::chrono::steady_clock::now()});
}

int DeviceListener::takeSlot(GateLink& link, const frame::Header& header) {
    int chosen = -1;
    if (!header.devSn.isEmpty()) {
        chosen = faces_.gates.claim(header.devSn, indexOf(link), header.headType);
        if (chosen >= 0)
            slotLinks_.at(static_cast<std::size_t>(chosen)) = &link;
    }
    // No slot from this read's header: the connection's own slot, if its gate holds one.
    for (int i = 0; i < kGateCount && chosen < 0; ++i)
        if (slotLinks_.at(static_cast<std::size_t>(i)) == &link)
            chosen = i;
    return chosen;
}

void DeviceListener::drive(GateLink& link) {
    if (link.turn() != GateLink::Turn::Idle)
        return;
    link.enter(GateLink::Turn::Answering);
    // A failed write may close the connection, and the link goes with it.
    const QPointer<GateLink> alive(&link);
    GateInput& in = link.input;
    int answered = 0;
    while (link.turn() == GateLink::Turn::Answering) {
        if (!in.inHand) {
            // Bytes left in the socket while the reads were at their bound.
            if (in.waiting.empty())
                takeReads(link);
            if (in.waiting.empty()) {
                link.enter(GateLink::Turn::Idle);
                break;
            }
            const GateInput::Read read = std::move(in.waiting.front());
            in.waiting.pop_front();
            in.waitingBytes -= read.bytes.size();
            beginRead(link, read);
            continue;
        }
        GateInput::InHand& hand = *in.inHand;
        // TCP keeps no message boundaries: frames that piled up arrive in one
        // read, and each of them is owed its own reply.
        if (hand.next + frame::kSize <= hand.frames.size()) {
            if (answered++ == kFramesPerTurn) {
                link.enter(GateLink::Turn::ResumeQueued);
                break;
            }
            const qsizetype at = hand.next;
            LinkLines shown(link.pane, faces_.to, faces_.clock);
            processor_.ProcessDeviceFrame(hand.g, hand.frames.mid(at, frame::kSize), shown, &link,
                                          [this, l = &link](const QByteArray& reply,
                                                            const FrameProcessor::ReplyLines& lines) {
                                              frameAnswered(*l, reply, lines);
                                          });
            if (!alive)
                return;
            // Not answered yet: the answer resumes the turn.
            if (hand.next == at)
                link.enter(GateLink::Turn::Waiting);
            continue;
        }
        in.assembler.keepTail(hand.frames, hand.read.at);
        const GateInput::InHand done = std::move(hand);
        in.inHand.reset();
        // The gate has its replies before the read's own pane lines are made.
        link.socket.flush();
        if (!alive)
            return;
        logRead(link, done.devSn, done.read.bytes);
    }
    // The replies written on this turn go out together: one system call for a
    // read of a thousand frames rather than a thousand. A failed write may
    // close the connection, so the link is not touched after this.
    link.socket.flush();
}

void DeviceListener::beginRead(GateLink& link, const GateInput::Read& read) {
    GateInput& in = link.input;
    const bool local = !faces_.chkUseCloud.on();
    if (!local)
        in.assembler.drop();
    const QByteArray frames = local ? in.assembler.join(read.bytes, read.at) : read.bytes;
    const frame::Header header = frame::readHeader(frames);
    if (frames.size() >= frame::kSize && !header.devSn.isEmpty())
        link.framed = true;
    const int chosen = takeSlot(link, header);
    const bool holdsSlot = chosen >= 0;
    if (holdsSlot)
        traffic_.frames[static_cast<std::size_t>(chosen)] += static_cast<quint64>(frames.size() / frame::kSize);
    if (local) {
        in.inHand = GateInput::InHand{frames, read, header.devSn, chosen, 0};
        return;
    }
    if (cloud_)
        cloud_->ForwardToCloud(holdsSlot ? chosen : 0, read.bytes, holdsSlot);
    logRead(link, header.devSn, read.bytes);
}

void DeviceListener::frameAnswered(GateLink& link, const QByteArray& reply, const FrameProcessor::ReplyLines& lines) {
    GateInput& in = link.input;
    if (!in.inHand)
        return;
    GateInput::InHand& hand = *in.inHand;
    const bool scan = frame::byteAt(hand.frames, hand.next + frame::kFrameType) == frame::kTypeScan;
    hand.next += frame::kSize;
    // Left in the connection's buffer: the replies of one turn leave in one write.
    if (!reply.isEmpty()) {
        showReply(link, lines);
        link.socket.write(reply);
        traffic_.countReply(scan ? GateTraffic::ReplyKind::Scan : GateTraffic::ReplyKind::Housekeeping,
                            std::chrono::steady_clock::now() - hand.read.arrived);
    }
    // An answer that came later takes the turn up again.
    if (link.turn() == GateLink::Turn::Waiting) {
        link.enter(GateLink::Turn::Idle);
        drive(link);
    }
}

void DeviceListener::showReply(GateLink& link, const FrameProcessor::ReplyLines& lines) {
    tellHidden(link);
    if (!link.pane.showReply(lines[0].size() + lines[1].size(), faces_.clock.now()))
        return;
    for (const QByteArray& line : lines)
        faces_.to.add(line);
}

void DeviceListener::logRead(GateLink& link, const QByteArray& devSn, const QByteArray& r) {
    const bool str = faces_.readLines.str.on();
    const bool hex = faces_.readLines.hex.on();
    if (!str && !hex)
        return;
    tellHidden(link);
    // What the lines below take in the pane, without making them first: the
    // read's own lines are cut there, and the headings take some 40 bytes.
    constexpr qsizetype kHeadings = 40;
    const qsizetype bytes = (str ? kHeadings + std::min(2 + r.size(), TrafficPane::kLineCap) : 0) +
                            (hex ? kHeadings + std::min(2 + 2 * r.size(), TrafficPane::kLineCap) : 0);
    if (!link.pane.show(bytes, (r.size() + frame::kSize - 1) / frame::kSize, faces_.clock.now()))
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

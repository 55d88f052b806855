#include "relay/CloudRelay.h"

#include "core/frames/TextForms.h"
#include "core/gates/ConnectionLines.h"
#include "core/gates/SocketErrors.h"
#include "core/gates/SocketTuning.h"
#include "core/gates/WriteNow.h"
#include "core/text/Gbk.h"
#include "core/text/IntegerText.h"
#include "core/text/TimeStamps.h"

#include <QHostAddress>

#include <algorithm>

bool IsNumericAddress(QByteArrayView text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

CloudRelay::CloudRelay(Faces faces, GateSender& gates, int connectBoundMs, QObject* parent)
    : QObject(parent), faces_(faces), gates_(gates) {
    for (Link& link : links_) {
        link.socket.setObjectName("ClientSocket" + QString::number(slotOf(link) + 1));
        connect(&link.socket, &QTcpSocket::connected, this, &CloudRelay::ClientSocket1Connect);
        connect(&link.socket, &QTcpSocket::disconnected, this, &CloudRelay::ClientSocket1Disconnect);
        connect(&link.socket, &QTcpSocket::errorOccurred, this, &CloudRelay::ClientSocket1Error);
        connect(&link.socket, &QTcpSocket::readyRead, this, &CloudRelay::ClientSocket1Read);
        connect(&link.socket, &QTcpSocket::bytesWritten, this, [this, &link] { drain(link); });
        sockettuning::limitReads(link.socket);
        link.connectBound.setSingleShot(true);
        link.connectBound.setInterval(connectBoundMs);
        connect(&link.connectBound, &QTimer::timeout, this,
                [this, &link] { failConnect(link, QAbstractSocket::SocketTimeoutError); });
    }
}

CloudRelay::~CloudRelay() {
    // The links close as they are destroyed; their events must not reach a relay half gone.
    for (Link& link : links_)
        link.socket.disconnect(this);
}

void CloudRelay::ForwardToCloud(int slot, const QByteArray& bytes, bool holdsSlot) {
    if (!holdsSlot) {
        // On gate A's link the cloud would take these bytes for gate A's and answer gate A.
        faces_.from.add("--No gate slot for this device, not relayed");
        return;
    }
    if (slot < 0 || slot >= kGateCount)
        return;
    Link& link = links_[static_cast<std::size_t>(slot)];
    if (link.socket.state() == QAbstractSocket::ConnectedState) {
        send(link, bytes);
        return;
    }
    static const QByteArray notConnected = gbk::fromUtf8("  转发的服务器没连接!");
    faces_.from.add(notConnected);
    const auto state = link.socket.state();
    if (state == QAbstractSocket::HostLookupState || state == QAbstractSocket::ConnectingState)
        keep(link, bytes, "still connecting");
    else
        open(link, bytes);
}

void CloudRelay::send(Link& link, const QByteArray& bytes) {
    // Behind unsent bytes a read waits whole in the queue, so a server that stops
    // reading costs the oldest whole reads, never the middle of one.
    if (link.queue.empty() && link.socket.bytesToWrite() == 0)
        writeNow(link.socket, bytes);
    else
        keep(link, bytes, "not reading");
}

void CloudRelay::drain(Link& link) {
    if (link.socket.state() == QAbstractSocket::ConnectedState && link.socket.bytesToWrite() == 0 &&
        !link.queue.empty())
        writeNow(link.socket, link.queue.takeAll());
}

void CloudRelay::open(Link& link, const QByteArray& bytes) {
    link.socket.abort();
    const auto number = toInteger(faces_.edtRemotePort.text());
    const auto remotePort = number ? tcpPort(*number) : std::nullopt;
    if (!remotePort)
        return;  // no port to connect to: these bytes are lost, the next ones try again
    keep(link, bytes, "still connecting");
    const QByteArray server = faces_.edtServer.text();
    link.connectBound.start();
    // A host name is looked up in the background; the event loop keeps running.
    if (IsNumericAddress(server))
        link.socket.connectToHost(QHostAddress(QString::fromLatin1(server)), *remotePort);
    else
        link.socket.connectToHost(QString::fromLatin1(server), *remotePort);
}

void CloudRelay::keep(Link& link, const QByteArray& bytes, const char* why) {
    if (const qsizetype dropped = link.queue.push(bytes, link.socket.bytesToWrite()))
        faces_.from.add("  --Cloud link " + QByteArray(1, static_cast<char>('A' + slotOf(link))) + " " +
                               why + ", oldest " + counted(dropped, "byte", "bytes") + " dropped");
}

void CloudRelay::failConnect(Link& link, QAbstractSocket::SocketError error) {
    link.connectBound.stop();
    link.socket.abort();
    link.queue.clear();
    logError(link, error);
}

void CloudRelay::closeLink(int slot) {
    Link& link = links_.at(static_cast<std::size_t>(slot));
    link.connectBound.stop();
    link.queue.clear();
    // What the system takes now still goes out; the rest of the write buffer is given up.
    link.socket.flush();
    link.socket.abort();
}

CloudRelay::Link* CloudRelay::linkOf(const QObject* sender) {
    const auto found = std::find_if(links_.begin(), links_.end(), [&](const Link& l) { return &l.socket == sender; });
    return found != links_.end() ? &*found : nullptr;
}

void CloudRelay::ClientSocket1Connect() {
    Link* link = linkOf(sender());
    if (!link)
        return;
    link->connectBound.stop();
    sockettuning::tuneConnected(link->socket);
    link->peerAddress = link->socket.peerAddress().toString().toLatin1();
    link->peerPort = link->socket.peerPort();
    faces_.to.add(connectionlines::connected(link->peerAddress, link->peerPort, faces_.clock.now()));
    faces_.LabelTo.set("Send:" + link->peerAddress + "/" + QByteArray::number(link->peerPort));
    drain(*link);
}

void CloudRelay::ClientSocket1Disconnect() {
    Link* link = linkOf(sender());
    if (!link)
        return;
    faces_.to.add(connectionlines::disconnected(link->peerAddress, link->peerPort, faces_.clock.now()));
    link->peerAddress.clear();
    link->peerPort = 0;
    // Reads that waited behind a server that stopped reading belong to that
    // connection: replayed to the next one, perhaps minutes later, an old scan
    // could open a gate.
    if (!link->queue.empty()) {
        faces_.from.add("  --Cloud link " + QByteArray(1, static_cast<char>('A' + slotOf(*link))) +
                               " lost, " + counted(link->queue.bytes(), "byte", "bytes") + " not relayed");
        link->queue.clear();
    }
}

void CloudRelay::ClientSocket1Error(QAbstractSocket::SocketError error) {
    Link* link = linkOf(sender());
    if (!link || isOrderlyClose(error))
        return;
    if (link->socket.state() == QAbstractSocket::ConnectedState)
        logError(*link, error);
    else
        failConnect(*link, error);
}

void CloudRelay::logError(const Link& link, QAbstractSocket::SocketError error) {
    faces_.to.add(connectionlines::error(link.peerAddress, error, faces_.clock.now()));
}

void CloudRelay::ClientSocket1Read() {
    Link* link = linkOf(sender());
    if (!link)
        return;
    const QByteArray bytes = link->socket.readAll();
    if (bytes.isEmpty())
        return;
    if (faces_.readLines.str.on()) {
        faces_.to.add("--From Cloud" + stamps::paneTimeMs(faces_.clock.now()));
        faces_.to.add(bytes);
    }
    if (faces_.readLines.hex.on()) {
        faces_.to.add("  --Hex");
        faces_.to.add("  " + textforms::hexText(bytes));
    }
    // Only the gate of this link may get these bytes: its connection, or none.
    gates_.sendToGate(slotOf(*link), bytes);
}

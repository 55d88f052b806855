/*
 * Takes accepted connections through screening, answering and closing, with one list entry for
 * each. Bytes are peeked at until requesthead::screen gives a verdict: a pass hands the socket to
 * the parser as a pending connection, a refusal answers with an error or cuts it. A timer sweeps
 * out connections that stay too long in one phase, and a full list gives up its oldest one still
 * being screened. Entries leave through forget, which keeps the open count in step, so a socket
 * can outlive its entry until its deferred deletion.
 */
#include "monitor/ScreeningServer.h"

#include "monitor/RequestHead.h"

#include <QTcpSocket>

#include <algorithm>
#include <new>

#include <sys/socket.h>
#include <unistd.h>

namespace {

using Refused = EndpointCounts::Refused;
using Verdict = requesthead::Verdict;

QByteArray answer(const char* status, const char* extra = "") {
    return QByteArray("HTTP/1.1 ") + status + "\r\n" + extra +
           "Content-Length: 0\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
}

// An empty text makes refuse cut the connection without a reply. Busy is answered in
// incomingConnection, before there is a Visitor.
QByteArray answerFor(Refused why) {
    switch (why) {
    case Refused::UriTooLong:
        return answer("414 URI Too Long");
    case Refused::HeadTooLarge:
        return answer("431 Request Header Fields Too Large");
    case Refused::Body:
        return answer("413 Content Too Large");
    case Refused::Method:
        return answer("405 Method Not Allowed", "Allow: GET, HEAD\r\n");
    case Refused::Busy:
    case Refused::PushedOut:
    case Refused::Idle:
    case Refused::OutOfMemory:
        break;
    }
    return {};
}

// screen handles Pass and Incomplete itself, so neither is passed in from there.
Refused refusalOf(Verdict verdict) {
    switch (verdict) {
    case Verdict::UriTooLong:
        return Refused::UriTooLong;
    case Verdict::HeadTooLarge:
        return Refused::HeadTooLarge;
    case Verdict::Body:
        return Refused::Body;
    case Verdict::Method:
    case Verdict::Incomplete:
    case Verdict::Pass:
        break;
    }
    return Refused::Method;
}

}  // namespace

ScreeningServer::ScreeningServer(int places, QObject* parent) : QTcpServer(parent) {
    counts_.places = places;
    sweepTimer_.setInterval(kSweepMs);
    connect(&sweepTimer_, &QTimer::timeout, this, &ScreeningServer::sweep);
    sweepTimer_.start();
}

// The sockets are children, deleted by the QObject base after visitors_ has gone. Cutting their
// signals here keeps forget and screen from running on a destroyed list.
ScreeningServer::~ScreeningServer() {
    for (const Visitor& v : visitors_)
        v.socket->disconnect(this);
}

void ScreeningServer::incomingConnection(qintptr descriptor) {
    // pushOut is tried only when the list is full: with 16 places and 16 held, one still in
    // screening goes and the newcomer takes its place. With 0 places there is nobody to push out,
    // so each newcomer gets the 503.
    if (static_cast<int>(visitors_.size()) >= counts_.places && !pushOut()) {
        // Told without a socket object: a refusal costs nothing that waits.
        static const QByteArray busy = answer("503 Service Unavailable", "Retry-After: 1\r\n");
        ::send(static_cast<int>(descriptor), busy.constData(), static_cast<size_t>(busy.size()),
               MSG_DONTWAIT | MSG_NOSIGNAL);
        ::close(static_cast<int>(descriptor));
        counts_.count(Refused::Busy);
        return;
    }
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        ::close(static_cast<int>(descriptor));  // not adopted: still ours to release
        return;
    }
    // Beyond a head's bound nothing is read: the rest stays in the kernel.
    socket->setReadBufferSize(requesthead::kMaxBytes + 1);
    Visitor& v = visitors_.emplace_back(Visitor{socket, Phase::Screening, std::chrono::steady_clock::now(), {}});
    // The handle is kept so that enter can cut this one connection before the parser attaches to
    // the same signal.
    v.screening = connect(socket, &QTcpSocket::readyRead, this, [this, socket] { screen(socket); });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QObject::destroyed, this, [this, socket] { forget(socket); });
    counts_.open = static_cast<int>(visitors_.size());
}

void ScreeningServer::enter(Visitor& v, Phase phase) {
    v.phase = phase;
    // The idle clock restarts with each phase, so an answer gets its own kIdleMs to leave, however
    // long the head took.
    v.since = std::chrono::steady_clock::now();
    switch (phase) {
    case Phase::Screening:
        break;
    case Phase::Answering:
        disconnect(v.screening);
        addPendingConnection(v.socket);
        // The head is in the socket's buffer already; the parser reads when told so.
        emit v.socket->readyRead();
        // The handlers answer at once; anything sent after the head is not read.
        enter(v, Phase::Closing);
        break;
    case Phase::Closing:
        disconnect(v.screening);
        QObject::disconnect(v.socket, &QTcpSocket::readyRead, nullptr, nullptr);
        // Unlike abort, this lets written bytes leave first; a peer that does not take them is
        // left to sweep.
        v.socket->disconnectFromHost();
        break;
    }
}

void ScreeningServer::screen(QTcpSocket* socket) {
    const auto v = find(socket);
    if (v == visitors_.end() || v->phase != Phase::Screening)
        return;
    try {
        // Peeking leaves the bytes for the parser and lets each call judge the head from its first
        // byte. The read buffer holds one byte more than the bound, so 8192 bytes without a line
        // end are Incomplete and 8193 are UriTooLong.
        const Verdict verdict = requesthead::screen(socket->peek(socket->bytesAvailable()));
        if (verdict == Verdict::Pass)
            enter(*v, Phase::Answering);
        else if (verdict != Verdict::Incomplete)
            refuse(*v, refusalOf(verdict));
    } catch (const std::bad_alloc&) {
        counts_.count(Refused::OutOfMemory);
        drop(socket);
    }
}

void ScreeningServer::refuse(Visitor& v, Refused why) {
    counts_.count(why);
    if (const QByteArray text = answerFor(why); !text.isEmpty()) {
        v.socket->write(text);
        enter(v, Phase::Closing);
        return;
    }
    drop(v.socket);
}

bool ScreeningServer::pushOut() {
    for (Visitor& v : visitors_) {
        if (v.phase != Phase::Screening)
            continue;
        // Copied because forget erases v; the loop must then return, as its iterator is gone too.
        QTcpSocket* socket = v.socket;
        refuse(v, Refused::PushedOut);
        // Its place is free now, whenever the object goes.
        forget(socket);
        return true;
    }
    return false;
}

void ScreeningServer::sweep() {
    const auto now = std::chrono::steady_clock::now();
    // Collected first, since forget erases entries and would break a loop over visitors_.
    std::list<QTcpSocket*> expired;
    for (const Visitor& v : visitors_)
        if (now - v.since >= std::chrono::milliseconds(kIdleMs))
            expired.push_back(v.socket);
    for (QTcpSocket* socket : expired) {
        if (const auto v = find(socket); v != visitors_.end() && v->phase == Phase::Screening)
            counts_.count(Refused::Idle);
        // A head that never came, or an answer the peer does not take.
        drop(socket);
        forget(socket);
    }
}

void ScreeningServer::drop(QTcpSocket* socket) {
    socket->abort();
    // An abort tells nobody of a connection that had already closed.
    socket->deleteLater();
}

// Calling it again for the same socket only sets the same count: pushOut and sweep call it at
// once, the destroyed signal later. The pointer is compared and not followed, as the socket may be
// half destroyed by then.
void ScreeningServer::forget(const QTcpSocket* socket) {
    if (const auto v = find(socket); v != visitors_.end())
        visitors_.erase(v);
    counts_.open = static_cast<int>(visitors_.size());
}

ScreeningServer::Visitors::iterator ScreeningServer::find(const QTcpSocket* socket) {
    return std::find_if(visitors_.begin(), visitors_.end(), [socket](const Visitor& v) { return v.socket == socket; });
}

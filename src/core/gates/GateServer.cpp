#include "core/gates/GateServer.h"

#include "core/gates/GateConnection.h"
#include "core/gates/SocketTuning.h"

#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <unistd.h>

// Accepting runs when the process may have no descriptor left, and the
// sanitizers' type check needs one for itself.
#define NO_VPTR_CHECK __attribute__((no_sanitize("vptr")))

GateServer::~GateServer() { waiting_.reset(); }

bool GateServer::open(const QHostAddress& address, quint16 port) {
    if (!listen(address, port))
        return false;
    // Qt's own accepting stays off; this server's notifier takes its place.
    pauseAccepting();
    waiting_ = std::make_unique<QSocketNotifier>(socketDescriptor(), QSocketNotifier::Read);
    connect(waiting_.get(), &QSocketNotifier::activated, this, &GateServer::acceptWaiting);
    return true;
}

void GateServer::stop() {
    // Before the descriptor it watches is closed.
    waiting_.reset();
    close();
}

NO_VPTR_CHECK void GateServer::resume() {
    if (!waiting_)
        return;
    waiting_->setEnabled(true);
    acceptWaiting();
}

NO_VPTR_CHECK void GateServer::acceptWaiting() {
    while (waiting_) {
        const int descriptor =
            ::accept4(static_cast<int>(socketDescriptor()), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (descriptor >= 0) {
            incomingConnection(descriptor);
            emit newConnection();
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return;
        // A connection that went before it was taken, or a signal: the next one.
        if (errno == EINTR || errno == ECONNABORTED)
            continue;
        waiting_->setEnabled(false);
        emit acceptsPaused(QByteArray(std::strerror(errno)));
        return;
    }
}

void GateServer::incomingConnection(qintptr descriptor) {
    auto* c = new GateConnection(this);
    if (!c->setSocketDescriptor(descriptor)) {
        delete c;
        ::close(static_cast<int>(descriptor));  // not adopted: still ours to release
        return;
    }
    sockettuning::limitReads(*c);
    sockettuning::tuneConnected(*c);
    addPendingConnection(c);
}

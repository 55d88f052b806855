/*
 * Pairs each TCP client with its own connection to the Unix socket and copies bytes both ways
 * through signal handlers. When either end disconnects, close() takes down the whole pair; cut()
 * and the destructor go through it too.
 */
#include "support/FaultProxy.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>

FaultProxy::FaultProxy(QString unixSocketPath, QObject* parent) : QObject(parent), path_(std::move(unixSocketPath)) {
    connect(&server_, &QTcpServer::newConnection, this, &FaultProxy::accept);
    server_.listen(QHostAddress::LocalHost, 0);
}

// Closes the pairs while the members still exist, so that no disconnected signal reaches close()
// during their destruction.
FaultProxy::~FaultProxy() { cut(); }

QByteArray FaultProxy::conninfo(const QByteArray& user, const QByteArray& db) const {
    return "host=127.0.0.1 port=" + QByteArray::number(port()) + " user=" + user + " dbname=" + db;
}

void FaultProxy::accept() {
    while (QTcpSocket* incoming = server_.nextPendingConnection()) {
        if (refusing_) {
            incoming->abort();
            incoming->deleteLater();
            continue;
        }
        auto pair = std::make_unique<Pair>();
        pair->client.reset(incoming);
        // The server is the parent of its pending sockets; clearing that leaves the unique_ptr as
        // the sole owner.
        incoming->setParent(nullptr);
        pair->server = std::make_unique<QLocalSocket>();
        // Stays valid when the unique_ptr moves into the list, since the Pair itself does not
        // move.
        Pair* p = pair.get();
        QTcpSocket* client = p->client.get();
        QLocalSocket* upstream = p->server.get();
        connect(client, &QTcpSocket::readyRead, this, [client, upstream] { upstream->write(client->readAll()); });
        connect(upstream, &QLocalSocket::readyRead, this, [this, client, upstream] {
            const QByteArray answer = upstream->readAll();
            // The delay is read as an answer arrives, so a later change does not affect answers
            // already held.
            if (delayMs_ <= 0) {
                client->write(answer);
                return;
            }
            // The pair may be closed before the timer fires; the held answer is then dropped.
            QPointer<QTcpSocket> alive(client);
            QTimer::singleShot(delayMs_, this, [alive, answer] {
                if (alive)
                    alive->write(answer);
            });
        });
        connect(client, &QTcpSocket::disconnected, this, [this, p] { close(p); });
        connect(upstream, &QLocalSocket::disconnected, this, [this, p] { close(p); });
        upstream->connectToServer(path_);
        // Bytes the client sends before the server is reached wait in the client socket.
        connect(upstream, &QLocalSocket::connected, this, [client, upstream] { upstream->write(client->readAll()); });
        pairs_.push_back(std::move(pair));
    }
}

void FaultProxy::close(Pair* pair) {
    // Compares addresses only, so a pair that is already gone is not touched and a second call
    // does nothing.
    const auto it = std::find_if(pairs_.begin(), pairs_.end(), [pair](const auto& p) { return p.get() == pair; });
    if (it == pairs_.end())
        return;
    std::unique_ptr<Pair> gone = std::move(*it);
    pairs_.erase(it);
    // Must come before abort(), which can emit disconnected and so call close() again.
    gone->client->disconnect(this);
    gone->server->disconnect(this);
    gone->client->abort();
    gone->server->abort();
    // Deleted later: this may run inside one of the two sockets' own signals.
    gone->client.release()->deleteLater();
    gone->server.release()->deleteLater();
}

void FaultProxy::cut() {
    // close() erases the entry, so the loop takes the last one afresh instead of keeping an
    // iterator.
    while (!pairs_.empty())
        close(pairs_.back().get());
}

#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QSocketNotifier>
#include <QTcpServer>

#include <memory>

// The listening socket for gates: each accepted connection is a GateConnection,
// set up (read buffer, keepalive, no write delay) before anyone sees it.
//
// It accepts by itself rather than through Qt, whose socket engine keeps the
// first error it meets for good: after one "nothing waits" every later
// failure reads as temporary and is retried at once, so a process out of
// descriptors spins on the same failed accept, and after a first failure every
// later "nothing waits" reads as that failure.
class GateServer : public QTcpServer {
    Q_OBJECT
public:
    using QTcpServer::QTcpServer;
    ~GateServer() override;

    // Listens on `address`:`port` and starts accepting.
    bool open(const QHostAddress& address, quint16 port);
    void stop();
    // Accepting again after acceptsPaused.
    void resume();

signals:
    // An accept failed for want of a descriptor or buffer (or for another
    // reason than "nothing waits"): accepting pauses until resume().
    void acceptsPaused(const QByteArray& why);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void acceptWaiting();

    std::unique_ptr<QSocketNotifier> waiting_;
};

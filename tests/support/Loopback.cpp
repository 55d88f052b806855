#include "support/Loopback.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QThread>

namespace loopback {

bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        // The condition gets one last look after the deadline. It is called many times, so it must
        // bear repetition, as the appending read in readAtLeast() does.
        if (timer.elapsed() > timeoutMs)
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

void spin(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}

std::unique_ptr<QTcpSocket> connectTo(quint16 port, int timeoutMs) { return connectFrom({}, port, timeoutMs); }

std::unique_ptr<QTcpSocket> connectFrom(const QHostAddress& source, quint16 port, int timeoutMs) {
    auto socket = std::make_unique<QTcpSocket>();
    if (!source.isNull() && !socket->bind(source, 0))
        return nullptr;
    socket->connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    // Only the connected state ends the wait; a refused attempt returns null after the full
    // timeout.
    if (!waitUntil([&] { return socket->state() == QAbstractSocket::ConnectedState; }, timeoutMs))
        return nullptr;
    return socket;
}

QByteArray readAtLeast(QTcpSocket& socket, qsizetype count, int timeoutMs) {
    QByteArray got;
    waitUntil(
        [&] {
            got += socket.readAll();
            return got.size() >= count;
        },
        timeoutMs);
    return got;
}

quint16 freePort() {
    // Below the kernel's range for outgoing connections (32768 and up by
    // default): a test that holds a thousand client sockets at once must not
    // sit on the port a gateway started beside it is about to listen on.
    constexpr quint32 kFirst = 20000;
    constexpr quint32 kCount = 12000;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto port = static_cast<quint16>(kFirst + QRandomGenerator::global()->bounded(kCount));
        QTcpServer probe;
        if (probe.listen(QHostAddress::Any, port))
            return port;
    }
    QTcpServer probe;
    probe.listen(QHostAddress(QHostAddress::LocalHost), 0);
    return probe.serverPort();
}

}  // namespace loopback

/*
 * Accepts TCP connections and writes each whole 64-byte block straight back without looking at its
 * contents. The handlers are tied to their socket and go away with it, so no list of connections
 * is kept.
 */
#include "EchoServer.h"

#include "core/frames/DeviceFrame.h"

#include <QTcpSocket>

#include <cstdio>

EchoServer::EchoServer(QObject* parent) : QObject(parent) {
    connect(&server_, &QTcpServer::newConnection, this, &EchoServer::accept);
}

bool EchoServer::listen(const QHostAddress& address, quint16 port) {
    if (server_.listen(address, port))
        return true;
    std::fprintf(stderr, "gatesim: cannot listen on %s:%u: %s\n", qPrintable(address.toString()), port,
                 qPrintable(server_.errorString()));
    return false;
}

void EchoServer::accept() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            // Rounds down to whole frames: 150 waiting bytes give 150 / 64 * 64 = 128, and the
            // other 22 stay buffered.
            const qsizetype whole = socket->bytesAvailable() / frame::kSize * frame::kSize;
            if (whole == 0)
                return;
            socket->write(socket->read(whole));
            socket->flush();
        });
    }
}

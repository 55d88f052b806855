#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QDateTime>

// The pane lines of a connection's life, alike for gate connections and cloud links.
namespace connectionlines {

// "Connect to <address> <port> mm-dd hh:nn:ss"
QByteArray connected(const QByteArray& address, quint16 port, const QDateTime& now);
// "Disconnect from <address> <port> mm-dd hh:nn:ss"
QByteArray disconnected(const QByteArray& address, quint16 port, const QDateTime& now);
// "error <address> <error number> mm-dd hh:nn:ss"
QByteArray error(const QByteArray& address, QAbstractSocket::SocketError error, const QDateTime& now);

}  // namespace connectionlines

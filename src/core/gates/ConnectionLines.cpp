/*
 * Builds the pane text for a connection that opens, closes or fails, stamped with the time the
 * caller passes in, so nothing here reads a clock.
 */
#include "core/gates/ConnectionLines.h"

#include "core/gates/SocketErrors.h"
#include "core/text/TimeStamps.h"

namespace connectionlines {

QByteArray connected(const QByteArray& address, quint16 port, const QDateTime& now) {
    return "Connect to " + address + " " + QByteArray::number(port) + stamps::paneTime(now);
}

QByteArray disconnected(const QByteArray& address, quint16 port, const QDateTime& now) {
    return "Disconnect from " + address + " " + QByteArray::number(port) + stamps::paneTime(now);
}

// An empty address leaves two blanks before the error number.
QByteArray error(const QByteArray& address, QAbstractSocket::SocketError error, const QDateTime& now) {
    return "error " + address + " " + QByteArray::number(socketErrorNumber(error)) + stamps::paneTime(now);
}

}  // namespace connectionlines

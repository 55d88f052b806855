#pragma once

#include <QAbstractSocket>

// The platform's error number for a socket error, as shown in "error " lines.
int socketErrorNumber(QAbstractSocket::SocketError error);

// Errors that are part of an orderly close rather than a fault: the disconnect
// line already tells the story.
inline bool isOrderlyClose(QAbstractSocket::SocketError error) {
    return error == QAbstractSocket::RemoteHostClosedError;
}

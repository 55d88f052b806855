#pragma once

#include <QAbstractSocket>
#include <QByteArray>

// Hands `bytes` to the system at once rather than at the next turn of the event
// loop: the peer is waiting, and pane lines can be made after it has its bytes.
// What the system cannot take yet stays buffered and goes out later.
inline void writeNow(QAbstractSocket& socket, const QByteArray& bytes) {
    socket.write(bytes);
    socket.flush();
}

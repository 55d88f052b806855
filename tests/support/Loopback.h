#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QTcpSocket>

#include <functional>
#include <memory>

// Helpers for tests over real sockets on 127.0.0.1.
namespace loopback {

// Runs the event loop until `done` holds or `timeoutMs` passes; returns done().
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000);

// Runs the event loop for `ms` milliseconds.
void spin(int ms);

// A connected client socket (asserts on failure via the returned pointer being null).
std::unique_ptr<QTcpSocket> connectTo(quint16 port, int timeoutMs = 5000);
// The same from the local address `source` (127.0.0.2 and up are loopback addresses too).
std::unique_ptr<QTcpSocket> connectFrom(const QHostAddress& source, quint16 port, int timeoutMs = 5000);

// Reads from `socket` until at least `count` bytes arrived or the time is up.
QByteArray readAtLeast(QTcpSocket& socket, qsizetype count, int timeoutMs = 5000);

// A port that was free a moment ago.
quint16 freePort();

}  // namespace loopback

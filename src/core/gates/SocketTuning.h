#pragma once

#include <QAbstractSocket>

// Socket settings shared by gate connections and cloud links.
namespace sockettuning {

// Bytes taken from the system per read: the rest of a large burst waits in the
// kernel until the next read event, so no peer can make the process copy more.
constexpr qint64 kReadBufferBytes = 64 * 1024;

// A peer that vanished (power lost, cable pulled) is found by keepalive probes:
// the first after this idle time, then one per interval, given up after the count.
constexpr int kKeepAliveIdleSeconds = 60;
constexpr int kKeepAliveIntervalSeconds = 10;
constexpr int kKeepAliveProbes = 3;

// Caps the read buffer; safe at any time, and kept across reconnects.
void limitReads(QAbstractSocket& socket);

// For a socket that has its descriptor (accepted or connected): sends small
// frames without delay and turns on keepalive probes. Where the system refuses
// an option the connection works as before, only without it.
void tuneConnected(QAbstractSocket& socket);

}  // namespace sockettuning
